// Screen manager: the bytes a terminal receives, read from the screen output
// copy (BBSCROUT) with the optimisation level pinned, for the demo terminal
// (decimal addresses ESC [ row ; col H, attribute combinations) and for a
// terminal with binary addresses and an avoid list; and the screen memory
// behind them.
#include "screen/screen_output.h"
#include "screen/sm_setters.h"
#include "screen/terminal_def.h"
#include "support/fresh_job.h"
#include "support/scratch_files.h"
#include "support/screen_model.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

// Binary addresses ESC = row col with offset 32, row 5 (37) avoided, and
// single attributes but no combinations.
const char* const kBinaryTdf =
    "code binary\n"
    "cup_prefix 1b,3d\n"
    "rowoffset 31\n"
    "coloffset 31\n"
    "avoid 25\n"
    "cook_on 0e\n"
    "cook_off 0f\n"
    "cud 0a\n"
    "cuf 0c\n"
    "st_rev 1b,47,34\n"
    "end_rev 1b,47,30\n"
    "st_us 1b,47,38\n"
    "end_us 1b,47,39\n"
    "st_bl 1b,47,32\n"
    "end_bl 1b,47,33\n"
    "init 1b,69\n"
    "term 1b,74\n"
    "cur_on 1b,63\n"
    "groff 1b,67\n";

class ScreenManagerTest : public qrt_test::FreshJob {
 protected:
  void SetUp() override {
    FreshJob::SetUp();
    setenv("BBSCROUT", copy_.c_str(), 1);
    uScrOutInit();
  }
  void TearDown() override {
    SM_UnInitialise();
    uScrOutClose();
    FreshJob::TearDown();
  }
  // The definition is read with the terminal's output going to the copy
  // alone (standard output carries the test's report).
  int read_definition(const std::string& path) {
    int rc = uVDU_INIT(path.c_str());
    sm_rec.fn_output = copy_only;
    return rc;
  }
  static int copy_only(const char* bytes, int n) {
    uScrOutWrite(bytes, n);
    return n;
  }
  // Reads a definition (the demo's when text is empty) at optimisation level
  // opt; what the start sent is taken as seen.
  void start(const std::string& text, int opt = 3) {
    std::string path = QRT_DEMO_DIR "/ansi.tdf";
    if (!text.empty()) {
      path = scratch_.file("t.tdf");
      std::ofstream(path) << text;
    }
    SMset_Optimisation(opt);
    ASSERT_EQ(read_definition(path), 0);
    SMset_nextline("\r\n");
    sent();
  }
  // What the terminal received since the last call, after a flush.
  std::string sent() {
    SM_FlushBuffer();
    std::string all = qrt_test::read_file(copy_);
    std::string news = all.substr(seen_);
    seen_ = all.size();
    return news;
  }
  static std::string at(int row, int col) {  // a binary address
    return std::string("\x1b=") + static_cast<char>(row + 32) + static_cast<char>(col + 32);
  }
  static void write(const std::string& text) {
    for (char c : text) SM_WriteCharacter(static_cast<unsigned char>(c));
  }

  qrt_test::TempDir scratch_;
  std::string copy_ = scratch_.file("screen.out");
  std::size_t seen_ = 0;
};

TEST_F(ScreenManagerTest, InitSequenceStartsTheCopyAndTheFinishEndsIt) {
  std::ofstream(scratch_.file("t.tdf")) << kBinaryTdf;
  ASSERT_EQ(read_definition(scratch_.file("t.tdf")), 0);
  SM_CursorPosition(0, 0);
  write("A");
  SM_Finish();
  EXPECT_EQ(qrt_test::read_file(copy_), "\x1bi" + at(0, 0) + "A\x1b" "c\x1bg\x1bt");
}

