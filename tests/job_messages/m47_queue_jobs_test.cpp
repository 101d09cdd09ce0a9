// Four real jobs of one installation share an M47 queue file: each appends
// 1,000 entries of its own and takes 1,000, every statement under the
// logical file's key lock. Every entry comes out exactly once, each job's
// entries in the order it appended them, and the queue ends empty and whole.
#include <fcntl.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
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

// A job killed with SIGKILL at random moments while it appends and takes
// never leaves an entry counted that was not written: the check takes the
// queue, the marker is in every slot from head to tail, and the queue fills
// and empties again. A kill between a slot's write and the header's leaves
// a slot with the marker that no count covers, which counts as free.
TEST(M47QueueJobs, AKilledJobLeavesNoUnwrittenEntryCounted) {
  TestInstallation inst{std::vector<std::string>{}};
  ASSERT_TRUE(inst.ok()) << inst.result().output;
  qrt_test::TempDir dir;
  const std::string queue = dir.file("QFILE");
  const unsigned seed = static_cast<unsigned>(std::random_device{}());
  std::mt19937 random(seed);
  std::printf("seed %u\n", seed);
  for (int round = 0; round < 50; ++round) {
    {
      const int fd = ::open(queue.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(M47_QInitRec0(fd, 0, kSlots), 0);
      ::close(fd);
    }
    auto job = qrt_test::start_installation_job(inst, {{"BBEXTENSION", "M47"}, {"BBEXTMESS", "N"}});
    std::vector<std::string> lines = program(1, queue);
    // Three appends to two takes, a take when the queue is full: it fills,
    // wraps and stays busy.
    lines[3] = "40 FOR I=1 TO 100000";
    lines[5] = "60 $ENQUEUE S,3,R$ \\ IF S=82 THEN 80";
    lines.push_back("75 IF I-INT(I/3)*3=0 THEN 110");
    for (const std::string& line : lines) {
      job->type_line("\x15" + line);
      ASSERT_TRUE(job->wait_prompt()) << line << "\n" << job->folded();
    }
    job->type_line("\x15RUN");
    ASSERT_TRUE(job->wait_for("T J1:")) << job->folded();
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 20000)(random)));
    job->signal(SIGKILL);
    ASSERT_EQ(job->wait_exit(), 128 + SIGKILL);
    job.reset();
    const int fd = ::open(queue.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    const int check = M47_QCheck(fd, 0, kRecLen);
    EXPECT_EQ(check, 0) << "round " << round;
    unsigned char h[22] = {};
    ASSERT_EQ(::pread(fd, h, sizeof h, 0), static_cast<ssize_t>(sizeof h));
    const auto word = [&](int at) { return static_cast<int32_t>(h[at] << 24 | h[at + 1] << 16 | h[at + 2] << 8 | h[at + 3]); };
    const int32_t tail = word(2), head = word(6), count = word(10);
    // Every counted slot holds a written entry.
    for (int32_t k = 0, slot = head; k < count; ++k, slot = slot + 1 > kSlots - 1 ? 2 : slot + 1) {
      unsigned char mark[2] = {};
      ASSERT_EQ(::pread(fd, mark, 2, static_cast<off_t>(slot) * kRecLen), 2);
      EXPECT_EQ(mark[0] << 8 | mark[1], 0xFFE1) << "round " << round << " slot " << slot << " counted unwritten";
    }
    if (count > 0) {
      EXPECT_EQ(tail, (head - 2 + count - 1) % (kSlots - 2) + 2) << "round " << round;
    }
    // The queue goes on: it takes entries up to full, round the whole ring,
    // and gives every entry back.
    int status = 0;
    for (int k = 0; k < 2 * kSlots && status == 0; ++k) {
      unsigned char entry[kRecLen] = {'.', '.', '.', '.', 'K'};
      status = M47_Enqueue(fd, 0, entry, 5, kRecLen);
      if (status == kQueueFull) {
        unsigned char out[kRecLen];
        status = M47_Dequeue(fd, 0, out, kRecLen, kRecLen);
      }
      EXPECT_EQ(status, 0) << "round " << round << " entry " << k;
    }
    for (unsigned char out[kRecLen]; (status = M47_Dequeue(fd, 0, out, kRecLen, kRecLen)) == 0;) {
    }
    EXPECT_EQ(status, kQueueEmpty) << "round " << round;
    EXPECT_EQ(M47_QCheck(fd, 0, kRecLen), 0) << "round " << round;
    ::close(fd);
  }
}

}  // namespace
