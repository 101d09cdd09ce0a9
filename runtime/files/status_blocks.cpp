/*
 * Turns the stat data of a host file into a fixed-layout block of big-endian numbers. The channel
 * calls go through the channel table to a descriptor, the named calls through a path, and both
 * then share the same fillers. The RDOS block is built by two fillers, one for the name and one
 * for sizes and dates, and neither clears the block, so the caller zeroes it first. The AOS filler
 * clears its own block.
 */
#include "files/status_blocks.h"

#include <cstdio>
#include <ctime>
#include <cstring>
#include <string_view>

#include "base/base_state.h"
#include "base/calendar.h"
#include "base/job_state.h"
#include "files/channels.h"
#include "files/descriptor_pool.h"
#include "files/dg_paths.h"
#include "files/large_file.h"
#include "qrt/byte_order.h"

namespace {

constexpr int kBlockBytes = 512;
constexpr int kNameField = 10;
constexpr int kExtensionField = 2;
constexpr uint32_t kRdosSixtyFour = 64;
constexpr uint32_t kAosDirectory = 10, kAosDevice = 20, kAosOther = 64;
constexpr int kBaseYear = 1900;

// The descriptor of an open channel (activated unless it is the terminal),
// -1 for a bad or closed one.
int channel_fd(int chan) {
  if (!uCCB || chan < 0 || chan >= MAX_CHAN || uCCB[chan].fd == -1) return -1;
  return chan == kTermChan ? uCCB[chan].fd : uCCactivate(chan);
}

bool channel_status(int chan, struct stat* st) {
  const int fd = channel_fd(chan);
  return fd >= 0 && LFS_fstat(fd, st) == 0;
}

struct LocalTime {
  int32_t day;
  int hour, minute, second;
};

// tm_year already counts from 1900, the base uJDi expects, while tm_mon counts from 0 and needs
// the 1 added.
LocalTime local_of(time_t t) {
  struct tm tm{};
  localtime_r(&t, &tm);
  return {uJDi(tm.tm_year + year_offset(), tm.tm_mon + 1, tm.tm_mday), tm.tm_hour, tm.tm_min, tm.tm_sec};
}

void put(unsigned char* block, int at, uint32_t value, int n = 2) { uDGstu(value, block + at, n); }

// A day number and its time in two-second units, at offset at.
void put_day_and_time(unsigned char* block, int at, time_t t) {
  // Halving makes the time fit 16 bits: 13:01:05 is 46865 seconds and is stored as 23432, the odd
  // second being lost.
  const LocalTime lt = local_of(t);
  put(block, at, static_cast<uint32_t>(lt.day));
  put(block, at + 2, static_cast<uint32_t>((lt.hour * 3600 + lt.minute * 60 + lt.second) / 2));
}

bool is_separator(char c) { return c == ':' || c == '!' || c == '/'; }

// Cuts longer text at the field width and writes no terminator; bytes after a shorter text keep
// what the caller put there.
void copy_field(unsigned char* field, std::string_view text, int most) {
  const std::size_t n = text.size() < static_cast<std::size_t>(most) ? text.size() : static_cast<std::size_t>(most);
  std::memcpy(field, text.data(), n);
}

}  // namespace

int32_t uJDi(int year, int month, int day) {
  int32_t number = 0;
  DATE_ToJulian(&number, year, month, day, kBaseYear, kJulianOffset, uJulianFlags & ~kJdWindow, uJDWINDOW);
  return number;
}

// Scans backwards twice, first for the extension and then for the start of the last component.
// "A/BC.D" gives extension "D" and name "!BC". The name must not be null, and the block's first 12
// bytes should be zero on entry.
void uRDstat(const char* name, unsigned char* block) {
  const std::string_view s(name);
  std::size_t base_end = s.size();
  for (std::size_t i = s.size(); i-- > 0;) {
    const char c = s[i];
    if (c == '\'') {
      // "... 'LP'": the quoted text alone.
      const std::size_t open = i > 0 ? s.rfind('\'', i - 1) : std::string_view::npos;
      const std::size_t from = open == std::string_view::npos ? 0 : open + 1;
      copy_field(block, s.substr(from, i - from), kNameField);
      return;
    }
    if (c == '.') {
      copy_field(block + kNameField, s.substr(i + 1), kExtensionField);
      base_end = i;
      break;
    }
    // Stopping here keeps a dot in a directory name from being taken for an extension: "A.B:C" has
    // the name "C" and no extension.
    if (is_separator(c)) break;
  }
  std::size_t from = 0;
  for (std::size_t i = base_end; i-- > 0;) {
    if (!is_separator(s[i])) continue;
    // A slash stays in the copied text, so it uses one of the ten bytes and gives "!" a place to
    // overwrite; the other separators are skipped.
    from = s[i] == '/' ? i : i + 1;
    break;
  }
  copy_field(block, s.substr(from, base_end - from), kNameField);
  if (from < base_end && s[from] == '/') block[0] = '!';
}

