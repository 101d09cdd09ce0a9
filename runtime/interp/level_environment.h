// Environment of a program level: the run state that belongs to a level
// beside its tables (GOSUB and FOR stacks, DEF FN table, ON ERR and ON IKEY,
// the DATA pointer, the CRAM punctuation, the last error, the GOTO history),
// gathered from its owners when a level is left and given back when it
// returns.
#pragma once

#include <cstddef>
#include <cstdint>

struct LevelStateRec;

// Bytes of the environment's image in a level's state record.
std::size_t level_environment_bytes();
// The environment into, and out of, a level's state record (after its
// program name); the error position and SYS(7) go with it.
void uEoutMem(LevelStateRec* record);
void uEinMem(const LevelStateRec* record);
