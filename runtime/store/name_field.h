// The 12-byte name field of numeric name entries and string descriptors:
// the upper-case name NUL-padded, or, for a longer name, 0x80 and a
// big-endian 16-bit offset of the name in the name pool.
#pragma once

#include <cstdint>

constexpr int kNameField = 12;

// Whether names may keep more than 12 characters (M47 dialect, loop words).
bool long_names_allowed();
// The warning a name of length characters gets under BBVERBOSE: 9195,
// 9196, 9197 from the given first lengths of each band, 0 for none.
int long_name_warning(int length, int first_9195, int first_9196);
// The name held by field and its length; limit 0 means no limit.
int name_field_get(const uint8_t* field, const char** text, int limit);
// Stores a name into field, putting a long one into the name pool.
void name_field_set(uint8_t* field, const char* name, int length);
