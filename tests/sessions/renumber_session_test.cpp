// RENUM, RENUMBB, UNDEF, DUP, RNAM and LSTRIP at the prompt of a real job:
// the questions and their answers, the program they leave, and the RENUM and
// RNAM utilities of the demo's program library.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/prompt_job.h"
#include "support/pty_session.h"

namespace {

namespace fs = std::filesystem;

// A job at its prompt whose lines may be answers to questions: each line
// waits for the text given (the prompt by default) and gives back what the
// job wrote in between.
using Env = qrt_test::SessionEnv;

// A job at its prompt whose lines may also be answers to the tools'
// questions.
class Job {
 public:
  explicit Job(Env env = {}) : j_(std::move(env)) {}
  bool ok() const { return j_.ok(); }
  // Types line, waiting for the text until (the prompt by default); what
  // the job wrote, the echo included. Control-U first: a listed line is
  // offered for editing at the next read.
  std::string type(const std::string& line, const std::string& until = "* ") {
    return j_.answer("\x15" + line, until);
  }
  void enter(const std::vector<std::string>& lines) {
    for (const std::string& l : lines) type(l);
  }
  // The listing of the whole program.
  std::string list() { return j_.type("\x15LIST"); }
  // Files of the job's directory whose names begin with prefix.
  std::vector<std::string> files(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(j_.dir()))
      if (e.path().filename().string().rfind(prefix, 0) == 0) found.push_back(e.path().filename().string());
    return found;
  }
  const std::string& raw() const { return j_.raw(); }

 private:
  qrt_test::PromptJob j_;
};

constexpr const char* kStart = "Starting line number of range .....[";
constexpr const char* kEnd = "Ending line number of range .......[";
constexpr const char* kNew = "New line number for start of range [";
constexpr const char* kStep = "Line number increment .............[";

// Runs a renumbering command with its four answers.
std::string renumber(Job& j, const std::string& command, const std::vector<std::string>& answers) {
  std::string out = j.type(command, kStart);
  out += j.type(answers[0], kEnd);
  out += j.type(answers[1], kNew);
  out += j.type(answers[2], kStep);
  out += j.type(answers[3]);
  return out;
}

TEST(RenumberSession, InPlaceRenumbersTheLinesAndTheReferencesToThem) {
  Job j;
  ASSERT_TRUE(j.ok()) << j.raw();
  j.enter({"100 GOTO 120", "110 PRINT 1", "120 END"});
  const std::string out = renumber(j, "RENUM", {"", "", "10", "10"});
  EXPECT_NE(out.find("Starting line number of range .....[00100] : "), std::string::npos) << out;
  EXPECT_NE(out.find("Ending line number of range .......[00120] : "), std::string::npos) << out;
  EXPECT_NE(out.find("New line number for start of range [00010] : "), std::string::npos) << out;
  EXPECT_NE(out.find("Line number increment .............[00010] : "), std::string::npos) << out;
  EXPECT_EQ(j.list(), "00010 GOTO 00030\n00020 PRINT 1\n00030 END\n");
}

// The lines of a program that refers to its lines in every way the lister
// writes a line number.
const std::vector<std::string> kReferences = {
    "100 GOTO 120",
    "110 GOSUB 100",
    "120 ON X GOTO 100,110,120",
    "130 ON X GOSUB 150,160",
    "140 RESTORE 110",
    "150 RFORM I2",
    "160 PACK 150,A$,X",
    "170 IF X THEN 100 ELSE 110",
    "180 ON ERR GOTO 100",
    "190 ERASE 100,110",
    "200 PRINT \"GOTO 00100\" \\ REM GOTO 00110",
    "210 GOTO @AWAY",
    "220 DATA 10100,00110",
    "230 LIST 100,110",
    "240 RUN 100",
    "250 CHAIN \"X\" THEN GOTO 100",
    "260 X=00120 \\ GOSUB 999",
};

