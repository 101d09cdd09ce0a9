// $SORT: sorts, in place, a run of fixed-length records of a file open on a
// channel by up to 20 keys, as an external merge sort between the data file
// and a private work file. The statement's code is its control string as
// string argument 1 and escape DATAMAN with sub-op 1.
#pragma once

#include <cstdint>
#include <vector>

struct SortKey {
  uint16_t first = 1;  // first byte in the record, from 1
  uint16_t last = 1;   // last byte, from 1
  uint8_t flags = 0;   // bit 0 descending, bit 1 numeric
};

// The fields of a control string (integers big-endian): channel at 0,
// record count at 1, record length at 5, byte position of the first record
// at 7, key count at 12 and the keys, 5 bytes each, from 13.
struct SortControl {
  int channel = 0;
  uint32_t count = 0;
  uint32_t length = 0;
  uint64_t position = 0;
  std::vector<SortKey> keys;
};

constexpr std::size_t kSortBuffer = 100000;
constexpr int kSortMaxKeys = 20;

// Reads a control string; false when it is too short for its keys or has a
// key count outside 0 to 20.
bool read_sort_control(const uint8_t* text, std::size_t length, SortControl* control);

// Sorts the records that control names in the file on fd. Before any data
// moves, run-time error 63 refuses a record length of 0, a key outside the
// record, a record longer than a third of the sort buffer and records past
// the end of the file. 9133: the work file cannot be made; 9146: a write
// failed ("$SORT,write failed" on standard error).
void sort_file_records(int fd, const SortControl& control);

// Escape DATAMAN: its sub-op byte follows; 1 sorts by the control string in
// string register A and writes the result code 0 into its first two bytes
// unless it is a literal of the program. Other sub-ops do nothing.
int uDATAMAN();
void dataman_sort_install();
