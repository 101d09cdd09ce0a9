// The keyed files' block cache: copies of block 0 and of index blocks that a
// job keeps across key operations while no other job can have written the
// file.
//
// Every key file maps, by device and inode, to one of the 50 entries of the
// shared area's lock queue area, used as a 32-bit change counter (machine
// order, the first 4 bytes of the 8-byte entry; two files on one entry only
// cost a reload). A key operation opens a session on its descriptor after its
// automatic lock: when the counter is no longer the value the job's copies
// were taken under, the file's copies are dropped. Every writing operation
// moves the counter before its first write, so a job killed in the middle of
// a change still invalidates the others' copies. In shared-file mode the
// counter is read and moved in the shared file at the same offset.
//
// The cache is a read cache: every write goes to the file in its operation
// as before and updates or drops the copies it overlaps, so the file stays
// byte for byte as the index block manager writes it. Without a counter (a
// single-user job) copies live only for one operation: processes that are no
// jobs of an installation may write the file between two operations.
//
// Reads outside a session (the structure checker, creation) go to the file.
// A reader could break: a write to a key file that bypasses IB_Write,
// IB_Release, sync_block0 and extend_file must call IC_Changed.
#pragma once

#include <cstddef>
#include <cstdint>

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
// Keeps a copy of n bytes just read from, or written to, offset.
void IC_Store(int fd, int64_t offset, const unsigned char* data, std::size_t n);
// Before a write of the session: moves the file's counter, once an operation.
void IC_Writing(int fd);
// After a write of n bytes at offset: copies it covers take the new bytes,
// others it overlaps are dropped.
void IC_Written(int fd, int64_t offset, const unsigned char* data, std::size_t n);
// Drops every copy of the file of fd.
void IC_Close_cache(int fd);
// Drops the copies of the file of fd that overlap length bytes at offset.
void IC_Remove(int fd, int64_t offset, int64_t length);
// A write outside a key operation (creation, extension): the counter of the
// file moves and this job's copies of it go.
void IC_Changed(int fd);

// The counter entry of a file (0..49) and a counter's value, 0 without a
// shared area.
int change_counter_entry(uint64_t device, uint64_t inode);
uint32_t change_counter(int entry);

// What the cache did since the last reset (tests and the benchmark).
struct BlockCacheStats {
  int64_t hits = 0, misses = 0, drops = 0, moves = 0;
};
BlockCacheStats block_cache_stats();
// Forgets every copy and the counts (a new job).
void block_cache_reset();
