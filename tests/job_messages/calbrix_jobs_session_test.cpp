// Calbrix job control between real jobs of one installation: JOBINT reaches
// the other job's ON IKEY, JOBIKEY and JOBBYE end it, an unused slot takes
// nothing and a slot whose process is no job of this run-time gets no signal
// (Calbrix error 81); REPLY types into another job's INPUT; FORCE starts
// this run-time as a job of the table that runs its command.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/installation_jobs.h"
#include "support/installation_tables.h"
#include "support/pty_session.h"
#include "support/test_installation.h"

namespace {

using qrt_test::InstallationTables;
using qrt_test::PtySession;
using qrt_test::TestInstallation;
using qrt_test::ask;

const std::vector<std::pair<std::string, std::string>> kCalbrix = {{"BBEXTENSION", "CLBX"}, {"BBEXTMESS", "N"}};

class CalbrixJobs : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(inst_.ok()) << inst_.result().output; }
  std::unique_ptr<PtySession> start_job() { return qrt_test::start_installation_job(inst_, kCalbrix); }
  TestInstallation inst_{std::vector<std::string>{}};
};

// Job 1 runs a loop whose interrupt prints a text.
void loop_with_ikey(PtySession& a, const InstallationTables& t) {
  ask(a, "10 ON IKEY GOTO 100");
  ask(a, "15 PRINT \"LOOP\";\"ING\"");
  ask(a, "20 GOTO 20");
  ask(a, "100 PRINT \"IKEY TAKEN\"");
  a.type_line("RUN");
  // Interrupts are sent once ON IKEY has been set.
  EXPECT_TRUE(a.wait_for("LOOPING")) << a.folded();
  EXPECT_TRUE(a.wait_until([&] { return (t.job(1).status & kJobAtKeyboard) == 0; }));
}

TEST_F(CalbrixJobs, JobintReachesOnIkeyAndJobikeyEndsTheJob) {
  auto a = start_job();
  auto b = start_job();
  InstallationTables t(inst_.keys());
  ASSERT_TRUE(t.ok());
  loop_with_ikey(*a, t);
  EXPECT_EQ(ask(*b, "#ERR=0 \\ JOBINT 1 \\ PRINT #ERR"), "0");
  EXPECT_TRUE(a->wait_for("IKEY TAKEN")) << a->folded();
  ASSERT_TRUE(a->wait_prompt());
  // An unused slot: nothing, no error.
  EXPECT_EQ(ask(*b, "JOBINT 5 \\ PRINT #ERR"), "0");
  EXPECT_EQ(ask(*b, "JOBIKEY 1 \\ PRINT #ERR"), "0");
  // The terminate signal ends the job as the run-time ends on it.
  EXPECT_NE(a->wait_exit(), -1);
}

TEST_F(CalbrixJobs, JobbyeKillsTheJob) {
  auto a = start_job();
  auto b = start_job();
  EXPECT_EQ(ask(*b, "#ERR=0 \\ JOBBYE 1 \\ PRINT #ERR"), "0");
  EXPECT_EQ(a->wait_exit(), 128 + SIGKILL);
}

TEST_F(CalbrixJobs, AStrangerInASlotGetsNoSignal) {
  auto b = start_job();
  InstallationTables t(inst_.keys());
  ASSERT_TRUE(t.ok());
  const qrt_test::StrangerInSlot stranger(inst_, 3, t.job(1));
  // The statements of a line run one after the other: #ERR must be there
  // before the routine runs.
  ASSERT_EQ(ask(*b, "#ERR=0"), "");
  for (const char* routine : {"JOBINT", "JOBIKEY", "JOBBYE"}) {
    EXPECT_EQ(ask(*b, std::string("#ERRJMP 0 \\ ") + routine + " 3 \\ PRINT #ERR"), "81") << routine;
  }
  EXPECT_FALSE(stranger.signalled());
}

