/*
 * Moves numbers and strings between the engine's registers and a record string, one format field
 * per item. uPACK or uUNPACK fills the shared state pk; each later item escape takes the next
 * field from it and moves the offset on, so items must follow their header in order. Formats are
 * compiled once into short operations and kept in a small cache. Errors go through uRTERR, and the
 * code after such a call relies on its not returning. EXTRACT and the QUAD routines work on
 * registers alone and leave pk as it is.
 */
#include "interp/pack.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/arith64.h"
#include "base/base_state.h"
#include "base/config.h"
#include "base/errors.h"
#include "interp/arrays.h"
#include "interp/engine.h"
#include "interp/registers.h"
#include "interp/string_target.h"
#include "qrt/byte_order.h"
#include "store/opcodes.h"
#include "store/string_store.h"
#include "store/workspace.h"

namespace {

constexpr int kFormatMax = 256;
constexpr int kQuadBytes = 8;

// A format read into its fields once: moves (+ and @), clears (Z), fields,
// and a bad character or the end where reading them would raise.
struct FormatOp {
  char type = 0;  // '+', '@', 'Z', a field letter, '!' bad, 0 the end
  uint32_t count = 0;
  uint32_t repeat = 1;
};

struct CompiledFormat {
  std::string text;
  std::vector<FormatOp> ops;
};

// The current PACK or UNPACK.
struct PackOperation {
  StrReg record{};
  bool variable = false;   // the record is a string variable (not a literal)
  uint32_t start = 1;      // 1-based start of the record in its variable
  uint32_t crlen = 0;      // the variable's current length (pk_crlen)
  uint32_t dim = 0;        // bytes of storage from the variable's first byte
  const CompiledFormat* format = nullptr;
  size_t next_op = 0;
  uint32_t offset = 0;     // record offset, 0-based from the record's start
  bool unpack = false;
  bool lenient = false;    // BBPACKERR
  bool calbrix = false;
};

// There is one current operation: a new header overwrites every field, so two operations cannot be
// interleaved.
PackOperation pk;

// One field of the format.
struct Field {
  char type = 0;    // A, S, U or the integer letters
  uint32_t count = 0;
  uint32_t repeat = 1;
};

// Formats read lately; a statement's format stays put while it runs.
constexpr size_t kFormatCache = 8;
// Made at the first format read: a job that packs nothing never touches it.
CompiledFormat (&format_cache())[kFormatCache] {
  static CompiledFormat formats[kFormatCache];
  return formats;
}
// The cache slot to overwrite next, taken in turn whatever its last use.
size_t format_victim = 0;

// Reading a format's text.
struct FormatReader {
  const char* text;
  int length;
  int pos = 0;
  // Reads a decimal count and leaves pos at the first character that is no digit. Large counts
  // stick at 0xFFFFFFFF instead of wrapping; the fallback serves only when no digit is there, so
  // an explicit 0 stays 0.
  uint32_t digits(uint32_t fallback) {
    uint64_t n = 0;
    bool seen = false;
    while (pos < length && text[pos] >= '0' && text[pos] <= '9') {
      n = std::min<uint64_t>(n * 10 + static_cast<uint64_t>(text[pos] - '0'), 0xFFFFFFFFu);
      ++pos;
      seen = true;
    }
    return seen ? static_cast<uint32_t>(n) : fallback;
  }
};

void compile_format(const char* text, int length, CompiledFormat* out) {
  out->text.assign(text, static_cast<size_t>(length));
  out->ops.clear();
  FormatReader r{text, length};
  while (r.pos < length) {
    const char c = text[r.pos++];
    FormatOp op;
    op.type = c;
    switch (c) {
      case ' ': continue;
      case '+': op.count = r.digits(1); break;
      case '@': op.count = r.digits(1); break;
      case 'Z': op.count = r.digits(0); break;
      case 'A': case 'S': op.count = r.digits(1); break;
      case 'U': op.count = std::min<uint32_t>(r.digits(0), 7); break;
      default: {
        // The letter gives the width; a count after it gives another (1 to 8).
        uint32_t width = 0;
        if (c >= 'B' && c <= 'H') width = static_cast<uint32_t>(c - 'B' + 1);
        else if (c >= 'I' && c <= 'P') width = static_cast<uint32_t>(c - 'I' + 1);
        if (width == 0) {
          // Compiling stops here without raising, so the fields before the bad character still
          // work and the error comes when an item reaches it.
          op.type = '!';
          out->ops.push_back(op);
          return;
        }
        const uint32_t n = r.digits(width);
        // A count of 0 means the letter's own width. The limit of 8 also keeps the field within
        // the 8-byte buffers of pack_number and unpack_number.
        op.count = n == 0 ? width : std::min<uint32_t>(n, 8);
        break;
      }
    }
    // After a string field or a move the "*" is not taken, and the next round compiles it as a bad
    // character.
    if (c != 'A' && c != 'S' && c != '+' && c != '@' && c != 'Z' && r.pos < length && text[r.pos] == '*') {
      ++r.pos;
      op.repeat = r.digits(1);
    }
    out->ops.push_back(op);
  }
  // The end mark keeps next_field inside the vector, since it is never stepped over.
  out->ops.push_back(FormatOp{});
}

// The test for empty ops tells an unused slot from a compiled empty format, which holds its end
// mark. The pointer stays good until the slot is reused, and only a new header, which sets
// pk.format again, can do that.
const CompiledFormat* format_of(const char* text, int length) {
  for (const CompiledFormat& f : format_cache())
    if (f.text.size() == static_cast<size_t>(length) && !f.ops.empty() &&
        std::memcmp(f.text.data(), text, static_cast<size_t>(length)) == 0)
      return &f;
  CompiledFormat* slot = &format_cache()[format_victim];
  format_victim = (format_victim + 1) % kFormatCache;
  compile_format(text, length, slot);
  return slot;
}

// A nonzero length is kept for the operation; 0 is read again at each call.
uint32_t current_length() {
  if (pk.variable && pk.crlen == 0) pk.crlen = uSSTclen(static_cast<int>(pk.record.variable));
  return pk.crlen;
}

// Bytes of the record from the offset on that the current length covers.
int64_t room() {
  // Signed, so an offset past the end gives zero or less. With length 20, start 5 and offset 4 the
  // room is 12 bytes.
  return static_cast<int64_t>(current_length()) - pk.start - pk.offset + 1;
}

uint8_t* record_bytes() { return const_cast<uint8_t*>(str_data(pk.record)); }

// Z n: clear n bytes from the record's start and set the record's length.
void clear_record(uint32_t n) {
  // A full clear of a record inside a longer variable keeps the text behind it: with storage 100,
  // length 80, start 11 and record length 20, the length stays 80. Z 5 on the same record cuts it
  // to 15.
  const uint32_t reclen = pk.record.length;
  if (n == 0 || n > reclen) n = reclen;
  if (!pk.variable) return;
  std::memset(record_bytes(), 0, n);
  const int var = static_cast<int>(pk.record.variable);
  const uint32_t mlen = uSSTmlen(var);
  const uint32_t old = uSSTclen(var);
  uint32_t length = pk.start + n - 1;
  if (pk.start + reclen < mlen && n == reclen && old > length) length = old;
  if (length <= mlen) uSSTpclen(var, length);
  // Later fields measure their room by this copy, so it must follow the new length.
  pk.crlen = uSSTclen(var);
}

// Reads the next field, acting on the moves and clears before it.
Field next_field() {
  // Moves and clears run only when an item asks for a field, so those after the last field used
  // have no effect.
  for (;;) {
    const FormatOp& op = pk.format->ops[pk.next_op];
    switch (op.type) {
      case 0: uRTERR(kErrEndOfData);
      case '!': uRTERR(kErrBadFormat);
      case '+': ++pk.next_op; pk.offset += op.count; continue;
      case '@':
        if (!pk.lenient && op.count > current_length()) uRTERR(kErrRecordLength);
        ++pk.next_op;
        // Positions count from 1: @5 gives offset 4, and both @0 and @1 give the start.
        pk.offset = op.count == 0 ? 0 : op.count - 1;
        continue;
      case 'Z':
        ++pk.next_op;
        if (!pk.unpack) clear_record(op.count);
        continue;
      default:
        ++pk.next_op;
        return Field{op.type, op.count, op.repeat};
    }
  }
}

bool is_integer(char t) { return t >= 'B' && t <= 'P'; }
// Only meaningful once is_integer has passed the letter, since S and U also compare above I.
bool is_signed(char t) { return t >= 'I'; }

void start_operation(bool unpack) {
  pk.record = strA;
  pk.variable = strA.area == StrArea::Strings;
  pk.start = pk.variable ? std::max<uint32_t>(strA.start, 1) : 1;
  // A record that is no variable is read as it is and never written.
  const uint32_t fixed = unpack ? strA.length : 0;
  pk.crlen = pk.variable ? uSSTclen(static_cast<int>(strA.variable)) : fixed;
  pk.dim = pk.variable ? uSSTmlen(static_cast<int>(strA.variable)) : fixed;
  const int n = static_cast<int>(std::min<uint32_t>(str2.length, kFormatMax));
  pk.format = format_of(reinterpret_cast<const char*>(str_data(str2)), n);
  pk.next_op = 0;
  pk.offset = 0;
  pk.unpack = unpack;
  // Copied here, so a changed setting takes effect at the next header and not between two items.
  pk.lenient = uBBPACKERR != 0;
  pk.calbrix = is_CLBX != 0;
  uPKsub1 = 0;
}

// Packing.

void pack_bit(const Field& f, bool set) {
  // The offset does not move after a bit, so several U fields can set bits of one byte; a "+" goes
  // on to the next.
  const int64_t limit = static_cast<int64_t>(current_length()) - pk.start + 1;
  if (pk.lenient && current_length() == 0) uRTERR(kErrRecordLength);
  if (static_cast<int64_t>(pk.offset) >= limit) {
    if (!pk.lenient) uRTERR(kErrRecordLength);
    return;
  }
  uint8_t& b = record_bytes()[pk.offset];
  const uint8_t mask = static_cast<uint8_t>(1u << f.count);
  b = set ? static_cast<uint8_t>(b | mask) : static_cast<uint8_t>(b & ~mask);
}

// Bytes of an n-byte field that may be written: all n, or fewer in BBPACKERR
// mode (error 36 outside it, or when the record is empty).
uint32_t writable(uint32_t n) {
  // With 2 bytes of room a 4-byte field raises error 36, or in BBPACKERR mode gets 2.
  const int64_t r = room();
  if (!pk.lenient) {
    if (r < static_cast<int64_t>(n)) uRTERR(kErrRecordLength);
    return n;
  }
  if (current_length() == 0) uRTERR(kErrRecordLength);
  return r <= 0 ? 0 : static_cast<uint32_t>(std::min<int64_t>(r, n));
}

bool fits(int64_t v, uint32_t n, bool is_signed_field) {
  // Eight bytes are handled first because a shift by 64 bits is undefined. One byte takes 0 to 255
  // unsigned or -128 to 127 signed.
  if (n >= 8) return is_signed_field || v >= 0;
  const int bits = static_cast<int>(8 * n);
  if (!is_signed_field) return v >= 0 && (static_cast<uint64_t>(v) >> bits) == 0;
  const int64_t low = -(int64_t{1} << (bits - 1)), high = (int64_t{1} << (bits - 1)) - 1;
  return v >= low && v <= high;
}

void pack_number(const Field& f, const VAR& value) {
  if (f.type == 'U') {
    pack_bit(f, value.lo != 0 || value.hi != 0);
    return;
  }
  if (!is_integer(f.type)) uRTERR(pk.lenient ? kErrBadFormat : kErrDataType);
  const uint32_t n = f.count;
  const uint32_t w = writable(n);
  const int64_t v = var_get(value);
  if (!pk.lenient && !fits(v, n, is_signed(f.type))) uRTERR(kErrOverflow);
  uint8_t bytes[8];
  be_put(bytes, static_cast<uint64_t>(v), static_cast<int>(n));
  // The bytes are big-endian, so a cut field keeps its high end: 0x01020304 with room for 2 writes
  // 01 02. The offset still moves by the full width.
  std::memcpy(record_bytes() + pk.offset, bytes, w);
  pk.offset += n;
}

// The next field's repeat count of numbers from the element cursor.
void pack_elements() {
  // One format field serves all the repeats, so "I4*3" takes three elements; a repeat of 0 takes
  // none. The caller must have set the element cursor.
  const Field f = next_field();
  for (uint32_t i = 0; i < f.repeat; ++i) {
    uAgnext();
    pack_number(f, uA);
  }
}

// Unpacking.

// Byte i of the record from the offset, 0 beyond the storage it has.
uint8_t record_byte(uint32_t i) {
  // Bounded by the storage, not the current length, and added in 64 bits so that a huge offset
  // cannot wrap back into range.
  const uint64_t at = static_cast<uint64_t>(pk.start) - 1 + pk.offset + i;
  if (at >= pk.dim) return 0;
  return str_data(pk.record)[pk.offset + i];
}

VAR unpack_number(const Field& f) {
  if (f.type == 'U') {
    const bool set = (record_byte(0) >> f.count) & 1;
    return var_make(set ? 1 : 0);
  }
  if (!is_integer(f.type)) uRTERR(kErrBadFormat);
  const uint32_t n = f.count;
  if (!pk.calbrix && !pk.lenient && static_cast<int64_t>(current_length()) - pk.offset < n)
    uRTERR(kErrRecordLength);
  uint8_t bytes[8];
  for (uint32_t i = 0; i < n; ++i) bytes[i] = record_byte(i);
  uint64_t v = be_get(bytes, static_cast<int>(n));
  // Extends the sign: FF FE in two bytes becomes -2. Eight bytes need no extension, and the shift
  // would be undefined.
  if (is_signed(f.type) && n < 8 && (bytes[0] & 0x80)) v |= ~uint64_t{0} << (8 * n);
  pk.offset += n;
  return var_make(static_cast<int64_t>(v));
}

void unpack_elements() {
  const Field f = next_field();
  for (uint32_t i = 0; i < f.repeat; ++i) {
    // uA must be set before uApnext moves it to the element, the reverse of packing.
    uA = unpack_number(f);
    uApnext();
  }
}

// QUAD values.

void quad_check(const StrReg& r) {
  if (r.length < kQuadBytes) uRTERR(kErrRecordLength);
}
// Longer strings are accepted, and only their first 8 bytes count.
VAR quad_of(const StrReg& r) {
  quad_check(r);
  return var_make(static_cast<int64_t>(be_get(str_data(r), kQuadBytes)));
}
void quad_into(const StrReg& target, const VAR& v) {
  quad_check(target);
  uint8_t bytes[kQuadBytes];
  be_put(bytes, static_cast<uint64_t>(var_get(v)), kQuadBytes);
  store_into(target, bytes, kQuadBytes);
}

int quad_divide(bool with_status) {
  const VAR dividend = quad_of(str2);
  const VAR divisor = uA;
  VAR q{0, 0}, r{0, 0};
  const int failed = u64div(&dividend, &divisor, &q, &r);
  // A failed division leaves uA and NRES[2] as they were; the form with status reports the error
  // in NRES[3], the other raises it.
  if (failed != 0) {
    if (!with_status) uRTERR(kErrOverflow);
    NRES[3] = var_make(kErrOverflow);
    return 0;
  }
  uA = q;
  NRES[2] = r;
  NRES[3] = var_make(0);
  return 0;
}

}  // namespace

