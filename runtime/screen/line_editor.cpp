// The single-line editor.
#include "screen/line_editor.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/base_hooks.h"
#include "base/config.h"
#include "base/console.h"
#include "base/edit_buffer.h"
#include "base/escape_sequences.h"
#include "base/input_def.h"
#include "base/job_state.h"
#include "base/signals.h"
#include "base/terminal.h"
#include "qrt/config_access.h"
#include "screen/keyboard_map.h"
#include "screen/line_reader.h"
#include "screen/screen_hooks.h"
#include "screen/screen_manager.h"
#include "screen/terminal_def.h"
#include "screen/terminal_verbs.h"
#include "screen/window_engine.h"

namespace {

constexpr int kBell = 7;
constexpr int kBackspace = 8;
constexpr int kEsc = 27;
constexpr int kDel = 127;
constexpr int kFkeyLead = 30;
constexpr int kEndText = 1;      // Ctrl-A
constexpr int kWordBack = 2;     // Ctrl-B
constexpr int kInsertMode = 5;   // Ctrl-E
constexpr int kWordFwd = 6;      // Ctrl-F
constexpr int kLineStart = 8;    // Ctrl-H
constexpr int kEraseEnd = 11;    // Ctrl-K
constexpr int kEraseLine = 21;   // Ctrl-U
constexpr int kRight = 24;       // Ctrl-X
constexpr int kLeft = 25;        // Ctrl-Y
constexpr int kRuboutKey = 0x100;    // internal code of the rub-out key
constexpr int kLineEraseKey = 0x101; // internal code of the line-delete key

int g_term_ch = -1;
int g_newline_shown = 1;
int g_func = -1;
int g_unpend = 0;

// A key word of 255 names no key, so a typed 0xFF is never that key.
bool is_key(int key, int word) { return word != kNoKey && key == word; }

bool setting_no(const char* name) {
  const char* v = uGETenv(name);
  return v && (v[0] == 'N' || v[0] == 'n');
}

int tty_type() {
  const char* v = uGETenv("BBTTYPE");
  return v ? std::atoi(v) : 0;
}

// The line being edited and its display. The screen shows the text from
// column offset on; in insert mode one blank gap stands at the cursor, so a
// display position is a text index, shifted by one behind the cursor.
struct Editor {
  char* buf = nullptr;
  int vlen = 0;     // characters of the line
  int maxlen = 1;   // field length
  int cpos = 0;     // cursor index
  int shown = 0;    // display positions written so far (for blanking)
  int spos = 0;     // display position of the terminal's cursor
  int offset = 1;   // screen column of display position 0
  int no_cols = 80;
  int imode = 0;
  bool screen_edit = true;
  int tty = 0;

  int disp_len() const { return vlen + (imode ? 1 : 0); }
  int disp_char(int i) const {
    if (!imode || i < cpos) return static_cast<unsigned char>(buf[i]);
    if (i == cpos) return ' ';
    return static_cast<unsigned char>(buf[i - 1]);
  }
  int column(int pos) const { return (offset - 1 + pos) % no_cols + 1; }

  // Echo of one byte: nothing with the no-echo flag; 30 shows as "^".
  static void out(int c) {
    if (uIDEF[kIdefNoEcho]) return;
    uCONbuf(c == kFkeyLead ? '^' : c);
  }
  static void ring() { uCONbuf(kBell); }

  // One display position to the left; from column 1 to the last column of
  // the row above.
  void step_left() {
    if (column(spos) == 1 && spos > 0) {
      if (!uIDEF[kIdefNoEcho]) to_end_of_row_above(no_cols);
    } else {
      out(kBackspace);
    }
    --spos;
  }

  // The terminal's cursor to the last of cols columns of the row above,
  // moved by the screen (or the window) that keeps its place, so that what
  // is written next lands where the model says. Behind the last column of a
  // row, where the terminal holds its cursor until the next character wraps
  // it, that row is still the cursor's own. Above the top row there is
  // nowhere to go.
  static void to_end_of_row_above(int cols) {
    int row = 0, col = 0, rows = 0, width = 0;
    const bool window = windows_on() && W2_GetInfo(&row, &col, &rows, &width) == 0;
    if (!window) SM_GetInfo(&row, &col, &rows, &width);
    const int above = col >= width ? row : row - 1;
    if (above < 0) return;
    if (window) W2_CursorPosition(-1, above, cols - 1);
    else SM_CursorPosition(above, cols - 1);
  }

