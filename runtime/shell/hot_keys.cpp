// The hot-key table and the run of a hot key.
#include "shell/hot_keys.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/command_runner.h"
#include "base/config.h"
#include "base/console.h"
#include "base/errors.h"
#include "base/input_timeout.h"
#include "base/terminal.h"
#include "files/print_buffer.h"
#include "interp/engine.h"
#include "interp/for_gosub.h"
#include "interp/input_statements.h"
#include "interp/interp_state.h"
#include "interp/line_manager.h"
#include "interp/program_linkage.h"
#include "interp/registers.h"
#include "screen/line_editor.h"
#include "screen/line_reader.h"
#include "screen/terminal_verbs.h"
#include "store/code_store.h"
#include "store/labels.h"
#include "store/line_table.h"
#include "store/opcode_list.h"
#include "store/opcodes.h"
#include "store/store_state.h"

namespace {

unsigned char g_hot[kHotTableSize] = {};
// Per key: the line it runs (minus a label's number), and for a label the
// label's text, by which it is found again when the program was entered anew.
int g_hot_line[kHotKeyLines] = {};
std::string g_hot_label[kHotKeyLines];

// What a hot key's program returns to: the level and statement it was
// started from, where in that statement's code its input item starts, the
// string register A the item reads into, the seconds left of the input
// time-out, and the level's hot-key state: the text typed into the field
// so far with its cursor (the editor's start position; -1 none), kept here
// so that no input of the hot key's program takes it.
struct HotProgramReturn {
  int level = 0;
  int node = 0;
  int item_offset = -1;
  StrReg str_a{};
  int seconds = 0;
  std::string typed;
  int typed_start = -1;
};
HotProgramReturn g_hot_return;

// The selector of the Calbrix field input under its escape.
constexpr uint8_t kCalbrixFieldInput = 59;

}  // namespace

int hot_pos(int key) {
  int i = 0;
  while (i < kHotTableSize && g_hot[i] != 0) {
    if (g_hot[i] == key) return i;
    ++i;
    while (i < kHotTableSize && g_hot[i] != 0) ++i;  // the command text
    ++i;                                             // its NUL
  }
  return i < kHotTableSize ? i : kHotTableSize - 1;
}

const char* find_hot(int key) {
  int at = hot_pos(key);
  if (g_hot[at] != key || key == 0) return nullptr;
  return reinterpret_cast<const char*>(g_hot + at + 1);
}

void remove_hot(int key) {
  int at = hot_pos(key);
  if (key == 0 || g_hot[at] != key) return;
  int len = 1 + static_cast<int>(strnlen(reinterpret_cast<const char*>(g_hot + at + 1),
                                         static_cast<size_t>(kHotTableSize - at - 1))) + 1;
  std::memmove(g_hot + at, g_hot + at + len, static_cast<size_t>(kHotTableSize - at - len));
  std::memset(g_hot + kHotTableSize - len, 0, static_cast<size_t>(len));
}

void change_hot(int key, const char* text) {
  remove_hot(key);
  if (!text || !*text) return;
  int end = hot_pos(0);
  int len = static_cast<int>(std::strlen(text));
  // Key byte, text, NUL and the terminating zero must fit.
  if (end + 1 + len + 1 + 1 > kHotTableSize) return;
  g_hot[end] = static_cast<unsigned char>(key);
  std::memcpy(g_hot + end + 1, text, static_cast<size_t>(len) + 1);
  g_hot[end + len + 2] = 0;
}

void hot_reset() {
  std::memset(g_hot, 0, sizeof g_hot);
  std::memset(g_hot_line, 0, sizeof g_hot_line);
  for (std::string& label : g_hot_label) label.clear();
}

void uHOT(int key, const char* text) {
  if (key < 1 || key > 15) return;
  std::string t = text ? std::string(text).substr(0, kHotMaxText) : std::string();
  change_hot(key, t.c_str());
  g_hot_line[key] = 0;
  g_hot_label[key].clear();
}

void hot_keys_level_save(LevelStateRec* record) {
  for (int k = 0; k < kHotKeyLines; ++k) {
    record->hot_lines[k] = g_hot_line[k];
    std::snprintf(record->hot_labels[k], kHotLabelBytes, "%s", g_hot_label[k].c_str());
    g_hot_line[k] = 0;
    g_hot_label[k].clear();
  }
}

void hot_keys_level_restore(const LevelStateRec* record) {
  for (int k = 0; k < kHotKeyLines; ++k) {
    g_hot_line[k] = record->hot_lines[k];
    g_hot_label[k].assign(record->hot_labels[k], strnlen(record->hot_labels[k], kHotLabelBytes));
  }
}

int uHOTsetlno(int key, int line) {
  if (key < 1 || key > 15) return -1;
  int old = g_hot_line[key];
  g_hot_line[key] = line;
  const char* label = line < 0 ? QRT_GetLabel(-line) : nullptr;
  g_hot_label[key] = label ? label : "";
  return old;
}

