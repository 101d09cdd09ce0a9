// The command loop's own pieces: the prompt text, the host escapes "!"
// and "?" that hand the line to the CLI program through COMMON, and the
// allow-list in front of every way a job runs a host command.
#include "base/command_runner.h"
#include "base/host_services.h"
#include "base/config.h"
#include "base/run_mode.h"
#include "compiler/compiler_state.h"
#include "screen/screen_state.h"
#include "shell/command_loop.h"
#include "shell/dot_editor.h"
#include "store/workspace.h"
#include "support/console_capture.h"
#include "support/fresh_job.h"
#include "support/raised_error.h"
#include "support/scratch_files.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

TEST(Prompt, UnderscoresAtTheEndsBecomeBlanks) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"_OK_", " OK "}, {"_", " "}, {"a_b", "a_b"}, {"", ""}, {"__x", " _x"}, {"Ready_", "Ready "}};
  for (const auto& c : cases) {
    std::string t = c.in;
    uUscoreToSpace(t.data());
    EXPECT_EQ(t, c.out) << c.in;
  }
  unsetenv("BBPROMPTL");
  unsetenv("BBPROMPT");
  EXPECT_STREQ(GetPrompt(), "* ");
  setenv("BBPROMPT", "_go>_", 1);
  EXPECT_STREQ(GetPrompt(), " go> ");
  setenv("BBPROMPTL", "L>", 1);
  EXPECT_STREQ(GetPrompt(), "L>");
  unsetenv("BBPROMPTL");
  unsetenv("BBPROMPT");
}

// The prompt text by mode, first match: the dot editor's modify mode, its
// new-line mode, the lister's new-list mode, else BBPROMPTL or BBPROMPT;
// each from its setting, else its own default, with a first and a last "_"
// turned into blanks in the stored setting.
class PromptModes : public qrt_test::FreshJob {};

TEST_F(PromptModes, EachModeHasItsSettingAndDefault) {
  enum Mode { kModify = 1, kNewLine = 2, kNewList = 4 };
  struct Case {
    int modes;
    const char* setting;  // "NAME=VALUE" stored first, or nullptr
    const char* shown;
    bool chosen;  // the setting gives the prompt, and keeps its blanks
  } cases[] = {
      {kModify, nullptr, "Modify> ", false},
      {kModify | kNewList, "BBPROMPTM=M>", "M>", true},
      {kNewLine, nullptr, "    > ", false},
      {kNewLine | kNewList, "BBPROMPTN=_N>_", " N> ", true},
      {kNewList, nullptr, "% ", false},
      {kNewList, "BBPROMPTP=_P>", " P>", true},
      {kNewList, "BBPROMPT=*>", "% ", false},
      {0, "BBPROMPTP=P>", "* ", false},
      {0, "BBPROMPTL=L>_", "L> ", true},
  };
  qrt_test::ConsoleCapture console;
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.modes) + " " + (c.setting ? c.setting : "");
    std::string name;
    if (c.setting) {
      ASSERT_EQ(uPUTenv(c.setting, 0), 0) << what;
      name = std::string(c.setting).substr(0, std::string(c.setting).find('='));
    }
    CtrlANext = (c.modes & kModify) ? 1 : 0;
    if (c.modes & kNewLine) {
      char line[300] = ".N";
      ASSERT_EQ(uDOTeditor(line), 1) << what;
      ASSERT_EQ(uSEDotNew(), 1) << what;
    }
    uBBNEWLIST = (c.modes & kNewList) ? 1 : 0;
    EXPECT_STREQ(GetPrompt(), c.shown) << what;
    if (c.chosen) {
      EXPECT_STREQ(uGETenv(name.c_str()), c.shown) << what;
    }
    CtrlANext = 0;
    uSEResetDotNew();
    uBBNEWLIST = 0;
    if (c.setting) {
      ASSERT_EQ(uPUTenv((name + "=").c_str(), 0), 0) << what;
    }
  }
}

TEST(HostEscapes, BangAndQuestionMarkHandTheLineToTheCliProgram) {
  qrt_test::TempDir scratch;
  fs::path progs = scratch.path;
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
  // Without the program "?" reports the program it cannot find, as an
  // immediate line reports an error.
  fs::remove(progs / "cli");
  char line[300] = "?";
  EXPECT_EQ(qrt_test::error_of([&] { uSYScall(line); }), kErrFileNotFound);
  EXPECT_EQ(uni_mode, 1);
  uni_mode = 0;
  uCOM_BUF = saved_base;
  uCOMSIZE = saved_size;
  ::unsetenv("BBPROGS");
}

}  // namespace

