// OPEN, the record statements and $FLUSHPRT at run time.
#include "interp/file_statements.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/base_state.h"
#include "base/console.h"
#include "base/error_reports.h"
#include "base/errors.h"
#include "files/channels.h"
#include "files/large_file.h"
#include "files/open_file.h"
#include "files/print_buffer.h"
#include "files/printers.h"
#include "files/record_io.h"
#include "interp/data_read.h"
#include "interp/engine.h"
#include "interp/input_statements.h"
#include "interp/line_manager.h"
#include "interp/registers.h"
#include "interp/string_functions.h"
#include "interp/string_target.h"
#include "qrt/config_access.h"
#include "store/opcodes.h"
#include "store/string_store.h"

namespace {

constexpr int kTerm = kTermChan;
constexpr std::size_t kNameMax = 334;
constexpr int kSfnBufferMax = 4096;

bool valid(int chan) { return chan >= 0 && chan < MAX_CHAN; }

// The descriptor a statement uses for an open channel.
int activate(int chan) { return uGETfd(chan); }

bool output_only(int chan) { return !is_M47 && (uCCB[chan].kind % 10 == 1 || uCCB[chan].kind % 10 == 2); }

bool write_check_on() {
  const char* v = uGETenv("BBWRITECHK");
  return !(v && (v[0] == 'N' || v[0] == 'n'));
}

// Error-returning forms give e as the statement's result; the others raise it.
void report(int e, bool returning) {
  if (is_CLBX && e == kErrFileBusy) e = kErrChannelOpen;
  if (e == kErrUnknownHostError) {
    uQRBlog_err_msg("Unknown UNIX error opening file", 0, 0);
    e = kErrFileNotFound;
  }
  if (!returning) {
    if (e != 0) uRTERR(e);
    return;
  }
  uNres1(e);
}

void open_statement(bool returning) {
  std::string name(reinterpret_cast<const char*>(str_data(strA)), std::min<std::size_t>(strA.length, kNameMax));
  report(uOPENF(name.c_str(), uNarg2(), uNarg3()), returning);
}

int esc_open() {
  open_statement(false);
  return 0;
}
int esc_opene() {
  open_statement(true);
  return 0;
}

int read_channel() { return uCHDEF[2]; }
int write_channel() { return uCHDEF[3]; }

int esc_rfile() {
  const int c = uNarg1();
  uCHDEF[2] = c;
  uCHKCH(c);
  if (c != kTerm) {
    if (output_only(c)) uRTERR(kErrCannotCreate);
    uReseek_buf();
    activate(c);
  }
  if (uCCB[c].at_eof) uRTERR(kErrEndOfFile);
  return 0;
}

int esc_wfile() {
  const int c = uNarg1();
  uCHDEF[3] = c;
  uCHKCH(c);
  uPRTflush(c);
  if (c == kTerm) uCCB[c].line_state = 0;
  else activate(c);
  return 0;
}

// A short read marks the channel and gives up the rest of the line.
void after_read(int c, bool short_read) {
  uCCB[c].at_eof = short_read ? 1 : 0;
  if (short_read) uLend();
}

void read_number(int n) {
  const int c = read_channel();
  if (c == kTerm) {
    uREAD();
    return;
  }
  uint8_t buf[8] = {};
  std::size_t got = channel_read(activate(c), buf, static_cast<std::size_t>(n));
  uA = var_make(decode_number(buf, n));
  after_read(c, got != static_cast<std::size_t>(n));
}

void write_number(int n) {
  uint8_t data[8];
  encode_number(var_get(uA), n, write_check_on(), data);
  const int c = write_channel();
  if (c == kTerm) {
    for (int i = 0; i < n; ++i) uCONbuf(data[i]);
    return;
  }
  channel_write(activate(c), data, static_cast<std::size_t>(n));
}

int esc_rvar2() { read_number(2); return 0; }
int esc_rvar4() { read_number(4); return 0; }
int esc_rvar6() { read_number(6); return 0; }
int esc_rvar8() { read_number(8); return 0; }
int esc_wvar2() { write_number(2); return 0; }
int esc_wvar4() { write_number(4); return 0; }
int esc_wvar6() { write_number(6); return 0; }
int esc_wvar8() { write_number(8); return 0; }
int esc_wvarx() { write_number(uPRECISION == 6 ? 6 : 4); return 0; }

int esc_rstr() {
  const int c = read_channel();
  if (c == kTerm) {
    uREADS();
    return 0;
  }
  std::vector<uint8_t> buf(strA.length, 0);
  std::size_t got = channel_read(activate(c), buf.data(), buf.size());
  store_into(strA, buf.data(), static_cast<uint32_t>(got));
  after_read(c, got != buf.size());
  return 0;
}

// The characters of the string operand that hold data: the current length
// of a whole variable (or of its tail), all of a substring or a literal.
uint32_t operand_size() {
  const uint32_t len = strA.length;
  if (strA.area != StrArea::Strings || strA.kind >= 2) return len;
  const uint32_t clen = uSSTclen(static_cast<int>(strA.variable));
  const uint32_t have = clen + 1 > strA.start ? clen + 1 - strA.start : 0;
  return std::min(have, len);
}

int esc_wstr() {
  const uint32_t len = strA.length;
  const uint32_t size = operand_size();
  const int c = write_channel();
  const uint8_t* p = str_data(strA);
  if (c == kTerm) {
    for (uint32_t i = 0; i < size; ++i) uCONbuf(p[i]);
    return 0;
  }
  const int fd = activate(c);
  if (size > 0) channel_write(fd, p, size);
  if (len > size) channel_zero_fill(fd, len - size);
  return 0;
}

// A string function written straight to the channel; FILL$ and the bytes of
// a number take at least one byte.
int esc_wsfun() {
  const int k = *uPC++;
  VAR count = B;
  if (k == 4 || k == 8) {
    int64_t n = std::clamp<int64_t>(var_get(B), 1, k == 4 ? 8 : kSfnBufferMax);
    count = var_make(n);
  }
  const char* text = reinterpret_cast<const char*>(str_data(strA));
  int32_t slen = static_cast<int32_t>(strA.length);
  const SfnResult r = sfn_eval(k, &uA, &count, text, slen);
  const int32_t n = std::min<int32_t>(r.len, kSfnBufferMax);
  const int c = write_channel();
  if (c == kTerm) {
    for (int32_t i = 0; i < n; ++i) uCONbuf(static_cast<uint8_t>(r.data[i]));
  } else if (n > 0) {
    channel_write(activate(c), r.data, static_cast<std::size_t>(n));
  }
  return 0;
}

int esc_eof() {
  const int c = uNarg1();
  if (!valid(c)) uRTERR(kErrChannelRange);
  if (uCCB[c].fd == -1) uNres1(1);
  else uNres1(uCCB[c].at_eof ? 1 : 0);
  return 0;
}

int esc_gpos() {
  const int c = uNarg1();
  if (!valid(c)) uRTERR(kErrChannelRange);
  if (c == kTerm) {
    uNres1(is_CLBX ? -1 : 0);
    return 0;
  }
  if (uCCB[c].fd == -1) {
    uNres1(-1);
    return 0;
  }
  activate(c);
  if (uIsPipe(c) || (uCCB[c].flags & kCcbTerminal) || !uIsRegularFile(c)) {
    uNres1(0);
    return 0;
  }
  uPRTflush(c);
  uA = var_make(uLseek(c, 0, SEEK_CUR));
  return 0;
}

int esc_posf() {
  const int c = uNarg1();
  const int64_t p = var_get(ARG[2]);
  uCHKCH(c);
  if (c == kTerm) return 0;
  uPRTflush(c);
  if (output_only(c)) uRTERR(kErrCannotCreate);
  activate(c);
  int64_t r;
  if (p == -1) r = uLseek(c, 0, SEEK_END);
  else if (p < 0) uRTERR(kErrSubscript);
  else r = uLseek(c, p, SEEK_SET);
  // A seek the host refuses (beyond 2^31 without large files) is a bad
  // position; the end-of-file mark stays then.
  if (r < 0) uRTERR(kErrSubscript);
  uCCB[c].at_eof = 0;
  return 0;
}

int esc_flush() {
  uNres1(uFLUSH(uNarg1()));
  return 0;
}

}  // namespace

