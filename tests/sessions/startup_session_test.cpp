// Sessions of the job's start and end: the banner and prompt, the ends of a
// job, the consolidated log and the fatal start-up conditions.
#include "base/error_numbers.h"
#include "support/message_texts.h"
#include "support/pty_session.h"
#include "support/scratch_files.h"
#include "support/screen_model.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using qrt_test::PtySession;
using qrt_test::ScreenModel;
using qrt_test::SessionOptions;

namespace {

const char* const kVersion = "Quorten Business Language Rev 5.30.00";

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream s(text);
  for (std::string l; std::getline(s, l);) out.push_back(l);
  return out;
}

SessionOptions with_env(std::vector<std::pair<std::string, std::string>> env) {
  SessionOptions o;
  o.env = std::move(env);
  return o;
}

// Runs qrt500 in a scratch copy of the demo with standard input and output
// both pipes; returns everything it wrote and its exit status.
struct PipedRun {
  std::string out;
  int status = -1;
};
PipedRun run_piped(const std::string& input) {
  qrt_test::TempDir scratch;
  const fs::path& dir = scratch.path;
  fs::copy(QRT_DEMO_DIR, dir, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  int in[2], out[2];
  EXPECT_EQ(pipe(in), 0);
  EXPECT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_addclose(&fa, in[1]);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, out[1], 2);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  std::string envbbenv = "BBENV=" + (dir / "qrt.env").string();
  std::string home = "HOME=" + dir.string();
  std::vector<char*> envp = {const_cast<char*>("PATH=/usr/bin:/bin"), home.data(),
                             const_cast<char*>("TZ=UTC"), envbbenv.data(), nullptr};
  std::string prog = (dir / "qrt500").string();
  char* argv[] = {prog.data(), nullptr};
  std::string cwd = fs::current_path();
  fs::current_path(dir);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, prog.c_str(), &fa, nullptr, argv, envp.data());
  fs::current_path(cwd);
  posix_spawn_file_actions_destroy(&fa);
  close(in[0]);
  close(out[1]);
  PipedRun r;
  if (rc != 0) {
    close(in[1]);
    close(out[0]);
    return r;
  }
  // Small inputs fit the pipe, so the whole input goes in before reading.
  EXPECT_EQ(write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  close(in[1]);
  char buf[4096];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) r.out.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return r;
}

TEST(StartupSession, BannerAndPromptOnTheTerminal) {
  PtySession s;
  ASSERT_TRUE(s.start()) << s.error();
  ASSERT_TRUE(s.wait_for("Help")) << s.raw();
  ASSERT_TRUE(s.wait_prompt()) << s.raw();
  ScreenModel screen;
  screen.feed(s.raw());
  EXPECT_EQ(screen.row(0), "");
  EXPECT_EQ(screen.row(1), "");
  EXPECT_EQ(screen.row(2), std::string(13, ' ') + kVersion);
  EXPECT_EQ(screen.row(5), std::string(18, ' ') + "Enter  ?  for On-line Help");
  EXPECT_EQ(screen.row(6), "");
  EXPECT_EQ(screen.row(7), "*");
  EXPECT_EQ(screen.cursor_row(), 7);
  EXPECT_EQ(screen.cursor_col(), 2);
  // The notice line is 64 columns wide and the pointer line follows it.
  auto folded = lines_of(s.folded());
  ASSERT_GE(folded.size(), 6u);
  EXPECT_EQ(folded[3].size(), 64u);
  EXPECT_FALSE(folded[4].empty());
  s.signal(SIGTERM);
  EXPECT_EQ(s.wait_exit(), 0);
}

TEST(StartupSession, PipedJobShowsTheBannerAndEndsAtEndOfInput) {
  PipedRun r = run_piped("");
  EXPECT_EQ(r.status, 0);
  std::string expect_start = "\n\n" + std::string(13, ' ') + kVersion + " \n";
  EXPECT_EQ(r.out.substr(0, expect_start.size()), expect_start);
  std::string help = std::string(18, ' ') + "Enter  ?  for On-line Help \n\n* ";
  EXPECT_NE(r.out.find(help), std::string::npos) << r.out;
  const std::string end = "\n\nTerminating.\n";
  ASSERT_GE(r.out.size(), end.size());
  EXPECT_EQ(r.out.substr(r.out.size() - end.size()), end) << r.out;
  EXPECT_EQ(r.out.find('\r'), std::string::npos);
}

