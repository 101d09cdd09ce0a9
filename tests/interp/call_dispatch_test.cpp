// CALL: finding the package, running its dispatcher, and the ways back.
#include <string>

#include "query/sql_package.h"
#include "shell/layer_hooks.h"
#include "support/test_package_level.h"

namespace {

using call_test::body;
using call_test::Call;
using call_test::child_handler;
using qrt_test::error_of;
using call_test::reached;

// Runs CALL against a small test package and checks how control and status come back. A test
// builds argument records, puts the package's behaviour in body and calls through uCALLdo, whose
// last argument picks the mode: 0 leaves a status in uA, 1 raises a failure as a run-time error.
// The flag reached is set only when body returns normally, which tells a plain return from a jump
// out of the dispatcher. The PackageTable tests at the end work on the global table without the
// fixture, so they reset it before and after use.
TEST_F(Call, PackageNamesAreMatchedWithoutRegardToCase) {
  for (const char* name : {"testpkg", "TESTPKG", "TestPkg", "tEsTpKg"}) {
    SCOPED_TRACE(name);
    reached = false;
    EXPECT_EQ(uCALLdo(name, static_cast<int>(std::strlen(name)), 0), 0);
    EXPECT_TRUE(reached);
  }
}

TEST_F(Call, UnknownNameGivesStatus1OrError1) {
  struct Case {
    std::string name;
  };
  // Near misses on both sides: one letter short and one letter long must not match TESTPKG.
  const Case unknown[] = {{"NOPKG"}, {""}, {"TESTPK"}, {"TESTPKGX"}};
  for (const Case& c : unknown) {
    SCOPED_TRACE(c.name);
    reached = false;
    // A value no call returns, so the 1 read below must have been written by this call.
    uA = var_make(55);
    EXPECT_EQ(uCALLdo(c.name.data(), static_cast<int>(c.name.size()), 0), 1);
    EXPECT_EQ(var_get(uA), 1);
    EXPECT_FALSE(reached);
    EXPECT_EQ(error_of([&] { uCALLdo(c.name.data(), static_cast<int>(c.name.size()), 1); }), 1);
  }
  // Numbered packages have no name to be found by.
  ASSERT_EQ(USRinit2(453, call_test::dispatcher, 0, nullptr), 0);
  EXPECT_EQ(uCALLdo("", 0, 0), 1);
}

TEST_F(Call, NameIsComparedByItsFirst99Characters) {
  std::string longer(150, 'A');
  EXPECT_EQ(uCALLdo(longer.data(), static_cast<int>(longer.size()), 0), 1);
  // 7 letters and 92 NULs make exactly 99 characters, so the trailing text starts just past the
  // cut. What remains ends at the first NUL and matches TESTPKG.
  std::string padded = "TESTPKG";
  padded.append(92, '\0');
  padded += "trailing text beyond the cut";
  EXPECT_EQ(uCALLdo(padded.data(), static_cast<int>(padded.size()), 0), 0);
}

TEST_F(Call, WaysBackGiveTheirStatusInBothModes) {
  struct Case {
    const char* what;
    void (*fn)();
    int status;
  };
  // The code given to uUSRerror is not the status: 5 still comes back as 37.
  const Case cases[] = {
      {"return", [] {}, 0},
      {"USRrtn", [] { USRrtn(); }, 0},
      {"uUSRrtn", [] { uUSRrtn(); }, 0},
      {"USRerror", [] { USRerror(); }, 37},
      {"uUSRerror with a code", [] { uUSRerror(5); }, 37},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    body = c.fn;
    EXPECT_EQ(call(), c.status);
    EXPECT_EQ(var_get(uA), c.status);
    // Only the plain return gets back to the dispatcher; the other ways leave from inside body, so
    // the flag stays false.
    EXPECT_EQ(reached, c.fn == cases[0].fn);
    uA = var_make(55);
    // error_of gives 0 when nothing is raised, so the same status column serves both modes.
    EXPECT_EQ(error_of([] { uCALLdo("TESTPKG", 7, 1); }), c.status);
    EXPECT_EQ(var_get(uA), 55) << "a procedure statement leaves no status";
  }
}

TEST_F(Call, StatusOfACallDoesNotLeakIntoTheNext) {
  body = [] { USRerror(); };
  EXPECT_EQ(call(), 37);
  body = [] {};
  EXPECT_EQ(call(), 0);
  EXPECT_EQ(error_no, 0);
}

TEST_F(Call, RunTimeErrorFromThePackageTakesTheOrdinaryPath) {
  // Error 41 is raised to the caller even though call() asks for a status; it is not turned into
  // 37.
  body = [] { USRraiseAnError(41); };
  EXPECT_EQ(error_of([] { call(); }), 41);
  EXPECT_FALSE(reached);
  EXPECT_EQ(child_handler(), reinterpret_cast<void*>(SIG_IGN));
}

TEST_F(Call, ChildSignalIsAtItsDefaultOnlyWhileTheDispatcherRuns) {
  void* inside = nullptr;
  // The unary plus turns each lambda into a plain function pointer, which gives the list a single
  // element type. The four entries cover a return, a jump back, an argument error and a run-time
  // error, and the signal must be ignored again after each.
  for (void (*leave)() : {+[] {}, +[] { USRrtn(); }, +[] { USRerror(); }, +[] { uRTERR(16); }}) {
    inside = nullptr;
    body = [&inside, leave] {
      inside = child_handler();
      leave();
    };
    error_of([] { call(); });
    EXPECT_EQ(inside, reinterpret_cast<void*>(SIG_DFL));
    EXPECT_EQ(child_handler(), reinterpret_cast<void*>(SIG_IGN));
  }
  // An unknown package runs no dispatcher, and the signal must still be ignored afterwards.
  uCALLdo("NOPKG", 5, 0);
  EXPECT_EQ(child_handler(), reinterpret_cast<void*>(SIG_IGN));
}

TEST_F(Call, APackageThatStartsNoChildLeavesTheChildSignalAlone) {
  EXPECT_FALSE(uUSRstarts_no_child("NOPKG"));
  // Marks the package and reports whether the name was found, in any case of letters; the unknown
  // name above gives false.
  ASSERT_TRUE(uUSRstarts_no_child("testpkg"));
  void* inside = nullptr;
  for (void (*leave)() : {+[] {}, +[] { USRrtn(); }, +[] { uRTERR(16); }}) {
    // Cleared on each pass so that a handler seen in the previous one cannot satisfy the check.
    inside = nullptr;
    body = [&inside, leave] {
      inside = child_handler();
      leave();
    };
    error_of([] { call(); });
    EXPECT_EQ(inside, reinterpret_cast<void*>(SIG_IGN));
    EXPECT_EQ(child_handler(), reinterpret_cast<void*>(SIG_IGN));
  }
  // The mark belongs to the package: a second one still gets the default.
  ASSERT_EQ(USRinit("Other", call_test::dispatcher, 0, nullptr), 0);
  inside = nullptr;
  body = [&inside] { inside = child_handler(); };
  EXPECT_EQ(uCALLdo("OTHER", 5, 0), 0);
  EXPECT_EQ(inside, reinterpret_cast<void*>(SIG_DFL));
  EXPECT_EQ(child_handler(), reinterpret_cast<void*>(SIG_IGN));
}

TEST_F(Call, NineteenArgumentsAfterTheRoutineNumberAndNoMore) {
  routine(3);
  // The routine number is record 0, so 19 values fill records 1 to 19 and bring narg to its limit
  // of 20. The last value is 19 * 10 = 190.
  for (int i = 1; i <= 19; ++i) call_numeric_value(var_make(i * 10));
  int32_t last = 0, count = 0;
  body = [&] {
    count = USRnarg();
    last = USRnget(19);
  };
  EXPECT_EQ(call(), 0);
  EXPECT_EQ(count, 19);
  EXPECT_EQ(last, 190);
  int s = string("S$", 4, "ab");
  // Every record-writing sub-op refuses a 21st record.
  for (int which = 0; which < 5; ++which) {
    SCOPED_TRACE(which);
    EXPECT_EQ(error_of([&] {
                switch (which) {
                  case 0: call_numeric_value(var_make(1)); break;
                  case 1: call_numeric_variable(0); break;
                  case 2: call_string_variable(s); break;
                  case 3: call_string_literal(reinterpret_cast<const uint8_t*>("x"), 1); break;
                  default: call_label(1); break;
                }
              }),
              37);
    // The refused record must not be counted, or later code would read past the 20 records.
    EXPECT_EQ(narg, 20);
  }
}

TEST_F(Call, MovedCodeMovesOnlyTheLiteralRecords) {
  const char code[] = "..HELLO..WORLD";
  char text[] = "expr";
  routine(1);
  call_string_literal(reinterpret_cast<const uint8_t*>(code + 2), 5);
  call_string(reinterpret_cast<uint8_t*>(text), 4, -1, kFormOther, 0, 0);
  // HELLO starts at offset 2 of the code and WORLD at offset 9, so a shift of 7 makes the literal
  // record point at WORLD. Record 2 points at text outside the code buffer and must keep its
  // address.
  uMoveStringLiterals(7);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(args[1].data), 5), "WORLD");
  EXPECT_EQ(args[2].data, reinterpret_cast<uint8_t*>(text));
}

