// The command loop's own pieces: the prompt text, and the host escapes "!"
// and "?" that hand the line to the CLI program through COMMON.
#include "base/run_mode.h"
#include "shell/command_loop.h"
#include "store/workspace.h"
#include "support/raised_error.h"
#include "support/scratch_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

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

TEST(HostEscapes, BangAndQuestionMarkHandTheLineToTheCliProgram) {
  qrt_test::TempDir scratch;
  fs::path progs = scratch.path;
  std::ofstream(progs / "cli") << "x";
  ::setenv("BBPROGS", ("/nonexistent:" + progs.string()).c_str(), 1);
  // COMMON is the first 64 bytes; the bytes after it must stay untouched.
  uint8_t area[80];
  uint8_t* common = area;
  const size_t kCommon = 64;
  uint8_t* saved_base = uCOM_BUF;
  int32_t saved_size = uCOMSIZE;
  uCOM_BUF = common;
  uCOMSIZE = kCommon;
  const std::string long_text(70, 'x');
  struct Case {
    std::string line;
    std::string common;
  } cases[] = {
      {"  !ls -l", std::string("CLI.CM\0ls -l", 12)},
      {"?", std::string("CLI.CM\0help ", 12)},
      {"?LIST", std::string("CLI.CM\0help LIST", 16)},
      // Texts that fill COMMON are cut so the ending NUL still fits.
      {"!" + long_text, std::string("CLI.CM\0", 7) + std::string(kCommon - 8, 'x')},
      {"!" + std::string(kCommon - 7, 'x'), std::string("CLI.CM\0", 7) + std::string(kCommon - 8, 'x')},
      {"?" + long_text, std::string("CLI.CM\0help ", 12) + std::string(kCommon - 13, 'x')},
  };
  for (const auto& c : cases) {
    std::memset(area, 'z', sizeof area);
    char line[300];
    std::strcpy(line, c.line.c_str());
    EXPECT_EQ(uSYScall(line), 0) << c.line;  // not taken: the translator runs it
    EXPECT_STREQ(line, "\"cli") << c.line;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(common), c.common.size()), c.common) << c.line;
    EXPECT_EQ(common[c.common.size()], 0) << c.line;  // the rest was cleared
    EXPECT_EQ(common[kCommon - 1], 0) << c.line;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(area + kCommon), sizeof area - kCommon),
              std::string(sizeof area - kCommon, 'z'))
        << c.line;
  }
  // Without the program "?" reports the program it cannot find, as an
  // immediate line reports an error.
  fs::remove(progs / "cli");
  char line[300] = "?";
  EXPECT_EQ(qrt_test::error_of([&] { uSYScall(line); }), kErrFileNotFound);
  EXPECT_EQ(uni_mode, 1);
  uni_mode = 0;
  uCOM_BUF = saved_base;
  uCOMSIZE = saved_size;
  ::unsetenv("BBPROGS");
}

}  // namespace
