// $CALL and procedure statements, typed as immediate lines: compiled to the
// CALL escape's sub-ops and run by the engine into the test package.
#include "support/translator_level.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "compiler/call_statements.h"
#include "interp/arrays.h"
#include "interp/call_escape.h"
#include "interp/engine.h"
#include "store/labels.h"
#include "support/prompt_driver.h"
#include "support/test_package_level.h"

namespace {

using gen_test::Bytes;
using gen_test::PromptLines;
using gen_test::Translate;
using qrt_test::kLineEnded;
using qrt_test::type_at_prompt;

const char* const kProcNames[] = {"TPROC"};
// USRinit takes a plain function, which cannot capture a test's locals, so proc_dispatcher runs
// whatever body the test has stored here.
std::function<void()> proc_body;
void proc_dispatcher() { proc_body(); }

// Types lines at the prompt against two packages registered on an emptied table: TestPkg, called
// by name through $CALL, and ProcPkg, whose routine TPROC is a statement of its own. The usr_proc
// hook serves the compiler and the CALL escape the engine, so both are set before a line is typed.
class CallLine : public PromptLines {
 protected:
  void SetUp() override {
    PromptLines::SetUp();
    reset_package_table();
    ASSERT_EQ(USRinit("TestPkg", call_test::dispatcher, 0, nullptr), 0);
    ASSERT_EQ(USRinit("ProcPkg", proc_dispatcher, 1, kProcNames), 0);
    compiler_hooks().usr_proc = uUSRproc;
    set_escape(op::esc(op::CALL), uCALL);
    // A test's body captures its locals by reference; one left over from an earlier test would
    // write to variables that are gone.
    call_test::body = [] {};
    proc_body = [] {};
  }
  void TearDown() override {
    compiler_hooks().usr_proc = nullptr;
    reset_package_table();
    PromptLines::TearDown();
  }
  static int number(const char* name) { return uNSTlkup(name, static_cast<int>(std::strlen(name))); }
  static int64_t value_of(const char* name) {
    uVget(number(name));
    return var_get(uA);
  }
  static int string(const char* name, int dim) {
    int s = uSSTlkup(name, static_cast<int>(std::strlen(name)));
    uSdim(s, dim, 0);
    return s;
  }
};

// A$(2,3) is positions 2 to 3, counted from 1: EL while A$ holds HELLO, HA once it holds CHANGED,
// so the part follows the variable's storage. N+1 was computed from N=5 before the package stored
// 50, so the sum is 6 - 2 = 4. The lower-case name finds the package registered as TestPkg.
TEST_F(CallLine, ArgumentsReachThePackageAndResultsComeBack) {
  int s = string("A$", 20);
  std::memcpy(uSpos(s), "HELLO", 5);
  uSSTpclen(s, 5);
  ASSERT_EQ(type_at_prompt("N=5"), kLineEnded);
  int32_t routine = 0, n = 0, sum = 0, part_start = 0;
  std::string lit, part, part_after;
  call_test::body = [&] {
    uUSRachk("ENSXSEE");
    routine = USRfunction();
    n = USRnget(1);
    USRnput(1, n * 10);
    part.assign(USRaddr(4), static_cast<std::size_t>(USRalen(4)));
    part_start = USRsub1(4);
    int32_t room = USRsout(2);
    std::memcpy(USRaddr(2), "CHANGED", std::min(7, room));
    USRsfix(2, 7);
    // The part of the same variable reads what the package wrote.
    part_after.assign(USRaddr(4), static_cast<std::size_t>(USRalen(4)));
    lit.assign(USRaddr(3), static_cast<std::size_t>(USRalen(3)));
    sum = USRnget(5) + USRnget(6);
  };
  EXPECT_EQ(type_at_prompt("$CALL S,\"testpkg\",7,N,A$,\"lit\",A$(2,3),N+1,-2"), kLineEnded);
  EXPECT_EQ(routine, 7);
  EXPECT_EQ(n, 5);
  EXPECT_EQ(lit, "lit");
  EXPECT_EQ(part, "EL");
  EXPECT_EQ(part_after, "HA");
  EXPECT_EQ(part_start, 2);
  EXPECT_EQ(sum, 6 - 2);
  EXPECT_EQ(value_of("N"), 50);
  EXPECT_EQ(value_of("S"), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(uSpos(s)), uSSTclen(s)), "CHANGED");
}