TEST_F(Call, WayBackOutsideACallIsARunTimeError) {
  // Argument records exist but no dispatcher is running, so there is no CALL to go back to and
  // each routine raises 37 instead.
  routine(1);
  EXPECT_EQ(error_of([] { USRerror(); }), 37);
  EXPECT_EQ(error_of([] { USRrtn(); }), 37);
  EXPECT_EQ(error_of([] { USRnget(3); }), 37);
  body = [] {};
  EXPECT_EQ(call(), 0);  // and the next call still works
}

TEST_F(Call, CalbrixModeRaisesArgumentErrorsAtOnce) {
  is_CLBX = 1;
  body = [] { USRerror(); };
  EXPECT_EQ(error_of([] { call(); }), 37);
  // The mode is global; left on, it would change how later calls report argument errors.
  is_CLBX = 0;
}

TEST_F(Call, CallTraceShowsTheReasonOfAnArgumentError) {
  struct Case {
    void (*fn)();
    const char* message;  // empty: nothing shown
  };
  const Case cases[] = {
      {[] { USRnget(5); }, "9854"},
      {[] { uUSRachk("S"); }, "9840"},
      {[] { uUSRachk("EEE"); }, "9843"},
      {[] { uUSRachk("Z"); }, "9853"},
      {[] { uUSRerror(7); }, "9151"},
      {[] { USRerror(); }, ""},
  };
  routine(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    body = c.fn;
    for (int trace : {0, 128}) {
      QRB_TRACE = trace;
      ::testing::internal::CaptureStdout();
      EXPECT_EQ(call(), 37);
      std::string shown = ::testing::internal::GetCapturedStdout();
      QRB_TRACE = 0;
      bool expected = trace != 0 && c.message[0];
      // Every message number listed starts with 9, so when none is expected the search for a bare
      // 9 catches any of them.
      EXPECT_EQ(shown.find(expected ? c.message : "9") != std::string::npos, expected) << shown;
    }
  }
}

