// The line reader: typed bytes in, the line, its echo and its terminator out.
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "screen/line_editor.h"

#include "screen/control_codes.h"

#include "base/base_state.h"
#include "base/console.h"
#include "base/errors.h"
#include "screen/screen_hooks.h"
#include "screen/screen_manager.h"
#include "screen/sm_setters.h"
#include "screen/terminal_def.h"
#include "screen/screen_state.h"
#include "shell/startup.h"
#include "support/piped_keyboard.h"

using LineReaderTest = KeyboardTest;

struct EditCase {
  const char* name;
  std::string keys;
  std::string line;
  std::string echo;
  int term;
  int sys10;
};

class EditTest : public KeyboardTest {
 protected:
  // Feeds each case's keys and checks the line, its echo and its terminator.
  void run_cases(const EditCase* cases, size_t n, const char* sedit) {
    for (size_t i = 0; i < n; ++i) {
      const auto& c = cases[i];
      reset_state();
      if (sedit) ::setenv("BBSEDIT", sedit, 1);
      feed(c.keys);
      char buf[300];
      int got = uGETS(buf, 1);
      std::string echoed = echo();
      restore();
      ::unsetenv("BBSEDIT");
      EXPECT_EQ(std::string(buf), c.line) << c.name;
      EXPECT_EQ(got, static_cast<int>(c.line.size())) << c.name;
      EXPECT_EQ(echoed, c.echo) << c.name;
      EXPECT_EQ(uSEterm_ch(), c.term) << c.name;
      EXPECT_EQ(glob_get(kGlobIntrKind), c.sys10) << c.name;
    }
  }
};

TEST_F(EditTest, PlainReaderWithoutScreenEditing) {
  const EditCase cases[] = {
      {"return ends the line", "abc\r", "abc", "abc\n", 13, 1},
      {"newline ends the line", "abc\nzz", "abc", "abc\n", 10, 0},
      {"rub-out removes the last character", "ab\x7f" "c\r", "ac", "ab\b \bc\n", 13, 1},
      {"rub-out at the start rings the bell", "\x7f" "a\r", "a", "\aa\n", 13, 1},
      {"line delete echoes its characters and empties the line", "ab\x18" "cd\r", "cd", "ab\\\ncd\n",
       13, 1},
      {"control characters are ignored", "a\x01\x02" "b\r", "ab", "ab\n", 13, 1},
      {"an empty line", "\r", "", "\n", 13, 1},
  };
  run_cases(cases, std::size(cases), "N");
}

TEST_F(EditTest, ScreenEditingKeys) {
  const EditCase cases[] = {
      {"typing and return", "abc\r", "abc", "abc\n", 13, 1},
      {"return drops the text behind the cursor", "abcd\x19\x19\r", "ab", "abcd\b\b  \b\b\n", 13, 1},
      {"newline keeps the whole line", "abcd\x19\x19\n", "abcd", "abcd\b\bcd\n", 10, 0},
      {"cursor left then overwrite", "abc\x19" "X\n", "abX", "abc\bX\n", 10, 0},
      {"start of line and overwrite", "abc\bZ\n", "Zbc", "abc\b\b\bZbc\n", 10, 0},
      {"ctrl-A goes behind the text", "abc\b\x01" "d\n", "abcd", "abc\b\b\babcd\n", 10, 0},
      {"insert mode opens a gap and inserts", "ac\x19\x05" "b\n", "abc", "ac\b c\b\bb c\b\bc \b\bc\n",
       10, 0},
      {"rub-out in the middle closes up", "abc\x19\x7f\n", "ac", "abc\b\bc \b\bc\n", 10, 0},
      {"rub-out at the start rings the bell", "\x7f\n", "", "\a\n", 10, 0},
      {"ctrl-K erases to the end", "abcd\x19\x19\x0b\n", "ab", "abcd\b\b  \b\b\n", 10, 0},
      {"ctrl-U empties the line", "abc\x15" "x\n", "x", "abc\b\b\b   \b\b\bx\n", 10, 0},
      {"ctrl-X at the end appends a blank", "a\x18" "b\n", "a b", "a b\n", 10, 0},
      {"word back to the end of the previous word, forward to the next word", "ab cd\x02Z\x06Y\n",
       "aZ Yd", "ab cd\b\b\b\bZ Yd\n", 10, 0},
  };
  run_cases(cases, std::size(cases), nullptr);
}

