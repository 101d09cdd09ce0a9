// The call package "MEMORY" with its one routine, also "MEMORY": it clears
// the screen and reports the memory one job and the whole installation
// need (the program, the shared area, the process's static and dynamic
// memory, and the total for the job table's number of jobs). Beside it the
// external-run hooks: the flag that an external action key sets and the
// job's end clears, with the end of sockets and framework connections.
#pragma once

#include <cstdint>

// Registers the package; the first of the package initialisers.
int uMEMORYinit();
// The dispatcher: routine 0 writes the report, any other does nothing.
void uMEMORYentry();
int uMEMORY();
// value right-aligned in width - 1 characters with thousands separators
// (NUL-terminated); a value too wide keeps its rightmost characters with
// "*" as the last one.
char* comma_number(uint32_t value, char* buffer, int width);

// External run: _uExternAct (an external action key) starts one through
// _uExternInit unless one is active; _uExternExit (the job's clean-up)
// ends it, closes the job's sockets and calls the framework's CFEXIT.
void _uExternInit();
void _uExternAct();
void _uExternExit();
// 1 while an external run is active, else 0.
int external_run();
