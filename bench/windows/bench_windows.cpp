// 10,000 rounds of one window over a full 24 x 80 screen of text: the window
// (10 x 40 outside, a frame and a shadow at the bottom right) is shown, moved
// one place on and hidden again, by the window engine over the screen manager
// with the demo terminal (optimisation level 3) and by ncurses panels
// (newterm, TERM=ansi; the shadow is a second panel under the window), each
// writing to a pseudo-terminal that a reader drains and counts. Prints bytes
// per round and operations per second (three a round) of both, and the ratio
// of the engine's bytes to the panels', whose aim is at most 1.5.
#include <curses.h>
#include <panel.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "screen/screen_manager.h"
#include "screen/terminal_def.h"
#include "screen/window_engine.h"
#include "screen/window_store.h"
#include "shell/job_reset.h"
#include "store/store_state.h"

#include "../common/pty_run.h"

namespace {

constexpr int kRounds = 10000;
constexpr int kRows = 24;
constexpr int kCols = 80;
constexpr int kOuterRows = 10;
constexpr int kOuterCols = 40;
constexpr int kPlaces = 7;

// Round i shows the window's outer top left at place(i) and moves it to
// place(i + 1).
struct Place {
  int row, col;
};
Place place(int i) { return {1 + i % kPlaces, 3 + 5 * (i % kPlaces)}; }

std::string text_row(int r) {
  std::string s;
  while (static_cast<int>(s.size()) < kCols) s += "Row " + std::to_string(r) + " of the base text. ";
  return s.substr(0, kCols);
}

void rounds_through_the_engine(const char* tdf) {
  job_reset();
  static std::vector<uint8_t> store(200000);
  uWBASE = store.data();
  MAX_WSTORE = static_cast<int32_t>(store.size());
  SMset_Optimisation(3);
  if (uVDU_INIT(tdf) != 0) std::exit(2);
  uWSinit();
  if (W2_Initialise(-1) != 0) std::exit(2);
  const int base = W2_CreateLogicalDisplay(-1, -1);
  W2_ShowWindow(base);
  for (int r = 0; r < kRows; ++r) {
    const std::string t = text_row(r);
    W2_CursorPosition(base, r, 0);
    W2_WriteString(base, t.data(), r == kRows - 1 ? kCols - 1 : kCols);
  }
  // The display inside the frame and the shadow.
  const int w = W2_CreateLogicalDisplay(kOuterRows - 3, kOuterCols - 3);
  W2_PositionWindowOnScreen(w, place(0).row + 1, place(0).col + 1);
  W2_FrameWindow(w, 0, nullptr);
  W2_ShadowWindow(w, 1, ' ', 4);
  W2_AtSay(w, 1, 1, "A window over the text", 0);
  SM_FlushBuffer();
  for (int i = 0; i < kRounds; ++i) {
    W2_PositionWindowOnScreen(w, place(i).row + 1, place(i).col + 1);
    W2_ShowWindow(w);
    W2_PositionWindowOnScreen(w, place(i + 1).row + 1, place(i + 1).col + 1);
    W2_HideWindow(w);
  }
  SM_Finish();
}

void rounds_through_panels() {
  FILE* out = fdopen(dup(STDOUT_FILENO), "w");
  FILE* in = fdopen(dup(STDIN_FILENO), "r");
  SCREEN* scr = newterm("ansi", out, in);
  if (!scr) std::exit(2);
  raw();
  noecho();
  nonl();
  for (int r = 0; r < kRows; ++r) mvaddnstr(r, 0, text_row(r).c_str(), r == kRows - 1 ? kCols - 1 : kCols);
  refresh();
  WINDOW* shadow = newwin(kOuterRows - 1, kOuterCols - 1, place(0).row + 1, place(0).col + 1);
  wbkgd(shadow, ' ' | A_REVERSE);
  WINDOW* win = newwin(kOuterRows - 1, kOuterCols - 1, place(0).row, place(0).col);
  box(win, 0, 0);
  mvwaddstr(win, 2, 2, "A window over the text");
  PANEL* sp = new_panel(shadow);
  PANEL* wp = new_panel(win);
  hide_panel(wp);
  hide_panel(sp);
  update_panels();
  doupdate();
  auto move_both = [&](Place p) {
    move_panel(sp, p.row + 1, p.col + 1);
    move_panel(wp, p.row, p.col);
  };
  for (int i = 0; i < kRounds; ++i) {
    move_both(place(i));
    show_panel(sp);
    show_panel(wp);
    update_panels();
    doupdate();
    move_both(place(i + 1));
    update_panels();
    doupdate();
    hide_panel(wp);
    hide_panel(sp);
    update_panels();
    doupdate();
  }
  del_panel(wp);
  del_panel(sp);
  delwin(win);
  delwin(shadow);
  endwin();
  delscreen(scr);
  std::fclose(out);
  std::fclose(in);
}

// Runs writer on a new pty of the screen's size.
template <typename Writer>
bench::Figures run_on_a_pty(Writer writer) {
  return bench::run_on_a_pty(kRows, kCols, "bench-windows", writer);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_windows demo-installation\n");
    return 2;
  }
  setenv("TERM", "ansi", 1);
  const std::string tdf = std::string(argv[1]) + "/ansi.tdf";
  const bench::Figures engine = run_on_a_pty([&] { rounds_through_the_engine(tdf.c_str()); });
  const bench::Figures panels = run_on_a_pty([] { rounds_through_panels(); });
  auto per_round = [](const bench::Figures& f) { return static_cast<double>(f.bytes) / kRounds; };
  auto ops = [](const bench::Figures& f) { return f.seconds > 0 ? 3.0 * kRounds / f.seconds : 0.0; };
  std::printf("windows: %d rounds of show, move and hide of a framed, shadowed %d x %d window over %d x %d text\n",
              kRounds, kOuterRows, kOuterCols, kRows, kCols);
  std::printf("  %-22s %14s %14s\n", "", "bytes/round", "operations/s");
  std::printf("  %-22s %14.1f %14.0f\n", "window engine", per_round(engine), ops(engine));
  std::printf("  %-22s %14.1f %14.0f\n", "ncurses panels", per_round(panels), ops(panels));
  const double bytes_ratio = per_round(engine) / per_round(panels);
  std::printf("  engine / panels: bytes %.2fx (aim at most 1.5x: %s), rate %.2fx\n", bytes_ratio,
              bytes_ratio <= 1.5 ? "met" : "not met", ops(panels) > 0 ? ops(engine) / ops(panels) : 0.0);
  return 0;
}
