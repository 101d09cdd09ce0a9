// The terminal verbs and the control-code interpreter without windows, on
// the demo terminal: moves that wrap round the screen, the row limit, the
// dropped carriage return, forced attribute output, and raw output of a
// control code; the bytes are read from the screen output copy.
#include "screen/terminal_verbs.h"

#include "screen/control_codes.h"
#include "screen/screen_manager.h"
#include "screen/screen_output.h"
#include "screen/screen_state.h"
#include "screen/terminal_def.h"
#include "screen/terminal_switches.h"
#include "support/fresh_job.h"
#include "support/scratch_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <string>
#include <utility>

namespace {

class TerminalVerbs : public qrt_test::FreshJob {
 protected:
  void SetUp() override {
    FreshJob::SetUp();
    setenv("BBSCROUT", copy_.c_str(), 1);
    uScrOutInit();
    SMset_Optimisation(0);
    ASSERT_EQ(uVDU_INIT(QRT_DEMO_DIR "/ansi.tdf"), 0);
    // The terminal's bytes go to the copy alone.
    sm_rec.fn_output = [](const char* bytes, int n) {
      uScrOutWrite(bytes, n);
      return n;
    };
    sent();
  }
  void TearDown() override {
    SM_UnInitialise();
    uScrOutClose();
    FreshJob::TearDown();
  }
  // What the terminal received since the last call.
  std::string sent() {
    SM_FlushBuffer();
    const std::string all = qrt_test::read_file(copy_);
    const std::string news = all.substr(seen_);
    seen_ = all.size();
    return news;
  }
  static std::pair<int, int> cursor() {
    int row = 0, col = 0;
    uGETCUP(&row, &col);
    return {row, col};
  }
  qrt_test::TempDir scratch_;
  std::string copy_ = scratch_.file("screen.out");
  std::size_t seen_ = 0;
};

TEST_F(TerminalVerbs, OneStepMovesWrapRoundTheScreen) {
  const struct {
    const char* what;
    int row, col;
    void (*verb)();
    std::pair<int, int> after;
  } cases[] = {
      {"right of the last cell", 24, 80, uCUF, {1, 1}},
      {"right in a row", 3, 5, uCUF, {3, 6}},
      {"left of the first cell", 1, 1, uCUB, {24, 80}},
      {"left of a row's first column", 5, 1, uCUB, {4, 80}},
      {"down from the last row", 24, 7, uCUD, {1, 7}},
      {"up from the first row", 1, 7, uCUU, {24, 7}},
  };
  for (const auto& c : cases) {
    uCUP(c.row, c.col);
    c.verb();
    EXPECT_EQ(cursor(), c.after) << c.what;
  }
}

TEST_F(TerminalVerbs, RowsBelowTheScreenAreClippedWithTheLimit) {
  setenv("BBLIMITNROW", "Y", 1);
  uInitBBlimitNrow();
  uCUP(30, 1);
  EXPECT_EQ(cursor(), std::make_pair(24, 1));
}

TEST_F(TerminalVerbs, CarriageReturnAndNulAreDropped) {
  uCUP(2, 3);
  sent();
  uWchar('\r');
  uWchar(0);
  EXPECT_EQ(sent(), "");
  uWchar('A');
  EXPECT_EQ(sent(), "A");
}

TEST_F(TerminalVerbs, ForcedAttributeOutputSendsAnAttributeAlreadyOn) {
  uST_REV();
  EXPECT_EQ(sent(), "\x1b[0;7m");
  uST_REV();
  EXPECT_EQ(sent(), "");
  uForceAttr = 1;
  uST_REV();
  EXPECT_EQ(sent(), "\x1b[7m");
}

TEST_F(TerminalVerbs, RawOutputPassesControlCodesAndCountsTheirMoves) {
  setenv("BBRAWOUT", "Y", 1);
  uSEToutput();
  cur_posn = 5;
  uSCREEN_ch(24);
  EXPECT_EQ(sent(), "\x18");
  EXPECT_EQ(cur_posn, 6);
  unsetenv("BBRAWOUT");
  uSEToutput();
  uCUP(1, 1);
  sent();
  uSCREEN_ch(24);
  EXPECT_EQ(sent(), "\x1b[1;2H");
  EXPECT_EQ(cur_posn, 7);
}

// A run of plain text goes out in one call up to the first byte the screen
// acts on: a control byte, DEL, a byte of 128 or more, or '#' while the
// pound setting turns it into the pound sign; the bytes 0x20 and 0x7E are
// plain. The odd byte stands at each place of a run read eight at a time.
TEST_F(TerminalVerbs, PlainTextRunsEndAtTheFirstByteTheScreenActsOn) {
  const struct {
    unsigned char odd;
    bool pound;
    bool stops;
  } bytes[] = {{0x1F, false, true}, {0x00, false, true}, {0x7F, false, true}, {0x80, false, true},
               {0xFF, false, true}, {'#', true, true},   {'#', false, false}, {0x20, false, false},
               {0x7E, false, false}, {0xA3, true, true}};
  constexpr int kRun = 20;
  uSEToutput();
  for (const auto& b : bytes) {
    for (int at = 0; at < kRun; ++at) {
      SCOPED_TRACE(testing::Message() << "byte " << int{b.odd} << " at " << at << (b.pound ? " with pound" : ""));
      std::string text(kRun, 'a');
      for (int k = 0; k < kRun; ++k) text[k] = static_cast<char>('a' + k);
      text[at] = static_cast<char>(b.odd);
      uPOUND = b.pound ? 1 : 0;
      uCUP(1, 1);
      sent();
      const int n = uSCREEN_text(reinterpret_cast<const unsigned char*>(text.data()), kRun);
      EXPECT_EQ(n, b.stops ? at : kRun);
      EXPECT_EQ(sent(), text.substr(0, static_cast<std::size_t>(n)));
    }
  }
  uPOUND = 0;
}

// The attribute names of the definition's syn_err and run_err lines, as
// the lister starts and ends them; a keyword with no attribute name (or
// none at all) stands for reverse.
TEST_F(TerminalVerbs, AttributesNamedByTheDefinition) {
  const struct {
    const char* word;
    int attr;
  } names[] = {{"REVERSE", 1}, {"blink", 4}, {"Dim", 8}, {"underscore", 2}, {"NORMAL", 0},
               {"bold", 1},    {"", 1},      {"dim ", 1}};
  for (const auto& n : names) EXPECT_EQ(TdfAttrToNum(n.word), n.attr) << n.word;

  const std::string tdf = scratch_.file("attrs.tdf");
  std::ofstream(tdf) << qrt_test::read_file(QRT_DEMO_DIR "/ansi.tdf") << "syn_err Underscore\nrun_err normal\n";
  ASSERT_EQ(uVDU_INIT(tdf.c_str()), 0);
  // The attribute before the start, after it; before the end, after it.
  const struct {
    const char* keyword;
    int before, started, before_end, ended;
  } cases[] = {
      {"syn_err", 0, 2, 2, 0},
      {"syn_err", 4, 6, 6, 4},
      {"run_err", 1, 0, 8, 8},  // NORMAL sets 0, and its end does nothing
      {"type", 2, 3, 3, 2},     // "vt" names no attribute: reverse
      {"gui_esc", 0, 1, 1, 0},  // no text at all: reverse
  };
  for (const auto& c : cases) {
    uSETattr(c.before);
    uStartUserAttr(c.keyword);
    EXPECT_EQ(uWget_cur_attr(), c.started) << c.keyword << " " << c.before;
    uSETattr(c.before_end);
    uEndUserAttr(c.keyword);
    EXPECT_EQ(uWget_cur_attr(), c.ended) << c.keyword << " " << c.before;
  }
}

}  // namespace
