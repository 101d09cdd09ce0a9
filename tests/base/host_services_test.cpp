// Allow-list, directory cache and the home and root directories of start-up.
#include "base/host_services.h"
#include "base/job_state.h"
#include "support/scratch_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// A scratch directory that the test may enter: the directory it started in
// is entered again before the scratch one goes.
struct EnterableDir {
  qrt_test::TempDir tmp;
  fs::path dir = tmp.path;
  fs::path old = fs::current_path();
  ~EnterableDir() { fs::current_path(old); }
  fs::path write(const std::string& name, const std::string& text) const {
    fs::path p = dir / name;
    std::ofstream(p) << text;
    return p;
  }
};

class OSCallsTest : public ::testing::Test {
 protected:
  void TearDown() override { OSCmdCleanup(); }
  EnterableDir scratch;
  int load(const std::string& text) {
    return OSCmdInitialize(scratch.write("oscalls", text).c_str());
  }
};

TEST_F(OSCallsTest, ScoresDecideBetweenAllowAndDeny) {
  struct Case {
    const char* list;
    const char* word;
    int expect;
  } cases[] = {
      {"+ls\n", "ls", kOSCallsAllowed},
      {"+ls\n", "lsof", kOSCallsAllowed},  // a pattern is a prefix
      {"+ls\n", "cat", kOSCallsRefused},
      {"+ls\n-ls*\n", "ls", kOSCallsAllowed},  // exact 4 beats star 3
      {"+ls\n-ls*\n", "lsof", kOSCallsRefused},
      {"-rm\n+rm\n", "rm", kOSCallsRefused},  // a tie refuses
      {"# comment\n\n   +date   rest ignored\n", "date", kOSCallsAllowed},
      {"+l*\n", "lpr", kOSCallsAllowed},
      // An allowing pattern reaches a builtin only when equal to it, and a
      // path only when it spells it, or reaches it with a star without "..":
      // neither lets a near name run the shell's own commands or a program
      // through a directory the job made. Denying patterns keep the prefix.
      {"+ex\n", "export", kOSCallsRefused},
      {"+ex\n", "exec", kOSCallsRefused},
      {"+ex\n", "expand", kOSCallsAllowed},  // a program: the prefix holds
      {"+export\n", "export", kOSCallsAllowed},
      {"+tr\n", "trap", kOSCallsRefused},
      {"+tr\n", "true", kOSCallsRefused},
      {"+tr\n", "tr", kOSCallsAllowed},
      {"+e*\n", "echo", kOSCallsRefused},
      {"+e*\n", "env", kOSCallsAllowed},
      {"+*\n", "cd", kOSCallsRefused},
      {"+.\n", ".", kOSCallsAllowed},
      {"+ls\n", "lsx/bin/sh", kOSCallsRefused},
      {"+ls\n", "./ls", kOSCallsRefused},
      {"+ls*\n", "lsx/bin/sh", kOSCallsRefused},  // the star stops at the name
      {"+ls*\n", "lsblk", kOSCallsAllowed},
      {"+*\n", "/bin/sh", kOSCallsRefused},
      {"+/usr/bin/ls\n", "/usr/bin/ls", kOSCallsAllowed},
      {"+/usr/bin/ls\n", "/usr/bin/lsof", kOSCallsRefused},
      {"+bin/tool\n", "bin/tool", kOSCallsAllowed},
      {"+/opt/app/*\n", "/opt/app/tool", kOSCallsAllowed},
      {"+/opt/app/*\n", "/opt/app/sub/tool", kOSCallsAllowed},
      {"+/opt/app/*\n", "/opt/app/../../bin/sh", kOSCallsRefused},
      {"+/opt/app/*\n", "/opt/app/x/../../../bin/sh", kOSCallsRefused},
      {"+/opt/app/*\n", "/opt/app/..x/tool", kOSCallsAllowed},  // a name, not the parent
      {"+/opt/ap*\n", "/opt/apx", kOSCallsAllowed},
      {"+/opt/ap*\n", "/opt/app/tool", kOSCallsRefused},
      {"+/usr/bin/*\n-/usr/bin/l\n", "/usr/bin/ls", kOSCallsRefused},  // 10 against 10
      {"+/usr/bin/*\n-/usr/bin/l\n", "/usr/bin/cat", kOSCallsAllowed},
  };
  for (const auto& c : cases) {
    OSCmdCleanup();
    ASSERT_EQ(load(c.list), 0) << c.list;
    EXPECT_EQ(OSCmdIsAllowed(c.word), c.expect) << c.list << " / " << c.word;
  }
}

