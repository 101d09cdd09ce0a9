// A run-time job for the M47 tests: qrt500 itself, with its lock-server
// client pointed at a test's own place first.
//
//   m47_job dir offset [qrt500 arguments]
#include "files/m47_client.h"
#include "shell/command_loop.h"
#include "shell/startup.h"

#include <cstdlib>

int main(int argc, char** argv, char** envp) {
  if (argc < 3) return 2;
  m47_place_for_tests(argv[1], static_cast<key_t>(std::strtol(argv[2], nullptr, 10)));
  argv[2] = argv[0];
  argc -= 2;
  argv += 2;
  try {
    GenInit(argc, argv, envp);
    QRB_MainLoop(argc, argv, envp);
  } catch (const JobExit& e) {
    std::exit(e.status);
  }
}
