// The hand-over between the stand-in and its components, all real
// processes: the exit locks in turn, starts in a row, queued requests and
// their order, wired instances, requests queued behind a service without
// rows, and a client that goes while its wired instance waits.
#include <gtest/gtest.h>

#include <signal.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "registry/requests.h"
#include "support/broker_standin.h"

using qrt_test::BrokerStandin;
using qrt_test::FrameClient;
using qrt_test::Reply;

namespace {

// PID, ONCE, LOCK and UNLOCK answer with the process id of the instance that served them, which is
// how the tests tell instances apart.
const std::vector<std::string> kServices{"PID", "ONCE", "LOCK", "UNLOCK", "SLOW", "SERVED"};

struct Clients : qrt_test::DemoClients {
  Clients(int n, const std::string& server_lines = "", const std::string& settings = "")
      : DemoClients(n, server_lines, kServices, settings) {}
  // Sends without waiting for the reply, so a test can go on while the request is queued. The
  // reply has to be taken later with read_reply.
  void send(int i, int id, const std::vector<std::string>& values) {
    put_execute_request((*this)[i].p, ClientRequest::Execute, id, values);
    EXPECT_EQ(PIPE_Send((*this)[i].p), 0);
  }
  // Counts the waiting requests straight from the registry. Other processes change it meanwhile,
  // so tests that wait for a number ask repeatedly.
  int queued() {
    int n = 0;
    RegistryHandle* h = b.registry();
    for_each_request(h, SVR_Find(h, "demo"), [&](RequestRecord* r) { n += r->status == kRequestQueued; });
    return n;
  }
};

TEST(Handover, AComponentServingTwiceTakesTheExitLocksInTurn) {
  Clients k(1, "", "LogLocks=Y\n");
  const int id = k[0].service("demo.ECHO");
  ASSERT_EQ(k[0].execute(id, {"one"}).arg(0), "ONE");
  ASSERT_EQ(k.b.instances().size(), 1u);
  InstanceRecord* in = k.b.instances()[0];
  // The lock positions in the trace are counted from the start of the registry; taking off the
  // record's offset leaves 1 or 2.
  const int at = reg_off(k.b.registry(), in);
  // The component moves its exit bytes on after its reply has gone out.
  EXPECT_TRUE(qrt_test::eventually([&] { return in->exit_current == 1 && in->exit_previous == 1; }))
      << "the first run of a new instance uses byte 1: " << in->exit_current << " " << in->exit_previous;
  ASSERT_EQ(k[0].execute(id, {"two"}).arg(0), "TWO");
  EXPECT_TRUE(qrt_test::eventually([&] { return in->exit_current == 2 && in->exit_previous == 2; }))
      << in->exit_current << " " << in->exit_previous;
  ASSERT_EQ(k[0].execute(id, {"three"}).arg(0), "THREE");
  EXPECT_TRUE(qrt_test::eventually([&] { return in->exit_current == 1; })) << in->exit_current;
  // The broker's takes of the exit locks in its trace, in order.
  std::vector<int> bytes;
  std::istringstream trace(qrt_test::read_file(k.b.s.dir.file("qcflock.log")));
  for (std::string line; std::getline(trace, line);) {
    std::istringstream f(line);
    std::string pid, zero, op, name;
    int byte = 0;
    f >> pid >> zero >> op >> byte >> name;
    if (op == "APPLY" && pid == std::to_string(k.b.standin->pid) && name.rfind("lck_exit_", 0) == 0) bytes.push_back(byte - at);
  }
  // Three calls take byte 1, then 2, then 1 again, so two neighbouring runs never share a byte.
  EXPECT_EQ(bytes, (std::vector<int>{1, 2, 1}));
}

// An instance serves ONCE a single time, so each call needs a newly started process that must find
// its own registry record.
TEST(Handover, TwoHundredStartsInARowAllFindTheirInstance) {
  Clients k(1);
  const int id = k[0].service("demo.ONCE");
  std::vector<std::string> pids;
  for (int i = 0; i < 200; ++i) {
    const Reply r = k[0].execute(id, {});
    ASSERT_EQ(r.status, 0) << "start " << i << ": " << r.arg(0) << "\n" << k.b.log();
    pids.push_back(r.arg(0));
  }
  EXPECT_NE(pids.front(), pids.back()) << "every call had a process of its own";
  EXPECT_EQ(k.b.log_count("SVCNEXT -1003"), 0);
}

// With max=1 no second instance can take the load, so both requests must queue behind the slow
// call. Waiting for the count to reach 1 before the second is sent fixes which is older.
TEST(Handover, QueuedRequestsAreServedOldestFirst) {
  Clients k(3, "max=1\n");
  const int slow = k[0].service("demo.SLOW");
  ASSERT_EQ(k[0].execute(slow, {"1"}, ClientRequest::ExecAsync).status, 0);
  k.send(1, k[1].service("demo.SERVED"), {});
  ASSERT_TRUE(qrt_test::eventually([&] { return k.queued() == 1; }));
  k.send(2, k[2].service("demo.SERVED"), {});
  ASSERT_TRUE(qrt_test::eventually([&] { return k.queued() == 2; }));
  // The asynchronous call keeps the instance until its outputs are polled.
  ASSERT_TRUE(qrt_test::eventually([&] { return k[0].request(ClientRequest::Poll, slow).arg(0) == "0"; }));
  // The one instance counts what it served: the slow call, then the older
  // request, then the newer.
  EXPECT_EQ(k[1].read_reply().arg(0), "1") << "the older request first";
  EXPECT_EQ(k[2].read_reply().arg(0), "2");
  EXPECT_EQ(k.b.instances().size(), 1u);
}

TEST(Handover, AWiredInstanceTakesOnlyItsClientsRequests) {
  Clients k(2, "max=1\n");
  const std::string wired = k.call(0, "demo.LOCK");
  // An error text would turn into 0 here, so this also shows that the answer is a process id.
  ASSERT_GT(std::atoi(wired.c_str()), 1) << wired;
  const int pid = k[1].service("demo.PID");
  k.send(1, pid, {});
  ASSERT_TRUE(qrt_test::eventually([&] { return k.queued() == 1; }));
  // This request is newer than the queued one and still overtakes it, because the instance is
  // wired to this client.
  EXPECT_EQ(k.call(0, "demo.PID"), wired) << "its own client's request goes through";
  EXPECT_EQ(k.queued(), 1) << "the other client's still waits";
  EXPECT_EQ(k.call(0, "demo.UNLOCK"), wired);
  EXPECT_EQ(k[1].read_reply().arg(0), wired) << "unwired, the instance takes it";
}

TEST(Handover, RequestsQueuedBehindAServiceWithoutRowsAreAllServed) {
  Clients k(8, "max=1\n");
  // All eight are sent before any reply is read, so they pile up behind the one instance. Each
  // client sends its own text, which would show a reply going to the wrong one.
  for (int i = 0; i < 8; ++i) k.send(i, k[i].service("demo.ECHO"), {"c" + std::to_string(i)});
  for (int i = 0; i < 8; ++i) {
    const Reply r = k[i].read_reply();
    EXPECT_EQ(r.status, 0) << i << ": " << r.arg(0);
    EXPECT_EQ(r.arg(0), "C" + std::to_string(i));
  }
  EXPECT_EQ(k.b.instances().size(), 1u);
}

TEST(Handover, AClientThatGoesStopsItsIdleWiredInstance) {
  Clients k(2);
  const std::string wired = k.call(0, "demo.LOCK");
  const std::string other = k.call(1, "demo.PID");
  ASSERT_NE(wired, other);
  ASSERT_EQ(k.b.instances().size(), 2u);
  k[0].close();
  // Signal 0 sends nothing and only asks whether the process exists. It still succeeds for an
  // ended child that its parent has not collected, so the wait lasts until that is done.
  EXPECT_TRUE(qrt_test::eventually([&] { return kill(std::atoi(wired.c_str()), 0) != 0; })) << k.b.log();
  // The registry record may go a little later than the process, so it has a wait of its own.
  EXPECT_TRUE(qrt_test::eventually([&] { return k.b.instances().size() == 1u; }));
  EXPECT_EQ(k.b.instances()[0]->component_pid, std::atoi(other.c_str())) << "the unwired one stays";
}

}  // namespace
