// The host descriptor pool. A job may have more channels open than it keeps
// host descriptors: the pool keeps at most BBPHYSCHAN (default 32) channel
// descriptors open, in a ring in least-recently-used order. When it needs a
// descriptor it parks the least recently used plain file (closes it and
// keeps its position in the block's saved_pos; the block's fd keeps the old
// number, so the channel still counts as open) and reopens it by name when
// the channel is next used. Terminals, FIFOs, printers and files deleted
// while open are never parked. Channel 16 never enters the ring.
//
// Every channel statement activates its channel (uCCactivate) before it
// touches the descriptor; an OPEN takes a free entry (uCCcheck) before it
// opens and enters the new descriptor (uCClog) after.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

// The descriptor field of a channel parked without an old number (one
// restored by CHREOPEN): never a descriptor, so only activation uses it.
constexpr int32_t kParkedFd = 0x7fffffff;

// One ring entry; fd and channel are -1 in a free one.
struct PoolEntry {
  int32_t next;
  int32_t prev;
  int32_t fd;
  int32_t channel;
};

// Probes the descriptor limit (BBPHYSCHAN + 6 at most; fatal 9166 at 6 or
// fewer) and builds a ring of the count less the 6 kept back for the
// run-time's own files. An older ring is freed first, closing what it holds.
void uCCinit();
int uCCmaxfd();
// Index of the channel's entry, or -1.
int uCCfind(int chan);
// First free entry walking from the head, or -1.
int uCCfree();
// Makes the entry the most recently used.
void uCCtop(int index);
// Parks the least recently used eligible channel and returns its entry;
// 9137 when none is eligible.
int uCCremove();
// A free entry: uCCfree, else uCCremove.
int uCCcheck();
// Enters a newly opened channel in the first free entry as the most
// recently used; saved_pos -1. Returns the descriptor.
int uCClog(int chan, int fd);
// The descriptor to use for the channel, reopening a parked one (9134 when
// its file cannot be reopened); -1 out of range or closed. Sets last_io_chan.
int uCCactivate(int chan);
// Reopens a parked channel's file by name at saved_pos: modes 0, 5, 6, 9
// read/write, 1 and 2 write only (2 appending), 3, 4, 7, 8 read only.
// Raises 9134 when it cannot be opened.
int uCCreopen(int chan);
// When the channel is in the ring: writes its print buffer, closes the
// descriptor and frees the entry. The block is left to the caller.
void uCCclose(int chan);
// Parks every active channel (before a host command, CHFREEZE).
void uCCshutdown();
void uCHANGEfds_fdesc(int index, int fd);
// Frees the ring, closing the descriptors it still holds (end of the job).
void uCCcleanup();
// The highest channel ever entered.
int uCHmax_used();
// Diagnostic listing of the ring from the head.
void uCCdump();
// Recovery after a channel write failed with EIO: a terminal channel in the
// ring is reopened on a new descriptor (stored in the block, the ring and
// *fd) and the part not yet written (written is the failed write's count,
// -1 none) is written again. 9191 no channel has the descriptor, 9138 not a
// terminal, 9192 not in the ring, 9193 reopen or close failed, then 47,
// -152 or 9194 for the rewrite.
void uOFFLINEfix(ssize_t written, int* fd, const void* data, std::size_t length);

// The ring as it stands, for the diagnostic and tests.
int pool_ring_size();
int pool_head();
const PoolEntry& pool_entry(int index);
