// Source access: the debug setting and the program key.
#include "base/errors.h"
#include "base/program_key.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// 0 when access is allowed, else the loop code uDBfail left with.
int access_code() {
  try {
    return uDBfail();
  } catch (const LoopJump& j) {
    return 100 + j.code;
  }
}

TEST(SourceAccess, DebugSettingAndProgramKey) {
  unsetenv("BBKEY");
  setenv("BBDEBUG", "N", 1);
  EXPECT_EQ(uKEYcheck(), 2);  // the program has no key
  testing::internal::CaptureStdout();
  EXPECT_EQ(access_code(), 100 + kLoopPrompt);
  std::string shown = testing::internal::GetCapturedStdout();
  EXPECT_EQ(shown.substr(0, 6), "\awhat?");
  setenv("BBDEBUG", "yes", 1);
  EXPECT_EQ(access_code(), 0);

  uCHANGEkey("SECRET");
  EXPECT_EQ(uKEYcheck(), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(access_code(), 100 + kLoopPrompt);  // a keyed program needs the matching BBKEY
  testing::internal::GetCapturedStdout();
  uCHANGEkey("OTHER");             // refused while the key does not match
  setenv("BBKEY", "SECRET", 1);
  EXPECT_EQ(uKEYcheck(), 1);
  EXPECT_EQ(access_code(), 0);
  setenv("BBDEBUG", "N", 1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(access_code(), 100 + kLoopPrompt);
  testing::internal::GetCapturedStdout();
  uCHANGEkey("");
  unsetenv("BBKEY");
  unsetenv("BBDEBUG");
  EXPECT_EQ(uKEYcheck(), 2);
}

}  // namespace
