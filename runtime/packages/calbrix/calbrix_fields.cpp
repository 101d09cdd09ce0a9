// The screen-field table, its routines, the field formats and the parking of
// the table across program levels.
#include "packages/calbrix/calbrix_fields.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/base_state.h"
#include "base/calendar.h"
#include "base/console.h"
#include "base/errors.h"
#include "base/messages.h"
#include "interp/cram.h"
#include "interp/interp_state.h"
#include "packages/calbrix/calbrix_display.h"
#include "packages/calbrix/calbrix_keyboard.h"
#include "qrt/usr_interface.h"
#include "screen/using_format.h"
#include "store/program_levels.h"

namespace {

// Keeps one process-wide table of field records and converts between field bytes in a record
// string, program variables and screen text. @DIM must size the table first; @SET, @SETFD, @SETSD
// and @PUTTABLE then fill it, and the copying and packing routines read it through
// cx_checked_field or cx_check_range, which raise an error for a field outside it. For the screen,
// uCXat_fmtit turns a field's bytes into text and uCXpack_rec turns edited text back into bytes.
// When the program level changes, the table moves into that level's parking slot and back, along
// with the subroutine lines and the key table number.
constexpr int kDim = 53, kGet = 57, kSet = 65, kSetFd = 66, kSetSd = 67, kGetTable = 77, kPutTable = 78;
constexpr int kGetFld = 58, kPutFld = 63, kPack = 61, kUnpack = 68, kRev = 64;
// Bytes 0 to 8 of a record, the part a program handles as one definition string. The choice list's
// variable in bytes 9-10 lies outside it, so @SET takes it as an argument of its own.
constexpr int kDefinitionBytes = 9;
constexpr int kTableBytes = 10;
constexpr int kMaxChoiceWidth = 128;
constexpr int kTraceCall = 128;
constexpr int kDayZeroShown = 0x800 | 0x400;

struct Parked {
  int count = 0;
  std::vector<uint8_t> table;
};

// cx_fields holds exactly cx_nfld * kFieldRecord bytes. cx_field checks its bounds against cx_nfld
// alone, so the two must change together.
struct FieldState {
  std::vector<uint8_t> cx_fields;  // cx_nfld records
  int cx_nfld = 0;
  Parked cx_dim[kParkedLevels];
};
FieldState fs;

// Stores the low length bytes of v, high byte first. Higher bytes are dropped: 0x12345 in 2 bytes
// gives 23 45. A length above 8 gets leading zeros.
void put_be(uint8_t* dest, int length, uint64_t v) {
  for (int i = length - 1; i >= 0; --i) {
    dest[i] = static_cast<uint8_t>(v & 0xFF);
    v >>= 8;
  }
}

// With more than 8 bytes the leading ones are shifted out and the last 8 count.
uint64_t get_be(const uint8_t* src, int length) {
  uint64_t v = 0;
  for (int i = 0; i < length; ++i) v = (v << 8) | src[i];
  return v;
}

bool valid_type(int t) { return t == 'A' || t == 'C' || t == 'J' || t == 'N' || t == 'O'; }

// The checks of a definition shared by @SET and @SETFD.
void check_numeric(int length, int format) {
  if (length > uPRECISION) uCXerror(cx::kBadDefinition);
  // The format is width * 10 + decimals: 82 is 8 wide with 2 decimals and passes, 13 would want 3
  // decimals in a width of 1 and is refused.
  if (format % 10 > format / 10) uCXerror(cx::kBadDefinition);
}

int list_variable_arg(int n) {
  if (USRnarg() < n) uCXerror(cx::kBadDefinition);
  return USRsno(n);
}

// Types other than 'O' come here with variable 0, which wipes the list of an earlier definition of
// the same field.
void set_list(uint8_t* f, int var) {
  f[9] = static_cast<uint8_t>((var >> 8) & 0xFF);
  f[10] = static_cast<uint8_t>(var & 0xFF);
}

void dim() {
  const int count = USRnget(1);
  // A second @DIM at the same level changes nothing: the table keeps its size and its definitions.
  // This comes before the count is tested, so even a count of 0 passes then.
  if (fs.cx_nfld > 0) return;
  if (count < 1) {
    if (QRB_TRACE & kTraceCall) uPRINT_msg(kErrFieldCountMissing, 0);
    uRTERR(kErrCall);
  }
  try {
    // The zeroed records matter: a field not yet defined has position 0 and length 0, which
    // check_in_record refuses with error 83.
    fs.cx_fields.assign(static_cast<size_t>(count) * kFieldRecord, 0);
  } catch (...) {
    if (QRB_TRACE & kTraceCall) uPRINT_msg(kErrLibraryTables, 0);
    uRTERR(kErrCall);
  }
  fs.cx_nfld = count;
}

void get() {
  uint8_t* f = cx_checked_field(USRnget(1));
  CxString d = cx_string_arg(2);
  // A receiving string shorter than 9 takes the leading bytes that fit; a literal has capacity 0
  // and takes none.
  const int n = std::min(d.capacity, kDefinitionBytes);
  std::memcpy(d.data, f, static_cast<size_t>(std::max(n, 0)));
  cx_string_set_length(d, n);
}

void set() {
  const int field = USRnget(1);
  const CxString d = cx_string_arg(2);
  if (d.length < kDefinitionBytes) uCXerror(cx::kShortDefinition);
  uint8_t def[kDefinitionBytes];
  // The definition is tested in a local copy and the field is looked up last, so a bad definition
  // leaves both the table and #FIELD as they were.
  std::memcpy(def, d.data, kDefinitionBytes);
  const int length = def[3], pos = (def[1] << 8) | def[2];
  if (!valid_type(def[0]) || pos < 1 || length < 1) uCXerror(cx::kBadDefinition);
  if (def[0] == 'N') check_numeric(length, def[5]);
  int list = 0;
  if (def[0] == 'O') list = list_variable_arg(3);
  uint8_t* f = cx_checked_field(field);
  std::memcpy(f, def, kDefinitionBytes);
  set_list(f, list);
}

void setfd() {
  const int field = USRnget(1);
  const CxString t = cx_string_arg(2);
  // An empty type string becomes 0, which valid_type refuses below.
  const int type = t.length > 0 ? static_cast<uint8_t>(t.data[0]) : 0;
  const int pos = USRnget(3), length = USRnget(4), format = USRnget(5);
  // The upper limits come from the record: the position has two bytes and the length one, so
  // larger values would be cut when stored.
  if (!valid_type(type) || pos < 1 || length < 1 || pos > 0xFFFF || length > 0xFF) uCXerror(cx::kBadDefinition);
  if (type == 'N') check_numeric(length, format);
  int list = 0;
  if (type == 'O') {
    list = list_variable_arg(6);
    if (format > kMaxChoiceWidth) uCXerror(cx::kBadDefinition);
  }
  // Row, column and flags in bytes 6-8 are left alone, so @SETSD may run before or after this.
  // @SET, by contrast, replaces them with those of its definition.
  uint8_t* f = cx_checked_field(field);
  f[0] = static_cast<uint8_t>(type);
  f[1] = static_cast<uint8_t>(pos >> 8);
  f[2] = static_cast<uint8_t>(pos & 0xFF);
  f[3] = static_cast<uint8_t>(length);
  f[5] = static_cast<uint8_t>(format);
  set_list(f, list);
}

void setsd() {
  uint8_t* f = cx_checked_field(USRnget(1));
  f[6] = static_cast<uint8_t>(USRnget(2));
  f[7] = static_cast<uint8_t>(USRnget(3));
  f[8] = static_cast<uint8_t>(USRnget(4));
}

void gettable() {
  const int first = USRnget(1), count = USRnget(2);
  // A count of 0 or less passes when first is valid; the loop then copies nothing and the string
  // is set to length 0.
  cx_check_range(first, count);
  CxString t = cx_string_arg(3);
  if (t.capacity < count * kTableBytes) uCXerror(cx::kTableTooShort);
  // Goes through cx_field, which unlike cx_checked_field leaves #FIELD unchanged. Three fields
  // fill 30 bytes, since 10 of the 12 bytes of a record travel.
  for (int i = 0; i < count; ++i) std::memcpy(t.data + i * kTableBytes, cx_field(first + i), kTableBytes);
  cx_string_set_length(t, count * kTableBytes);
}

void puttable() {
  const int first = USRnget(1), count = USRnget(2);
  cx_check_range(first, count);
  const CxString t = cx_string_arg(3);
  // Here the string is the source, so its current length counts and not its capacity.
  if (t.length < count * kTableBytes) uCXerror(cx::kTableTooShort);
  for (int i = 0; i < count; ++i) std::memcpy(cx_field(first + i), t.data + i * kTableBytes, kTableBytes);
}

// A field's place in rec$: Calbrix error 83 for a bad position or length,
// 84 when it ends beyond the record's length.
void check_in_record(const uint8_t* f, int record_length) {
  if (cx_field_pos(f) < 1 || f[3] == 0) uCXerror(cx::kBadPlace);
  // Positions count from 1: a field at 5 with length 3 ends at 5 - 1 + 3 = 7, so it fits a record
  // of 7 and fails with one of 6.
  if (cx_field_pos(f) - 1 + f[3] > record_length) uCXerror(cx::kShortDefinition);
}

void getfld() {
  const int first = USRnget(1), count = USRnget(2);
  // Tested separately because cx_check_range lets a count of 0 through.
  if (count < 1) uCXerror(cx::kFieldRange);
  cx_check_range(first, count);
  const CxString rec = cx_string_arg(3);
  // A copy, because argument 4 may be the same variable as rec$ and would otherwise overwrite
  // fields still to be read.
  const std::string record(rec.data, static_cast<size_t>(rec.length));
  CxString out = cx_string_arg(4);
  int at = 0;
  for (int i = 0; i < count; ++i) {
    const uint8_t* f = cx_checked_field(first + i);
    check_in_record(f, static_cast<int>(record.size()));
    // Tested field by field: when a later field does not fit, the earlier ones are already in the
    // output but its length has not been changed.
    if (at + f[3] > out.capacity) uCXerror(cx::kBadPlace);
    std::memcpy(out.data + at, record.data() + cx_field_pos(f) - 1, f[3]);
    at += f[3];
  }
  cx_string_set_length(out, at);
}

void putfld() {
  const int first = USRnget(1), count = USRnget(2);
  if (count < 1) uCXerror(cx::kFieldRange);
  cx_check_range(first, count);
  CxString rec = cx_string_arg(3);
  const CxString in = cx_string_arg(4);
  // Copied for the same reason as in getfld: rec$ itself may be the source.
  const std::string source(in.data, static_cast<size_t>(in.length));
  int at = 0;
  for (int i = 0; i < count; ++i) {
    const uint8_t* f = cx_checked_field(first + i);
    // The smaller of length and capacity makes a literal rec$ fail, its capacity being 0. Fields
    // must lie within the current length, as rec$ is not extended here.
    check_in_record(f, std::min(rec.length, rec.capacity));
    if (at + f[3] > static_cast<int>(source.size())) uCXerror(cx::kBadPlace);
    std::memcpy(rec.data + cx_field_pos(f) - 1, source.data() + at, f[3]);
    at += f[3];
  }
}

// @PACK (into rec$) and @UNPACK (out of it), one variable a field from the
// third argument on, fields flagged 8 passed over.
void pack_fields(bool pack) {
  const int first = USRnget(1);
  int field = first;
  // Arguments and fields advance together, but a skipped field uses up no argument. Starting at
  // field 1 with field 2 flagged, arguments 3 and 4 belong to fields 1 and 3.
  for (int a = 3; a <= USRnarg(); ++a, ++field) {
    const uint8_t* f = nullptr;
    // If the flagged fields run to the end of the table, cx_checked_field ends the search with
    // error 86.
    for (;; ++field) {
      f = cx_checked_field(field);
      if (!(f[8] & kFieldNoPack)) break;
    }
    // Looked up anew for each field, so that address and length are current after an unpack has
    // changed a variable, possibly rec$ itself.
    CxString rec = cx_string_arg(2);
    check_in_record(f, std::min(rec.length, rec.capacity));
    uint8_t* bytes = reinterpret_cast<uint8_t*>(rec.data) + cx_field_pos(f) - 1;
    const int length = f[3];
    switch (f[0]) {
      case 'A':
      case 'C': {
        if (pack) {
          const CxString v = cx_string_arg(a);
          if (v.length < length) uCXerror(cx::kShortDefinition);
          // memmove, since the variable may be rec$ and the two ranges may overlap.
          std::memmove(bytes, v.data, static_cast<size_t>(length));
        } else {
          CxString v = cx_string_arg(a);
          if (v.capacity < length) uCXerror(cx::kBadPlace);
          std::memmove(v.data, bytes, static_cast<size_t>(length));
          cx_string_set_length(v, length);
        }
        break;
      }
      case 'J':
      case 'N':
        if (pack) {
          // The low 32 bits, unsigned.
          const uint32_t v = static_cast<uint32_t>(USRngetLFS(a));
          put_be(bytes, length, v);
        } else {
          // No sign is extended here: FF FF is read as 65535, where numeric_text with flag 128
          // shows -1.
          const uint32_t v = static_cast<uint32_t>(get_be(bytes, length));
          uUSRnputLFS(a + 1, v, 0);
        }
        break;
      default:
        // Choice fields end here too, as do fields never defined, whose type is 0. A choice field
        // in a packed range therefore needs flag 8.
        uCXerror(cx::kShortDefinition);
    }
  }
}

void pack() { pack_fields(true); }
void unpack() { pack_fields(false); }
void rev() {}

std::string numeric_text(const uint8_t* src, int length, int format, int flags) {
  // Only the last 8 bytes of a longer field carry the value.
  const int n = std::min(length, 8);
  const uint8_t* p = src + (length - n);
  uint64_t raw = get_be(p, n);
  int64_t v = 0;
  // Fields of 4 bytes or more are signed, shorter ones only with flag 128: FF FE in 2 bytes is -2
  // with the flag and 65534 without. Eight bytes need no extension, and a shift by 64 would be
  // undefined.
  if ((length >= 4 || (flags & kFieldReadSigned)) && n > 0 && n < 8 && (p[0] & 0x80)) {
    raw |= ~uint64_t{0} << (8 * n);
  }
  v = static_cast<int64_t>(raw);
  if (!(length >= 4 || (flags & kFieldReadSigned))) v = static_cast<int64_t>(raw & 0x7FFFFFFFFFFFFFFFull);
  const bool negative = v < 0;
  // Negated as unsigned, because the lowest 64-bit value has no positive counterpart in int64_t.
  const uint64_t magnitude = negative ? uint64_t{0} - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  std::string text = (negative ? "-" : "") + std::to_string(magnitude);
  const int width = format / 10, d = format % 10;
  if (d > 0) {
    // Zeros are put in front so that a digit remains before the point: 5 with 2 decimals becomes
    // 005 and then 0.05.
    if (static_cast<int>(text.size()) < d + 1)
      text.insert(negative ? 1 : 0, static_cast<size_t>(d + 1 - static_cast<int>(text.size())), '0');
    text.insert(text.size() - static_cast<size_t>(d), 1, '.');
  }
  // Commas go in from the right while the width allows. 12345.67 with width 10 has 5 integer
  // characters against a limit of 10 - 3 = 7 and becomes 12,345.67; with width 8 the limit is 5
  // and it stays as it is.
  if (flags & kFieldVariant) {
    const int decimal_part = d > 0 ? d + 1 : 0;
    int at = static_cast<int>(text.size()) - decimal_part;
    for (;;) {
      at -= 3;
      if (at <= 0 || text[static_cast<size_t>(at - 1)] == '-') break;
      const int integer_part = static_cast<int>(text.size()) - decimal_part;
      if (integer_part >= width - decimal_part) break;
      text.insert(static_cast<size_t>(at), 1, ',');
    }
  }
  uJUSTR(text, width);
  const size_t first = text.find_first_not_of(' ');
  // The zero before the point gives way to a blank, so 0.05 shows as .05 in an unchanged width.
  if (first != std::string::npos && first + 1 < text.size() && text[first] == '0' && text[first + 1] == '.')
    text[first] = ' ';
  return text;
}

std::string date_text(const uint8_t* src, int length, int flags) {
  const int64_t day = static_cast<int64_t>(get_be(src, std::min(length, 8)));
  // Day 0 skips the conversion and keeps these zeros, so an empty date shows as 00/00/00 with a
  // two-digit year.
  int32_t y = 0, m = 0, d = 0;
  if (!(day == 0 || (day < 1 && (uJulianFlags & kDayZeroShown))))
    (void)DATE_FromJulian(static_cast<int32_t>(day), &y, &m, &d, uBASEDATE, kJulianOffset, uJulianFlags, uJDWINDOW);
  char format[32], text[64];
  // Builds the format first, because the year's width is known only at run time: with uBBATINPYR 2
  // the last part becomes %02ld. The doubled percent signs survive this step as single ones.
  std::snprintf(format, sizeof format, (flags & kFieldVariant) ? "%%02ld/%%02ld/%%0%dld" : "%%02ld%%02ld%%0%dld",
                uBBATINPYR);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::snprintf(text, sizeof text, format, static_cast<long>(m), static_cast<long>(d), static_cast<long>(y));
#pragma GCC diagnostic pop
  return text;
}

std::string choice_text(const uint8_t* src, int length, int width, int flags, int listvar) {
  // With this flag the field's own bytes are text, so they are shown directly, padded or cut to
  // the width, and the list is not read.
  if (flags & kFieldVariant) {
    std::string text(reinterpret_cast<const char*>(src), static_cast<size_t>(std::min(width, length)));
    text.resize(static_cast<size_t>(width), ' ');
    return text;
  }
  const ChoiceList list = cx_choice_list(listvar, width, length, flags);
  // An empty list shows blanks.
  if (list.entries < 1) return std::string(static_cast<size_t>(width), ' ');
  // A code found in no entry leaves 0, so the first entry is shown. Entries start behind two
  // leading bytes: with width 10 and length 2, entry 1 starts at 2 + 12 = 14 and its code at 24.
  int chosen = 0, code_at = 0, code_len = 0;
  cx_choice_code(width, length, flags, &code_at, &code_len);
  for (int i = 0; i < list.entries; ++i)
    if (std::memcmp(list.bytes.data() + 2 + i * list.entry_size + code_at, src, static_cast<size_t>(code_len)) == 0) {
      chosen = i;
      break;
    }
  return list.bytes.substr(static_cast<size_t>(2 + chosen * list.entry_size), static_cast<size_t>(width));
}

// Only the digits of a text.
std::string digits_of(const char* text, int n) {
  std::string d;
  for (int i = 0; i < n; ++i)
    if (text[i] >= '0' && text[i] <= '9') d += text[i];
  return d;
}

// Scales the text to an integer with the format's decimals. With format 82, 12.5 gives digits 125
// and one added zero, hence 1250; 1.239 is cut to 123, not rounded. Text without digits stores 0.
int pack_number(const char* text, int textlen, uint8_t* dest, int length, int format) {
  const int d = format % 10;
  int i = 0;
  while (i < textlen && text[i] == ' ') ++i;
  bool negative = false;
  if (i < textlen && text[i] == '-') {
    negative = true;
    ++i;
  }
  std::string digits;
  // -1 means no point seen yet; from the first point on it counts the digits that follow.
  int decimals = -1;
  for (; i < textlen; ++i) {
    const char c = text[i];
    if (c == '.') {
      if (decimals < 0) decimals = 0;
      continue;
    }
    if (c == ',' || c == ' ' || c == '_') continue;
    // Returns before dest is touched, so the field keeps its old bytes. A minus sign behind the
    // first digit ends here as well.
    if (c < '0' || c > '9') return -1;
    digits += c;
    if (decimals >= 0) ++decimals;
  }
  if (decimals < 0) decimals = 0;
  if (decimals > d) digits.resize(digits.size() - static_cast<size_t>(decimals - d));
  else digits.append(static_cast<size_t>(d - decimals), '0');
  uint64_t v = 0;
  for (char c : digits) v = v * 10 + static_cast<uint64_t>(c - '0');
  if (negative) v = uint64_t{0} - v;
  uint8_t full[8];
  put_be(full, 8, v);
  const int n = std::min(length, 8);
  // Bytes in front of the 8 that hold the value repeat the sign, so the field reads back as the
  // same number.
  std::memset(dest, negative ? 0xFF : 0, static_cast<size_t>(length - n));
  std::memcpy(dest + (length - n), full + (8 - n), static_cast<size_t>(n));
  return 0;
}

// Keeps the digits alone, so 03/15/24 and 031524 store the same day. Digits beyond month, day and
// year are dropped.
int pack_date(const char* text, int textlen, uint8_t* dest, int length) {
  std::string d = digits_of(text, textlen);
  const int yr = uBBATINPYR;
  if (static_cast<int>(d.size()) > yr + 4) d.resize(static_cast<size_t>(yr + 4));
  int32_t day = 0;
  // One digit short of full means a one-digit month: with a two-digit year, 31524 is month 3, day
  // 15, year 24. With fewer digits the day stays 0, which date_text shows as zeros.
  if (static_cast<int>(d.size()) > yr + 2) {
    const int mlen = static_cast<int>(d.size()) == yr + 3 ? 1 : 2;
    const int month = std::stoi(d.substr(0, static_cast<size_t>(mlen)));
    const int dd = std::stoi(d.substr(static_cast<size_t>(mlen), 2));
    const int year = std::stoi(d.substr(static_cast<size_t>(mlen + 2)));
    (void)DATE_ToJulian(&day, year, month, dd, uBASEDATE, kJulianOffset, uJulianFlags, uJDWINDOW);
  }
  put_be(dest, length, static_cast<uint32_t>(day));
  return 0;
}

void park(int level) {
  // An unusable level leaves the current table in place, still active.
  if (level < 0 || level >= kParkedLevels) return;
  fs.cx_dim[level].count = fs.cx_nfld;
  fs.cx_dim[level].table = std::move(fs.cx_fields);
  // A moved-from vector has no guaranteed content; clearing it makes it match the count of 0.
  fs.cx_fields.clear();
  fs.cx_nfld = 0;
}

void unpark(int level) {
  // The table of the level being left is dropped first, even when the level is out of range and
  // nothing comes back.
  fs.cx_fields.clear();
  fs.cx_nfld = 0;
  if (level < 0 || level >= kParkedLevels) return;
  fs.cx_nfld = fs.cx_dim[level].count;
  fs.cx_fields = std::move(fs.cx_dim[level].table);
  // Empties the slot, so unparking the same level twice gives an empty table and not an old one.
  fs.cx_dim[level] = Parked();
}

}  // namespace