int uPACK() {
  start_operation(false);
  return 0;
}

int uUNPACK() {
  start_operation(true);
  return 0;
}

int uPKEXP() {
  // An expression is a single value, so the field's repeat count is ignored.
  const Field f = next_field();
  pack_number(f, uA);
  return 0;
}

int uPKVAR() {
  uVset();
  pack_elements();
  return 0;
}
int uPKVARX() {
  uVsetx();
  pack_elements();
  return 0;
}
int uPKAR() {
  uAset();
  uPKsub1 = 0;
  pack_elements();
  return 0;
}
int uPKARX() {
  uAsetx();
  uPKsub1 = 0;
  pack_elements();
  return 0;
}

// The array items clear uPKsub1 right after their uAset or uAsetx, and a header clears it too, so
// it does not outlast one array item.
int uL0S1() {
  uA = var_make(0);
  uPKsub1 = 1;
  return 0;
}

int uPKSTR() {
  const Field f = next_field();
  if (f.type != 'A' && f.type != 'S') uRTERR(pk.lenient ? kErrBadFormat : kErrDataType);
  const uint32_t w = writable(f.count);
  // A longer string is cut and a shorter one is filled with NULs: "abc" in A5 stores abc and two
  // zero bytes.
  const uint32_t n = std::min(strA.length, w);
  uint8_t* at = record_bytes() + pk.offset;
  // memmove, because the source may be a part of the record itself.
  if (n) std::memmove(at, str_data(strA), n);
  if (w > n) std::memset(at + n, 0, w - n);
  pk.offset += f.count;
  return 0;
}

