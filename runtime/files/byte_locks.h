// Single-byte record locks on an open file (lockf), used to serialise access
// to files that every job shares: the shared area's file form and the link
// table.
#pragma once

#include <cstdint>

// Positions the file at offset and locks (waiting) or unlocks the byte
// there; the position stays at offset. A failed call raises 9132.
void uANYlock(int fd, int64_t offset);
void uANYunlock(int fd, int64_t offset);
