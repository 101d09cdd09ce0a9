// What the compiler layer reaches outside itself: the call packages of the
// layers above (filled by the shell at start-up, install_layer_hooks), and
// the translator's links to the label table, the name tables and the line
// table (filled by install_translator_links; tests put stand-ins in their
// place). A null entry means "not available": no procedure is known, no
// label can be stored, no line exists.
#pragma once

struct CompilerHooks {
  // Routine lookup of the call packages: 1 and the id when name (upper
  // case) is a routine name; hide_underscore skips names beginning "_";
  // first receives the first character of the matched routine name.
  int (*usr_proc)(const char* name, int* id, int hide_underscore, char* first) = nullptr;
  // True when the package index belongs to the Calbrix module.
  bool (*is_clbx_module)(int package) = nullptr;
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
};

CompilerHooks& compiler_hooks();
