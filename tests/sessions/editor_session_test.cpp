// Sessions at the prompt: the editing keys, the dot commands, the abort key
// and the hang-up log.
#include "support/pty_session.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;
using qrt_test::PtySession;
using qrt_test::SessionOptions;

namespace {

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

TEST(EditorSession, EditingKeysShapeTheLineThatRuns) {
  AtPrompt p;
  ASSERT_TRUE(p.started) << p.s.raw();
  struct Case {
    const char* keys;
    const char* output;  // what the command prints, on a line of its own
  } cases[] = {
      // Three times cursor left (Ctrl-Y), overwrite, Ctrl-A to the end, Return.
      {"^echo hexlo\x19\x19\x19l\x01\r", "hello\n"},
      // Insert mode (Ctrl-E) opens a gap for the missing letter.
      {"^echo wrld\x19\x19\x19\x05o\x01\r", "world\n"},
      // Return in the middle drops the text behind the cursor.
      {"^echo abcXYZ\x19\x19\x19\r", "abc\n"},
      // Newline keeps the whole line wherever the cursor is.
      {"^echo keep1\x19\x19\x19\n", "keep1\n"},
      // Ctrl-U empties the line, Ctrl-H goes to its start, Ctrl-F to the
      // next word, Ctrl-K erases the rest.
      {"^echo gone\x15^echo new\x08\x06x\x0b\r", "\x1b[?25hx\n"},
  };
  for (const auto& c : cases) {
    p.s.type(c.keys);
    EXPECT_TRUE(p.s.wait_for(c.output)) << c.keys << "\n" << p.s.folded();
    ASSERT_TRUE(p.s.wait_prompt()) << p.s.folded();
  }
  EXPECT_EQ(p.s.folded().find("abcXYZ\n"), std::string::npos);
  // Rub-out at the start of an empty line rings the bell.
  p.s.type("\x7f");
  EXPECT_TRUE(p.s.wait_for("\a")) << p.s.folded();
}

TEST(EditorSession, PlainReaderLineDelete) {
  SessionOptions o;
  o.env = {{"BBSEDIT", "N"}};
  AtPrompt p(o);
  ASSERT_TRUE(p.started) << p.s.raw();
  p.s.type("^echo no\x18^echo yes\r");
  EXPECT_TRUE(p.s.wait_for("^echo no\\\n^echo yes\n")) << p.s.folded();
  EXPECT_TRUE(p.s.wait_for("yes\n")) << p.s.folded();
}

TEST(EditorSession, DotCommands) {
  AtPrompt p;
  ASSERT_TRUE(p.started) << p.s.raw();
  struct Step {
    const char* line;
    const char* shown;
  } steps[] = {
      {".P", "ERROR 73 - The edit buffer is empty\n"},
      {"PRINT (", "ERROR"},  // a bad line fills the buffer
      {".P", "\nPRINT (\n"},
      {".I ^echo dotline", "^echo dotline\n"},
      {".P", "\n^echo dotline\n"},
      {".A more", "\n^echo dotlinemore\n"},
      {".E/more/ X/", "\n^echo dotline X\n"},
      {".e/o/0/g", "\n^ech0 d0tline X\n"},
      {".E/0/o/g", "\n^echo dotline X\n"},
      // "." and ".C" enter the text as the command line: the translator gets it.
      {".", "\n^echo dotline X\nERROR"},
      {".C/ X/ Y/", "\n^echo dotline Y\nERROR"},
      {".Q", "ERROR 143 - Unknown dot command\n"},
      {".P", "ERROR 73 - The edit buffer is empty\n"},  // the unknown letter emptied it
  };
  for (const auto& st : steps) {
    // Ctrl-U first: a bad line comes back pre-loaded for correction.
    p.s.type("\x15");
    p.s.type_line(st.line);
    EXPECT_TRUE(p.s.wait_for(st.shown)) << st.line << "\n" << p.s.folded();
    ASSERT_TRUE(p.s.wait_prompt()) << p.s.folded();
  }
  // .M: the next line starts with the buffer's text behind the modify prompt.
  p.s.type_line("PRINT (");
  ASSERT_TRUE(p.s.wait_for("ERROR 29"));
  ASSERT_TRUE(p.s.wait_prompt());
  p.s.type("\x15");
  p.s.type_line(".I ^echo modified");
  ASSERT_TRUE(p.s.wait_prompt());
  p.s.type_line(".M");
  ASSERT_TRUE(p.s.wait_for("Modify> ^echo modified")) << p.s.folded();
  p.s.type("!\r");
  EXPECT_TRUE(p.s.wait_for("modified!\n")) << p.s.folded();
}

TEST(EditorSession, AbortKey) {
  SessionOptions o;
  o.env = {{"BBABORT", "Y"}};
  PtySession s(o);
  ASSERT_TRUE(s.start()) << s.error();
  ASSERT_TRUE(s.wait_for("Help") && s.wait_prompt()) << s.folded();
  // Any other key is shown and the job goes on.
  s.type("\x03");
  ASSERT_TRUE(s.wait_for("^C")) << s.folded();
  s.type("\x05");
  ASSERT_TRUE(s.wait_for("^E")) << s.folded();
  s.type_line("^echo still-here");
  EXPECT_TRUE(s.wait_for("still-here\n")) << s.folded();
  ASSERT_TRUE(s.wait_prompt());
  // Control-A interrupts: back to the prompt.
  s.type("\x03");
  ASSERT_TRUE(s.wait_for("^C"));
  s.type("\x01");
  ASSERT_TRUE(s.wait_for("^A")) << s.folded();
  ASSERT_TRUE(s.wait_prompt()) << s.folded();
  // Control-B ends the job.
  s.type("\x03");
  ASSERT_TRUE(s.wait_for("^C"));
  s.type("\x02");
  EXPECT_TRUE(s.wait_for("^B\n*Abort*\nConsole interrupt\n")) << s.folded();
  EXPECT_EQ(s.wait_exit(), 0);
}

TEST(EditorSession, HangUpWritesTheLog) {
  SessionOptions o;
  o.env = {{"BBHANGUP", "Y"}, {"BBHANGUPLOG", "Y"}, {"BBUSER", "tester"}};
  PtySession s(o);
  ASSERT_TRUE(s.start()) << s.error();
  ASSERT_TRUE(s.wait_for("Help") && s.wait_prompt()) << s.folded();
  s.signal(SIGHUP);
  EXPECT_EQ(s.wait_exit(), 7777 & 0xFF);
  std::string name = "QRT_HANGUP." + std::to_string(s.pid());
  fs::path found;
  for (const auto& e : fs::recursive_directory_iterator(s.dir()))
    if (e.path().filename() == name) found = e.path();
  ASSERT_FALSE(found.empty()) << name;
  std::ifstream in(found);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str().rfind("Program:-SCRATCH line:-", 0), 0u) << text.str();
  EXPECT_NE(text.str().find(" User:-tester\n\n"), std::string::npos) << text.str();
}

}  // namespace

