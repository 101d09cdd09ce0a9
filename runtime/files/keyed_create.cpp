/*
 * Lays down the empty on-disk form of key files and data files. QRTI_Init opens the file and
 * writes in sequence from start: block 0 and a root for an index, or record 0 for a data file; it
 * hands back the open descriptor. The IB_ routines work on a descriptor that is already open and
 * use positioned transfers. IB_IndexCreate must come before IB_IndexInit, which fills in the
 * fields that depend on the key length. IB_ExtendIndex and IB_FlagIsam stamp extent data into a
 * block 0 that is already there.
 */
#include "files/keyed_create.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "files/index_blocks.h"
#include "files/large_file.h"
#include "qrt/byte_order.h"

namespace {
constexpr int64_t kMaxSmallBlocks = 65535;
constexpr int64_t kMaxBigBlocks = 16777214;

// Entry counts come from this figure, not from the block size: a 10-byte key makes a 14-byte
// entry, and 508 / 14 gives 36 entries in a 512-byte block.
int usable(int bs) { return bs == 2048 ? 2040 : 508; }

// A fresh root: all 0xFF but for an entry count of 1.
void fresh_root(unsigned char* b, int bs) {
  std::memset(b, 0xFF, static_cast<size_t>(bs));
  be_put(b, 1, 2);
}

}  // namespace

// Repeats short and interrupted writes until all n bytes are out. The codes are positive (7, 8 or
// 11), and QRTI_Init negates them so that they cannot be taken for a descriptor.
int CheckWrite(int fd, const unsigned char* buffer, int n) {
  int done = 0;
  while (done < n) {
    ssize_t r = ::write(fd, buffer + done, static_cast<size_t>(n - done));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return errno == EBADF ? 7 : errno == EFBIG ? 11 : 8;
    if (r == 0) return 11;
    done += static_cast<int>(r);
  }
  return 0;
}

