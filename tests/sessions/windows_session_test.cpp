// Windows of the WINDOWS package at the prompt: what the terminal shows,
// read through the screen model, and the routines' result codes.
#include "support/pty_session.h"
#include "support/scratch_files.h"
#include "support/screen_model.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <string>
#include <vector>

using qrt_test::PtySession;
using qrt_test::SessionOptions;

namespace {

SessionOptions windows_on(std::vector<std::pair<std::string, std::string>> env = {}) {
  SessionOptions o;
  o.windows = true;
  o.env = {{"BBOPTIMISE", "3"}, {"BBSCROLL", "Y"}};
  o.env.insert(o.env.end(), env.begin(), env.end());
  return o;
}

// A job at its prompt that types lines and waits for the prompt after each.
class WindowsSession : public ::testing::Test {
 protected:
  void start(SessionOptions o = windows_on()) {
    s_ = std::make_unique<PtySession>(std::move(o));
    ASSERT_TRUE(s_->start()) << s_->error();
    ASSERT_TRUE(s_->wait_prompt()) << s_->raw();
  }
  void type(const std::string& line) {
    s_->type_line(line);
    ASSERT_TRUE(s_->wait_prompt()) << line << "\n" << s_->raw();
  }
  // Types a PRINT of an expression and gives back what it printed.
  std::string value(const std::string& expr) {
    const std::string mark = "=[";
    s_->type_line("PRINT \"" + mark + "\";" + expr + ";\"]\"");
    EXPECT_TRUE(s_->wait_for("]")) << s_->raw();
    EXPECT_TRUE(s_->wait_prompt());
    const std::string text = s_->screen().text();
    const std::size_t at = text.rfind(mark);
    if (at == std::string::npos) return "?";
    const std::size_t end = text.find(']', at);
    return text.substr(at + mark.size(), end - at - mark.size());
  }
  void TearDown() override {
    if (s_) {
      s_->signal(SIGTERM);
      s_->wait_exit();
    }
  }
  std::unique_ptr<PtySession> s_;
};

TEST_F(WindowsSession, WmakeDrawsAFramedShadowedTitledWindow) {
  start();
  type("PRINT @(0,5);\"BASE TEXT UNDER THE WINDOW\"");
  type("WMAKE \"w1\",2,5,10,40,7,E");
  EXPECT_EQ(value("E"), " 0 ");
  s_->type_line("WSHOW \"W1\",E");
  // The frame from row 2, column 5 to row 10, column 43; the shadow on row 11
  // and column 44; the title in the shadow line, right-aligned.
  const std::string frame = "+" + std::string(37, '-') + "+";
  ASSERT_TRUE(s_->wait_until([&] { return s_->screen().row(11) == std::string(39, ' ') + " w1"; }))
      << s_->screen().text();
  qrt_test::ScreenModel m = s_->screen();
  EXPECT_EQ(m.row(2).substr(5, 39), frame) << m.text();
  EXPECT_EQ(m.row(10).substr(5, 39), frame) << m.text();
  EXPECT_EQ(m.row(4).substr(0, 6), "BASE |") << m.text();
  // The prompt and PRINT are in the window now: they scroll inside it.
  s_->type_line("FOR I=1 TO 9 \\ PRINT I \\ NEXT I");
  ASSERT_TRUE(s_->wait_until([&] { return s_->screen().row(8).substr(5, 4) == "| 9 "; })) << s_->screen().text();
  ASSERT_TRUE(s_->wait_until([&] { return s_->screen().row(9).substr(5, 3) == "|* "; })) << s_->screen().text();
  m = s_->screen();
  EXPECT_EQ(m.row(7).substr(5, 4), "| 8 ") << m.text();
  EXPECT_EQ(m.row(4).substr(0, 5), "BASE ") << m.text();
  const std::size_t before_hide = s_->raw().size();
  s_->type_line("WHIDE \"W1\",E");
  ASSERT_TRUE(s_->wait_until([&] {
    const qrt_test::ScreenModel now = s_->screen();
    return now.row(4).substr(0, 26) == "BASE TEXT UNDER THE WINDOW" && now.row(11).empty();
  })) << s_->screen().text();
  ASSERT_TRUE(s_->wait_prompt());
  m = s_->screen();
  EXPECT_EQ(m.row(2).find('+'), std::string::npos) << m.text();
  EXPECT_EQ(m.row(11).find("w1"), std::string::npos) << m.text();
  EXPECT_EQ(s_->raw().find("\x1b[2J", before_hide), std::string::npos);
}

// The routines' results, printed by a program into the base display.
TEST_F(WindowsSession, ResultCodesOfTheRoutines) {
  start(windows_on({{"BBWINDOWS", "200000"}}));
  const std::vector<std::string> program = {
      "10 DIM I$(10),S$(30),N$(2)",
      "20 WMAKE \"w1\",2,5,10,40,7,E \\ PRINT \"MAKE\";E",
      "30 WMAKE \"W1\",1,1,5,5,0,E \\ PRINT \"AGAIN\";E",
      "40 WINFO \"W1\",I$,E \\ PRINT \"INFO\";ASC(I$(1,1));ASC(I$(2,2));ASC(I$(3,3));ASC(I$(4,4));E",
      "50 WSTAT \"W1\",R,C,E \\ PRINT \"STAT\";R;C;E",
      "60 S$=\"12345\" \\ WCREATE \"X\",S$,E \\ PRINT \"SHORT\";E",
      "70 S$=CHR$(5,6) \\ S$(5,5)=CHR$(0) \\ S$(6,6)=CHR$(17) \\ WCREATE \"X\",S$,E \\ PRINT \"COUNT\";E",
      "80 WMAKE \"BIG\",0,0,30,90,0,E \\ PRINT \"LARGE\";E",
      "90 WSHOW \"W1\" \\ WDELETE \"W1\",E \\ X=SYS(168) \\ WHIDE \"W1\" \\ PRINT \"DELETE\";E;X",
      "100 WSHOW \"NOPE\",E \\ PRINT \"NOPE\";E",
      "110 WTOP \"W1\",E \\ PRINT \"TOPHIDDEN\";E",
      "120 WOFF \\ WTOP \"W1\",E \\ WON E2 \\ PRINT \"OFF\";E;E2",
      "130 WRESIZE \"W1\",1,1,10,40,E \\ WINFO \"W1\",I$ \\ PRINT \"RESIZE\";E;ASC(I$(1,1));ASC(I$(3,3))",
      "140 WRESIZE \"W1\",E \\ WINFO \"W1\",I$ \\ PRINT \"BACK\";E;ASC(I$(1,1));ASC(I$(3,3))",
      "150 PRINT \"COUNTED\";SYS(50)",
      "160 FOR I=1 TO 119 \\ N$(1,1)=CHR$(65+INT(I/26)) \\ N$(2,2)=CHR$(65+I-26*INT(I/26))",
      "165 WMAKE N$,0,0,1,1,0,E \\ IF E THEN PRINT \"AT\";I;E",
      "166 NEXT I",
      "170 WMAKE \"LAST\",0,0,1,1,0,E \\ PRINT \"FULL\";E;SYS(50)",
      "190 END",
  };
  for (const std::string& line : program) type(line);
  type("RUN");
  const std::string out = s_->screen().text();
  for (const char* want : {"MAKE 0", "AGAIN 2", "INFO 2  5  10  40  0", "STAT 7  37  0", "SHORT 8",
                           "COUNT 5", "LARGE 5", "DELETE 4 -3", "NOPE 1", "TOPHIDDEN 3", "OFF-1  0",
                           "RESIZE 0  1  10", "BACK 0  2  10", "COUNTED 2", "FULL 9  121"})
    EXPECT_NE(out.find(want), std::string::npos) << want << "\n" << out;
  EXPECT_EQ(out.find("\nAT"), std::string::npos) << out;
  // WOFF, then WINIT: windows on again over a new base display alone.
  type("WOFF \\ WINIT E \\ PRINT \"INIT\";E;SYS(50)");
  EXPECT_NE(s_->screen().text().find("INIT 0  1"), std::string::npos) << s_->screen().text();
}

// A host command draws over the windows; afterwards they are drawn again.
TEST_F(WindowsSession, WindowsAreDrawnAgainAfterAHostCommand) {
  start();
  type("WMAKE \"W1\",2,5,6,30,1,E \\ WSHOW \"W1\" \\ PRINT \"INSIDE\"");
  ASSERT_TRUE(s_->wait_until([&] { return s_->screen().row(3).find("|INSIDE") != std::string::npos; }))
      << s_->screen().text();
  const std::size_t before = s_->raw().size();
  s_->type_line("^echo from the host");
  ASSERT_TRUE(s_->wait_for("from the host")) << s_->raw();
  // The terminal was cleared before the command and the windows drawn after.
  const std::size_t host = s_->raw().find("from the host", before);
  ASSERT_TRUE(s_->wait_until([&] { return s_->raw().find("INSIDE", host) != std::string::npos; })) << s_->raw();
  EXPECT_NE(s_->raw().rfind("\x1b[2J", host), std::string::npos);
  ASSERT_TRUE(s_->wait_until([&] {
    const qrt_test::ScreenModel m = s_->screen();
    return m.row(2).find("+----") != std::string::npos && m.row(3).find("|INSIDE") != std::string::npos;
  })) << s_->screen().text();
}

// Without an error variable a failing routine fails the CALL with error 37.
TEST_F(WindowsSession, AFailureWithoutAnErrorVariableIsError37) {
  start();
  s_->type_line("WSHOW \"NOPE\"");
  EXPECT_TRUE(s_->wait_for("Error in a called routine")) << s_->raw();
  ASSERT_TRUE(s_->wait_prompt());
  // The slot that is not supported; the graphical client's objects report
  // that there is no client here.
  s_->type_line("WMINIMISENOTSUPPORTED");
  EXPECT_TRUE(s_->wait_for("Bad escape code")) << s_->raw();
  ASSERT_TRUE(s_->wait_prompt());
  type("DELETEWO 1,E");
  EXPECT_EQ(value("E"), " 12 ");
}

// A window program stopped by the interrupt key or by an error gives the
// prompt back in the base display; SIGTERM leaves the terminal's modes as
// they were.
TEST_F(WindowsSession, TheScreenSurvivesAStoppedWindowProgram) {
  start();
  for (const char* line : {"10 WMAKE \"W1\",2,5,10,40,1,E \\ WSHOW \"W1\"", "20 PRINT \"LOOP\"",
                           "30 IF X=0 THEN GOTO 20", "40 PRINT 1/0", "50 END"})
    type(line);
  s_->type_line("RUN");
  ASSERT_TRUE(s_->wait_for("LOOP")) << s_->raw();
  s_->type("\x03");
  ASSERT_TRUE(s_->wait_for("IKEY at")) << s_->raw();
  ASSERT_TRUE(s_->wait_prompt());
  type("PRINT \"BASE AGAIN\"");
  auto in_base = [&](const std::string& text) {
    const qrt_test::ScreenModel m = s_->screen();
    for (int r = 0; r < 24; ++r) {
      const std::size_t at = m.row(r).find(text);
      if (at != std::string::npos) return r > 11 || at + text.size() <= 5;
    }
    return false;
  };
  EXPECT_TRUE(s_->wait_until([&] { return in_base("BASE AGAIN"); })) << s_->screen().text();
  type("WDELETE \"W1\",E \\ WHIDE \"W1\" \\ WDELETE \"W1\"");
  type("30 GOTO 40");
  s_->type_line("RUN");
  ASSERT_TRUE(s_->wait_for("ERROR 16")) << s_->raw();
  ASSERT_TRUE(s_->wait_prompt());
  type("PRINT \"AFTER ERROR\"");
  EXPECT_TRUE(s_->wait_until([&] { return in_base("AFTER ERROR"); })) << s_->screen().text();
  s_->signal(SIGTERM);
  s_->wait_exit();
  const struct termios now = s_->slave_modes();
  EXPECT_EQ(now.c_lflag, s_->initial_modes().c_lflag);
  EXPECT_EQ(now.c_iflag, s_->initial_modes().c_iflag);
  EXPECT_EQ(now.c_oflag, s_->initial_modes().c_oflag);
  s_.reset();
}

}  // namespace

