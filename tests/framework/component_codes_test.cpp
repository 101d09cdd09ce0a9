// What a component process hears from SVCNEXT and the other calls, with the
// stand-in as its broker: a start by hand, no registry, a broker that dies,
// a stop, an error before the first request, fatal and plain errors, a
// parameter text too long for its buffer, and the trace.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <vector>

#include "support/broker_standin.h"

using qrt_test::BrokerStandin;
using qrt_test::FrameClient;
using qrt_test::PeerProcess;
using qrt_test::Reply;

namespace {

// One client and a component with three services. server_lines goes into the server's definition
// and settings into the broker's settings, so a test can change either without building its own
// broker.
struct Codes : qrt_test::DemoClients {
  explicit Codes(const std::string& server_lines = "", const std::string& settings = "")
      : DemoClients(1, server_lines, {"PID", "FAIL", "SMALL"}, settings) {}
  FrameClient& c() { return (*this)[0]; }
  std::string call(const std::string& service, const std::vector<std::string>& values = {}) {
    return DemoClients::call(0, service, values);
  }
};

// Runs the component without a broker's start and returns its first report line, which carries the
// code SVCNEXT gave.
std::string by_hand() {
  PeerProcess p(qrt_test::demo_component_path(), {"--report"});
  return p.line();
}

TEST(ComponentCodes, StartedByHand) {
  {
    // The scratch is confined to this block, so it is gone before Codes sets up its own below.
    qrt_test::FrameworkScratch s;
    EXPECT_EQ(by_hand(), "SVCNEXT -1002") << "no registry";
  }
  Codes k;
  EXPECT_EQ(by_hand(), "SVCNEXT -1003") << "a registry without this process's instance";
}

TEST(ComponentCodes, ABrokerThatDiesEndsItsComponents) {
  Codes k;
  const std::string pid = k.call("demo.PID");
  // An error text would turn into 0, and kill with 0 addresses the test's own process group, so
  // the id is checked before it is used.
  ASSERT_GT(std::atoi(pid.c_str()), 1) << pid;
  // SIGKILL gives the broker no chance to stop its components; they have to notice the loss
  // themselves.
  kill(k.b.standin->pid, SIGKILL);
  k.b.standin->wait_exit();
  EXPECT_TRUE(qrt_test::eventually([&] { return k.b.log_count("ABA : SVCNEXT -3") == 1; })) << k.b.log();
  // Signal 0 sends nothing and only asks whether the process exists.
  EXPECT_TRUE(qrt_test::eventually([&] { return kill(std::atoi(pid.c_str()), 0) != 0; }));
}

TEST(ComponentCodes, AStopGivesMinusFour) {
  Codes k;
  const int id = k.c().service("demo.PID");
  // The call makes sure that an instance is running before the service is retired.
  ASSERT_EQ(k.c().execute(id, {}).status, 0);
  ASSERT_EQ(k.c().request(ClientRequest::Retire, id).status, 0);
  k.b.pass();
  EXPECT_TRUE(qrt_test::eventually([&] { return k.b.log_count("ABA : SVCNEXT -4") == 1; })) << k.b.log();
  EXPECT_TRUE(qrt_test::eventually([&] { return k.b.instances().empty(); })) << "the stopped instance is removed";
}

TEST(ComponentCodes, AnErrorBeforeTheFirstRequestGoesToIt) {
  // The component raises the error at its start, with no request to answer yet; it is kept and
  // becomes the reply to the first call, in place of the process id.
  Codes k("args=--startup-error early_trouble\n");
  EXPECT_EQ(k.call("demo.PID"), "error: early_trouble");
  EXPECT_TRUE(qrt_test::eventually([&] { return k.b.log_count("ABA : SVCNEXT -5") == 1; })) << k.b.log();
  EXPECT_EQ(k.b.log_count("CFERR being called : early_trouble"), 2) << "logged when kept and when sent";
}

TEST(ComponentCodes, AFatalErrorStopsTheInstanceAndAPlainOneDoesNot) {
  Codes k;
  const std::string first = k.call("demo.PID");
  EXPECT_EQ(k.call("demo.FAIL", {"plain"}), "error: plain failure");
  EXPECT_EQ(k.call("demo.PID"), first) << "the same process goes on";
  EXPECT_EQ(k.call("demo.FAIL", {"fatal"}), "error: fatal failure");
  // Waiting for the end first ensures that the next call cannot meet the old process.
  EXPECT_TRUE(qrt_test::eventually([&] { return kill(std::atoi(first.c_str()), 0) != 0; })) << "it ended";
  const std::string next = k.call("demo.PID");
  EXPECT_GT(std::atoi(next.c_str()), 1);
  EXPECT_NE(next, first) << "the next request gets a new process";
}

TEST(ComponentCodes, AParameterTextLongerThanTheBufferIsLost) {
  Codes k;
  EXPECT_EQ(k.call("demo.SMALL", {"ab"}), "0") << "three bytes fit exactly";
  // Six letters and the NUL need 7 bytes; the result is that length negated, and the log names
  // both sizes, 7 into 3.
  EXPECT_EQ(k.call("demo.SMALL", {"abcdef"}), "-7");
  EXPECT_EQ(k.b.log_count("SVC function problem (SVCGET buffer overflow (7 into 3 buffer) errno="), 1) << k.b.log();
}

TEST(ComponentCodes, TraceLinesWithLogLevelBitTwo) {
  // The settings are the second argument, so the empty first one leaves the server's definition as
  // it is.
  Codes traced("", "LOGLEVEL=2\n");
  traced.call("demo.PID");
  // The component writes the lines after its hand-over ones once the reply
  // may already be here.
  for (const char* line : {"component trace : SVCINIT start", "component trace : SVCNEXT start", "component trace : SVCGET end",
                           "component trace : SVCRTN end", "component trace : SVCEND start"})
    EXPECT_TRUE(qrt_test::eventually([&] { return traced.b.log_count(line) >= 1; }, 10)) << line << "\n" << traced.b.log();
  EXPECT_EQ(traced.b.log_count("component trace : SVCNEXT finished. clientid=" + std::to_string(traced.c().connection) +
                               ", service=PID"),
            1);
  // A second broker with the usual settings shows that the lines come from the log level and are
  // not written anyway.
  Codes quiet;
  quiet.call("demo.PID");
  EXPECT_EQ(quiet.b.log_count("component trace"), 0);
}

}  // namespace
