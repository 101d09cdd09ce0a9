// RENUM on a program of the old format: it is relisted first (through a
// private file that is gone afterwards), then renumbered with the answers
// read from the keyboard.
#include <filesystem>
#include <string>

#include "compiler/renumber.h"
#include "support/console_capture.h"
#include "support/lister_level.h"
#include "support/piped_keyboard.h"
#include "support/scratch_files.h"

namespace lister_test {
namespace {

namespace fs = std::filesystem;

class Relisting : public KeyboardTest {
 protected:
  void SetUp() override {
    KeyboardTest::SetUp();
    uni_mode = 1;
    store_hooks().line_message = [](const char*) {};
    uSMinitSlitList(nullptr);
    uSMstart();
    setenv("BBDEBUG", "Y", 1);
    setenv("BBTMP", tmp_.path.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("BBTMP");
    KeyboardTest::TearDown();
  }
  qrt_test::TempDir tmp_;
};

std::string listed(int node) {
  std::string text;
  uLISTone_line(&node, text, false);
  return text;
}

TEST_F(Relisting, AnOldFormatProgramIsRelistedBeforeItIsRenumbered) {
  // Two lines of the old block: line numbers as operands, not nodes.
  begin();
  uGop(op::GOTO);
  be(120, 2);
  store_line(100);
  begin();
  uGop(op::END);
  store_line(120);
  uLTsetQRTnode(3);
  feed("\r\r20\r5\r");
  qrt_test::ConsoleCapture console;
  renumber_in_place();
  EXPECT_NE(console.text().find("Re-listing\n"), std::string::npos) << console.text();
  EXPECT_EQ(uLTQRTnode(), 1);
  const int first = uLTfirst();
  ASSERT_GT(first, 0);
  EXPECT_EQ(listed(first), "00020 GOTO 00025");
  EXPECT_EQ(listed(uLTnext(first)), "00025 END");
  EXPECT_TRUE(fs::is_empty(tmp_.path));
}

}  // namespace
}  // namespace lister_test