// A failing call does not fail the line: it ends normally, and the status variable holds 37 after
// USRerror or 1 for an unregistered package. The comma after S may be left out.
TEST_F(CallLine, StatusOfCallGoesIntoItsVariable) {
  call_test::body = [] { USRerror(); };
  EXPECT_EQ(type_at_prompt("$CALL S,\"TESTPKG\",1"), kLineEnded);
  EXPECT_EQ(value_of("S"), 37);
  EXPECT_EQ(type_at_prompt("$CALL S \"NOPKG\""), kLineEnded);
  EXPECT_EQ(value_of("S"), 1);
  // An array element takes the status too.
  EXPECT_EQ(type_at_prompt("$CALL T(3),\"NOPKG\""), kLineEnded);
  uA1get(number("T"), 3);
  EXPECT_EQ(var_get(uA), 1);
}

TEST_F(CallLine, ProcedureStatementPassesItsRoutineNumber) {
  int32_t routine = -1, count = -1, first = 0;
  proc_body = [&] {
    routine = USRfunction();
    count = USRnarg();
    first = USRnget(1);
  };
  for (const char* line : {"TPROC 4,5", "TPROC (4,5)", "TPROC ,4,5", "TPROC,4,5"}) {
    SCOPED_TRACE(line);
    // Back to -1 before each spelling, so a line that never reaches the package cannot pass on the
    // values of the one before.
    routine = count = -1;
    EXPECT_EQ(type_at_prompt(line), kLineEnded);
    EXPECT_EQ(routine, 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(first, 4);
  }
  // A procedure statement has no status variable to take the error, so 37 comes back as the result
  // of the line itself.
  proc_body = [] { uUSRerror(4); };
  EXPECT_EQ(type_at_prompt("TPROC"), 37);
}

TEST_F(CallLine, SyntaxErrorsOfTheStatements) {
  struct Case {
    const char* line;
    int error;
  };
  const Case cases[] = {
      {"$CALL \"TESTPKG\"", 2},  // no status variable
      {"$CALL A$,\"TESTPKG\"", 2},
      {"TPROC (4,5", 11},
      // Built-in routines that are not registered: not available.
      {"HOT 1,100", 12},
      {"CHFREEZE A$,S", 12},
      {"EDIT", 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(compile_error(c.line), c.error);
  }
}

// The sub-op sequence with a variable operand, as it stands in the code.
Bytes call_sub(int sub, int v) { return {255, op::CALL - 256, sub, v >> 8, v & 0xff}; }
// Looks for part as one unbroken run, so a test can check a sub-op with its operand without fixing
// the code around it.
bool contains(const Bytes& code, const Bytes& part) {
  return std::search(code.begin(), code.end(), part.begin(), part.end()) != code.end();
}

TEST_F(CallLine, LabelArgumentCarriesItsLineNode) {
  ASSERT_EQ(type_at_prompt("@START PRINT 1"), kLineEnded);
  int node = uLTfindWithCode(-QRT_FindLabel("START"));
  ASSERT_GT(node, 0);
  int32_t seen = -1, kind = -1;
  call_test::body = [&] {
    kind = USRatype(1);
    seen = USRsno(1);
  };
  EXPECT_EQ(type_at_prompt("$CALL S,\"TESTPKG\",1,@START"), kLineEnded);
  EXPECT_EQ(kind, kArgLine);
  EXPECT_EQ(seen, node);

  // Lines named by number: found, added when missing, 0 for none.
  int32_t by_label = -1, by_number = -1, none = -1;
  call_test::body = [&] {
    by_label = USRlineGet(1);
    by_number = USRlineGet(2);
    none = USRlineGet(3);
  };
  EXPECT_LE(uLTfind_any_lineno(500, nullptr), 0);
  EXPECT_EQ(type_at_prompt("$CALL S,\"TESTPKG\",1,@START,500,0"), kLineEnded);
  EXPECT_EQ(by_label, node);
  EXPECT_GT(by_number, 0);
  EXPECT_EQ(uLTfind_any_lineno(500, nullptr), by_number);
  EXPECT_EQ(none, 0);
  int nodes = uLTnnode();
  EXPECT_EQ(type_at_prompt("$CALL S,\"TESTPKG\",1,@START,500,0"), kLineEnded);
  EXPECT_EQ(uLTnnode(), nodes) << "the same line is not added twice";
}

// With uINIT set, an argument without a value stops the line with 17 before the package is
// entered; with uINIT at 0 such an argument goes through. The call assigns the status variable
// even when the package is not found, and so X=STATUS passes the check.
TEST_F(CallLine, UnassignedNumericArgumentIsCheckedWhenAsked) {
  uINIT = 1;
  call_test::reached = false;
  EXPECT_EQ(type_at_prompt("$CALL S,\"TESTPKG\",1,NEVER"), 17);
  EXPECT_FALSE(call_test::reached);
  EXPECT_EQ(type_at_prompt("NEVER=2"), kLineEnded);
  EXPECT_EQ(type_at_prompt("$CALL S,\"TESTPKG\",1,NEVER"), kLineEnded);
  EXPECT_TRUE(call_test::reached);
  // The status variable has a value once the call is made.
  EXPECT_EQ(type_at_prompt("$CALL STATUS,\"NOPKG\""), kLineEnded);
  EXPECT_EQ(type_at_prompt("X=STATUS"), kLineEnded);
  uINIT = 0;
  EXPECT_EQ(type_at_prompt("$CALL S,\"TESTPKG\",1,OTHER"), kLineEnded);
}

// NPROC1 is the second name, so its routine number is 1, counted from 0. The package number 453
// gives the escape byte 453 - 256 = 197.
TEST_F(CallLine, ProcedureOfANumberedPackageUsesItsEscape) {
  const char* const names[] = {"NPROC0", "NPROC1"};
  ASSERT_EQ(USRinit2(453, call_test::dispatcher, 2, names), 0);
  Bytes code = compile("NPROC1 7");
  // The routine number as record 0, then escape 197 with the routine byte.
  EXPECT_TRUE(contains(code, {op::LNI2, 0, 1, 255, op::CALL - 256, 5}));
  EXPECT_TRUE(contains(code, {255, op::BUILTIN - 256, 1}));
  EXPECT_FALSE(contains(code, {255, op::CALL - 256, 9}));
}

TEST_F(CallLine, PackageArmsAOneShotErrorTrapAtAProgramLine) {
  ASSERT_EQ(type_at_prompt("100 PRINT 1"), kLineEnded);
  int missing = 0, armed = -1;
  call_test::body = [&] {
    missing = USRtmpSetOnError(999);
    armed = USRtmpSetOnError(100);
  };
  EXPECT_EQ(type_at_prompt("$CALL S,\"TESTPKG\",1"), kLineEnded);
  EXPECT_EQ(missing, -1);
  EXPECT_EQ(armed, 0);
  EXPECT_EQ(pkg_trap, 1);
  EXPECT_EQ(pkg_trap_ln, uLTfind(100));
  call_test::body = [] { USRresetOnError(); };
  EXPECT_EQ(type_at_prompt("$CALL S,\"TESTPKG\",1"), kLineEnded);
  EXPECT_EQ(pkg_trap, 0);
}

// M's operand is its variable number in two bytes, high byte first, behind the sub-op: number 300
// would stand as 1, 44.
TEST_F(CallLine, ElementsAndLabelsCompileToTheirSubOps) {
  int m = number("M");
  Bytes code = compile("$CALL S,\"P\",M(1),M(1,2)");
  EXPECT_TRUE(contains(code, call_sub(subop::C_A1, m)));
  EXPECT_TRUE(contains(code, call_sub(subop::C_A2, m)));
  EXPECT_TRUE(contains(code, {255, op::CALL - 256, subop::C_INIT}));
  EXPECT_TRUE(contains(code, {255, op::CALL - 256, 8}));
}

}  // namespace
