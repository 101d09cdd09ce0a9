// The Calbrix file control block, CHECK, CREATE, FCB, INIT and SETMREC.
#include "packages/calbrix/calbrix_fcb.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "base/base_state.h"
#include "base/calendar.h"
#include "base/config.h"
#include "base/errors.h"
#include "base/job_state.h"
#include "files/channels.h"
#include "files/descriptor_pool.h"
#include "files/dg_paths.h"
#include "files/file_links.h"
#include "files/index_blocks.h"
#include "files/keyed_create.h"
#include "files/large_file.h"
#include "interp/cram.h"
#include "packages/calbrix/calbrix_files.h"
#include "packages/calbrix/calbrix_mode.h"
#include "qrt/byte_order.h"
#include "qrt/usr_interface.h"
#include "store/program_search.h"

namespace {

constexpr int kNameChars = 12;
constexpr int kPackedName = 8;
constexpr int kHeaderBytes = 20;
constexpr int kBlockBytes = 512;
constexpr int kBigBlock = 2048;
constexpr int kBigMark = 12345;
constexpr int kRFileLimit = 7786;
constexpr int kRSizeMax = 65534;
constexpr int kCheckNameMax = 334;
constexpr int kCreateNameMax = 80;
constexpr const char* kFcbPunctuation = " @._";

// Byte k counted from the low end, so byte_of(0x12345678, 3) is 0x12.
unsigned char byte_of(uint64_t v, int k) { return static_cast<unsigned char>(v >> (8 * k)); }

// The name packed with the block's own punctuation, the job's kept.
void pack_name(const char* name, unsigned char* out) {
  // Zero-filled, so a short name is padded with zeros; characters after the twelfth are dropped.
  unsigned char upper[kNameChars] = {};
  for (int i = 0; i < kNameChars && name[i]; ++i)
    upper[i] = static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(name[i])));
  char kept[4];
  // uCRAM works with the job's current punctuation set, so the set is swapped for the call and
  // must be put back before the program packs anything else.
  uCRMget(kept, 4);
  uCRMset(kFcbPunctuation, 4);
  uCRAM(out, kPackedName, upper, kNameChars);
  uCRMset(kept, 4);
}

