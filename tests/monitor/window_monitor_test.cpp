// qrtmon500 -w on a pty whose terminal is described by the definition that
// qrttdf500 makes for the pty's TERM.
#include "monitor_run.h"
#include "support/pty_session.h"
#include "support/tool_process.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using qrt_test::MonitorDir;
using qrt_test::MonitorNumber;
using qrt_test::PtySession;
using qrt_test::SessionOptions;

constexpr const char* kTerm = "xterm";

class WindowMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto r = qrt_test::run_tool(QRTTDF500_PATH, {kTerm});
    ASSERT_EQ(r.status, 0) << r.err;
    std::ofstream(dir_.path("xterm.tdf")) << r.out;
  }
  SessionOptions options(std::vector<std::string> args, const std::string& tdf = "xterm.tdf") const {
    SessionOptions o;
    o.program = dir_.path("qrtmon500");
    o.args = std::move(args);
    o.copy_demo = false;
    o.env = {{"TERM", kTerm}, {"BBMONLOGDIR", dir_.path()}, {"BBSHMKEY", std::to_string(number_.number())}};
    if (!tdf.empty()) o.env.push_back({"BBTERM", dir_.path(tdf)});
    return o;
  }
  MonitorNumber number_;
  MonitorDir dir_;
};

TEST_F(WindowMonitorTest, MainMenuIsADropDownTitledMonitor) {
  PtySession s(options({"-w"}));
  ASSERT_TRUE(s.start()) << s.error();
  ASSERT_TRUE(s.wait_for("Kill Run-Time")) << s.raw();
  const std::string screen = s.screen().text();
  EXPECT_NE(screen.find("monitor"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Welcome"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Runtime is not installed"), std::string::npos) << screen;
  EXPECT_NE(screen.find("R Report Status"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Q Quit"), std::string::npos) << screen;
  s.type("Q\r");
  EXPECT_EQ(s.wait_exit(), 0) << s.raw();
}

TEST_F(WindowMonitorTest, WithoutBbtermStaysInTextMode) {
  PtySession s(options({"-w"}, ""));
  ASSERT_TRUE(s.start()) << s.error();
  ASSERT_TRUE(s.wait_for("Enter option :- ")) << s.raw();
  s.type("Q\r");
  EXPECT_EQ(s.wait_exit(), 0);
}

TEST_F(WindowMonitorTest, ADefinitionErrorEndsTheMonitor) {
  std::ofstream(dir_.path("bad.tdf")) << "nrow 18\nkbt_up=17\n";
  auto r = dir_.run({"-w"}, {"BBTERM=" + dir_.path("bad.tdf"), number_.setting()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("\n\nThere is an error in tdf  - " + dir_.path("bad.tdf") + "\nqrtmon500 Terminating\n"),
            std::string::npos)
      << r.output;
}

}  // namespace
