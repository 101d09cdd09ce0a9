// The engine's instructions on assembled code and on translated immediate
// lines: arithmetic edge cases, bad operands, strings, and stored lines.
#include "support/immediate_run_level.h"

#include "base/arith64.h"
#include "interp/data_read.h"
#include "interp/engine.h"
#include "interp/break_points.h"
#include "interp/for_gosub.h"
#include "interp/line_manager.h"
#include "interp/program_verbs.h"
#include "interp/registers.h"
#include "interp/rtl_escapes.h"
#include "interp/trace_hooks.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using gen_test::Bytes;
using gen_test::code_of;
using gen_test::esc;

class Engine : public gen_test::RunLines {
 protected:
  void SetUp() override {
    setenv("BBPRECISION", "8", 1);
    unsetenv("BBOVERFLOW");
    RunLines::SetUp();
  }
  void TearDown() override {
    unsetenv("BBPRECISION");
    unsetenv("BBOVERFLOW");
    RunLines::TearDown();
  }
  // Stores the numbered lines as the program, each as compiled; the node of
  // the first one.
  int store_program(const std::vector<const char*>& lines) {
    program_verbs_init();
    uCinit();
    uLTinit();
    for (const char* text : lines) {
      Bytes line = compile(text);
      EXPECT_GE(line.size(), 2u) << text;
      std::vector<unsigned char> bytes(line.begin(), line.end());
      EXPECT_GT(uLTaddCode(std::atoi(text), uCadd(bytes.data(), static_cast<int>(bytes.size()))), 0);
    }
    return uLTfind(std::atoi(*lines.begin()));
  }
  // Runs the program from the line at node, as RUN of that line does: the
  // run's error.
  int run_node(int node) { return run(code_of({esc(op::RUNL), {0, 0, node >> 8, node & 0xFF}})); }
  // X, Y and Z, read as an immediate line reads them.
  std::vector<int64_t> xyz() { return {number("X"), number("Y"), number("Z")}; }
  // Names numeric variables until there are 100 cells, as the plain
  // handlers and the prepared lines want.
  void name_cells() {
    for (int n = 0; std::min(MAX_NVAR, MAX_VAR) < op::L0; ++n) compile("Q" + std::to_string(n) + " = 0");
    ASSERT_GE(std::min(MAX_NVAR, MAX_VAR), op::L0);
  }
};

// The 8-byte literal load of v.
Bytes load(int64_t v) {
  Bytes b{op::LNIV, 8};
  uint64_t u = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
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
      // A quotient wider than 32 bits is no error; the most negative value
      // divided by -1 wraps to itself, with remainder 0.
      {10000000000, op::DIV, 2, 5000000000, 0},
      {INT64_MIN, op::DIV, -1, INT64_MIN, 0},
      {INT64_MIN, op::MOD, -1, 0, 0},
      {INT64_MIN, op::DIV, 0, 0, 16},
  };
  for (const BinaryCase& c : cases) {
    int e = run(binary(c.a, c.opcode, c.b));
    EXPECT_EQ(e, c.error) << c.a << " op " << c.opcode << " " << c.b;
    if (c.error == 0 && e == 0) {
      EXPECT_EQ(var_get(uA), c.result) << c.a << " op " << c.opcode << " " << c.b;
    }
  }
}

