// The keyed statements on key files made through the library: results and
// keys of KADD, KDEL, KFIND, KNEXT and KPREV, the errors of the operation
// codes, the position block, index numbers, the automatic key lock and the
// work block grown in the position block variable.
#include "interp/keyed_escapes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "base/errors.h"
#include "files/channels.h"
#include "files/descriptor_pool.h"
#include "files/key_access.h"
#include "files/lock_table.h"
#include "support/scratch_key_files.h"
#include "support/table_area.h"
#include "support/table_lines.h"

namespace {

using qrt_test::TableArea;
using qrt_test::TableSizes;
using qrt_test::TempDir;

constexpr int kChan = 1;

// The 18-byte key descriptor: channel, index, no-lock word, lock name.
std::string descriptor(int chan, uint32_t index, int no_lock, const std::string& name) {
  std::string d(18, '\0');
  d[0] = static_cast<char>(chan >> 8);
  d[1] = static_cast<char>(chan);
  for (int i = 0; i < 4; ++i) d[static_cast<size_t>(2 + i)] = static_cast<char>(index >> (24 - 8 * i));
  d[6] = static_cast<char>(no_lock >> 8);
  d[7] = static_cast<char>(no_lock);
  d.replace(8, name.size(), name);
  return d;
}

class KeyedStatements : public gen_test::TableLines {
 protected:
  void SetUp() override {
    gen_test::TableLines::SetUp();
    size_channel_table();
    uCCinit();
    ASSERT_EQ(run_statements("DIM K$(18),P$(544),A$(8)"), 0);
  }
  void TearDown() override {
    set_key_operation_probe(nullptr);
    uCCcleanup();
    uCCB[kChan].fd = -1;
    for (const char* v : {"BBHIGHKEY", "BB2048"}) unsetenv(v);
    gen_test::TableLines::TearDown();
  }
  // A key file of count initial blocks on the channel.
  int open_key_file(char type, int64_t count) {
    const int fd = make_key_file(dir_.file("ckey"), type, 8, count);
    EXPECT_GE(fd, 0);
    uCCB[kChan].kind = 0;
    uCCB[kChan].fd = uCClog(kChan, fd);
    return fd;
  }
  void close_channel() {
    uCCcleanup();
    uCCB[kChan].fd = -1;
    uCCinit();
  }
  void put(const char* name, const std::string& bytes) {
    const int v = uSSTfind(name);
    ASSERT_GE(v, 0);
    ASSERT_LE(bytes.size(), uSSTmlen(v));
    std::memcpy(uSpos(v), bytes.data(), bytes.size());
    uSSTpclen(v, static_cast<uint32_t>(bytes.size()));
  }
  // The position block's bytes, whatever its current length.
  std::string block() { return std::string(reinterpret_cast<const char*>(uSpos(uSSTfind("P$"))), 544); }
  TempDir dir_;
};

TEST_F(KeyedStatements, AddFindStepAndDelete) {
  const struct {
    const char* type;  // I unique, J duplicates
    const char* line;
    int error;
    int64_t record;
    std::string key;  // the key variable afterwards; empty: not checked
  } steps[] = {
      {"IJ", "A$=\"00000020\" \\ R=2 \\ KADD K$,P$,A$,R", 0, 2, ""},
      {"IJ", "A$=\"00000010\" \\ R=1 \\ KADD K$,P$,A$,R", 0, 1, ""},
      {"IJ", "A$=\"00000030\" \\ R=3 \\ KADD K$,P$,A$,R", 0, 3, ""},
      // A key that exists: refused without duplicates, kept with them.
      {"I", "A$=\"00000020\" \\ R=9 \\ KADD K$,P$,A$,R", 0, 0, ""},
      {"J", "A$=\"00000020\" \\ R=9 \\ KADD K$,P$,A$,R", 0, 9, ""},
      {"I", "A$=\"00000020\" \\ KFIND K$,P$,A$,R", 0, 2, k8(20)},
      // A new duplicate goes before the older ones.
      {"J", "A$=\"00000020\" \\ KFIND K$,P$,A$,R", 0, 9, k8(20)},
      {"J", "KNEXT K$,P$,A$,R", 0, 2, k8(20)},
      {"I", "A$=\"00000015\" \\ KFIND K$,P$,A$,R", 0, -2, k8(20)},
      {"J", "A$=\"00000015\" \\ KFIND K$,P$,A$,R", 0, -9, k8(20)},
      {"IJ", "A$=\"00000025\" \\ KFIND K$,P$,A$,R", 0, -3, k8(30)},
      {"IJ", "KPREV K$,P$,A$,R", 0, 2, k8(20)},
      {"IJ", "KNEXT K$,P$,A$,R", 0, 3, k8(30)},
      // The last key, the end key, then beyond.
      {"IJ", "KNEXT K$,P$,A$,R", 0, 0, std::string(8, '\xFF')},
      {"IJ", "KNEXT K$,P$,A$,R", kErrEndOfData, 0, ""},
      {"IJ", "A$=\"00000099\" \\ KFIND K$,P$,A$,R", 0, 0, std::string(8, '\xFF')},
      {"IJ", "KPREV K$,P$,A$,R", 0, 3, k8(30)},
      // The first key, then the beginning.
      {"IJ", "A$=\"00000000\" \\ KFIND K$,P$,A$,R", 0, -1, k8(10)},
      {"IJ", "KPREV K$,P$,A$,R", 0, 0, ""},
      {"IJ", "A$=\"00000010\" \\ R=1 \\ KDEL K$,P$,A$,R", 0, 1, ""},
      {"IJ", "A$=\"00000010\" \\ KDEL K$,P$,A$,R", 0, 0, ""},
      {"I", "A$=\"00000000\" \\ KFIND K$,P$,A$,R", 0, -2, k8(20)},
      {"J", "A$=\"00000000\" \\ KFIND K$,P$,A$,R", 0, -9, k8(20)},
      // Record number 0 is no record to add.
      {"IJ", "A$=\"00000040\" \\ R=0 \\ KADD K$,P$,A$,R", kErrLockId, 0, ""},
  };
  for (char type : {'I', 'J'}) {
    SCOPED_TRACE(type);
    const int fd = open_key_file(type, 5000);
    put("K$", descriptor(kChan, 0, 0, "CUSTKEY"));
    put("P$", std::string(544, '\0'));
    for (const auto& s : steps) {
      if (!std::strchr(s.type, type)) continue;
      ASSERT_EQ(run_statements(s.line), s.error) << s.line;
      EXPECT_EQ(area_.locks_of(0), 0) << s.line;
      if (s.error) continue;
      EXPECT_EQ(number("R"), s.record) << s.line;
      if (!s.key.empty()) {
        EXPECT_EQ(text("A$"), s.key) << s.line;
      }
    }
    close_channel();
    (void)fd;
  }
}

TEST_F(KeyedStatements, PositionBlockAfterAFind) {
  open_key_file('I', 5000);
  put("K$", descriptor(kChan, 0, 0, "CUSTKEY"));
  ASSERT_EQ(run_statements("A$=\"00000001\" \\ R=1 \\ KADD K$,P$,A$,R \\ KFIND K$,P$,A$,R"), 0);
  const std::string p = block();
  ASSERT_GE(p.size(), 544u);
  EXPECT_EQ(p.substr(0, 2), std::string("\x00\x0C", 2));
  EXPECT_EQ(p.substr(12, 2), std::string("\x03\x00", 2));
  EXPECT_EQ(p.substr(28, 2), std::string("\x02\x00", 2));
}

TEST_F(KeyedStatements, NextRightAfterAddFindsFirst) {
  open_key_file('I', 5000);
  put("K$", descriptor(kChan, 0, 0, "CUSTKEY"));
  ASSERT_EQ(run_statements("A$=\"00000020\" \\ R=7 \\ KADD K$,P$,A$,R"), 0);
  ASSERT_EQ(run_statements("A$=\"00000015\" \\ KNEXT K$,P$,A$,R"), 0);
  EXPECT_EQ(number("R"), 7);
  EXPECT_EQ(text("A$"), k8(20));
}

TEST_F(KeyedStatements, ErrorsOfTheOperation) {
  const struct {
    const char* what;
    int64_t count;     // initial blocks of the key file
    uint32_t index;    // descriptor index word
    int block_length;  // P$ dimension
    const char* line;
    int error;
  } cases[] = {
      {"short position block", 5000, 0, 543, "KFIND K$,P$,A$,R", 66},
      {"no index at the index number", 5000, 100, 544, "KFIND K$,P$,A$,R", 67},
      {"no record number", 5000, 0, 544, "R=0 \\ KADD K$,P$,A$,R", kErrLockId},
      {"closed channel", -1, 0, 544, "KFIND K$,P$,A$,R", kErrChannelNotOpen},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.count >= 0) open_key_file('I', c.count);
    ASSERT_EQ(run_statements("DIM P$(" + std::to_string(c.block_length) + ")"), 0);
    put("K$", descriptor(kChan, c.index, 0, "CUSTKEY"));
    put("A$", k8(5));
    EXPECT_EQ(run_statements(c.line), c.error);
    EXPECT_EQ(area_.locks_of(0), 0);
    close_channel();
  }
}