namespace {

TEST(EditorSession, KeyboardDetectedInterruptKeys) {
  SessionOptions o;
  o.env = {{"BBMIKEY", "Y"}};
  PtySession s(o);
  ASSERT_TRUE(s.start()) << s.error();
  ASSERT_TRUE(s.wait_for("Help") && s.wait_prompt()) << s.folded();
  // While a line is edited the terminal makes no signals: the editor reads
  // the interrupt key as a key and delivers it itself.
  s.type("abc");
  ASSERT_TRUE(s.wait_for("abc"));  // the editor has the line
  EXPECT_FALSE(s.slave_modes().c_lflag & ISIG);
  s.type("\x03");
  ASSERT_TRUE(s.wait_prompt()) << s.folded();
  s.type_line("^echo after");
  EXPECT_TRUE(s.wait_for("after\n")) << s.folded();
  ASSERT_TRUE(s.wait_prompt());
  EXPECT_EQ(s.folded().find("abc^echo"), std::string::npos) << s.folded();
  s.signal(SIGTERM);
  EXPECT_EQ(s.wait_exit(), 0);
}

}  // namespace

namespace {

// BBMIKEY stored by PENV holds from the next line on: the editor then takes
// the interrupt keys as keys.
TEST(EditorSession, BbmikeyStoredByPenvHoldsFromTheNextLine) {
  PtySession s;
  ASSERT_TRUE(s.start()) << s.error();
  ASSERT_TRUE(s.wait_for("Help") && s.wait_prompt()) << s.folded();
  s.type("abc");
  ASSERT_TRUE(s.wait_for("abc"));
  EXPECT_TRUE(s.slave_modes().c_lflag & ISIG);
  s.type("\x15");  // the line erased
  s.type_line("$PUTENV \"BBMIKEY\",\"Y\",R \\ PRINT \"STORED\";R");
  ASSERT_TRUE(s.wait_for("STORED 0 \n") && s.wait_prompt()) << s.folded();
  s.type("def");
  ASSERT_TRUE(s.wait_for("def"));
  EXPECT_FALSE(s.slave_modes().c_lflag & ISIG);
  s.signal(SIGTERM);
  EXPECT_EQ(s.wait_exit(), 0);
}

}  // namespace
