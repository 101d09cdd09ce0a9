// Shared program libraries with real jobs: a set-up job declares and
// installs a module, other jobs of the installation call its entries by
// name; the library file of BBSHLIBFILE; the refusals and their traces.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "qrt/byte_order.h"
#include "qrt/shared_area.h"
#include "support/pty_session.h"
#include "support/scratch_files.h"
#include "support/test_installation.h"

namespace {

// The text holds the piece; the text is shown when it does not.
#define EXPECT_HAS(text, piece)                                  \
  do {                                                           \
    const std::string all_ = (text);                             \
    EXPECT_NE(all_.find(piece), std::string::npos) << all_;      \
  } while (0)

using qrt_test::PtySession;
using qrt_test::SessionOptions;
using qrt_test::TestInstallation;
using Env = std::vector<std::pair<std::string, std::string>>;

// The module every job calls: DBL doubles its number and marks its string.
const std::vector<std::string> kDoubler = {"100 X=X*2", "110 S$=\"DOUBLED\"", "120 SRETURN"};

std::unique_ptr<PtySession> start_job(Env env) {
  SessionOptions o;
  o.env = std::move(env);
  auto s = std::make_unique<PtySession>(o);
  EXPECT_TRUE(s->start()) << s->error();
  EXPECT_TRUE(s->wait_prompt()) << s->raw();
  return s;
}

// A job of the installation (its shared memory, not the demo's file).
std::unique_ptr<PtySession> installation_job(const TestInstallation& inst, Env more = {}) {
  Env env;
  for (const std::string& s : inst.job_settings()) {
    const std::size_t eq = s.find('=');
    env.emplace_back(s.substr(0, eq), s.substr(eq + 1));
  }
  env.emplace_back("BBSHARE", "");
  for (auto& m : more) env.push_back(std::move(m));
  return start_job(std::move(env));
}

// Types a line and gives what came before the next prompt.
std::string ask(PtySession& s, const std::string& line) {
  s.type_line(line);
  const std::size_t from = s.folded().size();
  EXPECT_TRUE(s.wait_prompt()) << line << "\n" << s.folded();
  // Without the echo of the line.
  const std::string out = s.folded().substr(from);
  const std::size_t nl = out.find('\n');
  return nl == std::string::npos ? out : out.substr(nl + 1);
}

void type_all(PtySession& s, const std::vector<std::string>& lines) {
  for (const std::string& l : lines) ask(s, l);
}

// Declares the doubler as module M1 and installs it; the INSTALL status.
std::string install_doubler(PtySession& s) {
  type_all(s, kDoubler);
  type_all(s, {"SHARE \"M1\"", "ENTRY \"DBL\",100,X,S$", "ST=9", "INSTALL ST"});
  return ask(s, "PRINT ST");
}

uint32_t u32(const unsigned char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The procedure library of an installation, attached.
struct LibraryArea {
  qrt_test::AttachedSegment main;
  const unsigned char* at = nullptr;
  std::size_t size = 0;
  explicit LibraryArea(const TestInstallation& inst) : main(inst.keys().main) {
    if (!main.at) return;
    M_HDR h;
    std::memcpy(&h, main.at, sizeof h);
    at = main.at + h.shlib_off;
    size = h.umem_off - h.shlib_off;
  }
  std::vector<unsigned char> bytes() const { return {at, at + size}; }
};

TEST(SharedLibrariesSession, SetUpJobInstallsAModuleThatSlistAndTheAreaShow) {
  TestInstallation inst({"BBSHLIB=4096"});
  ASSERT_TRUE(inst.ok()) << inst.result().output;
  auto a = installation_job(inst);
  EXPECT_HAS(install_doubler(*a), " 0 ");

  LibraryArea lib(inst);
  ASSERT_NE(lib.at, nullptr);
  const unsigned char* b = lib.at;
  // Block: a module; its body as the module tables say, from the area's
  // start: header 72 at 8, one entry at 80, two descriptors at 112, the
  // names X and ST at 128, S at 152, four line nodes at 164, the code at
  // 228.
  EXPECT_EQ(u32(b), kShlibModule);
  const uint32_t length = u32(b + 4);
  const unsigned char* body = b + 8;
  EXPECT_STREQ(reinterpret_cast<const char*>(body), "M1");
  EXPECT_EQ(u32(body + 20), 1u);    // entries
  EXPECT_EQ(u32(body + 24), 80u);   // entry table
  EXPECT_EQ(u32(body + 28), 2u);    // numeric names
  EXPECT_EQ(u32(body + 32), 1u);    // string names
  EXPECT_EQ(u32(body + 36), 4u);    // nodes with the list head
  EXPECT_EQ(u32(body + 40), 128u);
  EXPECT_EQ(u32(body + 44), 152u);
  EXPECT_EQ(u32(body + 48), 164u);
  EXPECT_EQ(u32(body + 52), 228u);
  const uint32_t code = u32(body + 64), labels = u32(body + 68);
  EXPECT_EQ(u32(body + 56), 228u + code);
  EXPECT_EQ(length, (72 + 32 + 16 + 2 * 12 + 12 + 4 * 16 + code + labels + 3) / 4 * 4);
  const unsigned char* entry = b + 80;
  EXPECT_STREQ(reinterpret_cast<const char*>(entry), "DBL");
  EXPECT_EQ(be_get(entry + 20, 4), 1u);  // the node of line 100, big-endian
  EXPECT_EQ(u32(entry + 24), 2u);
  EXPECT_EQ(u32(entry + 28), 112u);
  EXPECT_EQ(u32(b + 112), 1u);  // X: numeric variable 0
  EXPECT_EQ(u32(b + 116), 0u);
  EXPECT_EQ(u32(b + 120), 6u);  // S$: string variable 0
  EXPECT_EQ(u32(b + 124), 0u);
  EXPECT_EQ(b[128], 'X');
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 140), 2), "ST");
  EXPECT_EQ(b[152], 'S');
  // The rest is one free block up to the end marker.
  const std::size_t rest = 8 + length;
  EXPECT_EQ(u32(b + rest), kShlibFree);
  EXPECT_EQ(rest + 8 + u32(b + rest + 4), lib.size - 4);
  EXPECT_EQ(u32(b + lib.size - 4), kShlibEnd);

  char free_line[64], end_line[64];
  std::snprintf(free_line, sizeof free_line, " %06zx   (Free)\n", rest);
  std::snprintf(end_line, sizeof end_line, " %06zx\n", lib.size - 4);
  EXPECT_EQ(ask(*a, "SLIST"),
            std::string(" Loc     Module              Entry         Arguments\n"
                        " ---     ------              -----         ---------\n"
                        " 000000  M1                  DBL            N S \n") +
                free_line + end_line + "* ");
}

