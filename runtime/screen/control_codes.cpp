// The terminal control-code interpreter, pass-through and raw output.
#include "screen/control_codes.h"

#include "base/console.h"
#include "qrt/config_access.h"
#include "screen/char_maps.h"
#include "screen/screen_manager.h"
#include "screen/screen_output.h"
#include "screen/screen_state.h"
#include "screen/terminal_def.h"
#include "screen/terminal_verbs.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kRS = 30;
// Code 8 sets this state and the next character decides the row. uSCRstate finishes the move when
// no character has followed.
constexpr int kHomeState = 5;
constexpr int kPound = 163;
constexpr int kSpecialBuf = 256;

// Sequence states, named after what they have read.
enum State {
  // The numbering matters for RS F P: in_sequence counts scr_state from 9 up to 12 and uses
  // scr_state - 9 as the index into scr_rsfp, so 10, 11 and 12 must not be given to another state.
  kNone = 0,
  kDleColumn = 1,   // DLE: the column follows
  kDleRow = 2,      // DLE column: the row follows
  kRs = 3,          // RS
  kRsF = 6,         // RS F
  kRsFS = 7,        // RS F S: a digit follows
  kRsFSDigit = 8,   // RS F S digit: one more character
  kRsFP = 9,        // RS F P: four characters, states 9 to 12
  kRawRs = 13,      // RS under raw output
  kRawRsF = 14,     // RS F under raw output
  kRsFT = 15,       // RS F T: one more character
};

// Only the first character counts, and its case matters: "Yes" matches 'Y' but "yes" does not. An
// unset variable matches nothing.
bool setting_is(const char* name, char first) {
  const char* v = uGETenv(name);
  return v && v[0] == first;
}

void read_switches() {
  if (!screen_state.output_switches_read) uSEToutput();
}

// Bytes straight to the screen manager's cell output, in temporary raw mode.
void raw(std::initializer_list<int> bytes) {
  // The raw mode is left on afterwards. uRAWOUT stays set, so the characters that follow go
  // through raw_control until uTMP_RAW_MODE(2) restores the saved switches.
  uTMP_RAW_MODE(1);
  for (int b : bytes) SM_WriteCharacter(b);
}

// RS F P: column and row from the four characters; 256 ("??") keeps the
// cursor's own.
void rsfp_address() {
  const int* d = screen_state.scr_rsfp;
  int col = (d[0] - 48) * 16 + (d[1] - 47);
  int row = (d[2] - 48) * 16 + (d[3] - 47);
  int here_row = 1, here_col = 1;
  uGETCUP(&here_row, &here_col);
  if (col == 256) col = here_col;
  if (row == 256) row = here_row;
  if (!uRAWOUT && sm_rec.caps.terminal_type != kTermDG) {
    uCUP(row, col);
  } else {
    raw({kRS, 'F', 'P', d[0], d[1], d[2], d[3]});
    if (uRAWOUT) SM_SetCursorPosition(row - 1, col - 1);
    else SMforce_next_cup();
  }
  cur_posn = col;
}

// Pass-through: the character to the terminal's printer port, a line feed
// followed by a carriage return unless mode 2. RS F a, held back while it
// comes, ends pass-through.
void pass_through(int c) {
  if (scr_state == kRawRs && c == 'F') {
    scr_state = kRawRsF;
    return;
  }
  // The held RS and F are not sent here, because uPrintPassThruOff writes the whole RS F a itself.
  if (scr_state == kRawRsF && c == 'a') {
    uPrintPassThruOff();
    return;
  }
  // The line-feed test sees the stripped byte, so with uSTRIP on 0x8A (138 & 127 = 10) gets its
  // carriage return too. Output of WRITE gets none when BBWRITENL is set.
  auto send = [](int b) {
    if (uSTRIP) b &= 127;
    uCONout(map_conch(b));
    if (b == '\n' && !screen_state.binary && !(uIsWrite() && uIsBBWRITENLset())) uCONout('\r');
  };
  // The sequence turned out not to be RS F a, so what was held back goes out before c. This must
  // come before scr_state is overwritten: for RS F b the printer still gets all three bytes.
  if (scr_state == kRawRs || scr_state == kRawRsF) {
    send(kRS);
    if (scr_state == kRawRsF) send('F');
  }
  // A new RS is held rather than sent, even directly after another one, since it may begin the
  // ending sequence.
  scr_state = c == kRS ? kRawRs : kNone;
  if (c != kRS) send(c);
}

void plain(int c);

// The character after a sequence that did not go on: interpreted afresh.
void again(int c) {
  // The state is cleared first because plain may open a new sequence with this very character, and
  // a later reset would lose it.
  scr_state = kNone;
  plain(c);
}

