// A registry that the broker stand-in has loaded from definitions and then
// leaves alone (--load-only), for code that attaches to it in the test's
// own process or in a job: debug mode, statistics and billing. At the end
// the stand-in is stopped and the segment removed, also when the test fails.
#pragma once

#include <signal.h>

#include <fstream>
#include <string>

#include "registry/registry_state.h"
#include "support/framework_peers.h"
#include "support/framework_scratch.h"
#include "support/registry_scratch.h"

namespace qrt_test {

struct LoadedRegistry {
  FrameworkScratch s;
  PeerProcess* standin = nullptr;
  bool ready = false;
  explicit LoadedRegistry(const std::string& definitions, const std::string& settings = "") : s(settings) {
    std::ofstream(s.dir.file("defs.ini")) << definitions;
    standin = new PeerProcess(standin_path(), {"--defs", s.dir.file("defs.ini"), "--load-only"},
                              s.dir.file("standin.err"));
    ready = standin->line() == "ready";
  }
  ~LoadedRegistry() {
    standin->stop(SIGTERM);
    delete standin;
    remove_registry_segment();
    reset_registry_state();
  }
  LoadedRegistry(const LoadedRegistry&) = delete;
  LoadedRegistry& operator=(const LoadedRegistry&) = delete;
};

}  // namespace qrt_test
