// Token numbers: every reserved word of every dialect with the token the
// tokeniser gives it, the numbers the parser gives the two-argument forms of
// some functions, the token kinds that are not words, and the reserved-word
// table of each dialect. The one list that the named tokens (kW..., kTok...)
// and the tables of reserved_words.cpp take their numbers from: a number has
// one name, and a table row names its token rather than spelling the number.
// Tokens below 608 also index the recognisers' and the generators' tables,
// where the statement kinds of the syntax tree share the numbering.
#pragma once

// clang-format off
// Reserved-word tokens in number order: X(name, number). A number that
// several words carry is named after one of them (the words follow it);
// kNotImplemented is every word that is reserved with no statement behind it.
#define QRT_WORD_TOKENS(X) \
  X(kWFna, 1) \
  X(kWFnb, 2) \
  X(kWFnc, 3) \
  X(kWFnd, 4) \
  X(kWFne, 5) \
  X(kWFnf, 6) \
  X(kWFng, 7) \
  X(kWFnh, 8) \
  X(kWFni, 9) \
  X(kWFnj, 10) \
  X(kWFnk, 11) \
  X(kWFnl, 12) \
  X(kWFnm, 13) \
  X(kWFnn, 14) \
  X(kWFno, 15) \
  X(kWFnp, 16) \
  X(kWFnq, 17) \
  X(kWFnr, 18) \
  X(kWFns, 19) \
  X(kWFnt, 20) \
  X(kWFnu, 21) \
  X(kWFnv, 22) \
  X(kWFnw, 23) \
  X(kWFnx, 24) \
  X(kWFny, 25) \
  X(kWFnz, 26) \
  X(kWBlock, 27) \
  X(kWRead, 28) \
  X(kWFile, 29) \
  X(kWWrite, 30) \
  X(kWChain, 31) \
  X(kWThen, 32) \
  X(kWGoto, 33) \
  X(kWCon, 34) \
  X(kWClose, 35) \
  X(kWData, 36) \
  X(kWDef, 37) \
  X(kWDelay, 38) \
  X(kWDelete, 39) \
  X(kWDelrec, 40) \
  X(kWDim, 41) \
  X(kWEnd, 42) \
  X(kWExtract, 43) \
  X(kWFor, 44) \
  X(kWTo, 45) \
  X(kWStep, 46) \
  X(kWNext, 47) \
  X(kWGetrec, 48) \
  X(kWGosub, 49) \
  X(kWReturn, 50) \
  X(kWIf, 51) \
  X(kWElse, 52) \
  X(kWInput, 53) \
  X(kWUsing, 54) \
  X(kWKadd, 55) \
  X(kWKdel, 56) \
  X(kWKfind, 57) \
  X(kWKnext, 58) \
  X(kWLet, 60) \
  X(kWLock, 61) \
  X(kWUnlock, 62) \
  X(kWLopen, 63) \
  X(kWLread, 64) \
  X(kWLwrite, 65) \
  X(kWOn, 66) \
  X(kWErr, 67) \
  X(kWIkey, 68) \
  X(kWOpen, 69) \
  X(kWPack, 70) \
  X(kWPosition, 71) \
  X(kWPrint, 72) \
  X(kWRem, 73) \
  X(kWRename, 74) \
  X(kWRestore, 75) \
  X(kWRform, 76) \
  X(kWScanuntil, 77) \
  X(kWScanwhile, 78) \
  X(kWStma, 79) \
  X(kWStop, 80) \
  X(kWStrpos, 81) \
  X(kWSwap, 82) \
  X(kWUnpack, 83) \
  X(kWValue, 84) \
  X(kWAbs, 85) \
  X(kWAnd, 86) \
  X(kWAsc, 87) \
  X(kWEof, 88) \
  X(kWGpos, 89) \
  X(kWInt, 90) \
  X(kWLen, 91) \
  X(kWMax, 92) \
  X(kWMin, 93) \
  X(kWMod, 94) \
  X(kWOr, 95) \
  X(kWPos, 96) \
  X(kWSgn, 97) \
  X(kWShft, 98) \
  X(kWSqr, 99) \
  X(kWSys, 100) \
  X(kWVal, 101) \
  X(kWAerm, 102) \
  X(kWChr, 103) \
  X(kWCrm, 104) \
  X(kWErm, 105) \
  X(kWFill, 106) \
  X(kWTrun, 107) \
  X(kWUcm, 108) \
  X(kWTab, 112) \
  X(kWErase, 113) \
  X(kWStmc, 114) \
  X(kWNot, 115) \
  X(kWQload, 116) \
  X(kWQstore, 117) \
  X(kWQadd, 118) \
  X(kWQsub, 119) \
  X(kWQmul, 120) \
  X(kWQdiv, 121) \
  X(kWTinput, 122) \
  X(kWStme, 123) \
  X(kWDir, 124) \
  X(kWRandomize, 125) \
  X(kWRnd, 126) \
  X(kWEnter, 127) \
  X(kWBye, 128) \
  X(kWDollarWindow, 129) \
  X(kWDollarWclear, 130) \
  X(kWDollarWbox, 131) \
  X(kWDollarWswap, 132) \
  X(kWDollarWmove, 133) \
  X(kWDollarWdrag, 134) \
  X(kWDollarHwindow, 135) \
  X(kWDollarHelp, 136) \
  X(kWDollarGetenv, 137) \
  X(kWDollarPutenv, 138) \
  X(kWDollarExecute, 139) \
  X(kWDollarDo, 140) \
  X(kWDollarIf, 141) \
  X(kWNew, 142) \
  X(kWList, 143) \
  X(kWLoad, 144) \
  X(kWReplace, 145) \
  X(kWRun, 146) \
  X(kWSave, 147) \
  X(kWDollarEnter, 148) \
  X(kWDollarHot, 149) \
  X(kWDollarVar, 150)               /* $VAR, $V */ \
  X(kWDollarHex, 151)               /* $HEX, $H */ \
  X(kWDollarUni, 152) \
  X(kWDollarFiles, 153)             /* $FILES, $F */ \
  X(kWDollarTrace, 154)             /* $TRACE, $T */ \
  X(kWDollarBreak, 155)             /* $BREAK, $B */ \
  X(kWDollarN, 156) \
  X(kWDollarStacks, 157)            /* $STACKS, $S */ \
  X(kWDollarNumeric, 158) \
  X(kWDollarSort, 159) \
  X(kWSize, 160) \
  X(kWDollarW, 161) \
  X(kWDollarP, 162)                 /* $P, $STATUS */ \
  X(kWDollarDebug, 163) \
  X(kWDollarD, 164) \
  X(kWListh, 165) \
  X(kWDollarI, 166) \
  X(kWDollarE, 167) \
  X(kWSavev, 168) \
  X(kWReplacev, 169) \
  X(kWDollarCall, 170) \
  X(kWKprev, 172)                   /* KPREV, $KPREV */ \
  X(kWDollarC, 173) \
  X(kWDollarQuery, 174) \
  X(kWOff, 175) \
  X(kWDollarM, 176) \
  X(kWDollarQ, 177) \
  X(kWStmb, 178) \
  X(kWDollarFlushprt, 180) \
  X(kWFVal, 181) \
  X(kWDollarG, 182) \
  X(kWDollarL, 183) \
  X(kWDollarAoschan, 200) \
  X(kWDollarAsx, 201) \
  X(kWDollarByteaddr, 202) \
  X(kWDollarChn, 203) \
  X(kWDollarCreate, 204) \
  X(kWDollarDate, 205) \
  X(kWDollarDequeue, 206) \
  X(kWDollarDoWhile, 208) \
  X(kWDollarEndDo, 209) \
  X(kWDollarEnqueue, 210) \
  X(kWDollarFormat, 211) \
  X(kWDollarGetValue, 212) \
  X(kWDollarIreplace, 213) \
  X(kWDollarIsave, 214) \
  X(kWDollarMde, 217) \
  X(kWDollarParse, 219) \
  X(kWScreenInit, 221)              /* $SCREEN_INIT, SCREEN_INIT */ \
  X(kWScreenLoad, 222)              /* $SCREEN_LOAD, SCREEN_LOAD */ \
  X(kWScreenPaint, 223)             /* $SCREEN_PAINT, SCREEN_PAINT */ \
  X(kWScreenStore, 224)             /* $SCREEN_STORE, SCREEN_STORE */ \
  X(kWDollarSetValue, 225) \
  X(kWDollarSex, 226) \
  X(kWDollarTurnOn, 232) \
  X(kWDollarTurnOff, 233) \
  X(kWDollarVdate, 235) \
  X(kWDollarWordaddr, 239) \
  X(kWDollarXor, 240) \
  X(kWDollarM47err, 241) \
  X(kWDollarDoUntil, 248) \
  X(kWFcb, 250) \
  X(kWIasc, 251) \
  X(kWIchr, 252) \
  X(kWDo, 254) \
  X(kWWhile, 255) \
  X(kWLoop, 256) \
  X(kWTErm, 257) \
  X(kWXor, 260) \
  X(kWUntil, 261) \
  X(kWIndex, 262) \
  X(kNotImplemented, 530)  /* STMD, DBCLOSE .. DBWRITE, PAGE, RENUMBER, UCALL, $SYSCALL, $CEO_... */

