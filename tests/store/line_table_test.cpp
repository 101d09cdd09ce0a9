#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "base/errors.h"
#include "base/syntax_error.h"
#include "compiler/code_buffer.h"
#include "support/empty_program_store.h"
#include "support/raised_error.h"

namespace store_test {
namespace {

using LineTable = ProgramStore;

using qrt_test::syntax_error_of;

Bytes emitted() { return Bytes(code + 1, code + 1 + codep); }

TEST_F(LineTable, LinesEnteredOutOfOrderAreKeptInOrder) {
  enter(30, 3);
  enter(10, 1);
  enter(20, 2);
  enter(25, 4);
  enter(5, 5);
  EXPECT_EQ(order(), (std::vector<int>{5, 10, 20, 25, 30}));
  for (auto [n, tag] : {std::pair{10, 1}, {20, 2}, {30, 3}, {25, 4}, {5, 5}})
    EXPECT_EQ(tag_of(uLTfind(n)), tag) << n;
  EXPECT_EQ(uLTfind(15), -1);
}

// Line numbers of every node in list order, with code or not.
std::vector<int> list_order() {
  std::vector<int> numbers;
  for (int n = uLTnext_node(0); n != 0; n = uLTnext_node(n)) numbers.push_back(uLTlno(n));
  return numbers;
}

TEST_F(LineTable, RisingNumbersStillGoInFrontOfReferencedLines) {
  enter(10, 1);
  enter(20, 2);
  uGENinit();
  uGlno(50);
  enter(30, 3);
  enter(40, 4);
  enter(60, 6);
  enter(70, 7);
  EXPECT_EQ(list_order(), (std::vector<int>{10, 20, 30, 40, 50, 60, 70}));
  uLTmoveNode(uLTfind(10), uLTfind(70));  // the list's end changes
  enter(80, 8);
  EXPECT_EQ(list_order(), (std::vector<int>{10, 70, 20, 30, 40, 50, 60, 80}));
  uLTputlno(uLTfind(80), 15);  // renumbered below: the next line still walks
  enter(90, 9);
  EXPECT_EQ(list_order(), (std::vector<int>{10, 70, 20, 30, 40, 50, 60, 15, 90}));
}

TEST_F(LineTable, LinesEnteredInFrontOfReferencedLinesGoWhereAWalkPutsThem) {
  enter(10, 1);
  uGENinit();
  uGlno(500);
  uGlno(600);
  for (int n : {20, 30, 40, 550, 35, 45}) enter(n, n % 256);
  EXPECT_EQ(list_order(), (std::vector<int>{10, 20, 30, 35, 40, 45, 500, 550, 600}));
  uLTputlno(uLTfind(45), 700);  // the line added last is renumbered in place
  enter(46, 46);
  EXPECT_EQ(list_order(), (std::vector<int>{10, 20, 30, 35, 40, 46, 700, 500, 550, 600}));
  uLTmoveNode(uLTfind(20), uLTfind(700));  // a higher line now stands in front of it
  enter(47, 47);
  EXPECT_EQ(list_order(), (std::vector<int>{10, 20, 47, 700, 30, 35, 40, 46, 500, 550, 600}));
}

TEST_F(LineTable, ReenteringANumberReplacesItsCodeInPlace) {
  enter(10, 1);
  const int node = enter(20, 2);
  enter(30, 3);
  setenv("BBOVERWRITE", "Y", 1);
  EXPECT_EQ(enter(20, 9), node);
  EXPECT_EQ(tag_of(uLTfind(20)), 9);
  EXPECT_EQ(order(), (std::vector<int>{10, 20, 30}));
  EXPECT_EQ(messages(), "% Line 20 being overwritten.\n");
  unsetenv("BBOVERWRITE");
  messages().clear();
  enter(20, 8);
  EXPECT_EQ(messages(), "");
}

TEST_F(LineTable, ReplacingOrRemovingAHandlerLineDisarmsTheHandler) {
  enter(10, 1);
  enter(20, 2);
  enter(30, 3);
  struct Case { const char* what; void (*change)(); int err_armed; int ikey_armed; } cases[] = {
      {"other line replaced", [] { enter(30, 3); }, 1, 1},
      {"error line replaced", [] { enter(20, 4); }, 0, 1},
      {"key line removed", [] { uLTremove(uLTfind(10)); }, 1, 0},
  };
  for (const auto& c : cases) {
    enter(10, 1);
    on_err = 1;
    onerr_ln = uLTfind(20);
    on_ikey = 1;
    onikey_ln = uLTfind(10);
    c.change();
    EXPECT_EQ(on_err, c.err_armed) << c.what;
    EXPECT_EQ(on_ikey, c.ikey_armed) << c.what;
  }
  on_err = on_ikey = 0;
}

TEST_F(LineTable, RemovedLineIsGoneAndReenteringReusesItsNode) {
  enter(10, 1);
  const int node = enter(20, 2);
  enter(30, 3);
  uLTremove(uLTfind(20));
  EXPECT_EQ(uLTfind(20), -1);
  EXPECT_EQ(order(), (std::vector<int>{10, 30}));
  EXPECT_EQ(enter(20, 7), node);
  EXPECT_EQ(order(), (std::vector<int>{10, 20, 30}));
}

TEST_F(LineTable, JumpToALineNotYetEnteredCreatesItsNodeWithoutCode) {
  enter(10, 1);
  uGENinit();
  uGopLno(op::GOTO, 50);
  const int node = uLTfind_any_lineno(50, nullptr);
  ASSERT_GT(node, 0);
  EXPECT_EQ(emitted(), (Bytes{255, op::GOTOQRT2 - 256, 0, static_cast<unsigned char>(node)}));
  EXPECT_EQ(uLTfind(50), -1);
  EXPECT_TRUE(line_is_referenced(node));
  EXPECT_EQ(order(), (std::vector<int>{10}));
  EXPECT_EQ(enter(50, 5), node);
  EXPECT_EQ(uLTfind(50), node);
  EXPECT_TRUE(line_is_referenced(node));
}

TEST_F(LineTable, LineNumbersAbove65535UseTheHighFlag) {
  const int node = enter(70000, 1);
  EXPECT_EQ(uLTlno(node), 70000);
  EXPECT_TRUE(line_flags(node) & ltflag::kHigh);
  EXPECT_EQ(uLINET[node * kNodeBytes] * 256 + uLINET[node * kNodeBytes + 1], 4464);
  EXPECT_EQ(uLTfind(70000), node);
  EXPECT_EQ(uLTfind(4464), -1);
  enter(131070, 2);
  EXPECT_EQ(order(), (std::vector<int>{70000, 131070}));
  uLTputlno(node, 100);  // renumbered below 65536
  EXPECT_EQ(uLTlno(node), 100);
}

// Lines entered in rising order are whole nodes linked behind the last,
// whatever bytes their nodes held before: number, flags (the high flag from
// 65536 on), code, link, and zero behind; a line entered in between goes in
// its place and the next rising ones behind the last again.
TEST_F(LineTable, LinesEnteredInRisingOrderAreWholeNodesBehindTheLast) {
  ASSERT_GE(MAX_LINES, 9);
  std::memset(uLINET + kNodeBytes, 0xFF, 8 * kNodeBytes);  // bytes an earlier program left
  const int numbers[] = {10, 20, 30, 65535, 65536, 70000};
  int nodes[6], offsets[6];
  for (int k = 0; k < 6; ++k) {
    nodes[k] = enter(numbers[k], k);
    offsets[k] = uLTgetcode(nodes[k]);
  }
  for (int k = 0; k < 6; ++k) {
    SCOPED_TRACE(numbers[k]);
    const int n = numbers[k] & 0xFFFF, f = numbers[k] >= 65536 ? ltflag::kHigh : 0;
    const int next = k < 5 ? nodes[k + 1] : 0;
    const unsigned char expected[kNodeBytes] = {
        static_cast<unsigned char>(n >> 8),       static_cast<unsigned char>(n),
        0,                                        static_cast<unsigned char>(f),
        static_cast<unsigned char>(offsets[k] >> 24), static_cast<unsigned char>(offsets[k] >> 16),
        static_cast<unsigned char>(offsets[k] >> 8),  static_cast<unsigned char>(offsets[k]),
        0, 0, static_cast<unsigned char>(next >> 8), static_cast<unsigned char>(next),
        0, 0, 0, 0};
    EXPECT_EQ(Bytes(uLINET + nodes[k] * kNodeBytes, uLINET + (nodes[k] + 1) * kNodeBytes),
              Bytes(expected, expected + kNodeBytes));
    EXPECT_EQ(uLTfind(numbers[k]), nodes[k]);
  }
  enter(25, 6);
  enter(80000, 7);
  enter(90000, 8);
  EXPECT_EQ(list_order(), (std::vector<int>{10, 20, 25, 30, 65535, 65536, 70000, 80000, 90000}));
  EXPECT_EQ(tag_of(uLTfind(25)), 6);
  EXPECT_EQ(tag_of(uLTfind(90000)), 8);
  EXPECT_EQ(uLTlast_add(), uLTfind(90000));
}

// Forgetting the hints (a program level or a library changed the table from
// outside) must still see lines numbered above 65535 as the highest.
TEST_F(LineTable, LinesAboveTheHighLinesStayBehindThemOnceTheHintsAreForgotten) {
  enter(10, 1);
  enter(100000, 2);
  line_table_forget_hints();
  enter(70000, 3);
  enter(80000, 4);
  EXPECT_EQ(list_order(), (std::vector<int>{10, 70000, 80000, 100000}));
  EXPECT_EQ(tag_of(uLTfind(80000)), 4);
}

// The hints and the table of where each number is found only shorten the
// walks and searches: any mix of lines entered in and out of order, jumps to
// lines not there yet, removed, renumbered and moved lines and statements of
// a line gives the same nodes, list and look-ups as when every step walks
// the list from its head and searches the nodes.
TEST_F(LineTable, HintsGiveWhatWalksFromTheHeadGive) {
  struct Step {
    int kind, n, m;
  };
  std::mt19937 random(36);
  // First a line entered again once its node was moved behind a higher one
  // (the list then holds its number twice), one renumbered and one removed.
  std::vector<Step> steps = {{6, 0, 0}, {0, 10, 1}, {0, 20, 2}, {0, 30, 3}, {5, 10, 30}, {0, 10, 4},
                             {0, 40, 5}, {4, 20, 35}, {0, 20, 6}, {3, 35, 0}, {0, 36, 7}};
  // Rounds from an empty table (kind 6), with moves from the third round on,
  // the fourth in the mode that keeps lines in their order of arrival (kind
  // 7) and renumbering in the last.
  for (int round = 0; round < 6; ++round) {
    steps.push_back({6, 0, 0});
    steps.push_back({7, round == 3 ? 1 : 0, 0});
    for (int k = 0, last = 0; k < 150; ++k) {
      const int r = static_cast<int>(random() % (round < 2 ? 92 : round < 5 ? 96 : 100));
      const int any = 1 + static_cast<int>(random() % 400), tag = k % 200;
      if (r < 45) steps.push_back({0, last += 1 + static_cast<int>(random() % 3), tag});  // in order
      else if (r < 60) steps.push_back({0, any, tag});                                   // anywhere
      else if (r < 70) steps.push_back({1, last + 1 + static_cast<int>(random() % 40), 0});  // a jump ahead
      else if (r < 76) steps.push_back({0, 65530 + static_cast<int>(random() % 20), tag});
      else if (r < 84) steps.push_back({2, 0, tag});  // a statement of the last line
      else if (r < 92) steps.push_back({3, any, 0});  // removed
      else if (r < 96) steps.push_back({5, any, 1 + static_cast<int>(random() % 400)});  // moved behind another
      else steps.push_back({4, any, any + 1000});  // renumbered
    }
  }
  auto run = [&](bool walk_from_head) {
    std::vector<std::vector<int>> seen;
    for (const Step& step : steps) {
      if (walk_from_head) line_table_forget_hints();
      switch (step.kind) {
        case 0: enter(step.n, step.m); break;
        case 1:
          uGENinit();
          uGlno(step.n);
          break;
        case 2:
          if (const int node = enter(0, step.m); node >= 0) uLTmulti(node);
          break;
        case 3: uLTremove(uLTfind(step.n)); break;
        case 4:
          if (const int node = uLTfind(step.n); node > 0) uLTputlno(node, step.m);
          break;
        case 5:
          if (const int a = uLTfind(step.m), b = uLTfind(step.n); a > 0 && b > 0) uLTmoveNode(a, b);
          break;
        case 6:
          uLTinit();
          uCinit();
          break;
        default: uLTappendMode(step.n);
      }
      if (walk_from_head) line_table_forget_hints();
      std::vector<int> state;
      for (int node = uLTnext_node(0), guard = 0; node != 0 && guard <= nlines; node = uLTnext_node(node), ++guard) {
        state.push_back(node);
        state.push_back(uLTlno(node));
        state.push_back(tag_of(node));
      }
      state.push_back(-1);
      for (int n = 1; n <= 1500; n += 3) state.push_back(uLTfind(n));
      for (int n = 65530; n < 65550; ++n) state.push_back(uLTfind(n));
      seen.push_back(std::move(state));
    }
    return seen;
  };
  const auto hinted = run(false);
  const auto walked = run(true);
  uLTappendMode(0);
  ASSERT_EQ(hinted.size(), walked.size());
  for (size_t k = 0; k < hinted.size(); ++k) ASSERT_EQ(hinted[k], walked[k]) << "step " << k;
}

TEST_F(LineTable, ContinuationStatementsBelongToTheirLine) {
  enter(100, 1);
  const int first = enter(0, 2);
  uLTmulti(first);
  const int second = enter(0, 3);
  uLTmulti(second);
  enter(200, 4);
  EXPECT_EQ(uLTfind_decimal(100, 1), first);
  EXPECT_EQ(uLTfind_decimal(100, 2), second);
  EXPECT_EQ(uLTfind_decimal(100, 3), -1);
  EXPECT_EQ(uLTfindEndLine(uLTfind(100)), second);
  EXPECT_EQ(uLTfind_lineno(2), uLTfind(200));
  EXPECT_EQ(uLTget_phys_lineno(second), 1);
  EXPECT_EQ(uLTget_phys_lineno(uLTfind(200)), 2);
  // Entering line 100 again drops its old statements.
  enter(100, 9);
  EXPECT_EQ(order(), (std::vector<int>{100, 200}));
  EXPECT_EQ(uLTfind_decimal(100, 1), -1);
}

TEST_F(LineTable, NearestLineLookups) {
  enter(10, 1);
  enter(20, 2);
  enter(30, 3);
  struct Case { int n; int le; int ge; } cases[] = {
      {25, 20, 30}, {20, 20, 20}, {5, 10, 10}, {31, 30, -1}, {10, 10, 10},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(uLTlno(uLTle(c.n)), c.le) << c.n;
    EXPECT_EQ(c.ge < 0 ? -1 : uLTlno(uLTge(c.n)), c.ge < 0 ? -1 : c.ge) << c.n;
  }
  EXPECT_EQ(uLTge(31), -1);
}

TEST_F(LineTable, LabelLinesAndLineNumberTexts) {
  const int label = QRT_StoreLabel("X");
  ASSERT_EQ(label, 2);
  uGENinit();
  uGlno(-label);  // a reference inserts the label's node
  const int node = uLTfind_any_label(label);
  ASSERT_GT(node, 0);
  EXPECT_EQ(uLTlno(node), -2);
  EXPECT_EQ(emitted(), (Bytes{0, 0, 0, static_cast<unsigned char>(node)}));
  EXPECT_EQ(enter(-label, 1), node);
  EXPECT_EQ(uLTfind(-label), node);
  struct Case { int n; const char* text; } cases[] = {
      {10, "00010"}, {70000, "70000"}, {-1, "*Invalid*"}, {-2, "   @X"}, {-9, "     "},
      {0, "     "},
  };
  for (const auto& c : cases) EXPECT_STREQ(uLineNoStr(c.n), c.text) << c.n;
  EXPECT_STREQ(uNodeLineNoStr(kNoLineLow, "%05d"), "");
  EXPECT_STREQ(uNodeLineNoStr(0, "%05d"), "00000");
}

TEST_F(LineTable, FullTableIsReportedAsSyntaxError1552) {
  exhaust_pool();
  uGENinit();
  int line = 10;
  for (; nlines < MAX_LINES - 1; line += 10) {
    uGENinit();
    uGlno(line);
  }
  uGENinit();
  EXPECT_EQ(syntax_error_of([&] { uGlno(line); }), 1552);
  EXPECT_EQ(uLTadd(line), -1);
  EXPECT_EQ(enter(line, 1), -1);
  uGENinit();
  uGlno(10);  // an existing node still works
  EXPECT_EQ(codep, 4);
}

TEST_F(LineTable, FreedStatementNodesAreReusedWhenTheTableIsFull) {
  exhaust_pool();
  enter(10, 1);
  for (int i = 0; i < 3; ++i) uLTmulti(enter(0, 2));
  for (int n = 20; nlines < MAX_LINES - 1; n += 10) enter(n, 3);
  EXPECT_EQ(enter(100000, 5), -1);
  enter(10, 4);  // frees the three statement nodes
  EXPECT_GE(enter(100000, 5), 0);
  EXPECT_GE(enter(100010, 6), 0);
  EXPECT_EQ(nlines, MAX_LINES - 1);
  const auto numbers = order();
  EXPECT_EQ(numbers.back(), 100010);
  EXPECT_EQ(numbers[numbers.size() - 2], 100000);
  EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
}

// A line referenced before it is entered keeps its node: line 65536, whose
// number field is 0 beside the high flag, is no free node of a full table.
TEST_F(LineTable, AReferencedLine65536IsNoFreeNodeOfAFullTable) {
  exhaust_pool();
  const int high = uLTadd(65536);  // referenced, no code yet
  ASSERT_GE(high, 0);
  enter(10, 1);
  uLTmulti(enter(0, 2));
  for (int n = 20; nlines < MAX_LINES - 1; n += 10) enter(n, 3);
  enter(10, 4);  // frees the statement node, so that a full table looks for free ones
  EXPECT_NE(enter(70000, 5), high);
  EXPECT_EQ(uLTlno(high), 65536);
  EXPECT_EQ(uLTfind_any_lineno(65536, nullptr), high);
}

// The line table and the code store grow by a quarter of themselves at a
// time; lines entered in rising order and in between all stay in order and
// keep their code.
TEST_F(LineTable, ALongProgramKeepsEveryLineAsItsTableGrows) {
  for (int n = 10; n <= 30000; n += 10) ASSERT_GE(enter(n, n % 7, 40), 0) << n;
  for (int n = 15; n <= 3000; n += 10) ASSERT_GE(enter(n, 6), 0) << n;
  EXPECT_EQ(nlines, 3000 + 299);
  // Room for a quarter more, in whole growth steps.
  const int step_nodes = static_cast<int>(TabCtrl[kTabLines].step * kBlock / kLineNodeBytes);
  EXPECT_LE(MAX_LINES - 1 - nlines, nlines / 4 + step_nodes);
  const auto numbers = order();
  ASSERT_EQ(numbers.size(), 3299u);
  EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
  for (int n = 10; n <= 30000; n += 10) ASSERT_EQ(tag_of(uLTfind(n)), n % 7) << n;
  for (int n = 15; n <= 3000; n += 10) ASSERT_EQ(tag_of(uLTfind(n)), 6) << n;
}

TEST_F(LineTable, SortRestoresNumberOrderWithStatementsFollowingTheirLine) {
  enter(10, 1);
  enter(20, 2);
  const int cont = enter(0, 3);
  uLTmulti(cont);
  enter(30, 4);
  uLTmoveNode(uLTfind(30), uLTfind(10));  // 20, cont, 30, 10
  EXPECT_EQ(order(), (std::vector<int>{20, 0, 30, 10}));
  uLTsort();
  EXPECT_EQ(order(), (std::vector<int>{10, 20, 0, 30}));
  EXPECT_EQ(uLTfind_decimal(20, 1), cont);
}

TEST_F(LineTable, SequenceCheckWhileAFileIsEntered) {
  setenv("BBSEQUENCE", "Y", 1);
  uni_mode = 8;
  uResetLastLine();
  enter(100, 1);
  enter(90, 2);
  enter(110, 3);
  EXPECT_EQ(messages(), "% Sequence error, line numbers: 100, 90\n");
}

TEST_F(LineTable, SavedTableAndCodeLoadBackIntoTheSameProgram) {
  const int label = QRT_StoreLabel("Loop");
  enter(30, 3);
  enter(10, 1);
  enter(-label, 7);
  enter(20, 2);
  uLTset_breakpoint(uLTfind(20));
  const int saved_nodes = nlines;
  ASSERT_EQ(uSVlines(write_stream), 0);
  unsigned char buffer[kWorkBufferBytes];
  const int code_bytes = uSVcode(buffer, sizeof buffer, write_stream);
  const auto before = order();

  uLTinit();
  uCinit();
  ASSERT_EQ(order(), std::vector<int>{});
  ASSERT_EQ(uLDlinesQRT(saved_nodes, read_stream), 0);
  uLDcodeQRT(code_bytes, read_stream);
  EXPECT_EQ(order(), before);
  for (auto [n, tag] : {std::pair{10, 1}, {20, 2}, {30, 3}, {-label, 7}})
    EXPECT_EQ(tag_of(uLTfind(n)), tag) << n;
  EXPECT_TRUE(uLTis_breakpoint(uLTfind(20)));
  EXPECT_STREQ(QRT_GetLabel(label), "Loop");
  EXPECT_EQ(QRT_StoreLabel("Next"), label + 1);
}

TEST_F(LineTable, WalkMarksBreakPointsAndLabelStripping) {
  const int label = QRT_StoreLabel("KEEP");
  const int dropped = QRT_StoreLabel("DROP");
  enter(10, 1);
  uLTmulti(enter(0, 2));
  enter(-label, 3);
  enter(-dropped, 4);
  enter(20, 5);
  uLTreferenced(uLTfind(-label));
  uLTSetPhysical();
  EXPECT_EQ(line_physical(uLTfind(10)), 1);
  EXPECT_EQ(line_physical(uLTfind_decimal(10, 1)), 1);
  EXPECT_EQ(line_physical(uLTfind(20)), 4);

  uLTset_breakpoint(uLTfind(20));
  uLTset_breakpoint(uLTfind(-label));
  EXPECT_EQ(uLTnext_break(0), uLTfind(-label));
  EXPECT_EQ(uLTnext_break(uLTfind(-label)), uLTfind(20));
  uLTclear_breaks();
  EXPECT_EQ(uLTnext_break(0), -1);

  EXPECT_TRUE(uLTanyUnNumbered());
  const int dropped_node = uLTfind(-dropped);
  const int lost = uLTfind(20);
  uLTremove_labels();
  EXPECT_EQ(uLTfind(-label), uLTfind_any_label(label));
  EXPECT_EQ(uLTlno(dropped_node), 0);
  EXPECT_EQ(QRT_GetLabel(dropped), nullptr);
  EXPECT_STREQ(QRT_GetLabel(label), "KEEP");
  EXPECT_EQ(uLTfind(10), -1);  // unreferenced numbers go as well

  // A node no walk reaches is marked unlinked.
  uLTputnext(uLTprev(lost), 0);
  uLTCheckLines();
  EXPECT_TRUE(line_flags(lost) & ltflag::kUnlinked);
  EXPECT_FALSE(line_flags(dropped_node) & ltflag::kUnlinked);
  EXPECT_FALSE(line_flags(0) & (ltflag::kUnlinked | ltflag::kReach));
}

TEST_F(LineTable, AppendModeKeepsTheOrderLinesArriveIn) {
  enter(100, 1);
  uGENinit();
  uGlno(50);  // referred to, no code yet
  uLTappendMode(1);
  enter(30, 2);
  enter(10, 3);
  enter(50, 4);  // the referred node moves behind the last line
  EXPECT_EQ(order(), (std::vector<int>{100, 30, 10, 50}));
  enter(30, 5);  // the number exists with code: a second node is added
  EXPECT_EQ(order(), (std::vector<int>{100, 30, 10, 50, 30}));
  uLTappendMode(0);
}

TEST_F(LineTable, LabelNodeMovesBehindTheLastLine) {
  const int label = QRT_StoreLabel("END");
  enter(10, 1);
  uGENinit();
  uGlno(-label);  // inserted behind line 10
  enter(20, 2);
  EXPECT_EQ(uLTnext_node(uLTfind(10)), uLTfind_any_label(label));
  uLTmove_to_end(-label);
  EXPECT_EQ(uLTnext_node(uLTfind(20)), uLTfind_any_label(label));
  EXPECT_EQ(uGet_last_line(), uLTfind_any_label(label));
}

// Programs of the old format: nodes 1 to QRTnode-1 are referred to by number.
class OldFormatBlock : public ProgramStore {
 protected:
  void SetUp() override {
    ProgramStore::SetUp();
    for (int n : {10, 20, 30}) write_stream(Bytes{0, static_cast<unsigned char>(n)}.data(), 2);
    for (int tag : {1, 2, 3}) {
      const Bytes line = line_code(tag);
      stream().push_back(static_cast<unsigned char>(line.size()));
      stream().insert(stream().end(), line.begin(), line.end());
    }
    ASSERT_EQ(uLDlinesQRB(3, read_stream), 0);
    uLDcodeQRT(3 * 5, read_stream);
  }
};

TEST_F(OldFormatBlock, LinesOfTheBlockAreFoundAndReferredToByNumber) {
  EXPECT_EQ(QRTnode, 4);
  EXPECT_EQ(uLTfind(30), 3);
  EXPECT_EQ(tag_of(uLTfind(20)), 2);
  EXPECT_FALSE(uIsInQRB(0));
  EXPECT_TRUE(uIsInQRB(3));
  EXPECT_FALSE(uIsInQRB(kNoLineLow));

  struct Case { int op; int line; Bytes bytes; } cases[] = {
      {op::GOTO, 20, {op::GOTO, 0, 20}},
      {op::GOSUB, 30, {op::GOSUB, 0, 30}},
      {op::GOTO, 40, {255, op::GOTOQRT2 - 256, 0, 4}},
      {op::GOSUB, 40, {255, op::GOSUBQRT2 - 256, 0, 4}},
      {op::RFSLIT, 40, {255, op::RFSLITQRT - 256, 0, 0, 0, 4}},
      {op::RFSLIT, 10, {255, op::RFSLIT - 256, 0, 10}},
      {op::RUNL, 40, {255, op::RUNL - 256, 0, 0, 0, 4}},
      {op::CHAIN1, 10, {255, op::CHAIN1 - 256, 0, 10}},
  };
  for (const auto& c : cases) {
    uGENinit();
    uGopLno(c.op, c.line);
    EXPECT_EQ(emitted(), c.bytes) << c.op << " " << c.line;
  }
  EXPECT_EQ(syntax_error_of([] { uGopLno(op::PRINT, 10); }), 25);

  const int old_lines[] = {10, 30};
  const int mixed[] = {10, 40};
  const int missing[] = {10, 45};
  EXPECT_EQ(uLnoTypeQRT(old_lines, 2), 0);
  EXPECT_EQ(uLnoTypeQRT(mixed, 2), 1);
  EXPECT_EQ(uLnoTypeQRT(missing, 2), 1);

  uGENinit();
  uGLineNos(op::ONGOTOQRT, 2, mixed, true);
  EXPECT_EQ(emitted(), (Bytes{255, op::ONGOTOQRT - 256, 2, 0xFF, 0xFF, 0xFF, 0xF6, 0, 0, 0, 4}));

  // The first and last line markers are node values, written as 4 bytes.
  uGENinit();
  uGlineno(0);
  uGlineno(kNoLineLow);
  EXPECT_EQ(emitted(), (Bytes{0, 0, 0, 0, 0xFF, 0xFF, 0, 1}));
  uGENinit();
  uForceQRT = 1;
  uGlineno(2);
  uForceQRT = 0;
  uForceQRB = 1;
  uGlineno(4);
  uForceQRB = 0;
  EXPECT_EQ(emitted(), (Bytes{0, 0, 0, 2, 0, 40}));
}

TEST_F(LineTable, ListLineOperands) {
  enter(100, 1);
  uLTmulti(enter(0, 2));
  uLTmulti(enter(0, 3));
  enter(200, 4);
  uGENinit();
  uGlist_lineno(100, 2);
  EXPECT_EQ(emitted(), (Bytes{0, 0, 0, static_cast<unsigned char>(uLTfind_decimal(100, 2))}));
  EXPECT_EQ(syntax_error_of([] { uGlist_lineno(100, 3); }), 5);
  setenv("BBNEWLIST", "Y", 1);
  uGENinit();
  uGlist_lineno(2, 0);  // physical line 2 is line 200
  uGlist_lineno(9, 0);  // past the end: the last line
  const auto last = static_cast<unsigned char>(uLTfind(200));
  EXPECT_EQ(emitted(), (Bytes{0, 0, 0, last, 0, 0, 0, last}));
}

}  // namespace
}  // namespace store_test
