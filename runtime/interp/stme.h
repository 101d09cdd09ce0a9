// The STME statement group: user and process names, host commands, console
// messages, delimiter tables and message ports (selectors 0 to 11 and 16 to
// 27). Result 1 is -1 for success, another value an error code. Each
// selector has its routine in one table; until the terminal-line and
// job-message layer fills them, each is a bad escape (9054).
#pragma once

// Escape routine.
int uSTME();

// Puts the escape routine into the engine's table.
void install_stme_escapes();
