/*
 * Works on one index at a time through the shared ixinfo: IB_Prepare reads and unpacks block 0
 * into it, the calls after that map, read, write, allocate and release blocks, and IB_Finish
 * writes block 0 back if it is dirty. New blocks come from the initial area first, then from the
 * delete chain, then from growth of the file. IB_Prepare may turn block re-use on and IB_Finish
 * restores the setting, so the two belong in pairs.
 */
#include "files/index_blocks.h"

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "base/config.h"
#include "files/large_file.h"
#include "qrt/byte_order.h"
#include "qrt/config_access.h"

namespace {
// Whether released blocks are handed out again. IB_Prepare saves the setting and forces it on for
// an index with EX_SIG; IB_Finish puts it back. Only one value is saved, so a second IB_Prepare
// before IB_Finish would save the forced one.
int bbreuse = 0;
int saved_bbreuse = 0;
constexpr int64_t k2G = int64_t{1} << 31;

// Unpacks block 0. Without EX_SIG the extent record reads as zeros, except,
// with re-use on, the delete chain and the serial (chain: the chain words
// and the serial are read).
void unpack_blk0(const unsigned char* b, bool extended, bool chain) {
  IXINFO& x = ixinfo;
  x.elen = static_cast<int>(be_get(b + blk0::kEntryLen, 2));
  x.num_initial = static_cast<uint32_t>(be_get(b + blk0::kNumInitial, 2));
  x.next_initial = static_cast<uint32_t>(be_get(b + blk0::kNextInitial, 2));
  x.root = static_cast<uint32_t>(be_get(b + blk0::kRoot, 2));
  unsigned flags = static_cast<unsigned>(be_get(b + blk0::kFlags, 2));
  x.blksize = (flags & 2) ? 2048 : 512;
  x.dups = flags & 1;
  x.bigisam = x.blksize == 2048 && be_get(b + blk0::kBigMark, 2) == kBigIndexMark;
  // A big index adds a third byte to its block numbers: low word 5 with high byte 1 is block
  // 65541.
  if (x.bigisam) {
    x.num_initial |= uint32_t{b[blk0::kNumInitialHi]} << 16;
    x.next_initial |= uint32_t{b[blk0::kNextInitialHi]} << 16;
    x.root |= uint32_t{b[blk0::kRootHi]} << 16;
  }
  if (chain) {
    const uint32_t head = static_cast<uint32_t>(be_get(b + blk0::kDeleteChain, 4));
    if (head == 1)
      x.delete_chain = static_cast<int64_t>((be_get(b + blk0::kHighDelChain, 4) << 32) |
                                            be_get(b + blk0::kLowDelChain, 4));
    else
      x.delete_chain = head;
    x.serial = static_cast<uint32_t>(be_get(b + blk0::kSerial, 4));
  }
  if (!extended) return;
  x.extent_size = static_cast<int32_t>(be_get(b + blk0::kExtentSize, 4));
  x.num_used = static_cast<int32_t>(be_get(b + blk0::kBlocksUsed, 4));
  x.num_extent = static_cast<int32_t>(be_get(b + blk0::kNumberExtents, 4));
  x.num_indexes = static_cast<int32_t>(be_get(b + blk0::kNumIndexes, 4));
  for (int i = 0; i < kMaxExtents; ++i) {
    x.extent[i] = static_cast<int32_t>(be_get(b + blk0::kExtentList + 4 * i, 4));
    if (x.extent[i] == 0) break;
  }
}

// Fills in only what can change. The other header fields come from the 32 bytes that sync_block0
// copies into the image beforehand, and an index that is not big keeps its num_initial that way.
void pack_blk0(unsigned char* b) {
  const IXINFO& x = ixinfo;
  be_put(b + blk0::kNextInitial, x.next_initial & 0xFFFF, 2);
  be_put(b + blk0::kRoot, x.root & 0xFFFF, 2);
  if (x.bigisam) {
    be_put(b + blk0::kNumInitial, x.num_initial & 0xFFFF, 2);
    b[blk0::kNumInitialHi] = static_cast<unsigned char>(x.num_initial >> 16);
    b[blk0::kNextInitialHi] = static_cast<unsigned char>(x.next_initial >> 16);
    b[blk0::kRootHi] = static_cast<unsigned char>(x.root >> 16);
  }
  if (!x.type && !bbreuse) return;
  if (x.delete_chain < k2G) {
    be_put(b + blk0::kDeleteChain, static_cast<uint64_t>(x.delete_chain), 4);
    be_put(b + blk0::kLowDelChain, 0, 4);
    be_put(b + blk0::kHighDelChain, 0, 4);
  } else {
    be_put(b + blk0::kDeleteChain, 1, 4);
    be_put(b + blk0::kLowDelChain, static_cast<uint64_t>(x.delete_chain) & 0xFFFFFFFFu, 4);
    be_put(b + blk0::kHighDelChain, static_cast<uint64_t>(x.delete_chain) >> 32, 4);
  }
  be_put(b + blk0::kSerial, x.serial, 4);
  if (!x.type) return;
  std::memcpy(b + blk0::kExSig, EX_SIG, 4);
  be_put(b + blk0::kExtentSize, static_cast<uint32_t>(x.extent_size), 4);
  be_put(b + blk0::kBlocksUsed, static_cast<uint32_t>(x.num_used), 4);
  be_put(b + blk0::kNumberExtents, static_cast<uint32_t>(x.num_extent), 4);
  be_put(b + blk0::kNumIndexes, static_cast<uint32_t>(x.num_indexes), 4);
  for (int i = 0; i < kMaxExtents; ++i) {
    be_put(b + blk0::kExtentList + 4 * i, static_cast<uint32_t>(x.extent[i]), 4);
    if (x.extent[i] == 0) break;
  }
}

// Returns where the new area begins. A last sector that starts with CTRL_SIG moves to the new end
// and its old place becomes the start: a 2048-byte file with one, grown by 1000, rounds the growth
// to 1024, returns 1536 and has its control sector at 2560. Without one, a file of 1000 bytes
// gives 1024.
int64_t do_extend(int fd, int64_t bytes) {
  int64_t size = large_file_size(fd);
  if (size < 0) return -1;
  unsigned char ctrl[512];
  bool have_ctrl = false;
  int64_t pos = size;
  if (size > 0 && size % 512 == 0) {
    if (large_file_pread(fd, ctrl, 512, size - 512) != 512) return -1;
    if (std::memcmp(ctrl, CTRL_SIG, 4) == 0) {
      have_ctrl = true;
      pos = size - 512;
    }
  } else if (size % 512) {
    pos = (size + 511) / 512 * 512;
  }
  bytes = (bytes + 511) / 512 * 512;
  if (have_ctrl) {
    if (large_file_pwrite(fd, ctrl, 512, pos + bytes) != 512) return -1;
  } else {
    unsigned char zero = 0;
    if (large_file_pwrite(fd, &zero, 1, pos + bytes - 1) != 1) return -1;
  }
  return pos;
}

// Adds an extent: re-uses a slot left from before, else grows the file.
int ib_add_extent() {
  IXINFO& x = ixinfo;
  if (x.num_extent >= kMaxExtents || x.num_extent < 0 || x.extent_size <= 0) return -1;
  if (x.extent[x.num_extent] == 0) {
    int64_t at = extend_file(x.fd, int64_t{x.extent_size} * x.blksize);
    // Offset 0 is refused since a zero entry in the table means an empty slot.
    if (at <= 0 || at >= (int64_t{1} << 32)) return -1;
    x.extent[x.num_extent] = at;
  }
  ++x.num_extent;
  x.num_used = 0;
  return 0;
}

// Leaves block 0 dirty for a later sync, except on the chain path, which writes it at once. The
// result may be kEndBlock, which IB_Allocate filters out.
int ib_allocate(uint32_t* block) {
  IXINFO& x = ixinfo;
  if (x.next_initial < x.num_initial) {
    *block = x.next_initial++;
    x.dirty = 1;
    return 0;
  }
  if (!x.type && !bbreuse) return -1;
  if (x.delete_chain != 0) {
    unsigned char rec[16] = {};
    if (large_file_pread(x.fd, rec, 16, x.delete_chain) < 6) return -1;
    int64_t next = 0;
    uint32_t b = 0;
    decode_release_record(rec, &next, &b);
    // A chain record that names a block outside the index or not at this
    // offset is damage: refuse rather than hand out a live block.
    if (b == 0 || block_offset(b) != x.delete_chain) return -1;
    x.delete_chain = next;
    ++x.serial;
    *block = b;
    x.dirty = 1;
    // The new chain head goes to disk before the caller overwrites the
    // block's chain record, or a process dying in between would leave the
    // head naming a block that is in use.
    return sync_block0() == 0 ? 0 : -1;
  }
  if (!x.type) return -1;
  // The file grows here and block numbers go on from the index's start, without the extent table.
  // With offset 256, 2048-byte blocks and a file of 8448 bytes, the area starts at 8704 and (8704
  // - 256) / 2048 gives block 4, which lies at 8448, the old end.
  if (x.bigisam && x.offset >= 1 && x.offset <= 511) {
    if (x.extent_size <= 0) return -1;
    int64_t at = extend_file(x.fd, int64_t{x.extent_size} * x.blksize);
    if (at < 0) return -1;
    x.next_initial = static_cast<uint32_t>((at - x.offset) / x.blksize);
    x.num_initial = x.next_initial + static_cast<uint32_t>(x.extent_size);
    *block = x.next_initial++;
    x.dirty = 1;
    return 0;
  }
  // num_used counts the blocks taken from the last extent only. With 100 initial blocks, two
  // extents of 20 and 3 used, the next number is 20 + 100 + 3 = 123, which block_offset turns back
  // into extent 1, position 3.
  if (x.num_extent == 0 || x.num_used >= x.extent_size) {
    if (ib_add_extent() != 0) return -1;
  }
  *block = static_cast<uint32_t>((x.num_extent - 1) * x.extent_size) + x.num_initial +
           static_cast<uint32_t>(x.num_used);
  ++x.num_used;
  x.dirty = 1;
  return 0;
}
}  // namespace

