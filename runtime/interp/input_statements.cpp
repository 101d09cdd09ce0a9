// INPUT statements at run time. The items of one statement share the
// keyboard line: each takes its bytes from where the last one stopped, and a
// used-up line is replaced by the next typed line (with " ? " when a prompt is
// due).
#include "interp/input_statements.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/arith64.h"
#include "base/base_hooks.h"
#include "base/console.h"
#include "base/errors.h"
#include "base/input_def.h"
#include "base/input_timeout.h"
#include "base/job_state.h"
#include "base/signals.h"
#include "base/terminal.h"
#include "files/channels.h"
#include "files/descriptor_pool.h"
#include "files/large_file.h"
#include "interp/engine.h"
#include "interp/input_fields.h"
#include "interp/interp_hooks.h"
#include "interp/line_manager.h"
#include "interp/print_statement.h"
#include "interp/registers.h"
#include "interp/string_target.h"
#include "qrt/config_access.h"
#include "screen/keyboard_map.h"
#include "screen/line_editor.h"
#include "screen/line_reader.h"
#include "store/opcodes.h"
#include "store/workspace.h"

namespace {

constexpr int kTerminal = 16;
constexpr int32_t kSysWaiting = 65534;
constexpr int32_t kSysNoTimer = 65535;
constexpr int kTimedFieldLen = 132;
// The byte that announces a function key.
constexpr int kFkeyLead = 30;

// The keyboard line with its newline; i_bp is its length (-1: none).
uint8_t g_line[line_len + 2];
// The line the items read: the keyboard line, or the line of a file channel.
uint8_t* cur_line = g_line;
int i_bp = -1;
int i_bpos = 0;
int term_ch = -1;
// The keyboard line was read as a one-key field that ends at its key (a
// field length of 1 with auto-return, which hold for that line only).
bool one_key_line = false;

// File channels: one fill of up to 512 bytes, the current line at its
// start and the bytes read beyond it held for the next line.
constexpr int kFileBufSize = 512;
uint8_t f_buf[kFileBufSize + 1];
int f_held_at = 0;
int f_held_cnt = 0;
// The channel whose bytes are held (-1: none), and the file they came from:
// a channel closed and opened again on another file holds nothing.
int last_inp_chan = -1;
dev_t held_dev = 0;
ino_t held_ino = 0;
// The current line is the start of a longer one (a full fill without a line
// end): its end is no end of file.
bool f_partial = false;
int need_prompt = 0;
int no_prompt = 0;
int in_chan = kTerminal;
// A ";" since the terminal INPUT keeps its line open.
int no_line = 0;
// The typed line's end was shown (echo on): the line end writes no newline.
int typed_end_shown = 1;
int32_t uTI_secs = 0;
// The time of a timed input ran out: the rest of the statement reads nothing.
int timed_out = 0;
// The BBTIMEOUT guard is armed around the current keyboard wait.
int guard_armed = 0;

// Thrown from a keyboard wait when a timed input ran out.
struct InputTimedOut {};

int bbtimeout_seconds() {
  const char* v = uGETenv("BBTIMEOUT");
  if (!v || !*v) return 0;
  long s = std::strtol(v, nullptr, 10);
  return s < 1 ? 0 : (s > 86400 * 366 ? 86400 * 366 : static_cast<int>(s));
}

void cancel_guard() {
  if (!guard_armed) return;
  guard_armed = 0;
  uTOcancel();
}

void end_timed_input() {
  if (uALARMset || uZERO_TIME) uTIend();
}

// Reads the next keyboard line into g_line.
void read_line() {
  if (need_prompt && !no_prompt) uCONstr(" ? ");
  need_prompt = 0;
  no_prompt = 0;
  int secs = is_intty ? bbtimeout_seconds() : 0;
  if (secs > 0 && !uALARMset && !uZERO_TIME) {
    uTIME_ERROR(secs);
    guard_armed = 1;
  }
  // The remote IDE sees the program waiting for input; the browser gets the
  // input field.
  if (const auto told = base_hooks().ide_run_state) told(3, -1, -1);
  if (uCFWeb && base_hooks().web_in_field) base_hooks().web_in_field(uIDEF[kIdefFieldLen]);
  int n;
  one_key_line = uIDEF[kIdefFieldLen] == 1 && uIDEF[kIdefAutoRet] != 0;
  try {
    n = uKBbuf();
  } catch (const LoopJump& j) {
    if (j.code == kLoopTimedInputEnd) {
      cancel_guard();
      timed_out = 1;
      throw InputTimedOut{};
    }
    // Leaving the statement (an interrupt, an error): no alarm outlives it.
    cancel_guard();
    end_timed_input();
    throw;
  }
  cancel_guard();
  // An interrupt typed during the line abandons the statement.
  if (signal_pending()) poll_signals();
  if (glob_get(kGlobIntrPending)) {
    end_timed_input();
    uIchk();
  }
  typed_end_shown = uSEnewline_shown();
  // The line came: the remote IDE sees the program run on.
  if (is_intty && base_hooks().ide_run_state) base_hooks().ide_run_state(2, -1, -1);
  if (n < 0) n = 0;
  if (n > line_len) n = line_len;
  cur_line = g_line;
  std::memcpy(g_line, keyboard_line(), static_cast<size_t>(n));
  g_line[n] = '\n';
  g_line[n + 1] = 0;
  i_bp = n + 1;
  i_bpos = 0;
  term_ch = uSEterm_ch();
}

bool line_end(uint8_t c) { return c == '\n' || c == '\r' || c == 0 || c == '\f'; }

// The next line of a file channel into f_buf: held bytes first; bytes held
// without a line end are read again with what follows, so that a line
// shorter than the buffer is never split. A carriage return before a
// newline ends the line with it. i_bp is 0 at the end of the file.
void fill_file_line() {
  const int fd = uCCactivate(in_chan);
  bool has_end = false;
  cur_line = f_buf;
  for (int i = 0; i < f_held_cnt; ++i)
    if (line_end(f_buf[f_held_at + i])) has_end = true;
  if (f_held_cnt > 0 && !has_end && f_held_cnt < kFileBufSize) {
    LFS_lseek(fd, -f_held_cnt, SEEK_CUR);
    f_held_cnt = 0;
  }
  int n;
  if (f_held_cnt > 0) {
    std::memmove(f_buf, f_buf + f_held_at, static_cast<size_t>(f_held_cnt));
    n = f_held_cnt;
  } else {
    ssize_t r;
    while ((r = ::read(fd, f_buf, kFileBufSize)) < 0 && errno == EINTR) {
    }
    n = r > 0 ? static_cast<int>(r) : 0;
  }
  f_held_at = 0;
  f_held_cnt = 0;
  int len = 0;
  while (len < n && !line_end(f_buf[len])) ++len;
  f_partial = len == n && n == kFileBufSize;
  if (len < n) {
    bool cr = f_buf[len] == '\r';
    if (f_buf[len] != '\n' && f_buf[len] != '\f') f_buf[len] = '\n';
    ++len;
    if (cr && len < n && f_buf[len] == '\n') {
      // CR LF: one line end; the LF is passed over.
      std::memmove(f_buf + len, f_buf + len + 1, static_cast<size_t>(n - len - 1));
      --n;
    }
  }
  f_held_at = len;
  f_held_cnt = n - len;
  struct stat st {};
  if (fstat(fd, &st) == 0) {
    held_dev = st.st_dev;
    held_ino = st.st_ino;
  }
  cur_line = f_buf;
  i_bp = len;
  i_bpos = 0;
}

void ensure_line() {
  if (i_bp >= 0 && i_bpos < i_bp) return;
  if (in_chan == kTerminal) {
    cur_line = g_line;
    read_line();
  } else {
    fill_file_line();
  }
}

// An item that met the end of the file marks the channel.
void mark_file_end(bool eof) {
  if (eof && in_chan != kTerminal && !f_partial) uCCB[in_chan].at_eof = 1;
}

bool file_at_end() { return in_chan != kTerminal && uCCB[in_chan].at_eof; }

// A new line for a retry: what is left of the bad one is dropped.
void retry_line(const char* text) {
  uCONstr(text);
  uCONflush();
  i_bp = -1;
  i_bpos = 0;
  need_prompt = 0;
  read_line();
}

// Every item: output shown first; a zero-second timed input ends the input
// here, before anything is read. True when the item reads nothing.
bool item_skipped() {
  uCONflush();
  if (timed_out) return true;
  if (uZERO_TIME) {
    uZERO_TIME = 0;
    timed_out = 1;
    return true;
  }
  return false;
}

bool single_key_mode() { return uIDEF[kIdefTerm1] == kNoKey && uIDEF[kIdefTerm2] == kNoKey; }

// The numeric item that an item left unread keeps its value: the store that
// follows the item writes back what the variable holds; an array element's
// store is told to leave the element alone.
void keep_numeric_target() {
  if (uPC[0] == op::STORE) uA = num_cell(uPC[1]);
  else if (uPC[0] == op::STOREX) uA = num_cell((uPC[1] << 8) | uPC[2]);
  else uA = VAR{0, 0};
  if (uPC[0] == op::ASAVE) keep_array_store = 1;
}

VAR numeric_value(const NumericField& f) {
  VAR v{0, 0};
  const VAR ten{10, 0};
  for (char c : f.digits) {
    VAR r;
    u64mul(&v, &ten, &r, uRCMASK);
    VAR d{static_cast<uint32_t>(c - '0'), 0};
    u64add(&r, &d, uRCMASK);
    v = r;
  }
  if (f.negative) u64neg(&v, uRCMASK);
  return v;
}

void store_string(const std::string& value) {
  store_into(strA, reinterpret_cast<const uint8_t*>(value.data()), static_cast<uint32_t>(value.size()));
}

// Bytes of a file channel that were read but not taken go back to the
// file: its position is the first byte not taken.
void give_back_file_bytes(int taken_end) {
  const int unread = (i_bp - taken_end) + f_held_cnt;
  if (unread > 0) {
    const int fd = uCCactivate(in_chan);
    if (fd >= 0) LFS_lseek(fd, -unread, SEEK_CUR);
  }
  f_held_cnt = 0;
  f_held_at = 0;
  i_bp = -1;
  i_bpos = 0;
  last_inp_chan = -1;
}

// A value longer than the line limit keeps what fits and raises -18; from a
// file the next INPUT reads on from the first byte not taken. start is where
// the item began in the line.
void check_limit(std::string& value, int start, int prior = 0) {
  size_t limit = static_cast<size_t>(print_line_width());
  if (limit < 1) limit = 1;
  if (value.size() <= limit) return;
  value.resize(limit + 1);
  store_string(value);
  if (in_chan != kTerminal) {
    if (prior == 0) {
      while (start < i_bp && cur_line[start] == ' ') ++start;
      if (start < i_bp && cur_line[start] == '"') ++start;
    }
    give_back_file_bytes(start + static_cast<int>(value.size()) - prior);
  }
  uRTERR(kErrInputIncomplete);
}

// A file value that ran to the end of a full fill goes on in the next one,
// up to a comma (unless whole), a line end or the end of the file. prior
// receives the bytes the value took from earlier fills; true at the end of
// the file.
bool continue_file_value(std::string& value, bool whole, int* prior) {
  *prior = 0;
  while (f_partial) {
    *prior = static_cast<int>(value.size());
    fill_file_line();
    while (i_bpos < i_bp) {
      const uint8_t c = cur_line[i_bpos++];
      if (c == '\n' || c == '\f' || (!whole && c == ',')) return false;
      value.push_back(static_cast<char>(c));
    }
  }
  return true;
}

// The byte that ended a file item.
void note_file_terminator() {
  if (in_chan != kTerminal) term_ch = i_bpos > 0 && i_bpos <= i_bp ? cur_line[i_bpos - 1] : -1;
}

void read_numeric(bool retry) {
  if (item_skipped()) {
    keep_numeric_target();
    return;
  }
  try {
    ensure_line();
    for (;;) {
      NumericField f = scan_numeric(cur_line, i_bp, i_bpos);
      if (f.bad) {
        if (retry && in_chan == kTerminal) {
          retry_line("\\?");
          continue;
        }
        uRTERR(kErrBadInput);
      }
      uA = numeric_value(f);
      if (in_chan != kTerminal && f.eof && !f_partial) {
        mark_file_end(true);
        if (f.digits.empty()) {
          keep_numeric_target();
          end_whole_line();
          return;
        }
      }
      break;
    }
    need_prompt = 1;
  } catch (const InputTimedOut&) {
    keep_numeric_target();
  }
}

int esc_input() {
  int32_t ch = uNarg1();
  is_intty = 0;
  uINPUTit(ch);
  return 0;
}
int esc_tinput() {
  uTINPUT(uNarg1());
  return 0;
}
int esc_tiend() {
  uTIend();
  return 0;
}
int esc_ivar() {
  read_numeric(true);
  return 0;
}
int esc_ivaru() {
  read_numeric(false);
  return 0;
}
// In the Calbrix mode a one-key auto-return field read from the terminal
// that stored nothing takes its terminator as the value: not a blank
// (unless blank_too), and not a carriage return while bit value 1 of the
// input environment's byte 1 is set.
void calbrix_terminator_value(std::string& value, bool blank_too) {
  if (!is_CLBX || in_chan != kTerminal || !value.empty() || term_ch < 0) return;
  if (!one_key_line) return;
  if (term_ch == ' ' && !blank_too) return;
  const InterpHooks& h = interp_hooks();
  if (term_ch == '\r' && h.calbrix_input_env && (h.calbrix_input_env(1) & 1)) return;
  value.assign(1, static_cast<char>(term_ch & 0xFF));
}

int esc_istr() {
  if (item_skipped()) return 0;
  // A file that met its end leaves the variable as it is.
  if (file_at_end()) return 0;
  try {
    ensure_line();
    for (;;) {
      const int start = i_bpos;
      StringField f = scan_string(cur_line, i_bp, i_bpos);
      if (f.quote_error) {
        if (in_chan == kTerminal) {
          retry_line("\a\\?");
          continue;
        }
        uRTERR(kErrBadInput);
      }
      int prior = 0;
      if (f.eof && f_partial && in_chan != kTerminal) f.eof = continue_file_value(f.value, false, &prior);
      check_limit(f.value, prior ? 0 : start, prior);
      note_file_terminator();
      mark_file_end(f.eof);
      calbrix_terminator_value(f.value, false);
      if (!(f.eof && f.value.empty() && !f_partial && in_chan != kTerminal)) store_string(f.value);
      break;
    }
    need_prompt = 1;
  } catch (const InputTimedOut&) {
  }
  return 0;
}
int esc_isuse1() {
  if (item_skipped()) return 0;
  try {
    ensure_line();
    std::string value;
    const int start = i_bpos;
    bool eof = false;
    int prior = 0;
    if (file_at_end()) return 0;
    if (single_key_mode() && in_chan == kTerminal) {
      // The one key is the value, whatever it is (a newline is not stored).
      if (g_line[0] != '\n') value.assign(1, static_cast<char>(g_line[0]));
      i_bpos = i_bp;
    } else {
      StringField f = scan_whole(cur_line, i_bp, i_bpos);
      value = f.value;
      eof = f.eof && in_chan != kTerminal && !f_partial;
      if (f.eof && f_partial && in_chan != kTerminal) eof = continue_file_value(value, true, &prior);
    }
    check_limit(value, prior ? 0 : start, prior);
    note_file_terminator();
    mark_file_end(eof);
    if (eof && value.empty()) return 0;
    calbrix_terminator_value(value, true);
    store_string(value);
    u27kill();
    need_prompt = 1;
  } catch (const InputTimedOut&) {
  }
  return 0;
}
int esc_isuse2() {
  if (term_ch < 0) return 0;
  // With BBCHAR's "FKT" a field ended by the function-key lead byte takes
  // the key after it too: both into a variable with room for two, that key
  // alone into a one-byte variable.
  if (term_ch == kFkeyLead && (bbchar & kBbcharFkt)) {
    const int key = uKBch() & 0xFF;
    if (strA.length >= 2) {
      store_string(std::string{static_cast<char>(kFkeyLead), static_cast<char>(key)});
      term_ch = key;
    } else {
      store_string(std::string(1, static_cast<char>(key)));
    }
    return 0;
  }
  store_string(std::string(1, static_cast<char>(term_ch & 0xFF)));
  return 0;
}


}  // namespace

