// Runs an administration program as a child: arguments, extra settings
// ("NAME=VALUE", or "NAME" alone to unset), standard input text and working
// directory; gives back its exit status and its two output streams apart.
#pragma once

#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "scratch_files.h"

namespace qrt_test {

struct ToolRun {
  int status = -1;  // exit code, -1 when killed by a signal
  std::string out, err;
};

struct ToolOptions {
  std::vector<std::string> settings;
  std::string input;
  std::filesystem::path cwd;
};

inline ToolRun run_tool(const std::string& program, const std::vector<std::string>& args,
                        const ToolOptions& opts = {}) {
  ToolRun r;
  TempDir io;
  const std::string in = (io.path / "in").string(), out = (io.path / "out").string(),
                    err = (io.path / "err").string();
  if (FILE* f = std::fopen(in.c_str(), "w")) {
    std::fwrite(opts.input.data(), 1, opts.input.size(), f);
    std::fclose(f);
  }
  pid_t pid = ::fork();
  if (pid == 0) {
    for (const std::string& s : opts.settings) {
      if (s.find('=') == std::string::npos) ::unsetenv(s.c_str());
      else ::putenv(const_cast<char*>(s.c_str()));
    }
    if (!opts.cwd.empty() && ::chdir(opts.cwd.c_str()) != 0) ::_exit(126);
    int fi = ::open(in.c_str(), O_RDONLY);
    int fo = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int fe = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fi, 0);
    ::dup2(fo, 1);
    ::dup2(fe, 2);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = read_file(out);
  r.err = read_file(err);
  return r;
}

}  // namespace qrt_test
