// A stand-in for the M47 lock server, for tests of its client: it lays out
// what a client reads and nothing more. For revision 3.00 or 2.10 it creates
// the control, locks and process areas, the semaphore set and queue 123
// under the server's keys, the check file in /m47 holding its lock on 4
// bytes at offset 4, prints "ready" and runs until SIGTERM (or the death of
// the process that started it), then removes all it made.
//
//   m47_standin [-d dir] [-k offset] 3.00|2.10 [method word] [lock capacity] [use capacity]
//
// With -d the check file lies in dir (which must exist) in place of /m47;
// with -k every key is moved up by offset, as the client's test place moves
// its keys, so that runs side by side never meet.
//
// An object already under one of the keys is never touched: the stand-in
// ends with status 2 and a message. The one exception is what a killed
// stand-in left: a check file with this program's mark whose lock nobody
// holds; its objects are removed first. Without /m47, and not allowed to
// make it, the stand-in ends with status 77.
#include <fcntl.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/prctl.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr char kMark[] = "qrt m47 stand-in";
constexpr off_t kMarkAt = 8192;
constexpr int kSkip = 77, kRefused = 2;

struct Revision {
  const char* check;
  key_t control, locks, process, sems, holder, lock_queue;
};
constexpr Revision kRev300 = {"rev3check.m", 32001, 32002, 32003, 32011, 0, 0};
constexpr Revision kRev210 = {"check.m", 1, 2, 4, 3, 5, 6};
constexpr key_t kQueue = 123;

std::string g_directory = "/m47";
key_t g_offset = 0;
// A key of the server as this run has it; 0 stays "none".
key_t key(key_t k) { return k ? k + g_offset : 0; }

struct Made {
  std::vector<int> shm, msg;
  int sem = -1;
  int check_fd = -1;
  std::string check;
  bool made_directory = false;
};
Made made;

void remove_all() {
  for (int id : made.shm) shmctl(id, IPC_RMID, nullptr);
  for (int id : made.msg) msgctl(id, IPC_RMID, nullptr);
  if (made.sem >= 0) semctl(made.sem, 0, IPC_RMID);
  if (made.check_fd >= 0) {
    unlink(made.check.c_str());
    close(made.check_fd);
  }
  if (made.made_directory) rmdir(g_directory.c_str());
}

[[noreturn]] void refuse(const std::string& why, int status = kRefused) {
  std::fprintf(stderr, "m47_standin: %s\n", why.c_str());
  remove_all();
  std::exit(status);
}

// What a killed stand-in left under the revision's keys and check file.
void remove_leftovers(const Revision& r) {
  const std::string check = g_directory + "/" + r.check;
  const int fd = open(check.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return;
  char mark[sizeof kMark] = {};
  const bool ours = pread(fd, mark, sizeof mark, kMarkAt) == static_cast<ssize_t>(sizeof mark) &&
                    std::memcmp(mark, kMark, sizeof mark) == 0;
  const bool unheld = lseek(fd, 4, SEEK_SET) == 4 && lockf(fd, F_TEST, 4) == 0;
  close(fd);
  if (!ours) refuse(check + " exists and is not the stand-in's");
  if (!unheld) refuse(check + " is held by a running server");
  for (key_t k : {r.control, r.locks, r.process, r.holder})
    if (k) {
      const int id = shmget(key(k), 0, 0);
      if (id >= 0) shmctl(id, IPC_RMID, nullptr);
    }
  if (const int id = semget(key(r.sems), 0, 0); id >= 0) semctl(id, 0, IPC_RMID);
  for (key_t k : {kQueue, r.lock_queue})
    if (k) {
      const int id = msgget(key(k), 0);
      if (id >= 0) msgctl(id, IPC_RMID, nullptr);
    }
  unlink(check.c_str());
  // The directory was the killed stand-in's too: it goes at the end when
  // nothing else is in it.
  made.made_directory = g_directory == "/m47";
}

unsigned char* area(key_t k, std::size_t size) {
  const int id = shmget(key(k), size, 0666 | IPC_CREAT | IPC_EXCL);
  if (id < 0) refuse("shared area " + std::to_string(key(k)) + (errno == EEXIST ? " already exists" : " cannot be made"));
  made.shm.push_back(id);
  void* p = shmat(id, nullptr, 0);
  if (p == reinterpret_cast<void*>(-1)) refuse("shared area " + std::to_string(key(k)) + " cannot be attached");
  std::memset(p, 0, size);
  return static_cast<unsigned char*>(p);
}

void queue(key_t k) {
  const int id = msgget(key(k), 0777 | IPC_CREAT | IPC_EXCL);
  if (id < 0) refuse("queue " + std::to_string(key(k)) + (errno == EEXIST ? " already exists" : " cannot be made"));
  made.msg.push_back(id);
}

void put16(unsigned char* p, int at, int v) {
  const auto w = static_cast<uint16_t>(v);
  std::memcpy(p + at, &w, 2);
}
void put32(unsigned char* p, int at, uint32_t v) { std::memcpy(p + at, &v, 4); }

}  // namespace