CxString cx_string_arg(int n) {
  // Starts as a plain value: variable -1, writable up to its own length, or not at all for a
  // literal. A whole string variable replaces these below.
  CxString s{USRaddr(n), USRalen(n), USRatype(n) == kArgLiteral ? 0 : USRalen(n), -1};
  if (USRatype(n) == kArgStringVar) {
    UsrStringVar v{};
    s.variable = USRsno(n);
    if (usr_string_var(s.variable, &v)) {
      s.data = v.data;
      s.length = v.length;
      s.capacity = v.capacity;
    } else {
      // A variable that cannot be looked up gets no length and no capacity, so the callers' size
      // checks keep them from its data.
      s.length = s.capacity = 0;
    }
  }
  return s;
}

void cx_string_set_length(const CxString& s, int length) {
  // A value that is no whole variable has no length to change; bytes behind a shorter result keep
  // their old content.
  if (s.variable >= 0) (void)usr_string_var_fix(s.variable, std::max(length, 0));
}

uint8_t* cx_field(int field) {
  if (field < 1 || field > fs.cx_nfld) return nullptr;
  // Points into the table itself, so it is good only until @DIM, parking, unparking or a reset
  // replaces the table.
  return fs.cx_fields.data() + static_cast<size_t>(field - 1) * kFieldRecord;
}