TEST(SharedLibrariesSession, JobsCallTheEntryWhileAnotherReinstallsIt) {
  TestInstallation inst({"BBSHLIB=8192"});
  ASSERT_TRUE(inst.ok()) << inst.result().output;
  auto a = installation_job(inst);
  install_doubler(*a);

  // B and C: 1000 calls each; a call between SLINIT and INSTALL finds no
  // entry (error 37) and is counted apart; any wrong result is BAD.
  const std::vector<std::string> caller = {
      "10 DIM T$(20)", "20 FOR I=1 TO 1000", "30 N=I", "40 T$=\"X\"", "50 ON ERR GOTO 100", "60 DBL N,T$",
      "70 IF N<>2*I THEN BAD=BAD+1", "80 IF T$<>\"DOUBLED\" THEN BAD=BAD+1", "90 GOTO 110", "100 MISS=MISS+1",
      "110 NEXT I", "120 PRINT \"DONE\";BAD;MISS", "130 END"};
  auto b = installation_job(inst);
  auto c = installation_job(inst);
  type_all(*b, caller);
  type_all(*c, caller);
  auto d = installation_job(inst);
  type_all(*d, kDoubler);
  type_all(*d, {"10 FOR K=1 TO 300", "20 SLINIT", "30 SHARE \"M1\"", "40 ENTRY \"DBL\",100,X,S$", "50 INSTALL ST",
                "60 NEXT K", "70 PRINT \"REINSTALLED\";ST", "80 END"});
  b->type_line("RUN");
  c->type_line("RUN");
  d->type_line("RUN");
  ASSERT_TRUE(d->wait_for("REINSTALLED 0")) << d->folded();
  for (PtySession* s : {b.get(), c.get()}) {
    ASSERT_TRUE(s->wait_for("DONE")) << s->folded();
    ASSERT_TRUE(s->wait_prompt());
    const std::string out = s->folded();
    const std::size_t at = out.rfind("DONE");
    int bad = -1, miss = -1;
    ASSERT_EQ(std::sscanf(out.c_str() + at, "DONE %d %d", &bad, &miss), 2) << out;
    EXPECT_EQ(bad, 0) << out;
    EXPECT_LT(miss, 1000) << out;
  }
  // After the last INSTALL every call finds the entry again.
  EXPECT_HAS(ask(*b, "RUN"), "DONE 0  0 ");
  // Semaphore 2 guarded every walk and change, and is free again.
  const int semid = ::semget(inst.keys().sem, 0, 0);
  ASSERT_GE(semid, 0);
  EXPECT_EQ(::semctl(semid, kSemSproc, GETVAL, 0), 1);
  EXPECT_GT(::semctl(semid, kSemSproc, GETPID, 0), 0);
}

