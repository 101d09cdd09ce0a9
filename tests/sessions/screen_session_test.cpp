// The screen manager seen from the prompt: the screen output copy of a job
// whose terminal definition has begin and finish sequences, and the terminal
// left usable however the job ends.
#include "support/pty_session.h"
#include "support/scratch_files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using qrt_test::PtySession;
using qrt_test::SessionOptions;

namespace {

// The demo terminal with begin and finish sequences, cursor on and graphics
// off of its own.
const char* const kInit = "\x1b[?7h";
const char* const kFinish = "\x1b[?7l";
const char* const kCursorOn = "\x1b[?25h";
const char* const kGraphicsOff = "\x1b(B";

std::string terminal_definition() {
  std::string demo = qrt_test::read_file(QRT_DEMO_DIR "/ansi.tdf");
  return demo + "init 1b,5b,3f,37,68\nterm 1b,5b,3f,37,6c\ngroff 1b,28,42\n";
}

class ScreenSession : public ::testing::Test {
 protected:
  void SetUp() override { std::ofstream(tdf_) << terminal_definition(); }
  SessionOptions options(std::vector<std::pair<std::string, std::string>> more = {}) {
    SessionOptions o;
    o.env = {{"BBTERM", tdf_}, {"BBSCROUT", copy_}, {"BBWINDOWS", "N"}, {"BBOPTIMISE", "3"}};
    o.env.insert(o.env.end(), more.begin(), more.end());
    return o;
  }
  static void expect_modes_as_before(const PtySession& s, const std::string& how) {
    struct termios now = s.slave_modes();
    const struct termios& before = s.initial_modes();
    EXPECT_EQ(now.c_lflag, before.c_lflag) << how;
    EXPECT_EQ(now.c_iflag, before.c_iflag) << how;
    EXPECT_EQ(now.c_oflag, before.c_oflag) << how;
    EXPECT_EQ(now.c_cc[VMIN], before.c_cc[VMIN]) << how;
  }

