// The routine names of the built-in package (numbered package 453): the
// position of a name is its routine number. The package registers this table;
// until it does, the tokeniser uses it to refuse a statement that names one
// of its routines rather than read the name as a variable.
#pragma once

#include <cstdint>

inline constexpr int kBuiltinRoutines = 52;

// Position 31 holds no callable name (an empty text).
extern const char* const BIN_fn[kBuiltinRoutines];

// True when name (upper case, NUL-ended) is one of the table's names.
bool is_builtin_routine_name(const char* name);
// The same for name[0..length), upper case.
bool is_builtin_routine_name(const char* name, int length);
// For each first character, the lengths of the names (bit min(length, 63)).
const uint64_t* builtin_routine_lengths();
