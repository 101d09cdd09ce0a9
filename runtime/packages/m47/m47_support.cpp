/*
 * Runs the M47 sub-operations: uM47 takes the sub-operation byte at uPC and switches to a handler,
 * which works on the engine's registers and leaves any result in the accumulator. The option and
 * TURN handlers take one more byte from the code. The loop statements keep no stack; they find
 * their partner by walking the line table and counting nested loops, and done_loop tells a DO
 * UNTIL line whether END DO sent control there. The option words, precision letter, loop flag and
 * saved keys are module state that m47_reset puts back.
 */
#include "packages/m47/m47_support.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/arith64.h"
#include "base/base_state.h"
#include "base/config.h"
#include "base/errors.h"
#include "base/input_def.h"
#include "base/job_state.h"
#include "compiler/line_translator.h"
#include "files/channels.h"
#include "files/descriptor_pool.h"
#include "files/dg_paths.h"
#include "files/file_links.h"
#include "files/large_file.h"
#include "interp/engine.h"
#include "interp/interp_hooks.h"
#include "interp/line_manager.h"
#include "interp/package_table.h"
#include "interp/print_using.h"
#include "interp/registers.h"
#include "interp/string_target.h"
#include "interp/trace_hooks.h"
#include "packages/m47/m47_dates.h"
#include "packages/m47/m47_queue.h"
#include "packages/m47/m47_screen.h"
#include "qrt/byte_order.h"
#include "qrt/config_access.h"
#include "store/code_store.h"
#include "store/line_table.h"
#include "store/numeric_names.h"
#include "store/numeric_store.h"
#include "store/opcodes.h"
#include "store/program_search.h"
#include "store/string_store.h"
#include "store/workspace.h"

