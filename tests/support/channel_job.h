// A fresh job with its channel table laid out, channel 16 on the terminal,
// the root in a scratch tree and the current directory its "data"
// directory, as the file statements see a job at its first prompt.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/host_services.h"
#include "files/channels.h"
#include "support/fresh_job.h"
#include "support/scratch_files.h"

namespace qrt_test {

// Job is the fixture it stands on (a fresh job, or one that also compiles
// and runs lines).
template <class Job = FreshJob>
class ChannelJobOn : public Job {
 protected:
  void SetUp() override {
    Job::SetUp();
    ASSERT_FALSE(scratch.path.empty());
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    start_dir = here;
    std::string tdf = std::string(QRT_SOURCE_DIR) + "/share/demo/ansi.tdf";
    setenv("BBTERM", tdf.c_str(), 1);
    size_channel_table();
    uIOinit();
    root = std::filesystem::canonical(scratch.path).string();
    data = root + "/data";
    std::filesystem::create_directory(data);
    setenv("BBROOT", root.c_str(), 1);
    ASSERT_EQ(init_home_and_root(), 0);
    ASSERT_EQ(chdir(data.c_str()), 0);
    uCWDinit();
  }
  void TearDown() override {
    uCLOSEall();
    if (chdir(start_dir.c_str()) != 0) ADD_FAILURE() << "cannot go back to " << start_dir;
    uCWDinit();
    Job::TearDown();
  }

  // The path of name in the data directory.
  std::string in_data(const std::string& name) const { return data + "/" + name; }

  // What fn returns, run as a user without privileges: in a child process
  // when the tests run as root (the scratch tree is opened to it first).
  template <class F>
  int unprivileged(F&& fn) {
    if (geteuid() != 0) return fn();
    chmod(root.c_str(), 0755);
    chmod(data.c_str(), 0755);
    pid_t pid = fork();
    if (pid == 0) {
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(255);
      _exit(fn() & 0xFF);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return code >= 128 ? code - 256 : code;
  }

  TempDir scratch;
  std::string start_dir, root, data;
};

class ChannelJob : public ChannelJobOn<> {};

}  // namespace qrt_test