int uUNPKVAR() {
  uVset();
  unpack_elements();
  return 0;
}
int uUNPKVARX() {
  uVsetx();
  unpack_elements();
  return 0;
}
int uUNPKAR() {
  uAset();
  uPKsub1 = 0;
  unpack_elements();
  return 0;
}
int uUNPKARX() {
  uAsetx();
  uPKsub1 = 0;
  unpack_elements();
  return 0;
}

int uUNPKSTR() {
  const Field f = next_field();
  if (f.type != 'A' && f.type != 'S') uRTERR(kErrBadFormat);
  // The target's length limits the copy, but the offset moves by the full count below.
  const uint32_t n = std::min(f.count, strA.length);
  // The bytes the record's storage holds from the offset; past them zeros.
  const uint64_t from = static_cast<uint64_t>(pk.start) - 1 + pk.offset;
  const uint32_t held = from < pk.dim ? static_cast<uint32_t>(std::min<uint64_t>(pk.dim - from, n)) : 0;
  const uint8_t* at = str_data(pk.record) + pk.offset;
  // With 3 bytes of storage left, S5 gives those 3 and two zeros, while A5 gives at most the 3 and
  // stops at a NUL.
  uint32_t used = n;
  if (f.type == 'A') {
    const void* nul = held ? std::memchr(at, 0, held) : nullptr;
    if (nul) used = static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - at);
    else if (held < n) used = held;
  }
  if (used <= held) {
    store_into(strA, at, used);
  } else {
    std::vector<uint8_t> field(used, 0);
    if (held) std::memcpy(field.data(), at, held);
    store_into(strA, field.data(), used);
  }
  pk.offset += f.count;
  return 0;
}