TEST_F(EditTest, TerminalTypeOneSwapsRubOutAndBackspace) {
  ::setenv("BBTTYPE", "1", 1);
  const EditCase cases[] = {
      {"rub-out erases the whole line", "ab\x7f" "c\n", "c", "ab\b\b  \b\bc\n", 10, 0},
      {"backspace rubs out", "ab\bc\n", "ac", "ab\b \bc\n", 10, 0},
  };
  run_cases(cases, std::size(cases), nullptr);
  ::unsetenv("BBTTYPE");
}

TEST_F(EditTest, FieldLimitsInBothModes) {
  // Overwrite: a sixth key on a field of 5 is ignored.
  reset_state();
  uIDEF[kIdefFieldLen] = 5;
  feed("abcdef\r");
  char buf[300];
  EXPECT_EQ(uGETS(buf, 1), 5);
  restore();
  EXPECT_EQ(std::string(buf), "abcde");
  // Insert mode on a full text rings the bell and stays in overwrite mode.
  reset_state();
  uIDEF[kIdefFieldLen] = 3;
  feed("abc\b\x05Z\n");
  uGETS(buf, 1);
  std::string echoed = echo();
  restore();
  EXPECT_EQ(std::string(buf), "Zbc");
  EXPECT_EQ(echoed, "abc\b\b\b\aZbc\n");
}

TEST_F(EditTest, DelimiterEndsTheLine) {
  reset_state();
  uDELIMtable[',' >> 3] |= static_cast<uint8_t>(0x80 >> (',' & 7));
  feed("ab,cd\r");
  char buf[300];
  int n = uGETS(buf, 1);
  restore();
  uDELIMtable[',' >> 3] = 0;
  EXPECT_EQ(n, 2);
  EXPECT_EQ(uSEterm_ch(), ',');
  EXPECT_EQ(uISdelim(','), 0);
}

// Keys the keyboard map does not know (Home, End, Delete, Insert, the page
// keys, the function keys of xterm and of the console) send a whole escape
// sequence: it types nothing and ends no line, in both editing modes. An ESC
// followed by an ordinary key, or by another ESC, is a key of its own: here
// ignored as a control character, or the terminator a program made it.
TEST_F(EditTest, UnmappedKeySequencesTypeNothing) {
  const std::string keys =
      "\x1b[H\x1b[F\x1bOH\x1bOF\x1b[1~\x1b[4~\x1b[3~\x1b[2~\x1b[5~\x1b[6~\x1bOP\x1bOS\x1b[15~\x1b[24~"
      "\x1b[[A\x1b[[E\x1b[1;5H\x1bO2P";
  const EditCase cases[] = {
      {"every key's sequence", "a" + keys + "b\r", "ab", "ab\n", 13, 1},
      {"a lone ESC and the key behind it", "a\x1bx\x1b\r", "ax", "ax\n", 13, 1},
  };
  run_cases(cases, std::size(cases), "N");
  run_cases(cases, std::size(cases), nullptr);
  reset_state();
  uIDEF[kIdefTerm2] = 27;
  feed("a\x1b[Hb\x1b\x1b" "c\r");
  char buf[300];
  const int n = uGETS(buf, 1);
  restore();
  EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)), "ab");
  EXPECT_EQ(uSEterm_ch(), 27);
}

TEST_F(EditTest, TypedByte255IsACharacterAlsoWhereAKeyWordIsNone) {
  // Each word set to 255 (none) in turn, in both editing modes.
  for (int word : {-1, kIdefTerm2, kIdefRubout, kIdefLineDel, kIdefIkey, kIdefQkey}) {
    for (const char* sedit : {"N", "Y"}) {
      reset_state();
      if (word >= 0) uIDEF[word] = kNoKey;
      ::setenv("BBSEDIT", sedit, 1);
      feed("a\xff" "b\n");
      char buf[300];
      int n = -1;
      try {
        n = uGETS(buf, 1);
      } catch (const LoopJump&) {
        buf[0] = '\0';
      }
      std::string echoed = echo();
      restore();
      ::unsetenv("BBSEDIT");
      EXPECT_EQ(std::string(buf, n < 0 ? 0 : static_cast<size_t>(n)), "a\xff" "b") << word << sedit;
      EXPECT_EQ(echoed, "a\xff" "b\n") << word << sedit;
      EXPECT_EQ(uSEterm_ch(), 10) << word << sedit;
    }
  }
}

