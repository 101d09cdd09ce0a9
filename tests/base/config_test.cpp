/*
 * Exercises the table of BB settings, which is filled from a configuration file or by uPUTenv and
 * ranks behind the process environment. The Config fixture routes warnings and pauses into two
 * global vectors through plain function hooks, so a test can compare what the code reported with
 * what it stored. Tests set process variables through env(), which remembers the names for
 * removal, and load() writes a file and reads it in one step. Table, hooks and environment are
 * shared by the whole process, so SetUp empties the table and TearDown empties it again after
 * removing the variables.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/config.h"
#include "support/scratch_files.h"

namespace {

// These are globals because the hooks are plain function pointers, which cannot carry a pointer to
// the fixture.
std::vector<std::string> g_warnings;
std::vector<unsigned> g_pauses;

void collect(const char* line) { g_warnings.emplace_back(line); }
void pause_seen(unsigned s) { g_pauses.push_back(s); }

class Config : public ::testing::Test {
 protected:
  // Both vectors are emptied before config_clear, so a test sees just what was reported since its
  // own start. The hooks stay installed after the test.
  void SetUp() override {
    g_warnings.clear();
    g_pauses.clear();
    config_set_warning_sink(collect);
    config_set_pause_hook(pause_seen);
    config_clear();
  }
  void TearDown() override {
    // A name registered twice does no harm, since unsetenv succeeds for a variable that is already
    // gone. A value the variable had before the test is not restored.
    for (const auto& n : env_) unsetenv(n.c_str());
    config_clear();
  }
  void env(const char* name, const char* value) {
    setenv(name, value, 1);
    env_.emplace_back(name);
  }
  // Writes the configuration file and reads it as start-up does.
  void load(const std::string& text) {
    std::string path = dir_ + "/BBENV";
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // uENVinit reads it.
    std::ofstream(path) << text;
    env("BBENV", path.c_str());
    uENVinit();
  }
  std::string value(const char* name) {
    const char* v = uGETenv(name);
    return v ? v : "<none>";
  }
  qrt_test::TempDir scratch_;
  // Initialised from scratch_, so it has to stay declared after it.
  std::string dir_ = scratch_.path.string();
  std::vector<std::string> env_;
};

// The same names are set in both places first, to show which one a look-up prefers. Blanks around
// an entry are dropped, and the comment, the blank line and the name starting with a digit are
// passed over without a warning.
TEST_F(Config, FileEntriesBehindTheEnvironment) {
  env("BBQSAMPLE", "from-env");
  env("BBQEMPTY", "");
  load("BBQSAMPLE=from-file\n"
       "BBQEMPTY=hidden\n"
       "BBQPAGE=\n"
       "   BBQINDENT=yes   \n"
       "# a comment\n"
       "1BBQDIGIT=x\n"
       "\n");
  EXPECT_EQ(value("BBQSAMPLE"), "from-env");
  EXPECT_EQ(value("BBQEMPTY"), "");  // an empty environment value is a text
  EXPECT_EQ(value("BBQPAGE"), "<none>");  // an empty file entry counts as unset
  EXPECT_GE(uENVpos("BBQPAGE"), 0);       // ...but it is stored
  EXPECT_EQ(value("BBQINDENT"), "yes");
  EXPECT_EQ(uENVpos("1BBQDIGIT"), -1);
  // The environment holds BBQSAMPLE, so the entry is refused with a code of its own, not stored
  // behind the variable.
  EXPECT_EQ(uPUTenv("BBQSAMPLE=again", 0), kEnvInEnvironment);
  EXPECT_TRUE(g_warnings.empty());
  EXPECT_TRUE(g_pauses.empty());
}

// BBENV names a file that does not exist, which counts as an empty configuration and gives no
// warning.
TEST_F(Config, MissingFileLeavesTheTableEmpty) {
  env("BBENV", (dir_ + "/none").c_str());
  uENVinit();
  char line[kEnvEntryMax + 1];
  // Only environment BB names remain to enumerate (BBENV itself).
  EXPECT_STREQ(uGETnextenv(line, 1), ("BBENV=" + dir_ + "/none\n").c_str());
  EXPECT_TRUE(g_warnings.empty());
}

// A name ends at the first character that cannot belong to it, such as "/" or "-". An unknown name
// expands to nothing, so "$QRTXUNKNOWN/y" becomes "/y", and a dollar with no name after it
// vanishes, while "$LPT" is kept as written.
TEST_F(Config, DollarNamesExpandFromTheProcessEnvironment) {
  env("QRTXHOME", "/h");
  struct Case {
    const char* value;
    const char* stored;
  } cases[] = {
      {"$QRTXHOME/x", "/h/x"},
      {"$LPT", "$LPT"},
      {"$QRTXUNKNOWN/y", "/y"},
      {"a$", "a"},
      {"$$QRTXHOME", "/h"},
      {"pre-$QRTXHOME-post", "pre-/h-post"},
  };
  // Each round replaces the same entry, BBQX, so the reading can only come from the current case.
  for (const Case& c : cases) {
    std::string entry = std::string("BBQX=") + c.value;
    ASSERT_EQ(uPUTenv(entry.c_str(), 0), 0) << c.value;
    EXPECT_EQ(value("BBQX"), c.stored) << c.value;
  }
}

TEST_F(Config, WarningsOfTheFileAndTheChecks) {
  // The line is 8 + 300 = 308 characters long; cut to 255, it leaves a value of 247.
  std::string long_line = "BBQLONG=" + std::string(300, 'a');
  load("NOEQUALS\n" + long_line + "\n" +
       "BBPRECISION=08\n"
       "BBTMP=/nonexistent/qrt-dir\n"
       "BBEXTENSION=CLBX,CLBX\n"
       "BBFCB=12\n"
       "BBLINKTYPE=TABLE\n"
       "BBSLEVEL=9\n");
  // The two warnings about lines come first, as the file is read. The others follow the order of
  // the checks, not of the file: BBTMP is reported before BBPRECISION although it stands below it.
  std::vector<std::string> expected = {
      "WARNING: BBENV contains an illegal environment variable at line 1\n",
      "WARNING: BBENV line 2 truncated\n",
      "WARNING: BBTMP contains invalid directory/file /nonexistent/qrt-dir\n",
      "WARNING: BBPRECISION invalid (08)\n",
      "WARNING: BBSLEVEL invalid (9)\n",
      "WARNING: BBEXTENSION invalid (CLBX,CLBX)\n",
      "WARNING: BBFCB invalid (12)\n",
      "WARNING: BBLINK not set (TABLE)\n",
  };
  EXPECT_EQ(g_warnings, expected);
  // The refused 08 does not stay in force: after the warning the setting reads 8.
  EXPECT_EQ(value("BBPRECISION"), "8");
  // The over-long line is cut to 255 characters and its rest is skipped.
  EXPECT_EQ(std::strlen(uGETenv("BBQLONG")), 255u - std::strlen("BBQLONG="));
  // Eight warnings lead to a single pause. The braces build a vector of one element; parentheses
  // would build one of that many zeros.
  EXPECT_EQ(g_pauses, std::vector<unsigned>{kEnvWarningPause});
}

TEST_F(Config, ValidatedValues) {
  // Good and bad values stand side by side to mark each limit: "12:34" passes but ":34" does not,
  // "lpt" passes but "LPT1" does not, and a trailing comma in "QRB," is accepted.
  struct Case {
    const char* name;
    const char* value;
    bool warns;
  } cases[] = {
      {"BBPRECISION", "4", false},   {"BBPRECISION", "5", true},
      {"BBEXTENSION", "CLBX,M47", false}, {"BBEXTENSION", "QRB,", false},
      {"BBEXTENSION", "M47,XYZ", true}, {"BBCHAR", "/FKT/8BT", false},
      {"BBCHAR", "FKT/FKT", true},   {"BBFCB", "12:34", false},
      {"BBFCB", ":34", true},        {"BBKEYDEV", "COM2", false},
      {"BBKEYDEV", "COM3", true},    {"BBKEYDEV", "lpt", false},
      {"BBKEYDEV", "LPT1", true},    {"BBASCPRECISION", "8", false},
      {"BBASCPRECISION", "0", true}, {"BBLINKTYPE", "M47", false},
      {"BBLINKTYPE", "LINKS", true},
  };
  for (const Case& c : cases) {
    // Without a fresh table, a bad value from an earlier case could warn again here and be blamed
    // on this one.
    config_clear();
    g_warnings.clear();
    g_pauses.clear();
    std::string entry = std::string(c.name) + "=" + c.value;
    ASSERT_EQ(uPUTenv(entry.c_str(), 1), 0);
    uCHECKenv();
    EXPECT_EQ(!g_warnings.empty(), c.warns) << entry;
    EXPECT_EQ(!g_pauses.empty(), c.warns) << entry;
  }
}

// Offsets traced: BBQA=1 starts at 0 and BBQB=2 at 7. Replacing BBQA closes the gap, so BBQB
// slides to 0 and the new BBQA lands at 7, six characters and a terminating byte further on.
TEST_F(Config, ReplacedEntryMovesToTheEndAndReusesItsSpace) {
  ASSERT_EQ(uPUTenv("BBQA=1", 0), 0);
  ASSERT_EQ(uPUTenv("BBQB=2", 0), 0);
  ASSERT_EQ(uPUTenv("BBQA=3", 0), 0);
  EXPECT_EQ(uENVpos("BBQB"), 0);
  EXPECT_EQ(uENVpos("BBQA"), static_cast<int>(std::strlen("BBQB=2") + 1));
  char line[kEnvEntryMax + 1];
  // An argument of 1 starts the enumeration and 0 continues it, in the order of the table.
  EXPECT_STREQ(uGETnextenv(line, 1), "BBQB=2\n");
  EXPECT_STREQ(uGETnextenv(line, 0), "BBQA=3\n");
  EXPECT_EQ(uPUTenv("no equals sign", 0), kEnvNoEquals);
}

// Look-ups find an entry by its whole name, among names that begin alike,
// and follow every change of the table: a stored, a replaced and a removed
// entry, a table cleared.
TEST_F(Config, LookUpsMatchWholeNamesAndFollowTheTable) {
  for (const char* entry : {"BBQX=1", "BBQXY=2", "BBQ=3", "BBQXYZ=", "CQX=5"}) ASSERT_EQ(uPUTenv(entry, 0), 0);
  // Hides the fixture's value() within this test and marks an unset name as "(none)".
  const auto value = [](const char* name) {
    const char* v = uGETenv(name);
    return std::string(v ? v : "(none)");
  };
  struct Case {
    const char* name;
    const char* value;
  };
  // Besides the stored names, these try a shorter one (BB), a longer one (BBQXYZW), one that
  // differs at the end (BBQY) and the empty name; none of them may match a neighbour.
  const Case cases[] = {{"BBQX", "1"},    {"BBQXY", "2"},      {"BBQ", "3"}, {"BBQXYZ", "(none)"},
                        {"CQX", "5"},     {"BBQXYZW", "(none)"}, {"BB", "(none)"}, {"BBQY", "(none)"},
                        {"DQX", "(none)"}, {"", "(none)"}};
  for (const Case& c : cases) EXPECT_EQ(value(c.name), c.value) << c.name;
  // A name with "=" matches the leading bytes of an entry whose value holds
  // one, as it always has.
  ASSERT_EQ(uPUTenv("BBQE=A=B", 0), 0);
  EXPECT_EQ(value("BBQE"), "A=B");
  EXPECT_EQ(value("BBQE=A"), "B");
  EXPECT_EQ(value("BBQE=B"), "(none)");
  ASSERT_EQ(uPUTenv("BBQXY=7", 0), 0);
  EXPECT_EQ(value("BBQXY"), "7");
  EXPECT_EQ(value("BBQX"), "1");
  ASSERT_EQ(uPUTenv("BBQA=8", 0), 0);
  EXPECT_EQ(value("BBQA"), "8");
  config_clear();
  EXPECT_EQ(value("BBQX"), "(none)");
  ASSERT_EQ(uPUTenv("BBQX=9", 0), 0);
  EXPECT_EQ(value("BBQX"), "9");
  // Offsets start again at 0 once the table has been cleared.
  EXPECT_EQ(uENVpos("BBQX"), 0);
}

// The process environment is read as getenv reads it, whatever changed it
// since the last look-up: a value replaced, a variable added, put, removed.
TEST_F(Config, LookUpsFollowEveryChangeOfTheProcessEnvironment) {
  // Has to come before the variable of the same name is set further down, because uPUTenv refuses
  // a name the environment holds.
  ASSERT_EQ(uPUTenv("BBQTABLE=table", 0), 0);
  env("BBQPROC", "first");
  EXPECT_EQ(value("BBQPROC"), "first");
  EXPECT_EQ(value("BBQTABLE"), "table");
  EXPECT_EQ(value("BBQPRO"), "<none>");
  // Calls setenv directly, as the name is already registered for removal.
  setenv("BBQPROC", "second", 1);
  EXPECT_EQ(value("BBQPROC"), "second");
  env("BBQTABLE", "process");
  EXPECT_EQ(value("BBQTABLE"), "process");
  // Many more variables than the look-up table held at first.
  for (int i = 0; i < 100; ++i) env(("BBQMANY" + std::to_string(i)).c_str(), std::to_string(i).c_str());
  EXPECT_EQ(value("BBQMANY0"), "0");
  EXPECT_EQ(value("BBQMANY99"), "99");
  EXPECT_EQ(value("BBQMANY100"), "<none>");
  // putenv makes this very array part of the environment, so it must be writable and outlive the
  // call; hence static.
  static char put[] = "BBQPUT=put";
  ASSERT_EQ(putenv(put), 0);
  env_.emplace_back("BBQPUT");
  EXPECT_EQ(value("BBQPUT"), "put");
  // With the variable gone, the table's entry shows through again; it was hidden, not lost.
  unsetenv("BBQTABLE");
  EXPECT_EQ(value("BBQTABLE"), "table");
  unsetenv("BBQPROC");
  EXPECT_EQ(value("BBQPROC"), "<none>");
  EXPECT_EQ(value("BBQMANY50"), "50");
  // A name holding "=" is matched as getenv matches it.
  env("BBQEQ", "A=B");
  // The expected text is asked of getenv itself, so the test does not fix what the C library does
  // with such a name.
  EXPECT_EQ(value("BBQEQ=A"), std::string(std::getenv("BBQEQ=A") ? std::getenv("BBQEQ=A") : "<none>"));
  // The environment's own value wins over the table's, and an entry the
  // environment holds is not stored.
  EXPECT_EQ(uPUTenv("BBQMANY7=x", 0), kEnvInEnvironment);
}

// The object's scope marks the batch. Within it a setting keeps its first reading until uPUTenv
// stores an entry.
TEST_F(Config, ABatchKeepsItsReadingsUntilAnEntryIsStored) {
  BatchSetting setting{"BBTESTBATCH"};
  ASSERT_EQ(uPUTenv("BBTESTBATCH=YES", 0), 0);
  {
    const SettingsBatch batch;
    EXPECT_TRUE(batch_setting_yes(setting));
    // The process environment is not looked at again within the batch...
    env("BBTESTBATCH", "NO");
    EXPECT_TRUE(batch_setting_yes(setting));
    // Needed before the next uPUTenv, which would otherwise return kEnvInEnvironment and store
    // nothing.
    unsetenv("BBTESTBATCH");
    // ...but a stored entry is.
    ASSERT_EQ(uPUTenv("BBTESTBATCH=NO", 0), 0);
    EXPECT_TRUE(batch_setting_is(setting, 'N'));
    ASSERT_EQ(uPUTenv("BBTESTBATCH=YES", 0), 0);
    EXPECT_STREQ(batch_setting(setting), "YES");
  }
  // Outside a batch, and in each new one, every reading is fresh.
  env("BBTESTBATCH", "NO");
  EXPECT_FALSE(batch_setting_yes(setting));
  unsetenv("BBTESTBATCH");
  EXPECT_TRUE(batch_setting_yes(setting));
  {
    const SettingsBatch batch;
    // Changed after the batch began but before its first reading, and still seen: the value is
    // fetched on first use, not when the batch opens.
    env("BBTESTBATCH", "NO");
    EXPECT_FALSE(batch_setting_yes(setting));
  }
  unsetenv("BBTESTBATCH");
  config_clear();
  const SettingsBatch batch;
  // A name found in neither place reads as null, inside a batch as well.
  EXPECT_EQ(batch_setting(setting), nullptr);
}

TEST_F(Config, TableOverflowStoresNothing) {
  std::string big(200, 'v');
  int stored = 0, r = 0;
  // Stops at the first refusal. The entries take 206 or 207 bytes with their terminator, so 100 of
  // them would need 20690 bytes, more than the table is expected to hold.
  for (int i = 0; i < 100 && r == 0; ++i) {
    std::string entry = "BBQ" + std::to_string(i) + "=" + big;
    r = uPUTenv(entry.c_str(), 0);
    if (r == 0) ++stored;
  }
  EXPECT_EQ(r, kEnvOverflow);
  // Numbering starts at 0, so the count of stored entries is also the number of the refused one:
  // after BBQ0 to BBQ4, stored is 5 and BBQ5 failed.
  EXPECT_EQ(uENVpos(("BBQ" + std::to_string(stored)).c_str()), -1);
  // Replacing a stored entry still fits: its old space is freed first.
  EXPECT_EQ(uPUTenv(("BBQ0=" + big).c_str(), 0), 0);
  uENVerr(kEnvOverflow, "line 5", nullptr);
  EXPECT_EQ(g_warnings.back(), "WARNING: \a\aBBENV overflows from line 5 onwards.\n");
}

TEST_F(Config, MessageTextFileFoundBesideTheNumberedFile) {
  // Both files are created empty, as the test looks at the resulting path and not at any text.
  std::ofstream(dir_ + "/msgs");
  std::ofstream(dir_ + "/qrterm");
  env("BBROOT", "/");
  std::string entry = "BBERM=" + dir_ + "/msgs";
  ASSERT_EQ(uPUTenv(entry.c_str(), 1), 0);
  uCHECKenv();
  // Nothing set BBQRBERM here; uCHECKenv derives it from the directory of the file that BBERM
  // names.
  EXPECT_EQ(value("BBQRBERM"), dir_ + "/qrterm");
  EXPECT_TRUE(g_warnings.empty());
}

TEST_F(Config, PathComponentsRelativeToTheRoot) {
  ASSERT_EQ(mkdir((dir_ + "/progs").c_str(), 0700), 0);
  env("BBROOT", dir_.c_str());
  // Five components, two of them bad, and the result is the number of bad ones. "progs" exists
  // just below BBROOT, so it passes only if it is resolved from there.
  EXPECT_EQ(uCHECKpaths("BBPROGS", ".:progs:/:missing:!/nowhere-qrt"), 2);
  std::vector<std::string> expected = {
      "WARNING: BBPROGS contains invalid directory/file missing\n",
      "WARNING: BBPROGS contains invalid directory/file !/nowhere-qrt\n"};
  EXPECT_EQ(g_warnings, expected);
}

// Result 0 accepts and 1 refuses. Words may come in either order with one separator before or
// after them, but a doubled separator, a repeated word, lower case or an empty text is refused.
TEST(ConfigWords, InstringsRules) {
  struct Case {
    const char* value;
    int result;
  } cases[] = {{"FKT", 0}, {"/FKT", 0}, {"FKT/", 0}, {"8BT/FKT", 0}, {"FKT//8BT", 1},
               {"FKT8BT", 1}, {"", 1}, {"fkt", 1}, {"FKT/8BT/FKT", 1}};
  for (const Case& c : cases) EXPECT_EQ(uCHKinstrings(c.value, "FKT", "8BT", nullptr, '/'), c.result) << c.value;
}

}  // namespace