TEST_F(Call, QueryPackageChecksItsRoutinesArguments) {
  // With an empty table the query package gets index 0, so its routine ids equal its routine
  // numbers and QSQLCHK is 5.
  reset_package_table();
  ASSERT_EQ(qSQLinit(), 0);
  int id = -1;
  ASSERT_EQ(uUSRproc("QSQLCHK", &id, 0, nullptr), 1);
  EXPECT_EQ(id, 5);
  char name[16];
  int library = -1;
  EXPECT_EQ(uUSRpdet(id, name, &library), 5);
  EXPECT_STREQ(name, "SQL");
  EXPECT_EQ(library, 0);

  int a = number("A", 0);
  int s = string("S$", 10, "x");
  struct Case {
    int routine;
    bool numeric_third;  // record 3 a variable (else a string)
  };
  // Routine 9 is unknown; QSQL ("exxn") refuses a string status.
  for (const Case& c : {Case{9, true}, Case{1, false}}) {
    // Starts a fresh record list; otherwise the second case would append to the records of the
    // first.
    call_start();
    routine(c.routine);
    call_string_literal(reinterpret_cast<const uint8_t*>("q"), 1);
    call_string_variable(s);
    if (c.numeric_third) call_numeric_variable(a); else call_string_variable(s);
    EXPECT_EQ(uCALLdo("sql", 3, 0), 37);
  }
  // Arguments of the right kinds reach the compiler: the CALL succeeds and
  // the query's failure (no dictionary here) is the status variable's.
  call_start();
  routine(1);
  call_string_literal(reinterpret_cast<const uint8_t*>("q"), 1);
  call_string_variable(s);
  call_numeric_variable(a);
  EXPECT_EQ(uCALLdo("sql", 3, 0), 0);
  EXPECT_EQ(var_get(uVAR[a]), 400);
  // Registered twice, the second registration ends the process (the death
  // test waits for its child, so SIGCHLD is not ignored meanwhile).
  signal(SIGCHLD, SIG_DFL);
  EXPECT_EXIT(qSQLinit(), ::testing::ExitedWithCode(1), "Failed to initialise SQL package");
}

