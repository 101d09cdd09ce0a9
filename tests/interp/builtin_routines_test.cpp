// The built-in package: its place in the package table, escape 197 with
// routine numbers it has no routine for, and EVAL run from the code buffer
// that its own line came from.
#include "support/console_capture.h"
#include "support/immediate_run_level.h"

#include "base/errors.h"
#include "interp/builtin_routines.h"
#include "interp/interp_hooks.h"
#include "interp/package_table.h"
#include "interp/registers.h"

namespace {

using gen_test::Bytes;

class Builtin : public gen_test::RunLines {
 protected:
  void SetUp() override {
    RunLines::SetUp();
    uUSRstartup();
  }
};

TEST_F(Builtin, RegisteredFirstAsNumberedPackage453) {
  ASSERT_GE(npak, 1);
  EXPECT_EQ(packages[0].library, kBuiltinLibrary);
  EXPECT_EQ(packages[0].name[0], '\0');
  int id = -1;
  ASSERT_EQ(uUSRproc("CHFREEZE", &id, 0, nullptr), 1);
  EXPECT_EQ(id, 0);
  ASSERT_EQ(uUSRproc("DTVDISUSEAQ", &id, 0, nullptr), 1);
  EXPECT_EQ(id, 51);
}

TEST_F(Builtin, RoutineNumbersWithoutARoutineRaise37AfterTheTrace) {
  for (int n : {25, 26, 31, 52, 255}) {
    SCOPED_TRACE(n);
    QRB_TRACE = 0;
    {
      qrt_test::ConsoleCapture shown;
      EXPECT_EQ(run({255, op::esc(op::BUILTIN), n}), kErrCall);
      EXPECT_EQ(shown.text().find("9835"), std::string::npos);
    }
    QRB_TRACE = 128;
    qrt_test::ConsoleCapture shown;
    EXPECT_EQ(run({255, op::esc(op::BUILTIN), n}), kErrCall);
    // Message 9835 on a new line (its number, without message files).
    EXPECT_EQ(shown.text().find("\nError 9835"), 0u) << shown.text();
  }
}

// Which of the Calbrix module's hooks ran (1 ring buffer, 2 record count,
// 3 another job's text).
int calbrix_hook = 0;

TEST_F(Builtin, CalbrixRoutinesReachTheModulesHooks) {
  InterpHooks& h = interp_hooks();
  h.calbrix_read_ring = [] { calbrix_hook = 1; };
  h.calbrix_set_max_rec = [] { calbrix_hook = 2; };
  h.calbrix_stma9 = [] { calbrix_hook = 3; };
  const struct {
    int routine, hook;
  } cases[] = {{13, 1}, {23, 2}, {28, 3}};
  for (const auto& c : cases) {
    calbrix_hook = 0;
    EXPECT_EQ(run({op::LNI2, 0, static_cast<uint8_t>(c.routine), 255, op::esc(op::CALL), 5, 255,
                   op::esc(op::BUILTIN), static_cast<uint8_t>(c.routine)}),
              0);
    EXPECT_EQ(calbrix_hook, c.hook) << c.routine;
  }
  // Without the module the routines do nothing.
  h.calbrix_read_ring = h.calbrix_set_max_rec = h.calbrix_stma9 = nullptr;
  calbrix_hook = 0;
  EXPECT_EQ(run({255, op::esc(op::BUILTIN), 13}), 0);
  EXPECT_EQ(calbrix_hook, 0);
}

TEST_F(Builtin, EvalInsideALineOfTheCodeBufferGoesOnWithThatLine) {
  ASSERT_EQ(run_line("EVAL \"2+3\",X,S \\ Y=X*2"), 0);
  EXPECT_EQ(number("X"), 5);
  EXPECT_EQ(number("S"), 0);
  ASSERT_EQ(run_line("EVAL \"1/0\",X,S"), 0);
  EXPECT_EQ(number("S"), kErrOverflow);
  EXPECT_EQ(number("X"), 5);
}

}  // namespace