void in_sequence(int c) {
  switch (scr_state) {
    case kDleColumn:
      // The byte counts from 0 and the cursor from 1, and the high bit is ignored: 10 and 138 both
      // mean column 11.
      screen_state.scr_col = (c % 128) + 1;
      scr_state = kDleRow;
      return;
    case kDleRow: {
      const int row = (c % 128) + 1;
      if (uWYSE50) SMforce_next_cup();
      uCUP(row, screen_state.scr_col);
      cur_posn = screen_state.scr_col;
      scr_state = kNone;
      return;
    }
    case kRs:
      scr_state = kNone;
      if (c == 'D') uST_REV();
      else if (c == 'E') uEND_REV();
      else if (c == 'F') scr_state = kRsF;
      else {
        raw({kRS, c});
        cur_posn += 2;
      }
      return;
    case kHomeState:
      // After code 8, a 23 is used up and selects row 24. Anything else is interpreted at (1, 1),
      // so an 'A' lands in the corner and leaves cur_posn at 2.
      scr_state = kNone;
      cur_posn = 1;
      if (c == 23) {
        uCUP(24, 1);
        return;
      }
      uCUP(1, 1);
      plain(c);
      return;
    case kRsF:
      scr_state = kNone;
      switch (c) {
        case 'F':
          if (rIR30FF) uEReos();
          else raw({kRS, 'F', 'F'});
          return;
        case 'J':
          if (!uVIDnorm()) raw({kRS, 'F', c});
          return;
        case 'K':
          if (!uVIDcomp()) raw({kRS, 'F', c});
          return;
        case 'P': scr_state = kRsFP; return;
        case 'S': scr_state = kRsFS; return;
        case 'T': scr_state = kRsFT; return;
        case '`':
          // Pass-through is switched on before the sequence is written, and the sequence goes out
          // by uCONout, not through the interpreter.
          uPtrans(1);
          uCONout(kRS);
          uCONout('F');
          uCONout(c);
          return;
        case 'a': uPrintPassThruOff(); return;
        default:
          // Only RS F is written raw. Since raw leaves uRAWOUT on, plain then treats c by the raw
          // rules, and a control code among them goes to the terminal as it is.
          raw({kRS, 'F'});
          plain(c);
          return;
      }
    case kRsFS:
      if (c >= '0' && c <= '9') {
        screen_state.scr_digit = c;
        scr_state = kRsFSDigit;
        return;
      }
      raw({kRS, 'F', 'S'});
      again(c);
      return;
    case kRsFSDigit:
      scr_state = kNone;
      raw({kRS, 'F', 'S', screen_state.scr_digit, c});
      return;
    // Under raw output RS is held until it is known whether RS F P or RS F a follows, as those two
    // change the cursor or the pass-through state. Other sequences are released and c starts
    // afresh.
    case kRawRs:
      if (c == 'F') {
        scr_state = kRawRsF;
        return;
      }
      raw({kRS});
      again(c);
      return;
    case kRawRsF:
      if (c == 'P') {
        scr_state = kRsFP;
      } else if (c == 'a') {
        scr_state = kNone;
        uPrintPassThruOff();
      } else {
        raw({kRS, 'F'});
        again(c);
      }
      return;
    case kRsFT:
      scr_state = kNone;
      raw({kRS, 'F', 'T', c});
      return;
    default:  // the four characters of RS F P
      // States 9 to 12 store characters 0 to 3. The fourth one clears the state before the address
      // is acted on.
      screen_state.scr_rsfp[scr_state - kRsFP] = c;
      if (scr_state < kRsFP + 3) {
        ++scr_state;
        return;
      }
      scr_state = kNone;
      rsfp_address();
      return;
  }
}

// Control codes under raw output go to the terminal as they are; the
// cursor moves still count.
bool raw_control(int k, int c) {
  // The mapped code k selects the case, but the byte sent is the unmapped c. False leaves the
  // character to plain.
  switch (k) {
    case 2: case 7: case 8: case 9: case 11: case 13: case 14: case 15: case 16: case 18: case 19:
    case 20: case 21: case 22: case 23: case 26: case 28: case 29:
      uCONout(c);
      return true;
    case 12:
      uCONout(c);
      cur_posn = 1;
      return true;
    case 24:
      uCONout(c);
      ++cur_posn;
      return true;
    case 25:
      uCONout(c);
      --cur_posn;
      return true;
    case kRS:
      scr_state = kRawRs;
      return true;
    default: return false;
  }
}

