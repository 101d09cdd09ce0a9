// The keyed files' block cache: copies of block 0 and of index blocks of key
// files, and of pages of data files, that a job keeps across operations while
// no other job can have written the file.
//
// Every file maps, by device and inode, to one of the 50 entries of the
// shared area's lock queue area, used as a 32-bit change counter (machine
// order, the first 4 bytes of the 8-byte entry; two files on one entry only
// cost a reload). An operation opens a session on its descriptor (a key
// operation after its automatic lock): when the counter is no longer the
// value the job's copies were taken under, the file's copies are dropped.
//
// Key files: every writing key operation moves the counter once, before its
// first write, so a job killed in the middle of a change still invalidates
// the others' copies; readers and writers are kept apart by the key lock. In
// shared-file mode the counter is read and moved in the shared file at the
// same offset.
//
// Data files (the record calls GETREC, DELREC, LREAD and LWRITE), only with
// shared memory: records are read and written without a lock, so a writing
// call moves the counter before its first write and again after its last,
// and a reader keeps a page it read only when the counter did not move while
// it read. A write through a channel (WRITE FILE, PRINT, a block transfer) to
// a regular file moves its counter the same way, and the clean-up of dead
// jobs moves every counter, so a copy taken while a job was killed in the
// middle of a write does not outlive the clean-up.
//
// The cache is a read cache: every write goes to the file in its operation
// as before and updates or drops the copies it overlaps, so the file stays
// byte for byte as the keyed layers write it. Without a counter (a
// single-user job) copies live only for one key operation, and data pages
// are not kept: processes that are no jobs of an installation may write the
// file between two operations.
//
// A descriptor is taken to name the file it named when the job first used
// it until IC_Close_cache(fd) reports its close (the descriptor pool does
// for every channel) or IC_Changed(fd) a new file behind it.
//
// Reads outside a session (the structure checker, creation) go to the file.
// A reader could break: a write to a key file that bypasses IB_Write,
// IB_Release, sync_block0 and extend_file, or to a data file that bypasses
// the record calls and the channel writes, must call IC_Changed.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

// Bytes of copies a job keeps at most, over all its files.
constexpr std::size_t kBlockCacheBytes = std::size_t{32} << 20;
// Data files are kept in pages of this many bytes, at multiples of it.
constexpr int64_t kDataPageBytes = 2048;

// Opens the session of one key operation on fd; IC_End closes it.
void IC_Begin(int fd);
void IC_End();
// A session for the life of a scope.
struct CacheSession {
  explicit CacheSession(int fd) { IC_Begin(fd); }
  ~CacheSession() { IC_End(); }
  CacheSession(const CacheSession&) = delete;
  CacheSession& operator=(const CacheSession&) = delete;
};
// Serves n bytes at offset from a copy of the session's file: true when done.
bool IC_Read(int fd, int64_t offset, unsigned char* buffer, std::size_t n);
// The session's copy of n bytes at offset, valid until the next copy is kept
// or a write lands; nullptr when there is none.
const unsigned char* IC_View(int fd, int64_t offset, std::size_t n);
// Keeps a copy of n bytes just read from, or written to, offset.
void IC_Store(int fd, int64_t offset, const unsigned char* data, std::size_t n);
// Before a write of the session: moves the file's counter, once an operation.
void IC_Writing(int fd);
// After a write of n bytes at offset: copies it covers take the new bytes,
// others it overlaps are dropped.
void IC_Written(int fd, int64_t offset, const unsigned char* data, std::size_t n);
// The descriptor is closed: every copy of its file goes, and the descriptor
// is forgotten.
void IC_Close_cache(int fd);
// Drops the copies of the file of fd that overlap length bytes at offset.
void IC_Remove(int fd, int64_t offset, int64_t length);
// A write outside a key operation or record call (creation, extension): the
// counter of the file moves and this job's copies of it go.
void IC_Changed(int fd);

// The session of one record call on a data file, and its transfers: they
// read from and write to the file as large_file_pread and large_file_pwrite
// do, through the session's copies.
struct RecordSession {
  explicit RecordSession(int fd);
  ~RecordSession();
  RecordSession(const RecordSession&) = delete;
  RecordSession& operator=(const RecordSession&) = delete;
};
ssize_t record_pread(int fd, void* buffer, std::size_t n, int64_t offset);
// A read of a record call served whole from a page copy whose file no other
// job wrote since; false when it is not (the call then opens its session).
bool record_copy_read(int fd, void* buffer, std::size_t n, int64_t offset);
ssize_t record_pwrite(int fd, const void* buffer, std::size_t n, int64_t offset);

// Around a write through a channel to the file of fd.
void IC_Host_writing(int fd);
void IC_Host_written(int fd);
// Dead jobs were cleaned up: every counter moves.
void IC_Jobs_died();

// The counter entry of a file (0..49) and a counter's value, 0 without a
// shared area.
int change_counter_entry(uint64_t device, uint64_t inode);
uint32_t change_counter(int entry);

// What the cache did since the last reset (tests and the benchmark).
struct BlockCacheStats {
  int64_t hits = 0, misses = 0, drops = 0, moves = 0;
};
BlockCacheStats block_cache_stats();
// Forgets every copy, descriptor and count (a new job).
void block_cache_reset();
