// The engine's entry. No instruction can be executed yet: every start meets
// an instruction without an executor, which is the engine's bad-instruction
// error.
#include "interp/engine.h"

#include "foundation/errors.h"

int immediate_flag = 0;

namespace {
constexpr int kErrBadInstruction = 9054;
}

int uRISC() { uRTERR(kErrBadInstruction); }