// Function numbers of the two-argument forms of CHR$, FILL$, TRUN$, ICHR$
// and T_ERM$, which the parser puts in place of the word's token.
#define QRT_FORM_TOKENS(X) \
  X(kWIchr2, 253) \
  X(kWTErm2, 258) \
  X(kWChr2, 516) \
  X(kWFill2, 517) \
  X(kWTrun2, 518)

// Token kinds that are not reserved words: X(name, number).
#define QRT_KIND_TOKENS(X) \
  X(kTokKeptText, 184) \
  X(kTokAmpersand, 263)  /* "&", Calbrix dialect */ \
  X(kTokQuestion, 264)   /* "?", Calbrix dialect */ \
  X(kTokTilde, 265)      /* "~", Calbrix dialect */ \
  X(kTokInteger, 401) \
  X(kTokIdentifier, 402) /* never left after uTOKENIZE */ \
  X(kTokString, 403) \
  X(kTokLParen, 404) \
  X(kTokRParen, 405) \
  X(kTokPlus, 406) \
  X(kTokMinus, 407) \
  X(kTokTimes, 408) \
  X(kTokDivide, 409) \
  X(kTokComma, 410) \
  X(kTokSemicolon, 411) \
  X(kTokEqual, 412) \
  X(kTokAt, 413) \
  X(kTokBang, 414) \
  X(kTokBackslash, 415) \
  X(kTokPower, 416) \
  X(kTokLess, 418) \
  X(kTokGreater, 419) \
  X(kTokNotEqual, 420) \
  X(kTokLessEqual, 421) \
  X(kTokGreaterEqual, 422) \
  X(kTokOther, 423) \
  X(kTokEnd, 424) \
  X(kTokDecimal, 425) \
  X(kTokProcedure, 426) \
  X(kTokHash, 427) \
  X(kTokStrEqual, 510)        /* string comparisons, which the parser puts */ \
  X(kTokStrNotEqual, 511)     /* in place of the relational tokens */ \
  X(kTokStrLess, 512) \
  X(kTokStrGreater, 513) \
  X(kTokStrLessEqual, 514) \
  X(kTokStrGreaterEqual, 515) \
  X(kTokNumName, 522) \
  X(kTokStrName, 523) \
  X(kTokLabel, 601) \
  X(kTokOnMarker, 606) \
  X(kTokOffMarker, 607)

