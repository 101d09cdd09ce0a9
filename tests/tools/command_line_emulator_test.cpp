// The command-line emulator: command and switch abbreviations, the
// normalised line and its errors, path conversion, and the file commands on
// real files of a scratch directory; the interrupt key.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "scratch_files.h"
#include "tool_process.h"

namespace fs = std::filesystem;

namespace {

using qrt_test::read_file;
using qrt_test::run_tool;
using qrt_test::TempDir;
using qrt_test::ToolOptions;

// Runs the real emulator on typed lines in a scratch directory that is new for each test, then
// compares its output and the files left behind. Input is not echoed, so an expected string holds
// one ") " for each line read, with that line's messages after it.
class CommandLineEmulator : public ::testing::Test {
 protected:
  // The output of the lines typed in the scratch directory (or a directory
  // below it), without the banner.
  std::string type(const std::string& lines, const fs::path& cwd = {},
                   std::vector<std::string> settings = {}) {
    ToolOptions o;
    o.input = lines;
    o.cwd = cwd.empty() ? dir_.path : cwd;
    o.settings = std::move(settings);
    auto r = run_tool(QRTCLI500_PATH, {}, o);
    EXPECT_EQ(r.status, 0);
    // Only the fixed end of the banner is matched, as the revision line before it varies.
    const std::string banner = "\n(Type ? for HELP on available commands)\n\n";
    const auto at = r.out.find(banner);
    EXPECT_NE(at, std::string::npos) << r.out;
    // When the banner is missing the whole output is returned, so the caller's comparison shows
    // what came instead.
    return at == std::string::npos ? r.out : r.out.substr(at + banner.size());
  }
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // tool starts.
  void put(const std::string& name, const std::string& text) { std::ofstream(dir_.file(name)) << text; }
  std::string get(const std::string& name) { return read_file(dir_.file(name)); }
  // Looks at the name itself without following a link, so a dangling symbolic link counts as
  // present.
  bool has(const std::string& name) { return fs::exists(fs::symlink_status(dir_.file(name))); }
  TempDir dir_;
};

TEST_F(CommandLineEmulator, BannerPromptAndBye) {
  ToolOptions o;
  o.input = "bye\nnot reached\n";
  auto r = run_tool(QRTCLI500_PATH, {}, o);
  EXPECT_EQ(r.status, 0);
  // Finding the text at position 0 with rfind is a test of how the output starts.
  EXPECT_EQ(r.out.rfind("\n\nAOS CLI Emulator for UNIX, Rev ", 0), 0u) << r.out;
  EXPECT_NE(r.out.find(")\n\n(Type ? for HELP on available commands)\n\n) "), std::string::npos);
  // The output must end at the prompt that read "bye"; anything run from the second line would
  // follow it.
  EXPECT_EQ(r.out.substr(r.out.size() - 2), ") ");
}

TEST_F(CommandLineEmulator, CommandsShorterThanTheirLeastFormGoToTheShell) {
  // A host program named "co" records the line it was given.
  TempDir bin;
  const std::string co = bin.file("co");
  // The script writes to a relative name, so shell.out lands in the directory the emulator was
  // started in.
  std::ofstream(co) << "#!/bin/sh\necho \"$@\" > shell.out\n";
  fs::permissions(co, fs::perms::owner_all);
  put("b", "bee");
  // "cop" is long enough for COPY and "By" for BYE in any case, while "co" falls to the program
  // found first on PATH. Three lines read give three prompts.
  EXPECT_EQ(type("cop a b\nco c b\nBy\n", {}, {"PATH=" + bin.path.string() + ":/usr/bin:/bin"}),
            ") ) ) ");
  EXPECT_EQ(get("a"), "bee");
  // Had "co" been taken as COPY, the line would have made c from b.
  EXPECT_FALSE(has("c"));
  EXPECT_EQ(get("shell.out"), "c b\n");
  EXPECT_EQ(type("exit 3\nbye\n"), ") system exit status 3 errno=0\n) ");
}

TEST_F(CommandLineEmulator, LineErrors) {
  struct Case {
    const char* line;
    const char* says;
  };
  // Errors repeat the line in normalised form: "  copy/a/d   x  ,  y" comes back as
  // "copy/a/d,x,y", with separators reduced to one comma and letter case kept. Warnings give only
  // the message. The wording is compared exactly, odd spellings included.
  for (const Case c : {
           Case{"COPY/A/D x,y", "Error: Conflicting switches\nCOPY/A/D,x,y\n"},
           Case{"  copy/a/d   x  ,  y", "Error: Conflicting switches\ncopy/a/d,x,y\n"},
           Case{"COPY/Q a b", "Error: Switch unknown, /Q\nCOPY/Q,a,b\n"},
           Case{"TYPE/A a", "Error: Switch unknown, /A\nTYPE/A,a\n"},
           Case{"CREATE/DIR/LINK a b", "Error: Conflicting switches\nCREATE/DIR/LINK,a,b\n"},
           Case{"CREATE/LINK a", "Error: Wrong number of arguments\nCREATE/LINK,a\n"},
           Case{"REN a", "Error: Wrong number of arguments\nREN,a\n"},
           Case{"COPY a", "Error: Wrong number of arguments\nCOPY,a\n"},
           Case{"DEL", "Error: Command requires argument(s)\nDEL\n"},
           Case{"dir nowhere", "Error: File does not exist, File nowhere\ndir,nowhere\n"},
           Case{"dir f:x", "Error: Non-directory argument in pathname, File f:x\ndir,f:x\n"},
           Case{"type missing", "Warning: File does not exists, File missing\n"},
           Case{"copy/a new old", "Warning: File does not exist, File new\n"},
           Case{"copy f old", "Warning: Filename already exists, File f\n"},
           Case{"copy ^ f", "Error: Illegal file type, File ^\n"},
           Case{"rename missing x", "Warning: File does not exist, File missing\n"},
           Case{"rename f f", "Warning : Filename already exists, File f\n"},
           Case{"create f", "Warning: Filename already exists, File f\n"},
       }) {
    SCOPED_TRACE(c.line);
    // Written afresh for each case, because several lines name f as target or source and none may
    // change it.
    put("f", "kept");
    EXPECT_EQ(type(std::string(c.line) + "\nbye\n"), std::string(") ") + c.says + ") ");
    EXPECT_EQ(get("f"), "kept");
  }
}

TEST_F(CommandLineEmulator, CopyAppendsReplacesAndVerifies) {
  put("one", "1");
  put("two", "22");
  // The target comes first, then its sources. A missing source is warned about and the rest still
  // copied. /D wants an existing target: the first copy/d only warns and makes nothing, which is
  // why the plain copy to rep after it succeeds.
  EXPECT_EQ(type("copy/v out one,gone,two\ncopy/a out one\ncopy/d/v rep two\ncopy rep two\n"
                 "create rep\ncopy/d rep one\nbye\n"),
            ") one\nWarning: File does not exist, File gone\ntwo\n) ) "
            "Warning: File does not exist, File rep\n) ) Warning: Filename already exists, File rep\n"
            ") ) ");
  // "1" and "22" from the first copy, then "1" appended by /A.
  EXPECT_EQ(get("out"), "1221");
  EXPECT_EQ(get("rep"), "1");
}

TEST_F(CommandLineEmulator, DeleteTemplatesTakeEveryMatchBlanksIncluded) {
  for (const char* n : {"a.tmp", "with blank.tmp", "z.tmp", "keep.txt"}) put(n, "x");
  fs::create_directories(dir_.path / "sub.tmp" / "deep");
  put("sub.tmp/deep/f", "x");
  // The template also takes the directory sub.tmp with all it holds. The names are expected in
  // sorted order, not in the order they were made.
  EXPECT_EQ(type("DELETE/V +.tmp\nbye\n"),
            ") deleted a.tmp\ndeleted sub.tmp\ndeleted with blank.tmp\ndeleted z.tmp\n) ");
  EXPECT_FALSE(has("a.tmp"));
  EXPECT_FALSE(has("with blank.tmp"));
  EXPECT_FALSE(has("z.tmp"));
  EXPECT_FALSE(has("sub.tmp"));
  EXPECT_TRUE(has("keep.txt"));
  // With /C only a yes deletes.
  put("p1", "x");
  put("p2", "x");
  // The answers are read from the same input as the commands: "n" belongs to p1 and "yes" to p2,
  // and only then is "bye" a command.
  EXPECT_EQ(type("del/c p*\nn\nyes\nbye\n"), ") p1? File not deleted p1\np2? ) ");
  EXPECT_TRUE(has("p1"));
  EXPECT_FALSE(has("p2"));
  EXPECT_EQ(type("del none\nbye\n"), ") Warning: File does not exist, File none\n) ");
}

TEST_F(CommandLineEmulator, DirectoryTakesTheOldHostsPathNames) {
  fs::create_directories(dir_.path / "src");
  fs::create_directories(dir_.path / "work");
  const std::string here = dir_.path.string();
  std::string aos = here;
  for (char& ch : aos)
    if (ch == '/') ch = ':';
  // "^" is the parent directory and ":" the separator. From work, "^:src" leads to the sibling
  // src, and the next "^" back to the scratch directory; a bare dir prints where it stands.
  EXPECT_EQ(type("dir ^:src\ndir\ndir ^\ndir\nbye\n", dir_.path / "work"),
            ") ) " + aos + ":src\n) ) " + aos + "\n) ");
}

TEST_F(CommandLineEmulator, RenameLinkAndCreate) {
  fs::create_directories(dir_.path / "olddir" / "in");
  put("target", "contents");
  // The first four commands are silent, so five prompts stand in a row before the output of type,
  // which puts a line break before and after the contents.
  EXPECT_EQ(type("rename olddir newdir\ncreate/link alias target\ncreate/dir made\ncreate empty\n"
                 "type alias\nbye\n"),
            ") ) ) ) ) \ncontents\n) ");
  EXPECT_FALSE(has("olddir"));
  EXPECT_TRUE(fs::is_directory(dir_.path / "newdir" / "in"));
  EXPECT_EQ(get("target"), "contents");
  // Two names for one file: the link is a hard one, since a symbolic link would leave the count at
  // 1.
  EXPECT_EQ(fs::hard_link_count(dir_.file("target")), 2u);
  EXPECT_TRUE(fs::is_directory(dir_.path / "made"));
  EXPECT_TRUE(has("empty"));
  EXPECT_EQ(fs::file_size(dir_.file("empty")), 0u);
}

TEST_F(CommandLineEmulator, MoveCopiesTreesIntoTheTargetAndKeepsTheSources) {
  fs::create_directories(dir_.path / "tree" / "sub");
  fs::create_directories(dir_.path / "to");
  put("tree/sub/f", "deep");
  put("top", "top");
  put("to/top", "old");
  // The target directory comes first. Without /D the existing to/top is refused while the tree is
  // still copied; with /D the old file is deleted and replaced.
  EXPECT_EQ(type("move/v to tree top\nmove/d/v to top\nmove to nothing+\nmove none top\nbye\n"),
            ") to:tree:sub:f\nWarning: Filename already exists, File to:top\n"
            ") deleted to:top\nto:top\n"
            ") Warning: No files match template, nothing+\n"
            ") Warning: Directory does not exist, File none\n) ");
  EXPECT_EQ(get("to/tree/sub/f"), "deep");
  EXPECT_EQ(get("to/top"), "top");
  // The source is still there after the move, so move acts as a copy.
  EXPECT_EQ(get("tree/sub/f"), "deep");
}

TEST_F(CommandLineEmulator, InterruptReturnsToThePrompt) {
  // The test holds the write end open, so the emulator waits at its prompt instead of meeting the
  // end of its input.
  int in[2];
  ASSERT_EQ(::pipe(in), 0);
  const std::string out = dir_.file("out");
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::close(in[1]);
    int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 1);
    ::execl(QRTCLI500_PATH, QRTCLI500_PATH, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in[0]);
  // Polls the output file until it holds that many prompts, for at most 500 waits of 10 ms, about
  // 5 seconds. Running out of time is not reported here; the checks at the end show it.
  auto wait_for = [&](std::size_t prompts) {
    for (int i = 0; i < 500; ++i) {
      std::string s = read_file(out);
      std::size_t n = 0;
      for (std::size_t at = s.find(") "); at != std::string::npos; at = s.find(") ", at + 1)) ++n;
      if (n >= prompts) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  };
  // A signal sent before the first prompt could arrive before the handler is set and end the
  // process.
  wait_for(1);
  ::kill(pid, SIGINT);
  // The second signal must wait for this prompt, as two pending SIGINTs merge into one.
  wait_for(2);
  ::kill(pid, SIGINT);  // the handler stays in place
  wait_for(3);
  ASSERT_EQ(::write(in[1], "bye\n", 4), 4);
  ::close(in[1]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Fails if SIGINT killed the process instead of returning it to the prompt.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string s = read_file(out);
  EXPECT_NE(s.find(") \nError: Console interrupt\n) \nError: Console interrupt\n) "), std::string::npos)
      << s;
}

TEST_F(CommandLineEmulator, HelpListsTheCommands) {
  const std::string s = type("?\nbye\n");
  EXPECT_EQ(s.rfind(") \n\nCommands        / Switches          currently supported:\n", 0), 0u) << s;
  // The capitals show the least form of a command: COPy needs "cop", in line with "co" going to
  // the shell.
  EXPECT_NE(s.find("COPy            / A / B / D / V\nCReate          / DIR / LINK\n"), std::string::npos);
  EXPECT_NE(s.find("TYpe\n\n\n) "), std::string::npos);
}

}  // namespace
