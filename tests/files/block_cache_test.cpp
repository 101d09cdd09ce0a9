// The keyed files' block cache on installations of the tests' own: a job
// keeps its copies while the file's change counter stays, a writer moves the
// counter before its first write (also when it dies there), and four real
// jobs with warm caches never read a stale block, also when a writer among
// them is killed by SIGKILL at random moments. Data records come from page
// copies that read as the file does, at its end too, and another job's
// record or channel write is seen at the next read.
#include "files/block_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "files/channels.h"
#include "files/key_checker.h"
#include "files/keyed_create.h"
#include "files/linked_records.h"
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
    // The tests wait for the processes they fork.
    old_child_signal_ = ::signal(SIGCHLD, SIG_DFL);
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
    ::signal(SIGCHLD, old_child_signal_);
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
  sighandler_t old_child_signal_ = SIG_DFL;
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

// 90-byte records of a data file made as the keyed statements' files are.
constexpr int kRec = 90;
int make_data_file(const std::string& path) {
  return QRTI_Init(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644, 0, 'D', kRec, 1000, nullptr, 0, nullptr, 1);
}
std::string record_text(int n, char fill) {
  std::string r(kRec, fill);
  const std::string head = "record " + std::to_string(n);
  r.replace(0, head.size(), head);
  return r;
}
int64_t add_record(int fd, const std::string& text) {
  int code = 0;
  const int64_t n = QRTI_Getrec_LFS(fd, kRec, 0, 0, 1000, 0, 0, 0, &code);
  if (n <= 0 || code != 0) return -1;
  return QRTI_Lwrite(fd, 0, kRec, n, reinterpret_cast<const unsigned char*>(text.data()), kRec, 0) == 0 ? n : -1;
}
std::string read_record(int fd, int64_t n) {
  unsigned char b[kRec] = {};
  int short_read = 0;
  const int64_t got = QRTI_Lread(fd, 0, kRec, n, b, kRec, 0, &short_read);
  return got < 0 ? std::string("(failed)") : std::string(reinterpret_cast<char*>(b), static_cast<std::size_t>(got));
}

TEST_P(BlockCache, RecordsOfAnotherJobsWritesAreSeen) {
  const int fd = make_data_file(dir_.file("d"));
  ASSERT_GE(fd, 0);
  for (int i = 1; i <= 60; ++i) ASSERT_EQ(add_record(fd, record_text(i, '.')), i);
  for (int i = 1; i <= 60; ++i) ASSERT_EQ(read_record(fd, i), record_text(i, '.'));
  const BlockCacheStats warm = block_cache_stats();
  for (int i = 1; i <= 60; ++i) ASSERT_EQ(read_record(fd, i), record_text(i, '.'));
  if (!GetParam()) {
    // With shared memory the second pass reads no page from the file.
    EXPECT_EQ(block_cache_stats().misses, warm.misses);
    EXPECT_GT(block_cache_stats().hits, warm.hits);
  }
  // Another process of the installation writes; its exit status 0 when all went.
  auto other_job = [](auto writes) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(writes() ? 0 : 1);
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };
  // Record 30 through a channel write (WRITE FILE) alone.
  ASSERT_TRUE(other_job([&] {
    const std::string thirty = record_text(30, '3');
    return ::lseek(fd, 30 * kRec, SEEK_SET) == 30 * kRec &&
           channel_write_some(fd, thirty.data(), thirty.size()) == thirty.size();
  }));
  EXPECT_EQ(read_record(fd, 30), record_text(30, '3'));
  // Record 5 rewritten and record 61 added through the record calls.
  ASSERT_TRUE(other_job([&] {
    const std::string five = record_text(5, '5');
    return QRTI_Lwrite(fd, 0, kRec, 5, reinterpret_cast<const unsigned char*>(five.data()), kRec, 0) == 0 &&
           add_record(fd, record_text(61, '6')) == 61;
  }));
  EXPECT_EQ(read_record(fd, 5), record_text(5, '5'));
  EXPECT_EQ(read_record(fd, 61), record_text(61, '6'));
  EXPECT_EQ(read_record(fd, 6), record_text(6, '.'));
  ::close(fd);
}