// A run-time error ends a timed input and the guard.
void reset_input_on_error() {
  is_intty = 0;
  cancel_guard();
  if (uALARMset || uZERO_TIME || timed_out) uTIend();
}

void uINPUTit(int channel) {
  need_prompt = 0;
  // A file channel must be open (27, 44) and open for reading (47).
  if (channel != kTerminal) {
    uCHKCH(channel);
    const int mode = uCCB[channel].kind % 10;
    if (!is_M47 && (mode == 1 || mode == 2)) uRTERR(kErrCannotCreate);
    const int fd = uCCactivate(channel);
    struct stat st {};
    if (channel == last_inp_chan && (fstat(fd, &st) != 0 || st.st_dev != held_dev || st.st_ino != held_ino)) {
      f_held_cnt = 0;
      last_inp_chan = -1;
    }
  }
  glob_set(kGlobTimeLeft, kSysWaiting);
  if (channel != last_inp_chan) {
    uReseek_buf();
    if (channel != kTerminal) last_inp_chan = channel;
  }
  in_chan = channel;
  uCHDEF[1] = channel;
  i_bp = -1;
  i_bpos = 0;
  timed_out = 0;
  if (channel != kTerminal && uCCB[channel].at_eof) uRTERR(kErrEndOfData);
}

void uReseek_buf() {
  if (last_inp_chan >= 0 && f_held_cnt > 0) {
    const int fd = uCCactivate(last_inp_chan);
    if (fd >= 0) LFS_lseek(fd, -f_held_cnt, SEEK_CUR);
  }
  f_held_cnt = 0;
  f_held_at = 0;
  last_inp_chan = -1;
  if (in_chan != kTerminal) {
    i_bp = -1;
    i_bpos = 0;
  }
}