// The reserved-word tables: X(word, token), in the order uRSVsort merges
// them. A word may stand twice; the merged table is sorted by word.

// Every dialect.
#define QRT_DEFAULT_WORDS(X) \
  X("BLOCK", kWBlock) X("READ", kWRead) X("FILE", kWFile) X("WRITE", kWWrite) X("CHAIN", kWChain) \
  X("THEN", kWThen) X("GOTO", kWGoto) X("CON", kWCon) X("CLOSE", kWClose) X("DATA", kWData) \
  X("DEF", kWDef) X("DELAY", kWDelay) X("DELETE", kWDelete) X("DELREC", kWDelrec) X("DIM", kWDim) \
  X("END", kWEnd) X("ERASE", kWErase) X("EXTRACT", kWExtract) X("FOR", kWFor) X("TO", kWTo) \
  X("STEP", kWStep) X("NEXT", kWNext) X("GETREC", kWGetrec) X("GOSUB", kWGosub) \
  X("RETURN", kWReturn) X("IF", kWIf) X("ELSE", kWElse) X("INPUT", kWInput) X("TINPUT", kWTinput) \
  X("USING", kWUsing) X("KADD", kWKadd) X("KDEL", kWKdel) X("KFIND", kWKfind) X("KNEXT", kWKnext) \
  X("KPREV", kWKprev) X("LET", kWLet) X("LOCK", kWLock) X("UNLOCK", kWUnlock) X("LOPEN", kWLopen) \
  X("LREAD", kWLread) X("LWRITE", kWLwrite) X("NEW", kWNew) X("BYE", kWBye) X("ON", kWOn) \
  X("OFF", kWOff) X("ERR", kWErr) X("INT", kWInt) X("IKEY", kWIkey) X("OPEN", kWOpen) \
  X("PACK", kWPack) X("POSITION", kWPosition) X("PRINT", kWPrint) X("REM", kWRem) \
  X("RENAME", kWRename) X("RESTORE", kWRestore) X("RFORM", kWRform) X("SCANUNTIL", kWScanuntil) \
  X("SCANWHILE", kWScanwhile) X("STMA", kWStma) X("STOP", kWStop) X("STRPOS", kWStrpos) \
  X("SWAP", kWSwap) X("TAB", kWTab) X("UNPACK", kWUnpack) X("VALUE", kWValue) X("ABS", kWAbs) \
  X("AND", kWAnd) X("ASC", kWAsc) X("EOF", kWEof) X("GPOS", kWGpos) X("INT", kWInt) X("LEN", kWLen) \
  X("MAX", kWMax) X("MIN", kWMin) X("MOD", kWMod) X("OR", kWOr) X("POS", kWPos) X("SGN", kWSgn) \
  X("SHFT", kWShft) X("SQR", kWSqr) X("SYS", kWSys) X("VAL", kWVal) X("F_VAL", kWFVal) \
  X("AERM$", kWAerm) X("CHR$", kWChr) X("CRM$", kWCrm) X("ERM$", kWErm) X("FILL$", kWFill) \
  X("TRUN$", kWTrun) X("UCM$", kWUcm) X("STMC", kWStmc) X("FNA", kWFna) X("FNB", kWFnb) \
  X("FNC", kWFnc) X("FND", kWFnd) X("FNE", kWFne) X("FNF", kWFnf) X("FNG", kWFng) X("FNH", kWFnh) \
  X("FNI", kWFni) X("FNJ", kWFnj) X("FNK", kWFnk) X("FNL", kWFnl) X("FNM", kWFnm) X("FNN", kWFnn) \
  X("FNO", kWFno) X("FNP", kWFnp) X("FNQ", kWFnq) X("FNR", kWFnr) X("FNS", kWFns) X("FNT", kWFnt) \
  X("FNU", kWFnu) X("FNV", kWFnv) X("FNW", kWFnw) X("FNX", kWFnx) X("FNY", kWFny) X("FNZ", kWFnz) \
  X("NOT", kWNot) X("DIR", kWDir) X("QLOAD", kWQload) X("QSTORE", kWQstore) X("QADD", kWQadd) \
  X("QSUB", kWQsub) X("QMUL", kWQmul) X("QDIV", kWQdiv) X("REPLACE", kWReplace) X("LIST", kWList) \
  X("LISTH", kWListh) X("STME", kWStme) X("SAVE", kWSave) X("RANDOMIZE", kWRandomize) \
  X("RND", kWRnd) X("STMB", kWStmb) X("STMD", kNotImplemented) X("ENTER", kWEnter) \
  X("DBCLOSE", kNotImplemented) X("DBDELETE", kNotImplemented) X("DBGET", kNotImplemented) \
  X("DBOPEN", kNotImplemented) X("DBREAD", kNotImplemented) X("DBREINSTATE", kNotImplemented) \
  X("DBRELEASE", kNotImplemented) X("DBRETRIEVE", kNotImplemented) X("DBREWRITE", kNotImplemented) \
  X("DBSET", kNotImplemented) X("DBSUBINDEX", kNotImplemented) X("DBWRITE", kNotImplemented) \
  X("LOAD", kWLoad) X("PAGE", kNotImplemented) X("RENUMBER", kNotImplemented) \
  X("REPLACE", kWReplace) X("RUN", kWRun) X("SIZE", kWSize) X("UCALL", kNotImplemented) \
  X("$WINDOW", kWDollarWindow) X("$WCLEAR", kWDollarWclear) X("$WBOX", kWDollarWbox) \
  X("$WSWAP", kWDollarWswap) X("$WMOVE", kWDollarWmove) X("$WDRAG", kWDollarWdrag) \
  X("$HWINDOW", kWDollarHwindow) X("$HELP", kWDollarHelp) X("$IF", kWDollarIf) \
  X("$GETENV", kWDollarGetenv) X("$PUTENV", kWDollarPutenv) X("$EXECUTE", kWDollarExecute) \
  X("$DO", kWDollarDo) X("$ENTER", kWDollarEnter) X("$HOT", kWDollarHot) X("$VAR", kWDollarVar) \
  X("$V", kWDollarVar) X("$HEX", kWDollarHex) X("$H", kWDollarHex) X("$UNI", kWDollarUni) \
  X("$FILES", kWDollarFiles) X("$F", kWDollarFiles) X("$L", kWDollarL) X("$TRACE", kWDollarTrace) \
  X("$T", kWDollarTrace) X("$BREAK", kWDollarBreak) X("$B", kWDollarBreak) X("$N", kWDollarN) \
  X("$STACKS", kWDollarStacks) X("$S", kWDollarStacks) X("$G", kWDollarG) \
  X("$NUMERIC", kWDollarNumeric) X("$SORT", kWDollarSort) X("$W", kWDollarW) X("$P", kWDollarP) \
  X("$DEBUG", kWDollarDebug) X("$D", kWDollarD) X("$I", kWDollarI) X("$E", kWDollarE) \
  X("SAVEV", kWSavev) X("REPLACEV", kWReplacev) X("$CALL", kWDollarCall) X("$C", kWDollarC) \
  X("$?", kWDollarQuery) X("$M", kWDollarM) X("$Q", kWDollarQ) X("$FLUSHPRT", kWDollarFlushprt) \
  X("$SYSCALL", kNotImplemented)

