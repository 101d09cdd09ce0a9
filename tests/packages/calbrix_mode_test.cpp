// The Calbrix module's start-up when its packages cannot register, and the
// mapping of the dialect's codes to run-time errors.
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/base_state.h"
#include "base/job_end.h"
#include "base/job_state.h"
#include "interp/package_table.h"
#include "packages/calbrix/calbrix_mode.h"
#include "qrt/usr_interface.h"
#include "support/fresh_job.h"

namespace {

class CalbrixStart : public qrt_test::FreshJob {
 protected:
  void SetUp() override {
    FreshJob::SetUp();
    reset_package_table();
    // A package that already holds one of the module's routine names.
    static const char* const kTaken[] = {"AUTOLOCK"};
    ASSERT_EQ(USRinit("TAKEN", [] {}, 1, kTaken), 0);
  }
  void TearDown() override {
    unsetenv("BBEXTENSION");
    reset_package_table();
    FreshJob::TearDown();
  }
};

TEST_F(CalbrixStart, FailedRegistrationEndsTheJobInTheMode) {
  setenv("BBEXTENSION", "CLBX", 1);
  setenv("BBEXTMESS", "N", 1);
  is_CLBX = 1;
  // The job's one exit unwinds to main, which ends the process.
  EXPECT_EXIT(
      {
        try {
          uCX_INIT_x();
        } catch (const JobExit& e) {
          std::exit(e.status);
        }
        std::exit(0);
      },
      ::testing::ExitedWithCode(1), "");
  unsetenv("BBEXTMESS");
}

TEST_F(CalbrixStart, FailedRegistrationOutsideTheModeGoesOn) {
  is_CLBX = 1;
  uCX_INIT_x();
  EXPECT_EQ(is_CLBX, 0);
  // The first package is missing, the second one registers.
  uCX_INIT_qrt();
  bool first = false, second = false;
  for (int p = 0; p < npak; ++p) {
    first = first || packages[p].library == kCalbrixLibrary;
    second = second || packages[p].library == kCalbrixQrtLibrary;
  }
  EXPECT_FALSE(first);
  EXPECT_TRUE(second);
}

TEST(CalbrixCodes, MappedCodesBecomeTheirRunTimeErrorsAndSys7) {
  const struct {
    int code, error;
  } cases[] = {{2, -5},   {8, -135}, {10, -137}, {15, -142}, {24, -151}, {30, -157}, {39, -166},
               {54, -78}, {55, -78}, {90, -78},  {82, -89},  {89, -89},  {13, 13},   {23, 23}};
  for (const auto& c : cases) {
    EXPECT_EQ(uCXdgerr(c.code), c.error) << c.code;
    EXPECT_EQ(glob_get(kGlobLastError), c.error) << c.code;
  }
}

}  // namespace
