#include "interp/program_verbs.h"

#include <string>

#include "base/base_hooks.h"
#include "base/base_state.h"
#include "base/input_def.h"
#include "base/run_mode.h"
#include "compiler/code_buffer.h"
#include "interp/debugger_window.h"
#include "interp/engine.h"
#include "interp/interp_hooks.h"
#include "interp/line_manager.h"
#include "interp/registers.h"
#include "store/code_store.h"
#include "store/line_table.h"
#include "store/opcodes.h"
#include "store/workspace.h"

namespace {

void enter(const std::string& name) {
  if (interp_hooks().enter) interp_hooks().enter(name.c_str());
}

// The text of string argument 1, copied: the verbs may move the table that
// strA points into.
std::string name_argument() {
  const uint8_t* p = str_data(strA);
  if (p == nullptr || strA.length == 0) return {};
  return std::string(reinterpret_cast<const char*>(p), strA.length);
}

// The stored line record that holds the running instruction, or nullptr
// (an immediate line, or no line of the code store).
const unsigned char* running_record() {
  if (!uInBBCODE(uPC) || curnode <= 0) return nullptr;
  const int offset = uLTgetcode(curnode);
  if (offset < 0 || offset >= MAX_CODE) return nullptr;
  const unsigned char* record = uCSEG + offset;
  const int length = record[0] != 0 ? record[0] : kLongRecord;
  return uPC > record && uPC <= record + length ? record : nullptr;
}

// The end of a line, for a program whose running line an ENTER replaced.
unsigned char g_line_end[] = {op::LEND};

template <typename Store>
void store_keeping_place(Store store) {
  keep_running_place(store);
}

int esc_enter() {
  const std::string name = name_argument();
  store_keeping_place([&] { enter(name); });
  return 0;
}

// DENTER: the text (255 characters at most) translated as a typed line; the
// syntax error number is the result.
int esc_denter() {
  std::string text = name_argument();
  if (text.size() > 255) text.resize(255);
  int error = 0;
  store_keeping_place([&] {
    if (interp_hooks().denter) error = interp_hooks().denter(text.c_str());
  });
  uNres1(error);
  return 0;
}

// HOT: key number in A, the command text in string argument 2.
int esc_hot() {
  const uint8_t* p = str_data(str2);
  const std::string text = p ? std::string(reinterpret_cast<const char*>(p), str2.length) : std::string();
  if (interp_hooks().hot_set) interp_hooks().hot_set(uNarg1(), text.c_str());
  return 0;
}

// Where the last STOP stopped: its line node, the offset of that line's
// code, and the program counter behind the STOP within that code.
struct StopPoint {
  int node = 0;
  int code = -1;
  long behind = 0;
} g_stop;

EscRoutine g_engine_stop = nullptr;

void record_stop() {
  g_stop = StopPoint{};
  if (const unsigned char* record = running_record())
    g_stop = StopPoint{curnode, static_cast<int>(record - uCSEG), static_cast<long>(uPC - record)};
}

int stop_recorded() {
  record_stop();
  // The M47 dialect keeps its unpend keys for CON.
  if (is_M47 && interp_hooks().m47_save_unpend_keys) interp_hooks().m47_save_unpend_keys();
  return g_engine_stop();
}

void run_from_start() {
  engine_program_reset();
  uLstart();
}

// CON: on behind the STOP that stopped the program when its line is still
// the same code, else at the start of the current line; with no current
// line, RUN.
int esc_con() {
  if (const auto told = base_hooks().ide_prompt_wanted) told();
  uDBwindow_off();
  if (is_M47 && interp_hooks().m47_reset_unpend_keys) interp_hooks().m47_reset_unpend_keys();
  const int node = curnode;
  if (node <= 0 || !line_enter(node)) {
    // A RUN takes nothing over from a break.
    uISbreak = 0;
    run_from_start();
    return 0;
  }
  // The input and error state the program had when a break stopped it.
  uBRKstop();
  const int offset = uLTgetcode(node);
  if (g_stop.node == node && g_stop.code == offset) {
    const unsigned char* record = uCSEG + offset;
    const long length = record[0] != 0 ? record[0] : kLongRecord;
    if (g_stop.behind > 0 && g_stop.behind <= length) uPC = uCSEG + offset + g_stop.behind;
  }
  g_stop = StopPoint{};
  uUNIsetmode(2);
  return 0;
}

}  // namespace

int con_line_to_save() {
  const int node = curnode;
  if (node <= 0) return 0;
  const unsigned char* at = nullptr;
  if (uUNImode() == 2) {
    if (running_record() != nullptr) at = uPC;
  } else if (g_stop.node == node && g_stop.code == uLTgetcode(node) && g_stop.code >= 0) {
    at = uCSEG + g_stop.code + g_stop.behind;
  }
  if (at == nullptr || *at != op::LEND) return node;
  const int next = uLTnext(node);
  return next > 0 ? next : node;
}

void note_stop_point() { record_stop(); }

void forget_stop_point() { g_stop = StopPoint{}; }

void program_verbs_init() {
  if (g_engine_stop != nullptr) return;
  set_escape(op::esc(op::ENTER), esc_enter);
  set_escape(op::esc(op::CON), esc_con);
  set_escape(op::esc(op::DENTER), esc_denter);
  set_escape(op::esc(op::HOT), esc_hot);
  // The engine's own STOP runs after the point is recorded (the first
  // set_escape has filled the table).
  g_engine_stop = uESCOP[op::esc(op::STOP)];
  set_escape(op::esc(op::STOP), stop_recorded);
}

void keep_running_place(const std::function<void()>& store) {
  const unsigned char* record = running_record();
  if (record == nullptr) {
    store();
    return;
  }
  const int node = curnode;
  const long behind = uPC - record;
  const int length = record[0] != 0 ? record[0] : kLongRecord;
  const std::string line(reinterpret_cast<const char*>(record), static_cast<std::size_t>(length) + 1);
  store();
  curnode = node;
  const int offset = uLTgetcode(node);
  if (offset >= 0 && offset + static_cast<long>(line.size()) <= MAX_CODE &&
      line.compare(0, line.size(), reinterpret_cast<const char*>(uCSEG + offset), line.size()) == 0) {
    uPC = uCSEG + offset + behind;
  } else {
    uPC = g_line_end;
  }
}
