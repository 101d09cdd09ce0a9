// The WINDOWS package's access to its CALL: the user-subroutine interface
// reached through the screen layer's hooks. Arguments are numbered from 1
// (the first after the routine name); the ways back do not return.
#pragma once

#include <cstdint>
#include <string>

namespace usr {

int init(const char* name, void (*dispatcher)(), int count, const char* const* names);
int32_t narg();
int32_t function();
int32_t nget(int n);
void nput(int n, int32_t value);
int32_t alen(int n);
char* addr(int n);
// Makes string argument n describe its writable area: its length.
int32_t sout(int n);
void sfix(int n, int32_t written);
[[noreturn]] void rtn();
[[noreturn]] void error();
[[noreturn]] void raise(int number);
// The kind of argument n, and the check of the CALL against a template
// (the routine number's letter first; no check without the interface's).
int32_t atype(int n);
void achk(const char* tmpl);
// String argument n, at most max characters.
std::string text(int n, int max);

}  // namespace usr
