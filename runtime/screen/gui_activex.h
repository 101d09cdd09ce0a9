// ActiveX controls on the graphical client: creating them, calling their
// methods, setting and getting their properties and binding their events.
// Method and property parameters travel as a typed parameter list packed
// into a little-endian marshal block that goes hex-coded behind the
// command; the values the client changes come back the same way.
//
// Marshal block (all integers little-endian, written field by field):
//   0  4  size: the bytes that follow, from the count on
//   4  2  element count
//   6     elements: each a 2-byte type word and its value: 16-bit 2 bytes,
//         32-bit 4, double 8, string a 2-byte length and the characters (no
//         NUL), block a 4-byte length and the bytes, other types nothing.
// A reply block is read by its own lengths, each checked against the bytes
// left, and parsed whole before any element changes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "screen/window_routines.h"

// Type word: the value's kind in the low 7 bits, and flags.
enum MarshalType : uint16_t {
  kMarshalI2 = 1,
  kMarshalI4 = 2,
  kMarshalDouble = 3,
  kMarshalString = 4,
  kMarshalBlock = 5,
  kMarshalNoResult = 6,
  kMarshalUnchanged = 7,
  kMarshalKind = 0x7F,
  kMarshalByRef = 0x80,
  kMarshalArray = 0x100,
  kMarshalReturn = 0x400,
};

constexpr int kMarshalRoom = 20;

struct MarshalElement {
  uint16_t type = 0;
  int32_t number = 0;  // 16- and 32-bit values
  double real = 0;
  std::string bytes;   // string and block values
  bool changed = false;  // a reply filled it
};

// A parameter list: at most kMarshalRoom elements, in order.
struct Marshall {
  std::vector<MarshalElement> elements;
  int byref = 0;
};

// The add operations: 1, or 0 when the list is full.
int HVAddI2ToMarshall(Marshall& list, int16_t value, int byref);
int HVAddI4ToMarshall(Marshall& list, int32_t value, int byref);
int HVAddDoubleToMarshall(Marshall& list, double value, int byref);
int HVAddStringToMarshall(Marshall& list, const char* text, int byref);
int HVAddStringnToMarshall(Marshall& list, const char* bytes, int byref, int length);
int HVAddBlockToMarshall(Marshall& list, const char* bytes, int length, int byref);
int HVAddUnchangedToMarshall(Marshall& list);
int HVAddReturnToMarshall(Marshall& list, int type);
// Arrays have no wire form and no routine passes one: always 0, and the
// list is left as it was.
int HVAddArrayToMarshall(Marshall& list, int type, int dimensions, ...);

// Writes or reads n bytes of block data: 1 when all went or came.
using MarshalWriter = int (*)(void* context, const char* bytes, int n);
using MarshalReader = int (*)(void* context, char* bytes, int n);

// The block of the list (return elements as their type word only when
// with_returns is set), handed to the writer: the writer's result.
int HVSendMarshall(const Marshall& list, MarshalWriter writer, void* context, int with_returns);
// The block as the writer receives it.
std::string marshal_block(const Marshall& list, int with_returns);
// Reads a reply block with the reader: a size of 0 means nothing came back.
// With parse set the elements fill the list's by-reference and return
// elements in order. 1, or 0 at a short read or a bad block.
int HVRecvMarshall(Marshall& list, MarshalReader reader, void* context, int parse);
// Parses a reply block's bytes after its size: 1, or 0 for a bad block; the
// list changes only on success.
int marshal_parse(Marshall& list, const unsigned char* bytes, size_t n);
// The return element, or nullptr.
MarshalElement* HVGetReturnParam(Marshall& list);
// Stores an element that the reply filled into user argument n when it is a
// numeric or string variable.
void UpdateVarFromMarshEl(const MarshalElement& element, int n);

// Sends command 135 with the list behind it and reads the client's answer:
// 0, the client's status, 12 without client objects, 1 when the list could
// not be sent or the reply block was bad.
int W_AXCall(int object, const std::string& method, const std::string& kind, Marshall& list);

// The handler of an ActiveX slot, or nullptr.
WindowHandler activex_handler(int slot);