// Keys are cut to 7 bits while uSTRIP is set (BBSTRIP, on by default).
// BBCHAR's words, read by uSETbbchar: "8BT" keeps the eighth bit, also when
// the output switches are read again; "FKT" makes the function-key lead
// byte 30 a delimiter that ends the line (without it 30 is a control
// character the line drops). Other words, and words in small letters, do
// nothing.
TEST_F(EditTest, CharacterSettingsOfKeys) {
  struct Case {
    const char* bbchar;  // nullptr: unset
    int strip;           // uSTRIP before BBCHAR is read
    std::string keys;
    std::string line;
    int term;
    int strip_after;  // uSTRIP once the output switches are read again
  } cases[] = {
      {nullptr, 1, "\xe9\xc1" "b\n", "iAb", 10, 1},
      {nullptr, 0, "\xe9" "b\n", "\xe9" "b", 10, 1},
      {"8BT", 1, "\xe9" "b\n", "\xe9" "b", 10, 0},
      {"XYZ/8BT", 1, "\xe9\n", "\xe9", 10, 0},
      {"8bt", 1, "\xe9\n", "i", 10, 1},
      {"FKT", 1, "ab\x1e" "c\n", "ab", 30, 1},
      {"//FKT/", 1, "ab\x1e" "c\n", "ab", 30, 1},
      {"FKT/8BT", 1, "\xe9\x1e" "c\n", "\xe9", 30, 0},
      {nullptr, 1, "ab\x1e" "c\n", "abc", 10, 1},
  };
  for (const Case& c : cases) {
    const std::string name = c.bbchar ? c.bbchar : "(unset)";
    reset_state();
    bbchar = 0;
    uSTRIP = c.strip;
    if (c.bbchar) ::setenv("BBCHAR", c.bbchar, 1);
    uSETbbchar();
    feed(c.keys);
    char buf[300];
    const int n = uGETS(buf, 1);
    restore();
    EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)), c.line) << name;
    EXPECT_EQ(uSEterm_ch(), c.term) << name;
    EXPECT_EQ(uISdelim(30), c.term == 30 ? 1 : 0) << name;
    uSEToutput();
    EXPECT_EQ(uSTRIP, c.strip_after) << name;
    ::unsetenv("BBCHAR");
    bbchar = 0;
    uSTRIP = 0;
  }
}

TEST_F(LineReaderTest, KeepsAtMost256Characters) {
  feed(std::string(300, 'x') + "\r");
  char buf[300];
  int n = uGETS(buf, 1);
  std::string echoed = echo();
  restore();
  EXPECT_EQ(n, 256);
  EXPECT_EQ(std::string(buf), std::string(256, 'x'));
  EXPECT_EQ(echoed, std::string(256, 'x') + "\n");
}

TEST_F(LineReaderTest, PreloadIsShownWithTheCursorAtItsStartPosition) {
  // Start position 9: the cursor behind the eight characters.
  u27setup("10 PRINT", 9);
  feed(" 1\x7f" "2\r");
  char buf[300];
  uGETS(buf, 1);
  std::string echoed = echo();
  restore();
  EXPECT_EQ(std::string(buf), "10 PRINT 2");
  EXPECT_EQ(echoed, "10 PRINT\b\b\b\b\b\b\b\b10 PRINT 1\b \b2\n");
  // Start position 1: the cursor on the first character, typing overwrites.
  u27setup("10 PRINT", 1);
  feed("2\n");
  uGETS(buf, 1);
  restore();
  EXPECT_EQ(std::string(buf), "20 PRINT");
  // The pre-load serves one line only.
  EXPECT_FALSE(u27pending());
}

TEST_F(LineReaderTest, NoEchoFlagShowsNothing) {
  uIDEF[kIdefNoEcho] = 1;
  feed("secret\r");
  char buf[300];
  uGETS(buf, 1);
  std::string echoed = echo();
  restore();
  EXPECT_EQ(std::string(buf), "secret");
  EXPECT_EQ(echoed, "");
}

TEST_F(LineReaderTest, FieldLengthWithAutoReturnEndsTheLineWhenFull) {
  uIDEF[kIdefFieldLen] = 5;
  uIDEF[kIdefAutoRet] = 1;
  feed("abcdefg\r");
  char buf[300];
  int n = uGETS(buf, 1);
  restore();
  EXPECT_EQ(n, 5);
  EXPECT_EQ(std::string(buf), "abcde");
  EXPECT_EQ(uSEterm_ch(), 'e');
  // Field length and auto-return hold for one line only.
  EXPECT_EQ(uIDEF[kIdefFieldLen], line_len);
  EXPECT_EQ(uIDEF[kIdefAutoRet], 0);
}

