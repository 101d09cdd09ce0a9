// The command FORCE hands the forced job: at most 79 bytes taken, bytes that
// are not printable written out as 0x.., the converted text at most 255.
#include <gtest/gtest.h>

#include <string>

#include "packages/calbrix/calbrix_jobs.h"

namespace {

TEST(CalbrixForceText, TakesSeventyNineBytesAndCutsTheConvertedText) {
  const struct {
    const char* name;
    std::string command;
    std::string passed;
  } cases[] = {
      {"short", "RUN \"X\"", "RUN \"X\""},
      {"tab", "A\tB", "A0x09B"},
      {"hundred characters", std::string(100, 'C'), std::string(79, 'C')},
      // 79 tabs convert to 316 characters: cut to 255.
      {"converted too long", std::string(100, '\t'), [] {
         std::string s;
         for (int i = 0; i < 79; ++i) s += "0x09";
         return s.substr(0, 255);
       }()},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    const std::string got = calbrix_force_text(c.command.data(), static_cast<int>(c.command.size()));
    EXPECT_EQ(got, c.passed) << c.name;
    EXPECT_LE(got.size(), 255u) << c.name;
  }
}

}  // namespace
