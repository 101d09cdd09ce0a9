// The CF call package of the component framework: registered last in the
// run-time's package table, its exit called once when the job ends.
#include <cstdio>
#include <cstdlib>

#include "qrt/cf_framework.h"

using CfDispatcher = void (*)();

// Exported by the run-time that loads the library. Weak, so that the library
// also links into programs without a package table; registration then fails.
extern "C" int USRinit(const char* name, CfDispatcher dispatcher, int count,
                       const char* const* names) __attribute__((weak));
// Leaves the running call with status 37.
extern "C" void USRerror() __attribute__((weak));

namespace {
constexpr int kCfRoutines = 21;
// Routine names of the package; a routine's index is its position.
const char* const kCfNames[kCfRoutines] = {
    "CFDBG",    "CFNEXT",    "CFGET",       "CFRTN",   "CFERR",       "CFWAIT",    "CFEND",
    "CFLOCK",   "CFUNLOCK",  "CFCANCELLED", "CFEXEC",  "CFFETCH",     "CFPOLL",    "CFCANCEL",
    "CFEXIT",   "CFCONNECT", "CFRTNCTXT",   "CFDISCONNECT", "CFLOG",  "CFCHKSUM",  "CFEXECCTXT"};

// Routines are carried out once the framework's services are in place; until
// then every call fails with status 37, as a routine the package does not
// answer: a $CALL gets the status, a procedure statement the error.
void CFEntry() {
  if (USRerror) USRerror();
}
}  // namespace

extern "C" int uCFinit(void) {
  if (!USRinit || USRinit("CF", CFEntry, kCfRoutines, kCfNames) != 0) {
    std::fputs("ERROR IN CF INITIALISATION\n", stderr);
    std::exit(1);
  }
  return 0;
}

extern "C" void CFEXIT(void) {}
