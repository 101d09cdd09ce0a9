// The debugger's report texts and its switch, in a fresh job: the hex dump
// by base, the variable report's layout, text into a report file, and which
// settings and codes switch the debugger on.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "base/base_state.h"
#include "base/errors.h"
#include "interp/break_points.h"
#include "interp/arrays.h"
#include "interp/debugger_output.h"
#include "interp/debugger_reports.h"
#include "interp/interp_state.h"
#include "interp/registers.h"
#include "store/numeric_names.h"
#include "store/opcodes.h"
#include "store/string_store.h"
#include "support/console_capture.h"
#include "support/fresh_job.h"

namespace {

// These tests compare the text the debugger prints, character for character, and check what it
// leaves in its globals. SetUp starts a fresh job, captures the console and resets the debugger's
// output; a test then builds variables or code bytes, calls one report routine and reads the
// captured text through shown(). That text is shared and grows with each report, so tests that run
// several cases clear it in between. TearDown drops the capture, resets the output again and
// clears uDBon, since these are globals that would otherwise reach the next test.
class DebuggerReportText : public qrt_test::FreshJob {
 protected:
  void SetUp() override {
    FreshJob::SetUp();
    console = std::make_unique<qrt_test::ConsoleCapture>();
    debugger_output_reset();
  }
  void TearDown() override {
    console.reset();
    debugger_output_reset();
    uDBon = 0;
    FreshJob::TearDown();
  }
  const std::string& shown() const { return qrt_test::ConsoleCapture::text(); }
  // Looks the name up in the numeric name table, writes the value straight into its cell and
  // returns the cell's index, which callers need to set a scale, dimension an array or build code.
  int numeric(const char* name, int64_t value) {
    const int v = uNSTlkup(name, static_cast<int>(std::string(name).size()));
    num_cell(v) = var_make(value);
    return v;
  }
  std::unique_ptr<qrt_test::ConsoleCapture> console;
};

struct HexCase {
  int base;
  std::string bytes;
  std::string rows;
};

TEST_F(DebuggerReportText, HexRowsByBase) {
  // A row holds 16, 10, 8 or 2 bytes for bases 16, 10, 8 and 2, and a short row is padded in both
  // the number and the text column. Three bytes in base 10 leave 7 blanks of 4 characters; in base
  // 2 the third byte starts a second row, numbered 000003. Unprintable bytes show as a dot.
  const HexCase cases[] = {
      {16, "AB\x01", "000001   41 42 01 " + std::string(13 * 3, ' ') + "   AB." + std::string(13, ' ') + "\n"},
      {10, "AB\x7f", "000001   065 066 127 " + std::string(7 * 4, ' ') + "   AB." + std::string(7, ' ') + "\n"},
      {8, "AB\x1f", "000001   101 102 037 " + std::string(5 * 4, ' ') + "   AB." + std::string(5, ' ') + "\n"},
      {2, "ABC", "000001   01000001 01000010    AB\n000003   01000011          " "   C \n"},
  };
  for (const HexCase& c : cases) {
    qrt_test::ConsoleCapture::text().clear();
    debugger_hex_rows(reinterpret_cast<const unsigned char*>(c.bytes.data()), static_cast<int>(c.bytes.size()),
                      c.base);
    EXPECT_EQ(shown(), c.rows) << c.base;
  }
}

TEST_F(DebuggerReportText, HexKeepsTheLastBaseGiven) {
  const unsigned char bytes[] = {'A'};
  uDBGhex(bytes, 1, 8);
  qrt_test::ConsoleCapture::text().clear();
  // Base 3 is not taken, so the 8 of the call before still holds: 'A' is 65, octal 101.
  uDBGhex(bytes, 1, 3);
  EXPECT_EQ(shown().substr(0, 13), "000001   101 ");
  qrt_test::ConsoleCapture::text().clear();
  uDBGhex(bytes, 1, 16);
  EXPECT_EQ(shown().substr(0, 12), "000001   41 ");
}

TEST_F(DebuggerReportText, VariablesPairedArraysByElementStringsByThree) {
  numeric("A", 5);
  numeric("LONGERNAME", -12);
  const int r = numeric("R", 1250);
  // With scale 2 the stored 1250 is reported as 12.5, without a trailing zero.
  uNSTisreal(r, 2);
  const int d = numeric("D", 0);
  // Bound 11 gives twelve elements, 0 to 11. The report then lists D under the arrays and not
  // among the plain variables.
  dim_array(d, 11, 0, 0, 0);
  // uA1put stores what uA holds, so uA has to be loaded first.
  uA = VAR{3, 0};
  uA1put(d, 11);
  uDBGvar();
  const std::string want =
      "\nNumeric Variables:\n\n"
      "A             5                     LONGERNAME    -12                   \n"
      "R             12.5                  "
      "\nNumeric Arrays:\n\n"
      "D [11]\n"
      // A ninth element would take the row past 78 characters.
      "[0] = 0  [1] = 0  [2] = 0  [3] = 0  [4] = 0  [5] = 0  [6] = 0  [7] = 0  \n"
      "[8] = 0  [9] = 0  [10] = 0  [11] = 3  \n"
      "\n";
  EXPECT_EQ(shown(), want);
}

TEST_F(DebuggerReportText, IntoAFileNothingIsPaged) {
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  debugger_output_to(f);
  std::string lines;
  for (int k = 0; k < 60; ++k) {
    lines += "row " + std::to_string(k) + "\n";
    // A result of 1 is expected for each of the 60 rows, so nothing breaks off the listing.
    ASSERT_EQ(uDBGfilter(("row " + std::to_string(k) + "\n").c_str()), 1);
  }
  // Output has to leave the file before it is read back and closed, or the debugger would keep a
  // closed stream.
  debugger_output_to(nullptr);
  std::rewind(f);
  std::string written;
  for (int c; (c = std::fgetc(f)) != EOF;) written += static_cast<char>(c);
  std::fclose(f);
  EXPECT_EQ(written, lines);
  EXPECT_EQ(shown(), "");
}

TEST_F(DebuggerReportText, RemoteIdeWalksNumericThenStringVariables) {
  char name[kIdeNameBytes], value[kIdeValueBytes];
  int32_t max_len = -1, cur_len = -1, elements = -1;
  // Before the walk starts at 0 no other index answers.
  EXPECT_EQ(uDBG_output_var(1, name, &max_len, &cur_len, &elements, value), 3);
  numeric("N", 42);
  const int s = uSSTlkup("T$", 2);
  uSdim(s, 80, 0);
  // 3 + 70 gives 73 bytes: within the dimensioned 80, but longer than the 64 characters the value
  // comes back with. The tab must come back as a dot, while cur_len still reports 73.
  const std::string text = "A\tB" + std::string(70, 'x');
  std::memcpy(uSpos(s), text.data(), text.size());
  // The bytes were copied directly into the string's room, so the current length has to be set
  // separately.
  uSSTpclen(s, static_cast<uint32_t>(text.size()));
  ASSERT_EQ(uDBG_output_var(0, name, &max_len, &cur_len, &elements, value), 0);
  EXPECT_STREQ(name, "N");
  EXPECT_STREQ(value, "42");
  EXPECT_EQ(max_len, 0);
  EXPECT_EQ(cur_len, 0);
  ASSERT_EQ(uDBG_output_var(1, name, &max_len, &cur_len, &elements, value), 0);
  EXPECT_STREQ(name, "T$");
  EXPECT_EQ(max_len, 80);
  EXPECT_EQ(cur_len, 73);
  EXPECT_EQ(std::string(value), "A.B" + std::string(61, 'x'));
  // Two variables take indexes 0 and 1; the index behind the last one answers 1.
  EXPECT_EQ(uDBG_output_var(2, name, &max_len, &cur_len, &elements, value), 1);
}

TEST_F(DebuggerReportText, TracedChainClearsTheWatchesAndStops) {
  const int x = numeric("X", 0);
  int slot = -1;
  ASSERT_EQ(uDBG_add_watch("X=5", &slot), 0);
  ASSERT_EQ(watch_variable(slot, nullptr, nullptr), x);
  // The chain leaves by throwing LoopJump instead of returning, so its message and the cleared
  // watches can only be checked after the catch.
  EXPECT_THROW(uTRchain_x("progb"), LoopJump);
  EXPECT_EQ(shown(), "\nCHAIN to prog: progb\n");
  EXPECT_EQ(watch_variable(slot, nullptr, nullptr), -1);
  EXPECT_EQ(uDBGis_watch_on, 0);
}

// One instruction's dump: four code bytes, the mnemonic with the variable it
// names, then A and B as high and low words.
TEST_F(DebuggerReportText, CodeDumpOfOneInstruction) {
  const int x = numeric("X", 0);
  // The variable's number itself serves as the one-byte load instruction below, which needs a
  // number under 100.
  ASSERT_LT(x, 100);
  std::string load = "LD" + std::to_string(x) + " , X";
  // The mnemonic column is 20 characters wide, as the padded ATOB row also shows.
  load.resize(20, ' ');
  char first[16];
  std::snprintf(first, sizeof first, " %02x ", static_cast<unsigned>(x) & 0xff);
  // 0x100000002 splits into high word 1 and low word 2; -2 gives ffffffff and fffffffe.
  const char* const registers = " 00000001 00000002   ffffffff fffffffe\n";
  const struct {
    unsigned char code[4];
    std::string shown;
  } cases[] = {
      {{static_cast<unsigned char>(x), op::ATOB, op::LEND, 0},
       first + std::string(" bc  d7  00  ") + load + registers},
      {{op::ATOB, op::LEND, 0, 0}, " bc  d7  00  00  ATOB                " + std::string(registers)},
  };
  // uPC is pointed at a buffer local to each pass, so the old value must be put back before the
  // test ends.
  uint8_t* const saved_pc = uPC;
  for (const auto& c : cases) {
    unsigned char code[8] = {};
    std::memcpy(code, c.code, sizeof c.code);
    uPC = code;
    uA = var_make(0x100000002LL);
    B = var_make(-2);
    qrt_test::ConsoleCapture::text().clear();
    uDBuni_out();
    EXPECT_EQ(shown(), c.shown);
  }
  uPC = saved_pc;
}

struct SwitchCase {
  const char* debug;  // BBDEBUG, nullptr unset
  const char* code;   // BBDEBUGCODE, nullptr unset
  int already_on;
  int64_t typed;
  int on;
};

TEST_F(DebuggerReportText, DebugSwitchesOnOnlyBySettingOrCode) {
  // A typed number counts only against a BBDEBUGCODE that is a number as a whole: "12x" does not
  // match 12, and an empty code does not match 0. BBDEBUG set to Y needs no code, and a debugger
  // already on stays on.
  const SwitchCase cases[] = {
      {nullptr, nullptr, 0, 0, 0},  {"N", nullptr, 0, 1234, 0}, {"Y", nullptr, 0, 0, 1},
      {nullptr, "1234", 0, 1234, 1}, {nullptr, "1234", 0, 1235, 0}, {nullptr, "1234", 0, 0, 0},
      {nullptr, "12x", 0, 12, 0},    {nullptr, "", 0, 0, 0},       {nullptr, nullptr, 1, 0, 1},
  };
  for (const SwitchCase& c : cases) {
    c.debug ? setenv("BBDEBUG", c.debug, 1) : unsetenv("BBDEBUG");
    c.code ? setenv("BBDEBUGCODE", c.code, 1) : unsetenv("BBDEBUGCODE");
    // Set for each case, or a case that switched the debugger on would make the following ones
    // pass or fail wrongly.
    uDBon = c.already_on;
    uDBcheck(c.typed);
    EXPECT_EQ(uDBon, c.on) << (c.debug ? c.debug : "-") << " " << (c.code ? c.code : "-") << " " << c.typed;
  }
  // The environment belongs to the whole process and would carry over into later tests.
  unsetenv("BBDEBUG");
  unsetenv("BBDEBUGCODE");
}

}  // namespace