TEST_F(OSCallsTest, BadFilesAreRefusedWithTheirCodes) {
  struct Case {
    const char* list;
    int code;
  } cases[] = {{"+\n", 5}, {"+ ls\n", 5}, {"ls\n", 5}, {"+ls\n\xC3\xA9\n", 5}, {"-\n", 5}};
  for (const auto& c : cases) {
    OSCmdCleanup();
    EXPECT_EQ(load(c.list), c.code) << c.list;
    // A failed load leaves no list behind.
    EXPECT_EQ(OSCmdIsAllowed("anything"), kOSCallsAllowed);
  }
  EXPECT_EQ(OSCmdInitialize((scratch.dir / "missing").c_str()), 4);
  EXPECT_STREQ(OSCmdGetErrorString(5), "Format of the OSCALLS file is invalid");
}

TEST_F(OSCallsTest, EmptyListRefusesEverythingAndSecondLoadFails) {
  EXPECT_EQ(OSCmdIsAllowed("ls"), kOSCallsAllowed);  // no list loaded
  ASSERT_EQ(load(""), 0);
  EXPECT_EQ(OSCmdIsAllowed("ls"), kOSCallsRefused);
  EXPECT_EQ(load("+ls\n"), 6);
  oscalls_load_empty();
  EXPECT_EQ(OSCmdIsAllowed("ls"), kOSCallsRefused);
}

TEST(RootCheck, BoundaryIsASeparator) {
  EXPECT_EQ(path_under_root("/srv/root", "/srv/root"), 1);
  EXPECT_EQ(path_under_root("/srv/root/a", "/srv/root"), 1);
  EXPECT_EQ(path_under_root("/srv/root2", "/srv/root"), 0);
  EXPECT_EQ(path_under_root("/srv", "/srv/root"), 0);
  EXPECT_EQ(path_under_root("/anything", "/"), 1);
}

class HomeRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("BBHOME");
    unsetenv("BBROOT");
    glob_init();
    uCWDinit();
  }
  void TearDown() override {
    unsetenv("BBHOME");
    unsetenv("BBROOT");
  }
  EnterableDir scratch;
};

TEST_F(HomeRootTest, RootIsTheCurrentDirectoryWhenUnset) {
  fs::current_path(scratch.dir);
  EXPECT_EQ(init_home_and_root(), 0);
  EXPECT_EQ(fs::path(glob_root()), fs::canonical(scratch.dir));
}

TEST_F(HomeRootTest, HomeAndRootAreEnteredInOrder) {
  fs::create_directories(scratch.dir / "home");
  fs::create_directories(scratch.dir / "root");
  setenv("BBHOME", (scratch.dir / "home").c_str(), 1);
  setenv("BBROOT", (scratch.dir / "root").c_str(), 1);
  EXPECT_EQ(init_home_and_root(), 0);
  EXPECT_EQ(fs::current_path(), fs::canonical(scratch.dir / "root"));
  EXPECT_EQ(fs::path(glob_root()), fs::canonical(scratch.dir / "root"));
  char cwd[257];
  uGETCWD(cwd, sizeof cwd);
  EXPECT_EQ(fs::path(cwd), fs::canonical(scratch.dir / "root"));
}

TEST_F(HomeRootTest, DirectoriesThatCannotBeEnteredAreFatal) {
  scratch.write("plain", "x");
  setenv("BBHOME", (scratch.dir / "missing").c_str(), 1);
  EXPECT_EQ(init_home_and_root(), 9402);
  setenv("BBHOME", (scratch.dir / "plain").c_str(), 1);
  EXPECT_EQ(init_home_and_root(), 9402);
  unsetenv("BBHOME");
  setenv("BBROOT", (scratch.dir / "missing").c_str(), 1);
  EXPECT_EQ(init_home_and_root(), 9160);
}

TEST_F(HomeRootTest, ChangeOfDirectoryStaysUnderTheRoot) {
  fs::create_directories(scratch.dir / "root" / "sub");
  setenv("BBROOT", (scratch.dir / "root").c_str(), 1);
  ASSERT_EQ(init_home_and_root(), 0);
  EXPECT_EQ(uCHDIR((scratch.dir / "root" / "sub").c_str(), 1), 0);
  EXPECT_EQ(uCHDIR(scratch.dir.c_str(), 1), -1);
  EXPECT_EQ(fs::current_path(), fs::canonical(scratch.dir / "root" / "sub"));
  EXPECT_NE(uCHDIR((scratch.dir / "nowhere").c_str(), 1), 0);
}

}  // namespace

