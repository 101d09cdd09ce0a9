// Host commands: exit statuses of EXECUTE, captured output of EXECPIPE, the
// allow-list in front of both and of the directory services, and shell
// quoting.
#include "base/base_hooks.h"
#include "base/command_runner.h"
#include "base/host_services.h"
#include "support/scratch_files.h"

#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

class HostCommandTest : public ::testing::Test {
 protected:
  void SetUp() override { std::signal(SIGCHLD, SIG_IGN); }
  void TearDown() override {
    OSCmdCleanup();
    ::unsetenv("BBEXECRETURN");
    read_exec_return_setting();
    std::signal(SIGCHLD, SIG_DFL);
  }
  void allow_only(const std::string& list) {
    std::ofstream(dir_ / "oscalls") << list;
    ASSERT_EQ(OSCmdInitialize((dir_ / "oscalls").c_str()), 0);
  }
  qrt_test::TempDir scratch_;
  fs::path dir_ = scratch_.path;
};

TEST_F(HostCommandTest, ExecuteGivesTheExitStatus) {
  // SIGCHLD is ignored as in a job; the runner still sees the status.
  EXPECT_EQ(uEXECUTE("exit 3"), 3);
  EXPECT_EQ(uEXECUTE("true"), 0);
  ::setenv("BBEXECRETURN", "2", 1);
  EXPECT_EQ(uEXECUTE("exit 3"), 3);  // taken only when a setting is stored
  read_exec_return_setting();
  EXPECT_EQ(uEXECUTE("exit 3"), 768);
  EXPECT_EQ(systemX("kill -9 $$"), 128 + 9);
}

// BBSHUTDOWN beginning with "Y" parks the channels before the command runs.
int parked = 0;
TEST_F(HostCommandTest, ShutdownSettingParksTheChannelsFirst) {
  base_hooks().park_channels = [] { ++parked; };
  struct Case {
    const char* value;  // nullptr: unset
    int parks;
  } cases[] = {{nullptr, 0}, {"Y", 1}, {"YES", 1}, {"N", 0}, {"y", 0}};
  for (const Case& c : cases) {
    parked = 0;
    if (c.value) ::setenv("BBSHUTDOWN", c.value, 1);
    else ::unsetenv("BBSHUTDOWN");
    EXPECT_EQ(systemX("true"), 0);
    EXPECT_EQ(parked, c.parks) << (c.value ? c.value : "unset");
  }
  ::unsetenv("BBSHUTDOWN");
  base_hooks().park_channels = nullptr;
}

TEST_F(HostCommandTest, ExecpipeCapturesUpToTheVariableLength) {
  std::string out;
  EXPECT_EQ(uEXECPIPE("printf 'abcdef'; exit 4", out, 100), 4);
  EXPECT_EQ(out, "abcdef");
  // Longer output fills the variable; the command still runs to its end.
  char marker[] = "/tmp/qrt_pipe_end_XXXXXX";
  int fd = mkstemp(marker);
  close(fd);
  std::string cmd = "seq 1 5000; echo done > " + uSHquote(marker);
  EXPECT_EQ(uEXECPIPE(cmd.c_str(), out, 6), 0);
  EXPECT_EQ(out, "1\n2\n3\n");
  std::ifstream in(marker);
  std::string word;
  in >> word;
  EXPECT_EQ(word, "done");
  std::remove(marker);
  ::setenv("BBEXECRETURN", "1", 1);
  read_exec_return_setting();
  EXPECT_EQ(uEXECPIPE("exit 2", out, 10), 2 << 8);  // the raw wait status
}

TEST_F(HostCommandTest, SignalsDuringTheCommandNeitherCutItsOutputNorEndTheWait) {
  // Handlers that only note the signal, as the job's do, and a signal every
  // 10 ms while the commands run.
  struct sigaction note {}, old {};
  note.sa_handler = [](int) {};
  sigemptyset(&note.sa_mask);
  ASSERT_EQ(sigaction(SIGALRM, &note, &old), 0);
  struct itimerval every {{0, 10000}, {0, 10000}}, off {};
  setitimer(ITIMER_REAL, &every, nullptr);
  std::string out;
  int piped = uEXECPIPE("printf AB; sleep 0.2; printf CD; exit 5", out, 10);
  int executed = uEXECUTE("sleep 0.2; exit 6");
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &old, nullptr);
  EXPECT_EQ(piped, 5);
  EXPECT_EQ(out, "ABCD");
  EXPECT_EQ(executed, 6);
}

