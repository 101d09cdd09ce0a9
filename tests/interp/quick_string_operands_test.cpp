// The engine's quick string operands against the full routines: over every
// start and end around a value's length and room, each gives the same
// register, A and kept arguments, or leaves the case to the routine.
#include "interp/quick_string_operands.h"

#include "support/immediate_run_level.h"
#include "support/raised_error.h"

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

}  // namespace
