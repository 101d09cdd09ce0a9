// Job messages between processes of one job table: keyboard text and
// interrupts sent through the installation's queue and announced by SIGUSR2, the checks of
// the receiver and of the sender, and what the receiver makes of each kind.
// The jobs are this test process and its forked children (the same program
// file, so they count as jobs of the run-time); the table is the test's own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/base_state.h"
#include "base/ide_command_reader.h"
#include "base/job_state.h"
#include "base/signals.h"
#include "base/terminal.h"
#include "files/job_table.h"
#include "files/shared_area.h"
#include "interp/job_messages.h"
#include "qrt/shared_area.h"
#include "support/fresh_job.h"
#include "support/raised_error.h"
#include "support/table_area.h"
#include "support/test_installation.h"

namespace {

using qrt_test::TableArea;
using qrt_test::TableSizes;

struct RawMessage {
  long mtype;
  unsigned char mtext[128];
};

JOBREC record_of(pid_t pid, uint32_t status) {
  JOBREC r{};
  r.pid = static_cast<uint32_t>(pid);
  r.in_use = 1;
  r.status = status;
  r.type = kJobForeground;
  return r;
}

// A child of the test that waits until it is killed.
pid_t waiting_child() {
  pid_t c = fork();
  if (c == 0) {
    for (;;) pause();
  }
  return c;
}

void end_child(pid_t c) {
  kill(c, SIGKILL);
  int status = 0;
  waitpid(c, &status, 0);
}

class JobMessages : public qrt_test::FreshJob {
 protected:
  void SetUp() override {
    FreshJob::SetUp();
    // The queue of an installation of the test's own, whose keys the job
    // takes as a job of it would.
    ASSERT_TRUE(inst_.ok()) << inst_.result().output;
    setenv("BBSHMKEY", std::to_string(inst_.number()).c_str(), 1);
    uSHMinitkeys();
    queue_ = msgget(job_message_queue_key(), 0);
    ASSERT_GE(queue_, 0);
    drain();
    ASSERT_TRUE(area_.ready());
    glob_set(kGlobPort, 0);
    area_.attach(static_cast<uint32_t>(getpid()));
    uSETjob(kForcedNone);
    ASSERT_EQ(uPROCno(), 1);
    SUP_signal(SIGUSR2, uRSVMSG);
    uIPCinit();
    msg_pending = 0;
  }
  void TearDown() override {
    drain();
    SUP_signal(SIGUSR2, SIG_DFL);
    msg_pending = 0;
    unsetenv("QRTTEST_MSGKIND");
    uIPCinit();
    uFREEjob();
    TableArea::detach();
    unsetenv("BBSHMKEY");
    uSHMinitkeys();
    FreshJob::TearDown();
  }
  // Messages left for this process from an earlier test.
  void drain() {
    RawMessage m;
    while (msgrcv(queue_, &m, sizeof m.mtext, getpid(), IPC_NOWAIT | MSG_NOERROR) >= 0) {
    }
  }
  void at_keyboard(bool waiting) { uPUTjstat(waiting, kJobAtKeyboard); }
  // What message input holds, taken.
  std::string typed() {
    std::string s;
    while (typed_in_waiting()) s += static_cast<char>(uIPCch());
    return s;
  }
  // A message to this process as a sender would build it.
  void post(int kind, int value, uint32_t sender, const std::string& text = "") {
    RawMessage m;
    m.mtype = getpid();
    const unsigned char head[6] = {static_cast<unsigned char>(kind >> 8), static_cast<unsigned char>(kind),
                                   static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value),
                                   static_cast<unsigned char>(sender >> 8), static_cast<unsigned char>(sender)};
    std::memcpy(m.mtext, head, 6);
    std::memcpy(m.mtext + 6, text.data(), text.size());
    ASSERT_EQ(msgsnd(queue_, &m, 6 + text.size(), 0), 0);
    kill(getpid(), SIGUSR2);
  }
  qrt_test::TestInstallation inst_;
  int queue_ = -1;
  TableSizes sizes_;
  TableArea area_{sizes_};
};

TEST_F(JobMessages, TextReachesAWaitingJobAsKeystrokes) {
  at_keyboard(true);
  ASSERT_EQ(uSTMB13(1, 0, "HELLO", 5), 0);
  EXPECT_EQ(msg_pending, 1);
  poll_signals();
  EXPECT_EQ(typed(), "HELLO\n");
  EXPECT_EQ(job_message_sender(), static_cast<int>(getpid() & 0xFFFF));
  // The job no longer waits once a message came.
  EXPECT_EQ(area_.job(1).status & kJobAtKeyboard, 0u);
  EXPECT_EQ(uSTMB13(1, 0, "AGAIN", 5), kStmbJobNotWaiting);
  // An empty text is an empty line; a long one is cut to 93 bytes.
  at_keyboard(true);
  ASSERT_EQ(uSTMB13(1, 0, "", 0), 0);
  poll_signals();
  EXPECT_EQ(typed(), "\n");
  const std::string long_text(200, 'x');
  at_keyboard(true);
  ASSERT_EQ(uSTMB13(1, 0, long_text.data(), 200), 0);
  poll_signals();
  EXPECT_EQ(typed(), std::string(93, 'x') + "\n");
}