TEST_F(ScreenManagerTest, AddressesAndErasesOfTheDemoTerminal) {
  start("");
  SM_CursorPosition(4, 9);
  write("X");
  EXPECT_EQ(sent(), "\x1b[5;10HX");
  // Erase to the end of the line, of the screen, and the whole display
  // (home, normal attribute, the erase, home again).
  SM_EraseToEndOfLine();
  EXPECT_EQ(sent(), "\x1b[K");
  SM_EraseToEndOfScreen();
  EXPECT_EQ(sent(), "\x1b[J");
  SM_EraseDisplay();
  EXPECT_EQ(sent(), "\x1b[1;1H\x1b[H\x1b[2J\x1b[1;1H");
  EXPECT_EQ(SM_GetChar(4, 9), ' ');
}

TEST_F(ScreenManagerTest, EraseBlanksMemoryFromTheCursor) {
  start("");
  SM_CursorPosition(3, 0);
  write("ABCDEF");
  SM_CursorPosition(3, 2);
  SM_EraseToEndOfLine();
  EXPECT_EQ(SM_GetChar(3, 1), 'B');
  EXPECT_EQ(SM_GetChar(3, 2), ' ');
  EXPECT_EQ(SM_GetChar(3, 5), ' ');
}

TEST_F(ScreenManagerTest, AttributeChangesWithoutCombinations) {
  struct Case {
    int from, to;
    std::string bytes;
  };
  const Case cases[] = {
      {3, 2, "\x1bG0"},              // reverse+underscore to underscore: the reverse end only
      {0, 5, "\x1bG2\x1bG4"},        // blink start, then reverse start
      {5, 5, ""},                    // no change
      {1, 0, "\x1bG0"},              // reverse end
  };
  start(kBinaryTdf);
  for (const Case& c : cases) {
    SM_ChangeAttribute(c.from);
    sent();
    SM_ChangeAttribute(c.to);
    EXPECT_EQ(sent(), c.bytes) << c.from << " to " << c.to;
  }
}

TEST_F(ScreenManagerTest, AttributeCombinationOfTheDemoTerminal) {
  start("");
  SM_ChangeAttribute(0);
  sent();
  SM_ChangeAttribute(3);
  EXPECT_EQ(sent(), "\x1b[0;4;7m");
  SM_ChangeAttribute(7);  // no combination: the blink start alone
  EXPECT_EQ(sent(), "\x1b[5m");
}

TEST_F(ScreenManagerTest, GraphicsCellWithoutBoxCharacters) {
  start(std::string(kBinaryTdf) + "gron 1b,66\n");
  SM_ChangeAttribute(0);
  sent();
  SMchange(1, 1, 6, kAttrGraphics);
  EXPECT_EQ(sent(), at(1, 1) + "|");
  EXPECT_EQ(SM_GetChar(1, 1), 6);
}

TEST_F(ScreenManagerTest, GraphicsCellWithBoxCharacters) {
  start(std::string(kBinaryTdf) + "gron 1b,66\nbox 6c,6b,6d,6a,71,78\n");
  SM_ChangeAttribute(0);
  sent();
  SMchange(1, 1, 5, kAttrGraphics);
  SMchange(1, 2, 'A', 0);
  EXPECT_EQ(sent(), at(1, 1) + "\x1b" "fx\x1bgA");
}

TEST_F(ScreenManagerTest, ScrollRegionThroughTheTemplate) {
  // The next move is a full address, whatever the optimisation: the flush
  // addresses the region's top row, counted from the region's top except on
  // a VT terminal.
  struct Case {
    int type;
    std::string bytes;
  };
  const Case cases[] = {{0, "\x1b[3;21r\x1b[1;1H"}, {kTermVT, "\x1b[3;21r\x1b[3;1H"}};
  for (const Case& c : cases) {
    start("");
    SM_SetTerminalType(c.type);
    ASSERT_EQ(SM_SetScrollRegion(2, 20), 0);
    EXPECT_EQ(sent(), c.bytes) << "type " << c.type;
    int row = -1, col = -1;
    SM_GetCursorPosition(&row, &col);
    EXPECT_EQ(row, 2);
    EXPECT_EQ(col, 0);
  }
  // Without a template there is no region.
  start(kBinaryTdf);
  EXPECT_EQ(SM_SetScrollRegion(2, 20), -1);
}

