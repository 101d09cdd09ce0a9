// The call package "MEMORY" with its one routine, also "MEMORY": it clears
// the screen and reports the memory one job and the whole installation
// need (the program, the shared area, the process's static and dynamic
// memory, and the total for the job table's number of jobs).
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
