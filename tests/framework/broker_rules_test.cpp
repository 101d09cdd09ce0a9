// The broker's rules as the completion pass keeps them, read from the
// stand-in's server log at LogLevel 8 and from the registry: dead
// components, the maximum and minimum, a pre-started component that dies,
// the execution time-out, asynchronous calls without outputs, the
// administration of limits from another process, the shutdown, and pids
// below 2.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/shm.h>

#include <memory>
#include <string>
#include <vector>

#include "registry/instance_stop.h"
#include "support/broker_standin.h"

using qrt_test::BrokerStandin;
using qrt_test::FrameClient;
using qrt_test::Reply;

namespace {

// Settings must end in a newline, since LogLevel=8 is appended straight after them; the tests
// count lines in the server log, so they depend on that level. The extra server sections in more
// go through unchanged.
struct Rules : qrt_test::DemoClients {
  explicit Rules(const std::string& server_lines = "", const std::string& settings = "", const std::string& more = "",
                 int clients = 1)
      : DemoClients(clients, server_lines, {"PID", "SLOW", "NOTE"}, settings + "LogLevel=8\n", more) {}
  FrameClient& client(int i = 0) { return (*this)[i]; }
  // Looks up the service id on client i's own connection, then waits for the reply. A test that
  // must act while the call runs builds the frame with put_execute_request and PIPE_Send instead,
  // and reads the reply later.
  Reply call(const std::string& service, const std::vector<std::string>& values = {}, int i = 0) {
    return client(i).execute(client(i).service(service), values);
  }
};

// Builds the exact error text for a lost demo.SLOW call. The pid is a string so that a test can
// also pass a pid that was written into the record by hand, such as "0".
std::string died(const std::string& pid, int log_id) {
  return "Service \"demo SLOW\" has died. pid " + pid + ", log id " + std::to_string(log_id);
}

TEST(BrokerRules, AnIdleComponentKilledIsRemovedInTheNextPass) {
  Rules r;
  const std::string pid = r.call("demo.PID").arg(0);
  ASSERT_EQ(r.b.instances().size(), 1u);
  kill(std::atoi(pid.c_str()), SIGKILL);
  // The log is compared only after the instance has left the registry; counting straight after the
  // kill could come before the pass that notices the death.
  EXPECT_TRUE(qrt_test::eventually([&] { return r.b.instances().empty(); }));
  EXPECT_EQ(r.b.log_count("Removing component slave. pid = " + pid + ". name = demo. status = 0"), 1) << r.b.log();
  EXPECT_NE(r.call("demo.PID").arg(0), pid) << "the next call starts a new one";
}

TEST(BrokerRules, AComponentKilledWhileRunningGivesItsClientAnErrorFrame) {
  Rules r;
  const int slow = r.client().service("demo.SLOW");
  // Sent without waiting for the reply, so that the kill below lands inside the running call.
  put_execute_request(r.client().p, ClientRequest::Execute, slow, {"30"});
  ASSERT_EQ(PIPE_Send(r.client().p), 0);
  pid_t pid = 0;
  // The pid is taken inside the wait, and the bound of 1 matters to the kill that follows: kill
  // with 0 would signal this test's own process group.
  ASSERT_TRUE(qrt_test::eventually([&] { return (pid = r.running_pid()) > 1; }));
  // Read before the kill, because the record goes with the dead component while the expected error
  // text still needs its log id.
  const int log_id = r.b.instances()[0]->log_id;
  kill(pid, SIGKILL);
  const Reply e = r.client().read_reply();
  EXPECT_EQ(e.status, 1);
  EXPECT_EQ(e.arg(0), died(std::to_string(pid), log_id));
  EXPECT_TRUE(qrt_test::eventually([&] { return r.b.instances().empty(); }));
  // The same connection is used again: an error frame ends the call, not the client's session.
  EXPECT_EQ(r.call("demo.ECHO", {"on"}).arg(0), "ON");
}

TEST(BrokerRules, AMaximumBelowTheIdleInstancesRetiresTheSurplus) {
  Rules r("", "", "", 3);
  // All three calls are sent before any reply is read, so they overlap and each needs an instance
  // of its own. Reading each reply inside this loop would let one instance serve them all.
  for (int i = 0; i < 3; ++i) {
    put_execute_request(r.client(i).p, ClientRequest::Execute, r.client(i).service("demo.SLOW"), {"1"});
    ASSERT_EQ(PIPE_Send(r.client(i).p), 0);
  }
  for (int i = 0; i < 3; ++i) EXPECT_EQ(r.client(i).read_reply().arg(0), "done");
  ASSERT_EQ(r.b.instances().size(), 3u);
  // This process, attached to the stand-in's registry, changes the server.
  RegistryHandle* h = r.b.registry();
  char err[kErrTextMax] = {};
  EXPECT_EQ(SVR_SetMinCtrlCtxt(h, "demo", nullptr, -1, err), -1);
  EXPECT_STREQ(err, "Can not set minimum instances to negative values (-1)");
  // A minimum of 3 is accepted although the maximum is 0, so 0 does not act as a ceiling. It also
  // sets up the next refusal, where a maximum of 2 would fall below the minimum.
  EXPECT_EQ(SVR_SetMinCtrlCtxt(h, "demo", nullptr, 3, err), 0);
  EXPECT_EQ(SVR_SetMaxCtrlCtxt(h, "demo", nullptr, 2, err), -1);
  EXPECT_STREQ(err, "Can not set maximum instances to 2 when minimum is 3");
  EXPECT_EQ(SVR_Find(h, "demo")->max_instances, 0) << "nothing changed";
  EXPECT_EQ(SVR_SetEnabledCtrlCtxt(h, "demo", nullptr, 0, err), -1);
  EXPECT_STREQ(err, "Enable flag can not be set on servers with no controling context (demo) Context is NULL");
  // The minimum has to come down first; while it is 3, a maximum of 2 is refused as above.
  EXPECT_EQ(SVR_SetMinCtrlCtxt(h, "demo", nullptr, 0, err), 0);
  EXPECT_EQ(SVR_SetMaxCtrlCtxt(h, "demo", nullptr, 2, err), 0) << err;
  r.b.pass();
  EXPECT_TRUE(qrt_test::eventually([&] { return r.b.instances().size() == 2u; }));
  EXPECT_EQ(r.call("demo.PID").status, 0);
  // Three idle instances against a maximum of 2 leave a surplus of one. The call just before gives
  // the broker further work, after which a second removal would show here.
  EXPECT_EQ(r.b.instances().size(), 2u) << "one instance went, and only one";
  EXPECT_EQ(r.b.log_count("Removing component due to exceeding maximum instance setting (demo pid="), 1) << r.b.log();
  EXPECT_EQ(r.b.log_count(" max=2 current=3)"), 1);
}

TEST(BrokerRules, TheMinimumIsKept) {
  Rules r("min=2\n");
  // Both pre-started, and both have asked for their first request (one
  // that dies before that has failed to start).
  ASSERT_TRUE(qrt_test::eventually([&] {
    const auto in = r.b.instances();
    return in.size() == 2u && in[0]->mode == kRunAsked && in[1]->mode == kRunAsked;
  }));
  const pid_t first = r.b.instances()[0]->component_pid;
  kill(first, SIGKILL);
  // The count alone proves nothing, as it is also 2 until the death is noticed. Both pids must
  // differ from the killed one before the replacement is certain.
  EXPECT_TRUE(qrt_test::eventually([&] {
    const auto in = r.b.instances();
    return in.size() == 2u && in[0]->component_pid != first && in[1]->component_pid != first;
  })) << r.b.log();
}

TEST(BrokerRules, APrestartedComponentThatDiesLowersTheMinimum) {
  // The program /bin/true exits at once without asking for a request, which counts as a failed
  // start. The minimum then drops from 1 to 0, so there is no longer a shortfall that would call
  // for another start.
  Rules r("", "", "[server dies]\nprogram=/bin/true\nmin=1\n[service dies.X]\nparam1=IN,1,1,0,1\n");
  RegistryHandle* h = r.b.registry();
  ASSERT_TRUE(qrt_test::eventually([&] { return r.b.log_count("Component failed to start : dies.") == 1; })) << r.b.log();
  EXPECT_EQ(SVR_Find(h, "dies")->min_instances, 0);
  EXPECT_TRUE(qrt_test::eventually([&] { return r.b.instances("dies").empty(); }));
  EXPECT_EQ(r.call("demo.PID").status, 0);
  EXPECT_EQ(r.b.log_count("Component failed to start : dies."), 1) << "and it is not started again";
  EXPECT_TRUE(r.b.instances("dies").empty());
}

TEST(BrokerRules, TheExecutionTimeOutKillsASleepingComponent) {
  Rules r("", "ExecutionTimeOut=1\n");
  const Reply e = r.call("demo.SLOW", {"20"});
  EXPECT_EQ(e.status, 1);
  // Only part of the text is compared, because the pid and log id of the component are not known
  // to the test here.
  EXPECT_NE(e.arg(0).find("Service \"demo SLOW\" has been timed out. pid "), std::string::npos) << e.arg(0);
  EXPECT_EQ(r.b.log_count("Terminating component : ExecutionTimeOut hit ("), 1) << r.b.log();
  EXPECT_EQ(r.b.log_count(" ms).  Service: demo. pid="), 1);
  EXPECT_TRUE(qrt_test::eventually([&] { return r.b.instances().empty(); }));
}

// The parameter is true when AsyncNoReturn=N is set and false when the setting is left at its
// default.
class AsyncNoReturn : public ::testing::TestWithParam<bool> {};

TEST_P(AsyncNoReturn, DecidesWhetherACallWithoutOutputsKeepsItsInstance) {
  const bool keep = GetParam();
  Rules r("", std::string(keep ? "AsyncNoReturn=N\n" : "") + "AsyncIdleTimeout=1\n");
  const int note = r.client().service("demo.NOTE");
  ASSERT_EQ(r.client().execute(note, {"x"}, ClientRequest::ExecAsync).status, 0);
  // Both states are accepted because, under the default, the instance may already have passed from
  // finished to idle when it is first looked at.
  ASSERT_TRUE(qrt_test::eventually([&] {
    const auto in = r.b.instances();
    return in.size() == 1u && (in[0]->state == kInstFinished || in[0]->state == kInstIdle);
  }));
  if (!keep) {
    EXPECT_TRUE(qrt_test::eventually([&] { return r.b.instances()[0]->state == kInstIdle; }));
    return;
  }
  // This call gives the broker time to release the finished instance. Finding it still finished
  // afterwards shows that it is held, not merely waiting for a pass.
  EXPECT_EQ(r.call("demo.ECHO", {"ping"}).arg(0), "PING") << "passes ran meanwhile";
  InstanceRecord* held = nullptr;
  for (InstanceRecord* in : r.b.instances())
    if (in->state == kInstFinished) held = in;
  ASSERT_NE(held, nullptr) << "the asynchronous call still holds its instance";
  // The registry's clock runs two minutes on: past the asynchronous idle time-out.
  r.b.registry()->header->start_time -= 120;
  r.b.pass();
  EXPECT_TRUE(qrt_test::eventually([&] { return held->state == kInstIdle; }));
}

INSTANTIATE_TEST_SUITE_P(Table, AsyncNoReturn, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "No" : "Default"; });

