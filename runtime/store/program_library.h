// Program libraries: the list of BBLIB, each entry either a directory of
// program files (an entry ending in ".") or a library file, which holds
// many saved programs behind an index of names and offsets:
//   magic 1234 (2 bytes), index length L (2 bytes), L bytes of 24-byte
//   entries (name NUL-terminated in 20 bytes, offset 4 bytes), programs.
// The run-time only reads libraries; they are made elsewhere.
#pragma once

constexpr int kLibrarySlots = 10;
constexpr int kLibraryMagic = 1234;

void uLIBinit();
// Frees all libraries, then loads each entry of the ":"-separated list. A
// library with a bad header raises 9201 when report is set, else a warning.
void uLIBenv(const char* list, int report);
// Takes an open library file into the next free slot.
void uLIBread(int fd, int report);
// A new descriptor positioned at the named program, or -1.
int uLIBprog(const char* name);
// Opens directory + name (then with BBEXTN); -1 when neither opens.
int uLIBdprog(const char* directory, const char* name);
void uLIBfree();
// Loads BBLIB again when its value has changed since the last load.
void library_settings();
// Slots in use, for the checks of the loader.
int library_slots_in_use();
// The hash of a name that picks its chain (the index of one of 211).
unsigned library_bucket(const char* name);
