// Host commands: exit statuses of EXECUTE, captured output of EXECPIPE, the
// allow-list in front of both, shell quoting, and the hot-key table.
#include "base/command_runner.h"
#include "shell/hot_keys.h"
#include "base/host_services.h"
#include "shell/command_loop.h"
#include "base/job_state.h"
#include "store/workspace.h"

#include <gtest/gtest.h>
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
    std::signal(SIGCHLD, SIG_DFL);
  }
  void allow_only(const std::string& list) {
    char tmpl[] = "/tmp/qrt_hostcmd_XXXXXX";
    dir_ = mkdtemp(tmpl);
    std::ofstream(dir_ / "oscalls") << list;
    ASSERT_EQ(OSCmdInitialize((dir_ / "oscalls").c_str()), 0);
  }
  ~HostCommandTest() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  fs::path dir_;
};

TEST_F(HostCommandTest, ExecuteGivesTheExitStatus) {
  // SIGCHLD is ignored as in a job; the runner still sees the status.
  EXPECT_EQ(uEXECUTE("exit 3"), 3);
  EXPECT_EQ(uEXECUTE("true"), 0);
  ::setenv("BBEXECRETURN", "2", 1);
  EXPECT_EQ(uEXECUTE("exit 3"), 768);
  EXPECT_EQ(systemX("kill -9 $$"), 128 + 9);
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
  EXPECT_EQ(uEXECPIPE("exit 2", out, 10), 2 << 8);  // the raw wait status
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
  EXPECT_EQ(systemX("true && echo ok >/dev/null"), 0);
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

TEST(HotKeys, TableEntriesAreSetReplacedAndRemoved) {
  hot_reset();
  uHOT(3, "ls -l");
  uHOT(5, "!menu");
  uHOT(16, "ignored");
  uHOT(0, "ignored");
  EXPECT_STREQ(find_hot(3), "ls -l");
  EXPECT_STREQ(find_hot(5), "!menu");
  EXPECT_EQ(find_hot(16), nullptr);
  EXPECT_EQ(hot_pos(5), 7);  // behind key byte, "ls -l" and its NUL
  uHOT(3, "date");           // replaced: the old entry goes, the new one is appended
  EXPECT_STREQ(find_hot(3), "date");
  EXPECT_EQ(hot_pos(3), 7);
  EXPECT_EQ(hot_pos(5), 0);
  uHOT(5, "");  // an empty text removes the command
  EXPECT_EQ(find_hot(5), nullptr);
  EXPECT_EQ(hot_pos(3), 0);
  // A text that does not fit leaves the key without a command.
  hot_reset();
  std::string long_text(79, 'x');
  for (int k = 1; k <= 3; ++k) uHOT(k, long_text.c_str());  // 3 x 81 = 243 bytes
  uHOT(4, "01234567890");  // 13 bytes with key, NUL and end mark: one too many
  EXPECT_EQ(find_hot(4), nullptr);
  uHOT(4, "0123456789");  // exactly fills the table
  EXPECT_STREQ(find_hot(4), "0123456789");
  EXPECT_STREQ(find_hot(3), long_text.c_str());
  // Texts are cut at 79 characters.
  hot_reset();
  uHOT(1, std::string(100, 'y').c_str());
  EXPECT_EQ(std::string(find_hot(1)), std::string(79, 'y'));
  EXPECT_EQ(uHOTsetlno(2, 100), 0);
  EXPECT_EQ(uHOTsetlno(2, 200), 100);
  EXPECT_EQ(uHOTsetlno(16, 1), -1);
  hot_reset();
}

TEST(HotKeys, OnlyKeyCodesOfHotKeysAreHandled) {
  hot_reset();
  EXPECT_EQ(uDOhot(200, 1), 0);
  EXPECT_EQ(uDOhot(201, 1), 0);  // no command set
  uHOT(1, "!prog");
  EXPECT_EQ(uDOhot(201, 1), 0);  // a program needs an input statement
  hot_reset();
}

}  // namespace

