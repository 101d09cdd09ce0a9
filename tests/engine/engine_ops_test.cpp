// The engine's instructions on assembled code and on translated immediate
// lines: arithmetic edge cases, bad operands, strings, and stored lines.
#include "../compiler/translate_fixture.h"

#include "compiler/data_read.h"
#include "compiler/for_gosub.h"
#include "compiler/line_manager.h"
#include "interp/arith64.h"
#include "interp/engine.h"
#include "interp/registers.h"

#include <cstdlib>
#include <cstring>

namespace {

using gen_test::Bytes;
using gen_test::code_of;

class Engine : public gen_test::Translate {
 protected:
  void SetUp() override {
    setenv("BBPRECISION", "8", 1);
    unsetenv("BBOVERFLOW");
    Translate::SetUp();
  }
  void TearDown() override {
    unsetenv("BBPRECISION");
    unsetenv("BBOVERFLOW");
    immediate_flag = 0;
    Translate::TearDown();
  }
  // Runs a line of code (LBEG .. LEND added) as an immediate line; the
  // run-time error it raised, 0 for none.
  int run(const Bytes& body) {
    Bytes all{op::LBEG};
    all.insert(all.end(), body.begin(), body.end());
    all.push_back(op::LEND);
    for (size_t i = 0; i < all.size(); ++i) code[1 + i] = static_cast<unsigned char>(all[i]);
    uPC = code + 1;
    immediate_flag = 1;
    return names_test::error_of([] { uRISC(); });
  }
  // Translates and runs an immediate line.
  int run_line(const std::string& text) {
    Bytes b = compile(text);
    EXPECT_GE(b.size(), 2u) << text;
    if (b.size() < 2) return -1;
    return run(Bytes(b.begin() + 1, b.end() - 1));
  }
  // Dimensions string variable name to n characters (names come into the
  // table when a line naming them is translated).
  void dim(const std::string& name, int n) {
    if (uSSTfind(name.c_str()) < 0) compile(name + " = \"\"");
    int v = uSSTfind(name.c_str());
    ASSERT_GE(v, 0) << name;
    ASSERT_EQ(run({op::LNI, n, op::SDIM, v}), 0);
  }
  int64_t number(const char* name) { return var_get(uVAR[uNSTfind(name)]); }
  std::string text(const char* name) {
    int s = uSSTfind(name);
    return std::string(reinterpret_cast<const char*>(uSpos(s)), uSSTclen(s));
  }
};

// The 8-byte literal load of v.
Bytes load(int64_t v) {
  Bytes b{op::LNIV, 8};
  uint64_t u = static_cast<uint64_t>(v < 0 ? -v : v);
  for (int i = 7; i >= 0; --i) b.push_back(static_cast<int>((u >> (8 * i)) & 0xFF));
  if (v < 0) b.push_back(op::NEG);
  return b;
}
// A = a op b.
Bytes binary(int64_t a, int opcode, int64_t b) {
  Bytes code = load(b);
  code.push_back(op::ATOB);
  Bytes left = load(a);
  code.insert(code.end(), left.begin(), left.end());
  code.push_back(opcode);
  return code;
}

struct BinaryCase {
  int64_t a;
  int opcode;
  int64_t b;
  int64_t result;  // when error is 0
  int error;
};

TEST_F(Engine, BinaryOperatorsAndTheirEdges) {
  const BinaryCase cases[] = {
      {-7, op::MOD, 3, 1, 0},          {7, op::MOD, -3, 1, 0},
      {10, op::MOD, 0, 0, 0},          {10, op::DIV, 0, 0, 16},
      {-7, op::DIV, 2, -3, 0},         {2, op::PWR, -1, 0, 0},
      {0, op::PWR, 0, 1, 0},           {2, op::PWR, 62, int64_t{1} << 62, 0},
      {2, op::PWR, 63, 0, 16},         {1, op::SHFT, 4, 16, 0},
      {256, op::SHFT, -4, 16, 0},      {-1, op::LS, 1, 1, 0},
      {5, op::GE, 5, 1, 0},            {5, op::NE, 5, 0, 0},
      {3, op::MAX, 9, 9, 0},           {3, op::MIN, 9, 3, 0},
      {0, op::LOGOR, 4, 1, 0},         {0, op::LOGAND, 4, 0, 0},
      {12, op::AND, 10, 8, 0},         {12, op::OR, 3, 15, 0},
      {INT64_MIN, op::DIV, -1, 0, 16},  // the quotient 2^63 does not fit
  };
  for (const BinaryCase& c : cases) {
    int e = run(binary(c.a, c.opcode, c.b));
    EXPECT_EQ(e, c.error) << c.a << " op " << c.opcode << " " << c.b;
    if (c.error == 0 && e == 0) {
      EXPECT_EQ(var_get(uA), c.result) << c.a << " op " << c.opcode << " " << c.b;
    }
  }
}

TEST_F(Engine, ChecksFollowThePrecision) {
  struct Case {
    const char* precision;
    const char* overflow;
    Bytes code;
    int error;
  };
  const Case cases[] = {
      // A store beyond the precision is refused; a sum is checked only with BBOVERFLOW F.
      {"4", nullptr, code_of({load(2147483648), Bytes{op::STORE, 0}}), 16},
      {"4", nullptr, code_of({load(2147483647), Bytes{op::ADDI, 1}}), 0},
      {"4", "F", code_of({load(2147483647), Bytes{op::ADDI, 1}}), 16},
      {"6", "F", code_of({load(int64_t{1} << 40), Bytes{op::ADDI, 1}}), 0},
      {"6", nullptr, code_of({load(int64_t{1} << 47), Bytes{op::STORE, 0}}), 16},
      {"8", nullptr, code_of({load(INT64_MAX), Bytes{op::STORE, 0}}), 0},
      // A literal wider than the checking mask.
      {"4", "F", Bytes{op::LNIV, 5, 1, 0, 0, 0, 0}, 16},
      {"4", "F", Bytes{op::LNI3, 1, 0, 0}, 0},
      {"8", "F", Bytes{op::LNIV, 5, 1, 0, 0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    setenv("BBPRECISION", c.precision, 1);
    if (c.overflow) setenv("BBOVERFLOW", c.overflow, 1);
    else unsetenv("BBOVERFLOW");
    EXPECT_EQ(run(c.code), c.error) << "precision " << c.precision;
  }
}

TEST_F(Engine, BadOperandsAreErrorsNotCrashes) {
  const Bytes bad[] = {
      {op::ESCAPE, 116}, {op::ESCAPE, 123}, {op::ESCAPE, 230},  // bad escape entries
      {op::LOADX, 0xFF, 0xFF},                                  // variable beyond the table
      {op::STOREX, 0xFF, 0xFF},
      {op::POPB},                                               // empty B stack
      {op::LNIV, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0},                 // literal wider than a cell
  };
  for (const Bytes& b : bad) EXPECT_EQ(run(b), kErrBadOperand) << b[0] << " " << b[1];
  for (int n : {0, 77, 141, 143}) EXPECT_EQ(run({op::ESCAPE, n}), 0) << n;
}

TEST_F(Engine, StackOverflowIsNoRoom) {
  Bytes pushes;
  for (int i = 0; i <= kBStackDepth; ++i) pushes.push_back(op::PUSHB);
  EXPECT_EQ(run(pushes), kErrStackFull);
  Bytes after_line;
  for (int i = 0; i < kBStackDepth; ++i) after_line.push_back(op::PUSHB);
  // Each line begins with empty stacks.
  EXPECT_EQ(run(after_line), 0);
  EXPECT_EQ(run(after_line), 0);
}

TEST_F(Engine, ImmediateLinesComputeIntoVariables) {
  ASSERT_EQ(run_line("A = 2 + 3 * 4"), 0);
  EXPECT_EQ(number("A"), 14);
  ASSERT_EQ(run_line("B = -A / 4"), 0);
  EXPECT_EQ(number("B"), -3);
  ASSERT_EQ(run_line("IF A > 10 THEN C = 1 ELSE C = 2"), 0);
  EXPECT_EQ(number("C"), 1);
  ASSERT_EQ(run_line("IF A < 10 THEN C = 1 ELSE C = 2"), 0);
  EXPECT_EQ(number("C"), 2);
  EXPECT_EQ(run_line("D = A / 0"), 16);
}

TEST_F(Engine, SubstringAssignment) {
  struct Case {
    const char* assignment;
    const char* result;
  };
  const Case cases[] = {
      {"A$(3,10) = \"XY\"", "ABXY"},              // a short source cuts the value
      {"A$(3,10) = \"12345678\"", "AB12345678KL"},  // a full substring keeps the length
      {"A$(0) = \"Z\"", "ABCDEFGHIJKLZ"},           // position 0 appends... up to the room
      {"A$ = \"12345678901234567890\"", "123456789012345"},
  };
  for (const Case& c : cases) {
    dim("A$", 15);
    ASSERT_EQ(run_line("A$ = \"ABCDEFGHIJKL\""), 0);
    ASSERT_EQ(run_line(c.assignment), 0) << c.assignment;
    EXPECT_EQ(text("A$"), c.result) << c.assignment;
  }
}

TEST_F(Engine, StringOperandsAndComparisons) {
  dim("A$", 10);
  dim("B$", 10);
  ASSERT_EQ(run_line("A$ = \"ABC\""), 0);
  ASSERT_EQ(run_line("B$ = A$(2)"), 0);
  EXPECT_EQ(text("B$"), "BC");
  ASSERT_EQ(run_line("B$ = A$(2,2), A$"), 0);
  EXPECT_EQ(text("B$"), "BABC");
  ASSERT_EQ(run_line("X = LEN(B$)"), 0);
  EXPECT_EQ(number("X"), 4);
  ASSERT_EQ(run_line("IF \"AB\" < A$ THEN X = 1 ELSE X = 0"), 0);
  EXPECT_EQ(number("X"), 1);
  ASSERT_EQ(run_line("IF \"B\" > A$ THEN X = 1 ELSE X = 0"), 0);
  EXPECT_EQ(number("X"), 1);
  EXPECT_EQ(run_line("B$ = A$(5)"), kErrStringBounds);
  EXPECT_EQ(run_line("B$ = A$(1,11)"), kErrStringBounds);
  EXPECT_EQ(run_line("C$ = \"X\""), kErrNoStringData);
}

}  // namespace