namespace {

// A job whose commands ls, lsof, date and id are stand-ins on the front of
// PATH: each run adds its name and its arguments in brackets as one line to
// the file "ran". Commands run in the scratch directory; "!" finds no cli.
class HostCommands : public qrt_test::FreshJob {
 protected:
  void SetUp() override {
    FreshJob::SetUp();
    std::signal(SIGCHLD, SIG_IGN);  // as in a job
    fs::create_directory(dir_ / "bin");
    for (const char* name : {"ls", "lsof", "date", "id"}) {
      const fs::path cmd = dir_ / "bin" / name;
      // One write a run, so the lines of a pipeline's commands do not mix.
      std::ofstream(cmd) << "#!/bin/sh\nline=${0##*/}\nfor a in \"$@\"; do line=\"$line [$a]\"; done\n"
                         << "printf '%s\\n' \"$line\" >>" << ran_ << "\n";
      fs::permissions(cmd, fs::perms::owner_all);
    }
    old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    ::setenv("PATH", ((dir_ / "bin").string() + ":" + old_path_).c_str(), 1);
    // Under a list the search path keeps only directories of root's.
    keep_search_directory_for_tests((dir_ / "bin").c_str());
    ::setenv("BBPROGS", dir_.c_str(), 1);
    old_cwd_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    OSCmdCleanup();
    keep_search_directory_for_tests(nullptr);
    fs::current_path(old_cwd_);
    ::setenv("PATH", old_path_.c_str(), 1);
    ::unsetenv("BBPROGS");
    std::signal(SIGCHLD, SIG_DFL);
    FreshJob::TearDown();
  }
  void allow_ls_and_date() {
    std::ofstream(dir_ / "oscalls") << "+ls\n+date\n";
    ASSERT_EQ(OSCmdInitialize((dir_ / "oscalls").c_str()), 0);
  }
  // Runs command through "^", "!", EXECUTE or EXECPIPE: true when it was
  // refused as the allow-list refuses (9873, or the text "^" shows).
  bool refused(int route, const std::string& command) {
    console_.text().clear();
    std::string out;
    switch (route) {
      case 0:
      case 1: {
        std::string line = (route == 0 ? "^" : "!") + command;
        EXPECT_EQ(uSYScall(line.data()), 1) << line;
        return console_.text().find("BBOSCALLS disallowed this statement\n") != std::string::npos;
      }
      case 2:
        return uEXECUTE(command.c_str()) == kErrRefusedByOSCalls;
      default:
        return uEXECPIPE(command.c_str(), out, 100) == kErrRefusedByOSCalls;
    }
  }
  // What the stand-ins logged since the last call; the log and the file
  // "out" that redirections name are removed.
  std::string ran() {
    std::string log = qrt_test::read_file(ran_);
    if (fs::exists(dir_ / "out")) log += "(out)";
    fs::remove(ran_);
    fs::remove(dir_ / "out");
    return log;
  }
  qrt_test::TempDir scratch_;
  fs::path dir_ = scratch_.path;
  fs::path ran_ = dir_ / "ran";
  std::string old_path_;
  fs::path old_cwd_;
  qrt_test::ConsoleCapture console_;
};

const char* const kRoutes[] = {"^", "!", "EXECUTE", "EXECPIPE"};

// What the shell would run other than the allowed first words.
const char* const kRefusedForms[] = {
    // assignment prefixes
    "ls=1 sh -c id", "lsX=1 id",
    // function definitions, subshells and brace groups
    "ls() (id) && ls", "ls () (id); ls", "ls () { id; }; ls", "(id)", "ls; (id)", "{ id; }", "ls && { id; }",
    // shell keywords
    "if ls; then id; fi", "for f in 1; do id; done", "while ls; do id; break; done", "until id; do ls; done",
    "case x in x) id;; esac", "! ls",
    // redirections
    "ls >out", "ls >>out", "ls 2>out", "ls >|out", "ls <>out", "ls </dev/null", "ls <<E\nx\nE", "ls <&0",
    "ls >&2", "ls &>out", "date 1>out",
    // separators with a command the list does not allow
    "ls; id", "ls && id", "ls || id", "ls | id", "ls\nid", "ls & id",
    // command substitution
    "ls `id`", "ls $(id)", "ls \"$(id)\"",
};

TEST_F(HostCommands, RefusedFormsRunNothingOnAnyRoute) {
  allow_ls_and_date();
  for (const char* command : kRefusedForms)
    for (int route = 0; route < 4; ++route) {
      EXPECT_TRUE(refused(route, command)) << kRoutes[route] << " " << command;
      EXPECT_EQ(ran(), "") << kRoutes[route] << " " << command;
    }
}

TEST_F(HostCommands, AllowedFormsRunOnEveryRoute) {
  allow_ls_and_date();
  struct Case {
    const char* command;
    const char* logged;
  } cases[] = {
      {"ls", "ls\n"},
      {"ls -l \"a b\"", "ls [-l] [a b]\n"},
      {"lsof -n", "lsof [-n]\n"},  // the pattern is a prefix
      {"date", "date\n"},
      {"ls \"a=b\" 'c>d' \\<e", "ls [a=b] [c>d] [<e]\n"},
      {"ls x=1", "ls [x=1]\n"},
      {"ls | date +%s", "date [+%s]\n"},
  };
  for (const Case& c : cases)
    for (int route = 0; route < 4; ++route) {
      EXPECT_FALSE(refused(route, c.command)) << kRoutes[route] << " " << c.command;
      EXPECT_NE(ran().find(c.logged), std::string::npos) << kRoutes[route] << " " << c.command;
    }
}

TEST_F(HostCommands, WithoutAListEveryFormRuns) {
  for (const char* command : kRefusedForms)
    for (int route = 0; route < 4; ++route) {
      EXPECT_FALSE(refused(route, command)) << kRoutes[route] << " " << command;
      EXPECT_NE(ran(), "") << kRoutes[route] << " " << command;
    }
}

}  // namespace