TEST_F(CalbrixJobs, ReplyTypesIntoAnotherJobsInput) {
  auto a = start_job();
  auto b = start_job();
  InstallationTables t(inst_.keys());
  ASSERT_TRUE(t.ok());
  const auto input_line = [&] {
    a->type_line("DIM A$(250) \\ INPUT A$ \\ PRINT \"<\";A$;\">\";LEN(A$)");
    EXPECT_TRUE(a->wait_for("?")) << a->folded();
    EXPECT_TRUE(a->wait_until([&] { return (t.job(1).status & kJobAtKeyboard) != 0; })) << a->folded();
  };
  // The text is typed as it is: its own carriage return ends the input.
  input_line();
  EXPECT_EQ(ask(*b, "DIM R$(10) \\ R$ = \"HELLO\",CHR$(13)"), "");
  EXPECT_EQ(ask(*b, "REPLY 1, R$"), "");
  EXPECT_TRUE(a->wait_for("<HELLO> 5")) << a->folded();
  ASSERT_TRUE(a->wait_prompt());
  // A long text arrives cut to 94 bytes; a second reply ends the line.
  input_line();
  ask(*b, "DIM L$(200) \\ L$ = \"" + std::string(200, 'x') + "\"");
  EXPECT_EQ(ask(*b, "REPLY 1, L$"), "");
  EXPECT_EQ(ask(*b, "R$ = CHR$(13) \\ REPLY 1, R$"), "");
  EXPECT_TRUE(a->wait_for(std::string(94, 'x') + "> 94")) << a->folded();
  ASSERT_TRUE(a->wait_prompt());
}

TEST_F(CalbrixJobs, ForceStartsAJobThatRunsItsCommand) {
  auto b = start_job();
  InstallationTables t(inst_.keys());
  ASSERT_TRUE(t.ok());
  // The command: a batch file whose lines make a file and then run a loop.
  const std::filesystem::path mark = b->dir() / "MARK", cmds = b->dir() / "cmds";
  std::ofstream(cmds) << "DIM F$(80)\nCREATE \"" << mark.string() << "\", F$, \"D\", 64, 1\n10 GOTO 10\nRUN\n";
  const std::string force = "FORCE 4, \"@" + cmds.string() + "\"";
  ASSERT_EQ(ask(*b, "#ERR=0"), "");
  EXPECT_EQ(ask(*b, force + " \\ PRINT #ERR"), "0");
  // It runs the command, and stands in the job table as job 4.
  EXPECT_TRUE(b->wait_until([&] { return std::filesystem::exists(mark); })) << b->folded();
  const uint32_t pid = t.job(4).pid;
  ASSERT_NE(pid, 0u);
  EXPECT_TRUE(t.job(4).in_use);
  // A slot in use is Calbrix error 55, this job's own 54.
  EXPECT_EQ(ask(*b, "#ERRJMP 0 \\ " + force + " \\ PRINT #ERR"), "55");
  EXPECT_EQ(ask(*b, "FORCE 1, \"X\" \\ PRINT #ERR"), "54");
  // Ended, it leaves no zombie: it is nobody's child here.
  EXPECT_EQ(ask(*b, "JOBBYE 4 \\ PRINT #ERR"), "0");
  EXPECT_TRUE(b->wait_until([&] { return kill(static_cast<pid_t>(pid), 0) != 0; }));
}

// A command of 100 characters reaches the forced job cut to 79: its first
// 79 characters name a batch file that exists, the whole text none. The job
// runs the file, and its command line holds the cut text.
TEST_F(CalbrixJobs, TheForcedJobGetsTheCommandCutTo79Characters) {
  auto b = start_job();
  InstallationTables t(inst_.keys());
  ASSERT_TRUE(t.ok());
  const std::filesystem::path mark = b->dir() / "MARK";
  const std::string dir = b->dir().string() + "/";
  ASSERT_LT(dir.size() + 2, 79u) << "the job's directory name leaves no room for the file name";
  const std::string cut = "@" + dir + std::string(79 - 1 - dir.size(), 'c');
  ASSERT_EQ(cut.size(), 79u);
  std::ofstream(cut.substr(1)) << "DIM F$(80)\nCREATE \"" << mark.string() << "\", F$, \"D\", 64, 1\n10 GOTO 10\nRUN\n";
  const std::string command = cut + std::string(100 - cut.size(), 'z');
  ASSERT_EQ(ask(*b, "#ERR=0"), "");
  EXPECT_EQ(ask(*b, "FORCE 4, \"" + command + "\" \\ PRINT #ERR"), "0");
  EXPECT_TRUE(b->wait_until([&] { return std::filesystem::exists(mark); })) << b->folded();
  const uint32_t pid = t.job(4).pid;
  ASSERT_NE(pid, 0u);
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
  std::vector<std::string> args;
  for (std::string a; std::getline(in, a, '\0');) args.push_back(a);
  ASSERT_EQ(args.size(), 3u);
  EXPECT_EQ(args[1], "-t4");
  EXPECT_EQ(args[2], cut);
  EXPECT_EQ(ask(*b, "JOBBYE 4 \\ PRINT #ERR"), "0");
  EXPECT_TRUE(b->wait_until([&] { return kill(static_cast<pid_t>(pid), 0) != 0; }));
}

}  // namespace
