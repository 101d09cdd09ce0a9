// The Calbrix compatibility module's core: the mode switch, the two numbered
// packages with their routine tables and dispatchers (escape 193 for the
// 119 routines of library 449, escape 216 for the 40 of library 472), the
// 64-bit NOT of escape 217, the error model every routine follows, and the
// program variables the dialect keeps its results in (#ERR, #UKEY, #TLSK,
// #FIELD, #FIELD$).
//
// A routine ends by returning or through uCXreturn; uCXerror stores a code
// in #ERR and, with #ERRJMP on, raises it mapped to a run-time error.
#pragma once

#include <cstdint>
#include <string>

constexpr int kCalbrixLibrary = 449;
constexpr int kCalbrixQrtLibrary = 472;
constexpr int kCalbrixRoutines = 119;
constexpr int kCalbrixQrtRoutines = 40;

// The numbered errors of the dialect as its routines report them; the
// dialect maps some of them to run-time errors (uCXdgerr).
namespace cx {
constexpr int kExists = 2, kNoAccess = -8, kNotData = 13, kNoFreeRecord = 15, kRecordRange = 10;
constexpr int kNotFound = 23, kCommonTooBig = 28, kLockRefused = 30, kCommonSize = 36;
constexpr int kSharedInit = 39, kJobNumber = 54, kJobInUse = 55, kSignalFailed = 81;
constexpr int kShortString = 82, kNoPort = 89, kReadFailed = 9999, kTruncateFailed = -150;
}  // namespace cx

using CalbrixRoutine = void (*)();

// The routine names, by routine number (the in-line functions 79 to 85 and
// routine 0 have none a program can call).
extern const char* const uCXfunctions[kCalbrixRoutines];
extern const char* const uCXqrt_functions[kCalbrixQrtRoutines];

// Package slot 7: registers both packages (uCX_INIT_x, then uCX_INIT_qrt).
int uCX_INIT();
void uCX_INIT_x();
void uCX_INIT_qrt();

// The escapes: 193, 216 and 217.
int uCLBX();
int uCLBXqrt();
int uCXBitNot();

// Compiler and package-table queries.
int uCmdAllowedOutsideCLBX(const char* name);
int uCX_IsIndexAllowed(int routine);
int uCX_IsFileAllowed(int routine);
int uCX_IsOnOffAllowed(int routine);

// Ways out of a routine; none returns.
[[noreturn]] void uCXreturn();
[[noreturn]] void uCXusrerror(int code);
[[noreturn]] void uCXerror(int code);
// #ERR and the last code := code; returns code.
int uCXset_err(int code);
// #ERR := code; -1 when the program has no #ERR.
int uCXseterr(int code);
// 1 while #ERRJMP is off (codes are stored, not raised).
int uCXno_err();
// The run-time error of a dialect code, stored as SYS(7).
int uCXdgerr(int code);

// The dialect's variables of the running program, each looked up by name.
// A setter returns -1 and does nothing when the program lacks the variable.
int uCXsetfkey(int value);
int uCXset_tlsk(int value);
int uCXset_field_n(int value);
int uCXexists_field_n();
int32_t uCXget_field_n();
int uCXset_field_s(const char* text, int length);
char* uCXget_field_s();
int uCXfield_slen();
// #FIELD$ undimensioned gets 80 characters (after a load and at RUN).
void uCXauto_dim();
void uCLR_cx_fields();

// Numeric and string variables of the program by name, for the modules:
// -1 when the program has none. set_numeric keeps the accumulator.
int cx_numeric_var(const char* name);
int cx_string_var(const char* name);
void cx_set_numeric(int variable, int64_t value);

// Every state of the module back to a new job's (tests, job reset).
void calbrix_reset();

// The routine groups of the modules beside this one fill their numbers.
void calbrix_file_routines(CalbrixRoutine* table);
void calbrix_fcb_routines(CalbrixRoutine* table);
void calbrix_record_routines(CalbrixRoutine* table);
void calbrix_lock_routines(CalbrixRoutine* table);
void calbrix_job_routines(CalbrixRoutine* table);
void calbrix_ring_routines(CalbrixRoutine* table);
void calbrix_inline_routines(CalbrixRoutine* table);
// ICHR$, T_ERM$ and FCB$ as a string operand, by their SFN selector
// (kSfnIchr to kSfnFcb), from the accumulator and register B; "" for
// another selector.
std::string calbrix_inline_text(int selector);
