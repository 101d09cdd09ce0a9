// Dot commands: the edit buffer, substitution, what is shown and what goes
// on to the translator.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/console.h"
#include "base/dialects.h"
#include "screen/line_editor.h"
#include "shell/dot_editor.h"

namespace {

std::string g_shown;

void cap_bell() { g_shown += '\a'; }
void cap_nl() { g_shown += '\n'; }
void cap_char(int c) { g_shown += static_cast<char>(c); }
void cap_str(const char* t, int n) { g_shown.append(t, static_cast<size_t>(n)); }
void cap_none() {}
const ConsoleScreen kCapture = {cap_bell, cap_nl, cap_char, cap_str, cap_none, cap_none};

class DotEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    console_attach(&kCapture);
    g_shown.clear();
    uDOTinit();
    CtrlANext = 0;
    set_listed_node(-1);
    uSEResetDotNew();
  }
  void TearDown() override { console_attach(nullptr); }

  // Runs one command line; returns the result and leaves the line in line_.
  int run(const char* command) {
    std::memset(line_, 0, sizeof line_);
    std::strcpy(line_, command);
    g_shown.clear();
    return uDOTeditor(line_);
  }
  char line_[300];
};

TEST_F(DotEditorTest, SubstitutionForms) {
  struct Case {
    const char* command;
    const char* result;
  } cases[] = {
      {".C/ab/xy/", "xyab"},       // closing separator only: first match
      {".C/ab/xy/g", "xyxy"},      // any character behind it: every match
      {".C,ab,xy", "xyab"},        // no closing separator
      {".c/b/", "aab"},            // empty replacement, lower-case letter
      {".C//xy/g", "abab"},        // empty search text matches nothing
      {".C/zz/xy/g", "abab"},      // no match
      {".C/abab/1234567/", "1234567"},
  };
  for (const auto& c : cases) {
    uSET_edit_buf("abab");
    EXPECT_EQ(run(c.command), 0) << c.command;
    EXPECT_STREQ(line_, c.result) << c.command;
    EXPECT_EQ(g_shown, std::string(c.result) + "\n") << c.command;
    EXPECT_STREQ(uGET_edit_buf(), "") << c.command;  // .C empties the buffer
  }
  uSET_edit_buf("abab");
  EXPECT_EQ(run(".E/ab/xy/x"), 1);
  EXPECT_STREQ(uGET_edit_buf(), "xyxy");
  EXPECT_EQ(g_shown, "xyxy\n");
}

TEST_F(DotEditorTest, SubstitutionStopsAt256Characters) {
  uSET_edit_buf(std::string(200, 'a').c_str());
  EXPECT_EQ(run(".E/a/bb/g"), 1);
  // Each replacement that still fits is made; the one that would pass 256 ends it.
  EXPECT_EQ(std::string(uGET_edit_buf()), std::string(256, 'b'));
}

TEST_F(DotEditorTest, BufferCommands) {
  uSET_edit_buf("10 PRINT 1\nrest");
  EXPECT_STREQ(uGET_edit_buf(), "10 PRINT 1");  // up to the first newline
  EXPECT_EQ(run(".A ;2"), 1);
  EXPECT_STREQ(uGET_edit_buf(), "10 PRINT 1;2");
  EXPECT_EQ(g_shown, "10 PRINT 1;2\n");
  EXPECT_EQ(run(".P"), 1);
  EXPECT_EQ(g_shown, "10 PRINT 1;2\n");
  EXPECT_EQ(run(".I 20 END"), 1);
  EXPECT_STREQ(uGET_edit_buf(), "20 END");
  EXPECT_EQ(g_shown, "");
  EXPECT_EQ(run("  ."), 0);  // the line becomes the buffer's text
  EXPECT_STREQ(line_, "20 END");
  EXPECT_EQ(g_shown, "20 END\n");
  // A shorter line leaves no trace of the older text.
  uSET_edit_buf("x");
  EXPECT_STREQ(uGET_edit_buf(), "x");
  EXPECT_EQ(run("PRINT 1"), 0);
  EXPECT_STREQ(line_, "PRINT 1");
}

TEST_F(DotEditorTest, ModifyMarksTheNextLineForEditing) {
  uSET_edit_buf("10 REM");
  EXPECT_EQ(run(".M"), 1);
  EXPECT_EQ(CtrlANext, 1);
  CtrlANext = 0;
}

TEST_F(DotEditorTest, EmptyBufferAndUnknownLetter) {
  for (const char* c : {".P", ".", ".A x", ".C/a/b/", ".M", ".Z"}) {
    uDOTinit();
    int r = run(c);
    EXPECT_EQ(r, 1) << c;
    EXPECT_NE(g_shown.find("73"), std::string::npos) << c << ": " << g_shown;
  }
  uSET_edit_buf("abc");
  EXPECT_EQ(run(".Z"), 1);
  EXPECT_NE(g_shown.find("143"), std::string::npos) << g_shown;
  EXPECT_STREQ(uGET_edit_buf(), "");
}

TEST_F(DotEditorTest, NewLineInAnEmptyProgramGoesAfterNodeZero) {
  EXPECT_EQ(run(".N"), 1);
  EXPECT_EQ(uSEDotNew(), 1);
  EXPECT_EQ(uSEDotInsertNode(), 0);
}

TEST(Delimiters, TableBitsMostSignificantFirst) {
  std::memset(uDELIMtable, 0, sizeof uDELIMtable);
  uDELIMtable[0x2c >> 3] = 0x80 >> (0x2c & 7);
  EXPECT_EQ(uISdelim(0x2c), 1);
  EXPECT_EQ(uISdelim(0x2d), 0);
  EXPECT_EQ(uISdelim(0x2b), 0);
  std::memset(uDELIMtable, 0, sizeof uDELIMtable);
}

}  // namespace

namespace {

TEST_F(DotEditorTest, DialectKeepsTheChangedLineWithItsNewline) {
  is_M47 = 1;
  uDOTsetup("abab\nold rest");
  EXPECT_EQ(run(".P"), 1);
  EXPECT_EQ(g_shown, "abab\n");  // the text ends at its newline
  EXPECT_EQ(run(".C/ab/xy/"), 0);
  EXPECT_STREQ(line_, "xyab");
  EXPECT_STREQ(uGET_edit_buf(), "xyab\n");
  is_M47 = 0;
}

}  // namespace
