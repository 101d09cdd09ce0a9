// The one thin layer over the host's 64-bit file calls. With large files off,
// absolute positions at or beyond 2^31 are refused without calling the host.
// With call logging on (BBLFSLOG) every call writes one numbered line to the
// file "LFSLOG" of the current directory.
#pragma once
#include <cstdint>
#include <cstdio>
#include <sys/stat.h>
#include <sys/types.h>

int LFS_Init(int on);
void LFS_Log_Calls(int on);
// One log line, "<n>: " and the formatted text, when logging is on. The log
// opens on the first line (appending, created 0666, never through a symbolic
// link); a line that cannot be written is dropped and the next one tries
// again. The host error number is kept.
[[gnu::format(printf, 1, 2)]] void LFS_log(const char* format, ...);
int LFS_LargeFilesAllowed();
// The host calls, each logged; each returns what the host call returned.
int LFS_open(const char* path, int flags, int mode);
FILE* LFS_fopen(const char* path, const char* type);
int LFS_creat(const char* path, int mode);
int LFS_stat(const char* path, struct stat* buffer);
int LFS_fstat(int fd, struct stat* buffer);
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
// Closes the call log; the next line opens it again and is numbered 1, as
// the first line of a job is.
void large_file_log_close();
