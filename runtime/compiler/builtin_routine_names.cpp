#include "compiler/builtin_routine_names.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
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
// The names in sorted order, for a binary search, and for each first byte the
// lengths of the names that begin with it (bit min(length, 63)): the tokeniser
// asks for every word of every line, and most words fail on that mask alone.
struct SortedNames {
  std::array<std::string_view, kBuiltinRoutines> names;
  std::array<uint64_t, 256> lengths{};
  int count = 0;
  SortedNames() {
    for (const char* n : BIN_fn)
      if (n[0]) {
        names[count] = n;
        lengths[static_cast<unsigned char>(n[0])] |= length_bit(names[count].size());
        ++count;
      }
    std::sort(names.begin(), names.begin() + count);
  }
  static uint64_t length_bit(std::size_t length) { return uint64_t{1} << std::min<std::size_t>(length, 63); }
};
}  // namespace

bool is_builtin_routine_name(const char* name) {
  return name && is_builtin_routine_name(name, static_cast<int>(std::string_view(name).size()));
}

bool is_builtin_routine_name(const char* name, int length) {
  if (!name || length <= 0) return false;
  static const SortedNames sorted;
  const std::string_view word(name, static_cast<std::size_t>(length));
  if (!(sorted.lengths[static_cast<unsigned char>(word[0])] & SortedNames::length_bit(word.size())))
    return false;
  const auto end = sorted.names.begin() + sorted.count;
  const auto it = std::lower_bound(sorted.names.begin(), end, word);
  return it != end && *it == word;
}
