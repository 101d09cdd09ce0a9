/*
 * Checks how a BASIC program reads and stores settings through genv_value and penv_store, and what
 * a store changes at once in the running job. The helpers genv() and penv() wrap the two calls for
 * std::string. Settings live in state shared by the whole process, partly in the real environment,
 * so the fixture clears them around each test. Several tests call a set-up routine such as
 * uSETprecision() or uSEToutput() first, to start from a known state before the store under test.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstring>
#include <fstream>
#include <string>

#include "base/arith64.h"
#include "base/config.h"
#include "base/host_services.h"
#include "interp/config_access_basic.h"
#include "qrt/config_access.h"
#include "screen/control_codes.h"
#include "screen/screen_state.h"
#include "store/program_library.h"
#include "support/raised_error.h"
#include "support/scratch_files.h"

namespace {

using qrt_test::error_of;

class ConfigFromBasic : public ::testing::Test {
 protected:
  void SetUp() override { config_clear(); }
  void TearDown() override {
    // The order matters: uSETprecision() works out the precision again from the settings, so they
    // must be gone before it runs.
    OSCmdCleanup();
    config_clear();
    unsetenv("BBPRECISION");
    uSETprecision();
  }
  // The value is taken by the returned length and not by a closing zero; max must stay within the
  // 64 bytes of out.
  static std::string genv(const char* name, int32_t max = 40) {
    char out[64];
    const int32_t n = genv_value(name, std::strlen(name), out, max);
    return std::string(out, static_cast<std::size_t>(n));
  }
  // With taken true a refused store comes back as the status kEnvInEnvironment; with false the
  // same refusal is raised as kErrSettingRefused.
  static int32_t penv(const std::string& name, const std::string& value, bool taken = true) {
    return penv_store(name.data(), name.size(), value.data(), value.size(), taken);
  }
};

TEST_F(ConfigFromBasic, GenvReadsWhatPenvStores) {
  EXPECT_EQ(genv("QRTTESTUNSET"), "");
  EXPECT_EQ(penv("QRTTESTNAME", "HELLO WORLD"), 0);
  EXPECT_EQ(genv("QRTTESTNAME"), "HELLO WORLD");
  EXPECT_EQ(genv("QRTTESTNAME", 5), "HELLO");  // cut to the string's maximum
  EXPECT_EQ(penv("QRTTESTNAME", "AGAIN"), 0);
  EXPECT_EQ(genv("QRTTESTNAME"), "AGAIN");
}

TEST_F(ConfigFromBasic, PenvErrors) {
  // A name already in the process environment cannot be replaced by the program.
  setenv("QRTTESTPROC", "fixed", 1);
  EXPECT_EQ(penv("QRTTESTPROC", "other"), kEnvInEnvironment);
  EXPECT_EQ(error_of([] { penv("QRTTESTPROC", "other", false); }), kErrSettingRefused);
  unsetenv("QRTTESTPROC");
  // Name, "=" and value count together: 11 + 1 + 250 = 262 is over the limit of 255, while 11 + 1
  // + 243 just reaches it.
  const std::string long_value(250, 'x');
  EXPECT_EQ(error_of([&] { penv("QRTTESTLONG", long_value); }), kErrTextTooLong);
  EXPECT_EQ(penv("QRTTESTLONG", long_value.substr(0, 255 - 12)), 0);  // 255 characters in all
}

TEST_F(ConfigFromBasic, PenvOfThePrecisionTakesEffect) {
  EXPECT_EQ(penv("BBPRECISION", "4"), 0);
  EXPECT_EQ(uPRECISION, 4);
  // ASC's wide form is kept with the precision: a store changes it at once.
  unsetenv("BBASCX");
  uSETprecision();
  EXPECT_FALSE(asc_wide);
  EXPECT_EQ(penv("BBASCX", "Y"), 0);
  EXPECT_TRUE(asc_wide);
  EXPECT_EQ(penv("BBASCX", "N"), 0);
  EXPECT_FALSE(asc_wide);
}

// A program that sets BBLIB loads the libraries again; a file with a bad
// header is error 9201.
TEST_F(ConfigFromBasic, PenvOfTheLibrariesLoadsThem) {
  qrt_test::TempDir dir;
  const std::string bad = (dir.path / "bad.lib").string();
  std::ofstream(bad, std::ios::binary) << std::string("\0\1\0\0", 4);
  EXPECT_EQ(penv("BBLIB", (dir.path.string() + "/.")), 0);
  EXPECT_EQ(library_slots_in_use(), 1);
  EXPECT_EQ(error_of([&] { penv("BBLIB", bad); }), kErrBadLibrary);
  // The failed load does not keep the directory loaded before it: the one slot in use is given up
  // too.
  EXPECT_EQ(library_slots_in_use(), 0);
  uLIBfree();
}

// The output switches are read again when the program stores BBRAWOUT.
TEST_F(ConfigFromBasic, PenvOfRawOutputSwitchesTheOutputAtOnce) {
  uSEToutput();
  EXPECT_EQ(uRAWOUT, 0);
  EXPECT_EQ(penv("BBRAWOUT", "Y"), 0);
  EXPECT_EQ(uRAWOUT, 1);
  EXPECT_EQ(penv("BBRAWOUT", "N"), 0);
  EXPECT_EQ(uRAWOUT, 0);
}

TEST_F(ConfigFromBasic, AllowListKeepsHostCommandSettings) {
  const char* names[] = {"BBERRLOGCMD", "BBSHELL", "BBSPOOL", "BBEDIT", "BBPOPEN", "BBPCLOSE"};
  for (const char* n : names) EXPECT_EQ(penv(n, "/bin/true"), 0) << n;
  // From here on the six names are refused and keep the values stored above, while an ordinary
  // name can still be stored.
  oscalls_load_empty();
  for (const char* n : names) {
    EXPECT_EQ(penv(n, "/bin/evil"), kEnvInEnvironment) << n;
    EXPECT_EQ(genv(n), "/bin/true") << n;
  }
  // The name is the text before the first "=", however the program splits it.
  EXPECT_EQ(penv("BBSHELL=/bin/evil", ""), kEnvInEnvironment);
  EXPECT_EQ(genv("BBSHELL"), "/bin/true");
  EXPECT_EQ(error_of([] { penv("BBSHELL", "x", false); }), kErrSettingRefused);
  EXPECT_EQ(penv("QRTTESTOTHER", "ok"), 0);
}

}  // namespace