// Piped input cannot edit what a listing or a syntax error offers at the
// prompt: each line read is the line as it came.
TEST(StartupSession, PipedLinesAreTakenAsTheyComeAfterAListingOrABadLine) {
  PipedRun r = run_piped("10 PRINT 1\nLIST\nRUN\nPRINT 1+\nPRINT 2\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("* LIST\n00010 PRINT 1\n* RUN\n 1 \n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("* PRINT 2\n 2 \n"), std::string::npos) << r.out;
}

TEST(StartupSession, InterruptKeyAtThePromptComesBackToIt) {
  PtySession s;
  ASSERT_TRUE(s.start()) << s.error();
  ASSERT_TRUE(s.wait_for("Help"));
  ASSERT_TRUE(s.wait_prompt());
  s.type("\x03");  // the demo terminal's interrupt key
  ASSERT_TRUE(s.wait_prompt()) << s.raw();
  s.type_line("GOTO");
  ASSERT_TRUE(s.wait_for("ERROR 13 - ")) << s.raw();
  s.signal(SIGTERM);
  EXPECT_EQ(s.wait_exit(), 0);
}

TEST(StartupSession, InterruptKeyInRedirectedInputReturnsToThePrompt) {
  SessionOptions o;
  o.redirect_input = true;
  o.input_bytes = "\x03";
  PtySession s(o);
  ASSERT_TRUE(s.start()) << s.error();
  EXPECT_EQ(s.wait_exit(), 0);
  // Standard input is a file, the screen is the terminal.
  ScreenModel screen;
  screen.feed(s.raw());
  EXPECT_EQ(screen.row(2), std::string(13, ' ') + kVersion);
  EXPECT_EQ(screen.row(5), std::string(18, ' ') + "Enter  ?  for On-line Help");
  EXPECT_EQ(screen.row(7), "*");
  std::string out = s.folded();
  std::size_t first = out.find("\n* ");
  ASSERT_NE(first, std::string::npos) << out;
  EXPECT_NE(out.find("* ", first + 3), std::string::npos) << out;
  // The screen manager's finish (the demo terminal's cursor-on) comes last.
  const std::string end = "\n\nTerminating.\n\x1b[?25h";
  ASSERT_GE(out.size(), end.size());
  EXPECT_EQ(out.substr(out.size() - end.size()), end) << out;
}

TEST(StartupSession, SigtermAtThePromptRestoresTheTerminal) {
  PtySession s;
  ASSERT_TRUE(s.start()) << s.error();
  ASSERT_TRUE(s.wait_for("Help"));
  ASSERT_TRUE(s.wait_prompt());
  s.signal(SIGTERM);
  EXPECT_EQ(s.wait_exit(), 0);
  EXPECT_NE(s.folded().find("\n\nTerminating.\n"), std::string::npos) << s.raw();
  struct termios now = s.slave_modes();
  const struct termios& before = s.initial_modes();
  EXPECT_EQ(now.c_lflag, before.c_lflag);
  EXPECT_EQ(now.c_iflag, before.c_iflag);
  EXPECT_EQ(now.c_oflag, before.c_oflag);
  EXPECT_EQ(now.c_cc[VINTR], before.c_cc[VINTR]);
}

TEST(StartupSession, PromptSettingWithUnderscores) {
  PtySession s(with_env({{"BBPROMPT", "_OK_"}}));
  ASSERT_TRUE(s.start()) << s.error();
  ASSERT_TRUE(s.wait_for("Help"));
  ASSERT_TRUE(s.wait_for("\n OK ")) << s.raw();
  s.signal(SIGTERM);
  EXPECT_EQ(s.wait_exit(), 0);
}

TEST(StartupSession, ConfigurationWarningsPauseBeforeTheBanner) {
  PtySession s(with_env({{"BBTMP", "/no/such/tmp"}}));
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(s.start()) << s.error();
  ASSERT_TRUE(s.wait_for("WARNING: BBTMP contains invalid directory/file /no/such/tmp\n")) << s.raw();
  ASSERT_TRUE(s.wait_for("Help")) << s.raw();
  // The warnings stay readable for their pause before start-up goes on.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(2900));
  ASSERT_TRUE(s.wait_prompt());
  s.signal(SIGTERM);
  EXPECT_EQ(s.wait_exit(), 0);
}

