/*
 * Run-time handlers for the logical file statements: each takes its operands from the engine's
 * argument and string registers, does its work and returns 0, with errors raised through uRTERR
 * or, in the returning forms, stored as a numeric result. GETREC, DELREC, LREAD and LWRITE offer
 * the file number to the uQDM hook first, then to the DTV hook, and turn to the logical file table
 * only when neither takes it. The two record locks go through uLock1 and uLockt1.
 * install_logical_escapes ties the handlers to their opcodes.
 */
#include "interp/logical_escapes.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/config.h"
#include "base/errors.h"
#include "files/channels.h"
#include "files/files_hooks.h"
#include "files/logical_files.h"
#include "files/logical_records.h"
#include "interp/engine.h"
#include "interp/lock_escapes.h"
#include "interp/registers.h"
#include "interp/string_target.h"
#include "store/opcodes.h"
#include "store/workspace.h"

namespace {

constexpr int kErrNotThisType = 89;
constexpr std::size_t kNameFetch = 20;
constexpr int64_t kMaxRecord = 0xFFFFFFFF;

// Copies by length, so zero bytes inside the string are kept; a caller that passes c_str() on has
// its name end at the first of them.
std::string text_of(const StrReg& r, std::size_t most) {
  return std::string(reinterpret_cast<const char*>(str_data(r)), std::min<std::size_t>(r.length, most));
}

// The statement's result in the error-returning forms.
void lopen_result(int error, bool returning) {
  if (returning) uNres1(error);
}

// The name is in strA here and the numbers start at argument 2, whereas lopen_area has its name in
// str2 and its numbers from argument 1.
int lopen_volume(bool returning) {
  const std::string name = text_of(strA, kNameFetch);
  lopen_result(uLFopen1(name.c_str(), uNarg2(), uNarg3(), returning ? 1 : 0), returning);
  return 0;
}

int lopen_preamble() {
  // An empty string gives type 0 instead of reading a byte that is not there.
  const char type = str2.length ? static_cast<char>(str_data(str2)[0]) : 0;
  uLOPRE(uNarg1(), var_get(ARG[2]), var_get(ARG[3]), type);
  return 0;
}

int lopen_area(bool returning) {
  const std::string name = text_of(str2, kNameFetch);
  lopen_result(uLFop2(name.c_str(), uNarg1(), uNarg2(), uNarg3(), returning ? 1 : 0), returning);
  return 0;
}

void need_type(const LogicalFile& f, const char* types) {
  // Type 0 needs its own test: strchr also finds the terminating zero of types and would accept
  // it.
  if (f.type == 0 || !std::strchr(types, f.type)) uRTERR(kErrNotThisType);
}

// LREAD and LWRITE take records 0 to the highest, record 0 not of a linked
// file.
void check_record(const LogicalFile& f, int64_t r) {
  if (r < 0 || r > kMaxRecord || r > f.highest || (f.type == 'L' && r == 0)) uRTERR(kErrRecordRange);
}

int esc_getrec() {
  const int n = uNarg1();
  int64_t record = 0;
  if (files_hooks().uQDMgetrec(n, &record) == 0) {
    uA = var_make(record);
    return 0;
  }
  // kErrNotDatabaseChannel means the number is not this hook's and the search goes on; 0 ends the
  // statement, and another value is raised as its error.
  if (const int e = files_hooks().DTV_Getrec(n, &record); e != kErrNotDatabaseChannel) {
    if (e != 0) uRTERR(e);
    uA = var_make(record);
    return 0;
  }
  const LogicalFile f = uLFvars(n);
  need_type(f, "L");
  record = uGRbody(f.chan, f.name, f.start, f.reclen, f.highest, 0);
  files_hooks().LKV_GetRec(n, record);
  uA = var_make(record);
  return 0;
}

int esc_delrec() {
  const int n = uNarg1();
  const int64_t r = var_get(ARG[2]);
  if (files_hooks().uQDMdelrec(n, r) == 0) return 0;
  if (const int e = files_hooks().DTV_Delrec(n, r); e != kErrNotDatabaseChannel) {
    if (e != 0) uRTERR(e);
    return 0;
  }
  const LogicalFile f = uLFvars(n);
  need_type(f, "L");
  if (r > f.highest) uRTERR(kErrRecordRange);
  // The deletion stands between two hook calls: P1 runs while the record is still in place, P2
  // once uDRbody has returned.
  files_hooks().LKV_DelRecP1(r, f.chan, static_cast<int>(f.start), f.reclen);
  uDRbody(f.chan, f.name, f.start, f.reclen, r, 0);
  files_hooks().LKV_DelRecP2(n, r, f.reclen);
  return 0;
}

int esc_lread() {
  const int n = uNarg1();
  const int64_t r = var_get(ARG[2]);
  const StrReg target = str2;
  // The target must lie in the string area, because the next line forms a pointer into uSTR from
  // its offset.
  if (target.area != StrArea::Strings) uRTERR(kErrBadOperand);
  char* area = reinterpret_cast<char*>(uSTR + target.data);
  const int room = static_cast<int>(target.length);
  if (files_hooks().uQDMlread(n, r, area, room) == 0) return 0;
  std::vector<unsigned char> got(static_cast<std::size_t>(room > 0 ? room : 0));
  int delivered = 0;
  if (const int e = files_hooks().DTV_LRead(n, r, reinterpret_cast<char*>(got.data()), room, &delivered);
      e != kErrNotDatabaseChannel) {
    if (e != 0) uRTERR(e);
    store_into(target, got.data(), static_cast<uint32_t>(delivered));
    return 0;
  }
  const LogicalFile f = uLFvars(n);
  need_type(f, "LD");
  check_record(f, r);
  // A target shorter than the record is refused, not filled in part: 80-byte records need at least
  // 80 characters.
  if (target.length < static_cast<uint32_t>(f.reclen)) uRTERR(kErrRecordLength);
  std::vector<unsigned char> buffer(static_cast<std::size_t>(f.reclen));
  // A result of 0 means end of file, except with a record length of 0, where nothing was to be
  // read.
  if (uLRbody(f.chan, f.start, f.reclen, r, buffer.data(), 0) == 0 && f.reclen > 0) uRTERR(kErrEndOfFile);
  store_into(target, buffer.data(), static_cast<uint32_t>(f.reclen));
  return 0;
}

int esc_lwrite() {
  const int n = uNarg1();
  const int64_t r = var_get(ARG[2]);
  const std::string data = text_of(str2, str2.length);
  const int given = static_cast<int>(data.size());
  if (files_hooks().uQDMlwrite(n, r, data.data(), given) == 0) return 0;
  if (const int e = files_hooks().DTV_LWrite(n, r, data.data(), given); e != kErrNotDatabaseChannel) {
    if (e != 0) uRTERR(e);
    return 0;
  }
  const LogicalFile f = uLFvars(n);
  need_type(f, "LD");
  check_record(f, r);
  int length = given;
  // With 100 bytes for an 80-byte record the statement fails, or writes the first 80 when
  // BBLWRITETRUN is on. Shorter data goes on with its own length.
  if (length > f.reclen) {
    if (!setting_yes("BBLWRITETRUN")) uRTERR(kErrRecordLength);
    length = f.reclen;
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  uLWbody(f.chan, f.start, f.reclen, r, bytes, length, 0);
  files_hooks().LKV_LWrite(n, r, data.data(), length);
  return 0;
}

// LOCKL and LOCKLT: one record of the logical file under its name.
struct RecordLock {
  char name[kLfNameLen + 1];
  int64_t first;
  int32_t length;
};

RecordLock record_lock() {
  const LogicalFile f = uLFentry(uNarg2());
  RecordLock l{};
  std::memcpy(l.name, f.name, sizeof l.name);
  // Record 3 of 128 bytes gives offset 384. The product is formed in 64 bits, and f.start is not
  // added, so offsets count from the start of the logical file.
  l.first = uNarg3() * int64_t{f.reclen};
  l.length = f.reclen;
  return l;
}

int esc_lockl() {
  const RecordLock l = record_lock();
  uLock1(l.name, uNarg1(), l.first, l.length);
  return 0;
}

int esc_locklt() {
  const RecordLock l = record_lock();
  uNres1(uLockt1(l.name, uNarg1(), l.first, l.length, uNarg4()));
  return 0;
}

}  // namespace

void install_logical_escapes() {
  set_escape(op::esc(op::LOPEN), [] { return lopen_volume(false); });
  set_escape(op::esc(op::LOPE), [] { return lopen_volume(true); });
  set_escape(op::esc(op::LOPRE), lopen_preamble);
  set_escape(op::esc(op::LOPEN1), [] { return lopen_area(false); });
  set_escape(op::esc(op::LOP1E), [] { return lopen_area(true); });
  set_escape(op::esc(op::GETREC), esc_getrec);
  set_escape(op::esc(op::DELREC), esc_delrec);
  set_escape(op::esc(op::LREAD), esc_lread);
  set_escape(op::esc(op::LWRITE), esc_lwrite);
  set_escape(op::esc(op::LOCKL), esc_lockl);
  set_escape(op::esc(op::LOCKLT), esc_locklt);
}
