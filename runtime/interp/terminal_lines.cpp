/*
 * Looks up lines of the terminal line file, applies their setting words to a terminal, and moves
 * the job onto such a line. Each lookup opens the file anew and stops at the first matching line,
 * which split_line has cut into name, numbers and settings. uTTY_setup then takes the settings
 * word by word through get_ttydef and tty_lookup. The two sides share uREMOVE: get_ttydef sets it
 * for each word and set_flag reads it, so a word must be applied before the next is fetched.
 */
#include "interp/terminal_lines.h"

#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/config.h"
#include "base/job_state.h"
#include "base/signals.h"
#include "base/terminal.h"
#include "files/job_table.h"
#include "interp/background_jobs.h"
#include "qrt/config_access.h"
#include "screen/screen_scrolling.h"
#include "screen/screen_state.h"
#include "screen/window_routines.h"

int uREMOVE = 0;

namespace {

// The reading buffer adds two bytes to this, for the newline and the terminating zero.
constexpr std::size_t kLineMax = 255;

// Tells uTTY_setup which mode word or action a setting word concerns. Words of kind kNoEffect are
// known but change nothing.
enum class WordKind { kInput, kOutput, kControl, kLocal, kCharSize, kSpeed, kRaw, kNoInit, kNoEffect };

struct TtyWord {
  const char* name;
  WordKind kind;
  tcflag_t flag;  // the mode bit, or the speed code
};

// The setting words and what each does to the device's modes.
constexpr TtyWord tty_tab[] = {
    {"ICRNL", WordKind::kInput, ICRNL},     {"IXON", WordKind::kInput, IXON},
    {"IXOFF", WordKind::kInput, IXOFF},     {"IXANY", WordKind::kInput, IXANY},
    {"ONLCR", WordKind::kOutput, ONLCR},    {"CS7", WordKind::kCharSize, CS7},
    {"PARENB", WordKind::kControl, PARENB}, {"PARODD", WordKind::kControl, PARODD},
    {"CLOCAL", WordKind::kControl, CLOCAL}, {"ISIG", WordKind::kLocal, ISIG},
    {"ICANON", WordKind::kLocal, ICANON},   {"ECHO", WordKind::kLocal, ECHO},
    {"ECHOE", WordKind::kLocal, ECHOE},     {"B150", WordKind::kSpeed, B150},
    {"B300", WordKind::kSpeed, B300},       {"B1200", WordKind::kSpeed, B1200},
    {"B2400", WordKind::kSpeed, B2400},     {"B4800", WordKind::kSpeed, B4800},
    {"B9600", WordKind::kSpeed, B9600},     {"B19200", WordKind::kSpeed, B19200},
    {"B38400", WordKind::kSpeed, B38400},   {"RAW", WordKind::kRaw, 0},
    {"NOINIT", WordKind::kNoInit, 0},       {"HUPCL", WordKind::kNoEffect, 0},
    {"CS8", WordKind::kNoEffect, 0},        {"TAB3", WordKind::kNoEffect, 0},
    {"ECHOK", WordKind::kNoEffect, 0},      {"DBG", WordKind::kNoEffect, 0},
    {"LTRACE", WordKind::kNoEffect, 0},
};
static_assert(sizeof tty_tab / sizeof tty_tab[0] == 29);

// Sets or clears the flag according to the "-" of the word last read by get_ttydef.
void set_flag(tcflag_t& word, tcflag_t flag) {
  if (uREMOVE)
    word &= ~flag;
  else
    word |= flag;
}

// A line of the file, split into its first word, its line numbers (up to
// five; -1 where absent) and the rest.
struct TtysLine {
  std::string first;
  int numbers[5] = {-1, -1, -1, -1, -1};
  std::string settings;
};

// Returns false for blank and comment lines, leaving out untouched. "/dev/tty5 3,4 B9600 -ECHO"
// gives the first word "/dev/tty5", the numbers 3, 4, -1, -1, -1 and the settings "B9600 -ECHO".
bool split_line(const char* text, TtysLine& out) {
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  if (*p == '#' || *p == '\n' || *p == '\0') return false;
  const char* start = p;
  while (*p && !std::isspace(static_cast<unsigned char>(*p))) ++p;
  out.first.assign(start, static_cast<std::size_t>(p - start));
  while (*p == ' ' || *p == '\t') ++p;
  // Stops at the first number not followed by a comma. A sixth number is not stored; the skip
  // after the loop passes over it, so it does not end up in the settings.
  for (int i = 0; i < 5 && std::isdigit(static_cast<unsigned char>(*p)); ++i) {
    out.numbers[i] = static_cast<int>(std::strtol(p, const_cast<char**>(&p), 10));
    if (*p != ',') break;
    ++p;
  }
  while (*p && !std::isspace(static_cast<unsigned char>(*p))) ++p;
  while (*p == ' ' || *p == '\t') ++p;
  out.settings = p;
  // fgets keeps the line end, which would otherwise stay in the settings handed to callers.
  while (!out.settings.empty() && (out.settings.back() == '\n' || out.settings.back() == '\r'))
    out.settings.pop_back();
  return true;
}

// The first line for which match holds; 0 found, -1 not.
template <typename Match>
int find_line(Match match, TtysLine* found) {
  const char* name = uGETenv("BBTTYS");
  if (!name) return -1;
  FILE* f = std::fopen(name, "r");
  if (!f) return -1;
  char text[kLineMax + 2];
  int result = -1;
  while (result < 0 && std::fgets(text, sizeof text, f)) {
    TtysLine line;
    if (split_line(text, line) && match(line)) {
      *found = line;
      result = 0;
    }
  }
  std::fclose(f);
  return result;
}

}  // namespace

