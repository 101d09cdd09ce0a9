// Terminal definition reader: defaults, byte lists, keyword rules and the
// cursor address it hands to the screen manager.
#include "screen/screen_manager.h"
#include "screen/terminal_def.h"
#include "support/scratch_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string g_out;
int capture(const char* bytes, int n) {
  g_out.append(bytes, static_cast<std::size_t>(n));
  return n;
}

class TdfTest : public ::testing::Test {
 protected:
  void TearDown() override {
    SM_UnInitialise();
  }
  int read(const std::string& text) {
    fs::path p = dir_ / "t.tdf";
    std::ofstream(p) << text;
    testing::internal::CaptureStdout();
    int rc = uVDU_INIT(p.c_str());
    printed_ = testing::internal::GetCapturedStdout();
    return rc;
  }
  std::string value(const char* kw) {
    int k = tdf_index(kw);
    return std::string(reinterpret_cast<const char*>(tdf_value(k)), static_cast<std::size_t>(uEXISTtab(k)));
  }
  qrt_test::TempDir scratch_;
  fs::path dir_ = scratch_.path;
  std::string printed_;
};

TEST_F(TdfTest, RemarksOnlyGiveTheDefaults) {
  ASSERT_EQ(read("rem first\nrem\n\n   \nrem last\n"), 0);
  TdfSizes s = tdf_sizes();
  EXPECT_EQ(s.nrow, 24);
  EXPECT_EQ(s.ncol, 80);
  EXPECT_EQ(s.ncrow, 24);
  EXPECT_EQ(s.nccol, 132);
  EXPECT_EQ(uSETpikey(), 27);
  EXPECT_EQ(uEXISTtab(tdf_index("cup_prefix")), 0);
}

TEST_F(TdfTest, ByteListsAndSizes) {
  ASSERT_EQ(read("nrow 19,1a\nncol 50\ncuf 1b 5b:43 : comment 41\nel abc \nesc 03\n"), 0);
  TdfSizes s = tdf_sizes();
  EXPECT_EQ(s.nrow, 25);
  EXPECT_EQ(s.ncrow, 26);
  EXPECT_EQ(s.ncol, 80);
  EXPECT_EQ(s.nccol, 132);
  // A ":" right after a pair is its separator; a ":" where an item would
  // begin starts a comment.
  EXPECT_EQ(value("cuf"), std::string("\x1b\x5b\x43"));
  // "a" is skipped, then "bc" followed by a blank is a byte.
  EXPECT_EQ(value("el"), std::string("\xbc"));
  EXPECT_EQ(uSETpikey(), 3);
}

TEST_F(TdfTest, LinesThatFailTheRead) {
  struct Case {
    std::string text;
    int line;
  } cases[] = {
      {"kbf 1b,41\nkbf 1b,42\n", 2},          // two kbf lines in a row
      {"at17 1b\n", 1},                        // attribute numbers stop at 16
      {"at0 1b\n", 1},
      {"cuf 1b\nrem\n", 2},                    // a bare word only after rem
      {"nosuchword 1b\n", 1},
      {"code octal\n", 1},
      {"order row col\n", 1},
      {"rem\n" + std::string(160, 'x') + "\n", 1},
      {"@(-0) 1b\n", 1},
      // Code numbers past the 32-bit range fail; 4294967317 never wraps to 21.
      {"@(-4294967317) 1b,5b,43\n", 1},
      {"rem\n@(-" + std::string(40, '9') + ") 1b\n", 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read(c.text), -1) << c.text;
    EXPECT_EQ(printed_, "\nvdu failed " + std::to_string(c.line) + "\n") << c.text;
  }
  EXPECT_EQ(uVDU_INIT((dir_ / "missing.tdf").c_str()), -1);
}

TEST_F(TdfTest, AcceptedForms) {
  EXPECT_EQ(read("rem\n" + std::string(159, 'x').replace(0, 4, "rem ") + "\n"), 0);
  ASSERT_EQ(read("kbt 19\nkbf 1b,5b,44\nkbf 1b,5b,43\nkbt 18\nat5 1b,5b,35,6d\n"), 0);
  EXPECT_EQ(tdf_key_pairs(), 2);
  ASSERT_EQ(read("@(-21) 1b,5b,43\n@( - 60 ) 1b,5b,69\n"), 0);
  EXPECT_EQ(value("cuf"), std::string("\x1b\x5b\x43"));
  unsigned char buf[16];
  EXPECT_EQ(uPRTget_at(60, buf), 3);
  EXPECT_EQ(uPRTspec_at_exist(61), 0);
}

TEST_F(TdfTest, CharacterMapAndItsInverse) {
  ASSERT_EQ(read("vdu 23,9c\n"), 0);
  int c = 0x23;
  uFILTER_ch(c);
  EXPECT_EQ(c, 0x9c);
  int other = 'A';
  uFILTER_ch(other);
  EXPECT_EQ(other, 'A');
  EXPECT_EQ(vdu_invert(0x9c), 0x23);
}

TEST_F(TdfTest, CursorAddressOfTheDemoTerminal) {
  fs::path demo = fs::path(QRT_SOURCE_DIR) / "share" / "demo" / "ansi.tdf";
  testing::internal::CaptureStdout();
  ASSERT_EQ(uVDU_INIT(demo.c_str()), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(uSETpikey(), 3);  // Ctrl-C interrupts
  g_out.clear();
  sm_rec.fn_output = capture;
  uHWcup(0, 0);
  uHWcup(23, 79);
  SM_FlushBuffer();
  EXPECT_EQ(g_out, "\x1b[1;1H\x1b[24;80H");
}

TEST_F(TdfTest, BinaryAddressingWithOffsets) {
  ASSERT_EQ(read("code binary\norder col,row\ncup_prefix 1b,3d\nrowoffset 31\ncoloffset 31\n"), 0);
  g_out.clear();
  sm_rec.fn_output = capture;
  uHWcup(2, 5);
  SM_FlushBuffer();
  EXPECT_EQ(g_out, std::string("\x1b=") + static_cast<char>(32 + 5) + static_cast<char>(32 + 2));
}

}  // namespace

namespace {

// Read-outs before any definition is read give the defaults (the input
// start-up asks for the interrupt key that early).
TEST(TdfBeforeRead, EmptyValuesAndDefaultKey) {
  EXPECT_EQ(uSETpikey(), 27);
  EXPECT_EQ(uEXISTtab(tdf_index("cuf")), 0);
  unsigned char buf[8];
  EXPECT_EQ(uPRTget_at(60, buf), 0);
}

}  // namespace
