// The token stream of the statement being translated: five parallel arrays
// over a copy of the statement text, read one token at a time.
#pragma once

#include <cstdint>

inline constexpr int kMaxTokens = 256;
inline constexpr int kMaxStatementText = 512;

// Token kinds that are not reserved words.
enum TokenKind : int {
  kTokAmpersand = 263,   // "&", Calbrix dialect
  kTokQuestion = 264,    // "?", Calbrix dialect
  kTokTilde = 265,       // "~", Calbrix dialect
  kTokInteger = 401,
  kTokIdentifier = 402,  // never left after uTOKENIZE
  kTokString = 403,
  kTokLParen = 404,
  kTokRParen = 405,
  kTokPlus = 406,
  kTokMinus = 407,
  kTokTimes = 408,
  kTokDivide = 409,
  kTokComma = 410,
  kTokSemicolon = 411,
  kTokEqual = 412,
  kTokAt = 413,
  kTokBang = 414,
  kTokBackslash = 415,
  kTokPower = 416,
  kTokLess = 418,
  kTokGreater = 419,
  kTokNotEqual = 420,
  kTokLessEqual = 421,
  kTokGreaterEqual = 422,
  kTokOther = 423,
  kTokEnd = 424,
  kTokDecimal = 425,
  kTokProcedure = 426,
  kTokHash = 427,
  kTokNumName = 522,
  kTokStrName = 523,
  kTokLabel = 601,
  kTokOnMarker = 606,
  kTokOffMarker = 607,
  kTokKeptText = 184,
};

// Reserved-word tokens the tokeniser and recognisers test for.
enum WordToken : int {
  kWBlock = 27, kWRead = 28, kWFile = 29, kWWrite = 30, kWThen = 32, kWGoto = 33,
  kWCon = 34, kWData = 36, kWDef = 37, kWEnd = 42, kWFor = 44, kWTo = 45,
  kWStep = 46, kWNext = 47, kWGosub = 49, kWReturn = 50, kWIf = 51, kWElse = 52,
  kWInput = 53, kWUsing = 54, kWLet = 60, kWOn = 66, kWErr = 67, kWIkey = 68,
  kWPosition = 71, kWPrint = 72, kWRem = 73, kWRestore = 75, kWRform = 76,
  kWStop = 80, kWAnd = 86, kWInt = 90, kWOr = 95, kWTab = 112, kWErase = 113,
  kWNot = 115, kWTinput = 122, kWRandomize = 125, kWBye = 128, kWNew = 142,
  kWNumeric = 158, kWOff = 175, kWDo = 254, kWLoop = 256,
};

int uTOKENIZE(const char* text);
void uTOKadd(int kind, int offset, int length);
int nxtsym();
void uSYMundo();
int uIGNORE(int kind);
int uTOKcur();
int uTOKtype(int i);
int uTOKnum(int i);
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
uint64_t uTOKnval(int i);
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

// The layer's record holds what this header defines.
#include "compiler/compiler_state.h"
