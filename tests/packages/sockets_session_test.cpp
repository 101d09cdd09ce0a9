// The socket package "QRTSock" on real jobs over loopback: statuses at the
// prompt, a stream between two jobs, SOCKWAIT's time-out and round robin,
// address reuse, name look-ups in a network of the test's own, and the end
// of every socket with the job.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "base/error_numbers.h"
#include "support/installation_jobs.h"
#include "support/message_texts.h"
#include "support/prompt_job.h"
#include "support/scratch_files.h"

using qrt_test::PromptJob;
using qrt_test::SessionEnv;
using qrt_test::shown;

namespace {

// A port of 127.0.0.1 that nothing used a moment ago.
int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  ::close(fd);
  return ntohs(a.sin_port);
}

// The lines of ss for TCP sockets on port, other than those in TIME-WAIT
// (which belong to no process).
std::string sockets_on(int port) {
  const std::string command = "ss -Htan '( sport = :" + std::to_string(port) + " or dport = :" +
                              std::to_string(port) + " )' 2>&1";
  std::string lines;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    std::array<char, 512> buffer;
    while (std::fgets(buffer.data(), buffer.size(), p))
      if (std::string(buffer.data()).find("TIME-WAIT") == std::string::npos) lines += buffer.data();
    ::pclose(p);
  }
  return lines;
}

// Whether process pid waits in accept4 (x86-64 system call 288).
bool in_accept(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  long call = -1;
  return (in >> call) && call == 288;
}

std::string at(int port) { return "\"127.0.0.1:" + std::to_string(port) + "\""; }

struct Case {
  const char* line;
  std::string shows;
};

void expect_cases(PromptJob& job, const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(shown(job.type(c.line)), c.shows) << c.line;
}

// The statuses of one job at its prompt, each with the handle it leaves.
TEST(SocketsSession, StatusesAtThePrompt) {
  PromptJob job(SessionEnv{});
  ASSERT_TRUE(job.ok()) << job.raw();
  const int port = free_port();
  const int closed = free_port();
  ASSERT_GT(port, 0);
  const std::string refused = "A$=" + at(closed) + " \\ SOCKCONN 3,A$,ST \\ SOCKFREE F \\ PRINT ST;F";
  const std::string serve = "SOCKSERV 0," + std::to_string(port) + ",ST \\ PRINT ST";
  const std::string connect = "A$=" + at(port) + " \\ SOCKCONN 1,A$,ST \\ PRINT ST";
  const std::string call = "Error in a called routine", bad = qrt_test::message_text(kErrBadArguments);
  ASSERT_FALSE(bad.empty());
  expect_cases(job, {
      {"DIM A$(300),B$(40),A(2)", ""},
      {"SOCKFREE F \\ PRINT F", "0"},
      // No colon in the address: nothing taken.
      {"A$=\"localhost\" \\ SOCKCONN 0,A$,ST \\ SOCKFREE F \\ PRINT ST;F", "2 0"},
      {"SOCKCONN 20,A$,ST \\ PRINT ST", "13"},
      {"SOCKCONN -1,A$,ST \\ PRINT ST", "13"},
      // Nothing listens: refused, and the handle is free again.
      {refused.c_str(), "12 0"},
      {serve.c_str(), "0"},
      {connect.c_str(), "0"},
      {"SOCKFREE F \\ PRINT F", "2"},
      {connect.c_str(), "1"},
      {"SOCKRECV 5,B$,M,ST \\ PRINT ST", "4"},
      {"SOCKSEND 5,B$,-1,ST \\ PRINT ST", "4"},
      {"SOCKCLOSE 5,ST \\ PRINT ST", "4"},
      // A part of a string is no buffer to receive into.
      {"M=4 \\ SOCKRECV 1,B$(1,10),M,ST \\ PRINT ST", "7"},
      {"SOCKOPT 1,1,1,ST \\ PRINT ST", "7"},
      // A status that is a constant or an array element is not written; a
      // nonzero status with no argument for it is a CALL error.
      {"SOCKOPT 1,1,1,99 \\ PRINT \"ON\"", "ON"},
      {"SOCKOPT 1,1,1,A(1) \\ PRINT A(1)", "0"},
      {"SOCKCLOSE 9", call},
      {"SOCKCONN 1", bad},
      {"SOCKOPT 1,1,ST", bad},
      {"SOCKWAIT 1,2,ST", bad},
      {"SOCKSERV 9,1,2,3,4", bad},
      {"$CALL S,\"qrtsock\",9 \\ PRINT S", "37"},
      // The connected socket does not listen: the accept fails with EINVAL
      // and its new handle stays free.
      {"SOCKACCEPT 1,7,ST \\ SOCKFREE F \\ PRINT ST;F", "1022 2"},
      {"SOCKACCEPT 0,1,ST \\ PRINT ST", "1"},
      {"SOCKACCEPT 0,2,ST \\ PRINT ST", "0"},
      {"SOCKCLOSE 1 \\ SOCKFREE F \\ PRINT F", "1"},
      {"SOCKCLOSE \\ SOCKFREE F \\ PRINT F", "0"},
  });
  // Sending to a connection the other side has closed fails with EPIPE
  // (32) and leaves the job running.
  const int other = free_port();
  const std::string serve_other = "SOCKSERV 0," + std::to_string(other) + ",ST \\ A$=" + at(other) +
                                  " \\ SOCKCONN 1,A$,ST \\ SOCKACCEPT 0,2,ST \\ SOCKCLOSE 2 \\ PRINT ST";
  expect_cases(job, {
      {serve_other.c_str(), "0"},
      {"B$=\"HELLO\" \\ FOR I=1 TO 20 \\ SOCKSEND 1,B$,-1,ST \\ NEXT I \\ PRINT ST", "1032"},
      {"PRINT \"RUNNING\"", "RUNNING"},
  });
}

