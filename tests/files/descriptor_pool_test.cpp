// The host descriptor pool: parking the least recently used plain file and
// reopening it where it was, the channels that are never parked, and the
// recovery of a terminal channel whose write failed with an I/O error.
#include "files/descriptor_pool.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/job_state.h"
#include "files/channels.h"
#include "files/files_hooks.h"
#include "files/print_buffer.h"
#include "files/open_file.h"
#include "support/channel_job.h"
#include "support/fresh_job.h"
#include "support/raised_error.h"
#include "support/scratch_files.h"

namespace {

using qrt_test::error_of;
using qrt_test::read_file;

// Descriptors this process has open.
int open_descriptors() {
  DIR* d = opendir("/proc/self/fd");
  if (!d) return -1;
  int n = 0;
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') ++n;
  closedir(d);
  return n - 1;  // the directory's own
}

class PoolTest : public qrt_test::FreshJob {
 protected:
  void SetUp() override {
    FreshJob::SetUp();
    setenv("BBTERM", (std::string(QRT_SOURCE_DIR) + "/share/demo/ansi.tdf").c_str(), 1);
    setenv("BBPHYSCHAN", "10", 1);
    uIOinit();
  }
  void TearDown() override {
    set_channel_host_write(nullptr);
    uCLOSEall();
    uCCcleanup();
    FreshJob::TearDown();
  }
  // Opens host path on chan in mode as OPEN does: a free entry first, then
  // the descriptor entered; terminals and FIFOs are flagged.
  void open_channel(int chan, const std::string& path, int mode, int flags = O_RDWR | O_CREAT) {
    uCCcheck();
    int fd = open(path.c_str(), flags | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path << ": " << std::strerror(errno);
    CCB& c = uCCB[chan];
    c.kind = mode;
    std::snprintf(c.name, sizeof c.name, "!%s", path.c_str());
    struct stat st {};
    fstat(fd, &st);
    c.flags = isatty(fd) ? kCcbTerminal : S_ISFIFO(st.st_mode) ? kCcbPipe : 0;
    c.fd = uCClog(chan, fd);
  }
  // WRITE FILE's way to a channel: activate, then the channel write.
  void write_channel(int chan, const std::string& text) {
    int fd = uCCactivate(chan);
    channel_write(&fd, text.data(), text.size());
  }
  std::string read_channel(int chan, std::size_t n) {
    std::string s(n, '\0');
    ssize_t r = read(uCCactivate(chan), s.data(), n);
    s.resize(r > 0 ? static_cast<std::size_t>(r) : 0);
    return s;
  }
  bool in_ring(int chan) { return uCCfind(chan) >= 0; }
  qrt_test::TempDir dir;
};

// Descriptors this process could still open: a probe that opens them all.
int descriptors_a_probe_opens() {
  std::vector<int> held;
  for (int d; (d = fcntl(0, F_DUPFD_CLOEXEC, 0)) >= 0;) held.push_back(d);
  for (int d : held) close(d);
  return static_cast<int>(held.size());
}

// The ring holds what the descriptor limit leaves, less the six kept back,
// and no more than BBPHYSCHAN; it opens nothing to learn that.
TEST_F(PoolTest, TheRingIsWhatTheDescriptorLimitLeavesLessSixKeptBack) {
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
  const int open_now = open_descriptors();
  ASSERT_GT(open_now, 0);
  for (int left : {10, 12, 16, 40}) {
    rlimit low = old;
    low.rlim_cur = static_cast<rlim_t>(open_now + left);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    uCCinit();
    const int ring = pool_ring_size();
    const int probe = descriptors_a_probe_opens();
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old), 0);
    EXPECT_EQ(ring, std::min(probe, 10 + 6) - 6) << left;
    EXPECT_EQ(open_descriptors(), open_now) << left;
  }
}

