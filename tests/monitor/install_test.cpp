// The monitor's start: installing from the command line as the installer
// command does, its options, its other names and its fatal error.
#include <gtest/gtest.h>
#include <sys/msg.h>

#include <cstring>
#include <ctime>
#include <fstream>

#include "monitor_run.h"
#include "qrt/byte_order.h"

namespace {

using qrt_test::MonitorDir;
using qrt_test::MonitorNumber;
using qrt_test::TestInstallation;

TEST(MonitorInstall, SQInstallsWhatTheInstallerCommandMakes) {
  MonitorDir dir;
  MonitorNumber n;
  ASSERT_GT(n.number(), 0);
  const auto r = dir.run({"S", "Q"}, {"BBNUSERS=16", n.setting()});
  ASSERT_EQ(r.status, 0) << r.output;
  TestInstallation cmd({"BBNUSERS=16"});
  ASSERT_TRUE(cmd.ok()) << cmd.result().output;

  const auto anchor = qrt_test::segment_bytes(n.keys().anchor);
  const auto main = qrt_test::segment_bytes(n.keys().main);
  const auto cmd_anchor = qrt_test::segment_bytes(cmd.keys().anchor);
  const auto cmd_main = qrt_test::segment_bytes(cmd.keys().main);
  ASSERT_EQ(anchor.size(), kAnchorSize);
  ASSERT_EQ(main.size(), cmd.size());
  ASSERT_EQ(cmd_main.size(), cmd.size());
  EXPECT_EQ(qrt_test::semaphore_count(n.keys().sem), qrt_test::semaphore_count(cmd.keys().sem));
  // The installation's own queue between its jobs, none of the machine's.
  EXPECT_GE(::msgget(n.keys().queue, 0), 0);
  EXPECT_NE(n.keys().queue, kJobMsgQueueKey);
  // Byte for byte, but for the daemon's pid, which only the monitor's
  // installation has.
  EXPECT_NE(be_get(anchor.data() + kAnchorObitPid, 4), 0u);
  for (std::size_t i = 0; i < kAnchorSize; ++i) {
    if (i < kAnchorObitPid || i >= kAnchorObitPid + 4) {
      ASSERT_EQ(anchor[i], cmd_anchor[i]) << "anchor byte " << i;
    }
  }
  EXPECT_EQ(std::memcmp(main.data(), cmd_main.data(), sizeof(M_HDR)), 0);
  EXPECT_NE(dir.log().find("\nCreated shared memory\n"), std::string::npos) << dir.log();

  // The status screen names the running daemon.
  const auto status = dir.run({}, {n.setting()}, "Q\n");
  EXPECT_EQ(status.status, 0);
  const std::string daemon = "USING    : Shared Memory. qrtobit running (pid=" +
                             std::to_string(be_get(anchor.data() + kAnchorObitPid, 4)) + ")\n";
  EXPECT_NE(status.output.find(daemon), std::string::npos) << status.output;
  EXPECT_NE(status.output.find("      Run-Time is installed\n"), std::string::npos);
}

// Options in a shared file, which needs no daemon: the number after -f only
// raises the entries, and a word in its place is consumed.
// A monitor test's number is its own from the moment it is picked, before
// the monitor has made anything under it: an installation of the installer
// command whose search starts there passes it by, and the monitor test's
// removal cannot take that installation away from under its jobs.
TEST(MonitorInstall, TheNumberOfAMonitorTestIsNeverTakenByTheInstallerCommand) {
  MonitorNumber n;
  ASSERT_GT(n.number(), 0);
  ASSERT_FALSE(n.any_key());
  TestInstallation other({}, qrt_test::InstallOptions{false, n.number(), {}});
  ASSERT_TRUE(other.ok()) << other.result().output;
  EXPECT_NE(other.number(), n.number());
  EXPECT_FALSE(n.any_key());
}

TEST(MonitorInstall, OptionNumbersOnlyRaise) {
  struct Case {
    std::vector<std::string> args;
    int files;  // 0: nothing installed
  };
  for (const Case& c : {Case{{"-f", "300", "S", "Q"}, 300}, Case{{"-f", "S", "Q"}, 0}, Case{{"-f50", "S", "Q"}, 100},
                        Case{{"-F200", "-q", "-x", "S", "Q"}, 200}}) {
    SCOPED_TRACE(c.args[0]);
    MonitorDir dir;
    const std::string file = dir.path("SHARED");
    const auto r = dir.run(c.args, {"BBNUSERS=16", "BBSHARE=" + file});
    EXPECT_EQ(r.status, 0) << r.output;
    const std::string image = qrt_test::read_file(file);
    if (c.files == 0) {
      EXPECT_TRUE(image.empty());
      continue;
    }
    ASSERT_GE(image.size(), kAnchorSize + sizeof(M_HDR));
    M_HDR hdr;
    std::memcpy(&hdr, image.data() + kAnchorSize, sizeof hdr);
    EXPECT_EQ(hdr.nfiles, c.files);
    EXPECT_NE(dir.log().find("\nCreated shared file\n"), std::string::npos);
  }
}

TEST(MonitorInstall, SharedFileModeMakesNoIpcObject) {
  MonitorDir dir;
  MonitorNumber n;
  const std::string file = dir.path("SHARED");
  ASSERT_EQ(dir.run({"S", "Q"}, {"BBSHARE=" + file, n.setting()}).status, 0);
  EXPECT_FALSE(n.any_key());
  const auto status = dir.run({}, {"BBSHARE=" + file}, "Q\n");
  EXPECT_NE(status.output.find("USING    : Shared File\n"), std::string::npos) << status.output;
  EXPECT_NE(status.output.find("BBSHARE  : " + file + "\n"), std::string::npos) << status.output;
  // K deletes the file.
  ASSERT_EQ(dir.run({"K", "Q"}, {"BBSHARE=" + file}).status, 0);
  EXPECT_TRUE(qrt_test::read_file(file).empty());
  EXPECT_NE(dir.log().find("\nDeleted the shared file\n"), std::string::npos);
}

// The configuration file that BBENV names gives the monitor its settings as
// it gives a job its own: here the shared file and the job slots.
TEST(MonitorInstall, SettingsComeFromTheConfigurationFile) {
  MonitorDir dir;
  const std::string file = dir.path("SHARED");
  const std::string env = dir.path("qrt.env");
  std::ofstream(env) << "BBSHARE=" << file << "\nBBNUSERS=20\n";
  const auto r = dir.run({"S", "Q"}, {"BBENV=" + env});
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string image = qrt_test::read_file(file);
  ASSERT_GE(image.size(), kAnchorSize + sizeof(M_HDR)) << r.output;
  M_HDR hdr;
  std::memcpy(&hdr, image.data() + kAnchorSize, sizeof hdr);
  EXPECT_EQ(hdr.nfg, 20);
  const auto status = dir.run({}, {"BBENV=" + env}, "Q\n");
  EXPECT_NE(status.output.find("BBSHARE  : " + file + "\n"), std::string::npos) << status.output;
  EXPECT_EQ(dir.run({"K", "Q"}, {"BBENV=" + env}).status, 0);
}

// The first line of a record gives the time and date of the action, each
// number in its width, the month by its name.
TEST(MonitorInstall, TheLogRecordBeginsWithTimeAndDate) {
  MonitorDir dir;
  const std::time_t before = std::time(nullptr);
  ASSERT_EQ(dir.run({"S", "Q"}, {"BBSHARE=" + dir.path("SHARED")}).status, 0);
  const std::time_t after = std::time(nullptr);
  const std::string log = dir.log();
  const std::string first = log.substr(0, log.find('\n') + 1);
  std::string shown;
  for (std::time_t t = before; t <= after; ++t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    char line[96];
    std::strftime(line, sizeof line, " on %d/%b/%Y.\n", &tm);
    char time_part[64];
    std::snprintf(time_part, sizeof time_part, "QRTMON operation at %2d:%2d:%2d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    // The day in two places, a leading blank in place of strftime's zero.
    std::string date = line;
    if (date[4] == '0') date[4] = ' ';
    if (first == time_part + date) shown = first;
  }
  EXPECT_EQ(shown, first) << log;
}

// Started as "monitor" the records go to MONITOR.LOG and begin with the
// word MONITOR.
TEST(MonitorInstall, UnderTheNameMonitorTheLogIsMonitorLog) {
  MonitorDir dir;
  dir.name("monitor");
  const auto r = dir.run({"S", "Q"}, {"BBSHARE=" + dir.path("SHARED")}, "", false, "monitor");
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string log = dir.log("MONITOR.LOG");
  EXPECT_EQ(log.rfind("MONITOR operation at ", 0), 0u) << log;
  EXPECT_NE(log.find("\nCreated shared file\n"), std::string::npos) << log;
  EXPECT_EQ(dir.log(), "");
}

TEST(MonitorInstall, StatNameAndTheInstallationNumberOutOfRange) {
  MonitorDir dir;
  dir.name("stat");
  const auto stat = dir.run({}, {}, "", false, "stat");
  EXPECT_EQ(stat.status, 0);
  EXPECT_EQ(stat.output, "stat\n");

  const auto fatal = dir.run({"S", "Q"}, {"BBSHMKEY=101"}, "\n");
  EXPECT_EQ(fatal.status, 1);
  EXPECT_NE(fatal.output.find("\n\n\n\nFatal run-time error. Error code = 9877\n"), std::string::npos) << fatal.output;
  EXPECT_NE(fatal.output.find("\nHit <CR> to quit from qrtmon500.."), std::string::npos) << fatal.output;
  EXPECT_NE(dir.log().find("Fatal MONITOR error, code = 9877 "), std::string::npos) << dir.log();
}

}  // namespace
