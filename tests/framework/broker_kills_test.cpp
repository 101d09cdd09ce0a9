// Components killed at random moments under load: four clients keep four
// instances busy with echoes and rows while the test kills components with
// SIGKILL and clients go mid-frame or mid-call. Every request ends with its
// reply or an error frame in time, the stand-in goes on serving, and once
// the load is over no lock is left held but the stand-in's on each idle
// instance, and the heap is as it was before.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "registry/registry_heap.h"
#include "registry/registry_locks.h"
#include "support/broker_standin.h"

using qrt_test::FrameClient;
using qrt_test::PeerProcess;
using qrt_test::Reply;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kClients = 4;
constexpr int kKillsAtLeast = 80;
constexpr int kRequestsAtLeast = 300;
constexpr auto kRequestDeadline = std::chrono::seconds(20);

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string hex(const std::string& bytes) {
  std::string out;
  char two[3];
  for (unsigned char c : bytes) {
    std::snprintf(two, sizeof two, "%02x", c);
    out += two;
  }
  return out;
}

// The parent of a process, 0 when it is gone. A pid the registry still
// names may have been reaped already and given to another process: only a
// child of the stand-in is killed.
pid_t parent_of(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return 0;
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos) return 0;
  char state = 0;
  int parent = 0;
  return std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) == 2 ? parent : 0;
}

// One client and the request it has on the wire.
struct Driver {
  std::unique_ptr<FrameClient> c;
  int echo = 0, rows = 0;
  enum Phase { Idle, Execute, Fetch } phase = Idle;
  bool is_rows = false;
  std::string text;
  int want_rows = 0, got_rows = 0;
  Clock::time_point started;
  // What went over the connection lately, to show with a fault.
  std::vector<std::string> history;
  void note(const std::string& s) {
    history.push_back(s);
    if (history.size() > 12) history.erase(history.begin());
  }
  std::string story() const {
    std::string o;
    for (const std::string& h : history) o += h + " | ";
    return o;
  }
};

struct Tally {
  int replies = 0, errors = 0, abandoned = 0, kills = 0, peers_killed = 0;
  std::vector<std::string> faults;
};

void connect_driver(Driver& d, int port) {
  d.c = std::make_unique<FrameClient>(port);
  d.phase = Driver::Idle;
  if (!d.c->p || d.c->connect().status != 0) return;
  d.echo = d.c->service("demo.ECHO");
  d.rows = d.c->service("demo.ROWS");
}

void start_request(Driver& d, std::mt19937& rng) {
  d.is_rows = rng() % 3 == 0;
  d.started = Clock::now();
  d.phase = Driver::Execute;
  if (d.is_rows) {
    d.want_rows = static_cast<int>(rng() % 1200);
    d.got_rows = 0;
    put_execute_request(d.c->p, ClientRequest::Execute, d.rows, {std::to_string(d.want_rows)});
    d.note("exec rows " + std::to_string(d.want_rows));
  } else {
    d.text = "e" + std::to_string(rng() % 100000000);
    put_execute_request(d.c->p, ClientRequest::Execute, d.echo, {d.text});
    d.note("exec echo " + d.text);
  }
  if (PIPE_Send(d.c->p) != 0) d.phase = Driver::Idle;
  PIPE_Reset(d.c->p);
}

