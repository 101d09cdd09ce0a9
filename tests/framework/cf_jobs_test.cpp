// CALL "CF" from qrt500 jobs: a BASIC client at the prompt calling the
// stand-in's services.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "client/client_binding.h"
#include "support/broker_standin.h"
#include "support/pty_session.h"
#include "support/rem_peer.h"
#include "support/installation_jobs.h"
#include "support/loaded_registry.h"
#include "support/test_installation.h"

using qrt_test::BrokerStandin;
using qrt_test::demo_definitions;
using qrt_test::PtySession;
using qrt_test::SessionOptions;

namespace {

struct ClientJob {
  PtySession s;
  bool started = false;
  explicit ClientJob(const BrokerStandin& b) : s(options(b)) {
    started = s.start() && s.wait_for("Help") && s.wait_prompt();
  }
  ~ClientJob() {
    // A failed ASSERT returns from the test body at once, so the job is ended here, where an early
    // return passes too.
    s.signal(SIGTERM);
    s.wait_exit();
  }
  static SessionOptions options(const BrokerStandin& b) {
    SessionOptions o;
    o.env.emplace_back("APPSERVERINI", b.s.ini);
    return o;
  }
  // Types the line and waits for the text and the prompt after it.
  bool shows(const std::string& line, const std::string& text) {
    s.type_line(line);
    // Lines that print nothing are given an empty text, so that the prompt is what they wait for.
    return s.wait_for(text) && s.wait_prompt();
  }
};

TEST(CfJobs, ABasicClientCallsEcho) {
  BrokerStandin b(demo_definitions());
  ASSERT_TRUE(b.ready()) << b.errors();
  // The client's communication trace goes to the same server log.
  b.s.write_settings("Port=0\n", "[HCF]\nLogLevel=1\n");
  // The job starts after the settings are written, so its process finds LogLevel=1 and the
  // disconnect counted at the end is traced.
  ClientJob j(b);
  ASSERT_TRUE(j.started) << j.s.raw();
  ASSERT_TRUE(j.shows("DIM E$(255),R$(10)", ""));
  // The routines as procedure statements, and through $CALL with the number.
  ASSERT_TRUE(j.shows("CFCONNECT \"127.0.0.1\"," + std::to_string(b.port) + ",5,E$,S \\ PRINT \"S=\";S", "S= 0 "))
      << j.s.raw();
  ASSERT_TRUE(j.shows("R$=\"hello\"", ""));
  // The reply fills R$ to its dimension: LEN is 10 although HELLO has five letters, and R$(1,5)
  // keeps the padding off the screen.
  ASSERT_TRUE(j.shows("CFEXEC \"demo.ECHO\",R$,S \\ PRINT S;LEN(R$);R$(1,5)", " 0  10 HELLO")) << j.s.raw();
  // Routine 10 is CFEXEC by number. C takes the status of the $CALL itself and S that of the
  // service. S still holds 0 from the line before, which asks for a call that waits for its
  // result.
  ASSERT_TRUE(j.shows("R$=\"again\" \\ $CALL C,\"CF\",10,\"ECHO\",R$,S \\ PRINT C;S;R$(1,5)", " 0  0 AGAIN"))
      << j.s.raw();
  // A number without a routine does not stop the program with an error; C gets 37 and the job
  // stays at its prompt. The next line gets the same 37 for an argument of the wrong kind.
  ASSERT_TRUE(j.shows("$CALL C,\"CF\",21 \\ PRINT C", " 37 ")) << j.s.raw();
  ASSERT_TRUE(j.shows("$CALL C,\"CF\",5,\"S\" \\ PRINT C", " 37 ")) << "the status must be numeric";
  // After BYE the broker has seen the job's disconnect.
  j.s.type_line("BYE");
  // The exit is awaited before the log is counted, because the disconnect is traced while the job
  // ends.
  EXPECT_EQ(j.s.wait_exit(), 0);
  EXPECT_EQ(b.log_count("Client comms: Disconnecting"), 1) << b.log();
}

TEST(CfJobs, ABrokerKilledDuringACallGivesNineAndTheJobGoesOn) {
  BrokerStandin b(demo_definitions("", qrt_test::demo_services({"SLOW"})));
  ASSERT_TRUE(b.ready()) << b.errors();
  ClientJob j(b);
  ASSERT_TRUE(j.started) << j.s.raw();
  ASSERT_TRUE(j.shows("DIM E$(255),R$(40)", ""));
  ASSERT_TRUE(j.shows("CFCONNECT \"127.0.0.1\"," + std::to_string(b.port) + ",30,E$,S \\ PRINT \"S=\";S", "S= 0 "))
      << j.s.raw();
  // SLOW takes SECONDS as a 32-bit number: 20 seconds.
  ASSERT_TRUE(j.shows("R$=CHR$(0),CHR$(0),CHR$(0),CHR$(20)", "")) << j.s.raw();
  // Typed without shows(), because no prompt comes while the call runs and the broker has to be
  // killed in that time.
  j.s.type_line("CFEXEC \"SLOW\",R$,S \\ PRINT \"S=\";S;\"T=\";R$");
  // The call has reached the component when the broker has started one.
  ASSERT_TRUE(qrt_test::eventually([&] { return b.component_pids().size() == 1; })) << b.log();
  // SIGKILL leaves the broker no chance to answer or to close down in order, so the client has to
  // notice the loss by itself.
  b.standin->stop(SIGKILL);
  ASSERT_TRUE(j.s.wait_for("S= 9 T=") && j.s.wait_prompt()) << j.s.raw();
  const std::string screen = j.s.folded();
  // The typed line holds S= and T= too, but between quotes, so this text matches printed output.
  // Its seven characters are skipped, and the next one is the first of R$: a letter shows that an
  // error text has replaced the bytes 0, 0, 0, 20.
  const std::size_t at = screen.rfind("S= 9 T=") + 7;
  EXPECT_TRUE(at < screen.size() && std::isalpha(static_cast<unsigned char>(screen[at]))) << screen;
  // The newline in front tells the printed words from the echo of the typed line, where a quote
  // comes before them.
  ASSERT_TRUE(j.shows("PRINT \"GOES ON\"", "\nGOES ON")) << j.s.raw();
}

}  // namespace

