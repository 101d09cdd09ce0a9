// The monitor's reports on an installation with a real job: the status
// counts, the lock, job and file tables with their paging, the configurable
// job line and the semaphore report.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "job_fixture.h"

namespace {

using qrt_test::JobFixture;
using qrt_test::MonitorDir;
using qrt_test::PtySession;
using qrt_test::TestInstallation;

std::string pid_text(pid_t pid, const char* format) {
  char text[32];
  std::snprintf(text, sizeof text, format, static_cast<int>(pid));
  return text;
}

TEST(MonitorReports, TablesOfARealJob) {
  JobFixture f;
  ASSERT_EQ(f.start(), "");
  f.add_lock(0, "CUST", 100, 199, 7);
  f.add_lock(1, "ALL", -1, -1, 8);
  f.add_file(0, "PAYROLL.DAT", true);
  f.add_file(1, "RATES", false);
  f.record().type |= kJobGraphicalClient;

  MonitorDir dir;
  // R, then Y at each pager prompt; Q.
  const auto r = dir.run({}, f.settings(), "R\nY\nY\nY\nY\nQ\n");
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string& out = r.output;
  EXPECT_NE(out.find("ACTIVE   :     1       0      0    0     2    2\n"), std::string::npos) << out;
  EXPECT_NE(out.find("MAXIMUM  :    16       4               100  100\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\n\n\t                  Lock Table Contents\n"
                     "\tFile-Name     Start-Pos      Last-Byte Ident. SYS(9)  PID  No.\n"
                     "\t---------     ---------      --------- ------ ------ ----- ---\n"),
            std::string::npos)
      << out;
  const std::string pid5 = pid_text(f.job->pid(), "%5d");
  char line[160];
  std::snprintf(line, sizeof line, "\t%-10s %12d %14d %6d %6d %s %3d\n", "CUST", 100, 199, 7, f.number, pid5.c_str(), 1);
  EXPECT_NE(out.find(line), std::string::npos) << out;
  std::snprintf(line, sizeof line, "\t%-10s %12d %14d %6d %6d %s %3d\n", "ALL", -1, -1, 8, f.number, pid5.c_str(), 2);
  EXPECT_NE(out.find(line), std::string::npos) << out;
  EXPECT_NE(out.find("\nMORE Y/N "), std::string::npos);

  EXPECT_NE(out.find("\n\n                              Job Details\n"
                     "Job Type  PID  Sys_4 Stmt Stat User       Program    Machine Device   BBUSER\n"
                     "--- ----  ---  ----- ---- ---- ----       -------    ------- ------   ------\n"),
            std::string::npos)
      << out;
  // A foreground job of a graphical client.
  std::snprintf(line, sizeof line, "%3d  FG* %s ", f.number, pid5.c_str());
  EXPECT_NE(out.find(std::string("\n") + line), std::string::npos) << out;

  EXPECT_NE(out.find("\n\n                             File Control\n"
                     "File name     Count  Mode            Used by Process Id - sys(9)\n"),
            std::string::npos)
      << out;
  std::snprintf(line, sizeof line, "%-13s%5d    Ex  %d \n", "PAYROLL.DAT", 1, f.number);
  EXPECT_NE(out.find(line), std::string::npos) << out;
  std::snprintf(line, sizeof line, "%-13s%5d    Sh  %d \n", "RATES", 1, f.number);
  EXPECT_NE(out.find(line), std::string::npos) << out;
  f.job->type_line("BYE");
  EXPECT_EQ(f.job->wait_exit(), 0);
}

TEST(MonitorReports, PagerWithinALongTable) {
  JobFixture f;
  ASSERT_EQ(f.start(), "");
  for (int n = 0; n < 25; ++n) f.add_lock(n, "K", n, n, n + 1);
  MonitorDir dir;
  // N at the first pager prompt ends the report.
  const auto r = dir.run({}, f.settings(), "R\nN\nQ\n");
  ASSERT_EQ(r.status, 0) << r.output;
  const std::size_t more = r.output.find("\nMORE Y/N ");
  ASSERT_NE(more, std::string::npos) << r.output;
  // 4 heading lines and 19 entries fill the page.
  const std::string before = r.output.substr(0, more);
  EXPECT_NE(before.find(" 19\n"), std::string::npos) << before;
  EXPECT_EQ(before.find(" 20\n"), std::string::npos) << before;
  EXPECT_EQ(r.output.find("Job Details"), std::string::npos);
  f.job->type_line("BYE");
  EXPECT_EQ(f.job->wait_exit(), 0);
}

TEST(MonitorReports, JobLineFormats) {
  JobFixture f;
  ASSERT_EQ(f.start(), "");
  const JOBREC rec = f.record();
  const std::string login(rec.login, strnlen(rec.login, sizeof rec.login));
  char line[128];
  std::snprintf(line, sizeof line, "%3d%-8s  %6d", f.number, login.c_str(), static_cast<int>(f.job->pid()));
  struct Case {
    std::string format;
    std::string heading, dashes, job;
  };
  const std::vector<Case> cases = {
      {"job,3,-user,8,space,2,pid,6", "JobUser         PID", "-------         ---", line},
      {"job", "Invalid BBMONJOBFMT (length expected)", "", "Invalid BBMONJOBFMT (length expected)"},
      {"job,3,colour,5", "Invalid BBMONJOBFMT (token=colour)", "", "Invalid BBMONJOBFMT (token=colour)"},
      {"space,250,job,3", std::string(199, ' '), std::string(199, ' '), std::string(199, ' ')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    MonitorDir dir;
    std::vector<std::string> settings = f.settings();
    settings.push_back("BBMONJOBFMT=" + c.format);
    const auto r = dir.run({}, settings, "R\nY\nN\nQ\n");
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string block = "Job Details\n" + c.heading + "\n" + (c.dashes.empty() ? c.heading : c.dashes) + "\n" + c.job + "\n";
    EXPECT_NE(r.output.find(block), std::string::npos) << r.output;
  }
  f.job->type_line("BYE");
  EXPECT_EQ(f.job->wait_exit(), 0);
}

TEST(MonitorReports, SemaphoresByName) {
  JobFixture f;
  ASSERT_EQ(f.start(), "");
  MonitorDir dir;
  const auto r = dir.run({}, f.settings(), "X\n\nQ\n");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("\n\n               Using Operating System Semaphores\n"
                          "        Sem Type     Value  Last Pid  Pids waiting\n"),
            std::string::npos)
      << r.output;
  for (const char* name : {"LOCK  ", "JOB   ", "SPROC ", "FILE  ", "SIGN  ", "MSG   ", "LOCK01"})
    EXPECT_NE(r.output.find(std::string("\n         ") + name + "        FREE    "), std::string::npos) << name << r.output;
  EXPECT_NE(r.output.find("\n\n\t\t\tHit <CR> to continue...."), std::string::npos);
  f.job->type_line("BYE");
  EXPECT_EQ(f.job->wait_exit(), 0);
}

}  // namespace