// A writer that dies between its writes and its second counter move: its
// first move has already made the others drop their copies; a copy another
// job took while the writer was between its writes goes at the clean-up of
// dead jobs.
TEST_P(BlockCache, AWriterThatDiesInItsWritesLeavesNoStaleRecord) {
  const int fd = make_data_file(dir_.file("d"));
  ASSERT_GE(fd, 0);
  for (int i = 1; i <= 60; ++i) ASSERT_EQ(add_record(fd, record_text(i, '.')), i);
  for (int i = 1; i <= 60; ++i) ASSERT_EQ(read_record(fd, i), record_text(i, '.'));
  int go[2], done[2];
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    RecordSession session(fd);
    const std::string two = record_text(2, '2'), fifty = record_text(50, '5');
    // Record 2 first (its page is 0), then, once the parent has read
    // record 50 (page 2), record 50; the process ends inside the session.
    if (record_pwrite(fd, two.data(), two.size(), 2 * kRec) != kRec) ::_exit(1);
    char c = 'w';
    if (::write(done[1], &c, 1) != 1 || ::read(go[0], &c, 1) != 1) ::_exit(2);
    if (record_pwrite(fd, fifty.data(), fifty.size(), 50 * kRec) != kRec) ::_exit(3);
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(done[0], &c, 1), 1);
  EXPECT_EQ(read_record(fd, 2), record_text(2, '2'));
  EXPECT_EQ(read_record(fd, 50), record_text(50, '.'));  // before the writer's second write
  ASSERT_EQ(::write(go[1], &c, 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  for (int p : {go[0], go[1], done[0], done[1]}) ::close(p);
  IC_Jobs_died();
  EXPECT_EQ(read_record(fd, 50), record_text(50, '5'));
  EXPECT_EQ(read_record(fd, 2), record_text(2, '2'));
  ::close(fd);
}

TEST_P(BlockCache, RecordReadsAtTheFileEndAreTheFilesOwn) {
  // Writes that grow the file inside its last page, across a page boundary
  // and past a hole; after each, reads through the copies must give what a
  // read of the file gives, bytes and count.
  const std::string path = dir_.file("ends");
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  struct Write {
    int64_t at;
    std::size_t n;
  };
  const Write writes[] = {{0, 3000}, {3000, 90}, {3090, 1100}, {6000, 50}, {2040, 20}, {9000, 1}};
  const std::pair<int64_t, std::size_t> reads[] = {{0, 90},    {2040, 20},  {3000, 200}, {4095, 10},
                                                   {4096, 90}, {4180, 100}, {5990, 90},  {6040, 90},
                                                   {8990, 20}, {9000, 4},   {12000, 8}};
  char fill = 'a';
  for (const Write& w : writes) {
    SCOPED_TRACE(::testing::Message() << "after a write of " << w.n << " at " << w.at);
    const std::string bytes(w.n, fill++);
    {
      RecordSession session(fd);
      ASSERT_EQ(record_pwrite(fd, bytes.data(), bytes.size(), w.at), static_cast<ssize_t>(bytes.size()));
    }
    for (int pass = 0; pass < 2; ++pass)
      for (const auto& [at, n] : reads) {
        std::string cached(n, '?'), direct(n, '!');
        ssize_t c = 0;
        {
          RecordSession session(fd);
          c = record_pread(fd, cached.data(), n, at);
        }
        const ssize_t d = ::pread(fd, direct.data(), n, at);
        ASSERT_EQ(c, d) << "read of " << n << " at " << at;
        EXPECT_EQ(cached.substr(0, static_cast<std::size_t>(std::max<ssize_t>(c, 0))),
                  direct.substr(0, static_cast<std::size_t>(std::max<ssize_t>(d, 0))))
            << "read of " << n << " at " << at;
      }
  }
  ::close(fd);
}

TEST_P(BlockCache, ADescriptorClosedAndGivenAgainNamesTheNewFile) {
  // A second file, made and filled through a descriptor of its own.
  const int maker = make_data_file(dir_.file("second"));
  ASSERT_GE(maker, 0);
  ASSERT_EQ(add_record(maker, record_text(1, 's')), 1);
  ::close(maker);
  const int first = make_data_file(dir_.file("first"));
  ASSERT_GE(first, 0);
  ASSERT_EQ(add_record(first, record_text(1, 'f')), 1);
  ASSERT_EQ(read_record(first, 1), record_text(1, 'f'));
  // The pool reports every close of a channel's descriptor; the number is
  // then given to an open of the second file.
  IC_Close_cache(first);
  ::close(first);
  const int second = ::open(dir_.file("second").c_str(), O_RDWR);
  ASSERT_EQ(second, first);
  EXPECT_EQ(read_record(second, 1), record_text(1, 's'));
  ::close(second);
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
  // Records are read from the file each time: a write by a process that is
  // no job is seen.
  const int data = make_data_file(dir.file("d"));
  ASSERT_GE(data, 0);
  ASSERT_EQ(add_record(data, record_text(1, '.')), 1);
  ASSERT_EQ(read_record(data, 1), record_text(1, '.'));
  const std::string other = record_text(1, 'o');
  ASSERT_EQ(::pwrite(data, other.data(), other.size(), kRec), static_cast<ssize_t>(other.size()));
  EXPECT_EQ(read_record(data, 1), other);
  ::close(data);
  block_cache_reset();
}

// Four jobs and a writer that is killed, as separate processes.
struct ShareCase {
  const char* name;
  bool shared_file;
  int64_t count;  // initial blocks: 5000 gives 512-byte blocks, 70000 2048
};

class SharedKeyFile : public ::testing::TestWithParam<ShareCase> {};

// What a failure needs to be understood: the blocks a structure report
// names, the root, and the last key operations of every job (the killed
// writer's too), from the trails the jobs keep in the publishing folder.
std::string diagnosis(int fd, const KeyCheckReport* rep, const std::string& pub) {
  std::string out;
  if (rep) {
    out += format_report(*rep);
    std::set<uint32_t> named{raw_shape(fd).root};
    for (const std::string& e : rep->errors)
      for (std::size_t at = e.find("block "); at != std::string::npos && named.size() < 8; at = e.find("block ", at + 1))
        if (std::isdigit(static_cast<unsigned char>(e[at + 6]))) named.insert(static_cast<uint32_t>(std::stoul(e.substr(at + 6))));
    for (uint32_t b : named) out += describe_block(fd, b) + "\n";
  }
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(pub, ec)) {
    if (e.path().extension() != ".trail") continue;
    // Lines lie in a ring; each begins with its operation's number.
    std::vector<std::pair<long long, std::string>> lines;
    std::istringstream in(qrt_test::read_file(e.path().string()));
    for (std::string l; std::getline(in, l);)
      if (!l.empty() && std::isdigit(static_cast<unsigned char>(l[0]))) lines.emplace_back(std::stoll(l), l);
    std::sort(lines.begin(), lines.end());
    out += e.path().stem().string() + ", last key operations:\n";
    for (const auto& [n, l] : lines) out += "  " + l.substr(0, l.find_last_not_of(' ') + 1) + "\n";
  }
  return out;
}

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
      ASSERT_EQ(reply.rfind("ok", 0), 0u) << "round " << round << ": " << reply << "\n" << diagnosis(fd, nullptr, pub);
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
    const unsigned write_seed = rng();
    const auto delay = static_cast<useconds_t>(1000 + rng() % 30000);
    SCOPED_TRACE(::testing::Message() << "kill round " << round << ", writer killed after " << delay << " us");
    qrt_test::PipedJob writer(program, {path, pub, "WWW"}, job_settings);
    const std::string job = writer.ask("job");
    ASSERT_FALSE(job.empty());
    ASSERT_EQ(writer.ask("write " + std::to_string(write_seed)), "writing");
    ::usleep(delay);
    writer.finish(true);
    ASSERT_EQ(jobs[0]->ask("clean " + job), "ok");
    const KeyCheckReport rep = check_index(fd, 0, true);
    ASSERT_TRUE(rep.ok()) << diagnosis(fd, &rep, pub);
    uint64_t h = 1469598103934665603ull;
    for (const KeyEntry& e : rep.list)
      for (unsigned char ch : e.key) h = (h ^ ch) * 1099511628211ull;
    const std::string want = "scan " + std::to_string(rep.list.size()) + " " + std::to_string(h);
    for (auto& j : jobs) ASSERT_EQ(j->ask("scan"), want) << diagnosis(fd, &rep, pub);
  }
  ::close(fd);
}

INSTANTIATE_TEST_SUITE_P(Jobs, SharedKeyFile,
                         ::testing::Values(ShareCase{"memory_512", false, 5000}, ShareCase{"memory_2048", false, 70000},
                                           ShareCase{"file_512", true, 5000}),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
