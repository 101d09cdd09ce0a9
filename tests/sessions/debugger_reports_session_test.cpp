// The debugger's commands and reports on a real job (24 rows): where a
// stopped program stands, ON IKEY and ON ERR suppressed and active again,
// new-list mode, string dumps, variables, channels, the paging of long
// reports, the debug report and its file, switching the debugger on, and
// the trace action of CHAIN, SWAP and RETURN.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/prompt_job.h"
#include "support/pty_session.h"
#include "support/scratch_files.h"

using qrt_test::PromptJob;
using qrt_test::PtySession;
using qrt_test::read_file;
using qrt_test::SessionEnv;
using qrt_test::SessionOptions;

namespace {

TEST(DebuggerReports, WhereNamesTheStoppedLineOrImmediateMode) {
  PromptJob job(SessionEnv{{"BBDEBUG", "Y"}});
  ASSERT_TRUE(job.ok()) << job.raw();
  EXPECT_EQ(job.type("$W"), "\nImmediate Mode.\n");
  for (const char* l : {"10 PRINT \"ONE\"", "20 PRINT \"TWO\"", "30 PRINT \"THREE\""}) ASSERT_EQ(job.type(l), "");
  EXPECT_EQ(job.type("$BREAK 30"), "");
  ASSERT_NE(job.type("RUN").find("Break Point at 00030"), std::string::npos);
  const std::string w = job.type("$W");
  // rfind(text, 0) == 0 holds only if the reply starts with text. The program name that follows is
  // left open, and so is the rest of the reply. The other tests use the same form.
  EXPECT_EQ(w.rfind("\nAt line 00030 (Physical line 3) in Program ", 0), 0u) << w;
  // Stored in a program it lists back as a remark with its text.
  EXPECT_EQ(job.type("40 $W"), "");
  EXPECT_NE(job.type("LIST 40").find("00040 REM $W"), std::string::npos);
}

// Each report command stored in a program lists back as a text that,
// typed again, stores the same line.
TEST(DebuggerReports, StoredCommandsListBackAndEnterAgain) {
  PromptJob job(SessionEnv{{"BBDEBUG", "Y"}});
  ASSERT_TRUE(job.ok()) << job.raw();
  const char* typed[] = {"10 $VAR", "20 $DEBUG 5", "30 $T 2", "40 $M 3", "50 SIZE", "60 $HEX \"AB\" 2",
                         "70 $?", "80 $UNI", "90 $F", "100 $STACKS", "110 $G", "120 $Q", "130 $C", "140 $P", "150 $D"};
  for (const char* l : typed) ASSERT_EQ(job.type(l), "") << l;
  const std::string listed = job.type("LIST");
  for (const char* text : {"00010 REM $VAR\n", "00020 REM $DEBUG 5\n", "00050 SIZE\n", "00060 REM $HEX \"AB\" 2\n",
                           "00080 REM $UNI\n", "00150 REM $D\n"})
    EXPECT_NE(listed.find(text), std::string::npos) << text << listed;
  // Takes the listing apart line by line and types each line back under its own number, so it must
  // replace the stored line and not add one. For a last line without a newline, nl is npos: substr
  // then takes all that is left, and at moves to the end of the listing, which ends the loop.
  std::size_t at = 0;
  while (at < listed.size()) {
    const std::size_t nl = listed.find('\n', at);
    const std::string line = listed.substr(at, nl - at);
    if (!line.empty()) {
      ASSERT_EQ(job.type(line), "") << line;
    }
    at = nl == std::string::npos ? listed.size() : nl + 1;
  }
  // The two listings are compared whole, so an operand lost on the way back in, such as the 5 of
  // $DEBUG 5, makes them differ.
  EXPECT_EQ(job.type("LIST"), listed);
}

TEST(DebuggerReports, EveryRunStopsAgainAtTheBreakPoint) {
  PromptJob job(SessionEnv{{"BBDEBUG", "Y"}});
  ASSERT_TRUE(job.ok()) << job.raw();
  for (const char* l : {"10 PRINT \"A\"", "20 PRINT \"B\""}) ASSERT_EQ(job.type(l), "");
  EXPECT_EQ(job.type("$BREAK 10"), "");
  // RUN forgets the line the trace last stopped at.
  EXPECT_NE(job.type("RUN").find("Break Point at 00010"), std::string::npos);
  EXPECT_NE(job.type("RUN").find("Break Point at 00010"), std::string::npos);
}

TEST(DebuggerReports, SuppressedOnErrIsNotTaken) {
  PromptJob job(SessionEnv{{"BBDEBUG", "Y"}});
  ASSERT_TRUE(job.ok()) << job.raw();
  for (const char* l : {"10 ON ERR GOTO 100", "20 X=1/0", "30 STOP", "100 PRINT \"TRAPPED\""})
    ASSERT_EQ(job.type(l), "");
  // $E is a switch without an operand: the first one suppresses ON ERR, the next one makes it
  // active again, and each names the new state. The stored program stays the same for both runs.
  EXPECT_EQ(job.type("$E"), "\nON ERR now suppressed.\n");
  const std::string off = job.type("RUN");
  EXPECT_EQ(off.find("TRAPPED"), std::string::npos) << off;
  EXPECT_EQ(job.type("$E"), "\nON ERR now active.\n");
  const std::string on = job.type("RUN");
  EXPECT_NE(on.find("TRAPPED"), std::string::npos) << on;
}

// (The new-list prompt is set to the plain one that the job driver waits for.)
TEST(DebuggerReports, NewListModeTogglesTheSetting) {
  PromptJob job(SessionEnv{{"BBDEBUG", "Y"}, {"BBPROMPTP", "* "}});
  ASSERT_TRUE(job.ok()) << job.raw();
  ASSERT_EQ(job.type("10 PRINT 1"), "");
  // The same $BREAK 10 is typed in three states: accepted with no reply, refused after the first
  // $L, and accepted again after the second. This shows that $L toggles the mode and that the
  // refusal does not outlast it.
  EXPECT_EQ(job.type("$BREAK 10"), "");
  EXPECT_EQ(job.type("$L"), "");
  // $B is one of the commands new-list mode refuses.
  EXPECT_EQ(job.type("$BREAK 10"), "$B not supported in physical line mode.\nUse $DEBUG to set a break point.\n");
  EXPECT_EQ(job.type("$L"), "");
  EXPECT_EQ(job.type("$BREAK 10"), "");
}

// A job at its prompt whose running program is interrupted.
class DebuggerIkey : public ::testing::Test {
 protected:
  void SetUp() override {
    SessionOptions o;
    o.env = {{"BBDEBUG", "Y"}};
    s_ = std::make_unique<PtySession>(o);
    ASSERT_TRUE(s_->start() && s_->wait_for("Help") && s_->wait_prompt()) << s_->raw();
    for (const char* l : {"10 ON IKEY GOTO 100", "20 PRINT \"LOOPING\"", "30 GOTO 30", "100 PRINT \"IKEY TAKEN\""}) {
      s_->type_line(l);
      ASSERT_TRUE(s_->wait_prompt());
    }
  }
  void TearDown() override {
    s_->signal(SIGTERM);
    s_->wait_exit();
  }
  // Types line and gives back what came before the next prompt.
  std::string type(const std::string& line) {
    // The length is taken before the line is sent, so the text given back begins with the echo of
    // the typed line. Callers therefore search in it and do not compare it whole.
    const std::size_t from = s_->folded().size();
    s_->type_line(line);
    EXPECT_TRUE(s_->wait_prompt());
    return s_->folded().substr(from);
  }
  // Runs the program, interrupts it once it loops and gives back its output.
  std::string run_and_interrupt() {
    const std::size_t from = s_->folded().size();
    s_->type_line("RUN");
    EXPECT_TRUE(s_->wait_for("LOOPING"));
    s_->signal(SIGINT);
    EXPECT_TRUE(s_->wait_prompt());
    return s_->folded().substr(from);
  }
  std::unique_ptr<PtySession> s_;
};

TEST_F(DebuggerIkey, SuppressedOnIkeyIsNotTakenUntilActiveAgain) {
  EXPECT_NE(type("$I").find("\nON IKEY now suppressed.\n"), std::string::npos);
  EXPECT_EQ(run_and_interrupt().find("IKEY TAKEN"), std::string::npos);
  EXPECT_NE(type("$I").find("\nON IKEY now active.\n"), std::string::npos);
  EXPECT_NE(run_and_interrupt().find("IKEY TAKEN"), std::string::npos);
}

// The rows of a dump (those that start with a 6-digit offset).
std::vector<std::string> dump_rows(const std::string& text) {
  // Splits the text at its newlines and keeps the rows that look like dump rows. A last piece
  // without a newline is still looked at before the loop ends, so a page that stops at a question
  // loses no row.
  std::vector<std::string> rows;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t nl = text.find('\n', at);
    const std::string row = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    // A dump row is six digits, three blanks and then data. The length is tested first because
    // compare throws when its start lies beyond the end of the string. The first non-digit must be
    // at index 6: "000001   48 65" passes, while "[00010]" fails at index 0.
    if (row.size() > 9 && row.compare(6, 3, "   ") == 0 && row.find_first_not_of("0123456789") == 6) rows.push_back(row);
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  return rows;
}

bool ends_with(const std::string& s, const std::string& tail) {
  // The length is compared first: with a tail longer than s the unsigned subtraction would wrap
  // around and compare would throw.
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(DebuggerReports, HexDumpRowsFollowTheBase) {
  PromptJob job(SessionEnv{{"BBDEBUG", "Y"}});
  ASSERT_TRUE(job.ok()) << job.raw();
  ASSERT_EQ(job.type("DIM A$(20)"), "");
  // 20 bytes, the sixth below 32.
  ASSERT_EQ(job.type("A$=\"Hello<1>World 12345678\""), "");
  const std::vector<std::string> two = dump_rows(job.type("$HEX A$ 2"));
  // Base 2 puts two bytes in a row, so 20 bytes give 10 rows and row i starts at offset 2i + 1.
  // Row 2 thus starts at 5 with the "o" and the byte 1, which the text column shows as a dot, and
  // row 9 starts at 19.
  ASSERT_EQ(two.size(), 10u);
  EXPECT_EQ(two[0], "000001   01001000 01100101    He");
  EXPECT_EQ(two[2], "000005   01101111 00000001    o.");
  EXPECT_EQ(two[9].substr(0, 9), "000019   ");
  const std::vector<std::string> ten = dump_rows(job.type("$HEX A$,10"));
  // Base 10 puts ten bytes in a row, so 20 bytes give two rows and the second starts at offset 11.
  // The base may follow a comma, as here, or a blank, as above.
  ASSERT_EQ(ten.size(), 2u);
  EXPECT_EQ(ten[0], "000001   072 101 108 108 111 001 087 111 114 108    Hello.Worl");
  EXPECT_EQ(ten[1].substr(0, 9), "000011   ");
  // A base that is none of 16, 10, 8 and 2 keeps the last one.
  EXPECT_EQ(dump_rows(job.type("$HEX A$ 7")), ten);
  const std::vector<std::string> sixteen = dump_rows(job.type("$H A$ 16"));
  // Base 16 puts sixteen bytes in a row: 20 = 16 + 4, so the second row starts at offset 17 and
  // holds only the codes of 5678.
  ASSERT_EQ(sixteen.size(), 2u);
  EXPECT_EQ(sixteen[0], "000001   48 65 6c 6c 6f 01 57 6f 72 6c 64 20 31 32 33 34    Hello.World 1234");
  // The row past the end is filled with blanks in both columns.
  EXPECT_EQ(sixteen[1].rfind("000017   35 36 37 38 ", 0), 0u) << sixteen[1];
  ASSERT_EQ(job.type("DIM B$(5)"), "");
  // B$ has been dimensioned but nothing was stored in it, so there are no bytes to dump and the
  // command prints nothing, not even a row of blanks.
  EXPECT_EQ(job.type("$HEX B$"), "");
  // Stored in a program it lists back as a remark with its text.
  ASSERT_EQ(job.type("50 $HEX A$ 2"), "");
  EXPECT_NE(job.type("LIST 50").find("00050 REM $HEX A$ 2"), std::string::npos);
}

TEST(DebuggerReports, VariablesWithInitShowTheUnassigned) {
  PromptJob job(SessionEnv{{"BBDEBUG", "Y"}, {"BBINIT", "Y"}});
  ASSERT_TRUE(job.ok()) << job.raw();
  // B gets its name from a stored line that never runs.
  ASSERT_EQ(job.type("10 B=1"), "");
  ASSERT_EQ(job.type("A=5"), "");
  ASSERT_EQ(job.type("DIM C(2,1)"), "");
  ASSERT_EQ(job.type("C(2,1)=7"), "");
  ASSERT_EQ(job.type("DIM S$(10)"), "");
  ASSERT_EQ(job.type("S$=\"ABC\""), "");
  const std::string v = job.type("$VAR");
  EXPECT_NE(v.find("\nNumeric Variables:\n\nB             UNASSIGNED            A             5                     \n"),
            std::string::npos)
      << v;
  // Subscripts count from 0, so DIM C(2,1) has 3 x 2 = 6 elements. They are listed with the last
  // subscript running fastest, and the stored 7 comes last.
  EXPECT_NE(v.find("\nNumeric Arrays:\n\nC [2,1]\n[0,0] = 0  [0,1] = 0  [1,0] = 0  [1,1] = 0  [2,0] = 0  [2,1] = 7  \n"),
            std::string::npos)
      << v;
  // The two numbers are the length in use and the dimensioned length: ABC takes 3 of the 10
  // characters.
  EXPECT_NE(v.find("\nStrings:\n\nS$                3    10 "), std::string::npos) << v;
  EXPECT_NE(job.type("$V").find("UNASSIGNED"), std::string::npos);
}

TEST(DebuggerReports, ChannelsShowModePositionAndTheParkedFlag) {
  // One descriptor for channels: opening the second parks the first.
  PromptJob job(SessionEnv{{"BBDEBUG", "Y"}, {"BBPHYSCHAN", "1"}});
  ASSERT_TRUE(job.ok()) << job.raw();
  for (const char* l : {"OPEN FILE(1,0),\"F1\"", "PRINT FILE(1),\"LINE\"", "OPEN FILE(2,0),\"F2\"",
                        "PRINT FILE(2),\"ABCDEFGH\""})
    ASSERT_EQ(job.type(l), "") << l;
  const std::string f = job.type("$F");
  EXPECT_EQ(f.rfind("\nChan  Mode    Gpos  Name................\n", 0), 0u) << f;
  // Gpos counts the line end that PRINT writes: LINE and its newline make 5 bytes, ABCDEFGH and
  // its newline make 9. The star after the mode marks the parked channel, which is channel 1
  // because channel 2 was opened last.
  EXPECT_NE(f.find("   1   0 *       5  :F1"), std::string::npos) << f;
  EXPECT_NE(f.find("   2   0         9  :F2"), std::string::npos) << f;
  // Channel 16, the terminal, is never listed.
  EXPECT_EQ(f.find("  16 "), std::string::npos) << f;
}

// A job with a 100-byte string, whose base-2 dump takes 50 rows.
class DebuggerPaging : public ::testing::Test {
 protected:
  void SetUp() override {
    SessionOptions o;
    o.env = {{"BBDEBUG", "Y"}};
    s_ = std::make_unique<PtySession>(o);
    ASSERT_TRUE(s_->start() && s_->wait_for("Help") && s_->wait_prompt()) << s_->raw();
    for (const char* l : {"DIM S$(100)", "S$=FILL$(100)"}) {
      s_->type_line(l);
      ASSERT_TRUE(s_->wait_prompt());
    }
  }
  void TearDown() override {
    s_->signal(SIGTERM);
    s_->wait_exit();
  }
  std::unique_ptr<PtySession> s_;
};

TEST_F(DebuggerPaging, MoreAfterTheTwentySecondRowYesGoesOnNoStops) {
  const std::size_t from = s_->folded().size();
  s_->type_line("$HEX S$ 2");
  ASSERT_TRUE(s_->wait_for("\nMORE (Y/N) ? ")) << s_->folded();
  const std::string first = s_->folded().substr(from);
  // On the 24-row screen 22 dump rows come before the question. At two bytes a row the 22nd starts
  // at offset 21 x 2 + 1 = 43.
  EXPECT_EQ(dump_rows(first).size(), 22u) << first;
  EXPECT_EQ(dump_rows(first).back().substr(0, 9), "000043   ");
  EXPECT_TRUE(ends_with(first, "\n\nMORE (Y/N) ? ")) << first;
  s_->type("y");
  ASSERT_TRUE(s_->wait_for("\nMORE (Y/N) ? ")) << s_->folded();
  // The second page starts where the first one ended, just behind its question, so the rows of the
  // first page are not counted again.
  const std::string second = s_->folded().substr(from + first.size());
  EXPECT_EQ(dump_rows(second).size(), 22u) << second;
  s_->type("n");
  ASSERT_TRUE(s_->wait_prompt());
  const std::string all = s_->folded().substr(from);
  // Two pages of 22 rows make 44. The n keeps the remaining 6 of the 50 rows from being written.
  EXPECT_EQ(dump_rows(all).size(), 44u) << all;
  // The next report counts its rows afresh.
  const std::size_t again = s_->folded().size();
  // In base 16 the 100 bytes take only 7 rows, so the question can appear here only if the rows of
  // the stopped report were still being counted.
  s_->type_line("$HEX S$ 16");
  ASSERT_TRUE(s_->wait_prompt());
  EXPECT_EQ(s_->folded().find("MORE", again), std::string::npos);
}

// A text wider than the screen takes a row for every screen width: seven
// channels whose lines take three rows each fill the page.
TEST(DebuggerReports, LongLinesCountARowForEveryScreenWidth) {
  SessionOptions o;
  o.env = {{"BBDEBUG", "Y"}};
  PtySession s(o);
  ASSERT_TRUE(s.start() && s.wait_for("Help") && s.wait_prompt()) << s.raw();
  for (int c = 1; c <= 7; ++c) {
    // Each file name has 152 characters: the F, the digit and 150 times x. Seven lines of three
    // rows make 21 rows, which with the heading bring up the question. Counted as one row each,
    // the seven lines would be far from filling the page.
    s.type_line("OPEN FILE(" + std::to_string(c) + ",0),\"F" + std::to_string(c) + std::string(150, 'x') + "\"");
    ASSERT_TRUE(s.wait_prompt()) << c;
  }
  const std::size_t from = s.folded().size();
  s.type_line("$F");
  ASSERT_TRUE(s.wait_for("\nMORE (Y/N) ? ")) << s.folded().substr(from);
  const std::string page = s.folded().substr(from);
  // Channel 7 is already on the page, so the question came after the last channel's line and not
  // in the middle of the list.
  EXPECT_NE(page.find("   7   0 "), std::string::npos) << page;
  s.type("n");
  EXPECT_TRUE(s.wait_prompt()) << s.folded().substr(from);
  s.signal(SIGTERM);
  s.wait_exit();
}

// Types line and answers every question of a long report (y to MORE, a key
// to the size pause) until the prompt; what came after the line.
std::string answer_report(PtySession& s, const std::string& line) {
  const std::size_t from = s.folded().size();
  s.type_line(line);
  // answered is the length of the output that has been dealt with. The wait looks only at output
  // longer than that. Without this the prompt that stood there before the line was typed would end
  // the wait at once, and a question already answered would be answered again.
  std::size_t answered = from;
  for (int turn = 0; turn < 40; ++turn) {
    std::string f;
    bool more = false, pause = false;
    // The lambda sets f, more and pause anew at each look, so after the wait they describe the
    // output that ended it. Neither flag set means that the text ends with the prompt and the
    // report is complete.
    const bool came = s.wait_until([&] {
      f = s.folded();
      if (f.size() <= answered) return false;
      more = ends_with(f, "\nMORE (Y/N) ? ");
      pause = ends_with(f, "Press any key for size display.\n");
      return more || pause || ends_with(f, "* ");
    });
    if (!came) return "no prompt: " + f.substr(from);
    if (!more && !pause) return f.substr(from);
    answered = f.size();
    s.type(more ? "y" : " ");
  }
  // At most 40 questions are answered, so a report that never ends cannot hang the test. This text
  // and the one for a missing prompt are returned in place of the report, so the caller's
  // expectations fail and print them.
  return "too many questions";
}

TEST(DebuggerReports, DebugReportOnTheTerminalMasksSecrets) {
  SessionOptions o;
  o.env = {{"BBDEBUG", "Y"}, {"BBKEY", "KEY1"}, {"BBDBPASSWORD", "hunter2"}, {"BBMYSECRET", "s3"},
           {"BBUSERPWD", "p4"}, {"BBPLAIN", "visible"}};
  // The query's relational log-on, in the installation's settings.
  o.before_start = [](const std::filesystem::path& dir) {
    // The file is opened for appending, so settings already in it stay. This value reaches the job
    // through the settings file while the others come through its environment, and the report must
    // mask both.
    std::ofstream(dir / "qrt.env", std::ios::app) << "QSQLRELA=DSN=sales;PWD=logon9\n";
  };
  PtySession s(o);
  ASSERT_TRUE(s.start() && s.wait_for("Help") && s.wait_prompt()) << s.raw();
  const std::string r = answer_report(s, "$P");
  EXPECT_NE(r.find("                 QRT Debug Report - "), std::string::npos) << r;
  EXPECT_NE(r.find("\nQRT Build date 15-Nov-12\n"), std::string::npos) << r;
  EXPECT_NE(r.find("\nQRT Environment Variables:\n"), std::string::npos) << r;
  EXPECT_NE(r.find("BBPLAIN=visible\n"), std::string::npos) << r;
  // The mask is the same eight stars whether the value has 2 characters or 20, so it does not give
  // away the length. BBPLAIN above shows that other variables are printed as they are.
  for (const char* name : {"BBKEY", "BBDBPASSWORD", "BBMYSECRET", "BBUSERPWD", "QSQLRELA"})
    EXPECT_NE(r.find(std::string(name) + "=********\n"), std::string::npos) << name << r;
  for (const char* value : {"KEY1", "hunter2", "s3\n", "p4", "logon9"}) EXPECT_EQ(r.find(value), std::string::npos) << value;
  EXPECT_NE(r.find("\nQRT in Immediate Mode.\n"), std::string::npos) << r;
  EXPECT_NE(r.find("\nOpen Channels:\n"), std::string::npos) << r;
  EXPECT_NE(r.find("Press any key for size display."), std::string::npos) << r;
  s.signal(SIGTERM);
  s.wait_exit();
}

TEST(DebuggerReports, NoAtTheFirstPageEndsTheWholeDebugReport) {
  SessionOptions o;
  o.env = {{"BBDEBUG", "Y"}};
  // The 25 extra variables alone make the environment list longer than the 22 rows of a page, so
  // the first question comes long before the later sections.
  for (int k = 0; k < 25; ++k) o.env.push_back({"BBFILLER" + std::to_string(k), "x"});
  PtySession s(o);
  ASSERT_TRUE(s.start() && s.wait_for("Help") && s.wait_prompt()) << s.raw();
  const std::size_t from = s.folded().size();
  s.type_line("$P");
  ASSERT_TRUE(s.wait_for("\nMORE (Y/N) ? ")) << s.folded();
  s.type("N");
  ASSERT_TRUE(s.wait_prompt());
  const std::string r = s.folded().substr(from);
  // Looks for a second MORE behind the first. An N that ended only the current section would let
  // the report go on to Open Channels and the size pause, which the next two lines rule out.
  EXPECT_EQ(r.find("MORE", r.find("MORE") + 1), std::string::npos) << r;
  EXPECT_EQ(r.find("Open Channels"), std::string::npos) << r;
  EXPECT_EQ(r.find("Press any key"), std::string::npos) << r;
  s.signal(SIGTERM);
  s.wait_exit();
}

// The report file of a program named LONGPROGRAM: its first 8 characters,
// as the job names its files (lower case by default).
class DebuggerReportFile : public ::testing::Test {
 protected:
  void start(SessionEnv env) {
    env.push_back({"BBDEBUG", "Y"});
    job_ = std::make_unique<PromptJob>(env);
    ASSERT_TRUE(job_->ok()) << job_->raw();
    for (const char* l : {"5 ON ERR GOTO 20", "10 PRINT \"ONE\"", "20 STOP", "SAVE \"LONGPROGRAM\"",
                          "LOAD \"LONGPROGRAM\""})
      ASSERT_EQ(job_->type(l), "") << l;
  }
  std::filesystem::path brk() const { return job_->dir() / "longprog.brk"; }
  static int reports(const std::string& text) {
    int n = 0;
    for (std::size_t at = text.find("QRT Debug Report - "); at != std::string::npos;
         at = text.find("QRT Debug Report - ", at + 1))
      ++n;
    return n;
  }
  std::unique_ptr<PromptJob> job_;
};

TEST_F(DebuggerReportFile, TwoDumpsAppendTwoReports) {
  start({{"BBSECRETWORD", "xyzzy"}});
  ASSERT_NE(job_->type("RUN").find("STOP at"), std::string::npos);
  EXPECT_EQ(job_->type("$D"), "");
  ASSERT_EQ(job_->type("$E"), "\nON ERR now suppressed.\n");
  EXPECT_EQ(job_->type("$D"), "");
  const std::string text = read_file(brk());
  EXPECT_EQ(reports(text), 2) << text;
  // The last heading marks where the second report starts. The ON ERR state from before $E must
  // stand ahead of it and the suppressed state behind it, which shows that the second $D appended
  // and left the first report as it was.
  const std::size_t second = text.rfind("QRT Debug Report - ");
  EXPECT_LT(text.find("On ERROR:           Defined At 00020\n"), second) << text;
  EXPECT_NE(text.find("On ERROR:           SUPPRESSED.\n", second), std::string::npos) << text;
  EXPECT_NE(text.find("\n\nProgram:            longprogram\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Line No.:           00020\n"), std::string::npos) << text;
  EXPECT_NE(text.find("On IKEY:            Not Defined.\n"), std::string::npos) << text;
  EXPECT_NE(text.find("BBSECRETWORD=********\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("xyzzy"), std::string::npos);
  // Into a file nothing is paged: the table report is there in full.
  EXPECT_EQ(text.find("MORE"), std::string::npos);
  EXPECT_NE(text.find("STRING DATA"), std::string::npos) << text;
  EXPECT_NE(text.find("Total Usage: "), std::string::npos) << text;
}

TEST_F(DebuggerReportFile, WithDelbrkOnlyTheLastReportStays) {
  start({{"BBDELBRK", "Y"}});
  EXPECT_EQ(job_->type("$D"), "");
  EXPECT_EQ(job_->type("$D"), "");
  EXPECT_EQ(reports(read_file(brk())), 1);
}

TEST_F(DebuggerReportFile, ASymlinkInItsPlaceIsNotFollowed) {
  start({});
  const std::filesystem::path target = job_->dir() / "elsewhere";
  { std::ofstream(target) << "kept\n"; }
  // The link has the very name under which $D writes its report. The message shows that the open
  // was refused, and the unchanged text of the target shows that nothing was written through the
  // link.
  std::filesystem::create_symlink(target, brk());
  EXPECT_EQ(job_->type("$D"), "\nDebug report file cannot be opened\n");
  EXPECT_EQ(read_file(target), "kept\n");
}

TEST(DebuggerSwitch, DebugCodeSwitchesTheDebuggerOn) {
  // Without BBDEBUG a typed program line needs the debugger on.
  PromptJob job(SessionEnv{{"BBDEBUG", "N"}, {"BBDEBUGCODE", "4711"}});
  ASSERT_TRUE(job.ok()) << job.raw();
  EXPECT_NE(job.type("10 PRINT 1").find("what?"), std::string::npos);
  // A wrong number gets no message, and neither does $DEBUG without one. That the debugger stayed
  // off shows only in the program line, which is still refused.
  EXPECT_EQ(job.type("$DEBUG 4712"), "");
  EXPECT_NE(job.type("10 PRINT 1").find("what?"), std::string::npos);
  EXPECT_EQ(job.type("$DEBUG"), "");
  EXPECT_NE(job.type("10 PRINT 1").find("what?"), std::string::npos);
  // On, the debugger shows its function-key row at every prompt.
  EXPECT_NE(job.type("$DEBUG 4700+11").find("F1 FIND"), std::string::npos);
  const std::string line = job.type("10 PRINT 1");
  EXPECT_EQ(line.find("what?"), std::string::npos) << line;
  EXPECT_NE(line.find("F1 FIND"), std::string::npos) << line;
}

TEST(DebuggerSwitch, WithoutACodeNoNumberSwitchesItOn) {
  PromptJob job(SessionEnv{{"BBDEBUG", "N"}});
  ASSERT_TRUE(job.ok()) << job.raw();
  // The 0 must fail as well: a code that was never set does not count as the code 0.
  for (const char* code : {"$DEBUG", "$DEBUG 0", "$DEBUG 4711"}) {
    EXPECT_EQ(job.type(code), "");
    EXPECT_NE(job.type("10 PRINT 1").find("what?"), std::string::npos) << code;
  }
}

// Programs A and B in the job's directory; A CHAINs or SWAPs to B.
class DebuggerTraceAction : public ::testing::Test {
 protected:
  void SetUp() override {
    job_ = std::make_unique<PromptJob>(SessionEnv{{"BBDEBUG", "Y"}});
    ASSERT_TRUE(job_->ok()) << job_->raw();
    for (const char* l : {"10 PRINT \"IN B\"", "20 END", "SAVE \"progb\"", "NEW"}) ASSERT_EQ(job_->type(l), "") << l;
  }
  std::unique_ptr<PromptJob> job_;
};

TEST_F(DebuggerTraceAction, ChainStopsAndConGoesOnInTheNewProgram) {
  for (const char* l : {"10 PRINT \"IN A\"", "20 CHAIN \"progb\"", "30 PRINT \"NOT HERE\""})
    ASSERT_EQ(job_->type(l), "") << l;
  EXPECT_EQ(job_->type("$TRACE 1"), "");
  EXPECT_EQ(job_->type("RUN").rfind("IN A\n\nCHAIN to prog: progb\n", 0), 0u);
  const std::string con = job_->type("CON");
  EXPECT_EQ(con.rfind("IN B\n", 0), 0u) << con;
  EXPECT_EQ(con.find("NOT HERE"), std::string::npos) << con;
  // Without a trace level the CHAIN goes straight on.
  EXPECT_EQ(job_->type("$TRACE"), "");
  // After the CHAIN the workspace holds progb, so the calling program is typed in again after NEW.
  EXPECT_EQ(job_->type("NEW"), "");
  for (const char* l : {"10 PRINT \"IN A\"", "20 CHAIN \"progb\""}) ASSERT_EQ(job_->type(l), "") << l;
  EXPECT_EQ(job_->type("RUN").rfind("IN A\nIN B\n", 0), 0u);
}

TEST_F(DebuggerTraceAction, SwapAndReturnStopAndConGoesOn) {
  for (const char* l : {"10 PRINT \"IN A\"", "20 SWAP \"progb\"", "30 PRINT \"BACK IN A\""})
    ASSERT_EQ(job_->type(l), "") << l;
  EXPECT_EQ(job_->type("$T 1"), "");
  EXPECT_EQ(job_->type("RUN").rfind("IN A\n\nSWAP to prog: progb\n", 0), 0u);
  const std::string in_b = job_->type("CON");
  EXPECT_EQ(in_b.rfind("IN B\n", 0), 0u) << in_b;
  EXPECT_NE(in_b.find("\nRETURN to prog: "), std::string::npos) << in_b;
  EXPECT_EQ(in_b.find("BACK IN A"), std::string::npos) << in_b;
  EXPECT_EQ(job_->type("CON").rfind("BACK IN A\n", 0), 0u);
}

TEST(DebuggerReports, StacksCodeListingAndTables) {
  PromptJob job(SessionEnv{{"BBDEBUG", "Y"}});
  ASSERT_TRUE(job.ok()) << job.raw();
  for (const char* l : {"10 FOR I=1 TO 3", "20 GOSUB 100", "30 NEXT I", "100 STOP", "110 RETURN"})
    ASSERT_EQ(job.type(l), "") << l;
  ASSERT_NE(job.type("RUN").find("STOP at 00100"), std::string::npos);
  const std::string stacks = job.type("$STACKS");
  EXPECT_NE(stacks.find("\nFOR/NEXT stack:\nIndex Var.   FOR at            NEXT at                Value      From        To\n"
                        "I            00010             -                          1         1         3\n"),
            std::string::npos)
      << stacks;
  EXPECT_NE(stacks.find("\nGOSUB/RETURN stack:\n00020           \n"), std::string::npos) << stacks;
  // $UNI lists back from its operands.
  ASSERT_EQ(job.type("200 $UNI 10,20"), "");
  EXPECT_NE(job.type("LIST 200").find("00200 REM $UNI 00010,00020"), std::string::npos);
  const std::size_t before = job.raw().size();
  job.type("SIZE");
  const std::string size = job.raw().substr(before);
  EXPECT_NE(size.find("  Table                     Size      Used      Free"), std::string::npos) << size;
  EXPECT_NE(size.find("STRING DATA"), std::string::npos) << size;
  EXPECT_NE(size.find("Total Usage:   "), std::string::npos) << size;
}

TEST(DebuggerReports, UniListsTheCodeOfALineRange) {
  SessionOptions o;
  o.env = {{"BBDEBUG", "Y"}};
  PtySession s(o);
  ASSERT_TRUE(s.start() && s.wait_for("Help") && s.wait_prompt()) << s.raw();
  for (const char* l : {"10 A=1", "20 B=2", "30 C=3"}) {
    s.type_line(l);
    ASSERT_TRUE(s.wait_prompt()) << l;
  }
  const std::size_t from = s.folded().size();
  // The listing's "*** LINE" headings hold the prompt's "* ": wait for the
  // last line's code, then for the prompt after it.
  s.type_line("$UNI 10,20");
  ASSERT_TRUE(s.wait_for("*** LINE 20\n") && s.wait_for("LEND") && s.wait_for("\n* ")) << s.folded();
  const std::string code = s.folded().substr(from);
  EXPECT_NE(code.find("*** LINE 10\nLET A=1\n"), std::string::npos) << code;
  EXPECT_EQ(code.find("*** LINE 30"), std::string::npos) << code;
  s.signal(SIGTERM);
  s.wait_exit();
}

TEST(DebuggerReports, SizePlacesTheMemorySummaryBesideTheTables) {
  SessionOptions o;
  o.env = {{"BBDEBUG", "Y"}};
  PtySession s(o);
  ASSERT_TRUE(s.start() && s.wait_for("Help") && s.wait_prompt()) << s.raw();
  s.type_line("SIZE");
  ASSERT_TRUE(s.wait_for("Total Usage:") && s.wait_prompt()) << s.folded();
  // The summary stands to the right of the tables, so its place can be checked only on a model of
  // the screen and not in the stream of text.
  const qrt_test::ScreenModel screen = s.screen();
  // Rows and columns count from 0. Without a length substr runs to the end of the row, so nothing
  // may follow the text. Rows 13 and 17 compare 13 characters only, the label without the amount
  // behind it.
  EXPECT_EQ(screen.row(6).substr(55), "Swap Levels.") << screen.text();
  EXPECT_EQ(screen.row(7).substr(57), "on disk   :   0") << screen.text();
  EXPECT_EQ(screen.row(8).substr(57), "in memory :   1") << screen.text();
  EXPECT_EQ(screen.row(13).substr(55, 13), "Allocated  : ") << screen.text();
  EXPECT_EQ(screen.row(17).substr(55, 13), "Total Usage: ") << screen.text();
  s.signal(SIGTERM);
  s.wait_exit();
}

// The stack report ends with the SWAP stack: a line a program level, the
// current level's program last; the status screen shows it too.
TEST(DebuggerReports, StacksShowEveryProgramLevel) {
  PromptJob job(SessionEnv{{"BBDEBUG", "Y"}});
  ASSERT_TRUE(job.ok()) << job.raw();
  for (const char* l : {"10 PRINT \"IN B\"", "20 STOP", "30 END", "SAVE \"progb\"", "NEW", "10 SWAP \"progb\"",
                        "20 END", "SAVE \"proga\"", "LOAD \"proga\""})
    ASSERT_EQ(job.type(l), "") << l;
  ASSERT_NE(job.type("RUN").find("STOP at 00020"), std::string::npos) << job.raw();
  // The text begins with the GOSUB heading and no entry under it, so it also fixes that the SWAP
  // stack follows directly and that the current level has no open GOSUB.
  const std::string two = "\nGOSUB/RETURN stack:\n\nSWAP stack:\n 0)  Program: proga\n 1)  Program: progb\n";
  const std::string stacks = job.type("$STACKS");
  EXPECT_NE(stacks.find(two), std::string::npos) << stacks;
  const std::size_t before = job.raw().size();
  job.type("$G");
  const std::string g = qrt_test::fold_crlf(job.raw().substr(before));
  EXPECT_NE(g.find(two), std::string::npos) << g;
  // CON runs progb's END, which returns to proga, and proga then ends too. Level 0 is still proga
  // in the report that follows.
  job.type("CON");
  EXPECT_NE(job.type("$STACKS").find("\nSWAP stack:\n 0)  Program: proga\n"), std::string::npos);
}

// The workspace report's Used column of the fixed tables: the channels in
// use (channel 16 always), the help memory (2 bytes with no help read), the
// frozen channel tables, the window store's fill.
TEST(DebuggerReports, SizeShowsWhatTheFixedTablesHoldInUse) {
  SessionOptions o;
  o.windows = true;
  o.env = {{"BBDEBUG", "Y"}, {"BBREPREORGS", "Y"}};
  PtySession s(o);
  ASSERT_TRUE(s.start() && s.wait_for("Help") && s.wait_prompt()) << s.raw();
  std::ofstream(s.dir() / "F1") << "x";
  // Each row's size and used columns, by the row's name.
  auto used = [&](const std::string& line) {
    const std::size_t from = s.folded().size();
    s.type_line(line);
    EXPECT_TRUE(s.wait_for("STRING DATA") && s.wait_prompt()) << s.folded();
    const std::string report = s.folded().substr(from);
    std::map<std::string, std::pair<long, long>> rows;
    std::istringstream in(report);
    for (std::string row; std::getline(in, row);) {
      // A table row starts with a blank, has its name in the 21 columns from column 1 and its
      // numbers from column 22. HELP MEMORY (BBHTEXT) fills the name column exactly. The heading
      // row has the same shape but is passed over, because sscanf finds no number in it.
      if (row.size() < 42 || row[0] != ' ') continue;
      const std::string name = row.substr(1, 21);
      long size = 0, in_use = 0;
      if (std::sscanf(row.c_str() + 22, "%ld %ld", &size, &in_use) == 2)
        rows[name.substr(0, name.find_last_not_of(' ') + 1)] = {size, in_use};
    }
    return rows;
  };
  auto before = used("SIZE");
  // operator[] yields 0 for a name that is not in the map, so the names here must match the
  // report's text to the letter. A misspelt one would look like a table with nothing in use.
  EXPECT_EQ(before["CHANNELS"].second, 1) << s.folded();
  EXPECT_EQ(before["INODE CACHE"].second, 1);
  EXPECT_EQ(before["HELP MEMORY (BBHMEM)"].second, 2);
  EXPECT_EQ(before["HELP MEMORY (BBHTEXT)"].second, 0);
  EXPECT_EQ(before["CHFREEZE MEMORY"].second, 0);
  EXPECT_GT(before["WINDOWS"].second, 0);
  EXPECT_LT(before["WINDOWS"].second, before["WINDOWS"].first);
  // The whole sequence is one typed line. CHFREEZE puts channel 1 away into a frozen table before
  // channel 2 is opened, so the count of 2 is made up of channel 16 and channel 2.
  auto after = used("OPEN FILE(1,3),\"F1\" \\ DIM B$(400) \\ CHFREEZE B$,S \\ OPEN FILE(2,3),\"F1\" \\ SIZE");
  EXPECT_EQ(after["CHANNELS"].second, 2);
  // One frozen table of 8 bytes a channel.
  EXPECT_EQ(after["CHFREEZE MEMORY"].second, before["CHANNELS"].first * 8);
  s.signal(SIGTERM);
  s.wait_exit();
}

TEST(DebuggerReports, StatusScreenShowsItsLabelsAndTheStacks) {
  PromptJob job(SessionEnv{{"BBDEBUG", "Y"}});
  ASSERT_TRUE(job.ok()) << job.raw();
  for (const char* l : {"10 X=1/0", "20 STOP"}) ASSERT_EQ(job.type(l), "") << l;
  ASSERT_NE(job.type("RUN").find("ERROR 16"), std::string::npos);
  const std::size_t before = job.raw().size();
  job.type("$G");
  const std::string g = job.raw().substr(before);
  for (const char* text : {"Last executed line", "Last error number", "Last line number encountered before error : 10\n",
                           "\nLast error source :\n", "X=1/0", "\nGOSUB/RETURN stack:\n"})
    EXPECT_NE(qrt_test::fold_crlf(g).find(text), std::string::npos) << text << "\n" << g;
}

TEST(DebuggerReports, StatusScreenPutsTheValuesBesideTheirLabels) {
  SessionOptions o;
  o.env = {{"BBDEBUG", "Y"}};
  PtySession s(o);
  ASSERT_TRUE(s.start() && s.wait_for("Help") && s.wait_prompt()) << s.raw();
  for (const char* l : {"10 GOTO 30", "20 X=1/0", "30 GOTO 20", "RUN"}) {
    s.type_line(l);
    ASSERT_TRUE(s.wait_prompt()) << l;
  }
  s.type_line("$G");
  ASSERT_TRUE(s.wait_for("GOSUB/RETURN stack:") && s.wait_for("SWAP stack:") && s.wait_prompt()) << s.folded();
  // The screen as it stood at the GOSUB/RETURN heading: the SWAP stack
  // below it scrolls the top rows away.
  const std::size_t heading = s.raw().rfind("GOSUB/RETURN stack:");
  ASSERT_NE(heading, std::string::npos);
  qrt_test::ScreenModel screen;
  screen.feed(s.raw().substr(0, heading));
  // The row is found by its label and the others are taken relative to it, so the block may move
  // as a whole. The check for at least 1 keeps goto_row - 1 on the screen.
  int goto_row = -1;
  for (int r = 0; r < 24; ++r)
    if (screen.row(r).rfind("Last GOTO from", 0) == 0) goto_row = r;
  ASSERT_GE(goto_row, 1) << screen.text();
  EXPECT_EQ(screen.row(goto_row - 1).substr(26), "00020") << screen.text();
  EXPECT_EQ(screen.row(goto_row).substr(26, 2), "30") << screen.text();
  EXPECT_EQ(screen.row(goto_row).substr(54, 2), "20") << screen.text();
  EXPECT_EQ(screen.row(goto_row + 1).substr(26, 2), "10") << screen.text();
  EXPECT_EQ(screen.row(goto_row + 1).substr(54, 2), "30") << screen.text();
  EXPECT_EQ(screen.row(goto_row + 2).substr(26, 2), "16") << screen.text();
  s.signal(SIGTERM);
  s.wait_exit();
}

TEST(DebuggerReports, MessagePortsAndTheirQueues) {
  PromptJob job(SessionEnv{{"BBDEBUG", "Y"}});
  ASSERT_TRUE(job.ok()) << job.raw();
  // No message port is open in this job, so the list is only its heading, and asking for port 3
  // reports the queue id -1.
  EXPECT_EQ(job.type("$Q"), "\nLPORT   QID    KEY\n");
  EXPECT_EQ(job.type("$M 3"), "Invalid queue id : -1\n\n");
}

TEST(DebuggerReports, CommonAreaDumpIsPaged) {
  SessionOptions o;
  o.env = {{"BBDEBUG", "Y"}};
  PtySession s(o);
  ASSERT_TRUE(s.start() && s.wait_for("Help") && s.wait_prompt()) << s.raw();
  // The 512 bytes written to the common area make 32 rows of 16, more than the 22 of a page. The
  // first six are overwritten with COMMON, so the first row can be recognised.
  for (const char* l : {"DIM S$(512)", "S$=FILL$(512)", "S$(1,6)=\"COMMON\"", "BLOCK WRITE S$"}) {
    s.type_line(l);
    ASSERT_TRUE(s.wait_prompt()) << l;
  }
  const std::size_t from = s.folded().size();
  s.type_line("$C");
  ASSERT_TRUE(s.wait_for("\nMORE (Y/N) ? ")) << s.folded();
  const std::vector<std::string> rows = dump_rows(s.folded().substr(from));
  ASSERT_EQ(rows.size(), 22u);
  EXPECT_EQ(rows[0].substr(0, 27), "000001   43 4f 4d 4d 4f 4e ");
  // In base 16 the text column is the last 16 characters of the row, so COMMON must stand at its
  // start, matching the codes 43 4f 4d 4d 4f 4e.
  EXPECT_EQ(rows[0].substr(rows[0].size() - 16, 6), "COMMON");
  // Neither y nor n: this key ends the report too, and the count stays at 22 rows.
  s.type("q");
  ASSERT_TRUE(s.wait_prompt());
  EXPECT_EQ(dump_rows(s.folded().substr(from)).size(), 22u);
  s.signal(SIGTERM);
  s.wait_exit();
}

TEST(DebuggerReports, HighTraceLevelsNeedSourceAccess) {
  // Without BBDEBUG the line comes in through $ENTER, which asks no access.
  PromptJob job(SessionEnv{{"BBDEBUG", "N"}});
  ASSERT_TRUE(job.ok()) << job.raw();
  for (const char* l : {"DIM T$(20)", "T$=\"10 PRINT 5\"", "$ENTER T$,S"}) ASSERT_EQ(job.type(l), "") << l;
  // The refused level must also leave the trace as it was: the RUN that follows shows no line
  // number. Level 2 is then accepted in the same job.
  EXPECT_NE(job.type("$TRACE 3").find("what?"), std::string::npos);
  EXPECT_EQ(job.type("RUN").find("[00010]"), std::string::npos);
  EXPECT_EQ(job.type("$TRACE 2"), "");
  EXPECT_NE(job.type("RUN").find("[00010]  5"), std::string::npos);
}

TEST(DebuggerReports, TraceLevelsShowLineNumbersThenStatements) {
  PromptJob job(SessionEnv{{"BBDEBUG", "Y"}});
  ASSERT_TRUE(job.ok()) << job.raw();
  for (const char* l : {"10 A=2", "20 PRINT A"}) ASSERT_EQ(job.type(l), "") << l;
  EXPECT_EQ(job.type("$TRACE 1"), "");
  // Level 1 adds nothing to the output of a program without CHAIN or SWAP. Level 2 puts the line
  // numbers in front of the output on the same row, and level 3 gives each statement a row of its
  // own in its listed form, LET A=2 for the typed A=2.
  EXPECT_EQ(job.type("RUN").rfind(" 2 \n", 0), 0u);
  EXPECT_EQ(job.type("$TRACE 2"), "");
  EXPECT_EQ(job.type("RUN").rfind("[00010] [00020]  2 \n", 0), 0u);
  EXPECT_EQ(job.type("$TRACE 3"), "");
  const std::string three = job.type("RUN");
  EXPECT_EQ(three.rfind("[00010] LET A=2\n[00020] PRINT A\n 2 \n", 0), 0u) << three;
}

// Level 4 dumps each instruction before it runs: four code bytes, the
// mnemonic with the variable it names, then A and B as they stand.
TEST(DebuggerReports, TopTraceLevelDumpsEachInstruction) {
  PromptJob job(SessionEnv{{"BBDEBUG", "Y"}});
  ASSERT_TRUE(job.ok()) << job.raw();
  for (const char* l : {"10 A=2", "20 PRINT A"}) ASSERT_EQ(job.type(l), "") << l;
  EXPECT_EQ(job.type("$TRACE 3"), "");
  // LBEG is one of the dumped instructions, so its absence shows that level 3 stops at statements.
  EXPECT_EQ(job.type("RUN").find("LBEG"), std::string::npos);
  EXPECT_EQ(job.type("$TRACE 4"), "");
  const std::string four = job.type("RUN");
  const std::regex row("(( [0-9a-f]{2} ){4}) ([A-Z0-9_]+( , [A-Z]+)?) +( [0-9a-f]{8}){2}  ( [0-9a-f]{8}){2}\n");
  // The first pair of words already holds 2 because the row is written before the store runs. The
  // counts of blanks fix the column width: STORE , A has 9 characters and 11 blanks, the load in
  // the pattern below has 2 and 18, both 20 in all.
  const std::regex store("( [0-9a-f]{2} ){4} STORE , A {11} 00000000 00000002   00000000 00000000\n");
  EXPECT_TRUE(std::regex_search(four, store)) << four;
  // The load of the constant comes first, then the store with 2 in A.
  EXPECT_TRUE(std::regex_search(four, std::regex("\n( [0-9a-f]{2} ){4} L2 {18}( [0-9a-f]{8}){2}  ( [0-9a-f]{8}){2}\n"
                                                 "( [0-9a-f]{2} ){4} STORE , A ")))
      << four;
  // The search for a dump row starts at the statement's own trace line, so the instructions must
  // come after the text of the statement they belong to.
  const std::size_t statement = four.find("[00010] LET A=2\n");
  ASSERT_NE(statement, std::string::npos) << four;
  EXPECT_TRUE(std::regex_search(four.substr(statement), row)) << four;
}

TEST(DebuggerReports, HelpOpensTheDebuggersHelpWindow) {
  SessionOptions o;
  o.env = {{"BBDEBUG", "Y"}};
  o.windows = true;
  PtySession s(o);
  ASSERT_TRUE(s.start() && s.wait_for("Help") && s.wait_prompt()) << s.raw();
  s.type_line("$?");
  ASSERT_TRUE(s.wait_for("Stopping a program")) << s.folded();
  // The terminal's escape key leaves the menu and help.
  s.type("\x7f");
  EXPECT_TRUE(s.wait_prompt()) << s.folded();
  s.signal(SIGTERM);
  s.wait_exit();
}

}  // namespace