TEST_F(JobMessages, TextFromAnotherJobAndItsSender) {
  // The child sends once its record is in the table, and lives on until the
  // message was taken: a sender whose process is gone is no job.
  int go[2], sent[2];
  ASSERT_EQ(pipe(go), 0);
  ASSERT_EQ(pipe(sent), 0);
  at_keyboard(true);
  const pid_t child = fork();
  if (child == 0) {
    char c;
    if (read(go[0], &c, 1) != 1) _exit(2);
    set_job_number(2);
    const char result = uSTMB13(1, 0, "FROM TWO", 8) == 0 ? 'y' : 'n';
    if (write(sent[1], &result, 1) != 1 || read(go[0], &c, 1) != 1) _exit(2);
    _exit(0);
  }
  area_.put_job(2, record_of(child, 0));
  ASSERT_EQ(write(go[1], "g", 1), 1);
  char result = 0;
  while (read(sent[0], &result, 1) < 0 && errno == EINTR) {
  }
  EXPECT_EQ(result, 'y');
  poll_signals();
  EXPECT_EQ(typed(), "FROM TWO\n");
  EXPECT_EQ(job_message_sender(), static_cast<int>(child & 0xFFFF));
  ASSERT_EQ(write(go[1], "g", 1), 1);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  for (int fd : {go[0], go[1], sent[0], sent[1]}) close(fd);
}

TEST_F(JobMessages, ReceiversThatAreNoWaitingJob) {
  // Beyond the table, a free slot, a record whose process is another
  // program, a job that runs.
  EXPECT_EQ(uSTMB13(sizes_.slots + 1, 0, "X", 1), kStmbJobOutOfRange);
  EXPECT_EQ(uSTMB13(4, 0, "X", 1), kStmbJobFree);
  const pid_t other = fork();
  if (other == 0) {
    execlp("sleep", "sleep", "30", static_cast<char*>(nullptr));
    _exit(127);
  }
  // The exec has happened once the process's program is no longer ours.
  for (int i = 0; i < 200 && is_runtime_process(static_cast<uint32_t>(other)); ++i) usleep(10000);
  area_.put_job(2, record_of(other, kJobAtKeyboard));
  EXPECT_EQ(uSTMB13(2, 0, "X", 1), kStmbJobFree);
  RawMessage m;
  EXPECT_LT(msgrcv(queue_, &m, sizeof m.mtext, other, IPC_NOWAIT), 0) << "a message was sent";
  EXPECT_EQ(uSTMB14(2, 0), -kStmbJobFree);
  end_child(other);
  const pid_t running = waiting_child();
  area_.put_job(3, record_of(running, 0));
  EXPECT_EQ(uSTMB13(3, 0, "X", 1), kStmbJobNotWaiting);
  end_child(running);
  EXPECT_EQ(uSTMB14(sizes_.slots + 1, 0), -kStmbJobOutOfRange);
  EXPECT_EQ(uSTMB14(4, 1), -kStmbJobFree);
}

TEST_F(JobMessages, InterruptAndQuitReachTheJobsProcess) {
  struct {
    int quit;
    int signal;
  } cases[] = {{0, SIGINT}, {1, SIGQUIT}};
  for (auto& c : cases) {
    const pid_t child = waiting_child();
    area_.put_job(2, record_of(child, 0));
    EXPECT_EQ(uSTMB14(2, c.quit), 0);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << c.quit;
  }
}

TEST_F(JobMessages, WhatTheReceiverMakesOfEachMessage) {
  const uint32_t self = static_cast<uint32_t>(getpid()) & 0xFFFF;
  // A sender that is no job: dropped.
  post(kJobMsgText, 0, (self + 1) & 0xFFFF, "SPOOF\n");
  poll_signals();
  EXPECT_EQ(typed(), "");
  // An announcement without a message changes nothing.
  kill(getpid(), SIGUSR2);
  EXPECT_EQ(poll_signals(), 0);
  EXPECT_EQ(typed(), "");
  // A quit inside a running program is left pending, as the quit key
  // leaves it.
  uni_mode = 2;
  post(kJobMsgInterrupt, 1, self);
  poll_signals();
  EXPECT_EQ(glob_get(kGlobIntrPending), 1);
  EXPECT_EQ(glob_get(kGlobIntrKind), 1);
  uCLRnoikey();
  uni_mode = 0;
  // Any other kind is run-time error 999 of the next statement, never of
  // the taking itself.
  post(3, 0, self);
  EXPECT_EQ(qrt_test::error_of([] { poll_signals(); }), 0);
  EXPECT_TRUE(job_message_error_pending());
  EXPECT_EQ(qrt_test::error_of([] { job_message_error_check(); }), kErrBadJobMessage);
  EXPECT_EQ(qrt_test::error_of([] { job_message_error_check(); }), 0);
  // The kind a sender's test seam chose reaches the receiver as sent.
  setenv("QRTTEST_MSGKIND", "3", 1);
  at_keyboard(true);
  ASSERT_EQ(uSTMB13(1, 0, "X", 1), 0);
  poll_signals();
  EXPECT_EQ(qrt_test::error_of([] { job_message_error_check(); }), kErrBadJobMessage);
}

TEST_F(JobMessages, IdeCommandInAMessageIsOnlyKeys) {
  uRemDbg = 1;
  const char before = last_ide_request().letter;
  at_keyboard(true);
  ASSERT_EQ(uSTMB13(1, 0, "\x1b%I", 3), 0);
  std::string keys;
  for (int i = 0; i < 4; ++i) keys += static_cast<char>(uKBgetc());
  uRemDbg = 0;
  EXPECT_EQ(keys, "\x1b%I\n");
  EXPECT_EQ(last_ide_request().letter, before);
}

}  // namespace
