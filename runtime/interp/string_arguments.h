// The string arguments of a statement as its code reaches them: the data
// and length of string registers A, B, 2, 3 and 4, or a NUL-ended copy.
#pragma once

#include <cstddef>
#include <cstdint>

const char* uSarg1(int32_t* length);
const char* uSargB(int32_t* length);
const char* uSarg2(int32_t* length);
const char* uSarg3(int32_t* length);
const char* uSarg4(int32_t* length);
// Register A or 2 into buffer, cut to size - 1 characters, NUL-ended.
void uSarg1s(char* buffer, std::size_t size);
void uSarg2s(char* buffer, std::size_t size);