namespace {

TEST_F(OSCallsTest, EveryPieceOfACommandLineIsJudged) {
  ASSERT_EQ(load("+ls\n+date\n+echo\n"), 0);
  struct Case {
    const char* command;
    int expect;
  } cases[] = {
      {"ls -l", kOSCallsAllowed},
      {"  ls & date", kOSCallsAllowed},
      {"ls && rm -rf x", kOSCallsRefused},
      {"ls; rm x", kOSCallsRefused},
      {"ls | sh", kOSCallsRefused},
      {"ls || sh", kOSCallsRefused},
      {"ls\nrm x", kOSCallsRefused},
      {"echo 'a; rm x'", kOSCallsAllowed},  // quoted separators are text
      {"echo \"a | b\" | date", kOSCallsAllowed},
      {"'rm' x", kOSCallsRefused},
      {"\"ls\" x", kOSCallsAllowed},
      {"echo `rm x`", kOSCallsRefused},
      {"echo $(rm x)", kOSCallsRefused},
      {"echo 'open", kOSCallsRefused},
      {"", kOSCallsRefused},
      {"ls;", kOSCallsAllowed},
      // Read as the shell reads it: a comment hides no quote, a continued
      // line joins the word, and inside "${" or "$'" the shell quotes by rules of its own.
      {"ls #'\nrm x #'", kOSCallsRefused},
      {"ls a#b '#'; date", kOSCallsAllowed},
      {"l\\\ns -l", kOSCallsAllowed},
      {"echo \"${x+\"'\"}\";rm x;\n'", kOSCallsRefused},
      {"echo $'\\'' ; rm x ; '", kOSCallsRefused},
      {"echo $HOME '${x}'", kOSCallsAllowed},
      {"echo \\> \\(x\\)", kOSCallsAllowed},
  };
  for (const auto& c : cases) EXPECT_EQ(oscalls_command_allowed(c.command), c.expect) << c.command;
  // Shell keywords are refused whatever the patterns say.
  OSCmdCleanup();
  ASSERT_EQ(load("+if\n+then\n+fi\n+ls\n"), 0);
  EXPECT_EQ(oscalls_command_allowed("if ls; then ls; fi"), kOSCallsRefused);
  EXPECT_EQ(oscalls_command_allowed("ls fi then"), kOSCallsAllowed);
  OSCmdCleanup();
  EXPECT_EQ(oscalls_command_allowed("rm -rf x; anything"), kOSCallsAllowed);  // no list
}

TEST(UniqueNames, LettersFromTheCounter) {
  qrt_test::TempDir scratch;
  fs::path dir = scratch.path;
  std::string pid = std::to_string(getpid());
  set_unique_counter(27);
  char name[512];
  uUNIQUE(dir.c_str(), name, "tmp");
  EXPECT_EQ(std::string(name), (dir / ("BBAa" + pid + ".tmp")).string());
  // A name that exists is passed over.
  std::ofstream(dir / ("CBAa" + pid));
  uUNIQUE(dir.c_str(), name, nullptr);
  EXPECT_EQ(std::string(name), (dir / ("DBAa" + pid)).string());
}

}  // namespace

namespace {

TEST(CpuTime, DefinedRightAfterTheStart) {
  uCPUinit();
  // No clock tick has passed since the start: the figure is still defined
  // (no division by the ticks since the start).
  long user = uCPUtime(1);
  long all = uCPUtime(0);
  EXPECT_GE(user, 0);
  EXPECT_GE(all, user);
}

}  // namespace

namespace {

// The search path of a host command under a list keeps only directories that
// no one but root can change, named without links; it is never empty.
TEST(SecureSearchPath, KeepsOnlyDirectoriesThatOnlyRootCanChange) {
  qrt_test::TempDir scratch;
  const fs::path dir = scratch.path;
  fs::create_directories(dir / "bin");
  fs::create_directory_symlink("/usr/bin", dir / "link");
  const std::string usr_bin = fs::canonical("/usr/bin").string();
  const std::string standard = secure_search_path(nullptr);
  struct Case {
    std::string path;
    std::string kept;
  } cases[] = {
      {"/usr/bin", usr_bin},
      {"/usr/bin:/usr/bin/:", usr_bin},  // once; the empty entry is the current directory
      {".:bin:" + (dir / "bin").string() + ":/usr/bin", usr_bin},
      {(dir / "link").string(), usr_bin},  // the directory, not a link the job can change
      {"/tmp:/usr/bin", usr_bin},
      {"/no/such/dir:/usr/bin/env:/usr/bin", usr_bin},
      {".", standard},
      {"", standard},
      {(dir / "bin").string(), standard},
  };
  for (const auto& c : cases) EXPECT_EQ(secure_search_path(c.path.c_str()), c.kept) << c.path;
  EXPECT_NE((":" + standard + ":").find(":" + usr_bin + ":"), std::string::npos) << standard;
  // A directory of root that its group may write is left out too.
  for (const char* shared : {"/var/mail", "/var/local"}) {
    struct stat st {};
    if (stat(shared, &st) == 0 && st.st_uid == 0 && (st.st_mode & S_IWGRP)) {
      EXPECT_EQ(secure_search_path((std::string(shared) + ":/usr/bin").c_str()), usr_bin) << shared;
    }
  }
}

}  // namespace
