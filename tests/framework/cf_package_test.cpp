// CALL "CF" as a BASIC program makes it, with the test playing the run-time's
// user-subroutine interface: routine numbers and argument kinds, the client
// routines against the stand-in, their statuses and texts, and the record
// of a call.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "client/cf_package.h"
#include "client/client_binding.h"
#include "client/record_conversion.h"
#include "qrt/cf_framework.h"
#include "support/broker_standin.h"
#include "support/fake_usr_calls.h"

using fake_usr::call;
using fake_usr::N;
using fake_usr::num_var;
using fake_usr::str_var;
using fake_usr::T;
using fake_usr::V;
using qrt_test::BrokerStandin;
using qrt_test::demo_definitions;
using qrt_test::demo_services;
using qrt_test::FrameworkScratch;

namespace {

// The package registered, the variables and slots fresh before and after.
struct CfPackage : ::testing::Test {
  void SetUp() override {
    fake_usr::reset();
    uCFinit();
    // The fake was reset just before, so this name can only come from the uCFinit call above.
    ASSERT_EQ(fake_usr::registered, "CF");
  }
  void TearDown() override {
    // The slots, the server name and the numeric size outlive a test, so they are put back here.
    // Slot 0 is selected after CFEXIT, because closing the slots may leave another one current.
    CFEXIT();
    SVCSETCONN(0);
    SVCSETSVR("");
    set_numeric_size(0);
    reset_cf_package();
    fake_usr::reset();
  }
  std::string text(int v) { return fake_usr::var(v).text; }
  int32_t num(int v) { return fake_usr::var(v).value; }
};

// The value of call() is what $CALL would return: 0 when the routine ran, 37 when its number or
// arguments do not fit. How the service fared is told apart from that, in the status variable.
TEST_F(CfPackage, RoutineNumbersAndArgumentKinds) {
  FrameworkScratch sc("", "[HCF]\nhostname=$$$$TEST\n");
  const int s = num_var(), r = str_var(10);
  EXPECT_EQ(call({N(21)}), 37);
  EXPECT_EQ(call({N(-1)}), 37);
  EXPECT_EQ(call({N(5), V(r)}), 37) << "CFWAIT's status is numeric";
  EXPECT_EQ(call({N(5)}), 37) << "too few arguments";
  EXPECT_EQ(call({N(9), N(1)}), 37) << "CFCANCELLED's flag is a variable";
  EXPECT_EQ(call({N(10), T("x"), V(r), V(s)}), 0);
  // Three arguments after the number select the handle form of CFDISCONNECT, so the text in the
  // first place is refused.
  EXPECT_EQ(call({N(17), T("h"), V(r), V(s)}), 37) << "the handle form's handle is numeric";
  EXPECT_EQ(call({N(5), V(s)}), 0) << "CFWAIT outside a request";
  EXPECT_EQ(num(s), 0);
}

TEST_F(CfPackage, HandlesAndSlots) {
  FrameworkScratch sc("", "[t]\nhostname=$$$$TEST\n");
  const int s = num_var(), r = str_var(40), e = str_var(300), h = num_var(100);
  // One argument more than the plain form makes this CFEXEC with a handle. It has no variable for
  // an error text, so the text comes back in the record r.
  ASSERT_EQ(call({N(10), V(h), T("ECHO"), V(r), V(s)}), 0);
  EXPECT_EQ(text(r), "Invalid handle (100)");
  EXPECT_EQ(num(s), 9);
  fake_usr::var(h).value = -1;
  ASSERT_EQ(call({N(17), V(h), V(e), V(s)}), 0);
  EXPECT_EQ(text(e), "Invalid handle (-1)");
  EXPECT_EQ(num(s), 9);

  // A connect with a handle variable takes the first free slot and stores its number there, so the
  // numbers run 0, 1, 2 and so on until the slots are used up.
  for (int i = 0; i < kConnSlots; ++i) {
    ASSERT_EQ(call({N(15), V(h), T("t"), N(0), N(0), V(e), V(s)}), 0);
    ASSERT_EQ(num(s), 0) << text(e);
    ASSERT_EQ(num(h), i);
  }
  // 77 is a mark: with no slot free the connect has to fail without touching it.
  fake_usr::var(h).value = 77;
  ASSERT_EQ(call({N(15), V(h), T("t"), N(0), N(0), V(e), V(s)}), 0);
  EXPECT_EQ(num(s), 10);
  EXPECT_EQ(text(e), "Number of connections limit reached.");
  EXPECT_EQ(num(h), 77) << "the handle is left as it was";

  // A slot from the middle is freed, so that the next connect shows it searches for a gap and does
  // not count on from the last number.
  fake_usr::var(h).value = 42;
  ASSERT_EQ(call({N(17), V(h), V(e), V(s)}), 0);
  EXPECT_EQ(num(s), 0);
  EXPECT_FALSE(slot_connected(42));
  ASSERT_EQ(call({N(15), V(h), T("t"), N(0), N(0), V(e), V(s)}), 0);
  EXPECT_EQ(num(h), 42) << "the freed slot is the first free one";
  ASSERT_EQ(call({N(15), T("t"), N(0), N(0), V(e), V(s)}), 0) << "slot 42 is current";
  // The same status 10 stands for a full table and for a slot already connected; the text tells
  // them apart.
  EXPECT_EQ(num(s), 10);
  EXPECT_EQ(text(e), "Already connected.");
  ASSERT_EQ(call({N(14)}), 0);
  EXPECT_EQ(SVCGETFREECONN(), 0) << "CFEXIT closes every slot";
}

TEST_F(CfPackage, NumericSizeSetting) {
  // No value leaves the size at 0; 4, 6 and 8 are taken as they are; another number such as 5, or
  // a text such as x, gives 4.
  const struct {
    const char* value;
    int size;
  } kCases[] = {{"", 0}, {"4", 4}, {"6", 6}, {"8", 8}, {"5", 4}, {"x", 4}};
  for (const auto& k : kCases) {
    FrameworkScratch sc(std::string("QRTNumericSize=") + k.value + "\n");
    // Cleared for each case, so that none passes on the size left by the one before. uCFinit then
    // reads the setting again.
    set_numeric_size(0);
    uCFinit();
    EXPECT_EQ(numeric_size(), k.size) << k.value;
  }
}

struct CfClient : CfPackage {
  BrokerStandin b{demo_definitions("", demo_services({"SLOW", "FAIL"}))};
  int s = -1, e = -1;
  void SetUp() override {
    // The base comes first because it resets the fake's variables; s and e made before it would be
    // lost.
    CfPackage::SetUp();
    s = num_var();
    e = str_var(255);
    ASSERT_TRUE(b.ready()) << b.errors();
    // The default application for implicit connects is this stand-in.
    b.s.write_settings("Port=0\n", "[HCF]\nhostname=127.0.0.1\nport=" + std::to_string(b.port) + "\n");
    ASSERT_EQ(call({N(15), T("127.0.0.1"), N(b.port), N(5), V(e), V(s)}), 0);
    ASSERT_EQ(num(s), 0) << text(e);
  }
};

TEST_F(CfClient, EchoThroughARecord) {
  const int r = str_var(10, "hello");
  ASSERT_EQ(call({N(10), T("demo.ECHO"), V(r), V(s)}), 0);
  EXPECT_EQ(num(s), 0) << text(r);
  // The length is given so that the zero bytes count in the comparison: five letters and five
  // bytes of padding make up the 10 characters of OUT.
  EXPECT_EQ(text(r), std::string("HELLO\0\0\0\0\0", 10));
  // A short variable gets the record cut to its size.
  const int small = str_var(3, "abcdefghijklmnop");
  ASSERT_EQ(call({N(10), T("DEMO.echo"), V(small), V(s)}), 0);
  EXPECT_EQ(text(small), "ABC");
  EXPECT_EQ(slot_handle_count(), 1) << "the same name in other letters: the same handle";
}

TEST_F(CfClient, AsyncThenPoll) {
  const int r = str_var(20, std::string("\0\0\0\x01", 4));  // SECONDS 1
  // The status variable is also an input of CFEXEC: 1 asks it to return without waiting. It comes
  // back as 0 once the call is under way.
  const int async = num_var(1);
  ASSERT_EQ(call({N(10), T("SLOW"), V(r), V(async)}), 0);
  EXPECT_EQ(num(async), 0);
  EXPECT_EQ(text(r), std::string("\0\0\0\x01", 4)) << "unchanged by an asynchronous call";
  int polls = 0;
  for (;;) {
    // Routine 12 polls: status 1 means still running, 0 finished, and another value an error,
    // whose text is then in r.
    ASSERT_EQ(call({N(12), T("SLOW"), V(r), V(s)}), 0);
    if (num(s) != 1) break;
    ++polls;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(num(s), 0) << text(r);
  // At least one poll found the call running, which shows that CFEXEC did not wait out the second
  // itself.
  EXPECT_GT(polls, 0);
  EXPECT_EQ(text(r).substr(0, 4), "done");
}

TEST_F(CfClient, FetchThreeThousandRowsInOrder) {
  const int r = str_var(20, std::string("\0\0\0\0", 4));
  // ROWS takes N as a number of the 32-bit format.
  fake_usr::var(r).text = std::string("\0\0\x0b\xb8", 4);
  // The high byte comes first: hex 0b b8 is 11 * 256 + 184 = 3000, the number of rows counted at
  // the end.
  ASSERT_EQ(call({N(10), T("ROWS"), V(r), V(s)}), 0);
  ASSERT_EQ(num(s), 0) << text(r);
  int n = 0;
  for (;;) {
    ASSERT_EQ(call({N(11), T("ROWS"), V(r), V(s)}), 0);
    if (num(s) != 0) break;
    char want[32];
    // The expected text carries the row's own number, so a lost, repeated or misplaced row fails
    // at once. "ROW-" and 16 digits fill the 20 characters of r, so no padding is left to compare.
    std::snprintf(want, sizeof want, "ROW-%016d", n++);
    ASSERT_EQ(text(r), want);
  }
  // 1 is the regular end of the rows; an error would have ended the loop too, with another status.
  EXPECT_EQ(num(s), 1) << text(r);
  EXPECT_EQ(n, 3000);
}

TEST_F(CfClient, CancelReachesTheRunningCall) {
  const int r = str_var(20, std::string("\0\0\0\x14", 4));  // SECONDS 20
  const int async = num_var(1);
  ASSERT_EQ(call({N(10), T("SLOW"), V(r), V(async)}), 0);
  ASSERT_EQ(call({N(13), T("SLOW"), V(e), V(s)}), 0);
  EXPECT_EQ(num(s), 0) << text(e);
  // The component notes the cancel in its own time, so the line is waited for and not expected as
  // soon as the routine returns.
  EXPECT_TRUE(qrt_test::eventually([&] { return b.log_count("ABA : SVCCANCELLED 1") == 1; })) << b.log();
}

TEST_F(CfClient, FailuresAndDisconnectOnError) {
  // The order of the cases matters. The first drops the connection on the error, so its next call
  // connects anew and the count goes from 1 to 2. The second keeps the connection, so the count
  // stays at 2.
  const struct {
    const char* setting;  // HCADisconnectOnError, or none
    bool kept;
    int connections;  // "Socket Connected." lines of the client's trace after the case
  } kCases[] = {{nullptr, false, 2}, {"No", true, 2}};  // once cleared, the flag stays so
  // The client's communication trace goes to the stand-in's log from a new
  // connection on: connect once more with it on.
  b.s.write_settings("Port=0\n", "[HCF]\nhostname=127.0.0.1\nport=" + std::to_string(b.port) + "\nLogLevel=1\n");
  ASSERT_EQ(call({N(17), V(e), V(s)}), 0);
  ASSERT_EQ(num(s), 0) << text(e);
  ASSERT_EQ(call({N(15), T("127.0.0.1"), N(b.port), N(5), V(e), V(s)}), 0);
  ASSERT_EQ(num(s), 0) << text(e);
  ASSERT_EQ(b.log_count("Client comms: Socket Connected."), 1) << b.log();
  for (const auto& k : kCases) {
    if (k.setting) fake_usr::env["HCADisconnectOnError"] = k.setting;
    else fake_usr::env.clear();
    const int r = str_var(40, "plain");
    ASSERT_EQ(call({N(10), T("FAIL"), V(r), V(s)}), 0);
    EXPECT_EQ(num(s), 9);
    // The input comes back in the text: "plain" and " failure" make 13 characters. What follows
    // them is not compared.
    EXPECT_EQ(text(r).substr(0, 13), "plain failure");
    EXPECT_EQ(slot_connected(0), k.kept) << (k.setting ? k.setting : "unset");
    // The next call connects again when it has to.
    const int ok = str_var(10, "again");
    fake_usr::var(s).value = 0;  // the status is read as the request for an asynchronous call
    ASSERT_EQ(call({N(10), T("ECHO"), V(ok), V(s)}), 0);
    EXPECT_EQ(num(s), 0) << text(ok);
    EXPECT_EQ(text(ok).substr(0, 5), "AGAIN");
    EXPECT_EQ(b.log_count("Client comms: Socket Connected."), k.connections) << (k.setting ? k.setting : "unset");
  }
}

TEST_F(CfClient, ContextCallOutsideARequest) {
  const int r = str_var(10, "ctx");
  const int ctx = str_var(50, "something");
  // Routine 20 is CFEXEC with a context variable before the status. The variable is written as
  // well as read, so "something" has to be gone afterwards.
  ASSERT_EQ(call({N(20), T("ECHO"), V(r), V(ctx), V(s)}), 0);
  EXPECT_EQ(num(s), 0) << text(r);
  EXPECT_EQ(text(ctx), "") << "no request, no context items";
  EXPECT_EQ(text(r).substr(0, 3), "CTX");
}

}  // namespace

namespace {

// The server "cf": a component serving through CALL "CF".
std::string cf_definitions() {
  // contexts=user ties the server to a context of one field, NAME with 20 characters, which the
  // CTX services hand on. In a parameter line the last number is 1 for an input and 2 for an
  // output.
  return std::string("[context user]\nfield1=NAME,1,20,0\n") + "[server cf]\nprogram=" + CF_CF_COMPONENT_PATH +
         "\ncontexts=user\n"
         "[service cf.ECHO]\nparam1=IN,1,10,0,1\nparam2=OUT,1,10,0,2\n"
         "[service cf.ROWS]\nparam1=N,2,9,0,1\nparam2=STOP,2,9,0,1\ncolumn1=LINE,1,20,0\n"
         "[service cf.FAIL]\nparam1=IN,1,10,0,1\nparam2=OUT,1,10,0,2\n"
         "[service cf.BIG]\nparam1=IN,1,20000,0,1\nparam2=OUT,1,10,0,2\n"
         "[service cf.CTX]\nparam1=IN,1,10,0,1\nparam2=OUT,1,10,0,2\n"
         "[service cf.CTXR]\nparam1=IN,1,10,0,1\nparam2=OUT,1,10,0,2\n"
         "[service cf.CTXE]\nparam1=IN,1,10,0,1\nparam2=OUT,1,10,0,2\n" +
         demo_definitions();
}

// Here the sides are turned round: the test is a plain client using the SVC calls, and the
// component behind the broker is the one that works through CALL "CF". Each test has its own
// broker, so contexts and instances do not carry over.
struct CfComponent : ::testing::Test {
  BrokerStandin b{cf_definitions()};
  char err[kErrorTextSize] = {};
  void SetUp() override {
    ASSERT_TRUE(b.ready()) << b.errors();
    // The component's own calls go to this stand-in too.
    b.s.write_settings("Port=0\n", "[HCF]\nhostname=127.0.0.1\nport=" + std::to_string(b.port) + "\n");
    ASSERT_EQ(SVCCONNECT("127.0.0.1", b.port, 30, err), 0) << err;
  }
  void TearDown() override {
    SVCEXIT();
    SVCSETCONN(0);
  }
  // The first output of a call with the inputs, or "error: " and the text.
  std::string call_service(const char* name, const std::vector<std::string>& in) {
    const int h = SVCSERVICE(name, err);
    if (h < 0) return std::string("error: ") + err;
    for (std::size_t i = 0; i < in.size(); ++i) SVCSETPARAM(h, static_cast<int>(i), in[i].c_str());
    if (SVCEXEC(h, err) != 0) return std::string("error: ") + err;
    char out[kErrorTextSize] = {};
    std::vector<DataItem*> items;
    // The list has an entry for each parameter, null where it is not an output, so the index is
    // the parameter number. For ECHO entry 0 is null, and OUT is read as number 1.
    SVCDATAS(h, &items, 1);
    for (std::size_t i = 0; i < items.size(); ++i)
      if (items[i]) {
        SVCGETPARAM(h, static_cast<int>(i), out);
        return out;
      }
    return "";
  }
  std::vector<std::string> rows(const char* n, const char* stop) {
    const int h = SVCSERVICE("ROWS", err);
    SVCSETPARAM(h, 0, n);
    SVCSETPARAM(h, 1, stop);
    std::vector<std::string> out;
    // An error becomes the only element, so a failing comparison prints its text.
    if (SVCEXEC(h, err) != 0) return {std::string("error: ") + err};
    char text[64];
    // The loop ends on an error as well as at the end of the rows, so callers compare the number
    // or the contents of the rows.
    while (SVCFETCH(h, err) == 0) {
      SVCGETRESULT(h, 0, text);
      out.emplace_back(text);
    }
    return out;
  }
};

TEST_F(CfComponent, EchoFromTheComponentRoutines) {
  EXPECT_EQ(call_service("ECHO", {"hello"}), "HELLO");
  EXPECT_EQ(call_service("ECHO", {"Second"}), "SECOND") << b.log();
}

TEST_F(CfComponent, RowsAndTheirEndByAValue) {
  const std::vector<std::string> all = rows("2500", "0");
  ASSERT_EQ(all.size(), 2500u);
  EXPECT_EQ(all.front(), "ROW-0000000000000000");
  EXPECT_EQ(all.back(), "ROW-0000000000002499");
  // Ten rows are asked for, but the one numbered 3 is returned with a value and ends them, which
  // leaves 0, 1 and 2.
  const std::vector<std::string> cut = rows("10", "3");
  EXPECT_EQ(cut, (std::vector<std::string>{"ROW-0000000000000000", "ROW-0000000000000001", "ROW-0000000000000002"}))
      << "the row returned with a value is not sent";
  // The component must be ready for another request after rows that were cut short.
  EXPECT_EQ(call_service("ECHO", {"after"}), "AFTER");
}

TEST_F(CfComponent, AnErrorWithCodeNineStopsTheInstance) {
  // This call is needed to get an instance started, so that its process id can be noted before the
  // failure.
  ASSERT_EQ(call_service("ECHO", {"x"}), "X");
  const std::vector<pid_t> before = b.component_pids();
  ASSERT_EQ(before.size(), 1u);
  EXPECT_EQ(call_service("FAIL", {"x"}).substr(0, 16), "error: bad input");
  // Signal 0 sends nothing and only asks whether the process exists; kill fails once it is gone.
  EXPECT_TRUE(qrt_test::eventually([&] { return kill(before[0], 0) != 0; })) << "the fatal error stops it";
  EXPECT_EQ(call_service("ECHO", {"y"}), "Y") << "a new instance serves";
}

TEST_F(CfComponent, AnOverlongParameterTextLeavesTheRecord) {
  // 20,000 characters are just what BIG defines for IN, so the text passes as a parameter and it
  // is the component that reports -7. The short text on the same service gives 0.
  EXPECT_EQ(call_service("BIG", {std::string(20000, 'b')}), "-7Y");
  EXPECT_EQ(call_service("BIG", {"small"}), "0N");
}

TEST_F(CfComponent, TheContextRecordGoesBackWithTheResult) {
  // Each answer is the name left by the call before: nothing at first, then alice, then bob. The
  // calls depend on their order and on sharing one connection.
  EXPECT_EQ(call_service("CTX", {"alice"}), "");
  EXPECT_EQ(call_service("CTX", {"bob"}), "alice") << "kept for this client";
  EXPECT_EQ(call_service("CTX", {"carol"}), "bob");
  // Routine 3 with three arguments is CFRTNCTXT: its record becomes the context.
  EXPECT_EQ(call_service("CTXR", {"dave"}), "R");
  EXPECT_EQ(call_service("CTX", {"erin"}), "dave");
}

TEST_F(CfComponent, AContextCallInsideARequestCarriesTheRequestsContext) {
  // This call is made for its effect: it leaves alice as the context that the nested call has to
  // find.
  EXPECT_EQ(call_service("CTX", {"alice"}), "");
  // context$ holds the request's context as a record of the context's
  // fields (NAME, 20 characters), not what the variable held before.
  EXPECT_EQ(call_service("CTXE", {"nested"}), "020:alice") << b.log();
  EXPECT_EQ(call_service("CTX", {"bob"}), "alice") << "the context call keeps the client's context";
}

}  // namespace
