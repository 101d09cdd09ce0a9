// A framework test's own installation: a scratch directory with its own
// appserver.ini (named by APPSERVERINI), in which the project name, the
// temporary directory and the server log are the test's, so that lock file,
// registry key and logs are its own and tests run side by side. The process
// works in the directory meanwhile, and the support layer's once-a-process
// state starts afresh and is reset again at the end.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/log_writer.h"
#include "support/scratch_files.h"
#include "support/support_state.h"

namespace qrt_test {

struct FrameworkScratch {
  TempDir dir;
  InDirectory here{dir.path};
  std::string ini = dir.file("appserver.ini");
  std::string proj = dir.path.filename().string();  // unique like the directory
  std::string saved_ini;
  bool had_ini = false;

  // extra: more lines of "Server Settings"; more: further sections.
  explicit FrameworkScratch(const std::string& extra = "", const std::string& more = "") {
    if (const char* v = ::getenv("APPSERVERINI")) {
      had_ini = true;
      saved_ini = v;
    }
    write_settings(extra, more);
    ::setenv("APPSERVERINI", ini.c_str(), 1);
    reset_support_state();
  }
  ~FrameworkScratch() {
    if (had_ini) ::setenv("APPSERVERINI", saved_ini.c_str(), 1);
    else ::unsetenv("APPSERVERINI");
    reset_support_state();
  }
  FrameworkScratch(const FrameworkScratch&) = delete;
  FrameworkScratch& operator=(const FrameworkScratch&) = delete;

  // The ini file anew: extra, then the test's own names (a key's first line
  // wins, so extra can name others), then more.
  void write_settings(const std::string& extra, const std::string& more = "") {
    std::ofstream(ini) << "[Server Settings]\n"
                       << extra << "Proj=" << proj << "\n"
                       << "TmpDir=" << dir.path.string() << "\n"
                       << "ServerLog=" << log_path() << "\n"
                       << more;
  }
  std::string log_path() const { return dir.file("appserver.log"); }
  std::string lock_file() const { return dir.file(proj + ".lck"); }
  std::string log() const { return read_file(log_path()); }
  // The lines of the server log.
  std::vector<std::string> log_lines() const {
    std::vector<std::string> lines;
    std::istringstream in(log());
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
};

// The exit status of a child process that runs f and then exits 0; -1 when
// a signal ended it.
template <class F>
int child_status(F f) {
  fflush(nullptr);
  pid_t c = fork();
  if (c == 0) {
    f();
    _exit(0);
  }
  int st = 0;
  while (waitpid(c, &st, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

}  // namespace qrt_test