TEST_F(LineReaderTest, FullFieldIgnoresFurtherKeysWithoutAutoReturn) {
  uIDEF[kIdefFieldLen] = 5;
  feed("abcdefg\r");
  char buf[300];
  uGETS(buf, 1);
  restore();
  EXPECT_EQ(std::string(buf), "abcde");
  EXPECT_EQ(uSEterm_ch(), 13);
}

TEST_F(LineReaderTest, LowerCaseFlagZeroTurnsLettersIntoCapitals) {
  uIDEF[kIdefLower] = 0;
  feed("list x1\r");
  char buf[300];
  uGETS(buf, 1);
  restore();
  EXPECT_EQ(std::string(buf), "LIST X1");
}

TEST_F(LineReaderTest, EndOfInputAtThePromptDeliversTheInterruptKey) {
  feed("half a li");
  char buf[300];
  try {
    uGETS(buf, 1);
    restore();
    FAIL() << "the line was not abandoned";
  } catch (const LoopJump& j) {
    restore();
    EXPECT_EQ(j.code, kLoopPrompt);
  }
  EXPECT_EQ(uENDstdin, 1);
  EXPECT_EQ(uKBwait, 0);
}

TEST_F(LineReaderTest, InterruptKeyInRawInputReturnsToThePrompt) {
  feed("ab\x03" "cd\r");
  char buf[300];
  try {
    uGETS(buf, 1);
    restore();
    FAIL() << "the line was not abandoned";
  } catch (const LoopJump& j) {
    restore();
    EXPECT_EQ(j.code, kLoopPrompt);
  }
  // The rest of the input is still there for the next line.
  feed("");
  restore();
}

TEST_F(LineReaderTest, AfterEndOfInputWithBBEOFOffMessageInputIsTyped) {
  ::setenv("BBEOF", "N", 1);
  uENDstdin = 1;
  static const char kText[] = "RUN\r";
  ASSERT_EQ(uIPCcpy(kText, 4), 4);
  feed("");
  char buf[300];
  uGETS(buf, 1);
  restore();
  EXPECT_EQ(std::string(buf), "RUN");
  EXPECT_EQ(uENDstdin, 0);
}

TEST_F(LineReaderTest, InterruptSignalAtThePromptReturnsToIt) {
  install_job_signals(true);
  feed("never read\r");
  raise(SIGINT);
  char buf[300];
  try {
    uGETS(buf, 1);
    restore();
    FAIL() << "the line was not abandoned";
  } catch (const LoopJump& j) {
    restore();
    EXPECT_EQ(j.code, kLoopPrompt);
  }
  EXPECT_FALSE(signal_pending());
  EXPECT_EQ(uKBwait, 0);
}

TEST_F(LineReaderTest, InterruptWhileAProgramRunsAbandonsItWithCode2) {
  install_job_signals(true);
  uUNIsetmode(2);
  feed("x\r");
  raise(SIGINT);
  char buf[300];
  try {
    uGETS(buf, 1);
    restore();
    FAIL() << "the line was not abandoned";
  } catch (const LoopJump& j) {
    restore();
    EXPECT_EQ(j.code, kLoopInterrupt);
  }
  EXPECT_EQ(glob_get(kGlobSys26), 1);
  EXPECT_EQ(glob_get(kGlobIntrKind), 0);
}

TEST_F(LineReaderTest, HeldInterruptStaysPendingAndEndsTheLine) {
  install_job_signals(true);
  uUNIsetmode(2);
  glob_set(kGlobIkeyState, 1);
  feed("x\r");
  raise(SIGQUIT);
  char buf[300];
  int n = uGETS(buf, 1);
  restore();
  // Held: the line goes on; the quit is taken when the hold ends.
  EXPECT_EQ(n, 1);
  EXPECT_EQ(glob_get(kGlobIntrPending), 1);
  EXPECT_EQ(glob_get(kGlobIntrKind), 1);
  glob_set(kGlobIkeyState, 0);
  EXPECT_EQ(uIkey1(), 1);
  EXPECT_THROW(uIchk(), LoopJump);
}

TEST_F(LineReaderTest, SigtermDuringComputationWaitsForTheLineEnd) {
  install_job_signals(true);
  raise(SIGTERM);
  EXPECT_EQ(uSig15, 1);
  // A second SIGTERM is ignored from now on.
  struct sigaction sa;
  sigaction(SIGTERM, nullptr, &sa);
  EXPECT_EQ(sa.sa_handler, SIG_IGN);
  // An interrupt forgets the waiting SIGTERM.
  uUNIsetmode(2);
  uINTR(2);
  EXPECT_EQ(uSig15, 0);
}

