// qrtmon500 -w on a pty whose terminal is described by the definition that
// qrttdf500 makes for the pty's TERM, against the test's own installation
// number.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "monitor_run.h"
#include "support/pty_session.h"
#include "support/tool_process.h"

namespace qrt_test {

class WindowMonitorTest : public ::testing::Test {
 protected:
  static constexpr const char* kTerm = "xterm";

  void SetUp() override {
    auto r = run_tool(QRTTDF500_PATH, {kTerm});
    ASSERT_EQ(r.status, 0) << r.err;
    std::ofstream(dir_.path("xterm.tdf")) << r.out;
  }
  // The monitor of the test's installation (settings "NAME=VALUE"; a
  // BBSHMKEY among them replaces the test's number, a BBMONLOGDIR is
  // dropped: the log is the test's).
  SessionOptions options(std::vector<std::string> args, const std::string& tdf = "xterm.tdf",
                         const std::vector<std::string>& settings = {}) const {
    SessionOptions o;
    o.program = dir_.path("qrtmon500");
    o.args = std::move(args);
    o.copy_demo = false;
    o.env = {{"TERM", kTerm}, {"BBMONLOGDIR", dir_.path()}, {"BBSHMKEY", std::to_string(number_.number())}};
    if (!tdf.empty()) o.env.push_back({"BBTERM", dir_.path(tdf)});
    for (const std::string& s : settings) {
      if (s.rfind("BBMONLOGDIR=", 0) == 0) continue;
      const size_t eq = s.find('=');
      o.env.push_back({s.substr(0, eq), s.substr(eq + 1)});
    }
    return o;
  }
  // Starts the monitor and waits for its main menu.
  static ::testing::AssertionResult at_main_menu(PtySession& s) {
    if (!s.start()) return ::testing::AssertionFailure() << s.error();
    if (!s.wait_for("Kill Run-Time")) return ::testing::AssertionFailure() << s.raw();
    return ::testing::AssertionSuccess();
  }
  MonitorNumber number_;
  MonitorDir dir_;
};

}  // namespace qrt_test
