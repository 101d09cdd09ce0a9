// The registry's locks between real processes (this test and a probe that
// attaches as a component does), the depth of the global locks, the lock
// trace, and the string store of the lock file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "registry/registry_heap.h"
#include "registry/registry_locks.h"
#include "registry/string_store.h"
#include "support/framework_peers.h"
#include "support/registry_scratch.h"

using qrt_test::PeerProcess;
using qrt_test::read_file;
using qrt_test::RegistryScratch;

namespace {

// Whether the probe has written a line that is not read yet.
bool has_output(PeerProcess& peer) {
  // Polls with a timeout of 0 and so never waits. It looks at the descriptor beneath the stream: a
  // line already drawn into the stream's buffer would not be seen.
  struct pollfd pf {};
  pf.fd = fileno(peer.out);
  pf.events = POLLIN;
  return poll(&pf, 1, 0) > 0;
}

// The answer expected from the probe for a lock of this process. The probe has to ask, because
// F_GETLK does not report a process's own locks to itself.
std::string held_by_me() { return "held " + std::to_string(getpid()); }

// The segment is declared before the probe, so it exists when the probe starts and goes away after
// the probe is gone.
struct Probed {
  RegistryScratch r{1 << 16};
  PeerProcess probe{qrt_test::registry_probe_path(), {}};
  Probed() {
    SVC_Init(r.h);
    // Instance locks are taken with this notify type, so it is set before a test uses them.
    SVC_SetInstanceNotifyType(r.h, kNotifyByLocks);
    // Waiting for this line makes sure the probe has attached before it gets a first question.
    EXPECT_EQ(probe.line(), "attached");
  }
  std::string getlk(int byte) { return probe.ask("getlk " + std::to_string(byte)); }
};

TEST(RegistryLocks, GlobalLocksCountTheirDepth) {
  Probed p;
  LOCK_Instances(p.r.h);
  LOCK_Instances(p.r.h);  // a process that holds the byte takes it again at once
  EXPECT_EQ(p.getlk(kLockInstancesByte), held_by_me());
  UNLOCK_Instances(p.r.h);
  EXPECT_EQ(p.getlk(kLockInstancesByte), held_by_me()) << "the outer take still holds it";
  UNLOCK_Instances(p.r.h);
  EXPECT_EQ(p.getlk(kLockInstancesByte), "free");
  UNLOCK_Instances(p.r.h);  // one release too many does nothing
  LOCK_Contexts(p.r.h);
  EXPECT_EQ(p.getlk(kLockContextsByte), held_by_me());
  EXPECT_EQ(p.getlk(kLockInstancesByte), "free");
  UNLOCK_Contexts(p.r.h);
}

TEST(RegistryLocks, TwoProcessesTakingTheHeapLockAlternate) {
  Probed p;
  // The lock byte of the heap is the offset of its first block.
  const int heap = p.r.h->header->first_block;
  LOCK_Shmem(p.r.h);
  // Sends without reading an answer; ask() would block here, as the probe cannot answer before
  // this process releases the lock.
  p.probe.say("lock shmem");  // waits for this process
  // Gives the probe time to reach the lock; without the pause a missing answer would prove
  // nothing.
  usleep(200000);
  EXPECT_FALSE(has_output(p.probe)) << "the probe is still waiting";
  UNLOCK_Shmem(p.r.h);
  EXPECT_EQ(p.probe.line(), "done");
  // Now the probe holds the lock, so this process can ask for itself. The zeroed l_whence is
  // SEEK_SET, which makes l_start an offset from the start of the file.
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_start = heap;
  fl.l_len = 1;
  ASSERT_EQ(fcntl(p.r.h->lock_fd, F_GETLK, &fl), 0);
  EXPECT_EQ(fl.l_pid, p.probe.pid);
  // An allocation here waits for the probe's release.
  EXPECT_EQ(p.probe.ask("unlock shmem"), "done");
  EXPECT_NE(SHM_mballoc(p.r.h, 16), nullptr);
}

TEST(RegistryLocks, InstanceLocksOnlyWithNotifyTypeOne) {
  Probed p;
  auto* in = static_cast<InstanceRecord*>(SHM_mbcalloc(p.r.h, sizeof(InstanceRecord)));
  ASSERT_NE(in, nullptr);
  // The lock bytes of an instance follow from its record's offset: the instance itself at +0, an
  // exit at + its number, the status at +10.
  const int at = reg_off(p.r.h, in);
  LOCK_Instance(p.r.h, in);
  LOCK_InstanceStatus(p.r.h, in);
  LOCK_InstanceExit(p.r.h, in, 2);
  LOCK_InstanceExit(p.r.h, in, 0);
  EXPECT_EQ(p.getlk(at), held_by_me());
  EXPECT_EQ(p.getlk(at + 10), held_by_me());
  EXPECT_EQ(p.getlk(at + 2), held_by_me());
  // Exit 2 locks the byte at +2 and must leave its neighbour alone.
  EXPECT_EQ(p.getlk(at + 1), "free");
  UNLOCK_Instance(p.r.h, in);
  UNLOCK_InstanceStatus(p.r.h, in);
  UNLOCK_InstanceExit(p.r.h, in, 2);
  EXPECT_EQ(p.getlk(at), "free");
  SVC_SetInstanceNotifyType(p.r.h, 0);
  LOCK_Instance(p.r.h, in);
  EXPECT_EQ(p.getlk(at), "free") << "another notify type takes no instance lock";
}

TEST(RegistryLocks, AStringReadBetweenLockAndUnlockKeepsTheLock) {
  Probed p;
  // Strings lie in the lock file itself, the file whose bytes carry the locks.
  const int id = SVC_WriteStr(p.r.h, "EMPNO");
  LOCK_Contexts(p.r.h);
  char out[64];
  // Closing any descriptor of a file drops all fcntl locks the process has on it. A read that
  // opened and closed the lock file for itself would silently release the contexts lock taken
  // above.
  ASSERT_EQ(SVC_ReadStr(p.r.h, id, out, sizeof out), 0);
  char* copy = nullptr;
  // The copy holds the whole file, its 2048 leading zeros included, and belongs to the caller, who
  // frees it.
  EXPECT_GT(SVC_BackupStrs(p.r.h, &copy), 2048);
  std::free(copy);
  EXPECT_EQ(p.getlk(kLockContextsByte), held_by_me());
  UNLOCK_Contexts(p.r.h);
  EXPECT_EQ(p.probe.ask("readstr " + std::to_string(id)), "EMPNO") << "another process reads it too";
}

TEST(RegistryLocks, TraceLinesAndTheirFile) {
  RegistryScratch r;
  SVC_Init(r.h);
  SVC_SetLockLog(r.h, 1);
  LOCK_Contexts(r.h);
  UNLOCK_Contexts(r.h);
  const std::string trace = read_file(r.scratch.dir.file("qcflock.log"));
  std::istringstream in(trace);
  // Taking a lock writes two lines, one before the wait and one after it, and the release writes a
  // third.
  std::string lines[3];
  for (std::string& l : lines) std::getline(in, l);
  const std::string name = "lck_contexts_" + r.scratch.proj;
  for (int i = 0; i < 3; ++i) {
    char want[256];
    // A line holds the process id, a second number that is 0 here, the step, the lock byte, the
    // lock's name with the project in it, and a handle word in hex, which is 0 for the contexts
    // lock.
    std::snprintf(want, sizeof want, "%5d %5d %-6s  %d %s handle=%x", static_cast<int>(getpid()), 0,
                  i == 0 ? "APPLY" : i == 1 ? "GOT" : "REMOVE", kLockContextsByte, name.c_str(), 0u);
    EXPECT_EQ(lines[i], want) << trace;
  }
  struct stat st {};
  stat(r.scratch.dir.file("qcflock.log").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(RegistryLocks, TraceFileRefusesASymlink) {
  RegistryScratch r;
  SVC_Init(r.h);
  const std::string target = r.scratch.dir.file("victim");
  std::ofstream(target) << "precious";
  ASSERT_EQ(symlink(target.c_str(), r.scratch.dir.file("qcflock.log").c_str()), 0);
  // The trace is switched on while its name already is a link. Locking must go on, but what the
  // link points at must not be written.
  SVC_SetLockLog(r.h, 1);
  LOCK_Shmem(r.h);
  UNLOCK_Shmem(r.h);
  EXPECT_EQ(read_file(target), "precious");
}

// An instance lock takes the component's handle word in the instance's
// own process and the broker's in any other: a forked child is another
// process even after its parent took a lock (the process id is not asked
// of the system for every lock).
TEST(RegistryLocks, AForkedChildIsAnotherProcessForTheInstanceWord) {
  RegistryScratch r;
  SVC_Init(r.h);
  SVC_SetInstanceNotifyType(r.h, kNotifyByLocks);
  auto* in = static_cast<InstanceRecord*>(SHM_mbcalloc(r.h, sizeof(InstanceRecord)));
  ASSERT_NE(in, nullptr);
  // Two different words, so that the trace tells which of them a lock used.
  in->broker_lock_word = 0xB;
  in->component_lock_word = 0xC;
  in->component_pid = getpid();
  SVC_SetLockLog(r.h, 1);
  // The component's process id is this process, so this lock is traced with the component's word,
  // c.
  LOCK_Instance(r.h, in);
  UNLOCK_Instance(r.h, in);
  // The child starts with a copy of the parent's memory, a remembered process id included. If that
  // were still believed, its first lock would carry c instead of b.
  const pid_t child = fork();
  if (child == 0) {
    // The child locks as the parent's broker; then as its own instance.
    LOCK_Instance(r.h, in);
    UNLOCK_Instance(r.h, in);
    // The record lies in the shared segment, so from here on the child counts as the instance's
    // own process.
    in->component_pid = getpid();
    LOCK_Instance(r.h, in);
    UNLOCK_Instance(r.h, in);
    // Leaves without the exit handlers and without writing out stream buffers copied from the
    // parent.
    _exit(0);
  }
  ASSERT_GT(child, 0);
  int status = -1;
  // Only after the child has ended are its trace lines sure to be in the file.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  reset_registry_state();
  // The words of each process's GOT lines, in order.
  std::istringstream lines(read_file(r.scratch.dir.file("qcflock.log")));
  std::map<int, std::string> words;
  for (std::string l; std::getline(lines, l);) {
    // The suppressed %*d is not counted, so a line that fits gives 2.
    int pid = 0;
    char op[16] = "";
    if (std::sscanf(l.c_str(), "%d %*d %15s", &pid, op) == 2 && std::strcmp(op, "GOT") == 0)
      words[pid] += l.substr(l.rfind('=') + 1);
  }
  EXPECT_EQ(words[getpid()], "c");
  // The first lock was taken as the broker, b, the second as the instance itself, c.
  EXPECT_EQ(words[child], "bc");
}

TEST(StringStore, WriteReadAndTheirBounds) {
  RegistryScratch r;
  // An id is the record's offset in the lock file, and a record is a 2-byte length followed by the
  // text without a NUL. Ten characters at 2048 therefore put the next record at 2060, and the
  // empty one after it takes just its 2 bytes.
  const int a = SVC_WriteStr(r.h, "first text");
  const int b = SVC_WriteStr(r.h, "");
  const int c = SVC_WriteStr(r.h, "third");
  EXPECT_EQ(a, 2048);
  EXPECT_EQ(b, 2048 + 2 + 10);
  EXPECT_EQ(c, b + 2);
  char out[16];
  EXPECT_EQ(SVC_ReadStr(r.h, a, out, sizeof out), 0);
  EXPECT_STREQ(out, "first text");
  EXPECT_EQ(SVC_ReadStr(r.h, b, out, sizeof out), 0);
  EXPECT_STREQ(out, "");
  char* t = SVC_GetStr(r.h, c);
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t, "third");
  std::free(t);
  char small[5];
  EXPECT_EQ(SVC_ReadStr(r.h, a, small, sizeof small), -1) << "too long for the buffer";
  // The zeros there would read as a record of length 0, so this offset must be refused for lying
  // in front of the store, not for its content.
  EXPECT_EQ(SVC_ReadStr(r.h, 100, out, sizeof out), -1) << "inside the zeros";
  // 2 bytes of length and 5 of text: c + 7 is exactly the end of the file.
  EXPECT_EQ(SVC_ReadStr(r.h, c + 7, out, sizeof out), -1) << "past the end";
  // 40000 does not fit the signed 16-bit length, whose highest value is 32767.
  EXPECT_EQ(SVC_WriteStr(r.h, std::string(40000, 'x').c_str()), -1);
}

TEST(StringStore, RecordsThatRunPastTheFileFail) {
  RegistryScratch r;
  SVC_WriteStr(r.h, "sound");
  const int fd = open(r.scratch.lock_file().c_str(), O_WRONLY | O_APPEND);
  // The first length claims 100 bytes where 12 follow up to the end of the file; the second is
  // below zero.
  const int16_t lies = 100, negative = -5;
  // With O_APPEND the next write goes to the end, so the end before it is the offset of the new
  // record.
  const off_t at = lseek(fd, 0, SEEK_END);
  ASSERT_EQ(write(fd, &lies, 2), 2);
  ASSERT_EQ(write(fd, "0123456789", 10), 10);
  const off_t neg = lseek(fd, 0, SEEK_END);
  ASSERT_EQ(write(fd, &negative, 2), 2);
  close(fd);
  char out[256];
  EXPECT_EQ(SVC_ReadStr(r.h, static_cast<int>(at), out, sizeof out), -1);
  EXPECT_EQ(SVC_GetStr(r.h, static_cast<int>(at)), nullptr);
  EXPECT_EQ(SVC_ReadStr(r.h, static_cast<int>(neg), out, sizeof out), -1);
  // The bad records behind it do not keep a good one from being read.
  EXPECT_EQ(SVC_ReadStr(r.h, 2048, out, sizeof out), 0);
  EXPECT_STREQ(out, "sound");
  char* copy = nullptr;
  const long size = SVC_BackupStrs(r.h, &copy);
  ASSERT_GT(size, 0);
  // 2050 is the text of the first record, behind its length at 2048. Five letters replace five, so
  // the length stays right.
  std::memset(copy + 2050, 'S', 5);
  EXPECT_EQ(SVC_RestoreStrs(r.h, copy, size), 0);
  std::free(copy);
  EXPECT_EQ(SVC_ReadStr(r.h, 2048, out, sizeof out), 0);
  EXPECT_STREQ(out, "SSSSS");
}

TEST(LockFile, ASymlinkInItsPlaceIsRefused) {
  qrt_test::FrameworkScratch s;
  const std::string target = s.dir.file("victim");
  std::ofstream(target) << "precious";
  ASSERT_EQ(symlink(target.c_str(), s.lock_file().c_str()), 0);
  // The segment is made by hand so that SVC_New gets as far as the lock file, where the link stops
  // it. For the same reason it is removed by hand below.
  ASSERT_GE(qrt_test::make_registry_segment(8192), 0);
  EXPECT_EQ(SVC_New(), nullptr);
  qrt_test::remove_registry_segment();
  EXPECT_EQ(read_file(target), "precious");
  EXPECT_NE(s.log().find("Failed to set-up locking table (HCAlock_create errno="), std::string::npos) << s.log();
}

}  // namespace
