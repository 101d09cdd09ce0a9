// Keyboard map: typed byte sequences in, the key codes a program sees out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/console.h"
#include "screen/keyboard_map.h"
#include "screen/line_editor.h"
#include "screen/screen_hooks.h"
#include "screen/screen_state.h"
#include "screen/terminal_def.h"
#include "shell/hot_keys.h"
#include "support/piped_keyboard.h"
#include "support/raised_error.h"
#include "support/scratch_files.h"

namespace {

class KeyMapTest : public KeyboardTest {
 protected:
  void add(const std::string& key, const std::string& mapped) {
    uKB_INIT(key.data(), static_cast<int>(key.size()), mapped.data(), static_cast<int>(mapped.size()));
  }
  // n keys through uKBchar.
  std::vector<int> keys(int n) {
    std::vector<int> out;
    for (int i = 0; i < n; ++i) out.push_back(uKBchar());
    return out;
  }
};

using Keys = std::vector<int>;

TEST_F(KeyMapTest, MappedKeysAndUnmappedBytes) {
  add("\x1b[A", "\x17");
  add("\x1bOP", std::string("\x1e") + "q");
  feed("\x1b[A" "\x1b[B" "\x1bOP" "z");
  // ESC [ A is one key; ESC [ B, not mapped, comes as its three bytes; ESC O P
  // gives its two mapped codes on two calls.
  EXPECT_EQ(keys(7), (Keys{0x17, 0x1b, '[', 'B', 0x1e, 'q', 'z'}));
}

TEST_F(KeyMapTest, TheLaterOfTwoEqualDefinitionsWins) {
  add("\x1b[A", "\x17");
  add("\x1b[A", "\x18");
  feed("\x1b[A");
  EXPECT_EQ(uKBchar(), 0x18);
}

TEST_F(KeyMapTest, ALoneLeadByteWaitsForTheRestAndATimedReadDeliversItRaw) {
  for (bool esc_first : {true, false}) {
    uKBD_INIT();
    if (esc_first) add("\x1b", "\x01");
    add("\x1b[A", "\x17");
    if (!esc_first) add("\x1b", "\x01");
    // The rest of the key comes a while after ESC: uKBchar waits for it.
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    int saved = dup(0);
    dup2(p[0], 0);
    close(p[0]);
    ASSERT_EQ(write(p[1], "\x1b", 1), 1);
    std::thread later([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      EXPECT_EQ(write(p[1], "[A", 2), 2);
      close(p[1]);
    });
    EXPECT_EQ(uKBchar(), 0x17) << esc_first;
    later.join();
    dup2(saved, 0);
    close(saved);
    // A timed read that gets nothing after ESC delivers the ESC raw.
    feed("\x1b");
    int c = 0;
    EXPECT_EQ(uKB1char(&c), 1);
    EXPECT_EQ(c, 0x1b) << esc_first;
    EXPECT_EQ(uKB1char(&c), 0);
  }
}

TEST_F(KeyMapTest, TheMapsStoreHoldsBelow1000Bytes) {
  // Each entry takes its two sequences and their count bytes: these fill
  // 997 bytes, and an entry of 3 more would reach 1000 and ends the job.
  for (int i = 0; i < 8; ++i) add(std::string(1, static_cast<char>('a' + i)), std::string(108, 'x'));
  add("i", std::string(106, 'x'));
  EXPECT_EQ(kb_map_entries(), 9);
  qrt_test::TempDir dir;
  EXPECT_EXIT(
      {
        if (chdir(dir.path.c_str()) != 0) _exit(2);
        add("z", "");
        _exit(0);
      },
      ::testing::ExitedWithCode(1), "");
  std::string report;
  for (const auto& e : std::filesystem::directory_iterator(dir.path)) report += qrt_test::read_file(e.path());
  EXPECT_NE(report.find("Q/RT Code = 9085"), std::string::npos) << report;
}

TEST_F(KeyMapTest, RawKeyboardModeReturnsBytesAsRead) {
  add("\x1b[A", "\x17");
  add(std::string(1, '\x7f'), std::string(1, static_cast<char>(200)));
  uKBset_rawkbd(1);
  feed("\x1b[A\x7f");
  EXPECT_EQ(keys(4), (Keys{0x1b, '[', 'A', 0x7f}));
  uKBset_rawkbd(0);
}

TEST_F(KeyMapTest, AnEleventhLeadByteRaisesAnError) {
  for (int i = 0; i < 10; ++i) add(std::string(1, static_cast<char>(1 + i)) + "x", "a");
  add("a", "b");  // one byte: no lead byte
  uINITmap_chars();
  add("\x0bx", "a");
  EXPECT_EQ(qrt_test::error_of([] { uINITmap_chars(); }), kErrTooManyLeadBytes);
}

// Trace bit 64 shows every mapped byte delivered, each on a new line: the
// reader's message (9793, or 9792 for the timed reader), the key's byte at
// that place and the mapped byte. Raw bytes are not shown.
TEST_F(KeyMapTest, TraceBit64ShowsEachMappedByte) {
  setenv("BBQRTERM", QRT_DEMO_DIR "/qrterm", 1);
  ScreenHooks& h = screen_hooks();
  const auto kept = h.trace_flags;
  for (int bits : {64, 32}) {
    h.trace_flags = bits == 64 ? [] { return 64 | 1; } : [] { return 32; };
    uKBD_INIT();
    add("\x1b[A", "\x17");
    add("\x1bOP", std::string("\x1e") + "q");
    feed("\x1b[Az\x1bOP");
    EXPECT_EQ(keys(2), (Keys{0x17, 'z'}));
    int c = 0;
    EXPECT_EQ(uKB1char(&c), 1);
    EXPECT_EQ(uKB1char(&c), 1);
    EXPECT_EQ(c, 'q');
    uCONflush();
    const std::string want = bits == 64 ? "\nMapped key 1b to 17\nMapped key (timed read) 1b to 1e"
                                          "\nMapped key (timed read) 4f to 71"
                                        : "";
    EXPECT_EQ(echo(), want) << bits;
  }
  h.trace_flags = kept;
}

TEST_F(KeyMapTest, TheLineEditorsCursorKeysComeThroughTheMap) {
  ASSERT_EQ(uVDU_INIT((std::string(QRT_DEMO_DIR) + "/ansi.tdf").c_str()), 0);
  reset_state();
  feed("abc\x1b[DX\n");
  char buf[300];
  uGETS(buf, 1);
  restore();
  EXPECT_STREQ(buf, "abX");
}

TEST_F(KeyMapTest, AKeyCanTypeAWholeLine) {
  add("\x1bOP", "PRINT 7");
  feed("\x1bOP\r");
  char buf[300];
  uGETS(buf, 1);
  restore();
  EXPECT_STREQ(buf, "PRINT 7");
}

int g_hot_calls = 0;
int take_hot_key(int key) {
  g_hot_calls += key == 201;
  return 1;
}

TEST_F(KeyMapTest, HotKeysGoToTheHotKeyLayerAndHelpRingsTheBell) {
  add("\x1bOP", std::string(1, static_cast<char>(201)));
  add("\x1bOQ", std::string(1, static_cast<char>(200)));
  screen_hooks().hot_key = take_hot_key;
  g_hot_calls = 0;
  feed("ab\x1bOPc\x1bOQ\r");
  char buf[300];
  uGETS(buf, 1);
  std::string echoed = echo();
  restore();
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(g_hot_calls, 1);
  EXPECT_NE(echoed.find('\a'), std::string::npos);
  // A hot key the layer does not take, or while hot keys are ignored, is a key.
  Ignore_HotKey = 1;
  feed("\x1bOP");
  EXPECT_EQ(uKBch(), 201);
  EXPECT_EQ(g_hot_calls, 1);
}

int g_extern_calls = 0;

TEST_F(KeyMapTest, ExternalActionKeysAreTakenByTheReader) {
  EXTERN_ACTS = 0x80;
  g_extern_calls = 0;
  screen_hooks().extern_act = [] { ++g_extern_calls; };
  feed("\x80\x89x\x8a");
  EXPECT_EQ(uKBch(), 'x');
  EXPECT_EQ(uKBch(), 0x8a);
  screen_hooks().extern_act = nullptr;
  EXPECT_EQ(g_extern_calls, 2);
  // Without act_keys the codes are keys.
  EXTERN_ACTS = 0;
  feed("\x80");
  EXPECT_EQ(uKBch(), 0x80);
}

TEST_F(KeyMapTest, AHotKeyRunsItsCommandAtAnInputWaitAndTheFieldGoesOn) {
  qrt_test::TempDir dir;
  std::string mark = dir.file("ran");
  uHOT(1, ("touch " + mark).c_str());
  add("\x1bOP", std::string(1, static_cast<char>(201)));
  feed("ab\x1bOPc\r");
  char buf[300];
  uGETS(buf, 1);
  restore();
  EXPECT_STREQ(buf, "abc");
  EXPECT_TRUE(std::ifstream(mark).good());
}

}  // namespace