TEST(RenumberSession, InPlaceAndThroughTheUtilityListLineForLineTheSame) {
  Job in_place, utility;
  ASSERT_TRUE(in_place.ok()) << in_place.raw();
  ASSERT_TRUE(utility.ok()) << utility.raw();
  in_place.enter(kReferences);
  utility.enter(kReferences);
  const std::vector<std::string> answers = {"110", "", "1000", "20"};
  const std::string a = renumber(in_place, "RENUM", answers);
  const std::string b = renumber(utility, "RENUMBB", answers);
  // Both report the lines that do not exist.
  EXPECT_NE(a.find("Undefined Line Numbers:\nLine No.    Referenced at\n"), std::string::npos) << a;
  const std::string listed = in_place.list();
  EXPECT_EQ(utility.list(), listed);
  EXPECT_NE(listed.find("00100 GOTO 01020\n"), std::string::npos) << listed;
  EXPECT_NE(listed.find("01000 GOSUB 00100\n"), std::string::npos) << listed;
  EXPECT_NE(listed.find("01020 ON X THEN GOTO 00100,01000,01020\n"), std::string::npos) << listed;
  EXPECT_NE(listed.find("01040 ON X THEN GOSUB 01080,01100\n"), std::string::npos) << listed;
  EXPECT_NE(listed.find("01060 RESTORE 01000\n"), std::string::npos) << listed;
  EXPECT_NE(listed.find("01100 PACK 01080,A$,X\n"), std::string::npos) << listed;
  EXPECT_NE(listed.find("01120 IF X THEN GOTO 00100 ELSE GOTO 01000\n"), std::string::npos) << listed;
  EXPECT_NE(listed.find("01160 ERASE 00100,01000\n"), std::string::npos) << listed;
  EXPECT_NE(listed.find("01180 PRINT \"GOTO 00100\" \\ REM GOTO 00110\n"), std::string::npos) << listed;
  EXPECT_NE(listed.find("01240 LIST 00100,01000\n"), std::string::npos) << listed;
  EXPECT_NE(listed.find("01280 CHAIN \"X\" THEN GOTO 00100\n"), std::string::npos) << listed;
  // The work file is gone, and the utility's level with it.
  EXPECT_TRUE(utility.files("REN").empty());
  EXPECT_NE(utility.type("PRINT 7").find(" 7 \n"), std::string::npos);
}

// Started by a running program, the utility's work comes back to it: the
// program goes on behind the statement, in the renumbered lines.
TEST(RenumberSession, AProgramThatRenumbersItselfGoesOnBehindTheStatement) {
  Job j;
  ASSERT_TRUE(j.ok()) << j.raw();
  j.enter({"100 PRINT 1 \\ RENUMBB \\ PRINT 2", "110 PRINT 3"});
  const std::string out = renumber(j, "RUN", {"", "", "", ""});
  EXPECT_NE(out.find(" 2 \n 3 \n"), std::string::npos) << out;
  EXPECT_EQ(out.find(kStart, out.find(kStep)), std::string::npos) << out;
  EXPECT_EQ(j.list(), "00010 PRINT 1 \\ RENUMBB \\ PRINT 2\n00020 PRINT 3\n");
}

TEST(RenumberSession, ALabelledLineIsAnUnNumberedLineBothWaysRefuse) {
  Job j;
  ASSERT_TRUE(j.ok()) << j.raw();
  j.enter({"10 GOTO @LOOP", "@LOOP PRINT 1"});
  for (const char* command : {"RENUM", "RENUMBB"})
    EXPECT_NE(j.type(command).find("Can't renumber code with un-numbered lines.\n"), std::string::npos)
        << command << j.raw();
  EXPECT_EQ(j.list(), "00010 GOTO @LOOP\n@LOOP PRINT 1\n");
}

TEST(RenumberSession, ARangeThatWouldPassAnotherLineIsRefused) {
  Job j;
  ASSERT_TRUE(j.ok()) << j.raw();
  j.enter({"10 PRINT 1", "20 PRINT 2", "100 PRINT 3", "110 PRINT 4", "120 GOTO 10"});
  const std::string out = renumber(j, "RENUM", {"100", "120", "15", "10"});
  EXPECT_NE(out.find("Line number overlap. No renumbering\n\n"), std::string::npos) << out;
  EXPECT_EQ(j.list(), "00010 PRINT 1\n00020 PRINT 2\n00100 PRINT 3\n00110 PRINT 4\n00120 GOTO 00010\n");
}

