// Programs saved with their values: a program stopped half way is saved
// with SAVEV and continued by CON in another job, as if it had never
// stopped.
#include "support/message_texts.h"
#include "support/prompt_job.h"
#include "support/scratch_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using Job = qrt_test::PromptJob;
using qrt_test::TempDir;
namespace fs = std::filesystem;

// String arrays, a DEF FN, an ON ERR line, a READ half way through its DATA,
// and a STOP inside a GOSUB within a FOR loop.
const std::vector<std::string> kStopsHalfWay = {
    "10 DIM S$(#3,10), N(4), T$(10)",
    "15 T$=\"QXXX\"",
    "20 DEF FNA(X)=X*X+1",
    "30 ON ERR GOTO 500",
    "40 FOR I=1 TO 3",
    "50 READ D",
    "60 S$(#I)=T$(1,I+1)",
    "70 N(I)=FNA(D)",
    "80 GOSUB 200",
    "90 NEXT I",
    "100 PRINT S$(#1);\"/\";S$(#2);\"/\";S$(#3);N(1)+N(2)+N(3)",
    "110 X=1/0",
    "120 END",
    "200 PRINT I;D;",
    "205 IF I<>2 THEN GOTO 220",
    "210 STOP",
    "220 RETURN",
    "300 DATA 4,5,6,7",
    "500 PRINT \"ERR\";SYS(7)",
    "510 END",
};

TEST(ProgramValuesSession, ProgramSavedWithValuesGoesOnInAnotherJob) {
  TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  const qrt_test::SessionEnv env = {{"BBPROGS", dir.path.string()}};
  std::string rest;
  {
    Job job(env);
    ASSERT_TRUE(job.ok()) << job.raw();
    for (const std::string& l : kStopsHalfWay) EXPECT_EQ(job.type(l), "") << l;
    const std::string first = job.type("RUN");
    EXPECT_NE(first.find(" 1  4  2  5 \n\aSTOP at 00210"), std::string::npos) << first;
    EXPECT_EQ(job.type("SAVEV \"P\""), "");
    // SAVEV will not write over it; REPLACEV writes the same state again.
    EXPECT_TRUE(qrt_test::reports(job.type("SAVEV \"P\""), -9));
    EXPECT_EQ(job.type("REPLACEV \"P\""), "");
    rest = job.type("CON");
    EXPECT_EQ(rest, " 3  6 QX/QXX/QXXX 80 \nERR 16 \n\n");
  }
  std::vector<unsigned char> head(2);
  {
    std::FILE* f = std::fopen((dir.path / "p").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fread(head.data(), 1, 2, f), 2u);
    std::fclose(f);
  }
  EXPECT_EQ(head, (std::vector<unsigned char>{0x1E, 0x71}));
  Job job(env);
  ASSERT_TRUE(job.ok()) << job.raw();
  EXPECT_EQ(job.type("LOAD \"P\""), "");
  EXPECT_EQ(job.type("CON"), rest);
  // SAVEV of nothing is refused.
  job.type("NEW");
  EXPECT_TRUE(qrt_test::reports(job.type("SAVEV \"E\""), 9173));
  EXPECT_FALSE(fs::exists(dir.path / "e"));
}

TEST(ProgramValuesSession, ProgramThatSavesItselfGoesOnBehindTheSave) {
  TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  const qrt_test::SessionEnv env = {{"BBPROGS", dir.path.string()}};
  {
    Job job(env);
    ASSERT_TRUE(job.ok()) << job.raw();
    for (const char* l : {"10 A=7", "20 SAVEV \"W\"", "30 PRINT \"AFTER\";A"}) EXPECT_EQ(job.type(l), "") << l;
    EXPECT_EQ(job.type("RUN"), "AFTER 7 \n\n");
  }
  Job job(env);
  ASSERT_TRUE(job.ok()) << job.raw();
  EXPECT_EQ(job.type("LOAD \"W\""), "");
  EXPECT_EQ(job.type("CON"), "AFTER 7 \n\n");
}

}  // namespace
