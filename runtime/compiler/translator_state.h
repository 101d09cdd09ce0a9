// The line translator's state that the tokeniser and the recognisers read,
// and the dialect flags and settings they depend on. The services of other
// modules they reach (procedure names, labels, name tables, line erasure,
// generated lines) are in the compiler's hooks record.
#pragma once

#include "base/dialects.h"
#include "compiler/compiler_hooks.h"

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


// Set by the erasing recognisers: the line erased program lines and is
// itself no numbered line to store.
extern bool translator_line_erased;