// A typed line finds an entry another job installed after this job last
// looked, and stops finding it once another job has emptied the area.
TEST(SharedLibrariesSession, TypedLinesSeeWhatAnotherJobInstallsAndRemoves) {
  TestInstallation inst({"BBSHLIB=4096"});
  ASSERT_TRUE(inst.ok()) << inst.result().output;
  auto a = installation_job(inst);
  auto b = installation_job(inst);
  type_all(*b, {"X=4", "DIM S$(20)", "S$=\"X\""});
  // A line the job cannot take is offered again; Ctrl-U clears it.
  const std::string before = ask(*b, "DBL X,S$");
  EXPECT_HAS(before, "ERROR 2 - Syntax error");
  EXPECT_HAS(install_doubler(*a), " 0 ");
  ask(*b, "\x15" "DBL X,S$");
  EXPECT_HAS(ask(*b, "PRINT X;S$"), "8 DOUBLED");
  ask(*a, "SLINIT");
  EXPECT_HAS(ask(*b, "DBL X,S$"), "ERROR 2 - Syntax error");
  EXPECT_HAS(ask(*b, "\x15PRINT X;S$"), "8 DOUBLED");
}

// The job record of process pid, and its job number (0 when it has none).
int job_of(const TestInstallation& inst, pid_t pid, JOBREC* out) {
  qrt_test::AttachedSegment main(inst.keys().main);
  if (!main.at) return 0;
  M_HDR h;
  std::memcpy(&h, main.at, sizeof h);
  for (int i = 0; i < h.njobs; ++i) {
    std::memcpy(out, main.at + job_record_offset(h, i), sizeof *out);
    if (out->in_use && out->pid == static_cast<uint32_t>(pid)) return i + 1;
  }
  return 0;
}

// The current-procedure field of the job record of process pid.
std::string current_procedure(const TestInstallation& inst, pid_t pid) {
  JOBREC r;
  if (job_of(inst, pid, &r) == 0) return "no record";
  return std::string(reinterpret_cast<const char*>(r.shproc), sizeof r.shproc);
}

// Entry i of the monitor's swap-stack record of process pid's job: its type
// and its 16 name bytes up to the first NUL.
std::string swap_stack_entry(const TestInstallation& inst, pid_t pid, int i) {
  JOBREC r;
  const int job = job_of(inst, pid, &r);
  qrt_test::AttachedSegment main(inst.keys().main);
  if (job == 0 || !main.at) return "no job";
  M_HDR h;
  std::memcpy(&h, main.at, sizeof h);
  const char* e = reinterpret_cast<const char*>(main.at + h.swap_off + (job - 1) * kSwapStackRec + i * kSwapStackEntry);
  return std::string(1, e[0]) + std::string(e + 1, strnlen(e + 1, 16));
}

