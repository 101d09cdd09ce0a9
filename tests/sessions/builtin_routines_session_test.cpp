// The built-in routines at the prompt of real jobs: evaluation, address
// codes, channels frozen and reopened, signals between the jobs of an
// installation, SECURE, HOT and HANGUP.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <sys/shm.h>
#include <sys/wait.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/installation_tables.h"
#include "support/prompt_job.h"
#include "support/pty_session.h"
#include "support/scratch_files.h"
#include "support/test_installation.h"

namespace {

using qrt_test::PtySession;
using qrt_test::SessionOptions;
using qrt_test::InstallationTables;
using qrt_test::TestInstallation;
using Job = qrt_test::PromptJob;

constexpr const char* kCallError = "Error in a called routine";

// The values a PRINT of the line shows, blanks squeezed: " 5  0 " as "5 0".
std::string shown(const std::string& out) {
  std::string s;
  for (char c : out) {
    if (c == '\n') c = ' ';
    if (c == ' ' && (s.empty() || s.back() == ' ')) continue;
    s += c;
  }
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

TEST(BuiltinRoutinesSession, EvalAssignsTheValueOrLeavesTheCodeInTheStatus) {
  Job j({});
  ASSERT_TRUE(j.ok()) << j.raw();
  struct Case {
    const char* line;
    const char* shows;
  };
  const Case cases[] = {
      {"EVAL \"2+3\",X,S \\ PRINT X;S", "5 0"},
      // The error of the evaluation is the status; the line goes on.
      {"X=7 \\ EVAL \"1/0\",X,S \\ PRINT X;S;\"ON\"", "7 16 ON"},
      // An incomplete expression: the translator's code.
      {"EVAL \"2+\",X,S \\ PRINT S", "29"},
      // More than one assignment of the target runs nothing.
      {"Y=1 \\ EVAL \"1\\\\Y=2\",X,S \\ PRINT S;Y", "2 1"},
      {"EVAL \"1\\\\PRINT 2\",X,S \\ PRINT S", "2"},
      // The target is a numeric variable or a whole string variable.
      {"DIM A$(9),B$(9) \\ B$=\"ABC\" \\ EVAL \"B$\",A$,S", ""},
      {"PRINT A$;S", "ABC 0"},
      {"DIM Z(3) \\ EVAL \"4\",Z(1),S \\ PRINT S", "-1"},
  };
  for (const Case& c : cases) EXPECT_EQ(shown(j.type(c.line)), c.shows) << c.line;
  // In a program too, which goes on with its next line.
  j.type("10 EVAL \"6*7\",R,S");
  j.type("20 PRINT R;S");
  EXPECT_EQ(shown(j.type("RUN")), "42 0");
}

// Types a line whose last statement prints "#", and gives what it printed
// before that mark: lines holding "* " cannot wait for the prompt.
std::string marked(PtySession& s, const std::string& line) {
  const std::size_t from = s.folded().size();
  s.type_line(line + " \\ PRINT \"#\"");
  EXPECT_TRUE(s.wait_for("#\n")) << line << "\n" << s.folded();
  EXPECT_TRUE(s.wait_prompt());
  std::string out = s.folded().substr(from);
  const std::size_t nl = out.find('\n');
  out = nl == std::string::npos ? std::string() : out.substr(nl + 1);
  out.resize(out.rfind('#'));
  return shown(out);
}

TEST(BuiltinRoutinesSession, AddressCodesReadAndStoreVariablesOfTheCurrentLevel) {
  PtySession j{SessionOptions{}};
  ASSERT_TRUE(j.start()) << j.error();
  ASSERT_TRUE(j.wait_prompt()) << j.raw();
  marked(j, "X=55 \\ DIM A$(10),B$(10) \\ A$=\"HELLO\"");
  EXPECT_EQ(marked(j, "_& C,X \\ _! Y,C \\ PRINT Y"), "55");
  EXPECT_EQ(marked(j, "_* C,77 \\ PRINT X"), "77");
  EXPECT_EQ(marked(j, "_& D,A$ \\ _! B$,D \\ PRINT B$;INT(D/16777216)"), "HELLO 1");
  EXPECT_EQ(marked(j, "_* D,\"BYE\" \\ PRINT A$"), "BYE");
  // Another level's bits, or a code of the other kind, are error 37.
  for (const char* line : {"_* C+65536,1", "_! B$,C"}) {
    const std::size_t from = j.folded().size();
    j.type_line(line);
    marked(j, "X=0");
    EXPECT_NE(j.folded().find(kCallError, from), std::string::npos) << line;
  }
}

TEST(BuiltinRoutinesSession, RoutinesThatAnswerWithAStatus) {
  Job j({});
  ASSERT_TRUE(j.ok()) << j.raw();
  EXPECT_EQ(shown(j.type("HOT 99,100,P \\ PRINT P")), "-1");
  EXPECT_EQ(shown(j.type("HOT 3,100,P \\ HOT 3,200,P \\ PRINT P")), "100");
  EXPECT_EQ(shown(j.type("HANGUP 8,\"\",S \\ PRINT S")), "-1");
  EXPECT_EQ(shown(j.type("HANGUP 0,\"\",S \\ PRINT S")), "0");
  EXPECT_EQ(shown(j.type("HANGUP 1,\"\"")), kCallError);
  // Not this job's signal to send, nor a job out of the table.
  EXPECT_EQ(shown(j.type("SIGNAL SYS(9),2,S \\ PRINT S")), "1");
  EXPECT_EQ(shown(j.type("SIGNAL 0,2,S \\ PRINT S")), "1");
  // Routines that wait for their issues, and the form errors.
  for (const char* line : {"COMMGET 1,A,B", "COMMWRITE 1,\"X\",S", "EDIT"})
    EXPECT_EQ(shown(j.type(line)), kCallError) << line;
  EXPECT_EQ(shown(j.type("DIM P$(30) \\ PREVPROG P$,Q")), "Bad arguments to a routine");
  EXPECT_EQ(shown(j.type("PREVPROG P$ \\ PRINT \"[\";P$;\"]\"")), "[]");
  EXPECT_EQ(shown(j.type("ISAM2 \\ MOUSE \\ PRINT \"ON\"")), "ON");
}

TEST(BuiltinRoutinesSession, SecureSavesTheProgramAsSavevDoes) {
  Job j({});
  ASSERT_TRUE(j.ok()) << j.raw();
  j.type("10 PRINT A");
  j.type("A=5");
  const std::string saved = j.type("SAVEV \"XSAV\"");
  const std::string secured = j.type("SECURE \"XSEC\"");
  EXPECT_NE(j.raw().find("Secuting program XSEC\r\n\r"), std::string::npos) << j.raw();
  // The message ends in "\n\r", so the prompt follows a carriage return.
  std::string after = secured.substr(secured.find('\n') + 1);
  std::erase(after, '\r');
  if (after.ends_with("* ")) after.resize(after.size() - 2);
  EXPECT_EQ(after, saved);
  const auto sav = j.dir() / "xsav";
  const auto sec = j.dir() / "xsec";
  ASSERT_TRUE(std::filesystem::exists(sav));
  ASSERT_TRUE(std::filesystem::exists(sec));
  EXPECT_EQ(std::filesystem::file_size(sec), std::filesystem::file_size(sav));
}

TEST(BuiltinRoutinesSession, FrozenChannelsComeBackAtTheirPositions) {
  Job j({});
  ASSERT_TRUE(j.ok()) << j.raw();
  std::ofstream(j.dir() / "F1") << "LINE1\nLINE2\nLINE3\n";
  std::ofstream(j.dir() / "F3") << "x";
  j.type("DIM A$(20),B$(400),C$(20),D$(400),E$(4),H$(4)");
  // No channel: the 4-byte header with count 0.
  EXPECT_EQ(shown(j.type("CHFREEZE E$,S \\ PRINT S;LEN(E$);ASC(E$(1,1))")), "0 4 0");
  j.type("OPEN FILE(1,3),\"F1\" \\ OPEN FILE(3,0),\"F3\" \\ INPUT FILE(1),A$");
  // Too small a string for two records.
  EXPECT_EQ(shown(j.type("CHFREEZE C$,S \\ PRINT S;LEN(C$)")), "-1 0");
  EXPECT_EQ(shown(j.type("CHFREEZE B$,S \\ PRINT S;LEN(B$)")), "0 164");
  // Records of channels 1 and 3: number, kind, mode digit, name.
  EXPECT_EQ(shown(j.type("PRINT ASC(B$(1,1));ASC(B$(5,5));ASC(B$(6,6))")), "2 1 3");
  EXPECT_EQ(shown(j.type("PRINT ASC(B$(85,85));ASC(B$(86,86))")), "3 0");
  EXPECT_NE(j.type("PRINT B$(12,75)").find("F1"), std::string::npos);
  EXPECT_EQ(shown(j.type("INPUT FILE(1),C$")), "Channel not open");
  EXPECT_EQ(shown(j.type("CHREOPEN B$,S \\ PRINT S")), "0");
  EXPECT_EQ(shown(j.type("INPUT FILE(1),C$ \\ PRINT C$")), "LINE2");
  // Too short a string, a channel beyond the table, a bad kind byte: the
  // records before the bad one are restored.
  j.type("CHFREEZE B$,S");
  EXPECT_EQ(shown(j.type("H$=B$(1,3) \\ CHREOPEN H$,S \\ PRINT S")), "-1");
  j.type("D$=B$ \\ D$(85,85)=CHR$(40)");
  EXPECT_EQ(shown(j.type("CHREOPEN D$,S \\ PRINT S")), "-2");
  EXPECT_EQ(shown(j.type("INPUT FILE(1),A$ \\ PRINT A$")), "LINE3");
  EXPECT_EQ(shown(j.type("PRINT FILE(3),\"Y\"")), "Channel not open");
  j.type("CHFREEZE B$,S \\ D$=B$ \\ D$(6,6)=CHR$(7)");
  EXPECT_EQ(shown(j.type("CHREOPEN D$,S \\ PRINT S")), "-2");
}

// A job of the installation, in its own scratch copy of the demo.
SessionOptions job_of(const TestInstallation& inst) {
  SessionOptions o;
  bool shared_file = false;
  for (const std::string& s : inst.job_settings()) {
    const std::size_t eq = s.find('=');
    o.env.emplace_back(s.substr(0, eq), s.substr(eq + 1));
    shared_file = shared_file || s.substr(0, eq) == "BBSHARE";
  }
  if (!shared_file) o.env.emplace_back("BBSHARE", "");
  return o;
}

std::unique_ptr<PtySession> start_job(const TestInstallation& inst) {
  auto s = std::make_unique<PtySession>(job_of(inst));
  EXPECT_TRUE(s->start()) << s->error();
  EXPECT_TRUE(s->wait_prompt()) << s->raw();
  return s;
}

// Types a line and waits for the next prompt; the values it printed.
std::string ask(PtySession& s, const std::string& line) {
  const std::size_t from = s.folded().size();
  s.type_line(line);
  EXPECT_TRUE(s.wait_prompt()) << line << "\n" << s.folded();
  std::string out = s.folded().substr(from);
  const std::size_t nl = out.find('\n');
  out = nl == std::string::npos ? std::string() : out.substr(nl + 1);
  const std::size_t prompt = out.rfind("* ");
  if (prompt != std::string::npos) out.resize(prompt);
  return shown(out);
}

// Writes job record n (from 1) of the installation's main segment.
void put_job(const TestInstallation& inst, int n, const JOBREC& record) {
  const int id = shmget(inst.keys().main, 0, 0);
  void* p = id < 0 ? reinterpret_cast<void*>(-1) : shmat(id, nullptr, 0);
  ASSERT_NE(p, reinterpret_cast<void*>(-1));
  M_HDR h{};
  std::memcpy(&h, p, sizeof h);
  std::memcpy(static_cast<unsigned char*>(p) + job_record_offset(h, n - 1), &record, sizeof record);
  shmdt(p);
}

TEST(BuiltinRoutinesSession, SignalReachesOnlyRunTimeJobsOfTheInstallation) {
  TestInstallation inst(std::vector<std::string>{});
  ASSERT_TRUE(inst.ok()) << inst.result().output;
  auto a = start_job(inst);
  auto b = start_job(inst);
  EXPECT_EQ(ask(*a, "SIGNAL 1,2,S \\ PRINT S"), "1");
  EXPECT_EQ(ask(*a, "SIGNAL 2,5,S \\ PRINT S"), "4");
  EXPECT_EQ(ask(*a, "SIGNAL 3,2,S \\ PRINT S"), "2");
  // A slot whose process is not a run-time: nothing is sent.
  InstallationTables t(inst.keys());
  ASSERT_TRUE(t.ok());
  const pid_t other = fork();
  if (other == 0) {
    pause();
    _exit(0);
  }
  JOBREC fake = t.job(2);
  fake.pid = static_cast<uint32_t>(other);
  put_job(inst, 3, fake);
  EXPECT_EQ(ask(*a, "SIGNAL 3,15,S \\ PRINT S"), "2");
  int status = 0;
  EXPECT_EQ(waitpid(other, &status, WNOHANG), 0) << "the stranger got a signal";
  kill(other, SIGKILL);
  waitpid(other, &status, 0);
  put_job(inst, 3, JOBREC{});
  // An interrupt to a running job takes its ON IKEY.
  ask(*b, "10 ON IKEY GOTO 100");
  ask(*b, "20 GOTO 20");
  ask(*b, "100 PRINT \"IKEY TAKEN\"");
  b->type_line("RUN");
  // The program runs once the job no longer waits at its keyboard.
  EXPECT_TRUE(b->wait_until([&] { return (t.job(2).status & kJobAtKeyboard) == 0; }));
  EXPECT_EQ(ask(*a, "SIGNAL 2,2,S \\ PRINT S"), "0");
  EXPECT_TRUE(b->wait_for("IKEY TAKEN")) << b->folded();
}

TEST(BuiltinRoutinesSession, AChannelAnotherJobNowHoldsStaysClosed) {
  TestInstallation inst(std::vector<std::string>{});
  ASSERT_TRUE(inst.ok()) << inst.result().output;
  auto a = start_job(inst);
  auto b = start_job(inst);
  const std::string f = (a->dir() / "HELD").string();
  std::ofstream(f) << "x";
  ask(*a, "DIM B$(200) \\ OPEN FILE(2,0),\"" + f + "\" \\ CHFREEZE B$,S");
  // While frozen the job keeps its claim on the file.
  EXPECT_EQ(ask(*b, "OPEN S,FILE(2,0),\"" + f + "\" \\ PRINT S"), "-48");
  EXPECT_EQ(ask(*a, "CHREOPEN B$,S \\ PRINT S"), "0");
  ask(*a, "CHFREEZE B$,S \\ FCLEAR");
  EXPECT_EQ(ask(*b, "OPEN S,FILE(2,0),\"" + f + "\" \\ PRINT S"), "0");
  EXPECT_EQ(ask(*a, "CHREOPEN B$,S \\ PRINT S"), "-48");
  EXPECT_EQ(ask(*a, "PRINT FILE(2),\"Y\""), "Channel not open");
}

}  // namespace
