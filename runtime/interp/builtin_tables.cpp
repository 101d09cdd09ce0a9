// The built-in routines that read the installation's shared tables and the
// terminal definition (INQUIRE), use the shared user memory (SHMREAD,
// SHMWRITE, SHMSIZE), maintain index files (INDEXEXTEND, INDEXCREATE,
// INDEXINIT), check tape calls (MTDIO) and stand for the Datrova channel
// calls (DTV...). Every record they return is built field by field, its
// integers big-endian.
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/config.h"
#include "base/errors.h"
#include "files/channels.h"
#include "files/descriptor_pool.h"
#include "files/file_control.h"
#include "files/files_hooks.h"
#include "files/key_access.h"
#include "files/keyed_create.h"
#include "files/logical_files.h"
#include "files/shared_area.h"
#include "files/tape.h"
#include "interp/builtin_routines.h"
#include "interp/call_dispatch.h"
#include "qrt/byte_order.h"
#include "qrt/shared_area.h"
#include "qrt/usr_interface.h"
#include "screen/terminal_def.h"

namespace {

// Each number is a slot in the table that builtin_table_routines fills, so changing one moves that
// routine to another call number.
enum : int {
  kInquire = 8, kShmRead = 10, kShmWrite = 11, kShmSize = 12, kMtdio = 14, kIndexExtend = 44,
  kIndexCreate = 45, kIndexInit = 46, kDtvGetRec = 47, kDtvDelRec = 48, kDtvSetFlOpt = 49,
  kDtvUseAq = 50, kDtvDisuseAq = 51,
};

constexpr int kWordMax = 31;
constexpr int kTdfValueMax = 500;
constexpr int kStatusCut = 3;
constexpr int kStatusOtherKind = 1;
constexpr int kStatusOtherKey = 2;
constexpr int kStatusTooManySlots = 4;
constexpr int kMaxFileJobs = 1024;
constexpr int kJobRecord = 94;
constexpr int kLockRecord = 28;
constexpr int kLockRecordLarge = 36;
constexpr int kFileRecord = 32;
constexpr int kUserRecord = 64;
constexpr int kDefaultStep = 100;
constexpr int kTapeKind = 7;
constexpr int kOptionMax = 2;
constexpr int kQueryMax = 64;

using Bytes = std::vector<unsigned char>;

// Appends the low n bytes of value. The offset is taken before the resize because growing the
// vector may move its data; a pointer kept from an earlier put would dangle.
void put(Bytes& b, uint64_t value, int n) {
  const std::size_t at = b.size();
  b.resize(at + static_cast<std::size_t>(n));
  be_put(b.data() + at, value, n);
}

// A text field of n bytes, NUL-padded and not necessarily NUL-ended.
void put_text(Bytes& b, const void* text, std::size_t limit, int n) {
  const std::size_t at = b.size();
  b.resize(at + static_cast<std::size_t>(n), 0);
  std::memcpy(b.data() + at, text, std::min(strnlen(static_cast<const char*>(text), limit), static_cast<std::size_t>(n)));
}

// Builds the "jobs" table: slot count, count of records that follow, then one record for each slot
// in use. The records go into their own buffer first because their count, which stands ahead of
// them, is known only after the scan.
Bytes job_records() {
  const int slots = uSHMhdr().njobs;
  Bytes records;
  int count = 0;
  // The job table stays locked for the whole scan, so the count and the records describe the same
  // moment. A new way out of the loop must still reach uUNLKjobs.
  uLKjobs();
  // Job slots are numbered from 1 to njobs inclusive, unlike the lock and file entries below,
  // which run from 0.
  for (int n = 1; n <= slots; ++n) {
    JOBREC j{};
    uREADjob(n, &j);
    if (!j.in_use) continue;
    ++count;
    put(records, j.pid, 4);
    // The kJobStatementFields bit is for internal use and is masked out of the type. It decides
    // further down whether cur_line is given or 0 stands in its place.
    put(records, j.type & ~kJobStatementFields, 2);
    put_text(records, j.login, sizeof j.login, 16);
    put_text(records, j.program, sizeof j.program, 16);
    put_text(records, j.device, sizeof j.device, 10);
    put(records, j.sys4, 2);
    put(records, static_cast<uint64_t>(n), 2);
    put(records, j.prev_line, 2);
    put_text(records, j.bbuser, sizeof j.bbuser, 10);
    put_text(records, j.machine, sizeof j.machine, 10);
    put(records, j.status, 4);
    put(records, (j.type & kJobStatementFields) ? j.cur_line : 0, 2);
    // shproc is copied as raw bytes and not through put, so its layout is the one the job record
    // holds.
    const std::size_t at = records.size();
    records.resize(at + sizeof j.shproc);
    std::memcpy(records.data() + at, j.shproc, sizeof j.shproc);
  }
  uUNLKjobs();
  Bytes out;
  put(out, static_cast<uint64_t>(slots), 2);
  put(out, static_cast<uint64_t>(count), 2);
  out.insert(out.end(), records.begin(), records.end());
  return out;
}

// Builds the "locks" table with the same two leading counts as job_records. An entry takes
// 4+4+4+4+2+10 = 28 bytes.
Bytes lock_records() {
  const int entries = uSHMhdr().nlocks;
  uSMin_locks();
  Bytes records;
  int count = 0;
  for (int n = 0; n < entries; ++n) {
    LOCKREC r{};
    LOCKHIGH high{};
    bool large = false;
    uGETLK(n, &r, &high, &large);
    if (!r.in_use) continue;
    ++count;
    put(records, r.pid, 4);
    put(records, static_cast<uint32_t>(r.id), 4);
    put(records, r.first, 4);
    put(records, r.last, 4);
    put(records, r.job, 2);
    put_text(records, r.name, sizeof r.name, 10);
    // A large entry carries the high halves of its first and last positions at the end, 8 bytes
    // more, which makes 36. The low halves stay where they are in the short record.
    if (large) {
      put(records, high.first_high, 4);
      put(records, high.last_high, 4);
    }
  }
  Bytes out;
  put(out, static_cast<uint64_t>(entries), 2);
  put(out, static_cast<uint64_t>(count), 2);
  out.insert(out.end(), records.begin(), records.end());
  return out;
}

// Builds the "files" table. Records vary in length: 4+4+2+20+2 = 32 fixed bytes, then 2 for each
// holding job, so a file with three holders takes 38. A reader has to use the holder count to find
// the next record.
Bytes file_records() {
  const int entries = uSHMhdr().nfiles;
  uSMin_fc();
  Bytes records;
  int count = 0;
  // One array serves every entry. It has room for kMaxFileJobs job numbers, which is why inquire
  // refuses this table when there are more job slots than that.
  std::vector<int> jobs(kMaxFileJobs);
  for (int n = 0; n < entries; ++n) {
    FCREC r{};
    uGETfc(n, &r);
    if (r.count == 0) continue;
    ++count;
    // Without the attached QFC area the holders can't be listed, and the record then shows 0
    // holders and no job numbers.
    const int holders = QFC_attached() ? uFC_get_sys9(n, jobs.data(), kMaxFileJobs) : 0;
    put(records, r.inode, 4);
    put(records, r.device, 4);
    put(records, r.exclusive, 2);
    put_text(records, r.name, sizeof r.name, 20);
    put(records, static_cast<uint64_t>(holders), 2);
    for (int k = 0; k < holders; ++k) put(records, static_cast<uint64_t>(jobs[static_cast<std::size_t>(k)]), 2);
  }
  Bytes out;
  put(out, static_cast<uint64_t>(entries), 2);
  put(out, static_cast<uint64_t>(count), 2);
  out.insert(out.end(), records.begin(), records.end());
  return out;
}

// The users record: only whole records that end within the string's room.
Bytes user_records(int room) {
  const int slots = uSHMhdr().njobs;
  Bytes records;
  int in_use = 0;
  uLKjobs();
  for (int n = 1; n <= slots; ++n) {
    JOBREC j{};
    uREADjob(n, &j);
    if (!j.in_use) continue;
    ++in_use;
    // The 2 is the leading count. With room for 200 bytes, records end at 66, 130 and 194, and a
    // fourth would end at 258, so three are given. The scan goes on regardless: the leading count
    // tells all jobs in use and can exceed the number of records.
    if (2 + static_cast<int>(records.size()) + kUserRecord > room) continue;
    put(records, j.pid & 0xFFFF, 2);
    put_text(records, j.login, sizeof j.login, 16);
    put_text(records, j.program, sizeof j.program, 16);
    // Pads the 2+16+16 = 34 bytes written so far to kUserRecord, 64. The room test above relies on
    // that length, so a change to the fields must keep the sum.
    records.resize(records.size() + 30, 0);
  }
  uUNLKjobs();
  Bytes out;
  put(out, static_cast<uint64_t>(in_use), 2);
  out.insert(out.end(), records.begin(), records.end());
  return out;
}

// Folds only A to Z, independent of the locale.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

// INQUIRE kind$, key$, result$ [, status].
void inquire() {
  const std::string kind = lower(builtin_string(1, kWordMax));
  // The key keeps its case here because the terminal definition gets it as written; only the
  // "tables" branch folds it.
  const std::string key = builtin_string(2, kWordMax);
  const int room = USRsout(3);
  int status = 0;
  Bytes out;
  if (kind == "tdf") {
    unsigned char value[kTdfValueMax];
    const int n = uVDUinq(key.c_str(), value, sizeof value);
    // A negative answer is an error code with its sign turned; it becomes the status and the
    // result stays empty.
    if (n < 0) status = -n;
    else out.assign(value, value + n);
  } else if (kind == "users") {
    out = user_records(room);
  } else if (kind == "tables") {
    const std::string which = lower(key);
    if (which == "jobs") out = job_records();
    else if (which == "locks") out = lock_records();
    else if (which == "files" && uSHMhdr().njobs > kMaxFileJobs) status = kStatusTooManySlots;
    else if (which == "files") out = file_records();
    else status = kStatusOtherKey;
  } else {
    // An unknown kind leaves result$ as it was. The other failures go on below and store an empty
    // string with their status.
    return builtin_status(4, kStatusOtherKind);
  }
  // The full length is compared with the room of result$, so a program can tell from status 3 that
  // the table didn't fit. The users record is already fitted to the room and gets here only when
  // there isn't space even for its count.
  if (static_cast<int>(out.size()) > room) status = kStatusCut;
  builtin_put_string(3, out.data(), static_cast<int>(out.size()));
  builtin_status(4, status);
}

int user_memory_size() { return uSHMhdr().umem_size; }

// SHMREAD data$.
void shm_read() {
  // The smaller of the string's room and the memory's size decides, so neither is overrun. With no
  // user memory, data$ becomes empty.
  const int n = std::min(USRsout(1), user_memory_size());
  Bytes b(static_cast<std::size_t>(std::max(n, 0)));
  if (n > 0) uSMin_umem(b.data(), 0, b.size());
  builtin_put_string(1, b.data(), n);
}

// SHMWRITE data$.
void shm_write() {
  // Writes from offset 0 and only as many bytes as data$ holds; the memory behind them keeps its
  // contents. An empty string changes nothing.
  const int n = std::min(USRalen(1), user_memory_size());
  if (n <= 0) return;
  Bytes b(static_cast<std::size_t>(n));
  std::memcpy(b.data(), USRaddr(1), b.size());
  uSMout_umem(b.data(), 0, b.size());
}

void shm_size() { USRnput(1, user_memory_size()); }

// The descriptor of an index channel, or the status for a bad channel.
int index_channel(int chan, int* fd) {
  // The range test has to come first, since chan indexes uCCB in the next test. fd is set only
  // when 0 is returned.
  if (chan < 0 || chan >= MAX_CHAN) return kErrChannelRange;
  if (uCCB[chan].fd == -1) return kErrChannelNotOpen;
  *fd = uCCactivate(chan);
  return 0;
}

// The keyed file manager's codes as the program sees them.
int converted(int code) {
  // Codes without a case, 0 for success and -1 for a missing index among them, pass through
  // unchanged.
  switch (code) {
    case 1: return kErrSubscript;
    case 2: return kErrIndexExtendFailed;
    case 3: return kErrEndOfFile;
    case 4: return kErrIndexHeader;
    case 5: return kErrPrinterWrite;
    case 6: return kErrIndexExtended;
    default: return code;
  }
}

// INDEXEXTEND 1, channel, index, step, size, status: the index by its
// number, the extension's code as it is. INDEXEXTEND 0, logical file, step,
// size, status: the logical file's channel and index, the code converted.
void index_extend() {
  const bool logical = USRnget(1) == 0;
  // The other positions are counted back from the status argument: step is two before it and size
  // one before. That gives arguments 3 and 4 in the logical form, 4 and 5 in the other.
  const int status_arg = logical ? 5 : 6;
  int chan = USRnget(2);
  int64_t index = logical ? 0 : USRnget(3);
  if (logical) {
    const LogicalKeyArgs a = uLFkargs(chan);
    chan = a.chan;
    index = a.number;
  }
  int fd = -1;
  if (const int bad = index_channel(chan, &fd); bad != 0) return builtin_status(status_arg, bad);
  int step = USRnget(status_arg - 2);
  if (step == -1) step = kDefaultStep;
  int block_size = 0;
  const int64_t at =
      logical ? index_start_offset(fd, index) : IB_IndexnoOffset(fd, static_cast<int>(index), &block_size);
  // A negative offset means the index wasn't found, and nothing is extended; the status is then -1
  // in both forms.
  const int code = at < 0 ? -1 : IB_ExtendIndex(fd, at, step, USRngetLFS(status_arg - 1));
  builtin_status(status_arg, logical ? converted(code) : code);
}

// INDEXCREATE channel, count, block size, size, status.
void index_create() {
  int fd = -1;
  if (const int bad = index_channel(USRnget(1), &fd); bad != 0) return builtin_status(5, bad);
  unsigned char work[2 * 2048];
  builtin_status(5, converted(IB_IndexCreate(fd, USRnget(2), USRnget(3), USRnget(4), work)));
}

// INDEXINIT channel, index, key length, duplicates, status.
void index_init() {
  int fd = -1;
  if (const int bad = index_channel(USRnget(1), &fd); bad != 0) return builtin_status(5, bad);
  unsigned char work[2 * 2048];
  builtin_status(5, IB_IndexInit(fd, USRnget(2), USRnget(3), USRnget(4), work));
}

// MTDIO channel, operation, [buffer$ | count, done,] status: the form by
// the argument count, then the channel, then the operation.
void mtdio() {
  const int n = USRnarg();
  // Counted from 0, the "s" in "eeese" stands at 3, the argument number of the buffer.
  if (n == 3) uUSRachk("eeee");
  else if (n == 4) uUSRachk("eeese");
  else if (n == 5) uUSRachk("eeeeee");
  else uRTERR(kErrBadArguments);
  const int chan = USRnget(1);
  // The order matters: the range is checked before uCCB is indexed, and the kind is looked at only
  // on an open channel.
  if (chan < 0 || chan >= MAX_CHAN) uRTERR(kErrChannelRange);
  if (uCCB[chan].fd == -1) uRTERR(kErrChannelNotOpen);
  if (uCCB[chan].kind != kTapeKind) uRTERR(kErrWrongDevice);
  const int op = USRnget(2);
  const bool with_buffer = op == kTapeRead || op == kTapeWrite;
  const bool with_count = op == kTapeForward || op == kTapeBackward;
  if (op != kTapeRewind && op != kTapeEof && op != kTapeNothing && !with_buffer && !with_count) {
    call_trace(kErrUnknownTapeOperation);
    USRerror();
  }
  // The argument count has to suit the operation, so that argument 3 is a string for read and
  // write and a number for the skips. Writing an end-of-file mark is further allowed only with
  // BBRDOS set to Y.
  if ((with_buffer && n != 4) || (with_count && n != 5) || (op == kTapeEof && !setting_is("BBRDOS", 'Y')))
    uRTERR(kErrBadArguments);
  Bytes buffer;
  int length = 0;
  if (op == kTapeRead) {
    length = USRsout(3);
  } else if (op == kTapeWrite) {
    length = USRalen(3);
    buffer.assign(USRaddr(3), USRaddr(3) + length);
  }
  // For a read this makes the buffer as large as the string's room; for a write it keeps the
  // copied data. At least one byte is kept, so data() is a real address even at length 0.
  buffer.resize(static_cast<std::size_t>(std::max(length, 1)));
  int done = 0;
  bool einval = false;
  const int status = tape_operation(chan, op, buffer.data(), &length, with_count ? USRnget(3) : 0, &done, &einval);
  // These two outcomes are raised as run-time errors before any result is stored. Other statuses
  // reach the program through builtin_last_status, after the data and the count.
  if (status == kErrFileNotFound) uRTERR(kErrFileNotFound);
  if (einval) uRTERR(kErrBadArguments);
  if (op == kTapeRead && length > 0) builtin_put_string(3, buffer.data(), length);
  if (with_count) USRnput(4, done);
  builtin_last_status(status);
}

// The Datrova calls on a channel: the record number, or -1 when the library
// fails or the channel is not valid; the texts raise the layer's errors.
bool dtv_channel_open(int chan) { return chan >= 0 && chan < MAX_CHAN && uCCB[chan].fd != -1; }

void dtv_getrec() {
  const int chan = USRnget(1);
  int64_t record = -1;
  if (!dtv_channel_open(chan) || files_hooks().DTV_Getrec_File(chan, &record) != 0) record = -1;
  USRnput(2, static_cast<int32_t>(record));
}

void dtv_delrec() {
  const int chan = USRnget(1);
  const int64_t record = USRngetLFS(2);
  // Argument 2 serves both ways: it brings the record number and is overwritten with -1 on
  // failure. After a successful delete it keeps its value.
  if (!dtv_channel_open(chan) || files_hooks().DTV_Delrec_File(chan, record) != 0) USRnput(2, -1);
}

// Shared path of the three text calls. The length is checked before the channel, so a text that is
// too long gives kErrRecordLength even on a closed channel.
void dtv_text(int max, int (*call)(int, const char*)) {
  if (USRalen(2) > max) uRTERR(kErrRecordLength);
  const int chan = USRnget(1);
  if (!dtv_channel_open(chan)) uRTERR(kErrNotDatabaseChannel);
  // The argument comes with a length, while the library call takes a C string; the copy supplies
  // the closing NUL.
  const std::string text(USRaddr(2), static_cast<std::size_t>(USRalen(2)));
  // A channel that is open but refused by the call as no database channel is passed over silently;
  // other codes are raised.
  if (const int e = call(chan, text.c_str()); e != 0 && e != kErrNotDatabaseChannel) uRTERR(e);
}
void dtv_option() { dtv_text(kOptionMax, files_hooks().DTV_Set_File_Opt); }
void dtv_useaq() { dtv_text(kQueryMax, files_hooks().DTV_Use_AltQuery); }
void dtv_disuseaq() { dtv_text(kQueryMax, files_hooks().DTV_Disuse_AltQuery); }

}  // namespace

// The table must have at least 52 slots, as the highest number here is 51. Slots not named here
// are left alone.
void builtin_table_routines(BuiltinRoutine* t) {
  t[kInquire] = inquire;
  t[kShmRead] = shm_read;
  t[kShmWrite] = shm_write;
  t[kShmSize] = shm_size;
  t[kMtdio] = mtdio;
  t[kIndexExtend] = index_extend;
  t[kIndexCreate] = index_create;
  t[kIndexInit] = index_init;
  t[kDtvGetRec] = dtv_getrec;
  t[kDtvDelRec] = dtv_delrec;
  t[kDtvSetFlOpt] = dtv_option;
  t[kDtvUseAq] = dtv_useaq;
  t[kDtvDisuseAq] = dtv_disuseaq;
}