bool control(int k) {
  switch (k) {
    case 2: uEND_REV(); return true;
    case 7: uBEL(); return true;
    case 8: scr_state = kHomeState; return true;
    // A tab is swallowed: it writes nothing and leaves cur_posn alone.
    case 9: return true;
    case 10:
      uCONbuf('\n');
      cur_posn = 1;
      return true;
    case 11: uEL(); return true;
    case 12:
      uED();
      cur_posn = 1;
      return true;
    case 13: uBOL(); return true;
    case 14: uST_BL(); return true;
    case 15: uEND_BL(); return true;
    case 16: scr_state = kDleColumn; return true;
    case 18: uROLLon(); return true;
    case 19: uROLLoff(); return true;
    case 20: uST_US(); return true;
    case 21: uEND_US(); return true;
    case 22: uST_REV(); return true;
    case 23: uCUU(); return true;
    case 24:
      uCUF();
      ++cur_posn;
      return true;
    case 25:
      uCUB();
      --cur_posn;
      return true;
    case 26: uCUD(); return true;
    case 28: uST_DIM(); return true;
    case 29: uEND_DIM(); return true;
    case kRS: scr_state = kRs; return true;
    default: return false;
  }
}

// Whether each of the eight bytes of w is printable (0x20 to 0x7E), and no
// '#' while the pound setting turns it into the pound sign.
bool all_plain(std::uint64_t w, bool pound) {
  // The tests work on all eight bytes in one subtraction. A borrow can mark a neighbouring byte
  // wrongly, but only when a lower byte really failed, so the answer for the whole word is exact
  // and does not depend on byte order.
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  const auto has_zero = [](std::uint64_t x) { return (x - kOnes) & ~x & kHigh; };
  std::uint64_t odd = w & kHigh;                   // 0x80 and above
  // A byte below 0x20 wraps and sets its high bit: 0x1F - 0x20 gives 0xFF, while 0x41 - 0x20 gives
  // 0x21. Bytes from 0x80 up are masked out here and caught by the line before.
  odd |= (w - 0x20 * kOnes) & ~w & kHigh;          // below 0x20
  odd |= has_zero(w ^ (0x7F * kOnes));             // DEL
  if (pound) odd |= has_zero(w ^ ('#' * kOnes));
  return odd == 0;
}

void plain(int c) {
  // k decides whether this is a control code and c is what is passed on. Under uSTRIP, 0x8C (140 &
  // 127 = 12) acts as a form feed, while 0xC1 is no control code and goes on with its high bit.
  int k = uSTRIP ? c & 127 : c;
  if (k == '#' && uPOUND) c = k = kPound;
  if (uRAWOUT ? raw_control(map_conch(k), c) : control(k)) return;
  uFILTER_ch(c);
  uCONbuf(c);
  ++cur_posn;
}

}  // namespace

void uSEToutput() {
  screen_state.output_switches_read = 1;
  uRAWOUT = setting_is("BBRAWOUT", 'Y') ? 1 : 0;
  uWYSE50 = setting_is("BBWYSE", 'Y') ? 1 : 0;
  const char* strip = uGETenv("BBSTRIP");
  // Stripping is the default: it is on when BBSTRIP is unset.
  uSTRIP = (!strip || strip[0] == 'Y') && !(bbchar & kBbchar8bt) ? 1 : 0;
  uPOUND = setting_is("BBPOUND", 'Y') ? 1 : 0;
  rIR30FF = setting_is("BB30FF", 'N') ? 0 : 1;
  const char* opt = uGETenv("BBOPTIMISE");
  // The value is a sum of bits, so 20 (16 + 4) selects transparent printing and 8 does not.
  uBBopt_transparent = opt && (std::atoi(opt) & kTransparentBit) ? 1 : 0;
  uForceAttr = uRAWOUT || uWYSE50 ? 1 : 0;
  if (uWYSE50) sm_rec.caps.terminal_type = kTermWyse50;
}

void uSCREEN_ch(int c) {
  read_switches();
  // Callers may pass a sign-extended char; the states and code tables expect 0 to 255, so -1
  // becomes 255.
  c &= 0xFF;
  // With uBBopt_transparent set, an RS and the sequence it opens go to the interpreter even during
  // pass-through. The two raw RS states are the exception, as pass_through can finish them itself.
  if (uPrintPassThru && (!uBBopt_transparent || (scr_state == kNone && c != kRS) ||
                         scr_state == kRawRs || scr_state == kRawRsF)) {
    pass_through(c);
    return;
  }
  if (scr_state != kNone) {
    in_sequence(c);
    return;
  }
  plain(c);
}