TEST(SharedLibrariesSession, AKilledJobInsideAnEntryLeavesTheLibraryCallable) {
  TestInstallation inst({"BBSHLIB=4096", "BBMONSWAPSTACK=Y"});
  ASSERT_TRUE(inst.ok()) << inst.result().output;
  auto a = installation_job(inst);
  type_all(*a, {"200 INPUT \"WAITING\",A$", "210 SRETURN", "SHARE \"M2\"", "ENTRY \"HOLD\",200,A$", "INSTALL ST"});
  install_doubler(*a);
  auto b = installation_job(inst, {{"BBSHLIBTRACE", "Y"}});
  ask(*b, "H$=\"\"");
  b->type_line("HOLD H$");
  ASSERT_TRUE(b->wait_for("WAITING"));
  // The job record names the entry for the monitor: "HOLD" and 16 blanks,
  // three characters a word with " _$#" as codes 0 to 3.
  const unsigned char hold[14] = {0x87, 0xb9, 0x6a, 0x40};
  EXPECT_EQ(current_procedure(inst, b->pid()), std::string(reinterpret_cast<const char*>(hold), 14));
  // The monitor's swap stack: the caller's level, then the entry's.
  EXPECT_EQ(swap_stack_entry(inst, b->pid(), 0)[0], '1');
  EXPECT_EQ(swap_stack_entry(inst, b->pid(), 1), "2HOLD");
  EXPECT_EQ(swap_stack_entry(inst, b->pid(), 2), std::string(1, '\0'));
  ::kill(b->pid(), SIGKILL);
  b->wait_exit();
  auto c = installation_job(inst, {{"BBSHLIBTRACE", "Y"}});
  type_all(*c, {"N=5", "DIM T$(10)"});
  ask(*c, "DBL N,T$");
  EXPECT_HAS(ask(*c, "PRINT N;T$"), "10 DOUBLED");
  EXPECT_EQ(current_procedure(inst, c->pid()), std::string(14, '\0'));
  EXPECT_EQ(swap_stack_entry(inst, c->pid(), 1), std::string(1, '\0'));
}

// A job with a private library area kept in a file.
Env file_job_env(const std::string& file, const std::string& size = "8192", Env more = {}) {
  Env env{{"BBSHLIBFILE", file}, {"BBSHLIB", size}};
  for (auto& m : more) env.push_back(std::move(m));
  return env;
}

// A level a library entry runs in is named by its entry in the SWAP stack.
TEST(SharedLibrariesSession, TheSwapStackNamesTheEntryALevelRuns) {
  qrt_test::TempDir dir;
  auto s = start_job(file_job_env(dir.file("LIB"), "8192", {{"BBDEBUG", "Y"}}));
  type_all(*s, {"100 $STACKS", "110 SRETURN", "SHARE \"MS\"", "ENTRY \"STK\",100", "INSTALL ST", "NEW", "10 STK",
                "20 END", "SAVE \"caller\"", "LOAD \"caller\""});
  EXPECT_HAS(ask(*s, "RUN"), "\nSWAP stack:\n 0)  Program: caller\n Shared Proc: STK\n");
}

TEST(SharedLibrariesSession, ArgumentsGoBackThroughTheirVariablesOnly) {
  qrt_test::TempDir dir;
  auto s = start_job(file_job_env(dir.file("LIB"), "8192", {{"BBREDIM", "Y"}}));
  install_doubler(*s);
  type_all(*s, {"NEW", "200 DIM S$(30)", "210 S$=\"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123\"", "220 SRETURN",
                "SHARE \"M2\"", "ENTRY \"GROW\",200,S$", "INSTALL ST", "NEW"});
  type_all(*s, {"N=21", "DIM T$(10)", "T$=\"ab\"", "DBL N,T$"});
  EXPECT_HAS(ask(*s, "PRINT N;T$"), "42 DOUBLED");
  type_all(*s, {"DBL N+0,T$(1,2)"});
  EXPECT_HAS(ask(*s, "PRINT N;T$"), "42 DOUBLED");
  ask(*s, "GROW T$");
  EXPECT_HAS(ask(*s, "PRINT T$;LEN(T$)"), "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123 30");
  // A numeric array goes in whole and comes back element by element; a
  // scalar the routine dimensions comes back as that array.
  type_all(*s, {"NEW", "300 FOR I=0 TO 3", "310 A(I)=A(I)*10+I", "320 NEXT I", "330 SRETURN",
                "400 DIM A(2)", "410 A(2)=7", "420 SRETURN", "SHARE \"M3\"", "ENTRY \"TIMES\",300,A",
                "ENTRY \"MKARR\",400,A", "INSTALL ST", "NEW"});
  type_all(*s, {"DIM B(3)", "B(1)=2", "B(3)=4", "TIMES B"});
  EXPECT_HAS(ask(*s, "PRINT B(0);B(1);B(2);B(3)"), " 0  21  2  43 ");
  type_all(*s, {"Z=1", "MKARR Z"});
  EXPECT_HAS(ask(*s, "PRINT Z(2)"), " 7 ");
  // A string array goes in with all its elements and comes back; one the
  // routine dimensions larger comes back larger (a re-DIM clears it).
  type_all(*s, {"NEW", "500 S$(#2)=\"CHANGED\"", "510 S$(#3)=\"NEW\"", "520 SRETURN", "600 DIM S$(#4,20)",
                "610 S$(#4)=\"FOURTH ELEMENT\"", "620 SRETURN", "SHARE \"M4\"", "ENTRY \"SA\",500,S$",
                "ENTRY \"SB\",600,S$", "INSTALL ST", "NEW"});
  type_all(*s, {"DIM A$(#3,10)", "A$(#1)=\"ONE\"", "SA A$"});
  EXPECT_HAS(ask(*s, "PRINT A$(#1);\"/\";A$(#2);\"/\";A$(#3)"), "ONE/CHANGED/NEW");
  type_all(*s, {"DIM C$(#2,5)", "C$(#1)=\"C1\"", "SB C$"});
  EXPECT_HAS(ask(*s, "PRINT \"[\";C$(#1);\"/\";C$(#4)"), "[/FOURTH ELEMENT");
  // A stored program calls too, and goes on behind its call.
  type_all(*s, {"10 M=3", "20 DIM U$(10)", "30 DBL M,U$", "40 PRINT \"AFTER\";M;U$", "50 END"});
  EXPECT_HAS(ask(*s, "RUN"), "AFTER 6 DOUBLED");
  // The wrong number or kind of arguments is refused when the line is typed.
  EXPECT_HAS(ask(*s, "DBL N"), "ERROR 2");
  EXPECT_HAS(ask(*s, "DBL T$,N"), "ERROR 2");
}