// Returns the open descriptor, or a negative code after closing it. A type other than i, j, d or
// u, in either case, is only opened and positioned at start.
int QRTI_Init(const char* path, int flags, int mode, int64_t start, char type, int length,
              int64_t count, void* opener_arg, int64_t extra, QrtiOpener opener, int full_header) {
  unsigned char work[2048];
  int fd = (full_header && opener) ? opener(path, flags, mode, 1, opener_arg, work)
                                   : LFS_open(path, flags, mode);
  if (fd < 0) return errno == EACCES ? -5 : -6;
  if (LFS_lseek(fd, start, SEEK_SET) < 0) {
    ::close(fd);
    return -8;
  }
  // Jobs holding copies of the file's blocks must read it again.
  IC_Changed(fd);
  char t = static_cast<char>(type | 0x20);
  if (t == 'i' || t == 'j') {
    int bs = 512, fl = 0, klen = length;
    int64_t blocks = count + extra * 100;
    // Block 0 and the root both exist from the start, so the count is never below 2.
    if (blocks < 2) blocks = 2;
    bool big = false;
    // The block count has a 16-bit field. A larger count moves to 2048-byte blocks, four to one:
    // 100000 small blocks become 25000.
    if (blocks > kMaxSmallBlocks) {
      blocks = (blocks + 3) / 4;
      bs = 2048;
      fl = 2;
      // An index with duplicates has entries two bytes longer, but only in 2048-byte blocks;
      // IB_IndexInit keeps the same rule.
      if (t == 'j') klen += 2;
      // Still too many for 16 bits, so a third byte is used: 400000 small blocks become 100000,
      // stored as 34464 in the low field and 1 in the high byte.
      if (blocks > kMaxSmallBlocks) {
        if (blocks > kMaxBigBlocks + 1) blocks = kMaxBigBlocks;
        big = true;
      }
    }
    std::vector<unsigned char> b(static_cast<size_t>(bs), 0);
    int elen = klen + 4;
    be_put(&b[blk0::kEntryLen], static_cast<uint64_t>(elen), 2);
    be_put(&b[blk0::kPerBlock], static_cast<uint64_t>(usable(bs) / elen), 2);
    be_put(&b[blk0::kNumInitial], static_cast<uint64_t>(blocks) & 0xFFFF, 2);
    be_put(&b[blk0::kNextInitial], 2, 2);
    be_put(&b[blk0::kRoot], 1, 2);
    be_put(&b[blk0::kHalf], static_cast<uint64_t>((usable(bs) / 2) / elen), 2);
    be_put(&b[blk0::kFlags], static_cast<uint64_t>(fl | (t == 'j' ? 1 : 0)), 2);
    if (big) {
      be_put(&b[blk0::kBigMark], kBigIndexMark, 2);
      b[blk0::kNumInitialHi] = static_cast<unsigned char>(blocks >> 16);
    }
    std::memcpy(&b[blk0::kPattern], i_pattern, 4);
    int r = CheckWrite(fd, b.data(), bs);
    if (r == 0) {
      // The buffer is reused for the root, which lands right behind block 0 because the first
      // write moved the file position.
      fresh_root(b.data(), bs);
      r = CheckWrite(fd, b.data(), bs);
    }
    if (r != 0) {
      ::close(fd);
      return -r;
    }
    return fd;
  }
  if (t == 'd' || t == 'u') {
    // At least 512 bytes, so the header fields exist in the buffer even when the record is
    // shorter.
    std::vector<unsigned char> b(static_cast<size_t>(length > 512 ? length : 512), 0);
    be_put(&b[0], 0xFFFE, 2);
    // This is the -1 that QRTI_Getrec_LFSEx reads as an empty chain; the zeros behind it start its
    // last-used and active counts.
    be_put(&b[2], 0xFFFFFFFFu, 4);
    int n = length;
    if (full_header) {
      // Each unit of extra stands for 51200 bytes: extra 2 with 100-byte records adds 1024
      // records.
      int64_t initial = count + (length > 0 ? (extra * 51200) / length : 0);
      be_put(&b[14], static_cast<uint64_t>(initial), 4);
      be_put(&b[18], static_cast<uint64_t>(length), 2);
      std::memcpy(&b[20], t == 'd' ? ln_pattern : u_pattern, 4);
      n = 512;
    }
    int r = n > 0 ? CheckWrite(fd, b.data(), n) : 0;
    if (r != 0) {
      ::close(fd);
      return -r;
    }
  }
  return fd;
}

int IB_IndexCreate(int fd, int indexes, int bs, int extent_size, unsigned char*) {
  if (bs != 512 && bs != 2048) return -1;
  std::vector<unsigned char> b(static_cast<size_t>(bs));
  IC_Changed(fd);
  for (int i = 0; i < indexes; ++i) {
    std::fill(b.begin(), b.end(), 0);
    std::memcpy(&b[blk0::kExSig], EX_SIG, 4);
    be_put(&b[blk0::kExtentSize], static_cast<uint32_t>(extent_size), 4);
    if (bs == 2048) {
      be_put(&b[blk0::kFlags], 2, 2);
      be_put(&b[blk0::kBigMark], kBigIndexMark, 2);
    }
    be_put(&b[blk0::kNumInitial], 2, 2);
    be_put(&b[blk0::kNextInitial], 2, 2);
    be_put(&b[blk0::kRoot], 1, 2);
    // Each index owns two adjacent blocks, its block 0 and its root; with 2048-byte blocks the
    // third index starts at 8192.
    int64_t at = int64_t{i} * 2 * bs;
    if (large_file_pwrite(fd, b.data(), static_cast<size_t>(bs), at) != bs) return 5;
    fresh_root(b.data(), bs);
    if (large_file_pwrite(fd, b.data(), static_cast<size_t>(bs), at + bs) != bs) return 5;
  }
  return 0;
}

