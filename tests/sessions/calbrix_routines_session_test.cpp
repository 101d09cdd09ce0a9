// Calbrix routines at the prompt of a job in the mode: QEDIT's picture
// masks, the COMMON area that carries #COMM$ into a chained program, and
// INCLUDE in lines entered from a file or typed, and its nesting limit.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/prompt_job.h"

using qrt_test::PromptJob;

namespace {

const qrt_test::SessionEnv kCalbrix = {{"BBEXTENSION", "CLBX"}, {"BBEXTMESS", "N"}};

class CalbrixRoutines : public ::testing::Test {
 protected:
  PromptJob job{kCalbrix};
  void SetUp() override { ASSERT_TRUE(job.ok()) << job.raw(); }
  // The dialect offers every command line again at the next prompt: Ctrl-U
  // clears it first.
  std::string show(const std::string& line) { return job.type("\x15" + line); }
};

TEST_F(CalbrixRoutines, QeditFillsThePictureMask) {
  ASSERT_EQ(show("DIM M$(10),V$(8)"), "");
  const struct {
    const char* mask;
    const char* value;
    const char* shows;
  } cases[] = {
      {"##,###", "1234", " 1,234"},
      {"####", "0", "   0"},
      // Too many digits: a star in the first place.
      {"###", "123456", "*56"},
      // A trailing sign: kept for a negative number, a blank otherwise.
      {"###-", "-5", "  5-"},
      {"###-", "5", "  5 "},
      // A leading sign: the same, and the fill left of the digits becomes
      // 0 after it.
      {"-###", "-42", "-042"},
      {"-###", "42", "  42"},
  };
  for (const auto& c : cases) {
    const std::string line = std::string("M$=\"") + c.mask + "\" \\ V$=ICHR$(" + c.value +
                             ",8) \\ QEDIT M$,V$ \\ PRINT \"[\";M$;\"]\"";
    EXPECT_EQ(show(line), std::string("[") + c.shows + "]\n") << c.mask << " " << c.value;
  }
}

TEST_F(CalbrixRoutines, CommonKeepsItsAreaAndCarriesTheDeclaredPart) {
  // A program that has #COMM$ undimensioned: the load dimensions it to the
  // declared size and gives it the text with its old length.
  {
    std::ofstream p(job.dir() / "SHOWCOMM.TXT");
    p << "10 PRINT \"[\";LEN(#COMM$);#COMM$(46,50);\"]\"\n";
  }
  ASSERT_EQ(show("ENTER \"SHOWCOMM.TXT\""), "");
  ASSERT_EQ(show("SAVE \"SHOWCOMM\""), "");
  ASSERT_EQ(show("NEW"), "");
  ASSERT_EQ(show("DIM #COMM$(100)"), "");
  ASSERT_EQ(show("COMMON 100"), "");
  EXPECT_EQ(show("PRINT SYS(46)"), " 100 \n");
  // A smaller size within the area is taken; a larger one is error 28.
  ASSERT_EQ(show("COMMON 50"), "");
  EXPECT_EQ(show("PRINT SYS(46)"), " 50 \n");
  EXPECT_EQ(show("#ERRJMP 0 \\ #ERR=0 \\ COMMON 200 \\ PRINT #ERR;SYS(46) \\ #ERRJMP 1"), " 28  50 \n");
  EXPECT_EQ(show("#ERRJMP 0 \\ #ERR=0 \\ COMMON 0 \\ PRINT #ERR \\ #ERRJMP 1"), " 36 \n");
  // Of a text of 60 characters the declared 50 travel.
  std::string text;
  for (int i = 0; i < 6; ++i) text += "1234567890";
  ASSERT_EQ(show("#COMM$=\"" + text + "\""), "");
  EXPECT_EQ(show("CHAIN \"SHOWCOMM\""), "[ 50 67890]\n\n");
}

TEST_F(CalbrixRoutines, IncludeEntersTheFileAfterARemark) {
  {
    std::ofstream part(job.dir() / "PART.TXT");
    part << "200 PRINT \"INCLUDED\"\n210 PRINT \"TOO\"\n";
    std::ofstream outer(job.dir() / "OUTER.TXT");
    outer << "100 INCLUDE PART.TXT:\n300 PRINT \"AFTER\"\n";
    std::ofstream missing(job.dir() / "MISSING.TXT");
    missing << "100 INCLUDE NOSUCH.TXT\n";
  }
  // The ':' at the end of the name goes; the line becomes a remark, the
  // file's lines follow it and the outer file goes on after them.
  ASSERT_EQ(show("ENTER \"OUTER.TXT\""), "");
  EXPECT_EQ(show("LIST"),
            "00100 REM INCLUDE PART.TXT\n00200 PRINT \"INCLUDED\"\n00210 PRINT \"TOO\"\n00300 PRINT \"AFTER\"\n");
  EXPECT_EQ(show("RUN"), "INCLUDED\nTOO\nAFTER\n\n");
  ASSERT_EQ(show("NEW"), "");
  // A file that is not there: the text, then run-time error -150.
  EXPECT_EQ(show("ENTER \"MISSING.TXT\""),
            "INCLUDE, file not found (NOSUCH.TXT)\n\nFile or directory does not exist\n\n");
  // The include stack was taken down: the next ENTER includes as before.
  ASSERT_EQ(show("ENTER \"OUTER.TXT\""), "");
  EXPECT_EQ(show("RUN"), "INCLUDED\nTOO\nAFTER\n\n");
}

TEST_F(CalbrixRoutines, IncludeTypedAtThePromptEntersTheFile) {
  {
    std::ofstream part(job.dir() / "PART.TXT");
    part << "200 PRINT \"INCLUDED\"\n210 PRINT \"TOO\"\n";
  }
  // A numbered line: it becomes the remark, the file's lines follow it.
  ASSERT_EQ(show("100 INCLUDE PART.TXT:"), "");
  EXPECT_EQ(show("LIST"), "00100 REM INCLUDE PART.TXT\n00200 PRINT \"INCLUDED\"\n00210 PRINT \"TOO\"\n");
  EXPECT_EQ(show("RUN"), "INCLUDED\nTOO\n\n");
  // Without a number only the file's lines are stored.
  ASSERT_EQ(show("NEW"), "");
  ASSERT_EQ(show("INCLUDE PART.TXT"), "");
  EXPECT_EQ(show("LIST"), "00200 PRINT \"INCLUDED\"\n00210 PRINT \"TOO\"\n");
  // A name that no file has: the text, then run-time error -150, and the
  // prompt reads typed lines again.
  EXPECT_EQ(show("INCLUDE NOSUCH.TXT"), "INCLUDE, file not found (NOSUCH.TXT)\n\nERROR -150 - File or directory does not exist\n");
  EXPECT_EQ(show("PRINT 7"), " 7 \n");
}

TEST_F(CalbrixRoutines, AFourthNestedIncludeIsError95) {
  // L1 includes L2, L2 includes L3, L3 includes L4: three levels stand, the
  // fourth is refused.
  for (int level = 1; level <= 4; ++level) {
    std::ofstream f(job.dir() / ("L" + std::to_string(level) + ".TXT"));
    f << level * 100 << " PRINT " << level << "\n";
    if (level < 4) f << level * 100 + 10 << " INCLUDE L" << level + 1 << ".TXT\n";
  }
  {
    std::ofstream outer(job.dir() / "OUTER.TXT");
    outer << "10 INCLUDE L1.TXT\n";
  }
  EXPECT_EQ(show("ENTER \"OUTER.TXT\""), "INCLUDE, too many nested levels.\n\nInclude files nested too deep\n\n");
  // The lines before the refused include are in; the stack is taken down,
  // so that the same three levels nest again from the prompt.
  EXPECT_EQ(show("RUN"), " 1 \n 2 \n 3 \n\n");
  ASSERT_EQ(show("NEW"), "");
  {
    std::ofstream l3(job.dir() / "L3.TXT");
    l3 << "300 PRINT 3\n";
  }
  ASSERT_EQ(show("INCLUDE L1.TXT"), "");
  EXPECT_EQ(show("RUN"), " 1 \n 2 \n 3 \n\n");
}

}  // namespace
