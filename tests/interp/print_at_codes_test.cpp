// PRINT @ codes on file and printer channels, and the @(x,y) rows that
// reach the terminal statements.
#include "interp/print_at_codes.h"

#include "base/base_state.h"
#include "base/input_def.h"
#include "base/job_state.h"
#include "compiler/compiler_state.h"
#include "files/channels.h"
#include "interp/interp_state.h"
#include "interp/print_using.h"
#include "screen/control_codes.h"
#include "screen/printer_def.h"
#include "screen/screen_state.h"
#include "store/store_state.h"
#include "support/console_capture.h"
#include "support/print_channel_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

namespace {

class PrintAt : public gen_test::PrintChannelLines {
 protected:
  void TearDown() override {
    uPdfMemFree();
    PrintChannelLines::TearDown();
  }
};

TEST_F(PrintAt, FileChannelsGetAFormFeedOrNothing) {
  ASSERT_EQ(run_line("PRINT FILE(1),@(-30);\"A\";@(5,5);\"B\";@(7);\"C\""), 0);
  EXPECT_EQ(file(), "\fABC\n");
}

// The lowest number names no code (its negation does not fit a code): it
// sends nothing, alone or as the row of a cursor address.
TEST_F(PrintAt, TheLowestNumberSendsNothing) {
  ASSERT_EQ(run_line("PRINT FILE(1),@(-2147483648);\"A\";@(1,-2147483648);\"B\""), 0);
  EXPECT_EQ(file(), "AB\n");
  qrt_test::ConsoleCapture screen;
  ASSERT_EQ(run_line("PRINT @(-2147483648);\"A\";@(1,-2147483648);\"B\""), 0);
  EXPECT_EQ(qrt_test::ConsoleCapture::text(), "AB\n");
}

TEST_F(PrintAt, APrinterChannelGetsItsPrintersSequence) {
  const std::string pdf = dir.file("printers.pdf");
  std::ofstream(pdf) << "type 2\ninit 1b,45\n@(-101) 1b,26,6c,31,4f\n";
  ASSERT_EQ(uPDF_INIT(pdf.c_str()), 0);
  uStorePrtType(1, 2);
  // The code of a type without a sequence sends nothing; a ";" before it
  // still keeps the line open.
  ASSERT_EQ(run_line("PRINT FILE(1),@(-101);\"A\";@(-102)"), 0);
  EXPECT_EQ(file(), "\x1b&l1OA");
}

// What the terminal statements may change, and the bytes they send.
struct TerminalState {
  int32_t idef[kIdefWords];
  int page_width, tab_width, ldel_c1, ldel_c2, stma_21, stma_22, stma_23, swap_back;
  int stma6_3, stma6_7, list_8bt, pln_maxlen, pass_through, binary;
  int32_t glob[kGlobSerial + 1];
  std::string sent;
  bool operator==(const TerminalState&) const = default;
};

// The fields where two states differ, for the failure message.
std::string differences(const TerminalState& a, const TerminalState& b) {
  std::string d;
  auto note = [&](const char* name, long x, long y) {
    if (x != y) d += std::string(name) + " " + std::to_string(x) + "/" + std::to_string(y) + " ";
  };
  for (int i = 0; i < kIdefWords; ++i) note(("idef" + std::to_string(i)).c_str(), a.idef[i], b.idef[i]);
  note("page_width", a.page_width, b.page_width);
  note("tab_width", a.tab_width, b.tab_width);
  note("ldel_c1", a.ldel_c1, b.ldel_c1);
  note("ldel_c2", a.ldel_c2, b.ldel_c2);
  note("stma_21", a.stma_21, b.stma_21);
  note("stma_22", a.stma_22, b.stma_22);
  note("stma_23", a.stma_23, b.stma_23);
  note("swap_back", a.swap_back, b.swap_back);
  note("stma6_3", a.stma6_3, b.stma6_3);
  note("stma6_7", a.stma6_7, b.stma6_7);
  note("list_8bt", a.list_8bt, b.list_8bt);
  note("pln_maxlen", a.pln_maxlen, b.pln_maxlen);
  note("pass_through", a.pass_through, b.pass_through);
  note("binary", a.binary, b.binary);
  for (int w = 0; w <= kGlobSerial; ++w) note(("glob" + std::to_string(w)).c_str(), a.glob[w], b.glob[w]);
  if (a.sent != b.sent) d += "sent [" + a.sent + "]/[" + b.sent + "]";
  return d;
}

TerminalState terminal_state() {
  TerminalState t{};
  std::copy(uIDEF, uIDEF + kIdefWords, t.idef);
  t.page_width = page_width;
  t.tab_width = tab_width;
  t.ldel_c1 = ldel_c1;
  t.ldel_c2 = ldel_c2;
  t.stma_21 = stma_21;
  t.stma_22 = stma_22;
  t.stma_23 = stma_23;
  t.swap_back = SwapBackTo[swaplev];
  t.stma6_3 = stma6_3;
  t.stma6_7 = stma6_7;
  t.list_8bt = uLIST_8BT;
  t.pln_maxlen = pln_maxlen;
  t.pass_through = uPrintPassThru;
  t.binary = screen_state.binary;
  for (int w = 0; w <= kGlobSerial; ++w) t.glob[w] = glob_get(w);
  t.sent = qrt_test::ConsoleCapture::text();
  return t;
}

void put_terminal_state(const TerminalState& t) {
  std::copy(t.idef, t.idef + kIdefWords, uIDEF);
  page_width = t.page_width;
  tab_width = t.tab_width;
  ldel_c1 = t.ldel_c1;
  ldel_c2 = t.ldel_c2;
  stma_21 = t.stma_21;
  stma_22 = t.stma_22;
  stma_23 = t.stma_23;
  SwapBackTo[swaplev] = static_cast<signed char>(t.swap_back);
  stma6_3 = t.stma6_3;
  stma6_7 = t.stma6_7;
  uLIST_8BT = t.list_8bt;
  pln_maxlen = t.pln_maxlen;
  uPtrans(t.pass_through ? 1 + t.binary : 0);
  for (int w = 0; w <= kGlobSerial; ++w) glob_set(w, t.glob[w]);
  qrt_test::ConsoleCapture::text() = t.sent;
}

// A row from -17 to -1 is STMA 4 with the row's selector (16 becomes 18)
// and x its value; row -18 is STMA 6 with selector x, or STMA 7 with -x.
// Each pair of lines, run from the same state, leaves the same state.
TEST_F(PrintAt, NegativeRowsAreTheTerminalStatements) {
  const struct {
    const char* at;
    const char* statement;
  } cases[] = {
      {"@(30,-1)", "STMA 4,1,30"},     {"@(30,-2)", "STMA 4,2,30"},    {"@(8,-3)", "STMA 4,3,8"},
      {"@(27,-4)", "STMA 4,4,27"},     {"@(9,-5)", "STMA 4,5,9"},      {"@(3,-6)", "STMA 4,6,3"},
      {"@(28,-7)", "STMA 4,7,28"},     {"@(80,-8)", "STMA 4,8,80"},    {"@(20,-9)", "STMA 4,9,20"},
      {"@(-40,-10)", "STMA 4,10,-40"}, {"@(0,-10)", "STMA 4,10,0"},    {"@(2,-11)", "STMA 4,11,2"},
      {"@(33,-12)", "STMA 4,12,33"},   {"@(34,-13)", "STMA 4,13,34"},  {"@(5,-14)", "STMA 4,14,5"},
      {"@(5,-15)", "STMA 4,15,5"},     {"@(44,-16)", "STMA 4,18,44"},  {"@(5,-17)", "STMA 4,17,5"},
      {"@(0,-4)", "STMA 4,4,1"},       {"@(1,-18)", "STMA 6,1"},       {"@(0,-18)", "STMA 6,1"},
      {"@(3,-18)", "STMA 6,3"},        {"@(5,-18)", "STMA 6,5"},       {"@(9,-18)", "STMA 6,9"},
      {"@(13,-18)", "STMA 6,13"},      {"@(102,-18)", "STMA 6,102"},   {"@(103,-18)", "STMA 6,103"},
      {"@(-1,-18)", "STMA 7,1"},       {"@(-2,-18)", "STMA 7,2"},      {"@(-7,-18)", "STMA 7,7"},
      {"@(-13,-18)", "STMA 7,13"},     {"@(-102,-18)", "STMA 7,102"},
  };
  qrt_test::ConsoleCapture screen;
  // PRINT's settings read, and switches on, so that the STMA 7 cases have
  // something to clear.
  ASSERT_EQ(run_statements("PRINT \"\"; \\ STMA 6,2 \\ STMA 6,7 \\ STMA 6,13 \\ STMA 6,102"), 0);
  const TerminalState start = terminal_state();
  for (const auto& c : cases) {
    put_terminal_state(start);
    ASSERT_EQ(run_line(c.statement), 0) << c.statement;
    const TerminalState by_statement = terminal_state();
    put_terminal_state(start);
    ASSERT_EQ(run_line(std::string("PRINT ") + c.at + ";"), 0) << c.at;
    const TerminalState by_at = terminal_state();
    EXPECT_TRUE(by_at == by_statement) << c.at << " and " << c.statement << ": " << differences(by_at, by_statement);
  }
  // Not vacuous: the statements do change what is compared.
  put_terminal_state(start);
  ASSERT_EQ(run_line("PRINT @(27,-4);@(44,-16);@(-40,-10);@(5,-18);@(-2,-18);"), 0);
  EXPECT_EQ(uIDEF[kIdefTerm1], 27);
  EXPECT_EQ(uIDEF[kIdefDefTerm1], 44);
  EXPECT_EQ(uIDEF[kIdefFieldLen], 40);
  EXPECT_EQ(uIDEF[kIdefAutoRet], 1);
  EXPECT_EQ(glob_get(kGlobIkeyState), 1);
  EXPECT_EQ(uIDEF[kIdefCtrl], 0);
  put_terminal_state(start);
}

// Only the terminal reaches them; other rows below -18 are control codes.
TEST_F(PrintAt, TerminalStatementsComeOnlyFromTheTerminal) {
  const int32_t term = uIDEF[kIdefTerm1];
  ASSERT_EQ(run_line("PRINT FILE(1),@(27,-4);\"A\""), 0);
  EXPECT_EQ(uIDEF[kIdefTerm1], term);
  EXPECT_EQ(file(), "A\n");
  qrt_test::ConsoleCapture screen;
  EXPECT_EQ(run_line("PRINT @(1,-32);@(1,0);"), 0);
  EXPECT_EQ(uIDEF[kIdefTerm1], term);
}

}  // namespace