// Regions of the two terminal families that the template names.
TEST_F(ScreenManagerTest, RegionsOfTheD400AndAmpexFamilies) {
  struct Case {
    const char* format;  // the scroll_region bytes
    int top, bottom;
    std::string bytes;
  };
  const Case cases[] = {
      {"64,34,30,30", 2, 20, "\x1e" "FB020130030\x1e" "FP0002"},
      {"64,34,30,30", 0, 23, "\x1e" "FB180\x1e" "FP0000"},
      {"61,6d,70,65,78", 2, 20, "\x1b_\"4"},
  };
  for (const Case& c : cases) {
    start(std::string(kBinaryTdf) + "scroll_region " + c.format + "\n");
    if (c.top == 0) {
      ASSERT_EQ(SM_SetScrollRegion(2, 20), 0);
      sent();
    }
    ASSERT_EQ(SM_SetScrollRegion(c.top, c.bottom), 0);
    std::string bytes = sent();
    EXPECT_EQ(bytes.substr(0, c.bytes.size()), c.bytes) << c.format;
  }
}

// Cell update by the second method (optimisation bit 32) on a terminal that
// wraps at once: the last cell of the last row scrolls with roll on; with
// roll off the next character goes to the top-left cell.
TEST_F(ScreenManagerTest, SecondMethodWrapsAtOnceAtTheLastCell) {
  start(std::string(kBinaryTdf) + "autowrap 02\n", 3 | 32);
  SM_ChangeAttribute(0);
  sent();
  SMchange(23, 79, 'A', 0);
  EXPECT_EQ(sent(), at(23, 79) + "A");
  EXPECT_EQ(SM_GetChar(22, 79), 'A');
  SM_RollOff();
  SMchange(23, 79, 'B', 0);
  SM_WriteCharacter('C');
  sent();
  EXPECT_EQ(SM_GetChar(0, 0), 'C');
}

TEST_F(ScreenManagerTest, ReprintsShortRunsOfKnownTextInsteadOfAnAddress) {
  start("");
  SM_ChangeAttribute(0);
  SM_CursorPosition(5, 10);
  write("abcdefgh");
  SM_CursorPosition(5, 10);
  sent();
  SMchange(5, 14, 'Z', 0);
  EXPECT_EQ(sent(), "abcdZ");
  // A graphics cell among them: a full address.
  SM_CursorPosition(6, 0);
  write("x");
  SMchange(6, 1, 1, kAttrGraphics);
  SM_ChangeAttribute(0);
  write("yz");
  SM_CursorPosition(6, 0);
  sent();
  SMchange(6, 4, 'W', 0);
  EXPECT_EQ(sent(), "\x1b[7;5HW");
}

TEST_F(ScreenManagerTest, AvoidedRowByteGoesOneRowHigherThenDown) {
  start(kBinaryTdf);
  SM_CursorPosition(5, 7);
  EXPECT_EQ(sent(), "\x0e" + at(4, 7) + "\x0a\x0f");
  SM_CursorPosition(6, 5);  // the column byte is avoided: one left, then forward
  EXPECT_EQ(sent(), "\x0e" + at(6, 4) + "\x0c\x0f");
  SM_CursorPosition(3, 2);
  EXPECT_EQ(sent(), at(3, 2));
}

TEST_F(ScreenManagerTest, UnchangedCellGoesOutOnceAtLevelThree) {
  struct Case {
    int opt;
    std::string bytes;
  };
  const Case cases[] = {{3, at(2, 2) + "Q"}, {1, at(2, 2) + "Q" + "\x1b=\"\"Q"}};
  for (const Case& c : cases) {
    start(kBinaryTdf, c.opt);
    SM_ChangeAttribute(0);
    sent();
    SMchange(2, 2, 'Q', 0);
    SMchange(2, 2, 'Q', 0);
    EXPECT_EQ(sent(), c.bytes) << "level " << c.opt;
  }
}