void encode_number(int64_t v, int n, bool check, uint8_t* out) {
  uint64_t u = static_cast<uint64_t>(v);
  if (check && n < 8) {
    uint64_t mag = v < 0 ? ~u + 1 : u;
    if (mag >> (8 * n) != 0) uRTERR(kErrOverflow);
  }
  for (int i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(u >> (8 * (n - 1 - i)));
}

int64_t decode_number(const uint8_t* in, int n) {
  uint64_t u = (in[0] & 0x80) ? ~uint64_t{0} : 0;
  for (int i = 0; i < n; ++i) u = (u << 8) | in[i];
  return static_cast<int64_t>(u);
}

void install_file_escapes() {
  set_escape(op::esc(op::OPEN), esc_open);
  set_escape(op::esc(op::OPENE), esc_opene);
  set_escape(op::esc(op::RFILE), esc_rfile);
  set_escape(op::esc(op::WFILE), esc_wfile);
  set_escape(op::esc(op::RVAR2), esc_rvar2);
  set_escape(op::esc(op::RVAR4), esc_rvar4);
  set_escape(op::esc(op::RVAR6), esc_rvar6);
  set_escape(op::esc(op::RVAR8), esc_rvar8);
  set_escape(op::esc(op::RSTR), esc_rstr);
  set_escape(op::esc(op::WVAR2), esc_wvar2);
  set_escape(op::esc(op::WVAR4), esc_wvar4);
  set_escape(op::esc(op::WVAR6), esc_wvar6);
  set_escape(op::esc(op::WVAR8), esc_wvar8);
  set_escape(op::esc(op::WVARX), esc_wvarx);
  set_escape(op::esc(op::WSTR), esc_wstr);
  set_escape(op::esc(op::WSFN), esc_wsfun);
  set_escape(op::esc(op::EOF_), esc_eof);
  set_escape(op::esc(op::GPOS), esc_gpos);
  set_escape(op::esc(op::POSF), esc_posf);
  set_escape(op::esc(op::FLUSH), esc_flush);
}
