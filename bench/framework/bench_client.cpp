// A service call's round trip to the broker stand-in: the 100-byte ECHO as
// raw client-dialect frames to the C++ demo component, through the client
// binding's SVCEXEC (service handle found again, parameter set, call, output
// read), and through CALL "CF" (CFEXEC) from qrt500 client jobs to a qrt500
// component running a BASIC server program; beside a plain TCP echo of the
// same 100 bytes. From 1 and 8 clients, each a process with its own
// connection, with as many instances started beforehand. The ratio column is
// each road's median against the raw frames' in the same run; the qrt500
// jobs time their whole run of calls, so their figure is the mean, with its
// ratio against the raw frames' median and against SVCEXEC's.
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "client/client_binding.h"
#include "plain_echo.h"
#include "support/broker_standin.h"
#include "support/piped_job.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kSeconds = 1.0;
constexpr int kMaxSamples = 200000;
constexpr int kClientsMax = 8;

enum class Road { kFrames, kSvcExec, kPlain };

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

long plain_client(int port, const std::string& value, float* samples) {
  int sock = -1;
  if (HVNetConnectToServer3("127.0.0.1", port, &sock, 5, 1) != 0) return 0;
  std::string back(value.size(), '\0');
  const int size = static_cast<int>(value.size());
  long n = 0;
  const auto end = Clock::now() + std::chrono::duration<double>(kSeconds);
  while (Clock::now() < end && n < kMaxSamples) {
    const auto t0 = Clock::now();
    if (!bench_echo::write_all(sock, value.data(), size) || !bench_echo::read_exactly(sock, back.data(), size)) break;
    samples[n++] = std::chrono::duration<float, std::micro>(Clock::now() - t0).count();
  }
  close(sock);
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
      shared->count[i] = road == Road::kFrames    ? frames_client(port, value, samples)
                         : road == Road::kSvcExec ? svcexec_client(port, value, samples)
                                                  : plain_client(port, value, samples);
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

// ---- CALL "CF" from qrt500 jobs ----

// The component: ECHO of the server "qrt" gives IN back as it came.
const char* const kServerProgram[] = {"10 DIM N$(80),R$(100),X$(20)", "20 CFNEXT N$,S,C,X$", "30 IF S<0 THEN 90",
                                      "40 CFGET R$,S",                 "80 V=0 \\ CFRTN R$,V \\ CFEND \\ GOTO 20",
                                      "90 BYE"};
// The client: the port, the number of calls and the 100 characters come as
// input lines; one call before "READY", the timed calls after the next line.
const char* const kClientProgram[] = {
    "10 DIM E$(255),R$(100),A$(10)", "20 INPUT P",  "22 INPUT N",        "24 INPUT R$",
    "30 CFCONNECT \"127.0.0.1\",P,30,E$,S", "32 IF S>0 THEN 200", "40 CFEXEC \"qrt.ECHO\",R$,S", "42 IF S>0 THEN 200",
    "50 PRINT \"READY\"",          "60 INPUT A$", "70 FOR I=1 TO N",   "80 CFEXEC \"qrt.ECHO\",R$,S",
    "90 IF S>0 THEN 200",            "100 NEXT I",  "110 PRINT \"DONE\"", "120 BYE",
    "200 PRINT \"FAIL\";S;E$;R$",  "210 BYE"};
constexpr int kBasicCalls = 2000;  // timed calls of each client job

// A scratch copy of the demo installation with both programs saved and the
// component's start script; removed when the holder goes.
struct BasicJobs {
  std::filesystem::path dir;
  std::string script;
  bool ok = false;
  BasicJobs() {
    char templ[] = "/tmp/bench-cf-XXXXXX";
    if (!mkdtemp(templ)) return;
    dir = templ;
    std::error_code ec;
    std::filesystem::copy(QRT_DEMO_DIR, dir, std::filesystem::copy_options::recursive |
                                                 std::filesystem::copy_options::copy_symlinks, ec);
    if (ec) return;
    std::string typed;
    for (const char* l : kServerProgram) typed += std::string(l) + "\n";
    typed += "SAVE \"cfserver\"\nNEW\n";
    for (const char* l : kClientProgram) typed += std::string(l) + "\n";
    typed += "SAVE \"cfclient\"\nBYE\n";
    qrt_test::PipedJob save("/bin/sh", {"-c", "cd \"$1\" && exec ./qrt500 >/dev/null", "sh", dir.string()}, settings());
    save.send(typed);
    save.finish();
    script = (dir / "cfserver.sh").string();
    std::ofstream(script) << "#!/bin/sh\ncd '" << dir.string() << "' || exit 1\nBBENV='" << (dir / "qrt.env").string()
                          << "' BBWINDOWS=N TERM=ansi exec ./qrt500 cfserver </dev/null >/dev/null\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    ok = std::filesystem::exists(dir / "cfserver") && std::filesystem::exists(dir / "cfclient");
  }
  ~BasicJobs() {
    std::error_code ignored;
    if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
  }
  std::vector<std::string> settings() const {
    return {"BBENV=" + (dir / "qrt.env").string(), "BBWINDOWS=N", "TERM=ansi"};
  }
  // The clients' calls a second and the mean time of one call in
  // microseconds, zeros when a job failed.
  Result run(int port, int clients) const {
    std::vector<std::unique_ptr<qrt_test::PipedJob>> jobs;
    for (int i = 0; i < clients; ++i)
      jobs.push_back(std::make_unique<qrt_test::PipedJob>(
          "/bin/sh", std::vector<std::string>{"-c", "cd \"$1\" && exec ./qrt500 cfclient", "sh", dir.string()}, settings()));
    const std::string value(100, 'e');
    bool ok = true;
    for (auto& j : jobs) {
      j->send(std::to_string(port));
      j->send(std::to_string(kBasicCalls));
      j->send(value);
      ok = ok && wait_line(*j, "READY");
    }
    const auto t0 = Clock::now();
    for (auto& j : jobs) j->send("go");
    for (auto& j : jobs) ok = wait_line(*j, "DONE") && ok;
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    for (auto& j : jobs) j->finish(!ok);
    Result r;
    if (!ok || seconds <= 0) return r;
    r.per_second = clients * kBasicCalls / seconds;
    r.median_us = seconds * 1e6 / kBasicCalls;
    return r;
  }
  // Reads lines until one holds text (true) or one holds "FAIL" or the job ends.
  static bool wait_line(qrt_test::PipedJob& j, const char* text) {
    for (;;) {
      const std::string l = j.line();
      int status = 0;
      if (l.empty() && waitpid(j.pid(), &status, WNOHANG) == j.pid()) return false;
      if (l.find(text) != std::string::npos) return true;
      if (l.find("FAIL") != std::string::npos || l.find("ERROR") != std::string::npos) {
        std::fprintf(stderr, "a client job: %s\n", l.c_str());
        return false;
      }
    }
  }
};

}  // namespace

