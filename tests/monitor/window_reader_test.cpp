// The window-mode monitor's terminal definition reader and keyboard reader:
// definitions written by the test go through TDF_setup into the screen
// manager (whose output the test captures) and the key map, and keys come
// from a byte source the test fills.
#include "qrtmon500/key_reader.h"
#include "qrtmon500/tdf_reader.h"
#include "screen/screen_manager.h"
#include "screen/screen_memory.h"
#include "support/fresh_job.h"
#include "support/scratch_files.h"
#include "support/tool_process.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

std::string g_sent;
std::string g_input;
size_t g_pos = 0;

int capture(const char* bytes, int n) {
  g_sent.append(bytes, static_cast<size_t>(n));
  return n;
}
int source() { return g_pos < g_input.size() ? static_cast<unsigned char>(g_input[g_pos++]) : -1; }

class WindowReaderTest : public qrt_test::FreshJob {
 protected:
  void SetUp() override {
    FreshJob::SetUp();
    kb_reset();
    KB_Initialise(source);
    SM_Initialise(256, capture);
    g_sent.clear();
    g_input.clear();
    g_pos = 0;
  }
  void TearDown() override {
    SM_UnInitialise();
    kb_reset();
    FreshJob::TearDown();
  }
  int read(const std::string& text) {
    std::string p = dir_.file("t.tdf");
    std::ofstream(p) << text;
    return TDF_setup(p.c_str());
  }
  // The keys the reader gives for bytes.
  static std::vector<int> keys(const std::string& bytes, int count) {
    g_input = bytes;
    g_pos = 0;
    std::vector<int> out;
    for (int i = 0; i < count; ++i) out.push_back(KB_GetCharacter());
    return out;
  }
  // What a cursor move to (row, col) sends.
  static std::string cup(int row, int col) {
    SM_ChangeScreenSize(0, 0);
    SM_FlushBuffer();
    g_sent.clear();
    SMforce_next_cup();
    SM_CursorPosition(row, col);
    SM_FlushBuffer();
    return g_sent;
  }
  qrt_test::TempDir dir_;
};

const char* const kCup = "cup_prefix 1b,5b\ncup_infix 3b\ncup_suffix 48\ncode ascii\norder row,col\n";

TEST_F(WindowReaderTest, SizesAreHexadecimalAndDefaulted) {
  ASSERT_EQ(read(std::string(kCup) + "NROW = 18, 18\nncol 50\n"), 0);
  int rows = 0, cols = 0;
  ASSERT_EQ(SM_GetScreenSize(0, &rows, &cols), 0);
  EXPECT_EQ(rows, 24);
  EXPECT_EQ(cols, 80);
  EXPECT_EQ(SM_GetScreenSize(1, &rows, &cols), -1);  // no COMPRESSED sequence

  ASSERT_EQ(read(std::string(kCup) + "compressed 1b,5b,3f,33,68\n"), 0);
  ASSERT_EQ(SM_GetScreenSize(1, &rows, &cols), 0);
  EXPECT_EQ(rows, 24);
  EXPECT_EQ(cols, 132);
}

TEST_F(WindowReaderTest, OldStyleFilesGetOffsetsPlusOneAndDefaultKeys) {
  ASSERT_EQ(read(std::string(kCup) + "rowoffset 0\ncoloffset = 32\n"), 0);
  EXPECT_EQ(cup(2, 4), "\x1b[3;37H");
  EXPECT_EQ(keys("\r\n\x7f\x19\x18\x17\x1a\x16", 8),
            (std::vector<int>{key::ACCEPT, key::ACCEPT2, key::BACKSPACE, key::LEFT, key::RIGHT,
                              key::UP, key::DOWN, key::ERASE}));
}

TEST_F(WindowReaderTest, OneKeyWordMakesItNewStyle) {
  ASSERT_EQ(read(std::string(kCup) + "coloffset 32\naccept = 0d\nf3 1b,4f,52\n"), 0);
  EXPECT_EQ(cup(2, 4), "\x1b[2;36H");
  EXPECT_EQ(keys("\r\x1bOR\x17", 3), (std::vector<int>{key::ACCEPT, key::F1 + 2, 0x17}));
}

TEST_F(WindowReaderTest, TranslationsMapCursorKeysAndFunctionKeys) {
  ASSERT_EQ(read(std::string(kCup) +
                 "kbf_cup=1b,4f,41\nkbt_cup=17\nkbf_f2=1b,4f,51\nkbt_f2=1e,72\n"
                 "kbf_nl=0d\nkbt_nl=0a\nkbf_bs=08\nkbt_bs=7f\n"),
            0);
  EXPECT_EQ(keys("\x1bOA\x1bOQ\r\x08", 4),
            (std::vector<int>{key::UP, key::F1 + 1, key::ACCEPT, key::BACKSPACE}));
}

