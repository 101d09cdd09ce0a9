// CHAIN and SWAP typed at the prompt and run by programs: where the new
// program starts, what a missing or broken program raises, what the caller
// finds again when a swapped program ends, and the level limit.
#include "support/prompt_job.h"
#include "support/scratch_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Job = qrt_test::PromptJob;
using qrt_test::TempDir;

// Typed line by line into an empty store and saved under name. The names are lower case here while
// the BASIC lines ask in upper case, so CHAIN " P2 " has to find p2, blanks and all.
struct Program {
  std::string name;
  std::vector<std::string> lines;
};

// A line typed and a text its output must hold ("" for any output).
using Step = std::pair<std::string, std::string>;

// One session in a job of its own. The raw files are on disk before the job starts, the programs
// are then saved through the job, and the steps share it, so variables, stored lines and the swap
// level carry over from step to step.
struct Case {
  const char* what;
  std::vector<Program> programs;  // saved in the program directory first
  std::vector<std::pair<std::string, std::string>> files;  // name, bytes there
  std::vector<Step> steps;
};

// A program link: 0xD204 and the 62-byte name of the program it stands for.
std::string link_to(const std::string& target) {
  std::string l("\xD2\x04", 2);
  l += target;
  // Fills the name up with zero bytes: "p2" gives 2 + 2 + 60 = 64. A target longer than 62 bytes
  // would be cut short.
  l.resize(64, '\0');
  return l;
}

// An END follows each PRINT, so the output alone tells where the program was entered: P2 FIRST for
// its first line, AT NEXT for the label, never both in one run.
const Program kP2 = {"p2", {"10 PRINT \"P2 FIRST\"", "20 END", "@NEXT PRINT \"AT NEXT\"", "40 END"}};