// Job A serves and takes a stream of 100,000 bytes with every byte value
// from job B in as many receives as it needs; then B closes.
TEST(SocketsSession, StreamBetweenTwoJobsArrivesWhole) {
  PromptJob a(SessionEnv{}), b(SessionEnv{});
  ASSERT_TRUE(a.ok() && b.ok()) << a.raw() << b.raw();
  const int port = free_port();
  ASSERT_GT(port, 0);
  for (const std::string& line :
       {std::string("10 DIM B$(4096),R$(100000)"), "20 SOCKSERV 0," + std::to_string(port) + ",ST",
        std::string("30 PRINT \"LISTENING\";ST"), std::string("40 SOCKACCEPT 0,1,ST"),
        std::string("50 M=4096 \\ SOCKRECV 1,B$,M,ST"), std::string("60 IF ST<>0 THEN GOTO 90"),
        std::string("70 R$=R$,B$ \\ N=N+1"), std::string("80 GOTO 50"),
        std::string("90 PRINT \"END\";ST;M;LEN(R$);N>1"),
        std::string("100 OPEN FILE(1,0),\"RECEIVED\" \\ WRITE FILE(1),R$ \\ CLOSE FILE(1)"),
        std::string("110 M=10 \\ SOCKRECV 1,B$,M")})
    ASSERT_EQ(a.type(line), "") << line;
  a.session().type_line("RUN");
  ASSERT_TRUE(a.session().wait_for("LISTENING 0")) << a.raw();
  EXPECT_EQ(shown(b.type("DIM P$(256),D$(131072),E$(100000),A$(40)")), "");
  EXPECT_EQ(shown(b.type("FOR I=0 TO 255 \\ P$=P$,CHR$(I) \\ NEXT I \\ D$=P$")), "");
  EXPECT_EQ(shown(b.type("FOR I=1 TO 9 \\ D$=D$,D$ \\ NEXT I \\ E$=D$(1,100000) \\ PRINT LEN(E$)")), "100000");
  EXPECT_EQ(shown(b.type("A$=" + at(port) + " \\ SOCKCONN 0,A$,ST \\ PRINT ST")), "0");
  EXPECT_EQ(shown(b.type("SOCKSEND 0,E$,-1,ST \\ PRINT ST")), "0");
  EXPECT_EQ(shown(b.type("SOCKCLOSE 0,ST \\ PRINT ST")), "0");
  // The other side's close: status 5 and a count of 0; without a status
  // argument the same receive is a CALL error, which the program raises.
  ASSERT_TRUE(a.session().wait_for("END 5  0  100000  1")) << a.raw();
  ASSERT_TRUE(a.session().wait_for("ERROR 37")) << a.raw();
  ASSERT_TRUE(a.session().wait_prompt()) << a.raw();
  const std::string received = qrt_test::read_file(a.dir() / "RECEIVED");
  ASSERT_EQ(received.size(), 100000u);
  for (std::size_t i = 0; i < received.size(); ++i)
    ASSERT_EQ(static_cast<unsigned char>(received[i]), i % 256) << "byte " << i;
}

