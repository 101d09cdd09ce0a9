// The monitor's diagnostic operations that no menu entry reaches: the
// layout and header of an installation, a look at raw bytes of the main
// segment or the shared file, and the helpers that go with them. Output goes
// to out and the awaited character or answer is read from in.
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>

#include "common/installation.h"

// The areas of the main segment with their offsets and sizes, then the
// total; waits for a character.
void show_mem_usage(const Installation& inst, std::FILE* out = stdout, std::FILE* in = stdin);
inline void mem_usage(const Installation& inst, std::FILE* out = stdout, std::FILE* in = stdin) {
  show_mem_usage(inst, out, in);
}
// The six table offsets and the table counts of the master header; waits
// for a character.
void show_mhdr(const Installation& inst, std::FILE* out = stdout, std::FILE* in = stdin);
// Asks for a start offset and a length and prints those bytes in hex. A
// length above 100, an end beyond 20000 or beyond the area prints nothing.
void examine(const Installation& inst, std::FILE* out = stdout, std::FILE* in = stdin);
// Copies 20000 bytes of an image into the start of the main segment (no
// more than the segment holds); false without a segment.
bool write_shm(Installation& inst, const unsigned char* image, std::size_t image_size);
// The text padded with blanks to width (longer texts stay whole).
std::string pljust(const std::string& text, std::size_t width);
void pljust(const std::string& text, std::size_t width, std::FILE* out);
// Writes the size as "%08ld" at byte 2004 of an anchor image of at least
// 2012 bytes.
void get_mem_size(unsigned char* anchor_image, long size);
void size_error(const char* name, long size, std::FILE* out = stdout);
