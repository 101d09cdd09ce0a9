// The package table: every call package registers its name, dispatcher and
// routine names here at start-up; CALL finds a package by name.
#pragma once

#include <cstdint>

#include "compiler/compiler_hooks.h"
#include "qrt/usr_interface.h"

constexpr int kMaxPackages = 32;
constexpr int kPackageNameLen = 16;
constexpr int kUsrPkgSlots = 15;
// Slots of the hashed set of registered routine names: twice the most there
// can be, so that probes stay short. The set uses the first slots, twice as
// many as the names registered or more (kFirstRoutineNameSlots at least), and
// doubles as names come: start-up touches only the part its names need.
constexpr int kRoutineNameSlots = 2 * kMaxPackages * 128;
constexpr int kFirstRoutineNameSlots = 2048;

struct PackageRecord {
  char name[kPackageNameLen];  // at most 15 characters, empty for a numbered package
  int32_t library;             // 0 named; 256 + escape number for a numbered package
  PackageDispatcher dispatcher;
  int32_t count;
  const char* const* names;
  // The dispatcher never starts or waits for a child process, so a CALL
  // leaves SIGCHLD as it is (two system calls fewer per call).
  bool starts_no_child;
};

// The packages' initialisers are the slots of interp_hooks' package_init,
// called in order by uUSRstartup.

// USRinit and USRinit2 (registration) are declared with the user-subroutine
// interface.

// Start-up registration: every non-empty initialiser slot in slot order.
void uUSRstartup();
// Package index of a name (case-blind), -1 when none.
int package_index(const char* name);
// Marks the named package as one whose routines start no child process;
// false when no such package is registered.
bool uUSRstarts_no_child(const char* name);
// 1 with its routine id (package index x 128 + routine index) when name is a
// routine name; names beginning "_" are hidden when hide_underscore is set.
int uUSRproc(const char* name, int* id, int hide_underscore, char* first);
// The lengths of the names uUSRproc can find now, for the compiler's test
// of a word before its look-up.
RoutineNameLengths uUSRname_lengths();
// For a routine id: the package's name and library number, and the routine
// index as the result; a shared-library entry gives "SHLIB", 0 and 2.
int uUSRpdet(int id, char* name, int* library);
// Whether the package at index has library number 449.
bool uIsCLBXMod(int index);
// -1 when word occurs in text without regard to case, else 0; a null text
// stands for the value of BBEXTENSION.
int uIN_str(const char* text, const char* word);
// Empties the table (tests, and a fresh registration).
void reset_package_table();

// The layer's record holds what this header defines.
#include "interp/interp_state.h"
