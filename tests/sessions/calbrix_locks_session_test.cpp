// Calbrix record locks between two real jobs with BBSLOCK=Y: the byte range
// the system shows for a locked record, another job's read refused as the
// #ERRJMP switch says, and the reads that go on (READLOCK, after SUNLOCK,
// after the holder is killed); the holder's own reads never conflict.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>

#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/prompt_job.h"

using qrt_test::PromptJob;

namespace {

const qrt_test::SessionEnv kLocking = {{"BBEXTENSION", "CLBX"}, {"BBEXTMESS", "N"}, {"BBSLOCK", "Y"}};

struct Lock {
  std::string type;
  long pid;
  long long start, end;
};

std::ostream& operator<<(std::ostream& os, const std::vector<Lock>& locks) {
  for (const Lock& l : locks) os << l.type << " " << l.pid << " " << l.start << "-" << l.end << "\n";
  return os;
}

// The POSIX locks the system holds on the file at path, as lslocks shows
// them.
std::vector<Lock> locks_on(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  std::ifstream in("/proc/locks");
  std::vector<Lock> found;
  for (std::string line; std::getline(in, line);) {
    if (line.find("->") != std::string::npos) continue;
    std::istringstream s(line);
    std::string n, kind, mode, type, dev, end;
    long pid = 0;
    long long start = 0;
    s >> n >> kind >> mode >> type >> pid >> dev >> start >> end;
    if (kind != "POSIX") continue;
    unsigned maj = 0, min = 0;
    unsigned long long inode = 0;
    if (std::sscanf(dev.c_str(), "%x:%x:%llu", &maj, &min, &inode) != 3) continue;
    if (inode != st.st_ino || maj != major(st.st_dev) || min != minor(st.st_dev)) continue;
    const Lock l{type, pid, start, end == "EOF" ? -1 : std::stoll(end)};
    // The table changes while it is read (other processes lock other
    // files), which can show an entry twice.
    bool seen = false;
    for (const Lock& f : found)
      seen = seen || (f.type == l.type && f.pid == l.pid && f.start == l.start && f.end == l.end);
    if (!seen) found.push_back(l);
  }
  return found;
}

class CalbrixLocks : public ::testing::Test {
 protected:
  PromptJob a{kLocking};
  PromptJob b{kLocking};
  std::string data;
  void SetUp() override {
    ASSERT_TRUE(a.ok()) << a.raw();
    ASSERT_TRUE(b.ok()) << b.raw();
    data = (a.dir() / "DATA").string();
    for (const char* l : {"DIM F$(80)", "CREATE \"DATA\", F$, \"D\", 64, 10", "OPEN FILE(1,5),\"DATA\""})
      ASSERT_EQ(a.type(l), "") << l;
    for (const std::string& l : {std::string("#ERR=0"), std::string("DIM A$(64)"),
                                 "OPEN FILE(1,5),\"!" + data + "\""})
      ASSERT_EQ(b.type(l), "") << l;
  }
  // B's read of record 5 with #ERRJMP off: the code it stores, 0 none (a
  // line that failed before is cleared first).
  std::string b_stores() { return b.type("\x15#ERRJMP 0 \\ RREAD 1, 5, A$ \\ PRINT #ERR \\ #ERRJMP 1"); }
};

TEST_F(CalbrixLocks, ALockedRecordRefusesAnotherJobsRead) {
  ASSERT_EQ(a.type("SLOCK 1, 5"), "");
  // A read lock of one record at the record's place, held by A.
  const std::vector<Lock> held = locks_on(data);
  ASSERT_EQ(held.size(), 1u) << held;
  EXPECT_EQ(held[0].type, "READ");
  EXPECT_EQ(held[0].pid, a.session().pid());
  EXPECT_EQ(held[0].start, 512 + 4 * 64);
  EXPECT_EQ(held[0].end, 512 + 5 * 64 - 1);
  // #ERRJMP on: Calbrix error 30 raised as -157; off: 30 stored.
  EXPECT_EQ(b.type("RREAD 1, 5, A$"), "\nRecord locked by another job\n\n");
  EXPECT_EQ(b.type("\x15PRINT SYS(7)"), "-157 \n");
  EXPECT_EQ(b_stores(), " 30 \n");
  // B's own lock of the record is refused at once, never waited for.
  EXPECT_EQ(b.type("\x15SLOCK 1, 5"), "\nRecord locked by another job\n\n");
  // Records beside it, and A's own reads, go on.
  EXPECT_EQ(b.type("\x15RREAD 1, 4, A$ \\ RREAD 1, 6, A$"), "");
  EXPECT_EQ(a.type("DIM A$(64) \\ RREAD 1, 5, A$"), "");
  // With READLOCK on the read neither tests nor locks.
  EXPECT_EQ(b.type("READLOCK 1, ON \\ RREAD 1, 5, A$ \\ READLOCK 1, OFF"), "");
  EXPECT_EQ(locks_on(data).size(), 1u) << locks_on(data);
  // After SUNLOCK the read goes on.
  ASSERT_EQ(a.type("SUNLOCK 1, 5"), "");
  EXPECT_TRUE(locks_on(data).empty());
  EXPECT_EQ(b_stores(), " 0 \n");
}

TEST_F(CalbrixLocks, AKilledHoldersLocksGo) {
  ASSERT_EQ(a.type("SLOCK 1, 5, 2"), "");
  const std::vector<Lock> held = locks_on(data);
  ASSERT_EQ(held.size(), 1u) << held;
  EXPECT_EQ(held[0].end - held[0].start + 1, 2 * 64);
  EXPECT_EQ(b_stores(), " 30 \n");
  a.session().signal(SIGKILL);
  EXPECT_EQ(a.session().wait_exit(), 128 + SIGKILL);
  EXPECT_TRUE(locks_on(data).empty());
  EXPECT_EQ(b_stores(), " 0 \n");
}

TEST_F(CalbrixLocks, SunlockWithoutArgumentsFreesEveryDataChannel) {
  ASSERT_EQ(a.type("CREATE \"MORE\", F$, \"D\", 32, 10 \\ OPEN FILE(2,5),\"MORE\""), "");
  const std::string more = (a.dir() / "MORE").string();
  ASSERT_EQ(a.type("SLOCK 1, 5 \\ SLOCK 1, 8, 2 \\ SLOCK 2, 3"), "");
  ASSERT_EQ(locks_on(data).size(), 2u) << locks_on(data);
  ASSERT_EQ(locks_on(more).size(), 1u) << locks_on(more);
  ASSERT_EQ(a.type("SUNLOCK"), "");
  EXPECT_TRUE(locks_on(data).empty()) << locks_on(data);
  EXPECT_TRUE(locks_on(more).empty()) << locks_on(more);
  EXPECT_EQ(b_stores(), " 0 \n");
}

TEST_F(CalbrixLocks, OutOfRangeAndKeyChannels) {
  // Record 0 only stores 30, also with #ERRJMP on.
  EXPECT_EQ(a.type("#ERR=0 \\ SLOCK 1, 0 \\ PRINT #ERR"), " 30 \n");
  EXPECT_TRUE(locks_on(data).empty());
  // A key channel: nothing at all.
  ASSERT_EQ(a.type("CREATE \"KEYS\", F$, \"I\", 8, 20 \\ OPEN FILE(2,5),\"KEYS\" \\ SLOCK 2, 1"), "");
  EXPECT_TRUE(locks_on((a.dir() / "KEYS").string()).empty());
}

// Channel 16 is the terminal here, never a data file: SLOCK on it is the
// text channel's error 13, while SUNLOCK, with or without naming it, passes
// it by and leaves the other channels' unlocking as it is.
TEST_F(CalbrixLocks, SunlockPassesChannelSixteenBy) {
  EXPECT_EQ(a.type("#ERRJMP 0 \\ #ERR=0 \\ SLOCK 16, 5 \\ PRINT #ERR \\ #ERRJMP 1"), " 13 \n");
  ASSERT_EQ(a.type("SLOCK 1, 5"), "");
  for (const char* line : {"SUNLOCK 16", "SUNLOCK 16, 5", "SUNLOCK 16, 5, 3"}) {
    EXPECT_EQ(a.type(std::string("\x15") + line), "") << line;
    EXPECT_EQ(locks_on(data).size(), 1u) << line;
  }
  ASSERT_EQ(a.type("\x15SUNLOCK"), "");
  EXPECT_TRUE(locks_on(data).empty()) << locks_on(data);
  EXPECT_EQ(a.type("PRINT 16"), " 16 \n");
}

// With more channels open than BBPHYSCHAN lets keep descriptors, the pool
// closes the least used; BBDEACTIVATE=S keeps a channel whose file holds
// this job's locks (closing any descriptor of the file would drop them),
// otherwise the lock goes with the descriptor.
TEST(CalbrixLockedChannels, TheDescriptorPoolKeepsLockedFilesWithDeactivateS) {
  for (const bool keep : {true, false}) {
    qrt_test::SessionEnv env = kLocking;
    env.emplace_back("BBPHYSCHAN", "10");
    if (keep) env.emplace_back("BBDEACTIVATE", "S");
    PromptJob a{env};
    ASSERT_TRUE(a.ok()) << a.raw();
    for (const char* l : {"DIM F$(80)", "CREATE \"DATA\", F$, \"D\", 64, 10", "OPEN FILE(0,5),\"DATA\"", "SLOCK 0, 5"})
      ASSERT_EQ(a.type(l), "") << l;
    const std::string data = (a.dir() / "DATA").string();
    ASSERT_EQ(locks_on(data).size(), 1u);
    for (int c = 1; c <= 10; ++c) {
      const std::string n = std::to_string(c);
      ASSERT_EQ(a.type("OPEN FILE(" + n + ",0),\"F" + n + "\""), "") << c;
    }
    EXPECT_EQ(locks_on(data).size(), keep ? 1u : 0u) << (keep ? "BBDEACTIVATE=S" : "BBDEACTIVATE unset");
  }
}

}  // namespace
