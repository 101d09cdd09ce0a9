// COMMON sizing and its priming from the command line.
#include "interp/common_area.h"
#include "store/workspace.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Points the COMMON globals at a buffer of the fixture and puts the saved values back afterwards,
// so no later test sees a pointer into a dead object.
class CommonArea : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_buf = uCOM_BUF;
    saved_size = uCOMSIZE;
    uCOM_BUF = buffer;
    uCOMSIZE = 512;
  }
  void TearDown() override {
    uCOM_BUF = saved_buf;
    uCOMSIZE = saved_size;
    unsetenv("BBCOMMON");
  }
  std::string prime(std::vector<std::string> words) {
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    // Filled with a non-zero byte first, so zeros found after the words prove that uBprime cleared
    // the rest.
    std::memset(buffer, 'x', sizeof buffer);
    uBprime(static_cast<int>(argv.size()), argv.data());
    return std::string(reinterpret_cast<char*>(buffer), static_cast<size_t>(uCOMSIZE));
  }
  uint8_t buffer[2048];
  uint8_t* saved_buf = nullptr;
  int32_t saved_size = 0;
};

TEST_F(CommonArea, WordsAfterTheJobNameLeavingOutOptions) {
  // An option drops only its own word: "a" after "-s" and "b" after "-D" are still copied.
  std::string c = prime({"qrt500", "-F", "PROG", "-g", "-T7", "-s", "a", "-D", "b"});
  EXPECT_EQ(c.substr(0, 12), "PROG a -D b ");
  EXPECT_EQ(c.find_first_not_of('\0', 12), std::string::npos);  // the rest cleared
  EXPECT_EQ(LoadFirstTime, 1);
  // With options alone nothing is copied, and LoadFirstTime goes back to 0.
  prime({"qrt500", "-F"});
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(LoadFirstTime, 0);
}

TEST_F(CommonArea, CopyingStopsAtTheFirstWordThatDoesNotFit) {
  // With its blank this word takes 510 bytes, and 3 + 510 = 513 is one more than the 512 there
  // are.
  std::string big(509, 'w');
  std::string c = prime({"qrt500", "ab", big, "cd"});
  // "ab " fits, the 510 bytes of big do not; "cd" is not copied either.
  EXPECT_EQ(c.substr(0, 4), std::string("ab \0", 4));
  std::string exact(508, 'e');  // with its blank, 512 - 3 bytes
  c = prime({"qrt500", "ab", exact});
  EXPECT_EQ(c.substr(3), exact + " ");
}

TEST_F(CommonArea, SizeFromSetting) {
  struct Case {
    const char* value;
    int size;
  };
  // 600 is raised to the next size, 1024; values too small, too large or not numeric fall back to
  // 512.
  const Case cases[] = {{nullptr, 512}, {"1024", 1024}, {"600", 1024}, {"2048", 2048},
                        {"4096", 512},  {"100", 512},   {"junk", 512}};
  for (const Case& c : cases) {
    if (c.value) setenv("BBCOMMON", c.value, 1);
    else unsetenv("BBCOMMON");
    uCOMinit();
    EXPECT_EQ(uCOMSIZE, c.size) << (c.value ? c.value : "unset");
  }
}

}  // namespace