TEST_F(LineReaderTest, SigtermSeenWhileComputingEndsTheJobAtTheNextKeyWait) {
  EXPECT_EXIT(
      {
        install_job_signals(true);
        uUNIsetmode(2);
        raise(SIGTERM);  // while "computing": only remembered
        if (uSig15 != 1) _exit(90);
        feed("x\r");
        char buf[300];
        try {
          uGETS(buf, 1);
        } catch (const JobExit& e) {
          _exit(40 + e.status);
        }
        _exit(91);
      },
      ::testing::ExitedWithCode(40), "");
}

TEST_F(EditTest, CursorLeftFromColumnOneGoesToTheRowAbove) {
  // Column 82 wraps to column 2 of row 2: one backspace reaches column 1,
  // the next step is addressed to column 80 of row 1 (the screen's model of
  // the cursor knows it there), the third is a backspace again. Behind the
  // 80th column the terminal holds its cursor on that row until the next
  // character wraps it: the step left is addressed to the same row. The
  // model follows the terminal's own wrap, so no new line is sent.
  const struct {
    const char* name;
    std::string keys, line, echo;
  } cases[] = {
      {"from the row below", std::string(81, 'x') + "\x19\x19\x19" "\n", std::string(81, 'x'),
       std::string(81, 'x') + "\b" + "\x1b[1;80H" + "\b" + "xxx" + "\n"},
      {"from behind the last column", std::string(80, 'x') + "\x19" "Z\n", std::string(79, 'x') + "Z",
       std::string(80, 'x') + "\x1b[1;80H" + "Z" + "\n"},
  };
  for (const auto& c : cases) {
    reset_state();
    uCONbuf('\n');
    feed(c.keys);
    // The demo terminal, 80 columns with addresses ESC [ row ; col H, its
    // cursor known at the top left; what its start sent is not the echo.
    SMset_Optimisation(0);
    ASSERT_EQ(uVDU_INIT(QRT_DEMO_DIR "/ansi.tdf"), 0);
    SM_SetCursorPosition(0, 0);
    uCONflush();
    const std::size_t start = echo().size();
    char buf[300];
    uGETS(buf, 1);
    std::string echoed = echo().substr(start);
    restore();
    SM_UnInitialise();
    EXPECT_EQ(std::string(buf), c.line) << c.name;
    EXPECT_EQ(echoed, c.echo) << c.name;
  }
}

TEST_F(LineReaderTest, FunctionKeyNumberFromTheCodeAfterByte30) {
  // Four banks of fifteen keys; each bank's first code is its fifteenth key.
  const struct {
    int code;
    int key;
  } cases[] = {{113, 1}, {122, 10}, {126, 14}, {112, 15}, {97, 16}, {96, 30},
               {49, 31},  {48, 45},  {33, 46},  {32, 60},  {65, -1}, {127, -1}};
  for (const auto& c : cases) {
    reset_state();
    feed(std::string("ab\x1e") + static_cast<char>(c.code));
    const int key = uKBfkbuf();
    restore();
    EXPECT_EQ(key, c.key) << c.code;
    EXPECT_STREQ(keyboard_line(), "ab") << c.code;
  }
  reset_state();
  feed("ab\r");
  const int none = uKBfkbuf();
  restore();
  EXPECT_EQ(none, 0);
}

TEST_F(LineReaderTest, DebuggerOnShowsItsRowAndTakesFunctionKeys) {
  static int heads = 0;
  heads = 0;
  screen_hooks().debugger_head = [] { ++heads; };
  uDBon = 1;
  char buf[300];
  feed("00100\x1eq");
  const int n = uGETS(buf, 1);
  restore();
  EXPECT_EQ(n, 5);
  EXPECT_STREQ(buf, "00100");
  EXPECT_EQ(fkey, 1);
  EXPECT_EQ(heads, 1);
  // An input line (flag 0) has neither the row nor function keys.
  reset_state();
  feed("x\x1ezy\r");
  uGETS(buf, 0);
  restore();
  EXPECT_EQ(fkey, 0);
  EXPECT_EQ(heads, 1);
  // With the debugger off a command line is a plain line too.
  uDBon = 0;
  reset_state();
  feed("ab\x1eq\r");
  uGETS(buf, 1);
  restore();
  EXPECT_EQ(fkey, 0);
  EXPECT_EQ(heads, 1);
  screen_hooks().debugger_head = nullptr;
}