void QRTI_bbreuse(int on) { bbreuse = on ? 1 : 0; }
int reuse_setting() { return bbreuse; }

void read_reuse_setting() {
  QRTI_bbreuse(setting_yes("BBREUSE"));
}

// Reads the three layouts IB_Release writes. A first word of -2 means a 4-byte next offset and a
// 4-byte block, 1 means the next offset in two halves, low half first, and anything else is itself
// the next offset, followed by a 2-byte block number.
void decode_release_record(const unsigned char* rec, int64_t* next, uint32_t* block) {
  int32_t first = static_cast<int32_t>(be_get(rec, 4));
  if (first == -2) {
    *next = static_cast<int64_t>(be_get(rec + 4, 4));
    *block = static_cast<uint32_t>(be_get(rec + 8, 4));
  } else if (first == 1) {
    *next = static_cast<int64_t>((be_get(rec + 8, 4) << 32) | be_get(rec + 4, 4));
    *block = static_cast<uint32_t>(be_get(rec + 12, 4));
  } else {
    *next = static_cast<int64_t>(static_cast<uint32_t>(first));
    *block = static_cast<uint32_t>(be_get(rec + 4, 2));
  }
}

int IB_Prepare(int fd, int64_t start_offset, unsigned char* buffer) {
  // Block 0 from the block cache's copy where it has one, else a positioned
  // read (the seek and the read in one call); copied to buffer when given.
  unsigned char own[512];
  const unsigned char* b = IC_View(fd, start_offset, 512);
  if (!b) {
    unsigned char* into = buffer ? buffer : own;
    if (large_file_pread(fd, into, 512, start_offset) != 512) return -1;
    IC_Store(fd, start_offset, into, 512);
    b = into;
  } else if (buffer) {
    std::memcpy(buffer, b, 512);
    b = buffer;
  }
  ixinfo = IXINFO{};
  std::memcpy(ixinfo.blk0, b, 32);
  saved_bbreuse = bbreuse;
  const bool extended = std::memcmp(b + blk0::kExSig, EX_SIG, 4) == 0;
  const bool chain = extended || bbreuse;
  // The caller's copy has to agree with IXINFO: the extent area is cleared, and with re-use on the
  // chain words and the serial are put back.
  if (!extended && buffer) {
    unsigned char keep[16];
    std::memcpy(keep, buffer + blk0::kDeleteChain, 4);
    std::memcpy(keep + 4, buffer + blk0::kSerial, 4);
    std::memcpy(keep + 8, buffer + blk0::kLowDelChain, 8);
    std::memset(buffer + blk0::kExtent, 0, blk0::kExtentRecordSize);
    if (bbreuse) {
      std::memcpy(buffer + blk0::kDeleteChain, keep, 4);
      std::memcpy(buffer + blk0::kSerial, keep + 4, 4);
      std::memcpy(buffer + blk0::kLowDelChain, keep + 8, 8);
    }
  }
  if (extended) {
    ixinfo.type = 1;
    bbreuse = 1;
  }
  unpack_blk0(b, extended, chain);
  // The extent table holds kMaxExtents offsets: a count beyond it is a
  // damaged block 0, never an index into memory past the table.
  if (ixinfo.num_extent < 0 || ixinfo.num_extent > kMaxExtents) {
    ixinfo = IXINFO{};
    bbreuse = saved_bbreuse;
    return kDamagedBlock0;
  }
  ixinfo.fd = fd;
  ixinfo.offset = start_offset;
  ixinfo.dirty = 0;
  return 0;
}