int cx_field_count() { return fs.cx_nfld; }

uint8_t* cx_checked_field(int field) {
  (void)uCXset_field_n(field);
  uint8_t* f = cx_field(field);
  // Callers use the result without testing it, so they depend on uCXerror not returning.
  if (!f) uCXerror(cx::kFieldRange);
  return f;
}

void cx_check_range(int first, int count) {
  if (first < 1 || first > fs.cx_nfld || (count > 0 && first + count - 1 > fs.cx_nfld)) uCXerror(cx::kFieldRange);
}

ChoiceList cx_choice_list(int listvar, int width, int length, int flags) {
  ChoiceList list;
  UsrStringVar v{};
  // The empty string must leave here, before its first byte is read as the count.
  if (!usr_string_var(listvar, &v) || v.length < 1) return list;
  list.bytes.assign(v.data, static_cast<size_t>(v.length));
  list.entry_size = (flags & kFieldVariant) ? width : width + length;
  // The count byte is signed, so a list has at most 127 entries; 200 reads as -56 and gives an
  // empty list.
  const int count = static_cast<int8_t>(list.bytes[0]);
  // A count of 0 or less is an empty list; entries are cut to the string.
  if (count < 1 || list.entry_size < 1) return list;
  // Whole entries behind the two leading bytes: a string of 50 with entries of 12 has room for 48
  // / 12 = 4, whatever the count says.
  const int room = (v.length - 2) / list.entry_size;
  list.entries = std::min(count, std::max(room, 0));
  return list;
}

