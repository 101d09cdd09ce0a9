// The M47 screen record in programs run by a job on a pty, with and without
// windows: $SCREEN_STORE takes the cells written while recording is on,
// $SCREEN_LOAD and $SCREEN_PAINT bring a stored screen back, $SCREEN_INIT
// blanks parts of the record, and the paint leaves the cursor where the mode
// says. Everything is read back from the terminal's bytes through the
// screen model.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/prompt_job.h"

using qrt_test::PromptJob;
using qrt_test::PromptOptions;
using qrt_test::ScreenModel;
using qrt_test::SessionEnv;
using qrt_test::SessionOptions;

namespace {

PromptOptions job_options(SessionEnv env, bool windows) {
  SessionOptions o;
  o.env = std::move(env);
  o.env.push_back({"BBEXTMESS", "N"});
  o.windows = windows;
  return PromptOptions(std::move(o));
}

// Enters the program, runs it and gives back the screen it leaves. Every
// program starts by erasing the screen and ends with the cursor on row 22,
// below what the test reads.
ScreenModel run(PromptJob& job, const std::vector<std::string>& program) {
  // The dialect offers every line again at the next prompt: Ctrl-U clears it.
  (void)job.type("\x15NEW");
  (void)job.type("\x15" "5 PRINT @(-30);");
  int n = 10;
  for (const std::string& l : program) {
    (void)job.type("\x15" + std::to_string(n) + " " + l);
    n += 10;
  }
  (void)job.type("\x15" + std::to_string(n) + " PRINT @(0,22);");
  (void)job.type("\x15RUN");
  return job.session().screen();
}

// @(c, r) puts the cursor on screen row r - 1, column c - 1 counted from 0
// (the demo terminal's addressing); the record holds the cell of that row
// and column as its cell (r, c), the character after the attribute. The
// 1-based place of that character in the record string:
int char_at(int c, int r) { return r * 160 + (c - 1) * 2 + 2; }

// S$(i,i), the character of @(c, r).
std::string char_of(int c, int r) {
  const std::string i = std::to_string(char_at(c, r));
  return "S$(" + i + "," + i + ")";
}

// The characters of n cells from @(c, r) on, for a PRINT list.
std::string chars_of(int c, int r, int n) {
  std::string e;
  for (int i = 0; i < n; ++i) e += (i ? ";" : "") + char_of(c + i, r);
  return e;
}

struct Screen {
  const char* name;
  bool windows;
};

class M47ScreenRecord : public ::testing::TestWithParam<Screen> {};

TEST_P(M47ScreenRecord, StoreTakesTheCellsWrittenWhileRecording) {
  PromptJob job(job_options({{"BBEXTENSION", "M47"}, {"BBSCR", "Y"}}, GetParam().windows));
  ASSERT_TRUE(job.ok()) << job.raw();
  const ScreenModel s = run(job, {"DIM S$(4000)", "PRINT @(10,5);\"HELLO\";@(40,8);",
                                  "$SCREEN_STORE ST,S$",
                                  "PRINT @(0,18);ST;LEN(S$);\"[\";" + chars_of(10, 5, 5) +
                                      ";\"]\";ASC(S$(151,151));ASC(S$(152,152));"});
  // The cursor was taken at @(40,8): its row and column from 1.
  EXPECT_EQ(s.row(17), " 0  4000 [HELLO] 8  40") << s.text();
}

TEST_P(M47ScreenRecord, CellsWrittenWithRecordingOffStayEmpty) {
  // Recording is off in the M47 mode when BBSCR is unset.
  PromptJob job(job_options({{"BBEXTENSION", "M47"}}, GetParam().windows));
  ASSERT_TRUE(job.ok()) << job.raw();
  const ScreenModel s =
      run(job, {"DIM S$(4000)", "PRINT @(10,5);\"HELLO\";", "$TURN_ON(SCREEN_RECORD)",
                "PRINT @(10,7);\"WORLD\";@(20,9);\"AB\";", "$TURN_OFF(SCREEN_RECORD)",
                // Written after the turn off: stays out, yet the turn took
                // what was written before it.
                "PRINT @(10,7);\"XYZ\";", "$SCREEN_STORE ST,S$",
                "PRINT @(0,18);ASC(" + char_of(10, 5) + ");\"[\";" + chars_of(10, 7, 5) +
                    ";" + chars_of(20, 9, 2) + ";\"]\";"});
  EXPECT_EQ(s.row(17), " 0 [WORLDAB]") << s.text();
}

TEST_P(M47ScreenRecord, LoadAndPaintBringTheStoredScreenBack) {
  PromptJob job(job_options({{"BBEXTENSION", "M47"}, {"BBSCR", "Y"}}, GetParam().windows));
  ASSERT_TRUE(job.ok()) << job.raw();
  const ScreenModel s = run(
      job, {"DIM S$(4000),T$(4000)", "PRINT @(10,5);\"HELLO\";@(30,6);\"THERE\";", "$SCREEN_STORE ST,S$",
            // Written over, and a record of blanks loaded in between.
            "PRINT @(10,5);\"XXXXX\";@(30,6);\"YYYYY\";", "$SCREEN_LOAD ST,T$",
            "$SCREEN_LOAD ST,S$", "PRINT @(50,15);", "$SCREEN_PAINT ST,0,1,1,24,80",
            // The paint leaves the cursor where it was before it.
            "PRINT \"#\";"});
  EXPECT_EQ(s.row(4), std::string(9, ' ') + "HELLO") << s.text();
  EXPECT_EQ(s.row(5).substr(29, 5), "THERE") << s.text();
  EXPECT_EQ(s.row(14), std::string(49, ' ') + "#") << s.text();
}

TEST_P(M47ScreenRecord, InitBlanksTheSelectedCellsOfTheRecord) {
  PromptJob job(job_options({{"BBEXTENSION", "M47"}, {"BBSCR", "Y"}}, GetParam().windows));
  ASSERT_TRUE(job.ok()) << job.raw();
  const std::string hello = chars_of(10, 5, 5);
  const ScreenModel s = run(
      job, {"DIM S$(4000)", "PRINT @(10,5);\"HELLO\";",
            // Out of range and reversed: the whole record. The screen's
            // cells lose their mark, so the store keeps the blanks although
            // HELLO is still shown.
            "$SCREEN_INIT ST,0,30,90,0,0", "$SCREEN_STORE ST,S$", "PRINT @(0,18);ST;\"[\";" + hello + ";\"]\";",
            // Mode 1 takes only the cells whose attribute has 8, none here;
            // mode 2 those without it.
            "PRINT @(10,5);\"HELLO\";", "$SCREEN_INIT ST,1,5,1,5,80", "$SCREEN_STORE ST,S$",
            "PRINT @(0,19);\"[\";" + hello + ";\"]\";", "$SCREEN_INIT ST,2,5,1,5,80", "$SCREEN_STORE ST,S$",
            "PRINT @(0,20);\"[\";" + hello + ";\"]\";"});
  EXPECT_EQ(s.row(17), " 0 [     ]") << s.text();
  EXPECT_EQ(s.row(18), "[HELLO]") << s.text();
  EXPECT_EQ(s.row(19), "[     ]") << s.text();
}

INSTANTIATE_TEST_SUITE_P(Screens, M47ScreenRecord,
                         ::testing::Values(Screen{"WindowsOff", false}, Screen{"WindowsOn", true}),
                         [](const ::testing::TestParamInfo<Screen>& i) { return std::string(i.param.name); });

// On a 132-column screen a capture takes the first 80 columns: a cell
// beyond them lands nowhere in the record (a capture that ran on would put
// it into the next row's cells).
TEST(M47ScreenWide, ACaptureTakesTheFirstEightyColumns) {
  PromptJob job(job_options({{"BBEXTENSION", "M47"}, {"BBSCR", "Y"}}, false));
  ASSERT_TRUE(job.ok()) << job.raw();
  const ScreenModel s = run(job, {"DIM S$(4000)", "PRINT @(-132);@(78,5);\"AB\";@(85,5);\"Z\";", "$SCREEN_STORE ST,S$",
                                  "PRINT @(-80);", "PRINT @(0,18);" + chars_of(78, 5, 2) + ";ASC(" + char_of(5, 6) + ");"});
  EXPECT_EQ(s.row(17), "AB 0") << s.text();
}

// After the paint the cursor is where it was before it, or in Calbrix mode
// where the last capture found it.
TEST(M47ScreenCursor, PaintLeavesTheCursorAsTheModeSays) {
  const struct {
    const char* extension;
    int row, col;  // of the mark, from 0
  } cases[] = {{"M47", 14, 49}, {"CLBX,M47", 11, 29}};
  for (const auto& c : cases) {
    PromptJob job(job_options({{"BBEXTENSION", c.extension}, {"BBSCR", "Y"}}, false));
    ASSERT_TRUE(job.ok()) << c.extension << job.raw();
    const ScreenModel s = run(job, {"DIM S$(4000)", "PRINT @(30,12);", "$SCREEN_STORE ST,S$", "PRINT @(50,15);",
                                    "$SCREEN_PAINT ST,0,1,1,24,80", "PRINT \"#\";"});
    EXPECT_EQ(s.row(c.row), std::string(static_cast<std::size_t>(c.col), ' ') + "#") << c.extension << s.text();
  }
}

}  // namespace
