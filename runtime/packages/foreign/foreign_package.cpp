/*
 * Connects BASIC CALLs to the five file readers through a table of function pointers. icobol picks
 * a table row and an operation from the routine number; the operation checks the arguments, asks
 * the reader for key and record lengths, copies the key into a shared buffer, calls the reader and
 * passes the status to finish. Lengths come first because the reader reports a bad handle through
 * them, before any buffer is sized or BASIC data copied.
 */
#include "packages/foreign/foreign_package.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "interp/package_table.h"
#include "packages/foreign/bbx_reader.h"
#include "packages/foreign/cisam_reader.h"
#include "packages/foreign/icobol_reader.h"
#include "packages/foreign/tb_reader.h"
#include "packages/foreign/vision_reader.h"
#include "qrt/usr_interface.h"
#include "store/program_search.h"

namespace {

// A name's index is its routine number, so the order must match both kReaders and Operation: CIGET
// is 9, and 9 / 6 = 1 picks C-ISAM while 9 % 6 = 3 picks kGet.
const char* const IC_functions[] = {
    "ICINIT",  "ICOPEN",  "ICCLOSE",  "ICGET",  "ICSTART",  "ICNEXT",  "CIINIT",  "CIOPEN",
    "CICLOSE", "CIGET",   "CISTART",  "CINEXT", "TBINIT",   "TBOPEN",  "TBCLOSE", "TBGET",
    "TBSTART", "TBNEXT",  "BBXINIT",  "BBXOPEN", "BBXCLOSE", "BBXGET", "BBXSTART", "BBXNEXT",
    "ACUINIT", "ACUOPEN", "ACUCLOSE", "ACUGET", "ACUSTART", "ACUNEXT", "ICSTOP"};
constexpr int kRoutines = 31;
constexpr int kStop = 30;
constexpr int kOperations = 6;
enum Operation { kInit, kOpen, kClose, kGet, kStart, kNext };

constexpr int kNameLetters = 79;
constexpr int kFormatLetters = 255;
constexpr int kTooShort = -10;

// One reader as the package sees it.
struct Reader {
  const char* upper_extension;  // of the existence test at open; none for null
  const char* lower_extension;
  bool takes_format;
  bool get_by_key;   // GET reads by key k (else by key 0, the primary)
  bool odd_start;    // START takes a key$ one byte short when its length is odd
  int (*open)(const char* path, int mode, const char* format);
  int (*close)(int h);
  void (*close_all)();
  int (*get)(int h, int k, const unsigned char* key, unsigned char* record);
  int (*start)(int h, int k, const unsigned char* key);
  int (*next)(int h, int k, unsigned char* record);
  int (*key_length)(int h, int k);
  int (*record_length)(int h);
};

// The lambdas capture nothing, so they convert to plain function pointers; they drop the format or
// key number that a reader's own function does not take.
const Reader kReaders[] = {
    {".XD", ".xd", false, true, true, [](const char* p, int m, const char*) { return IC_Open(p, m); }, IC_Close,
     IC_CloseAll, IC_ReadRecord, IC_StartIndex, IC_ReadNext, IC_KeyLen, IC_RecLen},
    {".IDX", ".idx", false, false, false, [](const char* p, int m, const char*) { return CI_Open(p, m); }, CI_Close,
     CI_CloseAll, [](int h, int, const unsigned char* key, unsigned char* r) { return CI_ReadViaPrimary(h, key, r); },
     CI_StartIndex, CI_ReadNext, CI_KeyLen, CI_RecLen},
    {nullptr, nullptr, true, false, false, TB_Open, TB_Close, TB_CloseAll,
     [](int h, int, const unsigned char* key, unsigned char* r) { return TB_ReadViaPrimary(h, key, r); },
     TB_StartIndex, TB_ReadNext, TB_KeyLen, TB_RecLen},
    {nullptr, nullptr, true, false, false, BBX_Open, BBX_Close, BBX_CloseAll,
     [](int h, int, const unsigned char* key, unsigned char* r) { return BBX_ReadViaPrimary(h, key, r); },
     BBX_StartIndex, BBX_ReadNext, BBX_KeyLen, BBX_RecLen},
    {nullptr, nullptr, true, true, false, [](const char* p, int m, const char*) { return ACU_Open(p, m); },
     ACU_Close, ACU_CloseAll, ACU_ReadRecord, ACU_StartIndex, ACU_ReadNext, ACU_KeyLen, ACU_RecLen},
};

bool exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

std::string string_argument(int n, int letters) {
  std::vector<char> b(static_cast<std::size_t>(letters) + 1);
  USRstr(n, b.data(), static_cast<int32_t>(b.size()));
  return b.data();
}

// The status rule: into st when given (argument st_at), else a non-zero
// status fails the CALL.
void finish(int status, int st_at) {
  if (USRnarg() >= st_at) {
    USRnput(st_at, status);
    return;
  }
  // Status 1, the end of a chain or index, fails the CALL here just as an error does, so a program
  // that reads to the end needs st.
  if (status != 0) USRerror();
}

// Checks the arguments against the template: with_st (its last letter "N"
// for a status variable) when there are more than the fixed arguments.
void check_arguments(const char* with_st, int fixed) {
  char t[8];
  // A template has one letter more than the CALL has arguments: GET with 4 arguments is checked
  // against "EEEXS", with 5 against "EEEXSN". The array t holds the longest of them and its zero
  // byte.
  const std::size_t n = std::strlen(with_st) - (USRnarg() > fixed ? 0 : 1);
  std::memcpy(t, with_st, n);
  t[n] = '\0';
  uUSRachk(t);
}

// The key and record buffers of the call, kept between calls.
std::vector<unsigned char>& key_buffer(int length) {
  static std::vector<unsigned char> key;
  // Refilled with zeros on each call, so bytes that the caller does not supply count as 0 and
  // nothing of an earlier key shows through.
  key.assign(static_cast<std::size_t>(std::max(length, 4)), 0);
  return key;
}

std::vector<unsigned char>& record_buffer(int length) {
  static std::vector<unsigned char> record;
  // Unlike the key, this is not cleared and may still hold an earlier record, so it may be copied
  // out only after a status that says it was filled.
  record.resize(static_cast<std::size_t>(length));
  return record;
}

void open(const Reader& r) {
  uUSRachk(r.takes_format ? "EXEXN" : "EXEN");
  std::string path = string_argument(1, kNameLetters);
  const int mode = USRnget(2);
  const std::string format = r.takes_format ? string_argument(3, kFormatLetters) : std::string();
  std::string extension;
  if (r.upper_extension) {
    const std::size_t slash = path.rfind('/');
    const std::size_t first = slash == std::string::npos ? 0 : slash + 1;
    // The first letter of the base name decides, directories left aside: "/data/CUST" is tested as
    // "/data/CUST.XD".
    const bool capital = first < path.size() && std::isupper(static_cast<unsigned char>(path[first]));
    extension = capital ? r.upper_extension : r.lower_extension;
  }
  std::string tested = path + extension;
  if (!exists(tested)) {
    uSEAinit();  // the settings may have changed since the last search
    // The search works on the name with its extension, which is then cut off again because the
    // ICOBOL reader appends its own. If nothing is found, path stays as given and the reader's
    // open decides the result.
    if (uCHKsearch(&tested, -1) == 0) path = tested.substr(0, tested.size() - extension.size());
  }
  const int h = r.open(path.c_str(), mode, format.c_str());
  // A failed open goes into h as a negative number and does not fail the CALL, as finish is not
  // used here.
  USRnput(r.takes_format ? 4 : 3, h);
}

// A record read into rec$ (argument n) when the reader gives one.
void give_record(int n, const std::vector<unsigned char>& record, int status) {
  if (status != 0 && status != 3) return;
  const int32_t room = USRsout(n);
  const int32_t length = std::min<int32_t>(room, static_cast<int32_t>(record.size()));
  if (length > 0) std::memcpy(USRaddr(n), record.data(), static_cast<std::size_t>(length));
  USRsfix(n, length);
}

void get(const Reader& r) {
  check_arguments("EEEXSN", 4);
  const int h = USRnget(1), k = USRnget(2);
  const int key_length = r.key_length(h, r.get_by_key ? k : 0);
  // A negative length is the reader's error code, such as -4 for an unknown handle, and becomes
  // the status.
  if (key_length < 0) return finish(key_length, 5);
  if (USRalen(3) < key_length) return finish(kTooShort, 5);
  const int record_length = r.record_length(h);
  if (record_length < 0) return finish(record_length, 5);
  if (USRsout(4) < record_length) return finish(kTooShort, 5);
  std::vector<unsigned char>& key = key_buffer(key_length);
  // Only the first key_length bytes count; a longer key$ is accepted and its tail ignored.
  std::memcpy(key.data(), USRaddr(3), static_cast<std::size_t>(key_length));
  std::vector<unsigned char>& record = record_buffer(record_length);
  const int status = r.get(h, k, key.data(), record.data());
  give_record(4, record, status);
  finish(status, 5);
}

void start(const Reader& r) {
  check_arguments("EEEXN", 3);
  const int h = USRnget(1), k = USRnget(2);
  const int key_length = r.key_length(h, k);
  if (key_length < 0) return finish(key_length, 4);
  const int given = USRalen(3);
  // With a key of 6 bytes, a key$ of 5 is accepted and the zeroed buffer supplies the sixth; with
  // a key of 5, a key$ of 4 is even and gives -10.
  const bool one_short = r.odd_start && given == key_length - 1 && given % 2 == 1;
  if (given < key_length && !one_short) return finish(kTooShort, 4);
  std::vector<unsigned char>& key = key_buffer(key_length);
  std::memcpy(key.data(), USRaddr(3), static_cast<std::size_t>(std::min(given, key_length)));
  finish(r.start(h, k, key.data()), 4);
}

void next(const Reader& r) {
  check_arguments("EEESN", 3);
  const int h = USRnget(1), k = USRnget(2);
  const int record_length = r.record_length(h);
  if (record_length < 0) return finish(record_length, 4);
  if (USRsout(3) < record_length) return finish(kTooShort, 4);
  std::vector<unsigned char>& record = record_buffer(record_length);
  const int status = r.next(h, k, record.data());
  give_record(3, record, status);
  finish(status, 4);
}

void close(const Reader& r) {
  check_arguments("EEN", 1);
  finish(r.close(USRnget(1)), 2);
}

}  // namespace

void icobol() {
  const int n = USRfunction();
  if (n < 0 || n > kStop) USRerror();
  // Must come before the table lookup: 30 / 6 is 5, one past the last reader.
  if (n == kStop) return;
  const Reader& r = kReaders[n / kOperations];
  switch (n % kOperations) {
    case kInit:
      r.close_all();
      break;
    case kOpen:
      open(r);
      break;
    case kClose:
      close(r);
      break;
    case kGet:
      get(r);
      break;
    case kStart:
      start(r);
      break;
    case kNext:
      next(r);
      break;
  }
}

int IC_Init() {
  if (USRinit("ICOBOL", icobol, kRoutines, IC_functions) != 0) return -1;
  // The readers only read files: no CALL of the package starts a child.
  uUSRstarts_no_child("ICOBOL");
  return 0;
}

void foreign_close_all() {
  for (const Reader& r : kReaders) r.close_all();
}