int is_intty = 0;

void uINTTY() {
  is_intty = 1;
  no_line = 0;
  uINPUTit(kTerminal);
}

void uINPend() {
  if (!is_intty) return;
  is_intty = 0;
  if (!no_line && !typed_end_shown) uCONbuf(10);
  if (const auto told = base_hooks().ide_run_state) told(2, -1, -1);
}

void input_line_held() {
  if (is_intty) no_line = 1;
}

void uPROMPT() {
  if (in_chan == kTerminal) {
    if (!no_prompt) uCONstr(" ? ");
    no_prompt = 0;
  }
  need_prompt = 0;
}

void uINPflush() {
  i_bp = -1;
  i_bpos = 0;
  uReseek_buf();
}

void uNoPrompt() { no_prompt = 1; }

int tinput_seconds(int32_t tenths) {
  if (tenths < 0) return -1;
  int secs = tenths / 10;
  if (secs == 0 && tenths > 0) secs = 1;
  return secs;
}

void uTINPUT(int32_t tenths) {
  uTI_secs = tenths;
  timed_out = 0;
  int secs = tinput_seconds(tenths);
  if (secs < 0) return;
  // In web mode the browser times the input and says so in its reply.
  if (uCFWeb && base_hooks().web_timeout) {
    base_hooks().web_timeout(secs, 1);
    return;
  }
  cancel_guard();
  uTIME_OUT(secs);
}

