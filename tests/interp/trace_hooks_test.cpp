/*
 * Checks the hook that runs before program lines, with its tracing, stepping and break points, and
 * then the watch table, the file extension test and the source marker reader. Console output goes
 * through kCapture into g_console, where the tests compare it. A stop is a thrown LoopJump, which
 * stop_code turns into a plain number. Trace level, step count, break point and last node are
 * globals that carry over from one hook call to the next, so the order of calls within a test
 * matters.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "base/base_hooks.h"
#include "base/console.h"
#include "base/errors.h"
#include "base/messages.h"
#include "interp/trace_hooks.h"
#include "shell/program_commands.h"
#include "support/empty_program_store.h"

namespace {

// Collects the console output; tests clear it between steps to look at one step's output alone.
std::string g_console;

void capture_char(int c) { g_console += static_cast<char>(c); }
void capture_n(const char* t, int n) { g_console.append(t, static_cast<std::size_t>(n)); }
void capture_line() { g_console += '\n'; }
void nothing() {}
// Only the line, character and text slots record anything. The remaining slots get a function that
// does nothing, so calls through them are harmless.
const ConsoleScreen kCapture{nothing, capture_line, capture_char, capture_n, nothing, nothing};

// The line manager's line reference text.
void line_text(int32_t node, char* number, int32_t* physical) {
  std::snprintf(number, 32, "%d", uLTlno(node));
  *physical = uLTget_phys_lineno(node);
}

const char* listed(int32_t node) {
  // Static, because the caller receives a pointer into it; the text holds until the next call.
  static std::string text;
  text = "LINE " + std::to_string(uLTlno(node));
  return text.c_str();
}

// Code 0 of a break that abandons the line, -1 when the hook returns.
int stop_code(int op, int node, int kind) {
  try {
    uTRACEdo(op, node, kind);
  } catch (const LoopJump& j) {
    return j.code;
  }
  return -1;
}

class TraceHooks : public store_test::ProgramStore {
 protected:
  void SetUp() override {
    ProgramStore::SetUp();
    g_console.clear();
    console_attach(&kCapture);
    trace_level = 0;
    do_step = 0;
    break_point = 0;
    // The hook compares against the last node to avoid stopping twice, so a value left from an
    // earlier test could hide a stop.
    last_lnode = 0;
    trace_set_lister(listed);
    base_hooks().line_text = line_text;
    n10 = store_test::enter(10, 1);
    n20 = store_test::enter(20, 2);
    n30 = store_test::enter(30, 3);
  }
  void TearDown() override {
    // The console, lister and line_text hooks point at functions of this test, so they are removed
    // before the store is taken down.
    console_attach(nullptr);
    trace_set_lister(nullptr);
    base_hooks().line_text = nullptr;
    ProgramStore::TearDown();
  }
  int n10 = 0, n20 = 0, n30 = 0;
};

TEST_F(TraceHooks, TraceShowsLineNumbersThenStatements) {
  // Level 2 shows only the line number, level 3 adds the listed statement, and level 1 shows
  // neither.
  trace_level = 2;
  EXPECT_EQ(stop_code(1, n10, 0), -1);
  EXPECT_EQ(stop_code(1, n20, 0), -1);
  EXPECT_EQ(g_console, "[10] [20] ");
  g_console.clear();
  trace_level = 3;
  stop_code(1, n30, 0);
  EXPECT_EQ(g_console, "[30] LINE 30\n");
  g_console.clear();
  trace_level = 1;
  stop_code(1, n10, 0);
  EXPECT_EQ(g_console, "");
}

TEST_F(TraceHooks, StepStopsAfterItsCountListingEachLine) {
  // Each line run takes one from the count: 3 lets two lines pass, and the third is listed before
  // the jump to the prompt.
  do_step = 3;
  EXPECT_EQ(stop_code(1, n10, 0), -1);
  EXPECT_EQ(stop_code(1, n20, 0), -1);
  EXPECT_EQ(stop_code(1, n30, 0), kLoopPrompt);  // the third step returns to the prompt
  EXPECT_EQ(g_console, "LINE 10\nLINE 20\nLINE 30\n");
  EXPECT_EQ(do_step, 0);
}

TEST_F(TraceHooks, BreakPointStopsOnceUntilAnotherNodeRuns) {
  // break_point holds a line number, not a node, while uDBis_brk and the hook are given nodes.
  break_point = 20;
  EXPECT_EQ(uDBis_brk(n20), 1);
  EXPECT_EQ(uDBis_brk(n10), 0);
  EXPECT_EQ(stop_code(1, n20, 0), kLoopPrompt);
  EXPECT_NE(g_console.find("Break Point at 20 (Physical line 2)\n"), std::string::npos);
  EXPECT_EQ(stop_code(1, n20, 0), -1);  // the same node again: no stop
  EXPECT_EQ(stop_code(1, n10, 0), -1);
  EXPECT_EQ(stop_code(1, n20, 0), kLoopPrompt);
  EXPECT_EQ(stop_code(1, n20, kTraceSkip), -1);  // skipped code never stops
  uLTset_breakpoint(n30);
  EXPECT_EQ(stop_code(1, n30, 0), kLoopPrompt);
}

TEST_F(TraceHooks, WatchTableIsSavedFreedAndRestored) {
  unsigned char table[kWatchBytes];
  // Different values in every byte make a shifted or partial copy show in the comparison.
  for (int i = 0; i < kWatchBytes; ++i) table[i] = static_cast<unsigned char>(i);
  uDBset_watch(table);
  unsigned char saved[kWatchBytes];
  // Copies the current table out and frees its slots in one call, returning the number of bytes
  // saved.
  EXPECT_EQ(uDBnew_watch(saved), kWatchBytes);
  EXPECT_EQ(std::memcmp(saved, table, kWatchBytes), 0);
  for (int slot = 0; slot < 5; ++slot) {
    const unsigned char* w = watch_table() + slot * 12;
    // The AND of the four bytes is 0xFF only when each of them is 0xFF, which makes the word -1 in
    // either byte order.
    EXPECT_EQ(w[0] & w[1] & w[2] & w[3], 0xFF) << slot;  // first word -1: free
  }
  uDBset_watch(saved);
  EXPECT_EQ(std::memcmp(watch_table(), table, kWatchBytes), 0);
}

// The setting works with or without its dot, and an empty one matches no name. Only the end of the
// last component counts, so "a.bas/prog.b" and "prog.basic" do not match.
TEST(ProgramExtension, ComparesTheLastComponentWithoutCase) {
  struct Case {
    const char* extn;
    const char* name;
    int has;
  } cases[] = {{".bas", "prog.BAS", 1}, {".bas", "dir.d/prog", 0}, {".bas", "a.bas/prog.b", 0},
               {".bas", "DISK:prog.bas", 1}, {"bas", "prog.Bas", 1}, {"", "prog.bas", 0},
               {".bas", "prog.basic", 0}};
  for (const Case& c : cases) {
    setenv("BBEXTN", c.extn, 1);
    // The setting is kept after reading, so each change of BBEXTN needs this call before uHASextn
    // sees it.
    read_extension_setting();
    EXPECT_EQ(uHASextn(c.name), c.has) << c.extn << ' ' << c.name;
  }
  unsetenv("BBEXTN");
  read_extension_setting();
}

TEST(SourceMarker, StepsOverKeptTextOrTheKindAlone) {
  const unsigned char kept[] = {'c', 3, 'a', 'b', 'c', 99};
  int used = 0;
  // After 'c' comes a count byte and that many characters: 2 + 3 = 5 bytes used, which leaves 99
  // unread.
  EXPECT_EQ(src_flag_at(kept, &used), 3);
  EXPECT_EQ(used, 5);
  const unsigned char bare[] = {'x', 3};
  // 'x' carries no kept text, so the 3 after it is not taken as a count and only one byte is used.
  EXPECT_EQ(src_flag_at(bare, &used), 'x');
  EXPECT_EQ(used, 1);
}

}  // namespace
