// The built-in routines at the prompt of real jobs: evaluation, address
// codes, channels frozen and reopened, signals between the jobs of an
// installation, SECURE, HOT and HANGUP.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "files/keyed_create.h"
#include "support/installation_tables.h"
#include "support/screen_model.h"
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
  // Routines that wait for their issues, and the form errors; the serial
  // line calls check their argument count and channel.
  EXPECT_EQ(shown(j.type("EDIT \"1\",\"2\",\"3\",\"4\",\"5\",\"6\",\"7\",\"8\",\"9\",\"10\",\"11\"")), kCallError);
  EXPECT_EQ(shown(j.type("COMMGET 1,A,B")), "Bad arguments to a routine");
  EXPECT_EQ(shown(j.type("COMMWRITE 1,\"X\",S")), "Channel not open");
  EXPECT_EQ(shown(j.type("DIM P$(30) \\ PREVPROG P$,Q")), "Bad arguments to a routine");
  EXPECT_EQ(shown(j.type("PREVPROG P$ \\ PRINT \"[\";P$;\"]\"")), "[]");
  EXPECT_EQ(shown(j.type("ISAM2 \\ MOUSE \\ PRINT \"ON\"")), "ON");
  // The source text of the first line from a number on, cut to the DIM.
  j.type("20 PRINT \"TWENTY\"");
  j.type("DIM L$(40),M$(8)");
  EXPECT_EQ(shown(j.type("_LIST 15,L$ \\ PRINT L$")), "00020 PRINT \"TWENTY\"");
  EXPECT_EQ(shown(j.type("_LIST 15,M$ \\ PRINT M$")), "00020 PR");
  EXPECT_EQ(shown(j.type("_LIST 25,L$ \\ PRINT LEN(L$)")), "0");
  // The room left: the second line's two new numeric names take two.
  j.type("_SIZE L,S,N,C,B,V,H");
  EXPECT_EQ(shown(j.type("_SIZE L,S,N2,C,B,V,H2 \\ PRINT N-N2;H2>0;L>0;C>0;B>0;V>0")), "2 1 1 1 1 1");
}

