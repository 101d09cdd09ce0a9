// 2,000 screens of 24 x 80, each changing a tenth of its cells (192) at
// random places with random characters and attributes, written to a
// pseudo-terminal by a BASIC program with PRINT @ run by qrt500 (in a copy of
// the demo installation, optimisation level 3) and by a C++ program over
// ncurses (newterm, TERM=ansi), in the same run and from the same changes. A
// reader drains the terminal and counts what arrives. Prints bytes per screen
// and screens per second of both, with the ratios of qrt500 to ncurses and
// whether they meet the aims; beside them the figures of a C++ driver calling
// the screen manager's cell update and flush directly.
//
// The changes come from a small generator that the BASIC program computes
// the same way: x = (75 x + 74) mod 65537 for each group of ten cells in
// screen order; the group's changed cell is x mod 10 into it, its character
// 33 + (x div 10) mod 94, its attribute (x div 940) mod 4 (normal, reverse,
// underscore, blink).
#include <curses.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "screen/screen_manager.h"
#include "screen/terminal_def.h"
#include "shell/job_reset.h"

#include "../common/pty_run.h"

namespace {

constexpr int kScreens = 2000;
constexpr int kRows = 24;
constexpr int kCols = 80;
constexpr int kChanges = kRows * kCols / 10;

struct Change {
  int row, col, ch, attr;
};

// Attributes drawn from: normal, reverse, underscore, blink.
constexpr int kAttrs[] = {0, 1, 2, 4};

std::vector<std::vector<Change>> make_screens() {
  std::vector<std::vector<Change>> screens(kScreens);
  long x = 1;
  for (auto& s : screens) {
    for (int group = 0; group < kRows * kCols; group += 10) {
      x = (x * 75 + 74) % 65537;
      const int c = group + static_cast<int>(x % 10);
      s.push_back({c / kCols, c % kCols, 33 + static_cast<int>(x / 10 % 94), kAttrs[x / 940 % 4]});
    }
  }
  return screens;
}

// The same screens drawn with PRINT @ (columns and rows counted from 1): the
// attribute's start code before the character and its end code after it
// (for normal text an end of reverse, which sends nothing).
std::string basic_program() {
  return
    "10 DIM B(4),E(4)\n"
    "20 B(1)=-58 \\ E(1)=-58 \\ B(2)=-57 \\ E(2)=-58\n"
    "30 B(3)=-52 \\ E(3)=-53 \\ B(4)=-40 \\ E(4)=-41\n"
    "40 PRINT @(-30);\n"
    "50 X=1\n"
    "60 FOR S=1 TO " + std::to_string(kScreens) + "\n"
    "70 FOR G=0 TO " + std::to_string(kRows * kCols - 10) + " STEP 10\n"
    "80 X=MOD(X*75+74,65537) \\ C=G+MOD(X,10) \\ A=MOD(INT(X/940),4)+1\n"
    "90 PRINT @(MOD(C,80)+1,INT(C/80)+1);@(B(A));CHR$(33+MOD(INT(X/10),94));@(E(A));\n"
    "100 NEXT G\n"
    "110 NEXT S\n"
    "120 END\n";
}

void write_screens_through_the_manager(const std::vector<std::vector<Change>>& screens,
                                       const char* tdf) {
  job_reset();
  SMset_Optimisation(3);
  if (uVDU_INIT(tdf) != 0) std::exit(2);
  SM_EraseDisplay();
  SM_FlushBuffer();
  for (const auto& s : screens) {
    for (const Change& c : s) SMchange(c.row, c.col, c.ch, c.attr);
    SM_FlushBuffer();
  }
  SM_Finish();
}

chtype curses_attr(int a) {
  switch (a) {
    case 1: return A_REVERSE;
    case 2: return A_UNDERLINE;
    case 4: return A_BLINK;
    default: return A_NORMAL;
  }
}

void write_screens_through_curses(const std::vector<std::vector<Change>>& screens) {
  FILE* out = fdopen(dup(STDOUT_FILENO), "w");
  FILE* in = fdopen(dup(STDIN_FILENO), "r");
  SCREEN* scr = newterm("ansi", out, in);
  if (!scr) std::exit(2);
  raw();
  noecho();
  nonl();
  clear();
  refresh();
  for (const auto& s : screens) {
    for (const Change& c : s) {
      attrset(curses_attr(c.attr));
      mvaddch(c.row, c.col, static_cast<chtype>(c.ch));
    }
    refresh();
  }
  endwin();
  delscreen(scr);
  std::fclose(out);
  std::fclose(in);
}

// A copy of the demo installation in a scratch directory, with the BASIC
// program saved in it (through a batch of qrt500) and the settings of the
// run: optimisation level 3, no windows.
struct Installation {
  std::string dir;
  std::vector<std::string> env;
};

// Runs qrt500 of the installation with one argument (and more settings) on
// the terminal of the caller and waits for it; false when it did not end
// well.
bool run_qrt500(const Installation& in, const std::string& arg, const std::vector<std::string>& more = {}) {
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(in.dir.c_str()) != 0) _exit(126);
    std::vector<char*> envp;
    for (const std::string& e : in.env) envp.push_back(const_cast<char*>(e.c_str()));
    for (const std::string& e : more) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const std::string program = in.dir + "/qrt500";
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(arg.c_str()), nullptr};
    execve(argv[0], argv, envp.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) < 0) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs writer on a new pty of the screen's size.