TEST(BrokerRules, AComponentThatIgnoresTheStopIsLeftRunningWithoutCompCleanup) {
  Rules r("", "CompCleanup=N\nCompCleanupPeriod=1\n");
  const int slow = r.client().service("demo.SLOW");
  ASSERT_EQ(r.client().execute(slow, {"30"}, ClientRequest::ExecAsync).status, 0);
  pid_t pid = 0;
  ASSERT_TRUE(qrt_test::eventually([&] { return (pid = r.running_pid()) > 1; }));
  const int st = r.b.stop();
  // The broker still exits with status 0 although one component outlived the stop.
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  EXPECT_EQ(r.b.log_count("Problem stopping slaves. 1 still running."), 1) << r.b.log();
  // Nothing stopped it by a signal: it ends by itself, once the broker is
  // gone, and the stand-in reaps it as it ends.
  const std::string ended = r.b.errors();
  EXPECT_EQ(ended.find("child " + std::to_string(pid) + " signal"), std::string::npos) << ended;
  if (ended.find("child " + std::to_string(pid) + " ") == std::string::npos) kill(pid, SIGKILL);
}

TEST(BrokerRules, SigtermStopsTheComponentsAndRemovesTheRegistry) {
  Rules r("", "", "", 2);
  put_execute_request(r.client(1).p, ClientRequest::Execute, r.client(1).service("demo.SLOW"), {"1"});
  ASSERT_EQ(PIPE_Send(r.client(1).p), 0);
  // The slow call must be seen running first, otherwise one instance could serve both calls and
  // the count of 2 below would fail.
  ASSERT_TRUE(qrt_test::eventually([&] { return r.running_pid() > 1; }));
  EXPECT_EQ(r.call("demo.PID", {}, 0).status, 0) << "a second instance while the first is busy";
  ASSERT_EQ(r.client(1).read_reply().arg(0), "done");
  // Collected before the stop, since the registry that lists them is removed by it.
  const std::vector<pid_t> pids = r.b.component_pids();
  ASSERT_EQ(pids.size(), 2u);
  const int st = r.b.stop();
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
  // Signal 0 delivers nothing and only checks that the process exists. An unreaped child would
  // still be found, so a failure here means it has been reaped too.
  for (pid_t p : pids) EXPECT_NE(kill(p, 0), 0) << "component " << p << " ended";
  EXPECT_NE(access(r.b.s.lock_file().c_str(), F_OK), 0) << "the lock file is removed";
  // Without IPC_CREAT, shmget only looks for an existing segment, so the check cannot create the
  // one it expects to be gone.
  EXPECT_LT(shmget(cf_smkey(), 0, 0), 0) << "and the segment (the key's computation makes its file again)";
  EXPECT_EQ(r.b.log_count("Problem stopping slaves"), 0);
}