  // Moves the terminal's cursor to display position to; moving right writes
  // the characters passed over.
  void move_to(int to) {
    while (spos > to) step_left();
    while (spos < to) {
      out(spos < disp_len() ? disp_char(spos) : ' ');
      ++spos;
    }
  }

  // Rewrites the display from position from on, blanks what the old display
  // had beyond the new end, and puts the cursor back at the text cursor.
  void refresh(int from) {
    move_to(from);
    int end = disp_len();
    int old = shown;
    while (spos < end) {
      out(disp_char(spos));
      ++spos;
    }
    while (spos < old) {
      out(' ');
      ++spos;
    }
    shown = end;
    move_to(cpos);
  }

  void show_all_from_start() {
    shown = 0;
    spos = 0;
    for (int i = 0; i < disp_len(); ++i) {
      out(disp_char(i));
      ++spos;
    }
    shown = disp_len();
  }

  void cursor_to(int index) {
    cpos = index;
    move_to(cpos);
  }

  void close_insert() {
    if (!imode) return;
    imode = 0;
    refresh(cpos);
  }

  // Insert mode closed and the cursor behind the text.
  void to_end() {
    close_insert();
    cursor_to(vlen);
  }

  // Stores one key at the cursor.
  void store(int key, bool echo) {
    if (imode) {
      if (vlen >= maxlen) return;
      std::memmove(buf + cpos + 1, buf + cpos, static_cast<size_t>(vlen - cpos));
      buf[cpos] = static_cast<char>(key);
      ++vlen;
      ++cpos;
      if (echo) {
        refresh(cpos - 1);
      } else {
        ++spos;
      }
      if (vlen >= maxlen) {
        ring();
        close_insert();
      }
      return;
    }
    if (cpos >= maxlen) return;
    buf[cpos] = static_cast<char>(key);
    ++cpos;
    if (vlen < cpos) vlen = cpos;
    if (echo) {
      out(key);
      ++spos;
      if (shown < spos) shown = spos;
    }
  }

  void rubout() {
    if (cpos == 0) {
      ring();
      return;
    }
    if (!screen_edit) {
      --cpos;
      --vlen;
      if (!uIDEF[kIdefNoEcho]) uCONstr("\b \b");
      spos = shown = vlen;
      return;
    }
    std::memmove(buf + cpos - 1, buf + cpos, static_cast<size_t>(vlen - cpos));
    --cpos;
    --vlen;
    refresh(cpos);
  }

  void erase_to_end() {
    vlen = cpos;
    refresh(cpos);
  }

  void toggle_insert() {
    if (imode) {
      close_insert();
      return;
    }
    if (vlen >= maxlen) {
      ring();
      return;
    }
    imode = 1;
    refresh(cpos);
  }

  void right() {
    if (cpos < vlen) {
      cursor_to(cpos + 1);
    } else if (cpos < maxlen) {
      bool was_insert = imode;
      if (was_insert) close_insert();
      buf[vlen++] = ' ';
      cursor_to(vlen);
      shown = spos > shown ? spos : shown;
      if (was_insert && vlen < maxlen) toggle_insert();
    }
  }

  void word_back() {
    int i = cpos;
    bool passed_blank = false;
    while (i > 0) {
      --i;
      if (buf[i] == ' ') passed_blank = true;
      else if (passed_blank) break;
    }
    if (i < 0) i = 0;
    cursor_to(i);
  }

  void word_forward() {
    int i = cpos;
    bool passed_blank = false;
    while (i < vlen) {
      if (buf[i] == ' ') passed_blank = true;
      else if (passed_blank) break;
      ++i;
    }
    cursor_to(i);
  }