TEST_F(KeyedStatements, FullIndexWithoutReuse) {
  open_key_file('I', 0);  // the header and the root block only
  put("K$", descriptor(kChan, 0, 0, "CUSTKEY"));
  for (int i = 1; i <= 40; ++i) {
    put("A$", k8(i));
    ASSERT_EQ(run_statements("R=" + std::to_string(i) + " \\ KADD K$,P$,A$,R"), 0) << i;
  }
  put("A$", k8(41));
  EXPECT_EQ(run_statements("R=41 \\ KADD K$,P$,A$,R"), 68);
  EXPECT_EQ(area_.locks_of(0), 0);
}

TEST_F(KeyedStatements, HighKeySwitchKeepsTheLastKey) {
  // The setting is read at the job's first key operation.
  setenv("BBHIGHKEY", "Y", 1);
  open_key_file('I', 5000);
  put("K$", descriptor(kChan, 0, 0, "CUSTKEY"));
  ASSERT_EQ(run_statements("A$=\"00000020\" \\ R=2 \\ KADD K$,P$,A$,R \\ A$=\"00000030\" \\ R=3 \\ KADD K$,P$,A$,R"), 0);
  ASSERT_EQ(run_statements("A$=\"00000099\" \\ KFIND K$,P$,A$,R"), 0);
  EXPECT_EQ(number("R"), 0);
  EXPECT_EQ(text("A$"), k8(30));
}

