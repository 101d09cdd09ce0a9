// EDIT at the prompt of a real job, with a shell script for the host
// editor: the program goes out as source text and comes back when the
// editor changed it; named files go to the editor as one word each.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/installation_jobs.h"
#include "support/installation_tables.h"
#include "support/prompt_job.h"
#include "support/pty_session.h"
#include "support/scratch_files.h"

namespace {

namespace fs = std::filesystem;
using Job = qrt_test::PromptJob;

constexpr const char* kCallError = "Error in a called routine";

// An editor that logs its arguments, the first file's mode and path, then
// runs action on the file ($1).
std::string make_editor(const qrt_test::TempDir& dir, const std::string& action) {
  const std::string path = dir.file("editor.sh");
  const std::string log = dir.file("log");
  std::ofstream(path) << "#!/bin/sh\n"
                      << "echo \"argc=$#\" >> '" << log << "'\n"
                      << "for a in \"$@\"; do echo \"arg=$a\" >> '" << log << "'; done\n"
                      << "stat -c 'mode=%a' \"$1\" >> '" << log << "' 2>/dev/null\n"
                      << action << "\n";
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

// The path the editor was given (its first argument).
std::string edited_path(const std::string& log) {
  const std::size_t at = log.find("arg=");
  if (at == std::string::npos) return "";
  return log.substr(at + 4, log.find('\n', at) - at - 4);
}

TEST(EditSession, ChangedProgramIsEnteredAgainThroughAPrivateFileThatGoes) {
  qrt_test::TempDir dir;
  const std::string editor = make_editor(dir, "echo '20 PRINT 2' >> \"$1\"");
  Job j({{"BBEDIT", editor}, {"BBTMP", dir.path.string()}});
  ASSERT_TRUE(j.ok()) << j.raw();
  j.type("10 PRINT 1");
  j.type("EDIT");
  const std::string log = qrt_test::read_file(dir.file("log"));
  EXPECT_NE(log.find("argc=1\n"), std::string::npos) << log;
  EXPECT_NE(log.find("mode=600\n"), std::string::npos) << log;
  const std::string path = edited_path(log);
  EXPECT_EQ(path.rfind(dir.path.string(), 0), 0u) << log;
  EXPECT_FALSE(fs::exists(path)) << path;
  const std::string listed = j.type("LIST");
  EXPECT_NE(listed.find("10 PRINT 1"), std::string::npos) << listed;
  EXPECT_NE(listed.find("20 PRINT 2"), std::string::npos) << listed;
}

TEST(EditSession, EmptyProgramTakesTheLinesSavedInTheEditor) {
  qrt_test::TempDir dir;
  const std::string editor = make_editor(dir, "echo '20 PRINT 2' >> \"$1\"");
  Job j({{"BBEDIT", editor}, {"BBTMP", dir.path.string()}});
  ASSERT_TRUE(j.ok()) << j.raw();
  j.type("EDIT");
  EXPECT_NE(j.type("RUN").find("2"), std::string::npos) << j.raw();
}

TEST(EditSession, UnchangedFileKeepsTheProgramAndItsVariables) {
  qrt_test::TempDir dir;
  const std::string editor = make_editor(dir, "true");
  Job j({{"BBEDIT", editor}, {"BBTMP", dir.path.string()}});
  ASSERT_TRUE(j.ok()) << j.raw();
  j.type("10 X=5");
  j.type("RUN");
  j.type("EDIT");
  EXPECT_NE(qrt_test::read_file(dir.file("log")).find("argc=1"), std::string::npos);
  EXPECT_NE(j.type("PRINT X").find("5"), std::string::npos) << j.raw();
  EXPECT_NE(j.type("LIST").find("00010 LET X=5"), std::string::npos) << j.raw();
}

TEST(EditSession, EveryArgumentIsOneWordForTheEditor) {
  qrt_test::TempDir dir;
  const std::string editor = make_editor(dir, "true");
  Job j({{"BBEDIT", editor}, {"BBTMP", dir.path.string()}});
  ASSERT_TRUE(j.ok()) << j.raw();
  const std::string marker = dir.file("x");
  j.type("10 PRINT 1");
  j.type("EDIT \"a b\",\"c; touch " + marker + "\"");
  const std::string log = qrt_test::read_file(dir.file("log"));
  EXPECT_NE(log.find("argc=2\narg=a b\narg=c; touch " + marker + "\n"), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(marker));
  // Named files leave the program alone.
  EXPECT_NE(j.type("LIST").find("10 PRINT 1"), std::string::npos) << j.raw();
}

// Without BBEDIT the editor is vi, found by the job's PATH.
TEST(EditSession, WithoutBbeditViIsRun) {
  qrt_test::TempDir dir;
  fs::create_directory(dir.path / "bin");
  fs::rename(make_editor(dir, "true"), dir.path / "bin" / "vi");
  Job j({{"PATH", dir.file("bin") + ":/usr/bin:/bin"}, {"BBTMP", dir.path.string()}});
  ASSERT_TRUE(j.ok()) << j.raw();
  j.type("EDIT \"notes\"");
  EXPECT_NE(qrt_test::read_file(dir.file("log")).find("argc=1\narg=notes\n"), std::string::npos) << j.raw();
}

TEST(EditSession, ElevenArgumentsAreRefused) {
  qrt_test::TempDir dir;
  const std::string editor = make_editor(dir, "true");
  Job j({{"BBEDIT", editor}});
  ASSERT_TRUE(j.ok()) << j.raw();
  EXPECT_NE(j.type("EDIT \"1\",\"2\",\"3\",\"4\",\"5\",\"6\",\"7\",\"8\",\"9\",\"10\",\"11\"").find(kCallError),
            std::string::npos)
      << j.raw();
  EXPECT_FALSE(fs::exists(dir.file("log")));
}

TEST(EditSession, EditorThatTheAllowListRefusesIsNotRun) {
  qrt_test::TempDir dir;
  const std::string editor = make_editor(dir, "true");
  std::ofstream(dir.file("oscalls")) << "+echo\n";
  Job j({{"BBEDIT", editor}, {"BBTMP", dir.path.string()}, {"BBOSCALLS", dir.file("oscalls")}});
  ASSERT_TRUE(j.ok()) << j.raw();
  j.type("10 PRINT 1");
  j.type("EDIT");
  EXPECT_FALSE(fs::exists(dir.file("log")));
  EXPECT_NE(j.type("LIST").find("10 PRINT 1"), std::string::npos) << j.raw();
}

// Status word of the job record that pid holds (a failure when none does).
uint32_t job_status(const qrt_test::TestInstallation& inst, pid_t pid) {
  const qrt_test::InstallationTables tables(inst.keys());
  for (int n : tables.jobs_in_use())
    if (tables.job(n).pid == static_cast<uint32_t>(pid)) return tables.job(n).status;
  ADD_FAILURE() << "no job record of " << pid;
  return 0;
}

// While the editor runs, the job's record in the job table says so (status
// bit 4), for the monitor; afterwards the bit is clear again.
TEST(EditSession, JobRecordShowsTheEditorWhileItRuns) {
  constexpr uint32_t kInEditor = 4;
  qrt_test::TestInstallation inst;
  ASSERT_TRUE(inst.ok()) << inst.result().output;
  qrt_test::TempDir dir;
  const std::string go = dir.file("go");
  const std::string editor =
      make_editor(dir, "echo EDITOR-WAITING\nwhile [ ! -e '" + go + "' ]; do sleep 0.05; done\necho EDITOR-DONE");
  auto s = qrt_test::start_installation_job(inst, {{"BBEDIT", editor}, {"BBTMP", dir.path.string()}});
  ASSERT_EQ(job_status(inst, s->pid()) & kInEditor, 0u);
  s->type_line("EDIT \"notes\"");
  ASSERT_TRUE(s->wait_for("EDITOR-WAITING")) << s->raw();
  EXPECT_EQ(job_status(inst, s->pid()) & kInEditor, kInEditor);
  std::ofstream(go) << "\n";
  ASSERT_TRUE(s->wait_for("EDITOR-DONE")) << s->raw();
  ASSERT_TRUE(s->wait_prompt()) << s->raw();
  EXPECT_EQ(job_status(inst, s->pid()) & kInEditor, 0u);
  s->type_line("BYE");
  EXPECT_EQ(s->wait_exit(), 0) << s->raw();
}

// The editor runs on the terminal as it was before the job, with the
// cursor on, no reverse video and the job's signals ignored: a SIGTERM to the job meanwhile
// is lost, not its end. Afterwards the job has its own modes and its
// cursor (off here) again.
TEST(EditSession, TheEditorHasTheTerminalOfBeforeTheJobAndItsSignalsIgnored) {
  qrt_test::TempDir dir;
  const std::string log = dir.file("log");
  // The job is the editor's parent, or the parent of the shell between.
  const std::string editor = make_editor(dir,
                                         "stty -a >> '" + log + "'\n"
                                         "grep SigIgn /proc/$$/status >> '" + log + "'\n"
                                         "p=$PPID\n"
                                         "[ \"$(cat /proc/$p/comm)\" = sh ] && p=$(cut -d' ' -f4 /proc/$p/stat)\n"
                                         "kill -TERM $p\n"
                                         "echo EDITOR-RAN\n");
  qrt_test::SessionOptions o;
  o.env = {{"BBEDIT", editor}, {"BBTMP", dir.path.string()}};
  qrt_test::PtySession s(o);
  ASSERT_TRUE(s.start()) << s.error();
  ASSERT_TRUE(s.wait_for("Help") && s.wait_prompt()) << s.raw();
  ASSERT_NE(s.initial_modes().c_lflag & ICANON, 0u);
  ASSERT_EQ(s.slave_modes().c_lflag & ICANON, 0u);  // the job's own modes at the prompt
  const std::size_t from = s.raw().size();
  s.type_line("PRINT @(-102);@(-57); \\ EDIT \"x\"");
  ASSERT_TRUE(s.wait_for("EDITOR-RAN")) << s.raw();
  ASSERT_TRUE(s.wait_prompt()) << s.raw();
  constexpr const char* kCursorOn = "\x1b[?25h";
  constexpr const char* kCursorOff = "\x1b[?25l";
  const std::string sent = s.raw().substr(from);
  const std::size_t ran = sent.find("EDITOR-RAN");
  const std::size_t off = sent.find(kCursorOff);
  ASSERT_LT(off, ran) << sent;
  EXPECT_LT(sent.find(kCursorOn, off), ran) << sent;
  EXPECT_NE(sent.find(kCursorOff, ran), std::string::npos) << sent;
  constexpr const char* kReverse = "\x1b[0;7m";
  const std::size_t reverse = sent.rfind(kReverse, ran);
  ASSERT_NE(reverse, std::string::npos) << sent;
  EXPECT_LT(sent.find("\x1b[0m", reverse), ran) << sent;
  EXPECT_NE(sent.find(kReverse, ran), std::string::npos) << sent;
  const std::string text = qrt_test::read_file(log);
  EXPECT_NE(text.find(" icanon "), std::string::npos) << text;
  EXPECT_EQ(text.find("-icanon"), std::string::npos) << text;
  EXPECT_EQ(text.find("-echo "), std::string::npos) << text;
  const std::size_t at = text.find("SigIgn:");
  ASSERT_NE(at, std::string::npos) << text;
  const unsigned long long ignored = std::strtoull(text.c_str() + at + 7, nullptr, 16);
  for (int sig : {SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGTERM, SIGSYS})
    EXPECT_NE(ignored & (1ull << (sig - 1)), 0u) << "signal " << sig << " in " << text;
  EXPECT_EQ(s.slave_modes().c_lflag & ICANON, 0u);
  s.type_line("PRINT 6*7");
  EXPECT_TRUE(s.wait_for("42")) << s.raw();
  EXPECT_TRUE(s.wait_prompt()) << s.raw();
  s.type_line("BYE");
  EXPECT_EQ(s.wait_exit(), 0) << s.raw();
}

}  // namespace