int main(int argc, char** argv) {
  while (argc > 2 && (std::strcmp(argv[1], "-d") == 0 || std::strcmp(argv[1], "-k") == 0)) {
    if (argv[1][1] == 'd') g_directory = argv[2];
    else g_offset = static_cast<key_t>(std::strtol(argv[2], nullptr, 10));
    argc -= 2;
    argv += 2;
  }
  if (argc < 2 || (std::strcmp(argv[1], "3.00") != 0 && std::strcmp(argv[1], "2.10") != 0)) {
    std::fprintf(stderr, "usage: m47_standin [-d dir] [-k offset] 3.00|2.10 [method] [lock capacity] [use capacity]\n");
    return kRefused;
  }
  const bool rev3 = std::strcmp(argv[1], "3.00") == 0;
  const uint32_t method = argc > 2 ? static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)) : 100;
  const int lock_capacity = argc > 3 ? std::atoi(argv[3]) : 40;
  const int use_capacity = argc > 4 ? std::atoi(argv[4]) : 20;
  const Revision& r = rev3 ? kRev300 : kRev210;

  // Ends with the process that started it.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  sigaddset(&term, SIGINT);
  sigprocmask(SIG_BLOCK, &term, nullptr);
  if (getppid() == 1) return kRefused;

  struct stat st{};
  if (stat(g_directory.c_str(), &st) != 0) {
    if (mkdir(g_directory.c_str(), 0777) != 0) refuse(g_directory + " is absent and cannot be made", kSkip);
    made.made_directory = true;
  }
  remove_leftovers(r);

  // Control area: capacity and counts of the use entries, the rest zero.
  const int shared_from = rev3 ? 804 : 312;
  unsigned char* control = area(r.control, static_cast<std::size_t>(shared_from + 8 * use_capacity));
  put16(control, rev3 ? 716 : 224, use_capacity);
  // Locks area: method word (3.00), counts and capacity.
  const int entries = rev3 ? 24 : 12;
  const std::size_t locks_size = rev3 ? static_cast<std::size_t>(entries + 28 * lock_capacity) : 2048;
  if (!rev3 && static_cast<std::size_t>(entries + 28 * lock_capacity) > locks_size) refuse("lock capacity too large");
  unsigned char* locks = area(r.locks, locks_size);
  if (rev3) put32(locks, 0, method);
  put16(locks, rev3 ? 20 : 8, lock_capacity);
  area(r.process, 1024);
  if (r.holder) area(r.holder, 32);
  made.sem = semget(key(r.sems), 2, 0666 | IPC_CREAT | IPC_EXCL);
  if (made.sem < 0) refuse("semaphore set " + std::to_string(key(r.sems)) + (errno == EEXIST ? " already exists" : " cannot be made"));
  queue(kQueue);
  if (r.lock_queue) queue(r.lock_queue);

  const std::string check = g_directory + "/" + r.check;
  made.check_fd = open(check.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (made.check_fd < 0) refuse(check + " cannot be made");
  made.check = check;
  fchmod(made.check_fd, 0666);
  if (pwrite(made.check_fd, kMark, sizeof kMark, kMarkAt) != static_cast<ssize_t>(sizeof kMark) ||
      lseek(made.check_fd, 4, SEEK_SET) != 4 || lockf(made.check_fd, F_TLOCK, 4) != 0)
    refuse(check + " cannot be marked and locked");

  std::printf("ready\n");
  std::fflush(stdout);
  int sig = 0;
  sigwait(&term, &sig);
  remove_all();
  return 0;
}