namespace {

TEST_F(HostCommandTest, DirectoriesAreMadeAndRemovedWithTheNameAsOneArgument) {
  char tmpl[] = "/tmp/qrt_dirs_XXXXXX";
  fs::path base = mkdtemp(tmpl);
  fs::path odd = base / "it's a -dir";
  EXPECT_EQ(uMKDIR(odd.c_str()), 0);
  EXPECT_TRUE(fs::is_directory(odd));
  std::ofstream(odd / "f") << "x";
  EXPECT_EQ(uDELDIR(odd.c_str()), 0);
  EXPECT_FALSE(fs::exists(odd));
  // Under an allow-list without mkdir nothing is made.
  allow_only("+rm\n");
  EXPECT_EQ(uMKDIR((base / "no").c_str()), kErrRefusedByOSCalls);
  EXPECT_FALSE(fs::exists(base / "no"));
  fs::remove_all(base);
}

TEST_F(HostCommandTest, RenameResults) {
  char tmpl[] = "/tmp/qrt_ren_XXXXXX";
  fs::path base = mkdtemp(tmpl);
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
  fs::remove_all(base);
}

}  // namespace

TEST(CpuTime, DefinedRightAfterTheStart) {
  uCPUinit();
  // No clock tick has passed since the start: the figure is still defined
  // (no division by the ticks since the start).
  long user = uCPUtime(1);
  long all = uCPUtime(0);
  EXPECT_GE(user, 0);
  EXPECT_GE(all, user);
}

TEST(HostEscapes, BangAndQuestionMarkHandTheLineToTheCliProgram) {
  char tmpl[] = "/tmp/qrt_cli_XXXXXX";
  fs::path progs = mkdtemp(tmpl);
  std::ofstream(progs / "cli") << "x";
  ::setenv("BBPROGS", ("/nonexistent:" + progs.string()).c_str(), 1);
  // COMMON is the first 64 bytes; the bytes after it must stay untouched.
  uint8_t area[80];
  uint8_t* common = area;
  const size_t kCommon = 64;
  uint8_t* saved_base = uCOM_BUF;
  int32_t saved_size = uCOMSIZE;
  uCOM_BUF = common;
  uCOMSIZE = kCommon;
  const std::string long_text(70, 'x');
  struct Case {
    std::string line;
    std::string common;
  } cases[] = {
      {"  !ls -l", std::string("CLI.CM\0ls -l", 12)},
      {"?", std::string("CLI.CM\0help ", 12)},
      {"?LIST", std::string("CLI.CM\0help LIST", 16)},
      // Texts that fill COMMON are cut so the ending NUL still fits.
      {"!" + long_text, std::string("CLI.CM\0", 7) + std::string(kCommon - 8, 'x')},
      {"!" + std::string(kCommon - 7, 'x'), std::string("CLI.CM\0", 7) + std::string(kCommon - 8, 'x')},
      {"?" + long_text, std::string("CLI.CM\0help ", 12) + std::string(kCommon - 13, 'x')},
  };
  for (const auto& c : cases) {
    std::memset(area, 'z', sizeof area);
    char line[300];
    std::strcpy(line, c.line.c_str());
    EXPECT_EQ(uSYScall(line), 0) << c.line;  // not taken: the translator runs it
    EXPECT_STREQ(line, "\"cli") << c.line;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(common), c.common.size()), c.common) << c.line;
    EXPECT_EQ(common[c.common.size()], 0) << c.line;  // the rest was cleared
    EXPECT_EQ(common[kCommon - 1], 0) << c.line;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(area + kCommon), sizeof area - kCommon),
              std::string(sizeof area - kCommon, 'z'))
        << c.line;
  }
  // Without the program "?" is an ordinary line.
  fs::remove(progs / "cli");
  char line[300] = "?";
  EXPECT_EQ(uSYScall(line), 0);
  EXPECT_STREQ(line, "?");
  uCOM_BUF = saved_base;
  uCOMSIZE = saved_size;
  ::unsetenv("BBPROGS");
  fs::remove_all(progs);
}
