// Lock and unlock pairs a second: (a) every job on one name in partition 0,
// each its own range, beside fcntl locks of as many processes on ranges of
// one file; (b) eight extra partitions (semaphore saving: removals take no
// guard), each job in its own partition with its own name, beside fcntl
// locks on a file each. Each job holds a slot of the installation's job
// table, as a run-time job does. Beside them, the same loop as a BASIC
// program in real jobs of the run-time.
#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/job_state.h"
#include "../common/bench_installation.h"
#include "files/job_table.h"
#include "files/lock_table.h"
#include "files/shared_area.h"
#include "files/table_attach.h"

namespace {

constexpr double kSeconds = 1.0;
using Clock = std::chrono::steady_clock;

// Pairs done by each of n processes in kSeconds, summed, through f.
template <class F>
double pairs_per_second(int n, F f) {
  auto* counts = static_cast<long*>(
      mmap(nullptr, sizeof(long) * 8, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  std::vector<pid_t> children;
  for (int i = 0; i < n; ++i) {
    pid_t c = fork();
    if (c == 0) {
      counts[i] = f(i);
      _exit(0);
    }
    children.push_back(c);
  }
  long total = 0;
  for (int i = 0; i < n; ++i) {
    int status = 0;
    waitpid(children[static_cast<std::size_t>(i)], &status, 0);
    total += counts[i];
  }
  munmap(counts, sizeof(long) * 8);
  return static_cast<double>(total) / kSeconds;
}

long loop_for(auto pair) {
  long done = 0;
  const auto end = Clock::now() + std::chrono::duration<double>(kSeconds);
  while (Clock::now() < end) {
    for (int k = 0; k < 64; ++k) pair();
    done += 64;
  }
  return done;
}

// A job of the installation: attached, in a slot, in partition.
void become_job(int partition) {
  glob_init();
  glob_set(kGlobPort, -1);
  if (partition) ::setenv("BBSEMNO", std::to_string(partition).c_str(), 1);
  else ::unsetenv("BBSEMNO");
  uSHMinitkeys();
  uLattach();
  shared_tables_attach();
  uSETjob(kForcedNone);
}

long lock_pairs(int i, bool own_partition) {
  become_job(own_partition ? i + 1 : 0);
  const std::string name = own_partition ? "FILE" + std::to_string(i) : "CUST";
  const int64_t first = own_partition ? 0 : 100 * i;
  long done = loop_for([&] {
    while (qrb_lock_timed(1, name.c_str(), first, 10, 0) < 0) {
    }
    qrb_unlock(1);
  });
  uFREEjob();
  return done;
}

long fcntl_pairs(int i, const std::string& dir, bool own_file) {
  const std::string path = dir + (own_file ? "/F" + std::to_string(i) : "/F");
  int fd = open(path.c_str(), O_RDWR | O_CREAT, 0600);
  struct flock l {};
  l.l_whence = SEEK_SET;
  l.l_start = own_file ? 0 : 100 * i;
  l.l_len = 10;
  long done = loop_for([&] {
    l.l_type = F_WRLCK;
    fcntl(fd, F_SETLKW, &l);
    l.l_type = F_UNLCK;
    fcntl(fd, F_SETLK, &l);
  });
  close(fd);
  return done;
}

// n run-time jobs, each running LOCK and UNLOCK kBasicPairs times in a
// BASIC loop; pairs a second from their start to the end of the last.
constexpr int kBasicPairs = 20000;

double basic_pairs_per_second(int n, const std::string& dir, bool own) {
  const auto start = Clock::now();
  std::vector<pid_t> jobs;
  for (int i = 0; i < n; ++i) {
    const std::string input = dir + "/in" + std::to_string(i);
    {
      FILE* f = std::fopen(input.c_str(), "w");
      if (!f) return 0;
      const std::string name = own ? "FILE" + std::to_string(i) : "CUST";
      std::fprintf(f, "10 FOR I=1 TO %d\n20 LOCK 1,\"%s\",%d,10\n30 UNLOCK 1\n40 NEXT I\nRUN\nBYE\n", kBasicPairs,
                   name.c_str(), own ? 0 : 100 * i);
      std::fclose(f);
    }
    pid_t c = fork();
    if (c == 0) {
      int in = open(input.c_str(), O_RDONLY);
      int out = open("/dev/null", O_WRONLY);
      dup2(in, 0);
      dup2(out, 1);
      dup2(out, 2);
      if (chdir(QRT_DEMO_DIR) != 0) _exit(127);
      ::setenv("BBENV", "./qrt.env", 1);
      ::setenv("BBSHARE", "", 1);
      if (own) ::setenv("BBSEMNO", std::to_string(i + 1).c_str(), 1);
      else ::unsetenv("BBSEMNO");
      execl(QRT500_PATH, "qrt500", static_cast<char*>(nullptr));
      _exit(127);
    }
    jobs.push_back(c);
  }
  for (pid_t c : jobs) {
    int status = 0;
    waitpid(c, &status, 0);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return seconds > 0 ? n * static_cast<double>(kBasicPairs) / seconds : 0;
}

void run_case(const char* title, int extra_partitions, bool own) {
  char dir[] = "/tmp/qrt_bench_locks_XXXXXX";
  if (!mkdtemp(dir)) return;
  // The installer's log goes with the scratch directory.
  ::setenv("BBMONLOGDIR", dir, 1);
  ShmKeys keys;
  if (!install_bench_installation(extra_partitions, 16, keys)) {
    std::printf("%s: no installation number free\n", title);
    return;
  }
  std::printf("%s\n  jobs  lock table pairs/s  fcntl pairs/s  ratio  BASIC jobs pairs/s\n", title);
  for (int n : {1, 4, 8}) {
    const double table = pairs_per_second(n, [&](int i) { return lock_pairs(i, own); });
    const double host = pairs_per_second(n, [&](int i) { return fcntl_pairs(i, dir, own); });
    const double basic = basic_pairs_per_second(n, dir, own);
    std::printf("  %4d  %18.0f  %13.0f  %5.2f  %18.0f\n", n, table, host, host > 0 ? table / host : 0.0, basic);
  }
  std::string cleanup = std::string("rm -rf -- '") + dir + "'";
  if (std::system(cleanup.c_str()) != 0) std::printf("  %s left behind\n", dir);
  remove_installation(keys);
}

}  // namespace

int main() {
  run_case("(a) one partition, one name, distinct ranges; fcntl on one file", 0, false);
  run_case("(b) 8 extra partitions, a partition and a name each; fcntl on a file each", 8, true);
  return 0;
}
