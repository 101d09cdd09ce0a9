// Real jobs of one installation on ptys: keyboard text and interrupts sent
// with STMB, the receivers and senders that are refused, the message lock,
// BYE by STMB 20, background jobs started by STMB 12, and message ports
// between two jobs with their queues and port files.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/sem.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/installation_jobs.h"
#include "support/installation_tables.h"
#include "support/port_header.h"
#include "support/pty_session.h"
#include "support/scratch_files.h"
#include "support/test_installation.h"

namespace {

using qrt_test::InstallationTables;
using qrt_test::PtySession;
using qrt_test::TestInstallation;
using qrt_test::ask;
using Settings = std::vector<std::pair<std::string, std::string>>;

std::unique_ptr<PtySession> start_job(const TestInstallation& inst, Settings more = {}) {
  return qrt_test::start_installation_job(inst, std::move(more));
}

// Job 1 waiting at INPUT, the text it gets shown between "<" and ">".
void input_line(PtySession& s, const InstallationTables& t) {
  s.type_line("DIM A$(250) \\ INPUT A$ \\ PRINT \"<\";A$;\">\";LEN(A$)");
  EXPECT_TRUE(s.wait_for("?")) << s.folded();
  EXPECT_TRUE(s.wait_until([&] { return (t.job(1).status & kJobAtKeyboard) != 0; })) << s.folded();
}

// The message queue between the jobs of inst, which its installer made.
int queue_of(const TestInstallation& inst) { return msgget(inst.keys().queue, 0); }

class JobMessagesSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(inst_.ok()) << inst_.result().output;
    ASSERT_GE(job_queue(), 0);
  }
  int job_queue() const { return queue_of(inst_); }
  TestInstallation inst_{std::vector<std::string>{}};
};

TEST_F(JobMessagesSession, TextReachesAJobWaitingAtInput) {
  auto a = start_job(inst_);
  auto b = start_job(inst_);
  InstallationTables t(inst_.keys());
  ASSERT_TRUE(t.ok());
  input_line(*a, t);
  EXPECT_EQ(ask(*b, "STMB 13,1,R,0,\"HELLO\" \\ PRINT R"), "0");
  EXPECT_TRUE(a->wait_for("<HELLO> 5")) << a->folded();
  ASSERT_TRUE(a->wait_prompt());
  // An empty text ends the input with an empty line.
  input_line(*a, t);
  EXPECT_EQ(ask(*b, "STMB 13,1,R,0,\"\" \\ PRINT R"), "0");
  EXPECT_TRUE(a->wait_for("<> 0")) << a->folded();
  ASSERT_TRUE(a->wait_prompt());
  // A long text arrives cut to 93 bytes.
  input_line(*a, t);
  ask(*b, "DIM L$(200) \\ L$ = \"" + std::string(200, 'x') + "\"");
  EXPECT_EQ(ask(*b, "STMB 13,1,R,0,L$ \\ PRINT R"), "0");
  EXPECT_TRUE(a->wait_for(std::string(93, 'x') + "> 93")) << a->folded();
  ASSERT_TRUE(a->wait_prompt());
}

TEST_F(JobMessagesSession, ReceiversThatAreNoWaitingJob) {
  auto a = start_job(inst_);
  auto b = start_job(inst_);
  InstallationTables t(inst_.keys());
  ASSERT_TRUE(t.ok());
  // Itself, running; beyond the table; a free slot.
  EXPECT_EQ(ask(*b, "STMB 13,2,R,0,\"X\" \\ PRINT R"), "72");
  EXPECT_EQ(ask(*b, "STMB 13," + std::to_string(t.slots() + 1) + ",R,0,\"X\" \\ PRINT R"), "70");
  EXPECT_EQ(ask(*b, "STMB 13,5,R,0,\"X\" \\ PRINT R"), "51");
  // A record whose process is no run-time: nothing is sent.
  {
    JOBREC fake = t.job(1);
    fake.status = kJobAtKeyboard;
    const qrt_test::StrangerInSlot other(inst_, 3, fake);
    EXPECT_EQ(ask(*b, "STMB 13,3,R,0,\"X\" \\ PRINT R"), "51");
    EXPECT_EQ(ask(*b, "STMB 14,3,R,0 \\ PRINT R"), "-51");
    struct {
      long mtype;
      char text[128];
    } m;
    EXPECT_LT(msgrcv(job_queue(), &m, sizeof m.text, other.pid(), IPC_NOWAIT), 0) << "a message was sent";
    EXPECT_FALSE(other.signalled()) << "the stranger got a signal";
  }
  EXPECT_EQ(ask(*b, "STMB 14,5,R,0 \\ PRINT R"), "-51");
  EXPECT_EQ(ask(*b, "STMB 14," + std::to_string(t.slots() + 1) + ",R,1 \\ PRINT R"), "-70");
  (void)a;
}

