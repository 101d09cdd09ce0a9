#include "compiler/builtin_routine_names.h"

#include <algorithm>
#include <array>
#include <string_view>

const char* const BIN_fn[kBuiltinRoutines] = {
    "CHFREEZE",  "CHREOPEN",    "EVAL",        "_&",         "_*",         "_!",        "SSTORE",
    "SLOAD",     "INQUIRE",     "HOT",         "SHMREAD",    "SHMWRITE",   "SHMSIZE",   "GETRINGBUF",
    "MTDIO",     "COMMGET",     "COMMSET",     "FCLEAR",     "HELP",       "COMMREAD",  "COMMWRITE",
    "_SIZE",     "HELP_SET",    "SETMREC",     "PREVPROG",   "REMOTE",     "LOCAL",     "RAWKBD",
    "STMA9",     "ISAM2",       "SIGNAL",      "",           "CALBRIX",    "SECURE",    "GET27BUF",
    "KBDRECORD", "KBDPLAY",     "KBDCLOSE",    "INTERRUPT",  "MOUSE",      "_LIST",     "EDIT",
    "HANGUP",    "GUIX",        "INDEXEXTEND", "INDEXCREATE", "INDEXINIT", "DTVGETREC", "DTVDELREC",
    "DTVSETFLOPT", "DTVUSEAQ",  "DTVDISUSEAQ"};

namespace {
// The names in sorted order, for a binary search: the tokeniser asks for
// every word of every line.
struct SortedNames {
  std::array<std::string_view, kBuiltinRoutines> names;
  int count = 0;
  SortedNames() {
    for (const char* n : BIN_fn)
      if (n[0]) names[count++] = n;
    std::sort(names.begin(), names.begin() + count);
  }
};
}  // namespace

bool is_builtin_routine_name(const char* name) {
  if (!name || !name[0]) return false;
  static const SortedNames sorted;
  const std::string_view word(name);
  const auto end = sorted.names.begin() + sorted.count;
  const auto it = std::lower_bound(sorted.names.begin(), end, word);
  return it != end && *it == word;
}
