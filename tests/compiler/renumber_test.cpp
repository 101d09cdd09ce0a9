// The code scan of renumbering on stored lines: references by line number
// in old code follow the lines a renumbering moved, references to lines
// without code are reported once under their header and, while patching,
// point at the line that now has the number; and the package's own rules
// (the library-procedure refusal, the hand-over block, RNAM's names).
#include <cstring>
#include <string>

#include "base/base_state.h"
#include "compiler/compiler_hooks.h"
#include "compiler/compiler_state.h"
#include "compiler/renum_package.h"
#include "compiler/renumber.h"
#include "qrt/byte_order.h"
#include "support/console_capture.h"
#include "support/lister_level.h"

namespace lister_test {
namespace {

using qrt_test::ConsoleCapture;
using qrt_test::error_of;

// The operand bytes behind the first instruction of node's line (its LBEG
// skipped, and the escape byte of an escape opcode).
const unsigned char* operand_of(int node) {
  const unsigned char* ins = uCSEG + uLTgetcode(node) + 2;
  return ins[0] == op::ESCAPE ? ins + 2 : ins + 1;
}

int operand2(int node, int skip = 0) { return static_cast<int>(be_get(operand_of(node) + skip, 2)); }
int operand4(int node) { return static_cast<int>(be_get(operand_of(node), 4)); }

int line2(int opcode, int target, int n) {
  begin();
  uGop(opcode);
  be(static_cast<unsigned long>(target), 2);
  return store_line(n);
}

class Renumbering : public Lister {};

TEST_F(Renumbering, ReferencesByNumberFollowTheMovedLines) {
  const int go = line2(op::GOTO, 120, 100);
  const int sub = line2(op::GOSUB, 100, 110);
  const int form = line2(op::RFSLIT, 110, 120);
  begin();
  uGop(op::ERASE);
  be(100, 2);
  be(120, 2);
  const int erase = store_line(130);
  const int missing = line2(op::GOTO, 500, 140);
  const int from[] = {100, 110, 120, 130, 140};
  const int to[] = {10, 20, 30, 40, 50};
  ConsoleCapture console;
  scan_line_references(true, from, to, 5);
  EXPECT_EQ(operand2(go), 30);
  EXPECT_EQ(operand2(sub), 10);
  EXPECT_EQ(operand2(form), 20);
  EXPECT_EQ(operand2(erase), 10);
  EXPECT_EQ(operand2(erase, 2), 30);
  // No line 500: reported, and left as it is.
  EXPECT_EQ(operand2(missing), 500);
  EXPECT_EQ(console.text(), "Undefined Line Numbers:\nLine No.    Referenced at\n   00500     00140\n");
}

TEST_F(Renumbering, WithoutPatchingNothingIsRewritten) {
  const int go = line2(op::GOTO, 120, 100);
  line2(op::GOTO, 100, 120);
  const int from[] = {100, 120};
  const int to[] = {10, 20};
  ConsoleCapture console;
  scan_line_references(false, from, to, 2);
  EXPECT_EQ(operand2(go), 120);
  EXPECT_EQ(console.text(), "");
}

// A node reference to a line without code: reported under the header,
// printed once a scan, and pointed at the line with code that has its
// number while patching.
TEST_F(Renumbering, NodeReferencesToMissingLinesMoveToTheLineWithTheirNumber) {
  const int ghost = uLTadd(30);  // referred to before it existed
  ASSERT_GT(ghost, 0);
  begin();
  uGop(op::GOTOQRT);
  be(static_cast<unsigned long>(ghost), 4);
  const int first = store_line(10);
  begin();
  uGop(op::ONGOTOQRT);
  be(2, 1);
  be(static_cast<unsigned long>(ghost), 4);
  be(static_cast<unsigned long>(first), 4);
  store_line(20);
  {
    ConsoleCapture console;
    scan_line_references(false, nullptr, nullptr, 0);
    EXPECT_EQ(console.text(),
              "Undefined Line Numbers:\nLine No.    Referenced at\n   00030     00010\n   00030     00020\n");
    EXPECT_EQ(operand4(first), ghost);
  }
  // Line 30 now has code in a node of its own (a renumbered line).
  begin();
  uGop(op::PRINT);
  const int real = store_line(25);
  uLTputlno(real, 30);
  // Still reported (it had no code when the scan met it), then moved.
  ConsoleCapture console;
  scan_line_references(true, nullptr, nullptr, 0);
  EXPECT_EQ(console.text(),
            "Undefined Line Numbers:\nLine No.    Referenced at\n   00030     00010\n   00030     00020\n");
  EXPECT_EQ(operand4(first), real);
}

// A stand-in for the user-subroutine interface: the routine number only.
int routine_number = 0;
const UsrCalls kRoutineOnly = {nullptr, nullptr, [] { return routine_number; }, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

TEST_F(Renumbering, EveryRoutineIsRefusedWhileALibraryProcedureRuns) {
  const CompilerHooks compiler_saved = compiler_hooks();
  const StoreHooks store_saved = store_hooks();
  compiler_hooks().usr = &kRoutineOnly;
  store_hooks().library_depth = [] { return 1; };
  for (int r : {renum_routine::kRenum, renum_routine::kUndef, renum_routine::kDup, renum_routine::kLstrip,
                renum_routine::kRenumbb, renum_routine::kFinishRenum}) {
    routine_number = r;
    EXPECT_EQ(error_of([] { uRENUM(); }), 9150) << r;
  }
  compiler_hooks() = compiler_saved;
  store_hooks() = store_saved;
}

TEST_F(Renumbering, HandOverBlockPutsFiveNulsBehindEachField) {
  const char* fields[] = {"_RENUM", "!REN1a", "-", "100"};
  unsigned char block[64];
  std::memset(block, 0xFF, sizeof block);
  const int n = renum_hand_over(fields, 4, block, sizeof block);
  const std::string want = std::string("_RENUM") + std::string(5, '\0') + "!REN1a" + std::string(5, '\0') + "-" +
                           std::string(5, '\0') + "100" + std::string(5, '\0');
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block), static_cast<std::size_t>(n)), want);
  EXPECT_EQ(block[n], 0);
}

TEST_F(Renumbering, RnamNamesFollowTheIdentifierRule) {
  struct Case {
    const char* name;
    bool ok;
  };
  const Case cases[] = {{"A", true},     {"B$", true},    {"TOTAL_2", true}, {"X?Y", true},  {"N%", true},
                        {"N|", true},    {"N#", true},    {"1X", false},     {"_A", false},  {"A-B", false},
                        {"A$$", false},  {"A$B", false},  {"A#B", false},    {"", false},    {"A B", false}};
  for (const Case& c : cases) EXPECT_EQ(rnam_name_ok(c.name), c.ok) << c.name;
  // "#" inside a name belongs to the Calbrix dialect.
  is_CLBX = 1;
  EXPECT_TRUE(rnam_name_ok("A#B"));
  is_CLBX = 0;
}

}  // namespace
}  // namespace lister_test
