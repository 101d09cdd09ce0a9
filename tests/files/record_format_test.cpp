// The bytes the record statements and block transfers put in a file, and
// what they read back.
#include "files/record_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "base/error_numbers.h"

namespace {

using Bytes = std::vector<unsigned char>;
// Its magnitude, 2 to the 63rd, has no positive int64_t, which makes it the edge case for a check
// on magnitudes.
constexpr int64_t kLowest = std::numeric_limits<int64_t>::min();

// read_back differs from value where the field cannot hold it: 70000 is 0x11170, its low two bytes
// are 11 70, and they read back as 4464.
struct NumberCase {
  int64_t value;
  int width;
  bool write_check;
  int error;
  Bytes field;      // written when error is 0
  int64_t read_back;
};

TEST(RecordFormat, NumberFieldsAreTheLowBytesOfTheBigEndianValue) {
  const NumberCase cases[] = {
      {-1, 2, true, 0, {0xFF, 0xFF}, -1},
      {70000, 2, true, kErrOverflow, {}, 0},
      {70000, 2, false, 0, {0x11, 0x70}, 4464},
      {-2, 6, true, 0, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}, -2},
      // The check is on the magnitude: both 32768 and -32768 pass in 2 bytes.
      {32768, 2, true, 0, {0x80, 0x00}, -32768},
      {-32768, 2, true, 0, {0x80, 0x00}, -32768},
      // So does any magnitude of n bytes: 65535 writes FF FF.
      {65535, 2, true, 0, {0xFF, 0xFF}, -1},
      {-65535, 2, true, 0, {0x00, 0x01}, 1},
      {65536, 2, true, kErrOverflow, {}, 0},
      {65536, 4, true, 0, {0x00, 0x01, 0x00, 0x00}, 65536},
      {int64_t{1} << 40, 4, true, kErrOverflow, {}, 0},
      {int64_t{1} << 40, 6, true, 0, {0x01, 0x00, 0x00, 0x00, 0x00, 0x00}, int64_t{1} << 40},
      {kLowest, 8, true, 0, {0x80, 0, 0, 0, 0, 0, 0, 0}, kLowest},
      {kLowest, 6, true, kErrOverflow, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + " in " + std::to_string(c.width) + " bytes");
    // The 0xAA filling makes untouched bytes visible, both behind a narrow field and after an
    // overflow.
    Bytes field(kMaxNumberBytes, 0xAA);
    ASSERT_EQ(encode_number_field(c.value, c.width, c.write_check, field.data()), c.error);
    if (c.error != 0) {
      EXPECT_EQ(field, Bytes(kMaxNumberBytes, 0xAA)) << "nothing is written";
      continue;
    }
    EXPECT_EQ(Bytes(field.begin(), field.begin() + c.width), c.field);
    // Looks at the byte just behind the field, which must be untouched. At full width the
    // remainder is 0 and the index wraps to the first byte, 0x80 in the kLowest row; another
    // full-width row would have to start with 0x80 as well.
    EXPECT_EQ(field[c.width % kMaxNumberBytes], c.width == kMaxNumberBytes ? 0x80 : 0xAA);
    // Decodes the expected bytes of the row, not the encoder's output, so an error made alike in
    // both directions cannot cancel out.
    const NumberFieldRead back = decode_number_field(c.field.data(), c.width, c.width);
    EXPECT_EQ(back.value, c.read_back);
    EXPECT_FALSE(back.short_read);
  }
}

