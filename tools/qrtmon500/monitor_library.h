// The procedure library as the monitor reads it: the installed segment's
// library area, or a private copy of BBSHLIB bytes read from the file that
// BBSHLIBFILE names, which the run-time keeps the library in then.
#pragma once

#include <cstddef>
#include <string>

struct LibraryView {
  const unsigned char* data = nullptr;
  std::size_t size = 0;
};

// Makes the private copy when BBSHLIB and BBSHLIBFILE are both set: one
// free block, then the file's bytes when the file fits.
void setup_library();
// The library to read, with the file read again into the private copy
// first (a file that no longer fits leaves the copy as it was); false when
// the installation has none.
bool library_view(LibraryView& view);
// Library size less the in-use blocks and 12.
long library_free_bytes(const LibraryView& view);
// The status line: the free bytes of an installed library, or the file's
// path (its last 21 characters behind "..." when it has 22 or more); empty
// without a library.
std::string library_status();
