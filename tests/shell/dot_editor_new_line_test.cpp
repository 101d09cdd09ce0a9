// The dot editor's new-line command against a stored program: where the
// next line goes, and when it refuses with message 73.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/console.h"
#include "shell/dot_editor.h"
#include "support/empty_program_store.h"

namespace {

using store_test::enter;

std::string g_out;
void out_char(int c) { g_out += static_cast<char>(c); }
void out_str(const char* t, int n) { g_out.append(t, static_cast<size_t>(n)); }
void out_nl() { g_out += '\n'; }
void out_none() {}
const ConsoleScreen kCapture = {out_none, out_nl, out_char, out_str, out_none, out_none};

class DotNewLine : public store_test::ProgramStore {
 protected:
  void SetUp() override {
    ProgramStore::SetUp();
    console_attach(&kCapture);
    uSEResetDotNew();
    uSESetInsertNode(-1);
    set_listed_node(-1);
    uSET_edit_buf("20 PRINT");
  }
  void TearDown() override {
    console_attach(nullptr);
    set_listed_node(-1);
    uSEResetDotNew();
    ProgramStore::TearDown();
  }
  // Runs the command; the insertion node, or -1 when it was refused with 73.
  int dot_new(const char* command) {
    uSEResetDotNew();
    g_out.clear();
    char line[300];
    std::strcpy(line, command);
    EXPECT_EQ(uDOTeditor(line), 1);
    if (!uSEDotNew()) {
      EXPECT_NE(g_out.find("73"), std::string::npos) << command << ": " << g_out;
      return -1;
    }
    EXPECT_EQ(g_out, "");
    return uSEDotInsertNode();
  }
};

TEST_F(DotNewLine, InsertionPointFollowsTheListedLine) {
  int n10 = enter(10, 1);
  int n20 = enter(20, 2);
  int n20b = enter(0, 3);  // a second statement of line 20
  uLTmulti(n20b);
  enter(30, 4);
  // Nothing listed yet in a program with lines.
  EXPECT_EQ(dot_new(".N"), -1);
  set_listed_node(n20);
  EXPECT_EQ(dot_new(".N"), n20);
  EXPECT_EQ(dot_new(".NB"), n10);
  // From a continuation node back over its line to the line before it.
  set_listed_node(n20b);
  EXPECT_EQ(dot_new(".nb"), n10);
  // Before the first line: after the list head.
  set_listed_node(n10);
  EXPECT_EQ(dot_new(".NB"), 0);
  // A node beyond the table, and an empty edit buffer, are refused.
  set_listed_node(uLTnnode() + 5);
  EXPECT_EQ(dot_new(".N"), -1);
  set_listed_node(n20);
  uDOTinit();
  EXPECT_EQ(dot_new(".N"), -1);
}

TEST_F(DotNewLine, EmptyProgramStartsAfterTheHead) {
  uDOTinit();
  EXPECT_EQ(dot_new(".N"), 0);
}

}  // namespace
