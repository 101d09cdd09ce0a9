// The run-time's entry: one process a user job.
#include "base/errors.h"
#include "shell/command_loop.h"
#include "shell/startup.h"

#include <cstdlib>
#include <new>

int main(int argc, char** argv, char** envp) {
  try {
    // Until the command loop runs nothing takes a run-time error: one raised
    // by a start-up step that does not take it itself ends the job with the
    // fatal report of its number, as running out of memory does with 14.
    try {
      GenInit(argc, argv, envp);
    } catch (const LoopJump& j) {
      uFATAL(j.error != 0 ? j.error : kErrInternal);
    } catch (const std::bad_alloc&) {
      uFATAL(kErrMemoryFault);
    }
    QRB_MainLoop(argc, argv, envp);
  } catch (const JobExit& e) {
    std::exit(e.status);
  }
}