const Case kCases[] = {
    {"ChainRunsTheProgramFromItsFirstLine",
     {kP2},
     {},
     {{"10 PRINT \"P1 \";", ""}, {"20 CHAIN \" P2 \"", ""}, {"RUN", "P1 P2 FIRST\n"}}},
    {"ChainToALineTheProgramLacksRaises13InIt",
     {kP2},
     {},
     {{"10 CHAIN \"P2\" THEN GOTO 100", ""}, {"RUN", "Line reference expected"}, {"LIST 10", "P2 FIRST"}}},
    {"ChainToALabelGoesOnThere",
     {kP2},
     {},
     {{"10 CHAIN \"P2\" THEN GOTO @NEXT", ""}, {"RUN", "AT NEXT\n"}}},
    {"ChainToAMissingProgramRaisesMinus10InTheCaller",
     {},
     {},
     {{"10 ON ERR GOTO 100", ""}, {"20 CHAIN \"MISSING\"", ""}, {"100 PRINT \"ERR\";SYS(7);SYS(20)", ""},
      {"RUN", "ERR-10  20 \n"}}},
    {"SwapToAMissingProgramRaisesMinus10InTheCaller",
     {},
     {},
     {{"10 ON ERR GOTO 100", ""}, {"20 SWAP \"MISSING\"", ""}, {"100 PRINT \"ERR\";SYS(7);SYS(20);SYS(24)", ""},
      {"RUN", "ERR-10  20  0 \n"}}},
    {"ProgramLinkRunsItsTarget",
     {kP2},
     {{"lk", link_to("p2")}},
     {{"10 CHAIN \"LK\"", ""}, {"RUN", "P2 FIRST\n"}}},
    {"ProgramLinkToATextFileGives89",
     {},
     {{"lt", link_to("text")}, {"text", "10 PRINT 1\n"}},
     {{"10 ON ERR GOTO 100", ""}, {"20 SWAP \"LT\"", ""}, {"100 PRINT \"ERR\";SYS(7)", ""}, {"RUN", "ERR 89 \n"}}},
    {"SwapOfADamagedProgramGivesTheCallerBack",
     {},
     {{"bad", std::string("\x1E\x71\x00\x02", 4)}},
     {{"10 ON ERR GOTO 100", ""}, {"20 SWAP \"BAD\"", ""}, {"100 PRINT \"ERR\";SYS(7);SYS(24)", ""},
      {"RUN", "ERR 89  0 \n"}, {"LIST 100", "ERR"}}},
    {"ChainOfADamagedProgramLeavesAnEmptyStore",
     {},
     {{"bad", std::string("\x1E\x71\x00\x02", 4)}},
     {{"10 CHAIN \"BAD\"", ""}, {"RUN", "File of the wrong type or damaged"}, {"LIST", "Line reference expected"}}},
    {"SwapThenGotoALabelComesBackBehindTheSwap",
     {kP2},
     {},
     {{"10 SWAP \"P2\" THEN GOTO @NEXT", ""}, {"20 PRINT \"BACK\"", ""}, {"RUN", "AT NEXT\nBACK\n"}}},
    {"SwapFromAGosubInAForLoopComesBackToBoth",
     {{"sub", {"10 PRINT \"IN\";SYS(24);SYS(7);", "20 END"}}},
     {},
     {{"10 ON ERR GOTO 30", ""}, {"20 X=1/0", ""}, {"30 FOR I=1 TO 2", ""}, {"40 GOSUB 100", ""},
      {"50 NEXT I", ""}, {"60 PRINT \"OUT\";SYS(24);SYS(7);SYS(20)", ""}, {"70 END", ""},
      {"100 SWAP \"SUB\"", ""}, {"110 PRINT I;", ""}, {"120 RETURN", ""},
      {"RUN", "IN 1  0  1 IN 1  0  2 OUT 0  16  20 \n"}}},
    {"SwapTypedAtThePromptComesBackToThePrompt",
     {{"st", {"10 PRINT SYS(24);", "20 STOP", "30 PRINT \"AFTER\"", "40 END"}}},
     {},
     {{"SWAP \"ST\"", "1* "}, {"PRINT SYS(24)", " 1 \n1* "}, {"CON", "AFTER\n"},
      {"PRINT SYS(24)", " 0 \n"}}},
    {"NewInsideASwapLevelEndsIt",
     {{"st", {"10 PRINT SYS(24);", "20 STOP"}}},
     {},
     {{"10 PRINT \"CALLER\"", ""}, {"SWAP \"ST\"", "1* "}, {"NEW", "\n"}, {"PRINT SYS(24)", " 0 \n"},
      {"LIST", "CALLER"}}},
    {"SwapThenConGoesOnAtTheSavedLine",
     {},
     {},
     {{"10 A=5", ""}, {"20 STOP", ""}, {"30 PRINT \"CON\";A", ""}, {"RUN", "STOP"}, {"SAVEV \"V\"", ""},
      {"NEW", ""}, {"10 SWAP \"V\" THEN CON", ""}, {"20 PRINT \"BACK\"", ""}, {"RUN", "CON 5 \nBACK\n"}}},
    {"NineteenNestedSwapsWorkAndTheTwentiethRaises65",
     {{"n", {"10 ON ERR GOTO 100", "20 PRINT SYS(24);", "30 SWAP \"N\"", "40 END", "100 PRINT \"ERR\";SYS(7)"}}},
     {},
     {{"SWAP \"N\"", " 1  2  3  4  5  6  7  8  9  10  11  12  13  14  15  16  17  18  19 ERR 65 \n"},
      {"PRINT SYS(24)", " 0 \n"}}},
    {"ChainClearsDefFnAndKeepsChannelsAndCommon",
     {{"p3", {"10 DIM C$(2048)", "20 BLOCK READ C$", "30 PRINT C$(1,4)", "40 PRINT FILE(1),\"LINE\"",
              "50 PRINT \"OPEN\"", "60 PRINT FNA(1)"}}},
     {},
     {{"10 DEF FNA(X)=X+1", ""}, {"20 PRINT FNA(1);", ""}, {"30 DIM C$(2048)", ""}, {"40 C$=\"KEPT\"", ""},
      {"50 BLOCK WRITE C$", ""}, {"60 OPEN FILE(1,0),\"OUT\"", ""}, {"70 CHAIN \"P3\"", ""},
      {"RUN", " 2 KEPT\nOPEN\n"}, {"PRINT SYS(7)", " 32 \n"}}},
    {"BangSwapsToTheCliWithTheLineInCommon",
     {{"cli", {"10 DIM C$(2048)", "20 BLOCK READ C$", "30 PRINT C$(1,6);\"/\";C$(8,9);\"/\";SYS(24)", "40 END"}}},
     {},
     {{"!ls", "CLI.CM/ls/ 1 \n"}, {"PRINT SYS(24)", " 0 \n"}}},
};

class ProgramLinkage : public ::testing::TestWithParam<Case> {};

