// INPUT statements translated and run with their keyboard lines coming from
// a pipe: strings, quoted strings, the field form and its terminator.
#include "support/immediate_run_level.h"

#include "base/input_def.h"
#include "interp/engine.h"
#include "interp/input_statements.h"
#include "interp/registers.h"
#include "screen/screen_state.h"

#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace {

using gen_test::Bytes;

class InputItems : public gen_test::RunLines {
 protected:
  void SetUp() override {
    RunLines::SetUp();
    saved_stdin_ = dup(0);
  }
  void TearDown() override {
    dup2(saved_stdin_, 0);
    close(saved_stdin_);
    immediate_flag = 0;
    uTreset();
    RunLines::TearDown();
  }
  // The keys that the next reads of standard input return.
  void keys(const std::string& typed) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    ASSERT_EQ(write(p[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    close(p[1]);
    dup2(p[0], 0);
    close(p[0]);
  }

 private:
  int saved_stdin_ = -1;
};

TEST_F(InputItems, StringsPlainAndQuoted) {
  dim("A$", 20);
  dim("B$", 20);
  keys("  \"ab,c\",x\"y\n");
  ASSERT_EQ(run_line("INPUT A$,B$"), 0);
  EXPECT_EQ(text("A$"), "ab,c");
  EXPECT_EQ(text("B$"), "x\"y");
}

TEST_F(InputItems, QuoteErrorAsksAgain) {
  dim("A$", 20);
  keys("\"abc\"d\nok\n");
  ASSERT_EQ(run_line("INPUT A$"), 0);
  EXPECT_EQ(text("A$"), "ok");
}

TEST_F(InputItems, ValueCutToTheVariablesRoom) {
  dim("A$", 3);
  keys("abcdef\n");
  ASSERT_EQ(run_line("INPUT A$"), 0);
  EXPECT_EQ(text("A$"), "abc");
}

TEST_F(InputItems, NumbersAndStringsMixed) {
  dim("N$", 10);
  keys("-42,bob\n");
  ASSERT_EQ(run_line("INPUT A,N$"), 0);
  EXPECT_EQ(number("A"), -42);
  EXPECT_EQ(text("N$"), "bob");
}

TEST_F(InputItems, ItemsLeftOnTheLineAreDroppedByTheNextInput) {
  keys("1,2\n3\n");
  ASSERT_EQ(run_line("INPUT A"), 0);
  ASSERT_EQ(run_line("INPUT B"), 0);
  EXPECT_EQ(number("A"), 1);
  EXPECT_EQ(number("B"), 3);
}

TEST_F(InputItems, SingleKeyModeTakesOneKey) {
  dim("K$", 5);
  uIDEF[kIdefTerm1] = kNoKey;
  uIDEF[kIdefTerm2] = kNoKey;
  keys("xyz");
  ASSERT_EQ(run_line("INPUT K$"), 0);
  EXPECT_EQ(text("K$"), "x");
}

// The field form takes the whole line, commas and quotes too, and hands the
// key that ended it to the second string.
TEST_F(InputItems, FieldFormAndItsTerminator) {
  dim("F$", 20);
  dim("T$", 2);
  struct {
    const char* typed;
    const char* field;
    const char* term;
  } cases[] = {{"a, \"b\" c\n", "a, \"b\" c", "\n"}, {"xy\r", "xy", "\r"}};
  for (auto& c : cases) {
    keys(c.typed);
    ASSERT_EQ(run_line("INPUT USING \"\", F$, T$"), 0) << c.typed;
    EXPECT_EQ(text("F$"), c.field);
    EXPECT_EQ(text("T$"), c.term);
  }
}

// With BBCHAR's "FKT" the function-key lead byte 30 ends the field, and the
// terminator item reads the key after it: 30 and the key go into a variable
// with room for two (the key becomes the terminator), the key alone into a
// variable with room for one. Without "FKT" the byte is no key of the line.
TEST_F(InputItems, FunctionKeyLeadGivesATwoByteTerminator) {
  dim("F$", 20);
  dim("T$", 2);
  dim("U$", 1);
  struct {
    int fkt;
    const char* var;  // the terminator's variable
    const char* typed;
    const char* field;
    std::string term;
    int term_ch;
  } cases[] = {
      {1, "T$", "ab\x1eX", "ab", "\x1eX", 'X'},
      {1, "U$", "ab\x1eX", "ab", "X", 30},
      {0, "T$", "ab\x1eX\n", "abX", "\n", '\n'},
  };
  for (auto& c : cases) {
    const std::string line = std::string("INPUT USING \"\", F$, ") + c.var;
    bbchar = c.fkt ? kBbcharFkt : 0;
    keys(c.typed);
    const int e = run_line(line.c_str());
    bbchar = 0;
    ASSERT_EQ(e, 0) << line;
    EXPECT_EQ(text("F$"), c.field) << line;
    EXPECT_EQ(text(c.var), c.term) << line;
    EXPECT_EQ(input_term_ch(), c.term_ch) << line;
  }
}

// What the terminal shows while the line is read: echo on and off.
TEST_F(InputItems, NoEchoFlagHidesTheTypedLine) {
  dim("P$", 10);
  for (int no_echo : {0, 1}) {
    uIDEF[kIdefNoEcho] = no_echo;
    keys("secret\n");
    char path[] = "/tmp/qrt_echo_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    int saved_out = dup(1);
    dup2(fd, 1);
    int e = run_line("INPUT P$");
    dup2(saved_out, 1);
    close(saved_out);
    std::string shown(256, '\0');
    shown.resize(static_cast<size_t>(pread(fd, shown.data(), shown.size(), 0)));
    close(fd);
    unlink(path);
    uIDEF[kIdefNoEcho] = 0;
    ASSERT_EQ(e, 0);
    EXPECT_EQ(text("P$"), "secret");
    EXPECT_EQ(shown.find("secret") != std::string::npos, no_echo == 0) << shown;
  }
}

TEST_F(InputItems, AnOverlongValueRaisesItsError) {
  dim("A$", 200);
  keys(std::string(150, 'q') + "\n");
  EXPECT_EQ(run_line("INPUT A$"), kErrInputIncomplete);
}

}  // namespace