// The image starts as zeros, so what lies past the first 32 bytes survives only if pack_blk0
// writes it. dirty is cleared only after a full write, so a failed one is tried again at the next
// call.
int sync_block0() {
  if (!ixinfo.dirty) return 0;
  unsigned char image[512] = {};
  std::memcpy(image, ixinfo.blk0, 32);
  pack_blk0(image);
  IC_Writing(ixinfo.fd);
  if (large_file_pwrite(ixinfo.fd, image, 512, ixinfo.offset) != 512) {
    IC_Remove(ixinfo.fd, ixinfo.offset, 512);
    return -1;
  }
  IC_Store(ixinfo.fd, ixinfo.offset, image, 512);
  ixinfo.dirty = 0;
  return 0;
}

int IB_Finish() {
  int r = sync_block0();
  bbreuse = saved_bbreuse;
  return r;
}

uint32_t IB_GetRoot() { return ixinfo.root; }
uint32_t IB_GetSerialStamp() { return ixinfo.serial; }

int IB_NewRoot(uint32_t* block) {
  if (IB_Allocate(block) != 0) return -1;
  ixinfo.root = *block;
  ixinfo.dirty = 1;
  return 0;
}

int set_index_root(uint32_t block) {
  ixinfo.root = block;
  ixinfo.dirty = 1;
  return 0;
}

