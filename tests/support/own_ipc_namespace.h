// An IPC namespace of the test program's own. Queues, segments and semaphore
// sets made inside it, also under fixed keys such as the job-message queue's,
// are seen by no other process of the machine, and go when the last process
// in it ends. A test program enters it once, before its first test, through
// the global environment below: as root directly, otherwise inside a user
// namespace that maps only the caller's own ids (so the caller stays who it
// is and gains no right outside). Tests check why_not() and skip with it
// when the machine allows neither.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qrt_test {

class OwnIpcNamespace : public ::testing::Environment {
 public:
  void SetUp() override { why_not() = enter(); }
  // Empty once the program runs in a namespace of its own, else the reason.
  static std::string& why_not() {
    static std::string why = "the IPC namespace was not entered";
    return why;
  }

 private:
  static bool write_text(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
  }
  static std::string enter() {
    if (::unshare(CLONE_NEWIPC) == 0) return {};
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWIPC) != 0)
      return std::string("no IPC namespace of its own can be made here: ") + std::strerror(errno);
    if (!write_text("/proc/self/setgroups", "deny") ||
        !write_text("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1\n") ||
        !write_text("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1\n"))
      return "the user namespace's ids cannot be mapped";
    return {};
  }
};

// A message queue as /proc/sysvipc/msg lists it (the queues of the namespace).
struct ListedQueue {
  long key = 0;
  int id = -1;
  unsigned mode = 0;  // the permission bits
  unsigned uid = 0, gid = 0;
};
inline std::vector<ListedQueue> listed_queues() {
  std::vector<ListedQueue> v;
  std::ifstream in("/proc/sysvipc/msg");
  std::string line;
  std::getline(in, line);  // the heading
  while (std::getline(in, line)) {
    std::istringstream f(line);
    ListedQueue q;
    std::string perms;
    unsigned long cbytes, qnum, lspid, lrpid;
    if (!(f >> q.key >> q.id >> perms >> cbytes >> qnum >> lspid >> lrpid >> q.uid >> q.gid)) continue;
    q.mode = static_cast<unsigned>(std::stoul(perms, nullptr, 8)) & 0777u;
    v.push_back(q);
  }
  return v;
}

// Removes every queue of the namespace when the holder goes: the test's own
// namespace holds nothing else.
struct NamespaceQueuesRemoved {
  NamespaceQueuesRemoved() = default;
  ~NamespaceQueuesRemoved() {
    for (const ListedQueue& q : listed_queues()) ::msgctl(q.id, IPC_RMID, nullptr);
  }
  NamespaceQueuesRemoved(const NamespaceQueuesRemoved&) = delete;
  NamespaceQueuesRemoved& operator=(const NamespaceQueuesRemoved&) = delete;
};

// A test in the program's own namespace: skipped, with the reason, where
// there is none (so that nothing it makes lands in the machine's
// namespace), and every queue made meanwhile goes at its end. A fixture
// makes its objects in its SetUp after this one's, never in members.
class OwnIpcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!OwnIpcNamespace::why_not().empty()) GTEST_SKIP() << OwnIpcNamespace::why_not();
  }
  NamespaceQueuesRemoved queues_;
};

}  // namespace qrt_test
