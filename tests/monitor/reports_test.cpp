// The monitor's reports on an installation with a real job: the status
// counts, the lock, job and file tables with their paging, the configurable
// job line and the semaphore report.
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "common/job_texts.h"
#include "job_fixture.h"

namespace {

using qrt_test::install_doubler;
using qrt_test::JobFixture;
using qrt_test::MonitorDir;
using qrt_test::PtySession;
using qrt_test::SessionOptions;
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

// Real jobs hold what the report shows: a foreground job and a background
// job (its input a file) lock records and open one file, and written
// records of the other types join them on the ACTIVE line.
TEST(MonitorReports, RealForegroundAndBackgroundJobsWithTheirLocksAndFiles) {
  JobFixture f;
  ASSERT_EQ(f.start(), "");
  qrt_test::TempDir files;
  const std::string ledger = files.file("LEDGER"), done = files.file("done");
  std::ofstream(ledger) << std::string(64, '\0');
  for (const std::string& line : {"OPEN FILE(1,5),\"" + ledger + "\"", std::string("LOCK 1,\"CUST\",100,100")}) {
    f.job->type_line(line);
    ASSERT_TRUE(f.job->wait_prompt()) << f.job->folded();
  }
  SessionOptions o = qrt_test::job_options(f.inst);
  o.redirect_input = true;
  o.input_bytes = "OPEN FILE(2,5),\"" + ledger + "\"\rLOCK 2,\"ORDERS\",5,5\r$EXECUTE \"while [ ! -e " + done +
                  " ]; do sleep 0.1; done\",S\rBYE\r";
  PtySession bg(o);
  ASSERT_TRUE(bg.start()) << bg.error();
  // The background job's number once its lock is taken.
  int bg_number = 0;
  ASSERT_TRUE(bg.wait_until([&] {
    bg_number = qrt_test::job_number_of(f.main->at, bg.pid());
    if (bg_number == 0) return false;
    for (int n = 0; n < f.hdr.nlocks; ++n)
      if (f.lock(n).in_use && f.lock(n).job == bg_number) return true;
    return false;
  })) << bg.folded();
  // A query job, a screen-manager job and a focus job beside them, written.
  JOBREC* jobs = qrt_test::entries<JOBREC>(f.main->at, f.hdr.job_off, kJobTableHeader);
  int written = 0;
  for (const int type : {kJobQuery | kJobForeground, int{kJobScreenManager}, int{kJobTypeFocus}}) {
    while (jobs[written].in_use) ++written;
    JOBREC r{};
    r.in_use = 1;
    r.pid = 999999;
    r.type = static_cast<uint16_t>(type);
    jobs[written] = r;
  }

  MonitorDir dir;
  const auto r = dir.run({}, f.settings(), "R\nY\nY\nY\nY\nQ\n");
  std::ofstream(done) << "";
  EXPECT_EQ(bg.wait_exit(), 0) << bg.folded();
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string& out = r.output;
  // FG: the real job; BG: the background job and the focus job.
  EXPECT_NE(out.find("ACTIVE   :     1       2      1    1     2    1\n"), std::string::npos) << out;
  // Each lock's line: name, first and last byte (from the start and the
  // length locked), its id, job and process.
  for (const auto& [name, first, last, job, pid] :
       {std::tuple{"CUST", 100, 199, f.number, f.job->pid()}, std::tuple{"ORDERS", 5, 9, bg_number, bg.pid()}}) {
    char start[32];
    std::snprintf(start, sizeof start, "\n\t%-10s ", name);
    const std::size_t at = out.find(start);
    ASSERT_NE(at, std::string::npos) << name << "\n" << out;
    const std::string text = out.substr(at + std::strlen(start), out.find('\n', at + 1) - at - std::strlen(start));
    char expected[96];
    std::snprintf(expected, sizeof expected, "%12d %14d", first, last);
    EXPECT_EQ(text.substr(0, 27), expected) << text;
    std::snprintf(expected, sizeof expected, " %6d %5d", job, static_cast<int>(pid));
    EXPECT_EQ(text.substr(34, 13), expected) << text;
  }
  char line[160];
  std::snprintf(line, sizeof line, "\n%3d  BG  %5d ", bg_number, static_cast<int>(bg.pid()));
  EXPECT_NE(out.find(line), std::string::npos) << out;
  std::snprintf(line, sizeof line, "\n%3d  FG  %5d ", f.number, static_cast<int>(f.job->pid()));
  EXPECT_NE(out.find(line), std::string::npos) << out;
  // One entry for the file, open in both jobs, listed in job order.
  std::snprintf(line, sizeof line, "\n%-13s%5d    Sh  %d %d \n", "LEDGER", 2, std::min(f.number, bg_number),
                std::max(f.number, bg_number));
  EXPECT_NE(out.find(line), std::string::npos) << out;
  f.job->type_line("BYE");
  EXPECT_EQ(f.job->wait_exit(), 0);
}

// Without an installation R shows only that it is not installed.
TEST(MonitorReports, WithoutAnInstallationOnlyTheStateIsShown) {
  MonitorDir dir;
  const auto r = dir.run({}, {"BBSHARE=" + dir.path("MISSING")}, "R\nQ\n");
  ASSERT_EQ(r.status, 0) << r.output;
  // The status screens before and after R, and R itself.
  int shown = 0;
  for (std::size_t at = 0; (at = r.output.find("\n\t\t\t      Runtime is not installed\n\n", at)) != std::string::npos; ++at)
    ++shown;
  EXPECT_EQ(shown, 3) << r.output;
  EXPECT_EQ(r.output.find("Lock Table Contents"), std::string::npos) << r.output;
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

namespace {

// The line field as the run-time stores it: the node of line 100, the
// program's first line.
constexpr const char* kDoublerLine = "    M1                  DBL                   1       N S \n";

}  // namespace

TEST(MonitorReports, ProcedureLibraryOfTheInstallation) {
  JobFixture f({"BBNUSERS=16", "BBNUMSEMS=1", "BBSHLIB=4096"});
  ASSERT_EQ(f.start(), "");
  EXPECT_NE(install_doubler(*f.job).find(" 0 "), std::string::npos) << f.job->folded();
  MonitorDir dir;
  const auto r = dir.run({}, f.settings(), "R\nY\nY\nY\nY\nQ\n");
  ASSERT_EQ(r.status, 0) << r.output;
  const std::size_t at = r.output.find("\t\t\t\t   Shared library installed (");
  ASSERT_NE(at, std::string::npos) << r.output;
  const long free_bytes = std::atol(r.output.c_str() + at + std::strlen("\t\t\t\t   Shared library installed ("));
  // One module block taken from the 4096 bytes, less the 12 of the chain.
  EXPECT_GT(free_bytes, 3000);
  EXPECT_LT(free_bytes, 4096 - 12);
  EXPECT_NE(r.output.find(" bytes free)\n"), std::string::npos);
  EXPECT_NE(r.output.find("\n\n\n\t\t\tShared Library Contents\n \t\t\t-----------------------\n\n"
                          "    Module              Entry           Line No.     Arguments\n"
                          "    ------              -----           --------     ---------\n"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find(kDoublerLine), std::string::npos) << r.output;
  f.job->type_line("BYE");
  EXPECT_EQ(f.job->wait_exit(), 0);
}

// A job keeping its library in a file: the monitor reads the file into a
// copy of its own, again at each screen, and names the file by its last 21
// characters when the path is long.
TEST(MonitorReports, ProcedureLibraryKeptInAFile) {
  TestInstallation inst({"BBNUSERS=16"});
  ASSERT_TRUE(inst.ok()) << inst.result().output;
  qrt_test::TempDir files;
  const std::string path = files.file("PROCEDURE.LIB");
  ASSERT_GE(path.size(), 22u);
  SessionOptions o = qrt_test::job_options(inst);
  o.env.push_back({"BBSHLIBFILE", path});
  o.env.push_back({"BBSHLIB", "8192"});
  PtySession job(o);
  ASSERT_TRUE(job.start() && job.wait_prompt()) << job.raw();
  EXPECT_NE(install_doubler(job).find(" 0 "), std::string::npos) << job.folded();
  job.type_line("BYE");
  EXPECT_EQ(job.wait_exit(), 0);

  std::vector<std::string> settings = inst.job_settings();
  settings.push_back("BBSHLIBFILE=" + path);
  settings.push_back("BBSHLIB=8192");
  MonitorDir dir;
  const auto r = dir.run({}, settings, "R\nY\nY\nY\nY\nQ\n");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("\t\t\t\t   BBSHLIBFILE: ..." + path.substr(path.size() - 21) + "\n"), std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find(kDoublerLine), std::string::npos) << r.output;

  // A file too large for the copy leaves the report empty of modules.
  const std::string big = files.file("B");
  std::vector<std::string> small = inst.job_settings();
  std::filesystem::copy_file(path, big);
  std::filesystem::resize_file(big, std::max<std::uintmax_t>(std::filesystem::file_size(big), 1024));
  small.push_back("BBSHLIBFILE=" + big);
  small.push_back("BBSHLIB=512");
  const auto r2 = dir.run({}, small, "R\nY\nY\nY\nY\nQ\n");
  ASSERT_EQ(r2.status, 0) << r2.output;
  EXPECT_EQ(r2.output.find(kDoublerLine), std::string::npos) << r2.output;
  const std::string shown = big.size() < 22 ? big : "..." + big.substr(big.size() - 21);
  EXPECT_NE(r2.output.find("BBSHLIBFILE: " + shown + "\n"), std::string::npos) << r2.output;
}
