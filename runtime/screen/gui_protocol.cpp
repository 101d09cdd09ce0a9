// The graphical-client protocol (see gui_protocol.h).
#include "screen/gui_protocol.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/base_state.h"
#include "base/console.h"
#include "base/error_numbers.h"
#include "base/errors.h"
#include "base/signals.h"
#include "base/terminal.h"
#include "qrt/config_access.h"
#include "screen/gui_mirror.h"
#include "screen/gui_transfer.h"
#include "screen/screen_attributes.h"
#include "screen/screen_hooks.h"
#include "screen/screen_manager.h"
#include "screen/screen_panes.h"
#include "screen/screen_state.h"
#include "screen/window_routines.h"

namespace {

constexpr char kEsc = 0x1B;
// Data bytes handled per round of a block transfer; the hexadecimal buffers are twice this size,
// as each byte travels as two digits.
constexpr int kPiece = 1024;

// The command buffer: not part of the job's visible state, it is empty
// between commands.
char out_buff[kGuiBuffer];
// Count of bytes waiting in out_buff, kept between 0 and kGuiBuffer; append relies on that for its
// room check.
int buf_pos = 0;

// Set by the alarm handler; the reader ends the job from normal context.
volatile sig_atomic_t gui_alarm_fired = 0;

// Only sets the flag, because little else is allowed inside a signal handler; read_byte acts on it
// once its read returns.
extern "C" void uGUItimeout(int) { gui_alarm_fired = 1; }

// A write may accept only part of the bytes, so the loop advances by what was taken. An
// interrupted write is retried; any other error drops the rest, and callers get no report.
void write_all(const char* bytes, int n) {
  while (n > 0) {
    const ssize_t w = ::write(STDOUT_FILENO, bytes, static_cast<size_t>(n));
    if (w < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes += w;
    n -= static_cast<int>(w);
  }
}

// Appends bytes; what does not fit behind the buffered bytes sends the
// buffer first, and a piece longer than the buffer goes straight through.
void append(const char* bytes, int n) {
  if (n <= 0) return;
  if (buf_pos + n > kGuiBuffer) uGUI_send_buff();
  if (n > kGuiBuffer) {
    write_all(bytes, n);
    return;
  }
  // After the two checks above the bytes are sure to fit: either they fitted behind the old ones,
  // or the buffer was just emptied and n is at most kGuiBuffer.
  std::memcpy(out_buff + buf_pos, bytes, static_cast<size_t>(n));
  buf_pos += n;
}

// Cuts the text to 1023 characters, escapes it and adds the closing ';'. For a client from 306 on,
// "a;b" goes out as "a%~@;b;"; an older one gets "a;b;", which reads as two fields.
void append_string_field(const char* text, int length) {
  if (length > kGuiSlot - 1) length = kGuiSlot - 1;
  // Escaped, a field may grow to four times its length.
  static char field[4 * kGuiSlot + 1];
  int k = 0;
  for (int i = 0; i < length; ++i) {
    if (text[i] == ';' && iGUIVersion >= 306) {
      std::memcpy(field + k, "%~@", 3);
      k += 3;
    }
    field[k++] = text[i];
  }
  field[k++] = ';';
  append(field, k);
}

// One byte of the client's stream; the alarm's interruption ends the job.
int read_byte() {
  unsigned char c;
  for (;;) {
    const ssize_t r = ::read(STDIN_FILENO, &c, 1);
    if (r == 1) return c;
    if (r < 0 && errno == EINTR) {
      if (gui_alarm_fired) uFATAL(kErrClientTimeout);
      continue;
    }
    if (gui_alarm_fired) uFATAL(kErrClientTimeout);
    // The end of input: the client is gone.
    uFATAL(kErrClientTimeout);
  }
}

void to_typeahead(int c) {
  const char b = static_cast<char>(c);
  uIPCcpy(&b, 1);
}

// Settles the time-out once; -1 means not yet settled. The default is 5 seconds, GUITIMEOUT
// replaces it and BBGUITIMEOUT wins over both: with 10 and 30 set, the result is 30. Text that is
// not a number becomes 0, which means no alarm.
void SetGUITimeOut() {
  if (uGUI_timeout_setting != -1) return;
  int t = 5;
  if (const char* e = std::getenv("GUITIMEOUT")) t = std::atoi(e);
  if (const char* e = uGETenv("BBGUITIMEOUT")) t = std::atoi(e);
  uGUI_timeout_setting = t;
  uGUI_timeout = t;
}

// The caller's alarm and handler around one timed read.
struct TimedRead {
  bool isig_was_on;
  SigHandler previous;
  unsigned remaining;
  time_t started;
  TimedRead() {
    isig_was_on = uISIGoff() == 0;
    SetGUITimeOut();
    // Cleared before the new alarm is armed, or a flag left from an earlier read would end the job
    // at the first interruption.
    gui_alarm_fired = 0;
    previous = SUP_signal(SIGALRM, uGUItimeout);
    started = std::time(nullptr);
    remaining = alarm(uGUI_timeout > 0 ? static_cast<unsigned>(uGUI_timeout) : 0);
  }
  ~TimedRead() {
    // The alarm is cancelled before the handler is put back, so that a late time-out of this read
    // cannot reach the caller's handler.
    alarm(0);
    SUP_signal(SIGALRM, previous);
    // Gives the caller its own alarm back, less the time spent here: 30 seconds left and 4 used
    // gives 26. An alarm that fell due meanwhile is set to 1 second, since alarm(0) would cancel
    // it.
    if (remaining > 0) {
      const long took = static_cast<long>(std::time(nullptr) - started);
      const long left = static_cast<long>(remaining) - took;
      alarm(static_cast<unsigned>(left < 1 ? 1 : left));
    }
    if (isig_was_on) uISIGon();
  }
};

int read_reply_timed(GuiSlot* slots, int n) {
  TimedRead timed;
  return uGUI_read_reply(slots, n);
}

// Looks at the slot only when exactly one field came; otherwise the slot may hold nothing and the
// status is 101.
int status_of(GuiSlot* slots, int got) {
  return got == 1 ? std::atoi(slots[0]) : kGuiBadReply;
}

}  // namespace

void uGUI_send_buff() {
  if (buf_pos > 0) write_all(out_buff, buf_pos);
  buf_pos = 0;
}

// Discards buffered bytes without sending them, unlike uGUI_send_buff.
void gui_protocol_reset() {
  buf_pos = 0;
  gui_alarm_fired = 0;
}

void uGUI_hdr(int number) {
  // Commands share standard output with screen text, so the screen layer's pending output must go
  // first to keep the order on the client.
  SM_FlushBuffer();
  char head[24];
  const int n = std::snprintf(head, sizeof head, "%cPHV%d;", kEsc, number);
  append(head, n);
}

void uGUI_num(int value) {
  char text[16];
  const int n = std::snprintf(text, sizeof text, "%d;", value);
  append(text, n);
}

void uGUI_str(const char* text) {
  append_string_field(text, static_cast<int>(strnlen(text, kGuiSlot - 1)));
}

// Sends at most 255 characters in upper case. The cast to unsigned char is needed because toupper
// is undefined for negative values.
void uGUI_str_u(const char* text) {
  char upper[256];
  int n = 0;
  for (; n < 255 && text[n]; ++n)
    upper[n] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[n])));
  append_string_field(upper, n);
}

