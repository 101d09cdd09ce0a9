// CALL "CF" from qrt500 jobs: a BASIC client at the prompt calling the
// stand-in's services.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cctype>

#include <fstream>
#include <string>

#include "client/client_binding.h"
#include "support/broker_standin.h"
#include "support/pty_session.h"
#include "support/loaded_registry.h"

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
    return s.wait_for(text) && s.wait_prompt();
  }
};

TEST(CfJobs, ABasicClientCallsEcho) {
  BrokerStandin b(demo_definitions());
  ASSERT_TRUE(b.ready()) << b.errors();
  // The client's communication trace goes to the same server log.
  b.s.write_settings("Port=0\n", "[HCF]\nLogLevel=1\n");
  ClientJob j(b);
  ASSERT_TRUE(j.started) << j.s.raw();
  ASSERT_TRUE(j.shows("DIM E$(255),R$(10)", ""));
  // The routines as procedure statements, and through $CALL with the number.
  ASSERT_TRUE(j.shows("CFCONNECT \"127.0.0.1\"," + std::to_string(b.port) + ",5,E$,S \\ PRINT \"S=\";S", "S= 0 "))
      << j.s.raw();
  ASSERT_TRUE(j.shows("R$=\"hello\"", ""));
  ASSERT_TRUE(j.shows("CFEXEC \"demo.ECHO\",R$,S \\ PRINT S;LEN(R$);R$(1,5)", " 0  10 HELLO")) << j.s.raw();
  ASSERT_TRUE(j.shows("R$=\"again\" \\ $CALL C,\"CF\",10,\"ECHO\",R$,S \\ PRINT C;S;R$(1,5)", " 0  0 AGAIN"))
      << j.s.raw();
  ASSERT_TRUE(j.shows("$CALL C,\"CF\",21 \\ PRINT C", " 37 ")) << j.s.raw();
  ASSERT_TRUE(j.shows("$CALL C,\"CF\",5,\"S\" \\ PRINT C", " 37 ")) << "the status must be numeric";
  // After BYE the broker has seen the job's disconnect.
  j.s.type_line("BYE");
  EXPECT_EQ(j.s.wait_exit(), 0);
  EXPECT_EQ(b.log_count("Client comms: Disconnecting"), 1) << b.log();
}

}  // namespace

namespace {


TEST(CfJobs, DebugModeShowsTheRequestAndWaitsForReturn) {
  qrt_test::LoadedRegistry r("[server demo]\nprogram=/bin/true\n"
                             "[service demo.ECHO]\nparam1=IN,1,10,0,1\nparam2=OUT,1,10,0,2\n");
  ASSERT_TRUE(r.ready);
  const std::string script = r.s.dir.file("echo.txt");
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
  const std::string screen = s.folded();
  for (const char* line : {"\nService ECHO", "\nInputs:", "\nIN : hello"})
    EXPECT_NE(screen.find(line), std::string::npos) << line << "\n" << screen;
  s.type_line("R$=\"HELLO\" \\ V=0 \\ CFRTN R$,V \\ PRINT \"BACK\"");
  ASSERT_TRUE(s.wait_for("Hit <return> or CTRL-J to continue ..")) << s.raw();
  EXPECT_NE(s.folded().find("\nOutputs:"), std::string::npos) << s.folded();
  EXPECT_NE(s.folded().find("\nOUT : HELLO"), std::string::npos) << s.folded();
  EXPECT_EQ(s.folded().find("\nBACK"), std::string::npos) << "it waits for Return";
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

TEST(CfJobs, ABasicComponentServesACppClient) {
  // A job saves the server program in its copy of the demo installation.
  PtySession save;
  ASSERT_TRUE(save.start() && save.wait_for("Help") && save.wait_prompt()) << save.raw();
  for (const char* line : kServerProgram) {
    save.type_line(line);
    ASSERT_TRUE(save.wait_prompt()) << line << "\n" << save.raw();
  }
  save.type_line("SAVE \"cfserver\"");
  ASSERT_TRUE(save.wait_prompt()) << save.raw();
  save.type_line("BYE");
  save.wait_exit();
  const std::string dir = save.dir().string();
  EXPECT_EQ(save.folded().find("ERROR"), std::string::npos) << save.folded();
  // The broker starts the program through a script that runs qrt500 there.
  const std::string script = dir + "/cfserver.sh";
  std::ofstream(script) << "#!/bin/sh\ncd '" << dir << "' || exit 1\nBBENV='" << dir
                        << "/qrt.env' BBWINDOWS=N TERM=ansi exec ./qrt500 cfserver </dev/null\n";
  chmod(script.c_str(), 0755);
  BrokerStandin b("[server demo]\nprogram=" + script + "\n[service demo.ECHO]\nparam1=IN,1,10,0,1\nparam2=OUT,1,10,0,2\n");
  ASSERT_TRUE(b.ready()) << b.errors();
  char err[kErrorTextSize] = {};
  ASSERT_EQ(SVCCONNECT("127.0.0.1", b.port, 30, err), 0) << err;
  const int h = SVCSERVICE("ECHO", err);
  ASSERT_GT(h, 0) << err;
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

}  // namespace
