// Installs and removes numbered installations for tests, laid out from the
// same settings the monitor reads.
//
//   shared_area_install install N [--daemon]   installation N (BBSHMKEY=N)
//       with the message queue between its jobs, as the monitor makes them;
//       exit 2, creating nothing, when any of its keys exists. With BBSHARE
//       set, the shared file instead (exit 2 when it exists; its jobs use
//       queue 9998, which is not made). --daemon starts the clean-up daemon
//       and waits until it has attached.
//   shared_area_install remove N                removes installation N and
//       its queue as the monitor does (what a half-made one left, by key)
//
// Prints "keys A M S size T queue Q" for a new installation.
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/installation.h"
#include "common/monitor_errors.h"
#include "common/monitor_log.h"
#include "common/removal.h"
#include "qrt/byte_order.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: shared_area_install install N [--daemon] | remove N\n");
  return 64;
}

bool set_number(const char* text) {
  char* end = nullptr;
  long n = std::strtol(text, &end, 10);
  if (*end || n < 1) return false;
  ::setenv("BBSHMKEY", text, 1);
  return true;
}

int install(const char* argv0, bool daemon) {
  Installation& inst = installation();
  InstallSettings s = read_install_settings();
  M_HDR hdr;
  const std::size_t total = calc_mem_required(s, hdr);
  if (s.shared_file()) {
    struct stat st{};
    if (::stat(s.share_file.c_str(), &st) == 0) {
      std::fprintf(stderr, "%s exists\n", s.share_file.c_str());
      return 2;
    }
    cr_shfile(inst, s, hdr, total);
    std::printf("file %s size %zu\n", s.share_file.c_str(), total);
    return 0;
  }
  if (!tool_shm_keys(s.large, inst)) uMonSPLAT(kMonInstallationNumber);
  // The anchor is claimed first and exclusively, so that two tests asking
  // for the same number at once cannot share it.
  const int claim = ::shmget(inst.keys.anchor, kAnchorSize, IPC_CREAT | IPC_EXCL | 0666);
  if (claim < 0) {
    std::fprintf(stderr, "installation keys exist\n");
    return 2;
  }
  if (::shmget(inst.keys.main, 0, 0) >= 0 || ::semget(inst.keys.sem, 0, 0) >= 0 ||
      ::msgget(inst.keys.queue, 0) >= 0) {
    ::shmctl(claim, IPC_RMID, nullptr);
    std::fprintf(stderr, "installation keys exist\n");
    return 2;
  }
  CreateOptions options;
  options.program_path = argv0;
  options.start_daemon = daemon;
  options.daemon_wait = 0;
  cr_shmem(inst, s, hdr, total, options);
  if (daemon) {
    for (int i = 0; i < 200 && get_obit_pid(inst) == 0; ++i) ::usleep(50000);
    if (get_obit_pid(inst) == 0) {
      std::fprintf(stderr, "the daemon did not start\n");
      return 4;
    }
  }
  std::printf("keys %d %d %d size %zu queue %d\n", inst.keys.anchor, inst.keys.main, inst.keys.sem, total,
              inst.keys.queue);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  const std::string what = argv[1];
  monitor_log_program("qrtmon500");
  if (!set_number(argv[2])) return usage();
  if (what == "install") {
    bool daemon = false;
    for (int i = 3; i < argc; ++i) {
      if (std::strcmp(argv[i], "--daemon") == 0) daemon = true;
      else return usage();
    }
    return install(argv[0], daemon);
  }
  if (what == "remove") {
    Installation& inst = installation();
    if (const char* v = std::getenv("BBLARGEFILES"); !tool_shm_keys(v && v[0] == 'Y', inst)) return 3;
    // The monitor's removal steps, leaving a daemon to end at its next pass;
    // what a half-made installation left goes by key. Once the removal has
    // freed the keys another installation may take them at once, so nothing
    // is looked up by key after it.
    if (init_sm(inst) == AttachResult::kAttached) {
      RemovalOptions options;
      options.stop_daemon = false;
      return kill_shm(inst, options) ? 0 : 1;
    }
    remove_installation(inst.keys);
    return 0;
  }
  return usage();
}