TEST_F(JobMessagesSession, WhatJobOneTakesAndDrops) {
  auto a = start_job(inst_);
  auto b = start_job(inst_);
  InstallationTables t(inst_.keys());
  ASSERT_TRUE(t.ok());
  input_line(*a, t);
  // A message from a sender that is no job, and a signal without any
  // message: dropped, and job 1 still waits.
  struct {
    long mtype;
    unsigned char text[32];
  } m{};
  m.mtype = a->pid();
  const unsigned char spoof[] = {0, 2, 0, 0, static_cast<unsigned char>(getpid() >> 8),
                                 static_cast<unsigned char>(getpid()), 'S', 'P', 'O', 'O', 'F', '\n'};
  std::memcpy(m.text, spoof, sizeof spoof);
  ASSERT_EQ(msgsnd(job_queue(), &m, sizeof spoof, 0), 0);
  kill(a->pid(), SIGUSR2);
  kill(a->pid(), SIGUSR2);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(a->folded().find("SPOOF"), std::string::npos) << a->folded();
  EXPECT_EQ(ask(*b, "STMB 13,1,R,0,\"REAL\" \\ PRINT R"), "0");
  EXPECT_TRUE(a->wait_for("<REAL> 4")) << a->folded();
  ASSERT_TRUE(a->wait_prompt());
  // An interrupt: ON IKEY takes it in a running program.
  ask(*a, "10 ON IKEY GOTO 100");
  ask(*a, "15 PRINT \"LOOP\";\"ING\"");
  ask(*a, "20 GOTO 20");
  ask(*a, "100 PRINT \"IKEY TAKEN\"");
  a->type_line("RUN");
  // The interrupt is sent once ON IKEY has been set.
  EXPECT_TRUE(a->wait_for("LOOPING")) << a->folded();
  EXPECT_TRUE(a->wait_until([&] { return (t.job(1).status & kJobAtKeyboard) == 0; }));
  EXPECT_EQ(ask(*b, "STMB 14,1,R,0 \\ PRINT R"), "0");
  EXPECT_TRUE(a->wait_for("IKEY TAKEN")) << a->folded();
  ASSERT_TRUE(a->wait_prompt());
}

TEST_F(JobMessagesSession, AnUnknownKindIsError999InTheReceiver) {
  auto a = start_job(inst_);
  auto b = start_job(inst_, {{"QRTTEST_MSGKIND", "3"}});
  InstallationTables t(inst_.keys());
  ASSERT_TRUE(t.ok());
  input_line(*a, t);
  EXPECT_EQ(ask(*b, "STMB 13,1,R,0,\"X\" \\ PRINT R"), "0");
  // The input goes on; the statement after it has the error.
  EXPECT_EQ(ask(*a, "DONE"), "Job message of an unknown kind");
  EXPECT_EQ(a->folded().find("<DONE>"), std::string::npos) << a->folded();
  EXPECT_EQ(ask(*a, "PRINT 6*7"), "42");
}

TEST_F(JobMessagesSession, WithTheMessageLockASendHoldsSemaphoreFive) {
  auto a = start_job(inst_);
  auto b = start_job(inst_, {{"BBMSGLK", "Y"}, {"QRTTEST_MSGLKHOLD", "2"}});
  InstallationTables t(inst_.keys());
  ASSERT_TRUE(t.ok());
  const int sem = semget(inst_.keys().sem, 0, 0);
  ASSERT_GE(sem, 0);
  EXPECT_EQ(semctl(sem, kSemMsg, GETVAL, 0), 1);
  input_line(*a, t);
  b->type_line("STMB 13,1,R,0,\"LOCKED\" \\ PRINT R");
  EXPECT_TRUE(b->wait_until([&] { return semctl(sem, kSemMsg, GETVAL, 0) == 0; }));
  EXPECT_TRUE(a->wait_for("<LOCKED>")) << a->folded();
  EXPECT_TRUE(b->wait_prompt());
  EXPECT_EQ(semctl(sem, kSemMsg, GETVAL, 0), 1);
}

