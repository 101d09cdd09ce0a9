// Expression code generator: numeric expressions into the accumulator A
// (second operands in B), string operands into string register A. Tracks
// whether a sub-expression is real (decimal) when real variables are on and
// chooses the floating-point forms and the short forms of small operands.
#pragma once

// FLTPNT sub-operations.
namespace fp {
constexpr int FLOAD = 1, FLOADX = 2, FSTORE = 3, FSTOREX = 4, ADD = 5, NEG = 16, NOT = 17;
constexpr int AND = 18, OR = 19, TOINT = 20, REAL = 21, AFLT = 25, BFLT = 26, ADDV = 29;
constexpr int ADDI = 41, ABS = 47, MIN = 48, MAX = 49, SQR = 51, INT = 52, PRINT = 53, FPVAL = 54;
}  // namespace fp

void uGexp(int node);
int uGrexp(int node);
int uGsim_exp(int node);
void uGsterm(int node, bool receiving);
void uGsexp(int node);
void uGatob();
void uGpopb();
void uGsatob();
void uGspopb();
void uGfatob();
void uGfpopb();
void uGbflt();
int uGfop(int sub);
void uGcheck(int node);
void uGselem();
void uGtest_selem();
void uGset_selem();
void uGdef(int node);
int uGvnum(int token);
void uGnarg(int node, int i);
void uGsarg(int node, int i, bool receiving);
void uGload(int node);
void uGinit_at_start(int target);
void uGinitvar(int node);
void uGasub(int node, int selector);
// A string function of the selector family (CHR$, FILL$, TRUN$ ...) with
// its arguments, followed by op (SFN, WSFN or PSFN) and the selector;
// false when the node is no such function (nothing emitted).
bool generate_selector_function(int node, int op);
// A string function inside a string assignment, appending its result.
void uGsfun(int node);
// Resets the register state at the start of a line.
void reset_expression_registers();
// Real variables are on and variable v is real.
bool real_variable(int v);
