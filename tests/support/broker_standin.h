// A running broker stand-in of a test's own, and clients that talk the
// client dialect to it on the pipe layer.
//
// BrokerStandin makes the test's installation (its own appserver.ini with
// Proj, TmpDir and the server log in a scratch directory, Port 0 so that
// the stand-in takes a free port), writes the definitions, starts the
// stand-in and waits for its "ready PORT". At the end it stops the
// stand-in with SIGTERM, kills any component the registry still names, and
// removes the segment and the lock file, also when the test fails.
//
// The test process can attach to the registry itself (registry()), as a
// component does, to look at instances and locks from outside.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/net_socket.h"
#include "net/pipe.h"
#include "net/pipe_requests.h"
#include "registry/instances.h"
#include "registry/registry_segment.h"
#include "registry/registry_state.h"
#include "registry/services.h"
#include "support/framework_peers.h"
#include "support/framework_scratch.h"
#include "support/registry_naming.h"
#include "support/registry_scratch.h"

namespace qrt_test {

#ifdef CF_DEMO_COMPONENT_PATH
inline const char* demo_component_path() { return CF_DEMO_COMPONENT_PATH; }
#endif

// The definitions of the demo component's services of the server "demo".
inline std::string demo_services(const std::vector<std::string>& names) {
  static const std::map<std::string, std::string> kLines = {
      {"FILL", "param1=N,2,9,0,1\nparam2=W,2,9,0,1\ncolumn1=LINE,1,100,0\n"},
      {"SLOW", "param1=SECONDS,2,4,0,1\nparam2=OUT,1,20,0,2\n"},
      {"FAIL", "param1=HOW,1,10,0,1\nparam2=OUT,1,20,0,2\n"},
      {"BLOB", "param1=DATA,1,0,0,3\nparam2=LEN,2,9,0,2\n"},
      {"NOTE", "param1=IN,1,10,0,1\n"},
      {"SMALL", "param1=IN,1,10,0,1\nparam2=OUT,1,10,0,2\n"},
      {"PID", "param1=OUT,1,10,0,2\n"},
      {"SERVED", "param1=OUT,1,10,0,2\n"},
      {"ONCE", "param1=OUT,1,10,0,2\n"},
      {"LOCK", "param1=OUT,1,10,0,2\n"},
      {"UNLOCK", "param1=OUT,1,10,0,2\n"},
  };
  std::string out;
  for (const std::string& n : names) out += "[service demo." + n + "]\n" + kLines.at(n);
  return out;
}

// The server "demo" of the demo component with ECHO and ROWS.
inline std::string demo_definitions(const std::string& server_lines = "", const std::string& more = "") {
  return std::string("[server demo]\nprogram=") + demo_component_path() + "\n" + server_lines +
         "[service demo.ECHO]\nparam1=IN,1,10,0,1\nparam2=OUT,1,10,0,2\n"
         "[service demo.ROWS]\nparam1=N,2,9,0,1\ncolumn1=LINE,1,20,0\n" +
         more;
}

// Waits up to seconds for pred, checking every 10 ms: whether it came true.
inline bool eventually(const std::function<bool()>& pred, int seconds = 20) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < until) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return pred();
}

struct BrokerStandin {
  FrameworkScratch s;
  std::string defs = s.dir.file("defs.ini");
  std::string err = s.dir.file("standin.err");
  PeerProcess* standin = nullptr;
  int port = 0;
  RegistryHandle* view = nullptr;

  // settings: more lines of "Server Settings"; args: more arguments.
  BrokerStandin(const std::string& definitions, const std::string& settings = "",
                const std::vector<std::string>& args = {})
      : s(settings + "Port=0\nCompCleanupPeriod=3\n") {
    std::ofstream(defs) << definitions;
    std::vector<std::string> all{"--defs", defs};
    all.insert(all.end(), args.begin(), args.end());
    standin = new PeerProcess(standin_path(), all, err);
    const std::string ready = standin->line();
    if (ready.rfind("ready ", 0) == 0) port = std::atoi(ready.c_str() + 6);
  }
  ~BrokerStandin() {
    std::vector<pid_t> components = component_pids();
    detach();
    if (standin) standin->stop(SIGTERM);
    delete standin;
    for (pid_t p : components)
      if (p > 1) kill(p, SIGKILL);
    remove_registry_segment();
    unlink(s.lock_file().c_str());
    reset_registry_state();
  }
  BrokerStandin(const BrokerStandin&) = delete;
  BrokerStandin& operator=(const BrokerStandin&) = delete;

  bool ready() const { return port > 0; }
  std::string errors() const { return read_file(err); }
  std::string log() const { return s.log(); }
  // Lines of the server log holding text.
  int log_count(const std::string& text) const {
    int n = 0;
    for (const std::string& l : s.log_lines()) n += l.find(text) != std::string::npos;
    return n;
  }
  // Stops the stand-in with SIGTERM: its wait status.
  int stop() {
    detach();
    const int st = standin->stop(SIGTERM);
    return st;
  }