TEST(SocketsSession, WaitTimesOutAndTakesReadySocketsInTurn) {
  PromptJob job(SessionEnv{});
  ASSERT_TRUE(job.ok()) << job.raw();
  const int port = free_port();
  ASSERT_GT(port, 0);
  const std::string a = "DIM A$(40),B$(10) \\ A$=" + at(port);
  EXPECT_EQ(shown(job.type(a)), "");
  EXPECT_EQ(shown(job.type("SOCKSERV 0," + std::to_string(port) + ",ST \\ PRINT ST")), "0");
  // Nothing is ready: -1 and status 0 after 2.5 seconds.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(shown(job.type("SOCKWAIT 0,25,R,ST \\ PRINT R;ST")), "-1 0");
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2400));
  expect_cases(job, {
      {"SOCKCONN 1,A$,ST \\ SOCKACCEPT 0,3,ST \\ PRINT ST", "0"},
      {"SOCKCONN 2,A$,ST \\ SOCKACCEPT 0,4,ST \\ PRINT ST", "0"},
      {"B$=\"X\" \\ SOCKSEND 1,B$,-1,ST \\ SOCKSEND 2,B$,-1,ST \\ PRINT ST", "0"},
      // Listed handles: the first ready one in argument order.
      {"SOCKWAIT 1,4,3,10,R,ST \\ PRINT R;ST", "4 0"},
      {"SOCKWAIT 3,4,10,R,ST \\ PRINT R;ST", "3 0"},
      // Every socket: the ready ones in turn, round the table.
      {"SOCKWAIT -1,10,R,ST \\ PRINT R;ST", "3 0"},
      {"SOCKWAIT -1,10,R,ST \\ PRINT R;ST", "4 0"},
      {"SOCKWAIT -1,10,R,ST \\ PRINT R;ST", "3 0"},
      {"M=5 \\ SOCKRECV 3,B$,M,ST \\ PRINT M;ST;B$", "1 0 X"},
      {"SOCKWAIT -1,10,R,ST \\ PRINT R;ST", "4 0"},
      {"SOCKWAIT -1,10,R,ST \\ PRINT R;ST", "4 0"},
      {"SOCKWAIT 7,10,R,ST \\ PRINT ST", "4"},
      {"SOCKWAIT 1,-1,R,ST \\ PRINT ST", "1022"},
  });
}

// A server that closed first leaves its port in TIME-WAIT: a new server can
// bind it at once only when both use reuse, which BBSOCKREUSE decides when
// set.
TEST(SocketsSession, ReuseLetsANewServerBindAtOnce) {
  struct Form {
    const char* setting;  // BBSOCKREUSE, nullptr unset
    int argument;         // SOCKSERV's reuse argument
    const char* status;
  };
  const Form forms[] = {{"Y", 0, "0"}, {nullptr, 1, "0"}, {nullptr, 0, "1098"}, {"N", 1, "1098"}};
  for (const Form& f : forms) {
    SessionEnv env;
    if (f.setting) env.emplace_back("BBSOCKREUSE", f.setting);
    PromptJob job(env);
    ASSERT_TRUE(job.ok()) << job.raw();
    const int port = free_port();
    const std::string p = std::to_string(port);
    const std::string serve = "SOCKSERV 0," + p + "," + std::to_string(f.argument) + ",ST \\ PRINT ST";
    EXPECT_EQ(shown(job.type("DIM A$(40) \\ A$=" + at(port) + " \\ " + serve)), "0");
    EXPECT_EQ(shown(job.type("SOCKCONN 1,A$,ST \\ SOCKACCEPT 0,2,ST \\ PRINT ST")), "0");
    EXPECT_EQ(shown(job.type("SOCKCLOSE 2 \\ SOCKCLOSE 1 \\ SOCKCLOSE 0 \\ SOCKFREE F \\ PRINT F")), "0");
    EXPECT_EQ(shown(job.type(serve)), f.status) << (f.setting ? f.setting : "unset") << " " << f.argument;
  }
}

