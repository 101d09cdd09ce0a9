// What the compiler layer reaches outside itself: the call packages of the
// layers above (filled by the shell at start-up, install_layer_hooks), and
// the translator's links to the label table, the name tables and the line
// table (filled by install_translator_links; tests put stand-ins in their
// place). A null entry means "not available": no procedure is known, no
// label can be stored, no line exists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "screen/screen_hooks.h"

// The routine names usr_proc can find at the moment, by their first
// character (upper case): bit min(length, 63) of packages[c] or of
// library[c] is set when some routine name of a call package or some entry
// of the shared program libraries beginning with c may have that length. A
// null array holds no name.
struct RoutineNameLengths {
  const uint64_t* packages = nullptr;
  const uint64_t* library = nullptr;
};
// The bit of a name's length in those arrays.
constexpr uint64_t routine_length_bit(std::size_t length) { return uint64_t{1} << (length < 63 ? length : 63); }

struct CompilerHooks {
  // Routine lookup of the call packages: 1 and the id when name (upper
  // case) is a routine name; hide_underscore skips names beginning "_";
  // first receives the first character of the matched routine name.
  int (*usr_proc)(const char* name, int* id, int hide_underscore, char* first) = nullptr;
  // True when the package index belongs to the Calbrix module.
  bool (*is_clbx_module)(int package) = nullptr;
  // The lengths of the routine names of the Calbrix module's packages, by
  // first character: bit min(length, 63) set when some name has it; in the
  // Calbrix mode and, for the names usr_proc finds outside it, outside the
  // mode. Null when not known (every word is then looked up).
  const uint64_t* calbrix_routine_lengths = nullptr;
  const uint64_t* calbrix_outside_routine_lengths = nullptr;
  // The lengths of the names usr_proc finds now; while this is null every
  // word that may name a routine is looked up.
  RoutineNameLengths (*routine_name_lengths)() = nullptr;
  // Which forms a routine of the Calbrix package takes (package index and
  // routine): ON and OFF words, the FILE form, an INDEX group after it.
  int (*routine_takes_on_off)(int package, int routine) = nullptr;
  int (*routine_takes_file)(int package, int routine) = nullptr;
  int (*routine_takes_index)(int package, int routine) = nullptr;
  // The Calbrix include while a file is entered: for an entered line whose
  // first statement (after an optional line number) calls the routine id,
  // true when that routine is the include procedure; it then opened the
  // file to be entered next and wrote into text the line to translate in
  // its place (empty when skip is set).
  bool (*include_line)(int id, const char* line, int number, int skip, std::string* text) = nullptr;
  // For a routine id: the package's name and library number, and the
  // routine index as the result; a shared-library entry gives "SHLIB", 0
  // and 2.
  int (*routine_package)(int id, char* name, int* library) = nullptr;
  // Entries of the shared program libraries (package index above 64): the
  // entry's name (20 bytes, "????" when gone), and 0 when the argument
  // kinds (kTokNumName or kTokStrName each) match its parameters, else -1.
  void (*shlib_entry_name)(int module, int entry, char* buffer) = nullptr;
  int (*shlib_check_args)(int module, int entry, int count, const int* kinds) = nullptr;
  // Label table: number of the live label, or -1; store adds a new one.
  int (*find_label)(const char* name) = nullptr;
  int (*store_label)(const char* name) = nullptr;
  // Name tables: index of the numeric or string name, added when new, or
  // -1 when the table is full.
  int (*numeric_lookup)(const char* name, int length) = nullptr;
  int (*string_lookup)(const char* name, int length) = nullptr;
  // Erases the numbered line with its continuation statements: 0, or -1
  // when no line with code has that number.
  int (*erase_line)(int number) = nullptr;
  // Erases every line from first to the last line of the group of last.
  int (*erase_range)(int first, int last) = nullptr;
  // The code generator wants 2-byte line-number operands: labels refused.
  bool force_short_lines = false;

  // The package "RENUM": the user-subroutine interface it registers and
  // reads its routine number through.
  const UsrCalls* usr = nullptr;
  // ENTER of a source file by name (a leading "!" names a host path); its
  // lines are translated as lines of an entered file.
  int (*enter_source)(const char* name) = nullptr;
  // The line a debugger-style answer names (a number, n.k, "@" and a
  // label); -1, with "No such line." when message is set, for none.
  int (*find_line)(const char* text, int message) = nullptr;
  // SWAP to a utility program found by name: false when there is none;
  // otherwise the new level runs it when the package returns.
  bool (*swap_to_utility)(const char* name) = nullptr;
  // Ends the level of a utility that called back: the level it was
  // started from is current again.
  void (*leave_utility_level)() = nullptr;
  // Goes on in the level a utility returned to (behind the statement that
  // started it, or at the prompt); does not return.
  void (*resume_level)() = nullptr;
};

CompilerHooks& compiler_hooks();