TEST(PackageTable, ThirtyThirdPackageIsRefused) {
  reset_package_table();
  static char names[33][8];
  for (int i = 0; i < 32; ++i) {
    std::snprintf(names[i], sizeof names[i], "P%d", i);
    ASSERT_EQ(USRinit(names[i], call_test::dispatcher, 0, nullptr), 0) << i;
  }
  EXPECT_EQ(USRinit("P32", call_test::dispatcher, 0, nullptr), -1);
  // Numbered packages share the same 32 places as named ones.
  EXPECT_EQ(USRinit2(453, call_test::dispatcher, 0, nullptr), -1);
  EXPECT_EQ(npak, 32);
  EXPECT_EQ(package_index("p31"), 31);
  reset_package_table();
}

TEST(PackageTable, RegistrationsThatWouldBreakTheTableAreRefused) {
  reset_package_table();
  const char* const twice[] = {"ONE", "ONE"};
  const char* const fine[] = {"ONE", "TWO"};
  struct Case {
    const char* what;
    const char* name;
    PackageDispatcher dispatcher;
    int count;
    const char* const* names;
  };
  // Each row has one defect and is otherwise acceptable. In the 129 row the array holds only two
  // names, so the count has to be refused before the names are read.
  const Case refused[] = {
      {"no dispatcher", "P", nullptr, 2, fine},
      {"names missing", "P", call_test::dispatcher, 2, nullptr},
      {"a name twice", "P", call_test::dispatcher, 2, twice},
      {"negative count", "P", call_test::dispatcher, -1, fine},
      {"more than 128 routines", "P", call_test::dispatcher, 129, fine},
      {"empty name", "", call_test::dispatcher, 2, fine},
      {"no name", nullptr, call_test::dispatcher, 2, fine},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(USRinit(c.name, c.dispatcher, c.count, c.names), -1);
  }
  EXPECT_EQ(USRinit2(453, nullptr, 2, fine), -1);
  EXPECT_EQ(USRinit2(453, call_test::dispatcher, 2, twice), -1);
  // A refusal leaves no partial entry behind.
  EXPECT_EQ(npak, 0);
  EXPECT_EQ(USRinit("P", call_test::dispatcher, 2, fine), 0);
  reset_package_table();
}

TEST(PackageTable, StartUpRegistersTheQueryPackageBeforeTheFramework) {
  install_layer_hooks();
  reset_package_table();
  uUSRstartup();
  int sql = package_index("SQL"), cf = package_index("CF");
  ASSERT_GE(sql, 0);
  EXPECT_GT(cf, sql);
  EXPECT_EQ(packages[sql].count, 6);
  int id = -1;
  ASSERT_EQ(uUSRproc("QSQL", &id, 0, nullptr), 1);
  // A procedure id is the package index times 128 plus the routine number: at index 1, QSQL would
  // be 129. This is why a package may hold at most 128 routines.
  EXPECT_EQ(id, sql * 128 + 1);
  // The tokeniser asks the table for procedure words.
  ASSERT_TRUE(compiler_hooks().usr_proc);
  // The hook must give the same numbering as uUSRproc, since CALL later splits the id again.
  EXPECT_EQ(compiler_hooks().usr_proc("QSQLEND", &id, 0, nullptr), 1);
  EXPECT_EQ(id, sql * 128 + 2);
  reset_package_table();
}

TEST(PackageTable, CalbrixRoutinesAreProceduresOnlyInThatMode) {
  reset_package_table();
  const char* const names[] = {"CXWORD"};
  ASSERT_EQ(USRinit2(449, call_test::dispatcher, 1, names), 0);
  int id = -1;
  // The name is registered, yet it is not offered as a procedure while the mode is off.
  EXPECT_EQ(uUSRproc("CXWORD", &id, 0, nullptr), 0);
  is_CLBX = 1;
  EXPECT_EQ(uUSRproc("CXWORD", &id, 0, nullptr), 1);
  is_CLBX = 0;
  // Depends on the package at that index, not on the mode, which is off again here; index 1 holds
  // no package.
  EXPECT_TRUE(uIsCLBXMod(0));
  EXPECT_FALSE(uIsCLBXMod(1));
  reset_package_table();
}

TEST(PackageTable, DialectWordIsFoundWithoutRegardToCase) {
  // -1 means found and 0 not found; the word may stand anywhere in the comma-separated list.
  EXPECT_EQ(uIN_str("abc,Calbrix,xyz", "CALBRIX"), -1);
  EXPECT_EQ(uIN_str("abc", "CALBRIX"), 0);
  setenv("BBEXTENSION", "m47", 1);
  // A null list makes the function read BBEXTENSION instead; with that unset as well, nothing is
  // found.
  EXPECT_EQ(uIN_str(nullptr, "M47"), -1);
  unsetenv("BBEXTENSION");
  EXPECT_EQ(uIN_str(nullptr, "M47"), 0);
}

}  // namespace