TEST_P(ProgramLinkage, Session) {
  const Case& c = GetParam();
  TempDir progs;
  ASSERT_FALSE(progs.path.empty());
  // Each temporary stream closes at the end of its statement, so the bytes are on disk before the
  // job starts.
  for (const auto& [name, bytes] : c.files) std::ofstream(progs.path / name, std::ios::binary) << bytes;
  Job job({{"BBPROGS", progs.path.string()}});
  ASSERT_TRUE(job.ok()) << job.raw();
  // ChainClearsDefFnAndKeepsChannelsAndCommon opens this file before it chains.
  std::ofstream(job.dir() / "OUT") << "";
  for (const Program& p : c.programs) {
    for (const std::string& l : p.lines) ASSERT_EQ(job.type(l), "") << l;
    ASSERT_EQ(job.type("SAVE \"" + p.name + "\""), "") << p.name;
    // Without this the saved lines would stay in the store and mix with the next program or with
    // the steps, which reuse the same line numbers.
    job.type("NEW");
  }
  for (const auto& [line, want] : c.steps) {
    const std::string out = job.type(line);
    // An empty text is the strict check: the line has to print nothing at all, as an accepted
    // program line does. Other texts may stand anywhere in the output. A failed step does not end
    // the session, so the later ones still run.
    if (want.empty())
      EXPECT_EQ(out, "") << line;
    else
      EXPECT_NE(out.find(want), std::string::npos) << line << "\n" << out;
  }
}

// what becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ProgramLinkage, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.what); });

// BBRETURN: a program swapped to that stops (at a STOP, or at an error it
// does not take) goes back to its caller on its own, and the caller goes on
// behind its SWAP with the input state it set: the prompt's reset of the
// terminator keys does not come between. Without the setting the job waits
// at the level's prompt.
TEST(ProgramLinkageSession, ReturnSettingTakesAStoppedProgramBackToItsCaller) {
  // The last row is the control: the same STOP without the setting has to leave the job in the
  // swapped program.
  struct Case {
    const char* stop_line;
    bool on;
  } cases[] = {{"10 STOP", true}, {"10 X=1/0", true}, {"10 STOP", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stop_line) + (c.on ? " with BBRETURN" : ""));
    TempDir progs;
    ASSERT_FALSE(progs.path.empty());
    qrt_test::SessionEnv env = {{"BBPROGS", progs.path.string()}};
    if (c.on) env.push_back({"BBRETURN", "Y"});
    Job job(env);
    ASSERT_TRUE(job.ok()) << job.raw();
    ASSERT_EQ(job.type(c.stop_line), "");
    ASSERT_EQ(job.type("SAVE \"subq\""), "");
    job.type("NEW");
    for (const char* l : {"5 DIM A$(5)", "7 STMA 4,4,35", "10 SWAP \"SUBQ\"", "20 PRINT \"BACK\"", "30 INPUT A$",
                          "40 PRINT \"<\";A$;\">\""})
      ASSERT_EQ(job.type(l), "") << l;
    // Here the job stays at the swapped program's level: BACK is not printed, and the prompt shows
    // level 1.
    if (!c.on) {
      const std::string out = job.type("RUN");
      EXPECT_EQ(out.find("BACK"), std::string::npos) << out;
      const std::string level = job.type("PRINT SYS(24)");
      EXPECT_NE(level.find(" 1 \n1* "), std::string::npos) << level;
      continue;
    }
    // RUN comes to rest at the INPUT and not at a prompt, so the text to wait for is its question
    // mark.
    const std::string back = job.answer("RUN", " ? ");
    EXPECT_NE(back.find("\nBACK\n ? "), std::string::npos) << back;
    const std::string typed = job.answer("XY#", ">");
    EXPECT_NE(typed.find("<XY>"), std::string::npos) << typed;
  }
}

TEST(ProgramLinkageSession, PseudoLinkFileInAProgramsPlaceNamesTheProgram) {
  // BBPROGS is relative, so the directory lies under the job's own and the link can name it from
  // the job's root. It has to exist before the link is written and p2 is saved.
  Job job({{"BBPROGS", "progs"}, {"BBLINKTYPE", "P"}});
  ASSERT_TRUE(job.ok()) << job.raw();
  std::filesystem::create_directory(job.dir() / "progs");
  // 128 bytes: "@LINK:" and the program's name under the job's root.
  std::string link = "@LINK::progs:p2";
  link.resize(128, '\0');
  std::ofstream(job.dir() / "progs" / "pl", std::ios::binary) << link;
  for (const std::string& l : kP2.lines) ASSERT_EQ(job.type(l), "") << l;
  ASSERT_EQ(job.type("SAVE \"p2\""), "");
  job.type("NEW");
  EXPECT_EQ(job.type("10 CHAIN \"PL\""), "");
  EXPECT_EQ(job.type("RUN"), "P2 FIRST\n\n");
  // A link whose program is missing is a missing program.
  link.replace(0, 15, "@LINK::progs:px");
  // The new text has the same 15 bytes, so the link stays 128 bytes long; opening the stream
  // empties the old file first.
  std::ofstream(job.dir() / "progs" / "pl", std::ios::binary) << link;
  EXPECT_NE(job.type("SWAP \"PL\"").find("File or directory does not exist"), std::string::npos);
}

}  // namespace
