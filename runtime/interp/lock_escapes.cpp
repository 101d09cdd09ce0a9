#include "interp/lock_escapes.h"

#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/base_state.h"
#include "base/config.h"
#include "base/console.h"
#include "base/errors.h"
#include "base/job_state.h"
#include "files/job_table.h"
#include "files/lock_table.h"
#include "files/m47_client.h"
#include "files/print_buffer.h"
#include "interp/engine.h"
#include "interp/registers.h"
#include "store/opcodes.h"

namespace {

constexpr int kNameFetch = 20;
constexpr int32_t kMaxLockId = 32767;
constexpr int32_t kTenthsPerTry = 10;
constexpr int kServerNameLength = 10;
constexpr int kWaitUnlimited = -1;

// One lock call at the M47 lock server; the error it reports.
int server_lock(const char* name, int32_t id, int64_t first, int32_t length, int32_t wait) {
  int error = wait;
  m47_Lock(id, name, first, length, &error, kServerNameLength);
  return error;
}

void check_id(int32_t id) {
  if (id < (is_CLBX ? 0 : 1) || id > kMaxLockId) uRTERR(kErrLockId);
}

int success_value() {
  const char* v = uGETenv("RADURODG");
  return v && (v[0] == 'N' || v[0] == 'n') ? 0 : -1;
}

// The lock name from string argument 2: up to 20 characters fetched, the
// lock layer keeps the first 10.
void name_operand(char out[kNameFetch + 1]) {
  uint32_t n = str2.length < kNameFetch ? str2.length : kNameFetch;
  std::memcpy(out, str_data(str2), n);
  out[n] = '\0';
}

// The job is marked as waiting for a lock while it tries; the mark goes
// however the statement ends.
struct WaitingMark {
  WaitingMark() { uPUTjstat(true, kJobWaitingForLock); }
  ~WaitingMark() { uPUTjstat(false, kJobWaitingForLock); }
};

int esc_lock() {
  char name[kNameFetch + 1];
  name_operand(name);
  uLock1(name, uNarg1(), var_get(ARG[2]), uNarg3());
  return 0;
}

int esc_lockt() {
  char name[kNameFetch + 1];
  name_operand(name);
  uNres1(uLockt1(name, uNarg1(), var_get(ARG[2]), uNarg3(), uNarg4()));
  return 0;
}

int esc_unlock() {
  const int32_t id = uNarg1();
  if (id == 0) {
    uUNLKALL();
    return 0;
  }
  if (id < 0 || id > kMaxLockId) uRTERR(kErrOverflow);
  if (uM47LOCKS()) (void)m47_Unlock(id);
  else (void)qrb_unlock(id);
  return 0;
}

int esc_unlock_all() {
  uUNLKALL();
  return 0;
}

int esc_delay() {
  delay_tenths(uNarg1());
  return 0;
}

}  // namespace

void uLock1(const char* name, int32_t id, int64_t first, int32_t length) {
  check_id(id);
  WaitingMark mark;
  if (uM47LOCKS()) {
    if (const int e = server_lock(name, id, first, length, kWaitUnlimited); e != 0) uRTERR(e);
    return;
  }
  LockWait w;
  for (;;) {
    const int r = w.try_lock(id, name, first, length);
    if (r >= 0) return;
    if (r == -2) uRTERR(kErrLockHeld);
    w.wait();
  }
}

int uLockt1(const char* name, int32_t id, int64_t first, int32_t length, int32_t time_out) {
  check_id(id);
  WaitingMark mark;
  if (uM47LOCKS()) {
    const int e = server_lock(name, id, first, length, time_out);
    return e == 0 ? success_value() : e;
  }
  // A try, then a second of waiting for each started ten tenths of the
  // time-out (at least one): tries after every release of the name.
  const int64_t seconds = time_out <= kTenthsPerTry ? 1 : (int64_t{time_out} + kTenthsPerTry - 1) / kTenthsPerTry;
  LockWait w(seconds * 1000);
  for (;;) {
    const int r = w.try_lock(id, name, first, length);
    if (r >= 0) return success_value();
    if (r == -2) return kErrLockHeld;
    w.wait();
    if (w.expired()) return kErrLockTimeOut;
  }
}

void delay_tenths(int32_t n) {
  uCLRprtbuf();
  uCONflush();
  if (n <= 0) return;
  const char* quick = uGETenv("BBDELAY");
  int seconds = n / 10 < 1 ? 1 : n / 10;
  if (quick && (quick[0] == 'Y' || quick[0] == 'y') && n < 5) seconds = 0;
  timespec left{seconds, 0};
  // With the resume switch on a sleep cut short by a signal goes on to the
  // full time; otherwise one sleep.
  while (nanosleep(&left, &left) == -1 && errno == EINTR && glob_get(kGlobIkeyState) == 1) {
  }
}

void install_lock_escapes() {
  set_escape(op::esc(op::LOCK), esc_lock);
  set_escape(op::esc(op::LOCKT), esc_lockt);
  set_escape(op::esc(op::UNLOCK), esc_unlock);
  set_escape(op::esc(op::UNLKALL), esc_unlock_all);
  set_escape(op::esc(op::DELAY), esc_delay);
}