TEST(RenumberSession, RangeQuestionsRefuseRangesWithoutLines) {
  Job j;
  ASSERT_TRUE(j.ok()) << j.raw();
  EXPECT_NE(j.type("RENUM").find("No lines to renumber\n"), std::string::npos) << j.raw();
  j.enter({"10 PRINT 1", "20 PRINT 2"});
  j.type("RENUM", kStart);
  // A start that no line reaches.
  j.type("30", kEnd);
  EXPECT_NE(j.type("").find("No lines within the specified range\n"), std::string::npos) << j.raw();
  j.type("RENUM", kStart);
  j.type("20", kEnd);
  EXPECT_NE(j.type("10").find("Start line no. > end line no.\n"), std::string::npos) << j.raw();
  EXPECT_EQ(j.list(), "00010 PRINT 1\n00020 PRINT 2\n");
}

TEST(RenumberSession, UndefReportsEveryMissingLineUnderOneHeader) {
  Job j;
  ASSERT_TRUE(j.ok()) << j.raw();
  j.enter({"10 GOTO 500", "20 GOSUB 600", "30 END"});
  const std::string out = j.type("UNDEF");
  EXPECT_NE(out.find("Undefined Line Numbers:\nLine No.    Referenced at\n   00500     00010\n   00600     00020\n"),
            std::string::npos)
      << out;
}

TEST(RenumberSession, DupCopiesTheRangeBehindTheLineGiven) {
  Job j;
  ASSERT_TRUE(j.ok()) << j.raw();
  j.enter({"10 PRINT 1", "20 PRINT 2", "30 PRINT 3", "100 END"});
  j.type("DUP", "Start line of range .............. : ");
  j.type("10", "End line of range ................ : ");
  j.type("30", "Enter location to insert after ... : ");
  EXPECT_NE(j.type("100").find("  3 lines duplicated\n"), std::string::npos) << j.raw();
  EXPECT_EQ(j.list(), "00010 PRINT 1\n00020 PRINT 2\n00030 PRINT 3\n00100 END\n      PRINT 1\n      PRINT 2\n      PRINT 3\n");
  j.type("DUP", "Start line of range .............. : ");
  j.type("10", "End line of range ................ : ");
  j.type("20", "Enter location to insert after ... : ");
  EXPECT_NE(j.type("77").find("Could not find line.\n"), std::string::npos) << j.raw();
}

TEST(RenumberSession, RnamAsksBeforeAConversionAndRenames) {
  Job j;
  ASSERT_TRUE(j.ok()) << j.raw();
  j.enter({"10 A=5 \\ PRINT A", "20 PRINT \"A\";A \\ REM A", "RUN"});
  j.type("RNAM", "Old name : ");
  j.type("a", "New name : ");
  j.type("b$", "Convert to a string [Y/N] ? : ");
  j.type("maybe", "Convert to a string [Y/N] ? : ");
  j.type("N");
  EXPECT_EQ(j.list(), "00010 LET A=5 \\ PRINT A\n00020 PRINT \"A\";A \\ REM A\n");
  j.type("RNAM", "Old name : ");
  j.type("A", "New name : ");
  j.type("B$", "Convert to a string [Y/N] ? : ");
  j.type("y");
  EXPECT_EQ(j.list(), "00010 LET B$=5 \\ PRINT B$\n00020 PRINT \"A\";B$ \\ REM A\n");
  EXPECT_TRUE(j.files("REN").empty());
}

