// Sessions at the prompt: typed lines, refused source access, host escapes
// and the allow-list.
#include "base/error_numbers.h"
#include "support/message_texts.h"
#include "support/pty_session.h"
#include "support/scratch_files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using qrt_test::PtySession;
using qrt_test::SessionOptions;

namespace {

// A session at its first prompt.
struct AtPrompt {
  PtySession s;
  explicit AtPrompt(SessionOptions o = {}) : s(std::move(o)) {
    started = s.start() && s.wait_for("Help") && s.wait_prompt();
  }
  ~AtPrompt() {
    s.signal(SIGTERM);
    s.wait_exit();
  }
  bool started = false;
};

TEST(CommandLoopSession, TypedStatementIsASyntaxError) {
  AtPrompt p;
  ASSERT_TRUE(p.started) << p.s.error() << p.s.raw();
  p.s.type_line("GOTO");
  ASSERT_TRUE(p.s.wait_for("ERROR 13 - Line reference expected\n")) << p.s.raw();
  ASSERT_TRUE(p.s.wait_prompt()) << p.s.raw();
}

TEST(CommandLoopSession, EmptyLineJustPromptsAgain) {
  AtPrompt p;
  ASSERT_TRUE(p.started) << p.s.raw();
  p.s.type_line("   ");
  ASSERT_TRUE(p.s.wait_prompt()) << p.s.raw();
  EXPECT_EQ(p.s.raw().find("ERROR"), std::string::npos);
}

TEST(CommandLoopSession, NumberedLineNeedsSourceAccess) {
  SessionOptions o;
  o.env = {{"BBDEBUG", "N"}};
  AtPrompt p(o);
  ASSERT_TRUE(p.started) << p.s.raw();
  p.s.type_line("10 PRINT 1");
  ASSERT_TRUE(p.s.wait_for("\awhat?")) << p.s.raw();
  ASSERT_TRUE(p.s.wait_prompt());
  EXPECT_EQ(p.s.raw().find("ERROR 12"), std::string::npos);
}

TEST(CommandLoopSession, NumberedLineWithSourceAccessReachesTheTranslator) {
  AtPrompt p;  // the demo sets BBDEBUG=Y
  ASSERT_TRUE(p.started) << p.s.raw();
  p.s.type_line("10 PRINT 1");
  ASSERT_TRUE(p.s.wait_prompt()) << p.s.raw();
  EXPECT_EQ(p.s.raw().find("what?"), std::string::npos);
  EXPECT_EQ(p.s.raw().find("ERROR"), std::string::npos);
}

// The demo installation has no help program: "?" says it cannot be found.
TEST(CommandLoopSession, QuestionMarkReportsTheMissingHelpProgram) {
  AtPrompt p;
  ASSERT_TRUE(p.started) << p.s.raw();
  p.s.type_line("?");
  ASSERT_TRUE(p.s.wait_for("?\n\n" + qrt_test::message_text(kErrFileNotFound) + "\n")) << p.s.raw();
  ASSERT_TRUE(p.s.wait_prompt()) << p.s.raw();
}

TEST(CommandLoopSession, ShellEscapeUnderTheAllowList) {
  struct Case {
    const char* list;  // nullptr: no BBOSCALLS
    const char* line;
    const char* shown;
  } cases[] = {
      {nullptr, "^echo hello-from-shell", "hello-from-shell"},
      {"+echo\n", "  !echo allowed-word", "allowed-word"},
      {"+echo\n", "^ls", "BBOSCALLS disallowed this statement"},
      {"+echo\n-echo\n", "^echo tie", "BBOSCALLS disallowed this statement"},
  };
  qrt_test::TempDir scratch;
  const fs::path& dir = scratch.path;
  for (const auto& c : cases) {
    SessionOptions o;
    if (c.list) {
      std::ofstream(dir / "oscalls") << c.list;
      o.env = {{"BBOSCALLS", (dir / "oscalls").string()}};
    }
    PtySession s(o);
    ASSERT_TRUE(s.start()) << s.error();
    ASSERT_TRUE(s.wait_for("Help")) << s.raw();
    ASSERT_TRUE(s.wait_prompt());
    s.type_line(c.line);
    EXPECT_TRUE(s.wait_for(c.shown)) << c.line << "\n" << s.raw();
    EXPECT_TRUE(s.wait_prompt()) << s.raw();
    s.signal(SIGTERM);
    EXPECT_EQ(s.wait_exit(), 0);
  }
}

// A job that is not root (when the tests are, it runs as a user without
// privileges) makes links to the shell under names its list allows, or puts
// them where its PATH looks first, and reaches for builtins and paths through
// near patterns. Each attempt is refused, or runs the system's own program,
// and the marker file never appears.
TEST(CommandLoopSession, AllowListHoldsAgainstLinksTheJobMakes) {
  constexpr const char* kRefused = "BBOSCALLS disallowed this statement";
  constexpr const char* kSystemLs = "ls: cannot access 'touch M'";  // the real ls ran
  struct Case {
    const char* list;
    const char* path;                // the job's PATH
    std::vector<std::string> lines;  // typed in order, each after the prompt
    const char* shown;               // after the last line
  } cases[] = {
      {"+ls\n+ex\n", "/usr/bin:/bin",
       {"STMC 21,R,\"ls\",\"/bin/sh\" \\ PRINT R", "^export PATH=.; ls -c \"touch M\""}, kRefused},
      {"+ls\n", ".:/usr/bin:/bin", {"STMC 21,R,\"ls\",\"/bin/sh\" \\ PRINT R", "^ls -c \"touch M\""}, kSystemLs},
      {"+ls\n", "{dir}/bin:/usr/bin:/bin",
       {"STMC 21,R,\"{dir}/bin/ls\",\"/bin/sh\" \\ PRINT R", "^ls -c \"touch M\""}, kSystemLs},
      {"+ls\n", "/usr/bin:/bin", {"STMC 21,R,\"lsx\",\"/\" \\ PRINT R", "^lsx/bin/sh -c \"touch M\""}, kRefused},
      {"+ls\n", "/usr/bin:/bin",
       {"STMC 21,R,\"lsx\",\"/\" \\ PRINT R", "$EXECUTE \"lsx/usr/bin/touch M\",S \\ PRINT S"}, " 9873 "},
      {"+tr\n", "/usr/bin:/bin", {"^trap \"touch M\" EXIT"}, kRefused},
      {"+/opt/app/*\n", "/usr/bin:/bin", {"$EXECUTE \"/opt/app/../../bin/sh -c 'touch M'\",S \\ PRINT S"}, " 9873 "},
  };
  for (const auto& c : cases) {
    SessionOptions o;
    o.unprivileged = true;
    o.env = {{"BBOSCALLS", "{dir}/oscalls"}, {"PATH", c.path}};
    o.before_start = [&c](const fs::path& dir) {
      std::ofstream(dir / "oscalls") << c.list;
      fs::create_directory(dir / "bin");
    };
    PtySession s(o);
    ASSERT_TRUE(s.start()) << s.error();
    ASSERT_TRUE(s.wait_for("Help") && s.wait_prompt()) << s.raw();
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      std::string line = c.lines[i];
      if (std::size_t at = line.find("{dir}"); at != std::string::npos) line.replace(at, 5, s.dir().string());
      s.type_line(line);
      const bool last = i + 1 == c.lines.size();
      EXPECT_TRUE(s.wait_for(last ? c.shown : "-1 ")) << line << "\n" << s.raw();
      EXPECT_TRUE(s.wait_prompt()) << s.raw();
    }
    EXPECT_FALSE(fs::exists(s.dir() / "M")) << c.lines.back();
    s.signal(SIGTERM);
    EXPECT_EQ(s.wait_exit(), 0);
  }
}

