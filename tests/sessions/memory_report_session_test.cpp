// The MEMORY package on a real job: the report's heading, its counts and
// its lines, and SYS(1000), the heap the job has taken since it started.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>

#include "packages/memory_report.h"
#include "support/installation_jobs.h"
#include "support/installation_tables.h"
#include "support/prompt_job.h"
#include "support/scratch_files.h"

using qrt_test::PromptJob;
using qrt_test::SessionEnv;

namespace {

TEST(MemoryReportSession, ReportShowsEveryLine) {
  PromptJob job(SessionEnv{});
  ASSERT_TRUE(job.ok()) << job.raw();
  // The report clears the screen first, so the job's raw output is read.
  job.type("$CALL S,\"MEMORY\",0");
  job.type("PRINT \"END\"");
  const std::string out = job.raw();
  for (const char* text : {"QRT memory report.", "------------------", "Number of message queues  = 1",
                           "Number of semaphores      = 1", "A) QRT executable size    = ",
                           "B) Shared memory size     = ", "C) Static memory used     = ",
                           "D) Dynamic memory used    = ", "E) Memory used by process = ",
                           "Total system memory required is A + B + (E * F)", "System memory required = "})
    EXPECT_NE(out.find(text), std::string::npos) << text << "\n" << out;
}

// A comma field back to its number.
uint32_t field_value(const std::string& field) {
  std::string digits;
  for (char c : field)
    if (c >= '0' && c <= '9') digits += c;
  return static_cast<uint32_t>(std::stoul(digits));
}

// The whole report of a job of its own installation: the screen cleared,
// the heading, the counts, the lines A) to F) in their fields, and totals
// that add up; B is the installation's shared area and 2100 bytes, F its
// job slots.
TEST(MemoryReportSession, ReportOfAnInstallationAddsUp) {
  qrt_test::TestInstallation inst;
  ASSERT_TRUE(inst.ok()) << inst.result().output;
  auto s = qrt_test::start_installation_job(inst);
  const std::size_t from = s->folded().size();
  s->type_line("$CALL S,\"MEMORY\",0");
  // "(E * F)" holds the prompt's "* ": the last line comes first.
  ASSERT_TRUE(s->wait_for("MB)\n")) << s->raw();
  ASSERT_TRUE(s->wait_prompt()) << s->raw();
  const std::string out = s->folded().substr(from);
  const std::string heading =
      "                QRT memory report.\n"
      "                ------------------\n\n"
      "Number of message queues  = 1\n"
      "Number of semaphores      = 1\n\n";
  const std::size_t at = out.find(heading);
  ASSERT_NE(at, std::string::npos) << out;
  EXPECT_NE(out.rfind("\x1b[2J", at), std::string::npos) << out;
  const std::regex lines(
      "A\\) QRT executable size    = ([ 0-9,]{9}) \\(([0-9]+)K\\)\n"
      "B\\) Shared memory size     = ([ 0-9,]{9}) \\(([0-9]+)K\\) - Lock and job tables\\.\n\n"
      "C\\) Static memory used     = ([ 0-9,]{9}) \\(([0-9]+)K\\) - Internal QRT data structures\\.\n"
      "D\\) Dynamic memory used    = ([ 0-9,]{9}) \\(([0-9]+)K\\) - User configurable \\(eg\\. BBCODE\\)\n"
      "E\\) Memory used by process = ([ 0-9,]{9}) \\(([0-9]+)K\\)  \\(C \\+ D\\)\n\n"
      "F\\) Maximum number of users = ([ 0-9,]{9}) \\(([0-9]+)\\)\n\n"
      "Total system memory required is A \\+ B \\+ \\(E \\* F\\)\n"
      "System memory required = ([ 0-9,]{12}) \\(([0-9]+)MB\\)\n");
  std::smatch m;
  const std::string rest = out.substr(at + heading.size());
  ASSERT_TRUE(std::regex_search(rest, m, lines)) << rest;
  ASSERT_EQ(m.position(0), 0) << rest;
  uint32_t v[7];
  for (int i = 0; i < 7; ++i) {
    v[i] = field_value(m[1 + 2 * i].str());
    char field[16];
    EXPECT_EQ(m[1 + 2 * i].str(), comma_number(v[i], field, i < 6 ? 10 : 13)) << i;
    EXPECT_EQ(std::stoul(m[2 + 2 * i].str()), i == 5 ? v[i] : v[i] >> (i < 6 ? 10 : 20)) << i;
  }
  const uint32_t a = v[0], b = v[1], c = v[2], d = v[3], e = v[4], f = v[5], t = v[6];
  EXPECT_EQ(b, inst.size() + 2100) << inst.size();
  EXPECT_EQ(f, static_cast<uint32_t>(qrt_test::InstallationTables(inst.keys()).slots()));
  EXPECT_GT(a, 0u);
  EXPECT_GT(c, 0u);
  EXPECT_EQ(e, c + d);
  EXPECT_EQ(t, a + b + e * f);
  s->type_line("BYE");
  EXPECT_EQ(s->wait_exit(), 0) << s->raw();
}

// Each named port the job opens is one more queue than the job's own.
TEST(MemoryReportSession, NamedPortsCountAsMessageQueues) {
  qrt_test::TempDir files;
  PromptJob job(SessionEnv{});
  ASSERT_TRUE(job.ok()) << job.raw();
  for (const char* port : {"3", "4"})
    ASSERT_EQ(job.type("STME 23,R,\"" + files.file(std::string("PORT") + port) + "\"," + port + " \\ PRINT R"),
              "-1 \n")
        << job.raw();
  job.type("$CALL S,\"MEMORY\",0");
  job.type("PRINT \"END\"");
  EXPECT_NE(job.raw().find("Number of message queues  = 3"), std::string::npos) << job.raw();
}

TEST(MemoryReportSession, OtherRoutinesWriteNothing) {
  PromptJob job(SessionEnv{});
  ASSERT_TRUE(job.ok()) << job.raw();
  const std::string out = job.type("$CALL S,\"MEMORY\",1 \\ PRINT \"STATUS\";S");
  EXPECT_EQ(out.find("memory report"), std::string::npos) << out;
}

TEST(MemoryReportSession, Sys1000IsTheHeapTakenSinceStart) {
  PromptJob job(SessionEnv{});
  ASSERT_TRUE(job.ok()) << job.raw();
  // The memory pool is mapped, not taken from the heap: the growth is small.
  EXPECT_EQ(job.type("PRINT SYS(1000)>=0;SYS(1000)<100000000"), " 1  1 \n");
}

// With the allocator told to take even large blocks from the heap, the
// workspace pool that start-up allocates is part of SYS(1000): a job with a
// pool larger by 1.5 MB shows that much more.
TEST(MemoryReportSession, Sys1000GrowsWithTheMemoryTheJobTakes) {
  constexpr long kSmall = 524288, kLarge = 2097152;
  long shown[2] = {};
  for (int i = 0; i < 2; ++i) {
    const long pool = i == 0 ? kSmall : kLarge;
    PromptJob job(SessionEnv{{"GLIBC_TUNABLES", "glibc.malloc.mmap_threshold=33554432"},
                             {"BBMEMPOOL", std::to_string(pool)}});
    ASSERT_TRUE(job.ok()) << job.raw();
    const std::string out = job.type("PRINT SYS(1000)");
    shown[i] = std::atol(out.c_str());
    EXPECT_GE(shown[i], pool) << out;
  }
  EXPECT_GE(shown[1] - shown[0], kLarge - kSmall - 65536) << shown[0] << " " << shown[1];
  EXPECT_LE(shown[1] - shown[0], kLarge - kSmall + 65536) << shown[0] << " " << shown[1];
}

}  // namespace