  // The registry as this process sees it, attached on first use.
  RegistryHandle* registry() {
    if (!view) view = SVC_Get(nullptr);
    return view;
  }
  void detach() {
    if (!view) return;
    if (view->lock_fd >= 0) close(view->lock_fd);
    void* base = view->base;
    SHM_detatch(&base);
    std::free(view);
    view = nullptr;
  }
  // The instances of a server, in list order.
  std::vector<InstanceRecord*> instances(const char* server = "demo") {
    std::vector<InstanceRecord*> out;
    RegistryHandle* h = registry();
    if (!h) return out;
    for_each_instance(h, SVR_Find(h, server), [&](InstanceRecord* in) { out.push_back(in); });
    return out;
  }
  std::vector<pid_t> component_pids() {
    std::vector<pid_t> out;
    RegistryHandle* h = registry();
    if (!h) return out;
    for (ServerRecord* sv = SVC_Servers(h); sv; sv = SVR_Next(h, sv))
      for_each_instance(h, sv, [&](InstanceRecord* in) { out.push_back(in->component_pid); });
    return out;
  }
  // "held PID" or "free" for a byte of the lock file, as another process sees it.
  std::string lock_holder(int byte) {
    RegistryHandle* h = registry();
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = byte;
    fl.l_len = 1;
    if (!h || fcntl(h->lock_fd, F_GETLK, &fl) != 0) return "failed";
    return fl.l_type == F_UNLCK ? "free" : "held " + std::to_string(fl.l_pid);
  }
  // Lets a pass run now.
  void pass() { kill(standin->pid, SIGUSR1); }
};

// A reply: the frame's status (99 when the pipe failed, -999 nothing came)
// and its body's arguments.
struct Reply {
  int status = 0;
  std::vector<std::string> args;
  std::string body;
  std::string arg(std::size_t i) const { return i < args.size() ? args[i] : ""; }
};

// A client on one connection to the stand-in.
struct FrameClient {
  PIPE* p = nullptr;
  int connection = 0;

  explicit FrameClient(int port) {
    int sock = -1;
    if (HVNetConnectToServer3("127.0.0.1", port, &sock, 3, 1) == 0) {
      p = PIPE_New(kPeerFrames, sock);
      PIPE_TimeOut(p, 30000);
      p->timeout = 30000;
    }
  }
  ~FrameClient() { close(); }
  FrameClient(const FrameClient&) = delete;
  FrameClient& operator=(const FrameClient&) = delete;
  void close() {
    if (p) PIPE_Disconnect(p, 0);
    p = nullptr;
  }

  Reply read_reply() {
    Reply r;
    r.status = PIPE_Read(p);
    r.body.assign(PIPE_Buffer(p), static_cast<std::size_t>(r.status == 0 || r.status == 1 ? PIPE_BufLen(p) : 0));
    if (r.status == 0 || r.status == 1)
      for (int i = 0; i < PIPE_NumArg(p); ++i) r.args.emplace_back(PIPE_Arg(p, i));
    return r;
  }
  // Sends the body built in the pipe and reads the reply.
  Reply exchange() {
    if (PIPE_Send(p) != 0) return Reply{PIPE_Status(p), {}, {}};
    Reply r = read_reply();
    PIPE_Reset(p);
    return r;
  }
  Reply connect(int client_id = 0) {
    ConnectRequest c;
    c.app = "test";
    c.user = "tester";
    c.ip = "127.0.0.1";
    c.pid = getpid();
    c.client_id = client_id;
    put_connect_request(p, c);
    Reply r = exchange();
    connection = std::atoi(r.arg(0).c_str());
    if (r.status == 0 && read_connect_flag(r)) PIPE_SetCompression(p, 1);
    return r;
  }
  static bool read_connect_flag(const Reply& r) {
    return std::atoi(r.arg(3).c_str()) > kCompressionAbove && std::atoi(r.arg(4).c_str()) != 0;
  }
  // The service id, or 0 with the reply in *reply.
  int service(const std::string& name, Reply* reply = nullptr) {
    put_service_request(p, connection, name.c_str());
    Reply r = exchange();
    if (reply) *reply = r;
    return r.status == 0 ? std::atoi(r.arg(0).c_str()) : 0;
  }
  Reply execute(int id, const std::vector<std::string>& values, ClientRequest kind = ClientRequest::Execute) {
    put_execute_request(p, kind, id, values);
    return exchange();
  }
  Reply request(ClientRequest kind, int id) {
    put_id_request(p, kind, id);
    return exchange();
  }
  // Every row of the rows of a call: fetches until the end marker; the
  // bodies of the fetch replies in *blocks when given.
  std::vector<std::string> rows(int id, std::vector<std::string>* blocks = nullptr, std::string* error = nullptr) {
    std::vector<std::string> out;
    for (int guard = 0; guard < 100000; ++guard) {
      put_id_request(p, ClientRequest::Fetch, id);
      if (PIPE_Send(p) != 0 || PIPE_Read(p) != 0) {
        if (error) *error = PIPE_Status(p) == 1 ? PIPE_Arg(p, 0) : "pipe " + std::to_string(PIPE_Status(p));
        PIPE_Reset(p);
        return out;
      }
      if (blocks) blocks->emplace_back(PIPE_Buffer(p), static_cast<std::size_t>(PIPE_BufLen(p)));
      int r;
      while ((r = PIPE_DeBlock(p)) == 0) out.emplace_back(PIPE_Arg(p, 0));
      PIPE_Reset(p);
      if (r == 1) return out;
    }
    return out;
  }
  // The whole frame the stand-in sends back for the body built in the pipe,
  // as raw bytes: header and body.
  std::string raw_exchange() {
    if (PIPE_Send(p) != 0) return {};
    char header[kPipeHeader];
    if (HVNetReadTimeOut(p->sock, header, kPipeHeader, 30000) != 0) return {};
    int status = 0, length = 0;
    if (!pipe_parse_header(header, &status, &length)) return std::string(header, kPipeHeader);
    std::string body(static_cast<std::size_t>(length), '\0');
    if (length > 0 && HVNetReadTimeOut(p->sock, body.data(), length, 30000) != 0) return {};
    PIPE_Reset(p);
    return std::string(header, kPipeHeader) + body;
  }
};

