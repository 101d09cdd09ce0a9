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

namespace {

// A job's own directory, first on its PATH and holding links to the shell
// under allowed names, entered for the test; PATH and the directory the test
// started in are given back at the end.
class PlantedLinksTest : public HostCommandTest {
 protected:
  void SetUp() override {
    HostCommandTest::SetUp();
    fs::create_directories(dir_ / "bin");
    fs::create_symlink("/bin/sh", dir_ / "ls");
    fs::create_symlink("/bin/sh", dir_ / "bin" / "ls");
    fs::create_symlink("/", dir_ / "lsx");
    if (const char* p = std::getenv("PATH")) old_path_ = p;
    ::setenv("PATH", (".:" + (dir_ / "bin").string() + ":/usr/bin:/bin").c_str(), 1);
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(old_cwd_);
    ::setenv("PATH", old_path_.c_str(), 1);
    HostCommandTest::TearDown();
  }
  bool marker_made() {
    const bool made = fs::exists(dir_ / "M");
    fs::remove(dir_ / "M");
    return made;
  }
  fs::path old_cwd_ = fs::current_path();
  std::string old_path_;
};

// Each attempt to run something other than an allowed program, through a
// near name, a path, a builtin or the shell's own reading of the line, is
// refused; an attempt that runs, runs the allowed program of the system and
// never one the job made. Either way no marker file appears.
TEST_F(PlantedLinksTest, AttemptsAroundTheListRunNothingButAllowedPrograms) {
  allow_only("+ls\n+ex\n+tr\n+/opt/app/*\n");
  struct Case {
    const char* command;
    bool refused;
  } cases[] = {
      // The search path: the links in "." and the job's bin are never found.
      {"ls -c 'touch M'", false},
      // Paths.
      {"./ls -c 'touch M'", true},
      {"bin/ls -c 'touch M'", true},
      {"lsx/bin/sh -c 'touch M'", true},
      {"lsx/usr/bin/touch M", true},
      {"/bin/sh -c 'touch M'", true},
      {"/opt/app/../../bin/sh -c 'touch M'", true},
      // Builtins reached by a near pattern.
      {"export PATH=.; ls -c 'touch M'", true},
      {"exec sh -c 'touch M'", true},
      {"trap 'touch M' EXIT", true},
      // Quoting.
      {"'ls' -c 'touch M'", false},
      {"\"ex\"port PATH=.; ls -c 'touch M'", true},
      {"'/bin/sh' -c 'touch M'", true},
      {"ls -c 'touch M;sh -c \"touch M\"'", false},
      // Backslashes.
      {"\\ls -c 'touch M'", false},
      {"e\\xport PATH=.; ls -c 'touch M'", true},
      {"ex\\\nport PATH=.; ls -c 'touch M'", true},
      {"l\\s\\;sh -c 'touch M'", true},
      {"ls \\; sh -c 'touch M'", false},
      // Tabs and newlines.
      {"\tls\t-c\t'touch M'", false},
      {"trap\t'touch M'\tEXIT", true},
      {"ls\t;\tsh -c 'touch M'", true},
      {"ls\nsh -c 'touch M'", true},
      {"ls\n trap 'touch M' EXIT", true},
      // "--".
      {"exec -- sh -c 'touch M'", true},
      {"-- sh -c 'touch M'", true},
      {"ls -- ; sh -c 'touch M'", true},
      {"ls -c -- 'touch M'", false},
      // Expansions.
      {"$0 -c 'touch M'", true},
      {"\"$0\" -c 'touch M'", true},
      {"${0} -c 'touch M'", true},
      {"~/ls -c 'touch M'", true},
      {"l? -c 'touch M'", true},
      {"ls $(touch M)", true},
      {"ls `touch M`", true},
      {"ls $((0))", true},
      {"ls -d *", false},
  };
  for (const auto& c : cases) {
    const int rc = systemX(c.command);
    if (c.refused)
      EXPECT_EQ(rc, kErrRefusedByOSCalls) << c.command;
    else
      EXPECT_NE(rc, kErrRefusedByOSCalls) << c.command;
    EXPECT_FALSE(marker_made()) << c.command;
  }
  EXPECT_EQ(uEXECUTE("lsx/usr/bin/touch M"), kErrRefusedByOSCalls);
  EXPECT_FALSE(marker_made());
  // The allowed name runs the system's ls, which a shell would not.
  std::string out;
  EXPECT_EQ(uEXECPIPE("ls -d /", out, 100), 0);
  EXPECT_EQ(out, "/\n");
}

TEST_F(PlantedLinksTest, ProgramsStartedWithoutAShellAreFoundOnTheSecurePathOnly) {
  {
    std::ofstream(dir_ / "bin" / "probe") << "#!/bin/sh\ntouch M\n";
  }
  fs::permissions(dir_ / "bin" / "probe", fs::perms::owner_all);
  const char* probe[] = {"probe", nullptr};
  // Without a list the job's PATH is taken as it is.
  EXPECT_EQ(run_host_program(probe, "probe"), 0);
  EXPECT_TRUE(marker_made());
  allow_only("+probe\n+touch\n+ls\n");
  EXPECT_EQ(run_host_program(probe, "probe"), 127);
  EXPECT_EQ(systemX("probe"), 127);
  EXPECT_FALSE(marker_made());
  const char* touch[] = {"touch", "M", nullptr};
  EXPECT_EQ(run_host_program(touch, "touch M"), 0);
  EXPECT_TRUE(marker_made());
  // The raw runner, which the list does not judge, gets the secure path too.
  EXPECT_EQ(systemXNoAtt("ls -c 'touch M'"), 2 << 8);
  EXPECT_FALSE(marker_made());
}

}  // namespace