int tty_lookup(const char* word) {
  for (std::size_t i = 0; i < sizeof tty_tab / sizeof tty_tab[0]; ++i)
    if (std::strcmp(tty_tab[i].name, word) == 0) return static_cast<int>(i);
  return -1;
}

// The word comes back empty when only blanks were left. uREMOVE is reset on each call, so a "-"
// affects just its own word.
std::size_t get_ttydef(const std::string& line, std::size_t position, std::string* word) {
  word->clear();
  uREMOVE = 0;
  while (position < line.size() && std::isspace(static_cast<unsigned char>(line[position]))) ++position;
  if (position < line.size() && line[position] == '-') {
    uREMOVE = 1;
    ++position;
  }
  while (position < line.size() && !std::isspace(static_cast<unsigned char>(line[position])))
    *word += line[position++];
  return position;
}

// Changes are collected in a local copy of the modes and reach the device in the one tcsetattr
// call, so a failure before it leaves the device as it was. uRAWOUT is the exception: it changes
// as soon as RAW is read.
int uTTY_setup(int fd, const std::string& settings) {
  struct termios modes;
  if (tcgetattr(fd, &modes) != 0) return -1;
  int result = 1;
  speed_t speed = 0;
  bool speed_given = false;
  std::string word;
  for (std::size_t at = 0; at < settings.size();) {
    at = get_ttydef(settings, at, &word);
    const int code = tty_lookup(word.c_str());
    // Unknown words are skipped without an error, as is the empty word that trailing blanks
    // produce.
    if (code < 0) continue;
    const TtyWord& w = tty_tab[code];
    switch (w.kind) {
      case WordKind::kInput: set_flag(modes.c_iflag, w.flag); break;
      case WordKind::kOutput: set_flag(modes.c_oflag, w.flag); break;
      case WordKind::kControl: set_flag(modes.c_cflag, w.flag); break;
      case WordKind::kLocal: set_flag(modes.c_lflag, w.flag); break;
      case WordKind::kCharSize:
        // The size is a field of several bits, so the old size is cleared before the new one goes
        // in. "-CS7" has no effect.
        if (!uREMOVE) modes.c_cflag = (modes.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | w.flag;
        break;
      case WordKind::kSpeed:
        if (!uREMOVE) {
          // The speed is only remembered here and set after the loop, so the last one wins: "B1200
          // B9600" sets 9600.
          speed = static_cast<speed_t>(w.flag);
          speed_given = true;
        }
        break;
      case WordKind::kRaw: uRAWOUT = uREMOVE ? 0 : 1; break;
      // uREMOVE is not consulted, so "-NOINIT" acts like "NOINIT".
      case WordKind::kNoInit: result = 0; break;
      case WordKind::kNoEffect: break;
    }
  }
  if (speed_given && (cfsetispeed(&modes, speed) != 0 || cfsetospeed(&modes, speed) != 0)) return -1;
  if (tcsetattr(fd, TCSANOW, &modes) != 0) return -1;
  return result;
}

int uGprn(const char* name, std::string* settings) {
  TtysLine line;
  // settings is written only when a line is found; on -1 the caller's string keeps its content.
  if (find_line([name](const TtysLine& l) { return l.first == name; }, &line) != 0) return -1;
  *settings = line.settings;
  return 0;
}

// Only the first number counts: a line with "3,4" is found for 3, not for 4. n must not be
// negative, since -1 marks a line without numbers.
int uGttydefs(int n, std::string* device, std::string* settings) {
  TtysLine line;
  if (find_line([n](const TtysLine& l) { return l.numbers[0] == n; }, &line) != 0) return -1;
  *device = line.first;
  *settings = line.settings;
  return 0;
}

int uGETdevice(std::string* device, int n) {
  TtysLine line;
  if (find_line([n](const TtysLine& l) { return l.numbers[0] == n; }, &line) != 0) return -1;
  *device = line.first;
  return 0;
}

int uSTMA17(int n) {
  std::string device, settings;
  // The lookup comes first, so an unknown line leaves signals, streams and the job's record
  // unchanged.
  if (uGttydefs(n, &device, &settings) != 0) return -1;
  SUP_signal(SIGINT, uIKEY);
  SUP_signal(SIGQUIT, setting_yes("BBABORT") ? uABORTKEY : uQKEY);
  // Output still buffered for the old device must be written before the streams move to the new
  // one.
  std::fflush(nullptr);
  reopen_standard_streams(device.c_str());
  // Asked after the reopening, so the answer describes the new device and not the one the job came
  // from.
  if (isatty(0)) {
    uNoneRedirected();
    for (int fd = 0; fd <= 2; ++fd) SetTTYName(fd);
  } else {
    in_redirected = 1;
    out_redirected = 1;
  }
  // The modes are set before the window layer and the keyboard start on the line. A failure here
  // does not end the move.
  const int setup = uTTY_setup(0, settings);
  // With BBWINDOWS the window layer starts on the line, whatever the job's
  // output was before (a background job's is not a terminal); "N" gives no
  // window store to start on.
  if (const char* w = uGETenv("BBWINDOWS"); w && w[0] != 'N' && w[0] != 'n') {
    save_uNOWIN = 0;
    uWinit();
  }
  // Only NOINIT skips this; a setup that failed with -1 still gets the keyboard started and the
  // display erased.
  if (setup != 0) {
    uKBinit();
    uKBDflush();
    SM_EraseDisplay();
  }
  glob_set(kGlobPort, n);
  uFGsys4(n);
  return 0;
}
