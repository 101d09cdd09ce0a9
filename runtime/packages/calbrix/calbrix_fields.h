// The dialect's screen-field table: records of 12 bytes, numbered from 1,
// that say where each field of a record string lies, how it is shown and
// where on the screen it sits; the @ routines that build the table and move
// field bytes between records, strings and variables; the display text of a
// field and the storing of edited text back into its bytes; the parking of
// the table while another program level runs.
//
// Record layout: 0 type ('A' text, 'C' packed text, 'J' day number, 'N'
// number, 'O' choice), 1-2 position in the record from 1 (big-endian), 3
// length, 4 free, 5 format ('N': width * 10 + decimals; 'O': width), 6 row,
// 7 column, 8 flags (the kField... bits), 9-10 the choice list's string
// variable (big-endian), 11 free.
#pragma once

#include <cstdint>
#include <string>

#include "packages/calbrix/calbrix_mode.h"

constexpr int kFieldRecord = 12;
constexpr int kParkedLevels = 20;
// Field flags (byte 8).
constexpr int kFieldEditSub = 1, kFieldDispSub = 2, kFieldProtected = 4, kFieldNoPack = 8;
constexpr int kFieldNoStore = 16, kFieldVariant = 32, kFieldReadSigned = 128;

// The dialect's field errors.
namespace cx {
constexpr int kTableTooShort = 82, kBadPlace = 83, kShortDefinition = 84, kBadDefinition = 85;
constexpr int kFieldRange = 86, kNoSubroutine = 88, kFieldBeyondTable = -78;
}  // namespace cx

// A string argument of the running routine: its characters, current length
// and capacity, and its variable (-1 for a value that is no whole
// variable: it cannot be written then beyond its length, and a literal of
// the program's code has no capacity at all).
struct CxString {
  char* data;
  int length;
  int capacity;
  int variable;
};
CxString cx_string_arg(int n);
void cx_string_set_length(const CxString& s, int length);

// One field's record (field from 1); nullptr outside the table.
uint8_t* cx_field(int field);
int cx_field_count();
inline int cx_field_pos(const uint8_t* f) { return (f[1] << 8) | f[2]; }
inline int cx_field_listvar(const uint8_t* f) { return (f[9] << 8) | f[10]; }
// #FIELD := field, then Calbrix error 86 unless 1 <= field <= count.
uint8_t* cx_checked_field(int field);
// Calbrix error 86 unless first..first+count-1 lies in the table.
void cx_check_range(int first, int count);

// The display text of a field's bytes; typed 0 leaves an 'N' field empty.
int uCXat_fmtit(char* out, const uint8_t* src, int length, int type, int format, int flags, int listvar,
                int typed);
std::string cx_display_text(const uint8_t* field, const uint8_t* record, int typed);
// Edited text into a field's bytes: 0, 1 for an unknown type, -1 for a bad
// character in a number.
int uCXpack_rec(const char* text, int textlen, uint8_t* dest, int length, int type, int format);

// The choice list of an 'O' field: entries, entry size and the list bytes.
struct ChoiceList {
  std::string bytes;
  int entries = 0;
  int entry_size = 0;
};
ChoiceList cx_choice_list(int listvar, int width, int length, int flags);
// Where an entry's code lies in it and how long it is: behind the text, or
// with flag 32 the text's last bytes (all of it for a field longer than the
// text).
void cx_choice_code(int width, int length, int flags, int* at, int* count);

// Parking across program levels (level 0 to 19).
void uCXswapout_at_dim(int level);
void uCXswapin_at_dim(int level);
void uCXswapout_at_dim_Mem(int level, int32_t* words);
void uCXswapin_at_dim_Mem(int level, const int32_t* words);
void uCXinit_at_dim();

void calbrix_field_routines(CalbrixRoutine* table);
void calbrix_fields_reset();