TEST(RecordFormat, AShortNumberReadKeepsWhatCameAsTheHighBytes) {
  const unsigned char field[] = {0x12, 0x34, 0x56, 0x78};
  const struct {
    // Missing low bytes count as zero: 3 of 4 bytes give 12 34 56 00. A count of 0 or of -1 gives
    // the value 0, and all four rows are marked short.
    long got;
    int64_t value;
  } cases[] = {{3, 0x12345600}, {1, 0x12000000}, {0, 0}, {-1, 0}};
  for (const auto& c : cases) {
    const NumberFieldRead r = decode_number_field(field, c.got, 4);
    EXPECT_EQ(r.value, c.value) << c.got;
    EXPECT_TRUE(r.short_read) << c.got;
  }
  // The sign comes from the first byte even when the rest is missing: FF alone becomes FF 00,
  // which is -256.
  const unsigned char negative[] = {0xFF, 0x00};
  EXPECT_EQ(decode_number_field(negative, 1, 2).value, -256);
}

TEST(RecordFormat, AnExpressionTakesSixBytesOnlyAtPrecisionSix) {
  EXPECT_EQ(expression_field_width(4), 4);
  EXPECT_EQ(expression_field_width(6), 6);
  // Precision 8 falls back to 4 bytes; the width does not grow with the precision.
  EXPECT_EQ(expression_field_width(8), 4);
}