// Takes a counted text, which need not end in a NUL. A negative length sends an empty field, so
// the fields after it keep their positions.
void uGUI_strn(const char* text, int length) { append_string_field(text, length < 0 ? 0 : length); }

// Adds the text raw, without escaping or a closing ';': the caller supplies complete fields.
void uGUIoutput(const char* text) { append(text, static_cast<int>(std::strlen(text))); }

void uGUIoutputn(const char* bytes, int n) { append(bytes, n); }

// Closes the command but leaves it in the buffer, to go out with whatever is sent next.
void uGUI_end_noflush() {
  const char end[2] = {kEsc, '\\'};
  append(end, 2);
}

void uGUI_end() {
  uGUI_end_noflush();
  uGUI_send_buff();
}

void uGUI_send_block(const char* bytes, int n) {
  // The block bypasses the buffer, so the command it belongs to must be written first.
  uGUI_send_buff();
  write_all(bytes, n);
}

void uGUIdebug(const char* text) {
  char piece[256];
  int n = std::snprintf(piece, sizeof piece, "%c[5i", kEsc);
  // With 4 bytes before it and 1 after it, a text of 248 characters makes 253, inside the 256 of
  // piece. The result stays buffered until something else sends it.
  const int len = static_cast<int>(strnlen(text, 248));
  std::memcpy(piece + n, text, static_cast<size_t>(len));
  n += len;
  piece[n++] = kEsc;
  append(piece, n);
}