TEST_F(JobMessagesSession, Stmb20EndsTheJobAsByeDoes) {
  auto a = start_job(inst_);
  InstallationTables t(inst_.keys());
  ASSERT_TRUE(t.ok());
  a->type_line("STMB 20");
  EXPECT_EQ(a->wait_exit(), 0);
  EXPECT_TRUE(a->folded().find("Terminating.") != std::string::npos) << a->folded();
  EXPECT_EQ(t.job(1).in_use, 0);
}

TEST(BackgroundJobsSession, HelloRunsInTheHighestFreeSlotAboveTheReservedOnes) {
  TestInstallation inst({"BBSYS4SLOT=4"});
  ASSERT_TRUE(inst.ok()) << inst.result().output;
  auto a = start_job(inst);
  InstallationTables t(inst.keys());
  ASSERT_TRUE(t.ok());
  int highest_free = 0;
  for (int n = t.slots(); n > 4 && !highest_free; --n)
    if (!t.job(n).in_use) highest_free = n;
  const std::string mark = (a->dir() / "hello.ran").string();
  ask(*a, "10 $EXECUTE \"sleep 1; touch " + mark + "\",S");
  ask(*a, "SAVE \"hello\"");
  EXPECT_EQ(ask(*a, "STMB 12,R \\ PRINT R"), std::to_string(highest_free));
  const JOBREC r = t.job(highest_free);
  EXPECT_EQ(r.in_use, 1);
  EXPECT_TRUE(r.type & kJobBackground) << r.type;
  EXPECT_EQ(r.sys4, kJobNoTerminal);
  EXPECT_TRUE(a->wait_until([&] { return std::filesystem::exists(mark); }));
  EXPECT_TRUE(a->wait_until([&] { return t.job(highest_free).in_use == 0; }));
}

TEST_F(JobMessagesSession, BackgroundJobWhoseStartFailsLeavesItsReport) {
  auto a = start_job(inst_, {{"QRTTEST_EXEC", "/nonexistent/qrt500"}});
  EXPECT_EQ(ask(*a, "STMB 12,R \\ PRINT R"), "-1");
  std::string report;
  for (const auto& e : std::filesystem::directory_iterator(a->dir()))
    if (e.path().filename().string().rfind("ABORT.", 0) == 0) report = qrt_test::read_file(e.path());
  EXPECT_EQ(report, "execlp failed errno=2\n");
}

// Message ports between two jobs: job 1 names port 3 in a port file, job 2
// reads its key and sends, job 1 receives.
class PortsSession : public JobMessagesSession {
 protected:
  static std::string chrs(const std::vector<int>& bytes) { return qrt_test::chrs(bytes); }
  static std::string header(int flags, int two, uint32_t key, int port) {
    return qrt_test::port_header(flags, two, key, port);
  }
  qrt_test::TempDir files_;
};