// Initial blocks lie in a row from the index's start: with offset 0 and 512-byte blocks, block 5
// is at 2560. Numbers past the initial area go through the extent table and are split into extent
// and position.
int64_t block_offset(uint32_t block) {
  const IXINFO& x = ixinfo;
  if (block < x.num_initial || (!x.type && block == x.num_initial && x.next_initial >= x.num_initial))
    return x.offset + int64_t{block} * x.blksize;
  if (!x.type || x.extent_size <= 0) return -1;
  int64_t r = int64_t{block} - x.num_initial;
  int64_t e = r / x.extent_size, s = r % x.extent_size;
  // Extents before the last are full; in the last one only the num_used blocks handed out so far
  // have an offset.
  if (e >= x.num_extent || (e == x.num_extent - 1 && s >= x.num_used)) return -1;
  if (x.extent[e] == 0) return -1;
  return x.extent[e] + s * x.blksize;
}

int IB_Read(uint32_t block, unsigned char* buffer, int n) {
  int64_t at = block_offset(block);
  if (at < 0) return -11;
  size_t len = n < 0 ? static_cast<size_t>(ixinfo.blksize) : static_cast<size_t>(n);
  if (IC_Read(ixinfo.fd, at, buffer, len)) return 0;
  ssize_t r = large_file_pread(ixinfo.fd, buffer, len, at);
  if (r < 0) return -11;
  if (static_cast<size_t>(r) != len) return -10;
  if (n < 0) IC_Store(ixinfo.fd, at, buffer, len);
  return 0;
}

