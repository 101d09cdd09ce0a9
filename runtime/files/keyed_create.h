// Creation of key files (one index of 512- or 2048-byte blocks, or several
// indexes with extent records) and data files with their record 0.
#pragma once
#include <cstdint>

// The channel opener the run-time passes when the full header is asked for.
using QrtiOpener = int (*)(const char* path, int flags, int mode, int one, void* arg, void* work);

int QRTI_Init(const char* path, int flags, int mode, int64_t start, char type, int length,
              int64_t count, void* opener_arg, int64_t extra, QrtiOpener opener, int full_header);
int CheckWrite(int fd, const unsigned char* buffer, int n);
int IB_IndexCreate(int fd, int indexes, int block_size, int extent_size, unsigned char* buffer);
int IB_IndexInit(int fd, int index, int key_length, int duplicates, unsigned char* buffer);
int64_t IB_IndexnoOffset(int fd, int index, int* block_size);
int IB_ExtendIndex(int fd, int64_t start, int extent_size, int64_t new_length);
int IB_FlagIsam(int fd, int64_t start, int extent_size);
