/*
 * Compiles one-line BASIC statements and compares the generated bytes with expected sequences.
 * Where an operator has no short form for its right operand, that operand is generated first and
 * moved to register B with ATOB, then the left one is loaded into A and the operator combines
 * them. Variables appear as table indices handed out at first use, so an expected sequence depends
 * on the order of names in its text and on names entered earlier.
 */
#include "support/translator_level.h"

using gen_test::Bytes;
using gen_test::code_of;
using gen_test::esc;
using gen_test::Translate;

namespace {

// The opcode alone; the byte after it picks the target. That byte is 0 because the target is the
// first name entered, X here and Y in the operand table.
constexpr int kStoreX = op::STORE;

// "X = expression": X is variable 0, the expression's names follow in the
// order they are written.
TEST_F(Translate, RegisterBIsNeverOverwrittenWhilePending) {
  // X P Q R S T U = 0..6
  EXPECT_EQ(body("X = (P-Q*R)*(S-T*U)"),
            (Bytes{op::LD0 + 5, op::MULV, 6, op::ATOB, op::LD0 + 4, op::SUB, op::BRACKETS, op::ATOB,
                   op::LD0 + 2, op::MULV, 3, op::PUSHB, op::LD0 + 1, op::SUB, op::BRACKETS, op::POPB,
                   op::MUL, kStoreX, 0}));
}

TEST_F(Translate, ShortFormsNeedNoRegisterB) {
  // ADDV takes its variable directly, so B is free to hold the finished C+D while A+B is worked
  // out, and no PUSHB is needed.
  EXPECT_EQ(body("X = (A+B)*(C+D)"),
            (Bytes{op::LD0 + 3, op::ADDV, 4, op::BRACKETS, op::ATOB, op::LD0 + 1, op::ADDV, 2,
                   op::BRACKETS, op::MUL, kStoreX, 0}));
}

// Constants grow with their value, high byte first: 10 fits into the opcode, 11 takes LNI and a
// byte, 1000000 is LNI3 with 15*65536+66*256+64. ADDI carries one byte, so X+256 has to go through
// LNI2 and B.
TEST_F(Translate, OperandsAndTheirForms) {
  struct Case {
    const char* text;
    Bytes code;
  } cases[] = {
      {"Y = X+5", {op::LD0 + 1, op::ADDI, 5, kStoreX, 0}},
      {"Y = X+256", {op::LNI2, 1, 0, op::ATOB, op::LD0 + 1, op::ADD, kStoreX, 0}},
      {"Y = 0", {op::L0, kStoreX, 0}},
      {"Y = 10", {op::L0 + 10, kStoreX, 0}},
      {"Y = 11", {op::LNI, 11, kStoreX, 0}},
      {"Y = 1000000", {op::LNI3, 15, 66, 64, kStoreX, 0}},
      {"Y = 4294967296", {op::LNIV, 5, 1, 0, 0, 0, 0, kStoreX, 0}},
      {"Y = X <> 7", {op::LD0 + 1, op::NEI, 7, kStoreX, 0}},
      {"Y = X < 7", {op::L0 + 7, op::ATOB, op::LD0 + 1, op::LS, kStoreX, 0}},
      {"Y = -X", {op::LD0 + 1, op::NEG, kStoreX, 0}},
      {"Y = NOT X", {op::LD0 + 1, op::NOT, kStoreX, 0}},
      {"Y = X AND Z", {op::LD0 + 2, op::ATOB, op::LD0 + 1, op::LOGAND, kStoreX, 0}},
      {"Y = ABS(X)", {op::LD0 + 1, op::ABS, kStoreX, 0}},
      {"Y = MOD(X, 3)", {op::L0 + 3, op::ATOB, op::LD0 + 1, op::MOD, kStoreX, 0}},
      {"Y = MAX(X, Z)", {op::LD0 + 2, op::ATOB, op::LD0 + 1, op::MAX, kStoreX, 0}},
      {"Y = LEN(A$)", {op::SIN0, 0, op::LEN, kStoreX, 0}},
      {"Y = FNB(X)", {op::LD0 + 1, 255, op::FN - 256, 1, kStoreX, 0}},
      {"Y = X(3)", {op::L0 + 3, op::A1, 1, kStoreX, 0}},
      {"Y = X(3, 4)", {op::L0 + 4, op::ATOB, op::L0 + 3, op::A2, 1, kStoreX, 0}},
      {"Y = A$ = \"AB\"", {op::SLIT, 2, 'A', 'B', op::SATOB, op::SIN0, 0, op::SEQ, kStoreX, 0}},
  };
  for (const Case& c : cases) {
    // Emptying both name tables restarts the numbering, so a row's indices depend on that row
    // alone.
    uNSTinit();
    uSSTinit();
    int e = 0;
    Bytes all = compile(c.text, &e);
    EXPECT_EQ(e, 0) << c.text;
    EXPECT_EQ(body(c.text), c.code) << c.text;
  }
}

TEST_F(Translate, RealOperandsTakeTheFloatingPointForms) {
  uNUMERIC(1);
  // The names are entered by hand because R must be marked real before a line using it is
  // compiled.
  int y = uNSTlkup("Y", 1);
  int r = uNSTlkup("R", 1);
  int i = uNSTlkup("I", 1);
  uNSTisreal(r, 2);
  // Y = R+1: FLOAD R, FLTPNT 41 1, then the integer target takes FLTPNT 20.
  EXPECT_EQ(body("Y = R+1"), code_of({esc(op::FLTPNT), {1, r}, esc(op::FLTPNT), {41, 1}, esc(op::FLTPNT), {20},
                                      {op::STORE, y}}));
  EXPECT_EQ(body("Y = I+R"), code_of({{op::LD0 + i}, esc(op::FLTPNT), {25}, esc(op::FLTPNT), {29, r},
                                      esc(op::FLTPNT), {20}, {op::STORE, y}}));
  // A real target stores through FSTORE; an integer value is made real first.
  EXPECT_EQ(body("R = I"), code_of({{op::LD0 + i}, esc(op::FLTPNT), {25}, esc(op::FLTPNT), {3, r}}));
  // Without real variables the cell is used as an integer.
  uNUMERIC(0);
  EXPECT_EQ(body("Y = R+1"), (Bytes{op::LD0 + r, op::ADDI, 1, op::STORE, y}));
}

TEST_F(Translate, ElementSelectorIsPushedBeforeLaterStringOperands) {
  // B$ = 0, S$ = 1: the right side is generated first and selects an element.
  Bytes code = body("IF B$ = S$(#2, 1, 3) THEN STOP");
  // The right side pushes selector 2 through escape 450, so B$, which names no element, gets an
  // explicit 0 pushed before it is loaded.
  Bytes expected = code_of({{op::L0 + 2}, esc(450), {op::L0 + 3, op::ATOB, op::L0 + 1, op::SIN2, 1},
                            {op::SATOB, op::L0}, esc(450), {op::SIN0, 0, op::SEQ, op::IF}});
  // Just the front is compared, leaving out the byte after IF and the STOP; the assertion keeps
  // the range inside the code.
  ASSERT_GE(code.size(), expected.size());
  EXPECT_EQ(Bytes(code.begin(), code.begin() + static_cast<long>(expected.size())), expected);
  // Without a selector earlier in the statement no selector is pushed.
  EXPECT_EQ(body("IF B$ = S$ THEN STOP"),
            code_of({{op::SIN0, 1, op::SATOB, op::SIN0, 0, op::SEQ, op::IF, 2}, esc(op::STOP)}));
}

TEST_F(Translate, ValStandsTwiceUnlessConfiguredOnce) {
  // X = 0, A$ = 0, V = 1.
  Bytes val = code_of({{op::SIN0, 0}, esc(344), {op::STORE, 1}, esc(387)});
  EXPECT_EQ(body("X = VAL(A$, V)"), code_of({val, val, {op::STORE, 0}}));
  // The setting takes effect at the next compile, and is removed again so that later tests see the
  // default.
  setenv("BBVAL", "Y", 1);
  EXPECT_EQ(body("X = VAL(A$, V)"), code_of({val, {op::STORE, 0}}));
  unsetenv("BBVAL");
}

TEST_F(Translate, BadExpressionNodesAreRefused) {
  EXPECT_EQ(compile_error("X = 1+"), 29);
  EXPECT_EQ(compile_error("X = (1"), 11);
}

}  // namespace
