// Hot keys pressed on a real terminal: F1 and F2 of the fixture's terminal
// definition deliver hot keys 1 and 2 to a job waiting at INPUT or at the
// prompt; a "!" key swaps to its program and comes back to the field, any
// other key runs its command under the allow-list.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/pty_session.h"
#include "support/scratch_files.h"

namespace {

using qrt_test::PtySession;
using qrt_test::SessionOptions;

constexpr const char* kF1 = "\x1bOP";  // hot key 1
constexpr const char* kF2 = "\x1bOQ";  // hot key 2

class HotKeySession : public ::testing::Test {
 protected:
  // Starts a job on the fixture terminal and types lines at its prompt.
  bool start(const std::vector<std::string>& lines,
             std::vector<std::pair<std::string, std::string>> env = {}) {
    std::ofstream(defs_.file("hot.tdf")) << qrt_test::read_file(std::string(QRT_DEMO_DIR) + "/ansi.tdf")
                                         << "kbf 1b,4f,50\nkbt c9\nkbf 1b,4f,51\nkbt ca\n";
    SessionOptions o;
    o.env = std::move(env);
    o.env.emplace_back("BBTERM", defs_.file("hot.tdf"));
    s_ = std::make_unique<PtySession>(o);
    if (!(s_->start() && s_->wait_for("Help") && s_->wait_prompt())) return false;
    for (const std::string& l : lines) {
      s_->type_line(l);
      if (!s_->wait_prompt()) return false;
    }
    return true;
  }
  void TearDown() override {
    if (!s_) return;
    s_->signal(SIGTERM);
    s_->wait_exit();
  }
  qrt_test::TempDir defs_;
  std::unique_ptr<PtySession> s_;
};

// The program a "!" key names, saved in the job's directory: it shows what
// it got in COMMON and ends, which returns to the interrupted input.
const std::vector<std::string> kHotProgram = {
    "10 DIM C$(2048)", "20 BLOCK READ C$", "30 PRINT \"IN HOT[\";C$(1,9);\"]\"", "40 END",
    "SAVE \"hotp\"",  "NEW"};

std::vector<std::string> with_main(std::vector<std::string> main) {
  std::vector<std::string> all = kHotProgram;
  all.insert(all.end(), main.begin(), main.end());
  return all;
}

TEST_F(HotKeySession, BangKeySwapsToItsProgramAndComesBackToTheField) {
  ASSERT_TRUE(start(with_main({"5 DIM A$(20)", "10 $HOT 1,\"!hotp two words\"", "20 PRINT \"TOP\"", "30 PRINT \"NAME\"; \\ INPUT A$",
                               "40 PRINT \"GOT \";A$;\" AT\";SYS(24)"})))
      << s_->folded();
  s_->type_line("RUN");
  ASSERT_TRUE(s_->wait_for("TOP")) << s_->folded();
  ASSERT_TRUE(s_->wait_for("NAME")) << s_->folded();
  // Typed before the key: it stands in the field again after the return.
  s_->type("XY");
  s_->type(kF1);
  EXPECT_TRUE(s_->wait_for("IN HOT[two words]")) << s_->folded();
  // Back in the field, at the caller's level, its prompt shown at once.
  EXPECT_TRUE(s_->wait_for(" ? XY")) << s_->folded();
  s_->type_line("BOB");
  EXPECT_TRUE(s_->wait_for("GOT XYBOB AT 0")) << s_->folded();
  EXPECT_TRUE(s_->wait_prompt()) << s_->folded();
  // The key works again in a later run: the first return was forgotten.
  s_->type_line("RUN");
  ASSERT_TRUE(s_->wait_for("NAME")) << s_->folded();
  s_->type(kF1);
  EXPECT_TRUE(s_->wait_for("IN HOT[")) << s_->folded();
  s_->type_line("ANN");
  EXPECT_TRUE(s_->wait_for("GOT ANN AT 0")) << s_->folded();
}

// The key comes in the second item of an INPUT: the return re-enters that
// item, the first keeps what was typed for it; the hot key's program reads
// its own input without the field's text.
TEST_F(HotKeySession, BangKeyReturnsIntoTheItemItInterrupted) {
  ASSERT_TRUE(start({"10 DIM Q$(20)", "20 INPUT Q$", "30 PRINT \"HOT GOT \";Q$", "40 END", "SAVE \"hotq\"", "NEW",
                     "5 DIM B$(20)", "10 $HOT 1,\"!hotq\"", "20 N=N+1 \\ INPUT A,B$", "30 PRINT \"GOT\";A;B$;N"}))
      << s_->folded();
  s_->type_line("RUN");
  ASSERT_TRUE(s_->wait_for(" ? ")) << s_->folded();
  s_->type_line("5");
  ASSERT_TRUE(s_->wait_for(" ? ")) << s_->folded();
  s_->type("XY");
  s_->type(kF1);
  ASSERT_TRUE(s_->wait_for(" ? ")) << s_->folded();
  s_->type_line("QQ");
  EXPECT_TRUE(s_->wait_for("HOT GOT QQ\n")) << s_->folded();
  // Back in the item that waited, with its prompt and the text typed.
  EXPECT_TRUE(s_->wait_for(" ? XY")) << s_->folded();
  s_->type_line("Z");
  EXPECT_TRUE(s_->wait_for("GOT 5 XYZ 1 \n")) << s_->folded();
}

// The time of the input goes on after the return: a timed input still runs
// out (the statement after it goes on), the BBTIMEOUT guard still raises its
// error.
TEST_F(HotKeySession, BangKeyKeepsTheTimeOfTheInput) {
  struct Case {
    const char* name;
    const char* input;
    std::vector<std::pair<std::string, std::string>> env;
    const char* expect;
  } cases[] = {
      {"timed input", "20 TINPUT 20,A$", {}, "GOT[] 0 \n"},
      {"guard", "20 INPUT A$", {{"BBTIMEOUT", "2"}}, "ERROR 9185"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(start(with_main({"5 DIM A$(20)", "10 $HOT 1,\"!hotp\"", c.input, "40 PRINT \"GOT[\";A$;\"]\";SYS(22)"}),
                      c.env))
        << c.name << s_->folded();
    s_->type_line("RUN");
    ASSERT_TRUE(s_->wait_for(" ? ")) << c.name << s_->folded();
    s_->type(kF1);
    ASSERT_TRUE(s_->wait_for("IN HOT[")) << c.name << s_->folded();
    EXPECT_TRUE(s_->wait_for(c.expect)) << c.name << s_->folded();
    TearDown();
    s_.reset();
  }
}

TEST_F(HotKeySession, BangKeyForAMissingProgramLeavesTheInputAlone) {
  ASSERT_TRUE(start({"5 DIM A$(20)", "10 $HOT 1,\"!nosuch\"", "20 PRINT \"NAME\"; \\ INPUT A$", "30 PRINT \"GOT \";A$"}))
      << s_->folded();
  s_->type_line("RUN");
  ASSERT_TRUE(s_->wait_for("NAME")) << s_->folded();
  s_->type("AB");
  s_->type(kF1);
  s_->type_line("C");
  EXPECT_TRUE(s_->wait_for("GOT ABC")) << s_->folded();
}

TEST_F(HotKeySession, CommandKeyRunsUnderTheAllowListAndTheInputGoesOn) {
  qrt_test::TempDir lists;
  std::ofstream(lists.file("oscalls")) << "+echo\n";
  ASSERT_TRUE(start({"5 DIM A$(20)", "10 $HOT 1,\"echo hot-ran\"", "20 $HOT 2,\"ls\"", "30 PRINT \"NAME\"; \\ INPUT A$",
                     "40 PRINT \"GOT \";A$"},
                    {{"BBOSCALLS", lists.file("oscalls")}}))
      << s_->folded();
  s_->type_line("RUN");
  ASSERT_TRUE(s_->wait_for("NAME")) << s_->folded();
  s_->type(kF1);
  EXPECT_TRUE(s_->wait_for("hot-ran")) << s_->folded();
  // ls is refused: nothing runs, the field takes the keys on.
  s_->type(kF2);
  s_->type_line("Z");
  EXPECT_TRUE(s_->wait_for("GOT Z")) << s_->folded();
  EXPECT_EQ(s_->folded().find("hot.tdf"), std::string::npos) << s_->folded();
}

TEST_F(HotKeySession, CommandKeyRunsAtThePrompt) {
  ASSERT_TRUE(start({"$HOT 1,\"echo at-prompt\""})) << s_->folded();
  s_->type(kF1);
  EXPECT_TRUE(s_->wait_for("at-prompt")) << s_->folded();
  s_->type_line("PRINT 6*7");
  EXPECT_TRUE(s_->wait_for(" 42 ")) << s_->folded();
}

// HOT with a labelled line: the key calls the label's line.
TEST_F(HotKeySession, LabelKeyGosubsToTheLabelledLine) {
  ASSERT_TRUE(start({"5 DIM A$(20)", "10 HOT 1,@SUB,P", "20 PRINT \"NAME\";P; \\ INPUT A$",
                     "30 PRINT \"GOT \";A$", "40 END", "@SUB PRINT \"IN LABEL\" \\ RETURN"}))
      << s_->folded();
  s_->type_line("RUN");
  ASSERT_TRUE(s_->wait_for("NAME 0")) << s_->folded();
  s_->type(kF1);
  EXPECT_TRUE(s_->wait_for("IN LABEL\n ? ")) << s_->folded();
  s_->type_line("ROY");
  EXPECT_TRUE(s_->wait_for("GOT ROY")) << s_->folded();
}

// A key's line belongs to the level whose program set it: a program swapped
// to does not run it, and the caller has it again after the return.
TEST_F(HotKeySession, LineKeysBelongToTheirLevel) {
  ASSERT_TRUE(start({"5 DIM B$(20)", "10 PRINT \"SUB\"; \\ INPUT B$", "20 PRINT \"SUB GOT \";B$", "30 END",
                     "100 PRINT \"IN SUBP 100\" \\ RETURN", "SAVE \"subp\"", "NEW", "5 DIM A$(20)", "10 HOT 1,100",
                     "20 SWAP \"subp\"", "30 PRINT \"BACK\"; \\ INPUT A$", "40 PRINT \"GOT \";A$", "50 END",
                     "100 PRINT \"IN MAIN 100\" \\ RETURN"}))
      << s_->folded();
  s_->type_line("RUN");
  ASSERT_TRUE(s_->wait_for("SUB ? ")) << s_->folded();
  // A key that runs nothing is a key of the field (here its code 201).
  s_->type(kF1);
  s_->type_line("X");
  ASSERT_TRUE(s_->wait_for("X\nBACK ? ")) << s_->folded();
  EXPECT_EQ(s_->folded().substr(s_->folded().rfind("RUN\n")).find("IN SUBP 100"), std::string::npos)
      << s_->folded();
  s_->type(kF1);
  EXPECT_TRUE(s_->wait_for("IN MAIN 100\n")) << s_->folded();
  s_->type_line("Y");
  EXPECT_TRUE(s_->wait_for("GOT Y\n")) << s_->folded();
}

TEST_F(HotKeySession, LineKeyGosubsAndTheInputRunsAgain) {
  ASSERT_TRUE(start({"5 DIM A$(20)", "10 HOT 1,100", "20 PRINT \"NAME\"; \\ INPUT A$", "30 PRINT \"GOT \";A$", "40 END",
                     "100 PRINT \"IN LINE\"", "110 RETURN"}))
      << s_->folded();
  s_->type_line("RUN");
  ASSERT_TRUE(s_->wait_for("NAME")) << s_->folded();
  s_->type(kF1);
  EXPECT_TRUE(s_->wait_for("IN LINE")) << s_->folded();
  s_->type_line("SUE");
  EXPECT_TRUE(s_->wait_for("GOT SUE")) << s_->folded();
}

}  // namespace
