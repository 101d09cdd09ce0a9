// Round trips a second and their latency, median and 99th percentile:
// (a) a frame through PIPE_Xchng to an echo server on the pipe layer, without
// and with compression; (b) the same bytes through a plain TCP echo that
// knows their length. Every client is a process of its own with its own
// connection, and every connection has a server process of its own. The
// ratio column is the median's against the plain echo's in the same run.
// (c) The broker road: a 100-byte ECHO call as a client sends it, through the
// broker stand-in to C++ components and back, from 1 and 8 clients with as
// many instances (started beforehand as the server's minimum).
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "net/net_socket.h"
#include "net/pipe.h"
#include "net/pipe_requests.h"
#include "plain_echo.h"
#include "support/log_writer.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kSeconds = 1.0;
constexpr int kMaxSamples = 400000;  // latencies kept per client

enum class Mode { kPipe, kPipeCompressed, kPlain, kBroker };

const char* mode_name(Mode m) {
  switch (m) {
    case Mode::kPipe: return "frames";
    case Mode::kPipeCompressed: return "frames, compressed";
    case Mode::kPlain: return "plain TCP echo";
    default: return "ECHO via broker";
  }
}

// A body of text-like arguments: it compresses as a real request would.
std::string body_of(int size) {
  std::string b;
  for (int i = 0; static_cast<int>(b.size()) < size; ++i) b += "FIELD" + std::to_string(i % 97) + "=" + std::to_string(i * 7919 % 100000) + '\0';
  b.resize(static_cast<std::size_t>(size));
  return b;
}

using bench_echo::read_exactly;
using bench_echo::write_all;

void serve_connection(int s, Mode mode, int size) {
  if (mode == Mode::kPlain) return bench_echo::serve_plain_echo(s, size);
  PIPE* p = PIPE_New(kPeerFrames, s);
  if (mode == Mode::kPipeCompressed) PIPE_SetCompression(p, 1);
  std::string body;
  while (PIPE_Read(p) == 0) {
    body.assign(PIPE_Buffer(p), static_cast<std::size_t>(PIPE_BufLen(p)));
    PIPE_Reset(p);
    PIPE_PutBuf(p, body.data(), static_cast<int>(body.size()));
    if (PIPE_Send(p) != 0) break;
  }
  PIPE_Disconnect(p, 0);
}

// The echo server: a process that accepts and forks one process a connection.
pid_t start_server(int listener, Mode mode, int size) {
  return bench_echo::start_forking_server(listener, [mode, size](int s) { serve_connection(s, mode, size); });
}

#ifdef CF_STANDIN_PATH
// The stand-in in an installation of its own (a scratch directory with its
// appserver.ini, project name and temporary directory), serving the server
// "demo" with ECHO of 100 characters and instances started beforehand.
struct Broker {
  std::filesystem::path dir;
  pid_t pid = -1;
  int port = 0;
};