int uSCREEN_text(const unsigned char* bytes, int n) {
  read_switches();
  // In these modes a printable byte may belong to a sequence, go to the printer port or map to a
  // control code, so each must take the slow path.
  if (uPrintPassThru || scr_state != kNone || uRAWOUT) return 0;
  const bool pound = uPOUND;
  int i = 0;
  // Eight bytes at a time while all are plain, then byte by byte.
  for (std::uint64_t w; i + 8 <= n && (std::memcpy(&w, bytes + i, 8), all_plain(w, pound));) i += 8;
  // This finds the exact end inside the word that failed, or among the last bytes. With n = 20 and
  // a line feed at index 13, the word loop stops at 8 and this one at 13.
  for (; i < n; ++i) {
    const int c = bytes[i];
    if (c < ' ' || c > '~' || (c == '#' && pound)) break;
  }
  i = uFILTER_unmapped(bytes, i);
  if (i == 0) return 0;
  uCONtext(reinterpret_cast<const char*>(bytes), i);
  cur_posn += i;
  return i;
}

void uSCRstate() {
  if (scr_state != kHomeState) return;
  scr_state = kNone;
  uCUP(1, 1);
  cur_posn = 1;
}

void uPtrans(int mode) {
  if (mode == 1 || mode == 2) {
    // The screen operation marks the change from off to on only; a repeated call can still switch
    // between modes 1 and 2.
    if (!uPrintPassThru) web_screen_op(53);
    SM_transparent(1);
    screen_state.transparent = 1;
    screen_state.binary = mode == 2 ? 1 : 0;
    uPrintPassThru = 1;
    return;
  }
  if (uPrintPassThru) {
    // A temporary raw mode still in progress needs the screen manager transparent, so it stays so
    // until that mode ends.
    SM_transparent(screen_state.tmp_raw_active);
    web_screen_op(54);
  }
  screen_state.transparent = 0;
  screen_state.binary = 0;
  uPrintPassThru = 0;
}

void uPrintPassThruOff() {
  // The order matters: the bytes leave while pass-through is still on, and uPtrans(0) comes before
  // uTMP_RAW_MODE(2), which would otherwise see uPrintPassThru and keep the screen manager
  // transparent.
  uCONout(kRS);
  uCONout('F');
  uCONout('a');
  uPtrans(0);
  uTMP_RAW_MODE(2);
  scr_state = kNone;
}

void uBEL() {
  if (!uPRTspec_at(25)) uCONbuf(7);
  uCONflush();
}

int uPRTspec_at(int code) {
  unsigned char bytes[kSpecialBuf];
  const int n = uPRTget_at(code, bytes);
  if (n <= 0) return 0;
  // Code 60 is wrapped on its own, while 61 leaves pass-through on for the data that follows until
  // 62 ends it. Without a sequence the function has returned already and nothing is switched.
  if (code == 60 || code == 61) uPtrans(1);
  uCONstrn(reinterpret_cast<const char*>(bytes), n);
  if (code == 60 || code == 62) uPtrans(0);
  return 1;
}

int uTMP_RAW_MODE(int mode) {
  read_switches();
  ScreenState& s = screen_state;
  if (mode == 1) {
    // When output is already fully raw there is nothing to save or restore, so the mode is not
    // marked active and the later call with 2 does nothing.
    if (s.tmp_raw_active || (uNOWIN && uRAWOUT && SMforce_get())) return s.tmp_raw_active;
    s.tmp_raw_saved_force = SMforce_on();
    // Buffered text is flushed before uNOWIN and uRAWOUT change, so that it goes out under the
    // settings it was written for. The end of the mode does the same.
    uCONflush();
    s.tmp_raw_saved_nowin = uNOWIN;
    s.tmp_raw_saved_rawout = uRAWOUT;
    uNOWIN = 1;
    uRAWOUT = 1;
    s.tmp_raw_saved_transparent = SM_getTransparent();
    SM_transparent(1);
    s.tmp_raw_active = 1;
  } else if (mode == 2 && s.tmp_raw_active) {
    uCONflush();
    if (!s.tmp_raw_saved_force) SMforce_off();
    uNOWIN = s.tmp_raw_saved_nowin;
    uRAWOUT = s.tmp_raw_saved_rawout;
    // Pass-through may have been switched on during the raw mode, and it then outweighs the saved
    // setting.
    SM_transparent(uPrintPassThru ? 1 : s.tmp_raw_saved_transparent);
    s.tmp_raw_active = 0;
  }
  return s.tmp_raw_active;
}

void uInWrite(int flag) { uWrite = flag ? 1 : 0; }

void uSetBBWRITENL() { uIsWriteNL = setting_is("BBWRITENL", 'Y') ? 1 : 0; }

int uIsWrite() { return uWrite; }

int uIsBBWRITENLset() { return uIsWriteNL; }

void uWscreen(const unsigned char* bytes, int n) {
  for (int i = 0; i < n; ++i) uSCREEN_ch(bytes[i]);
}