// Reads the frame that has come for the driver and takes its next step.
void on_frame(Driver& d, Tally& t) {
  PIPE* p = d.c->p;
  const int r = PIPE_Read(p);
  d.note("frame " + std::to_string(r) + " of " + std::to_string(PIPE_BufLen(p)) + " bytes '" +
         std::string(PIPE_Arg(p, 0)).substr(0, 30) + "'");
  if (r == 1) {
    ++t.errors;
    const std::string text = PIPE_Arg(p, 0);
    if (text.find("has died") == std::string::npos && text.find("cancel") == std::string::npos)
      t.faults.push_back("error frame: " + text);
    PIPE_Reset(p);
    d.phase = Driver::Idle;
    return;
  }
  if (r != 0) {
    t.faults.push_back("the stand-in's side of a connection failed: " + std::to_string(r));
    PIPE_Reset(p);
    d.phase = Driver::Idle;
    return;
  }
  if (d.phase == Driver::Execute && !d.is_rows) {
    if (PIPE_Arg(p, 0) != upper(d.text))
      t.faults.push_back(std::string("echo of ") + d.text + " gave " + PIPE_Arg(p, 0) + " after: " + d.story());
    ++t.replies;
    PIPE_Reset(p);
    d.phase = Driver::Idle;
    return;
  }
  if (d.phase == Driver::Fetch) {
    int k;
    while ((k = PIPE_DeBlock(p)) == 0) {
      char want[32];
      std::snprintf(want, sizeof want, "ROW-%016d", d.got_rows++);
      if (PIPE_Arg(p, 0) != std::string(want)) {
        t.faults.push_back(std::string("row ") + want + " came as " + PIPE_Arg(p, 0) + " after: " + d.story());
        break;
      }
    }
    PIPE_Reset(p);
    if (k == 1) {
      if (d.got_rows != d.want_rows)
        t.faults.push_back(std::to_string(d.got_rows) + " rows of " + std::to_string(d.want_rows));
      ++t.replies;
      d.phase = Driver::Idle;
      return;
    }
  } else {
    PIPE_Reset(p);
  }
  d.phase = Driver::Fetch;
  put_id_request(p, ClientRequest::Fetch, d.rows);
  d.note("fetch");
  if (PIPE_Send(p) != 0) t.faults.push_back("a fetch could not be sent");
  PIPE_Reset(p);
}