// A constant moved to B, a variable load and the ADD behind it run as one
// in the dispatch loop: A, B and the checks come out as the instructions
// give them one by one, also where the sequence stops short.
TEST_F(Engine, MovesToBAndTheLoadsBehindThemKeepTheirResults) {
  struct Case {
    const char* name;
    const char* precision;
    const char* overflow;
    int64_t v0;  // variable 0 before the code runs
    Bytes code;
    int64_t a, b;
    int error;
  };
  const Case cases[] = {
      {"small constant, load, ADD", "8", nullptr, 5, Bytes{op::L0 + 7, op::ATOB, 0, op::ADD}, 12, 7, 0},
      {"literal, load, ADD", "8", nullptr, 5, Bytes{op::LNI, 200, op::ATOB, 0, op::ADD}, 205, 200, 0},
      {"load and MUL behind", "8", nullptr, 5, Bytes{op::L0 + 3, op::ATOB, 0, op::MUL}, 15, 3, 0},
      {"load and nothing behind", "8", nullptr, 5, Bytes{op::L0 + 3, op::ATOB, 0}, 5, 3, 0},
      {"constant alone", "8", nullptr, 5, Bytes{op::L0 + 3, op::ATOB}, 3, 3, 0},
      {"result check on the sum", "4", "F", INT32_MAX, Bytes{op::L0 + 1, op::ATOB, 0, op::ADD}, 0, 0,
       kErrOverflow},
      {"sum unchecked", "4", nullptr, INT32_MAX, Bytes{op::L0 + 1, op::ATOB, 0, op::ADD}, int64_t{INT32_MAX} + 1,
       1, 0},
      {"sum wraps", "8", nullptr, INT64_MAX, Bytes{op::L0 + 1, op::ATOB, 0, op::ADD}, INT64_MIN, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setenv("BBPRECISION", c.precision, 1);
    unsetenv("BBOVERFLOW");
    ASSERT_EQ(run(code_of({load(c.v0), Bytes{op::STORE, 0}})), 0);
    if (c.overflow) setenv("BBOVERFLOW", c.overflow, 1);
    const int e = run(c.code);
    EXPECT_EQ(e, c.error);
    if (c.error == 0 && e == 0) {
      EXPECT_EQ(var_get(uA), c.a);
      EXPECT_EQ(var_get(B), c.b);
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
      // A wide quotient is checked by its store, not by the division.
      {"6", "F", binary(int64_t{1} << 40, op::DIV, 2), 0},
      {"4", nullptr, code_of({binary(10000000000, op::DIV, 2), Bytes{op::STORE, 0}}), 16},
      {"4", nullptr, code_of({binary(10000000000, op::DIV, 10), Bytes{op::STORE, 0}}), 0},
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
      {op::ESCAPE, op::esc(op::WINDOW)}, {op::ESCAPE, op::esc(op::HELP)},  // bad escape entries
      {op::ESCAPE, 230},                                                 // (opcode 486 is not in the list)
      {op::LOADX, 0xFF, 0xFF},                                  // variable beyond the table
      {op::STOREX, 0xFF, 0xFF},
      {op::POPB},                                               // empty B stack
      {op::LNIV, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0},                 // literal wider than a cell
  };
  for (const Bytes& b : bad) EXPECT_EQ(run(b), kErrBadOperand) << b[0] << " " << b[1];
  // 143 (opcode 399) is not in the opcode list.
  for (int n : {op::esc(op::NOP), op::esc(op::POPERR), op::esc(op::INT), 143})
    EXPECT_EQ(run({op::ESCAPE, static_cast<unsigned char>(n)}), 0) << n;
}

TEST_F(Engine, StackOverflowIsNoRoom) {
  Bytes pushes;
  for (int i = 0; i <= kBStackDepth; ++i) pushes.push_back(op::PUSHB);
  EXPECT_EQ(run(pushes), kErrMemoryFault);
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

// Array elements in the dispatch loop: the plain ones and the ones it
// leaves to the array verbs give the same cells, bounds and errors.
TEST_F(Engine, ArrayElementsKeepTheirCellsBoundsAndErrors) {
  ASSERT_EQ(run_statements("DIM X(3,2) \\ DIM V(4) \\ DIM C(2,3,4)"), 0);
  struct Case {
    const char* line;
    int error;
    const char* variable;  // read back when there is no error
    int64_t value;
  };
  const Case cases[] = {
      {"X(3,2) = 7 \\ A = X(3,2)", 0, "A", 7},
      {"X(1,0) = 5 \\ A = X(1)", 0, "A", 5},           // one subscript: the row's first element
      {"X(0,0) = 9 \\ A = X", 0, "A", 9},              // element 0 is the scalar cell
      {"V(4) = -3 \\ A = V(4) * 2", 0, "A", -6},
      {"A = X(4,0)", kErrSubscript, nullptr, 0},        // first bound
      {"A = X(0,3)", kErrSubscript, nullptr, 0},        // second bound
      {"X(1,3) = 1", kErrSubscript, nullptr, 0},
      {"A = V(5)", kErrSubscript, nullptr, 0},
      {"I = -1 \\ A = V(I)", kErrSubscript, nullptr, 0},
      {"I = 4294967297 \\ A = V(I)", kErrSubscript, nullptr, 0},  // no wrap into range
      // A second access to the same array, and to another one between (the
      // right-hand term runs first).
      {"A = X(3,2) + X(0,0) + V(4) + X(1)", 0, "A", 18},
      {"A = X(4,0) + X(3,2)", kErrSubscript, nullptr, 0},
      {"A = C(3,0)", kErrSubscript, nullptr, 0},  // past the first bound, inside the element count
      {"A = C(3,0) + C(1,1)", kErrSubscript, nullptr, 0},
      {"A = X(0,3) + X(3,2)", kErrSubscript, nullptr, 0},
      {"I = -1 \\ A = V(I) + V(4)", kErrSubscript, nullptr, 0},
      {"I = 4294967297 \\ A = V(I) + V(4)", kErrSubscript, nullptr, 0},
      {"W(10) = 4 \\ A = W(10)", 0, "A", 4},           // a first use dimensions the array
      {"A = W(11)", kErrSubscript, nullptr, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run_statements(c.line), c.error) << c.line;
    if (c.variable && c.error == 0) {
      EXPECT_EQ(number(c.variable), c.value) << c.line;
    }
  }
  // The store checks the precision.
  setenv("BBPRECISION", "4", 1);
  EXPECT_EQ(run_statements("V(1) = 2147483647 + 1"), 16);
  EXPECT_EQ(run_statements("X(2,2) = 2147483647 \\ A = X(2,2)"), 0);
  EXPECT_EQ(number("A"), 2147483647);
}

TEST_F(Engine, SubstringAssignment) {
  rtl_escapes_install();
  struct Case {
    const char* assignment;
    const char* result;
  };
  const Case cases[] = {
      {"A$(3,10) = \"XY\"", "ABXY"},              // a short source cuts the value
      {"A$(3,10) = \"12345678\"", "AB12345678KL"},  // a full substring keeps the length
      {"A$(0) = \"Z\"", "ABCDEFGHIJKLZ"},           // position 0 appends... up to the room
      {"A$ = \"12345678901234567890\"", "123456789012345"},
      // Sources that name the target read its value as it was before the
      // assignment, whatever the assignment has written over it (each cut
      // at the room left).
      {"A$ = A$, A$", "ABCDEFGHIJKLABC"},
      {"A$ = A$(3), A$(1,2)", "CDEFGHIJKLAB"},
      {"A$ = \"X\", A$", "XABCDEFGHIJKL"},
      {"A$ = A$(2), A$", "BCDEFGHIJKLABCD"},
      {"A$(3) = A$", "ABABCDEFGHIJKL"},
      {"A$(1,4) = A$(6,8), A$(1,1)", "FGHAEFGHIJKL"},
      {"A$ = \"Z\", A$(2), A$", "ZBCDEFGHIJKLABC"},
      // Operands of functions too.
      {"A$ = \"XY\", TRUN$(A$)", "XYABCDEFGHIJKL"},
      {"A$ = \"C\", A$(POS(A$, \"C\", 1))", "CCDEFGHIJKL"},
  };
  for (const Case& c : cases) {
    dim("A$", 15);
    ASSERT_EQ(run_line("A$ = \"ABCDEFGHIJKL\""), 0);
    ASSERT_EQ(run_line(c.assignment), 0) << c.assignment;
    EXPECT_EQ(text("A$"), c.result) << c.assignment;
  }
}

// Code that appends to a string without starting an assignment (changed
// code: the translator never makes it) writes nothing, also right after an
// assignment of an earlier line.
TEST_F(Engine, AppendWithoutAnAssignmentWritesNothing) {
  dim("A$", 15);
  ASSERT_EQ(run_line("A$ = \"HELLO\""), 0);
  ASSERT_EQ(run({op::CATLIT, 3, 'X', 'Y', 'Z', op::SFIX}), 0);
  EXPECT_EQ(text("A$"), "HELLO");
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
  EXPECT_EQ(run_line("B$ = A$(5)"), kErrSubscript);
  EXPECT_EQ(run_line("B$ = A$(1,11)"), kErrSubscript);
  // A position is the whole value: 2^32 + 1 is out of range, not position 1.
  for (const char* line : {"B$ = A$(4294967297)", "B$ = A$(1, 4294967298)", "B$ = A$(4294967297, 2)",
                           "A$(4294967297) = \"X\"", "A$(1, 4294967297) = \"X\"", "X = LEN(A$(4294967297))"})
    EXPECT_EQ(run_line(line), kErrSubscript) << line;
  EXPECT_EQ(run_line("C$ = \"X\""), kErrNoStringData);
}

TEST_F(Engine, PackedTextFunctionsAgreeInEveryForm) {
  // CRM$ and UCM$ give the same text as an assignment's source, as an
  // operand and as a PRINT item.
  rtl_escapes_install();
  dim("A$", 10);
  dim("B$", 10);
  ASSERT_EQ(run_line("A$ = CRM$(\"ABC\")"), 0);
  EXPECT_EQ(text("A$"), "\x59\xE8");
  ASSERT_EQ(run_line("B$ = UCM$(CRM$(\"ZZZ\"))"), 0);
  EXPECT_EQ(text("B$"), "ZZZ");
  ASSERT_EQ(run_line("X = LEN(CRM$(\"ABCD\"))"), 0);
  EXPECT_EQ(number("X"), 4);
  ASSERT_EQ(run_line("IF CRM$(\"ABC\") = A$ THEN X = 1 ELSE X = 0"), 0);
  EXPECT_EQ(number("X"), 1);
  ASSERT_EQ(run_line("IF UCM$(A$) = \"ABC\" THEN X = 2 ELSE X = 0"), 0);
  EXPECT_EQ(number("X"), 2);
  for (const char* f : {"CRM$", "UCM$"})
    EXPECT_EQ(run_line(std::string("PRINT ") + f + "(\"ABC\")"), 0) << f;
}

TEST_F(Engine, AscLoadsTheLastBytes) {
  struct Case {
    Bytes text;
    const char* ascx;
    int64_t value;
  };
  const Bytes ones(8, 255);
  const Case cases[] = {
      {{}, nullptr, 0},
      {{255}, nullptr, 255},  // fewer bytes than the ASC precision: unsigned
      {ones, nullptr, -1},
      {{1, 2}, nullptr, 0x102},
      {{255}, "Y", -1},
  };
  for (const Case& c : cases) {
    if (c.ascx) setenv("BBASCX", c.ascx, 1);
    else unsetenv("BBASCX");
    Bytes b{op::SLIT, static_cast<int>(c.text.size())};
    b.insert(b.end(), c.text.begin(), c.text.end());
    b.push_back(op::ASC);
    ASSERT_EQ(run(b), 0);
    EXPECT_EQ(var_get(uA), c.value) << c.text.size();
  }
  unsetenv("BBASCX");
}

TEST_F(Engine, ImmediateLinesNeverContinueIntoTheProgram) {
  // 10 Y = 1, 20 NEXT I, 30 X = 5, with line 10 current: a skip or a line
  // end from an immediate line must not run them.
  uCinit();
  for (const char* text : {"10 Y = 1", "20 NEXT I", "30 X = 5"}) {
    Bytes line = compile(text);
    ASSERT_GE(line.size(), 2u) << text;
    std::vector<unsigned char> bytes(line.begin(), line.end());
    ASSERT_GT(uLTaddCode(std::atoi(text), uCadd(bytes.data(), static_cast<int>(bytes.size()))), 0);
  }
  const int first = uLTfirst();
  for (const char* text : {"FOR I = 3 TO 1", "IF 0 THEN X = 1 ELSE X = 2", "FOR I = 1 TO 2"}) {
    curnode = first;
    ASSERT_EQ(run_line(text), 0) << text;
    EXPECT_NE(number("X"), 5) << text;
  }
  // The NEXT of an immediate loop leaves it.
  curnode = first;
  ASSERT_EQ(run_line("NEXT I"), 0);
  EXPECT_NE(number("X"), 5);
  EXPECT_EQ(cur_for, -1);
}

// The line ends of a run that went before are no guide to a program changed
// since: a line put between two others, a line replaced, a line erased and
// a table laid down whole are each run as the program is now.
TEST_F(Engine, LineEndsFollowTheProgramAsItIsAfterEveryChange) {
  const auto add = [this](const char* text) {
    Bytes line = compile(text);
    std::vector<unsigned char> bytes(line.begin(), line.end());
    return uLTaddCode(std::atoi(text), uCadd(bytes.data(), static_cast<int>(bytes.size())));
  };
  uCinit();
  for (const char* text : {"10 X = 1", "20 Y = X * 10", "30 Z = Y + 1"}) ASSERT_GT(add(text), 0) << text;
  const auto run_program = [this]() {
    const int node = uLTfirst();
    EXPECT_GT(node, 0);
    for (const char* reset : {"X = 0", "Y = 0", "Z = 0", "W = 0"}) EXPECT_EQ(run_line(reset), 0);
    EXPECT_EQ(run_node(node), 0);
    uni_mode = 1;
    return std::vector<int64_t>{number("X"), number("Y"), number("Z"), number("W")};
  };
  EXPECT_EQ(run_program(), (std::vector<int64_t>{1, 10, 11, 0}));
  ASSERT_GT(add("15 X = X + 4"), 0);  // between 10 and 20
  EXPECT_EQ(run_program(), (std::vector<int64_t>{5, 50, 51, 0}));
  ASSERT_GT(add("20 W = 7"), 0);  // replaces line 20
  EXPECT_EQ(run_program(), (std::vector<int64_t>{5, 0, 1, 7}));
  uLTremove(uLTfind(15));
  EXPECT_EQ(run_program(), (std::vector<int64_t>{1, 0, 1, 7}));
  // The same nodes laid down again with the old links: line 10's end goes
  // straight to line 30.
  const int n10 = uLTfind(10), n30 = uLTfind(30);
  std::vector<unsigned char> nodes(uLINET, uLINET + (nlines + 1) * kNodeBytes);
  const uint32_t to30 = static_cast<uint32_t>(n30);
  for (int k = 0; k < 4; ++k) nodes[n10 * kNodeBytes + 8 + k] = static_cast<unsigned char>(to30 >> (24 - 8 * k));
  load_line_nodes(nodes.data(), nodes.size());
  EXPECT_EQ(run_program(), (std::vector<int64_t>{1, 0, 1, 0}));
}

// Loops that end inside the dispatch loop: the variable keeps its last value,
// the frame is freed (a NEXT behind the loop has no FOR), the program goes on
// at the line behind the NEXT's, and a NEXT on the last line ends the run.
TEST_F(Engine, LoopsLeftByTheirNextGoOnBehindIt) {
  struct Case {
    const char* name;
    std::vector<const char*> lines;
    std::vector<int64_t> xyz;  // X, Y, Z after the run
    int error;
  };
  const Case cases[] = {
      {"counting up", {"10 FOR I = 1 TO 5", "20 X = X + I", "30 NEXT I", "40 Y = I", "50 Z = 1"}, {15, 5, 1}, 0},
      {"counting down by 2", {"10 FOR I = 9 TO 1 STEP -2", "20 X = X + I", "30 NEXT I", "40 Y = I"}, {25, 1, 0}, 0},
      {"nested, the inner loop left 4 times",
       {"10 FOR I = 1 TO 4", "20 FOR J = 1 TO 3", "30 X = X + J", "40 NEXT J", "50 Y = Y + J", "60 NEXT I",
        "70 Z = I"},
       {24, 12, 4}, 0},
      {"NEXT on the last line", {"10 FOR I = 1 TO 3", "20 X = X + 1", "30 NEXT I"}, {3, 0, 0}, 0},
      {"NEXT behind the finished loop", {"10 FOR I = 1 TO 2", "20 X = X + 1", "30 NEXT I", "40 Y = 1", "50 NEXT I"},
       {2, 1, 0}, kErrNextWithoutFor},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int node = store_program(c.lines);
    for (const char* reset : {"X = 0", "Y = 0", "Z = 0", "I = 0", "J = 0"}) ASSERT_EQ(run_line(reset), 0);
    EXPECT_EQ(run_node(node), c.error);
    uni_mode = 1;
    EXPECT_EQ(xyz(), c.xyz);
    if (c.error == 0) {
      EXPECT_EQ(cur_for, -1);
    }
  }
}

// NEXT steps a loop in the engine's own loop, from what it kept of the loop
// it stepped last, until anything else runs: every step still reads the
// variable's cell and follows the frame of the loop named.
TEST_F(Engine, LoopStepsFollowTheVariableAndTheFrameNamed) {
  struct Case {
    const char* name;
    std::vector<const char*> lines;
    std::vector<int64_t> xyz;  // X, Y, Z after the run
  };
  const Case cases[] = {
      {"the body moves the variable on",
       {"10 FOR I = 1 TO 10", "20 I = I + 2", "30 X = X + 1", "40 NEXT I", "50 Y = I"}, {4, 12, 0}},
      {"NEXT reached from two lines",
       {"10 FOR I = 1 TO 5", "20 X = X + 1", "30 IF MOD(I, 2) = 0 THEN NEXT I", "40 Y = Y + 1", "50 NEXT I",
        "60 Z = I"},
       {5, 3, 5}},
      {"a subroutine runs a loop of its own",
       {"10 FOR I = 1 TO 3", "20 GOSUB 100", "30 NEXT I", "40 Z = I", "50 END", "100 FOR J = 1 TO I",
        "110 X = X + J", "120 NEXT J", "130 Y = Y + 1", "140 RETURN"},
       {10, 3, 3}},
      {"three loops, the inner ones entered again",
       {"10 FOR I = 1 TO 3", "20 FOR J = 1 TO I", "30 FOR K = J TO 3", "40 X = X + 1", "50 NEXT K", "60 NEXT J",
        "70 Y = Y + J", "80 NEXT I", "90 Z = K"},
       {14, 6, 3}},
      {"the loop made again with another limit before its end",
       {"5 L = 5", "10 FOR I = 1 TO L", "20 X = X + 1", "30 IF X = 2 THEN 60", "40 NEXT I", "50 Z = I", "55 END",
        "60 L = 3", "70 GOTO 10"},
       {5, 0, 3}},
      {"the outer NEXT while the inner loop's frame stays",
       {"10 FOR I = 1 TO 3", "20 FOR J = 1 TO 5", "30 X = X + 1", "40 IF J = 2 THEN 60", "50 NEXT J", "60 NEXT I",
        "70 Y = J", "80 Z = I"},
       {6, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int node = store_program(c.lines);
    for (const char* reset : {"X = 0", "Y = 0", "Z = 0", "I = 0", "J = 0", "K = 0"}) ASSERT_EQ(run_line(reset), 0);
    EXPECT_EQ(run_node(node), 0);
    uni_mode = 1;
    EXPECT_EQ(xyz(), c.xyz);
  }
}

// FOR makes its frame in the engine's own loop where it can: the variable's
// own frame is taken again, a loop left just before takes the first free
// one, and what FOR cannot do there (a loop not entered, a zero step, a full
// table, no line behind) keeps its result, error and error line.
TEST_F(Engine, LoopsMadeByFORKeepTheirFramesAndErrors) {
  struct Case {
    const char* name;
    std::vector<const char*> lines;
    std::vector<int64_t> xyz;  // X, Y, Z after the run
    int error;
    int error_line;
  };
  std::vector<const char*> deep;  // 21 loops, one inside the other
  static const char* const kDeep[] = {"10 FOR A = 1 TO 2", "20 FOR B = 1 TO 2", "30 FOR C = 1 TO 2",
                                      "40 FOR D = 1 TO 2", "50 FOR E = 1 TO 2", "60 FOR F = 1 TO 2",
                                      "70 FOR G = 1 TO 2", "80 FOR H = 1 TO 2", "90 FOR I = 1 TO 2",
                                      "100 FOR J = 1 TO 2", "110 FOR K = 1 TO 2", "120 FOR L = 1 TO 2",
                                      "130 FOR M = 1 TO 2", "140 FOR N = 1 TO 2", "150 FOR O = 1 TO 2",
                                      "160 FOR P = 1 TO 2", "170 FOR Q = 1 TO 2", "180 FOR R = 1 TO 2",
                                      "190 FOR S = 1 TO 2", "200 FOR T = 1 TO 2", "210 X = 1", "220 FOR U = 1 TO 2"};
  deep.assign(std::begin(kDeep), std::end(kDeep));
  const Case cases[] = {
      {"FOR again inside its own loop takes its frame",
       {"10 FOR I = 1 TO 3", "20 FOR I = 1 TO 2", "30 X = X + 1", "40 NEXT I", "50 Y = I"}, {2, 2, 0}, 0, 0},
      {"FOR takes its own frame behind a free one",
       {"10 FOR A = 1 TO 1", "20 FOR I = 1 TO 2", "30 NEXT A", "40 FOR I = 1 TO 3", "50 X = X + 1", "60 NEXT I",
        "70 Y = I"},
       {3, 3, 0}, 0, 0},
      {"a loop not entered goes on behind its NEXT",
       {"10 FOR I = 5 TO 1", "20 X = 1", "30 NEXT I", "40 Y = I"}, {0, 5, 0}, 0, 0},
      {"three loops, the inner two left and made again",
       {"10 FOR I = 1 TO 2", "20 FOR J = 1 TO 3", "30 FOR K = 1 TO 4", "40 X = X + 1", "50 NEXT K",
        "60 Y = Y + 1", "70 NEXT J", "80 Z = Z + 1", "90 NEXT I"},
       {24, 6, 2}, 0, 0},
      {"a zero step", {"10 X = 1", "20 FOR I = 1 TO 2 STEP Y", "30 Z = 1", "40 NEXT I"}, {1, 0, 0},
       kErrStepZero, 20},
      {"a step from a variable, counting down", {"10 Y = -3", "20 FOR I = 10 TO 1 STEP Y", "30 X = X + I", "40 NEXT I"},
       {22, -3, 0}, 0, 0},
      {"FOR on the last line", {"10 X = 1", "20 FOR I = 1 TO 3"}, {1, 0, 0}, 0, 0},
      {"four loops, each left into the NEXT of the one around it",
       {"10 FOR I = 1 TO 2", "20 FOR J = 1 TO 2", "30 FOR K = 1 TO 3", "40 FOR L = 1 TO 2", "50 X = X + 1",
        "60 NEXT L", "70 NEXT K", "80 NEXT J", "90 Y = Y + 1", "100 NEXT I", "110 Z = I * 100 + J * 10 + K"},
       {24, 2, 223}, 0, 0},
      {"the inner loop left by its NEXT, then a NEXT of it again",
       {"10 FOR I = 1 TO 1", "20 FOR J = 1 TO 2", "30 FOR K = 1 TO 2", "40 X = X + 1", "50 NEXT J",
        "60 NEXT J"},
       {2, 0, 0}, kErrNextWithoutFor, 60},
      {"twenty-one loops", deep, {1, 0, 0}, kErrForFull, 220},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int node = store_program(c.lines);
    for (const char* reset : {"X = 0", "Y = 0", "Z = 0", "I = 0", "J = 0", "K = 0"}) ASSERT_EQ(run_line(reset), 0);
    EXPECT_EQ(run_node(node), c.error);
    uni_mode = 1;
    EXPECT_EQ(xyz(), c.xyz);
    if (c.error != 0) {
      EXPECT_EQ(uLTlno(err_ln), c.error_line);
      continue;
    }
    // Every loop made was left: no frame stays in use, none twice.
    int in_use = 0;
    for (const ForFrame& f : fortab) in_use += f.variable != -1 ? 1 : 0;
    EXPECT_EQ(in_use, std::string(c.name) == "FOR on the last line" ? 1 : 0);
  }
}

// A line of one GOTO that a line end reaches jumps from there, as its own
// instruction would: the jump history names that line and its target.
TEST_F(Engine, LinesOfOneGotoJumpFromTheirOwnLine) {
  struct Case {
    const char* name;
    std::vector<const char*> lines;
    std::vector<int64_t> xyz;  // X, Y, Z after the run
    int from, to;              // the last GOTO's line and target
  };
  const Case cases[] = {
      {"back to the start", {"10 X = X + 1", "20 IF X = 4 THEN 50", "30 GOTO 10", "40 Y = 1", "50 Z = X"},
       {4, 0, 4}, 20, 50},
      {"on to the loop's NEXT",
       {"10 FOR I = 1 TO 5", "20 X = X + I", "30 GOTO 50", "40 Y = 1", "50 NEXT I", "60 Z = I"}, {15, 0, 5}, 30, 50},
      {"to another such line", {"10 X = 1", "20 GOTO 50", "30 Y = 1", "40 END", "50 GOTO 70", "60 Y = 2", "70 Z = 3"},
       {1, 0, 3}, 50, 70},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int node = store_program(c.lines);
    for (const char* reset : {"X = 0", "Y = 0", "Z = 0", "I = 0"}) ASSERT_EQ(run_line(reset), 0);
    EXPECT_EQ(run_node(node), 0);
    uni_mode = 1;
    EXPECT_EQ(xyz(), c.xyz);
    EXPECT_EQ(uLTlno(uGOTO_from_save), c.from);
    EXPECT_EQ(uLTlno(uGOTO_to_save), c.to);
  }
}

// Escape 121 (no instruction of the system) changes the program while it
// runs, as a line typed in or deleted does: it stores changed_code as line
// changed_line and erases erased_line (0 for none of either).
std::vector<unsigned char> changed_code;
int changed_line = 0;
int erased_line = 0;
int change_program() {
  if (changed_line != 0) uLTaddCode(changed_line, uCadd(changed_code.data(), static_cast<int>(changed_code.size())));
  if (erased_line != 0) uLTremove(uLTfind(erased_line));
  return 0;
}

// GOSUB and RETURN push and pop the frames the verbs make, wherever they run
// (the loop's own GOSUB and ON GOSUB, a subroutine that calls out, a program
// changed under a frame): the way back, the depth left, the errors and their
// lines.
TEST_F(Engine, GosubAndReturnKeepTheirFramesAndErrors) {
  struct Case {
    const char* name;
    std::vector<const char*> lines;
    std::vector<int64_t> xyz;  // X, Y, Z after the run
    int error;
    int error_line;
    int depth;  // GOSUB frames left
    const char* changed = nullptr;
    int erased = 0;
  };
  // 100 GOSUBs itself while X < N: 22 frames fit, the 23rd does not.
  const auto nested = [](const char* limit) {
    return std::vector<const char*>{limit, "10 GOSUB 100", "20 Z = X", "30 END", "100 X = X + 1",
                                    "110 IF X < N THEN GOSUB 100", "120 Y = Y + 1", "130 RETURN"};
  };
  const Case cases[] = {
      {"nested subroutines come back in order",
       {"10 GOSUB 100", "20 Z = Z + X * 10 + Y", "30 END", "100 X = X + 1", "110 GOSUB 200", "120 X = X + 2",
        "130 RETURN", "200 Y = Y + 5", "210 RETURN"},
       {3, 5, 35}, 0, 0, 0},
      {"back to the line behind the GOSUB's, the rest of its line left out",
       {"10 GOSUB 100 \\ X = X + 1", "20 Z = Y * 10 + X", "30 END", "100 Y = Y + 1", "110 RETURN"}, {0, 1, 10}, 0,
       0, 0},
      {"RETURN without GOSUB behind a RETURN", {"10 GOSUB 100", "20 Z = 1", "30 RETURN", "100 X = 1", "110 RETURN"},
       {1, 0, 1}, kErrReturnWithoutGosub, 30, 0},
      {"GOSUB to a missing line", {"10 X = 1", "20 GOSUB 500", "30 Y = 1"}, {1, 0, 0}, kErrLineExpected, 20, 0},
      {"GOSUB to a missing line from a subroutine",
       {"10 GOSUB 100", "20 Y = 1", "100 X = 1", "110 GOSUB 500", "120 RETURN"}, {1, 0, 0}, kErrLineExpected, 110, 1},
      {"22 frames deep", nested("5 N = 22"), {22, 22, 22}, 0, 0, 0},
      {"23 frames deep", nested("5 N = 23"), {22, 0, 0}, kErrGosubFull, 110, 22},
      {"a loop around the GOSUB", {"10 FOR I = 1 TO 4", "20 GOSUB 100", "30 NEXT I", "40 Z = I", "50 END",
                                   "100 X = X + I", "110 RETURN"},
       {10, 0, 4}, 0, 0, 0},
      {"a loop's GOSUB whose subroutine steps the loop",
       {"10 FOR I = 1 TO 30", "20 GOSUB 100", "30 Y = 1", "100 X = X + 1", "110 NEXT I"}, {22, 0, 0},
       kErrGosubFull, 20, 22},
      {"a loop's GOSUB to a missing line", {"10 FOR I = 1 TO 3", "20 GOSUB 500", "30 NEXT I"}, {0, 0, 0},
       kErrLineExpected, 20, 0},
      {"a loop in the subroutine left by its RETURN",
       {"10 FOR I = 1 TO 3", "20 GOSUB 100", "30 NEXT I", "40 Z = I", "50 END", "100 FOR J = 1 TO 5",
        "110 X = X + 1", "120 IF J = I THEN RETURN", "130 NEXT J", "140 Y = 1", "150 RETURN"},
       {6, 0, 3}, 0, 0, 0},
      {"the subroutine calls out before its RETURN",
       {"10 FOR I = 1 TO 3", "20 GOSUB 100", "30 NEXT I", "40 Z = I", "50 END", "100 X = X + ABS(-I)",
        "110 RETURN"},
       {6, 0, 3}, 0, 0, 0},
      {"an error in the subroutine", {"10 GOSUB 100", "20 Z = 1", "100 X = 1", "110 X = X / Y", "120 RETURN"},
       {1, 0, 0}, kErrOverflow, 110, 1},
      {"an error behind the RETURN", {"10 GOSUB 100", "20 X = X / Y", "30 Z = 1", "100 X = 1", "110 RETURN"},
       {1, 0, 0}, kErrOverflow, 20, 0},
      {"ON GOSUB to each target and past them",
       {"10 FOR I = -1 TO 9", "20 ON MOD(I + 4, 4) GOSUB 100, 200, 300", "30 NEXT I", "40 END", "100 X = X + 1",
        "110 RETURN", "200 Y = Y + 1", "210 RETURN", "300 Z = Z + 1", "310 RETURN"},
       {3, 2, 3}, 0, 0, 0},
      {"ON GOSUB to a missing line", {"10 I = 2", "20 ON I GOSUB 100, 500", "30 X = 1", "100 RETURN"}, {0, 0, 0},
       kErrLineExpected, 20, 0},
      {"the line behind the GOSUB replaced in the subroutine",
       {"10 GOSUB 100", "20 X = 1", "30 Z = X + Y", "40 END", "100 Y = 5", "120 RETURN"}, {0, 50, 50}, 0, 0, 0,
       "20 Y = Y * 10"},
      {"the line behind the GOSUB erased in the subroutine",
       {"10 GOSUB 100", "20 X = 1", "30 Z = X + Y", "40 END", "100 Y = 5", "120 RETURN"}, {0, 5, 5}, 0, 0, 0,
       nullptr, 20},
  };
  const int kEscape = 121;
  set_escape(kEscape, change_program);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int node = store_program(c.lines);
    changed_line = c.changed ? std::atoi(c.changed) : 0;
    erased_line = c.erased;
    if (c.changed) {
      Bytes line = compile(c.changed);
      changed_code.assign(line.begin(), line.end());
    }
    if (c.changed || c.erased) {
      unsigned char change[] = {op::LBEG, op::ESCAPE, kEscape, op::LEND};
      ASSERT_GT(uLTaddCode(110, uCadd(change, sizeof change)), 0);
    }
    for (const char* reset : {"X = 0", "Y = 0", "Z = 0", "I = 0", "J = 0", "N = 0"}) ASSERT_EQ(run_line(reset), 0);
    EXPECT_EQ(run_node(node), c.error);
    uni_mode = 1;
    EXPECT_EQ(xyz(), c.xyz);
    EXPECT_EQ(ngosub, c.depth);
    if (c.error != 0) {
      EXPECT_EQ(uLTlno(err_ln), c.error_line);
    }
  }
  changed_line = 0;
  erased_line = 0;
  set_escape(kEscape, uBAD);
}

// The setting that escape 116 (unused by the system) stores when it runs,
// as a stored configuration setting takes effect.
const char* stored_name = nullptr;
const char* stored_value = nullptr;
int store_setting() {
  setenv(stored_name, stored_value, 1);
  uSETprecision();
  return 0;
}

// The stores and sums test the precision masks as they are when each runs:
// a setting stored while the program runs holds from the next statement on.
TEST_F(Engine, StoresFollowAPrecisionSetDuringTheRun) {
  struct Case {
    const char* name;
    const char* precision;
    std::vector<const char*> lines;  // line 30 stores the setting
    const char* setting;
    const char* value;
    int64_t x;
    int error;
  };
  const Case cases[] = {
      {"eight bytes, then four", "8", {"10 X = 2147483646", "20 X = X + 1", "40 X = X + 1"}, "BBPRECISION", "4",
       2147483647, kErrOverflow},
      {"four bytes, then eight", "4", {"10 X = 2147483646", "20 X = X + 1", "40 X = X + 1"}, "BBPRECISION", "8",
       2147483648, 0},
      {"four bytes, the sum checked from the setting on", "4",
       {"10 X = 2147483647", "20 Y = X + 1 - 5", "40 Y = X + 1 - 5"}, "BBOVERFLOW", "F", 2147483647, kErrOverflow},
  };
  const int kEscape = 116;
  set_escape(kEscape, store_setting);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setenv("BBPRECISION", c.precision, 1);
    unsetenv("BBOVERFLOW");
    stored_name = c.setting;
    stored_value = c.value;
    const int node = store_program(c.lines);
    unsigned char store[] = {op::LBEG, op::ESCAPE, kEscape, op::LEND};
    ASSERT_GT(uLTaddCode(30, uCadd(store, sizeof store)), 0);
    ASSERT_EQ(run_line("X = 0"), 0);
    EXPECT_EQ(run_node(node), c.error);
    uni_mode = 1;
    EXPECT_EQ(number("X"), c.x);
    if (c.error != 0) {
      EXPECT_EQ(uLTlno(err_ln), 40);
    }
  }
  set_escape(kEscape, uBAD);
}

// Escape 117 (unused by the system) moves the code store to moved_code and
// fills the place it left with bad instructions, as a workspace that grows
// moves its tables; its second run does it.
std::vector<unsigned char> moved_code;
unsigned char* left_code = nullptr;
int move_runs = 0;
int move_code() {
  // The second run moves, when every line end has made its link.
  if (++move_runs != 2) return 0;
  left_code = uCSEG;
  moved_code.assign(uCSEG, uCSEG + MAX_CODE);
  uQRBSetBaseCode(moved_code.data());
  std::memset(left_code, op::ESCAPE, static_cast<std::size_t>(MAX_CODE));
  return 0;
}

// The prepared line links hold addresses in the code store: a store that
// moves while the program runs is followed from the next line end on.
TEST_F(Engine, LineEndsFollowACodeStoreThatMoved) {
  const int kEscape = 117;
  set_escape(kEscape, move_code);
  move_runs = 0;
  const int node = store_program({"10 X = 0", "20 X = X + 1", "40 X = X + 10", "50 IF X < 30 THEN 20", "60 Y = X"});
  unsigned char move[] = {op::LBEG, op::ESCAPE, kEscape, op::LEND};
  ASSERT_GT(uLTaddCode(30, uCadd(move, sizeof move)), 0);
  ASSERT_EQ(run_line("Y = 0"), 0);
  EXPECT_EQ(run_node(node), 0);
  // The store goes back where it was.
  ASSERT_NE(left_code, nullptr);
  std::memcpy(left_code, moved_code.data(), moved_code.size());
  uQRBSetBaseCode(left_code);
  left_code = nullptr;
  set_escape(kEscape, uBAD);
  uni_mode = 1;
  EXPECT_EQ(number("X"), 33);
  EXPECT_EQ(number("Y"), 33);
}

// Lines of the shapes the engine prepares (sums with a remainder, elements
// updated in place, ON GOTO of a variable, IF of a variable or an element
// against a constant) give what their code gives: results, jumps, errors
// and the errors' lines, where the values leave the plain path too.
TEST_F(Engine, PreparedLinesGiveTheirCodesResultsAndErrors) {
  name_cells();
  struct Case {
    const char* name;
    std::vector<const char*> lines;
    std::vector<int64_t> xyz;  // X, Y, Z after the run
    int error, error_line;
    std::vector<int> jumps;  // the last two jumps' lines and targets, where given
  };
  const Case cases[] = {
      {"a table swept by ON GOTO, element updates and an IF",
       {"10 DIM T(4,3)", "20 FOR P = 1 TO 5", "30 FOR I = 1 TO 4", "40 FOR J = 1 TO 3", "50 K = MOD(I + J + P, 3) + 1",
        "60 ON K GOTO 70, 90, 110", "70 T(I,J) = T(I,J) + I", "80 GOTO 120", "90 T(I,J) = T(I,J) + J - 1",
        "100 GOTO 120", "110 IF T(I,J) > 5 THEN T(I,J) = T(I,J) - 5", "120 NEXT J", "130 NEXT I", "140 NEXT P",
        "150 FOR I = 1 TO 4", "160 FOR J = 1 TO 3", "170 X = X + T(I,J)", "180 NEXT J", "190 NEXT I", "200 Y = T(4,3)",
        "210 Z = T(1,1)"},
       {54, 5, 2}, 0, 0, {60, 70, 80, 120}},
      {"ON GOTO outside its list goes on behind it",
       {"10 FOR K = 0 TO 3", "20 ON K GOTO 40, 50", "30 X = X + 1", "40 Y = Y + 1", "50 Z = Z + 1", "60 NEXT K"},
       {2, 3, 4}, 0, 0, {}},
      {"IF of a variable, both ways",
       {"10 FOR I = 1 TO 6", "20 IF I >= 4 THEN X = X + I", "30 IF I < 3 THEN 50", "40 Y = Y + 1", "50 Z = Z + 1",
        "55 IF I > 5 THEN Z = Z + 100", "60 NEXT I"},
       {15, 4, 106}, 0, 0, {}},
      {"an element past its bound is its line's error",
       {"10 DIM T(3)", "20 FOR I = 1 TO 5", "30 T(I) = T(I) + I + 10", "40 X = T(I)", "50 NEXT I"}, {13, 0, 0},
       kErrSubscript, 30, {}},
      {"an IF on an element past its bound is its line's error",
       {"10 DIM T(2,2)", "20 FOR I = 1 TO 4", "30 IF T(I,1) > 0 THEN Y = Y + 1", "40 T(I,1) = T(I,1) + 1",
        "50 X = X + 1", "60 NEXT I"},
       {2, 1, 0}, kErrSubscript, 30, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int node = store_program(c.lines);
    for (const char* reset : {"X = 0", "Y = 0", "Z = 0"}) ASSERT_EQ(run_line(reset), 0);
    EXPECT_EQ(run_node(node), c.error);
    uni_mode = 1;
    EXPECT_EQ(xyz(), c.xyz);
    if (c.error != 0) {
      EXPECT_EQ(uLTlno(err_ln), c.error_line);
    }
    if (!c.jumps.empty()) {
      EXPECT_EQ((std::vector<int>{uLTlno(uGOTO_from_save2), uLTlno(uGOTO_to_save2), uLTlno(uGOTO_from_save),
                                  uLTlno(uGOTO_to_save)}),
                c.jumps);
    }
  }
}

// A prepared sum gives what the same sum gives on an immediate line, which
// runs its code as it is: remainders of negative or wide values, wraps, sums
// of more terms than a prepared form takes.
TEST_F(Engine, PreparedSumsAgreeWithTheirCode) {
  name_cells();
  const char* const sums[] = {
      "MOD(I + J + P, 3) + 1", "MOD(X, 7) + J - 2", "X + J - P + 9", "X - J - P - I", "MOD(X - 5, 4)", "MOD(W, 4) + 1",
      "W + W + W - J", "N + J", "MOD(N, 3)", "MOD(X + J + P + I + W, 5)",
      // A product by a constant, a remainder added to a variable.
      "X + MOD(I * 3, 7)", "J + MOD(X * 3 + 2, 7) + 1", "P + MOD(I * 255, 7) - 3", "MOD(W * 3, 7) + J",
      "X + MOD(P * 3, 7)", "N * 2 + J", "I * 255 - J + P",
  };
  const char* const values[] = {"I = 4", "J = 2", "P = -9", "X = 3", "W = 2147483648", "N = 9223372036854775807"};
  for (const char* sum : sums) {
    SCOPED_TRACE(sum);
    // The second pass enters the line from the loop's NEXT.
    const std::string line = std::string("20 Y = ") + sum;
    const int node = store_program({"10 FOR K = 1 TO 2", line.c_str(), "30 NEXT K"});
    for (const char* value : values) ASSERT_EQ(run_line(value), 0);
    const int stored = run_node(node);
    uni_mode = 1;
    const int64_t y = number("Y");
    const int immediate = run_line(std::string("Z = ") + sum);
    EXPECT_EQ(stored, immediate);
    EXPECT_EQ(y, number("Z"));
  }
}

// A prepared IF compares as its operator does, below, at and above the
// constant, on a variable and on an element.
TEST_F(Engine, PreparedComparisonsHoldAsTheirOperators) {
  name_cells();
  struct Case {
    const char* op;
    bool below, equal, above;
  };
  const Case cases[] = {{"=", false, true, false}, {"<>", true, false, true}, {"<", true, false, false},
                        {">", false, false, true}, {"<=", true, true, false}, {">=", false, true, true}};
  // A constant above 255, which every comparison takes through B.
  for (const Case& c : cases) {
    for (const int v : {299, 300, 301}) {
      SCOPED_TRACE(std::string(c.op) + " with " + std::to_string(v));
      const std::string on_variable = std::string("20 IF V ") + c.op + " 300 THEN Y = Y + 1";
      const std::string on_element = std::string("30 IF T(I,J) ") + c.op + " 300 THEN Z = Z + 1";
      // The second pass enters the lines from the loop's NEXT.
      const int node = store_program({"10 FOR K = 1 TO 2", on_variable.c_str(), on_element.c_str(), "40 NEXT K"});
      ASSERT_EQ(run_statements("DIM T(2,2) \\ I = 1 \\ J = 2 \\ T(I,J) = " + std::to_string(v) +
                               " \\ V = " + std::to_string(v) + " \\ Y = 0 \\ Z = 0"),
                0);
      EXPECT_EQ(run_node(node), 0);
      uni_mode = 1;
      const bool holds = v < 300 ? c.below : v == 300 ? c.equal : c.above;
      EXPECT_EQ(number("Y"), holds ? 2 : 0);
      EXPECT_EQ(number("Z"), holds ? 2 : 0);
    }
  }
}

// Escape 118 (unused by the system) moves the numeric cells to moved_cells
// and fills the place they left with other values, as a workspace whose
// tables grow moves them; its second run does it.
std::vector<VAR> moved_cells;
VAR* left_cells = nullptr;
int cell_moves = 0;
int move_cells() {
  if (++cell_moves != 2) return 0;
  left_cells = uVAR;
  moved_cells.assign(uVAR, uVAR + MAX_VAR);
  uQRBSetBaseNumbers(reinterpret_cast<uint8_t*>(moved_cells.data()));
  std::fill(left_cells, left_cells + MAX_VAR, VAR{77, 0});
  return 0;
}

// The prepared forms hold the variables' cells: cells that move while the
// program runs are followed from there on.
TEST_F(Engine, PreparedLinesFollowCellsThatMoved) {
  const int kEscape = 118;
  set_escape(kEscape, move_cells);
  cell_moves = 0;
  name_cells();
  const int node = store_program(
      {"10 X = 0", "15 Z = 0", "20 FOR I = 1 TO 4", "30 X = X + I", "35 Z = Z + MOD(I * 3, 7)", "50 NEXT I", "60 Y = X + 1"});
  unsigned char move[] = {op::LBEG, op::ESCAPE, kEscape, op::LEND};
  ASSERT_GT(uLTaddCode(40, uCadd(move, sizeof move)), 0);
  ASSERT_EQ(run_line("Y = 0"), 0);
  EXPECT_EQ(run_node(node), 0);
  set_escape(kEscape, uBAD);
  ASSERT_NE(left_cells, nullptr);
  uni_mode = 1;
  const int64_t x = number("X"), y = number("Y"), z = number("Z");
  // The cells go back where they were.
  std::copy(moved_cells.begin(), moved_cells.end(), left_cells);
  uQRBSetBaseNumbers(reinterpret_cast<uint8_t*>(left_cells));
  left_cells = nullptr;
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 11);
  EXPECT_EQ(z, 16);
}

// An element access keeps the shape of the array it used last; a DIM that
// gives the array other bounds in the same run is seen by the next access.
TEST_F(Engine, ElementsFollowBoundsMadeAgainDuringTheRun) {
  const int node = store_program({"10 DIM W(3,3)", "20 W(1,1) = 5", "30 DIM W(7,1)", "40 W(2,1) = 6", "50 X = W(2,1)",
                                  "60 Y = W(4,1)", "70 Z = W(1,1)"});
  for (const char* reset : {"X = 0", "Y = 0", "Z = 0"}) ASSERT_EQ(run_line(reset), 0);
  EXPECT_EQ(run_node(node), 0);
  uni_mode = 1;
  EXPECT_EQ(xyz(), (std::vector<int64_t>{6, 0, 0}));
}

TEST_F(Engine, FormTextsComeFromTheirLinesIntoARing) {
  uCinit();
  // Line 10: LBEG, RFORM, a 200-byte text, LEND.
  std::vector<unsigned char> form{op::LBEG, 255, op::RFORM - 256, 200};
  for (int i = 0; i < 200; ++i) form.push_back(static_cast<unsigned char>('A' + i % 26));
  form.push_back(op::LEND);
  ASSERT_GT(uLTaddCode(10, uCadd(form.data(), static_cast<int>(form.size()))), 0);
  const Bytes fetch{op::ESCAPE, op::RFSLIT - 256, 0, 10};
  ASSERT_EQ(run(fetch), 0);
  ASSERT_EQ(str2.length, 200u);
  const uint8_t* first = str_data(str2);
  EXPECT_EQ(std::memcmp(first, form.data() + 4, 200), 0);
  // A second fetch would cross the ring's end: it starts again at the front.
  ASSERT_EQ(run(fetch), 0);
  EXPECT_EQ(str_data(str2), first);
  // A missing line, and a line that is not a FORM line.
  EXPECT_EQ(run({op::ESCAPE, op::RFSLIT - 256, 0, 20}), kErrLineExpected);
  Bytes other = compile("20 X = 1");
  std::vector<unsigned char> bytes(other.begin(), other.end());
  ASSERT_GT(uLTaddCode(20, uCadd(bytes.data(), static_cast<int>(bytes.size()))), 0);
  EXPECT_EQ(run({op::ESCAPE, op::RFSLIT - 256, 0, 20}), kErrLineExpected);
}

TEST_F(Engine, RunFromALineReadsItsOperandWidthFromTheLine) {
  // A 4-byte line operand whose third byte equals the line-end code: the
  // line's length, not that byte, decides its width. 0xFFFFD7F6 is line
  // 10250 in the negative form (4-byte node numbers from 55040 up share it).
  uCinit();
  Bytes line = compile("10250 X = 5");
  ASSERT_GE(line.size(), 2u);
  std::vector<unsigned char> bytes(line.begin(), line.end());
  ASSERT_GT(uLTaddCode(10250, uCadd(bytes.data(), static_cast<int>(bytes.size()))), 0);
  ASSERT_EQ(op::LEND, 0xD7);
  EXPECT_EQ(run(code_of({esc(op::RUNL), {0xFF, 0xFF, 0xD7, 0xF6}})), 0);
  EXPECT_EQ(number("X"), 5);
  // The node form the translator writes.
  const int node = uLTfind(10250);
  ASSERT_GT(node, 0);
  ASSERT_EQ(run_line("X = 0"), 0);
  EXPECT_EQ(run_node(node), 0);
  EXPECT_EQ(number("X"), 5);
}

TEST_F(Engine, BreakPointStopsAProgramBeforeItsLine) {
  // 10 X = 1, 20 Y = 2, 30 Z = 3 with a break at 20: RUN runs line 10 only.
  uCinit();
  for (const char* text : {"10 X = 1", "20 Y = 2", "30 Z = 3"}) {
    Bytes line = compile(text);
    ASSERT_GE(line.size(), 2u) << text;
    std::vector<unsigned char> bytes(line.begin(), line.end());
    ASSERT_GT(uLTaddCode(std::atoi(text), uCadd(bytes.data(), static_cast<int>(bytes.size()))), 0);
  }
  const int node = uLTfind(10);
  ASSERT_GT(node, 0);
  const Bytes run_10 = code_of({esc(op::RUNL), {0, 0, node >> 8, node & 0xFF}});
  ASSERT_EQ(run_line("X = 0"), 0);
  ASSERT_EQ(run_line("Y = 0"), 0);
  ASSERT_EQ(run_line("Z = 0"), 0);
  uni_mode = 0;
  break_point = 20;
  last_lnode = 0;
  uTRdo = 1;
  const int error = run(run_10);  // the break returns to the prompt
  uTRdo = 0;
  break_point = 0;
  last_lnode = 0;
  uni_mode = 1;
  EXPECT_EQ(error, 0);
  EXPECT_EQ(number("X"), 1);
  EXPECT_EQ(number("Y"), 0);
  EXPECT_EQ(number("Z"), 0);
  // Without tracing the whole program runs.
  EXPECT_EQ(run(run_10), 0);
  EXPECT_EQ(number("Z"), 3);
}

// With tracing on, the break check runs at every statement of a loop: a
// loop of jumps and a FOR loop stop at the break line on their first pass.
TEST_F(Engine, BreakPointStopsTightLoops) {
  struct Case {
    const char* name;
    std::vector<const char*> lines;
    int break_line;
    int64_t x;
  };
  const Case cases[] = {
      {"GOTO", {"10 X = X + 1", "20 GOTO 10"}, 20, 1},
      {"FOR", {"10 FOR I = 1 TO 1000000", "20 X = X + 1", "30 NEXT I"}, 30, 1},
      {"FOR, its NEXT line reached by a line end", {"10 FOR I = 1 TO 1000000", "20 Y = 0", "30 X = X + 1", "40 NEXT I"},
       40, 1},
      {"GOSUB", {"10 GOSUB 100", "20 GOTO 10", "100 X = X + 1", "110 RETURN"}, 20, 1},
      {"a loop's body of a GOSUB, the break at the RETURN",
       {"10 FOR I = 1 TO 1000000", "20 GOSUB 100", "30 NEXT I", "100 X = X + 1", "110 RETURN"}, 110, 1},
      {"a loop's body of a GOSUB, the break at the NEXT",
       {"10 FOR I = 1 TO 1000000", "20 GOSUB 100", "30 NEXT I", "100 X = X + 1", "110 RETURN"}, 30, 1},
      {"ON GOTO", {"10 X = X + 1", "20 ON 1 GOTO 10"}, 20, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uCinit();
    uLTinit();
    for (const char* text : c.lines) {
      Bytes line = compile(text);
      ASSERT_GE(line.size(), 2u) << text;
      std::vector<unsigned char> bytes(line.begin(), line.end());
      ASSERT_GT(uLTaddCode(std::atoi(text), uCadd(bytes.data(), static_cast<int>(bytes.size()))), 0);
    }
    const int node = uLTfind(10);
    ASSERT_GT(node, 0);
    ASSERT_EQ(run_line("X = 0"), 0);
    uni_mode = 0;
    break_point = c.break_line;
    last_lnode = 0;
    uTRdo = 1;
    const int error = run_node(node);
    uTRdo = 0;
    break_point = 0;
    last_lnode = 0;
    uni_mode = 1;
    EXPECT_EQ(error, 0);
    EXPECT_EQ(number("X"), c.x);
  }
}

// A watch point stops the program behind the store that fired it; CON goes
// on from there, so the loop does not run its store twice.
TEST_F(Engine, WatchPointStopsBehindTheStoreAndConGoesOn) {
  const int node = store_program({"10 FOR I = 1 TO 10", "20 X = I \\ Y = Y + 1", "30 NEXT I"});
  ASSERT_GT(node, 0);
  ASSERT_EQ(run_line("X = 0"), 0);
  ASSERT_EQ(run_line("Y = 0"), 0);
  int slot = -1;
  ASSERT_EQ(uDBG_add_watch("X=5", &slot), 0);
  uni_mode = 0;
  EXPECT_EQ(run_node(node), 0);
  EXPECT_EQ(number("X"), 5);
  EXPECT_EQ(number("Y"), 4);  // stopped before the statement after the store
  uDBG_del_watch(slot);
  uni_mode = 0;
  EXPECT_EQ(run(code_of({esc(op::CON)})), 0);
  EXPECT_EQ(number("X"), 10);
  EXPECT_EQ(number("Y"), 10);
  // A watch on the FOR variable alone stops at the FOR itself.
  ASSERT_EQ(uDBG_add_watch("I", &slot), 0);
  uni_mode = 0;
  EXPECT_EQ(run_node(node), 0);
  EXPECT_EQ(number("I"), 1);
  EXPECT_EQ(number("X"), 10);
  uDBG_del_watch(slot);
  uDBG_del_watch(slot);
  uni_mode = 1;
}

// A watch that stays set: CON goes on behind the store, which does not store
// 5 again; every step of NEXT is a store of its variable.
TEST_F(Engine, WatchPointsStayingSetAndLoopSteps) {
  const int node = store_program({"10 FOR I = 1 TO 10", "20 X = I", "30 NEXT I", "40 FOR J = 1 TO 3", "50 NEXT J"});
  ASSERT_GT(node, 0);
  ASSERT_EQ(run_line("X = 0"), 0);
  ASSERT_EQ(run_line("J = 0"), 0);
  int slot = -1;
  ASSERT_EQ(uDBG_add_watch("X=5", &slot), 0);
  uni_mode = 0;
  EXPECT_EQ(run_node(node), 0);
  EXPECT_EQ(number("X"), 5);
  ASSERT_EQ(uDBG_add_watch("J", &slot), 0);
  uni_mode = 0;
  EXPECT_EQ(run(code_of({esc(op::CON)})), 0);
  EXPECT_EQ(number("X"), 10);
  EXPECT_EQ(number("J"), 1);
  for (int j = 2; j <= 3; ++j) {
    uni_mode = 0;
    EXPECT_EQ(run(code_of({esc(op::CON)})), 0);
    EXPECT_EQ(number("J"), j);
  }
  (void)uDBnew_watch(nullptr);
  uDBset_won();
  uni_mode = 1;
}

TEST_F(Engine, ReadOfAStringIsCutToItsTarget) {
  // DATA "ABC", 7 as a stored line, read by immediate lines.
  uCinit();
  Bytes line = compile("10 DATA \"ABC\", 7");
  ASSERT_GE(line.size(), 2u);
  std::vector<unsigned char> bytes(line.begin(), line.end());
  int node = uLTaddCode(10, uCadd(bytes.data(), static_cast<int>(bytes.size())));
  ASSERT_GT(node, 0);
  dim("A$", 2);
  uRESTORE();
  ASSERT_EQ(run_line("READ A$, X"), 0);
  EXPECT_EQ(text("A$"), "AB");
  EXPECT_EQ(number("X"), 7);
  EXPECT_EQ(run_line("READ X"), kErrEndOfData);
  uRESTORE();
  EXPECT_EQ(run_line("READ X"), kErrDataType);
}

}  // namespace
// The same for sums of elements whose subscript is a variable plus or less
// a constant, stored into a variable and into an element: negative and wide
// elements, wrapped sums, and elements outside the array, read or written.
TEST_F(Engine, PreparedElementSumsAgreeWithTheirCode) {
  name_cells();
  const char* const sums[] = {
      "MOD(T(I - 1) + T(I + 1), 1000)", "T(I - 1) + T(I + 1)", "MOD(T(I - 1) + T(I + 1) + 3, 7)", "MOD(T(I + 1), 5) + 1",
      "T(I + 1) * 3 + J", "MOD(T(I) + T(I + 1), 9) + J",
  };
  const char* const targets[] = {"Y", "U(J)", "U(J + 1)", "U(J - 3)"};
  // T(0) .. T(4): 3, -9, 2^31, 7, 2^63 - 1.
  const char* const table = "DIM T(4) \\ DIM U(2) \\ T(0) = 3 \\ T(1) = -9 \\ T(2) = 2147483648 \\ T(3) = 7 \\ "
                            "T(4) = 9223372036854775807 \\ J = 1";
  for (const char* sum : sums) {
    for (const char* target : targets) {
      for (const int i : {1, 2, 3, 4}) {
        SCOPED_TRACE(std::string(target) + " = " + sum + " with I = " + std::to_string(i));
        // The second pass enters the line from the loop's NEXT.
        const std::string line = std::string("20 ") + target + " = " + sum;
        const int node = store_program({"10 FOR K = 1 TO 2", line.c_str(), "30 NEXT K"});
        ASSERT_EQ(run_statements(std::string(table) + " \\ I = " + std::to_string(i) + " \\ Y = 0"), 0);
        const int stored = run_node(node);
        uni_mode = 1;
        // The last target lies below the array.
        const bool outside = std::string(target) == "U(J - 3)";
        ASSERT_EQ(run_line(std::string("Z = ") + target), outside ? kErrSubscript : 0);
        const int64_t y = number("Z");
        const int immediate = run_line(std::string("Z = ") + sum);
        EXPECT_EQ(stored, immediate == 0 && outside ? kErrSubscript : immediate);
        if (stored == 0) {
          EXPECT_EQ(y, number("Z"));
        }
      }
    }
  }
}