// With width 10 and length 3 the code is at 10 behind the text, or at 7 within it when the flag is
// set.
void cx_choice_code(int width, int length, int flags, int* at, int* count) {
  if (flags & kFieldVariant) {
    *count = std::min(length, width);
    *at = width - *count;
  } else {
    *count = length;
    *at = width;
  }
}

int uCXat_fmtit(char* out, const uint8_t* src, int length, int type, int format, int flags, int listvar, int typed) {
  std::string text;
  switch (type) {
    case 'A': text.assign(reinterpret_cast<const char*>(src), static_cast<size_t>(length)); break;
    case 'C': {
      // Two packed bytes hold three characters, so 10 bytes show as 15.
      const int n = (length / 2) * 3;
      text.assign(static_cast<size_t>(n), ' ');
      uUNCRAM(reinterpret_cast<unsigned char*>(text.data()), n, src, length);
      break;
    }
    case 'N':
      if (typed) text = numeric_text(src, length, format, flags);
      break;
    case 'J': text = date_text(src, length, flags); break;
    case 'O': text = choice_text(src, length, format, flags, listvar); break;
    default: break;
  }
  // No terminating zero is written; callers must use the returned length and provide a large
  // enough buffer.
  std::memcpy(out, text.data(), text.size());
  return static_cast<int>(text.size());
}