void uSTdet(const struct stat& st, unsigned char* block) {
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  // A size of 1300 gives 2 blocks and 276 bytes over. The block count is split, its low 16 bits at
  // 16 and the rest at 32.
  const uint64_t blocks = size / kBlockBytes;
  put(block, 12, kRdosSixtyFour);
  put(block, 14, kRdosSixtyFour);
  put(block, 16, static_cast<uint32_t>(blocks & 0xFFFF));
  put(block, 18, static_cast<uint32_t>(size % kBlockBytes));
  put(block, 22, static_cast<uint32_t>(local_of(st.st_atime).day));
  const LocalTime modified = local_of(st.st_mtime);
  put(block, 24, static_cast<uint32_t>(modified.day));
  // The hour goes in the high byte and the minute in the low one: 13:45 is 3373.
  put(block, 26, static_cast<uint32_t>(modified.hour * 256 + modified.minute));
  put(block, 30, kBlockBytes);
  if (LFS_LargeFilesAllowed()) put(block, 32, static_cast<uint32_t>(blocks >> 16), 4);
}

void uSTsbuf(const struct stat& st, unsigned char* block) {
  std::memset(block, 0, kAosBlockBytes);
  // Regular files, pipes and sockets all end up as the last type.
  const uint32_t type = S_ISDIR(st.st_mode)                          ? kAosDirectory
                        : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? kAosDevice
                                                                     : kAosOther;
  put(block, 0, type);
  put(block, 2, 0xFFFFFFFFu, 4);
  put_day_and_time(block, 16, st.st_ctime);
  put_day_and_time(block, 20, st.st_atime);
  put_day_and_time(block, 24, st.st_mtime);
  // The size is split in two 32-bit halves: 5 GiB stores 0x40000000 at 34 and 1 at 42.
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  put(block, 34, static_cast<uint32_t>(size), 4);
  put(block, 38, static_cast<uint32_t>(st.st_ino), 4);
  if (LFS_LargeFilesAllowed()) put(block, 42, static_cast<uint32_t>(size >> 32), 4);
}

int uSTchan(int chan, unsigned char* block) {
  std::memset(block, 0, kRdosBlockBytes);
  struct stat st{};
  // On failure the block is left all zeros.
  if (!channel_status(chan, &st)) return -1;
  uRDstat(uCCB[chan].name, block);
  uSTdet(st, block);
  return 0;
}

int uSTrdos(const char* name, unsigned char* block) {
  std::memset(block, 0, kRdosBlockBytes);
  // The name is filled in before the status query, so a return of -1 still leaves bytes 0 to 11
  // set.
  uRDstat(name, block);
  char host[kDgPathBytes];
  // uHOSTpath works on the buffer in place, hence a copy; a name too long for it is cut.
  std::snprintf(host, sizeof host, "%s", name);
  uHOSTpath(host);
  struct stat st{};
  if (LFS_stat(host, &st) != 0) return -1;
  uSTdet(st, block);
  return 0;
}

int uSTaoschan(int chan, unsigned char* block) {
  std::memset(block, 0, kAosBlockBytes);
  struct stat st{};
  if (!channel_status(chan, &st)) return -1;
  uSTsbuf(st, block);
  return 0;
}

int uSTfname(const char* host_path, unsigned char* block) {
  std::memset(block, 0, kAosBlockBytes);
  struct stat st{};
  if (LFS_stat(host_path, &st) != 0) return -1;
  uSTsbuf(st, block);
  return 0;
}