TEST(BrokerRules, AnInstanceWithAPidBelowTwoCountsAsDeadAndIsNeverSignalled) {
  // The call of 30 would outlast this time-out, which gives the broker a further reason to
  // terminate the component; the log check below shows that it did not.
  Rules r("", "ExecutionTimeOut=2\n");
  const int slow = r.client().service("demo.SLOW");
  put_execute_request(r.client().p, ClientRequest::Execute, slow, {"30"});
  ASSERT_EQ(PIPE_Send(r.client().p), 0);
  pid_t pid = 0;
  ASSERT_TRUE(qrt_test::eventually([&] { return (pid = r.running_pid()) > 1; }));
  // The component is held still, and its instance names pid 0: a signal to
  // it would reach the whole process group, this test's too.
  kill(pid, SIGSTOP);
  InstanceRecord* in = r.b.instances()[0];
  // Saved before the pass, which can remove the record that holds it.
  const int log_id = in->log_id;
  in->component_pid = 0;
  r.b.pass();
  const Reply e = r.client().read_reply();
  // The text names pid 0, so it is made from the altered record and not from the process that
  // really ran.
  EXPECT_EQ(e.arg(0), died("0", log_id));
  EXPECT_TRUE(qrt_test::eventually([&] { return r.b.instances().empty(); }));
  EXPECT_EQ(r.b.log_count("Terminating component"), 0) << "nothing was signalled";
  // The registry no longer names this process, so the test ends it itself. SIGKILL also works on a
  // stopped process.
  kill(pid, SIGKILL);
  EXPECT_EQ(r.call("demo.ECHO", {"alive"}).arg(0), "ALIVE");
}

}  // namespace
