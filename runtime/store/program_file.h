// Program files: a 192-byte header of three 64-byte blocks, then the line
// table with its labels, the byte code and the variable names, every
// integer big-endian. A file with values (odd magic) holds, in place of the
// plain names, the string-array records, the name entries with their
// bounds, the numbers, the initialised flags, the string data and the run
// state of the layers above (store_hooks' run_state_write and _read). The
// writer produces the current layout; the reader also takes the older
// layouts. A loaded file is outside input: it is checked before the
// workspace uses it, and any damage clears the workspace as NEW does and
// raises error 89.
#pragma once

#include "store/store_state.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Magic numbers.
constexpr int kMagicOldest = 7777;
constexpr int kMagicPlainKey = 7790;     // key in the header
constexpr int kMagicValuesKey = 7791;
constexpr int kMagicPlain = 7792;        // key split in two pieces in the body
constexpr int kMagicValues = 7793;
constexpr int kMagicProgramLink = 0xD204;
constexpr int kHeaderBytes = 192;

// Writes the current program on lfd (opened for writing, positioned at 0)
// and closes it; run-time error 9140 on a short write. With values the file
// also holds every value, dimension and the run state of the layers above.
void uSVit(int with_values);
// The same on fd, answering 0 or the error instead of raising it.
int write_program(int fd, int with_values);

// Reads a program file from fd's current offset into the current level and
// closes fd. load_values 0 keeps only names. name receives the 20-byte name
// of header block 2 and a NUL (21 bytes). Errors as run-time errors; a
// failed load clears the workspace, or, with restore_level (a SWAP), gives
// the caller's level back.
void uLDit(int fd, int load_values, int restore_level, char* name);

// Load errors: uLDerr raises code after the load's clean-up; uLDerr_new
// clears the workspace as NEW does first.
[[noreturn]] void uLDerr(int code);
[[noreturn]] void uLDerr_new(int code);

// Primitive readers of the file being loaded (a short read fails with 89)
// and writers of the file being saved.
int uLDint();
int32_t uLDINT32();
void uLDbytes(void* buffer, int n);
long uLDlseek(int fd, long offset, int whence);
void uSVint(int v);
void uSVINT32(int32_t v);
void uSVlint(int64_t v);
void uSVbytes(const void* buffer, int n);

// Name sections.
void uSVnpool();
void uLDnpool();
void uSVnst();
void uLDnst(int count);
void uSVsst();
void uLDsst(int count);

// Key scrambler over the 20-byte program key (stops at the first NUL);
// direction 1 scrambles, 0 restores.
void uSECkey(unsigned char* key, int direction);

// Plain C++ entry points.
// The program as a file image (header and body), plain or with values.
std::vector<unsigned char> program_file_image(int with_values = 0);
// Loads a program from a whole file image; fails as uLDit does. name (21
// bytes) receives the name of header block 2, or nullptr.
void load_program_image(const std::vector<unsigned char>& image, char* name, int load_values = 1);
