// Record locks and lock files of the operating-system layer. All locks are
// fcntl write (or read) locks on byte ranges; they belong to the process, a
// process that holds a range gets it again at once, and closing any
// descriptor of the file drops them all. No wait touches the alarm: a
// bounded wait tries again every 50 ms against a monotonic deadline.
#pragma once

#include <sys/types.h>

constexpr int kLockFileZeros = 2048;  // the head of a new lock file

extern "C" {
// Creates the lock file (mode 0600, never through a symbolic link, only a
// regular file of the caller's), empties it and writes 2,048 zero bytes:
// 0, or -1 with "HCAlock_create" (or "HVlock_create") reported.
int HCAlock_create(const char* path);
int HVlock_create(const char* path);
// Waits for a write lock on the range, again after an interrupted wait;
// -1 with "fcntl(fd, F_SETLKW...)" reported.
int HCAlock_fcntl_write(int fd, off_t offset, off_t length);
int HCAunlock_fcntl(int fd, off_t offset, off_t length);
// 0 locked, -1 error (a range merely held by another process is not
// reported), -2 timed out.
int HVlock_fcntl_write(int fd, off_t offset, off_t length);
int HVlock_fcntl_write_block(int fd, off_t offset, off_t length);
int HVlock_fcntl_write_wait(int fd, off_t offset, off_t length, int seconds);
int HVunlock_fcntl(int fd, off_t offset, off_t length);
// Locks bytes 0 to 99 of a lock file, opening it first when *fd is 0
// ("<path>.lck", created, with create set; else path itself): 0 locked,
// 1 not locked, -1 when the file cannot be opened.
int HVLockFile(int wait, int shared, int create, int* fd, const char* path);
int HVUnLockFile(int fd);
int HVCloseAndUnlock(const char* path, int fd);
}
