// The byte transfers of the record statements: the channel write procedure
// that every write to a channel's descriptor goes through, zero fill, and
// positioning.
#pragma once

#include <cstddef>
#include <cstdint>

// Writes n bytes to fd, the rest after a partial write, repeating writes
// that were interrupted. Raises 47 when fd is not open for writing, -152
// when the disk is full, the file too large or a write makes no progress,
// 9138 for any other host error.
void channel_write(int fd, const void* bytes, std::size_t n);
// n zero bytes through the channel write procedure.
void channel_zero_fill(int fd, std::size_t n);
// Reads up to n bytes; the count, 0 when the read fails.
std::size_t channel_read(int fd, void* bytes, std::size_t n);
