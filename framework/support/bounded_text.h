// Texts of outside length held to their limits: the one way a text goes into
// a caller's buffer in the framework (cut to size - 1 bytes and
// NUL-terminated, whatever its length), and the reading of text lines of a
// bounded length.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

// The length written; nothing for a size of 0 or less.
int copy_bounded(char* out, int size, std::string_view text);

// One line of a text file without its newline, of which at most max
// characters are kept: the rest of a longer line is dropped, never read as a
// line of its own. False at the end of the file.
bool read_bounded_line(FILE* f, std::string& line, std::size_t max);