// Names are looked up in a network of the test's own that has loopback and
// nothing else, so that no query leaves the machine.
TEST(SocketsSession, NamesThatCannotBeResolvedLeaveTheHandleFree) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for a network namespace of its own";
  qrt_test::SessionOptions o;
  o.program = "/usr/bin/unshare";
  o.args = {"-n", "/bin/sh", "-c", "/usr/sbin/ip link set lo up && exec \"$QRT_JOB\""};
  o.env = {{"QRT_JOB", "{dir}/qrt500"}, {"RES_OPTIONS", "timeout:1 attempts:1"}};
  qrt_test::PtySession s(o);
  ASSERT_TRUE(s.start()) << s.error();
  if (!s.wait_prompt()) GTEST_SKIP() << "no network namespace here: " << s.raw();
  const int port = free_port();
  const std::string lines[][2] = {
      {"DIM A$(300) \\ A$=\"nosuchhost.invalid:80\" \\ SOCKCONN 0,A$,ST \\ SOCKFREE F \\ PRINT ST;F", "8 0"},
      {"A$=\"localhost\" \\ SOCKCONN 0,A$,ST \\ SOCKFREE F \\ PRINT ST;F", "2 0"},
      {"SOCKSERV 5," + std::to_string(port) + ",ST \\ PRINT ST", "0"},
      {"A$=\"localhost:" + std::to_string(port) + "\" \\ SOCKCONN 0,A$,ST \\ SOCKFREE F \\ PRINT ST;F", "0 1"},
  };
  for (const auto& l : lines) EXPECT_EQ(qrt_test::ask(s, l[0]), l[1]) << l[0];
  s.type_line("BYE");
  EXPECT_EQ(s.wait_exit(), 0);
}

// A job with a server, a connection to it and a host program still running
// in the background: once the job has ended by BYE, or by SIGTERM while it
// waits in SOCKACCEPT, no socket on the port is left.
TEST(SocketsSession, NoSocketOutlivesTheJob) {
  for (const bool by_signal : {false, true}) {
    qrt_test::TempDir scratch;
    const std::string pid_file = scratch.file("sleeper.pid");
    const int port = free_port();
    {
      PromptJob job(SessionEnv{});
      ASSERT_TRUE(job.ok()) << job.raw();
      const std::string p = std::to_string(port);
      EXPECT_EQ(shown(job.type("DIM A$(40) \\ A$=" + at(port) + " \\ SOCKSERV 0," + p + ",ST \\ PRINT ST")), "0");
      EXPECT_EQ(shown(job.type("SOCKCONN 1,A$,ST \\ SOCKACCEPT 0,2,ST \\ PRINT ST")), "0");
      job.type("!setsid sleep 30 </dev/null >/dev/null 2>&1 & echo $! > " + pid_file);
      EXPECT_NE(sockets_on(port).find("LISTEN"), std::string::npos);
      if (by_signal) {
        job.session().type_line("SOCKACCEPT 0,3,ST");
        ASSERT_TRUE(job.session().wait_until([&] { return in_accept(job.session().pid()); })) << job.raw();
        job.session().signal(SIGTERM);
      } else {
        job.session().type_line("BYE");
      }
      EXPECT_EQ(job.session().wait_exit(), 0) << job.raw();
      EXPECT_EQ(sockets_on(port), "") << (by_signal ? "SIGTERM" : "BYE");
    }
    std::ifstream in(pid_file);
    pid_t sleeper = 0;
    if (in >> sleeper && sleeper > 0) ::kill(sleeper, SIGKILL);
  }
}

}  // namespace