// Returns the number of fields stored, 0 for a reply without fields. With '~' as lead-in,
// "~PHW0;5;~" and one more character fills "0" and "5" and returns 2. The lead-in ends the reply
// only where a field would start; inside a field it is ordinary data.
int uGUI_read_reply(GuiSlot* slots, int n) {
  const int lead = PSEUDO_ESC;
  for (;;) {
    // Up to the lead-in; stray bytes are keystrokes.
    int c = read_byte();
    while (c != lead) {
      to_typeahead(c);
      c = read_byte();
    }
    static const char kTag[] = "PHW";
    bool header = true;
    for (int i = 0; i < 3 && header; ++i) {
      const int h = read_byte();
      if (h != kTag[i]) {
        // Not a reply after all: the lead-in, the tag letters already matched and the byte that
        // differed are passed on in the order they came. "~PX" thus becomes three keystrokes.
        to_typeahead(lead);
        for (int j = 0; j < i; ++j) to_typeahead(kTag[j]);
        to_typeahead(h);
        header = false;
      }
    }
    if (!header) continue;
    int count = 0;
    c = read_byte();
    if (c == lead) {
      read_byte();
      return 0;
    }
    for (;;) {
      // Reached only when another field has begun; a reply of exactly n fields has already
      // returned below. After a drop the outer loop waits for the next reply.
      if (count >= n) {
        // More fields than slots: the reply is dropped.
        while (c != lead) c = read_byte();
        read_byte();
        break;
      }
      char* slot = slots[count];
      int k = 0;
      if (iGUIVersion >= 306) {
        static const char kEscSemi[] = "%~@;";
        int match = 0;
        for (;;) {
          // Holds back bytes that may form an escaped semicolon. A complete "%~@;" stores one ';'
          // and the field goes on, while a bare ';' ends it.
          if (match < 4 && c == kEscSemi[match]) {
            if (++match == 4) {
              if (k < kGuiSlot - 1) slot[k++] = ';';
              match = 0;
            }
          } else {
            // A broken-off partial match stands as it came.
            for (int j = 0; j < match && k < kGuiSlot - 1; ++j) slot[k++] = kEscSemi[j];
            const bool restart = match > 0;
            match = 0;
            // The byte that broke the match may itself begin an escape: in "%%~@;" the first '%'
            // is stored, the second starts the match, and the field gets "%;".
            if (restart && c == kEscSemi[0]) {
              match = 1;
            } else if (c == ';') {
              break;
            } else {
              if (k >= kGuiSlot - 1) {
                // The 1024th character is dropped and ends the field.
                break;
              }
              slot[k++] = static_cast<char>(c);
            }
          }
          c = read_byte();
        }
      } else {
        int stored = 0;
        while (c != ';') {
          // Past 1023 characters storing wraps within the slot.
          if (stored == kGuiSlot - 1) stored = 0;
          slot[stored++] = static_cast<char>(c);
          // k keeps the highest fill, so after a wrap the NUL still goes to position 1023 and not
          // into the middle of the slot.
          if (stored > k) k = stored;
          c = read_byte();
        }
      }
      slot[k] = '\0';
      ++count;
      c = read_byte();
      if (c == lead) {
        read_byte();
        return count;
      }
    }
  }
}

int uGUI_read_status_always() {
  GuiSlot slot[1];
  return status_of(slot, read_reply_timed(slot, 1));
}

// With the protocol optimisation on, nothing is read and 0 is assumed. Commands whose answer
// decides something must use uGUI_read_status_always or read the reply themselves.
int uGUI_read_status() { return bGlobalProtocolOptimise == 1 ? 0 : uGUI_read_status_always(); }

// A time-out of 0 makes TimedRead arm no alarm, so the read waits as long as the client needs.
void uGUI_timeout_off() { uGUI_timeout = 0; }
void uGUI_timeout_on() { uGUI_timeout = uGUI_timeout_setting; }