// uA holds the 0-based position to start at and gets the next one, or -1 at the end. With "ab, cd"
// and the delimiter ",", position 0 gives "ab" and 3; position 3 skips the blank and gives "cd"
// and -1.
int uEXTRACT() {
  const int64_t position = var_get(uA);
  if (position < 0) uRTERR(kErrLockId);
  const uint8_t* source = str_data(str3);
  const uint32_t length = str3.length;
  const uint8_t* delimiters = str_data(str4);
  const uint32_t ndelim = str4.length;
  auto is_delimiter = [&](uint8_t c) { return ndelim && std::memchr(delimiters, c, ndelim) != nullptr; };
  uint64_t i = static_cast<uint64_t>(position);
  while (i < length && source[i] == ' ') ++i;
  if (i >= length) {
    store_into(str2, source, 0);
    uA = var_make(-1);
    return 0;
  }
  const uint64_t word = i;
  while (i < length && source[i] != ' ' && !is_delimiter(source[i])) ++i;
  // The word is copied before the result moves: the target may be the source.
  store_into(str2, source + word, static_cast<uint32_t>(i - word));
  if (i >= length) {
    uA = var_make(-1);
    return 0;
  }
  // Only one separator kind is passed: a delimiter behind blanks stays, so "ab ,cd" gives an empty
  // word on the second call.
  if (is_delimiter(source[i])) {
    ++i;
  } else {
    while (i < length && source[i] == ' ') ++i;
  }
  uA = var_make(static_cast<int64_t>(std::min<uint64_t>(i, length)));
  return 0;
}

