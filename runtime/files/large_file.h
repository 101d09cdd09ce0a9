// The one thin layer over the host's 64-bit file calls. With large files off,
// absolute positions at or beyond 2^31 are refused without calling the host.
#pragma once
#include <cstdint>
#include <sys/types.h>

int LFS_Init(int on);
// Logging of the layer's calls (BBLFSLOG): one line a call, format with one integer.
void LFS_Log_Calls(int on);
void LFS_log(const char* format, int value);
int LFS_LargeFilesAllowed();
int LFS_open(const char* path, int flags, int mode);
int64_t LFS_lseek(int fd, int64_t offset, int whence);
int LFS_lockf(int fd, int command, int64_t length);
// Positioned transfers used for every key and data block: interrupted calls
// are repeated; the result is the count moved or -1.
ssize_t large_file_pread(int fd, void* buf, size_t n, int64_t offset);
ssize_t large_file_pwrite(int fd, const void* buf, size_t n, int64_t offset);
// Fault injection for tests: after n more positioned writes every write
// fails, as if the process had died there; n < 0 lifts the limit.
void set_write_budget(int64_t n);
// Size of the open file, or -1.
int64_t large_file_size(int fd);
