// The run-time's entry: one process a user job.
#include "shell/command_loop.h"
#include "shell/startup.h"

#include <cstdlib>

int main(int argc, char** argv, char** envp) {
  try {
    GenInit(argc, argv, envp);
    QRB_MainLoop(argc, argv, envp);
  } catch (const JobExit& e) {
    std::exit(e.status);
  }
}