  // Editing keys; true when the key was one.
  bool edit_key(int key) {
    if (!screen_edit) {
      if (key == kLineEraseKey) {
        out(ldel_c1);
        out(ldel_c2);
        cpos = vlen = shown = spos = 0;
        return true;
      }
      if (key == kRuboutKey) {
        rubout();
        return true;
      }
      if (key == kBackspace) {
        // No cursor control: the backspace is data.
        store(kBackspace, true);
        return true;
      }
      return false;
    }
    switch (key) {
      case kEndText: cursor_to(vlen); return true;
      case kWordBack: word_back(); return true;
      case kInsertMode: toggle_insert(); return true;
      case kWordFwd: word_forward(); return true;
      case kLineStart: cursor_to(0); return true;
      case kEraseEnd: erase_to_end(); return true;
      case kEraseLine:
      case kLineEraseKey:
        cursor_to(0);
        erase_to_end();
        return true;
      case kRight: right(); return true;
      case kLeft:
        if (cpos > 0) cursor_to(cpos - 1);
        return true;
      case kRuboutKey: rubout(); return true;
      default: return false;
    }
  }

  // The editing meaning of a raw key.
  int classify(int key) const {
    if (tty == 1) {
      if (key == kDel || is_key(key, uIDEF[kIdefRubout])) return kLineEraseKey;
      if (key == kBackspace) return kRuboutKey;
    }
    if (!screen_edit) {
      if (is_key(key, uIDEF[kIdefLineDel])) return kLineEraseKey;
      if (is_key(key, uIDEF[kIdefRubout]) || key == kDel) return kRuboutKey;
      return key;
    }
    if (uCURSOR_left > 0 && key == uCURSOR_left) return kLeft;
    if (uCURSOR_right > 0 && key == uCURSOR_right) return kRight;
    if (is_key(key, uIDEF[kIdefRubout]) || key == kDel) return kRuboutKey;
    if (is_key(key, uIDEF[kIdefLineDel]) && key != kRight) return kLineEraseKey;
    return key;
  }
};

bool interrupt_waiting() {
  return glob_get(kGlobIntrPending) != 0 && glob_get(kGlobIkeyState) != 1;
}

// The key that an interrupted read stands for.
int interrupt_key() {
  return glob_get(kGlobIntrKind) != 0 ? uIDEF[kIdefQkey] : uIDEF[kIdefIkey];
}

bool abort_mode() { return setting_yes("BBABORT"); }

bool mikey() { return setting_yes("BBMIKEY"); }

// With BBMIKEY and a terminal port the interrupt keys are keys for the time
// of the line: the editor recognises them itself.
class SignalKeysOff {
 public:
  SignalKeysOff() : off_(static_cast<int32_t>(glob_get(kGlobPort)) >= 0 && mikey()) {
    if (off_) uISIGoff();
  }
  ~SignalKeysOff() {
    if (off_) uISIGon();
  }
  bool off() const { return off_; }

 private:
  bool off_;
};

// For the time of the line the job's record shows it waits at its
// keyboard; every way out (the end of the line, a time-out, an error) ends
// the wait.
class KeyboardLineWait {
 public:
  KeyboardLineWait() { mark(1); }
  ~KeyboardLineWait() { mark(0); }

