// The STMB statement group: background jobs, messages and signals between
// jobs, and BYE (selectors 12, 13, 14 and 20). Result 1 is 0 for success.
// Each selector has its routine in one table; until the terminal-line and
// job-message layer fills them, each is a bad escape (9054).
#pragma once

// Escape routine.
int uSTMB();

// Puts the escape routine into the engine's table.
void install_stmb_escapes();