int uGUI_read_status_no_timeout() {
  const bool fixed = uGUI_timeout_setting != -1;
  if (fixed) uGUI_timeout_off();
  const int status = uGUI_read_status_always();
  if (fixed) uGUI_timeout_on();
  return status;
}

// The first field is the status, the next four are the values. On a reply of another shape the
// four outputs stay untouched and 101 comes back; uGUI_read_curpos works the same way with two
// values.
int uGUI_read_info(int* a, int* b, int* c, int* d) {
  GuiSlot slots[5];
  if (read_reply_timed(slots, 5) != 5) return kGuiBadReply;
  *a = std::atoi(slots[1]);
  *b = std::atoi(slots[2]);
  *c = std::atoi(slots[3]);
  *d = std::atoi(slots[4]);
  return std::atoi(slots[0]);
}

int uGUI_read_curpos(int* row, int* col) {
  GuiSlot slots[3];
  if (read_reply_timed(slots, 3) != 3) return kGuiBadReply;
  *row = std::atoi(slots[1]);
  *col = std::atoi(slots[2]);
  return std::atoi(slots[0]);
}

int uGUI_read_reply_sigoff(GuiSlot* slots, int n) { return read_reply_timed(slots, n); }

// Sets no alarm and leaves the caller's alone, unlike the reads that go through TimedRead.
int uGUI_read_reply_no_timeout(GuiSlot* slots, int n) {
  const bool isig_was_on = uISIGoff() == 0;
  const int got = uGUI_read_reply(slots, n);
  if (isig_was_on) uISIGon();
  return got;
}

int uGUI_InitProtocol() {
  uGUI_hdr(10);
  uGUI_num(kGuiServerLevel);
  uGUI_num(PSEUDO_ESC);
  uGUI_end();
  SMQGXFreeScreenPanes();
  // Status 6 makes it read again until another status comes. From 200 on the status carries the
  // client's level plus 100: 423 means level 323. Any lower status leaves iGUIVersion as it was
  // and goes back to W_Initialise.
  int status;
  do status = uGUI_read_status_no_timeout();
  while (status == 6);
  if (status >= 200) {
    iGUIVersion = status - 100;
    return 0;
  }
  return status;
}

void uGUI_InitHostname() {
  if (iGUIVersion < 101) return;
  uGUI_hdr(112);
  uGUI_num(0);
  uGUI_end();
  GuiSlot slot[1];
  if (read_reply_timed(slot, 1) != 1) {
    szHostName[0] = '\0';
    std::snprintf(szIPAddress, sizeof szIPAddress, "%s", "?.?.?.?");
    uGUIdebug("Error receiving IP Address for Q/GX\n");
    return;
  }
  // The reply is split at its first comma into host name and address; without a comma all of it is
  // the host name and the address is empty.
  const char* comma = std::strchr(slot[0], ',');
  const size_t host_len = comma ? static_cast<size_t>(comma - slot[0]) : std::strlen(slot[0]);
  std::snprintf(szHostName, sizeof szHostName, "%.*s", static_cast<int>(host_len), slot[0]);
  std::snprintf(szIPAddress, sizeof szIPAddress, "%s", comma ? comma + 1 : "");
}

int W_SwapInfo() {
  char version[128] = "";
  if (screen_hooks().product_version) screen_hooks().product_version(version);
  uGUI_hdr(130);
  uGUI_num(200);
  uGUI_str(version);
  uGUI_num(static_cast<int>(iOptionsFlags));
  if (iGUIVersion >= 303) uGUI_num((iOptionsFlags & kGuiOptUserMode) ? 1 : 0);
  uGUI_end();
  return uGUI_read_status();
}

