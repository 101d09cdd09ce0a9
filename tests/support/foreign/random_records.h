// Records for the writers' tests and benchmarks, made from a seed: keys of
// bytes drawn from sixteen values spread over 0x00 to 0xFF (so that keys
// near each other in order share leading bytes), distinct for every key that
// is not marked for duplicates (those draw from a quarter as many values).
// Data records (data_length) begin with key 0's bytes, then "R" and the
// record's position in seven digits, then runs of blanks, zeros and "0"
// characters and a letter pattern; field records give two fields: "R" and the
// position in seven digits, and the position as a decimal number.
#pragma once

#include <cstdint>
#include <vector>

#include "file_image.h"

namespace foreign_writer {

struct RecordShape {
  std::size_t count = 0;
  std::vector<std::size_t> key_lengths;
  std::vector<bool> duplicates;
  std::size_t data_length = 0;  // 0: field records
  uint64_t seed = 1;
  std::size_t deleted_every = 0;  // every n-th record (from the n-th) is deleted
};

std::vector<Record> random_records(const RecordShape& shape);

// The record's position as random_records writes it: "R" and seven digits.
std::string position_text(std::size_t i);

}  // namespace foreign_writer
