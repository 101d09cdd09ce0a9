#include "interp/job_messages.h"

#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/config.h"
#include "base/errors.h"
#include "base/signals.h"
#include "base/terminal.h"
#include "files/job_table.h"
#include "files/semaphores.h"
#include "files/shared_area.h"
#include "interp/background_jobs.h"
#include "interp/engine.h"
#include "interp/registers.h"
#include "interp/string_arguments.h"
#include "qrt/byte_order.h"
#include "qrt/shared_area.h"
#include "store/opcodes.h"

namespace {

struct JobMessage {
  long mtype;
  unsigned char mtext[kJobMsgReceiveMax];
};

// Test seams, read from the process environment: the kind a text message
// is sent with, and seconds a send holds the message semaphore.
constexpr const char* kTestKind = "QRTTEST_MSGKIND";
constexpr const char* kTestLockHold = "QRTTEST_MSGLKHOLD";

int g_fpid = 0;
bool g_msg_locked = false;
// A message of an unknown kind came: run-time error 999 at the next
// statement start.
bool g_bad_kind = false;

struct MessageLock {
  MessageLock() { uLKmsg(); }
  ~MessageLock() { uUNLKmsg(); }
};

// A send waits for room in a full queue until a signal leaves something to
// act on.
int send_message(int queue, const JobMessage& m, int size) {
  while (msgsnd(queue, &m, static_cast<size_t>(size), 0) != 0)
    if (errno != EINTR || signal_pending()) return errno;
  return 0;
}

// Kind, value, this job as sender, then the text; the size from the kind on.
int build(JobMessage& m, uint32_t pid, int kind, int value, const char* text, int n) {
  m.mtype = static_cast<long>(pid);
  be_put(m.mtext, static_cast<uint16_t>(kind), 2);
  be_put(m.mtext + 2, static_cast<uint16_t>(value), 2);
  be_put(m.mtext + 4, static_cast<uint16_t>(getpid()), 2);
  if (n > kJobMsgReceiveMax - kJobMsgHeader) n = kJobMsgReceiveMax - kJobMsgHeader;
  if (n > 0) std::memcpy(m.mtext + kJobMsgHeader, text, static_cast<size_t>(n));
  return kJobMsgHeader + (n > 0 ? n : 0);
}

// Sends a built message and announces it: 0 or the host's error number. A
// process this job may not signal gets nothing: no text is queued where its
// announcement could not follow.
int deliver(uint32_t pid, const JobMessage& m, int size) {
  if (kill(static_cast<pid_t>(pid), 0) != 0) return errno;
  const int queue = msgget(job_message_queue_key(), kSharedObjectMode);
  if (queue < 0) return errno;
  if (int e = send_message(queue, m, size)) return e;
  if (kill(static_cast<pid_t>(pid), SIGUSR2) != 0) return errno;
  return 0;
}

// The pid of an in-use job record whose process is this run-time and whose
// low 16 bits are sender; 0 when none.
bool sender_is_job(uint32_t sender) {
  job_table_refresh();
  for (int n = 1; n <= uGETmax_jobs(); ++n) {
    JOBREC r;
    if (!uREADjob_copy(n, &r) || !r.in_use) continue;
    if ((r.pid & 0xFFFF) == sender && is_runtime_process(r.pid)) return true;
  }
  return false;
}

}  // namespace

bool is_runtime_process(uint32_t pid) {
  if (pid == 0) return false;
  struct stat own{}, other{};
  if (stat("/proc/self/exe", &own) != 0) return false;
  const std::string exe = "/proc/" + std::to_string(pid) + "/exe";
  // Another user's process does not show its program: it counts as a job,
  // and the host decides whether it may be signalled.
  if (stat(exe.c_str(), &other) != 0) return errno == EACCES;
  return own.st_dev == other.st_dev && own.st_ino == other.st_ino;
}

void uLKmsg() {
  if (!setting_yes("BBMSGLK")) return;
  uSEMv(kSemMsg);
  g_msg_locked = true;
  if (const char* hold = std::getenv(kTestLockHold)) sleep(static_cast<unsigned>(std::atoi(hold)));
}

void uUNLKmsg() {
  if (!g_msg_locked) return;
  g_msg_locked = false;
  uSEMp(kSemMsg);
}