int main() {
  const BasicJobs basic;
  if (!basic.ok) std::fprintf(stderr, "the BASIC programs could not be saved in %s\n", basic.dir.c_str());
  std::string definitions = std::string("[server demo]\nprogram=") + qrt_test::demo_component_path() +
                            "\nmin=8\nmax=8\n[service demo.ECHO]\nparam1=IN,1,100,0,1\nparam2=OUT,1,100,0,2\n";
  if (basic.ok)
    definitions += "[server qrt]\nprogram=" + basic.script +
                   "\nmin=8\nmax=8\n[service qrt.ECHO]\nparam1=IN,1,100,0,1\nparam2=OUT,1,100,0,2\n";
  qrt_test::BrokerStandin b(definitions);
  if (!b.ready()) {
    std::fprintf(stderr, "the stand-in did not start: %s\n", b.errors().c_str());
    return 1;
  }
  // The plain TCP echo of the same bytes, a process a connection.
  const int listener = HVNetServerInitLocal(0, 64);
  const int echo_port = net_local_port(listener);
  const pid_t echo = bench_echo::start_forking_server(listener, [](int s) { bench_echo::serve_plain_echo(s, 100); });
  close(listener);
  auto* shared = static_cast<Shared*>(
      mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  std::printf("%-28s %8s %12s %12s %12s %8s %8s\n", "road", "clients", "calls/s", "median us", "p99 us", "ratio",
              "/SVCEXEC");
  for (int clients : {1, 8}) {
    run(b.port, Road::kFrames, clients, shared);  // the components warm up
    const Result f = run(b.port, Road::kFrames, clients, shared);
    const Result s = run(b.port, Road::kSvcExec, clients, shared);
    const Result p = run(echo_port, Road::kPlain, clients, shared);
    auto ratio = [](const Result& r, const Result& base) { return base.median_us > 0 ? r.median_us / base.median_us : 0.0; };
    std::printf("%-28s %8d %12.0f %12.1f %12.1f %8.2f\n", "100 B, plain TCP echo", clients, p.per_second, p.median_us,
                p.p99_us, ratio(p, f));
    std::printf("%-28s %8d %12.0f %12.1f %12.1f %8s\n", "ECHO 100 B, raw frames", clients, f.per_second, f.median_us,
                f.p99_us, "1.00");
    std::printf("%-28s %8d %12.0f %12.1f %12.1f %8.2f\n", "ECHO 100 B, SVCEXEC", clients, s.per_second, s.median_us,
                s.p99_us, ratio(s, f));
    if (!basic.ok) continue;
    basic.run(b.port, clients);  // the qrt500 components warm up
    const Result c = basic.run(b.port, clients);
    std::printf("%-28s %8d %12.0f %12.1f %12s %8.2f %8.2f\n", "ECHO 100 B, CALL \"CF\" (mean)", clients, c.per_second,
                c.median_us, "-", ratio(c, f), ratio(c, s));
  }
  munmap(shared, sizeof(Shared));
  kill(-echo, SIGKILL);
  waitpid(echo, nullptr, 0);
  return 0;
}