TEST_F(KeyedStatements, KeySettingsAreReadOncePerJob) {
  open_key_file('I', 5000);
  put("K$", descriptor(kChan, 0, 0, "CUSTKEY"));
  ASSERT_EQ(run_statements("A$=\"00000020\" \\ R=2 \\ KADD K$,P$,A$,R"), 0);
  // Changed after the job's first key operation: no effect.
  setenv("BBHIGHKEY", "Y", 1);
  setenv("BBPATCH", "8", 1);
  ASSERT_EQ(run_statements("A$=\"00000099\" \\ KFIND K$,P$,A$,R"), 0);
  EXPECT_EQ(number("R"), 0);
  EXPECT_EQ(text("A$"), std::string(8, '\xFF'));
  EXPECT_EQ(key_settings().check, 1);
  EXPECT_FALSE(key_settings().highkey);
  unsetenv("BBPATCH");
  // A new job reads them again.
  files_state_reset();
  EXPECT_TRUE(key_settings().highkey);
}

TEST_F(KeyedStatements, IndexNumberOfAMultiIndexFile) {
  const std::string path = dir_.file("multi");
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  unsigned char buffer[2048] = {};
  ASSERT_EQ(IB_IndexCreate(fd, 3, 512, 4, buffer), 0);
  ASSERT_EQ(IB_IndexInit(fd, 2, 8, 0, buffer), 0);
  uCCB[kChan].kind = 0;
  uCCB[kChan].fd = uCClog(kChan, fd);
  put("K$", descriptor(kChan, 2, 0, "MULTI"));
  ASSERT_EQ(run_statements("A$=\"00000042\" \\ R=42 \\ KADD K$,P$,A$,R"), 0);
  KeyIndex second(fd, 1024, 8);
  EXPECT_EQ(second.find(k8(42)).value, 42);
}

// The lock table as the operation sees it, between its lock and its work.
std::vector<LOCKREC> g_seen;
TableArea* g_area = nullptr;

TEST_F(KeyedStatements, AutomaticLockOnlyWhenAsked) {
  open_key_file('I', 5000);
  g_area = &area_;
  set_key_operation_probe([] {
    for (int k = 0; k < TableSizes{}.locks; ++k)
      if (LOCKREC r = g_area->lock(0, k); r.in_use) g_seen.push_back(r);
  });
  const struct {
    int no_lock;
    const char* line;
    int held;  // entries the probe sees
  } cases[] = {
      {0, "A$=\"00000001\" \\ R=1 \\ KADD K$,P$,A$,R", 1},
      {0, "A$=\"00000002\" \\ R=2 \\ KADD K$,P$,A$,R", 1},
      {0, "A$=\"00000001\" \\ KFIND K$,P$,A$,R", 1},
      // Steps inside the leaf copy of the position block read no file; a
      // step before its first entry does.
      {0, "KNEXT K$,P$,A$,R", 0},
      {0, "KPREV K$,P$,A$,R", 0},
      {0, "KPREV K$,P$,A$,R", 1},
      {1, "A$=\"00000001\" \\ KFIND K$,P$,A$,R", 0},
      {1, "A$=\"00000002\" \\ R=2 \\ KADD K$,P$,A$,R", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    g_seen.clear();
    put("K$", descriptor(kChan, 0, c.no_lock, "CUSTKEY"));
    ASSERT_EQ(run_statements(c.line), 0);
    ASSERT_EQ(static_cast<int>(g_seen.size()), c.held);
    if (c.held) {
      EXPECT_EQ(g_seen[0].id, kKeyLockId);
      EXPECT_EQ(g_seen[0].first, 0u);
      EXPECT_EQ(g_seen[0].last, 511u);
      EXPECT_EQ(std::string(g_seen[0].name, 7), "CUSTKEY");
    }
    EXPECT_EQ(area_.locks_of(0), 0);
  }
}

TEST_F(KeyedStatements, ResizeGrowsThePositionBlock) {
  open_key_file('I', 5000);
  put("K$", descriptor(kChan, 0, 0, "CUSTKEY"));
  ASSERT_EQ(run_statements("DIM Q$(600)"), 0);
  setenv("BB2048", "RESIZE", 1);
  ASSERT_EQ(run_statements("A$=\"00000005\" \\ R=5 \\ KADD K$,Q$,A$,R \\ KFIND K$,Q$,A$,R"), 0);
  EXPECT_EQ(number("R"), 5);
  const int v = uSSTfind("Q$");
  EXPECT_EQ(uSSTclen(v), 2592u);
  EXPECT_EQ(uSSTmlen(v), 2592u);
}

}  // namespace
