// The client core against a broker that misbehaves: values longer than
// their buffers, a fetch body longer than the fetch buffer, a reply held
// past the time-out, and a broker killed in the middle of a call.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "client/client_binding.h"
#include "support/broker_standin.h"
#include "support/framework_peers.h"
#include "support/framework_scratch.h"

using qrt_test::FrameworkScratch;
using qrt_test::PeerProcess;

namespace {

// Each test gets a broker process of its own and a client already connected to it. The order of
// the members matters: p writes its errors into the directory of s, so s must be built first and
// destroyed last.
struct FakeBroker : ::testing::Test {
  FrameworkScratch s;
  PeerProcess p{CF_FAKE_BROKER_PATH, {"3"}, s.dir.file("fake.err")};
  int port = 0;
  char err[kErrorTextSize] = {};
  void SetUp() override {
    // The broker reports its port as "ready <port>"; waiting for that line keeps the connect from
    // coming before the port is known, and the 6 skips "ready ".
    const std::string ready = p.line();
    ASSERT_EQ(ready.rfind("ready ", 0), 0u) << ready;
    port = std::atoi(ready.c_str() + 6);
    // Replies are awaited 1 s.
    ASSERT_EQ(SVCCONNECT("127.0.0.1", port, 1, err), 0) << err;
  }
  void TearDown() override {
    // The connection belongs to the test process and not to the fixture, so it is given up here,
    // while the broker still runs, and the next test starts without it.
    SVCEXIT();
    SVCSETCONN(0);
    p.stop(SIGTERM);
  }
};

TEST_F(FakeBroker, ValuesAreCutToTheirBuffers) {
  const int h = SVCSERVICE("LONG", err);
  ASSERT_GT(h, 0) << err;
  SVCSETPARAM(h, 0, "x");
  ASSERT_EQ(SVCEXEC(h, err), 0) << err;
  char out[kErrorTextSize] = {};
  ASSERT_EQ(SVCGETPARAM(h, 1, out), 0);
  EXPECT_EQ(std::string(out), std::string(17, 'L')) << "precision 10 + 8, less the NUL";
}

TEST_F(FakeBroker, AFetchBodyLongerThanTheBufferFailsTheCall) {
  const int h = SVCSERVICE("ROWS", err);
  ASSERT_GT(h, 0) << err;
  EXPECT_EQ(SVCEXEC(h, err), -1);
  EXPECT_STREQ(err, "overflow : fetchbuf 20000");
  EXPECT_NE(s.log().find("overflow : fetchbuf 20000"), std::string::npos) << s.log();
}

TEST_F(FakeBroker, AHeldReplyIsNeverReadAsTheNextAnswer) {
  const int h = SVCSERVICE("HOLD", err);
  ASSERT_GT(h, 0) << err;
  EXPECT_EQ(SVCEXEC(h, err), -1);
  EXPECT_STREQ(err, "Time-out waiting for reply from server");
  // The late reply comes while the next call waits: the connection stays failed.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  // Had the old connection been used again, the late answer to HOLD could be taken for the answer
  // to ECHO.
  const int e = SVCSERVICE("ECHO", err);
  EXPECT_EQ(e, -1);
  EXPECT_STREQ(err, "Connection to server lost");
  SVCDISCONNECT();
  ASSERT_EQ(SVCCONNECT("127.0.0.1", port, 1, err), 0) << err;
  // The service is asked for anew, as the earlier handles belong to the connection given up.
  const int again = SVCSERVICE("ECHO", err);
  ASSERT_GT(again, 0) << err;
  SVCSETPARAM(again, 0, "fresh");
  ASSERT_EQ(SVCEXEC(again, err), 0) << err;
  char out[64] = {};
  SVCGETPARAM(again, 1, out);
  EXPECT_STREQ(out, "fresh");
}

TEST(BrokerKilled, InTheMiddleOfACallTheCallFailsWithAText) {
  qrt_test::BrokerStandin b(qrt_test::demo_definitions("", qrt_test::demo_services({"SLOW"})));
  ASSERT_TRUE(b.ready()) << b.errors();
  char err[kErrorTextSize] = {};
  // The time-out of 30 s is far beyond the kill after half a second, so the failure must come from
  // the lost connection and not from waiting.
  ASSERT_EQ(SVCCONNECT("127.0.0.1", b.port, 30, err), 0) << err;
  const int h = SVCSERVICE("SLOW", err);
  ASSERT_GT(h, 0) << err;
  SVCSETPARAM(h, 0, "20");
  const pid_t standin = b.standin->pid;
  std::thread killer([standin] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    kill(standin, SIGKILL);
  });
  const int rc = SVCEXEC(h, err);
  // Joined before the checks, because destroying a thread that is still joinable ends the whole
  // program.
  killer.join();
  EXPECT_EQ(rc, -1);
  EXPECT_STREQ(err, "Connection to server lost");
  SVCEXIT();
  SVCSETCONN(0);
}

}  // namespace
