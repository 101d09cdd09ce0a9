// Expression code generator: numeric expressions into the accumulator A
// (second operands in B), string operands into string register A. Tracks
// whether a sub-expression is real (decimal) when real variables are on and
// chooses the floating-point forms and the short forms of small operands.
#pragma once

// Opcode numbers the generators use beyond the named set of opcodes.h.
namespace gen_op {
constexpr int NARG3 = 195, NRES2 = 384, NRES3 = 385, NRES5 = 387;
constexpr int IVAR = 291, IVARU = 292, ISTR = 293, ISUSE = 294, ISUSE1 = 295;
constexpr int RVAR4 = 281, RVAR2 = 282, RSTR = 283, WVAR4 = 284, WVAR2 = 285, WSTR = 286;
constexpr int RVAR6 = 389, RVAR8 = 390, WVAR6 = 391, WVAR8 = 392;
constexpr int EOF_ = 339, GPOS = 340, POS = 341, SQR = 342, SYS = 343, VAL = 344, POSF = 345;
constexpr int DELAY = 346, AERM = 349, CHR = 350, CRM = 351, ERM = 352, FILL = 353, FILL2 = 354;
constexpr int TRUN = 355, UCM = 356, BREADS = 357, BWRITS = 358, BREADSF = 359, BWRITESF = 360;
constexpr int RANDOM = 367, RND = 368, TINPUT = 370, TIEND = 371, TRUN2 = 394, INT = 397, CHR2 = 398;
constexpr int A1DIMX = 400, A2DIMX = 401, ENTER = 409, NEW = 411, CON = 412, LDPRG = 415;
constexpr int RUNF = 420, SAVE = 421, SAVEV = 427, SAVE1 = 462, SAVEV1 = 463;
constexpr int BWRITEA = 436, BREADAF = 437, BWRITEAX = 440, BREADAXF = 441;
constexpr int ASSAVE = 446, ASRESTORE = 447, SELEM = 450;
}  // namespace gen_op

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
bool uGselector_fun(int node, int op);
// A string function inside a string assignment, appending its result.
void uGsfun(int node);
// Resets the register state at the start of a line.
void uGEXPinit();
// Real variables are on and variable v is real.
bool real_variable(int v);
