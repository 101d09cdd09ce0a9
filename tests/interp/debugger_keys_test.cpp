// The debugger's function-key screens with the text typed before each key:
// the row of every screen, the moves between screens, FIND with NEXT,
// PREVIOUS and CONTEXT, the views, and the break and watch screens.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/base_state.h"
#include "base/errors.h"
#include "base/program_key.h"
#include "compiler/list_command.h"
#include "interp/break_points.h"
#include "interp/debugger_keys.h"
#include "interp/interp_state.h"
#include "interp/trace_hooks.h"
#include "screen/line_reader.h"
#include "store/line_table.h"
#include "store/numeric_names.h"
#include "support/console_capture.h"
#include "support/fresh_job.h"
#include "support/prompt_driver.h"

namespace {

constexpr int kF10 = 10;

class DebuggerKeys : public qrt_test::FreshJob {
 protected:
  void SetUp() override {
    FreshJob::SetUp();
    console = std::make_unique<qrt_test::ConsoleCapture>();
    uDBon = 1;
  }
  void TearDown() override {
    console.reset();
    u27kill();
    // The watch slots live beside the job's records.
    (void)uDBnew_watch(nullptr);
    FreshJob::TearDown();
  }
  void enter(const std::vector<std::string>& lines) {
    for (const std::string& l : lines) ASSERT_EQ(qrt_test::type_at_prompt(l), qrt_test::kLineEnded) << l;
    clear();
  }
  // Lines 10, 20, ... n * 10, each PRINT of its number.
  void enter_numbered(int n) {
    std::vector<std::string> lines;
    for (int i = 1; i <= n; ++i) lines.push_back(std::to_string(i * 10) + " PRINT " + std::to_string(i));
    enter(lines);
  }
  // Runs key with text on the current screen; what it wrote.
  std::string key(int k, const char* text = "") {
    clear();
    uDBGdo(text, k);
    return shown();
  }
  static void clear() { qrt_test::ConsoleCapture::text().clear(); }
  static const std::string& shown() { return qrt_test::ConsoleCapture::text(); }
  static bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
  std::unique_ptr<qrt_test::ConsoleCapture> console;
};

TEST_F(DebuggerKeys, EachScreenShowsItsFiveLabels) {
  const char* const rows[] = {
      "F1 FIND         F2 VIEW         F3 BREAK        F4 WATCH        F10 DBG OFF     ",
      "F1 FIND         F2 NEXT         F3 PREVIOUS     F4 CONTEXT      F10 RETURN      ",
      "F1 PG UP        F2 PG DOWN      F3 AROUND       F4 TOP          F10 RETURN      ",
      "F1 LIST BRK     F2 ADD BRK      F3 DEL BRK      F4 CLEAR ALL    F10 RETURN      ",
      "F1 LIST WTCH    F2 ADD WTCH     F3 DEL WTCH     F4 CLEAR ALL    F10 RETURN      ",
  };
  for (int level = 1; level <= 5; ++level) {
    dbg_level = level;
    clear();
    uDBGhead();
    EXPECT_TRUE(has(shown(), rows[level - 1])) << level << ": " << shown();
  }
}

TEST_F(DebuggerKeys, KeysMoveBetweenScreensAndF10EndsTheDebugger) {
  EXPECT_EQ(key(3), "");
  EXPECT_EQ(dbg_level, 4);
  EXPECT_EQ(key(kF10), "");
  EXPECT_EQ(dbg_level, 1);
  EXPECT_EQ(key(4), "");
  EXPECT_EQ(dbg_level, 5);
  key(kF10);
  EXPECT_EQ(uDBon, 1);
  key(kF10);
  EXPECT_EQ(uDBon, 0);
  EXPECT_EQ(dbg_level, 1);
}

TEST_F(DebuggerKeys, KeysAScreenDoesNotUseRingTheBell) {
  const struct {
    int level, key;
  } cases[] = {{1, 5}, {1, 9}, {1, 11}, {1, -1}, {2, 6}, {3, 7}, {4, 8}, {5, 5}, {5, 60}};
  for (const auto& c : cases) {
    dbg_level = c.level;
    EXPECT_EQ(key(c.key), "\awhat?\n") << c.level << "/" << c.key;
    EXPECT_EQ(dbg_level, c.level);
  }
}

TEST_F(DebuggerKeys, FindMatchesTheListedTextLineNumbersIncluded) {
  enter({"10 PRINT \"ONE\"", "100 X=1 \\ PRINT \"HUNDRED\"", "110 PRINT \"ONE MORE\""});
  const std::string out = key(1, "00100");
  EXPECT_EQ(out, "00100 LET X=1 \\ PRINT \"HUNDRED\"\n");
  EXPECT_EQ(dbg_level, 2);
  EXPECT_EQ(flno, uLTfind(100));
  // The found line is offered for editing at the next prompt.
  EXPECT_EQ(u27text(), "00100 LET X=1 \\ PRINT \"HUNDRED\"");
  // Case counts; a miss forgets the find.
  const std::string miss = key(1, "hundred");
  EXPECT_TRUE(has(miss, "\aPattern not found")) << miss;
  EXPECT_EQ(miss.back(), '\n');
  EXPECT_EQ(flno, -1);
}

TEST_F(DebuggerKeys, FoundLineShowsItsPhysicalNumberInNewListMode) {
  enter({"10 PRINT \"ONE\"", "20 PRINT \"TWO\""});
  setenv("BBNEWLIST", "Y", 1);
  uNewListInit();
  EXPECT_EQ(key(1, "TWO"), "   2 00020 PRINT \"TWO\"\n");
  // The number is not part of the line offered for editing.
  EXPECT_EQ(u27text(), "00020 PRINT \"TWO\"");
  unsetenv("BBNEWLIST");
  setenv("BBNEWLIST", "N", 1);
  uNewListInit();
  unsetenv("BBNEWLIST");
}

TEST_F(DebuggerKeys, NextAndPreviousWalkTheMatchesFromTheFoundLine) {
  enter({"10 PRINT \"A\"", "20 PRINT \"B\"", "30 PRINT \"A\"", "40 PRINT \"A\""});
  key(1, "\"A\"");
  EXPECT_EQ(flno, uLTfind(10));
  EXPECT_EQ(key(2), "00030 PRINT \"A\"\n");
  EXPECT_EQ(key(2), "00040 PRINT \"A\"\n");
  EXPECT_EQ(key(2), "\aNo further match!\n");
  EXPECT_EQ(flno, uLTfind(40));
  EXPECT_EQ(key(3), "00030 PRINT \"A\"\n");
  EXPECT_EQ(key(3), "00010 PRINT \"A\"\n");
  EXPECT_EQ(key(3), "\aNo further match!\n");
  EXPECT_EQ(flno, uLTfind(10));
  // Without a found line NEXT, PREVIOUS and CONTEXT ring the bell.
  flno = -1;
  EXPECT_EQ(key(2), "\a");
  EXPECT_EQ(key(3), "\a");
  EXPECT_EQ(key(4), "\a");
}

TEST_F(DebuggerKeys, ContextListsFiveLinesOnEachSide) {
  enter_numbered(20);
  key(1, "00100");
  const std::string out = key(4);
  EXPECT_EQ(out.rfind("00050 PRINT 5\n", 0), 0u) << out;
  EXPECT_TRUE(has(out, "00150 PRINT 15\n")) << out;
  EXPECT_FALSE(has(out, "00040")) << out;
  EXPECT_FALSE(has(out, "00160")) << out;
  // At the start of the program fewer lines come before.
  key(1, "00020");
  EXPECT_EQ(key(4).rfind("00010 PRINT 1\n", 0), 0u);
}

TEST_F(DebuggerKeys, ViewsTakeSixteenRowsAndPageThroughTheProgram) {
  enter_numbered(40);
  // VIEW goes to the view screen and does TOP with its text.
  const std::string view = key(2, "95");
  EXPECT_EQ(dbg_level, 3);
  const std::string top = key(4, "95");
  EXPECT_EQ(view, top);
  EXPECT_EQ(top.rfind("00100 PRINT 10\n", 0), 0u) << top;
  EXPECT_TRUE(has(top, "00250 PRINT 25\n")) << top;
  EXPECT_FALSE(has(top, "00260")) << top;
  // PG UP goes on behind the view, PG DOWN back before it.
  const std::string up = key(1);
  EXPECT_EQ(up.rfind("00260 PRINT 26\n", 0), 0u) << up;
  EXPECT_TRUE(has(up, "00400 PRINT 40\n")) << up;
  EXPECT_EQ(key(1), "\a");
  const std::string down = key(2);
  EXPECT_EQ(down.rfind("00100 PRINT 10\n", 0), 0u) << down;
  EXPECT_TRUE(has(down, "00250 PRINT 25\n")) << down;
  EXPECT_EQ(key(2).rfind("00010 PRINT 1\n", 0), 0u);
  EXPECT_EQ(key(2), "\a");
  // No line at or after the number: a bell.
  EXPECT_EQ(key(4, "500"), "\a");
}

TEST_F(DebuggerKeys, LongLinesCountTheirScreenRows) {
  // Each line takes two rows of an 80-column screen: a view holds eight.
  std::vector<std::string> lines;
  for (int i = 1; i <= 12; ++i) lines.push_back(std::to_string(i * 10) + " PRINT \"" + std::string(90, 'x') + "\"");
  enter(lines);
  dbg_level = 3;
  const std::string view = key(4, "");
  EXPECT_TRUE(has(view, "00080 PRINT")) << view;
  EXPECT_FALSE(has(view, "00090 PRINT")) << view;
}

TEST_F(DebuggerKeys, AroundCentresTheViewOnALineReference) {
  enter_numbered(40);
  dbg_level = 3;
  const std::string out = key(3, "200");
  EXPECT_EQ(out.rfind("00130 PRINT 13\n", 0), 0u) << out;
  EXPECT_TRUE(has(out, "00270 PRINT 27\n")) << out;
  EXPECT_FALSE(has(out, "00280")) << out;
  EXPECT_EQ(key(3, "205"), "No such line.\n\a");
}

TEST_F(DebuggerKeys, StatementReferencesCountFromTheLineItself) {
  enter({"10 PRINT 0", "100 X=1 \\ Y=2 \\ Z=3"});
  const int line = uLTfind(100);
  EXPECT_EQ(uDBGFindLnode("100.1", 0), line);
  EXPECT_EQ(uDBGFindLnode("100.2", 0), uLTfind_decimal(100, 1));
  EXPECT_EQ(uDBGFindLnode("100.3", 0), uLTfind_decimal(100, 2));
  EXPECT_EQ(uDBGFindLnode("100.4", 0), -1);
  EXPECT_EQ(uDBGFindLnode("100.0", 0), -1);
  // In new-list mode too, while a plain number is a physical line.
  setenv("BBNEWLIST", "Y", 1);
  EXPECT_EQ(uDBGFindLnode("100.2", 0), uLTfind_decimal(100, 1));
  EXPECT_EQ(uDBGFindLnode("2", 0), line);
  unsetenv("BBNEWLIST");
}

TEST_F(DebuggerKeys, BreakScreenAddsListsAndDeletesBreakPoints) {
  enter({"10 PRINT 1", "20 PRINT 2", "100 X=1 \\ PRINT X", "110 END"});
  dbg_level = 4;
  EXPECT_EQ(key(2, "20"), "");
  EXPECT_EQ(uTRdo, 1);
  // 100.2 names the second statement of line 100.
  EXPECT_EQ(key(2, "100.2"), "");
  EXPECT_TRUE(uLTis_breakpoint(uLTfind_decimal(100, 1)));
  EXPECT_FALSE(uLTis_breakpoint(uLTfind(100)));
  EXPECT_EQ(key(2, "30"), "No such line.\n");
  EXPECT_EQ(key(1), "\n\nA = 00020\nB = 00100\n\n");
  // A letter of either case names a break point in that order.
  EXPECT_EQ(key(3, "a"), "");
  EXPECT_EQ(key(1), "\n\nA = 00100\n\n");
  EXPECT_EQ(key(3, "Q"), "");
  EXPECT_EQ(key(1), "\n\nA = 00100\n\n");
  key(4);
  EXPECT_EQ(key(1), "\n\n\n");
  EXPECT_EQ(uTRdo, 0);
}

TEST_F(DebuggerKeys, WatchScreenAddsReusesListsAndDeletesSlots) {
  enter({"10 X=1", "20 Y=2"});
  dbg_level = 5;
  EXPECT_EQ(key(2, "X=5"), "");
  EXPECT_EQ(uDBGis_watch_on, 1);
  EXPECT_EQ(key(1), "A: X=5 B: - C: - D: - E: - \n");
  // A second watch on X takes the same slot.
  key(2, "x");
  EXPECT_EQ(key(1), "A: X B: - C: - D: - E: - \n");
  EXPECT_EQ(key(2, "NOPE"), "\aillegal variable name\n");
  key(2, "Y=-3");
  EXPECT_EQ(key(1), "A: X B: Y=-3 C: - D: - E: - \n");
  // Only A to E name slots.
  for (const char* answer : {"F", "1", "f"}) EXPECT_EQ(key(3, answer), "\a") << answer;
  EXPECT_EQ(key(1), "A: X B: Y=-3 C: - D: - E: - \n");
  EXPECT_EQ(key(3, "a"), "");
  EXPECT_EQ(key(1), "A: - B: Y=-3 C: - D: - E: - \n");
  EXPECT_EQ(uDBGis_watch_on, 1);
  key(4);
  EXPECT_EQ(key(1), "A: - B: - C: - D: - E: - \n");
  EXPECT_EQ(uDBGis_watch_on, 0);
}

TEST_F(DebuggerKeys, FullWatchTableRingsTheBell) {
  enter({"10 A=1 \\ B=1 \\ C=1 \\ D=1 \\ E=1 \\ F=1"});
  dbg_level = 5;
  for (const char* v : {"A", "B", "C", "D", "E"}) EXPECT_EQ(key(2, v), "") << v;
  EXPECT_EQ(key(2, "F"), "\a");
  EXPECT_EQ(key(1), "A: A B: B C: C D: D E: E \n");
}

TEST_F(DebuggerKeys, FindAndViewNeedSourceAccess) {
  enter({"10 PRINT 1"});
  // A program with a key that the job's BBKEY does not match.
  set_program_key("SECRET");
  for (int k : {1, 2}) {
    dbg_level = 1;
    clear();
    EXPECT_THROW(uDBGdo("10", k), LoopJump) << k;
    EXPECT_EQ(shown(), "\awhat?\n") << k;
    EXPECT_EQ(dbg_level, 1) << k;
  }
  // Break and watch screens do not list the program.
  EXPECT_EQ(key(3), "");
  EXPECT_EQ(dbg_level, 4);
}

}  // namespace
