// A window-mode monitor in the test's process: the screen manager reads a
// definition through the monitor's reader and sends into a screen model,
// the window engine runs over a private store, and keys come from bytes the
// test queues.
#pragma once

#include "qrtmon500/key_reader.h"
#include "qrtmon500/tdf_reader.h"
#include "screen/screen_manager.h"
#include "screen/window_engine.h"
#include "screen/window_store.h"
#include "store/store_state.h"
#include "support/fresh_job.h"
#include "support/scratch_files.h"
#include "support/screen_model.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace qrt_test {

// ANSI addresses and erases, BEL, and the keys the tests type: Return
// ACCEPT, ESC ESCAPE, ESC [ A/B/C/D the arrows, ^U ABORT, ^E ERASE, F1
// and F2 as ESC O P and ESC O Q.
inline const char* const kWindowTdf =
    "cup_prefix 1b,5b\ncup_infix 3b\ncup_suffix 48\ncode ascii\norder row,col\nrowoffset 1\ncoloffset 1\n"
    "ed 1b,5b,48,1b,5b,32,4a\nel 1b,5b,4b\nbell 07\nst_rev 1b,5b,37,6d\nend_rev 1b,5b,30,6d\n"
    "accept 0d\nescape 1b,1b\nup 1b,5b,41\ndown 1b,5b,42\nright 1b,5b,43\nleft 1b,5b,44\n"
    "abort 15\nerase 05\nbackspace 7f\nf1 1b,4f,50\nf2 1b,4f,51\n";

class WindowScreen : public FreshJob {
 protected:
  void SetUp() override {
    FreshJob::SetUp();
    uWBASE = area_.data();
    MAX_WSTORE = static_cast<int32_t>(area_.size());
    uWSinit();
    kb_reset();
    keys_.clear();
    at_ = 0;
    sent_.clear();
    KB_Initialise(next_byte);
    SM_Initialise(256, capture);
    const std::string p = dir_.file("w.tdf");
    std::ofstream(p) << kWindowTdf;
    ASSERT_EQ(TDF_setup(p.c_str()), 0) << TDF_errno;
    SM_ChangeScreenSize(0, 0);
    ASSERT_EQ(W2_Initialise(-1), 0);
  }
  void TearDown() override {
    W2_UnInit();
    SM_UnInitialise();
    kb_reset();
    uWBASE = nullptr;
    MAX_WSTORE = 0;
    FreshJob::TearDown();
  }
  // Queues keys; after them every read finds none (ESCAPE ends a run that
  // waits for more).
  static void type(const std::string& bytes) { keys_ = bytes + "\x1b\x1b\x1b\x1b"; at_ = 0; }
  // The screen as the terminal shows it now.
  static ScreenModel screen() {
    SM_FlushBuffer();
    ScreenModel m;
    m.feed(sent_);
    return m;
  }
  static int bells() {
    SM_FlushBuffer();
    int n = 0;
    for (char c : sent_) n += c == '\a';
    return n;
  }

  static inline std::string sent_;
  static inline std::string keys_;
  static inline size_t at_ = 0;

 private:
  static int capture(const char* bytes, int n) {
    sent_.append(bytes, static_cast<size_t>(n));
    return n;
  }
  static int next_byte() { return at_ < keys_.size() ? static_cast<unsigned char>(keys_[at_++]) : -1; }

  std::vector<uint8_t> area_ = std::vector<uint8_t>(400000);
  TempDir dir_;
};

}  // namespace qrt_test
