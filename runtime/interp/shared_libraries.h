// Shared program libraries: the call package "SHLIB". A set-up program
// declares a module (SHARE) and its entries (ENTRY) and copies itself into
// the library area (INSTALL); any job then calls an entry by name like a
// package routine. A call pushes the caller's program level, runs the
// module's code as a new level with the arguments copied into its parameter
// variables, and SRETURN copies the parameters back into the caller's
// variables, pops the level and goes on behind the caller's CALL.
//
// Module body in the library area (files/procedure_library.h for the
// blocks; u32 fields in the host's order, "offset" fields from the area's
// start):
//   0 name char[20] | 20 entries | 24 entry table offset | 28 numeric names
//   | 32 string names | 36 line nodes (with the list head) | 40 numeric
//   names offset | 44 string names offset | 48 line nodes offset | 52 code
//   offset | 56 label table offset | 60 the newer-form marker node | 64 code
//   bytes | 68 label bytes | 72 the entry table.
// Entry record (32 bytes): name char[20], the entry's line node big-endian,
// the parameter count, the offset of its descriptors (8 bytes each: kind 1
// numeric or 6 string, the parameter's variable number). Then the
// descriptors, the 12-byte numeric and string names, the 16-byte line nodes
// as the line table holds them, the code store's records and the label
// table; the size rounded up to 4.
//
// A reader could break: the area is outside input (another job, another
// build, a file). Everything read from it is bounded by its block, and a
// module is copied whole and checked before a call runs any of it.
#pragma once

#include <cstddef>
#include <cstdint>

// Routines of the package, in table order.
enum ShlibRoutine : int {
  kShlibShare = 0,
  kShlibEntryRoutine = 1,
  kShlibCall = 2,
  kShlibUnderscoreReturn = 3,
  kShlibInstall = 4,
  kShlibInit = 5,
  kShlibList = 6,
  kShlibReturn = 7,
};

// Package index base of the entries: an entry's routine id is
// (kShlibModuleBase + module number) x 128 + entry index, modules from 1.
constexpr int kShlibModuleBase = 64;
constexpr int kShlibMaxDepth = 16;

// Registers the package (slot 8 of the initialisers).
int uSL_init();
// Start-up: the private area of BBSHLIBFILE, loaded from its file; a file
// with any module whose parts lie outside its block, or whose tables do not
// hold together, loads empty.
void slib_init_shlib();
// The package's dispatcher.
void slib_func();

// Name services for the compiler.
// The routine id of an entry name (case-blind), or -1.
int uSLis_entry(const char* name);
// For each upper-cased first character, the lengths of the entry names
// (bit min(length, 63); a name of as many characters as a look-up compares
// sets the bits of every longer length too); null when there is no entry.
const uint64_t* uSLentry_lengths();
// The entry's name into buffer (20 bytes), "????" when there is none.
void uSLename(int module, int entry, char* buffer);
// 0 when count and kinds (token kinds: numeric or string item) match the
// entry's parameters, else -1.
int uSLdif_args(int module, int entry, int count, const int* kinds);

// Call state.
bool uSLactive();
int uSLdepth();
// True when a library call was made from program level level.
bool uIsSwapAProc(int level);
void uDecSlibDepth();
bool in_slib_setup();
// With flag 1 (RUN, NEW, LOAD, the end of a level): forgets the library
// nesting, the current level then returning to the level the first call
// was made from.
void uSLreset(int flag);
// The end of a program level inside a library routine: the library
// nesting is forgotten; at the user's level 0 the levels of the calls end
// too and the level of the first call is current again (the job goes back
// to the prompt), above it the level that ends returns to that level.
void uEndShProcs();
// Inside a library routine: "\n%s in %s at %s\n" for a stop of kind (0
// break point, 1 IKEY, 2 STOP) at line; 1 after printing, 0 outside.
int uSL_StopMessage(int kind, const char* line);
// The entry name of the call that program level level runs into buffer of
// size bytes ("%s%s%s" with prefix and suffix) when there is one; 1 while
// any call is active.
int uSL_reportLevel(int level, char* buffer, std::size_t size, const char* prefix, const char* suffix);
// The job record's current-procedure field: name upper-cased, padded to 20
// and packed into 14 bytes with the punctuation " _$#", when the job's
// BBSHLIBTRACE is Y or the installation traces shared procedures.
void uSETslib_ent(const char* name);
// Empties the job's definition and call state (job reset, tests).
void shared_libraries_reset();
