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
#include "base/errors.h"
#include "files/channels.h"
#include "files/descriptor_pool.h"
#include "files/files_hooks.h"
#include "files/large_file.h"
#include "files/open_file.h"
#include "files/print_buffer.h"
#include "files/printers.h"
#include "files/record_format.h"
#include "files/record_io.h"
#include "interp/data_read.h"
#include "interp/engine.h"
#include "interp/input_statements.h"
#include "interp/line_manager.h"
#include "interp/registers.h"
#include "interp/string_functions.h"
#include "interp/string_target.h"
#include "qrt/config_access.h"
#include "screen/control_codes.h"
#include "store/opcodes.h"
#include "store/string_store.h"

namespace {

// Moves record data between the engine's registers and a channel. READ FILE and WRITE FILE put
// their channel into uCHDEF, and the escapes for the variables that follow fetch it from there, so
// the selection has to run first. The variable reads and writes branch off the terminal channel,
// then offer the field to the database hooks, and use the channel's own descriptor only when the
// hook answers kErrNotDatabaseChannel. Reads leave their end-of-file mark in uCCB, where READ
// FILE, EOF and POSITION FILE find or clear it.
constexpr int kTerm = kTermChan;
constexpr std::size_t kNameMax = 334;

bool valid(int chan) { return chan >= 0 && chan < MAX_CHAN; }

// The descriptor a statement uses for an open channel.
int activate(int chan) { return uCCactivate(chan); }

FilesHooks& hooks() { return files_hooks(); }

// A database layer's answer: 0 handled, kErrNotDatabaseChannel an own file,
// anything else an error it raises.
bool database_took(int r) {
  if (r == 0) return true;
  if (r != kErrNotDatabaseChannel) uRTERR(r);
  return false;
}

// A field read by the database layer: true when it delivered the field;
// a missing record reads as the end of the file, other errors are raised.
bool database_field(int r) {
  if (r == 0) return true;
  if (r != kErrDatabaseReadDone) uRTERR(r);
  return false;
}

// Only the last decimal digit of kind counts here, so kinds 2 and 12 are treated alike. With
// is_M47 set no channel counts as output only.
bool output_only(int chan) { return !is_M47 && (uCCB[chan].kind % 10 == 1 || uCCB[chan].kind % 10 == 2); }

// The check is on unless BBWRITECHK begins with N or n; an unset variable leaves it on.
bool write_check_on() {
  const char* v = uGETenv("BBWRITECHK");
  return !(v && (v[0] == 'N' || v[0] == 'n'));
}

// A name longer than kNameMax is cut. After a failure uIOERR decides by its second argument how
// the error is reported, and what it returns becomes the result. The plain form leaves the result
// alone on success.
void open_statement(bool returning) {
  std::string name(reinterpret_cast<const char*>(str_data(strA)), std::min<std::size_t>(strA.length, kNameMax));
  const int e = uOPENF(name.c_str(), uNarg2(), uNarg3());
  if (e == 0) {
    if (returning) uNres1(0);
    return;
  }
  const int r = uIOERR(e, returning ? 1 : 0);
  uNres1(r);
}

int esc_open() {
  open_statement(false);
  return 0;
}
int esc_opene() {
  open_statement(true);
  return 0;
}

// Reading and writing keep separate slots, so a READ FILE does not disturb the channel a WRITE
// FILE selected.
int read_channel() { return uCHDEF[2]; }
int write_channel() { return uCHDEF[3]; }

int esc_rfile() {
  const int c = uNarg1();
  uCHDEF[2] = c;
  uCHKCH(c);
  if (c != kTerm) {
    const int r = hooks().DTV_Read_File(c);
    // kErrDatabaseReadDone is not raised here: the field read that follows turns it into a read of
    // 0 bytes.
    if (r != kErrDatabaseReadDone && !database_took(r)) {
      if (output_only(c)) uRTERR(kErrCannotCreate);
      // INPUT may have read ahead. Its held bytes are given back by seeking, so the record read
      // starts at the first byte INPUT did not take.
      uReseek_buf();
      activate(c);
    }
  }
  uEplastfile(c);
  if (uCCB[c].at_eof) uRTERR(kErrEndOfFile);
  return 0;
}

int esc_wfile() {
  const int c = uNarg1();
  uCHDEF[3] = c;
  uCHKCH(c);
  if (hooks().DTV_Write_File_Prepare(c) == 0) return 0;
  // Buffered print output goes out before the record bytes, which keeps the two in the order the
  // program produced them.
  uPRTflush(c);
  if (c == kTerm) uCCB[c].line_state = 0;
  else activate(c);
  uEplastfile(c);
  return 0;
}

// A short read marks the channel and gives up the rest of the line, its
// continuation statements with it.
void after_read(int c, bool short_read) {
  uCCB[c].at_eof = short_read ? 1 : 0;
  if (short_read) end_whole_line();
}

// The field counts as n bytes when the database layer delivered it and as 0 when its records ran
// out, so both sources share one decoder. For n = 2 the bytes FF FE give -2.
void read_number(int n) {
  const int c = read_channel();
  if (c == kTerm) {
    uREAD();
    return;
  }
  uint8_t buf[kMaxNumberBytes] = {};
  long got;
  const int db = hooks().DTV_Read_File_Into_Var(c, reinterpret_cast<char*>(buf), n);
  if (db == kErrNotDatabaseChannel) got = static_cast<long>(channel_read(activate(c), buf, static_cast<std::size_t>(n)));
  else got = database_field(db) ? n : 0;
  const NumberFieldRead r = decode_number_field(buf, got, n);
  uA = var_make(r.value);
  after_read(c, r.short_read);
}

void write_number(int n) {
  uint8_t data[kMaxNumberBytes];
  // Encoding comes before the channel is looked at, so a value that is refused writes nothing. For
  // n = 2 the value 258 becomes the bytes 01 02.
  if (int e = encode_number_field(var_get(uA), n, write_check_on(), data)) uRTERR(e);
  const int c = write_channel();
  if (c == kTerm) {
    uWscreen(data, n);
    return;
  }
  const char* bytes = reinterpret_cast<const char*>(data);
  if (database_took(hooks().DTV_Write_File_From_Var(c, bytes, n, n))) return;
  int fd = activate(c);
  channel_write(&fd, data, static_cast<std::size_t>(n));
  // The hook is told of the bytes only after they went to the program's own file; a field the
  // database layer took returns earlier.
  hooks().LKV_Write(c, bytes, n);
}

int esc_rvar2() { read_number(2); return 0; }
int esc_rvar4() { read_number(4); return 0; }
int esc_rvar6() { read_number(6); return 0; }
int esc_rvar8() { read_number(8); return 0; }
int esc_wvar2() { write_number(2); return 0; }
int esc_wvar4() { write_number(4); return 0; }
int esc_wvar6() { write_number(6); return 0; }
int esc_wvar8() { write_number(8); return 0; }
// An expression has no variable to fix its width, so the width is derived from uPRECISION.
int esc_wvarx() { write_number(expression_field_width(uPRECISION)); return 0; }

int esc_rstr() {
  const int c = read_channel();
  if (c == kTerm) {
    uREADS();
    return 0;
  }
  std::vector<uint8_t> buf(strA.length, 0);
  long got;
  const int len = static_cast<int>(buf.size());
  const int db = hooks().DTV_Read_File_Into_Var(c, reinterpret_cast<char*>(buf.data()), len);
  if (db == kErrNotDatabaseChannel) got = static_cast<long>(channel_read(activate(c), buf.data(), buf.size()));
  else got = database_field(db) ? len : 0;
  // The decoder gets byte counts, not the bytes, so zero bytes that a write added as padding are
  // read back as data.
  const StringFieldRead r = decode_string_field(got, buf.size());
  store_into(strA, buf.data(), static_cast<uint32_t>(r.length));
  after_read(c, r.short_read);
  return 0;
}

// The string operand's field: its register length (for a whole variable,
// or its tail, the dimensioned room) and the characters that hold data (the
// current length; all of a substring or a literal).
struct OperandField {
  uint32_t length;
  uint32_t held;
};
OperandField operand_field() {
  const uint32_t len = strA.length;
  if (strA.area != StrArea::Strings || strA.kind >= 2) return {len, len};
  const int v = static_cast<int>(strA.variable);
  const uint32_t start = strA.start;
  // start counts from 1. Adding 1 before comparing keeps the unsigned subtraction from wrapping. A
  // variable dimensioned 20 and holding 5 characters, taken from start 3, has room 18 and held 3.
  const uint32_t room = uSSTmlen(v) + 1 > start ? uSSTmlen(v) + 1 - start : 0;
  const uint32_t clen = uSSTclen(v);
  const uint32_t held = clen + 1 > start ? clen + 1 - start : 0;
  return {std::max(room, len), std::min(held, std::max(room, len))};
}

int esc_wstr() {
  const OperandField op = operand_field();
  const int c = write_channel();
  const uint8_t* p = str_data(strA);
  if (c == kTerm) {
    // The destructor takes the mark back even when uWscreen is left by an exception.
    struct WriteMark {
      WriteMark() { uInWrite(1); }
      ~WriteMark() { uInWrite(0); }
    } mark;
    // The screen gets the held characters without padding.
    uWscreen(p, static_cast<int>(op.held));
    return 0;
  }
  const char* bytes = reinterpret_cast<const char*>(p);
  if (database_took(hooks().DTV_Write_File_From_Var(c, bytes, static_cast<int>(op.held), static_cast<int>(op.length))))
    return 0;
  int fd = activate(c);
  const StringFieldLayout f = string_field_layout(op.held, op.length);
  if (f.data > 0) {
    channel_write(&fd, p, f.data);
    hooks().LKV_Write(c, bytes, static_cast<int>(f.data));
  }
  if (f.zeros > 0) uW0(c, f.zeros);
  return 0;
}

// A string function written straight to the channel: CHR$ and FILL$ from
// the record layouts, the others from the run-time library.
int esc_wsfun() {
  // The function number follows the opcode in the program code; taking it moves uPC on to the next
  // instruction.
  const int k = *uPC++;
  static unsigned char bytes[kStringFunctionRoom];
  const int64_t a = k == 7 || k == 8 ? uNarg1() : var_get(uA);
  int n = string_function_bytes(k, a, uBval(), bytes, kStringFunctionRoom);
  const char* p = reinterpret_cast<const char*>(bytes);
  // A negative count means the record layouts do not build this function, so sfn_eval does, and
  // its result is cut to kStringFunctionRoom.
  if (n < 0) {
    const SfnResult r = sfn_eval(k, &uA, &B, reinterpret_cast<const char*>(str_data(strA)),
                                 static_cast<int32_t>(strA.length));
    p = r.data;
    n = std::min<int32_t>(r.len, kStringFunctionRoom);
  }
  const int c = write_channel();
  if (c == kTerm) {
    uWscreen(reinterpret_cast<const unsigned char*>(p), n);
  } else if (n > 0) {
    int fd = activate(c);
    channel_write(&fd, p, static_cast<std::size_t>(n));
  }
  return 0;
}

// The range test guards the uCCB index. A channel that is not open reads as being at its end.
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
  // Pipes, terminals and other non-regular files have no useful position and give 0.
  if (uIsPipe(c) || (uCCB[c].flags & kCcbTerminal) || !uIsRegularFile(c)) {
    uNres1(0);
    return 0;
  }
  // Bytes still in the print buffer must reach the file first, or the position would not count
  // them.
  uPRTflush(c);
  int64_t at = uLseek(c, 0, SEEK_CUR);
  // In this mode positions count from behind the offset the hook gives: with an offset of 512,
  // file byte 600 is reported as 88.
  if (is_CLBX) at -= hooks().uCXfcb_off(c);
  uA = var_make(at);
  return 0;
}

int esc_posf() {
  const int c = uNarg1();
  const int64_t p = var_get(ARG[2]);
  uCHKCH(c);
  if (c == kTerm) return 0;
  if (database_took(hooks().DTV_Position_File(c, p))) {
    uCCB[c].at_eof = 0;
    return 0;
  }
  // Waiting output belongs at the old position, so it is written before the seek.
  uPRTflush(c);
  if (output_only(c)) uRTERR(kErrCannotCreate);
  seek_channel(c, p);
  return 0;
}

int esc_flush() {
  uNres1(uFLUSH(uNarg1()));
  return 0;
}

}  // namespace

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
