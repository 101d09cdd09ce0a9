// The demo's multi-user installation as an administrator uses it: in a copy
// of the demo, the monitor started by its own name installs the shared area
// of the demo's shared configuration and starts the daemon beside it, two
// terminals run jobs in it that see each other, and K removes it all again.
#include <gtest/gtest.h>
#include <sys/msg.h>

#include <filesystem>
#include <string>

#include "monitor_run.h"

namespace {

using qrt_test::MonitorNumber;
using qrt_test::PtySession;
using qrt_test::SessionOptions;

TEST(DemoInstallation, TwoTerminalsShareTheInstallationTheMonitorMakesAndRemoves) {
  namespace fs = std::filesystem;
  MonitorNumber n;
  ASSERT_GT(n.number(), 0);
  qrt_test::TempDir demo;
  fs::copy(QRT_DEMO_DIR, demo.path, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  const std::vector<std::string> settings = {"BBENV=./qrtshm.env", n.setting()};
  qrt_test::CommandOptions here;
  here.cwd = demo.path.string();
  const std::string monitor = demo.file("qrtmon500");

  auto r = qrt_test::run_command(monitor, {"S", "Q"}, settings, here);
  ASSERT_EQ(r.status, 0) << r.output;
  ASSERT_TRUE(n.any_key());
  here.input = "Q\n";
  r = qrt_test::run_command(monitor, {}, settings, here);
  EXPECT_NE(r.output.find("USING    : Shared Memory. qrtobit running (pid="), std::string::npos) << r.output;

  // Two terminals in the demo directory, with its shared configuration.
  SessionOptions o;
  o.copy_demo = false;
  o.program = demo.file("qrt500");
  o.cwd = demo.path.string();
  o.env = {{"BBENV", "./qrtshm.env"}, {"BBSHMKEY", std::to_string(n.number())}};
  PtySession a(o), b(o);
  ASSERT_TRUE(a.start()) << a.error();
  ASSERT_TRUE(a.wait_prompt()) << a.raw();
  ASSERT_TRUE(b.start()) << b.error();
  ASSERT_TRUE(b.wait_prompt()) << b.raw();

  // A lock one job holds keeps the other out of its range.
  a.type_line("LOCK 1,\"DEMO\",0,10");
  ASSERT_TRUE(a.wait_prompt()) << a.folded();
  b.type_line("T=0 \\ LOCK 2,\"DEMO\",5,10,T \\ PRINT \"held\";T");
  EXPECT_TRUE(b.wait_for("held 57")) << b.folded();
  ASSERT_TRUE(b.wait_prompt());

  // The monitor lists both jobs.
  here.input = "R\nY\nY\nY\nY\nQ\n";
  r = qrt_test::run_command(monitor, {}, settings, here);
  EXPECT_NE(r.output.find("ACTIVE   :     2       0      0    0     1    0\n"), std::string::npos) << r.output;
  for (const PtySession* job : {&a, &b}) {
    char pid[16];
    std::snprintf(pid, sizeof pid, "  FG  %5d ", static_cast<int>(job->pid()));
    EXPECT_NE(r.output.find(pid), std::string::npos) << pid << "\n" << r.output;
  }

  // The lock goes with its job; then the other job takes the range.
  a.type_line("BYE");
  EXPECT_EQ(a.wait_exit(), 0);
  b.type_line("T=0 \\ LOCK 2,\"DEMO\",5,10,T \\ PRINT \"took\";T");
  EXPECT_TRUE(b.wait_for("took-1")) << b.folded();
  b.type_line("BYE");
  EXPECT_EQ(b.wait_exit(), 0);

  here.input.clear();
  r = qrt_test::run_command(monitor, {"K", "Q"}, settings, here);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_FALSE(n.any_key());
  EXPECT_LT(::msgget(n.keys().queue, 0), 0) << "the installation's queue is gone";
  // The logs are where the monitor ran.
  EXPECT_NE(qrt_test::read_file(demo.file("QRTMON.LOG")).find("Created shared memory"), std::string::npos);
  EXPECT_NE(qrt_test::read_file(demo.file("qrtobit.log")).find("qrtobit starting"), std::string::npos);
}

}  // namespace
