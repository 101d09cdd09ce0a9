// A whole program typed at the prompt, listed to a file, erased and entered
// again from that file with ENTER: the second listing equals the first, each line has
// the same code, and the listing is the exact text below.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "compiler/list_command.h"
#include "compiler/lister_core.h"
#include "shell/enter_input.h"
#include "support/prompt_driver.h"
#include "support/scratch_files.h"
#include "support/translator_level.h"

using gen_test::PromptLines;
using gen_test::Translate;

namespace {

const char* const kProgram[] = {
    "10 REM totals",
    "20 FOR I=1 TO 3",
    "30 FOR J=1 TO 2 STEP 1",
    "40 T=T+I*J \\ PRINT T;",
    "50 NEXT J",
    "60 NEXT I",
    "70 IF T>10 THEN",
    "80 PRINT \"big\"",
    "90 ELSE",
    "100 GOTO 10",
    "110 END IF",
    "120 A$=\"x<7>\",B$(1,2) \\ GOSUB 200",
    "130 LIST 20,60 \"OUT\" \\ LISTH 200",
    "200 RETURN",
};

const char* const kListing =
    "00010 REM totals\n"
    "00020 FOR I=1 TO 3\n"
    "00030   FOR J=1 TO 2\n"
    "00040     LET T=T+I*J \\ PRINT T;\n"
    "00050   NEXT J\n"
    "00060 NEXT I\n"
    "00070 IF T>10 THEN \n"
    "00080   PRINT \"big\"\n"
    "00090 ELSE\n"
    "00100   GOTO 00010 : totals\n"
    "00110 END IF\n"
    "00120 LET A$=\"x<7>\",B$[1,2] \\ GOSUB 00200\n"
    "00130 LIST 00020,00060 \"OUT\" \\ LISTH 00200,00200\n"
    "00200 RETURN\n";


class ProgramRoundTrip : public PromptLines {
 protected:
  void SetUp() override {
    PromptLines::SetUp();
    uSMinitSlitList(nullptr);
    ASSERT_FALSE(dir_.empty());
  }
  std::string list_to(const std::string& name) {
    const unsigned char record[] = {10, op::ESCAPE, op::LIST1 - 256, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 1, op::LEND};
    const std::string path = dir_ + "/" + name;
    uLIST1(record + 3, record, ("!" + path).c_str());
    return qrt_test::read_file(path);
  }
  // The code of every node with code, in program order.
  static std::vector<std::vector<unsigned char>> codes() {
    std::vector<std::vector<unsigned char>> all;
    for (int n = uLTfirst(); n >= 0; n = uLTnext(n)) {
      unsigned char buf[kLongRecord + 2];
      const int len = uCget(uLTgetcode(n), buf, -1);
      all.emplace_back(buf, buf + len);
    }
    return all;
  }
  qrt_test::TempDir scratch_;
  std::string dir_ = scratch_.path.string();
};

TEST_F(ProgramRoundTrip, ListingEntersBackToTheSameProgram) {
  for (const char* line : kProgram) ASSERT_EQ(qrt_test::type_at_prompt(line), qrt_test::kLineEnded) << line;
  const std::string first = list_to("first.txt");
  EXPECT_EQ(first, kListing);
  const auto code_before = codes();
  uERASEall();
  ASSERT_LT(uLTfirst(), 0);
  // The listing file is the source form that ENTER reads back.
  ASSERT_EQ(uEnterByName(("!" + dir_ + "/first.txt").c_str()), 1);
  EXPECT_EQ(synerr, 0);
  EXPECT_EQ(list_to("second.txt"), first);
  EXPECT_EQ(codes(), code_before);
}

}  // namespace