namespace {


// No broker takes part here: the service definitions come from a loaded registry and the request
// from a script file, and the program at the prompt plays the component with CFNEXT, CFGET and
// CFRTN.
TEST(CfJobs, DebugModeShowsTheRequestAndWaitsForReturn) {
  qrt_test::LoadedRegistry r("[server demo]\nprogram=/bin/true\n"
                             "[service demo.ECHO]\nparam1=IN,1,10,0,1\nparam2=OUT,1,10,0,2\n");
  ASSERT_TRUE(r.ready);
  const std::string script = r.s.dir.file("echo.txt");
  // The unnamed stream is destroyed at the end of the statement, so the script is flushed and
  // closed before the job reads it.
  std::ofstream(script) << "*service=ECHO\nIN=hello\n*end\n";
  SessionOptions o;
  o.env.emplace_back("APPSERVERINI", r.s.ini);
  PtySession s(o);
  ASSERT_TRUE(s.start() && s.wait_for("Help") && s.wait_prompt()) << s.raw();
  auto shows = [&](const std::string& line, const std::string& text) {
    s.type_line(line);
    return s.wait_for(text) && s.wait_prompt();
  };
  ASSERT_TRUE(shows("DIM N$(80),R$(10),X$(20)", ""));
  ASSERT_TRUE(shows("CFDBG \"" + script + "\",S \\ PRINT \"S=\";S", "S= 0 ")) << s.raw();
  ASSERT_TRUE(shows("CFNEXT N$,S,C,X$ \\ PRINT N$;S", "ECHO 0 ")) << s.raw();
  ASSERT_TRUE(shows("CFGET R$,S \\ PRINT \"GOT \";R$(1,5)", "GOT hello")) << s.raw();
  // Taken after CFGET, so both the request's heading and its inputs have been shown. Each text
  // starts with a newline and so has to begin a screen line.
  const std::string screen = s.folded();
  for (const char* line : {"\nService ECHO", "\nInputs:", "\nIN : hello"})
    EXPECT_NE(screen.find(line), std::string::npos) << line << "\n" << screen;
  // Sent without shows(), since CFRTN stops for Return before a prompt can come.
  s.type_line("R$=\"HELLO\" \\ V=0 \\ CFRTN R$,V \\ PRINT \"BACK\"");
  ASSERT_TRUE(s.wait_for("Hit <return> or CTRL-J to continue ..")) << s.raw();
  EXPECT_NE(s.folded().find("\nOutputs:"), std::string::npos) << s.folded();
  EXPECT_NE(s.folded().find("\nOUT : HELLO"), std::string::npos) << s.folded();
  EXPECT_EQ(s.folded().find("\nBACK"), std::string::npos) << "it waits for Return";
  // An empty line is the Return that CFRTN waits for; after it the PRINT on the same line runs.
  s.type_line("");
  ASSERT_TRUE(s.wait_for("\nBACK") && s.wait_prompt()) << s.raw();
  s.signal(SIGTERM);
  s.wait_exit();
}

}  // namespace