// Runs the start exchange in a fixed order: the level comes first because later steps depend on
// it, then the option flags are collected, and only then does W_SwapInfo send them.
int W_Initialise() {
  if (!uGUI) return uWinit();
  SM_ChangeAttribute(0);
  auto yes = [](const char* name) {
    const char* v = uGETenv(name);
    return v && (v[0] == 'Y' || v[0] == 'y');
  };
  if (yes("BBGUICURSORUPDATE")) bUpdateCursorOnShow = 1;
  if (yes("BBGUISTOREBACKPANEL")) bKeepBasepanelRecord = 1;
  int result = uGUI_InitProtocol();
  iShowCount = 0;
  if (iGUIVersion >= 301) {
    // Unlike the test above, this one accepts only a capital Y.
    auto upper_yes = [](const char* name) {
      const char* v = uGETenv(name);
      return v && v[0] == 'Y';
    };
    if (upper_yes("BBGUIUSERMODE")) {
      bFastWO = 1;
      iOptionsFlags |= kGuiOptUserMode;
      if (iGUIVersion >= 303) bGlobalProtocolOptimise = 1;
    }
    if (upper_yes("BBTCPFORCEACK")) iOptionsFlags |= kGuiOptForceAck;
    if (const char* v = uGETenv("BBMOUSEWHEEL"); v && std::strcmp(v, "CURSOR") == 0)
      iOptionsFlags |= kGuiOptMouseWheel;
    if (upper_yes("BBGUIXTOFILETRANSFER")) bGUIXTOFileTransfer = 1;
    if (uSTRIP) iOptionsFlags |= kGuiOpt7Bit;
  }
  if (iGUIVersion >= 300) {
    uGUI30 = 1;
    W_SwapInfo();
  }
  uGUI_InitHostname();
  // A start result of -10 counts as success and turns the optimisation on, so later calls of
  // uGUI_read_status no longer wait.
  if (result == -10) {
    bGlobalProtocolOptimise = 1;
    result = 0;
  }
  nwin = 0;
  for (WindowEntry& e : window) e = WindowEntry{{}, -1, 0};
  handle_count = 0;
  if (uRemDbg) uGUIMakeMockDebug();
  read_gui_map();
  return result;
}

// The cast keeps the value within 0 to 255, the range read_byte returns; otherwise the lead-in
// could never match.
void W_SetGUIESC(int character) { PSEUDO_ESC = static_cast<unsigned char>(character); }

int W_GetGUIVersion() { return iGUIVersion; }

int uGUI_get_host(char* buffer, int length) {
  std::snprintf(buffer, static_cast<size_t>(length), "%s", szHostName);
  return 1;
}

int uGUI_get_ip(char* buffer, int length) {
  std::snprintf(buffer, static_cast<size_t>(length), "%s", szIPAddress);
  return 1;
}

// Writes 2 * n digits and no NUL, so the destination needs that much room. Byte 0x1F becomes "1F";
// the unsigned cast keeps the table index from going negative.
void ConvertBinaryToHex(char* destination, const char* source, int n) {
  static const char kDigits[] = "0123456789ABCDEF";
  for (int i = 0; i < n; ++i) {
    const auto b = static_cast<unsigned char>(source[i]);
    destination[2 * i] = kDigits[b >> 4];
    destination[2 * i + 1] = kDigits[b & 0x0F];
  }
}

// Returns 1, or 0 for an odd count or a character that is no hexadecimal digit; the destination
// may then be partly filled. "4a" gives 4 * 16 + 10 = 74.
int ConvertHexToBinary(char* destination, const char* source, int m) {
  if (m % 2 != 0) return 0;
  auto nibble = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (int i = 0; i < m; i += 2) {
    const int hi = nibble(source[i]);
    const int lo = nibble(source[i + 1]);
    if (hi < 0 || lo < 0) return 0;
    destination[i / 2] = static_cast<char>(hi << 4 | lo);
  }
  return 1;
}

int TUISendBlock(const char* bytes, int n) {
  char hex[2 * kPiece];
  int done = 0;
  // Sends 2500 bytes as pieces of 1024, 1024 and 452. The body runs once even for n = 0, which
  // still sends the buffered command.
  do {
    const int piece = n - done < kPiece ? n - done : kPiece;
    ConvertBinaryToHex(hex, bytes + done, piece);
    uGUI_send_block(hex, 2 * piece);
    done += piece;
  } while (done < n);
  return 1;
}