TEST(SharedLibrariesSession, AnEndInsideARoutineEndsItsCalls) {
  qrt_test::TempDir dir;
  auto s = start_job(file_job_env(dir.file("LIB")));
  type_all(*s, {"700 X=99", "710 END", "720 $CALL ST,\"SHLIB\",2,\"QUIT\",X", "730 SRETURN", "SHARE \"M5\"",
                "ENTRY \"QUIT\",700,X", "ENTRY \"DEEP\",720,X", "INSTALL ST", "NEW"});
  // Called from the user's level 0: back at the prompt of level 0, the
  // caller's variables as they were (no SRETURN, nothing goes back).
  type_all(*s, {"N=4", "QUIT N"});
  EXPECT_HAS(ask(*s, "PRINT N;SYS(24)"), " 4  0 ");
  // From a stored program, through two calls: the program ends there too.
  type_all(*s, {"10 N=5", "20 DEEP N", "30 PRINT \"NOT HERE\"", "40 END"});
  const std::string run = ask(*s, "RUN");
  EXPECT_EQ(run.find("NOT HERE"), std::string::npos) << run;
  EXPECT_HAS(ask(*s, "PRINT N;SYS(24)"), " 5  0 ");
  // A STOP inside a routine names it.
  type_all(*s, {"NEW", "800 STOP", "810 SRETURN", "SHARE \"M6\"", "ENTRY \"HALT\",800,X", "INSTALL ST", "NEW",
                "N=6"});
  EXPECT_HAS(ask(*s, "HALT N"), "STOP in HALT at 00800");
  // END typed there ends the call: the caller's level and variables again.
  ask(*s, "END");
  EXPECT_HAS(ask(*s, "PRINT N;SYS(24)"), " 6  0 ");
  // The calls are forgotten: a new one works from level 0 again.
  install_doubler(*s);
  type_all(*s, {"DIM T$(10)", "DBL N,T$"});
  EXPECT_HAS(ask(*s, "PRINT N;SYS(24)"), " 12  0 ");
}