std::string cx_display_text(const uint8_t* f, const uint8_t* record, int typed) {
  // Large enough because length and format are single bytes: the longest text is a packed field of
  // 255 bytes, 127 * 3 = 381 characters.
  char out[1024];
  const int n = uCXat_fmtit(out, record + cx_field_pos(f) - 1, f[3], f[0], f[5], f[8], cx_field_listvar(f), typed);
  return std::string(out, static_cast<size_t>(n));
}

int uCXpack_rec(const char* text, int textlen, uint8_t* dest, int length, int type, int format) {
  switch (type) {
    case 'A':
    case 'O': {
      const int n = std::min(textlen, length);
      std::memcpy(dest, text, static_cast<size_t>(std::max(n, 0)));
      // Shorter text is filled with blanks, so nothing of the old content remains behind it.
      if (n < length) std::memset(dest + std::max(n, 0), ' ', static_cast<size_t>(length - std::max(n, 0)));
      return 0;
    }
    case 'C':
      uCRAM(dest, length, reinterpret_cast<const unsigned char*>(text), textlen);
      return 0;
    case 'N': return pack_number(text, textlen, dest, length, format);
    case 'J': return pack_date(text, textlen, dest, length);
    default: return 1;
  }
}

// Writes edit line, display line and key table number in that order; uCXswapin_at_dim must read
// them in the same order.
void uCXswapout_at_dim(int level) {
  park(level);
  int32_t disp = 0, edit = 0;
  cx_subroutine_lines(&disp, &edit);
  (void)uSWwint(edit);
  (void)uSWwint(disp);
  (void)uSWwint(uGETunpend_tbl());
}

