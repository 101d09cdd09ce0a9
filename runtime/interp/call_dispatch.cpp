// CALL at run time: the argument records and the call of a dispatcher.
#include "interp/call_dispatch.h"

#include <strings.h>

#include <csignal>
#include <cstring>
#include <optional>

#include "base/errors.h"
#include "base/signals.h"
#include "interp/package_table.h"
#include "store/numeric_store.h"
#include "store/string_store.h"

namespace {
// A count and not a flag, so that when one RunningCall inside another ends, active() stays true
// for the outer one.
int running_calls = 0;
}  // namespace

RunningCall::RunningCall() { ++running_calls; }
RunningCall::~RunningCall() { --running_calls; }
bool RunningCall::active() { return running_calls > 0; }

// The static inside the function is built on first use, so the array module can fill in the hooks
// even during static initialisation, whatever the order of the modules.
CallArrayHooks& call_array_hooks() {
  static CallArrayHooks hooks;
  return hooks;
}

namespace {

// The check comes before narg moves, so a full table is never written past its end. Clearing the
// slot matters because records are reused from call to call: fields a caller doesn't set read as 0
// or null.
uCallArg& next_record(int32_t kind) {
  uCALLchkarg();
  uCallArg& r = args[narg++];
  r = uCallArg{};
  r.kind = kind;
  return r;
}

// Reads a cell through a load into the accumulator, which is kept: building
// a record must not change it.
template <class Load>
VAR read_cell(Load load) {
  VAR saved = uA;
  load();
  VAR cell = uA;
  uA = saved;
  return cell;
}

// Returns the index of the first package whose name matches, or -1. The name arrives with a
// length, so it is copied into a zeroed buffer to give strcasecmp its closing NUL. An empty name
// matches nothing.
int find_package(const char* name, int length) {
  char wanted[kCallNameMax + 1] = {};
  if (length > kCallNameMax) length = kCallNameMax;
  if (length > 0) std::memcpy(wanted, name, static_cast<std::size_t>(length));
  if (wanted[0] == '\0') return -1;
  for (int p = 0; p < npak; ++p)
    if (packages[p].name[0] && strcasecmp(packages[p].name, wanted) == 0) return p;
  return -1;
}

}  // namespace

void uCALLchkarg() {
  if (narg < kMaxCallArgs) return;
  call_trace(9832);
  uRTERR(kErrCall);
}

void call_start() { narg = 0; }

void call_numeric_variable(int v) {
  uCallArg& r = next_record(kArgNumVar);
  r.variable = v;
  r.cell = read_cell([v] { uVget(v); });
}

void call_element1(int v, int32_t i) {
  CallArrayHooks& h = call_array_hooks();
  if (!h.get1) uRTERR(kErrSubscript);
  uCallArg& r = next_record(kArgElement1);
  r.variable = v;
  r.first = i;
  r.cell = read_cell([&] { h.get1(v, i); });
}

void call_element2(int v, int32_t i, int32_t j) {
  CallArrayHooks& h = call_array_hooks();
  if (!h.get2) uRTERR(kErrSubscript);
  uCallArg& r = next_record(kArgElement2);
  r.variable = v;
  r.first = i;
  r.second = j;
  r.cell = read_cell([&] { h.get2(v, i, j); });
}

void call_numeric_value(VAR value) {
  uCallArg& r = next_record(kArgNumValue);
  r.cell = value;
}

void call_string_literal(const uint8_t* data, int32_t len) {
  uCallArg& r = next_record(kArgLiteral);
  r.data = const_cast<uint8_t*>(data);  // never written: literals take no output
  r.length = len;
}

void call_string(uint8_t* data, int32_t len, int v, uint32_t form, int32_t first, int32_t second) {
  uCallArg& r = next_record(kArgString);
  r.data = data;
  r.length = len;
  r.variable = v;
  r.cell.lo = form;
  r.first = first;
  r.second = second;
}

void call_string_variable(int v) {
  uCallArg& r = next_record(kArgStringVar);
  r.variable = v;
  r.location = uSSTloc(v);
  // Location 0 stands for a variable without data, so uSloc isn't asked and data stays null.
  r.data = r.location ? uSloc(r.location) : nullptr;
  r.length = static_cast<int32_t>(uSSTclen(v));
  r.cell.lo = kFormWhole;
}

void call_label(int32_t node) {
  uCallArg& r = next_record(kArgLine);
  r.variable = node;
}

// Relies on call_mode as set by uCALLdo. Mode 0 stores the status, 0 included, in the accumulator;
// mode 1 leaves the accumulator alone and raises anything but 0.
void uCALLer(int32_t status) {
  if (call_mode == 0) {
    uA = var_make(status);
    return;
  }
  if (status != 0) uRTERR(status);
}

int uCALLdo(const char* name, int length, int mode) {
  call_mode = mode;
  int p = find_package(name, length);
  if (p < 0) {
    error_no = kErrBadStatement;
  } else {
    // The dispatcher reports through error_no, so it is cleared first; a plain return that doesn't
    // set it counts as success.
    error_no = 0;
    try {
      // Declared inside the try, so it is gone again on a normal return and on CallExit alike.
      // Exceptions of other types aren't caught here and skip uCALLer.
      RunningCall running;
      // A wait in the package must see its child: SIGCHLD is at its default
      // action while the dispatcher runs, unless the package starts none.
      std::optional<ChildSignalDefault> child_signal;
      if (!packages[p].starts_no_child) child_signal.emplace();
      packages[p].dispatcher();
    } catch (const CallExit&) {
      // error_no holds the status the way back left.
    }
  }
  int32_t status = error_no;
  uCALLer(status);
  return status;
}

// Only literals point into the calling code; strings and variables have their data elsewhere and
// must not be shifted.
void uMoveStringLiterals(std::intptr_t delta) {
  for (int i = 0; i < narg; ++i)
    if (args[i].kind == kArgLiteral && args[i].data) args[i].data += delta;
}