TEST(SharedLibrariesSession, RefusalsShowTheirMessagesWithTraceBitSeven) {
  qrt_test::TempDir dir;
  auto s = start_job(file_job_env(dir.file("LIB"), "8192", {{"BBTRACE", "128"}}));
  EXPECT_HAS(ask(*s, "ENTRY \"E\",100,X"), "ENTRY or INSTALL without SHARE");
  type_all(*s, {"100 X=1", "110 SRETURN", "SHARE \"MANY\""});
  for (int i = 1; i <= 32; ++i) ask(*s, "ENTRY \"E" + std::to_string(i) + "\",100,X");
  const std::string refused = ask(*s, "ENTRY \"E33\",100,X");
  EXPECT_HAS(refused, "\nMore than 32 entries in the module");
  EXPECT_HAS(refused, "Error in a called routine");
  EXPECT_HAS(ask(*s, "ENTRY \"A\",100,A(1)"), "\nArgument of the wrong kind");
  ask(*s, "INSTALL ST");
  EXPECT_HAS(ask(*s, "SLIST"), "E32");
  EXPECT_EQ(ask(*s, "SLIST").find("E33"), std::string::npos);
  EXPECT_HAS(ask(*s, "$CALL ST,\"SHLIB\",2,\"NOSUCH\" \\ PRINT \"ST\";ST"), "No such shared library entry");

  // An entry that calls itself: the 17th call nests too deep.
  type_all(*s, {"NEW", "300 D=D+1", "310 $CALL ST,\"SHLIB\",2,\"REC\",D", "320 SRETURN", "SHARE \"R\"",
                "ENTRY \"REC\",300,D", "INSTALL ST", "NEW", "D=0"});
  const std::string deep = ask(*s, "$CALL ST,\"SHLIB\",2,\"REC\",D");
  EXPECT_NE(deep, "ERROR 14") << deep;
  EXPECT_HAS(ask(*s, "PRINT D"), "16");
}

TEST(SharedLibrariesSession, InstallWithoutRoomLeavesTheAreaUnchanged) {
  qrt_test::TempDir dir;
  auto s = start_job(file_job_env(dir.file("LIB"), "512"));
  EXPECT_HAS(install_doubler(*s), " 0 ");
  const std::string before = ask(*s, "SLIST");
  std::vector<std::string> big;
  for (int i = 0; i < 20; ++i) big.push_back(std::to_string(200 + i) + " PRINT \"A LINE THAT TAKES ROOM\"");
  type_all(*s, big);
  type_all(*s, {"SHARE \"BIG\"", "ENTRY \"BIGE\",200", "ST=0", "INSTALL ST"});
  EXPECT_HAS(ask(*s, "PRINT ST"), " 14 ");
  EXPECT_EQ(ask(*s, "SLIST"), before);
}

TEST(SharedLibrariesSession, ALibraryFileThatCannotBeWrittenOrSizedIsReported) {
  qrt_test::TempDir dir;
  // The file's directory is missing: the module is installed, the status
  // tells that the file was not written.
  auto s = start_job(file_job_env(dir.file("NO/LIB")));
  EXPECT_HAS(install_doubler(*s), " 9150 ");
  EXPECT_HAS(ask(*s, "SLIST"), "DBL");
  // A file without BBSHLIB: no area at all.
  auto none = start_job({{"BBSHLIBFILE", dir.file("LIB")}, {"BBTRACE", "128"}});
  EXPECT_HAS(ask(*none, "SLIST"), "No shared library area");
}

TEST(SharedLibrariesSession, ACallWhoseModuleDoesNotFitLeavesTheCallerAtItsLevel) {
  qrt_test::TempDir dir;
  const std::string file = dir.file("LIB");
  {
    // A module of some 75 KB of code, entered from a source file.
    std::ofstream src(dir.file("BIG.TXT"));
    for (int i = 0; i < 300; ++i) src << 1000 + i << " PRINT \"" << std::string(240, 'A' + i % 26) << "\"\n";
    src.close();
    auto s = start_job(file_job_env(file, "200000"));
    type_all(*s, {"ENTER \"" + dir.file("BIG.TXT") + "\"", "2000 X=X+1", "2010 SRETURN", "SHARE \"BIG\"",
                  "ENTRY \"BIGE\",2000,X", "ST=0", "INSTALL ST"});
    EXPECT_HAS(ask(*s, "PRINT ST"), " 0 ");
  }
  auto s = start_job(file_job_env(file, "200000", {{"BBMEMPOOL", "104448"}, {"BBTRACE", "128"}}));
  type_all(*s, {"N=4", "10 PRINT \"CALLER\""});
  const std::string refused = ask(*s, "$CALL ST,\"SHLIB\",2,\"BIGE\",N");
  EXPECT_HAS(refused, "No room for the shared procedure's tables");
  EXPECT_HAS(ask(*s, "PRINT ST;N"), " 37  4 ");
  EXPECT_HAS(ask(*s, "LIST"), "10 PRINT \"CALLER\"");
}

std::vector<unsigned char> file_bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

