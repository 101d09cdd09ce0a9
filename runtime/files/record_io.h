// The byte transfers of the record statements beside the channel write
// procedure (channels.h): zero fill and the one read of a field.
#pragma once

#include <cstddef>

// n zero bytes to the channel through the channel write procedure, each
// piece reported to the data-integration layer.
void uW0(int chan, std::size_t n);
// One read of up to n bytes (an interrupted read is repeated); the count,
// 0 when the read fails.
std::size_t channel_read(int fd, void* bytes, std::size_t n);