TEST_F(PoolTest, ElevenFilesInTenDescriptors) {
  ASSERT_EQ(pool_ring_size(), 10);
  int fixed = open_descriptors();
  for (int c = 0; c <= 10; ++c) {
    open_channel(c, dir.file("F" + std::to_string(c)), 0);
    write_channel(c, "file " + std::to_string(c));
    EXPECT_LE(open_descriptors(), fixed + 10) << c;
  }
  // Channel 0 was the least recently used: parked at its position, still open.
  EXPECT_FALSE(in_ring(0));
  EXPECT_NE(uCCB[0].fd, -1);
  EXPECT_EQ(uCCB[0].saved_pos, 6);
  ASSERT_EQ(uLseek(1, 2, SEEK_SET), 2);
  for (int c = 1; c <= 10; ++c) EXPECT_TRUE(in_ring(c)) << c;

  // Reading channel 0 reopens it where it was, parking channel 1 now.
  uLseek(10, 0, SEEK_SET);
  write_channel(10, "X");
  int fd0 = uCCactivate(0);
  EXPECT_EQ(uLseek(0, 0, SEEK_CUR), 6);
  EXPECT_EQ(uCCB[0].saved_pos, -1);
  EXPECT_EQ(fd0, uCCB[0].fd);
  EXPECT_FALSE(in_ring(1));
  uLseek(0, 5, SEEK_SET);
  EXPECT_EQ(read_channel(0, 10), "0");
  // Channel 1 comes back at the position it had been moved to.
  EXPECT_EQ(read_channel(1, 10), "le 1");
  EXPECT_EQ(read_file(dir.file("F10")), "Xile 10");
  EXPECT_LE(open_descriptors(), fixed + 10);
  EXPECT_EQ(uGetLastChan(), 1);
}

TEST_F(PoolTest, ReopenKeepsTheAccessOfTheMode) {
  struct Case {
    int kind;
    int access;  // O_ACCMODE and O_APPEND bits of the reopened descriptor
  } cases[] = {{0, O_RDWR},           {1, O_WRONLY},           {2, O_WRONLY | O_APPEND}, {3, O_RDONLY},
               {4, O_RDONLY},         {5, O_RDWR},             {9, O_RDWR},              {7, O_RDONLY},
               {8, O_RDONLY},         {6, O_RDWR}};
  for (const Case& c : cases) {
    open_channel(3, dir.file("M"), c.kind);
    uCCshutdown();
    ASSERT_FALSE(in_ring(3));
    int fd = uCCactivate(3);
    EXPECT_EQ(fcntl(fd, F_GETFL) & (O_ACCMODE | O_APPEND), c.access) << "kind " << c.kind;
    uCCclose(3);
    uCCB[3].fd = -1;
  }
}

// A parked channel reopens by its name: a host name after "!", a canonical
// name under the job's root, a spool name without its printer part.
TEST_F(PoolTest, ReopenFindsTheFileByTheChannelName) {
  glob_set_text(kGlobRootAt, kGlobRootMax, dir.path.c_str());
  std::filesystem::create_directory(dir.file("SUB"));
  struct Case {
    std::string name;
    std::string file;
  } cases[] = {{"!" + dir.file("LPTspool") + " 'LP'", "LPTspool"},
               {":SUB:CUST", "SUB/CUST"},
               {"!" + dir.file("HOST"), "HOST"}};
  for (const Case& c : cases) {
    open_channel(4, dir.file(c.file), 1);
    std::snprintf(uCCB[4].name, sizeof uCCB[4].name, "%s", c.name.c_str());
    uCCshutdown();
    write_channel(4, "X");
    EXPECT_EQ(read_file(dir.file(c.file)), "X") << c.name;
    uCCclose(4);
    uCCB[4].fd = -1;
  }
  glob_set_text(kGlobRootAt, kGlobRootMax, "");
}

