// Frames from outside reach the stand-in: damaged headers, lengths that
// lie, unknown requests, arguments missing, wrong or too long, service ids
// never given, and random and mutated frames. Each gets an error frame or
// a close, never a crash (the sanitized build aborts on a bad read), and a
// client beside them goes on being served.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "support/broker_standin.h"

using qrt_test::deflated;
using qrt_test::FrameClient;
using qrt_test::Reply;
using qrt_test::raw_answer;
using qrt_test::send_raw;

namespace {

std::string frame(const std::string& body, char status = '0') {
  return qrt_test::frame_header(status, static_cast<int>(body.size())) + body;
}

// The stand-in with the demo server and a bystander client that must keep
// its service through everything.
struct Hostile : qrt_test::DemoClients {
  explicit Hostile(const std::vector<std::string>& args = {}) : DemoClients(1, "", {}, "", "", args) {}
  FrameClient& bystander() { return (*this)[0]; }
  std::string echo(const std::string& text) {
    const Reply r = bystander().execute(bystander().service("demo.ECHO"), {text});
    return r.status == 0 ? r.arg(0) : "status " + std::to_string(r.status) + " " + r.arg(0);
  }
  bool standin_alive() {
    int st = 0;
    return b.standin->pid > 0 && waitpid(b.standin->pid, &st, WNOHANG) == 0;
  }
  // What the sanitizers reported on the stand-in's standard error.
  bool sanitizer_quiet() {
    const std::string e = b.errors();
    return e.find("AddressSanitizer") == std::string::npos && e.find("runtime error") == std::string::npos;
  }
};

// What an answer must be.
enum class Expect { Error, Close, Answered, Silent };

struct HostileCase {
  const char* name;
  bool connect_first;
  // The bytes sent; "#" stands for the connection id and "$" for the
  // service id of demo.ECHO, filled in when the case runs.
  std::string bytes;
  Expect expect;
  const char* text;  // a part of the error text
};

std::string fill(std::string bytes, int connection, int service) {
  for (std::size_t at; (at = bytes.find('#')) != std::string::npos;) bytes.replace(at, 1, std::to_string(connection));
  for (std::size_t at; (at = bytes.find('$')) != std::string::npos;) bytes.replace(at, 1, std::to_string(service));
  // The header's length follows what the filling did to the body.
  if (bytes.size() >= 6 && bytes.compare(0, 6, "LENGTH") == 0) bytes = frame(bytes.substr(6));
  return bytes;
}

// A frame of body whose length is set after the ids are filled in.
std::string later(const std::string& body) { return "LENGTH" + body; }

using namespace std::string_literals;

class HostileFrames : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileFrames, GetAnErrorFrameOrACloseAndTheOthersGoOn) {
  const HostileCase& k = GetParam();
  Hostile h;
  ASSERT_TRUE(h.b.ready()) << h.b.errors();
  FrameClient c(h.b.port);
  ASSERT_NE(c.p, nullptr);
  int service = 0;
  if (k.connect_first) {
    ASSERT_EQ(c.connect().status, 0);
    service = c.service("demo.ECHO");
    ASSERT_GT(service, 0);
  }
  send_raw(c.p->sock, fill(k.bytes, c.connection, service));
  const std::string answer = raw_answer(c.p->sock, k.expect == Expect::Silent ? 300 : 20000);
  switch (k.expect) {
    case Expect::Error:
      EXPECT_EQ(answer.rfind("error ", 0), 0u) << answer;
      EXPECT_NE(answer.find(k.text), std::string::npos) << answer;
      break;
    case Expect::Close: EXPECT_EQ(answer, "closed"); break;
    case Expect::Answered: EXPECT_TRUE(answer == "reply" || answer.rfind("error ", 0) == 0) << answer; break;
    case Expect::Silent: EXPECT_EQ(answer, "silent") << "a frame not yet whole is waited for"; break;
  }
  // Meanwhile, and after the connection has gone, the other client is served.
  EXPECT_EQ(h.echo("still"), "STILL");
  c.close();
  EXPECT_EQ(h.echo("after"), "AFTER");
  EXPECT_TRUE(h.standin_alive());
  EXPECT_TRUE(h.sanitizer_quiet()) << h.b.errors();
}

