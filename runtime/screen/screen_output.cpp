// The output function and the screen output copy.
#include "screen/screen_output.h"

#include "base/base_hooks.h"
#include "base/base_state.h"
#include "base/config.h"
#include "base/console.h"
#include "base/errors.h"
#include "screen/control_codes.h"
#include "screen/screen_hooks.h"
#include "screen/screen_manager.h"
#include "screen/screen_memory.h"
#include "screen/screen_state.h"
#include "screen/terminal_def.h"
#include "screen/terminal_verbs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

constexpr int kEintrRetries = 10;

// The copy: its name (empty: none) and descriptor (-1: none).
std::string g_scr_out;
int g_scr_file = -1;
bool g_output_debug = false;

// Keeps writing after a short write until all n bytes are out, and repeats an interrupted write
// without limit, unlike output(). Any other error drops the rest silently, so a failing copy does
// not hold up the screen.
void write_all(int fd, const char* bytes, int n) {
  while (n > 0) {
    ssize_t w = ::write(fd, bytes, static_cast<std::size_t>(n));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    bytes += w;
    n -= static_cast<int>(w);
  }
}

}  // namespace

int output(const char* bytes, int n) {
  // In web mode the browser is the screen: its rows carry what is shown,
  // and the job has no terminal to write the screen's sequences to.
  if (uCFWeb) {
    uScrOutWrite(bytes, n);
    return n;
  }
  // A short write is not completed here; the caller sees the smaller count. Both copies below take
  // only those w bytes, so they hold exactly what standard output accepted.
  ssize_t w = ::write(STDOUT_FILENO, bytes, static_cast<std::size_t>(n));
  for (int i = 0; w < 0 && errno == EINTR && i < kEintrRetries; ++i)
    w = ::write(STDOUT_FILENO, bytes, static_cast<std::size_t>(n));
  if (w > 0) {
    if (g_output_debug) write_all(STDERR_FILENO, bytes, static_cast<int>(w));
    uScrOutWrite(bytes, static_cast<int>(w));
  }
  return static_cast<int>(w);
}

void uScrOutInit(int at_startup) {
  // The flush has to come before the name is read and the file switched, because closing or
  // reopening would send the pending bytes to the wrong place.
  if (g_scr_file >= 0) {
    if (base_hooks().flush_print_buffer) base_hooks().flush_print_buffer();
    uCONflush();
  }
  const char* name = uGETenv("BBSCROUT");
  if (!name || !*name) {
    uScrOutClose();
    return;
  }
  // Opening truncates, so reopening the same name here would lose what the copy already holds.
  if (at_startup && g_scr_file >= 0 && g_scr_out == name) return;
  if (uScrOutOpen(name) != 0 && !at_startup) uRTERR(kErrNotPermitted);
}

int uScrOutOpen(const char* name) {
  // The old copy is closed before the new one is tried, so a failure leaves no copy at all. The
  // name must not point into g_scr_out, which this call clears.
  uScrOutClose();
  g_scr_file = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (g_scr_file < 0) return -1;
  g_scr_out = name;
  return 0;
}

void uScrOutClose() {
  if (g_scr_file >= 0) ::close(g_scr_file);
  g_scr_file = -1;
  g_scr_out.clear();
}

void uScrOutWrite(const char* bytes, int n) {
  if (g_scr_file >= 0) write_all(g_scr_file, bytes, n);
}

void set_output_debug(int on) { g_output_debug = on != 0; }

int uVIDcomp_norm(int n) {
  if (uCFWeb && screen_hooks().web_width) screen_hooks().web_width(n ? 1 : 0);
  const char* v = uGETenv("BBCLS132");
  // Unset, empty or any value not starting with N or n means clear.
  const bool clear = !(v && (v[0] == 'N' || v[0] == 'n'));
  if (windows_on()) {
    if ((clear ? uWSetScreenSize(n) : uWSetScreenSizeSave(n)) != 0) uRTERR(kErrScreenSizeSwitch);
  } else {
    SM_ChangeScreenSize(n, clear ? 0 : 1);
  }
  if (!clear) return 1;
  int done = uPRTspec_at(n ? 132 : 80);
  if (!done) done = uEXISTtab(tdf_index(n ? "compressed" : "normal")) ? 1 : 0;
  if (!uCFWeb) uPRTtab(tdf_index("init"));
  uED();
  return done;
}

int uVIDnorm() { return uVIDcomp_norm(0); }
int uVIDcomp() { return uVIDcomp_norm(1); }

int uGETnrow() { return sm_rec.snrow; }
int uGETncol() { return sm_rec.sncol; }
void uVIDfinish() { SM_Finish(); }