namespace {

// Roll off (@(-42)) puts the current window in page mode: lines past its
// last row start again at its top; roll on (@(-43)) scrolls again.
TEST_F(WindowsSession, RollOffPagesTheCurrentWindowAndRollOnScrollsIt) {
  start();
  type("PRINT @(-42);@(-30); \\ FOR I=1 TO 26 \\ PRINT \"LINE\";I \\ NEXT I");
  qrt_test::ScreenModel screen = s_->screen();
  EXPECT_EQ(screen.row(0).rfind("LINE 25", 0), 0u) << screen.text();
  EXPECT_EQ(screen.row(1).rfind("LINE 26", 0), 0u) << screen.text();
  EXPECT_EQ(screen.row(3).rfind("LINE 4", 0), 0u) << screen.text();
  type("PRINT @(-43);@(-30); \\ FOR I=1 TO 26 \\ PRINT \"LINE\";I \\ NEXT I");
  screen = s_->screen();
  EXPECT_EQ(screen.row(0).rfind("LINE 4", 0), 0u) << screen.text();
  EXPECT_EQ(screen.row(21).rfind("LINE 25", 0), 0u) << screen.text();
}

}  // namespace

namespace {

// With windows the compressed size makes the base display 132 columns wide;
// a window store too small for it raises 9871, and with the base display
// gone windows are off: what follows still reaches the terminal.
TEST_F(WindowsSession, TheCompressedSizeRebuildsTheBaseDisplayOrFailsWith9871) {
  start();
  type("PRINT @(-132);@(100,2);\"WIDE\"");
  EXPECT_NE(s_->raw().find("\x1b[2;100HWIDE"), std::string::npos) << s_->raw();
  type("PRINT @(-80);\"NORMAL\"");
  s_->signal(SIGTERM);
  s_->wait_exit();
  start(windows_on({{"BBWINDOWS", "11000"}}));
  type("PRINT @(-132)");
  EXPECT_NE(s_->folded().find("Screen size cannot be changed"), std::string::npos) << s_->raw();
  EXPECT_EQ(value("SYS(7)"), " 9871 ");
}

// Outside web mode and without a graphical client nobody answers GETNUMBER
// or GETCOLOUR: the number is -1, whatever it held.
TEST_F(WindowsSession, NumbersNobodyAnswersAreMinusOne) {
  start();
  type("N=5 \\ C=6 \\ GETNUMBER 9,N,E \\ GETCOLOUR 1,2,C,E2");
  EXPECT_EQ(value("N;C"), "-1 -1 ");
}

}  // namespace
