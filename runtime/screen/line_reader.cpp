// The line reader of typed lines.
#include "screen/line_reader.h"

#include "qrt/cf_framework.h"

#include <cstring>

#include "base/base_state.h"
#include "base/input_def.h"
#include "base/job_state.h"
#include "screen/line_editor.h"
#include "screen/screen_hooks.h"
#include "screen/screen_state.h"

namespace {

// The pending pre-load of the next keyboard line.
int mode_27 = 0;
char s27_edit[line_len];
int s27_len = 0;
int flag_27 = -1;

// The keyboard line, NUL-terminated.
char g_line[line_len + 1];

}  // namespace

void u27setup(const char* text, int flags) {
  size_t n = text ? std::strlen(text) : 0;
  if (n > line_len - 1) n = line_len - 1;
  if (n) std::memcpy(s27_edit, text, n);
  s27_len = static_cast<int>(n);
  flag_27 = flags;
  mode_27 = 1;
}

void u27kill() {
  mode_27 = 0;
  s27_len = 0;
  flag_27 = -1;
}

int u27pending() { return mode_27; }

std::string u27text() { return mode_27 ? std::string(s27_edit, static_cast<std::size_t>(s27_len)) : std::string(); }
int u27start() { return mode_27 ? flag_27 : -1; }

namespace {

// The keyboard line, with the byte 30 announcing a function key in
// function-key mode.
int keyboard_line_read(int fkey_mode) {
  glob_set(kGlobIntrKind, 0);
  int pre = 0, start = -1;
  if (mode_27) {
    std::memcpy(g_line, s27_edit, static_cast<size_t>(s27_len));
    pre = s27_len;
    start = flag_27;
    u27kill();
  }
  int field = uIDEF[kIdefFieldLen];
  if (field < 1 || field > line_len) field = line_len;
  int n = uSEbuf(g_line, pre, field, start, fkey_mode);
  g_line[n] = '\0';
  // A field length or auto-return set for this line holds for it only.
  uIDEF[kIdefFieldLen] = line_len;
  uIDEF[kIdefAutoRet] = 0;
  return n;
}

// The number of the function key whose code byte followed the byte 30, in
// four banks of fifteen: the bank's first code is its fifteenth key.
int function_key_number(int code) {
  struct Bank {
    int first, base;
  };
  static constexpr Bank kBanks[] = {{112, 0}, {96, 15}, {48, 30}, {32, 45}};
  for (const Bank& b : kBanks) {
    if (code == b.first) return b.base + 15;
    if (code > b.first && code < b.first + 15) return b.base + code - b.first;
  }
  return -1;
}

}  // namespace

int uKBbuf() { return keyboard_line_read(0); }

int uKBfkbuf() {
  keyboard_line_read(1);
  const int code = uSEfunc();
  return code < 0 ? 0 : function_key_number(code);
}

const char* keyboard_line() { return g_line; }

extern "C" int uGETS(char* buffer, int flag) {
  int n;
  if (uDBon && flag) {
    // The debugger's function-key row, then a line that a function key may
    // end.
    if (screen_hooks().debugger_head) screen_hooks().debugger_head();
    fkey = uKBfkbuf();
    n = static_cast<int>(std::strlen(g_line));
  } else {
    fkey = 0;
    n = uKBbuf();
  }
  std::memcpy(buffer, g_line, static_cast<size_t>(n));
  buffer[n] = '\0';
  return n;
}
