// M47 queue files on a file of the test's own: the header and slots that
// appends and takes leave, the wrap of tail and head, the refusals, the
// damaged queues that are refused without a byte written, and the queues a
// process killed inside an operation leaves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "packages/m47/m47_queue.h"
#include "support/scratch_files.h"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr int kRec = 40;         // record length R, room for the 32-byte header
constexpr int64_t kStart = 100;  // the queue's first byte S

int64_t be(const Bytes& b, size_t at, int n) {
  int64_t v = (b[at] & 0x80) ? -1 : 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | b[at + static_cast<size_t>(i)];
  return v;
}

struct Head {
  int64_t magic, tail, head, count, capacity, sequence, wrap;
  bool operator==(const Head&) const = default;
};

class M47Queue : public ::testing::Test {
 protected:
  qrt_test::TempDir dir;
  int fd = -1;
  void SetUp() override {
    fd = ::open(dir.file("Q").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
  }
  void TearDown() override { ::close(fd); }
  Bytes file() const {
    const std::string s = qrt_test::read_file(dir.file("Q"));
    return Bytes(s.begin(), s.end());
  }
  Head header() const {
    const Bytes f = file();
    const size_t s = kStart;
    return {be(f, s, 2),      be(f, s + 2, 4),  be(f, s + 6, 4), be(f, s + 10, 4),
            be(f, s + 14, 4), be(f, s + 18, 2), be(f, s + 20, 2)};
  }
  // The first 4 bytes of slot n.
  int64_t slot_word(int n) const {
    const Bytes f = file();
    const size_t at = static_cast<size_t>(kStart + n * kRec);
    return at + 4 <= f.size() ? be(f, at, 4) : 0;
  }
  int enqueue(const std::string& text) {
    Bytes b(text.begin(), text.end());
    return M47_Enqueue(fd, kStart, b.data(), static_cast<int>(b.size()), kRec);
  }
  // The entry taken, its marker and sequence stripped ("" on a failure,
  // whose code goes to *status).
  std::string dequeue(int* status) {
    Bytes b(kRec, 0xEE);
    *status = M47_Dequeue(fd, kStart, b.data(), kRec, kRec);
    if (*status != 0) return "";
    std::string s(b.begin() + 4, b.end());
    return s.substr(0, s.find('\0'));
  }
  void poke(size_t at, std::initializer_list<unsigned char> bytes) {
    for (unsigned char c : bytes) {
      ASSERT_EQ(pwrite(fd, &c, 1, static_cast<off_t>(at)), 1);
      ++at;
    }
  }
};

TEST_F(M47Queue, FreshQueueTakesCMinusThreeEntriesAndEmptiesAgain) {
  ASSERT_EQ(M47_QInitRec0(fd, kStart, 5), 0);
  EXPECT_EQ(header(), (Head{-30, -1, -1, 0, 5, 0, 0}));
  EXPECT_EQ(M47_QCheck(fd, kStart, kRec), 0);
  ASSERT_EQ(enqueue("....one"), 0);
  ASSERT_EQ(enqueue("....two"), 0);
  EXPECT_EQ(header(), (Head{-30, 3, 2, 2, 5, 2, 0}));
  // The slots carry the marker and their sequence numbers.
  EXPECT_EQ(slot_word(2), (int64_t{0xFFE1} << 16 | 1) - (int64_t{1} << 32));
  EXPECT_EQ(slot_word(3), (int64_t{0xFFE1} << 16 | 2) - (int64_t{1} << 32));
  EXPECT_EQ(M47_QCheck(fd, kStart, kRec), 0);
  const Bytes before = file();
  EXPECT_EQ(enqueue("...three"), kQueueFull);
  EXPECT_EQ(file(), before);
  int st = 0;
  EXPECT_EQ(dequeue(&st), "one");
  EXPECT_EQ(st, 0);
  EXPECT_EQ(slot_word(2), 0);
  EXPECT_EQ(dequeue(&st), "two");
  EXPECT_EQ(header(), (Head{-30, -1, -1, 0, 5, 2, 0}));
  // Empty: 114 and the header as it was.
  const Bytes empty = file();
  EXPECT_EQ(dequeue(&st), "");
  EXPECT_EQ(st, kQueueEmpty);
  EXPECT_EQ(file(), empty);
  // The next append starts at slot 2 again.
  ASSERT_EQ(enqueue("....four"), 0);
  EXPECT_EQ(header(), (Head{-30, 2, 2, 1, 5, 3, 0}));
}

TEST_F(M47Queue, TailAndHeadWrapToTheFirstSlot) {
  ASSERT_EQ(M47_QInitRec0(fd, kStart, 6), 0);
  int st = 0;
  for (const char* e : {"....a", "....b", "....c"}) ASSERT_EQ(enqueue(e), 0) << e;
  EXPECT_EQ(dequeue(&st), "a");
  EXPECT_EQ(dequeue(&st), "b");
  ASSERT_EQ(enqueue("....d"), 0);  // slot 5, the last
  ASSERT_EQ(enqueue("....e"), 0);  // wraps to slot 2
  EXPECT_EQ(header(), (Head{-30, 2, 4, 3, 6, 5, 1}));
  // The record after the last slot is slot 2 for the check.
  EXPECT_EQ(M47_QCheck(fd, kStart, kRec), 0);
  EXPECT_EQ(dequeue(&st), "c");
  EXPECT_EQ(dequeue(&st), "d");
  // Taking past the last slot wraps the head and clears wrap.
  EXPECT_EQ(header(), (Head{-30, 2, 2, 1, 6, 5, 0}));
  EXPECT_EQ(dequeue(&st), "e");
}

TEST_F(M47Queue, CheckWithTailAtTheLastSlotReadsSlotTwo) {
  ASSERT_EQ(M47_QInitRec0(fd, kStart, 6), 0);
  int st = 0;
  for (const char* e : {"....a", "....b", "....c"}) ASSERT_EQ(enqueue(e), 0) << e;
  EXPECT_EQ(dequeue(&st), "a");
  ASSERT_EQ(enqueue("....d"), 0);
  ASSERT_EQ(header().tail, 5);
  EXPECT_EQ(M47_QCheck(fd, kStart, kRec), 0);
  // Slot 2 holding neither a free word nor the marker (and never record 6,
  // past the queue) makes it damaged.
  poke(static_cast<size_t>(kStart + 2 * kRec), {0x12, 0x34, 0, 9});
  EXPECT_EQ(M47_QCheck(fd, kStart, kRec), kQueueDamaged);
}

TEST_F(M47Queue, LengthsAndSequenceWrap) {
  ASSERT_EQ(M47_QInitRec0(fd, kStart, 5), 0);
  const Bytes before = file();
  EXPECT_EQ(enqueue("...."), kQueueBadLength);
  EXPECT_EQ(enqueue(std::string(kRec + 1, 'x')), kQueueBadLength);
  Bytes small(kRec - 1);
  EXPECT_EQ(M47_Dequeue(fd, kStart, small.data(), kRec - 1, kRec), kQueueBadLength);
  EXPECT_EQ(file(), before);
  // A record of exactly R bytes fills its slot.
  ASSERT_EQ(enqueue("...." + std::string(kRec - 4, 'R')), 0);
  int st = 0;
  EXPECT_EQ(dequeue(&st), std::string(kRec - 4, 'R'));
  // The 16-bit sequence: after 32767 comes -32768.
  poke(static_cast<size_t>(kStart + 18), {0x7F, 0xFF});
  ASSERT_EQ(enqueue("....s"), 0);
  EXPECT_EQ(header().sequence, -32768);
  EXPECT_EQ(M47_QCheck(fd, kStart, kRec), 0);
}

TEST_F(M47Queue, DamagedQueuesAreRefusedWithNothingWritten) {
  ASSERT_EQ(M47_QInitRec0(fd, kStart, 6), 0);
  ASSERT_EQ(enqueue("....a"), 0);
  const struct {
    const char* what;
    size_t at;
    std::vector<unsigned char> bytes;
  } cases[] = {
      {"magic", kStart, {0xFF, 0xE3}},
      {"count against head and tail", kStart + 10, {0, 0, 0, 3}},
      {"head outside the ring", kStart + 6, {0, 0, 0, 9}},
      {"wrap neither 0 nor 1", kStart + 20, {0, 2}},
      // The slot an append takes holds neither a free word nor the marker.
      {"next slot taken", static_cast<size_t>(kStart + 3 * kRec), {0x12, 0x34, 0, 1}},
      // The guard record before a head at slot 2 is written.
      {"guard written", static_cast<size_t>(kStart + 1 * kRec), {0xFF, 0xE1, 0, 1}},
      // The slot a take reads has no marker.
      {"oldest slot without marker", static_cast<size_t>(kStart + 2 * kRec), {0, 0, 0, 7}},
  };
  const Bytes good = file();
  for (const auto& c : cases) {
    ASSERT_EQ(pwrite(fd, good.data(), good.size(), 0), static_cast<ssize_t>(good.size()));
    for (size_t i = 0; i < c.bytes.size(); ++i) poke(c.at + i, {c.bytes[i]});
    const Bytes damaged = file();
    EXPECT_EQ(M47_QCheck(fd, kStart, kRec), kQueueDamaged) << c.what;
    int st = 0;
    const std::string what = c.what;
    const bool take_fails = what != "next slot taken" && what != "guard written";
    const bool add_fails = what != "oldest slot without marker" && what != "guard written";
    if (add_fails) {
      EXPECT_EQ(enqueue("....b"), kQueueDamaged) << c.what;
    }
    if (take_fails) {
      (void)dequeue(&st);
      EXPECT_EQ(st, kQueueDamaged) << c.what;
    }
    EXPECT_EQ(file(), damaged) << c.what;
  }
}

// Runs op in a child process that this one traces and kills with SIGKILL
// as it enters its n-th write system call, which is then never made. 1 when
// the kill came, 0 when op made fewer writes and the child ended, -1 when
// the child cannot be traced here.
int kill_at_write(int n, const std::function<void()>& op) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(3);
    ::raise(SIGSTOP);
    op();
    ::_exit(0);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return -1;
  ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  int writes = 0;
  bool entering = false;  // syscall stops alternate between entry and exit
  for (;;) {
    if (::ptrace(PTRACE_SYSCALL, pid, nullptr, nullptr) != 0 || ::waitpid(pid, &status, 0) != pid) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    if (WIFEXITED(status) || WIFSIGNALED(status)) return 0;
    if (!WIFSTOPPED(status) || WSTOPSIG(status) != (SIGTRAP | 0x80)) continue;
    entering = !entering;
    if (!entering) continue;
    user_regs_struct regs{};
    ::ptrace(PTRACE_GETREGS, pid, nullptr, &regs);
    const auto call = static_cast<long>(regs.orig_rax);
    if ((call == SYS_pwrite64 || call == SYS_write || call == SYS_pwritev) && ++writes == n) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return 1;
    }
  }
}

