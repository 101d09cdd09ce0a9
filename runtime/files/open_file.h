// OPEN: binds a file, device, pipe or printer to a channel. The program's
// DG-style name becomes a host path; the host file is opened under the mode
// digit with its create and fallback rules, registered in the file control
// table, and the channel control block is filled. A printer name gets a
// spool file (spooled when the channel closes) or its device.
//
// Mode digits (the last decimal digit of the mode operand):
//   0 read/write, created when missing      1 as 0, emptied at OPEN
//   2 as 0, writes append                   3, 4 read only, must exist
//   5 read/write, must exist                6 as 5, registered exclusive
//   7 tape                                   8 M47 mode only (as 0)
//   9 as 6, positioned at the end
// Modes 1 and 2 are output only: the read statements refuse them.
#pragma once

#include <cstdint>

// Host open flags of a mode digit, -1 for an unknown one. The exclusive bit
// marks exclusive registration; the host open drops it unless it creates.
int uMAPdgmode(int mode);

// The OPEN statement: 0, or the run-time error number to report (the
// statement raises it, or gives it as its result in the error-returning
// form). Errors the pool raises on its own (9137) are raised here.
int uOPENF(const char* name, int channel, int32_t mode_operand);

// One host open of path with printer and device handling: the descriptor
// (close-on-exec), or -1 with the run-time error in *error. cls is the
// class of the name; *open_cls receives the class the open worked with.
// For a spooled printer the spool file is made and *path becomes
// "!" + its host path.
int uOPENIT(char* path, int flags, int permissions, int cls, int* open_cls, int* error);

// The open trace (BBTRACE bit 4) on the console: which 1 before an open,
// "Opening '<path>' omode=<flags>"; which 0 after a failed one, "Open
// failed. errno=<host error>". The host error indicator is kept.
void uOPEN_trace(const char* path, int value, int which);

// Permission bits for created files, from BBDEFACL ("rw-r-----" gives 0640;
// unset 0666, less the umask).
int uDEFacl();