namespace {

// A hot key with a line: the program does GOSUB to it from the line before
// the current one, so that the RETURN runs the interrupted line (an INPUT
// waiting for its keys) again. Needs a running program.
int hot_gosub(int line, const std::string& label, int from_line_editor) {
  if (curnode <= 0 || immediate_flag) return 0;
  int number = -line;
  if (line < 0 && !label.empty()) number = QRT_FindLabel(label.c_str());
  int target = line > 0 ? uLTfind(line) : (number > 0 ? uLTfind_any_label(number) : -1);
  if (target <= 0) return 0;
  int before = uLTprevIncZero(curnode);
  // The first line has no line before it to return to.
  if (before <= 0) return 0;
  if (!from_line_editor) {
    u27kill();
    uKBwait = 0;
  }
  uTOcancel();
  curnode = before;
  gosub_node(target);
  // The engine goes on at the target.
  throw LoopJump{kLoopResumeTarget, 0};
}

}  // namespace

int uDOhot(int key, int from_line_editor) {
  if (key < 201 || key > 215) return 0;
  int n = key - 200;
  if (g_hot_line[n] != 0) return hot_gosub(g_hot_line[n], g_hot_label[n], from_line_editor);
  const char* cmd = find_hot(n);
  if (!cmd || hot_on) return 0;
  if (cmd[0] == '!') {
    uQRBhot(cmd + 1, from_line_editor);
    return 1;
  }
  std::string command = cmd;
  uSsave();
  uCONflush();
  uTIME_SAVE_RESTORE(1);
  hot_on = 1;
  uKBrestore();
  uCLRprtbuf();
  // The command gets the interrupt keys as signals, as at the shell.
  const bool mikey = setting_yes("BBMIKEY");
  if (mikey) uISIGon();
  systemX(command.c_str());
  if (mikey) uISIGoff();
  hot_on = 0;
  uKBinit();
  uSrestore();
  uCONflush();
  uTIME_SAVE_RESTORE(0);
  return 1;
}

namespace {

// The job waits in an input statement: the code just run is one of the
// input escapes (INPUT's fields) or the Calbrix field input. Gives the
// first byte of that item's code, nullptr for none.
const uint8_t* input_item_start() {
  if (!uPC) return nullptr;
  const uint8_t* p = uPC;
  if (p[-2] == op::ESCAPE && p[-1] >= op::esc(op::IVAR) && p[-1] <= op::esc(op::ISUSE)) return p - 2;
  if (p[-3] == op::ESCAPE && p[-2] == op::esc(op::CLBX) && p[-1] == kCalbrixFieldInput) return p - 3;
  return nullptr;
}

// The offset of an item's code from its node's code record.
int item_offset_in(int node, const uint8_t* item) {
  const int record = uLTgetcode(node);
  if (record < 0 || item < uCSEG + record) return -1;
  return static_cast<int>(item - (uCSEG + record));
}

}  // namespace

void uQRBhot(const char* text, int from_line_editor) {
  const uint8_t* item = curnode > 0 && !immediate_flag ? input_item_start() : nullptr;
  if (in_qrbhot || !item) return;
  std::string t = text ? text : "";
  const std::size_t blank = t.find(' ');
  const std::string name = t.substr(0, blank);
  if (name.empty()) return;
  const int fd = uISprog(name);
  if (fd < 0) return;
  close(fd);
  if (blank != std::string::npos && blank + 1 < t.size() && uCOM_BUF && uCOMSIZE > 0) {
    // The rest of the text is handed to the program in COMMON.
    const std::string rest = t.substr(blank + 1);
    std::memset(uCOM_BUF, 0, static_cast<size_t>(uCOMSIZE));
    std::memcpy(uCOM_BUF, rest.data(), std::min(rest.size(), static_cast<size_t>(uCOMSIZE)));
  }
  // The field's text and cursor are the level's hot-key state; outside the
  // line editor the field is given up.
  g_hot_return.typed.clear();
  g_hot_return.typed_start = -1;
  if (from_line_editor) {
    uSEhotkey();
    g_hot_return.typed = u27text();
    g_hot_return.typed_start = u27start();
  }
  u27kill();
  uKBwait = 0;
  g_hot_return.level = swaplev;
  g_hot_return.node = curnode;
  g_hot_return.item_offset = item_offset_in(curnode, item);
  g_hot_return.str_a = strA;
  g_hot_return.seconds = suspend_timed_input();
  uSsave();
  uCONflush();
  uSLIT(reinterpret_cast<const uint8_t*>(name.data()), static_cast<uint32_t>(name.size()));
  in_qrbhot = 1;
  try {
    uSWAP();
  } catch (...) {
    in_qrbhot = 0;
    throw;
  }
  throw LoopJump{kLoopResumeTarget, 0};
}

void uQRBhot_end() {
  if (in_qrbhot && swaplev == g_hot_return.level) uQRBhot_end_x();
}

void uQRBhot_end_x() {
  in_qrbhot = 0;
  // The interrupted input item runs again: it shows the prompt and reads its
  // field anew, the text typed before the key standing in it again. An item
  // no longer found runs its whole statement.
  uLgoto(g_hot_return.node);
  const int record = uLTgetcode(g_hot_return.node);
  const int at = g_hot_return.item_offset;
  if (record >= 0 && at > 0 && at < MAX_CODE - record && uCSEG[record + at] == op::ESCAPE) {
    uPC = uCSEG + record + at;
    reenter_terminal_input();
  }
  strA = g_hot_return.str_a;
  if (g_hot_return.typed_start >= 0) u27setup(g_hot_return.typed.c_str(), g_hot_return.typed_start);
  if (g_hot_return.seconds > 0) uTIME_OUT(g_hot_return.seconds);
  uSrestore();
  uCONflush();
  throw LoopJump{kLoopResumeTarget, 0};
}

void uQRBhot_clear() { in_qrbhot = 0; }