TEST_F(ScreenManagerTest, NewLinesAndScrollingAtTheBottom) {
  start("");
  SM_CursorPosition(10, 4);
  sent();
  SM_CursorPosition(11, 0);  // one row down at column 0: the next line
  EXPECT_EQ(sent(), "\r\n");
  SM_CursorPosition(23, 0);
  write("L");
  sent();
  SM_NewLine();  // the bottom row with roll on: the screen scrolls
  EXPECT_EQ(sent(), "\r\n");
  EXPECT_EQ(SM_GetChar(22, 0), 'L');
  EXPECT_EQ(SM_GetChar(23, 0), ' ');
}

TEST_F(ScreenManagerTest, ScrolledMemoryKeepsItsRows) {
  start("");
  SM_CursorPosition(1, 0);
  write("R");
  for (int i = 0; i < 24; ++i) SM_ScrollUp(0);
  EXPECT_EQ(SM_GetChar(0, 0), ' ');
  SM_CursorPosition(1, 0);
  write("S");
  SM_ScrollUp(0);
  EXPECT_EQ(SM_GetChar(0, 0), 'S');
  for (int c = 0; c < 80; ++c) EXPECT_EQ(SM_GetChar(23, c), ' ');
}

TEST_F(ScreenManagerTest, SizeSwitchKeepsTheTextInPlace) {
  start("");
  SM_CursorPosition(0, 78);
  write("EF");
  ASSERT_EQ(SM_ChangeScreenSize(1, 1), 0);
  int rows = 0, cols = 0;
  SM_GetCurrentScreenSize(&rows, &cols);
  EXPECT_EQ(cols, 132);
  EXPECT_EQ(SM_GetChar(0, 78), 'E');
  EXPECT_EQ(SM_GetChar(0, 79), 'F');
  EXPECT_EQ(SM_GetChar(0, 80), ' ');
  EXPECT_EQ(SM_ChangeScreenSize(3, 1), -1);
}

TEST_F(ScreenManagerTest, DecimalAddressesWithoutOffsetsHaveNoDigitsForZero) {
  start("code ascii\ncup_prefix 1b,5b\ncup_infix 3b\ncup_suffix 48\nrowoffset -1\ncoloffset -1\n");
  SM_CursorPosition(5, 5);
  sent();
  SM_CursorPosition(0, 0);
  EXPECT_EQ(sent(), "\x1b[;H");
  SM_CursorPosition(12, 79);
  EXPECT_EQ(sent(), "\x1b[12;79H");
}

TEST_F(ScreenManagerTest, LongAddressPiecesAreCut) {
  start(kBinaryTdf);
  SMcup_setup("ABCDEFGH", "IJKLMNOP", "QRSTUVWX", 1, 0, 1, 1);
  SM_CursorPosition(1, 1);
  EXPECT_EQ(sent(), "ABCDEF2IJKLMN2QRSTUV");
}

TEST_F(ScreenManagerTest, BackspaceAndReturnMoveTheModelWithTheTerminal) {
  start("");
  SM_CursorPosition(2, 0);
  write("ab\bc\rZ");
  EXPECT_EQ(sent(), "\x1b[3;1Hab\bc\rZ");
  EXPECT_EQ(SM_GetChar(2, 0), 'Z');
  EXPECT_EQ(SM_GetChar(2, 1), 'c');
}

