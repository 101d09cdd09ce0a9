// The package table: every call package registers its name, dispatcher and
// routine names here at start-up; CALL finds a package by name.
#pragma once

#include <cstdint>

using PackageDispatcher = void (*)();

constexpr int kMaxPackages = 32;
constexpr int kPackageNameLen = 16;
constexpr int kUsrPkgSlots = 15;

struct PackageRecord {
  char name[kPackageNameLen];  // at most 15 characters, empty for a numbered package
  int32_t library;             // 0 named; 256 + escape number for a numbered package
  PackageDispatcher dispatcher;
  int32_t count;
  const char* const* names;
};

extern PackageRecord packages[kMaxPackages];
extern int npak;

// Initialiser slots, called in order by uUSRstartup; a null slot is empty.
using PackageInit = int (*)();
extern PackageInit uUSRpkgs[kUsrPkgSlots];
extern const int uNUSRpkg;

extern "C" {
// 0, or -1 when the name (case-blind) or one of the routine names is taken.
int USRinit(const char* name, PackageDispatcher dispatcher, int count, const char* const* names);
// A numbered package; no name check.
int USRinit2(int number, PackageDispatcher dispatcher, int count, const char* const* names);
}

// Start-up registration: every non-empty initialiser slot in slot order.
void uUSRstartup();
// Package index of a name (case-blind), -1 when none.
int uUSRfind(const char* name);
// 1 with its routine id (package index x 128 + routine index) when name is a
// routine name; names beginning "_" are hidden when hide_underscore is set.
int uUSRproc(const char* name, int* id, int hide_underscore, char* first);
// Empties the table (tests, and a fresh registration).
void uUSRreset();
