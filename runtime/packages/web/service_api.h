// The service-side API ("aba"): the run-time's thin layer over the
// framework's component calls, with which the web back end serves its
// requests. It keeps one parameter buffer with a cursor: a service reads its
// input parameters one after another, stores output parameters or the
// columns of a result row one after another, and returns them as one block.
// Values travel as NUL-ended texts; binary values are converted by the
// item's type and precision:
//   type 1 text, 2 and 3 numeric (a 16-bit integer up to precision 4 with
//   scale 0, a 32-bit integer for 5 to 9, else a double), 4 a one-byte flag,
//   5 binary bytes (the framework's escaped text on the wire), 6 wide text.
// Text is blank-padded in fixed fields unless abaSetNullTerm switched the
// process to NUL-terminated text.
//
// Results: 0 or more on success, a negative aba code on failure. A
// parameter failure is sticky until the next request or input buffer; the
// caller reads abaLastParamError and abaLastParamNumber once after a run of
// reads or stores. One request at a time; the module's state is the
// process's.
#pragma once

#include <cstddef>

// aba codes.
constexpr int kAbaFailed = -1;
constexpr int kAbaTooManyParams = -2;
constexpr int kAbaTooSmall = -3;
constexpr int kAbaDebugScript = -4;
constexpr int kAbaDebugOpen = -5;
constexpr int kAbaStop = -6;
constexpr int kAbaNoRegistry = -7;
constexpr int kAbaNoInstance = -8;
constexpr int kAbaBadIndex = -9;
constexpr int kAbaNoMemory = -10;
// abaLastParamError of a value longer than its item allows.
constexpr int kAbaValueTooLong = -11;

// Data item kinds.
constexpr int kAbaInputs = 0;
constexpr int kAbaOutputs = 1;
constexpr int kAbaColumns = 2;
constexpr int kAbaContext = 3;

// The 80-byte service name field of abaNextService.
constexpr int kAbaNameField = 80;

// Binary forms of abaCType.
constexpr int kAbaCShort = 2;
constexpr int kAbaCLong = 3;
constexpr int kAbaCDouble = 4;
constexpr int kAbaCByte = 1;
constexpr int kAbaCChars = 5;

// The framework's result as an aba code.
int ConvSVCErr(int code);

// Request cycle.
int abaInit(const char* name, int number);
int abaSetNullTerm();
int abaDebugFile(const char* name);
int abaDebugIO(void (*out)(const char* text), int (*in)(char* buffer, int size));
int abaNextService(char* name);
int abaInParamLen();
int abaGetInParams(char* buffer, int length);
int abaGetParam(void* dest);
int abaGetParamLen(void* dest, int* length);
int abaGetBinParam(void* dest);
int abaStoreParam(const char* text);
int abaStoreParamLen(const char* text, int length);
int abaStoreBinParam(const void* value);
int abaSetReturnBuff(char* buffer, int length);
int abaReturnParams(int value);
int abaReturnRset();
int abaWait();
int abaEndFetch(int value);
int abaReturnError(const char* text, int mode);
int abaCancelled();
int abaLockService();
int abaUnlockService();

// Context.
int abaContextBuffer(char* buffer, int length);
int abaContextStart();
int abaContextGet();
int abaContextPut();

// Information.
int abaLastParamError();
int abaLastParamNumber();
int abaParamCurrent();
int abaReturnCount();
int abaParamCount(int kind);
int abaParamLength(int kind, int i);
int abaParamPrecision(int kind, int i);
int abaParamType(int kind, int i);
int abaParamInfo(int kind, int i, int* precision, int* scale, int* type);
int abaCType(int kind, int i);
int abaGetLenParams(int kind);
int abaGetRevision();
int abaGetChecksum(const char* data, int length, unsigned* result);
int abaTraceGet(int flag);
int abaTraceStore(int flag);
int abaLogErrMsg(const char* text);
int abaLogInfoMsg(const char* text);

// Text helpers.
int abaTrimSpaces(char* text);
int abaUnPad(char* dest, const char* text, int length, int nulterm);
int abaSpacePad(char* dest, const char* text, int length, int nulterm);

// The text a binary value of an item of that type, precision and scale
// travels as (types 1 to 4; 5 and 6 are converted by the store itself);
// false for a type it does not convert.
bool aba_text_of_binary(int type, int precision, int scale, const void* value, char* out, size_t size);
// A new process's state (tests).
void aba_reset();