// Bytes written as they are on a socket (no signal if the peer has gone).
inline void send_raw(int sock, const std::string& bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t n = ::send(sock, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (n <= 0) return;
    at += static_cast<std::size_t>(n);
  }
}

// Reads n bytes within ms: 1 when they came, 0 when the time ran out first,
// -1 when the peer closed or the socket failed.
inline int read_exactly(int sock, char* into, std::size_t n, int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  std::size_t got = 0;
  while (got < n) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return 0;
    pollfd pfd{sock, POLLIN, 0};
    const int w = ::poll(&pfd, 1, static_cast<int>(left.count()));
    if (w < 0 && errno != EINTR) return -1;
    if (w <= 0) continue;
    const ssize_t r = ::recv(sock, into + got, n - got, 0);
    if (r <= 0) return -1;
    got += static_cast<std::size_t>(r);
  }
  return 1;
}

// What came back on a socket within ms: "closed", "silent", "error TEXT" for
// an error frame, "reply" for any other frame, "bad header" for bytes no
// frame starts with.
inline std::string raw_answer(int sock, int ms) {
  char header[kPipeHeader];
  const int r = read_exactly(sock, header, sizeof header, ms);
  if (r <= 0) return r == 0 ? "silent" : "closed";
  int status = 0, length = 0;
  if (!pipe_parse_header(header, &status, &length)) return "bad header";
  std::string body(static_cast<std::size_t>(length), '\0');
  if (length > 0 && read_exactly(sock, body.data(), body.size(), 30000) <= 0) return "closed";
  return status == 1 ? "error " + std::string(body.c_str()) : "reply";
}

// A stand-in with the demo server and clients already connected.
struct DemoClients {
  BrokerStandin b;
  std::vector<std::unique_ptr<FrameClient>> c;
  DemoClients(int n, const std::string& server_lines, const std::vector<std::string>& services,
              const std::string& settings = "", const std::string& more = "",
              const std::vector<std::string>& args = {})
      : b(demo_definitions(server_lines, demo_services(services) + more), settings, args) {
    EXPECT_TRUE(b.ready()) << b.errors();
    for (int i = 0; i < n; ++i) {
      c.push_back(std::make_unique<FrameClient>(b.port));
      EXPECT_EQ(c.back()->connect().status, 0);
    }
  }
  FrameClient& operator[](int i) { return *c[static_cast<std::size_t>(i)]; }
  // The first reply value of a call, or "error: " and the text.
  std::string call(int i, const std::string& service, const std::vector<std::string>& values = {}) {
    FrameClient& k = (*this)[i];
    const Reply r = k.execute(k.service(service), values);
    return r.status == 0 ? r.arg(0) : "error: " + r.arg(0);
  }
  // Sends an execute and leaves its reply unread.
  void send(int i, const std::string& service, const std::vector<std::string>& values) {
    FrameClient& k = (*this)[i];
    put_execute_request(k.p, ClientRequest::Execute, k.service(service), values);
    EXPECT_EQ(PIPE_Send(k.p), 0);
  }
  // The pid of the component that runs a request now, 0 for none.
  pid_t running_pid() {
    for (InstanceRecord* in : b.instances())
      if (in->state == kInstRunning) return in->component_pid;
    return 0;
  }
};

}  // namespace qrt_test
