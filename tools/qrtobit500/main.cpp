// qrtobit500: frees what run-time jobs leave in the shared area when their
// process dies without its orderly exit. One daemon an installation.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "common/installation.h"
#include "qrt/byte_order.h"
#include "obituary.h"

namespace {

volatile sig_atomic_t g_quit = 0;

// Only sets the flag, because printing and exiting are not allowed in a signal handler. A pass
// under way is finished before main looks at the flag.
void on_term(int) { g_quit = 1; }

// Zeroes the pid in the anchor, so the next start finds no daemon noted there. This also runs once
// the installation is gone: a removed System V segment stays mapped for a process still attached
// to it.
void end_daemon() {
  Installation& inst = installation();
  be_put(inst.anchor + kAnchorObitPid, 0, 4);
  std::printf("\n%s qrtobit terminating.\n", obit_time().c_str());
  std::fflush(stdout);
  std::exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  const ObitOptions options = parse_obit_options(argc, argv);
  Installation& inst = installation();
  // obit_fatal adds the system's error text when errno is set, so errno is cleared where no system
  // call is to blame.
  if (!tool_shm_keys(options.large, inst)) {
    errno = 0;
    obit_fatal("BBSHMKEY outside range");
  }
  switch (init_sm(inst)) {
    case AttachResult::kAttached: break;
    case AttachResult::kNotInstalled: errno = 0; obit_fatal("Q/RT run-time not installed");
    case AttachResult::kMainMissing: obit_fatal("Cannot obtain shared memory id");
    case AttachResult::kAnchorAttach:
    case AttachResult::kMainAttach: obit_fatal("Cannot attach to shared memory");
  }
  // A pid left here proves nothing by itself, since obit_fatal exits without clearing it. It
  // counts only when it belongs to another process of this installation.
  const pid_t running = static_cast<pid_t>(be_get(inst.anchor + kAnchorObitPid, 4));
  if (running != 0 && running != ::getpid() && is_installation_process(inst, running)) {
    errno = 0;
    obit_fatal("qrtobit already running");
  }
  be_put(inst.anchor + kAnchorObitPid, static_cast<uint64_t>(::getpid()), 4);

  std::printf("\n\nHalvorn obituary Program Rev %s (%s)\n", "5.30.00", __DATE__);
  if (options.large) std::printf("Large File Support runtime selected for examination.\n\n");
  std::printf("\n%s qrtobit starting: pid = %d retry = %d seconds\n", obit_time().c_str(),
              static_cast<int>(::getpid()), options.seconds);
  if (inst.use_recs) std::printf("\n%s Using Test & Set Semaphores\n", obit_time().c_str());
  else std::printf("\n%s Using Operating System Semaphores \n", obit_time().c_str());
  std::fflush(stdout);

  struct sigaction sa{};
  sa.sa_handler = on_term;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGTERM, &sa, nullptr);

  for (;;) {
    if (!obit_pass(options)) end_daemon();
    ::sleep(static_cast<unsigned>(options.seconds));
    // A handled SIGTERM cuts the sleep short, so this test comes without waiting out the interval.
    if (g_quit) end_daemon();
    if (options.verbose) {
      std::printf("\n%s qrtobit still running\n", obit_time().c_str());
      std::fflush(stdout);
    }
  }
}
