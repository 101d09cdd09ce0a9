// The area of the shared program libraries: the shared area's procedure
// library, one copy for every job of the installation, or, when BBSHLIBFILE
// names a file, a private area of BBSHLIB bytes (rounded up to 512) that is
// filled from that file at start and whose installs are appended to it.
//
// Area layout (the i386 byte order, which is the host's): a chain of blocks
// from offset 0, each {u32 state, u32 length} and length body bytes, the
// next block at 8 + length; the area's last u32 is kShlibEnd. An empty area
// is one free block of size - 12. What the bodies hold is the module
// layer's business (interp/shared_libraries).
//
// A reader could break: the shared area's library is read and changed by
// every job; every walk, copy and change of it happens under
// ProcLibGuard (semaphore 2), and every walk is bounded by the area's size,
// since another build or a damaged file may have put anything there.
#pragma once

#include <cstddef>
#include <cstdint>

struct ProcLibArea {
  unsigned char* base = nullptr;
  std::size_t size = 0;
};

// The job's library area, or an empty one (base nullptr) when it has none:
// no procedure library in the shared area, or BBSHLIBFILE without BBSHLIB.
ProcLibArea proc_library_area();
// True when the area is the private one of BBSHLIBFILE.
bool proc_library_private();

// Holds semaphore 2 of the installation while the area is the shared one;
// nothing for a private area.
class ProcLibGuard {
 public:
  ProcLibGuard();
  ~ProcLibGuard();
  ProcLibGuard(const ProcLibGuard&) = delete;
  ProcLibGuard& operator=(const ProcLibGuard&) = delete;

 private:
  bool held_ = false;
};

// Start-up: with BBSHLIBFILE the private area of BBSHLIB bytes, filled from
// the file under a lock of its byte 0 when the file fits into BBSHLIB less
// 4 bytes and its chain holds together, else empty (the module layer then
// checks the modules themselves). uSL_cleanup frees it.
void proc_library_load();
void uSL_cleanup();

// The area's change count: it moves, under the guard, before every change
// of the area (slib_alloc, proc_library_clear) and at every load or clean-up
// of the private area, so a copy of what the area held stays good while the
// count reads the same. The shared area's count lives in the master header
// and is read without the guard; a private area's is the job's own.
uint32_t proc_library_changes();
// Moves the count of area before a change of it (the caller holds the guard).
void proc_library_changing(const ProcLibArea& area);

// Native u32 fields of the area.
uint32_t proc_u32(const unsigned char* p);
void proc_put_u32(unsigned char* p, uint32_t v);

// The block at offset at: its state and body length. False at the end
// marker, or when the block would reach beyond the end marker.
bool proc_block(const ProcLibArea& area, std::size_t at, uint32_t* state, uint32_t* length);
// Makes the area one free block.
void proc_library_clear(const ProcLibArea& area);
// First fit for a body of size bytes (a multiple of 4): the offset of the
// block, now marked as a module, or -1 when no free block holds it. A block
// that would keep 100 bytes or more is split.
long slib_alloc(const ProcLibArea& area, uint32_t size);

// The BBSHLIBFILE file: appends the block at offset at with the header of
// the block behind it, writing from 8 bytes before the file's end; or
// truncates it to the area's first header (SLINIT). Both hold the lock of
// the file's byte 0; 0, or -1 when the file cannot be written.
int proc_library_file_append(const ProcLibArea& area, std::size_t at);
int proc_library_file_reset(const ProcLibArea& area);
