// A job in this process whose terminal is a socket pair standing for the
// graphical client: the job's descriptors 0 and 1 are one end; the client
// stand-in (or bytes the test writes) the other.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>

#include "base/base_state.h"
#include "base/terminal.h"
#include "screen/screen_state.h"
#include "support/fresh_job.h"
#include "support/gui_client.h"

namespace qrt_test {

class GuiSocketJob : public FreshJob {
 protected:
  void SetUp() override {
    FreshJob::SetUp();
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends_), 0);
    std::fflush(stdout);
    saved_in_ = dup(0);
    saved_out_ = dup(1);
    dup2(ends_[0], 0);
    dup2(ends_[0], 1);
    uGUI = 1;
  }
  void TearDown() override {
    // Failure reports buffered meanwhile go to the restored output.
    dup2(saved_in_, 0);
    dup2(saved_out_, 1);
    close(saved_in_);
    close(saved_out_);
    if (ends_[0] >= 0) close(ends_[0]);
    shutdown(ends_[1], SHUT_RDWR);
    if (client_.joinable()) client_.join();
    close(ends_[1]);
    // A failure reported while the output was the client's went to it.
    if (HasFailure()) std::fprintf(stderr, "client saw: %s\n", stand_in.screen_text().c_str());
    while (typed_in_waiting() > 0) uIPCch();
    uGUI = 0;
    screen_state_reset();
    FreshJob::TearDown();
  }
  // The stand-in answers from its own thread.
  void start_client() {
    client_ = std::thread([this] { stand_in.serve(ends_[1], ends_[1]); });
  }
  // Ends the conversation and waits for the stand-in to see it all.
  void finish() {
    dup2(saved_out_, 1);
    dup2(saved_in_, 0);
    close(ends_[0]);
    ends_[0] = -1;
    if (client_.joinable()) client_.join();
  }
  void client_sends(const std::string& bytes) {
    ASSERT_EQ(write(ends_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  std::string job_wrote() {
    std::string out;
    char buf[8192];
    ssize_t r;
    while ((r = recv(ends_[1], buf, sizeof buf, MSG_DONTWAIT)) > 0) out.append(buf, static_cast<size_t>(r));
    return out;
  }
  static std::string typeahead() {
    std::string out;
    while (typed_in_waiting() > 0) out += static_cast<char>(uIPCch());
    return out;
  }

  GuiClientStandIn stand_in;
  int ends_[2] = {-1, -1};
  int saved_in_ = -1, saved_out_ = -1;
  std::thread client_;
};

}  // namespace qrt_test