 private:
  static void mark(int waiting) {
    if (base_hooks().keyboard_line_wait) base_hooks().keyboard_line_wait(waiting);
  }
};

// The line being edited, for the hot-key entries.
Editor* g_active = nullptr;

class ActiveLine {
 public:
  explicit ActiveLine(Editor* e) { g_active = e; }
  ~ActiveLine() { g_active = nullptr; }
};

// A key read and not yet acted on, and whether its read was interrupted.
struct Key {
  int code = 0;
  bool signalled = false;
};

// After an ESC: the rest of a key's sequence (ESC "[" or ESC "O" and their
// bytes) that came with it, read with the short wait of a sequence. True
// when the ESC began such a sequence, which then types nothing; false when
// the ESC stands alone. A key read that is no byte of the sequence is left
// in *next (has_next) to be taken as the next key.
bool key_sequence_after_esc(Key* next, bool* has_next) {
  EscapeSequence sequence(EscapeSequence::Forms::kKeys);
  sequence.take(kEsc);
  bool more = false;
  *has_next = false;
  for (;;) {
    int c = 255;
    if (!uKB1ch(&c) || (c == 255 && keyboard_no_byte())) {
      if (c == 255 && keyboard_interrupted()) {
        *next = {c, true};
        *has_next = true;
      }
      return more;
    }
    // A second ESC begins no part of this key: it is a key of its own.
    if (c == kEsc || !sequence.take(c)) {
      *next = {c, keyboard_interrupted() != 0};
      *has_next = true;
      return more;
    }
    more = true;
    if (sequence.ended()) return true;
  }
}

// The function-key code the dialect keeps in #UKEY for the terminators.
void calbrix_function_key(int code) {
  if (is_CLBX && screen_hooks().calbrix_set_fkey) screen_hooks().calbrix_set_fkey(code);
}

// 3 or 4 when key is the dialect's special key 2 or 3 in its mode, else 0.
int calbrix_terminator(int key) {
  const ScreenHooks& h = screen_hooks();
  if (!is_CLBX || !h.calbrix_special) return 0;
  if (key == h.calbrix_special(2)) return 3;
  if (key == h.calbrix_special(3)) return 4;
  return 0;
}

int finish(const Editor& e, int key) {
  g_term_ch = key;
  g_newline_shown = uIDEF[kIdefNoEcho] ? 0 : 1;
  if (g_newline_shown) {
    uCONbuf(10);
    uCONflush();
  }
  return e.vlen;
}

}  // namespace

int uSEterm_ch() { return g_term_ch; }
int uSEnewline_shown() { return g_newline_shown; }
int uSEfunc() { return g_func; }
int uSEunpend_key() { return g_unpend; }

void uSEhotkey() {
  if (!g_active) return;
  std::string text(g_active->buf, static_cast<size_t>(g_active->vlen));
  u27setup(text.c_str(), g_active->cpos + 1);
}

void uSEbos() {
  if (g_active) g_active->cursor_to(0);
}

void uSEdeol() {
  if (g_active) g_active->erase_to_end();
}

int uISdelim(int byte) {
  byte &= 0xFF;
  if (byte == kFkeyLead && (bbchar & kBbcharFkt)) return 1;
  return (uDELIMtable[byte >> 3] & (0x80 >> (byte & 7))) ? 1 : 0;
}

void uSETbbchar() {
  const char* v = uGETenv("BBCHAR");
  if (!v) return;
  std::string text(v);
  std::size_t at = text.find_first_not_of('/');
  while (at != std::string::npos && at < text.size()) {
    std::size_t end = text.find('/', at);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(at, end - at);
    if (word == "FKT") bbchar |= kBbcharFkt;
    if (word == "8BT") {
      bbchar |= kBbchar8bt;
      uSTRIP = 0;
    }
    at = end + 1;
  }
}