TEST(BrokerKills, EveryRequestEndsAndNothingIsLeftBehind) {
  unsigned seed = std::random_device{}();
  if (const char* s = std::getenv("BROKER_SEED")) seed = static_cast<unsigned>(std::strtoul(s, nullptr, 10));
  std::printf("kills at random moments: seed %u (BROKER_SEED to repeat)\n", seed);
  SCOPED_TRACE(::testing::Message() << "seed " << seed);
  std::mt19937 rng(seed);

  qrt_test::DemoClients k(0, "max=" + std::to_string(kClients) + "\n", {}, "LogLevel=1\n");
  ASSERT_TRUE(k.b.ready()) << k.b.errors();
  RegistryHandle* h = k.b.registry();
  ASSERT_NE(h, nullptr);
  int used = 0, free_bytes = 0, largest = 0, blocks = 0;
  SVC_MemCheck(h, &used, &free_bytes, &largest, &blocks, 0);
  const int used_before = used, blocks_before = blocks;

  std::vector<Driver> drivers(kClients);
  for (Driver& d : drivers) {
    connect_driver(d, k.b.port);
    ASSERT_GT(d.rows, 0);
  }
  Tally t;
  const std::string half_frame = hex(qrt_test::frame_header('0', 300) + "execute");
  auto next_kill = Clock::now();
  auto next_peer = Clock::now();
  const auto load_until = Clock::now() + std::chrono::seconds(60);
  bool loading = true;
  while (true) {
    const auto now = Clock::now();
    loading = loading && (t.kills < kKillsAtLeast || t.replies + t.errors < kRequestsAtLeast) && now < load_until;
    bool busy = false;
    for (Driver& d : drivers) {
      if (d.phase == Driver::Idle && loading) start_request(d, rng);
      if (d.phase == Driver::Idle) continue;
      busy = true;
      if (now - d.started > kRequestDeadline) {
        t.faults.push_back("a request had no answer in time");
        connect_driver(d, k.b.port);
      } else if (loading && rng() % 400 == 0) {
        // The client goes while its call runs.
        ++t.abandoned;
        connect_driver(d, k.b.port);
      }
    }
    if (!loading && !busy) break;
    if (loading && now >= next_kill) {
      std::vector<pid_t> pids = k.b.component_pids();
      if (!pids.empty()) {
        const pid_t victim = pids[rng() % pids.size()];
        if (victim > 1 && parent_of(victim) == k.b.standin->pid && kill(victim, SIGKILL) == 0) ++t.kills;
      }
      next_kill = now + std::chrono::milliseconds(rng() % 60);
    }
    if (loading && now >= next_peer) {
      // A client process killed in the middle of its frame.
      PeerProcess peer(qrt_test::frame_peer_path(), {"raw", std::to_string(k.b.port), half_frame});
      if (peer.line() == "sent") ++t.peers_killed;
      next_peer = now + std::chrono::milliseconds(20 + rng() % 60);
    }
    std::vector<pollfd> fds;
    for (Driver& d : drivers) fds.push_back({d.phase == Driver::Idle ? -1 : d.c->p->sock, POLLIN, 0});
    if (poll(fds.data(), fds.size(), 5) > 0)
      for (std::size_t i = 0; i < fds.size(); ++i)
        if (fds[i].revents) on_frame(drivers[i], t);
  }
  std::printf("%d replies, %d error frames, %d calls left by their clients, %d components and %d clients killed\n",
              t.replies, t.errors, t.abandoned, t.kills, t.peers_killed);
  EXPECT_TRUE(t.faults.empty()) << t.faults.size() << " faults, the first: " << t.faults.front();
  EXPECT_GE(t.kills, kKillsAtLeast);
  EXPECT_GT(t.errors, 0) << "some calls lost their component";

  int st = 0;
  ASSERT_EQ(waitpid(k.b.standin->pid, &st, WNOHANG), 0) << "the stand-in still runs";
  // A call can still meet a component killed at the load's last moment;
  // it hears of that death, and the next call is served.
  for (Driver& d : drivers) {
    Reply r;
    for (int attempt = 0; attempt < 3; ++attempt) {
      r = d.c->execute(d.echo, {"after"});
      if (r.status != 1 || r.arg(0).find("has died") == std::string::npos) break;
    }
    EXPECT_EQ(r.status, 0) << r.arg(0);
    EXPECT_EQ(r.arg(0), "AFTER");
  }

  // At rest: each live instance idle, waiting on its byte I, which the
  // stand-in alone holds; no global, status or exit lock held.
  std::string states;
  ASSERT_TRUE(qrt_test::eventually([&] {
    k.b.pass();
    states.clear();
    bool idle = true;
    for (InstanceRecord* in : k.b.instances()) {
      states += "pid " + std::to_string(in->component_pid) + " state " + std::to_string(in->state) + " mode " +
                std::to_string(in->mode) + " value " + std::to_string(in->return_value) + "; ";
      idle = idle && in->state == kInstIdle;
    }
    return idle && !states.empty();
  })) << "every instance comes to rest: " << states;
  // A component that has just been made idle may still be letting its exit
  // lock go: the locks are asked until they settle, and what is wrong is
  // shown when they do not.
  const std::string broker = "held " + std::to_string(k.b.standin->pid);
  std::string wrong;
  const bool settled = qrt_test::eventually(
      [&] {
        wrong.clear();
        for (int byte : {kLockInstancesByte, kLockContextsByte, static_cast<int>(h->header->first_block)})
          if (k.b.lock_holder(byte) != "free") wrong += "global lock " + std::to_string(byte) + " " + k.b.lock_holder(byte) + "; ";
        for (InstanceRecord* in : k.b.instances()) {
          const int i = reg_off(h, in);
          if (in->state != kInstIdle) wrong += "instance " + std::to_string(i) + " not idle; ";
          if (k.b.lock_holder(i) != broker) wrong += "instance " + std::to_string(i) + " " + k.b.lock_holder(i) + "; ";
          for (int n : {1, 2, kStatusLockOffset})
            if (k.b.lock_holder(i + n) != "free")
              wrong += "instance " + std::to_string(i) + " + " + std::to_string(n) + " " + k.b.lock_holder(i + n) + "; ";
        }
        return wrong.empty();
      },
      5);
  EXPECT_TRUE(settled) << wrong;

  // With the instances retired (one idle instance each time) and the
  // clients gone, the heap is as it was.
  EXPECT_TRUE(qrt_test::eventually([&] {
    drivers[0].c->request(ClientRequest::Retire, drivers[0].echo);
    k.b.pass();
    return k.b.instances().empty();
  }));
  for (Driver& d : drivers) d.c.reset();
  EXPECT_TRUE(qrt_test::eventually([&] {
    SVC_MemCheck(h, &used, &free_bytes, &largest, &blocks, 0);
    return used == used_before && blocks == blocks_before;
  })) << used << " bytes in " << blocks << " blocks, before " << used_before << " in " << blocks_before;
}

}  // namespace
