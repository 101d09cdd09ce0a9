// 2,000 screens of 24 x 80, each changing a tenth of its cells (192) at
// random places with random characters and attributes, written to a
// pseudo-terminal through the screen manager (the demo terminal definition,
// optimisation level 3) and through ncurses (newterm, TERM=ansi), in the same
// run from the same screens. A reader drains the terminal and counts what
// arrives. Prints bytes per screen and screens per second of both, with the
// ratios of the screen manager to ncurses.
//
// The screen manager is driven through its own interface (the cell update
// and the flush), as a program drawing with PRINT @ would reach it. Each
// screen's changes are written in screen order, top to bottom, as a program
// draws; both writers get the same order.
#include <curses.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "screen/screen_manager.h"
#include "screen/terminal_def.h"
#include "shell/job_reset.h"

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
  std::mt19937 rng(20261227);
  std::uniform_int_distribution<int> cell(0, kRows * kCols - 1), ch('!', '~'), attr(0, 3);
  std::vector<std::vector<Change>> screens(kScreens);
  for (auto& s : screens) {
    std::vector<int> cells;
    while (static_cast<int>(cells.size()) < kChanges) {
      int c = cell(rng);
      if (std::find(cells.begin(), cells.end(), c) == cells.end()) cells.push_back(c);
    }
    std::sort(cells.begin(), cells.end());
    for (int c : cells) s.push_back({c / kCols, c % kCols, ch(rng), kAttrs[attr(rng)]});
  }
  return screens;
}

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Figures {
  long bytes = 0;
  double seconds = 0;
};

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

// Runs writer in a child whose terminal is a new pty of 24 x 80 in raw mode;
// counts the bytes the master receives and takes the child's own time.
template <typename Writer>
Figures run_on_a_pty(Writer writer) {
  struct winsize size = {};
  size.ws_row = kRows;
  size.ws_col = kCols;
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) std::exit(3);
  struct termios modes;
  tcgetattr(slave, &modes);
  cfmakeraw(&modes);
  tcsetattr(slave, TCSANOW, &modes);
  int timing[2];
  if (pipe(timing) != 0) std::exit(3);
  pid_t pid = fork();
  if (pid == 0) {
    close(master);
    close(timing[0]);
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    close(slave);
    double t0 = now();
    writer();
    double seconds = now() - t0;
    if (write(timing[1], &seconds, sizeof seconds) != sizeof seconds) _exit(4);
    _exit(0);
  }
  close(slave);
  close(timing[1]);
  Figures f;
  char buf[65536];
  for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) f.bytes += n;
  if (read(timing[0], &f.seconds, sizeof f.seconds) != sizeof f.seconds) f.seconds = 0;
  close(timing[0]);
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "bench-screen: a writer failed (status %d)\n", status);
    std::exit(1);
  }
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_screen terminal-definition\n");
    return 2;
  }
  setenv("TERM", "ansi", 1);
  const auto screens = make_screens();
  Figures sm = run_on_a_pty([&] { write_screens_through_the_manager(screens, argv[1]); });
  Figures nc = run_on_a_pty([&] { write_screens_through_curses(screens); });
  auto per_screen = [](const Figures& f) { return static_cast<double>(f.bytes) / kScreens; };
  auto rate = [](const Figures& f) { return f.seconds > 0 ? kScreens / f.seconds : 0.0; };
  std::printf("screen output: %d screens of %d x %d, %d changed cells each\n", kScreens, kRows, kCols,
              kChanges);
  std::printf("  %-16s %14s %14s\n", "", "bytes/screen", "screens/s");
  std::printf("  %-16s %14.1f %14.0f\n", "screen manager", per_screen(sm), rate(sm));
  std::printf("  %-16s %14.1f %14.0f\n", "ncurses", per_screen(nc), rate(nc));
  std::printf("  manager / ncurses: bytes %.2fx (aim at most 1.5x), rate %.2fx (aim at least 0.5x)\n",
              per_screen(sm) / per_screen(nc), rate(nc) > 0 ? rate(sm) / rate(nc) : 0.0);
  return 0;
}