// Another process appends to the file while the channel is parked: the
// channel's next write goes after it, nothing is overwritten.
TEST_F(PoolTest, ParkedAppendChannelAppendsAfterAnotherProcess) {
  std::string path = dir.file("LOG");
  open_channel(2, path, 2, O_WRONLY | O_APPEND | O_CREAT);
  write_channel(2, "first.");
  uCCshutdown();
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(path.c_str(), O_WRONLY | O_APPEND);
    _exit(fd >= 0 && write(fd, "other.", 6) == 6 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_EQ(status, 0);
  write_channel(2, "mine.");
  EXPECT_EQ(read_file(path), "first.other.mine.");
}

TEST_F(PoolTest, ParkedFileRenamedAwayCannotBeReopened) {
  open_channel(5, dir.file("GONE"), 0);
  uCCshutdown();
  ASSERT_EQ(rename(dir.file("GONE").c_str(), dir.file("ELSEWHERE").c_str()), 0);
  EXPECT_EQ(error_of([&] { uCCactivate(5); }), 9134);
  EXPECT_NE(uCCB[5].fd, -1);  // still open: a CLOSE is what ends it
}

TEST_F(PoolTest, ActivationOutsideThePool) {
  EXPECT_EQ(uCCactivate(MAX_CHAN), -1);
  EXPECT_EQ(uCCactivate(-1), -1);
  EXPECT_EQ(uCCactivate(7), -1);  // closed
  EXPECT_EQ(uCCfree(), pool_head());
  EXPECT_EQ(error_of([] { uCCactivate(kTermChan); }), 9134);
}

// FIFOs, terminals and printers are never parked: a ring full of them has
// no room for another channel.
TEST_F(PoolTest, RingOfUnparkableChannelsIsFull) {
  struct Case {
    const char* name;
    int printers;  // entries that hold printer channels rather than FIFOs
  } cases[] = {{"ten FIFOs", 0}, {"FIFOs and printers", 4}};
  for (const Case& k : cases) {
    for (int c = 0; c < 10; ++c) {
      std::string path = dir.file("P" + std::to_string(c));
      if (c < k.printers) {
        open_channel(c, path, kKindSpooledPrinter + 1);
      } else {
        mkfifo(path.c_str(), 0600);
        open_channel(c, path, 0, O_RDWR);
      }
    }
    EXPECT_EQ(error_of([] { uCCcheck(); }), 9137) << k.name;
    // One plain file among them is parked in their place.
    uCCclose(9);
    uCCB[9].fd = -1;
    open_channel(9, dir.file("PLAIN"), 0);
    EXPECT_EQ(error_of([&] { open_channel(11, dir.file("NEXT"), 0); }), 0) << k.name;
    EXPECT_FALSE(in_ring(9)) << k.name;
    uCLOSEall();
    for (int c = 0; c < 10; ++c) unlink(dir.file("P" + std::to_string(c)).c_str());
  }
}

// The Calbrix layer may keep a channel's descriptor: plain files it holds
// are not parked either.
TEST_F(PoolTest, ChannelsTheCalbrixLayerHoldsAreNotParked) {
  FilesHooks& h = files_hooks();
  auto was = h.CanDeactivateChan;
  h.CanDeactivateChan = [](int chan) { return chan == 4 ? 1 : 0; };
  for (int c = 0; c < 10; ++c) open_channel(c, dir.file("F" + std::to_string(c)), 0);
  open_channel(10, dir.file("F10"), 0);
  EXPECT_FALSE(in_ring(4));
  EXPECT_EQ(error_of([&] { open_channel(11, dir.file("F11"), 0); }), 9137);
  h.CanDeactivateChan = was;
}

// The passed-over entries count as more recently used than the old head:
// the next park takes the plain file behind them, not one of them again.
TEST_F(PoolTest, ParkingPassesOverTheUnparkable) {
  mkfifo(dir.file("FIFO").c_str(), 0600);
  open_channel(0, dir.file("FIFO"), 0, O_RDWR);
  for (int c = 1; c < 10; ++c) open_channel(c, dir.file("F" + std::to_string(c)), 0);
  open_channel(10, dir.file("F10"), 0);
  EXPECT_FALSE(in_ring(1));
  EXPECT_EQ(pool_entry(pool_entry(pool_head()).prev).channel, 2);  // the tail
  open_channel(11, dir.file("F11"), 0);
  EXPECT_FALSE(in_ring(2));
  EXPECT_TRUE(in_ring(0));
}

// Parking writes the parked channel's print buffer first; the channel that
// was activated stays the last one used.
TEST_F(PoolTest, ParkingWritesThePrintBufferOfTheParkedChannel) {
  open_channel(12, dir.file("F12"), 0);
  uCCshutdown();
  open_channel(8, dir.file("BUF"), 0);
  for (int c : {0, 1, 2, 3, 4, 5, 6, 7, 9}) open_channel(c, dir.file("F" + std::to_string(c)), 0);
  uTEXT_ch(8, 'Y');
  uCCactivate(12);
  EXPECT_FALSE(in_ring(8));
  EXPECT_EQ(read_file(dir.file("BUF")), "Y");
  EXPECT_EQ(uGetLastChan(), 12);
}

// Write hook: the first write to the pty's first descriptor writes 3 bytes,
// the next fails with EIO, as a line that drops does.
int failing_fd = -1;
int calls_on_failing = 0;
ssize_t drop_after_three(int fd, const void* data, std::size_t n) {
  if (fd == failing_fd) {
    if (calls_on_failing++ == 0) return write(fd, data, n < 3 ? n : 3);
    errno = EIO;
    return -1;
  }
  return write(fd, data, n);
}

TEST_F(PoolTest, TerminalWriteFailingWithEioIsReopenedAndFinished) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  std::string slave = ptsname(master);
  open_channel(6, slave, 0, O_RDWR | O_NOCTTY);
  ASSERT_EQ(uCCB[6].flags & kCcbTerminal, kCcbTerminal);
  int old = uCCB[6].fd;
  failing_fd = old;
  calls_on_failing = 0;
  set_channel_host_write(drop_after_three);

  write_channel(6, "HELLOWORLD");
  EXPECT_NE(uCCB[6].fd, old);
  EXPECT_EQ(pool_entry(uCCfind(6)).fd, uCCB[6].fd);
  EXPECT_EQ(fcntl(old, F_GETFD), -1);  // the failed descriptor is closed
  char got[32] = {};
  std::string all;
  while (all.size() < 10) {
    ssize_t r = read(master, got, sizeof got);
    if (r <= 0) break;
    all.append(got, static_cast<std::size_t>(r));
  }
  EXPECT_EQ(all, "HELLOWORLD");
  close(master);
}

