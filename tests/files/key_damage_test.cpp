// Key files as outside input: another process scribbling over the file while
// operations read it gives codes, never a write outside the library's
// buffers (the address-sanitizer build runs this file too); a file shaped
// by jobs with one BBREUSE setting is read by jobs with the other; the
// checker refuses a block 0 that would hand out a block in use.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "files/index_blocks.h"
#include "files/key_checker.h"
#include "files/key_operations.h"
#include "qrt/byte_order.h"
#include "support/scratch_key_files.h"

namespace {

using qrt_test::TempDir;

struct DamageCase {
  const char* name;
  char type;
  int64_t count;
  bool reuse;
};

class KeyDamage : public ::testing::TestWithParam<DamageCase> {
 protected:
  void TearDown() override { QRTI_bbreuse(0); }
};

// A second process overwrites random bytes of the index's blocks while this
// one adds, finds, steps and deletes: every result is a code of the
// operations, and the sanitizer build sees no access outside a buffer.
TEST_P(KeyDamage, AFileChangedUnderAnOperationGivesCodes) {
  const DamageCase c = GetParam();
  unsigned seed = std::random_device{}();
  if (const char* s = std::getenv("KEYED_SEED")) seed = static_cast<unsigned>(std::strtoul(s, nullptr, 10));
  std::printf("%s: seed %u (KEYED_SEED to repeat)\n", c.name, seed);
  SCOPED_TRACE(::testing::Message() << c.name << " seed " << seed);
  QRTI_bbreuse(c.reuse);
  TempDir dir;
  const std::string path = dir.file("k");
  const int fd = make_key_file(path, c.type, 8, c.count);
  ASSERT_GE(fd, 0);
  KeyIndex ix(fd, 0, 8);
  for (int i = 0; i < 1500; ++i) ASSERT_EQ(ix.add(k8(i * 3), i + 1).code, 0);
  const int64_t size = lseek(fd, 0, SEEK_END);
  const pid_t scribbler = fork();
  if (scribbler == 0) {
    std::mt19937 rng(seed + 1);
    const int wfd = open(path.c_str(), O_WRONLY);
    for (;;) {
      unsigned char junk[64];
      const std::size_t n = 1 + rng() % sizeof junk;
      for (std::size_t i = 0; i < n; ++i) junk[i] = static_cast<unsigned char>(rng() % 4 == 0 ? 0xFF : rng());
      // Headers and links draw most of the hits: the first bytes of blocks.
      const int64_t block = rng() % (size / 512);
      const int64_t at = block * 512 + (rng() % 2 ? rng() % 16 : rng() % 512);
      if (pwrite(wfd, junk, n, at) < 0) _exit(1);
      usleep(50);
    }
  }
  std::mt19937 rng(seed);
  std::set<int> codes;
  for (int i = 0; i < 4000; ++i) {
    const std::string key = k8(static_cast<int>(rng() % 5000));
    KeyResult r{};
    switch (rng() % 5) {
      case 0: r = ix.add(key, 1 + rng() % 100000); break;
      case 1: r = ix.del(key); break;
      case 2: r = ix.find(key); break;
      case 3: r = ix.next(); break;
      default: r = ix.prev(); break;
    }
    codes.insert(r.code);
  }
  kill(scribbler, SIGKILL);
  waitpid(scribbler, nullptr, 0);
  for (int code : codes)
    EXPECT_TRUE(code == 0 || code == kKeyBadIndex || code == kKeyEndOfIndex || code == kKeyNoBlock) << code;
  close(fd);
}

INSTANTIATE_TEST_SUITE_P(Damage, KeyDamage,
                         ::testing::Values(DamageCase{"plain_512", 'I', 300, false},
                                           DamageCase{"reuse_dups_512", 'J', 300, true},
                                           DamageCase{"plain_2048", 'I', 70000, false},
                                           DamageCase{"reuse_dups_2048", 'J', 70000, true}),
                         [](const auto& i) { return std::string(i.param.name); });

// Every key of the file found and both scans in order.
void expect_readable(int fd, const std::set<std::string>& keys) {
  KeyIndex ix(fd, 0, 8);
  for (const std::string& k : keys) {
    const KeyResult r = ix.find(k);
    ASSERT_EQ(r.code, 0) << k;
    ASSERT_GT(r.value, 0) << k;
  }
  std::vector<std::string> forward;
  KeyResult r = ix.find(std::string(8, '\0'));
  for (std::size_t guard = 0; r.code == 0 && r.value != 0 && guard <= keys.size(); ++guard) {
    forward.push_back(r.key);
    r = ix.next();
  }
  ASSERT_EQ(r.code, 0);
  const std::vector<std::string> want(keys.begin(), keys.end());
  const auto diff = std::mismatch(forward.begin(), forward.end(), want.begin(), want.end());
  EXPECT_TRUE(diff.first == forward.end() && diff.second == want.end())
      << forward.size() << " keys scanned of " << want.size() << ", first difference "
      << (diff.first == forward.end() ? "(end)" : *diff.first) << " for "
      << (diff.second == want.end() ? "(end)" : *diff.second);
}

// A file shaped by jobs with one BBREUSE setting, then used by jobs with the
// other: no code 2, and the checker, with the users' setting, finds it sound.
TEST(KeyReuseSettings, EitherSettingReadsAFileShapedByTheOther) {
  for (char type : {'I', 'J'}) {
    for (int64_t count : {int64_t{400}, int64_t{70000}}) {
      for (bool shaped_with_reuse : {true, false}) {
        SCOPED_TRACE(::testing::Message() << type << " " << count << (shaped_with_reuse ? " reuse then plain" : " plain then reuse"));
        TempDir dir;
        const int fd = make_key_file(dir.file("k"), type, 8, count);
        ASSERT_GE(fd, 0);
        std::set<std::string> keys;
        QRTI_bbreuse(shaped_with_reuse);
        KeyIndex ix(fd, 0, 8);
        for (int i = 0; i < 3000; ++i) {
          ASSERT_EQ(ix.add(k8(i), i + 1).code, 0);
          keys.insert(k8(i));
        }
        // Emptied leaves go back to the delete chain when re-use is on.
        for (int i = 500; i < 1500; ++i) {
          ASSERT_EQ(ix.del(k8(i), i + 1).value, i + 1);
          keys.erase(k8(i));
        }
        QRTI_bbreuse(!shaped_with_reuse);
        expect_readable(fd, keys);
        for (int i = 500; i < 900; ++i) {
          const KeyResult r = ix.add(k8(i), i + 1);
          ASSERT_NE(r.code, kKeyBadIndex) << k8(i);
          if (r.code == 0) keys.insert(k8(i));
        }
        for (int i = 2000; i < 2300; ++i) {
          ASSERT_EQ(ix.del(k8(i), i + 1).value, i + 1);
          keys.erase(k8(i));
        }
        expect_readable(fd, keys);
        // Jobs with re-use have had the file: the checker takes their setting.
        QRTI_bbreuse(1);
        const KeyCheckReport rep = check_index(fd, 0);
        EXPECT_TRUE(rep.ok()) << format_report(rep);
        QRTI_bbreuse(0);
        close(fd);
      }
    }
  }
}

// Block 0 claims fewer initial blocks handed out than the tree uses: the next
// allocation would give out a live block.
TEST(KeyCheckerDamage, RefusesANextUnusedCountBelowABlockInUse) {
  TempDir dir;
  const int fd = make_key_file(dir.file("k"), 'I', 8, 400);
  ASSERT_GE(fd, 0);
  KeyIndex ix(fd, 0, 8);
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(ix.add(k8(i), i + 1).code, 0);
  ASSERT_TRUE(check_index(fd, 0).ok());
  unsigned char b0[512];
  ASSERT_EQ(pread(fd, b0, 512, 0), 512);
  be_put(b0 + blk0::kNextInitial, 3, 2);
  ASSERT_EQ(pwrite(fd, b0, 512, 0), 512);
  const KeyCheckReport rep = check_index(fd, 0);
  ASSERT_FALSE(rep.ok());
  EXPECT_NE(format_report(rep).find("next unused block"), std::string::npos) << format_report(rep);
  close(fd);
}

}  // namespace
