// The line translator's state that the tokeniser and the recognisers read,
// and the dialect flags and settings they depend on. The services of other
// modules they reach (procedure names, labels, name tables, line erasure,
// generated lines) are in the compiler's hooks record.
#pragma once

#include "base/dialects.h"
#include "compiler/compiler_hooks.h"

// Settings the tokeniser and the recognisers follow; re-read by
// read_translator_settings at the start of every statement.
struct TranslatorSettings {
  bool comment = false;        // BBCOMMENT "Y": ":" comments are kept
  bool no_underscore = true;   // BBNOUSCORE (off only with "N")
  bool string_arrays = true;   // BBSXTRA, looked at in the Calbrix dialect
  bool rem_bad = true;         // BBREMBAD (off only with "N"): bad entered text is kept
};
void read_translator_settings();

// The layer's record holds what this header defines.
#include "compiler/compiler_state.h"
