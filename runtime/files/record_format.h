// How the record statements lay out variables in the bytes of a file, and
// how block transfers lay out whole arrays and strings: pure functions from
// values to bytes and back, with the numbered error each layout can give.
// The statements that move the bytes (channels, descriptors, the database
// hooks, the engine's registers) call these and do the transfers themselves.
//
// Numbers (READ FILE and WRITE FILE items). A number field of n bytes (2, 4,
// 6 or 8) is the low n bytes of the value's 8-byte big-endian two's
// complement form; reading n bytes sign-extends from the first byte. So -1
// in 2 bytes is FF FF and reads back as -1, and 32768 in 2 bytes is 80 00,
// which reads back as -32768. The width is the item's, not the precision's:
// a name ending in "%" is 2 bytes, "#" 6, "|" 8, any other 4; an item that
// is an expression rather than a variable is 6 bytes at precision 6 and 4
// otherwise (expression_field_width). A real variable's field holds its
// cell as it is, the value times ten to the power of its decimals.
//
// Strings. A string field is the operand's bytes followed by zeros up to
// the operand's register length (for a whole variable its dimensioned
// length): DIM S$(10) holding "AB" is 41 42 and 8 zero bytes. Reading fills
// the variable's whole room; its length becomes the count of bytes read.
//
// String functions written as WRITE items: CHR$ and FILL$ give bytes built
// from the accumulator (string_function_bytes); the message and text
// functions (AERM$, ERM$, CRM$, UCM$, TRUN$) are the run-time library's.
//
// Block transfers (BLOCK READ and BLOCK WRITE with a FILE clause). A block
// is 512 bytes and a block number b is the byte position b x 512. An array
// element takes as many bytes as the precision, big-endian; a transfer moves
// count x precision / 512 whole blocks, so that it stops inside an element
// when the precision is 6 (array_block_chunks). A string moves its room
// rounded down to whole blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int kMaxNumberBytes = 8;
constexpr int kRecordBlockBytes = 512;
// Room of a string function's value, in bytes.
constexpr int kStringFunctionRoom = 4096;
// Zero fill of a string field is written in pieces of at most this many bytes.
constexpr std::size_t kZeroFillPiece = 512;

// Width of a WRITE item that is an expression: 6 at precision 6, else 4.
int expression_field_width(int precision);

// The n-byte field (n from 1 to 8) of value into field[0..n-1]. With the
// write check on (BBWRITECHK), a value whose magnitude needs more than n
// bytes gives kErrOverflow and writes nothing: 32768 and -32768 pass in 2
// bytes, 70000 does not (unchecked it writes 11 70). Otherwise 0.
int encode_number_field(int64_t value, int n, bool write_check, unsigned char* field);

// A number field read back. got is the count the read returned (negative
// for a failed read); bytes past it count as zeros, so the value of a short
// read keeps the bytes that came as its high-order bytes.
struct NumberFieldRead {
  int64_t value;
  bool short_read;  // fewer than n bytes came: the file's end was reached
};
NumberFieldRead decode_number_field(const unsigned char* field, long got, int n);

// What a string field is written as: the operand's held bytes (its current
// length, or the part a substring covers), then zeros up to its register
// length. A field never drops held bytes.
struct StringFieldLayout {
  std::size_t data;
  std::size_t zeros;
};
StringFieldLayout string_field_layout(std::size_t held, std::size_t register_length);
// The whole field as one image of data + zeros bytes.
std::vector<unsigned char> encode_string_field(const unsigned char* data, std::size_t held,
                                               std::size_t register_length);
// kZeroFillPiece zero bytes, the source of every zero fill.
const unsigned char* zero_fill_bytes();

// A string field read back into a room of `room` bytes that the caller
// cleared first: the new current length is the count read (0 when the read
// failed), short when it is not the whole room.
struct StringFieldRead {
  std::size_t length;
  bool short_read;
};
StringFieldRead decode_string_field(long got, std::size_t room);

// The bytes of the CHR$ and FILL$ forms of a WRITE item into out (room
// `size`), selected by the string function's number; a is the function's
// number operand (the accumulator for 3 and 4, numeric operand 1 for 7 and
// 8), b the low word of register B:
//   3, 7   one byte, the low byte of a;
//   4      the low k bytes of a, big-endian, k = b held to 1..8;
//   8      the low byte of a repeated k times, k = b held to 1..size
//          (a count of 0 writes one byte).
// Returns the count of bytes, or -1 for the other functions (1, 2, 5, 6, 9,
// 10), whose value the run-time library builds.
int string_function_bytes(int function, int64_t a, int32_t b, unsigned char* out, int size);

// Byte position of block number `block` into *position: 0, or
// kErrNegativePosition for a negative block (or one past any position).
int block_byte_position(int64_t block, int64_t* position);

// One chunk of an array transfer: `bytes` bytes of the file hold `elements`
// whole elements and then the first partial_bytes bytes of one more.
// Consecutive chunks cover consecutive elements.
struct BlockChunk {
  int bytes;
  int elements;
  int partial_bytes;
};
// The chunks that move an array of element_count elements at a precision
// of 4, 6 or 8: b = element_count x precision / 512 blocks, b x 512 bytes in
// all. Precisions 4 and 8 take one 512-byte chunk a block; precision 6 takes
// 516-byte chunks (86 elements) and a last one of what remains, never an
// empty one (512 - 4 x (b - 1) bytes while b is at most 128): 200 elements
// are a chunk of 516 bytes and one of 508, 84 elements and 4 bytes of the
// 85th. 0, or kErrBlockTooSmall (nothing in *chunks) for an array smaller
// than a block.
int array_block_chunks(int64_t element_count, int precision, std::vector<BlockChunk>* chunks);
// The first `bytes` bytes (1 to precision) of value's precision-byte image.
void encode_block_element(int64_t value, int precision, int bytes, unsigned char* out);
// An element from `bytes` bytes: they are the high-order bytes of its
// precision-byte image, the other bytes zero, sign-extended from the first.
int64_t decode_block_element(const unsigned char* in, int bytes, int precision);

// Bytes of a string block transfer into *bytes: its room rounded down to
// whole blocks; 0, or kErrBlockTooSmall for a room below one block.
int string_block_bytes(std::size_t room, std::size_t* bytes);
// The current length of a string after a block read of `got` bytes: a room
// of whole blocks takes the bytes read rounded up to whole blocks, any other
// room keeps its whole length (DIM 1000 stays 1000).
std::size_t string_block_length_after_read(std::size_t room, std::size_t got);
