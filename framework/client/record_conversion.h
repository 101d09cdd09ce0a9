// The framework record: how a BASIC string holds the values of the data
// items of one kind (inputs, outputs, result columns or context fields),
// one fixed-width field per item in item order with nothing between, and
// the conversions between such a record and the framework's value texts
// (one NUL-ended text per item).
//
// Field by item type:
//   1 character   precision bytes: the text cut and padded with NUL bytes;
//                 read back up to the first NUL, trailing spaces removed
//   2, 3, 4       numeric: value * 10^scale as a big-endian two's-complement
//                 integer, 4 bytes while the numeric size is 0 (the text
//                 read through a double, rounded half away from zero; out of
//                 range or not a number: -2147483648), else the numeric size
//                 (4, 6 or 8) bytes cut from the exact 64-bit value (decimal
//                 digits rounded half away from zero, read modulo 2^64)
//   5 binary      precision bytes: escaped (the component's NUL-free text)
//                 or raw (the client's value buffer: the bytes themselves)
//   other         no bytes
//
// A record shorter than its fields reads the missing bytes as NUL.
#pragma once

#include <string>
#include <vector>

#include "registry/registry_records.h"

// The process's numeric field size: 0 (the 32-bit format), 4, 6 or 8.
int numeric_size();
void set_numeric_size(int size);

// The width of a field of the item.
int field_width(int type, int precision);
// Room for the value text of a field with its NUL.
int value_text_size(int type, int precision);

// One value text into one field (field_width bytes): the bytes written.
int dtoqrt(const char* text, char* field, int type, int precision, int scale, int escaped);
// One field into one value text (value_text_size bytes): the bytes consumed.
int qrttod(const char* field, char* text, int type, int precision, int scale, int escaped);
// The decimal text of a scaled integer with its point placed and trimmed.
void adjust_dec(char* text, int scale);
// The exact 64-bit conversions of a field of numeric_size() bytes.
void qrt_store(const char* text, char* field, int scale);
void qrt_load(const char* field, char* text, int scale);

// A run of value texts (length bytes) into a record by the items, binary
// values escaped; texts missing at the end read as empty.
std::string put_qrtbuf(const char* texts, int length, const std::vector<DataItem*>& items);
// A record into the run of value texts, binary values escaped.
std::string get_qrtbuf(const std::string& record, const std::vector<DataItem*>& items);
