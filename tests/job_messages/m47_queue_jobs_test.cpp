// Four real jobs of one installation share an M47 queue file: each appends
// 1,000 entries of its own and takes 1,000, every statement under the
// logical file's key lock. Every entry comes out exactly once, each job's
// entries in the order it appended them, and the queue ends empty and whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "packages/m47/m47_queue.h"
#include "support/installation_jobs.h"
#include "support/pty_session.h"
#include "support/scratch_files.h"
#include "support/test_installation.h"

namespace {

using qrt_test::PtySession;
using qrt_test::TestInstallation;

constexpr int kJobs = 4, kEntries = 1000, kRecLen = 40, kSlots = 20;

// Job n's program: append "Jn:iiii", take the oldest entry and show it,
// 1,000 times; a full or empty queue is tried again.
std::vector<std::string> program(int n, const std::string& queue) {
  const std::string job = "J" + std::to_string(n) + ":";
  return {"10 DIM LFTABL$(260),R$(40),T$(40),N$(4),D0$(10)",
          "20 OPEN FILE(1,5),\"" + queue + "\" \\ LOPEN FILE(3,1),\"QUEUE\",\"Q\",40,40,0",
          "30 D0$=\"0123456789\"",
          "40 FOR I=1 TO " + std::to_string(kEntries),
          "50 GOSUB 200 \\ R$=\"....\",\"" + job + "\",N$",
          "60 $ENQUEUE S,3,R$ \\ IF S=82 THEN 60",
          "70 IF S<>0 THEN PRINT \"BAD\";S \\ STOP",
          "80 $DEQUEUE S,3,T$ \\ IF S=114 THEN 80",
          "90 IF S<>0 THEN PRINT \"BAD\";S \\ STOP",
          "100 PRINT \"T \";T$(5,11)",
          "110 NEXT I",
          "120 PRINT \"ALL TAKEN\"",
          "200 N$=\"\" \\ Q=1000 \\ X=I",
          "210 E=INT(X/Q) \\ N$=N$,D0$(E+1,E+1) \\ X=X-E*Q \\ Q=INT(Q/10) \\ IF Q>0 THEN 210",
          "220 RETURN"};
}

TEST(M47QueueJobs, EveryEntryComesOutOnceInItsJobsOrder) {
  TestInstallation inst{std::vector<std::string>{}};
  ASSERT_TRUE(inst.ok()) << inst.result().output;
  qrt_test::TempDir dir;
  const std::string queue = dir.file("QFILE");
  {
    const int fd = ::open(queue.c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(M47_QInitRec0(fd, 0, kSlots), 0);
    ::close(fd);
  }
  std::vector<std::unique_ptr<PtySession>> jobs;
  for (int n = 1; n <= kJobs; ++n) {
    jobs.push_back(qrt_test::start_installation_job(inst, {{"BBEXTENSION", "M47"}, {"BBEXTMESS", "N"}}));
    PtySession& s = *jobs.back();
    // The dialect offers each line again: Ctrl-U clears it first.
    for (const std::string& line : program(n, queue)) {
      s.type_line("\x15" + line);
      ASSERT_TRUE(s.wait_prompt()) << line << "\n" << s.folded();
    }
  }
  for (auto& s : jobs) s->type_line("\x15RUN");
  std::map<std::string, int> taken;  // entry: times taken
  for (int n = 0; n < kJobs; ++n) {
    PtySession& s = *jobs[static_cast<size_t>(n)];
    ASSERT_TRUE(s.wait_for("ALL TAKEN")) << s.folded().substr(s.folded().size() > 2000 ? s.folded().size() - 2000 : 0);
    // The entries this job took: each producer's in rising order.
    std::map<char, int> last;
    std::istringstream out(s.folded());
    for (std::string line; std::getline(out, line);) {
      if (line.rfind("T J", 0) != 0 || line.size() < 9) continue;
      const std::string entry = line.substr(2, 7);
      ++taken[entry];
      const char producer = entry[1];
      const int seq = std::stoi(entry.substr(3));
      EXPECT_GT(seq, last[producer]) << "job " << n + 1 << " took " << entry << " after " << last[producer];
      last[producer] = seq;
    }
  }
  EXPECT_EQ(taken.size(), static_cast<size_t>(kJobs * kEntries));
  for (const auto& [entry, times] : taken) EXPECT_EQ(times, 1) << entry;
  // The queue is empty and consistent.
  const int fd = ::open(queue.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(M47_QCheck(fd, 0, kRecLen), 0);
  unsigned char head[14] = {};
  ASSERT_EQ(::pread(fd, head, sizeof head, 0), static_cast<ssize_t>(sizeof head));
  ::close(fd);
  EXPECT_EQ(head[10] | head[11] | head[12] | head[13], 0) << "entries left in the queue";
}

}  // namespace
