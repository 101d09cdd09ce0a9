/*
 * Converts numbers and strings to the byte images of record fields and 512-byte block transfers,
 * and back. Number fields and array elements share one scheme: be_put writes the low bytes, and
 * be_get with sign_extend recovers the value, bytes that did not arrive counting as zeros. Nothing
 * is kept between calls.
 */
#include "files/record_format.h"

#include <algorithm>
#include <limits>

#include "base/error_numbers.h"
#include "qrt/byte_order.h"

namespace {

constexpr int kSixByteChunk = 516;  // 86 elements of 6 bytes

// Shifts the field's top bit up to bit 63, then back arithmetically: with n = 2, 0x8000 moves by
// 48 and returns as -32768. n has to be 1 to 8.
int64_t sign_extend(uint64_t raw, int n) {
  const int shift = 64 - 8 * n;
  return shift == 0 ? static_cast<int64_t>(raw) : static_cast<int64_t>(raw << shift) >> shift;
}

}  // namespace

int expression_field_width(int precision) { return precision == 6 ? 6 : 4; }

int encode_number_field(int64_t value, int n, bool write_check, unsigned char* field) {
  const uint64_t bits = static_cast<uint64_t>(value);
  // Eight bytes hold any value, and a shift by 64 bits would be undefined, so that width skips the
  // check.
  if (write_check && n < kMaxNumberBytes) {
    // The magnitude, so that -32768 fits 2 bytes as 32768 does; the negation
    // of the lowest value is that value again and never fits.
    const uint64_t magnitude = value < 0 ? ~bits + 1 : bits;
    // 70000 >> 16 is 1 and overflows 2 bytes; 65535 passes, though it reads back as -1.
    if (magnitude >> (8 * n) != 0) return kErrOverflow;
  }
  be_put(field, bits, n);
  return 0;
}

NumberFieldRead decode_number_field(const unsigned char* field, long got, int n) {
  unsigned char image[kMaxNumberBytes] = {};
  // One byte 12 of a 2-byte field becomes 12 00, that is 4608.
  if (got > 0) std::copy(field, field + std::min<long>(got, n), image);
  return {sign_extend(be_get(image, n), n), got != n};
}

StringFieldLayout string_field_layout(std::size_t held, std::size_t register_length) {
  // The comparison comes first because an unsigned difference would wrap when more bytes are held
  // than the register length.
  return {held, register_length > held ? register_length - held : 0};
}

std::vector<unsigned char> encode_string_field(const unsigned char* data, std::size_t held,
                                               std::size_t register_length) {
  const StringFieldLayout layout = string_field_layout(held, register_length);
  std::vector<unsigned char> image(data, data + layout.data);
  image.resize(layout.data + layout.zeros, 0);
  return image;
}

const unsigned char* zero_fill_bytes() {
  static const unsigned char zeros[kZeroFillPiece] = {};
  return zeros;
}

StringFieldRead decode_string_field(long got, std::size_t room) {
  // A negative count must become 0 before the cast, which would turn it into a huge length.
  const std::size_t length = got > 0 ? static_cast<std::size_t>(got) : 0;
  return {length, length != room};
}

int string_function_bytes(int function, int64_t a, int32_t b, unsigned char* out, int size) {
  const auto low_byte = static_cast<unsigned char>(a);
  switch (function) {
    case 3:
    case 7:
      out[0] = low_byte;
      return 1;
    case 4: {
      // clamp needs its upper bound to be no less than 1, so size must be at least 1 here and in
      // case 8.
      const int k = std::clamp<int32_t>(b, 1, std::min(kMaxNumberBytes, size));
      be_put(out, static_cast<uint64_t>(a), k);
      return k;
    }
    case 8: {
      const int k = std::clamp<int32_t>(b, 1, size);
      std::fill(out, out + k, low_byte);
      return k;
    }
    default:
      return -1;
  }
}

int block_byte_position(int64_t block, int64_t* position) {
  // Dividing the limit tests for overflow without multiplying; *position stays untouched on error.
  if (block < 0 || block > std::numeric_limits<int64_t>::max() / kRecordBlockBytes) return kErrNegativePosition;
  *position = block * kRecordBlockBytes;
  return 0;
}

int array_block_chunks(int64_t element_count, int precision, std::vector<BlockChunk>* chunks) {
  chunks->clear();
  // Whole blocks are counted first, so the array's tail is left out: 300 elements of 6 bytes are
  // 1800 bytes, 3 blocks, moved as chunks of 516, 516 and 504.
  const int64_t blocks = element_count * precision / kRecordBlockBytes;
  if (blocks < 1) return kErrBlockTooSmall;
  const int piece = precision == 6 ? kSixByteChunk : kRecordBlockBytes;
  for (int64_t left = blocks * kRecordBlockBytes; left > 0;) {
    const int bytes = static_cast<int>(std::min<int64_t>(left, piece));
    chunks->push_back({bytes, bytes / precision, bytes % precision});
    left -= bytes;
  }
  return 0;
}

void encode_block_element(int64_t value, int precision, int bytes, unsigned char* out) {
  unsigned char image[kMaxNumberBytes];
  // The full image is built first, so a partial element gets its high-order bytes: 70000 at
  // precision 6, cut to 4 bytes, is 00 00 00 01.
  be_put(image, static_cast<uint64_t>(value), precision);
  std::copy(image, image + bytes, out);
}

int64_t decode_block_element(const unsigned char* in, int bytes, int precision) {
  unsigned char image[kMaxNumberBytes] = {};
  // Those 4 bytes alone read back as 65536, the two low bytes being zero.
  std::copy(in, in + bytes, image);
  return sign_extend(be_get(image, precision), precision);
}

int string_block_bytes(std::size_t room, std::size_t* bytes) {
  if (room < static_cast<std::size_t>(kRecordBlockBytes)) return kErrBlockTooSmall;
  *bytes = room - room % kRecordBlockBytes;
  return 0;
}

std::size_t string_block_length_after_read(std::size_t room, std::size_t got) {
  const std::size_t block = kRecordBlockBytes;
  if (room % block != 0) return room;
  // For a room of 1024, 600 bytes read give 1024 and 0 bytes give 0.
  return (got + block - 1) / block * block;
}
