// The child signal's disposition for the length of a scope: a job ignores
// it, and a test that waits for children of its own needs it at its default.
// The disposition found is put back at the end.
#pragma once

#include <signal.h>

namespace qrt_test {

struct ChildSignalKept {
  struct sigaction found {};
  // at_default: the signal at its default action meanwhile.
  explicit ChildSignalKept(bool at_default = false) {
    sigaction(SIGCHLD, nullptr, &found);
    if (at_default) {
      struct sigaction dfl {};
      dfl.sa_handler = SIG_DFL;
      sigaction(SIGCHLD, &dfl, nullptr);
    }
  }
  ~ChildSignalKept() { sigaction(SIGCHLD, &found, nullptr); }
  ChildSignalKept(const ChildSignalKept&) = delete;
  ChildSignalKept& operator=(const ChildSignalKept&) = delete;
};

}  // namespace qrt_test
