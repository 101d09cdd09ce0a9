// The line translator's state that the tokeniser and the recognisers read,
// the dialect flags and settings they depend on, and the services of other
// modules they reach through links (procedure names, labels, name tables,
// line erasure, generated lines).
#pragma once

#include "base/dialects.h"

// Retry pass: "\" ends a statement, THEN and ELSE split a line.
extern unsigned char uMultiBotch;
// Set by the tokeniser when a "\" ended the statement in the retry pass.
extern unsigned char uFoundBackslash;
// Block IFs split at THEN in the retry pass, each owed one "END IF" line.
extern int uIfBotched;
// A line of an entered file is re-read after an error in a REM line.
extern int uREM_error;
// The line being analysed begins with a line number or a label.
extern int uLINED;

// Settings the tokeniser and the recognisers follow; re-read by
// uTRANSsettings at the start of every statement.
struct TranslatorSettings {
  bool comment = false;        // BBCOMMENT "Y": ":" comments are kept
  bool no_underscore = true;   // BBNOUSCORE (off only with "N")
  bool string_arrays = true;   // BBSXTRA, looked at in the Calbrix dialect
};
extern TranslatorSettings translator_settings;
void uTRANSsettings();

// Services owned by other modules. A null link means "not available":
// no procedure is known, no label can be stored, no line exists.
struct TranslatorLinks {
  // Routine lookup of the call packages: 1 and the id when name (upper
  // case) is a routine name; hide_underscore skips names beginning "_";
  // first receives the first character of the matched routine name.
  int (*usr_proc)(const char* name, int* id, int hide_underscore, char* first) = nullptr;
  // True when the package index belongs to the Calbrix module.
  bool (*is_clbx_module)(int package) = nullptr;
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
  // Enters one generated line (the "END IF" lines of a split block IF).
  void (*enter_generated)(const char* text) = nullptr;
  // The code generator wants 2-byte line-number operands: labels refused.
  bool force_short_lines = false;
};
extern TranslatorLinks translator_links;

// Set by the erasing recognisers: the line erased program lines and is
// itself no numbered line to store.
extern bool translator_line_erased;
