// The dialect's keyboard layer: eleven special keys that the field editor
// turns into the codes 1000 to 1010, the ten-byte input environment, key
// tables held in a program string (multi-byte sequences recognised as codes
// from 1000 up, their number left in #UKEY), the extended table the line
// input reports function keys from, and the unpend buffer: the bytes of a
// sequence that matched nothing, delivered by the next reads.
//
// A key table: byte 0 the entry count n, byte 1 the width w (at most 10
// used), entries of w bytes from byte w + 4, shorter sequences padded with
// NUL bytes; entry i (from 1) is the sequence of code 999 + i. The count is
// cut to what the table's length holds.
#pragma once

#include <cstdint>

#include "packages/calbrix/calbrix_mode.h"

constexpr int kSpecialKeys = 11;
constexpr int kInputEnvBytes = 10;
constexpr int kSpecialBase = 1000;
// The special keys' meanings in the field editor.
enum SpecialKey : int {
  kKeyAccept = 1000, kKeyAcceptRest, kKeyAbandon, kKeyBack, kKeyDeleteLeft, kKeyInsert,
  kKeyLeft, kKeyRight, kKeyDeleteAt, kKeyClearEnd, kKeyRestore,
};
// Bits of input environment byte 1.
constexpr int kEnvKeepOnEmpty = 2, kEnvAttribute = 4, kEnvKeyTable = 16;
// The bit of the system flags that mirrors kEnvKeepOnEmpty.
constexpr int kSysKeepOnEmpty = 2;

// The environment's bytes (start values 0, 0, 44, 45, 127, 5, 8, 12, 4, 18).
uint8_t cx_input_env(int i);
// The dialect's system flags (STMA 3 and 4 selector 18 in the mode); setting
// them also sets or clears kEnvKeepOnEmpty in byte 1.
int32_t cx_sys_flags();
void cx_set_sys_flags(int32_t flags);

// The next key: from the unpend buffer while it has bytes, else the keyboard.
int uCXkbch();
// One raw byte: 1 with it from the unpend buffer, else the keyboard's
// one-key reader and its result.
int uCXKB1char(int* c);
// A key to its special code (1000 up) or itself; the interrupt and quit keys
// act unless interrupts are deferred.
int special_key(int k);
int env_special_key(int k);
int table_special_key(int k);
// The table recognisers: the code of k and the keys read after it, or k
// (the bytes gathered then wait in the unpend buffer); -1 for a table
// without entries. #UKEY gets the entry number with flag's bits.
int ext_table_lookup(int k, const uint8_t* table, int length, int flag);
int cx_kbdmatch(const uint8_t* entries, int n, const uint8_t* bytes, int w, int count);

// Special key i (0 to 10): 0, or -1 for another i.
int uCXset_special(int i, int v);
int uCXget_special(int i);
int uCX_ext_unpend_in_use();
// In the mode with an extended table: (code - 999) | 128 for a recognised
// sequence, else 0.
int uCX_is_extend_char(int k);
// The program's key table variable, -1 when none.
void uCLRunpend_tbl();
int uGETunpend_tbl();
void uSETunpend_tbl(int n);

void calbrix_keyboard_routines(CalbrixRoutine* table);
void calbrix_keyboard_reset();
