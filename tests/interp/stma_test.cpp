// The STMA statement group as immediate lines: input settings, dates,
// conversions, pattern matching, screen-format tables, raised errors,
// deferred interrupts, names and the program library from a channel; and
// the groups whose run side is not built yet.
#include "interp/stma.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "base/calendar.h"
#include "base/console.h"
#include "base/job_state.h"
#include "base/program_name.h"
#include "base/run_mode.h"
#include "base/signals.h"
#include "files/channels.h"
#include "interp/name_patterns.h"
#include "interp/print_using.h"
#include "screen/screen_memory.h"
#include "screen/screen_output.h"
#include "screen/screen_state.h"
#include "screen/terminal_def.h"
#include "screen/window_engine.h"
#include "screen/window_routines.h"
#include "store/program_library.h"
#include "store/store_state.h"
#include "support/channel_job.h"
#include "support/immediate_run_level.h"
#include "support/scratch_files.h"

namespace {

using gen_test::Bytes;

class Stma : public gen_test::RunLines {
 protected:
  void TearDown() override {
    for (const char* name : {"BBJULIANFLAGS", "BBUSER", "BBSTMA9_0", "BBTTYPE"}) unsetenv(name);
    uJulianFlagsInit();
    RunLines::TearDown();
  }
  int64_t after(const std::string& line, const char* name) {
    EXPECT_EQ(run_line(line), 0) << line;
    return number(name);
  }
  // How running line leaves the engine: the loop code it jumps with, or
  // kLoopPrompt when it ends normally.
  LoopCode loop_code_of(const std::string& line) {
    const Bytes all = compile(line);
    for (size_t i = 0; i < all.size(); ++i) code[1 + i] = static_cast<unsigned char>(all[i]);
    try {
      engine_run(code, static_cast<int>(all.size()));
    } catch (const LoopJump& j) {
      return j.code;
    }
    return kLoopPrompt;
  }
  // A compiled line's body, to run many times.
  Bytes code_of_line(const std::string& line) {
    const Bytes all = compile(line);
    return Bytes(all.begin() + 1, all.end() - 1);
  }
};

TEST_F(Stma, InputSettingsReadBackAsSet) {
  EXPECT_EQ(run_line("STMA 4,10,-40"), 0);
  EXPECT_EQ(after("STMA 3,10,X", "X"), -40);
  // The field length and the auto-return flag of the next typed line.
  EXPECT_EQ(uIDEF[7], 40);
  EXPECT_EQ(uIDEF[8], 1);
  EXPECT_EQ(run_line("STMA 4,10,30"), 0);
  EXPECT_EQ(after("STMA 3,10,X", "X"), 30);
  EXPECT_EQ(uIDEF[8], 0);
  // The page width takes 14 to 132 only.
  EXPECT_EQ(run_line("STMA 4,8,80"), 0);
  for (const char* refused : {"STMA 4,8,13", "STMA 4,8,133"}) {
    EXPECT_EQ(run_line(refused), 0);
    EXPECT_EQ(after("STMA 3,8,X", "X"), 80) << refused;
  }
  EXPECT_EQ(run_line("STMA 4,4,27"), 0);
  EXPECT_EQ(after("STMA 3,4,X", "X"), 27);
  EXPECT_EQ(run_line("STMA 4,22,-5"), 0);
  EXPECT_EQ(after("STMA 3,22,X", "X"), -5);
  EXPECT_EQ(after("STMA 3,99,X", "X"), 0);
  // Stored values and switches.
  EXPECT_EQ(run_line("STMA 2,2,77"), 0);
  EXPECT_EQ(after("STMA 1,2,X", "X"), 77);
  EXPECT_EQ(run_line("STMA 6,7"), 0);
  EXPECT_EQ(stma6_7, 1);
  EXPECT_EQ(after("STMA 5,7,X", "X"), 1);
  EXPECT_EQ(run_line("STMA 7,7"), 0);
  EXPECT_EQ(after("STMA 5,7,X", "X"), 0);
  EXPECT_EQ(run_line("STMA 6,13"), 0);
  EXPECT_EQ(after("STMA 5,13,X", "X"), 1);
  EXPECT_EQ(run_line("STMA 7,13"), 0);
  EXPECT_EQ(after("STMA 5,13,X", "X"), 0);
}

TEST_F(Stma, DayNumbersUnderTheJobsCalendar) {
  ASSERT_EQ(run_line("D=1"), 0);
  EXPECT_EQ(run_line("STMA 11,D,M,DY,Y"), 0);
  EXPECT_EQ(number("M"), 1);
  EXPECT_EQ(number("DY"), 1);
  EXPECT_EQ(number("Y"), 68);
  setenv("BBJULIANFLAGS", std::to_string(0x92A | 0x4000).c_str(), 1);
  uJulianFlagsInit();
  EXPECT_EQ(run_line("STMA 11,D,M,DY,Y"), 0);
  EXPECT_EQ(number("Y"), 1968);
  // STMA 12 undoes STMA 11.
  unsetenv("BBJULIANFLAGS");
  uJulianFlagsInit();
  const Bytes split = code_of_line("STMA 11,D,M,DY,Y");
  const Bytes join = code_of_line("STMA 12,E,M,DY,Y");
  for (int day = 1; day <= 50000; ++day) {
    uVAR[uNSTfind("D")] = var_make(day);
    ASSERT_EQ(run(split), 0);
    ASSERT_EQ(run(join), 0);
    ASSERT_EQ(number("E"), day) << number("Y") << "-" << number("M") << "-" << number("DY");
  }
}

TEST_F(Stma, TranslatesThroughATable) {
  dim("A$", 10);
  ASSERT_EQ(run_line("A$=\"<0><1><2><200>\""), 0);
  EXPECT_EQ(run_line("STMA 13,A$,\"ABC\""), 0);
  EXPECT_EQ(text("A$"), "ABCC");
  EXPECT_EQ(run_line("STMA 13,A$,\"\""), 0);
  EXPECT_EQ(text("A$"), "ABCC");
}

TEST_F(Stma, ConvertsCaseAndEbcdic) {
  dim("A$", 20);
  ASSERT_EQ(run_line("A$=\"Ab1\""), 0);
  EXPECT_EQ(run_line("STMA 14,A$,0"), 0);
  EXPECT_EQ(text("A$"), "AB1");
  EXPECT_EQ(run_line("STMA 14,A$,3"), 0);
  EXPECT_EQ(text("A$"), "ab1");
  EXPECT_EQ(run_line("STMA 14,A$,1"), 0);
  EXPECT_EQ(text("A$"), "\x81\x82\xF1");
  EXPECT_EQ(run_line("STMA 14,A$,2"), 0);
  EXPECT_EQ(text("A$"), "ab1");
  EXPECT_EQ(run_line("STMA 14,A$,7"), 0);
  EXPECT_EQ(text("A$"), "\xE1\xE2\xB1");
  EXPECT_EQ(run_line("STMA 14,A$,6"), 0);
  EXPECT_EQ(text("A$"), "ab1");
  // The rows that tell the table of dd's conv=ebcdic from others.
  const struct {
    uint8_t ascii, ebcdic;
  } rows[] = {{' ', 0x40}, {'0', 0xF0}, {'9', 0xF9}, {'A', 0xC1}, {'a', 0x81}, {'\n', 0x25}, {'!', 0x5A},
              {'[', 0xAD}, {']', 0xBD}, {'^', 0x9A}, {'|', 0x4F}, {'~', 0x5F}, {0x7F, 0x07}};
  for (const auto& r : rows) {
    uint8_t c = r.ascii;
    uTranslateStr(&c, 1, 1);
    EXPECT_EQ(c, r.ebcdic) << int(r.ascii);
  }
  // Mode 2 undoes mode 1 on every byte.
  uint8_t all[256];
  for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
  uTranslateStr(all, 256, 1);
  uTranslateStr(all, 256, 2);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(all[i], i);
  // Modes 4 and 5 change nothing.
  uint8_t x = 'q';
  uTranslateStr(&x, 1, 4);
  EXPECT_EQ(x, 'q');
}

TEST_F(Stma, MatchesWildcardPatterns) {
  const struct {
    const char* pattern;
    const char* text;
    int matches;
  } cases[] = {
      {"A*C", "ABC", 1},   {"A*C", "ABBC", 0}, {"A+", "A", 1},       {"A+", "AXYZ", 1}, {"A-.B", "AXY.B", 1},
      {"A-", "AX.Y", 0},   {"A-", "AXY", 1},   {"+.BAS", "P.BAS", 1}, {"+.BAS", "P.BAK", 0}, {"ABC", "AB", 0},
      {"A+C+E", "ABCDE", 1}, {"", "", 1},       {"*", "", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(uS15match(c.pattern, c.text, static_cast<int>(std::strlen(c.pattern)),
                        static_cast<int>(std::strlen(c.text))),
              c.matches)
        << c.pattern << " " << c.text;
  EXPECT_EQ(after("STMA 15,\"A*C\",\"ABC\",M", "M"), 1);
  EXPECT_EQ(after("STMA 15,\"A*C\",\"ABBC\",M", "M"), 0);
}

TEST_F(Stma, ScreenFormatTables) {
  dim("T$", 30);
  // Row 1: two fields; row 2: one field.
  ASSERT_EQ(run_line("T$=\"ABCDEF<0><0><0>GHI\""), 0);
  // Field 2 of the row that the first variable holds.
  ASSERT_EQ(run_line("R=1"), 0);
  EXPECT_EQ(run_line("STMA 21,T$,2,R,P,B1,B2,B3"), 0);
  EXPECT_EQ(number("P"), 4);
  EXPECT_EQ(number("B1"), 'D');
  EXPECT_EQ(number("B3"), 'F');
  ASSERT_EQ(run_line("R=2"), 0);
  EXPECT_EQ(run_line("STMA 21,T$,1,R,P,B1"), 0);
  EXPECT_EQ(number("P"), 10);
  EXPECT_EQ(number("B1"), 'G');
  // Row and field in one selector, and a count over all rows.
  EXPECT_EQ(run_line("STMA 21,T$,201,R,P"), 0);
  EXPECT_EQ(number("P"), 10);
  EXPECT_EQ(number("R"), 2);
  EXPECT_EQ(run_line("STMA 21,T$,-3,R,P"), 0);
  EXPECT_EQ(number("P"), 10);
  EXPECT_EQ(number("R"), 2);
  // Not there: row 25, a field past the row's end, an empty table.
  ASSERT_EQ(run_line("R=25"), 0);
  EXPECT_EQ(run_line("STMA 21,T$,1,R,P,B1"), 0);
  EXPECT_LT(number("P"), 0);
  EXPECT_EQ(number("B1"), 0);
  EXPECT_EQ(run_line("STMA 21,T$,103,R,P"), 0);
  EXPECT_LT(number("P"), 0);
  EXPECT_EQ(run_line("STMA 21,\"\",1,R,P"), 0);
  EXPECT_LT(number("P"), 0);
}

TEST_F(Stma, RaisesTheErrorItIsGiven) {
  EXPECT_EQ(run_line("STMA 19,58"), 58);
  EXPECT_EQ(run_line("STMA 19,16"), 16);
}

TEST_F(Stma, DeferredInterruptComesWhenInterruptsAreAllowedAgain) {
  EXPECT_EQ(run_line("STMA 6,5"), 0);
  EXPECT_EQ(glob_get(kGlobIkeyState), 1);
  EXPECT_EQ(after("STMA 5,5,X", "X"), 1);
  // Nothing came meanwhile.
  uCLRsys26();
  EXPECT_EQ(run_line("STMA 7,5"), 0);
  EXPECT_EQ(glob_get(kGlobIkeyState), 0);
  // An interrupt came while they were deferred: it comes now, and with no
  // ON IKEY the line is abandoned for the prompt.
  EXPECT_EQ(run_line("STMA 6,5"), 0);
  // The interrupt key while a program runs: held, nothing abandoned.
  uni_mode = 2;
  uKBDIKEY();
  uni_mode = 1;
  EXPECT_EQ(glob_get(kGlobSys26), 1);
  EXPECT_EQ(loop_code_of("X=1"), kLoopPrompt);
  EXPECT_EQ(loop_code_of("STMA 7,5"), kLoopInterrupt);
  EXPECT_EQ(glob_get(kGlobIkeyState), 0);
}

// The QDM package's field truncation: on at the start of a job, and STMA
// 7,100 switches it off (STMA 6 has no selector 100).
TEST_F(Stma, QdmFieldTruncationIsOnUntilSwitchedOff) {
  EXPECT_EQ(after("STMA 5,100,X", "X"), 1);
  EXPECT_EQ(run_line("STMA 6,100"), 0);
  EXPECT_EQ(after("STMA 5,100,X", "X"), 1);
  EXPECT_EQ(run_line("STMA 7,100"), 0);
  EXPECT_EQ(after("STMA 5,100,X", "X"), 0);
}

TEST_F(Stma, UserAndDeviceNames) {
  dim("U$", 10);
  unsetenv("BBUSER");
  setenv("BBTTYPE", "3", 1);
  EXPECT_EQ(run_line("STMA 9,0,U$"), 0);
  EXPECT_EQ(text("U$"), "AAAAA3");
  setenv("BBUSER", "joe", 1);
  EXPECT_EQ(run_line("STMA 9,0,U$"), 0);
  EXPECT_EQ(text("U$"), "joe  3");
  setenv("BBSTMA9_0", "U", 1);
  EXPECT_EQ(run_line("STMA 9,0,U$"), 0);
  // BBSTMA9_0 without BBUSER... here BBUSER is set: capitals.
  EXPECT_EQ(text("U$"), "JOE  3");
  dim("S$", 3);
  EXPECT_EQ(run_line("STMA 9,0,S$"), 0);
  EXPECT_EQ(text("S$"), "JOE");
  EXPECT_EQ(run_line("STMA 9,3,U$"), 0);
  EXPECT_EQ(text("U$"), "@LPT");
  EXPECT_EQ(run_line("STMA 10,1,\"@LPT2\""), 0);
  EXPECT_EQ(run_line("STMA 9,3,U$"), 0);
  EXPECT_EQ(text("U$"), "@LPT2");
  EXPECT_EQ(run_line("STMA 10,0,\"ABCD\""), 0);
  EXPECT_EQ(run_line("STMA 9,7,U$"), 0);
  EXPECT_EQ(text("U$"), "ABCD");
}

TEST_F(Stma, TerminalLineAndJobGroupsRunTheirOperations) {
  dim("A$", 4);
  // No terminal line file: line 1 is not found.
  EXPECT_EQ(run_line("STMA 17,1,R"), 0);
  EXPECT_EQ(number("R"), -1);
  EXPECT_EQ(run_line("STME 24,S,196612,B,C"), 0);
  EXPECT_EQ(number("S"), -1);
  EXPECT_EQ(number("B"), 4);
  EXPECT_EQ(number("C"), 3);
  EXPECT_EQ(run_line("STMB 13,0,R,0,\"X\""), 0);
  EXPECT_EQ(number("R"), 70);
}

// With channels: the program library from a channel, terminal definitions.
class StmaChannels : public qrt_test::ChannelJobOn<gen_test::RunLines> {};

TEST_F(StmaChannels, LibraryIndexIsReadFromAnOpenChannel) {
  EXPECT_EQ(run_line("STMA 20,16"), 27);
  EXPECT_EQ(run_line("STMA 20,17"), 27);
  EXPECT_EQ(run_line("STMA 20,3"), 44);
  // Not a library: its header is read from the channel, which is closed.
  std::ofstream(in_data("NOTLIB")) << "XXXXXXXX";
  ASSERT_EQ(run_line("OPEN FILE(3,3),\"NOTLIB\""), 0);
  EXPECT_EQ(run_line("STMA 20,3"), 9201);
  EXPECT_EQ(uCCB[3].kind, 0);
  // A library: magic 1234, 24 bytes of index naming prog (names are kept in
  // small letters) at offset 28.
  std::string lib{'\x04', '\xD2', '\x00', '\x18'};
  lib += std::string("prog") + std::string(16, '\0');
  lib += std::string{'\0', '\0', '\0', '\x1C'} + "CODE";
  std::ofstream(in_data("LIB"), std::ios::binary) << lib;
  ASSERT_EQ(run_line("OPEN FILE(4,3),\"LIB\""), 0);
  EXPECT_EQ(run_line("STMA 20,4"), 0);
  EXPECT_EQ(uCCB[4].kind, 0);
  const int fd = uLIBprog("PROG");
  EXPECT_GE(fd, 0);
  char code[4] = {};
  EXPECT_EQ(read(fd, code, 4), 4);
  EXPECT_EQ(std::string(code, 4), "CODE");
  if (fd >= 0) close(fd);
  uLIBfree();
}

TEST_F(StmaChannels, NamesOfTheDirectoryAndThePrograms) {
  dim("N$", 40);
  EXPECT_EQ(run_line("STMA 9,1,N$"), 0);
  EXPECT_EQ(text("N$"), ":data");
  // The part after the last "^" or ":", in capitals; the last program's
  // without its extension.
  push_program_name("%sub:dir^Ledger.bas");
  push_program_name(":data:report");
  EXPECT_EQ(run_line("STMA 9,2,N$"), 0);
  EXPECT_EQ(text("N$"), "REPORT");
  EXPECT_EQ(run_line("STMA 9,6,N$"), 0);
  EXPECT_EQ(text("N$"), "LEDGER");
}

// The bytes the screen sends, from the copy of screen output.
class StmaScreen : public StmaChannels {
 protected:
  void SetUp() override {
    StmaChannels::SetUp();
    setenv("BBSCROUT", copy_.c_str(), 1);
    uScrOutInit(0);
  }
  void TearDown() override {
    unsetenv("BBSCROUT");
    uScrOutInit(0);
    StmaChannels::TearDown();
  }
  // What the screen sent since the last call.
  std::string sent() {
    const std::string all = qrt_test::read_file(copy_);
    const std::string fresh = all.substr(std::min(seen_, all.size()));
    seen_ = all.size();
    return fresh;
  }
  // The first five characters of a row in screen memory.
  std::string memory_at(int row) {
    std::string text;
    for (int c = 0; c < 5; ++c) text += static_cast<char>(SM_GetChar(row, c));
    return text;
  }
  qrt_test::TempDir files_;
  std::string copy_ = files_.file("screen.out");
  std::size_t seen_ = 0;
};

// The terminal definition's cur_off and cur_on, out at once: the console is
// flushed after the switch.
TEST_F(StmaScreen, CursorOffAndOnGoOutAtOnce) {
  uCONflush();
  sent();
  ASSERT_EQ(run_line("STMA 4,101,0"), 0);
  EXPECT_EQ(sent(), "\x1b[?25l");
  ASSERT_EQ(run_line("STMA 4,101,7"), 0);
  EXPECT_EQ(sent(), "\x1b[?25h");
}

// With windows on: a window made by the program and the text on the screen.
class StmaWindows : public StmaScreen {
 protected:
  void SetUp() override {
    StmaScreen::SetUp();
    uWBASE = area_.data();
    MAX_WSTORE = static_cast<int32_t>(area_.size());
    uNOWIN = save_uNOWIN = 0;
    ASSERT_GE(uWinit(), 0);
    // ansi.tdf with another cuf, to tell the definitions apart.
    std::ifstream in(std::string(QRT_SOURCE_DIR) + "/share/demo/ansi.tdf");
    std::ofstream out(other_);
    for (std::string line; std::getline(in, line);)
      out << (line.rfind("cuf ", 0) == 0 ? "cuf 1b,5b,31,43" : line) << "\n";
  }
  void TearDown() override {
    W2_UnInit();
    StmaScreen::TearDown();
  }
  std::string shown_at(int row) {
    const W2Window& w = *w2_record(base_handle);
    std::string text;
    for (int c = 0; c < 5; ++c) text += static_cast<char>(w2_chars(w)[row * w.dcols + c]);
    return text;
  }
  std::string cuf() {
    unsigned char v[16];
    const int n = uVDUinq("cuf", v, sizeof v);
    return n > 0 ? std::string(v + 1, v + n) : "";
  }
  std::vector<uint8_t> area_ = std::vector<uint8_t>(300000);
  std::string other_ = files_.file("other.tdf");
};

// STMA 10,98 puts the new definition in force and the screen, the base
// display and the program's window stay as they were, with nothing sent;
// STMA 10,99 starts the terminal and the window layer afresh.
TEST_F(StmaWindows, DefinitionSwitchKeepsOrClearsTheScreen) {
  ASSERT_EQ(run_line("PRINT @(1,3);\"HELLO\";"), 0);
  uCONflush();
  uint8_t map[16];
  for (int i = 0; i < 16; ++i) map[i] = static_cast<uint8_t>(i);
  ASSERT_EQ(uWadd("W1", 5, 5, 4, 20, 0, map), 0);
  ASSERT_EQ(memory_at(2), "HELLO");
  const int windows = uWGetNumWindows();
  sent();
  ASSERT_EQ(run_line("STMA 10,98,\"" + other_ + "\""), 0);
  EXPECT_EQ(cuf(), "\x1b[1C");
  EXPECT_EQ(sent(), "");
  EXPECT_EQ(memory_at(2), "HELLO");
  EXPECT_EQ(shown_at(2), "HELLO");
  EXPECT_GE(uWfind("W1"), 0);
  EXPECT_EQ(uWGetNumWindows(), windows);
  EXPECT_EQ(uChangingTdfAndCls(), 1);
  // A definition that cannot be read: the old one stays, and so does the
  // screen; the stored copies are freed.
  ASSERT_EQ(run_line("STMA 10,98,\"" + in_data("NONE.tdf") + "\""), 0);
  EXPECT_EQ(cuf(), "\x1b[1C");
  EXPECT_EQ(memory_at(2), "HELLO");
  EXPECT_EQ(shown_at(2), "HELLO");
  EXPECT_EQ(w2.TmpSave, -1);
  EXPECT_EQ(uChangingTdfAndCls(), 1);
  // A definition with keys of eleven lead bytes: it is put in force before
  // its error is raised, the screen is kept, and the switch is over.
  const std::string refused = files_.file("refused.tdf");
  {
    std::ofstream out(refused);
    for (int lead = 1; lead <= 11; ++lead) out << "kbf 0" << std::hex << lead << ",41\nkbt 1" << lead << "\n";
  }
  ASSERT_EQ(run_line("STMA 10,98,\"" + refused + "\""), 9179);
  EXPECT_EQ(uChangingTdfAndCls(), 1);
  EXPECT_EQ(cuf(), "");  // the new definition has none
  EXPECT_EQ(memory_at(2), "HELLO");
  EXPECT_EQ(shown_at(2), "HELLO");
  EXPECT_EQ(w2.TmpSave, -1);
  ASSERT_EQ(run_line("STMA 10,99,\"" + std::string(QRT_SOURCE_DIR) + "/share/demo/ansi.tdf\""), 0);
  EXPECT_EQ(cuf(), "\x1b[C");
  EXPECT_EQ(memory_at(2), "     ");
  EXPECT_EQ(shown_at(2), "     ");
  EXPECT_LT(uWfind("W1"), 0);
}

// A screen that scrolled is kept as it shows, not as its memory ring lies.
TEST_F(StmaScreen, AScrolledScreenIsKeptAsShown) {
  uNOWIN = 1;
  int rows = 0, cols = 0;
  SM_GetCurrentScreenSize(&rows, &cols);
  for (int r = 0; r < rows + 2; ++r) ASSERT_EQ(run_line("PRINT \"ROW" + std::to_string(r) + "\""), 0);
  uCONflush();
  std::vector<std::string> shown;
  for (int r = 0; r < rows; ++r) shown.push_back(memory_at(r));
  ASSERT_EQ(shown[0], "ROW3 ");
  ASSERT_EQ(run_line("STMA 10,98,\"" + std::string(QRT_SOURCE_DIR) + "/share/demo/ansi.tdf\""), 0);
  for (int r = 0; r < rows; ++r) EXPECT_EQ(memory_at(r), shown[static_cast<std::size_t>(r)]) << r;
}

TEST_F(StmaChannels, AMissingTerminalDefinitionKeepsTheOldOne) {
  unsigned char before[32], now[32];
  const int n = uVDUinq("cuf", before, sizeof before);
  ASSERT_GT(n, 0);
  EXPECT_EQ(run_line("STMA 10,99,\"" + in_data("NONE.tdf") + "\""), 0);
  ASSERT_EQ(uVDUinq("cuf", now, sizeof now), n);
  EXPECT_EQ(std::string(before, before + n), std::string(now, now + n));
}

}  // namespace