// Every dialect, after the Calbrix words; uM47rsvdwd also reads it alone.
#define QRT_M47_WORDS(X) \
  X("$AOSCHAN", kWDollarAoschan) X("$ASX", kWDollarAsx) X("$M47ERR", kWDollarM47err) \
  X("$BYTEADDR", kWDollarByteaddr) X("$CHN", kWDollarChn) X("$CREATE", kWDollarCreate) \
  X("$DATE$", kWDollarDate) X("$DO_WHILE", kWDollarDoWhile) X("$DO_UNTIL", kWDollarDoUntil) \
  X("$END_DO", kWDollarEndDo) X("$GET_VALUE", kWDollarGetValue) X("$KPREV", kWKprev) \
  X("$MDE", kWDollarMde) X("$SET_VALUE", kWDollarSetValue) X("$SEX", kWDollarSex) \
  X("$WORDADDR", kWDollarWordaddr) X("$XOR", kWDollarXor) X("$TURN_ON", kWDollarTurnOn) \
  X("$TURN_OFF", kWDollarTurnOff) X("$VDATE", kWDollarVdate) X("$SCREEN_INIT", kWScreenInit) \
  X("$SCREEN_LOAD", kWScreenLoad) X("$SCREEN_PAINT", kWScreenPaint) \
  X("$SCREEN_STORE", kWScreenStore) X("$PARSE", kWDollarParse) X("$FORMAT", kWDollarFormat) \
  X("$STATUS", kWDollarP) X("$CEO_MAIL", kNotImplemented) X("$CEO_INTERRUPT", kNotImplemented) \
  X("$IREPLACE", kWDollarIreplace) X("$ISAVE", kWDollarIsave) X("$ENQUEUE", kWDollarEnqueue) \
  X("$DEQUEUE", kWDollarDequeue)

