// Memory of the HV layer, with a checking allocator that can be switched on.
// While it is on, each block carries a head (with the start marker
// 0x01020304 right before the data) and the end marker 0x04030201 right
// after it; new data is filled with 0x7E and a freed block's markers become
// 0x05050505. Live blocks form a list, newest first. A damaged block is
// reported through the error hook and ends the process with status 1.
//
// Check level bits: 2 checks every block before each allocation, 4 before
// each free; any non-zero level checks the block itself.
#pragma once

#include <cstddef>

constexpr unsigned kStartMarker = 0x01020304u;
constexpr unsigned kEndMarker = 0x04030201u;
constexpr unsigned kFreedMarker = 0x05050505u;
constexpr unsigned char kNewFill = 0x7E;
constexpr int kCheckAllOnAlloc = 2;
constexpr int kCheckAllOnFree = 4;

extern "C" {
void* HVmalloc(size_t size);
void* HVrealloc(void* data, size_t size);
void* HVcalloc(size_t count, size_t size);
void HVfree(void* data);
// Switches the checking allocator on with the check level (0: off for the
// blocks allocated from now on).
void HVMallocCheck(int level);
// Checks every live block; 0 when all are sound or the allocator is off,
// else -1 with the first fault's text in out (256 bytes).
int HVCheckMallocs(char* out);
}