TEST_F(PortsSession, SendAndReceiveBetweenTwoJobs) {
  auto a = start_job(inst_);
  auto b = start_job(inst_);
  const std::string port_file = files_.file("PORT3");
  const uint32_t key = static_cast<uint32_t>(a->pid()) + 3u * 65536u;
  EXPECT_EQ(ask(*a, "STME 23,R,\"" + port_file + "\",3 \\ PRINT R"), "-1");
  const std::string record = qrt_test::read_file(port_file);
  ASSERT_EQ(record.size(), 8u);
  int32_t words[2];
  std::memcpy(words, record.data(), 8);
  EXPECT_EQ(words[0], 7777);
  EXPECT_EQ(static_cast<uint32_t>(words[1]), key);
  EXPECT_EQ(ask(*a, "STME 23,R,\"" + port_file + "\",3 \\ PRINT R"), "22");
  EXPECT_EQ(ask(*b, "STME 25,R,\"" + port_file + "\",K \\ PRINT R;K"), "-1 " + std::to_string(key));
  ask(*b, "DIM H$(20),D$(100) \\ D$ = \"" + std::string(100, 'd') + "\"");
  ask(*b, "H$ = " + header(0, 0x0102, key, 3));
  EXPECT_EQ(ask(*b, "STME 20,R,H$,D$ \\ PRINT R"), "-1");
  ask(*a, "DIM G$(20),B$(10) \\ G$ = " + header(0, 0, 0, 3));
  EXPECT_EQ(ask(*a, "STME 21,R,G$,B$ \\ PRINT R;LEN(B$);ASC(G$(3,3));ASC(G$(4,4));ASC(G$(12,12))"), "7 10 1 2 5");
  // Nothing waiting, with no wait: 44 at once.
  ask(*a, "G$ = " + header(0x0800, 0, 0, 3));
  EXPECT_EQ(ask(*a, "STME 21,R,G$,B$ \\ PRINT R"), "44");
  // A receive that waits still hears the interrupt key.
  a->type_line("G$ = " + header(0, 0, 0, 3) + " \\ STME 21,R,G$,B$ \\ PRINT \"NOT HERE\"");
  EXPECT_TRUE(a->wait_until([&] { return a->folded().rfind("STME 21,R,G$,B$ \\ PRINT") != std::string::npos; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  a->signal(SIGINT);
  EXPECT_TRUE(a->wait_prompt()) << a->folded();
  EXPECT_EQ(a->folded().find("NOT HERE\n"), std::string::npos) << a->folded();
  // After BYE neither the queue nor the port file is left.
  a->type_line("BYE");
  EXPECT_EQ(a->wait_exit(), 0);
  EXPECT_LT(msgget(static_cast<key_t>(key), 0), 0);
  EXPECT_FALSE(std::filesystem::exists(port_file));
}

TEST_F(PortsSession, RequestAndReplyRoundTrip) {
  auto a = start_job(inst_);
  auto b = start_job(inst_);
  const std::string port_file = files_.file("SERVER");
  const uint32_t server = static_cast<uint32_t>(a->pid()) + 3u * 65536u;
  ASSERT_EQ(ask(*a, "STME 23,R,\"" + port_file + "\",3 \\ PRINT R"), "-1");
  ask(*b, "DIM H$(20),Q$(10),A$(10) \\ Q$ = \"PING\"");
  ask(*b, "H$ = " + header(0, 0, server, 3) + "," + chrs(std::vector<int>(8, 0)));
  b->type_line("STME 22,R,H$,Q$,A$ \\ PRINT R;\"[\";A$;\"]\"");
  ask(*a, "DIM G$(20),B$(10) \\ G$ = " + header(0, 0, 0, 3));
  EXPECT_EQ(ask(*a, "STME 21,R,G$,B$ \\ PRINT R;\"[\";B$;\"]\""), "-1 [PING]");
  // The reply goes to the key the request came from, the one in G$ now.
  ask(*a, "B$ = \"PONG\"");
  EXPECT_EQ(ask(*a, "STME 20,R,G$,B$ \\ PRINT R"), "-1");
  EXPECT_TRUE(b->wait_for("-1 [PONG]")) << b->folded();
  ASSERT_TRUE(b->wait_prompt());
  // Each job removes the queue it made.
  for (PtySession* s : {a.get(), b.get()}) {
    s->type_line("BYE");
    EXPECT_EQ(s->wait_exit(), 0);
  }
  EXPECT_LT(msgget(static_cast<key_t>(server), 0), 0);
  EXPECT_LT(msgget(static_cast<key_t>(static_cast<uint32_t>(b->pid()) + 3u * 65536u), 0), 0);
}

TEST_F(PortsSession, AKilledJobLeavesItsPortsBehind) {
  auto a = start_job(inst_);
  const std::string port_file = files_.file("KILLED");
  const uint32_t key = static_cast<uint32_t>(a->pid()) + 4u * 65536u;
  ASSERT_EQ(ask(*a, "STME 23,R,\"" + port_file + "\",4 \\ PRINT R"), "-1");
  a->signal(SIGKILL);
  a->wait_exit();
  const int qid = msgget(static_cast<key_t>(key), 0);
  EXPECT_GE(qid, 0);
  EXPECT_TRUE(std::filesystem::exists(port_file));
  if (qid >= 0) msgctl(qid, IPC_RMID, nullptr);
}

}  // namespace