template <typename Writer>
bench::Figures run_on_a_pty(Writer writer) {
  return bench::run_on_a_pty(kRows, kCols, "bench-screen", writer);
}

Installation make_installation(const char* demo) {
  namespace fs = std::filesystem;
  char tmpl[] = "/tmp/bench_screen_XXXXXX";
  if (!mkdtemp(tmpl)) std::exit(3);
  Installation in{tmpl, {}};
  std::error_code ec;
  fs::copy(demo, in.dir, fs::copy_options::recursive, ec);
  if (ec) {
    std::fprintf(stderr, "bench-screen: cannot copy %s: %s\n", demo, ec.message().c_str());
    std::exit(3);
  }
  std::ifstream env_in(in.dir + "/qrt.env");
  std::string settings;
  for (std::string line; std::getline(env_in, line);)
    if (line.rfind("BBOPTIMISE=", 0) != 0 && line.rfind("BBWINDOWS=", 0) != 0) settings += line + "\n";
  env_in.close();
  std::ofstream(in.dir + "/qrt.env") << settings << "BBOPTIMISE=3\nBBWINDOWS=N\n";
  std::ofstream(in.dir + "/screens.src") << basic_program();
  std::ofstream(in.dir + "/save.cmd") << "ENTER \"screens.src\"\nSAVE \"screens\"\nBYE\n";
  in.env = {"PATH=/usr/bin:/bin", "HOME=" + in.dir,        "TZ=UTC",      "LC_ALL=C", "TERM=ansi",
            "BBENV=" + in.dir + "/qrt.env", "BBSOURCE=" + in.dir, "BBPROGS=" + in.dir};
  return in;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_screen demo-installation\n");
    return 2;
  }
  setenv("TERM", "ansi", 1);
  const std::string tdf = std::string(argv[1]) + "/ansi.tdf";
  const auto screens = make_screens();
  const Installation in = make_installation(argv[1]);
  run_on_a_pty([&] {
    if (!run_qrt500(in, "@" + in.dir + "/save.cmd")) std::exit(5);
  });
  if (!std::filesystem::exists(in.dir + "/screens")) {
    std::fprintf(stderr, "bench-screen: the BASIC program was not saved in %s\n", in.dir.c_str());
    return 1;
  }
  bench::Figures basic = run_on_a_pty([&] {
    if (!run_qrt500(in, "screens", {"BBBYE=Y"})) std::exit(5);
  });
  bench::Figures sm = run_on_a_pty([&] { write_screens_through_the_manager(screens, tdf.c_str()); });
  bench::Figures nc = run_on_a_pty([&] { write_screens_through_curses(screens); });
  std::error_code ec;
  std::filesystem::remove_all(in.dir, ec);
  auto per_screen = [](const bench::Figures& f) { return static_cast<double>(f.bytes) / kScreens; };
  auto rate = [](const bench::Figures& f) { return f.seconds > 0 ? kScreens / f.seconds : 0.0; };
  std::printf("screen output: %d screens of %d x %d, %d changed cells each\n", kScreens, kRows, kCols,
              kChanges);
  std::printf("  %-26s %14s %14s\n", "", "bytes/screen", "screens/s");
  std::printf("  %-26s %14.1f %14.0f\n", "qrt500, BASIC with PRINT @", per_screen(basic), rate(basic));
  std::printf("  %-26s %14.1f %14.0f\n", "ncurses", per_screen(nc), rate(nc));
  std::printf("  %-26s %14.1f %14.0f\n", "screen manager from C++", per_screen(sm), rate(sm));
  const double bytes_ratio = per_screen(basic) / per_screen(nc);
  const double rate_ratio = rate(nc) > 0 ? rate(basic) / rate(nc) : 0.0;
  std::printf("  qrt500 / ncurses: bytes %.2fx (aim at most 1.5x: %s), rate %.2fx (aim at least 0.5x: %s)\n",
              bytes_ratio, bytes_ratio <= 1.5 ? "met" : "not met", rate_ratio, rate_ratio >= 0.5 ? "met" : "not met");
  std::printf("  C++ driver / ncurses: bytes %.2fx, rate %.2fx\n", per_screen(sm) / per_screen(nc),
              rate(nc) > 0 ? rate(sm) / rate(nc) : 0.0);
  return 0;
}
