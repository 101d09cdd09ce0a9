// The keyed files' block cache on installations of the tests' own: a job
// keeps its copies while the file's change counter stays, a writer moves the
// counter before its first write (also when it dies there), and four real
// jobs with warm caches never read a stale block, also when a writer among
// them is killed by SIGKILL at random moments.
#include "files/block_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "files/key_checker.h"
#include "files/large_file.h"
#include "files/shared_area.h"
#include "support/fresh_job.h"
#include "support/piped_job.h"
#include "support/scratch_key_files.h"
#include "support/test_installation.h"

namespace {

using qrt_test::TempDir;
using qrt_test::TestInstallation;

uint32_t counter_of(int fd) {
  struct stat st{};
  if (::fstat(fd, &st) != 0) return 0;
  return change_counter(change_counter_entry(static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)));
}

// The test process as a job of an installation: shared memory, or the
// shared file when share is set.
class BlockCache : public qrt_test::FreshJob, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    FreshJob::SetUp();
    block_cache_reset();
    std::vector<std::string> settings{"BBNUSERS=4", "BBNUMSEMS=1"};
    if (GetParam()) settings.push_back("BBSHARE=" + dir_.file("share"));
    inst_ = std::make_unique<TestInstallation>(settings);
    ASSERT_TRUE(inst_->ok()) << inst_->result().output;
    for (const std::string& s : inst_->job_settings()) {
      const std::string name = s.substr(0, s.find('='));
      settings_.push_back(std::make_unique<qrt_test::ScopedSetting>(name, s.substr(s.find('=') + 1)));
    }
    uSHMinitkeys();
    uLattach();
    ASSERT_TRUE(Net_User());
    fd_ = make_key_file(dir_.file("k"), 'I', 8, 5000);
    ASSERT_GE(fd_, 0);
  }
  void TearDown() override {
    if (fd_ >= 0) ::close(fd_);
    set_write_budget(-1);
    block_cache_reset();
    uLrlse();
    settings_.clear();
    inst_.reset();
    FreshJob::TearDown();
  }
  // The area's 4-byte header as the installer left it.
  void read_area_header() {
    const M_HDR& h = uSHMhdr();
    if (GetParam()) {
      const std::string bytes = qrt_test::read_file(inst_->share_file());
      ASSERT_GE(bytes.size(), h.lockq_off + 4);
      std::memcpy(header_, bytes.data() + h.lockq_off, 4);
    } else {
      qrt_test::AttachedSegment main(inst_->keys().main);
      ASSERT_NE(main.at, nullptr);
      std::memcpy(header_, main.at + h.lockq_off, 4);
    }
  }
  unsigned char header_[4] = {};
  TempDir dir_;
  std::unique_ptr<TestInstallation> inst_;
  std::vector<std::unique_ptr<qrt_test::ScopedSetting>> settings_;
  int fd_ = -1;
};

TEST_P(BlockCache, CopiesLastWhileTheCounterStays) {
  KeyIndex ix(fd_, 0, 8);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(ix.add(k8(i), i + 1).code, 0);
  ASSERT_GT(ix.find(k8(150)).value, 0);
  const BlockCacheStats warm = block_cache_stats();
  ASSERT_GT(ix.find(k8(151)).value, 0);
  // Block 0 and the path come from the copies.
  EXPECT_EQ(block_cache_stats().misses, warm.misses);
  EXPECT_GT(block_cache_stats().hits, warm.hits);
  // Reading moves nothing.
  const uint32_t before = counter_of(fd_);
  ASSERT_GT(ix.find(k8(7)).value, 0);
  EXPECT_EQ(counter_of(fd_), before);
}

