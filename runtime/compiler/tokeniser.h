// The token stream of the statement being translated: five parallel arrays
// over a copy of the statement text, read one token at a time.
#pragma once

#include <cstdint>

#include "compiler/token_list.h"

inline constexpr int kMaxTokens = 256;
inline constexpr int kMaxStatementText = 512;
// Bytes behind the copied statement text that a scan may read past its end
// (a word is read kPackedWordChars bytes at a time).
inline constexpr int kStatementTextSlack = 16;

int uTOKENIZE(const char* text);
void uTOKadd(int kind, int offset, int length);
inline int nxtsym();
void uSYMundo();
inline int uIGNORE(int kind);
inline int uTOKcur();
inline int uTOKtype(int i);
inline int uTOKnum(int i);
int uTOKat(int i);
int uTOKlen(int i);
int uTOKvlen(int i);
void uTOKsget(int i, char* buffer, int max);
void uTOKremsget(int i, char* buffer, int max);
int uTOKslit(int i, char* buffer);
int uTOKrem(int i, char* buffer, int kind);
int uTOKrol();
const char* uTOKimage(int i, int* length);
// Value of the digits of token i, points skipped; SE 2 beyond 64 bits.
inline uint64_t uTOKnval(int i);
// The same read from the token's text: what uTOKnval does for a token
// whose value the scan did not keep.
uint64_t digits_value(int i);
// A number token of at most this many characters has the value the scan
// read with its digits; a longer one may not fit 64 bits.
inline constexpr int kDigitsWithoutOverflow = 19;
int uTOKndec(int i);
int uTOKprec(int i, uint64_t limit);
int uTOKlno(int i);
int uTOKlnoFromStr(const char* text);
int uNOTlno();
int uTOKeq(int i, int j);
int uSYMis_semmi();
void uCHKeol();
void uTOKlkup();
void uTOKfind(int i);
void uTOKrsv();
void uTOKidset();
void uTOKPatchOnOff();
void uTOKPatchReservedWords();
void uTOKqmark();
// The statement's last token moves to the end of the copied text, so that a
// text made of the rest of the statement (uTOKrol) takes the rest of a line
// that the retry pass split.
void kept_text_to_line_end();

// The layer's record holds what this header defines.
#include "compiler/compiler_state.h"
