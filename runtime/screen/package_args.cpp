// The WINDOWS package's access to its CALL through the screen hooks.
#include "screen/package_args.h"

#include <algorithm>
#include <cstdlib>

#include "screen/screen_hooks.h"

namespace usr {
namespace {
// Passes the window package's argument and return calls on to the function table in the screen
// hooks. Each wrapper fetches the table through calls at the moment of use, so the hooks must be
// filled before the first one runs.
const UsrCalls& calls() {
  const UsrCalls* c = screen_hooks().usr;
  if (!c) std::abort();  // the shell fills the hooks before any CALL
  return *c;
}
}  // namespace

int init(const char* name, void (*dispatcher)(), int count, const char* const* names) {
  return calls().init(name, dispatcher, count, names);
}
int32_t narg() { return calls().narg(); }
int32_t function() { return calls().function(); }
int32_t nget(int n) { return calls().nget(n); }
void nput(int n, int32_t value) { calls().nput(n, value); }
int32_t alen(int n) { return calls().alen(n); }
char* addr(int n) { return calls().addr(n); }
int32_t sout(int n) { return calls().sout(n); }
void sfix(int n, int32_t written) { calls().sfix(n, written); }
// An interface without atype makes every argument count as a numeric value.
int32_t atype(int n) { return calls().atype ? calls().atype(n) : kArgNumValue; }
void achk(const char* tmpl) {
  if (calls().achk) calls().achk(tmpl);
}
void rtn() {
  calls().rtn();
  // rtn is declared as not returning, so coming back from the hook must end the program.
  std::abort();
}
void error() {
  calls().error();
  std::abort();
}
void raise(int number) {
  calls().raise(number);
  std::abort();
}

std::string text(int n, int max) {
  // A negative length from alen gives an empty string.
  const int len = std::min(alen(n), max);
  return std::string(addr(n), static_cast<size_t>(std::max(len, 0)));
}

}  // namespace usr