namespace {

namespace sub {
// A number without a case in uM47's switch ends in kErrBadOperand.
constexpr int AOSCHAN = 1, ASX = 2, M47ERR = 3, BYTEADDR = 4, CHN = 5, CREATE = 7, DATE = 8, DEQUEUE = 9;
constexpr int DO_WHILE = 11, WHILE = 12, END_DO = 13, ENQUEUE = 14, FORMAT = 15, GETVAL = 16;
constexpr int IREPLACE = 17, ISAVE = 18, MDE = 21, PARSE = 23, SINIT = 25, SLOAD = 26, SPAINT = 27;
constexpr int SSTORE = 28, SETVAL = 29, SEX = 30, SORT = 31, TURN_ON = 35, TURN_OFF = 36, VDATE = 38;
constexpr int WORDADDR = 42, XOR = 43, FORMAT_END = 44, IREPLACE_NAMED = 45, ISAVE_UNNAMED = 46;
constexpr int DO_UNTIL = 47, UNTIL = 48;
}  // namespace sub

constexpr int kTraceJump = 13;  // the trace hook's code for the jump out of a loop
constexpr const char* kBanner = "\nM47 Support Module Loaded\n";
constexpr unsigned kBannerPause = 2;
// Words are numbered 1 to 12; element 0 only keeps the index equal to the number.
constexpr int kOptions = 13;
constexpr int kAccount = 6, kTerminalId = 11;
constexpr int kAccountMax = 6;
constexpr int kParseMax = 255;
constexpr int kCreateNameMax = 334;
constexpr int kSaveNameMax = 335;
constexpr int kReplaceNameMax = 99;
constexpr int kStatusExists = 22;
constexpr int kTurnDouble = 2, kTurnOverwrite = 13, kTurnScreenRecord = 18, kTurnSequence = 19,
              kTurnVerbose = 24;

// The option words of $GET_VALUE and $SET_VALUE, by number.
constexpr int32_t kInitialOptions[kOptions] = {0, 10, 13, 0, 0, 0, 0, 0, 0, 0, 132, 0, 0};
int32_t options[kOptions] = {};
bool options_set = false;

// The precision letter $TURN_OFF(DOUBLE) restores.
char LastPrec = '8';
// 1 from the moment END DO sends control back to its DO line until that
// line's first sub-operation runs.
int done_loop = 0;
// The unpend keys STOP saved for CON.
int32_t saved_unpend[2] = {0, 0};

// Copies the initial words on the first access after a start or reset. The index is not checked
// here, so callers must test for 1 to 12 first. The reference lets setval write through it.
int32_t& option(int n) {
  if (!options_set) {
    std::copy(std::begin(kInitialOptions), std::end(kInitialOptions), options);
    options_set = true;
  }
  return options[n];
}

const char* text_of(const StrReg& r) { return reinterpret_cast<const char*>(str_data(r)); }
std::string string_of(const StrReg& r) { return std::string(text_of(r), r.length); }

// Strips spaces only, at both ends; a string of nothing but spaces becomes empty.
std::string trimmed(std::string s) {
  const size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return {};
  const size_t b = s.find_last_not_of(' ');
  return s.substr(a, b - a + 1);
}

// The M47 sub-operation that starts a node's line (its code after LBEG is
// the M47 escape), or -1. The loop searches look only at this statement.
int first_sub_operation(int node) {
  const int offset = uLTgetcode(node);
  if (offset < 0 || offset >= MAX_CODE) return -1;
  // A length byte of 0 marks a long record, which has room for the bytes read below.
  const int length = uCSEG[offset] == 0 ? kLongRecord : uCSEG[offset];
  // The line start, the escape, the package code and the sub-operation take four bytes, so a
  // shorter record cannot be a match.
  if (length < 4) return -1;
  const unsigned char* p = uCSEG + offset + 1;
  if (p[1] != op::ESCAPE || p[2] != op::esc(op::M47)) return -1;
  return p[3];
}

// Only DO lines and END DO lines change the depth in the searches; a WHILE or UNTIL on a line of
// its own does not.
bool is_do_line(int node) {
  const int s = first_sub_operation(node);
  return s == sub::DO_WHILE || s == sub::DO_UNTIL;
}
bool is_end_do_line(int node) { return first_sub_operation(node) == sub::END_DO; }

// END DO: back to the DO line of the same depth before it.
void end_do() {
  if (!immediate_flag) {
    int depth = 0, guard = 0;
    // Walks back from the line before this one. With DO WHILE at 10, DO UNTIL at 20 and END DO at
    // 30 and 40, the search from 40 counts up at 30, down at 20 and matches 10. The guard ends the
    // walk after about as many steps as there are lines, even if the chain runs in a circle.
    for (int node = uLTprev(curnode); node > 0 && guard <= nlines; node = uLTprev(node), ++guard) {
      if (is_end_do_line(node)) {
        ++depth;
      } else if (is_do_line(node)) {
        if (depth == 0) {
          line_enter(node);
          // Lets a DO UNTIL line go on to its test this time instead of skipping it.
          done_loop = 1;
          return;
        }
        --depth;
      }
    }
  }
  // Reached in immediate mode, or when no DO line of this depth precedes.
  uRTERR(kErrLineExpected);
}

// A failed test: on with the line after the END DO of the same depth.
void leave_loop() {
  if (immediate_flag) engine_leave_line();
  int depth = 0, guard = 0;
  // The mirror of end_do's walk: here a DO line opens a level and an END DO closes one.
  for (int node = uLTnext(curnode); node > 0 && guard <= nlines; node = uLTnext(node), ++guard) {
    if (is_do_line(node)) {
      ++depth;
    } else if (is_end_do_line(node)) {
      if (depth == 0) {
        if (uTRdo) uTRACEdo(1, node, kTraceJump);
        done_loop = 0;
        // Making the END DO line current and then ending it passes control beyond it, so END DO
        // itself does not run and cannot jump back.
        curnode = node;
        uLend();
        return;
      }
      --depth;
    }
  }
  uRTERR(kErrLineExpected);
}

bool condition() { return var_get(uA) != 0; }

int64_t signed_be(const uint8_t* p, int n) {
  // Starting from all ones extends the sign: the bytes FF FE give -2, while 00 FE gives 254. With
  // n at 0 no byte is read and the result is 0.
  uint64_t v = (n > 0 && (p[0] & 0x80)) ? ~uint64_t{0} : 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return static_cast<int64_t>(v);
}

void result(int64_t v) { uA = var_make(v); }

// $ASX(s$): the last bytes, at most 8, as a signed number.
void asx() {
  // A string of 10 bytes uses its last 8, and an empty one gives 0.
  const int n = static_cast<int>(std::min<uint32_t>(strA.length, 8));
  result(signed_be(str_data(strA) + strA.length - static_cast<uint32_t>(n), n));
}

// $BYTEADDR(s$), $WORDADDR(s$): the data's offset in the string area, plus
// 1; a text outside the area (a literal) has none.
void byteaddr() { result(strA.area == StrArea::Strings ? static_cast<int64_t>(strA.data) + 1 : 0); }

// Gives the lowest closed channel, passing over the terminal's, or -1 when all are open. Nothing
// is reserved, so the answer holds only until the next open.
void chn() {
  for (int c = 0; c < MAX_CHAN; ++c)
    if (c != kTermChan && uCCB[c].fd == -1) return result(c);
  result(-1);
}

void mde() {
  const int64_t n = var_get(uA);
  if (n < 0 || n >= MAX_CHAN || uCCB[n].fd == -1) return result(-1);
  // Only the last decimal digit of the kind is returned: 23 gives 3. Unlike uBADchan, this
  // function accepts the terminal channel.
  result(uCCB[n].kind % 10);
}

// $SEX(x, n): the low n bytes (1 to 8) of x's image, signed.
void sex() {
  // A count of 0 counts as 1 and a count of 12 as 8. For x = 255, one byte gives -1 and two bytes
  // give 255.
  const int n = static_cast<int>(std::clamp<int64_t>(var_get(B), 1, 8));
  const uint64_t x = static_cast<uint64_t>(var_get(uA));
  uint8_t image[8];
  // The image is built high byte first by shifting, so it does not depend on the host's byte
  // order.
  for (int i = 0; i < 8; ++i) image[i] = static_cast<uint8_t>(x >> (8 * (7 - i)));
  result(signed_be(image + 8 - n, n));
}

void create() {
  std::string name = string_of(strA);
  if (name.size() > kCreateNameMax) name.resize(kCreateNameMax);
  char host[kDgPathBytes];
  if (uOPENhost_path(name.c_str(), host, sizeof host) != 0) return result(-1);
  // An existing name answers 22 before anything is created; a path that cannot be converted or
  // created answers -1.
  if (access(host, F_OK) == 0) return result(kStatusExists);
  const int fd = LFS_creat(host, 0666);
  if (fd < 0) return result(-1);
  // The file is only created, not left open on a channel.
  close(fd);
  result(0);
}

void parse() {
  std::string text = string_of(strA);
  if (text.size() > kParseMax) text.resize(kParseMax);
  bool whole = false;
  // Translates the text as one statement, using at most its first 255 bytes, and reports just 0
  // for accepted or 1 for refused.
  result(translate_single_piece(text.c_str(), &whole) == 0 ? 0 : 1);
}

void format_end() {
  // Takes the text gathered since FORMAT started the formatting and stores it in the variable strA
  // names.
  const std::string text = using_take_text();
  (void)store_into(strA, reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
}

void getval() {
  // The number is taken from the code before it is checked, so uPC moves past it even when the
  // answer is -1.
  const int n = *uPC++;
  result(n >= 1 && n < kOptions && n != kAccount && n != kTerminalId ? option(n) : -1);
}

void setval() {
  const int n = *uPC++;
  // The account is text: its first 6 bytes go to BBUSER in the environment, not to the option
  // words. The terminal id is ignored without an error.
  if (n == kAccount) {
    std::string account = string_of(strA);
    if (account.size() > kAccountMax) account.resize(kAccountMax);
    (void)uPUTenv(("BBUSER=" + account).c_str(), 0);
    m47_account = 1;
    return;
  }
  if (n >= 1 && n < kOptions && n != kTerminalId) option(n) = static_cast<int32_t>(var_get(uA));
}

void turn(bool on) {
  // Taken from the code before the switch, so an unknown word does nothing but still leaves uPC at
  // the next operation.
  const int word = *uPC++;
  switch (word) {
    case kTurnDouble:
      if (on) {
        const char* p = uGETenv("BBPRECISION");
        // A current "4" is not remembered, so turning DOUBLE on twice from "8" still goes back to
        // "8" when it is turned off.
        if (p && p[0] != '4') LastPrec = p[0];
        (void)uPUTenv("BBPRECISION=4", 0);
      } else {
        const char text[] = {'B', 'B', 'P', 'R', 'E', 'C', 'I', 'S', 'I', 'O', 'N', '=', LastPrec, '\0'};
        (void)uPUTenv(text, 0);
      }
      uSETprecision();
      break;
    case kTurnScreenRecord:
      // The capture must come before the flag goes off, since init, paint and store no longer
      // capture after that.
      if (!on && m47_srecord()) uM47scapture();
      set_m47_srecord(on);
      break;
    case kTurnOverwrite: (void)uPUTenv(on ? "BBOVERWRITE=Y" : "BBOVERWRITE=N", 0); break;
    case kTurnSequence: (void)uPUTenv(on ? "BBSEQUENCE=Y" : "BBSEQUENCE=N", 0); break;
    case kTurnVerbose: (void)uPUTenv(on ? "BBVERBOSE=Y" : "BBVERBOSE=N", 0); break;
    default: break;
  }
}

// After a replace, the program starts over with no variables.
void clear_variables() {
  uSSTundim();
  uNSTundim();
  uVinit();
  uSinit();
}

void ireplace(bool named) {
  std::string name;
  if (named) {
    name = trimmed(string_of(strA));
    if (name.size() > kReplaceNameMax) name.resize(kReplaceNameMax);
  }
  // The replacement is a hook that may not be installed, which is reported as not available. A
  // null name means the statement gave none.
  const auto replace = interp_hooks().replace_program;
  if (!replace) uRTERR(kErrNotAvailable);
  replace(named ? name.c_str() : nullptr);
  // The name was copied out of strA earlier, so clearing the strings does not affect it.
  clear_variables();
}

void isave(bool named) {
  if (named) {
    std::string name = trimmed(string_of(strA));
    if (name.size() > kSaveNameMax) name.resize(kSaveNameMax);
    // Hands the trimmed name over as a string literal and runs the native SAVE escape, so both
    // dialects share one save.
    uSLIT(reinterpret_cast<const uint8_t*>(name.data()), static_cast<uint32_t>(name.size()));
    (void)uESC(op::esc(op::SAVE));
  } else {
    (void)uESC(op::esc(op::SAVE1));
  }
}

// SORT st, n, control$, records$, index$ (M47 form).
void sort() {
  const int64_t n = var_get(uA);
  const StrReg control = str2, records = str4, index = str3;
  const uint8_t* c = str_data(control);
  // Entry numbers are written as two bytes, which limits n to 65535 and makes the index string
  // need 2 x n bytes. Every refusal answers 1 before anything is sorted or written.
  if (n < 1 || n > 65535 || control.length < 10 || index.length < 2 * n) return result(1);
  // The control string holds two-byte numbers: record length at 0, key start at 2, key end at 4
  // and channel at 8, the last one signed so that FFFF means no output channel.
  const int reclen = static_cast<int>(be_get(c, 2));
  const int key_start = static_cast<int>(be_get(c + 2, 2));
  const int key_end = static_cast<int>(be_get(c + 4, 2));
  const int chan = static_cast<int16_t>(be_get(c + 8, 2));
  // Key positions count from 1 and include both ends: 3 to 6 is a key of 4 bytes at offset 2.
  if (key_start < 1 || key_start > key_end || key_end > reclen) return result(1);
  // The product is taken in 64 bits, as 65535 records of 65535 bytes exceed 32 signed bits.
  if (static_cast<int64_t>(records.length) < n * reclen) return result(1);
  if (chan != -1 && uBADchan(chan)) return result(1);
  const uint8_t* data = str_data(records);
  std::vector<uint16_t> entries(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) entries[static_cast<size_t>(i)] = static_cast<uint16_t>(i + 1);
  const int key_len = key_end - key_start + 1;
  auto key_of = [&](uint16_t e) { return data + static_cast<size_t>(e - 1) * reclen + key_start - 1; };
  // Only the numbers move; the records stay in place. Keys compare as unsigned bytes, and records
  // with equal keys come out in no promised order.
  std::sort(entries.begin(), entries.end(),
            [&](uint16_t a, uint16_t b) { return std::memcmp(key_of(a), key_of(b), static_cast<size_t>(key_len)) < 0; });
  // The sorted records go to the channel before the index is stored, and a short write is a
  // run-time error.
  if (chan != -1) {
    int fd = uCCactivate(chan);
    for (uint16_t e : entries) {
      const uint8_t* rec = data + static_cast<size_t>(e - 1) * reclen;
      if (channel_write_some(fd, rec, static_cast<size_t>(reclen)) != static_cast<size_t>(reclen))
        uRTERR(kErrChannelShortWrite);
    }
  }
  std::vector<uint8_t> out(static_cast<size_t>(2 * n));
  // For the keys C, A, B the entries are 2, 3, 1 and the index bytes 0 2 0 3 0 1.
  for (size_t i = 0; i < entries.size(); ++i) be_put(&out[2 * i], entries[i], 2);
  (void)store_into(index, out.data(), static_cast<uint32_t>(out.size()));
  result(0);
}

}  // namespace

int uBADchan(int n) {
  // The range is tested first, so uCCB is not read outside its table.
  if (n < 0 || n == kTermChan || n >= MAX_CHAN) return 1;
  return uCCB[n].fd == -1 ? 1 : 0;
}

// Unlike getval, this also returns the words numbered 6 and 11.
int32_t m47_option(int n) { return n >= 1 && n < kOptions ? option(n) : -1; }

int uM47() {
  const int s = *uPC++;
  switch (s) {
    case sub::AOSCHAN: {
      const int64_t n = var_get(uA);
      // The range is tested on the 64-bit value, since a cast first would turn 4294967297 into
      // channel 1.
      result(n < 0 || n >= MAX_CHAN || uBADchan(static_cast<int>(n)) ? -1 : uCCB[n].fd);
      break;
    }
    case sub::ASX: asx(); break;
    // Leaves the accumulator as it is.
    case sub::M47ERR: break;
    case sub::BYTEADDR: case sub::WORDADDR: byteaddr(); break;
    case sub::CHN: chn(); break;
    case sub::CREATE: create(); break;
    case sub::DATE: uM47date(); break;
    case sub::DEQUEUE: case sub::ENQUEUE: uM47queue(s); break;
    // Both ways into the line go on to the test, so the flag is only cleared.
    case sub::DO_WHILE: done_loop = 0; break;
    case sub::WHILE:
      if (!condition()) leave_loop();
      break;
    case sub::DO_UNTIL: {
      // Reached from above, the body runs before the first test.
      const bool from_above = done_loop == 0;
      done_loop = 0;
      // Ends the line before its UNTIL is reached. When END DO comes back the flag is 1, the line
      // goes on to UNTIL, and a true condition leaves the loop; so the body runs at least once.
      if (from_above) uLend();
      break;
    }
    case sub::UNTIL:
      if (condition()) leave_loop();
      break;
    case sub::END_DO: end_do(); break;
    case sub::FORMAT: uPUSEmain(1); break;
    case sub::FORMAT_END: format_end(); break;
    case sub::GETVAL: getval(); break;
    case sub::SETVAL: setval(); break;
    case sub::IREPLACE: ireplace(false); break;
    case sub::IREPLACE_NAMED: ireplace(true); break;
    case sub::ISAVE: isave(true); break;
    case sub::ISAVE_UNNAMED: isave(false); break;
    case sub::MDE: mde(); break;
    case sub::PARSE: parse(); break;
    case sub::SINIT: uM47sinit(); break;
    case sub::SLOAD: uM47sload(); break;
    case sub::SPAINT: uM47spaint(); break;
    case sub::SSTORE: uM47sstore(); break;
    case sub::SEX: sex(); break;
    case sub::SORT: sort(); break;
    case sub::TURN_ON: turn(true); break;
    case sub::TURN_OFF: turn(false); break;
    case sub::VDATE: uM47vdate(); break;
    case sub::XOR: result(var_get(uA) ^ var_get(B)); break;
    default: uRTERR(kErrBadOperand);
  }
  return 0;
}

void install_m47_escape() { set_escape(op::esc(op::M47), uM47); }

int uM47_init() {
  if (!uIN_str(nullptr, "M47")) {
    // Without the name both flags go off; with it, is_M47 keeps the value it had.
    is_M47 = 0;
    is_M47UX = 0;
    return 0;
  }
  const char* ux = uGETenv("BBUXM47");
  is_M47UX = ux && ux[0] == 'Y' ? 1 : 0;
  // The banner and its pause are left out when the port is -1, when output is not a terminal, or
  // when BBEXTMESS is N.
  if (glob_get(kGlobPort) != -1 && isatty(STDOUT_FILENO) && !setting_is("BBEXTMESS", 'N')) {
    std::fputs(kBanner, stdout);
    // Flushed before the sleep, so that the text shows during the pause.
    std::fflush(stdout);
    sleep(kBannerPause);
  }
  return 0;
}

void uM47init_prec(int precision) { LastPrec = precision == 6 ? '6' : '8'; }

void uM47auto_srecord() { set_m47_srecord(true); }

// Works in the caller's buffer, which must hold kDgPathBytes bytes because a found path may be
// longer than the name given. The case and ":" changes stay in it even when the result is 0.
int uM47search(char* path) {
  uCHGCASE(path);
  for (char* p = path; *p; ++p)
    if (*p == ':') *p = '/';
  // The name as given is tried before the search list.
  if (access(path, F_OK) == 0) return 1;
  std::string found = path;
  if (uSEAget(&found) != 0) return 0;
  std::snprintf(path, kDgPathBytes, "%s", found.c_str());
  return 1;
}

void uM47save_unpend_keys() {
  // The mask keeps a negative 16-bit key from being sign-extended: -1 is saved as 65535, and the
  // cast at restore makes it -1 again.
  saved_unpend[0] = uIDEF[kIdefTerm1] & 0xFFFF;
  saved_unpend[1] = uIDEF[kIdefTerm2] & 0xFFFF;
}

void uM47reset_unpend_keys() {
  for (int i = 0; i < 2; ++i) {
    if (saved_unpend[i] != 0) uIDEF[i == 0 ? kIdefTerm1 : kIdefTerm2] = static_cast<int16_t>(saved_unpend[i]);
    // Cleared after use, so a second CON without a STOP between them changes no key.
    saved_unpend[i] = 0;
  }
}

void m47_reset() {
  // Clearing the flag is enough; the next access copies the initial words again.
  options_set = false;
  LastPrec = '8';
  done_loop = 0;
  saved_unpend[0] = saved_unpend[1] = 0;
  m47_screen_reset();
}
