// Runs keyboard code of the run-time against bytes of the test: standard
// input becomes a pipe holding them (then the end of input), standard output
// a file that collects the echo.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <string>

#include "base/input_def.h"
#include "base/job_state.h"
#include "base/run_mode.h"
#include "base/signals.h"
#include "base/terminal.h"
#include "screen/line_reader.h"
#include "support/fresh_job.h"

class KeyboardTest : public qrt_test::FreshJob {
 protected:
  void SetUp() override {
    FreshJob::SetUp();
    reset_state();
  }

  // The keyboard, line and interrupt state of a job at the prompt.
  void reset_state() {
    in_redirected = 1;
    out_redirected = 1;
    yes = 0;
    uENDstdin = 0;
    uKBwait = 0;
    uSig15 = 0;
    uHang = 0;
    for (int w = 0; w < kGlobWords; ++w) glob_set(w, 0);
    int defaults[kIdefWords] = {10, 13, 127, 24, 1, 0, 0, line_len, 0, 0, 3, kNoKey, 10, 13};
    for (int w = 0; w < kIdefWords; ++w) uIDEF[w] = defaults[w];
    u27kill();
    uIPCinit();
    uUNIsetmode(0);
  }

  void TearDown() override {
    restore();
    if (out_) fclose(out_);
    out_ = nullptr;
    for (int s : {SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGFPE, SIGCHLD}) signal(s, SIG_DFL);
    ::unsetenv("BBEOF");
    uUNIsetmode(0);
  }

  // Standard input holds bytes and then ends; output goes to the echo file.
  void feed(const std::string& bytes) {
    if (saved_in_ < 0) saved_in_ = dup(0);
    if (saved_out_ < 0) saved_out_ = dup(1);
    if (out_) fclose(out_);
    out_ = tmpfile();
    ASSERT_NE(out_, nullptr);
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    ASSERT_EQ(write(p[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(p[1]);
    dup2(p[0], 0);
    close(p[0]);
    fflush(stdout);
    dup2(fileno(out_), 1);
  }

  // Puts the test's own standard streams back.
  void restore() {
    if (saved_in_ >= 0) {
      dup2(saved_in_, 0);
      close(saved_in_);
      saved_in_ = -1;
    }
    if (saved_out_ >= 0) {
      dup2(saved_out_, 1);
      close(saved_out_);
      saved_out_ = -1;
    }
  }

  // What was echoed so far.
  std::string echo() {
    std::string s;
    long at = lseek(fileno(out_), 0, SEEK_CUR);
    lseek(fileno(out_), 0, SEEK_SET);
    char buf[1024];
    ssize_t n;
    while ((n = read(fileno(out_), buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
    lseek(fileno(out_), at, SEEK_SET);
    return s;
  }

  int saved_in_ = -1, saved_out_ = -1;
  FILE* out_ = nullptr;
};