// The Calbrix dialect.
#define QRT_CALBRIX_WORDS(X) \
  X("FCB$", kWFcb) X("IASC", kWIasc) X("ICHR$", kWIchr) X("T_ERM$", kWTErm) X("XOR", kWXor) \
  X("INDEX", kWIndex) X("SCREEN_INIT", kWScreenInit) X("SCREEN_LOAD", kWScreenLoad) \
  X("SCREEN_PAINT", kWScreenPaint) X("SCREEN_STORE", kWScreenStore)

// The Calbrix dialect, or the loop words that BBEXTENSION turns on.
#define QRT_LOOP_WORDS(X) \
  X("DO", kWDo) X("WHILE", kWWhile) X("LOOP", kWLoop) X("UNTIL", kWUntil)

// clang-format on

#define QRT_TOKEN_ENUMERATOR(name, number) name = number,
// Reserved-word tokens and the function numbers of the two-argument forms.
enum WordToken : int {
  QRT_WORD_TOKENS(QRT_TOKEN_ENUMERATOR)
  QRT_FORM_TOKENS(QRT_TOKEN_ENUMERATOR)
};
// Token kinds that are not reserved words.
enum TokenKind : int {
  QRT_KIND_TOKENS(QRT_TOKEN_ENUMERATOR)
};
#undef QRT_TOKEN_ENUMERATOR
