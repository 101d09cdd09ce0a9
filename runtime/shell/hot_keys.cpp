// The hot-key table and the run of a hot key.
#include "shell/hot_keys.h"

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
#include "screen/line_reader.h"
#include "store/line_table.h"

namespace {

unsigned char g_hot[kHotTableSize] = {};
int g_hot_line[16] = {};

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
}

void uHOT(int key, const char* text) {
  if (key < 1 || key > 15) return;
  std::string t = text ? std::string(text).substr(0, kHotMaxText) : std::string();
  change_hot(key, t.c_str());
  g_hot_line[key] = 0;
}

int uHOTsetlno(int key, int line) {
  if (key < 1 || key > 15) return -1;
  int old = g_hot_line[key];
  g_hot_line[key] = line;
  return old;
}

namespace {

// A hot key with a line: the program does GOSUB to it from the line before
// the current one, so that the RETURN runs the interrupted line (an INPUT
// waiting for its keys) again. Needs a running program.
int hot_gosub(int line, int from_line_editor) {
  if (curnode <= 0 || immediate_flag) return 0;
  int target = line > 0 ? uLTfind(line) : uLTfind_any_label(-line);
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
  if (g_hot_line[n] != 0) return hot_gosub(g_hot_line[n], from_line_editor);
  const char* cmd = find_hot(n);
  if (!cmd || hot_on) return 0;
  // A program to start ("!name") needs SWAP from an input statement.
  if (cmd[0] == '!') return 0;
  std::string command = cmd;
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
  uCONflush();
  uTIME_SAVE_RESTORE(0);
  return 1;
}
