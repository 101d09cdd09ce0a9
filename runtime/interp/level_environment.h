// Environment of a program level: the run state that belongs to a level
// beside its tables (GOSUB and FOR stacks, DEF FN table, ON ERR and ON IKEY,
// the DATA pointer, the CRAM punctuation, the last error, the GOTO history),
// gathered from its owners when a level is left and given back when it
// returns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct LevelStateRec;

// Bytes of the environment's image in a level's state record.
std::size_t level_environment_bytes();
// The environment into, and out of, a level's state record (after its
// program name); the error position and SYS(7) go with it.
void uEoutMem(LevelStateRec* record);
void uEinMem(const LevelStateRec* record);

// The run state as the last section of a program file saved with values
// (GOSUB and FOR stacks, DEF FN targets, ON ERR and ON IKEY, DATA pointer,
// CRAM characters, last error, current line, GOTO history), and back from
// one of a file of the given magic: 0, or 89 when the section does not fit
// the program it came with.
void uSVenv(std::vector<unsigned char>* out);
int uLDenv(const unsigned char* state, std::size_t length, int magic);