// A program's escape sequences reach the terminal whole and take no cell:
// the text behind one lands in the cell after the text before it, and no
// new line is put inside one that meets the last column.
TEST_F(ScreenManagerTest, EscapeSequencesTakeNoCell) {
  start("");
  SM_ChangeAttribute(0);
  SM_CursorPosition(3, 76);
  sent();
  write("abc\x1b[1;31md\x1b]0;a title\x07" "ef");
  EXPECT_EQ(sent(), "abc\x1b[1;31md\x1b]0;a title\x07" "ef");
  EXPECT_EQ(SM_GetChar(3, 79), 'd');
  EXPECT_EQ(SM_GetChar(4, 0), 'e');
  EXPECT_EQ(SM_GetChar(4, 1), 'f');
  // The model's cursor is where the terminal's is.
  int row = 0, col = 0;
  SM_GetCursorPosition(&row, &col);
  EXPECT_EQ(row, 4);
  EXPECT_EQ(col, 2);
}

// Random cells drawn screen after screen, in screen order and in random
// order, at each optimisation level: a model terminal fed with what the
// manager sent shows what its memory holds.
TEST_F(ScreenManagerTest, RandomScreensShowWhatMemoryHolds) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> cell(0, 24 * 80 - 1), ch('!', '~'), attr(0, 3);
  const int attrs[] = {0, 1, 2, 4};
  for (int opt : {1, 3, 7}) {
    for (bool in_order : {true, false}) {
      start("", opt);
      SM_EraseDisplay();
      qrt_test::ScreenModel terminal;
      terminal.feed(sent());
      for (int screen = 0; screen < 30; ++screen) {
        std::vector<int> cells;
        for (int i = 0; i < 192; ++i) cells.push_back(cell(rng));
        if (in_order) std::sort(cells.begin(), cells.end());
        for (int at : cells) SMchange(at / 80, at % 80, ch(rng), attrs[attr(rng)]);
        terminal.feed(sent());
        for (int r = 0; r < 24; ++r) {
          std::string row;
          for (int c = 0; c < 80; ++c) row += static_cast<char>(SM_GetChar(r, c));
          while (!row.empty() && row.back() == ' ') row.pop_back();
          ASSERT_EQ(terminal.row(r), row) << "level " << opt << (in_order ? " in order" : " at random")
                                          << ", screen " << screen << ", row " << r;
        }
      }
    }
  }
}

// An output function that never gets a byte through.
int g_writes = 0;
int stalled(const char*, int) {
  ++g_writes;
  return 0;
}

TEST_F(ScreenManagerTest, StalledFlushGivesUpAfterTenRetriesAndLogs) {
  start(kBinaryTdf);
  std::string here = std::filesystem::current_path();
  std::filesystem::current_path(scratch_.path);
  sm_rec.fn_output = stalled;
  SM_CursorPosition(1, 1);
  g_writes = 0;
  SM_FlushBuffer();
  EXPECT_EQ(g_writes, 11);
  g_writes = 0;
  SM_FlushBuffer();  // the buffer was dropped
  EXPECT_EQ(g_writes, 0);
  std::string log = qrt_test::read_file(scratch_.file("QRTERROR." + std::to_string(getpid())));
  std::filesystem::current_path(here);
  EXPECT_NE(log.find("SM_FinishFlush(), written=0 in program"), std::string::npos) << log;
}

// The output function writes to standard output and appends what it wrote
// to the copy.
TEST_F(ScreenManagerTest, OutputGoesToStandardOutputAndTheCopy) {
  std::string terminal = scratch_.file("terminal");
  int saved = dup(STDOUT_FILENO);
  int fd = open(terminal.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(fd, STDOUT_FILENO);
  close(fd);
  int n = output("abc", 3);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(qrt_test::read_file(terminal), "abc");
  EXPECT_EQ(qrt_test::read_file(copy_), "abc");
}

TEST_F(ScreenManagerTest, EmptyCopySettingClosesTheCopy) {
  start(kBinaryTdf);
  setenv("BBSCROUT", "", 1);
  uScrOutInit();
  SM_CursorPosition(1, 1);
  SM_FlushBuffer();
  EXPECT_EQ(qrt_test::read_file(copy_), "\x1bi" + at(0, 0));
}

}  // namespace
