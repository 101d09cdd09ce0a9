// The line reader of typed lines.
#include "foundation/line_reader.h"

#include <cctype>
#include <cstring>

#include "foundation/console.h"
#include "foundation/input_def.h"
#include "foundation/job_state.h"
#include "foundation/signals.h"
#include "foundation/terminal.h"

int ldel_c1 = 92;
int ldel_c2 = 10;

namespace {

constexpr int kBell = 7;
constexpr int kRubout = 127;
constexpr int kBackspace = 8;
constexpr int kFkeyLead = 30;

int g_term_ch = -1;

// The pending pre-load of the next keyboard line.
int mode_27 = 0;
char s27_edit[line_len];
int s27_len = 0;
int flag_27 = -1;

// The keyboard line, NUL-terminated.
char g_line[line_len + 1];

// Shows one typed character unless echo is off; 30 shows as "^".
void uECHO(int c) {
  if (uIDEF[kIdefNoEcho]) return;
  uCONbuf(c == kFkeyLead ? '^' : c);
}

void ring() { uCONbuf(kBell); }

bool interrupt_waiting() {
  return uGLOBget(kGlobIntrPending) != 0 && uGLOBget(kGlobIkeyState) != 1;
}

// The key that a read without a byte stands for.
int interrupt_key() {
  return uGLOBget(kGlobIntrKind) != 0 ? uIDEF[kIdefQkey] : uIDEF[kIdefIkey];
}

void finish(int key) {
  g_term_ch = key;
  if (!uIDEF[kIdefNoEcho]) {
    uCONbuf(10);
    uCONflush();
  }
}

}  // namespace

int uSEterm_ch() { return g_term_ch; }

int uSEbuf(char* buffer, int preloaded, int field_len, int start, int fkey_mode) {
  (void)fkey_mode;
  int maxlen = field_len < 1 ? 1 : field_len;
  int len = preloaded < 0 ? 0 : (preloaded > maxlen ? maxlen : preloaded);
  if (start != -1)
    for (int i = 0; i < len; ++i) uECHO(static_cast<unsigned char>(buffer[i]));

  for (;;) {
    int key = uKBgetc();
    bool signalled = uKBinterrupted() != 0;
    if (key == 255) key = interrupt_key();
    // A key that the terminal did not turn into a signal itself (raw input
    // from a file, or a failed read) is delivered here.
    if (!signalled && key != kNoKey) {
      if (key == uIDEF[kIdefIkey])
        uINTR(0);
      else if (key == uIDEF[kIdefQkey])
        uINTR(1);
    }
    if (interrupt_waiting()) {
      finish(interrupt_key());
      return len;
    }
    if (signalled) continue;

    if (uIDEF[kIdefTerm1] == kNoKey && uIDEF[kIdefTerm2] == kNoKey) {
      buffer[0] = static_cast<char>(key);
      g_term_ch = key;
      return 1;
    }
    if (uIDEF[kIdefLower] == 0) key = std::toupper(key);
    if (key == uIDEF[kIdefTerm1]) {
      uGLOBset(kGlobIntrKind, 0);
      finish(key);
      return len;
    }
    if (key == uIDEF[kIdefTerm2]) {
      uGLOBset(kGlobIntrKind, 1);
      finish(key);
      return len;
    }
    if (key == uIDEF[kIdefRubout] || key == kRubout || key == kBackspace) {
      if (len == 0) {
        ring();
      } else {
        --len;
        if (!uIDEF[kIdefNoEcho]) uCONstr("\b \b");
      }
      continue;
    }
    if (key == uIDEF[kIdefLineDel]) {
      uECHO(ldel_c1);
      uECHO(ldel_c2);
      len = 0;
      continue;
    }
    if (key < 32 && !uIDEF[kIdefCtrl]) continue;
    if (len >= maxlen) continue;
    buffer[len++] = static_cast<char>(key);
    uECHO(key);
    if (len == maxlen && uIDEF[kIdefAutoRet]) {
      finish(key);
      return len;
    }
  }
}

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

int uKBbuf() {
  uGLOBset(kGlobIntrKind, 0);
  int pre = 0, start = -1;
  if (mode_27) {
    std::memcpy(g_line, s27_edit, static_cast<size_t>(s27_len));
    pre = s27_len;
    start = flag_27;
    u27kill();
  }
  int field = uIDEF[kIdefFieldLen];
  if (field < 1 || field > line_len) field = line_len;
  int n = uSEbuf(g_line, pre, field, start, 0);
  g_line[n] = '\0';
  // A field length or auto-return set for this line holds for it only.
  uIDEF[kIdefFieldLen] = line_len;
  uIDEF[kIdefAutoRet] = 0;
  return n;
}

const char* uKBline() { return g_line; }

extern "C" int uGETS(char* buffer, int flag) {
  (void)flag;
  int n = uKBbuf();
  std::memcpy(buffer, g_line, static_cast<size_t>(n));
  buffer[n] = '\0';
  return n;
}