int uSTMB13(int job, int value, const char* text, int n) {
  MessageLock lock;
  job_table_refresh();
  uint32_t status = 0;
  const long pid = uJOBlkup(job, &status);
  if (pid < 0) return static_cast<int>(-pid);
  if (!is_runtime_process(static_cast<uint32_t>(pid))) return kStmbJobFree;
  if (!(status & kJobAtKeyboard)) return kStmbJobNotWaiting;
  char line[kStmbTextMax + 1];
  if (n < 0) n = 0;
  if (n > kStmbTextMax) n = kStmbTextMax;
  if (n) std::memcpy(line, text, static_cast<size_t>(n));
  line[n++] = '\n';
  int kind = kJobMsgText;
  if (const char* k = std::getenv(kTestKind)) kind = std::atoi(k);
  JobMessage m;
  const int size = build(m, static_cast<uint32_t>(pid), kind, value, line, n);
  return deliver(static_cast<uint32_t>(pid), m, size);
}

int uSTMB14(int job, int quit) {
  job_table_refresh();
  const long pid = uJOBlkup(job, nullptr);
  if (pid < 0) return static_cast<int>(pid);
  if (!is_runtime_process(static_cast<uint32_t>(pid))) return -kStmbJobFree;
  if (kill(static_cast<pid_t>(pid), quit ? SIGQUIT : SIGINT) != 0) return errno;
  return 0;
}

int uSTMBreply(int job, const char* text, int n) {
  MessageLock lock;
  job_table_refresh();
  const long pid = uJOBlkup(job, nullptr);
  if (pid < 0 || !is_runtime_process(static_cast<uint32_t>(pid))) return kReplyBadJob;
  JobMessage m;
  const int size = build(m, static_cast<uint32_t>(pid), kJobMsgText, 0, text, n);
  return deliver(static_cast<uint32_t>(pid), m, size) == 0 ? 0 : kReplySendFailed;
}

void take_job_messages() {
  const int queue = msgget(job_message_queue_key(), kSharedObjectMode);
  if (queue < 0) return;
  JobMessage m;
  for (;;) {
    // A message is taken only while the message input has room for the
    // longest: the rest wait in the queue, in their order, for the next
    // keyboard read, so that no text is cut or lost.
    if (typed_in_room() < kJobMsgReceiveMax) {
      job_messages_left_queued();
      return;
    }
    // Without waiting; a longer message is cut, never left in the queue.
    const ssize_t got = msgrcv(queue, &m, kJobMsgReceiveMax, static_cast<long>(getpid()), IPC_NOWAIT | MSG_NOERROR);
    if (got < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (got < kJobMsgHeader) continue;
    const int kind = static_cast<int>(be_get(m.mtext, 2));
    const int value = static_cast<int>(be_get(m.mtext + 2, 2));
    const uint32_t sender = static_cast<uint32_t>(be_get(m.mtext + 4, 2));
    if (!sender_is_job(sender)) continue;
    g_fpid = static_cast<int>(sender);
    uPUTjstat(false, kJobAtKeyboard);
    if (kind == kJobMsgText) {
      typed_in(m.mtext + kJobMsgHeader, static_cast<int>(got) - kJobMsgHeader, TypedSource::kJobMessage);
      continue;
    }
    if (kind == kJobMsgInterrupt) {
      // The delivery may leave this loop: messages behind it are taken at
      // the next poll.
      msg_pending = 1;
      poll_request = 1;
      uINTR(value != 0 ? 1 : 0);
      msg_pending = 0;
      continue;
    }
    // Any other kind is an error of the statement that runs next.
    g_bad_kind = true;
    poll_request = 1;
  }
}

void job_message_error_check() {
  if (!g_bad_kind) return;
  g_bad_kind = false;
  uRTERR(kErrBadJobMessage);
}

bool job_message_error_pending() { return g_bad_kind; }

int job_message_sender() { return g_fpid; }

int uSTMB() {
  const int sub = *uPC++;
  switch (sub) {
    case 12:
      uNres1(uSTMB12());
      break;
    case 13: {
      int32_t n = 0;
      const char* text = uSarg1(&n);
      uNres1(uSTMB13(uNarg1(), uNarg2(), text, n));
      break;
    }
    case 14:
      uNres1(uSTMB14(uNarg1(), uNarg2()));
      break;
    case 20:
      uBYE();
    default:
      break;
  }
  return 0;
}

void install_job_message_escapes() { set_escape(op::esc(op::STMB), uSTMB); }
