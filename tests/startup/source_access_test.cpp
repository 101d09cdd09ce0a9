// Source access at the prompt and the prompt text.
#include "shell/command_loop.h"
#include "base/errors.h"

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

TEST(Prompt, UnderscoresAtTheEndsBecomeBlanks) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"_OK_", " OK "}, {"_", " "}, {"a_b", "a_b"}, {"", ""}, {"__x", " _x"}, {"Ready_", "Ready "}};
  for (const auto& c : cases) {
    std::string t = c.in;
    uUscoreToSpace(t.data());
    EXPECT_EQ(t, c.out) << c.in;
  }
  unsetenv("BBPROMPTL");
  unsetenv("BBPROMPT");
  EXPECT_STREQ(GetPrompt(), "* ");
  setenv("BBPROMPT", "_go>_", 1);
  EXPECT_STREQ(GetPrompt(), " go> ");
  setenv("BBPROMPTL", "L>", 1);
  EXPECT_STREQ(GetPrompt(), "L>");
  unsetenv("BBPROMPTL");
  unsetenv("BBPROMPT");
}

}  // namespace
