// Allow-list, directory cache and the home and root directories of start-up.
#include "base/host_services.h"
#include "base/job_state.h"
#include "support/scratch_files.h"

#include <gtest/gtest.h>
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
