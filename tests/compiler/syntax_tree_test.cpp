/*
 * Checks the syntax tree's storage: nodes lie in one array of cells and refer to each other by
 * cell number, while a separate list records where each statement's node begins. The first tests
 * build nodes directly, up to the limits of both; the later ones translate whole lines and read
 * the nodes back.
 */
#include "base/errors.h"
#include "support/compiler_front_end.h"

namespace {

using SyntaxTree = FrontEnd;

using qrt_test::error_of;

TEST_F(SyntaxTree, StatementListHoldsOneHundred) {
  EXPECT_EQ(error_of([] {
              for (int i = 0; i < 100; ++i) uSTMT0(50);
            }),
            0);
  EXPECT_EQ(uSYNnstmt(), 100);
  EXPECT_EQ(error_of([] { uSTMT0(50); }), 1538);
}

// Cells 0 to 1023 are usable; 1024 is refused for reading as well as for writing.
TEST_F(SyntaxTree, CellsEndAt1024) {
  EXPECT_EQ(error_of([] {
              for (int i = 0; i < 512; ++i) uDYADic(406, 0, 0);
            }),
            1537);
  EXPECT_EQ(uSYNpos(), 1024);
  EXPECT_EQ(error_of([] { uSYNget(1024); }), 1537);
}

TEST_F(SyntaxTree, NodesAndStatementCells) {
  uTOKENIZE("A");
  int leaf = uSYNtok(0);
  int node = uSTMT2(60, leaf, kNone);
  EXPECT_EQ(leaf, 0);
  EXPECT_EQ(uSYNget(0), 522);
  EXPECT_EQ(uSTMT(0), node);
  EXPECT_EQ(uSTMTget(0, 1), leaf);
  EXPECT_EQ(uSTMTget(0, 2), -1);
  uSTMTput(0, 2, 7);
  EXPECT_EQ(uSYNget(node + 2), 7);
  uSYNTinit();
  EXPECT_EQ(uSYNpos(), 0);
  EXPECT_EQ(uSYNnstmt(), 0);
}

TEST_F(SyntaxTree, OneSourceMarkerPerLine) {
  EXPECT_EQ(statements("IF X THEN $W ELSE $D"), (std::vector<int>{51, 592, 161, 52, 164, 109}));
  // Cell 2 is the first token of the kept text: IF is 0, X 1, THEN 2 and $W 3. The later $D adds
  // no marker because that text already covers it.
  EXPECT_EQ(uSTMTget(1, 1), 6);
  EXPECT_EQ(uSTMTget(1, 2), 3);  // the text from $W on is kept
}

TEST_F(SyntaxTree, KeptCommentMarker) {
  setenv("BBCOMMENT", "Y", 1);
  EXPECT_EQ(statements("X=1 :NOTE"), (std::vector<int>{60, 592}));
  EXPECT_EQ(uSTMTget(1, 1), 5);
  EXPECT_EQ(uSTMTget(1, 2), 3);  // the end token that carries the comment
  EXPECT_EQ(was_comments, 0);
}

// The first target gives 506, a middle one 508 and the last 507, all holding the same cell number
// for the value, so the expression is built once. String targets repeat the ordinary assignment 60
// but share the value too.
TEST_F(SyntaxTree, MultipleTargetsShareTheValue) {
  EXPECT_EQ(statements("A,B,C = 5"), (std::vector<int>{506, 592, 508, 507}));
  EXPECT_EQ(uSTMTget(1, 1), 1);
  int value = uSTMTget(0, 2);
  EXPECT_EQ(uSTMTget(2, 2), value);
  EXPECT_EQ(uSTMTget(3, 2), value);
  EXPECT_EQ(uSYNget(value), 401);

  EXPECT_EQ(statements("A$,B$=\"X\""), (std::vector<int>{60, 592, 60}));
  EXPECT_EQ(uSTMTget(0, 2), uSTMTget(2, 2));
}

}  // namespace
