// The numeric name table NVAR of the current program level: one 32-byte
// entry per numeric variable, referred to by index (the table moves when
// the workspace grows a neighbour, so nobody keeps an entry's address).
// Entry fields, in order: third bound, element count (0 plain, -1 real
// scalar, else cells), first bound, second bound or decimals, first cell in
// NUMBERS, 12-byte name (or 0x80 and a 16-bit name-pool offset).
#pragma once

#include <cstdint>

// Variable-initialisation checking (BBINIT "Y"): the INIT table is kept and
// the generators emit INIT and CHECK.
extern int uINIT;
// Reads BBINIT into uINIT.
void uINITsettings();

void uNSTinit();
int uNSTlkup(const char* name, int length);
int uNSTfind(const char* name);
int uNSTren(const char* old_name, const char* new_name);
int uNSTfull_name(int i, char* buffer);
int uNSTname(int i, char* buffer);
int uNSTnum();
void uNSTsetnum(int n);
int32_t uNSTnele(int i);
int32_t uNSTsub1(int i);
int32_t uNSTsub2(int i);
int32_t uNSTsub3(int i);
uint32_t uNSTloc(int i);
void uNSTpnele(int i, int32_t count);
void uNSTploc(int i, uint32_t cell);
void uNSTpsubs(int i, int32_t first, int32_t second, int32_t third);
bool uNSTreal(int i);
void uNSTisreal(int i, int decimals);
int uNSTndec(int i);
void uNUMERIC(int flag);
int uNUMmode();
int uGetBBNVAR();
void uNSTundim();
// The highest count reached.
int uNSThigh();