// Settings that start-up reads for the layers that use them: a bad program
// library warns and pauses before the banner; the lister escapes the
// characters of BBSLITLIST and, with BBFVAL off, lists F_VAL without "F_".
TEST(StartupSession, StartUpReadsTheLibraryAndListerSettings) {
  qrt_test::TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  const std::string bad = (dir.path / "bad.lib").string();
  std::ofstream(bad, std::ios::binary) << std::string("\0\1\0\0", 4);
  PtySession s(with_env({{"BBLIB", bad}, {"BBSLITLIST", "65"}, {"BBFVAL", "N"}}));
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(s.start()) << s.error();
  ASSERT_TRUE(s.wait_for("WARNING - BBLIB set up incorrectly!")) << s.raw();
  ASSERT_TRUE(s.wait_for("Help")) << s.raw();
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1900));
  for (const char* line : {"10 X=F_VAL(A$,V)", "20 PRINT \"ABC\"", "LIST"}) {
    ASSERT_TRUE(s.wait_prompt()) << s.raw();
    s.type_line(line);
  }
  ASSERT_TRUE(s.wait_for("LIST\n00010 LET X=VAL(A$,V)\n00020 PRINT \"<65>BC\"\n")) << s.folded();
  ASSERT_TRUE(s.wait_prompt()) << s.raw();
  s.signal(SIGTERM);
  EXPECT_EQ(s.wait_exit(), 0);
}

TEST(StartupSession, ProgramArgumentSuppressesTheBanner) {
  struct Case {
    std::vector<std::string> args;
    bool banner;
  // -g starts the graphical client's exchange first: gui_client_session_test.
  } cases[] = {{{"someprog"}, false}, {{"-s"}, true}};
  for (const auto& c : cases) {
    SessionOptions o;
    o.args = c.args;
    PtySession s(o);
    ASSERT_TRUE(s.start()) << s.error();
    ASSERT_TRUE(s.wait_prompt()) << s.raw();
    EXPECT_EQ(s.raw().find(kVersion) != std::string::npos, c.banner) << c.args[0] << s.raw();
    s.signal(SIGTERM);
    EXPECT_EQ(s.wait_exit(), 0);
  }
}

// A program named on the command line is found through the program search
// and run at once; when it ends, or when it cannot be found, the job goes on
// at its prompt (or ends there, with BBBYE).
TEST(StartupSession, ProgramArgumentIsRunThroughTheSearchPath) {
  qrt_test::TempDir progs;
  ASSERT_FALSE(progs.path.empty());
  const std::pair<std::string, std::string> search = {"BBPROGS", progs.path.string()};
  {
    PtySession s(with_env({search}));
    ASSERT_TRUE(s.start()) << s.error();
    ASSERT_TRUE(s.wait_prompt()) << s.raw();
    for (const char* line : {"10 PRINT \"HELLO\"", "20 END", "SAVE \"hello\""}) {
      s.type_line(line);
      ASSERT_TRUE(s.wait_prompt()) << s.raw();
    }
    s.signal(SIGTERM);
    EXPECT_EQ(s.wait_exit(), 0);
  }
  struct Case {
    const char* name;
    std::string shown;
    bool bye;
  } cases[] = {{"HELLO", "HELLO\n", false},
               {"hello", "HELLO\n", true},
               {"nosuch", qrt_test::message_text(kErrFileNotFound) + "\n", false}};
  for (const Case& c : cases) {
    SessionOptions o = with_env({search});
    if (c.bye) o.env.push_back({"BBBYE", "Y"});
    o.args = {c.name};
    PtySession s(o);
    ASSERT_TRUE(s.start()) << s.error();
    ASSERT_TRUE(s.wait_for(c.shown)) << c.name << "\n" << s.raw();
    if (c.bye) {
      EXPECT_EQ(s.wait_exit(), 0);
      EXPECT_EQ(s.folded().find("* "), std::string::npos) << s.folded();
      continue;
    }
    ASSERT_TRUE(s.wait_prompt()) << s.raw();
    s.type_line("PRINT 7");
    ASSERT_TRUE(s.wait_for(" 7 \n")) << s.raw();
    s.signal(SIGTERM);
    EXPECT_EQ(s.wait_exit(), 0);
  }
}