TEST(RecordFormat, StringFieldsAreFilledWithZerosToTheirRegisterLength) {
  const unsigned char ab[] = {'A', 'B'};
  EXPECT_EQ(encode_string_field(ab, 2, 10), (Bytes{'A', 'B', 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(encode_string_field(ab, 2, 2), (Bytes{'A', 'B'}));
  EXPECT_EQ(encode_string_field(ab, 0, 3), (Bytes{0, 0, 0}));
  // Held bytes beyond the register length are never dropped.
  EXPECT_EQ(encode_string_field(ab, 2, 1), (Bytes{'A', 'B'}));
  // The layout only counts, without building the field: 5 held bytes and 4995 zeros make up the
  // 5000.
  const StringFieldLayout big = string_field_layout(5, 5000);
  EXPECT_EQ(big.data, 5u);
  EXPECT_EQ(big.zeros, 4995u);
  const unsigned char* zeros = zero_fill_bytes();
  EXPECT_EQ(Bytes(zeros, zeros + kZeroFillPiece), Bytes(kZeroFillPiece, 0));
}

TEST(RecordFormat, AStringReadTakesTheCountAsItsLength) {
  // A full count is the only one not marked short. A failed read, -1, becomes length 0 and never
  // reaches the unsigned length as a huge number.
  const struct {
    long got;
    std::size_t length;
    bool short_read;
  } cases[] = {{10, 10, false}, {4, 4, true}, {0, 0, true}, {-1, 0, true}};
  for (const auto& c : cases) {
    const StringFieldRead r = decode_string_field(c.got, 10);
    EXPECT_EQ(r.length, c.length) << c.got;
    EXPECT_EQ(r.short_read, c.short_read) << c.got;
  }
}

TEST(RecordFormat, StringFunctionsWriteTheirBytes) {
  // Function 8 repeats the low byte of a, so 0x12A gives "*"; a count below 1 gives one byte and
  // 9000 is cut to the size of 4096. Functions 3 and 7 give one low byte. Function 4 gives the low
  // b bytes, high byte first: 2 of 0x414243 are "BC", and 12 is cut to 8.
  const struct {
    int function;
    int64_t a;
    int32_t b;
    int size;
    std::string bytes;  // empty: the run-time library builds the value
  } cases[] = {
      {8, 42, 3, 4096, "***"},
      {8, 42, 0, 4096, "*"},
      {8, 0x12A, -5, 4096, "*"},
      {8, 42, 9000, 4096, std::string(4096, '*')},
      {3, 0x141, 0, 4096, "A"},
      {7, 66, 0, 4096, "B"},
      {4, 0x414243, 2, 4096, "BC"},
      {4, 0x41, 0, 4096, "A"},
      {4, -1, 12, 4096, std::string(8, '\xFF')},
      {4, 0x4142, 8, 4096, std::string(6, '\0') + "AB"},
      {1, 5, 0, 4096, ""}, {2, 5, 0, 4096, ""}, {5, 0, 0, 4096, ""}, {6, 0, 0, 4096, ""},
      {9, 0, 0, 4096, ""}, {10, 0, 0, 4096, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.function) + " of " + std::to_string(c.a) + ", " + std::to_string(c.b));
    std::vector<unsigned char> out(kStringFunctionRoom, 0);
    const int n = string_function_bytes(c.function, c.a, c.b, out.data(), c.size);
    // An empty string marks the functions that answer -1, so a row cannot expect a result of no
    // bytes.
    if (c.bytes.empty()) {
      EXPECT_EQ(n, -1);
      continue;
    }
    // Checked before the contents, since a negative n would make the range below invalid.
    ASSERT_EQ(n, static_cast<int>(c.bytes.size()));
    EXPECT_EQ(std::string(out.begin(), out.begin() + n), c.bytes);
  }
}

TEST(RecordFormat, BlockNumbersAreByteOffsetsOfWholeBlocks) {
  // Starts at a value no block has, so that the 0 of block 0 must really have been stored.
  int64_t at = -7;
  EXPECT_EQ(block_byte_position(0, &at), 0);
  EXPECT_EQ(at, 0);
  EXPECT_EQ(block_byte_position(3, &at), 0);
  EXPECT_EQ(at, 1536);
  // 2 to the 22nd blocks of 512 bytes are 2 to the 31st bytes, one more than a signed 32-bit
  // offset holds.
  EXPECT_EQ(block_byte_position(int64_t{1} << 22, &at), 0);
  EXPECT_EQ(at, int64_t{1} << 31);
  at = 99;
  EXPECT_EQ(block_byte_position(-1, &at), kErrNegativePosition);
  // Times 512 this is nearly 2 to the 64th, too much for int64_t. The overflow gets the same error
  // as a negative block, and the position keeps its 99.
  EXPECT_EQ(block_byte_position(std::numeric_limits<int64_t>::max() / 256, &at), kErrNegativePosition);
  EXPECT_EQ(at, 99);
}

TEST(RecordFormat, ArrayTransfersGoInChunksOfWholeBlocks) {
  // Only whole blocks move: 200 elements of 6 bytes are 1200 bytes, so 1024 go. The first chunk is
  // stretched to 516 bytes to end on an element, 86 of them; the second takes the other 508, which
  // is 84 elements and 4 bytes of the next.
  const struct {
    int64_t count;
    int precision;
    std::vector<BlockChunk> chunks;
  } cases[] = {
      {200, 6, {{516, 86, 0}, {508, 84, 4}}},
      {86, 6, {{512, 85, 2}}},
      {128, 4, {{512, 128, 0}}},
      {300, 4, {{512, 128, 0}, {512, 128, 0}}},
      {64, 8, {{512, 64, 0}}},
      {127, 4, {}},
      {85, 6, {}},
      {63, 8, {}},
      {0, 6, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " at precision " + std::to_string(c.precision));
    // The entry put in beforehand must be gone afterwards, also when the array is refused.
    std::vector<BlockChunk> chunks{{1, 1, 1}};
    EXPECT_EQ(array_block_chunks(c.count, c.precision, &chunks), c.chunks.empty() ? kErrBlockTooSmall : 0);
    ASSERT_EQ(chunks.size(), c.chunks.size());
    for (std::size_t k = 0; k < chunks.size(); ++k) {
      EXPECT_EQ(chunks[k].bytes, c.chunks[k].bytes) << k;
      EXPECT_EQ(chunks[k].elements, c.chunks[k].elements) << k;
      EXPECT_EQ(chunks[k].partial_bytes, c.chunks[k].partial_bytes) << k;
    }
  }
}

TEST(RecordFormat, ArrayChunksCoverTheBlocksWithinTheArray) {
  for (int precision : {4, 6, 8}) {
    for (int64_t count = 1; count < 30000; count += 37) {
      std::vector<BlockChunk> chunks;
      const int64_t blocks = count * precision / kRecordBlockBytes;
      if (array_block_chunks(count, precision, &chunks) != 0) {
        // A refusal is right only when the array holds less than one whole block.
        EXPECT_EQ(blocks, 0) << count;
        continue;
      }
      int64_t bytes = 0, touched = 0;
      for (std::size_t k = 0; k < chunks.size(); ++k) {
        const BlockChunk& c = chunks[k];
        ASSERT_GT(c.bytes, 0);
        EXPECT_EQ(c.elements * precision + c.partial_bytes, c.bytes);
        // Only the last chunk may end inside an element.
        if (k + 1 < chunks.size()) {
          EXPECT_EQ(c.partial_bytes, 0) << count;
        }
        bytes += c.bytes;
        // An element moved in part still needs its place in the array, so it counts in full: 200
        // elements at precision 6 touch 86 + 84 + 1 = 171.
        touched += c.elements + (c.partial_bytes > 0 ? 1 : 0);
      }
      EXPECT_EQ(bytes, blocks * kRecordBlockBytes) << precision << " " << count;
      EXPECT_LE(touched, count) << precision << " " << count;
    }
  }
}

TEST(RecordFormat, BlockElementsArePrecisionWideAndAPartOneKeepsItsHighBytes) {
  unsigned char out[kMaxNumberBytes] = {};
  encode_block_element(-2, 6, 6, out);
  EXPECT_EQ(Bytes(out, out + 6), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}));
  EXPECT_EQ(decode_block_element(out, 6, 6), -2);
  // The encoder takes the precision before the part's size, the decoder the part's size before the
  // precision. The six bytes are 00 01 02 03 04 05 and two are kept. The buffer still holds bytes
  // of the previous value behind them, so the decoder must fill with zeros and not read on.
  encode_block_element(0x0102030405, 6, 2, out);
  EXPECT_EQ(Bytes(out, out + 2), (Bytes{0x00, 0x01}));
  EXPECT_EQ(decode_block_element(out, 2, 6), int64_t{0x0100000000});
  encode_block_element(-1, 6, 4, out);
  // FF FF FF FF with two zero bytes behind it is -65536 in six bytes.
  EXPECT_EQ(decode_block_element(out, 4, 6), -65536);
  encode_block_element(70000, 4, 4, out);
  EXPECT_EQ(Bytes(out, out + 4), (Bytes{0x00, 0x01, 0x11, 0x70}));
  EXPECT_EQ(decode_block_element(out, 4, 4), 70000);
  encode_block_element(-3, 8, 8, out);
  EXPECT_EQ(decode_block_element(out, 8, 8), -3);
}

TEST(RecordFormat, StringBlocksAreTheRoomInWholeBlocks) {
  const struct {
    std::size_t room;
    int error;
    std::size_t bytes;
  } sizes[] = {{1000, 0, 512}, {1024, 0, 1024}, {512, 0, 512}, {511, kErrBlockTooSmall, 0}};
  for (const auto& s : sizes) {
    std::size_t bytes = 0;
    EXPECT_EQ(string_block_bytes(s.room, &bytes), s.error) << s.room;
    EXPECT_EQ(bytes, s.bytes) << s.room;
  }
  // A room that is no multiple of 512 keeps its full length whatever was read. Otherwise the
  // length is the count rounded up to whole blocks: 700 gives 1024, 3 gives 512 and 0 gives 0.
  const struct {
    std::size_t room, got, length;
  } reads[] = {{1000, 512, 1000}, {1000, 0, 1000}, {1024, 1024, 1024}, {1024, 700, 1024},
               {1024, 512, 512},  {1024, 3, 512},  {1024, 0, 0}};
  for (const auto& r : reads)
    EXPECT_EQ(string_block_length_after_read(r.room, r.got), r.length) << r.room << " " << r.got;
}

}  // namespace