TEST(BuiltinRoutinesSession, PrevprogInASwappedProgramNamesItsCaller) {
  Job j({});
  ASSERT_TRUE(j.ok()) << j.raw();
  for (const char* line : {"10 DIM P$(30)", "20 PREVPROG P$", "30 PRINT \"[\";P$;\"]\"", "SAVE \"callee\"", "NEW",
                           "10 SWAP \"callee\"", "SAVE \"mainprog\""})
    j.type(line);
  EXPECT_EQ(shown(j.type("RUN")), "[MAINPROG]");
  // A program with built-in routines loads again.
  EXPECT_NE(j.type("LOAD \"callee\" \\ LIST 20").find("20 PREVPROG P$"), std::string::npos);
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

TEST(BuiltinRoutinesSession, FrozenChannelsKeepTheirHighPositionWordWithLargeFiles) {
  Job j(qrt_test::SessionEnv{{"BBLARGEFILES", "Y"}});
  ASSERT_TRUE(j.ok()) << j.raw();
  std::ofstream(j.dir() / "F1") << "LINE1\nLINE2\n";
  j.type("DIM A$(20),B$(200)");
  j.type("OPEN FILE(5,3),\"F1\" \\ INPUT FILE(5),A$");
  EXPECT_EQ(shown(j.type("CHFREEZE B$,S \\ PRINT S;LEN(B$)")), "0 88");
  EXPECT_EQ(shown(j.type("CHREOPEN B$,S \\ INPUT FILE(5),A$ \\ PRINT S;A$")), "0 LINE2");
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
  ask(*b, "15 PRINT \"LOOP\";\"ING\"");
  ask(*b, "20 GOTO 20");
  ask(*b, "100 PRINT \"IKEY TAKEN\"");
  b->type_line("RUN");
  // The interrupt is sent once ON IKEY has been set and the job no longer
  // waits at its keyboard.
  EXPECT_TRUE(b->wait_for("LOOPING")) << b->folded();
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

namespace {

// The bytes from..to (1-based) of string variable name, as numbers.
std::string bytes_of(PtySession& s, const std::string& name, int from, int to) {
  std::string out = ask(s, "FOR I=" + std::to_string(from) + " TO " + std::to_string(to) + " \\ PRINT ASC(" +
                               name + "(I,I)); \\ NEXT I");
  // The prompt follows on the same line.
  if (out.size() >= 2 && out.compare(out.size() - 2, 2, " *") == 0) out.resize(out.size() - 2);
  return out;
}

std::string be_text(uint64_t value, int n) {
  std::string s;
  for (int i = n - 1; i >= 0; --i) s += (s.empty() ? "" : " ") + std::to_string((value >> (8 * i)) & 0xFF);
  return s;
}

TEST(BuiltinRoutinesSession, InquireShowsTheJobsLocksAndFilesOfThreeJobs) {
  TestInstallation inst(std::vector<std::string>{});
  ASSERT_TRUE(inst.ok()) << inst.result().output;
  auto a = start_job(inst);
  auto b = start_job(inst);
  auto c = start_job(inst);
  InstallationTables t(inst.keys());
  ASSERT_TRUE(t.ok());
  const std::string f = (a->dir() / "SHARED").string();
  std::ofstream(f) << "x";
  ask(*a, "LOCK 1,\"CUST\",100,100");
  ask(*b, "OPEN FILE(3,3),\"" + f + "\"");
  ask(*c, "OPEN FILE(4,3),\"" + f + "\"");
  ask(*a, "DIM R$(50),T$(600)");
  // Cut at the DIM length: the header and 46 bytes of the first record.
  EXPECT_EQ(ask(*a, "INQUIRE \"tables\",\"jobs\",R$,S \\ PRINT S;LEN(R$)"), "3 50");
  EXPECT_EQ(bytes_of(*a, "R$", 1, 8), be_text(t.slots(), 2) + " 0 3 " + be_text(static_cast<uint32_t>(a->pid()), 4));
  EXPECT_EQ(ask(*a, "INQUIRE \"TaBlEs\",\"JoBs\",T$,S \\ PRINT S;LEN(R$)"), "0 50");
  EXPECT_EQ(ask(*a, "PRINT LEN(T$)"), std::to_string(4 + 3 * 94));
  // Each record's process id and job number, in slot order.
  const pid_t pids[] = {a->pid(), b->pid(), c->pid()};
  for (int k = 0; k < 3; ++k) {
    const int at = 4 + 94 * k;
    EXPECT_EQ(bytes_of(*a, "T$", at + 1, at + 4), be_text(static_cast<uint32_t>(pids[k]), 4)) << k;
    EXPECT_EQ(bytes_of(*a, "T$", at + 51, at + 52), be_text(static_cast<uint64_t>(k + 1), 2)) << k;
  }
  EXPECT_EQ(ask(*a, "INQUIRE \"tables\",\"locks\",T$,S \\ PRINT S;LEN(T$)"), "0 32");
  EXPECT_EQ(bytes_of(*a, "T$", 5, 12), be_text(static_cast<uint32_t>(a->pid()), 4) + " 0 0 0 1");
  EXPECT_EQ(bytes_of(*a, "T$", 21, 22), "0 1");
  EXPECT_EQ(ask(*a, "INQUIRE \"tables\",\"files\",T$,S \\ PRINT S;LEN(T$)"), "0 40");
  // One entry, held by jobs 2 and 3.
  EXPECT_EQ(bytes_of(*a, "T$", 3, 4), "0 1");
  EXPECT_EQ(bytes_of(*a, "T$", 35, 40), "0 2 0 2 0 3");
  EXPECT_NE(ask(*a, "PRINT T$(15,34)").find("SHARED"), std::string::npos);
  // Another kind leaves the string alone; another key gives 2.
  // The users: all three counted, as many whole records as fit.
  ask(*a, "DIM V$(150)");
  EXPECT_EQ(ask(*a, "INQUIRE \"USERS\",\"\",V$,S \\ PRINT S;LEN(V$)"), "0 130");
  EXPECT_EQ(bytes_of(*a, "V$", 1, 4), "0 3 " + be_text(static_cast<uint32_t>(a->pid()) & 0xFFFF, 2));
  EXPECT_EQ(ask(*a, "INQUIRE \"other\",\"jobs\",T$,S \\ PRINT S;LEN(T$)"), "1 40");
  EXPECT_EQ(ask(*a, "INQUIRE \"tables\",\"other\",T$,S \\ PRINT S;LEN(T$)"), "2 0");
}

TEST(BuiltinRoutinesSession, InquireOfTheTerminalDefinition) {
  Job j({});
  ASSERT_TRUE(j.ok()) << j.raw();
  j.type("DIM T$(20)");
  EXPECT_EQ(shown(j.type("INQUIRE \"tdf\",\"cuf\",T$,S \\ PRINT S;LEN(T$)")), "0 4");
  EXPECT_EQ(shown(j.type("PRINT ASC(T$(1,1));ASC(T$(2,2));ASC(T$(3,3));ASC(T$(4,4))")), "3 27 91 67");
  const std::string unknown = shown(j.type("INQUIRE \"TDF\",\"nokey\",T$,S \\ PRINT S>0;LEN(T$)"));
  EXPECT_EQ(unknown, "1 0");
}

TEST(BuiltinRoutinesSession, SharedUserMemoryBetweenJobsInBothModes) {
  qrt_test::TempDir dir;
  for (const bool shared_file : {false, true}) {
    SCOPED_TRACE(shared_file);
    TestInstallation inst(shared_file ? std::vector<std::string>{"BBSHARE=" + dir.file("AREA")}
                                      : std::vector<std::string>{});
    ASSERT_TRUE(inst.ok()) << inst.result().output;
    auto a = start_job(inst);
    auto b = start_job(inst);
    const std::string size = ask(*a, "SHMSIZE N \\ PRINT N");
    const int n = std::stoi(size);
    ASSERT_GT(n, 4);
    ask(*a, "DIM W$(" + std::to_string(n + 10) + ") \\ W$=\"HELLO\" \\ SHMWRITE W$");
    ask(*b, "DIM R$(5),L$(" + std::to_string(n + 10) + ")");
    EXPECT_EQ(ask(*b, "SHMREAD R$ \\ PRINT R$"), "HELLO");
    // A longer string is cut to the user memory's size.
    // Doubled until it fills its DIM length.
    ask(*a, "W$=\"ZZ\" \\ FOR I=1 TO 12 \\ W$(LEN(W$)+1)=W$ \\ NEXT I");
    ask(*a, "SHMWRITE W$");
    EXPECT_EQ(ask(*b, "SHMREAD L$ \\ PRINT LEN(L$);L$(1,3)"), std::to_string(n) + " ZZZ");
  }
}

TEST(BuiltinRoutinesSession, TapeAndIndexRoutinesCheckTheirChannel) {
  Job j({});
  ASSERT_TRUE(j.ok()) << j.raw();
  std::ofstream(j.dir() / "DISC") << "x";
  j.type("OPEN FILE(1,3),\"DISC\"");
  EXPECT_EQ(shown(j.type("MTDIO 1,2,S")), "Operation not possible on this device");
  EXPECT_EQ(shown(j.type("MTDIO 1,2")), "Bad arguments to a routine");
  EXPECT_EQ(shown(j.type("MTDIO 9,2,S")), "Channel not open");
  EXPECT_EQ(shown(j.type("INDEXCREATE 9,1,512,10,S \\ PRINT S")), "44");
  EXPECT_EQ(shown(j.type("INDEXCREATE 99,1,512,10,S \\ PRINT S")), "27");
  EXPECT_EQ(shown(j.type("INDEXCREATE 1,1,1000,10,S \\ PRINT S")), "-1");
  EXPECT_EQ(shown(j.type("DTVGETREC 1,R \\ PRINT R")), "-1");
  // A plain file has no tape control: it cannot be opened as a tape.
  std::ofstream(j.dir() / "TAPE") << std::string(512 * 4097, 'T');
  EXPECT_EQ(shown(j.type("OPEN S,FILE(2,7),\"TAPE\" \\ PRINT S")), "-10");
}

// A job whose directory holds the key file CKEY of one index.
SessionOptions with_key_file() {
  SessionOptions o;
  o.before_start = [](const std::filesystem::path& dir) {
    const int fd = QRTI_Init((dir / "CKEY").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644, 0, 'I', 8, 100, nullptr, 0,
                             nullptr, 0);
    if (fd >= 0) close(fd);
  };
  return o;
}

TEST(BuiltinRoutinesSession, AnIndexIsExtendedOnce) {
  PtySession s(with_key_file());
  ASSERT_TRUE(s.start() && s.wait_prompt()) << s.raw();
  ask(s, "OPEN FILE(1,0),\"ckey\"");
  // Index 1 found from its number; the manager's codes as they are.
  EXPECT_EQ(ask(s, "INDEXEXTEND 1,1,1,-1,-1,S \\ PRINT S"), "0");
  EXPECT_EQ(ask(s, "INDEXEXTEND 1,1,1,-1,-1,S \\ PRINT S"), "6");
  EXPECT_EQ(ask(s, "INDEXEXTEND 1,5,1,-1,-1,S \\ PRINT S"), "44");
}

// The logical-file form: the channel and index of an index logical file,
// whose start is the index's offset or its number; the manager's codes
// converted (6, extended already, becomes 9857).
TEST(BuiltinRoutinesSession, ALogicalFilesIndexIsExtendedOnce) {
  PtySession s(with_key_file());
  ASSERT_TRUE(s.start() && s.wait_prompt()) << s.raw();
  ask(s, "DIM LFTABL$(78) \\ OPEN FILE(1,0),\"ckey\"");
  ask(s, "LOPEN FILE(1,1),\"CKEY\",\"I\",0,0,0 \\ LOPEN FILE(2,1),\"CKEY\",\"I\",0,0,1");
  EXPECT_EQ(ask(s, "INDEXEXTEND 0,1,-1,-1,S \\ PRINT S"), "0");
  EXPECT_EQ(ask(s, "INDEXEXTEND 0,2,-1,-1,S \\ PRINT S"), "9857");
  ask(s, "CLOSE FILE(1)");
  EXPECT_EQ(ask(s, "INDEXEXTEND 0,1,-1,-1,S \\ PRINT S"), "44");
}

TEST(BuiltinRoutinesSession, AFileOpenedAsATapeWithTheGenericDriver) {
  Job j(qrt_test::SessionEnv{{"BBGENTAPE", "Y"}});
  ASSERT_TRUE(j.ok()) << j.raw();
  std::ofstream(j.dir() / "TAPE") << std::string(512 * 4097, 'T');
  EXPECT_EQ(shown(j.type("OPEN S,FILE(2,7),\"TAPE\" \\ PRINT S")), "0");
  // Rewinding is not possible: 0x9000 with 0x840, and a line on standard
  // error.
  const std::string rewind = j.type("MTDIO 2,2,S \\ PRINT S");
  EXPECT_NE(rewind.find("mtdio: rewinding not possible"), std::string::npos) << rewind;
  EXPECT_NE(rewind.find(std::to_string(0x9840)), std::string::npos) << rewind;
  // Count 0 moves 4096 blocks of the 4097, done.
  EXPECT_EQ(shown(j.type("MTDIO 2,4,0,D,S \\ PRINT D;S")), "4096 " + std::to_string(0x841));
  // Then a read of the last block, and the end of the file.
  j.type("DIM B$(600)");
  EXPECT_EQ(shown(j.type("MTDIO 2,1,B$,S \\ PRINT LEN(B$);S;B$(1,1)")), "512 " + std::to_string(0x841) + " T");
  EXPECT_EQ(shown(j.type("MTDIO 2,4,3,D,S \\ PRINT D;S")), "0 " + std::to_string(0x8940));
  EXPECT_EQ(shown(j.type("MTDIO 2,3,S")), "Error in a called routine");
  EXPECT_EQ(shown(j.type("MTDIO 2,7,S")), "Bad arguments to a routine");
}

}  // namespace

namespace {

// The screen a job showed, from everything it wrote.
qrt_test::ScreenModel screen_of(const PtySession& s) {
  qrt_test::ScreenModel m;
  m.feed(s.raw());
  return m;
}

TEST(BuiltinRoutinesSession, ScreenAreasAreStoredAndLoadedBack) {
  for (const char* order : {"", "C"}) {
    SCOPED_TRACE(order);
    SessionOptions o;
    o.env = {{"BBATTRIBORDER", order}};
    PtySession s(o);
    ASSERT_TRUE(s.start()) << s.error();
    ASSERT_TRUE(s.wait_prompt()) << s.raw();
    ask(s, "DIM S$(100),T$(19),U$(100)");
    ask(s, "PRINT CHR$(12); \\ PRINT \"ABCDEF\" \\ PRINT \"GHIJKL\"");
    EXPECT_EQ(ask(s, "SSTORE S$,1,1,2,3 \\ PRINT LEN(S$)"), "20");
    // Area from row 0, column 0, 2 by 3; the cursor below the typed line.
    EXPECT_EQ(bytes_of(s, "S$", 1, 6), "0 0 2 3 3 0");
    // The first cell: its character, after its attribute unless "C".
    EXPECT_EQ(ask(s, std::string(*order ? "PRINT S$(9,9);S$(19,19)" : "PRINT S$(10,10);S$(20,20)")), "AI");
    // A string DIMed one byte short: error 37, the string unchanged.
    EXPECT_NE(ask(s, "T$=\"KEEP\" \\ SSTORE T$,1,1,2,3").find(kCallError), std::string::npos);
    EXPECT_EQ(ask(s, "PRINT T$"), "KEEP");
    EXPECT_NE(ask(s, "SSTORE S$,1,1,30,3").find(kCallError), std::string::npos);
    ask(s, "PRINT CHR$(12);");
    ASSERT_NE(screen_of(s).row(0).substr(0, 3), "ABC");
    ask(s, "SLOAD S$");
    const qrt_test::ScreenModel m = screen_of(s);
    EXPECT_EQ(m.row(0).substr(0, 3), "ABC") << m.text();
    EXPECT_EQ(m.row(1).substr(0, 3), "GHI") << m.text();
    // An area beyond the screen (saved on a larger one): error 37.
    EXPECT_NE(ask(s, "U$=S$ \\ U$(3,3)=CHR$(60) \\ SLOAD U$").find(kCallError), std::string::npos);
    EXPECT_NE(ask(s, "U$=S$(1,12) \\ SLOAD U$").find(kCallError), std::string::npos);
  }
}

// With windows on, a loaded screen reaches the windows under it: hiding a
// window shown over it repaints the loaded cells. The cursor goes back to
// its saved place as the base display's own while the base display is on
// top; over another window only the terminal's cursor moves, and that
// window writes on at its own cursor.
TEST(BuiltinRoutinesSession, ScreenLoadedBackWithWindowsOn) {
  SessionOptions o;
  o.windows = true;
  PtySession s(o);
  ASSERT_TRUE(s.start()) << s.error();
  ASSERT_TRUE(s.wait_prompt()) << s.raw();
  // A repaint shows earlier prompts again: each line ends with a mark of
  // its own, and the prompt after it.
  auto done = [&](const std::string& line, const std::string& mark) {
    s.type_line(line + " \\ PRINT \"" + mark.substr(0, 1) + "\";\"" + mark.substr(1) + "\";");
    EXPECT_TRUE(s.wait_for(mark)) << line << "\n" << s.folded();
    EXPECT_TRUE(s.wait_prompt()) << line << "\n" << s.folded();
  };
  ask(s, "DIM S$(100)");
  ask(s, "PRINT CHR$(12); \\ PRINT \"ABCDEF\" \\ PRINT \"GHIJKL\"");
  ask(s, "SSTORE S$,1,1,2,3");
  ASSERT_EQ(bytes_of(s, "S$", 5, 6), "3 0");
  ask(s, "PRINT CHR$(12);");
  done("SLOAD S$", "XY");
  qrt_test::ScreenModel m = screen_of(s);
  EXPECT_EQ(m.row(0).substr(0, 3), "ABC") << m.text();
  EXPECT_EQ(m.row(1).substr(0, 3), "GHI") << m.text();
  EXPECT_EQ(m.row(3).substr(0, 2), "XY") << m.text();
  done("WMAKE \"W1\",0,0,4,10,0,E \\ WSHOW \"W1\" \\ WHIDE \"W1\"", "HIDDEN");
  m = screen_of(s);
  EXPECT_EQ(m.row(0).substr(0, 3), "ABC") << m.text();
  EXPECT_EQ(m.row(1).substr(0, 3), "GHI") << m.text();
  done("WMAKE \"W2\",10,20,5,30,0,E \\ WSHOW \"W2\" \\ SLOAD S$", "PQ");
  m = screen_of(s);
  EXPECT_EQ(m.row(10).substr(std::min<size_t>(20, m.row(10).size()), 2), "PQ") << m.text();
  EXPECT_EQ(m.row(13).find("PQ"), std::string::npos) << m.text();
}

TEST(BuiltinRoutinesSession, KeysRecordedAreReplayed) {
  PtySession j{SessionOptions{}};
  ASSERT_TRUE(j.start()) << j.error();
  ASSERT_TRUE(j.wait_prompt()) << j.raw();
  EXPECT_EQ(ask(j, "KBDRECORD \"KEYS\",S \\ PRINT S"), "0");
  EXPECT_EQ(ask(j, "KBDPLAY \"KEYS\",S \\ PRINT S"), "-10");
  ask(j, "PRINT 6*7");
  ask(j, "KBDCLOSE");
  struct stat st{};
  ASSERT_EQ(stat((j.dir() / "KEYS").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string keys = qrt_test::read_file((j.dir() / "KEYS").string());
  EXPECT_EQ(keys.rfind("KBDPLAY", 0), 0u) << keys;
  EXPECT_NE(keys.find("PRINT 6*7\r"), std::string::npos) << keys;
  // Played back, the keys type the lines again, up to the KBDCLOSE.
  const std::size_t from = j.folded().size();
  j.type_line("KBDPLAY \"KEYS\",S");
  EXPECT_TRUE(j.wait_for("KBDCLOSE\n")) << j.folded().substr(from);
  EXPECT_TRUE(j.wait_prompt());
  EXPECT_NE(j.folded().find(" 42 ", from), std::string::npos) << j.folded().substr(from);
  // A link in the file's place is not followed.
  std::filesystem::create_symlink(j.dir() / "KEYS", j.dir() / "LINK");
  EXPECT_EQ(ask(j, "KBDRECORD \"LINK\",S \\ PRINT S"), "-10");
  EXPECT_EQ(ask(j, "GUIX 1,\"X\",G \\ PRINT G"), "12");
  // Help rings the bell until there are help windows.
  const std::size_t before = j.raw().size();
  ask(j, "HELP_SET \"MAJOR\",\"MINOR\" \\ HELP \"ITEM\"");
  EXPECT_NE(j.raw().find('\a', before), std::string::npos);
}

}  // namespace