// app, version, user, address, pid, connect type, compression, client id
const std::string kConnect = "connect\0test\0006\0tester\0127.0.0.1\0001\0000\0\0000\0"s;

INSTANTIATE_TEST_SUITE_P(
    Table, HostileFrames,
    ::testing::Values(
        HostileCase{"StatusByteNoFrameHas", false, "x0005poll\0"s, Expect::Close, ""},
        HostileCase{"LengthNotDigits", false, "00a1\0poll\0"s, Expect::Close, ""},
        HostileCase{"StatusOneRequest", false, frame(kConnect, '1'), Expect::Error, "a request is a frame of status 0"},
        HostileCase{"EmptyBody", false, frame(""), Expect::Error, "Unknown request ''"},
        HostileCase{"UnknownRequest", false, frame("frobnicate\0"s), Expect::Error, "Unknown request 'frobnicate'"},
        HostileCase{"BeforeConnect", false, frame("service\0001\0demo.ECHO\0"s), Expect::Error, "Not connected"},
        HostileCase{"ConnectArgumentsMissing", false, frame("connect\0test\0"s), Expect::Error, "connect: arguments"},
        HostileCase{"ConnectTwice", true, frame(kConnect), Expect::Error, ""},
        HostileCase{"ServiceArgumentsMissing", true, frame("service\0"s), Expect::Error, "service: arguments"},
        HostileCase{"ServiceOfAnotherConnection", true, frame("service\00077\0demo.ECHO\0"s), Expect::Error,
                    "not this connection's id"},
        HostileCase{"ServiceNameTooLong", true, later("service\0#\0"s + std::string(5000, 'A') + "\0"s), Expect::Error,
                    "No service named 'AAAA"},
        HostileCase{"ExecuteIdNeverGiven", true, frame("execute\0999\0hello\0"s), Expect::Error,
                    "execute: no such service id"},
        HostileCase{"ExecuteIdNoNumber", true, frame("execute\0001x\0hello\0"s), Expect::Error, "no such service id"},
        HostileCase{"ExecuteTooManyValues", true, later("execute\0$\0a\0b\0c\0"s), Expect::Error, "values expected"},
        HostileCase{"ExecuteValuesMissing", true, later("execute\0$\0"s), Expect::Error, "values expected"},
        HostileCase{"ExecuteValueTooLong", true, later("execute\0$\0"s + std::string(9000, 'v') + "\0"s),
                    Expect::Answered, ""},
        HostileCase{"FetchWithoutId", true, frame("fetch\0"s), Expect::Error, "fetch: a service id"},
        HostileCase{"PollOfAnIdNeverGiven", true, frame("poll\0004242\0"s), Expect::Error, "no such service id"},
        HostileCase{"CancelWithTooManyArguments", true, later("cancel\0$\0$\0"s), Expect::Error, "a service id"},
        HostileCase{"BlobWithoutACall", true, later("blob\0$\00010\0005\0abcde"s), Expect::Error, "blob: no call"},
        HostileCase{"LastTextWithoutItsNul", true, later("poll\0$"s), Expect::Answered, ""},
        HostileCase{"GetSettingWithoutName", true, frame("getsetting\0"s), Expect::Error, "getsetting: a setting name"},
        HostileCase{"DisconnectOfAnotherId", true, frame("disconnect\00077\0"s), Expect::Error, "not this connection's id"},
        HostileCase{"LengthBeyondWhatFollows", true, "00500\0poll\0"s, Expect::Silent, ""},
        HostileCase{"LargestLengthNothingFollows", false, "099999"s, Expect::Silent, ""}),
    [](const ::testing::TestParamInfo<HostileCase>& i) { return std::string(i.param.name); });

// A request as a client sends it, for mutation.
std::vector<std::string> sound_bodies(int connection, int service) {
  const std::string c = std::to_string(connection), s = std::to_string(service);
  return {kConnect,
          "service\0"s + c + "\0demo.ECHO\0"s,
          "service\0"s + c + "\0demo.ROWS\0"s,
          "execute\0"s + s + "\0hello\0"s,
          "execasync\0"s + s + "\0hello\0"s,
          "executectxt\0"s + s + "\0hello\0"s,
          "poll\0"s + s + "\0"s,
          "fetch\0"s + s + "\0"s,
          "cancel\0"s + s + "\0"s,
          "drop\0"s + s + "\0"s,
          "blob\0"s + s + "\0"s + "20\0" "5\0abcde"s,
          "getsetting\0Port\0"s,
          "disconnect\0"s + c + "\0"s};
}

