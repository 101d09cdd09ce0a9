// Program libraries: the list of BBLIB, each entry either a directory of
// program files (an entry ending in ".") or a library file, which holds
// many saved programs behind an index of names and offsets:
//   magic 1234 (2 bytes), index length L (2 bytes), L bytes of 24-byte
//   entries (name NUL-terminated in 20 bytes, offset 4 bytes), programs.
// The run-time only reads libraries; they are made elsewhere.
#pragma once

#include <cstddef>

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
// The shared-memory segment of a library file: keyed from the file's path
// with project id 65 and the file's size; used only when it is owned by the
// file's owner and nobody else may write it, and attached read-only. 1 with
// the segment's address and size, 0 when the file is to be read instead.
int uLIBuse_mem(const char* path, std::size_t size, const unsigned char** address);
// Set when the last library file loaded had a segment.
extern int use_MEM;
// The program that the last lookup found in a segment: where it starts and
// the bytes behind it (nullptr when the lookup gave a file to read); taken
// by the program loader once.
const unsigned char* uSH_program(std::size_t* bytes);
// Loads BBLIB again when its value has changed since the last load.
void library_settings();
// Slots in use, for the checks of the loader.
int library_slots_in_use();
// The hash of a name that picks its chain (the index of one of 211).
unsigned library_bucket(const char* name);
