// The user-subroutine interface: the only way a call package reads and
// writes the arguments of the CALL that reached it, and leaves it other than
// by returning. The run-time exports the names marked QRT_EXPORT, those the
// framework library's CF package binds to when the run-time loads it.
//
// Functions named USR... number the arguments from 0 (argument 0 is the
// routine number, 1 to USRnarg() the ones after it); functions named uUSR...
// number them from 1 (argument 1 is the routine number).
#pragma once

#include <cstdint>

#include "qrt/export.h"


using PackageDispatcher = void (*)();

// Argument kinds, as USRatype reports them.
enum CallArgKind : int32_t {
  kArgNumVar = 1,     // numeric variable
  kArgElement1 = 2,   // element of a one-dimensional numeric array
  kArgElement2 = 3,   // element of a two-dimensional numeric array
  kArgNumValue = 4,   // numeric value
  kArgLiteral = 5,    // string literal
  kArgStringVar = 6,  // whole string variable
  kArgString = 7,     // part of a string variable or a string expression
  kArgLine = 8,       // line or label
};

extern "C" {
// Registration: 0, or -1 when the name (case-blind) or a routine name is
// taken, or the table is full.
QRT_EXPORT int USRinit(const char* name, PackageDispatcher dispatcher, int count,
                       const char* const* names);
int USRinit2(int number, PackageDispatcher dispatcher, int count,
                        const char* const* names);

// Counting and the routine number.
QRT_EXPORT int32_t USRnarg();
int32_t uUSRnarg();
int32_t USRfunction();
QRT_EXPORT int32_t USRatype(int n);
int32_t uUSRatype(int n);

// Numbers in.
QRT_EXPORT int32_t USRnget(int n);
QRT_EXPORT int32_t uUSRnget(int n);
int64_t USRngetLFS(int n);
int64_t uUSRngetLFS(int n);
double USRfget(int n);
// Loads the argument's cell into the accumulator; a pointer to the record's
// copy of it.
void* USRngetx(int n);
void* uUSRngetx(int n);
int32_t USRa1get(int n, int32_t i);
int32_t USRa2get(int n, int32_t i, int32_t j);

// Numbers out.
QRT_EXPORT void USRnput(int n, int32_t value);
void uUSRnput(int n, int32_t value);
void uUSRnputLFS(int n, uint32_t low, int32_t high);
void USRfput(int n, double value);
void uUSRfput(int n, double value);

// Strings in. The characters at USRaddr are not NUL-terminated and stay
// valid until the next call here that can grow a table, or the return.
QRT_EXPORT int32_t USRalen(int n);
int32_t uUSRalen(int n);
QRT_EXPORT char* USRaddr(int n);
char* uUSRaddr(int n);
int32_t uUSRsget(int n, char* buffer, int32_t len);
int32_t uUSRsget_part(int n, char* buffer, int32_t position, int32_t len);
QRT_EXPORT void USRstr(int n, char* buffer, int32_t size);
QRT_EXPORT int32_t USRsno(int n);
int32_t uUSRsno(int n);
int32_t USRsub1(int n);
int32_t uUSRsub1(int n);
int32_t USRvarno(int n);
int32_t uUSRvarno(int n);
int uUSRisSvar(int kind);
// The line node of a label argument, or of the line whose number a numeric
// argument gives (added to the line table when missing; 0 gives 0).
int32_t USRlineGet(int n);

// A string variable by its number (USRsno), found again at each use since a
// package may keep the number beyond its call: 1 with its data, current and
// maximum length; 0 when there is no such variable or it has no data.
struct UsrStringVar {
  char* data;
  int32_t length;
  int32_t capacity;
};
QRT_EXPORT int usr_string_var(int32_t number, UsrStringVar* out);
// Sets the current length of such a variable (cut to its maximum); 0, or -1
// when there is none.
QRT_EXPORT int usr_string_var_fix(int32_t number, int32_t length);

// The host descriptor of an open channel, -1 when it is closed.
int uUSRgetfd(int channel);

// Strings out: USRsout makes the argument describe its writable area and
// gives its length; the package writes at USRaddr and then calls USRsfix
// with the count written.
void uUSRsput(int n, const char* buffer, int32_t len);
void uUSRsput_part(int n, const char* buffer, int32_t position, int32_t len);
QRT_EXPORT int32_t USRsout(int n);
int32_t uUSRsout(int n);
QRT_EXPORT void USRsfix(int n, int32_t written);
void uUSRsfix(int n, int32_t written);

// Checks the arguments from the routine number on against a template of
// the letters E, N, S and X (either case).
QRT_EXPORT void uUSRachk(const char* tmpl);
[[noreturn]] void USRErNumArgs();

// Ways back; none returns to the package.
[[noreturn]] void USRrtn();
[[noreturn]] QRT_EXPORT void uUSRrtn();
[[noreturn]] void USRerror();
[[noreturn]] QRT_EXPORT void uUSRerror(int code);
[[noreturn]] void uUSRsys7err(int value);
[[noreturn]] void USRraiseAnError(int number);
// A one-shot trap: the next run-time error continues the program at the
// line numbered line, before ON ERR is looked at. 0, or -1 when there is no
// such line. USRresetOnError disarms it.
int USRtmpSetOnError(int32_t line);
void USRresetOnError();
}
