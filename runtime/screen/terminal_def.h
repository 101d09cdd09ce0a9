// Terminal definition reader: reads the keyword lines of a terminal
// definition file into the value store and hands the sequences to the
// screen manager.
#pragma once

#include "screen/screen_state.h"

#include <cstddef>

constexpr int kTdfKeywords = 67;
constexpr std::size_t kTdfStoreSize = 1124;

// Reads the file; 0, or -1 after printing "\nvdu failed %d\n".
int uVDU_INIT(const char* path);
// The interrupt key: the byte of the esc value when it is one byte, else 27.
int uSETpikey();
// Count of keyword entry n's value (0 = not defined) and its bytes.
int uEXISTtab(int n);
const unsigned char* tdf_value(int n);
// Text value of type, syn_err or run_err ("" when not given).
const char* tdf_text(int n);
// Index of a keyword in the table, -1 when unknown.
int tdf_index(const char* keyword);
// Special @(-n) codes: length of the sequence copied into buffer, 0 none.
int uPRTget_at(int code, unsigned char* buffer);
int uPRTspec_at_exist(int code);
// Terminal character map.
void uFILTER_ch(int& c);
int vdu_invert(int c);
// Screen sizes and key codes the definition gave.
struct TdfSizes {
  int nrow, ncol, ncrow, nccol, rowoffset, coloffset;
};
TdfSizes tdf_sizes();
// Key pairs read from the file (kbf bytes, kbt bytes) until the keyboard map
// takes them.
int tdf_key_pairs();

// Input start-up: the defaults of every word of the input definition block
// (the interrupt key and the default terminators from the terminal
// definition), then uTreset and the keyboard start-up (raw mode).
void uTinit();