// The part of a path after its last '/'.
std::string last_component(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The type letter of a file by its first 24 bytes (CHECK's rule).
int type_of(int fd) {
  unsigned char h[24];
  // A file shorter than 24 bytes cannot carry a pattern and counts as text.
  if (large_file_pread(fd, h, sizeof h, 0) != static_cast<ssize_t>(sizeof h)) return 'T';
  if (std::memcmp(h + 20, l_pattern, 4) == 0 || std::memcmp(h + 20, ln_pattern, 4) == 0) return 'D';
  if (std::memcmp(h + 20, i_pattern, 4) == 0) return (h[13] & 1) ? 'J' : 'I';
  if (std::memcmp(h + 20, u_pattern, 4) == 0) return 'U';
  // The first two bytes decide, high byte first: 00 80 is 128 and gives R, while the letters AB
  // are 16706 and give T.
  return static_cast<int>(be_get(h, 2)) < kRFileLimit ? 'R' : 'T';
}

// The host path of a dialect name: a name starting with '/' as it stands
// while BBCLBXPATH is off, otherwise through the channel layer's path rules.
bool host_path_of(const std::string& name, std::string* host) {
  if (name.empty()) return false;
  if (name[0] == '/' && !setting_yes("BBCLBXPATH")) {
    *host = name;
    return true;
  }
  char h[kDgPathBytes];
  if (uOPENhost_path(name.c_str(), h, sizeof h) != 0) return false;
  *host = h;
  return true;
}

// Fits LFS_open to the callback shape QRTI_Init takes; the last three arguments are ignored.
int open_for_create(const char* path, int flags, int mode, int, void*, void*) { return LFS_open(path, flags, mode); }

// The room of string argument n as a place to write to.
int room_of(int n) { return USRsout(n); }

// Copies without a size test, so the caller must first have seen room_of give at least kFcbLen.
// USRsfix then makes a whole string variable exactly kFcbLen long.
void put_fcb(int n, const unsigned char* fcb) {
  std::memcpy(USRaddr(n), fcb, kFcbLen);
  USRsfix(n, kFcbLen);
}

// CHECK name, fcb$.
void check() {
  uUSRachk("exs");
  char given[kCheckNameMax + 1];
  USRstr(1, given, sizeof given);
  std::string name = given;
  char sep = '.';
  if (setting_yes("BBCLBXPATH")) {
    int end = 0;
    uCXvalidatepath(&end, given, static_cast<int>(std::strlen(given)), &sep);
    // Drops a leading '!' and whatever follows the end that the path check reported.
    name.assign(given + (given[0] == '!' ? 1 : 0), given + end);
  }
  // An fcb$ that is too small gives the same error as a missing file.
  if (room_of(2) < kFcbLen) uCXerror(cx::kNotFound);
  std::string host;
  int fd = host_path_of(name, &host) ? LFS_open(host.c_str(), O_RDONLY, 0) : -1;
  // When the name does not open as it stands, the case-changed name goes through the program
  // search, which leaves the path it found in the string.
  if (fd < 0) {
    char folded[kDgPathBytes];
    std::snprintf(folded, sizeof folded, "%s", name.c_str());
    uCHGCASE(folded);
    std::string found = folded;
    if (uSEAget(&found) != 0) uCXerror(cx::kNotFound);
    host = found;
    fd = LFS_open(host.c_str(), O_RDONLY, 0);
    if (fd < 0) uCXerror(cx::kNotFound);
  }
  // Closes the descriptor on return and also when an error unwinds from here on.
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  struct stat st {};
  if (LFS_fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) uCXerror(cx::kNotFound);
  // With BBCLBXPATH off, A/B is stored as B, but /A/B keeps its whole path, of which pack_name
  // takes the first 12 characters.
  const bool strip = setting_yes("BBCLBXPATH") ? sep == '/' : name[0] != '/';
  const std::string stored = strip ? last_component(std::string(given)) : name;
  unsigned char fcb[kFcbLen];
  calbrix_build_fcb(fd, stored.c_str(), type_of(fd), fcb);
  USRsout(2);
  put_fcb(2, fcb);
  if (setting_is("BBCHECKPATH", 'Y') || setting_is("BBCHECKPATH", 'y')) {
    // The path found goes back into the name only when that argument is a whole string variable
    // with more room than the path needs; otherwise the name stays unchanged.
    if (USRatype(1) == kArgStringVar && static_cast<int>(host.size()) < room_of(1)) {
      std::memcpy(USRaddr(1), host.data(), host.size());
      USRsfix(1, static_cast<int>(host.size()));
    }
  }
}

// CREATE name$, fcb$, type$, size, count [, extra].
void create() {
  // Six letters cover argument 0 and the five required ones; the optional extra is read only when
  // USRnarg shows it was given.
  uUSRachk("exsxee");
  char name[kCreateNameMax + 1];
  USRstr(1, name, sizeof name);
  char type_text[2] = {};
  // Two bytes of room keep just the first character of the type.
  USRstr(3, type_text, sizeof type_text);
  const char type = type_text[0];
  const int size = USRnget(4);
  const int64_t count = USRngetLFS(5);
  const int64_t extra = USRnarg() >= 6 ? USRngetLFS(6) : 0;
  std::string host;
  if (!host_path_of(name, &host)) uCXerror(cx::kNotFound);
  struct stat st {};
  if (LFS_stat(host.c_str(), &st) == 0) uCXerror(cx::kExists);
  // O_EXCL still refuses a file that appears after the stat above; the -6 result then gives the
  // same error as that test.
  const int fd = QRTI_Init(host.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666, 0, type, size, count, nullptr, extra,
                           open_for_create, 1);
  if (fd == -5) uCXerror(cx::kNoAccess);
  if (fd == -6) uCXerror(cx::kExists);
  // Other failures come back as a negated system error number.
  if (fd < 0) uRTERR(ConvertIOErr(-fd));
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  unsigned char fcb[kFcbLen];
  calbrix_build_fcb(fd, last_component(host).c_str(), std::toupper(static_cast<unsigned char>(type)), fcb);
  if (room_of(2) < kFcbLen) uRTERR(kErrSubscript);
  put_fcb(2, fcb);
}

// FCB fcb$, chan.
void fcb_routine() {
  uUSRachk("ese");
  // Taking the room first also readies the argument for the copy and the length that put_fcb sets.
  if (room_of(1) < kFcbLen) uRTERR(kErrSubscript);
  unsigned char fcb[kFcbLen];
  uCXgetfcb(USRnget(2), fcb);
  put_fcb(1, fcb);
}

// Writes bytes at a position of the channel's descriptor by the channel
// write procedure (its errors: 47, -152, 9138, the offline recovery).
void write_at(int* fd, int64_t at, const unsigned char* data, size_t n) {
  if (LFS_lseek(*fd, at, SEEK_SET) < 0) uRTERR(kErrShortWrite);
  channel_write(fd, data, n);
}

// INIT chan, last, chain [, active].
void init_routine() {
  uUSRachk("eeee");
  const int chan = USRnget(1);
  (void)uCHKCH(chan);
  // The last decimal digit of kind is the mode, so kind 14 is mode 4 and is refused.
  const int mode = uCCB[chan].kind % 10;
  if (mode == 3 || mode == 4 || mode == 5) uCXerror(cx::kSharedInit);
  int fd = uCCactivate(chan);
  if (fd < 0) uCHKCH(chan);
  // The writes below move the channel's file position, so it is saved here and put back at the
  // end.
  int64_t kept = LFS_lseek(fd, 0, SEEK_CUR);
  const int type = uCXftype(chan);
  if (type == 'D') {
    // The first 14 bytes are read so that bytes 0 and 1 go back as they were; the other three
    // fields are replaced.
    unsigned char h[14] = {};
    (void)large_file_pread(fd, h, sizeof h, 0);
    const int64_t chain = USRngetLFS(3);
    // No chain is stored as -1, which calbrix_build_fcb turns back into 0.
    be_put(h + 2, static_cast<uint64_t>(chain == 0 ? -1 : chain), 4);
    be_put(h + 6, static_cast<uint64_t>(USRngetLFS(2)), 4);
    be_put(h + 10, static_cast<uint64_t>(USRnarg() >= 4 ? USRngetLFS(4) : 0), 4);
    write_at(&fd, 0, h, sizeof h);
  } else if (type == 'I' || type == 'J') {
    unsigned char b[kBlockBytes] = {};
    (void)large_file_pread(fd, b, sizeof b, 0);
    if (IB_IsExtended(b)) IB_QRT_Init_EFS(b);
    if (IB_IsIsamPlus(b)) IB_QRT_Init_IsamPlus(b);
    // The word at 6 is the next block number. calbrix_build_fcb reports last as one less, so a
    // plain index shows 1 after INIT.
    be_put(b + 6, 2, 2);
    be_put(b + 8, 1, 2);
    write_at(&fd, 0, b, sizeof b);
    // Block 1 starts one block size into the file, at byte 2048 when bit 2 of the flags is set and
    // at 512 otherwise.
    const int size = (be_get(b + 12, 2) & 2) ? kBigBlock : kBlockBytes;
    std::vector<unsigned char> one(static_cast<size_t>(size), 0xFF);
    be_put(one.data(), 1, 2);
    write_at(&fd, size, one.data(), one.size());
  } else if (type == 'T' && rIRTxtInit) {
    char host[kDgPathBytes];
    if (uOPENhost_path(uCCB[chan].name, host, sizeof host) != 0) uCXerror(cx::kTruncateFailed);
    const int t = LFS_open(host, O_RDWR | O_TRUNC, 0);
    if (t < 0) uCXerror(cx::kTruncateFailed);
    close(t);
    // The old position would lie beyond the end of the emptied file.
    kept = 0;
  }
  (void)LFS_lseek(fd, kept, SEEK_SET);
}

}  // namespace

int32_t tojul(int64_t time) {
  const time_t t = static_cast<time_t>(time);
  // The day is taken in local time, and a time that cannot be converted gives 0.
  struct tm local {};
  if (!localtime_r(&t, &local)) return 0;
  int32_t day = 0;
  (void)DATE_ToJulian(&day, local.tm_year + year_offset(), local.tm_mon + 1, local.tm_mday, 1900, kJulianOffset,
                      uJulianFlags & ~kJdWindow, 0);
  return day;
}

// Multi-byte numbers go into the block low byte first, although the file headers they come from
// hold them high byte first.
void calbrix_build_fcb(int fd, const char* name, int type, unsigned char* fcb) {
  std::memset(fcb, 0, kFcbLen);
  pack_name(name, fcb);
  fcb[12] = static_cast<unsigned char>(type);
  struct stat st {};
  (void)LFS_fstat(fd, &st);
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  // Only full 512-byte blocks count, so 1300 bytes give 2.
  const uint64_t blocks = static_cast<uint64_t>(static_cast<int64_t>(st.st_size) / kBlockBytes);
  le_put(fcb + 15, static_cast<uint64_t>(st.st_ino), 3);
  le_put(fcb + 18, blocks, 3);
  uint64_t capacity = 0, last = 0, chain = 0, active = 0;
  unsigned char h[kHeaderBytes] = {};
  // If the header cannot be read in full, capacity, last, chain and active stay 0.
  const bool have = large_file_pread(fd, h, sizeof h, 0) == static_cast<ssize_t>(sizeof h);
  if (have && (type == 'D' || type == 'U')) {
    capacity = be_get(h + 14, 4);
    last = be_get(h + 6, 4);
    le_put(fcb + 24, be_get(h + 18, 2), 2);
    const int64_t c = static_cast<int32_t>(be_get(h + 2, 4));
    chain = c == -1 ? 0 : static_cast<uint64_t>(c);
    active = be_get(h + 10, 4);
  } else if (have && (type == 'I' || type == 'J')) {
    // With the mark present, byte 16 extends the capacity to 24 bits: a word of 5 and a byte of 1
    // make 65541. Byte 17 does the same for the next block.
    const bool third = be_get(h + 14, 2) == kBigMark;
    capacity = be_get(h + 4, 2) + (third ? static_cast<uint64_t>(h[16]) << 16 : 0);
    const uint64_t next = be_get(h + 6, 2) + (third ? static_cast<uint64_t>(h[17]) << 16 : 0);
    // The test keeps an unsigned 0 from wrapping to a huge number.
    last = next > 0 ? next - 1 : 0;
    const int flags = h[13];
    if (flags > 1) {
      // Flags above 1 mean 2048-byte blocks, and the control block counts in 512-byte ones, so 10
      // blocks become 40.
      capacity *= 4;
      last *= 4;
    }
    // A first word of 16 gives a key length of 12, or 10 when the flags are above 2.
    int keylen = static_cast<int>(be_get(h, 2)) - 4;
    if (flags > 2) keylen -= 2;
    le_put(fcb + 24, kBlockBytes, 2);
    le_put(fcb + 26, static_cast<uint64_t>(keylen), 2);
  }
  le_put(fcb + 21, capacity, 3);
  le_put(fcb + 28, static_cast<uint64_t>(tojul(st.st_ctime)), 2);
  le_put(fcb + 30, last, 3);
  le_put(fcb + 33, chain, 3);
  le_put(fcb + 37, size, 4);
  if (type == 'R') {
    // Must follow the size, since byte 37 is shared. For 300 bytes (hex 012C) byte 36 becomes 01
    // and byte 37 stays 2C; only a size above 65534 changes byte 37.
    const uint64_t r = std::min<uint64_t>(size, kRSizeMax);
    fcb[36] = static_cast<unsigned char>(r >> 8);
    fcb[37] = static_cast<unsigned char>(r);
  }
  le_put(fcb + 47, active, 3);
  le_put(fcb + 50, static_cast<uint64_t>(tojul(st.st_mtime)), 2);
  // The three-byte fields above lose everything over 24 bits, and the size everything over 32; the
  // upper parts go here.
  if (LFS_LargeFilesAllowed()) {
    fcb[69] = byte_of(blocks, 3);
    fcb[70] = byte_of(blocks, 4);
    fcb[71] = byte_of(blocks, 5);
    fcb[72] = byte_of(capacity, 3);
    fcb[73] = byte_of(last, 3);
    fcb[74] = byte_of(chain, 3);
    le_put(fcb + 75, size >> 32, 4);
    fcb[79] = byte_of(active, 3);
  }
}

void uCXgetfcb(int chan, unsigned char* fcb) {
  const CxFile& f = cx_file(chan);
  const int fd = uCCactivate(chan);
  if (fd < 0) uCHKCH(chan);
  // One byte longer than the name and zero-filled, so a name that fills base_name still ends in a
  // zero.
  char name[kBaseNameLen + 1] = {};
  std::memcpy(name, f.base_name, kBaseNameLen);
  calbrix_build_fcb(fd, name, f.type, fcb);
}

void uCXset_max_rec() {
  // Outside this mode the call does nothing, not even check its arguments.
  if (!is_CLBX) return;
  uUSRachk("eee");
  const int64_t value = USRngetLFS(1);
  const int chan = USRnget(2);
  (void)uCHKCH(chan);
  const int fd = uCCactivate(chan);
  if (value < 1 || value > 0x7FFFFFFF) uRTERR(kErrRecordRange);
  const int type = uCXftype(chan);
  if (type == 'D' || type == 'U') {
    unsigned char w[4] = {};
    (void)large_file_pread(fd, w, 4, 14);
    // The limit may be kept or raised but not lowered. These are the four bytes that
    // calbrix_build_fcb reads as the capacity.
    if (value < static_cast<int64_t>(be_get(w, 4))) uRTERR(kErrRecordRange);
    be_put(w, static_cast<uint64_t>(value), 4);
    if (large_file_pwrite(fd, w, 4, 14) != 4) uRTERR(kErrShortWrite);
    // The open channel's own copy has to follow the header.
    cx_file(chan).last_rec = static_cast<int32_t>(value);
  } else if (type == 'I' || type == 'J') {
    unsigned char w[2] = {};
    (void)large_file_pread(fd, w, 2, 4);
    // Index files hold this limit in a 16-bit word at 4, hence the tighter upper bound.
    if (value > 65535 || value < static_cast<int64_t>(be_get(w, 2))) uRTERR(kErrRecordRange);
    be_put(w, static_cast<uint64_t>(value), 2);
    if (large_file_pwrite(fd, w, 2, 4) != 2) uRTERR(kErrShortWrite);
  }
}

void calbrix_fcb_routines(CalbrixRoutine* t) {
  t[3] = check;
  t[8] = create;
  t[19] = init_routine;
  t[76] = fcb_routine;
}
