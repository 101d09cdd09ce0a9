// The client core and its binding: test mode without a broker, and calls
// through the numbered slots to the stand-in and its demo component.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <netinet/in.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "client/client_binding.h"
#include "client/client_core.h"
#include "support/broker_standin.h"
#include "support/rem_peer.h"

using qrt_test::BrokerStandin;
using qrt_test::demo_definitions;
using qrt_test::demo_services;
using qrt_test::FrameworkScratch;

namespace {

// Empties every slot and selects slot 0 again, also when a test fails.
struct CleanSlots {
  CleanSlots() { reset(); }
  ~CleanSlots() { reset(); }
  static void reset() {
    // SVCEXIT comes first because it leaves slot 99 current; selecting slot 0 before it would be
    // undone.
    SVCEXIT();
    SVCSETCONN(0);
    SVCSETSVR("");
    reset_client_core();
  }
};

// The EXPECT inside reports a parameter that cannot be read, and out, zeroed beforehand, then
// compares as an empty text.
std::string param(int handle, int n) {
  char out[kErrorTextSize] = {};
  EXPECT_EQ(SVCGETPARAM(handle, n, out), 0);
  return out;
}


TEST(ClientTestMode, TheDescriptionAnswersTheCalls) {
  FrameworkScratch s;
  CFG_CONNECTION* c = nullptr;
  // The host name $$test selects test mode in small letters here and in capitals in the next test.
  ASSERT_EQ(CFG_CT_ConnectHostType(&c, "$$test", 0, 0, 0, 1, 0), 0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->pipe, nullptr) << "no socket in test mode";
  CFG_SERVICE* svc = nullptr;
  // The service name is itself the description: name svc, one parameter p of type 2, size 5, no
  // decimals and direction 1, then one test row with the value 42, then no columns and no rows.
  ASSERT_EQ(CFG_Service(c, &svc, "svc;1;p;2;5;0;1;1;42;0;0", 0), 0);
  EXPECT_STREQ(CFG_Name(svc), "svc");
  ASSERT_EQ(CFG_NumParam(svc), 1);
  int dir = 0;
  EXPECT_EQ(CFG_DescribeParam(svc, 0, &dir)->type, 2);
  EXPECT_EQ(dir, 1);
  EXPECT_EQ(CFG_Set(svc, 0, "42", 0), 0);
  EXPECT_EQ(CFG_Execute(svc), 0);
  // 43 is in no test row, so the call fails; in test mode a call succeeds when its inputs match a
  // row.
  EXPECT_EQ(CFG_Set(svc, 0, "43", 0), 0);
  EXPECT_EQ(CFG_Execute(svc), -1);
  char err[kErrorTextSize];
  CFG_ErrorMsg(svc, err, nullptr);
  EXPECT_STREQ(err, "No Test Data");
  EXPECT_EQ(CFG_Disconnect(c), 0);
}

TEST(ClientTestMode, OutputsRowsAndValueRules) {
  FrameworkScratch s;
  CFG_CONNECTION* c = nullptr;
  ASSERT_EQ(CFG_ConnectHost(&c, "$$TEST", 0, 0, 0), 0);
  // k in, v out, s both; two test rows; one column with two test rows.
  CFG_SERVICE* svc = nullptr;
  // After the name come three parameters of five fields each, where the last field is 1 for in, 2
  // for out and 3 for both. Two test rows follow with a value for each parameter, (a, x, 1.5) and
  // (B, y..., 2.5), then one column, col, with the rows r1 and r2.
  ASSERT_EQ(CFG_Service(c, &svc,
                        "t;3;k;1;4;0;1;v;1;6;0;2;n;2;6;1;3;2;a;x;1.5;B;yyyyyyyyyyyyyyy;2.5;1;col;1;3;0;2;r1;r2", 0),
            0);
  // Parameter 1 is v, an output. Number 3 below is one past the last parameter, n.
  EXPECT_EQ(CFG_Set(svc, 1, "z", 0), -1);
  char out[kErrorTextSize];
  CFG_ErrorMsg(svc, out, nullptr);
  EXPECT_STREQ(out, "cannot set a read-only parameter");
  EXPECT_EQ(CFG_Set(svc, 3, "z", 0), -1);

  // Matching is case-blind; the outputs are cut to their buffers (6 + 8 - 1).
  c->decimal = ',';
  ASSERT_EQ(CFG_Set(svc, 0, "b", 0), 0);
  ASSERT_EQ(CFG_Set(svc, 2, "2,5", 0), 0) << "the locale's comma goes out as a point";
  ASSERT_EQ(CFG_Execute(svc), 0);
  int len = 0;
  // The inputs b and 2,5 picked the second test row, so v is the long run of y, cut to 13
  // characters.
  ASSERT_EQ(CFG_Get(svc, 1, out, &len), 0);
  EXPECT_EQ(std::string(out), std::string(13, 'y'));
  ASSERT_EQ(CFG_Get(svc, 2, out, &len), 0);
  EXPECT_STREQ(out, "2,5") << "and comes back as a comma";
  // A failed read sets the length to 0, so a caller does not go on with the length of the read
  // before.
  EXPECT_EQ(CFG_Get(svc, 9, out, &len), -1);
  EXPECT_EQ(len, 0);
  CFG_ErrorMsg(svc, out, nullptr);
  EXPECT_STREQ(out, "invalid parameter number accessed");

  std::vector<std::string> rows;
  int r;
  // 0 means a row is ready to read, 1 the end; the value is kept in r so that the end can be told
  // from an error afterwards.
  while ((r = CFG_Fetch(svc)) == 0) {
    CFG_GetCol(svc, 0, out, nullptr);
    rows.emplace_back(out);
  }
  EXPECT_EQ(r, 1);
  EXPECT_EQ(rows, (std::vector<std::string>{"r1", "r2"}));
  EXPECT_EQ(CFG_Fetch(svc), 1) << "the end stays";
  EXPECT_EQ(CFG_GetCol(svc, 1, out, nullptr), -1);

  std::vector<DataItem*> items;
  // The last argument chooses inputs (0), outputs (1) or columns (2). For parameters the count is
  // 3 both times, with null for those that do not take part, so an index stays a parameter number;
  // n is in both lists.
  EXPECT_EQ(CFG_GetDataItems(svc, &items, 0), 3);
  EXPECT_TRUE(items[0] && !items[1] && items[2]);
  EXPECT_EQ(CFG_GetDataItems(svc, &items, 1), 3);
  EXPECT_TRUE(!items[0] && items[1] && items[2]);
  EXPECT_EQ(CFG_GetDataItems(svc, &items, 2), 1);
  // The inputs are k at 0 and n at 2, so index 1 among them is parameter 2.
  EXPECT_EQ(CFG_ParamNum(svc, 1, 1), 2) << "the second parameter that takes an input";
  EXPECT_EQ(CFG_GetParamNum(svc, "V"), 1);
  CFG_Disconnect(c);
}

TEST(ClientTestMode, ValueBufferSizes) {
  // A type 1 value gets its precision and 8 bytes more, 10 + 8 = 18. Precision 99 against sizes of
  // 16 and 8 shows that types 3 and 4 do not need room for it. An unknown type such as 6 gives 0.
  const struct {
    int type, precision, size;
  } kCases[] = {{1, 10, 18}, {2, 6, 16}, {3, 99, 16}, {4, 99, 8}, {5, 4, 16}, {6, 4, 0}};
  for (const auto& k : kCases) EXPECT_EQ(data_len(k.type, k.precision), k.size) << k.type;
}

TEST(ClientBinding, SlotsAndUnknownHandles) {
  FrameworkScratch s("", "[t]\nhostname=$$$$TEST\n");
  CleanSlots clean;
  char err[kErrorTextSize] = {};
  ASSERT_EQ(SVCSETCONN(0), 0);
  ASSERT_EQ(SVCCONNECT("t", 0, 0, err), 0) << err;
  // Slot 1 is skipped on purpose, so that the search for a free slot has a gap to find before slot
  // 3.
  ASSERT_EQ(SVCSETCONN(2), 0);
  ASSERT_EQ(SVCCONNECT("t", 0, 0, err), 0) << err;
  EXPECT_EQ(SVCGETFREECONN(), 1);
  EXPECT_EQ(SVCCONNECT("t", 0, 0, err), -1);
  EXPECT_STREQ(err, "Already connected.");
  // A refused number, 100 or -1, leaves the selected slot as it was, so the services below are
  // opened in slot 2.
  EXPECT_EQ(SVCSETCONN(100), -1);
  EXPECT_EQ(current_slot(), 2);
  EXPECT_EQ(SVCSETCONN(-1), -1);

  // Handles count from 1 within a slot. The same service asked for again by its bare name returns
  // its old handle and takes no new one.
  const int h1 = SVCSERVICE("one;0;0;0;0", err);
  const int h2 = SVCSERVICE("two;0;0;0;0", err);
  EXPECT_EQ(h1, 1);
  EXPECT_EQ(h2, 2);
  EXPECT_EQ(SVCSERVICE("ONE", err), 1) << "found again by name, case-blind";
  EXPECT_EQ(SVCEXEC(7, err), -1);
  EXPECT_STREQ(err, "cannot find service handle 7");
  EXPECT_EQ(SVCSETPARAM(7, 0, "x"), -1);
  std::vector<DataItem*> items;
  EXPECT_EQ(SVCDATAS(7, &items, 0), 0);

  SVCDISCONNECT();
  EXPECT_FALSE(slot_connected(2));
  // With a server name set, asking for a service in an empty slot connects it first. The earlier
  // handles went with the disconnect, so two, which was handle 2, is now 1.
  SVCSETSVR("t");
  EXPECT_EQ(SVCSERVICE("two;0;0;0;0", err), 1) << "an implicit connect, handles from 1 again";
  EXPECT_TRUE(slot_connected(2));
  SVCEXIT();
  EXPECT_EQ(current_slot(), 99);
  EXPECT_EQ(SVCGETFREECONN(), 0);
}

TEST(ClientBinding, NothingListeningGivesTheTextAfterElevenAttempts) {
  FrameworkScratch s;
  CleanSlots clean;
  // The port was free a moment ago and nobody listens on it, so the connection is refused. The
  // expected text takes the number from ECONNREFUSED, since it depends on the platform.
  const int port = qrt_test::free_loopback_port();
  char err[kErrorTextSize] = {};
  EXPECT_EQ(SVCCONNECT("127.0.0.1", port, 0, err), -1);
  EXPECT_EQ(std::string(err), "Failed to connect to server (127.0.0.1 " + std::to_string(port) + "). Error " +
                                  std::to_string(ECONNREFUSED));
  EXPECT_FALSE(slot_connected(0)) << "a failed explicit connect empties the slot";
}

struct DemoBroker : ::testing::Test {
  BrokerStandin b{demo_definitions("", demo_services({"SLOW", "FAIL", "BLOB"}))};
  CleanSlots clean;
  char err[kErrorTextSize] = {};
  void SetUp() override {
    ASSERT_TRUE(b.ready()) << b.errors();
    ASSERT_EQ(SVCCONNECT("127.0.0.1", b.port, 30, err), 0) << err;
  }
};

TEST_F(DemoBroker, EchoAThousandTimesOnOneHandle) {
  for (int i = 0; i < 1000; ++i) {
    const int h = SVCSERVICE("ECHO", err);
    // Asking for the service in each round must give the same handle; a new one for each request
    // would pile up in the slot.
    ASSERT_EQ(h, 1) << err;
    // The input changes from round to round, so a result left over from the call before would be
    // noticed.
    ASSERT_EQ(SVCSETPARAM(h, 0, i % 2 ? "hello" : "World"), 0);
    ASSERT_EQ(SVCEXEC(h, err), 0) << err;
    ASSERT_EQ(param(h, 1), i % 2 ? "HELLO" : "WORLD");
  }
  EXPECT_EQ(slot_handle_count(), 1);
  EXPECT_STREQ(CFG_Name(slot_service(1)), "demo.ECHO") << "the broker's name";
  // The full name in small letters finds the handle opened as ECHO.
  EXPECT_EQ(SVCSERVICE("demo.echo", err), 1);
}

TEST_F(DemoBroker, RowsUntilTheEndMarker) {
  const int h = SVCSERVICE("ROWS", err);
  ASSERT_GT(h, 0) << err;
  // 3,000 rows of 20 characters take several fetch blocks.
  ASSERT_EQ(SVCSETPARAM(h, 0, "3000"), 0);
  ASSERT_EQ(SVCEXEC(h, err), 0) << err;
  int n = 0;
  char out[64];
  int r;
  while ((r = SVCFETCH(h, err)) == 0) {
    ASSERT_EQ(SVCGETRESULT(h, 0, out), 0);
    char want[32];
    std::snprintf(want, sizeof want, "ROW-%016d", n++);
    ASSERT_STREQ(out, want);
  }
  // The loop ends on an error too, so the end is checked by its value 1, and err is shown when it
  // is something else.
  EXPECT_EQ(r, 1) << err;
  EXPECT_EQ(n, 3000);
  EXPECT_EQ(SVCFETCH(h, err), 1);
}

TEST_F(DemoBroker, BlobsBothWays) {
  const int h = SVCSERVICE("BLOB", err);
  ASSERT_GT(h, 0) << err;
  std::string data(20000, '\0');
  // The values run from 0 to 250, for example 36 * 7 % 251 = 1, and repeat every 251 bytes, so a
  // lost or shifted block would not fit. The zero bytes show that the given length counts and not
  // the end of a string.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 % 251);
  ASSERT_EQ(SVCSETPARAMEx(h, 0, data.data(), static_cast<int>(data.size())), 0);
  ASSERT_EQ(SVCEXEC(h, err), 0) << err;
  EXPECT_EQ(param(h, 1), "20000") << "the outputs of the last blob's reply";
  int len = 0;
  const char* back = CFG_GetBlob(slot_service(h), 0, &len);
  ASSERT_EQ(len, 20000);
  // The component sends the bytes back in reverse order, so the answer cannot be an untouched copy
  // of the input.
  EXPECT_EQ(std::string(back, 20000), std::string(data.rbegin(), data.rend()));
}

TEST_F(DemoBroker, AsyncPollAndCancel) {
  const int h = SVCSERVICE("SLOW", err);
  ASSERT_GT(h, 0) << err;
  ASSERT_EQ(SVCSETPARAM(h, 0, "1"), 0);
  ASSERT_EQ(SVCEXECASYNC(h, err), 0) << err;
  int polls = 0, r;
  // A positive value means still running, 0 finished and a negative one failed, so the loop also
  // ends on an error, which the check after it reports.
  while ((r = SVCPOLL(h, err)) > 0) {
    ++polls;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(r, 0) << err;
  EXPECT_GT(polls, 0) << "still running at first";
  EXPECT_EQ(param(h, 1), "done");

  // The same handle is used again. Twenty seconds are long enough for the cancel to find the call
  // still running.
  ASSERT_EQ(SVCSETPARAM(h, 0, "20"), 0);
  ASSERT_EQ(SVCEXECASYNC(h, err), 0) << err;
  ASSERT_EQ(SVCCANCEL(h, err), 0) << err;
  // The component's line comes in its own time and is waited for; exactly one shows that the
  // cancel arrived once.
  EXPECT_TRUE(qrt_test::eventually([&] { return b.log_count("ABA : SVCCANCELLED 1") == 1; })) << b.log();
  while ((r = SVCPOLL(h, err)) > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(r, 0) << "a cancelled call is over: " << err;
}

TEST_F(DemoBroker, AnErrorReplyGivesItsTextAndTheNextCallWorks) {
  const int h = SVCSERVICE("FAIL", err);
  ASSERT_GT(h, 0) << err;
  SVCSETPARAM(h, 0, "plain");
  EXPECT_EQ(SVCEXEC(h, err), -1);
  EXPECT_NE(std::string(err).find("plain failure"), std::string::npos) << err;
  // Another service in the same slot has to work after the failure, without a connect by the test.
  const int echo = SVCSERVICE("ECHO", err);
  SVCSETPARAM(echo, 0, "after");
  ASSERT_EQ(SVCEXEC(echo, err), 0) << err;
  EXPECT_EQ(param(echo, 1), "AFTER");
  EXPECT_EQ(SVCSERVICE("NOSUCH", err), -1);
  EXPECT_NE(std::string(err).find("NOSUCH"), std::string::npos) << err;
}

TEST_F(DemoBroker, PooledConnectionsAreSharedUntilTheLastDisconnect) {
  b.s.write_settings("Port=0\n", "[pooled]\nhostname=127.0.0.1\nport=" + std::to_string(b.port) +
                                     "\nConnectionPooling=yes\n");
  CFG_CONNECTION* a = nullptr;
  CFG_CONNECTION* c = nullptr;
  ASSERT_EQ(CFG_Connect(&a, "pooled", 0), 0) << a->error;
  ASSERT_EQ(CFG_Connect(&c, "pooled", 0), 0);
  // Both connects give the same object, and use_count tells how many users it has. A disconnect
  // takes one away, and the connection stays usable through c until the last user leaves.
  EXPECT_EQ(a, c);
  EXPECT_EQ(a->use_count, 2);
  EXPECT_EQ(CFG_Disconnect(a), 0);
  EXPECT_EQ(c->use_count, 1) << "still in use";
  CFG_SERVICE* svc = nullptr;
  ASSERT_EQ(CFG_Service(c, &svc, "ECHO", 0), 0) << c->error;
  CFG_Set(svc, 0, "pool", 0);
  ASSERT_EQ(CFG_Execute(svc), 0) << c->error;
  EXPECT_EQ(CFG_Disconnect(c), 0);
  CFG_CONNECTION* again = nullptr;
  ASSERT_EQ(CFG_Connect(&again, "pooled", 0), 0);
  // The count is checked and not the pointer, because a new connection may be given the address of
  // the old one.
  EXPECT_EQ(again->use_count, 1) << "a new connection once the last user left";
  CFG_Disconnect(again);
}

TEST(ClientBrokerCompressed, TheServiceRequestTravelsCompressed) {
  BrokerStandin b(demo_definitions(), "", {"--compress"});
  ASSERT_TRUE(b.ready()) << b.errors();
  CleanSlots clean;
  char err[kErrorTextSize] = {};
  ASSERT_EQ(SVCCONNECT("127.0.0.1", b.port, 30, err), 0) << err;
  const int h = SVCSERVICE("ECHO", err);
  ASSERT_GT(h, 0) << err;
  // The flag on the connection shows that compression was really agreed; the calls alone would
  // work without it as well.
  EXPECT_TRUE(slot_service(h)->conn->pipe->compress);
  EXPECT_EQ(slot_service(h)->params.size(), 2u) << "the description inflated";
  SVCSETPARAM(h, 0, "zip");
  ASSERT_EQ(SVCEXEC(h, err), 0) << err;
  EXPECT_EQ(param(h, 1), "ZIP");
}

TEST(ClientCore, GetSettingFromTheBroker) {
  // The x is a mark: it tells a destination left alone from one that was emptied.
  char out[16] = "x";
  EXPECT_EQ(CFG_GetSetting(nullptr, "ExecutionTimeOut", out, sizeof out), -1);
  const struct {
    const char* version;  // the stand-in's, or its own
    int status;
    const char* value;
  } kCases[] = {{nullptr, 0, "1234567"}, {"4", -3, "x"}};
  for (const auto& k : kCases) {
    std::vector<std::string> args;
    if (k.version) args = {"--version", k.version};
    BrokerStandin b(demo_definitions(), "ExecutionTimeOut=1234567\n", args);
    ASSERT_TRUE(b.ready()) << b.errors();
    CleanSlots clean;
    CFG_CONNECTION* c = nullptr;
    ASSERT_EQ(CFG_ConnectHost(&c, "127.0.0.1", b.port, 30, 0), 0) << (c ? c->error : "");
    std::strcpy(out, "x");
    EXPECT_EQ(CFG_GetSetting(c, "ExecutionTimeOut", out, sizeof out), k.status) << k.version;
    EXPECT_STREQ(out, k.value) << k.version;
    if (k.status == 0) {
      // Four bytes hold three characters and the closing zero, so 1234567 becomes 123 and the
      // status is still 0.
      EXPECT_EQ(CFG_GetSetting(c, "ExecutionTimeOut", out, 4), 0);
      EXPECT_STREQ(out, "123") << "cut to the destination";
      // A broker gone: the exchange fails and the destination is emptied.
      b.stop();
      std::strcpy(out, "x");
      EXPECT_EQ(CFG_GetSetting(c, "ExecutionTimeOut", out, sizeof out), -2);
      EXPECT_STREQ(out, "");
    }
    CFG_Disconnect(c);
  }
}

TEST(ClientCore, TheCallAndCommunicationTraces) {
  // The first line has a place for the port, which the loop below fills in; the others hold no
  // format and pass through unchanged.
  const char* const kCall[] = {"Client call: Connecting to '127.0.0.1' on port %d (CFG_ConnectHost_2)",
                               "Client call: Leaving CFG_ConnectHost_2",
                               "Client call: retrieving service info (CFG_Service)",
                               "Client call: executing service (CFG_Execute)", "Client call: leaving CFG_Execute"};
  const char* const kComms[] = {"Client comms: Creating connection socket to 127.0.0.1",
                                "Client comms: Socket Connected.",
                                "Client comms: Requesting connection to server",
                                "Client comms: connected to server",
                                "Client comms: retrieving service info ECHO",
                                "Client comms: executing service demo.ECHO",
                                "Client comms: fetching data from demo.ROWS",
                                "Client comms: polling servce demo.SLOW",
                                "Client comms: cancelling servce demo.SLOW",
                                "Client comms: retiring servce demo.SLOW",
                                "Client comms: releasing service demo.ECHO",
                                "Client comms: Disconnecting"};
  // The service's name is the broker's once it has answered.
  for (int level : {1, 2, 3}) {
    BrokerStandin b(demo_definitions("", demo_services({"SLOW"})));
    ASSERT_TRUE(b.ready()) << b.errors();
    // LogLevel is a set of bits: 1 turns on the communication trace, 2 the call trace and 3 both.
    // It is written before the connect, so that the connect is traced too.
    b.s.write_settings("Port=0\n", "[HCF]\nLogLevel=" + std::to_string(level) + "\n");
    CleanSlots clean;
    CFG_CONNECTION* c = nullptr;
    ASSERT_EQ(CFG_ConnectHost(&c, "127.0.0.1", b.port, 30, 0), 0) << (c ? c->error : "");
    CFG_SERVICE *echo = nullptr, *rows = nullptr, *slow = nullptr;
    ASSERT_EQ(CFG_Service(c, &echo, "ECHO", 0), 0) << c->error;
    ASSERT_EQ(CFG_Set(echo, 0, "hi", 2), 0);
    ASSERT_EQ(CFG_Execute(echo), 0) << c->error;
    ASSERT_EQ(CFG_Service(c, &rows, "ROWS", 0), 0) << c->error;
    ASSERT_EQ(CFG_Set(rows, 0, "3", 1), 0);
    ASSERT_EQ(CFG_Execute(rows), 0) << c->error;
    EXPECT_EQ(CFG_Fetch(rows), 0) << c->error;
    ASSERT_EQ(CFG_Service(c, &slow, "SLOW", 0), 0) << c->error;
    ASSERT_EQ(CFG_Set(slow, 0, "20", 2), 0);
    ASSERT_EQ(CFG_ExecAsync(slow), 0) << c->error;
    // The results of the poll, the cancel and the retire do not matter here; the calls are made
    // for the lines they write, as are the release and the disconnect after them.
    CFG_Poll(slow);
    CFG_Cancel(slow);
    CFG_Retire(slow);
    CFG_Release(echo);
    CFG_Disconnect(c);
    for (const char* line : kCall) {
      char text[200];
      std::snprintf(text, sizeof text, line, b.port);
      // Both sides are made true or false, so a line must also be missing when its bit is off: at
      // level 1 the call lines may not appear, since 1 & 2 is 0.
      EXPECT_EQ(b.log_count(text) > 0, (level & 2) != 0) << level << " " << text << "\n" << b.log();
    }
    for (const char* line : kComms)
      EXPECT_EQ(b.log_count(line) > 0, (level & 1) != 0) << level << " " << line << "\n" << b.log();
  }
}

}  // namespace
