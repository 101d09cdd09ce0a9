#include "compiler/builtin_routine_names.h"

#include <cstring>

const char* const BIN_fn[kBuiltinRoutines] = {
    "CHFREEZE",  "CHREOPEN",    "EVAL",        "_&",         "_*",         "_!",        "SSTORE",
    "SLOAD",     "INQUIRE",     "HOT",         "SHMREAD",    "SHMWRITE",   "SHMSIZE",   "GETRINGBUF",
    "MTDIO",     "COMMGET",     "COMMSET",     "FCLEAR",     "HELP",       "COMMREAD",  "COMMWRITE",
    "_SIZE",     "HELP_SET",    "SETMREC",     "PREVPROG",   "REMOTE",     "LOCAL",     "RAWKBD",
    "STMA9",     "ISAM2",       "SIGNAL",      "",           "CALBRIX",    "SECURE",    "GET27BUF",
    "KBDRECORD", "KBDPLAY",     "KBDCLOSE",    "INTERRUPT",  "MOUSE",      "_LIST",     "EDIT",
    "HANGUP",    "GUIX",        "INDEXEXTEND", "INDEXCREATE", "INDEXINIT", "DTVGETREC", "DTVDELREC",
    "DTVSETFLOPT", "DTVUSEAQ",  "DTVDISUSEAQ"};

bool is_builtin_routine_name(const char* name) {
  if (!name || !name[0]) return false;
  for (const char* n : BIN_fn)
    if (std::strcmp(n, name) == 0) return true;
  return false;
}
