// The socket layer: connect retries, whole-second time-outs, a peer that
// closes, listening and accepting, non-blocking reads and the traffic
// monitor with its private files.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>

#include "net/net_socket.h"
#include "support/scratch_files.h"

using qrt_test::read_file;
using qrt_test::TempDir;
using Clock = std::chrono::steady_clock;

namespace {

// Tests the socket calls over loopback, with both ends of a connection in this one process and one
// thread. Loopback builds the listener, the client and the accepted socket in that order, and a
// test then writes on one end and reads on the other. Results differ by call: 0 for success,
// kNetTimedOut, a positive errno such as ENOTCONN, or a negative value from connecting and
// listening. The traffic counters and the monitor are shared by the whole process, so tests
// compare differences or reset the state when they finish.
double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// A listening socket on a free loopback port, and a connected pair through it.
struct Loopback {
  // Port 0 lets the system choose a free one. The member order matters: port is read from the
  // listener, so listener has to be initialized first.
  int listener = HVNetServerInitLocal(0, 5);
  int port = net_local_port(listener);
  int client = -1;
  int server = -1;
  Loopback() {
    // The connect completes through the listener's queue before anybody accepts, which is why one
    // thread can do both, one after the other.
    EXPECT_EQ(HVNetConnectToServer3("127.0.0.1", port, &client, 0, 1), 0);
    server = HVNetAcceptConnectTimeOut(listener, 5000);
  }
  ~Loopback() {
    // A test that closes an end itself sets it to -1, so the same number is not closed twice.
    if (client >= 0) close(client);
    if (server >= 0) close(server);
    close(listener);
  }
};

// A port of 127.0.0.1 that nothing listens on.
int closed_port() {
  // Binding and closing again yields a port number that was free a moment ago, so a connect to it
  // is refused at once.
  int s = HVNetServerInitLocal(0, 1);
  int port = net_local_port(s);
  close(s);
  return port;
}

TEST(Connect, ElevenAttemptsToAClosedPortThenRefused) {
  const int port = closed_port();
  int sock = -1;
  const auto start = Clock::now();
  EXPECT_EQ(HVNetConnectToServer3("127.0.0.1", port, &sock, 10, 1), -ECONNREFUSED);
  const double took = seconds_since(start);
  // Sleeps of 100 + 100 i ms and up to 99 ms more after each of 11 attempts.
  EXPECT_GE(took, 6.6);
  // The fixed sleeps add up to 11 x 100 + 100 x 55 = 6600 ms and the extra to at most 11 x 99 =
  // 1089 ms, about 7.7 s in all; the rest is slack for a slow machine.
  EXPECT_LT(took, 9.0);
  EXPECT_EQ(sock, -1);
}

TEST(Connect, SocketOptionsAndThePeersName) {
  Loopback l;
  ASSERT_GE(l.server, 0);
  int on = 0;
  socklen_t len = sizeof on;
  getsockopt(l.client, IPPROTO_TCP, TCP_NODELAY, &on, &len);
  EXPECT_NE(on, 0);
  getsockopt(l.server, SOL_SOCKET, SO_KEEPALIVE, &on, &len);
  EXPECT_NE(on, 0);
  char id[kNetClientIdMax];
  HVNetClientId(l.server, id);
  EXPECT_EQ(std::string(id), "127.0.0.1:" + std::to_string(net_local_port(l.client)));
  // The address comes back in network byte order, hence htonl on the expected value.
  EXPECT_EQ(HVNetClientIP(l.server), htonl(INADDR_LOOPBACK));
  HVNetClientId(-1, id);
  EXPECT_STREQ(id, "UNKNOWN");
}

TEST(Connect, UnknownHostGivesTheResolversError) {
  // The ".invalid" domain is reserved and never resolves, so the failure comes from the name
  // lookup and not from a connect.
  int sock = -1;
  EXPECT_LT(HVNetConnectToServer3("no-such-host.invalid", 1, &sock, 0, 1), 0);
  EXPECT_NE(HVNetLastError(1), 0);
}

TEST(Listen, BusyPortFailsTheBind) {
  Loopback l;
  EXPECT_EQ(HVNetServerInitLocal(l.port, 5), -2);
}

TEST(TimeOuts, ReadOfASilentPeerInWholeSeconds) {
  Loopback l;
  char buf[10];
  auto start = Clock::now();
  EXPECT_EQ(HVNetReadTimeOut(l.server, buf, 10, 2000), kNetTimedOut);
  EXPECT_GE(seconds_since(start), 2.0);
  start = Clock::now();
  // The milliseconds are divided down to seconds, so 500 becomes 0 and the call looks once without
  // waiting. That is enough for the ten bytes written below.
  EXPECT_EQ(HVNetReadTimeOut(l.server, buf, 10, 500), kNetTimedOut) << "500 ms is 0 whole seconds";
  EXPECT_LT(seconds_since(start), 0.5);
  ASSERT_EQ(HVNetWrite(l.client, "0123456789", 10), 0);
  EXPECT_EQ(HVNetReadTimeOut(l.server, buf, 10, 500), 0) << "data already waiting is read";
  EXPECT_EQ(std::string(buf, 10), "0123456789");
}

TEST(TimeOuts, AcceptWithNobodyComing) {
  Loopback l;
  // Loopback has already accepted its one connection, so the listener's queue is empty.
  EXPECT_EQ(HVNetAcceptConnTOut(l.listener, 0, 1000), kNetTimedOut);
}

TEST(Reads, PeerClosingMidReadIsNotConnected) {
  Loopback l;
  ASSERT_EQ(HVNetWrite(l.client, "abc", 3), 0);
  close(l.client);
  l.client = -1;
  char buf[10];
  // Three of ten bytes arrive, then the end of the stream. The short read is an error here, and
  // the later calls meet the same closed stream with results of their own: -1 without blocking,
  // kNetTimedOut from HVNetReadSomething.
  EXPECT_EQ(HVNetReadTimeOut(l.server, buf, 10, 5000), ENOTCONN);
  int count = 0;
  EXPECT_EQ(HVNetReadNoBlock(l.server, buf, 10, &count), -1);
  EXPECT_EQ(HVNetReadSomething(l.server, buf, 10, 1), kNetTimedOut);
}

TEST(Reads, CountedAndNonBlockingForms) {
  Loopback l;
  char buf[64];
  int count = 0;
  EXPECT_EQ(HVNetReadNoWait(l.server, buf, sizeof buf, &count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(HVNetReadTimeOutnRead(l.server, buf, 10, 0, &count), 0) << "nothing there: done";
  EXPECT_EQ(count, 0);
  ASSERT_EQ(HVNetWrite(l.client, "hello", 5), 0);
  EXPECT_EQ(HVNetReadTimeOut2(l.server, buf, 10, 2000, &count), 0) << "one receive ends a counted read";
  EXPECT_EQ(count, 5);
  // The five bytes are already consumed. On an open but silent connection this call gives 0,
  // whereas the closed peer in the test above gave kNetTimedOut.
  EXPECT_EQ(HVNetReadSomething(l.server, buf, sizeof buf, 1), 0);
  ASSERT_EQ(HVNetWrite(l.client, "xy", 2), 0);
  while (HVNetReadAvail(l.server) < 2) usleep(1000);
  EXPECT_EQ(HVNetReadAvail(l.server), 2);
  EXPECT_EQ(HVNetReadSomething(l.server, buf, sizeof buf, 1), 2);
  int timed_out = 0;
  count = 0;
  EXPECT_EQ(HVNetReadTimeOutMustBlock2(l.server, buf, 4, 1000, &timed_out, &count), kNetTimedOut);
  EXPECT_EQ(timed_out, 1);
}

TEST(Writes, CountersAndNonBlockingSend) {
  Loopback l;
  long long read_before = 0, sent_before = 0, read_after = 0, sent_after = 0;
  // The totals include traffic of earlier tests in this process, so the change is what counts.
  // Both ends are here, so five bytes sent are also five bytes read.
  HVNetStatistics(&read_before, &sent_before);
  int written = 0;
  EXPECT_EQ(HVNetWriteNoBlock(l.client, "12345", 5, &written), 0);
  EXPECT_EQ(written, 5);
  char buf[5];
  EXPECT_EQ(HVNetReadTimeOut(l.server, buf, 5, 2000), 0);
  HVNetStatistics(&read_after, &sent_after);
  EXPECT_EQ(sent_after - sent_before, 5);
  EXPECT_EQ(read_after - read_before, 5);
}

TEST(Monitor, CopiesTrafficIntoPrivateFiles) {
  TempDir dir;
  const std::string in = dir.file("net.in"), out = dir.file("net.out");
  // Old contents show that the monitor starts with an emptied file.
  std::ofstream(in) << "old";
  ASSERT_EQ(HVInitNetMonitor(in.c_str(), out.c_str()), 0);
  {
    Loopback l;
    ASSERT_EQ(HVNetWrite(l.client, "000050hello", 11), 0);
    char buf[11];
    ASSERT_EQ(HVNetReadTimeOut(l.server, buf, 11, 2000), 0);
    // The length 9 counts the zero byte spelled out in the literal, which must reach the files as
    // well: 11 + 9 gives the 20 bytes compared below.
    ASSERT_EQ(HVNetWrite(l.server, "000030ok\0", 9), 0);
    ASSERT_EQ(HVNetReadTimeOut(l.client, buf, 9, 2000), 0);
  }
  // Both ends of the talk are this process: each file holds both frames.
  EXPECT_EQ(read_file(out), std::string("000050hello000030ok\0", 20));
  EXPECT_EQ(read_file(in), std::string("000050hello000030ok\0", 20));
  struct stat st {};
  stat(out.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A symbolic link in a monitor file's place is refused, its target kept.
  const std::string target = dir.file("target"), link = dir.file("link");
  std::ofstream(target) << "precious";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  EXPECT_EQ(HVInitNetMonitor(link.c_str(), ""), -1);
  EXPECT_EQ(read_file(target), "precious");
  // Ends the monitoring, so that later tests do not go on copying their traffic.
  reset_net_state();
}

}  // namespace