TEST(CommandLoopSession, InvalidAllowListWarnsPausesAndRefusesEverything) {
  SessionOptions o;
  o.env = {{"BBOSCALLS", "./no-such-oscalls"}};
  PtySession s(o);
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(s.start()) << s.error();
  ASSERT_TRUE(s.wait_for("WARNING: OSCALLS file is invalid")) << s.raw();
  ASSERT_TRUE(s.wait_prompt()) << s.raw();
  // The warning stays on the screen for two seconds before start-up goes on.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1900));
  s.type_line("^echo should-not-run");
  ASSERT_TRUE(s.wait_for("BBOSCALLS disallowed this statement")) << s.raw();
  // Only the echo of the typed line shows the word: the command never ran.
  std::string out = s.folded();
  std::size_t echo = out.find("should-not-run");
  ASSERT_NE(echo, std::string::npos);
  EXPECT_EQ(out.find("should-not-run", echo + 1), std::string::npos) << out;
  s.signal(SIGTERM);
  EXPECT_EQ(s.wait_exit(), 0);
}

}  // namespace

namespace {

TEST(CommandLoopSession, ByeSettingEndsAnInteractiveJobAtItsFirstPrompt) {
  SessionOptions o;
  o.env = {{"BBBYE", "Y"}};
  PtySession s(o);
  ASSERT_TRUE(s.start()) << s.error();
  EXPECT_EQ(s.wait_exit(), 0);
  std::string out = s.folded();
  EXPECT_NE(out.find("Help"), std::string::npos) << out;
  EXPECT_EQ(out.find("* "), std::string::npos) << out;
  EXPECT_NE(out.find("\n\nTerminating.\n"), std::string::npos) << out;
}

// With BBBYE the job ends at its prompt, but not while a keystroke file
// plays: the played keys are typed at the prompt, and the end of the file
// types a line end, so that the job then reaches its prompt and ends.
TEST(CommandLoopSession, ByeSettingWaitsForAPlayedKeystrokeFile) {
  qrt_test::TempDir progs;
  ASSERT_FALSE(progs.path.empty());
  {
    SessionOptions o;
    o.env = {{"BBPROGS", progs.path.string()}};
    AtPrompt p(o);
    ASSERT_TRUE(p.started) << p.s.raw();
    for (const char* line : {"10 KBDPLAY \"KEYS\",S", "20 END", "SAVE \"player\""}) {
      p.s.type_line(line);
      ASSERT_TRUE(p.s.wait_prompt()) << p.s.raw();
    }
  }
  SessionOptions o;
  o.env = {{"BBPROGS", progs.path.string()}, {"BBBYE", "Y"}};
  o.args = {"player"};
  o.before_start = [](const fs::path& dir) { std::ofstream(dir / "KEYS") << "PRINT \"PLAYED\";6*7\r"; };
  PtySession s(o);
  ASSERT_TRUE(s.start()) << s.error();
  EXPECT_EQ(s.wait_exit(), 0);
  const std::string out = s.folded();
  EXPECT_NE(out.find("* PRINT \"PLAYED\";6*7\nPLAYED 42 \n"), std::string::npos) << out;
  EXPECT_NE(out.find("\n\nTerminating.\n"), std::string::npos) << out;
}

// A NUL ends what PRINT writes where it stands: the prompt after it starts a
// line of its own (once, also when the PRINT ended its line); after a plain
// ";" it does not.
TEST(CommandLoopSession, PromptAfterANulStartsANewLine) {
  AtPrompt p;
  ASSERT_TRUE(p.started) << p.s.raw();
  struct Case {
    const char* line;
    const char* shown;
  } cases[] = {{"PRINT \"X\";CHR$(0);", "CHR$(0);\nX\n* "},
               {"PRINT \"X\";CHR$(0);\"Y\"", "\"Y\"\nX\n* "},
               {"PRINT \"Z\";", "\"Z\";\nZ* "}};
  for (const Case& c : cases) {
    p.s.type_line(c.line);
    EXPECT_TRUE(p.s.wait_for(c.shown)) << c.line << "\n" << p.s.folded();
  }
}

// In the lister's new-list mode the prompt is BBPROMPTP, "% " by default;
// $L switches the mode (BBNEWLIST is an entry of the configuration file, so
// that $L can store it), and with it the prompt.
TEST(CommandLoopSession, NewListModeHasItsOwnPrompt) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> env;
    const char* prompt;
  } cases[] = {{{}, "% "}, {{{"BBPROMPTP", "_P>"}}, " P>"}};
  for (const Case& c : cases) {
    SessionOptions o;
    o.env = c.env;
    o.before_start = [](const fs::path& dir) { std::ofstream(dir / "qrt.env", std::ios::app) << "BBNEWLIST=Y\n"; };
    PtySession s(o);
    ASSERT_TRUE(s.start()) << s.error();
    ASSERT_TRUE(s.wait_for("Help")) << s.raw();
    ASSERT_TRUE(s.wait_for(std::string("\n") + c.prompt)) << s.raw();
    s.type_line("PRINT 5");
    EXPECT_TRUE(s.wait_for(std::string(" 5 \n") + c.prompt)) << s.folded();
    s.type_line("$L");
    EXPECT_TRUE(s.wait_for("\n* ")) << s.folded();
    s.type_line("$L");
    EXPECT_TRUE(s.wait_for(std::string("\n") + c.prompt)) << s.folded();
    s.signal(SIGTERM);
    EXPECT_EQ(s.wait_exit(), 0);
  }
}

TEST(CommandLoopSession, BatchArgumentIsTakenAsTheFirstLine) {
  SessionOptions o;
  o.args = {"@no-such-batch"};
  PtySession s(o);
  ASSERT_TRUE(s.start()) << s.error();
  // Without a batch runner the line goes to the translator, which rejects it.
  ASSERT_TRUE(s.wait_for("ERROR 12 - ")) << s.raw();
  ASSERT_TRUE(s.wait_prompt()) << s.raw();
  EXPECT_EQ(s.raw().find("Quorten"), std::string::npos);
  s.signal(SIGTERM);
  EXPECT_EQ(s.wait_exit(), 0);
}

}  // namespace
