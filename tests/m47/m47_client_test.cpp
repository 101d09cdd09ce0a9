// The M47 lock-server client against the stand-in server: attach and its
// failures, the process slot and the check file, locks between two jobs
// (each a child process), waiters handed their range, use counts, device
// numbers, revision 2.10 and the lock-buffer methods.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "files/m47_client.h"
#include "m47/standin_server.h"

namespace {

constexpr int kAbortValue = 9450;
// Handing the value back lets m47_Init_Locks return after a failed attach, so the job can report
// "failed 9450".
int abort_routine(int value) { return value; }

// One job: a child process running body with a channel each way.
class Job {
 public:
  using Body = std::function<void(Job&)>;
  // down carries the parent's lines, up the child's. Each side closes the ends it does not use; if
  // the parent kept up[1], reading in_ would never reach its end. The child runs body in here and
  // never returns. If a pipe cannot be made, pid_ stays -1 and so does the status.
  explicit Job(const Body& body) {
    int down[2], up[2];
    if (pipe(down) != 0 || pipe(up) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(down[1]);
      close(up[0]);
      in_ = down[0];
      out_ = up[1];
      // Its printed texts come up the same channel.
      dup2(out_, 1);
      body(*this);
      // stdout is a pipe by now and so buffered, and _exit does not flush it. _exit also keeps the
      // child from returning into the test and tearing down its copy of the fixture.
      std::fflush(stdout);
      _exit(0);
    }
    close(down[0]);
    close(up[1]);
    in_ = up[0];
    out_ = down[1];
  }
  ~Job() { finish(); }
  // Both sides: a line to the other side, and the next line from it.
  void say(const std::string& s) {
    // write() bypasses stdio, so texts the client printed earlier must go out first or they would
    // arrive after this line.
    std::fflush(stdout);
    const std::string l = s + "\n";
    if (write(out_, l.data(), l.size()) < 0) return;
  }
  std::string hear() { return qrt_test::line_from(in_); }
  // The next line that begins with prefix (printed texts are skipped).
  std::string hear(const std::string& prefix) {
    // An empty string from hear() ends the search too. The prefix is plain text: "lock" fits "lock
    // 0" but would also fit "lock_ini_abort: ...".
    for (;;) {
      std::string l = hear();
      if (l.empty() || l.rfind(prefix, 0) == 0) return l;
    }
  }
  // Everything the child wrote until it ended, and its exit status.
  std::string rest() {
    std::string all;
    char buffer[256];
    ssize_t n;
    while ((n = read(in_, buffer, sizeof buffer)) > 0) all.append(buffer, static_cast<std::size_t>(n));
    return all;
  }
  // Closing out_ ends the input of a child still in hear(), unless a Job forked later inherited
  // that pipe end and still lives. pid_ becomes 0 after the wait, so the destructor's call after
  // an explicit one returns the saved status.
  int finish() {
    if (pid_ <= 0) return status_;
    close(out_);
    int st = 0;
    waitpid(pid_, &st, 0);
    pid_ = 0;
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return status_;
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, status_ = -1;
};

// Attaches a child job; says "attached <slot> <version>" or "failed <result>".
bool attach(Job& j) {
  const int r = m47_Init_Locks(abort_routine, kAbortValue);
  if (r != 0) {
    j.say("failed " + std::to_string(r));
    return false;
  }
  j.say("attached " + std::to_string(m47_process_slot()) + " " + std::to_string(m47ServerVersion()));
  return true;
}

int lock(const char* name, int id, int64_t first, int64_t length, int wait) {
  // error goes in as the wait mode and comes back as the result: 0 asks for an answer at once, -1
  // waits until the range is free.
  int error = wait;
  m47_Lock(id, name, first, length, &error, 10);
  return error;
}

class M47 : public qrt_test::StandInServer {};

TEST_F(M47, WithoutACheckFileAttachFailsThroughTheAbortRoutine) {
  ASSERT_NE(access(check3().c_str(), F_OK), 0) << "a check file is in the way";
  ASSERT_NE(access(check2().c_str(), F_OK), 0) << "a check file is in the way";
  Job j([](Job& self) { attach(self); });
  EXPECT_EQ(j.hear("lock_ini_abort"), "lock_ini_abort: Opening m47 check file");
  EXPECT_EQ(j.hear("failed"), "failed 9450");
}

TEST_F(M47, AttachTakesASlotAndAnnouncesItInTheCheckFile) {
  ASSERT_TRUE(start({"3.00"}));
  Job j([](Job& self) {
    if (!attach(self)) return;
    self.hear();
    m47_Finish_Locks();
    self.say("finished");
  });
  EXPECT_EQ(j.hear("attached"), "attached 8 300");
  const int fd = open(check3().c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  uint32_t pid = 0;
  // The check file has 4 bytes a slot, so slot 8 starts at byte 32. pread does not move the file
  // position, but lockf tests from it, hence the lseek below, which also serves the second F_TEST.
  EXPECT_EQ(pread(fd, &pid, 4, 8 * 4), 4);
  EXPECT_EQ(pid, static_cast<uint32_t>(j.pid()));
  ASSERT_EQ(lseek(fd, 8 * 4, SEEK_SET), 8 * 4);
  EXPECT_NE(lockf(fd, F_TEST, 4), 0) << "the job holds its 4 bytes";
  // The control area has 2 bytes a slot from byte 96, so slot 8 is at 112 and holds the low 16
  // bits of the pid: 70000 would appear as 4464.
  EXPECT_EQ(word(32001, 96 + 2 * 8), static_cast<int>(j.pid() & 0xFFFF));
  j.say("go");
  EXPECT_EQ(j.hear("finished"), "finished");
  EXPECT_EQ(j.finish(), 0);
  EXPECT_EQ(word(32001, 96 + 2 * 8), 0) << "the slot is free again";
  EXPECT_EQ(lockf(fd, F_TEST, 4), 0);
  close(fd);
}

// Job A holds CUST bytes 0-99 under id 1 until told; job B tries it.
void conflicts_between_two_jobs(int version) {
  // A locks "cust" while B asks for "CUST", so the conflict also shows that case does not matter.
  Job a([](Job& self) {
    if (!attach(self)) return;
    self.say("lock " + std::to_string(lock("cust", 1, 0, 100, 0)));
    self.hear();
    self.say("unlock " + std::to_string(m47_Unlock(1)));
    self.hear();
    m47_Finish_Locks();
  });
  EXPECT_EQ(a.hear("attached").substr(0, 9), "attached ");
  EXPECT_EQ(a.hear("lock"), "lock 0");
  Job b([](Job& self) {
    if (!attach(self)) return;
    // A holds 0-99, so 50-59 gives 57 while 100-109, just beyond, is granted. Id 2 is then in use
    // and gives 56 even for a free range; id 0 is refused with 34.
    self.say("at-once " + std::to_string(lock("CUST", 1, 50, 10, 0)));
    self.say("other " + std::to_string(lock("CUST", 2, 100, 10, 0)));
    self.say("own-id " + std::to_string(lock("CUST", 2, 500, 10, 0)));
    self.say("id-zero " + std::to_string(lock("CUST", 0, 500, 10, 0)));
    self.say("waiting");
    // Bytes 90-109 overlap A's lock and also B's own 100-109 under id 2. Only A's keeps B waiting.
    self.say("handed " + std::to_string(lock("CUST", 3, 90, 20, -1)));
    // Id 0 releases all the job's locks. B holds two, under ids 2 and 3, yet the answer is 1, so
    // it is not a count; the second call finds nothing and gives 0.
    const int all = m47_Unlock(0);
    const int none = m47_Unlock(0);
    self.say("all " + std::to_string(all) + " " + std::to_string(none));
    m47_Finish_Locks();
  });
  EXPECT_EQ(b.hear("attached"), "attached 9 " + std::to_string(version));
  EXPECT_EQ(b.hear("at-once"), "at-once 57");
  EXPECT_EQ(b.hear("other"), "other 0");
  EXPECT_EQ(b.hear("own-id"), "own-id 56");
  EXPECT_EQ(b.hear("id-zero"), "id-zero 34");
  EXPECT_EQ(b.hear("waiting"), "waiting");
  // B waits; A's unlock hands it the range.
  a.say("go");
  EXPECT_EQ(a.hear("unlock"), "unlock 1");
  EXPECT_EQ(b.hear("handed"), "handed 0");
  EXPECT_EQ(b.hear("all"), "all 1 0");
  a.say("go");
  EXPECT_EQ(a.finish(), 0);
  EXPECT_EQ(b.finish(), 0);
}

TEST_F(M47, LocksConflictWaitAndAreHandedOver) {
  ASSERT_TRUE(start({"3.00"}));
  conflicts_between_two_jobs(300);
  // Nothing is left: no active or waiting entry, no slot.
  EXPECT_EQ(word(32002, 16), 0);
  EXPECT_EQ(word(32002, 18), 0);
  EXPECT_EQ(word(32001, 96 + 2 * 8), 0);
  EXPECT_EQ(word(32001, 96 + 2 * 9), 0);
}

TEST_F(M47, AFullLockTableGives93) {
  ASSERT_TRUE(start({"3.00", "100", "2"}));
  Job j([](Job& self) {
    if (!attach(self)) return;
    std::string r = "r";
    // The server was started with room for 2 locks. Bytes 1, 2 and 3 do not overlap, so the third
    // lock's 93 comes from the full table and not from a conflict.
    for (int id = 1; id <= 3; ++id) r += " " + std::to_string(lock("A", id, id, 1, 0));
    self.say(r);
    m47_Unlock(0);
    m47_Finish_Locks();
  });
  EXPECT_EQ(j.hear("r "), "r 0 0 93");
}

TEST_F(M47, UseCountsKeepExclusiveAndSharedOpensApart) {
  ASSERT_TRUE(start({"3.00"}));
  Job a([](Job& self) {
    if (!attach(self)) return;
    int e = 0;
    const int d0 = map_dev(0x801, &e);
    const int d1 = map_dev(0x802, &e);
    const int again = map_dev(0x801, &e);
    self.say("dev " + std::to_string(d0) + " " + std::to_string(d1) + " " + std::to_string(again) + " " +
             std::to_string(e));
    self.say("shared " + std::to_string(m47_add_use_count(77, false)));
    self.say("exclusive " + std::to_string(m47_add_use_count(88, true)));
    self.hear();
    const int shared = m47_sub_use_count(77, false);
    const int exclusive = m47_sub_use_count(88, true);
    const int twice = m47_sub_use_count(88, true);
    self.say("gone " + std::to_string(shared) + " " + std::to_string(exclusive) + " " + std::to_string(twice));
    self.hear();
    m47_Finish_Locks();
  });
  EXPECT_EQ(a.hear("dev"), "dev 0 1 0 0");
  EXPECT_EQ(a.hear("shared"), "shared 0");
  EXPECT_EQ(a.hear("exclusive"), "exclusive 0");
  auto b_tries = [](Job& self) {
    if (!attach(self)) return;
    std::string tries = "tries";
    // The first element spells out the pair type for the braces after it. Against A's shared 77
    // and exclusive 88, a refused exclusive use gives -131 and a refused shared one -132; shared
    // beside shared is granted.
    for (auto [key, exclusive] : {std::pair{77u, true}, {88u, false}, {88u, true}, {77u, false}})
      tries += " " + std::to_string(m47_add_use_count(key, exclusive));
    self.say(tries);
    self.say("back " + std::to_string(m47_sub_use_count(77, false)));
    m47_Finish_Locks();
  };
  {
    Job b(b_tries);
    EXPECT_EQ(b.hear("tries"), "tries -131 -132 -131 0");
    EXPECT_EQ(b.hear("back"), "back 0");
  }
  a.say("go");
  EXPECT_EQ(a.hear("gone"), "gone 0 0 1");
  // A is still attached here, so the zeros come from the releases themselves and not from its
  // detaching.
  EXPECT_EQ(word(32001, 718), 0);
  EXPECT_EQ(word(32001, 720), 0);
  a.say("go");
}

// The mere presence of a 3.00 check file must not decide the revision: with no lock on it, the
// jobs attach to 2.10 and report 210. The test made that file, so it removes it too.
TEST_F(M47, Revision210WhenOnlyItsCheckFileIsLocked) {
  ASSERT_TRUE(start({"2.10"}));
  // A revision 3.00 check file that nobody holds.
  const int fd = open(check3().c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
  ASSERT_GE(fd, 0);
  close(fd);
  conflicts_between_two_jobs(210);
  unlink(check3().c_str());
  EXPECT_EQ(word(2, 4), 0);
  EXPECT_EQ(word(2, 6), 0);
}

TEST_F(M47, LockBufferMethodsAndARefusedOne) {
  for (const char* method : {"101", "102"}) {
    SCOPED_TRACE(method);
    ASSERT_TRUE(start({"3.00", method}));
    conflicts_between_two_jobs(300);
    stop();
  }
  ASSERT_TRUE(start({"3.00", "103"}));
  // The server starts with 103; the client refuses it. hear() drops the lines it passes over, so
  // the expectations must follow the order of printing.
  Job j([](Job& self) { attach(self); });
  EXPECT_EQ(j.hear("m47_open_locks"), "m47_open_locks: invalid lock_lock method");
  EXPECT_EQ(j.hear("lock_ini_abort"), "lock_ini_abort: INIT_LOCKS: open locks");
  EXPECT_EQ(j.hear("failed"), "failed 9450");
}

TEST_F(M47, TheStandInNeverTouchesAnotherObjectButClearsItsOwnLeftovers) {
  // Something else under the control area's key: refused, and left alone.
  const int other = shmget(key(32001), 64, 0600 | IPC_CREAT | IPC_EXCL);
  ASSERT_GE(other, 0) << "key " << key(32001) << " is in use";
  const std::string command = std::string(QRT_M47_STANDIN_PATH) + " -d " + dir_.path.string() + " -k " +
                              std::to_string(offset()) + " 3.00 >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2);
  // The same identifier shows that the segment was not removed and made anew.
  EXPECT_EQ(shmget(key(32001), 0, 0), other);
  shmctl(other, IPC_RMID, nullptr);
  EXPECT_NE(access(check3().c_str(), F_OK), 0);
  // A killed stand-in's areas and check file go at the next start.
  ASSERT_TRUE(start({"3.00"}));
  kill(server_, SIGKILL);
  waitpid(server_, nullptr, 0);
  server_ = 0;
  EXPECT_EQ(access(check3().c_str(), F_OK), 0);
  ASSERT_TRUE(start({"3.00"}));
  stop();
  EXPECT_NE(access(check3().c_str(), F_OK), 0);
  EXPECT_LT(shmget(key(32001), 0, 0), 0);
}

}  // namespace