// The caller must read through the returned pointer: buffer is left unfilled when the cache has
// the block.
const unsigned char* IB_View(uint32_t block, unsigned char* buffer) {
  const int64_t at = block_offset(block);
  if (at < 0) return nullptr;
  const auto len = static_cast<size_t>(ixinfo.blksize);
  if (const unsigned char* copy = IC_View(ixinfo.fd, at, len)) return copy;
  if (large_file_pread(ixinfo.fd, buffer, len, at) != static_cast<ssize_t>(len)) return nullptr;
  IC_Store(ixinfo.fd, at, buffer, len);
  return buffer;
}

int IB_Write(uint32_t block, const unsigned char* buffer, int n) {
  int64_t at = block_offset(block);
  if (at < 0) return -11;
  size_t len = n < 0 ? static_cast<size_t>(ixinfo.blksize) : static_cast<size_t>(n);
  // The cache is told before the file changes. After a failed or short write the range is removed
  // from it, as the disk may then hold a mix of old and new bytes.
  IC_Writing(ixinfo.fd);
  ssize_t r = large_file_pwrite(ixinfo.fd, buffer, len, at);
  if (r < 0 || static_cast<size_t>(r) != len) {
    IC_Remove(ixinfo.fd, at, static_cast<int64_t>(len));
    return r < 0 ? -11 : -10;
  }
  if (n < 0) IC_Store(ixinfo.fd, at, buffer, len);
  else IC_Written(ixinfo.fd, at, buffer, len);
  return 0;
}

// Block number 65535 would read as the end mark of a leaf chain, so it is passed over and left
// unused, and a second try takes the next block.
int IB_Allocate(uint32_t* block) {
  for (int tries = 0; tries < 2; ++tries) {
    if (ib_allocate(block) != 0) return -1;
    if (*block != kEndBlock) return 0;
  }
  return -1;
}

// Overwrites the start of the block with a record naming the previous chain head, then makes this
// block the head. Block 7 at offset 3584, released onto an empty chain, gets next 0 and block 7,
// and the head becomes 3584. Block 0 is only marked dirty here.
int IB_Release(uint32_t block) {
  IXINFO& x = ixinfo;
  int64_t at = block_offset(block);
  if (at < 0) return -11;
  unsigned char rec[16] = {};
  size_t n;
  if (!x.bigisam) {
    be_put(rec, static_cast<uint64_t>(x.delete_chain) & 0xFFFFFFFFu, 4);
    be_put(rec + 4, block & 0xFFFF, 2);
    n = 6;
  } else if (x.delete_chain < k2G) {
    be_put(rec, 0xFFFFFFFEu, 4);
    be_put(rec + 4, static_cast<uint64_t>(x.delete_chain), 4);
    be_put(rec + 8, block, 4);
    n = 12;
  } else {
    be_put(rec, 1, 4);
    be_put(rec + 4, static_cast<uint64_t>(x.delete_chain) & 0xFFFFFFFFu, 4);
    be_put(rec + 8, static_cast<uint64_t>(x.delete_chain) >> 32, 4);
    be_put(rec + 12, block, 4);
    n = 16;
  }
  IC_Writing(x.fd);
  IC_Remove(x.fd, at, x.blksize);
  if (large_file_pwrite(x.fd, rec, n, at) != static_cast<ssize_t>(n)) return -11;
  ++x.serial;
  x.delete_chain = at;
  x.dirty = 1;
  return 0;
}

