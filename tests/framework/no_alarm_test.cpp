// The framework never touches the alarm: a test arms its own, runs every
// kind of bounded wait the framework has against another process, and its
// alarm still fires when it was set to. A send to a closed peer is EPIPE,
// with SIGPIPE at its default, and the process lives on.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "net/net_socket.h"
#include "support/framework_scratch.h"
#include "support/os_calls.h"
#include "support/os_locks.h"

using Clock = std::chrono::steady_clock;
using qrt_test::child_status;
using qrt_test::FrameworkScratch;

namespace {

volatile sig_atomic_t alarms = 0;
void on_alarm(int) { alarms = alarms + 1; }

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// A child that holds what the test waits for until the test lets it go.
struct Holder {
  pid_t pid = -1;
  int go[2] = {-1, -1};
  template <class F>
  explicit Holder(F hold) {
    int ready[2];
    if (pipe(ready) != 0 || pipe(go) != 0) return;
    fflush(nullptr);
    pid = fork();
    if (pid == 0) {
      close(go[1]);
      hold();
      char c = 'r';
      if (write(ready[1], &c, 1) != 1) _exit(2);
      if (read(go[0], &c, 1) < 0) _exit(3);
      _exit(0);
    }
    close(go[0]);
    go[0] = -1;
    close(ready[1]);
    char c;
    EXPECT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
  }
  ~Holder() {
    close(go[1]);
    int st = 0;
    if (pid > 0) waitpid(pid, &st, 0);
  }
};

TEST(NoAlarm, BoundedWaitsLeaveTheCallersAlarm) {
  FrameworkScratch s;
  struct sigaction sa {}, before {};
  sa.sa_handler = on_alarm;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGALRM, &sa, &before);
  alarms = 0;
  const auto armed_at = Clock::now();
  struct itimerval t {};
  t.it_value.tv_sec = 7;
  setitimer(ITIMER_REAL, &t, nullptr);

  // A read, a write and an accept against a loopback peer that does nothing.
  const int listener = HVNetServerInitLocal(0, 1);
  int client = -1;
  ASSERT_EQ(HVNetConnectToServer3("127.0.0.1", net_local_port(listener), &client, 0, 1), 0);
  const int server = HVNetAcceptConnectTimeOut(listener, 2000);
  ASSERT_GE(server, 0);
  char buf[16];
  EXPECT_EQ(HVNetReadTimeOut(server, buf, sizeof buf, 1000), kNetTimedOut);
  const std::string lots(8 << 20, 'w');  // more than the socket buffers hold
  EXPECT_EQ(HVNetWriteTimeOut(client, lots.data(), static_cast<int>(lots.size()), 1000), kNetTimedOut);
  EXPECT_EQ(HVNetAcceptConnTOut(listener, 0, 1000), kNetTimedOut);
  close(server);  // first, so that the client's unsent bytes are not lingered over
  close(client);
  close(listener);

  // A lock range and a semaphore that another process holds.
  const std::string lock = s.dir.file("range.lck");
  {
    Holder h([&] {
      int fd = open(lock.c_str(), O_RDWR | O_CREAT, 0600);
      HVlock_fcntl_write(fd, 10, 5);
    });
    int fd = open(lock.c_str(), O_RDWR);
    EXPECT_EQ(HVlock_fcntl_write_wait(fd, 12, 1, 1), -2);
    close(fd);
  }
  const int sem = semget(IPC_PRIVATE, 1, IPC_CREAT | 0600);
  ASSERT_GE(sem, 0);
  ASSERT_EQ(semctl(sem, 0, SETVAL, 1), 0);
  {
    Holder h([&] {
      struct sembuf take {};
      take.sem_op = -1;
      semop(sem, &take, 1);
    });
    const auto start = Clock::now();
    EXPECT_EQ(HVsemop_with_wait(sem, 1), -1);
    EXPECT_GE(seconds_since(start), 1.0);
  }
  semctl(sem, 0, IPC_RMID);

  EXPECT_EQ(alarms, 0);
  struct itimerval left {};
  getitimer(ITIMER_REAL, &left);
  const double remaining = left.it_value.tv_sec + left.it_value.tv_usec / 1e6;
  EXPECT_NEAR(remaining, 7.0 - seconds_since(armed_at), 0.5) << "the alarm runs on, never re-armed";
  while (alarms == 0) pause();
  EXPECT_GE(seconds_since(armed_at), 6.9);
  EXPECT_LT(seconds_since(armed_at), 8.5);
  sigaction(SIGALRM, &before, nullptr);
}

TEST(NoAlarm, SendToAClosedPeerIsEpipeWithSigpipeAtItsDefault) {
  EXPECT_EQ(child_status([] {
              signal(SIGPIPE, SIG_DFL);
              const int listener = HVNetServerInitLocal(0, 1);
              int client = -1;
              if (HVNetConnectToServer3("127.0.0.1", net_local_port(listener), &client, 0, 1) != 0) _exit(4);
              close(HVNetAcceptConnectTimeOut(listener, 2000));
              int r = 0;
              for (int i = 0; i < 100 && r == 0; ++i) {
                r = HVNetWriteTimeOut(client, "data", 4, 2000);
                usleep(10000);
              }
              _exit(r == EPIPE ? 0 : 5);
            }),
            0);
}

}  // namespace
