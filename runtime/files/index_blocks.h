// Index block manager: block 0 of one index unpacked into IXINFO, block
// numbers turned into file offsets (initial area and up to 64 extents), node
// blocks allocated and released through a delete chain, files grown at their
// end, and block 0 written back when it changed. All fields big-endian.
#pragma once
#include <cstdint>

// The block cache behind IB_Prepare, IB_Read and the writes (IC_ calls).
#include "files/block_cache.h"

constexpr unsigned char i_pattern[4] = {0xAB, 0xCD, 0xEF, 0x01};
constexpr unsigned char l_pattern[4] = {0xAB, 0xCD, 0xEF, 0x00};
constexpr unsigned char u_pattern[4] = {0xAB, 0xCD, 0xEF, 0x02};
constexpr unsigned char ln_pattern[4] = {0xAB, 0xCD, 0xEF, 0x03};
constexpr unsigned char EX_SIG[4] = {0x93, 0x24, 0xC0, 0xB9};
constexpr unsigned char CTRL_SIG[4] = {0xA5, 0xE1, 0x84, 0x90};

constexpr uint32_t kEndBlock = 65535;  // end mark of the leaf chain
constexpr int kMaxExtents = 64;
constexpr int kBigIndexMark = 12345;

// Offsets within block 0.
namespace blk0 {
constexpr int kEntryLen = 0, kPerBlock = 2, kNumInitial = 4, kNextInitial = 6, kRoot = 8,
              kHalf = 10, kFlags = 12, kBigMark = 14, kNumInitialHi = 16, kNextInitialHi = 17,
              kRootHi = 18, kPattern = 20;
constexpr int kExtent = 128;  // the extent record, 292 bytes
constexpr int kExSig = 128, kDeleteChain = 132, kExtentSize = 136, kBlocksUsed = 140,
              kNumberExtents = 144, kExtentList = 148, kSerial = 404, kNumIndexes = 408,
              kLowDelChain = 412, kHighDelChain = 416;
constexpr int kExtentRecordSize = 292;
}  // namespace blk0

struct IXINFO {
  int type = 0;  // 1 when block 0 carries EX_SIG
  int fd = -1;
  unsigned char blk0[32] = {};
  int dirty = 0;
  int64_t offset = 0;
  int elen = 0;
  int blksize = 512;
  int dups = 0;
  int bigisam = 0;
  uint32_t root = 0;
  uint32_t num_initial = 0, next_initial = 0;
  int64_t delete_chain = 0;
  int32_t extent_size = 0, num_used = 0, num_extent = 0;
  int64_t extent[kMaxExtents] = {};
  uint32_t serial = 0;
  int32_t num_indexes = 0;
};

void QRTI_bbreuse(int on);
// Sets the re-use switch from BBREUSE ("Y" turns it on).
void read_reuse_setting();
int reuse_setting();

// 0, -1 when block 0 cannot be read, kDamagedBlock0 when its extent count
// lies outside 0 to kMaxExtents.
constexpr int kDamagedBlock0 = -2;
// buffer (512 bytes) receives block 0 as unpacked (without EX_SIG its extent
// record cleared, as above); nullptr when the caller needs only IXINFO.
int IB_Prepare(int fd, int64_t start_offset, unsigned char* buffer);
int IB_Finish();
// Writes block 0 now when dirty, so that an allocation is on disk before any
// block that points at the new block.
int sync_block0();
uint32_t IB_GetRoot();
int IB_NewRoot(uint32_t* block);
int set_index_root(uint32_t block);
uint32_t IB_GetSerialStamp();
int IB_Read(uint32_t block, unsigned char* buffer, int n);
int IB_Write(uint32_t block, const unsigned char* buffer, int n);
// A whole block to read: the block cache's copy when it has one, else read
// into buffer; valid until the next read or write. nullptr on failure.
const unsigned char* IB_View(uint32_t block, unsigned char* buffer);
int IB_Allocate(uint32_t* block);
int IB_Release(uint32_t block);
int IB_DeletedBlocks(int n, uint32_t block);
int IB_Available(int n);
// File offset of a block, or -1 when it has none.
int64_t block_offset(uint32_t block);

int uBIG_BLOCKS();
void uSetBigIsam();
void uClrBigIsam();

int IB_IsExtended(const unsigned char* block0);
int IB_IsIsamPlus(const unsigned char* block0);
void IB_QRT_Init_IsamPlus(unsigned char* block0);
void IB_QRT_Init_EFS(unsigned char* block0);


// Grows the file by at least bytes (rounded up to 512) under the byte-0
// lock, keeping a trailing control sector last; the new area's offset or -1.
int64_t extend_file(int fd, int64_t bytes);

// Decodes a released-block record: the next chain offset and the block.
void decode_release_record(const unsigned char* rec, int64_t* next, uint32_t* block);

// ixinfo, the index being worked on, is a field of the files layer's record,
// which holds the IXINFO this header defines.
#include "files/files_state.h"
