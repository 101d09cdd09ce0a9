// The window-mode monitor's own reader of a terminal definition file: it
// fills the screen manager's capabilities and the keyboard reader's key
// map. It knows the definition's keywords, the keyboard's key words, the
// attribute names AT1 to AT16 and the KBF/KBT key translations.
#pragma once

// Reads the definition at path; 0, or -1 with the error in TDF_errno
// (-2 cannot open, -3 syntax, -4 keep buffer full) and its line in
// TDF_eline.
int TDF_setup(const char* path);
extern int TDF_errno;
extern int TDF_eline;
