/*
 * Takes a selector from the code stream and runs its routine from a small table; a listed selector
 * and an unknown one both end in uBAD().
 */
#include "interp/stmb.h"

#include <iterator>

#include "interp/engine.h"
#include "interp/registers.h"
#include "store/opcodes.h"

namespace {

// The routines of the selectors, not built yet.
int uSTMB12() { return uBAD(); }
int uSTMB13() { return uBAD(); }
int uSTMB14() { return uBAD(); }
int uSTMB20() { return uBAD(); }

struct Selector {
  int number;
  int (*routine)();
};
constexpr Selector kSelectors[] = {{12, uSTMB12}, {13, uSTMB13}, {14, uSTMB14}, {20, uSTMB20}};

}  // namespace

int uSTMB() {
  // The pointer has passed the selector before the look-up.
  const int n = *uPC++;
  for (const Selector& s : kSelectors)
    if (s.number == n) return s.routine();
  return uBAD();
}

void install_stmb_escapes() { set_escape(op::esc(op::STMB), uSTMB); }