// Returns the number of bytes still missing: 0 is success, more means that input ended or failed.
int GUIGetBlock(char* buffer, int n) {
  int got = 0;
  while (got < n) {
    const ssize_t r = ::read(STDIN_FILENO, buffer + got, static_cast<size_t>(n - got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<int>(r);
  }
  return n - got;
}

// Returns 1 when all n bytes arrived, 0 on short input or a bad digit. After a bad digit the
// remaining pieces are still unread in the stream.
int TUIGetBlock(char* destination, int n) {
  char hex[2 * kPiece];
  int done = 0;
  while (done < n) {
    const int piece = n - done < kPiece ? n - done : kPiece;
    if (GUIGetBlock(hex, 2 * piece) != 0) return 0;
    if (!ConvertHexToBinary(destination + done, hex, 2 * piece)) return 0;
    done += piece;
  }
  return 1;
}

// Reads and discards a block of n data bytes, 2 * n digits on the wire, so that the next reply is
// not searched for among them.
void TUIDispose(int n) {
  char piece[kPiece];
  while (n > 0) {
    const int take = n < kPiece ? n : kPiece;
    if (TUIGetBlock(piece, take) == 0) return;
    n -= take;
  }
}

void uGUI_send_xstringn(const char* text, int length) {
  // The length is written as eight hexadecimal digits, which TUISendBlock encodes again: 26
  // becomes "0000001a" and travels as "3030303030303161".
  char head[9];
  std::snprintf(head, sizeof head, "%08lx", static_cast<unsigned long>(length));
  TUISendBlock(head, 8);
  TUISendBlock(text, length);
}

int TUI_extention(int number, const char* text, int length) {
  if (!uGUI) return kGuiNoClient;
  uCONflush();
  // The text goes out unescaped, so it must already consist of finished fields; an empty text is
  // accepted.
  if (length > kGuiSlot - 1 || (length > 0 && text[length - 1] != ';')) return kGuiBadRaw;
  bool no_timeout = false;
  switch (number) {
    case 70: case 90: case 91: return uGUI_raw_transfer(number, text, length);
    case 75: return 0;
    case 81: case 82: case 138: no_timeout = true; break;
    case 140: case 141:
      if (iGUIVersion < 305) return kGuiNoClient;
      break;
    default: break;
  }
  uGUI_hdr(number);
  uGUIoutputn(text, length);
  uGUI_end();
  return no_timeout ? uGUI_read_status_no_timeout() : uGUI_read_status();
}

int W_SetRunState(int state) {
  if (!uGUI30) return kGuiNoClient;
  if (iGUIVersion < 321) return 0;
  if (state == screen_state.last_run_state) return 0;
  // Remembered before the command is sent, whatever status comes back, so the same state is not
  // sent twice in a row.
  screen_state.last_run_state = state;
  uGUI_hdr(163);
  uGUI_num(state);
  uGUI_end();
  return uGUI_read_status();
}

// The remote IDE's commands: 149 opens the link, 150 acknowledges an IDE
// command and 151 reports an event, each with its text fields. 150 and 151
// wait for the IDE's status as long as it takes: the IDE answers only after
// its user did.
int uRemDbgFireInitSeq() {
  uGUI_hdr(149);
  uGUI_end();
  // Reads the status even under the optimisation, because W_GUIRemoteDebug ends the job on
  // anything but 0.
  return uGUI_read_status_always();
}

int W_RemFennickAcknowledge(int count, const char* const* fields) {
  uGUI_hdr(150);
  for (int i = 0; i < count; ++i) uGUI_str(fields[i]);
  uGUI_end();
  return uGUI_read_status_no_timeout();
}

int W_RemFennickEsc(int event, int count, const char* const* fields) {
  uGUI_hdr(151);
  uGUI_num(event);
  for (int i = 0; i < count; ++i) uGUI_str(fields[i]);
  uGUI_end();
  return uGUI_read_status_no_timeout();
}

void W_GUIRemoteDebug() {
  if (!screen_state.remote_debug_first_call) return;
  // Cleared before uRemDbg is tested, so a later call does nothing even if the link has been
  // switched on since.
  screen_state.remote_debug_first_call = 0;
  if (!uRemDbg) return;
  // The level is tested first, so a client below it never receives command 149.
  if (iGUIVersion < kGuiRemoteDebugLevel || uRemDbgFireInitSeq() != 0) uFATAL(kErrRemoteIdeStart);
}

// Reads no reply, so the caller learns nothing about how the client took it.
void W_Logoff() {
  uGUI_hdr(129);
  uGUI_end();
}

int uGUIFlush() {
  if (iGUIVersion < 306) return iGUIVersion;
  uGUI_hdr(143);
  uGUI_end();
  return uGUI_read_status();
}