TEST(RenumberSession, RnamRenamesTheVariableWithItsValue) {
  Job j;
  ASSERT_TRUE(j.ok()) << j.raw();
  j.enter({"10 A=5 \\ PRINT A", "20 GOTO @A", "RUN"});
  j.type("RNAM", "Old name : ");
  j.type("A", "New name : ");
  j.type("TOTAL");
  // The label of the same name is no variable. The line of the run's error
  // (the GOTO to no such label) lists in the run_err attribute, reverse when
  // the terminal definition names none.
  EXPECT_EQ(j.list(), "00010 LET TOTAL=5 \\ PRINT TOTAL\n\x1b[0;7m00020 GOTO    @A\x1b[0m\n");
  EXPECT_NE(j.type("PRINT TOTAL").find(" 5 \n"), std::string::npos) << j.raw();
  EXPECT_TRUE(j.files("REN").empty());
}

// The question follows the suffix of the new name, or the old name's when
// the new one has none; N ends the tool before the names are looked at.
TEST(RenumberSession, RnamAsksTheConversionTheSuffixesName) {
  Job j;
  ASSERT_TRUE(j.ok()) << j.raw();
  const std::vector<std::vector<std::string>> cases = {
      {"N%", "M#", "Convert to a 6 byte numeric [Y/N] ? : "},
      {"N", "M%", "Convert to a 2 byte numeric [Y/N] ? : "},
      {"N$", "M|", "Convert to a 8 byte numeric [Y/N] ? : "},
      {"N%", "M", "Convert to a 4 byte numeric [Y/N] ? : "},
  };
  for (const auto& c : cases) {
    j.type("RNAM", "Old name : ");
    j.type(c[0], "New name : ");
    const std::string asked = j.type(c[1], c[2].c_str());
    EXPECT_NE(asked.find(c[2]), std::string::npos) << c[0] << " " << c[1] << ": " << asked;
    j.type("n");
  }
}

TEST(RenumberSession, RnamRefusesNamesItCannotUse) {
  Job j;
  ASSERT_TRUE(j.ok()) << j.raw();
  j.enter({"10 A=5 \\ B=6", "RUN"});
  const std::vector<std::pair<std::string, const char*>> cases = {
      {"1X", "Illegal character(s) in name\n\n"},
      {"A-B", "Illegal character(s) in name\n\n"},
      {"B", "New name already exists\n\n"},
      {"PRINT", "Reserved word cannot be used\n\n"},
  };
  for (const auto& [name, message] : cases) {
    j.type("RNAM", "Old name : ");
    j.type("A", "New name : ");
    EXPECT_NE(j.type(name).find(message), std::string::npos) << name << j.raw();
  }
  j.type("RNAM", "Old name : ");
  j.type("Q", "New name : ");
  EXPECT_NE(j.type("R").find("Old name not found\n\n"), std::string::npos) << j.raw();
  EXPECT_EQ(j.list(), "00010 LET A=5 \\ B=6\n");
}

TEST(RenumberSession, WithoutTheUtilitiesTheProgramAndCommonStayAsTheyWere) {
  // The library is a directory without the utilities.
  Job j(Env{{"BBLIB", "{dir}/."}});
  ASSERT_TRUE(j.ok()) << j.raw();
  j.enter({"100 GOTO 110", "110 A=1"});
  renumber(j, "RENUMBB", {"", "", "", ""});
  EXPECT_NE(j.raw().find("Cannot access RENUM utility - check BBLIB\r\n\r"), std::string::npos) << j.raw();
  j.type("RUN");
  j.type("RNAM", "Old name : ");
  j.type("A", "New name : ");
  j.type("B");
  EXPECT_NE(j.raw().find("Cannot access RNAM utility - check BBLIB\r\n\r"), std::string::npos) << j.raw();
  EXPECT_EQ(j.list(), "00100 GOTO 00110\n00110 LET A=1\n");
  EXPECT_TRUE(j.files("REN").empty());
  const std::string common = j.type("DIM C$(512) \\ BLOCK READ C$ \\ PRINT \"AT\";POS(C$,\"_R\",1)");
  EXPECT_NE(common.find("AT 0 \n"), std::string::npos) << common;
}

TEST(RenumberSession, ARefusedInspectionRingsTheBellForEveryTool) {
  Job j(Env{{"BBDEBUG", "N"}});
  ASSERT_TRUE(j.ok()) << j.raw();
  for (const char* tool : {"RENUM", "RENUMBB", "UNDEF", "DUP", "RNAM", "LSTRIP"}) {
    const std::string out = j.type(tool);
    EXPECT_NE(out.find("\aWhat?\n"), std::string::npos) << tool << ": " << out;
  }
}

