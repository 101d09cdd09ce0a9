// A child adds random keys and is killed with SIGKILL at random moments; the
// file must pass the structure check every time. Blocks that a killed add
// had taken but not yet linked are counted as leaked and reported.
#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <sys/wait.h>

#include "files/key_checker.h"
#include "support/scratch_key_files.h"

namespace {

using qrt_test::TempDir;

struct KillCase {
  const char* name;
  int64_t count;      // initial blocks
  int extent;         // > 0: the index is extended with extents of this size
  int reuse;          // released blocks are re-used
};

class KeyKill : public ::testing::TestWithParam<KillCase> {};

TEST_P(KeyKill, FileStaysSoundAfterEveryKill) {
  const KillCase c = GetParam();
  unsigned seed = std::random_device{}();
  if (const char* s = std::getenv("KEYED_SEED")) seed = static_cast<unsigned>(std::strtoul(s, nullptr, 10));
  std::printf("%s: seed %u (KEYED_SEED to repeat)\n", c.name, seed);
  std::mt19937 rng(seed);
  TempDir dir;
  const std::string path = dir.file("k");
  int fd = make_key_file(path, 'I', 10, c.count);
  ASSERT_GE(fd, 0);
  if (c.extent > 0) {
    ASSERT_EQ(IB_ExtendIndex(fd, 0, c.extent, -1), 0);
  }
  const std::string child = std::string(QRT_TEST_BINDIR) + "/keyed_insert_child";
  int64_t entries = 0, leaked = 0, unlinked = 0, uncut = 0;
  constexpr int kRounds = 50;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(::testing::Message() << c.name << " seed " << seed << " round " << round);
    std::string child_seed = std::to_string(rng());
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      execl(child.c_str(), child.c_str(), path.c_str(), child_seed.c_str(), c.reuse ? "reuse" : "plain",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    usleep(static_cast<useconds_t>(2000 + rng() % 25000));
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
        << "child status " << status;
    QRTI_bbreuse(c.reuse);
    KeyCheckReport rep = check_index(fd, 0);
    QRTI_bbreuse(0);
    ASSERT_TRUE(rep.ok()) << format_report(rep);
    // At most the add in flight is lost.
    ASSERT_GE(rep.entries, entries);
    entries = rep.entries;
    leaked = rep.leaked_blocks;
    unlinked += rep.unlinked_leaves;
    uncut += rep.uncut_blocks;
  }
  std::printf("%s: %lld entries after %d kills; %lld blocks leaked; splits seen unfinished: "
              "%lld leaves, %lld interior blocks\n",
              c.name, static_cast<long long>(entries), kRounds, static_cast<long long>(leaked),
              static_cast<long long>(unlinked), static_cast<long long>(uncut));
  EXPECT_GT(entries, 1000);
  close(fd);
}

INSTANTIATE_TEST_SUITE_P(Cases, KeyKill,
                         ::testing::Values(KillCase{"plain_512", 60000, 0, 0},
                                           KillCase{"plain_2048", 200000, 0, 0},
                                           KillCase{"reuse_512", 60000, 0, 1},
                                           KillCase{"extended_512", 0, 64, 1},
                                           KillCase{"reuse_2048", 200000, 0, 1}),
                         [](const ::testing::TestParamInfo<KillCase>& i) { return std::string(i.param.name); });

}  // namespace