// Indexes count from 1. The block size is taken from the first index's flags and holds for all of
// them.
int64_t IB_IndexnoOffset(int fd, int index, int* block_size) {
  unsigned char h[14];
  if (large_file_pread(fd, h, 14, 0) != 14) return -1;
  *block_size = (be_get(h + blk0::kFlags, 2) & 2) ? 2048 : 512;
  return int64_t{index - 1} * 2 * *block_size;
}

int IB_IndexInit(int fd, int index, int key_length, int duplicates, unsigned char*) {
  int bs = 512;
  int64_t at = IB_IndexnoOffset(fd, index, &bs);
  if (at < 0) return -1;
  unsigned char b[512];
  // The fields changed here lie in the first 512 bytes, so a 2048-byte block needs no more than
  // that read and written back.
  if (large_file_pread(fd, b, 512, at) != 512) return 1;
  int elen = key_length + 4 + ((duplicates && bs == 2048) ? 2 : 0);
  be_put(b + blk0::kEntryLen, static_cast<uint64_t>(elen), 2);
  be_put(b + blk0::kPerBlock, static_cast<uint64_t>(usable(bs) / elen), 2);
  be_put(b + blk0::kHalf, static_cast<uint64_t>((usable(bs) / 2) / elen), 2);
  be_put(b + blk0::kFlags, static_cast<uint64_t>((bs == 2048 ? 2 : 0) | (duplicates ? 1 : 0)), 2);
  IC_Changed(fd);
  if (large_file_pwrite(fd, b, 512, at) != 512) return 5;
  return 0;
}

// A new_length of -1 keeps the file's size. The file grows before block 0 is marked, so a failed
// growth leaves the index unmarked.
int IB_ExtendIndex(int fd, int64_t start, int extent_size, int64_t new_length) {
  int64_t size = large_file_size(fd);
  if (size < 0) return 1;
  if (new_length != -1 && new_length < size) return 1;
  unsigned char b[512];
  if (large_file_pread(fd, b, 512, start) != 512) return 3;
  uint32_t num_initial = static_cast<uint32_t>(be_get(b + blk0::kNumInitial, 2));
  uint32_t next_initial = static_cast<uint32_t>(be_get(b + blk0::kNextInitial, 2));
  if (next_initial > num_initial) return 4;
  if (IB_IsExtended(b)) return 6;
  if (new_length != -1) {
    // Rounded up to whole 512-byte units: 1000 becomes 1024.
    int64_t want = (new_length + 511) / 512 * 512;
    if (want > size && extend_file(fd, want - size) < 0) return 2;
  }
  std::memset(b + blk0::kExtent, 0, 512 - blk0::kExtent);
  std::memcpy(b + blk0::kExSig, EX_SIG, 4);
  be_put(b + blk0::kExtentSize, static_cast<uint32_t>(extent_size), 4);
  IC_Changed(fd);
  if (large_file_pwrite(fd, b, 512, start) != 512) return 5;
  return 0;
}

int IB_FlagIsam(int fd, int64_t start, int extent_size) {
  unsigned char b[512];
  if (large_file_pread(fd, b, 512, start) != 512) return -1;
  int64_t num_initial = static_cast<int64_t>(be_get(b + blk0::kNumInitial, 2));
  int bs = (be_get(b + blk0::kFlags, 2) & 2) ? 2048 : 512;
  // A negative size asks for a tenth of the initial blocks, with a floor of 4: 30 blocks give 3,
  // raised to 4.
  if (extent_size < 0) extent_size = static_cast<int>(num_initial / 10);
  if (extent_size < 4) extent_size = 4;
  std::memcpy(b + blk0::kExSig, EX_SIG, 4);
  be_put(b + blk0::kExtentSize, static_cast<uint32_t>(extent_size), 4);
  IC_Changed(fd);
  if (large_file_pwrite(fd, b, 512, start) != 512) return -1;
  unsigned char zero = 0;
  // Writing the last byte of the last initial block brings the file to its full length; with 100
  // blocks of 512 that is start + 51199.
  if (large_file_pwrite(fd, &zero, 1, start + bs * num_initial - 1) != 1) return -1;
  return 0;
}
