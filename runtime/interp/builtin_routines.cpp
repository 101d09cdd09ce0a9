// The built-in package: its registration, escape 197 and the helpers its
// routines share.
#include "interp/builtin_routines.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/errors.h"
#include "compiler/builtin_routine_names.h"
#include "interp/call_dispatch.h"
#include "interp/engine.h"
#include "interp/registers.h"
#include "qrt/usr_interface.h"
#include "store/opcodes.h"

namespace {

// The handlers by routine number; an empty entry is an unknown routine.
struct RoutineTable {
  BuiltinRoutine r[kBuiltinRoutines] = {};
  RoutineTable() {
    builtin_program_routines(r);
    builtin_channel_routines(r);
    builtin_screen_routines(r);
    builtin_table_routines(r);
    // Has to follow the program group, which fills 15, 16, 19 and 20 with a handler that only
    // raises an error; this call replaces those four.
    builtin_line_routines(r);
    builtin_edit_routine(r);
  }
};

// The table is built on the first call and kept for later ones.
const RoutineTable& routines() {
  static const RoutineTable table;
  return table;
}

// The package's dispatcher: a numbered package's is its escape itself.
void builtin_dispatcher() { uBUILTIN(); }

}  // namespace

int uBINinit() {
  set_escape(op::esc(op::BUILTIN), uBUILTIN);
  return USRinit2(kBuiltinLibrary, builtin_dispatcher, kBuiltinRoutines, BIN_fn);
}

int uBUILTIN() {
  // Steps uPC past the number before the routine runs. A byte cannot be negative, so only the
  // upper bound needs a test.
  const int n = *uPC++;
  const BuiltinRoutine routine = n < kBuiltinRoutines ? routines().r[n] : nullptr;
  if (!routine) {
    call_trace(kErrUnknownRoutine);
    uRTERR(kErrCall);
  }
  call_mode = 1;
  error_no = 0;
  bool failed = false;
  try {
    RunningCall running;
    routine();
  } catch (const CallExit& e) {
    failed = e.value == 1;
  }
  // Raised outside the try block, once running has been destroyed; a CallExit with any value but 1
  // ends the routine normally.
  if (failed) uRTERR(kErrCall);
  return 0;
}

std::string builtin_string(int n, int max) {
  // One byte more than max, for the closing zero.
  std::vector<char> buffer(static_cast<std::size_t>(max) + 1);
  USRstr(n, buffer.data(), max + 1);
  return std::string(buffer.data());
}

int builtin_put_string(int n, const void* text, int length) {
  const int room = USRsout(n);
  // 30 characters into room for 20 store 20; a negative length stores none.
  const int count = std::clamp(length, 0, room);
  if (count > 0) std::memcpy(USRaddr(n), text, static_cast<std::size_t>(count));
  USRsfix(n, count);
  return count;
}

void builtin_status(int n, int32_t value) {
  if (n >= 1 && n <= USRnarg()) USRnput(n, value);
}

// Without arguments n is 0 and nothing is stored.
void builtin_last_status(int32_t value) { builtin_status(USRnarg(), value); }
