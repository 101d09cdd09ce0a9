// The MEMORY package on a real job: the report's heading, its counts and
// its lines, and SYS(1000), the heap the job has taken since it started.
#include <gtest/gtest.h>

#include <string>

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

}  // namespace