int IB_DeletedBlocks(int n, uint32_t block) {
  if (!bbreuse) return 0;
  if (n < 0) return 1;
  int64_t at = ixinfo.delete_chain;
  for (int i = 0; i < n && at != 0; ++i) {
    if (at / ixinfo.blksize == block) return 1;
    unsigned char rec[16] = {};
    if (large_file_pread(ixinfo.fd, rec, 16, at) < 6) return 1;
    uint32_t b = 0;
    decode_release_record(rec, &at, &b);
  }
  return 0;
}

// An extended index counts as having room, without an attempt to grow. Otherwise blocks left in
// the initial area count first, then chain records until n is reached: with 10 initial blocks, 8
// as the next and n 3, one record must be found.
int IB_Available(int n) {
  const IXINFO& x = ixinfo;
  if (x.type) return 1;
  int64_t have = x.num_initial > x.next_initial ? int64_t{x.num_initial} - x.next_initial : 0;
  if (have >= n) return 1;
  if (!bbreuse) return 0;
  int64_t at = x.delete_chain;
  while (have < n && at != 0) {
    unsigned char rec[16] = {};
    if (large_file_pread(x.fd, rec, 16, at) < 6) return 0;
    uint32_t b = 0;
    int64_t next = 0;
    decode_release_record(rec, &next, &b);
    // A record that points at itself would be counted again and again.
    if (next == at) return 0;
    at = next;
    ++have;
  }
  return have >= n;
}

int uBIG_BLOCKS() { return ixinfo.bigisam; }
void uSetBigIsam() { ixinfo.bigisam = 1; }
void uClrBigIsam() { ixinfo.bigisam = 0; }

int IB_IsExtended(const unsigned char* block0) {
  return std::memcmp(block0 + blk0::kExSig, EX_SIG, 4) == 0;
}
int IB_IsIsamPlus(const unsigned char* block0) {
  return be_get(block0 + blk0::kBigMark, 2) == kBigIndexMark;
}
void IB_QRT_Init_IsamPlus(unsigned char* block0) {
  block0[blk0::kNextInitialHi] = 0;
  block0[blk0::kRootHi] = 0;
}
// Only the counts are zeroed. The extent list stays, so ib_add_extent can take the old areas again
// before it grows the file.
void IB_QRT_Init_EFS(unsigned char* block0) {
  be_put(block0 + blk0::kBlocksUsed, 0, 4);
  be_put(block0 + blk0::kNumberExtents, 0, 4);
}

// The size is measured inside the lock, so two processes cannot be given the same area. The lock
// applies from the file position, hence the seek to 0 before the lock and again before the unlock;
// the position is left at 0.
int64_t extend_file(int fd, int64_t bytes) {
  IC_Writing(fd);
  if (LFS_lseek(fd, 0, SEEK_SET) < 0) return -1;
  if (LFS_lockf(fd, F_LOCK, 1) != 0) return -1;
  int64_t at = do_extend(fd, bytes);
  LFS_lseek(fd, 0, SEEK_SET);
  LFS_lockf(fd, F_ULOCK, 1);
  IC_Close_cache(fd);
  return at;
}