TEST_F(HostCommandTest, AllowListRefusesBeforeAnythingRuns) {
  allow_only("+echo\n+true\n");
  std::string out = "old";
  fs::path witness = dir_ / "ran";
  std::string touch = "echo x; touch " + uSHquote(witness.c_str());
  EXPECT_EQ(uEXECPIPE(touch.c_str(), out, 10), kErrRefusedByOSCalls);
  EXPECT_EQ(out, "");
  EXPECT_EQ(uEXECUTE(touch.c_str()), kErrRefusedByOSCalls);
  EXPECT_EQ(systemX("echo $(touch x)"), kErrRefusedByOSCalls);
  EXPECT_FALSE(fs::exists(witness));
  EXPECT_EQ(systemX("true && echo ok"), 0);
  // The raw runner does not consult the list.
  EXPECT_EQ(systemXNoAtt("exit 1"), 1 << 8);
}

TEST(ShellQuote, OneWordWhateverTheName) {
  struct Case {
    const char* name;
    const char* quoted;
  } cases[] = {
      {"plain", "'plain'"},
      {"two words", "'two words'"},
      {"it's", "'it'\\''s'"},
      {"$(rm -rf x);`y`", "'$(rm -rf x);`y`'"},
      {"", "''"},
  };
  for (const auto& c : cases) EXPECT_EQ(uSHquote(c.name), c.quoted) << c.name;
  // The shell sees exactly the name back.
  std::string name = "a 'b' $c `d`";
  std::string cmd = "printf %s " + uSHquote(name.c_str());
  std::string out;
  std::signal(SIGCHLD, SIG_IGN);
  EXPECT_EQ(uEXECPIPE(cmd.c_str(), out, 100), 0);
  EXPECT_EQ(out, name);
  std::signal(SIGCHLD, SIG_DFL);
}

}  // namespace

namespace {

TEST_F(HostCommandTest, DirectoriesAreMadeAndRemovedWithTheNameAsOneArgument) {
  qrt_test::TempDir scratch;
  fs::path base = scratch.path;
  fs::path odd = base / "it's a -dir";
  EXPECT_EQ(uMKDIR(odd.c_str()), 0);
  EXPECT_TRUE(fs::is_directory(odd));
  std::ofstream(odd / "f") << "x";
  EXPECT_EQ(uDELDIR(odd.c_str()), 0);
  EXPECT_FALSE(fs::exists(odd));
  // A list that allows mkdir and rm judges the commands without the
  // discarding of their output.
  allow_only("+mkdir\n+rm\n");
  EXPECT_EQ(uMKDIR(odd.c_str()), 0);
  EXPECT_TRUE(fs::is_directory(odd));
  EXPECT_EQ(uDELDIR(odd.c_str()), 0);
  EXPECT_FALSE(fs::exists(odd));
  // Under an allow-list without mkdir nothing is made.
  OSCmdCleanup();
  allow_only("+rm\n");
  EXPECT_EQ(uMKDIR((base / "no").c_str()), kErrRefusedByOSCalls);
  EXPECT_FALSE(fs::exists(base / "no"));
}

TEST_F(HostCommandTest, RenameResults) {
  qrt_test::TempDir scratch;
  fs::path base = scratch.path;
  std::ofstream(base / "a") << "12345";
  std::ofstream(base / "taken") << "x";
  EXPECT_EQ(uDOrename((base / "a").c_str(), (base / "b").c_str()), 0);
  EXPECT_FALSE(fs::exists(base / "a"));
  EXPECT_EQ(fs::file_size(base / "b"), 5u);
  EXPECT_EQ(uDOrename((base / "b").c_str(), (base / "taken").c_str()), -9);
  EXPECT_TRUE(fs::exists(base / "b"));
  EXPECT_EQ(uDOrename((base / "missing").c_str(), (base / "c").c_str()), -10);
  // Across file systems the file is copied (when /dev/shm is another one).
  fs::path other = "/dev/shm";
  if (fs::is_directory(other)) {
    fs::path target = other / ("qrt_ren_" + std::to_string(getpid()));
    int r = uDOrename((base / "b").c_str(), target.c_str());
    EXPECT_EQ(r, 0);
    EXPECT_FALSE(fs::exists(base / "b"));
    EXPECT_EQ(fs::file_size(target), 5u);
    fs::remove(target);
  }
}

TEST_F(HostCommandTest, ProgramRunsWithoutAShellUnderTheAllowList) {
  // A name a shell would split and expand reaches the program as one word.
  const std::string name = (dir_ / "a b;$(touch x)'c").string();
  const char* argv[] = {"touch", name.c_str(), nullptr};
  const std::string judged = "touch " + uSHquote(name.c_str());
  EXPECT_EQ(run_host_program(argv, judged.c_str()), 0);
  EXPECT_TRUE(fs::exists(name));
  EXPECT_FALSE(fs::exists("x"));
  const char* missing[] = {"no-such-program-here", nullptr};
  EXPECT_EQ(run_host_program(missing, "no-such-program-here"), 127);
  fs::remove(name);
  allow_only("+rz\n");
  EXPECT_EQ(run_host_program(argv, judged.c_str()), kErrRefusedByOSCalls);
  EXPECT_FALSE(fs::exists(name));
}

}  // namespace
