#include "compiler/builtin_routine_names.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "compiler/compiler_hooks.h"

constexpr const char* BIN_fn[kBuiltinRoutines] = {
    "CHFREEZE",  "CHREOPEN",    "EVAL",        "_&",         "_*",         "_!",        "SSTORE",
    "SLOAD",     "INQUIRE",     "HOT",         "SHMREAD",    "SHMWRITE",   "SHMSIZE",   "GETRINGBUF",
    "MTDIO",     "COMMGET",     "COMMSET",     "FCLEAR",     "HELP",       "COMMREAD",  "COMMWRITE",
    "_SIZE",     "HELP_SET",    "SETMREC",     "PREVPROG",   "REMOTE",     "LOCAL",     "RAWKBD",
    "STMA9",     "ISAM2",       "SIGNAL",      "",           "CALBRIX",    "SECURE",    "GET27BUF",
    "KBDRECORD", "KBDPLAY",     "KBDCLOSE",    "INTERRUPT",  "MOUSE",      "_LIST",     "EDIT",
    "HANGUP",    "GUIX",        "INDEXEXTEND", "INDEXCREATE", "INDEXINIT", "DTVGETREC", "DTVDELREC",
    "DTVSETFLOPT", "DTVUSEAQ",  "DTVDISUSEAQ"};

namespace {
// For each first byte the lengths of the names that begin with it (bit
// min(length, 63)), and the names by first byte: the names beginning with
// byte c are by_first[start[c]] up to by_first[start[c + 1]]. The tokeniser
// asks for many words of a line, and most fail on the mask alone. Made by the
// compiler.
struct NameIndex {
  uint64_t lengths[256] = {};
  uint16_t start[257] = {};
  uint8_t by_first[kBuiltinRoutines] = {};
  uint8_t length[kBuiltinRoutines] = {};
  constexpr NameIndex() {
    int count[256] = {};
    for (int i = 0; i < kBuiltinRoutines; ++i) {
      int n = 0;
      while (BIN_fn[i][n]) ++n;
      length[i] = static_cast<uint8_t>(n);
      if (n == 0) continue;
      const auto first = static_cast<unsigned char>(BIN_fn[i][0]);
      lengths[first] |= routine_length_bit(static_cast<std::size_t>(n));
      ++count[first];
    }
    for (int c = 0; c < 256; ++c) start[c + 1] = static_cast<uint16_t>(start[c] + count[c]);
    int placed[256] = {};
    for (int i = 0; i < kBuiltinRoutines; ++i) {
      if (length[i] == 0) continue;
      const auto first = static_cast<unsigned char>(BIN_fn[i][0]);
      by_first[start[first] + placed[first]++] = static_cast<uint8_t>(i);
    }
  }
};
constexpr NameIndex kNames;
}  // namespace

bool is_builtin_routine_name(const char* name) {
  return name && is_builtin_routine_name(name, static_cast<int>(std::string_view(name).size()));
}

const uint64_t* builtin_routine_lengths() { return kNames.lengths; }

bool is_builtin_routine_name(const char* name, int length) {
  if (!name || length <= 0) return false;
  const auto first = static_cast<unsigned char>(name[0]);
  if (!(kNames.lengths[first] & routine_length_bit(static_cast<std::size_t>(length)))) return false;
  for (int k = kNames.start[first]; k < kNames.start[first + 1]; ++k) {
    const int i = kNames.by_first[k];
    if (kNames.length[i] == length && std::memcmp(BIN_fn[i], name, static_cast<std::size_t>(length)) == 0)
      return true;
  }
  return false;
}
