// Menus and help windows turn the terminal's signal keys off while they wait
// for keys, and on again afterwards only when they were the ones that turned
// them off: a job whose keys were already off keeps them off.
#include "base/console.h"
#include "base/input_def.h"
#include "base/terminal.h"
#include "screen/help_windows.h"
#include "screen/menus.h"
#include "screen/screen_state.h"
#include "screen/window_engine.h"
#include "screen/window_routines.h"
#include "store/store_state.h"
#include "support/fresh_job.h"
#include "support/pty_pair.h"
#include "support/scratch_files.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// A fresh job with the window layer started, its standard input and output
// on a new pseudo-terminal in raw mode with signal keys on. Between the
// calls under test standard output goes back to the test's own, where the
// test reports its findings.
class InterruptKeysOnPty : public qrt_test::FreshJob {
 public:
  void SetUp() override {
    ASSERT_TRUE(pty_.ok());
    saved_in_ = dup(0);
    saved_out_ = dup(1);
    dup2(pty_.slave(), 0);
    dup2(pty_.slave(), 1);
    FreshJob::SetUp();
    async_ikey = 1;
    uIDEF[kIdefIkey] = 3;
    uIDEF[kIdefQkey] = kNoKey;
    uKBinit();
    uWBASE = area_.data();
    MAX_WSTORE = static_cast<int32_t>(area_.size());
    uNOWIN = save_uNOWIN = 0;
    ASSERT_EQ(uWinit(), 0);
    uCONflush();
    dup2(saved_out_, 1);
  }
  void TearDown() override {
    W2_UnInit();
    dup2(saved_in_, 0);
    dup2(saved_out_, 1);
    close(saved_in_);
    close(saved_out_);
    ::unsetenv("BBHELP");
    in_redirected = 1;
    out_redirected = 1;
    yes = 0;
    async_ikey = 1;
    FreshJob::TearDown();
  }
  bool isig() const { return (pty_.modes().c_lflag & ISIG) != 0; }
  // Runs wait, which reads one key from the terminal, while another thread
  // types key there as soon as the terminal's signal keys are off (or after
  // 10 seconds when they stay on); their state then is left in *during.
  // False when wait did not read the key.
  bool run_with_key(const std::function<void()>& wait, const std::string& key, bool* during) {
    std::thread typist([&] {
      for (int tries = 0; tries < 1000 && isig(); ++tries) usleep(10000);
      *during = isig();
      pty_.type(key);
    });
    dup2(pty_.slave(), 1);
    wait();
    uCONflush();
    dup2(saved_out_, 1);
    typist.join();
    struct pollfd left = {pty_.slave(), POLLIN, 0};
    return poll(&left, 1, 0) == 0;
  }

 private:
  std::vector<uint8_t> area_ = std::vector<uint8_t>(300000);
  qrt_test::PtyPair pty_;
  int saved_in_ = -1, saved_out_ = -1;
};

// From signal keys on and from signal keys already off (as the line editor
// leaves them under BBMIKEY), wait runs with the keys off and leaves them as
// they were.
void expect_keys_given_back(InterruptKeysOnPty& t, const std::function<void()>& wait, const std::string& key) {
  for (const bool off_before : {false, true}) {
    SCOPED_TRACE(off_before ? "signal keys off before" : "signal keys on before");
    if (off_before) {
      ASSERT_EQ(uISIGoff(), 0);
    }
    ASSERT_EQ(t.isig(), !off_before);
    bool during = true;
    ASSERT_TRUE(t.run_with_key(wait, key, &during));
    EXPECT_FALSE(during);
    EXPECT_EQ(t.isig(), !off_before);
    uISIGon();
  }
}

TEST_F(InterruptKeysOnPty, MenuGivesBackTheSignalKeysAsItFoundThem) {
  uint8_t map[16];
  for (int i = 0; i < 16; ++i) map[i] = static_cast<uint8_t>(i);
  ASSERT_EQ(uWadd("PICK", 2, 10, 6, 20, kWinFrame, map), 0);
  const std::string items = std::string("\x05") + "Alpha" + "\x04" + "Beta" + '\0';
  ASSERT_EQ(uMhadd("PICK", reinterpret_cast<const uint8_t*>(items.data()), static_cast<int>(items.size())), 0);
  std::vector<int> chosen;
  expect_keys_given_back(*this, [&] { chosen.push_back(uMhaction("PICK")); }, "\r");
  EXPECT_EQ(chosen, (std::vector<int>{1, 1}));
}

TEST_F(InterruptKeysOnPty, HelpGivesBackTheSignalKeysAsItFoundThem) {
  qrt_test::TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  std::ofstream(dir.file("help.txt")) << ". *\nPress ESC to leave this help.\n";
  ::setenv("BBHELP", dir.file("help.txt").c_str(), 1);
  expect_keys_given_back(*this, [] { USER_Help("", ""); }, "\x1b");
}

}  // namespace