void uTIend() {
  timed_out = 0;
  if (uTI_secs >= 0) {
    uIDEF[kIdefFieldLen] = kTimedFieldLen;
    uIDEF[kIdefAutoRet] = 0;
    int left = uTOcancel();
    uZERO_TIME = 0;
    glob_set(kGlobTimeLeft, left * 10);
  } else {
    glob_set(kGlobTimeLeft, kSysNoTimer);
  }
}

int input_term_ch() { return term_ch; }

int suspend_timed_input() {
  if (guard_armed) {
    cancel_guard();
    return 0;
  }
  const bool running = uALARMset != 0;
  const int left = uTOcancel();
  return running ? std::max(left, 1) : 0;
}

void reenter_terminal_input() {
  is_intty = 1;
  uINPUTit(kTerminal);
  need_prompt = 1;
  no_prompt = 0;
}

void install_input_escapes() {
  set_escape(op::esc(op::INPUT), esc_input);
  set_escape(op::esc(op::IVAR), esc_ivar);
  set_escape(op::esc(op::IVARU), esc_ivaru);
  set_escape(op::esc(op::ISTR), esc_istr);
  set_escape(op::esc(op::ISUSE), esc_isuse1);
  set_escape(op::esc(op::ISUSE1), esc_isuse2);
  set_escape(op::esc(op::TINPUT), esc_tinput);
  set_escape(op::esc(op::TIEND), esc_tiend);
}