TEST_P(BlockCache, AnotherJobsWriteDropsTheCopies) {
  KeyIndex ix(fd_, 0, 8);
  for (int i = 0; i < 300; i += 2) ASSERT_EQ(ix.add(k8(i), i + 1).code, 0);
  ASSERT_EQ(ix.find(k8(101)).value, -103);
  const uint32_t before = counter_of(fd_);
  // Another process of the installation adds the odd keys, splitting leaves.
  const pid_t pid = ::fork();
  if (pid == 0) {
    KeyIndex other(fd_, 0, 8);
    for (int i = 1; i < 300; i += 2)
      if (other.add(k8(i), i + 1).code != 0) ::_exit(1);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_GT(counter_of(fd_), before);
  const int64_t drops = block_cache_stats().drops;
  for (int i = 1; i < 300; i += 2) ASSERT_EQ(ix.find(k8(i)).value, i + 1) << k8(i);
  EXPECT_GT(block_cache_stats().drops, drops);
}

TEST_P(BlockCache, TheCounterMovesBeforeTheFirstWrite) {
  KeyIndex ix(fd_, 0, 8);
  ASSERT_EQ(ix.add(k8(1), 1).code, 0);
  const uint32_t before = counter_of(fd_);
  // The add dies at its first write: the others must still reload.
  set_write_budget(0);
  EXPECT_NE(ix.add(k8(2), 2).code, 0);
  set_write_budget(-1);
  EXPECT_EQ(counter_of(fd_), before + 1);
  // One move an operation, however many blocks it writes.
  for (int i = 3; i < 200; ++i) {
    const uint32_t at = counter_of(fd_);
    ASSERT_EQ(ix.add(k8(i), i).code, 0);
    ASSERT_EQ(counter_of(fd_), at + 1);
  }
  // An add that finds its key present writes nothing and moves nothing.
  const uint32_t at = counter_of(fd_);
  EXPECT_EQ(ix.add(k8(5), 5).value, 0);
  EXPECT_EQ(counter_of(fd_), at);
}

TEST_P(BlockCache, TheCounterLiesInTheLockQueueArea) {
  struct stat st{};
  ASSERT_EQ(::fstat(fd_, &st), 0);
  const int entry = change_counter_entry(st.st_dev, st.st_ino);
  ASSERT_GE(entry, 0);
  read_area_header();
  ASSERT_LT(entry, kLockQueueEntries);
  KeyIndex ix(fd_, 0, 8);
  const uint32_t before = counter_of(fd_);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(ix.add(k8(i), i + 1).code, 0);
  // Read where another program would find it: the segment or the shared
  // file, the first 4 bytes of the entry; the area's header stays 50.
  std::vector<unsigned char> area;
  const M_HDR& h = uSHMhdr();
  if (GetParam()) {
    const std::string bytes = qrt_test::read_file(inst_->share_file());
    area.assign(bytes.begin(), bytes.end());
  } else {
    qrt_test::AttachedSegment main(inst_->keys().main);
    ASSERT_NE(main.at, nullptr);
    area.assign(main.at, main.at + h.lockq_off + kLockQueueSize);
  }
  ASSERT_GE(area.size(), h.lockq_off + kLockQueueSize);
  EXPECT_EQ(std::memcmp(area.data() + h.lockq_off, header_, 4), 0);
  uint32_t word = 0;
  std::memcpy(&word, area.data() + h.lockq_off + 4 + 8 * entry, 4);
  EXPECT_EQ(word, before + 5);
  EXPECT_EQ(counter_of(fd_), before + 5);
}

INSTANTIATE_TEST_SUITE_P(Modes, BlockCache, ::testing::Bool(),
                         [](const auto& i) { return i.param ? "SharedFile" : "SharedMemory"; });

// A single user keeps no copies from one operation to the next.
class BlockCacheSingleUser : public qrt_test::FreshJob {};

TEST_F(BlockCacheSingleUser, NothingOutlivesAnOperation) {
  block_cache_reset();
  TempDir dir;
  const int fd = make_key_file(dir.file("k"), 'I', 8, 5000);
  ASSERT_GE(fd, 0);
  KeyIndex ix(fd, 0, 8);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(ix.add(k8(i), i + 1).code, 0);
  ASSERT_GT(ix.find(k8(150)).value, 0);
  const BlockCacheStats before = block_cache_stats();
  ASSERT_GT(ix.find(k8(150)).value, 0);
  EXPECT_GT(block_cache_stats().misses, before.misses);
  EXPECT_EQ(counter_of(fd), 0u);
  ::close(fd);
  block_cache_reset();
}

// Four jobs and a writer that is killed, as separate processes.
struct ShareCase {
  const char* name;
  bool shared_file;
  int64_t count;  // initial blocks: 5000 gives 512-byte blocks, 70000 2048
};

class SharedKeyFile : public ::testing::TestWithParam<ShareCase> {};

TEST_P(SharedKeyFile, NoJobReadsAStaleBlock) {
  const ShareCase c = GetParam();
  unsigned seed = std::random_device{}();
  if (const char* s = std::getenv("KEYED_SEED")) seed = static_cast<unsigned>(std::strtoul(s, nullptr, 10));
  std::printf("%s: seed %u (KEYED_SEED to repeat)\n", c.name, seed);
  SCOPED_TRACE(::testing::Message() << c.name << " seed " << seed);
  std::mt19937 rng(seed);
  TempDir dir;
  std::vector<std::string> settings{"BBNUSERS=8", "BBNUMSEMS=1"};
  if (c.shared_file) settings.push_back("BBSHARE=" + dir.file("share"));
  TestInstallation inst(settings);
  ASSERT_TRUE(inst.ok()) << inst.result().output;
  const std::string path = dir.file("shared.key"), pub = dir.file("pub");
  std::filesystem::create_directory(pub);
  const int fd = make_key_file(path, 'I', 8, c.count);
  ASSERT_GE(fd, 0);
  const std::string program = std::string(QRT_TEST_BINDIR) + "/keyed_share_job";
  std::vector<std::unique_ptr<qrt_test::PipedJob>> jobs;
  // A writer killed inside a guard gives its semaphore back.
  std::vector<std::string> job_settings = inst.job_settings();
  job_settings.push_back("BBSEMUNDO=Y");
  for (const char* name : {"AAA", "BBB", "CCC", "DDD"})
    jobs.push_back(
        std::make_unique<qrt_test::PipedJob>(program, std::vector<std::string>{path, pub, name}, job_settings));
  for (auto& j : jobs) ASSERT_FALSE(j->ask("job").empty());

  // In turns under LOCK: each adds keys, then finds and scans all of them.
  for (int round = 0; round < 4; ++round) {
    for (auto& j : jobs) j->send("turn " + std::to_string(20 + rng() % 60));
    for (auto& j : jobs) {
      const std::string reply = j->line();
      ASSERT_EQ(reply.rfind("ok", 0), 0u) << "round " << round << ": " << reply;
    }
  }
  for (auto& j : jobs) {
    long long hits = 0, misses = 0, drops = 0, moves = 0;
    ASSERT_EQ(std::sscanf(j->ask("stats").c_str(), "%lld %lld %lld %lld", &hits, &misses, &drops, &moves), 4);
    // The caches were warm, and dropped when others had written.
    EXPECT_GT(hits, misses);
    EXPECT_GT(drops, 0);
  }

  // A writer killed at random moments; the jobs' scans then equal the
  // checker's dump of the file.
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(::testing::Message() << "kill round " << round);
    qrt_test::PipedJob writer(program, {path, pub, "WWW"}, job_settings);
    const std::string job = writer.ask("job");
    ASSERT_FALSE(job.empty());
    ASSERT_EQ(writer.ask("write " + std::to_string(rng())), "writing");
    ::usleep(static_cast<useconds_t>(1000 + rng() % 30000));
    writer.finish(true);
    ASSERT_EQ(jobs[0]->ask("clean " + job), "ok");
    const KeyCheckReport rep = check_index(fd, 0, true);
    ASSERT_TRUE(rep.ok()) << format_report(rep);
    uint64_t h = 1469598103934665603ull;
    for (const KeyEntry& e : rep.list)
      for (unsigned char ch : e.key) h = (h ^ ch) * 1099511628211ull;
    const std::string want = "scan " + std::to_string(rep.list.size()) + " " + std::to_string(h);
    for (auto& j : jobs) ASSERT_EQ(j->ask("scan"), want);
  }
  ::close(fd);
}

INSTANTIATE_TEST_SUITE_P(Jobs, SharedKeyFile,
                         ::testing::Values(ShareCase{"memory_512", false, 5000}, ShareCase{"memory_2048", false, 70000},
                                           ShareCase{"file_512", true, 5000}),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
