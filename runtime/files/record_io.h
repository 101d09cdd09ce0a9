// The byte transfers of the record statements: the channel write procedure
// that every write to a channel's descriptor goes through, zero fill, and
// positioning.
#pragma once

#include <cstddef>
#include <cstdint>

// The channel write procedure of the channel layer on a descriptor the
// caller keeps no further: 47, -152, 9138 and the recovery of a terminal
// that failed with an I/O error as there.
void channel_write(int fd, const void* bytes, std::size_t n);
// n zero bytes through the channel write procedure.
void channel_zero_fill(int fd, std::size_t n);
// Reads up to n bytes; the count, 0 when the read fails.
std::size_t channel_read(int fd, void* bytes, std::size_t n);
