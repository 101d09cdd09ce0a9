// Code store: the byte code of every stored line, one record per line at
// the offset its line-table node keeps. Record: a length byte L, then L code
// bytes (L 1 to 254), or L = 0 and 511 bytes holding a line of 255 to 511
// bytes. The store is the level's CODE table; its base `uCSEG` moves when
// the table grows, so only offsets are kept.
#pragma once

#include "store/store_state.h"
#include <cstdint>

#include "store/line_table.h"
#include "store/workspace.h"

constexpr int kLongRecord = 511;   // code bytes of a long-form record
constexpr int kWorkBufferBytes = 7168;

void uCinit();
int uCsize();
void uCsetsize(int n);
// Offset of n new bytes at the end; compacts, then grows; run-time error 14.
int uCalloc(int n);
// Every write to the store goes through these (and uCadd, the loads and the
// compaction), each counting a program change.
void uCput(int offset, const unsigned char* bytes, int n);
// The store's whole content from n bytes (a library module's code).
void uCload(const unsigned char* bytes, int n);
// Stores a line of byte code (LBEG .. LEND); syntax error 1547 for 512 bytes.
int uCadd(const unsigned char* code, int length);
// Copies the code of the record at offset; n = -1 takes the record's length
// (run-time error 9141 when its LEND is not where the length says).
int uCget(int offset, unsigned char* buffer, int n);
int uCgetlen(int node);
unsigned char* uCpos(int offset);
int uCval(int offset);
// The engine's program counter goes to the record's first code byte (LBEG).
void uCsetpc(int offset);
void uCpcinc(int n);
bool uInBBCODE(const unsigned char* address);
int uMakeCodeSpace(int n);
// Writes every line with code, in program order, through writer; answers
// the bytes written.
int uSVcode(unsigned char* buffer, int size, SectionWriter writer);
// Reads n bytes of records and gives each line with code its offset.
void uLDcodeQRT(int n, SectionReader reader);
// Compaction through the work file: only live records remain.
void uCreorg();
// The line table tells the store when a node lets go of a record, so that a
// full store counts its live bytes only while some may be dead.
void code_record_released();
