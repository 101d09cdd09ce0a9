// Drives one program on a pseudo-terminal of its own, as a user at a
// terminal would: types keys, waits for text, drains the output until the
// program ends, and reads the terminal modes of the slave side.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scratch_files.h"
#include "screen_model.h"
#include "test_users.h"

namespace qrt_test {

struct SessionOptions {
  // The program; empty means qrt500 of the scratch copy of the demo.
  std::string program;
  std::vector<std::string> args;
  // Extra environment settings of the test, beside PATH, HOME, TZ, LC_ALL
  // and BBENV.
  std::vector<std::pair<std::string, std::string>> env;
  // Windows on: the job draws through the window engine. Off (BBWINDOWS=N,
  // unless env sets it), the bytes sent are those of the screen manager alone,
  // which is what a test comparing the terminal's bytes pins.
  bool windows = false;
  // Copy the demo installation into the scratch directory.
  bool copy_demo = true;
  // A directory under the scratch directory, made at the start, that the
  // program starts in (empty: the scratch directory itself). The demo's
  // settings that name files relative to it ("./...") are made absolute.
  std::string cwd;
  // The program runs as a user without privileges (nobody) when the tests
  // run as root; the scratch directory is handed to that user first.
  bool unprivileged = false;
  // The program runs as this user (only when the tests run as root); the
  // scratch directory is handed to the user and its primary group first.
  std::optional<TestUser> user;
  // Runs with the scratch directory before the program starts (after the
  // demo is copied), to lay out what the session needs.
  std::function<void(const std::filesystem::path&)> before_start;
  // In env values, "{dir}" stands for the scratch directory.
  // Redirected input: when set, standard input is a file of these bytes
  // (never the caller's), and the pty is put in raw mode before the start so
  // that output arrives as the program writes it.
  bool redirect_input = false;
  std::string input_bytes;
  // Standard input closed, or open for writing only (on the null device), in
  // place of the pty: the program has no keyboard it can read.
  bool close_input = false;
  bool write_only_input = false;
  // Hang-ups ignored, as nohup starts a program.
  bool ignore_hangup = false;
  // The program runs as the foreground job of a small job-control shell: in
  // a process group of its own whose parent is in the same session, so that
  // the terminal's stop key stops it. The shell ends with the program's
  // status.
  bool job_control = false;
  // Milliseconds a wait may take before the session counts as failed.
  int deadline_ms = 10000;
};

class PtySession {
 public:
  explicit PtySession(SessionOptions options = {});
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Starts the program; false (with the reason in error()) when it could not.
  bool start();

  // Sends bytes as typed keys; type_line adds a carriage return (Return).
  void type(std::string_view keys);
  void type_line(std::string_view line);

  // Waits until text appears in the folded output after the end of the last
  // text waited for; true when it came before the deadline.
  bool wait_for(std::string_view text);
  // Waits for the prompt of the run-time ("* ").
  bool wait_prompt() { return wait_for("* "); }

  // Reads until the program has ended and returns its exit status (128 plus
  // the signal number when a signal ended it), or -1 at the deadline (the
  // process group is killed then).
  int wait_exit();

  // Reads output until ready() holds; false when the deadline came first.
  bool wait_until(const std::function<bool()>& ready);
  // True while the program is stopped.
  bool stopped() const;

  // Sends a signal to the program.
  void signal(int sig);
  // Closes the master side: the line of the program hangs up.
  void hang_up();
  // The terminal modes of the slave side, as the program has set them.
  struct termios slave_modes() const;
  // Gives the slave side modes, as a shell does for itself while its job is
  // stopped.
  void set_modes(const struct termios& modes);
  // The modes the slave had before the program started.
  const struct termios& initial_modes() const { return initial_; }

  // Everything the program wrote, as it came, and with CR LF folded to a new
  // line.
  const std::string& raw() const { return raw_; }
  std::string folded() const;
  // A 24 x 80 screen model fed with everything written so far.
  ScreenModel screen() const;

  const std::filesystem::path& dir() const { return dir_; }
  pid_t pid() const { return program_; }
  const std::string& error() const { return error_; }

 private:
  // Reads what is available within ms milliseconds; false when the master
  // reported the end of the slave side, or was closed.
  bool pump(int ms);
  void kill_group();

  SessionOptions opt_;
  // The scratch directory goes when the session does, after the program has
  // been ended.
  TempDir scratch_;
  std::filesystem::path dir_;
  int master_ = -1;
  int slave_ = -1;
  // The process waited for (the job-control shell, or the program itself),
  // and the program.
  pid_t pid_ = -1;
  pid_t program_ = -1;
  bool exited_ = false;
  int status_ = -1;
  struct termios initial_ {};
  struct termios final_ {};
  std::string raw_;
  std::size_t mark_ = 0;
  std::string error_;
};

// Folds every CR LF pair into a new line.
std::string fold_crlf(std::string_view bytes);

// Starts qrt500 with options, types each line once the prompt is back, ends
// the job with SIGTERM and returns what the terminal showed, folded (or
// "no prompt: " and the raw bytes when the first prompt never came).
std::string run_typed_lines(const std::vector<const char*>& lines, SessionOptions options = {});

}  // namespace qrt_test