void uCXswapin_at_dim(int level) {
  unpark(level);
  // These values are installed as they stand if a read delivers nothing: no lines, and -1 for the
  // key table.
  int edit = 0, disp = 0, table = -1;
  (void)uSWrint(&edit);
  (void)uSWrint(&disp);
  (void)uSWrint(&table);
  cx_set_subroutine_lines(disp, edit);
  uSETunpend_tbl(table);
}

// The caller provides three words: edit line, display line, key table number. uCXswapin_at_dim_Mem
// expects the same places.
void uCXswapout_at_dim_Mem(int level, int32_t* words) {
  park(level);
  cx_subroutine_lines(&words[1], &words[0]);
  words[2] = uGETunpend_tbl();
  // The new level's program names its own lines and key table.
  cx_set_subroutine_lines(0, 0);
  uCLRunpend_tbl();
}

void uCXswapin_at_dim_Mem(int level, const int32_t* words) {
  unpark(level);
  cx_set_subroutine_lines(words[1], words[0]);
  uSETunpend_tbl(words[2]);
}

// Drops the current table only; tables parked for other levels stay, unlike with
// calbrix_fields_reset. Afterwards @DIM can size a new one.
void uCXinit_at_dim() {
  fs.cx_fields.clear();
  fs.cx_nfld = 0;
}

// The highest index set is 78, so the caller's table needs at least 79 entries. Other entries are
// left untouched.
void calbrix_field_routines(CalbrixRoutine* table) {
  table[kDim] = dim;
  table[kGet] = get;
  table[kSet] = set;
  table[kSetFd] = setfd;
  table[kSetSd] = setsd;
  table[kGetTable] = gettable;
  table[kPutTable] = puttable;
  table[kGetFld] = getfld;
  table[kPutFld] = putfld;
  table[kPack] = pack;
  table[kUnpack] = unpack;
  table[kRev] = rev;
}

void calbrix_fields_reset() { fs = FieldState(); }