  qrt_test::TempDir scratch_;
  std::string tdf_ = scratch_.file("t.tdf");
  std::string copy_ = scratch_.file("screen.out");
};

TEST_F(ScreenSession, CopyStartsWithTheInitSequenceAndEndsWithTheFinish) {
  PtySession s(options());
  ASSERT_TRUE(s.start()) << s.error();
  ASSERT_TRUE(s.wait_prompt()) << s.raw();
  s.type_line("PRINT \"XYZ\"");
  ASSERT_TRUE(s.wait_for("XYZ")) << s.raw();
  ASSERT_TRUE(s.wait_prompt()) << s.raw();
  s.type_line("BYE");
  EXPECT_EQ(s.wait_exit(), 0);
  const std::string copy = qrt_test::read_file(copy_);
  EXPECT_EQ(copy.rfind(kInit, 0), 0u) << copy;
  EXPECT_NE(copy.find("\r\nXYZ"), std::string::npos) << copy;
  const std::string end = std::string(kCursorOn) + kGraphicsOff + kFinish;
  ASSERT_GE(copy.size(), end.size());
  EXPECT_EQ(copy.substr(copy.size() - end.size()), end) << copy;
}

// BYE, SIGTERM at the prompt and a fatal definition error (a printer
// definition file that cannot be read): the terminal's modes are as before
// the job and its finish sequence came.
TEST_F(ScreenSession, TerminalStaysUsableHoweverTheJobEnds) {
  struct Case {
    const char* how;
    std::vector<std::pair<std::string, std::string>> env;
    std::function<void(PtySession&)> end;
    bool fatal;
  };
  const Case cases[] = {
      {"BYE", {}, [](PtySession& s) { s.type_line("BYE"); }, false},
      {"SIGTERM", {}, [](PtySession& s) { s.signal(SIGTERM); }, false},
      {"fatal", {{"BBPDF", "/no/such/printers.pdf"}}, [](PtySession&) {}, true},
  };
  for (const Case& c : cases) {
    PtySession s(options(c.env));
    ASSERT_TRUE(s.start()) << s.error();
    if (!c.fatal) {
      ASSERT_TRUE(s.wait_prompt()) << c.how << s.raw();
    }
    c.end(s);
    int status = s.wait_exit();
    EXPECT_EQ(status != 0, c.fatal) << c.how << " " << status;
    expect_modes_as_before(s, c.how);
    std::size_t finish = s.raw().rfind(kFinish);
    EXPECT_NE(finish, std::string::npos) << c.how << s.raw();
    if (c.fatal) {
      EXPECT_LT(finish, s.raw().find("Fatal Termination")) << s.raw();
    }
  }
}

// A definition that cannot be read ends the job before the terminal was
// touched: its modes are as they were.
TEST_F(ScreenSession, TerminalDefinitionFailureLeavesTheModes) {
  std::ofstream(tdf_) << "rem " << std::string(160, 'x') << "\n";
  PtySession s(options());
  ASSERT_TRUE(s.start()) << s.error();
  EXPECT_NE(s.wait_exit(), 0);
  EXPECT_NE(s.folded().find("\nvdu failed 0\n"), std::string::npos) << s.raw();
  expect_modes_as_before(s, "bad definition");
}

// Programs drawing in a terminal emulator (tmux): their texts stand at their
// places in the emulator's screen.
std::string run_text(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// The prompts on a captured screen: the rows that begin with "*" (the
// capture drops the blank after it).
std::size_t prompts_on(const std::string& screen) {
  std::size_t n = 0;
  const std::string rows = "\n" + screen;
  for (std::size_t at = rows.find("\n*"); at != std::string::npos; at = rows.find("\n*", at + 1)) ++n;
  return n;
}

// Runs command in a tmux session of 24 x 80; types each of lines (once the
// prompt count has grown past the previous line's), and when the screen
// shows "BOTTOM" at the end of a row gives its rows without their trailing
// blanks.
std::vector<std::string> rows_in_tmux(const std::string& command, const std::vector<std::string>& lines = {}) {
  qrt_test::TempDir scratch;
  const std::string tmux = "env -u TMUX tmux -f /dev/null -S '" + scratch.file("tmux.socket") + "'";
  if (std::system((tmux + " new-session -d -x 80 -y 24 '" + command + "'").c_str()) != 0) return {};
  auto wait_screen = [&](const std::function<bool(const std::string&)>& done) {
    std::string screen;
    for (int i = 0; i < 200 && !done(screen = run_text(tmux + " capture-pane -p")); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    return screen;
  };
  std::size_t prompts = 0;
  for (const std::string& line : lines) {
    prompts = prompts_on(wait_screen([&](const std::string& s) { return prompts_on(s) > prompts; }));
    // The keys go as hexadecimal codes: tmux would take a trailing ';' for
    // its command separator.
    std::string keys;
    char hex[4];
    for (unsigned char c : line + "\r") {
      std::snprintf(hex, sizeof hex, " %02x", c);
      keys += hex;
    }
    std::system((tmux + " send-keys -H" + keys).c_str());
  }
  const std::string bottom = std::string(74, ' ') + "BOTTOM";
  std::string screen = wait_screen([&](const std::string& s) { return s.find(bottom) != std::string::npos; });
  std::system((tmux + " kill-server >/dev/null 2>&1").c_str());
  std::vector<std::string> rows;
  for (std::size_t at = 0, nl; (nl = screen.find('\n', at)) != std::string::npos; at = nl + 1) {
    std::string row = screen.substr(at, nl - at);
    while (!row.empty() && row.back() == ' ') row.pop_back();
    rows.push_back(row);
  }
  return rows;
}

// What both drawing programs show: a text at each corner's row, one in the
// middle, and one overwritten in part.
void expect_drawn_texts(const std::vector<std::string>& rows) {
  std::string screen;
  for (const std::string& r : rows) screen += r + "\n";
  ASSERT_EQ(rows.size(), 24u) << screen;
  EXPECT_EQ(rows[0], "TOP") << screen;
  EXPECT_EQ(rows[5], std::string(10, ' ') + "AABB") << screen;
  EXPECT_EQ(rows[11], std::string(37, ' ') + "MIDDLE") << screen;
  EXPECT_EQ(rows[23], std::string(74, ' ') + "BOTTOM") << screen;
  for (int r : {1, 4, 6, 10, 12, 22}) EXPECT_EQ(rows[static_cast<std::size_t>(r)], "") << r << screen;
}

TEST(ScreenInAnEmulator, DrawnTextsStandInPlace) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  expect_drawn_texts(rows_in_tmux(std::string(QRT_TEST_BINDIR) + "/screen_draw " + QRT_DEMO_DIR "/ansi.tdf"));
}

// The same texts drawn by a BASIC program with @ codes, typed at the prompt
// of qrt500 in a copy of the demo installation (its columns and rows count
// from 1); the program waits at an INPUT on the third row so that the screen
// can be read.
TEST(ScreenInAnEmulator, BasicProgramDrawingWithAtCodesStandsInPlace) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  qrt_test::TempDir demo;
  std::error_code ec;
  std::filesystem::copy(QRT_DEMO_DIR, demo.path, std::filesystem::copy_options::recursive, ec);
  ASSERT_FALSE(ec) << ec.message();
  const std::string dir = demo.path.string();
  const std::string run = "cd " + dir + " && exec env -i PATH=/usr/bin:/bin HOME=" + dir +
                          " TZ=UTC LC_ALL=C BBWINDOWS=N BBENV=" + dir + "/qrt.env ./qrt500";
  expect_drawn_texts(rows_in_tmux(run, {
                                           "10 PRINT @(-30);",
                                           "20 PRINT @(38,12);@(-57);\"MIDDLE\";@(-58);",
                                           "30 PRINT @(1,1);\"TOP\";",
                                           "40 PRINT @(11,6);\"AAAA\";@(13,6);@(-52);\"BB\";@(-53);",
                                           "50 PRINT @(75,24);\"BOTTOM\";",
                                           "60 PRINT @(1,3);",
                                           "70 INPUT A",
                                           "RUN",
                                       }));
}

}  // namespace
