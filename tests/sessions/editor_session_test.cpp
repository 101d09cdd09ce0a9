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

namespace {

// Every ESC the job sends is followed by the rest of its sequence: "[", its
// parameters and its final byte, nothing put between them.
bool sequences_whole(const std::string& raw, std::string* broken) {
  for (std::size_t at = raw.find('\x1b'); at != std::string::npos; at = raw.find('\x1b', at + 1)) {
    std::size_t end = at + 1;
    if (end < raw.size() && raw[end] == '[') {
      ++end;
      while (end < raw.size() && raw[end] >= 0x20 && raw[end] <= 0x3f) ++end;
    }
    if (end >= raw.size() || raw[end] < 0x40 || raw[end] > 0x7e) {
      *broken = raw.substr(at, 12);
      return false;
    }
  }
  return true;
}

// A line longer than the 80 columns of the terminal, the cursor taken back
// over the wrap with Ctrl-Y and Return (which drops the text behind the
// cursor): the terminal gets its cursor moves whole, with and without
// windows, and shows the line that runs and what it printed.
TEST(EditorSession, CursorLeftOverTheWrapShowsTheLineThatRuns) {
  for (bool windows : {false, true}) {
    SessionOptions o;
    o.windows = windows;
    AtPrompt p(o);
    ASSERT_TRUE(p.started) << p.s.raw();
    p.s.type("PRINT \"" + std::string(50, 'A') + std::string(30, 'B') + "\"");
    p.s.type(std::string(35, '\x19'));
    p.s.type("\r");
    const std::string printed = std::string(46, 'A');
    ASSERT_TRUE(p.s.wait_for(printed + "\n")) << windows << "\n" << p.s.folded();
    ASSERT_TRUE(p.s.wait_prompt()) << p.s.folded();
    std::string broken;
    EXPECT_TRUE(sequences_whole(p.s.raw(), &broken)) << windows << " at " << broken;
    const qrt_test::ScreenModel screen = p.s.screen();
    int line = -1;
    for (int r = 0; r < 24 && line < 0; ++r)
      if (screen.row(r).rfind("* PRINT \"", 0) == 0) line = r;
    ASSERT_GE(line, 0) << screen.text();
    ASSERT_LT(line, 22) << screen.text();
    EXPECT_EQ(screen.row(line), "* PRINT \"" + printed) << windows << "\n" << screen.text();
    EXPECT_EQ(screen.row(line + 1), printed) << windows << "\n" << screen.text();
  }
}

// The keys that the demo's keyboard map does not know send their escape
// sequences whole (Home, End, Delete, Insert, the page keys, F1 to F12 of
// xterm and of the console): the line gets nothing of them.
TEST(EditorSession, UnmappedKeysTypeNothing) {
  AtPrompt p;
  ASSERT_TRUE(p.started) << p.s.raw();
  const char* const xterm[] = {"\x1b[H", "\x1b[F", "\x1bOH", "\x1bOF", "\x1b[3~", "\x1b[2~", "\x1b[5~",
                               "\x1b[6~", "\x1bOP", "\x1bOQ", "\x1bOR", "\x1bOS", "\x1b[15~", "\x1b[17~",
                               "\x1b[18~", "\x1b[19~", "\x1b[20~", "\x1b[21~", "\x1b[23~", "\x1b[24~",
                               "\x1b[1;5H", "\x1b[3;2~", "\x1bO2P"};
  const char* const console[] = {"\x1b[1~", "\x1b[4~", "\x1b[3~", "\x1b[2~", "\x1b[5~", "\x1b[6~",
                                 "\x1b[[A", "\x1b[[B", "\x1b[[C", "\x1b[[D", "\x1b[[E", "\x1b[17~",
                                 "\x1b[24~"};
  struct Case {
    const char* name;
    std::string keys;
  } cases[] = {{"xterm", ""}, {"console", ""}};
  for (const char* k : xterm) cases[0].keys += k;
  for (const char* k : console) cases[1].keys += k;
  for (const Case& c : cases) {
    p.s.type("PRINT \"A" + c.keys + "B\"\r");
    ASSERT_TRUE(p.s.wait_for("\nAB\n")) << c.name << "\n" << p.s.folded();
    ASSERT_TRUE(p.s.wait_prompt()) << p.s.folded();
    EXPECT_NE(p.s.folded().find("* PRINT \"AB\"\n"), std::string::npos) << c.name << "\n" << p.s.folded();
  }
}

}  // namespace