int uQLOAD() {
  quad_into(str2, uA);
  return 0;
}

int uQSTORE() {
  uA = quad_of(strA);
  return 0;
}

int uQADD() {
  // Both operands are read out before the result is stored, so the target may be one of them.
  VAR a = quad_of(str2);
  const VAR b = quad_of(str3);
  u64add(&a, &b, uRCMASK);
  quad_into(strA, a);
  return 0;
}

int uQSUB() {
  VAR a = quad_of(str2);
  const VAR b = quad_of(str3);
  u64sub(&a, &b, uRCMASK);
  quad_into(strA, a);
  return 0;
}

// Unlike the sum and difference, the factors come from ARG[2] and uA, and the product goes to
// str2.
int uQMUL() {
  VAR product{0, 0};
  u64mul(&ARG[2], &uA, &product, uRCMASK);
  quad_into(str2, product);
  return 0;
}

int uQDIV() { return quad_divide(true); }
int uQDIV1() { return quad_divide(false); }

void record_string_settings() { uBBPACKERR = setting_yes("BBPACKERR") ? 1 : 0; }

void install_record_string_escapes() {
  set_escape(op::esc(op::PACK), uPACK);
  set_escape(op::esc(op::UNPACK), uUNPACK);
  set_escape(op::esc(op::PKEXP), uPKEXP);
  set_escape(op::esc(op::PKVAR), uPKVAR);
  set_escape(op::esc(op::PKVARX), uPKVARX);
  set_escape(op::esc(op::PKAR), uPKAR);
  set_escape(op::esc(op::PKARX), uPKARX);
  set_escape(op::esc(op::L0S1), uL0S1);
  set_escape(op::esc(op::PKSTR), uPKSTR);
  set_escape(op::esc(op::UNPKVAR), uUNPKVAR);
  set_escape(op::esc(op::UNPKVARX), uUNPKVARX);
  set_escape(op::esc(op::UNPKAR), uUNPKAR);
  set_escape(op::esc(op::UNPKARX), uUNPKARX);
  set_escape(op::esc(op::UNPKSTR), uUNPKSTR);
  set_escape(op::esc(op::EXTRACT), uEXTRACT);
  set_escape(op::esc(op::QLOAD), uQLOAD);
  set_escape(op::esc(op::QSTORE), uQSTORE);
  set_escape(op::esc(op::QADD), uQADD);
  set_escape(op::esc(op::QSUB), uQSUB);
  set_escape(op::esc(op::QMUL), uQMUL);
  set_escape(op::esc(op::QDIV), uQDIV);
  set_escape(op::esc(op::QDIV1), uQDIV1);
}