Broker start_broker(int instances) {
  Broker b;
  char templ[] = "/tmp/bench-broker-XXXXXX";
  if (!mkdtemp(templ)) return b;
  b.dir = templ;
  const std::string ini = (b.dir / "appserver.ini").string();
  std::ofstream(ini) << "[Server Settings]\nPort=0\nProj=" << b.dir.filename().string() << "\nTmpDir=" << b.dir.string()
                     << "\nServerLog=" << (b.dir / "appserver.log").string() << "\n";
  const std::string defs = (b.dir / "defs.ini").string();
  std::ofstream(defs) << "[server demo]\nprogram=" << CF_DEMO_COMPONENT_PATH << "\nmin=" << instances << "\nmax=" << instances
                      << "\n[service demo.ECHO]\nparam1=IN,1,100,0,1\nparam2=OUT,1,100,0,2\n";
  int out[2];
  if (pipe(out) != 0) return b;
  b.pid = fork();
  if (b.pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    // The components' last words after the stand-in has gone are not the
    // benchmark's output.
    const int quiet = open("/dev/null", O_WRONLY);
    if (quiet >= 0) dup2(quiet, 2);
    if (chdir(b.dir.c_str()) != 0) _exit(127);
    setenv("APPSERVERINI", ini.c_str(), 1);
    execl(CF_STANDIN_PATH, CF_STANDIN_PATH, "--defs", defs.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  char line[64] = {};
  FILE* f = fdopen(out[0], "r");
  if (f && fgets(line, sizeof line, f) && std::strncmp(line, "ready ", 6) == 0) b.port = std::atoi(line + 6);
  if (f) fclose(f);
  return b;
}

void stop_broker(Broker& b) {
  if (b.pid > 0) {
    kill(b.pid, SIGTERM);
    waitpid(b.pid, nullptr, 0);
  }
  // Components that outlive the stand-in by a moment may still write their
  // last log line into the directory while it goes.
  std::error_code ignored;
  for (int i = 0; i < 20 && std::filesystem::exists(b.dir, ignored); ++i) {
    std::filesystem::remove_all(b.dir, ignored);
    if (std::filesystem::exists(b.dir, ignored)) usleep(50000);
  }
}
#endif

// A client of the broker: connected, with the ECHO service's id in *id.
PIPE* broker_client(int s, int* id) {
  PIPE* p = PIPE_New(kPeerFrames, s);
  ConnectRequest c;
  c.app = "bench";
  c.user = "bench";
  c.ip = "127.0.0.1";
  c.pid = getpid();
  put_connect_request(p, c);
  if (PIPE_Xchng(p) != 0) return p;
  const int connection = std::atoi(PIPE_Arg(p, 0));
  put_service_request(p, connection, "demo.ECHO");
  if (PIPE_Xchng(p) == 0) *id = std::atoi(PIPE_Arg(p, 0));
  return p;
}

struct Shared {
  long count[8];
  float latency_us[8][kMaxSamples];
};

long client(int port, Mode mode, int size, float* samples) {
  int s = -1;
  if (HVNetConnectToServer3("127.0.0.1", port, &s, 5, 1) != 0) return 0;
  const std::string body = body_of(size);
  std::string back(static_cast<std::size_t>(size), '\0');
  PIPE* p = nullptr;
  int service = 0;
  const std::vector<std::string> value{std::string(static_cast<std::size_t>(size), 'e')};
  if (mode == Mode::kBroker) {
    p = broker_client(s, &service);
    if (service <= 0) return 0;
    // The first calls find the instances started and warm.
    for (int i = 0; i < 50; ++i) {
      put_execute_request(p, ClientRequest::Execute, service, value);
      if (PIPE_Xchng(p) != 0) return 0;
    }
  } else if (mode != Mode::kPlain) {
    p = PIPE_New(kPeerFrames, s);
    if (mode == Mode::kPipeCompressed) PIPE_SetCompression(p, 1);
  }
  long n = 0;
  const auto end = Clock::now() + std::chrono::duration<double>(kSeconds);
  while (Clock::now() < end && n < kMaxSamples) {
    const auto t0 = Clock::now();
    if (mode == Mode::kBroker) {
      put_execute_request(p, ClientRequest::Execute, service, value);
      if (PIPE_Xchng(p) != 0 || std::strlen(PIPE_Arg(p, 0)) != static_cast<std::size_t>(size)) break;
    } else if (p) {
      PIPE_Reset(p);
      PIPE_PutBuf(p, body.data(), size);
      if (PIPE_Xchng(p) != 0 || PIPE_BufLen(p) != size) break;
    } else if (!write_all(s, body.data(), size) || !read_exactly(s, back.data(), size)) {
      break;
    }
    samples[n++] = std::chrono::duration<float, std::micro>(Clock::now() - t0).count();
  }
  if (p) PIPE_Disconnect(p, 0);
  else close(s);
  return n;
}

struct Result {
  double per_second;
  double median_us;
  double p99_us;
};

Result run(Mode mode, int size, int clients) {
  int port = 0;
  pid_t server = -1;
#ifdef CF_STANDIN_PATH
  Broker broker;
#endif
  if (mode == Mode::kBroker) {
#ifdef CF_STANDIN_PATH
    broker = start_broker(clients);
    port = broker.port;
#endif
    if (port <= 0) return {0, 0, 0};
  } else {
    const int listener = HVNetServerInitLocal(0, 64);
    port = net_local_port(listener);
    server = start_server(listener, mode, size);
    close(listener);
  }
  auto* shared = static_cast<Shared*>(mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  const auto start = Clock::now();
  std::vector<pid_t> kids;
  for (int i = 0; i < clients; ++i) {
    const pid_t c = fork();
    if (c == 0) {
      shared->count[i] = client(port, mode, size, shared->latency_us[i]);
      _exit(0);
    }
    kids.push_back(c);
  }
  for (pid_t c : kids) waitpid(c, nullptr, 0);
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  if (server > 0) {
    kill(-server, SIGKILL);
    waitpid(server, nullptr, 0);
  }
#ifdef CF_STANDIN_PATH
  if (mode == Mode::kBroker) stop_broker(broker);
#endif
  std::vector<float> all;
  long total = 0;
  for (int i = 0; i < clients; ++i) {
    total += shared->count[i];
    all.insert(all.end(), shared->latency_us[i], shared->latency_us[i] + shared->count[i]);
  }
  munmap(shared, sizeof(Shared));
  if (all.empty()) return {0, 0, 0};
  std::sort(all.begin(), all.end());
  return {static_cast<double>(total) / elapsed, all[all.size() / 2], all[std::min(all.size() - 1, all.size() * 99 / 100)]};
}

}  // namespace

int main() {
  LogDebugInfo(0);
  std::printf("%-8s %-8s %-20s %12s %12s %12s %14s\n", "body", "clients", "kind", "per second", "median us", "p99 us",
              "median ratio");
  for (int size : {100, 8192, 65536}) {
    for (int clients : {1, 8}) {
      const Result plain = run(Mode::kPlain, size, clients);
      std::vector<Mode> modes{Mode::kPlain, Mode::kPipe, Mode::kPipeCompressed};
      if (size == 100) modes.push_back(Mode::kBroker);
      for (Mode mode : modes) {
        const Result r = mode == Mode::kPlain ? plain : run(mode, size, clients);
        std::printf("%-8d %-8d %-20s %12.0f %12.1f %12.1f %14.2f\n", size, clients, mode_name(mode), r.per_second, r.median_us,
                    r.p99_us, plain.median_us > 0 ? r.median_us / plain.median_us : 0.0);
      }
    }
  }
  return 0;
}