int uSEbuf(char* buffer, int preloaded, int field_len, int start, int fkey_mode) {
  Editor e;
  e.buf = buffer;
  e.maxlen = field_len < 1 ? 1 : field_len;
  int cols = 80;
  SM_GetCurrentScreenSize(nullptr, &cols);
  e.no_cols = (cols <= 10 || cols >= 140) ? 80 : cols;
  e.offset = console_column() + 1;
  e.tty = tty_type();
  e.screen_edit = e.tty != 6 && !setting_no("BBSEDIT");
  g_func = -1;
  g_unpend = 0;
  int blen = preloaded < 0 ? 0 : (preloaded > e.maxlen ? e.maxlen : preloaded);
  e.vlen = blen;
  if (start != -1) {
    e.show_all_from_start();
    e.cpos = blen;
    if (e.screen_edit && start > 0) {
      int at = start;
      if (at > blen + 1) at = blen + 1;
      if (at > e.maxlen) at = e.maxlen;
      e.cursor_to(0);
      e.cursor_to(at - 1 > blen ? blen : at - 1);
    }
  } else {
    e.cpos = e.vlen = 0;
  }
  bool fkey_lead = false;
  SignalKeysOff keys_as_keys;
  KeyboardLineWait at_keyboard;
  ActiveLine active(&e);
  const int kind_base = mikey() ? 2 : 0;

  Key next;
  bool has_next = false;
  for (;;) {
    int key;
    bool signalled = false;
    if (CtrlANext) {
      CtrlANext = 0;
      const char* text = uGET_edit_buf();
      int n = static_cast<int>(std::strlen(text));
      if (n > e.maxlen) n = e.maxlen;
      std::memcpy(buffer, text, static_cast<size_t>(n));
      e.vlen = n;
      e.cpos = 0;
      e.move_to(0);
      e.refresh(0);
      mark_replace_line();
      key = kEndText;
    } else {
      if (has_next) {
        key = next.code;
        signalled = next.signalled;
        has_next = false;
      } else {
        key = is_CLBX && screen_hooks().calbrix_key ? screen_hooks().calbrix_key() : uKBch();
        signalled = keyboard_interrupted() != 0;
      }
      // A read that gave no byte stands for the interrupt key; a typed 0xFF
      // is a character.
      if (key == 255 && keyboard_no_byte()) key = interrupt_key();
      // Keys are 7-bit unless BBCHAR keeps the eighth bit.
      else if (uSTRIP) key &= 0x7F;
      // A key that the terminal did not turn into a signal itself (raw
      // input, or keys read as keys) is delivered here.
      if (!signalled && key != kNoKey) {
        if (key == uIDEF[kIdefQkey] && abort_mode()) {
          act_on_abort_key();
          continue;
        }
        if (key == uIDEF[kIdefIkey])
          uINTR(kind_base);
        else if (key == uIDEF[kIdefQkey])
          uINTR(kind_base + 1);
      }
      if (interrupt_waiting()) return finish(e, interrupt_key());
      if (signalled) continue;
    }

    // Single-key mode: the key is the line.
    if (uIDEF[kIdefTerm1] == kNoKey && uIDEF[kIdefTerm2] == kNoKey) {
      buffer[0] = static_cast<char>(key);
      g_term_ch = key;
      return 1;
    }
    if (fkey_lead) {
      g_func = key;
      return finish(e, key);
    }
    if (fkey_mode == 1 && key == kFkeyLead) {
      fkey_lead = true;
      continue;
    }
    // A key the keyboard map does not know sends its whole sequence: it
    // types nothing, and its ESC is no key of its own.
    if (key == kEsc && key_sequence_after_esc(&next, &has_next)) continue;
    if (uIDEF[kIdefLower] == 0) key = std::toupper(key);
    // A one-key field in the Calbrix mode ends at a function key of the
    // dialect's extended table, with its code as the key.
    if (is_CLBX && e.maxlen == 1 && uIDEF[kIdefAutoRet] && screen_hooks().calbrix_extend_char) {
      const int code = screen_hooks().calbrix_extend_char(key);
      if (code != 0) {
        e.to_end();
        glob_set(kGlobIntrKind, 1);
        return finish(e, code);
      }
    }
    if (uISdelim(key)) {
      e.to_end();
      glob_set(kGlobIntrKind, 0);
      return finish(e, key);
    }
    if (key == 13 && e.screen_edit) e.erase_to_end();
    if (key == 10) e.to_end();
    if (is_key(key, uIDEF[kIdefTerm1])) {
      e.to_end();
      g_unpend = 1;
      glob_set(kGlobIntrKind, 0);
      calbrix_function_key(1);
      return finish(e, key);
    }
    if (is_key(key, uIDEF[kIdefTerm2])) {
      e.to_end();
      g_unpend = 2;
      glob_set(kGlobIntrKind, 1);
      calbrix_function_key(2);
      return finish(e, key);
    }
    // In the Calbrix mode the dialect's special keys 2 and 3 end the line
    // as terminators 3 and 4.
    if (const int which = calbrix_terminator(key); which != 0) {
      e.to_end();
      g_unpend = which;
      glob_set(kGlobIntrKind, 1);
      return finish(e, key);
    }
    if (e.edit_key(e.classify(key))) continue;
    if (key < 32 && !uIDEF[kIdefCtrl]) continue;
    bool echo = !(key == kDel && e.tty == 6);
    int before = e.cpos;
    e.store(key, echo);
    if (e.cpos != before && e.cpos >= e.maxlen && uIDEF[kIdefAutoRet]) {
      e.to_end();
      return finish(e, key);
    }
  }
}