// Each append and take killed before each of its writes, on a queue of
// C = 6 (at most 3 entries) brought into a state by appends (+) and takes
// (-): the queue is whole afterwards, holds the entries of before or of
// after the operation, never an entry counted that was not written, and
// fills and empties again without an 81.
TEST_F(M47Queue, AKillAtAnyWriteLeavesAWholeQueue) {
  const struct {
    const char* state;
    const char* steps;
  } states[] = {
      {"empty", ""},
      {"one entry", "+"},
      {"tail at the last slot", "+++--+"},
      {"wrapped, head at the last slot", "+++--+-+"},
      {"full", "+++"},
  };
  int killed = 0;
  for (const auto& st : states) {
    for (const bool append : {true, false}) {
      for (int n = 1;; ++n) {
        const std::string where = std::string(st.state) + (append ? ", append" : ", take") + ", write " +
                                  std::to_string(n);
        ASSERT_EQ(ftruncate(fd, 0), 0);
        ASSERT_EQ(M47_QInitRec0(fd, kStart, 6), 0);
        std::deque<std::string> before;
        int made = 0;
        for (const char* c = st.steps; *c; ++c) {
          int status = 0;
          if (*c == '+') {
            before.push_back("e" + std::to_string(++made));
            ASSERT_EQ(enqueue("...." + before.back()), 0) << where;
          } else {
            ASSERT_EQ(dequeue(&status), before.front()) << where;
            before.pop_front();
          }
        }
        std::deque<std::string> after = before;
        if (append && after.size() < 3) after.push_back("new");
        if (!append && !after.empty()) after.pop_front();
        const int r = kill_at_write(n, [&] {
          if (append) {
            (void)enqueue("....new");
          } else {
            int status = 0;
            (void)dequeue(&status);
          }
        });
        if (r < 0) GTEST_SKIP() << "a child process cannot be traced here";
        killed += r;
        EXPECT_EQ(M47_QCheck(fd, kStart, kRec), 0) << where;
        std::deque<std::string> held;
        for (int status = 0;;) {
          const std::string e = dequeue(&status);
          if (status != 0) {
            EXPECT_EQ(status, kQueueEmpty) << where;
            break;
          }
          held.push_back(e);
        }
        EXPECT_TRUE(held == before || held == after) << where << ": " << held.size() << " entries";
        // The queue goes on: it fills to its 3 entries and gives them back.
        for (const char* e : {"....f1", "....f2", "....f3"}) EXPECT_EQ(enqueue(e), 0) << where << " " << e;
        EXPECT_EQ(enqueue("....f4"), kQueueFull) << where;
        for (const char* e : {"f1", "f2", "f3"}) {
          int status = 0;
          EXPECT_EQ(dequeue(&status), e) << where;
        }
        EXPECT_EQ(M47_QCheck(fd, kStart, kRec), 0) << where;
        if (r == 0) break;
      }
    }
  }
  // Four appends of three writes (data, padding, header) and four takes
  // of two (header, the freed slot): the full queue refuses the append and
  // the empty one the take without writing.
  EXPECT_EQ(killed, 4 * 3 + 4 * 2);
}

}  // namespace
