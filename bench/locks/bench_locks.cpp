// Record locks of the lock table beside record locks of the host (fcntl),
// each figure the median of kRuns runs, with the machine's load before and
// after:
//   (a) lock and unlock pairs a second, every job on one name in partition
//       0, each its own range, beside fcntl locks of as many processes on
//       ranges of one file;
//   (b) the same with eight extra partitions (semaphore saving: removals
//       take no guard), a job each in its own partition with its own name,
//       beside fcntl locks on a file each;
//   (c) n jobs each adding one to one counter in a file kAdds times, every
//       read and write under a record lock, beside as many processes doing
//       the same under fcntl F_SETLKW;
//   (d) the time from a release to the lock of a job that waited for it.
// Each job holds a slot of the installation's job table, as a run-time job
// does. Beside (a), (b) and (c), the same loops as BASIC programs in real
// jobs of the run-time (their times include the jobs' start).
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "base/job_state.h"
#include "../common/bench_installation.h"
#include "files/job_table.h"
#include "files/lock_table.h"
#include "files/shared_area.h"
#include "files/table_attach.h"

namespace {

constexpr int kRuns = 3;
constexpr double kSeconds = 0.5;  // of one pairs measurement
constexpr int kAdds = 1000;
constexpr int kBasicPairs = 20000;
constexpr int kLatencySamples = 200;
constexpr int kMaxJobs = 8;
using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

template <class F>
double median_of_runs(F f) {
  std::vector<double> v;
  for (int r = 0; r < kRuns; ++r) v.push_back(f());
  return median(v);
}

std::string load() {
  std::ifstream f("/proc/loadavg");
  std::string one, five, fifteen;
  f >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

const char* met(bool yes) { return yes ? "met" : "NOT met"; }

template <class T>
T* shared_block(std::size_t n = 1) {
  void* p = mmap(nullptr, sizeof(T) * n, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : static_cast<T*>(p);
}

// Runs f(i) in n processes at once; their results.
template <class F>
std::vector<long> in_processes(int n, F f) {
  long* results = shared_block<long>(kMaxJobs);
  std::vector<pid_t> children;
  for (int i = 0; i < n; ++i) {
    pid_t c = fork();
    if (c == 0) {
      results[i] = f(i);
      _exit(0);
    }
    children.push_back(c);
  }
  for (pid_t c : children) waitpid(c, nullptr, 0);
  std::vector<long> out(results, results + n);
  munmap(results, sizeof(long) * kMaxJobs);
  return out;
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

// A lock as LOCK takes it: waiting for releases.
void lock_waiting(int32_t id, const char* name, int64_t first, int32_t length) {
  LockWait w;
  while (w.try_lock(id, name, first, length) < 0) w.wait();
}

double sum_per_second(const std::vector<long>& counts) {
  long total = 0;
  for (long c : counts) total += c;
  return static_cast<double>(total) / kSeconds;
}

double table_pairs(int n, bool own_partition) {
  return sum_per_second(in_processes(n, [&](int i) {
    become_job(own_partition ? i + 1 : 0);
    const std::string name = own_partition ? "FILE" + std::to_string(i) : "CUST";
    const int64_t first = own_partition ? 0 : 100 * i;
    long done = loop_for([&] {
      lock_waiting(1, name.c_str(), first, 10);
      qrb_unlock(1);
    });
    uFREEjob();
    return done;
  }));
}

double fcntl_pairs(int n, const std::string& dir, bool own_file) {
  return sum_per_second(in_processes(n, [&](int i) {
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
  }));
}

// n run-time jobs, each running program (its lines, then RUN and BYE);
// seconds from their start to the end of the last.
double basic_seconds(int n, const std::string& dir, const std::vector<std::string>& programs, bool own) {
  const auto start = Clock::now();
  std::vector<pid_t> jobs;
  for (int i = 0; i < n; ++i) {
    const std::string input = dir + "/in" + std::to_string(i);
    {
      FILE* f = std::fopen(input.c_str(), "w");
      if (!f) return 0;
      std::fprintf(f, "%sRUN\nBYE\n", programs[static_cast<std::size_t>(i)].c_str());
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
  for (pid_t c : jobs) waitpid(c, nullptr, 0);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double basic_pairs(int n, const std::string& dir, bool own) {
  std::vector<std::string> programs;
  for (int i = 0; i < n; ++i) {
    char p[200];
    std::snprintf(p, sizeof p, "10 FOR I=1 TO %d\n20 LOCK 1,\"%s\",%d,10\n30 UNLOCK 1\n40 NEXT I\n", kBasicPairs,
                  own ? ("FILE" + std::to_string(i)).c_str() : "CUST", own ? 0 : 100 * i);
    programs.push_back(p);
  }
  const double s = basic_seconds(n, dir, programs, own);
  return s > 0 ? n * static_cast<double>(kBasicPairs) / s : 0;
}

struct PairsRow {
  double table, host, basic;
};

// One of (a) and (b); the rows for 1, 4 and 8 jobs.
std::vector<PairsRow> pairs_case(const char* title, bool own, const std::string& dir) {
  std::printf("%s\n  jobs  lock table pairs/s  fcntl pairs/s  ratio  BASIC jobs pairs/s\n", title);
  std::vector<PairsRow> rows;
  for (int n : {1, 4, 8}) {
    PairsRow r;
    r.table = median_of_runs([&] { return table_pairs(n, own); });
    r.host = median_of_runs([&] { return fcntl_pairs(n, dir, own); });
    r.basic = median_of_runs([&] { return basic_pairs(n, dir, own); });
    std::printf("  %4d  %18.0f  %13.0f  %5.2f  %18.0f\n", n, r.table, r.host, r.host > 0 ? r.table / r.host : 0.0,
                r.basic);
    std::fflush(stdout);
    rows.push_back(r);
  }
  return rows;
}

// (c): seconds for n processes to add kAdds each to the counter in path.
void reset_counter(const std::string& path) {
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  const int64_t zero = 0;
  if (pwrite(fd, &zero, sizeof zero, 0) != sizeof zero) std::printf("  counter not written\n");
  close(fd);
}

int64_t read_counter(int fd) {
  int64_t v = 0;
  if (pread(fd, &v, sizeof v, 0) != sizeof v) return -1;
  return v;
}

double counter_seconds(int n, const std::string& path, bool host, int64_t* total) {
  reset_counter(path);
  const auto start = Clock::now();
  (void)in_processes(n, [&](int) {
    if (!host) become_job(0);
    int fd = open(path.c_str(), O_RDWR);
    struct flock l {};
    l.l_whence = SEEK_SET;
    l.l_len = 8;
    for (int i = 0; i < kAdds; ++i) {
      if (host) {
        l.l_type = F_WRLCK;
        fcntl(fd, F_SETLKW, &l);
      } else {
        lock_waiting(1, "COUNT", 0, 8);
      }
      const int64_t v = read_counter(fd) + 1;
      if (pwrite(fd, &v, sizeof v, 0) != sizeof v) _exit(2);
      if (host) {
        l.l_type = F_UNLCK;
        fcntl(fd, F_SETLK, &l);
      } else {
        qrb_unlock(1);
      }
    }
    close(fd);
    if (!host) uFREEjob();
    return 0L;
  });
  const double s = std::chrono::duration<double>(Clock::now() - start).count();
  int fd = open(path.c_str(), O_RDONLY);
  *total = read_counter(fd);
  close(fd);
  return s;
}

double basic_counter_seconds(int n, const std::string& dir, const std::string& path, int64_t* total) {
  {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f) {
      std::fwrite(std::string(16, '\0').data(), 1, 16, f);
      std::fclose(f);
    }
  }
  char p[400];
  std::snprintf(p, sizeof p,
                "10 OPEN FILE(1,5),\"%s\"\n20 FOR I=1 TO %d\n30 LOCK 1,\"COUNT\",0,1\n40 READ FILE(1,0),C\n"
                "50 WRITE FILE(1,0),C+1\n60 UNLOCK 1\n70 NEXT I\n",
                path.c_str(), kAdds);
  const double s = basic_seconds(n, dir, std::vector<std::string>(static_cast<std::size_t>(n), p), false);
  // The counter as the jobs wrote it: a big-endian number in the first 4 bytes.
  std::ifstream f(path, std::ios::binary);
  unsigned char b[4] = {};
  f.read(reinterpret_cast<char*>(b), 4);
  *total = int64_t{b[0]} << 24 | int64_t{b[1]} << 16 | int64_t{b[2]} << 8 | b[3];
  return s;
}

void counter_case(const std::string& dir) {
  std::printf("(c) jobs adding one to one counter %d times each under a record lock; fcntl F_SETLKW processes\n",
              kAdds);
  std::printf("  jobs  lock table s  fcntl s  fcntl s / table s  BASIC jobs s  fcntl s / BASIC s\n");
  const std::string path = dir + "/COUNT", basic_path = dir + "/BCOUNT";
  double ratio8 = 0, basic_ratio8 = 0;
  bool right = true;
  for (int n : {1, 8}) {
    int64_t t = 0, h = 0, b = 0;
    const double table = median_of_runs([&] { return counter_seconds(n, path, false, &t); });
    right = right && t == int64_t{n} * kAdds;
    const double host = median_of_runs([&] { return counter_seconds(n, path, true, &h); });
    right = right && h == int64_t{n} * kAdds;
    const double basic = median_of_runs([&] { return basic_counter_seconds(n, dir, basic_path, &b); });
    right = right && b == int64_t{n} * kAdds;
    std::printf("  %4d  %12.4f  %7.4f  %17.2f  %12.4f  %17.2f\n", n, table, host, host / table, basic, host / basic);
    std::fflush(stdout);
    if (n == 8) {
      ratio8 = host / table;
      basic_ratio8 = host / basic;
    }
  }
  std::printf("  counters %s\n", right ? "right" : "WRONG");
  std::printf("  aim: 8 jobs at least 1/4 as fast as 8 fcntl processes: %.2f, %s (BASIC jobs %.2f, %s)\n", ratio8,
              met(ratio8 >= 0.25), basic_ratio8, met(basic_ratio8 >= 0.25));
}

// (d): a holder keeps the lock until the waiter sleeps, notes the time and
// releases; the waiter notes when its lock is granted. Phases count on
// from one handover to the next, so that neither misses one.
struct Handover {
  std::atomic<int> phase;
  std::atomic<int64_t> released;
  int64_t samples[kLatencySamples];
};

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

void wait_phase(const Handover& h, int want) {
  while (h.phase.load() < want) usleep(20);
}

// Median and 99th percentile in milliseconds of one run.
std::pair<double, double> handover_ms() {
  auto* h = shared_block<Handover>();
  h->phase = 0;
  (void)in_processes(2, [&](int i) {
    become_job(0);
    for (int k = 0; k < kLatencySamples; ++k) {
      const int at = 3 * k;
      if (i == 0) {
        lock_waiting(1, "HAND", 0, 1);
        h->phase = at + 1;
        wait_phase(*h, at + 2);
        usleep(2000);  // the waiter is asleep by now
        h->released = now_ns();
        qrb_unlock(1);
        wait_phase(*h, at + 3);
      } else {
        wait_phase(*h, at + 1);
        h->phase = at + 2;
        lock_waiting(1, "HAND", 0, 1);
        h->samples[k] = now_ns() - h->released.load();
        qrb_unlock(1);
        h->phase = at + 3;
      }
    }
    uFREEjob();
    return 0L;
  });
  std::vector<double> ms;
  for (int64_t s : h->samples) ms.push_back(static_cast<double>(s) / 1e6);
  munmap(h, sizeof *h);
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms[ms.size() * 99 / 100]};
}

void handover_case() {
  std::vector<double> medians, p99s;
  for (int r = 0; r < kRuns; ++r) {
    auto [m, p] = handover_ms();
    medians.push_back(m);
    p99s.push_back(p);
  }
  const double m = median(medians), p = median(p99s);
  std::printf("(d) release to the waiting job's lock, %d handovers a run\n", kLatencySamples);
  std::printf("  median %.3f ms, 99th percentile %.3f ms\n", m, p);
  std::printf("  aim: under 10 ms: median %s, 99th percentile %s\n", met(m < 10), met(p < 10));
}

// Runs f in an installation of the bench's own, with a scratch directory.
template <class F>
void with_installation(int extra_partitions, F f) {
  char dir[] = "/tmp/qrt_bench_locks_XXXXXX";
  if (!mkdtemp(dir)) return;
  // The installer's log goes with the scratch directory.
  ::setenv("BBMONLOGDIR", dir, 1);
  ShmKeys keys;
  if (!install_bench_installation(extra_partitions, 16, keys)) {
    std::printf("no installation number free\n");
  } else {
    f(std::string(dir));
    remove_installation(keys);
  }
  std::string cleanup = std::string("rm -rf -- '") + dir + "'";
  if (std::system(cleanup.c_str()) != 0) std::printf("  %s left behind\n", dir);
}

}  // namespace

int main() {
  std::printf("load before: %s\nmedian of %d runs\n", load().c_str(), kRuns);
  with_installation(0, [](const std::string& dir) {
    auto rows = pairs_case("(a) one partition, one name, distinct ranges; fcntl on one file", false, dir);
    const double r = rows.back().host > 0 ? rows.back().table / rows.back().host : 0;
    std::printf("  aim: 8 jobs in one partition at least 1/2 of fcntl's pairs a second: %.2f, %s\n", r, met(r >= 0.5));
    counter_case(dir);
    handover_case();
  });
  with_installation(8, [](const std::string& dir) {
    (void)pairs_case("(b) 8 extra partitions, a partition and a name each; fcntl on a file each", true, dir);
  });
  std::printf("load after: %s\n", load().c_str());
  return 0;
}