TEST(RenumberSession, LstripKeepsTheNumbersOfJumpTargetsOnly) {
  Job j;
  ASSERT_TRUE(j.ok()) << j.raw();
  j.enter({"10 PRINT 1", "20 GOTO 40", "30 PRINT 3", "40 END"});
  j.type("LSTRIP");
  EXPECT_EQ(j.list(), "      PRINT 1\n      GOTO 00040\n      PRINT 3\n00040 END\n");
  EXPECT_NE(j.type("RUN").find(" 1 \n"), std::string::npos) << j.raw();
}

// A job that may not write its directory cannot make the work file: error
// 9190, and the program and the directory are as they were.
TEST(RenumberSession, AWorkFileThatCannotBeMadeIsError9190) {
  qrt_test::SessionOptions o;
  o.cwd = "ro";
  o.unprivileged = true;
  o.before_start = [](const fs::path& dir) {
    fs::create_directories(dir / "ro");
    ::chmod((dir / "ro").c_str(), 0555);
  };
  qrt_test::PtySession s(std::move(o));
  ASSERT_TRUE(s.start() && s.wait_prompt()) << s.raw();
  s.type_line("10 PRINT 1");
  ASSERT_TRUE(s.wait_prompt());
  s.type_line("RENUMBB");
  for (const char* question : {kStart, kEnd, kNew, kStep}) {
    ASSERT_TRUE(s.wait_for(question)) << s.raw();
    s.type_line("");
  }
  ASSERT_TRUE(s.wait_for("Work file cannot be created")) << s.raw();
  ASSERT_TRUE(s.wait_prompt());
  s.type_line("LIST");
  EXPECT_TRUE(s.wait_for("00010 PRINT 1")) << s.raw();
  EXPECT_TRUE(fs::is_empty(s.dir() / "ro"));
  s.signal(SIGTERM);
  s.wait_exit();
}

// A job that ends while its utility runs leaves no work file: here the
// utility is a program of the test's that waits at an INPUT, and the job is
// terminated there.
TEST(RenumberSession, AJobEndedInsideTheUtilityLeavesNoWorkFile) {
  qrt_test::SessionOptions o;
  o.before_start = [](const fs::path& dir) { fs::remove(dir / "lib" / "renum"); };
  qrt_test::PtySession s(std::move(o));
  ASSERT_TRUE(s.start() && s.wait_prompt()) << s.raw();
  for (const char* line : {"10 INPUT \"WAITING\",X$", "SAVE \"lib/renum\"", "NEW", "10 PRINT 1", "20 PRINT 2"}) {
    s.type_line(line);
    ASSERT_TRUE(s.wait_prompt()) << line << "\n" << s.raw();
  }
  s.type_line("RENUMBB");
  for (const char* question : {kStart, kEnd, kNew, kStep}) {
    ASSERT_TRUE(s.wait_for(question)) << s.raw();
    s.type_line("");
  }
  ASSERT_TRUE(s.wait_for("WAITING")) << s.raw();
  auto work_files = [&] {
    int n = 0;
    for (const auto& e : fs::directory_iterator(s.dir())) n += e.path().filename().string().rfind("REN", 0) == 0;
    return n;
  };
  EXPECT_EQ(work_files(), 1);
  s.signal(SIGTERM);
  s.wait_exit();
  EXPECT_EQ(work_files(), 0);
}

TEST(RenumberSession, LstripWithoutARelistFileLeavesTheProgram) {
  Job j(Env{{"BBTMP", "{dir}/missing"}});
  ASSERT_TRUE(j.ok()) << j.raw();
  j.enter({"10 PRINT 1", "20 END"});
  EXPECT_NE(j.type("LSTRIP").find("RELIST failed.\n"), std::string::npos) << j.raw();
  EXPECT_EQ(j.list(), "00010 PRINT 1\n00020 END\n");
}

}  // namespace