// One frame made from a sound request: bytes changed, cut, grown, or its
// header's length changed; complete is false when the header promises
// more than follows. On a compressed pipe the body is mostly deflated, and
// sometimes damaged after that.
std::string mutated(std::mt19937& rng, const std::string& body, bool compressed, bool* complete) {
  std::string b = body;
  switch (rng() % 5) {
    case 0:
      for (int k = 0, n = 1 + static_cast<int>(rng() % 4); k < n && !b.empty(); ++k) b[rng() % b.size()] = static_cast<char>(rng());
      break;
    case 1: b.resize(rng() % (b.size() + 1)); break;
    case 2: b += std::string(rng() % 3000, static_cast<char>(rng() % 2 ? '\0' : 'z')); break;
    case 3: {
      b.assign(rng() % 80, '\0');
      for (char& ch : b) ch = static_cast<char>(rng());
      break;
    }
    default: {
      *complete = false;
      const std::string f = frame(b);
      return qrt_test::frame_header('0', static_cast<int>(b.size() + 1 + rng() % 5000)) + f.substr(6);
    }
  }
  *complete = true;
  if (compressed && rng() % 4 != 0) {
    b = deflated(b);
    if (rng() % 3 == 0 && !b.empty()) b[rng() % b.size()] = static_cast<char>(rng());
  }
  return frame(b, rng() % 10 == 0 ? '1' : '0');
}

class RandomFrames : public ::testing::TestWithParam<bool> {};

TEST_P(RandomFrames, NeverStopTheStandin) {
  const bool compressed = GetParam();
  unsigned seed = std::random_device{}();
  if (const char* s = std::getenv("BROKER_SEED")) seed = static_cast<unsigned>(std::strtoul(s, nullptr, 10));
  std::printf("random frames%s: seed %u (BROKER_SEED to repeat)\n", compressed ? " compressed" : "", seed);
  SCOPED_TRACE(::testing::Message() << "seed " << seed);
  std::mt19937 rng(seed);
  Hostile h(compressed ? std::vector<std::string>{"--compress"} : std::vector<std::string>{});
  ASSERT_TRUE(h.b.ready()) << h.b.errors();
  for (int round = 0; round < 200; ++round) {
    FrameClient c(h.b.port);
    ASSERT_NE(c.p, nullptr) << "round " << round;
    int service = 0;
    if (rng() % 4 != 0) {
      ASSERT_EQ(c.connect().status, 0) << "round " << round;
      service = c.service(rng() % 2 ? "demo.ECHO" : "demo.ROWS");
    }
    const std::vector<std::string> bodies = sound_bodies(c.connection, service);
    // A few frames on one connection; a complete one is answered or the
    // connection closed, never left waiting.
    for (int k = 0, n = 1 + static_cast<int>(rng() % 3); k < n; ++k) {
      bool complete = true;
      const std::string bytes = mutated(rng, bodies[rng() % bodies.size()], compressed && c.connection > 0, &complete);
      send_raw(c.p->sock, bytes);
      if (!complete) break;
      const std::string answer = raw_answer(c.p->sock, 20000);
      EXPECT_NE(answer, "silent") << "round " << round;
      EXPECT_NE(answer, "bad header") << "round " << round;
      if (answer == "closed" || answer == "silent") break;
    }
    c.close();
    if (round % 20 == 19) {
      ASSERT_EQ(h.echo("on"), "ON") << "round " << round;
    }
  }
  EXPECT_EQ(h.echo("end"), "END");
  EXPECT_TRUE(h.standin_alive());
  EXPECT_TRUE(h.sanitizer_quiet()) << h.b.errors();
}

INSTANTIATE_TEST_SUITE_P(Table, RandomFrames, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Compressed" : "Plain"; });

}  // namespace
