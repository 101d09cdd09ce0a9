// The registry's block heap: a circular list of blocks in address order from
// header word 16 to the segment's end, each a 16-byte header and its payload
// (size positive in use, negative free), allocated first fit under the heap
// lock. A block is split only when 32 bytes or more would remain; a freed
// block merges with free neighbours, but the first block never with the
// last (the list is circular, the memory is not).
//
// The heap is shared by processes that can die at any moment, so every walk
// checks each link it follows and stops after segment size / 16 blocks: a
// damaged heap is reported (message 1102) and allocates nothing, and a free
// of a payload that is not on the list, or is free already, is refused.
#pragma once

#include "registry/registry_segment.h"

constexpr int kSplitRemainder = 32;

extern "C" {
void* SHM_mballoc(RegistryHandle* h, int n);
void* SHM_mbcalloc(RegistryHandle* h, int n);
void SHM_mbfree(RegistryHandle* h, void* payload);
// Walks the heap under its lock: the number of free blocks, with the bytes
// in use and free, the largest free block and the number of used ones.
int SVC_MemCheck(RegistryHandle* h, int* used_bytes, int* free_bytes, int* largest_free, int* used_count, int print);
}
