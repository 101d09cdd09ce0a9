// The numeric name table NVAR of the current program level: one 32-byte
// entry per numeric variable, referred to by index (the table moves when
// the workspace grows a neighbour, so nobody keeps an entry's address).
// Entry fields, in order: third bound, element count (0 plain, -1 real
// scalar, else cells), first bound, second bound or decimals, first cell in
// NUMBERS, 12-byte name (or 0x80 and a 16-bit name-pool offset).
#pragma once

#include "store/store_state.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "store/workspace.h"

// Reads BBINIT into uINIT.
void read_init_setting();

void uNSTinit();
int uNSTlkup(const char* name, int length);
int uNSTfind(const char* name);
int uNSTren(const char* old_name, const char* new_name);
int uNSTfull_name(int i, char* buffer);
int uNSTname(int i, char* buffer);
inline int uNSTnum() { return store_state.numeric_names_used; }
void uNSTsetnum(int n);
inline int32_t uNSTnele(int i);
inline int32_t uNSTsub1(int i);
inline int32_t uNSTsub2(int i);
inline int32_t uNSTsub3(int i);
inline uint32_t uNSTloc(int i);
void uNSTpnele(int i, int32_t count);
void uNSTploc(int i, uint32_t cell);
void uNSTpsubs(int i, int32_t first, int32_t second, int32_t third);
inline bool uNSTreal(int i);
void uNSTisreal(int i, int decimals);
int uNSTndec(int i);
void uNUMERIC(int flag);
int uNUMmode();
int uGetBBNVAR();
void uNSTundim();
// The highest count reached.
int numeric_names_high();

// Entry field offsets, and the field readers every array access uses,
// inline.
namespace nvar_entry {
constexpr std::size_t kThirdAt = 0, kCountAt = 4, kFirstAt = 8, kSecondAt = 12, kCellAt = 16, kNameAt = 20;
inline int32_t get(int i, std::size_t at) { return static_cast<int32_t>(table_field(uNVAR, i, kNvarEntryBytes, at)); }
}  // namespace nvar_entry

inline int32_t uNSTnele(int i) { return nvar_entry::get(i, nvar_entry::kCountAt); }
inline int32_t uNSTsub1(int i) { return nvar_entry::get(i, nvar_entry::kFirstAt); }
inline int32_t uNSTsub2(int i) { return nvar_entry::get(i, nvar_entry::kSecondAt); }
inline int32_t uNSTsub3(int i) { return nvar_entry::get(i, nvar_entry::kThirdAt); }
inline uint32_t uNSTloc(int i) { return static_cast<uint32_t>(nvar_entry::get(i, nvar_entry::kCellAt)); }
inline bool uNSTreal(int i) { return nvar_entry::get(i, nvar_entry::kCountAt) < 0; }
