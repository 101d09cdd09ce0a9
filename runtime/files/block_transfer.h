// The host side of the block transfers with a FILE clause: bytes moved
// between a buffer and a channel's descriptor at a byte position, straight
// to the descriptor and not through the print buffer.
#pragma once

#include <cstddef>
#include <cstdint>

// Positions channel c at byte `position` for a block transfer and returns
// its descriptor; run-time error 27 out of range, 44 closed. A descriptor
// that cannot seek (a terminal, a pipe) is used where it stands.
int block_channel_at(int channel, int64_t position);
// Reads up to n bytes from the channel into bytes, which the caller cleared;
// returns the count read. A read that gives nothing (at the file's end, or
// failing) sets the channel's end-of-file flag.
std::size_t block_read(int channel, unsigned char* bytes, std::size_t n);
// Writes n bytes to the channel, the rest after a partial write; interrupted
// writes are repeated. Run-time error 47 when the channel is not open for
// writing, -152 for a file too large or a write that makes no progress, and
// 9138, after the host's text for "write" and an error report, for any
// other failure.
void block_write(int channel, const unsigned char* bytes, std::size_t n);
