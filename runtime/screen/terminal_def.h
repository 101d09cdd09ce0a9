// Terminal definition reader: reads the keyword lines of a terminal
// definition file into a definition of its own and, once the whole file has
// been read, puts it in force: its sequences go to the screen manager, its
// key pairs to the keyboard map, its key codes to the screen layer's state.
// A file that fails leaves the definition in force as it was.
//
// The definition holds, for each of the 67 keywords, one counted value (a
// count byte, the bytes, a 0 byte) in a value store of 1124 bytes, or a text
// for type, syn_err and run_err; up to 50 special @(-n) sequences, the 16
// attribute combinations, the terminal character map and the key pairs.
#pragma once

#include "screen/screen_state.h"

#include <cstddef>
#include <string>

constexpr int kTdfKeywords = 67;
constexpr std::size_t kTdfStoreSize = 1124;
constexpr std::size_t kTdfMaxLine = 159;
constexpr int kTdfMaxSpecial = 50;
constexpr int kTdfMaxKeyPairs = 100;

// Reads the file and puts it in force; 0, or -1 after printing
// "\nvdu failed %d\n" with the failing line's number (-1 when the file
// cannot be opened; the lines before it when it cannot be read to its end).
// A size of 0 rows or columns fails its line. A value that does not fit the
// store, or a 101st key pair, ends the job with fatal 9085; keys of more
// than 10 different first bytes raise run-time error 9179 once the
// definition is in force (with the first 10 read ahead).
int uVDU_INIT(const char* path);
// Back to no definition read (a new job).
void terminal_definition_reset();
// Switches to the definition file named by the first length characters of
// name (at most 100): -1, with nothing changed, when it cannot be read or
// fails; else 0. Offsets, key codes and single-byte settings the new file
// does not set keep their values.
int uNEWtdf(const char* name, int length);
// The value of a terminal definition keyword, "atN" or "@(-n)" into buffer
// (size bytes): its length, or -2 unknown (buffer emptied), -4 too small,
// -5 a key pair keyword.
int uVDUinq(const char* name, unsigned char* buffer, int size);

// The interrupt key: the byte of the esc value when it is one byte, else 27.
int uSETpikey();
// Count of keyword entry n's value (0 = not defined) and its bytes.
int uEXISTtab(int n);
const unsigned char* tdf_value(int n);
// Text value of type, syn_err or run_err ("" when not given).
const char* tdf_text(int n);
// Index of a keyword in the table, -1 when unknown.
int tdf_index(const char* keyword);
// Sends keyword entry n's bytes raw to the terminal (uPRINTA).
void uPRTtab(int n);
// Writes n bytes one by one straight to the terminal and flushes; the
// graphics character set is left off while they go out.
void uPRINTA(const unsigned char* bytes, int n);

// Roll on (the screen scrolls at the bottom) and off (lines wrap to the
// top): with windows the current window's page mode goes off or on first;
// then the special sequence of code 43 or 42 when the definition has one,
// else the screen manager's roll sequence.
void uROLLon();
void uROLLoff();

// 0 while a definition switch keeps the screen (uChgTdfAndCls), else 1.
int uChangingTdfAndCls();
// Switches to the definition file as uNEWtdf does, keeping what the screen
// shows: the screen memory and the base display's contents are kept across
// the switch, the terminal gets neither the init sequence nor an erase, and
// the window layer is not started again. uNEWtdf's result, or a negative
// code when the contents cannot be kept (nothing switched then).
int tdf_switch_keeping_screen(const char* name, int length);

// Special @(-n) codes: length of the sequence copied into buffer, 0 none.
int uPRTget_at(int code, unsigned char* buffer);
int uPRTspec_at_exist(int code);
// Calbrix renumbering of @(-n) codes, in the mode only (n elsewhere): as a
// definition line is read, and as a printed code reaches that line (some
// codes only when the definition has a sequence for the new number).
int calbrix_read_code(int n);
int calbrix_print_code(int n);

// Terminal character map.
void uFILTER_ch(int& c);
// How many of the leading n bytes the terminal definition maps to nothing else.
int uFILTER_unmapped(const unsigned char* bytes, int n);
int vdu_invert(int c);
// Screen sizes and cursor-address offsets the definition gave.
struct TdfSizes {
  int nrow, ncol, ncrow, nccol, rowoffset, coloffset;
};
TdfSizes tdf_sizes();
// Key pairs of the definition in force, in the order the file completed
// them: what the terminal sends (kbf) and what the program receives (kbt).
struct TdfKeyPair {
  std::string kbf, kbt;
};
int tdf_key_pairs();
const TdfKeyPair& tdf_key_pair(int i);

// The definitions of the terminal channel at start-up: the terminal
// definition at path (0, or -1 when it fails: the channel start-up then ends
// the job with fatal 9131; its error 9179 is shown and start-up goes on with
// the definition in force), then the printer definitions named by BBPDF (a
// failure ends the job with fatal 9087) and the console map named by
// BBCONMAP.
int read_terminal_channel_definitions(const char* path);

// Input start-up: the defaults of every word of the input definition block
// (the interrupt key and the default terminators from the terminal
// definition), then uTreset and the keyboard start-up (raw mode).
void uTinit();
