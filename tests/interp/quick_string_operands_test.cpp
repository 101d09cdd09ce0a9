// The engine's quick string operands against the full routines: over every
// start and end around a value's length and room, each gives the same
// register, A and kept arguments, or leaves the case to the routine; the
// same for the quick assignment, append and end of an assignment. The short
// copies against memmove, and assignments whose sources read a long old
// value of their target.
#include "interp/quick_string_operands.h"

#include "support/immediate_run_level.h"
#include "support/raised_error.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

struct Seen {
  StrReg a;
  VAR acc;
  int32_t a_kept, b_kept;
  int error;
};

bool same(const Seen& x, const Seen& y) {
  return x.error == y.error &&
         (x.error != 0 || (x.a.data == y.a.data && x.a.length == y.a.length && x.a.kind == y.a.kind &&
                           x.a.variable == y.a.variable && x.a.start == y.a.start && x.a.area == y.a.area &&
                           x.acc.lo == y.acc.lo && x.acc.hi == y.acc.hi && x.a_kept == y.a_kept &&
                           x.b_kept == y.b_kept));
}

using QuickOperands = gen_test::RunLines;

TEST_F(QuickOperands, SubstringsAndWholeValuesAgreeWithTheRoutines) {
  dim("Q$", 8);
  ASSERT_EQ(run_line("Q$ = \"ABCDEF\""), 0);
  const int s = uSSTfind("Q$");
  ASSERT_GE(s, 0);
  const std::vector<int64_t> starts = {-1, 0, 1, 2, 6, 7, 8, 9, int64_t{1} << 32, (int64_t{1} << 32) + 1};
  const std::vector<VAR> ends = {var_make(0), var_make(1), var_make(3), var_make(6), var_make(8), var_make(9),
                                 var_make(-1), VAR{2, 1}};
  int quick_taken = 0;
  for (int64_t start : starts)
    for (const VAR& end : ends) {
      Seen full{}, quick{};
      strA = StrReg{};
      uA = var_make(start);
      B = end;
      full.error = qrt_test::error_of([s] { str_in2(s); });
      full = Seen{strA, uA, uAisave, uBisave, full.error};
      strA = StrReg{};
      uA = var_make(start);
      B = end;
      uAisave = uBisave = -7;
      int64_t a = start;
      if (str_in2_quick(s, a)) {
        ++quick_taken;
        quick = Seen{strA, var_make(a), uAisave, uBisave, 0};
        EXPECT_TRUE(same(full, quick)) << start << " " << end.lo;
      }
    }
  EXPECT_GT(quick_taken, 20);
  Seen full{}, quick{};
  str_in0(s);
  full = Seen{strA, uA, 0, 0, 0};
  strA = StrReg{};
  ASSERT_TRUE(str_in0_quick(s));
  quick = Seen{strA, uA, 0, 0, 0};
  EXPECT_TRUE(same(full, quick));
  // An element selection, or a variable out of range, is the routine's.
  nselem = 1;
  EXPECT_FALSE(str_in0_quick(s));
  nselem = 0;
  EXPECT_FALSE(str_in0_quick(MAX_SVAR));
}

// Every length up to past the inline limit, every overlap either way.
TEST(MoveBytes, AgreesWithMemmoveForEveryShortOverlap) {
  for (uint32_t n = 0; n <= 40; ++n)
    for (int shift = -20; shift <= 20; ++shift) {
      uint8_t quick[128], full[128];
      for (int i = 0; i < 128; ++i) quick[i] = full[i] = static_cast<uint8_t>(i * 7 + 1);
      move_bytes(quick + 40 + shift, quick + 40, n);
      std::memmove(full + 40 + shift, full + 40, n);
      ASSERT_EQ(std::memcmp(quick, full, sizeof quick), 0) << n << " " << shift;
    }
}

// What an assignment in progress holds, and its target's bytes.
struct Target {
  int variable;
  uint32_t form, at, room, kept;
  std::string bytes;
  int error;
  bool operator==(const Target& o) const {
    return error == o.error && (error != 0 || (variable == o.variable && form == o.form && at == o.at &&
                                                room == o.room && kept == o.kept && bytes == o.bytes));
  }
};

Target target_now(int t, int error) {
  return Target{str_target, str_target_form, str_target_at, str_target_room, sass_kept,
                std::string(reinterpret_cast<const char*>(uSpos(t)), uSSTmlen(t)), error};
}