TEST(StartupSession, YearOffsetAsksBeforeGoingOn) {
  for (const char* answer : {"x", "n"}) {
    PtySession s(with_env({{"BBYROFFSET", "3"}}));
    ASSERT_TRUE(s.start()) << s.error();
    ASSERT_TRUE(s.wait_for("3 years. Do You wish to continue (Y/N)? ")) << s.raw();
    s.type(answer);
    if (answer[0] == 'n') {
      EXPECT_EQ(s.wait_exit(), 0);
      EXPECT_EQ(s.raw().find(kVersion), std::string::npos);
    } else {
      // Any other key is ignored; Y goes on to the banner.
      s.type("Y");
      ASSERT_TRUE(s.wait_for("Help")) << s.raw();
      ASSERT_TRUE(s.wait_prompt());
      s.signal(SIGTERM);
      EXPECT_EQ(s.wait_exit(), 0);
    }
  }
}

TEST(StartupSession, ConsolidatedLogMarksBothEnds) {
  SessionOptions o;
  o.redirect_input = true;
  o.env = {{"BBCONSOLIDATEDLOG", "./clog"}};
  PtySession s(o);
  ASSERT_TRUE(s.start()) << s.error();
  ASSERT_EQ(s.wait_exit(), 0);
  auto lines = lines_of(read_file(s.dir() / "clog"));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "  PID");
  char pid[16];
  std::snprintf(pid, sizeof pid, "%6d", static_cast<int>(s.pid()));
  EXPECT_EQ(lines[1].rfind(std::string(pid) + ": Q/RT starting up at ", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2].rfind(std::string(pid) + ": Q/RT shutting down at ", 0), 0u) << lines[2];
  // The time text is the platform's 24 characters before its newline.
  EXPECT_EQ(lines[1].size(), std::string(pid).size() + 22 + 24);
}

TEST(StartupSession, ConsolidatedLogNameOf256CharactersIsIgnored) {
  for (std::size_t len : {255u, 256u}) {
    // "./" steps and an extra "/" make a long name for a short path.
    std::string name;
    while (name.size() + 2 + 4 <= len) name += "./";
    while (name.size() + 4 < len) name += "/";
    name += "clog";
    ASSERT_EQ(name.size(), len);
    SessionOptions o;
    o.redirect_input = true;
    o.env = {{"BBCONSOLIDATEDLOG", name}};
    PtySession s(o);
    ASSERT_TRUE(s.start()) << s.error();
    ASSERT_EQ(s.wait_exit(), 0);
    EXPECT_EQ(fs::exists(s.dir() / "clog"), len < 256) << len;
  }
}

TEST(StartupSession, FatalStartUpConditions) {
  // A terminal definition with a line of 160 characters after one line, and
  // printer definitions with a 21st code line for one type.
  qrt_test::TempDir defs;
  std::ofstream(defs.file("long.tdf")) << "rem\n" << std::string(160, 'x') << "\n";
  std::ofstream pdf(defs.file("codes.pdf"));
  pdf << "type 1\n";
  for (int n = 100; n <= 120; ++n) pdf << "@(-" << (n == 120 ? 100 : n) << ") 1b\n";
  pdf.close();
  struct Case {
    std::vector<std::pair<std::string, std::string>> env;
    int code;
    const char* shown;
  } cases[] = {
      {{{"BBLARGEFILES", "Y"}, {"BBPRECISION", "6"}}, 9865, "Large files need BBPRECISION 8"},
      {{{"BBMEMPOOL", "1000"}}, 14, "Serious memory fault. Increase BBMEMPOOL ( Required min = 104448 )"},
      {{{"BBTERM", "./missing.tdf"}}, 9131, "\nvdu failed -1\n"},
      {{{"BBROOT", "./missing-root"}}, 9160, nullptr},
      {{{"QRT_TEST_ARGS", "-T2"}}, 9181, nullptr},
      {{{"BBPDF", "./no-such.pdf"}}, 9087, nullptr},
      {{{"BBTERM", defs.file("long.tdf")}}, 9131, "\nvdu failed 1\n"},
      {{{"BBPDF", defs.file("codes.pdf")}}, 9087, "\nBBPDF failed 22\n"},
      // No installation under keys no test makes (8999, 10999, 12999).
      {{{"BBSHARE", ""}, {"BBSHMKEY", "999"}, {"BBMAXMULTISHM", "1000"}}, 9125, nullptr},
      {{{"BBSHMKEY", "101"}}, 9877, nullptr},
  };
  for (const auto& c : cases) {
    SessionOptions o;
    o.redirect_input = true;
    o.env = c.env;
    if (c.env[0].first == "QRT_TEST_ARGS") o.args = {c.env[0].second};
    PtySession s(o);
    ASSERT_TRUE(s.start()) << s.error();
    EXPECT_EQ(s.wait_exit(), 1) << c.code;
    std::string out = s.folded();
    // Start-up ends before NEW has named the program.
    EXPECT_NE(out.find("Fatal Termination Condition in program .\n"), std::string::npos) << out;
    if (c.shown) {
      EXPECT_NE(out.find(c.shown), std::string::npos) << out;
    }
    EXPECT_EQ(out.find("Terminating."), std::string::npos) << out;
    fs::path report = s.dir() / ("ABORT." + std::to_string(s.pid()));
    ASSERT_TRUE(fs::exists(report)) << c.code;
    EXPECT_NE(read_file(report).find(std::to_string(c.code)), std::string::npos) << read_file(report);
  }
}

}  // namespace

