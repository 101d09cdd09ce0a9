// A qrt500 job of a benchmark: a copy of the demo installation's files in a
// directory of the run's own, and the job started there with its standard
// input read from a program file and its output (standard error too) on a
// pipe the benchmark reads.
#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// Copies the demo installation's plain files (not its links) into dir.
inline void copy_demo_files(const std::string& demo, const std::string& dir) {
  for (const auto& e : std::filesystem::directory_iterator(demo))
    if (e.is_regular_file() && !e.is_symlink())
      std::filesystem::copy_file(e.path(), dir + "/" + e.path().filename().string(),
                                 std::filesystem::copy_options::overwrite_existing);
}

// Starts qrt500 in dir with BBENV=./qrt.env and the settings given (an
// empty BBSHARE among them runs the job without the shared program library);
// its output stream, null when no pipe could be made. *child gets the job's
// process id for the caller's wait.
inline FILE* start_demo_job(const char* qrt500, const std::string& dir, const std::string& program,
                            const std::vector<std::pair<std::string, std::string>>& settings, pid_t* child) {
  int out[2];
  if (pipe(out) != 0) return nullptr;
  const pid_t c = fork();
  if (c == 0) {
    const int in = open(program.c_str(), O_RDONLY);
    dup2(in, 0);
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(out[0]);
    if (chdir(dir.c_str()) != 0) _exit(127);
    ::setenv("BBENV", "./qrt.env", 1);
    for (const auto& [name, value] : settings) ::setenv(name.c_str(), value.c_str(), 1);
    execl(qrt500, "qrt500", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  *child = c;
  return fdopen(out[0], "r");
}