TEST_F(PoolTest, EioOnAPlainFileIsAWriteFailure) {
  // The error report the failure writes goes to a scratch directory.
  const qrt_test::TempDir reports;
  const qrt_test::InDirectory in_reports(reports.path);
  open_channel(3, dir.file("PLAIN"), 0);
  failing_fd = uCCB[3].fd;
  calls_on_failing = 1;
  set_channel_host_write(drop_after_three);
  EXPECT_EQ(error_of([&] { write_channel(3, "abc"); }), 9138);
}

TEST_F(PoolTest, GetFdWritesThePrintBufferAndReopens) {
  open_channel(8, dir.file("BUF"), 0);
  uCCshutdown();
  uTEXT_ch(8, 'Z');
  int fd = uGETfd(8);
  EXPECT_EQ(fd, uCCB[8].fd);
  EXPECT_TRUE(in_ring(8));
  EXPECT_EQ(read_file(dir.file("BUF")), "Z");
  EXPECT_EQ(uGETfd(9), -1);
}

// OPEN enters its channels in the pool: eleven files in ten descriptors,
// and ten FIFOs leave no room for an eleventh open.
class PoolOpenTest : public qrt_test::ChannelJob {
 protected:
  void SetUp() override {
    ChannelJob::SetUp();
    setenv("BBPHYSCHAN", "10", 1);
    uCCinit();
  }
};

TEST_F(PoolOpenTest, OpenedFilesShareTenDescriptors) {
  int fixed = open_descriptors();
  for (int c = 0; c <= 10; ++c) {
    ASSERT_EQ(uOPENF(("F" + std::to_string(c)).c_str(), c, 0), 0) << c;
    int fd = uGETfd(c);
    channel_write(&fd, "record", 6);
    EXPECT_LE(open_descriptors(), fixed + 10) << c;
  }
  EXPECT_EQ(uCCfind(0), -1);
  int fd = uGETfd(0);
  EXPECT_EQ(uLseek(0, 0, SEEK_CUR), 6);
  channel_write(&fd, "+", 1);
  EXPECT_EQ(read_file(in_data("F0")), "record+");
  EXPECT_LE(open_descriptors(), fixed + 10);
  uCLOSEall();
  EXPECT_EQ(open_descriptors(), fixed);
}

TEST_F(PoolOpenTest, TheEleventhOpenBesideTenFifosReports9137) {
  for (int c = 0; c < 10; ++c) {
    std::string name = "P" + std::to_string(c);
    ASSERT_EQ(mkfifo(in_data(name).c_str(), 0600), 0);
    ASSERT_EQ(uOPENF(name.c_str(), c, 0), 0) << c;
    EXPECT_EQ(uIsPipe(c), 1) << c;
  }
  EXPECT_EQ(error_of([] { uOPENF("PLAIN", 11, 0); }), 9137);
  EXPECT_EQ(uCCB[11].fd, -1);
}

// Too few descriptors for the run-time's own files and one channel.
TEST(PoolStart, SixDescriptorsOrFewerEndTheJob) {
  qrt_test::TempDir dir;
  EXPECT_EXIT(
      {
        if (chdir(dir.path.c_str()) != 0) _exit(2);
        setenv("BBPHYSCHAN", "0", 1);
        uCCinit();
        _exit(0);
      },
      ::testing::ExitedWithCode(1), "");
  std::string report;
  for (const auto& e : std::filesystem::directory_iterator(dir.path))
    if (e.path().filename().string().rfind("ABORT.", 0) == 0) report = read_file(e.path());
  EXPECT_NE(report.find("Q/RT Code = 9166"), std::string::npos) << report;
  unsetenv("BBPHYSCHAN");
}

}  // namespace
