// A service call's round trip to the broker stand-in and its demo
// component: the 100-byte ECHO as raw client-dialect frames, and through the
// client binding's SVCEXEC (service handle found again, parameter set,
// call, output read), from 1 and 8 client processes, each with its own
// connection. The ratio column is SVCEXEC's median against the raw frames'
// in the same run.
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "client/client_binding.h"
#include "support/broker_standin.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kSeconds = 1.0;
constexpr int kMaxSamples = 200000;
constexpr int kClientsMax = 8;

enum class Road { kFrames, kSvcExec };

struct Shared {
  long count[kClientsMax];
  float latency_us[kClientsMax][kMaxSamples];
};

long frames_client(int port, const std::string& value, float* samples) {
  qrt_test::FrameClient c(port);
  if (!c.p || c.connect().status != 0) return 0;
  const int id = c.service("demo.ECHO");
  long n = 0;
  const auto end = Clock::now() + std::chrono::duration<double>(kSeconds);
  while (Clock::now() < end && n < kMaxSamples) {
    const auto t0 = Clock::now();
    put_execute_request(c.p, ClientRequest::Execute, id, {value});
    if (PIPE_Xchng(c.p) != 0) break;
    PIPE_Reset(c.p);
    samples[n++] = std::chrono::duration<float, std::micro>(Clock::now() - t0).count();
  }
  return n;
}

long svcexec_client(int port, const std::string& value, float* samples) {
  char err[kErrorTextSize];
  if (SVCCONNECT("127.0.0.1", port, 30, err) != 0) return 0;
  char out[256];
  long n = 0;
  const auto end = Clock::now() + std::chrono::duration<double>(kSeconds);
  while (Clock::now() < end && n < kMaxSamples) {
    const auto t0 = Clock::now();
    const int h = SVCSERVICE("ECHO", err);
    if (h < 0 || SVCSETPARAM(h, 0, value.c_str()) != 0 || SVCEXEC(h, err) != 0 || SVCGETPARAM(h, 1, out) != 0) break;
    samples[n++] = std::chrono::duration<float, std::micro>(Clock::now() - t0).count();
  }
  SVCEXIT();
  return n;
}

struct Result {
  double per_second = 0, median_us = 0, p99_us = 0;
};

Result run(int port, Road road, int clients, Shared* shared) {
  const std::string value(100, 'e');
  std::vector<pid_t> pids;
  for (int i = 0; i < clients; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      float* samples = shared->latency_us[i];
      shared->count[i] = road == Road::kFrames ? frames_client(port, value, samples) : svcexec_client(port, value, samples);
      _exit(0);
    }
    pids.push_back(pid);
  }
  for (pid_t p : pids) waitpid(p, nullptr, 0);
  std::vector<float> all;
  long total = 0;
  for (int i = 0; i < clients; ++i) {
    total += shared->count[i];
    all.insert(all.end(), shared->latency_us[i], shared->latency_us[i] + shared->count[i]);
  }
  Result r;
  if (all.empty()) return r;
  std::sort(all.begin(), all.end());
  r.per_second = static_cast<double>(total) / kSeconds;
  r.median_us = all[all.size() / 2];
  r.p99_us = all[std::min(all.size() - 1, all.size() * 99 / 100)];
  return r;
}

}  // namespace

int main() {
  qrt_test::BrokerStandin b(std::string("[server demo]\nprogram=") + qrt_test::demo_component_path() +
                            "\nmin=8\nmax=8\n[service demo.ECHO]\nparam1=IN,1,100,0,1\nparam2=OUT,1,100,0,2\n");
  if (!b.ready()) {
    std::fprintf(stderr, "the stand-in did not start: %s\n", b.errors().c_str());
    return 1;
  }
  auto* shared = static_cast<Shared*>(
      mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  std::printf("%-28s %8s %12s %12s %12s %8s\n", "road", "clients", "calls/s", "median us", "p99 us", "ratio");
  for (int clients : {1, 8}) {
    run(b.port, Road::kFrames, clients, shared);  // the components warm up
    const Result f = run(b.port, Road::kFrames, clients, shared);
    const Result s = run(b.port, Road::kSvcExec, clients, shared);
    std::printf("%-28s %8d %12.0f %12.1f %12.1f %8s\n", "ECHO 100 B, raw frames", clients, f.per_second, f.median_us,
                f.p99_us, "1.00");
    std::printf("%-28s %8d %12.0f %12.1f %12.1f %8.2f\n", "ECHO 100 B, SVCEXEC", clients, s.per_second, s.median_us,
                s.p99_us, f.median_us > 0 ? s.median_us / f.median_us : 0.0);
  }
  munmap(shared, sizeof(Shared));
  return 0;
}