TEST_F(WindowReaderTest, GivenAttributesAreNotBuilt) {
  ASSERT_EQ(read(std::string(kCup) +
                 "st_rev 1b,5b,37,6d\nend_rev 1b,5b,30,6d\nst_us 1b,5b,34,6d\nend_us 1b,5b,30,6d\n"
                 "attr [3] 1b,5b,37,6d\nat2 \"\\E[0m\"\n"),
            0);
  auto shown = [](int attr) {
    SM_ChangeScreenSize(0, 0);
    SM_FlushBuffer();
    g_sent.clear();
    SMchange(0, 0, 'x', attr);
    SM_FlushBuffer();
    return g_sent;
  };
  // Attribute 3 (reverse and underscore) is the given bytes 27 91 55 109;
  // attribute 1 (AT2) the quoted string's 27 91 48 109; attribute 2 is built.
  EXPECT_NE(shown(3).find("\x1b[7mx"), std::string::npos) << shown(3);
  EXPECT_NE(shown(1).find("\x1b[0mx"), std::string::npos);
  std::string two = shown(2);
  EXPECT_NE(two.find("\x1b[0m\x1b[4mx"), std::string::npos) << two;
}

// Raw mode sends a line feed as it is: without NEXTLINE a new line is
// CR LF.
TEST_F(WindowReaderTest, NewLineReturnsTheCarriageUnlessGiven) {
  for (const auto& [extra, sent] : {std::pair<std::string, std::string>{"", "\r\n"}, {"nextline 1b,45\n", "\x1b" "E"}}) {
    ASSERT_EQ(read(kCup + extra), 0);
    SM_ChangeScreenSize(0, 0);
    SM_CursorPosition(3, 5);
    SM_FlushBuffer();
    g_sent.clear();
    SM_NewLine();
    SM_FlushBuffer();
    EXPECT_EQ(g_sent, sent) << extra;
  }
}

TEST_F(WindowReaderTest, Errors) {
  struct Case {
    const char* text;
    int code, line;
  };
  const std::string long_name(80, 'x');
  std::string from81;
  for (int i = 0; i < 81; ++i) from81 += "41,";
  const Case cases[] = {
      {"rem fine\nkbt_up=17\n", -3, 2},                 // KBT before any KBF
      {"kbf_a=01\nkbf_b=02\nkbt_b=17\n", -3, 2},        // two KBF in a row
      {"code ascii\nzzz 01\n", -3, 2},                  // unknown name
      {"\n\nascii\n", -3, 3},                           // keyword out of place
      {"cub 1b,100\n", -3, 1},                          // byte above 255
      {"attr [16] 01\n", -3, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read(c.text), -1) << c.text;
    EXPECT_EQ(TDF_errno, c.code) << c.text;
    EXPECT_EQ(TDF_eline, c.line) << c.text;
  }
  EXPECT_EQ(read(long_name + " 01\n"), -1);
  EXPECT_EQ(TDF_errno, -3);
  EXPECT_EQ(read("kbf_a " + from81 + "\nkbt_a 17\n"), -1);
  EXPECT_EQ(TDF_errno, -3);
  std::string keep;
  for (int i = 0; i < 40; ++i) keep += "st_rev \"" + std::string(30, 'a') + "\"\n";
  EXPECT_EQ(read(keep), -1);
  EXPECT_EQ(TDF_errno, -4);
  EXPECT_EQ(TDF_setup(dir_.file("missing.tdf").c_str()), -1);
  EXPECT_EQ(TDF_errno, -2);
}

// What qrttdf500 writes for real terminals reads, with the cursor keys and
// function keys it translates.
TEST_F(WindowReaderTest, GeneratedDefinitionsRead) {
  for (const char* term : {"vt100", "xterm", "ansi"}) {
    SCOPED_TRACE(term);
    auto r = qrt_test::run_tool(QRTTDF500_PATH, {term});
    ASSERT_EQ(r.status, 0) << r.err;
    kb_reset();
    KB_Initialise(source);
    ASSERT_EQ(read(r.out), 0) << TDF_errno << " line " << TDF_eline;
    EXPECT_EQ(cup(0, 0), "\x1b[1;1H");
    int rows = 0, cols = 0;
    SM_GetScreenSize(0, &rows, &cols);
    EXPECT_EQ(rows, 24);
    EXPECT_EQ(cols, 80);
    EXPECT_EQ(keys("\r", 1), std::vector<int>{key::ACCEPT});
    if (std::string(term) != "ansi") {  // which has no function keys
      EXPECT_EQ(keys("\x1bOP\x1bOA", 2), (std::vector<int>{key::F1, key::UP}));
    }
  }
}

