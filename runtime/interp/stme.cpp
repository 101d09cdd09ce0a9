#include "interp/stme.h"

#include "interp/engine.h"
#include "interp/registers.h"
#include "store/opcodes.h"

namespace {

constexpr int kSelectors = 28;

// The routine of each selector, by number; none is built yet.
using Routine = int (*)();
Routine routine_of(int n) {
  static Routine table[kSelectors] = {};
  return n >= 0 && n < kSelectors ? table[n] : nullptr;
}

}  // namespace

int uSTME() {
  const int n = *uPC++;
  Routine r = routine_of(n);
  return r ? r() : uBAD();
}

void install_stme_escapes() { set_escape(op::esc(op::STME), uSTME); }
