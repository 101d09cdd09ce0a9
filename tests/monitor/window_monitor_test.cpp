// qrtmon500 -w on a pty whose terminal is described by the definition that
// qrttdf500 makes for the pty's TERM.
#include "job_fixture.h"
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
  // The monitor of the test's installation (settings "NAME=VALUE"; a
  // BBSHMKEY among them replaces the test's number).
  SessionOptions options(std::vector<std::string> args, const std::string& tdf = "xterm.tdf",
                         const std::vector<std::string>& settings = {}) const {
    SessionOptions o;
    o.program = dir_.path("qrtmon500");
    o.args = std::move(args);
    o.copy_demo = false;
    o.env = {{"TERM", kTerm}, {"BBMONLOGDIR", dir_.path()}, {"BBSHMKEY", std::to_string(number_.number())}};
    if (!tdf.empty()) o.env.push_back({"BBTERM", dir_.path(tdf)});
    for (const std::string& s : settings) {
      const size_t eq = s.find('=');
      o.env.push_back({s.substr(0, eq), s.substr(eq + 1)});
    }
    return o;
  }
  MonitorNumber number_;
  MonitorDir dir_;
};

TEST_F(WindowMonitorTest, MainMenuIsADropDownTitledMonitor) {
  PtySession s(options({"-w"}));
  ASSERT_TRUE(s.start()) << s.error();
  ASSERT_TRUE(s.wait_for("Q Quit")) << s.raw();  // the last item drawn
  const std::string screen = s.screen().text();
  EXPECT_NE(screen.find("monitor"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Welcome"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Runtime is not installed"), std::string::npos) << screen;
  EXPECT_NE(screen.find("R Report Status"), std::string::npos) << screen;
  EXPECT_NE(screen.find("K Kill Run-Time"), std::string::npos) << screen;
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

// The monitor on a pty against an installation with jobs: the report's
// windows, the job browser's search and paging, the swap-stack window.
TEST_F(WindowMonitorTest, JobBrowserFindsRootAndPages) {
  qrt_test::JobFixture f({"BBNUSERS=40", "BBNUMSEMS=1"});
  ASSERT_EQ(f.start(), "");
  ASSERT_GE(f.hdr.njobs, 32);
  // The real job's login is whoever runs the test: not root here.
  qrt_test::set_name(f.record().login, sizeof f.record().login, "operator");
  // 31 more jobs in use beside the real one, the 11th of them root's, with enough after it to keep it on row 8.
  JOBREC* jobs = qrt_test::entries<JOBREC>(f.main->at, f.hdr.job_off, kJobTableHeader);
  std::string last;
  for (int n = 0, added = 0; n < f.hdr.njobs && added < 31; ++n) {
    if (jobs[n].in_use) continue;
    JOBREC r{};
    r.in_use = 1;
    r.pid = 999999;
    char login[16];
    std::snprintf(login, sizeof login, "user%02d", added);
    qrt_test::set_name(r.login, sizeof r.login, added == 10 ? "root" : login);
    qrt_test::set_name(r.program, sizeof r.program, "PROG");
    jobs[n] = r;
    last = login;
    ++added;
  }
  std::vector<std::string> settings = f.settings();
  PtySession s(options({"-w"}, "xterm.tdf", settings));
  ASSERT_TRUE(s.start()) << s.error();
  ASSERT_TRUE(s.wait_for("Kill Run-Time")) << s.raw();
  EXPECT_NE(s.screen().text().find("ACTIVE   :    32"), std::string::npos) << s.screen().text();
  s.type("\r");  // R, the first item
  ASSERT_TRUE(s.wait_for("More lock details")) << s.screen().text();
  const std::string side = s.screen().text();
  EXPECT_NE(side.find("|Lock  Job  Files  Procedures  Quit|"), std::string::npos) << side;
  EXPECT_NE(side.find("+-----------Locks-------------++----------Jobs------------++------Files--------+"),
            std::string::npos)
      << side;
  s.type("J\r");
  ASSERT_TRUE(s.wait_for("user00")) << s.screen().text();
  s.type("/");
  ASSERT_TRUE(s.wait_for("Find : ")) << s.screen().text();
  s.type("ROOT\r");
  // The hit on the list's row 8, screen row 11.
  ASSERT_TRUE(s.wait_until([&] { return s.screen().row(11).find("root") != std::string::npos; })) << s.screen().text();
  s.type("D");
  // 35 - 8 steps run off the end: the last job on the list's last row.
  ASSERT_TRUE(s.wait_until([&] { return s.screen().row(20).find(last) != std::string::npos; })) << s.screen().text();
  s.type("s");
  ASSERT_TRUE(s.wait_for("BBMONSWAPSTACK is not in use!")) << s.screen().text();
  s.type("\r");
  s.type("q");  // back to the report, from its first item
  ASSERT_TRUE(s.wait_for("More lock details")) << s.screen().text();
  s.type("Q\r");
  ASSERT_TRUE(s.wait_for("Kill Run-Time")) << s.screen().text();
  s.type("Q\r");
  EXPECT_EQ(s.wait_exit(), 0) << s.raw();
}

TEST_F(WindowMonitorTest, AnEmptyTableShowsEmptyAndAcceptGivesNothing) {
  ASSERT_EQ(dir_.run({"S", "Q"}, {number_.setting(), "BBNUSERS=16"}).status, 0);
  PtySession s(options({"-w"}, "xterm.tdf", {"BBNUSERS=16"}));
  ASSERT_TRUE(s.start()) << s.error();
  ASSERT_TRUE(s.wait_for("Kill Run-Time")) << s.raw();
  EXPECT_NE(s.screen().text().find("USING    : Shared Memory"), std::string::npos) << s.screen().text();
  s.type("\r");
  ASSERT_TRUE(s.wait_for("More lock details")) << s.screen().text();
  s.type("F\r");
  ASSERT_TRUE(s.wait_for("empty")) << s.screen().text();
  s.type("\r");  // nothing to choose: back to the report, from its first item
  ASSERT_TRUE(s.wait_for("More lock details")) << s.screen().text();
  s.type("Q\r");
  ASSERT_TRUE(s.wait_for("Kill Run-Time")) << s.screen().text();
  s.type("X\r");
  ASSERT_TRUE(s.wait_for("Hit <CR> to continue ...")) << s.screen().text();
  const std::string sems = s.screen().text();
  EXPECT_NE(sems.find("Semaphores"), std::string::npos) << sems;
  EXPECT_NE(sems.find("        Sem Type     Value  Last Pid  Pids waiting"), std::string::npos) << sems;
  EXPECT_NE(sems.find("         MSG           FREE "), std::string::npos) << sems;
  s.type("\r");
  ASSERT_TRUE(s.wait_for("Kill Run-Time")) << s.screen().text();
  s.type("Q\r");
  EXPECT_EQ(s.wait_exit(), 0) << s.raw();
}

}  // namespace
