// The window-mode monitor's keyboard reader: byte sequences that function
// and cursor keys send become single key codes through a key map filled
// from the terminal definition; bytes that form no mapped sequence come
// through one by one. Hot keys run a function in place of their key.
#pragma once

#include <string>

// Key codes of the terminal definition's key words.
namespace key {
inline constexpr int UP = 1000, DOWN = 1001, LEFT = 1002, RIGHT = 1003, HOME = 1004;
inline constexpr int PGUP = 1005, PGDN = 1006, END = 1010, ESCAPE = 1011, ACCEPT = 1012;
inline constexpr int CANCEL = 1013, ACCEPT2 = 1014, ABORT = 1015, INSERT = 1020;
inline constexpr int DELETE = 1021, BACKSPACE = 1022, ERASE = 1023, BEGINING = 1030;
inline constexpr int ENDING = 1031, BEGINWORD = 1032, ENDWORD = 1033, FWDWORD = 1034;
inline constexpr int BACKWORD = 1035, HELP = 1040, HOT1 = 1041, F1 = 2001, SF1 = 2101;
inline constexpr int CF1 = 2201, AF1 = 2301;
// What a timed read without input gives.
inline constexpr int kNoKey = 65535;
}  // namespace key

// The byte source: the next byte, or -1 when none came.
using KeySource = int (*)();
using HotKeyFn = void (*)();

// The code of a key word (upper case), or -1 when the name is no key word.
int kb_word_code(const std::string& name);

// Sets the byte source; 0.
int KB_Initialise(KeySource source);
// The next key code (flushes the screen manager first).
int KB_GetCharacter();
// Reads a line up to ACCEPT, echoing it; stores at most size - 1 bytes
// (the bell rings for the rest) and ends the text with a zero byte.
void KB_GetLine(char* buffer, int size);
// Adds or changes the mapping of a sequence; 0, or -1 with kb_error() set:
// -1 prefix clash, -2 no memory, -3 no code for a new sequence.
int KBmap(const char* sequence, int length, int code);
// Sets (or with no function clears) a hot key; 0 or -1.
int KB_HotKey(int code, HotKeyFn fn);
int kb_error();
// Forgets the map, the hot keys and any pending keys.
void kb_reset();