namespace {

// The server program: CFNEXT, CFGET, IN in capitals, CFRTN, CFEND, again.
const char* const kServerProgram[] = {
    "10 DIM N$(80),R$(10),X$(20)", "20 CFNEXT N$,S,C,X$",   "30 IF S<0 THEN 90",     "40 CFGET R$,S",
    "50 FOR I=1 TO LEN(R$)",        "52 K=ASC(R$(I,I))",      "54 IF K<97 THEN 70",    "56 IF K>122 THEN 70",
    "58 R$(I,I)=CHR$(K-32)",        "70 NEXT I",              "80 V=0 \\ CFRTN R$,V \\ CFEND \\ GOTO 20",
    "90 BYE"};

// A scratch copy of the demo with the server program saved in it, and a
// script that runs qrt500 on it there with the settings given; the script's
// path, empty when saving failed.
struct SavedServer {
  // The session that types and saves the program. The script later changes to its directory, and a
  // failing test prints its screen.
  PtySession save;
  std::string script;
  explicit SavedServer(const std::vector<std::string>& settings = {}) {
    // Each early return leaves script empty, and the tests take that as the sign of failure.
    if (!save.start() || !save.wait_for("Help") || !save.wait_prompt()) return;
    for (const char* line : kServerProgram) {
      save.type_line(line);
      if (!save.wait_prompt()) return;
    }
    save.type_line("SAVE \"cfserver\"");
    if (!save.wait_prompt()) return;
    save.type_line("BYE");
    save.wait_exit();
    // The lines are not checked one by one; a rejected line or a failed SAVE is found here by the
    // word ERROR on the screen.
    if (save.folded().find("ERROR") != std::string::npos) return;
    const std::string dir = save.dir().string();
    std::ofstream out(dir + "/cfserver.sh");
    out << "#!/bin/sh\ncd '" << dir << "' || exit 1\n";
    // Each setting is a whole NAME=value word in single quotes, so spaces pass unchanged, but a
    // value must not hold a single quote itself.
    for (const std::string& s : settings) out << "export '" << s << "'\n";
    // With exec the shell becomes qrt500 and keeps its process id. The id known to whoever started
    // the script is then the job's own, which the search for its job record needs.
    out << "BBENV='" << dir << "/qrt.env' BBWINDOWS=N TERM=ansi exec ./qrt500 cfserver </dev/null\n";
    out.close();
    chmod((dir + "/cfserver.sh").c_str(), 0755);
    // Set last, so a path that is not empty means the program was typed and saved first.
    script = dir + "/cfserver.sh";
  }
};

// Starts with a newline because it is appended directly to a program= line. IN becomes parameter 0
// and OUT parameter 1 in the calls.
const char kEchoDefinitions[] = "\n[service demo.ECHO]\nparam1=IN,1,10,0,1\nparam2=OUT,1,10,0,2\n";

TEST(CfJobs, ABasicComponentServesACppClient) {
  // The broker starts the program through a script that runs qrt500 there.
  SavedServer server;
  ASSERT_FALSE(server.script.empty()) << server.save.raw();
  const std::string script = server.script;
  BrokerStandin b("[server demo]\nprogram=" + script + kEchoDefinitions);
  ASSERT_TRUE(b.ready()) << b.errors();
  char err[kErrorTextSize] = {};
  ASSERT_EQ(SVCCONNECT("127.0.0.1", b.port, 30, err), 0) << err;
  const int h = SVCSERVICE("ECHO", err);
  ASSERT_GT(h, 0) << err;
  // The program changes codes 97 to 122 only: "a" is 97 and becomes 65, while "B", the space and
  // "2" are below 97 and stay. The second text also shows that GOTO 20 leads back to CFNEXT.
  for (const char* in : {"hello", "Basic 2"}) {
    ASSERT_EQ(SVCSETPARAM(h, 0, in), 0);
    ASSERT_EQ(SVCEXEC(h, err), 0) << err << "\n" << b.log();
    char out[64] = {};
    SVCGETPARAM(h, 1, out);
    std::string want = in;
    for (char& c : want) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(std::string(out), want);
  }
  SVCEXIT();
}

// The type of the job record of process pid in the installation, -1 when
// the process holds no record.
int job_type_of(const qrt_test::TestInstallation& inst, pid_t pid) {
  qrt_test::AttachedSegment main(inst.keys().main);
  if (!main.at) return -1;
  M_HDR h;
  // Header and records are copied out of the shared segment, so it is only read here and nothing
  // points into it after the function returns.
  std::memcpy(&h, main.at, sizeof h);
  for (int i = 0; i < h.njobs; ++i) {
    JOBREC r;
    std::memcpy(&r, main.at + job_record_offset(h, i), sizeof r);
    // The process id counts only in a record that is in use.
    if (r.in_use && r.pid == static_cast<uint32_t>(pid)) return r.type;
  }
  return -1;
}

TEST(CfJobs, AServingComponentJobIsMarkedInItsRecord) {
  qrt_test::TestInstallation inst;
  ASSERT_TRUE(inst.ok()) << inst.result().output;
  std::vector<std::string> settings = inst.job_settings();
  // The settings are exported in order, so this one, added last, wins over an earlier BBSHARE.
  settings.emplace_back("BBSHARE=");
  SavedServer server(settings);
  ASSERT_FALSE(server.script.empty()) << server.save.raw();
  BrokerStandin b("[server demo]\nprogram=" + server.script + kEchoDefinitions);
  ASSERT_TRUE(b.ready()) << b.errors();
  char err[kErrorTextSize] = {};
  ASSERT_EQ(SVCCONNECT("127.0.0.1", b.port, 30, err), 0) << err;
  const int h = SVCSERVICE("ECHO", err);
  ASSERT_GT(h, 0) << err;
  ASSERT_EQ(SVCSETPARAM(h, 0, "mark"), 0);
  ASSERT_EQ(SVCEXEC(h, err), 0) << err << "\n" << b.log();
  const std::vector<pid_t> pids = b.component_pids();
  ASSERT_EQ(pids.size(), 1u);
  // Back in CFNEXT, waiting for the next request, it is still a component.
  const int type = job_type_of(inst, pids[0]);
  // This has to come first: -1 has all its bits set, so the component check below would pass for a
  // job without a record.
  ASSERT_GE(type, 0) << "the component job has a record of the installation";
  EXPECT_EQ(type & kJobComponent, kJobComponent) << type;
  EXPECT_EQ(type & kJobForeground, 0) << type;
  SVCEXIT();
}

TEST(CfJobs, ADebuggedComponentJobIsNotMarked) {
  qrt_test::TestInstallation inst;
  ASSERT_TRUE(inst.ok()) << inst.result().output;
  qrt_test::LoadedRegistry r("[server demo]\nprogram=/bin/true" + std::string(kEchoDefinitions));
  ASSERT_TRUE(r.ready);
  const std::string script = r.s.dir.file("echo.txt");
  std::ofstream(script) << "*service=ECHO\nIN=hello\n*end\n";
  auto j = qrt_test::start_installation_job(inst, {{"APPSERVERINI", r.s.ini}});
  // Shows that the job has a record before the request, so the bits read later come from a real
  // record and not from -1.
  ASSERT_GE(job_type_of(inst, j->pid()), 0) << j->raw();
  EXPECT_EQ(qrt_test::ask(*j, "DIM N$(80),R$(10),X$(20)"), "");
  EXPECT_EQ(qrt_test::ask(*j, "CFDBG \"" + script + "\",S \\ PRINT S"), "0");
  EXPECT_EQ(qrt_test::ask(*j, "CFNEXT N$,S,C,X$ \\ PRINT N$;S"), "ECHO 0");
  // Read while the debugged request is open, after CFNEXT has returned it.
  const int type = job_type_of(inst, j->pid());
  EXPECT_EQ(type & kJobComponent, 0) << type;
  EXPECT_EQ(type & kJobForeground, kJobForeground) << "still the terminal's job";
  j->signal(SIGTERM);
  j->wait_exit();
}

TEST(CfJobs, ABasicComponentServesInRemoteMode) {
  qrt_test::FrameworkScratch sc;
  const int port = qrt_test::free_loopback_port();
  // With HCFREMOTE the saved program listens on the port itself, and the test connects as its peer
  // without a broker.
  SavedServer server({"HCFREMOTE=" + std::to_string(port)});
  ASSERT_FALSE(server.script.empty()) << server.save.raw();
  qrt_test::PeerProcess listener(server.script, {}, sc.dir.file("component.err"));
  {
    // The inner block closes the connection before the listener is stopped.
    qrt_test::RemPeer peer("127.0.0.1", port);
    ASSERT_NE(peer.p, nullptr) << qrt_test::read_file(sc.dir.file("component.err"));
    const qrt_test::RemFrame hello = peer.start();
    ASSERT_EQ(hello.arg(0), "1") << sc.log();
    // The greeting's second argument is the id of the serving process. The script uses exec, so
    // listener.pid is the listening qrt500 itself, and the two differ when a child serves.
    EXPECT_NE(std::atoi(hello.arg(1).c_str()), listener.pid) << "a child serves the connection";
    for (const char* in : {"hello", "again"}) {
      std::vector<std::string> request{"7", "12", "ECHO", "1;IN;1;10;0", "1;OUT;1;10;0", "0", in};
      if (in[0] == 'a') request = {"7", "12", "ECHO", in};  // seen before: no descriptions
      ASSERT_TRUE(peer.send(request));
      const qrt_test::RemFrame out = peer.read();
      std::string want = in;
      for (char& c : want) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      EXPECT_EQ(out.args, (std::vector<std::string>{"2", "0", want})) << out.status << sc.log();
      // Each call answers with two frames, the result and then the end. The second must be read
      // too, or the next round would take it for its result.
      EXPECT_EQ(peer.read().arg(0), "4") << "the end of the call";
    }
    ASSERT_TRUE(peer.send({"9"}));
    EXPECT_NE(peer.read().status, 0) << "frame 9 ends the child";
  }
  // Frame 9 ended the child that served the connection; the listener is a process of its own and
  // needs a signal.
  kill(listener.pid, SIGTERM);
  listener.stop(SIGKILL);
}

}  // namespace