TEST(SharedLibrariesSession, TheLibraryFileIsMadeAppendedAndReadAtTheNextStart) {
  qrt_test::TempDir dir;
  const std::string file = dir.file("LIB");
  {
    auto s = start_job(file_job_env(file));
    install_doubler(*s);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, kSharedObjectMode);
    // The file holds the block and the header of the free rest.
    const std::vector<unsigned char> bytes = file_bytes(file);
    ASSERT_GE(bytes.size(), 16u);
    EXPECT_EQ(u32(bytes.data()), kShlibModule);
    EXPECT_EQ(bytes.size(), 8 + u32(bytes.data() + 4) + 8u);
    EXPECT_EQ(u32(bytes.data() + bytes.size() - 8), kShlibFree);
  }
  auto next = start_job(file_job_env(file));
  EXPECT_HAS(ask(*next, "SLIST"), " 000000  M1                  DBL            N S ");
  type_all(*next, {"N=4", "DIM T$(10)", "DBL N,T$"});
  EXPECT_HAS(ask(*next, "PRINT N"), "8");
  // In a larger area the free rest reaches the larger area's end.
  auto larger = start_job(file_job_env(file, "16384"));
  const std::string listed = ask(*larger, "SLIST");
  EXPECT_HAS(listed, "DBL");
  EXPECT_HAS(listed, "   (Free)\n 003ffc\n");
  // A file that does not fit BBSHLIB less 4 is not read.
  auto small = start_job(file_job_env(file, std::to_string(file_bytes(file).size() + 3)));
  EXPECT_HAS(ask(*small, "SLIST"), " 000000   (Free)");
  // SLINIT leaves the file with the one free header.
  ask(*next, "SLINIT");
  EXPECT_EQ(file_bytes(file).size(), 8u);
}

// Whether process pid waits for a POSIX lock (a blocked request in
// /proc/locks), looked at until the deadline.
bool waits_for_lock(pid_t pid) {
  const std::string who = " " + std::to_string(pid) + " ";
  for (int i = 0; i < 1000; ++i) {
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);)
      if (line.find("->") != std::string::npos && line.find(who) != std::string::npos) return true;
    ::usleep(10000);
  }
  return false;
}

TEST(SharedLibrariesSession, InstallWritesTheFileUnderTheLockOfItsFirstByte) {
  qrt_test::TempDir dir;
  const std::string file = dir.file("LIB");
  auto s = start_job(file_job_env(file));
  install_doubler(*s);
  const std::size_t before = file_bytes(file).size();
  const int fd = ::open(file.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::lockf(fd, F_LOCK, 1), 0);
  type_all(*s, {"SHARE \"M2\"", "ENTRY \"DBL2\",100,X,S$"});
  s->type_line("INSTALL ST");
  EXPECT_TRUE(waits_for_lock(s->pid()));
  EXPECT_EQ(file_bytes(file).size(), before);
  ::lockf(fd, F_ULOCK, 1);
  ::close(fd);
  EXPECT_TRUE(s->wait_prompt());
  EXPECT_GT(file_bytes(file).size(), before);
}

TEST(SharedLibrariesSession, ADamagedLibraryFileLoadsEmpty) {
  qrt_test::TempDir dir;
  const std::string file = dir.file("LIB");
  {
    auto s = start_job(file_job_env(file));
    install_doubler(*s);
  }
  const std::vector<unsigned char> good = file_bytes(file);
  struct Damage {
    const char* what;
    std::size_t at;
    uint32_t value;
  };
  // Block lengths and module offsets that point outside the file.
  const Damage damages[] = {{"block length", 4, 0x7ffffff0u}, {"entry table", 8 + 24, 0x00ffffffu},
                            {"code offset", 8 + 52, 0xfffffff0u}, {"node count", 8 + 36, 0x10000000u},
                            {"descriptors", 80 + 28, 0x7fffffffu}, {"block state", 0, 7u},
                            {"parameter variable", 116, 5u}, {"parameter kind", 120, 3u}};
  for (const Damage& d : damages) {
    std::vector<unsigned char> bad = good;
    std::memcpy(bad.data() + d.at, &d.value, 4);
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bad.data()), bad.size());
    auto s = start_job(file_job_env(file));
    type_all(*s, {"N=4", "DIM T$(10)"});
    ask(*s, "$CALL ST,\"SHLIB\",2,\"DBL\",N,T$");
    SCOPED_TRACE(d.what);
    EXPECT_HAS(ask(*s, "PRINT ST;N"), " 37  4 ");
    EXPECT_HAS(ask(*s, "SLIST"), "---------\n 000000   (Free)\n");
  }
}

}  // namespace
