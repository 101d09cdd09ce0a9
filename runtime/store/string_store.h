// String variables of the current program level: the descriptor table SVAR
// (32 bytes each: link word, current length, maximum length, data length or
// -k for a string array whose record is SXTRA entry k, data location,
// 12-byte name or 0x80 and a 16-bit name-pool offset), the string-array
// records SXTRA (element length, element count, first element descriptor),
// the name pool NPOOL (length byte and name, shared with numeric names) and
// the data table STRINGS, addressed by offsets from 4 upward.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "store/workspace.h"

// Descriptor table.
void uSSTinit();
int uSSTlkup(const char* name, int length);
int uSSTfind(const char* name);
int uSSTren(const char* old_name, const char* new_name);
int uSSTnput(const char* name, int length);
int uSSTfull_name(int i, char* buffer);
int uSSTname(int i, char* buffer);
int uSSTextra(int descriptor, int n);
inline uint32_t uSSTclen(int i);
inline void uSSTpclen(int i, uint32_t v);
inline uint32_t uSSTmlen(int i);
void uSSTpmlen(int i, uint32_t v);
uint32_t uSSTnextvar(int i);
void uSSTpnextvar(int i, uint32_t v);
inline uint32_t uSSTloc(int i);
void uSSTploc(int i, uint32_t v);
int32_t uSSTdlen(int i);
void uSSTpdlen(int i, int32_t v);
int32_t uSSTnele(int i);
int32_t uSSTbase(int i);
int uSSTnum();
void uSSTsetnum(int n);
int uSSTg_nxtra();
void uSSTp_nxtra(int n);
int uSSTg_npptr();
void uSSTp_npptr(int n);
void uSSTundim();
int uSSTm47_used();

// Data store.
void uSinit();
int32_t uSalloc(int64_t n);
uint8_t* uSloc(uint32_t offset);
inline uint8_t* uSpos(int i);
int32_t uSsize();
int32_t uSgetptr();
void uSputptr(int32_t p);
void uSdim(int i, int32_t length, int32_t n);
void uTestStrings();
// Appends the entry of verify error n to "QRTVERIFYERROR.<pid>" in the
// current directory (its message, the time, the current line and program);
// the message goes to the terminal when the file cannot be opened.
void uVERIFYlog_err_msg(int n);
// Loaded string data starts no guard chain: the next block starts a new one.
void uSrestart_guards();
// Verify mode (bit 1 of BBVERIFY) and re-DIM (BBREDIM "Y"), read by uSinit.
void read_string_settings();
// Offset of the first verify guard, 0 when there is none.
int32_t first_verify_guard();

// Descriptor field offsets, and the field readers every string operand
// uses, inline.
namespace svar_entry {
constexpr std::size_t kLinkAt = 0, kClenAt = 4, kMlenAt = 8, kDlenAt = 12, kLocAt = 16, kNameAt = 20;
inline uint32_t get(int i, std::size_t at) { return table_field(uSVAR, i, kSvarEntryBytes, at); }
inline void put(int i, std::size_t at, uint32_t v) {
  std::memcpy(uSVAR + static_cast<std::size_t>(i) * kSvarEntryBytes + at, &v, 4);
}
}  // namespace svar_entry

inline uint32_t uSSTclen(int i) { return svar_entry::get(i, svar_entry::kClenAt); }
inline uint32_t uSSTmlen(int i) { return svar_entry::get(i, svar_entry::kMlenAt); }
inline uint32_t uSSTloc(int i) { return svar_entry::get(i, svar_entry::kLocAt); }
// A current length never passes the maximum: whatever the code asks, a read of
// the string stays inside its own storage.
inline void uSSTpclen(int i, uint32_t v) {
  const uint32_t m = uSSTmlen(i);
  svar_entry::put(i, svar_entry::kClenAt, v < m ? v : m);
}
// Error 38 for a variable without data.
[[noreturn]] void no_string_data();
inline uint8_t* uSpos(int i) {
  const uint32_t loc = uSSTloc(i);
  if (loc == 0) [[unlikely]]
    no_string_data();
  return uSTR + loc;
}