namespace {

// A terminal definition whose keys have 11 different first bytes: the job
// shows the text of 9179, comes up with the definition in force as a switch
// to it with STMA 10,98 leaves it (its keys mapped), and ends with BYE.
TEST(StartupSession, ElevenKeyLeadBytesAreShownAndTheJobComesUpWithTheDefinition) {
  std::string pairs;
  for (int i = 0; i < 11; ++i) {
    char pair[64];
    std::snprintf(pair, sizeof pair, "kbf %02x,41\nkbt %02x\n", 0x80 + i, 'a' + i);
    pairs += pair;
  }
  const std::string tdf = qrt_test::read_file(QRT_DEMO_DIR "/ansi.tdf") + pairs;
  const std::string shown = qrt_test::message_text(kErrTooManyLeadBytes);
  ASSERT_FALSE(shown.empty());
  for (bool at_start : {true, false}) {
    SessionOptions o;
    o.before_start = [&](const fs::path& dir) { std::ofstream(dir / "keys.tdf") << tdf; };
    if (at_start) o.env = {{"BBTERM", "{dir}/keys.tdf"}};
    PtySession s(o);
    ASSERT_TRUE(s.start()) << s.error();
    if (at_start) {
      ASSERT_TRUE(s.wait_for(shown)) << s.folded();
    }
    ASSERT_TRUE(s.wait_for("Help") && s.wait_prompt()) << s.folded();
    if (!at_start) {
      s.type_line("STMA 10,98,\"keys.tdf\"");
      ASSERT_TRUE(s.wait_for(shown) && s.wait_prompt()) << s.folded();
    }
    // The first and the eleventh key, each a lead byte and "A".
    s.type("PRINT \"\x80" "A\x8a" "A\"\r");
    EXPECT_TRUE(s.wait_for("\nak\n")) << at_start << "\n" << s.folded();
    ASSERT_TRUE(s.wait_prompt()) << s.folded();
    s.type_line("BYE");
    EXPECT_EQ(s.wait_exit(), 0) << at_start;
  }
}

// Each reader of what a job reads at its start, given a bad file: the
// job ends with its Part's fatal report (status 1, the report file), or
// says what was wrong where the reader says it and comes up; never an
// exception that nothing takes.
TEST(StartupSession, EachStartUpReaderTakesABadFile) {
  std::string garbage;
  for (int i = 0; i < 2000; ++i) garbage += static_cast<char>((i * 151 + 7) % 256);
  std::string long_keys;
  for (int i = 0; i < 10; ++i) {
    long_keys += "kbf 1b";
    for (int b = 0; b < 49; ++b) long_keys += ",4" + std::to_string(i);
    long_keys += "\nkbt 41";
    for (int b = 0; b < 49; ++b) long_keys += ",42";
    long_keys += "\n";
  }
  std::string many_keys;
  for (int i = 0; i < 101; ++i) many_keys += "kbf 1b," + std::to_string(10 + i % 90) + "\nkbt 41\n";
  std::uint8_t short_index[] = {0x04, 0xd2, 0x01, 0x00, 'p', 'r', 'o', 'g'};
  const std::string message_missing = "Error 13. QRT error msg files not set up";
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::pair<std::string, std::string>> env;
    int fatal;           // 0: the job comes up
    std::string shown;   // what it says
  } cases[] = {
      {"terminal definition: an unknown keyword", {{"bad.tdf", "rem\nnosuch 1b\n"}},
       {{"BBTERM", "{dir}/bad.tdf"}}, 9131, "\nvdu failed 2\n"},
      {"terminal definition: a screen of no rows", {{"bad.tdf", "nrow 00\nncol 50\n"}},
       {{"BBTERM", "{dir}/bad.tdf"}}, 9131, "\nvdu failed 1\n"},
      {"terminal definition: a directory", {}, {{"BBTERM", "{dir}/lib"}}, 9131, "\nvdu failed 0\n"},
      {"terminal definition: bytes of no text", {{"bad.tdf", garbage}}, {{"BBTERM", "{dir}/bad.tdf"}}, 9131,
       "\nvdu failed "},
      {"key map: a 101st key", {{"bad.tdf", many_keys}}, {{"BBTERM", "{dir}/bad.tdf"}}, 9085, ""},
      {"key map: more keys than its store holds", {{"bad.tdf", long_keys}}, {{"BBTERM", "{dir}/bad.tdf"}},
       9085, ""},
      {"message files: a short BASIC.ER, a qrterm of no text",
       {{"BASIC.ER", garbage.substr(0, 100)}, {"qrterm", garbage + "\n" + std::string(600, '9') + "\n"}},
       {}, 0, message_missing},
      {"message files in the fatal report", {{"bad.tdf", "nosuch 1b\n"}, {"qrterm", garbage}},
       {{"BBTERM", "{dir}/bad.tdf"}}, 9131, "Error 9131. QRT error msg files not set up"},
      {"configuration file", {{"bad.env", "=\nBBNOVALUE\nBB" + std::string(300, 'x') + "=1\n" + garbage + "\n"}},
       {{"BBENV", "{dir}/bad.env"}}, 0, "WARNING: BBENV contains an illegal environment variable at line "},
      {"program library: an index past the file's end",
       {{"bad.lib", std::string(reinterpret_cast<const char*>(short_index), sizeof short_index)}},
       {{"BBLIB", "{dir}/bad.lib"}}, 0, ""},
      {"printer definition: a code line before a type", {{"bad.pdf", "rem\n@(-100) 1b\ntype 1\n"}},
       {{"BBPDF", "{dir}/bad.pdf"}}, 9087, "\nBBPDF failed 2\n"},
      {"printer definition: a directory", {}, {{"BBPDF", "{dir}/lib"}}, 9087, "\nBBPDF failed -1\n"},
      {"console map: a pair without its comma", {{"bad.map", "CON\n23 a3\n/\n"}},
       {{"BBMAPFILE", "{dir}/bad.map"}, {"BBCONMAP", "CON"}}, 0, "\n#\n"},
  };
  for (const Case& c : cases) {
    SessionOptions o;
    o.redirect_input = true;
    o.input_bytes = "GOTO\nPRINT \"#\"\nPRINT 12345\nBYE\n";
    o.env = c.env;
    o.before_start = [&](const fs::path& dir) {
      for (const auto& [name, bytes] : c.files) {
        std::string content = bytes;
        // A configuration file keeps the installation's own settings.
        if (name == "bad.env") content = qrt_test::read_file(dir / "qrt.env") + content;
        std::ofstream(dir / name, std::ios::binary) << content;
      }
    };
    PtySession s(o);
    ASSERT_TRUE(s.start()) << s.error();
    const int status = s.wait_exit();
    const std::string out = s.folded();
    EXPECT_EQ(out.find("terminate called"), std::string::npos) << c.name << "\n" << out;
    if (!c.shown.empty()) {
      EXPECT_NE(out.find(c.shown), std::string::npos) << c.name << "\n" << out;
    }
    if (c.fatal == 0) {
      EXPECT_EQ(status, 0) << c.name << "\n" << out;
      EXPECT_NE(out.find(" 12345 \n"), std::string::npos) << c.name << "\n" << out;
      continue;
    }
    EXPECT_EQ(status, 1) << c.name << "\n" << out;
    EXPECT_NE(out.find("Fatal Termination Condition in program .\n"), std::string::npos) << c.name << "\n" << out;
    const fs::path report = s.dir() / ("ABORT." + std::to_string(s.pid()));
    EXPECT_NE(read_file(report).find("Q/RT Code = " + std::to_string(c.fatal)), std::string::npos)
        << c.name << "\n" << read_file(report);
  }
}

}  // namespace