// One definition serves the run-time and the monitor: the words only the
// run-time uses, and its "@(-n)" screen-code lines, are read and dropped
// without disturbing what follows them.
TEST_F(WindowReaderTest, RunTimeWordsAreReadAndDropped) {
  const char* words[] = {"cursor_left 19", "cursor_right 18", "cursor_down 1a", "cursor_up 17",
                         "stma4_4 1b,5b,34,68", "stma4_5 1b,5b,34,6c", "ereos 1b,5b,4a", "edit_on 01",
                         "edit_off 02", "eredit 03", "act_keys 01", "helpexit 1b", "wpexitkey 1b",
                         "dosattr 01", "@(-33) 1b,5b,4a"};
  for (const char* w : words) {
    SCOPED_TRACE(w);
    ASSERT_EQ(read(std::string(kCup) + w + "\nrowoffset 4\n"), 0) << TDF_errno << " line " << TDF_eline;
    EXPECT_EQ(cup(0, 0), "\x1b[5;1H");
  }
  kb_reset();
  KB_Initialise(source);
  ASSERT_EQ(TDF_setup(QRT_DEMO_DIR "/ansi.tdf"), 0) << TDF_errno << " line " << TDF_eline;
  EXPECT_EQ(cup(0, 0), "\x1b[1;1H");
  EXPECT_EQ(keys("\x1b[A", 1), std::vector<int>{key::UP});
}

TEST_F(WindowReaderTest, UnmappedBytesComeThroughOneByOne) {
  const char up[] = "\x1b[A";
  ASSERT_EQ(KBmap(up, 3, key::UP), 0);
  EXPECT_EQ(keys("\x1b[A\x1b[x", 4), (std::vector<int>{key::UP, 27, 91, 120}));
  // A prefix of a mapped sequence, or a sequence with one as its prefix.
  EXPECT_EQ(KBmap(up, 2, key::LEFT), -1);
  EXPECT_EQ(kb_error(), -1);
  EXPECT_EQ(KBmap("\x1b[AB", 4, key::LEFT), -1);
  EXPECT_EQ(KBmap("\x1bO", 2, -1), -1);
  EXPECT_EQ(kb_error(), -3);
  EXPECT_EQ(KBmap(up, 3, key::DOWN), 0);  // a change of code
  EXPECT_EQ(keys("\x1b[A", 1), std::vector<int>{key::DOWN});
  // A timed read without input.
  EXPECT_EQ(keys("", 1), std::vector<int>{key::kNoKey});
}

int g_hot_calls = 0;
int g_hot_read = 0;
void hot() {
  ++g_hot_calls;
  g_hot_read = KB_GetCharacter();  // the hot key itself is read plainly here
}
void other() {}

TEST_F(WindowReaderTest, HotKeysRunTheirFunctionOnce) {
  ASSERT_EQ(KB_HotKey('h', hot), 0);
  EXPECT_EQ(keys("ahhb", 2), (std::vector<int>{'a', 'b'}));
  EXPECT_EQ(g_hot_calls, 1);
  EXPECT_EQ(g_hot_read, 'h');
  for (int c = 1; c < 10; ++c) EXPECT_EQ(KB_HotKey(c, other), 0);
  EXPECT_EQ(KB_HotKey(10, other), -1);  // the eleventh
  EXPECT_EQ(KB_HotKey(5, nullptr), 0);
  EXPECT_EQ(KB_HotKey(10, other), 0);   // takes the cleared entry
  EXPECT_EQ(KB_HotKey(11, nullptr), -1);
}

TEST_F(WindowReaderTest, KeyWordCodes) {
  EXPECT_EQ(kb_word_code("BEGINING"), 1030);
  EXPECT_EQ(kb_word_code("HOT9"), 1049);
  EXPECT_EQ(kb_word_code("F20"), 2020);
  EXPECT_EQ(kb_word_code("SF1"), 2101);
  EXPECT_EQ(kb_word_code("CF20"), 2220);
  EXPECT_EQ(kb_word_code("AF3"), 2303);
  EXPECT_EQ(kb_word_code("F21"), -1);
  EXPECT_EQ(kb_word_code("F1X"), -1);
  EXPECT_EQ(kb_word_code("HOT10"), -1);
}

}  // namespace