TEST_F(QuickOperands, AssignmentsAndAppendsAgreeWithTheRoutines) {
  dim("Q$", 8);
  dim("T$", 6);
  ASSERT_EQ(run_line("Q$ = \"ABCDEF\""), 0);
  const int s = uSSTfind("Q$"), t = uSSTfind("T$");
  ASSERT_GE(s, 0);
  ASSERT_GE(t, 0);
  // T$ starts over as "XYZ" for each case, its assignment begun, and one
  // append of Q$(start, end) goes into it.
  const auto begin = [this, t] {
    ASSERT_EQ(run_line("T$ = \"XYZ\""), 0);
    ASSERT_TRUE(str_let0_quick(t));
  };
  Target before{};
  begin();
  before = target_now(t, 0);
  str_let(t, 0);
  EXPECT_TRUE(target_now(t, 0) == before);
  const std::vector<int64_t> starts = {-1, 0, 1, 2, 6, 7, 8, 9, int64_t{1} << 32};
  const std::vector<VAR> ends = {var_make(0), var_make(1), var_make(3), var_make(6), var_make(8), var_make(9),
                                 var_make(-1), VAR{2, 1}};
  int quick_taken = 0;
  for (int64_t start : starts)
    for (const VAR& end : ends) {
      begin();
      uA = var_make(start);
      B = end;
      const int error = qrt_test::error_of([s] { str_cat(s, 2); });
      const Target full = target_now(t, error);
      begin();
      B = end;
      if (str_cat2_quick(s, start)) {
        ++quick_taken;
        EXPECT_TRUE(target_now(t, 0) == full) << start << " " << end.lo;
      }
    }
  EXPECT_GT(quick_taken, 20);
  // The whole value, then the end of the assignment, which sets the length.
  begin();
  str_cat(s, 0);
  str_fix();
  const Target full = target_now(t, 0);
  const std::string fixed = text("T$");
  begin();
  ASSERT_TRUE(str_cat0_quick(s));
  ASSERT_TRUE(str_fix_quick());
  EXPECT_TRUE(target_now(t, 0) == full);
  EXPECT_EQ(text("T$"), fixed);
  EXPECT_EQ(fixed, "ABCDEF");
  // A selection, a variable out of range, one without data or operands
  // rebuilt from kept bytes are the routines'.
  nselem = 1;
  EXPECT_FALSE(str_let0_quick(t));
  EXPECT_FALSE(str_cat0_quick(s));
  EXPECT_FALSE(str_cat2_quick(s, 1));
  nselem = 0;
  EXPECT_FALSE(str_let0_quick(MAX_SVAR));
  EXPECT_FALSE(str_cat2_quick(MAX_SVAR, 1));
  compile("N$ = \"\"");
  EXPECT_FALSE(str_let0_quick(uSSTfind("N$")));
  EXPECT_FALSE(str_cat0_quick(uSSTfind("N$")));
  str_assignment.operands_rebuilt = true;
  EXPECT_FALSE(str_let0_quick(t));
  str_let(t, 0);
  EXPECT_FALSE(str_assignment.operands_rebuilt);
  // The end of an assignment whose target lost its data is error 38.
  str_target = uSSTfind("N$");
  EXPECT_FALSE(str_fix_quick());
  EXPECT_EQ(qrt_test::error_of([] { str_fix(); }), kErrNoStringData);
}

// An old value longer than what is kept whole at the first write: the
// sources read it as it was, whatever the writes before them covered.
TEST_F(QuickOperands, SourcesReadALongOldValueOfTheirTarget) {
  std::string old;
  for (int i = 0; i < 100; ++i) old += static_cast<char>('A' + i % 26);
  const auto piece = [&old](int from, int to) { return old.substr(from - 1, to - from + 1); };
  struct Case {
    const char* assignment;
    std::string result;
  };
  const Case cases[] = {
      {"A$ = \"X\", A$", ("X" + old).substr(0, 120)},
      {"A$ = A$(50), A$", (piece(50, 100) + old).substr(0, 120)},
      {"A$ = A$(2, 70), A$(1, 30)", piece(2, 70) + piece(1, 30)},
      {"A$ = \"XY\", A$(1, 3), A$(60, 66)", "XY" + piece(1, 3) + piece(60, 66)},
      {"A$ = A$, \"Z\", A$(99)", old + "Z" + piece(99, 100)},
      {"A$(40) = A$(1, 50), A$(10, 12)", piece(1, 39) + piece(1, 50) + piece(10, 12)},
  };
  for (const Case& c : cases) {
    dim("A$", 120);
    ASSERT_EQ(run_line("A$ = \"" + old + "\""), 0);
    ASSERT_EQ(text("A$"), old);
    ASSERT_EQ(run_line(c.assignment), 0) << c.assignment;
    EXPECT_EQ(text("A$"), c.result) << c.assignment;
  }
}

}  // namespace
