// Program commands: program names and NEW.
#include "foundation/program_commands.h"

#include "files/channels.h"
#include "foundation/errors.h"
#include "foundation/job_state.h"
#include "foundation/workspace.h"
#include "qrt/config_access.h"

#include <cctype>
#include <cstring>
#include <string>

namespace {
// Keeps the current and previous program names and the settings for extension and letter case.
// uSETpnam and uNEWdo both move the current name to the previous one before replacing it.
std::string g_prognam;
std::string g_lastprog = "SCRATCH";
std::string g_extn;
bool g_upper = false;
}  // namespace

const char* uUprognam() { return g_prognam.c_str(); }
const char* uLASTprog() { return g_lastprog.c_str(); }

void uSETpnam(const char* name) {
  g_lastprog = g_prognam;
  const char* base = name;
  // Each separator moves base on, so only the last part stays: "dir!sub/Prog" gives "prog", or
  // "PROG" with g_upper set.
  for (const char* p = name; *p; ++p)
    if (*p == '!' || *p == '/' || *p == '\\') base = p + 1;
  g_prognam = base;
  for (char& c : g_prognam)
    c = static_cast<char>(g_upper ? std::toupper(static_cast<unsigned char>(c))
                                  : std::tolower(static_cast<unsigned char>(c)));
}

void uSETlpnam() { g_lastprog = "SCRATCH"; }

void uNEWdo() {
  if (uCCB) uCLOSEall();
  // The program name is set as it is, not folded: "SCRATCH" names no file.
  g_lastprog = g_prognam.empty() ? std::string("SCRATCH") : g_prognam;
  g_prognam = "SCRATCH";
  uGLOBset(kGlobErrNode, 0);
  uGLOBset(kGlobErrLine, 0);
  uGLOBset(kGlobErrLabel, 0);
}

void uNEW() {
  // A failure here raises error 14 before uNEWdo has closed channels or changed names.
  if (uTabSetEmpty() != 0) uRTERR(14);
  uNEWdo();
  uSETsys7(0);
  uBEGIN(5);
}

void uSETextn() {
  const char* e = uGETenv("BBEXTN");
  g_extn = e ? e : "";
}

void uSETcase() {
  const char* c = uGETenv("BBCASE");
  // An unset BBCASE means lower case. Names already stored are not folded again.
  g_upper = c && (c[0] == 'U' || c[0] == 'u');
}

const char* program_extension() { return g_extn.c_str(); }
int upper_case_names() { return g_upper ? 1 : 0; }
