// qrtmon500: the system monitor. It installs the shared area of an
// installation, shows its jobs, locks, open files and semaphores, signals
// or removes jobs and locks, and removes the installation again. Scripts
// drive it by command-line words (S Q installs, K Q removes); otherwise it
// offers its menu on standard output and reads answers as lines, or with
// -w draws its windows on the terminal that BBTERM describes.
#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdarg>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/config.h"
#include "common/installation.h"
#include "common/job_texts.h"
#include "common/monitor_errors.h"
#include "common/monitor_log.h"
#include "job_control.h"
#include "monitor_library.h"
#include "monitor_reports.h"
#include "monitor_state.h"
#include "qrt/config_access.h"
#include "window_mode.h"
#include "window_reports.h"

namespace {

enum Token { kOptF, kOptL, kOptJ, kOptM, kOptQ, kOptW, kStart, kQuit, kKill, kHelp, kOptB, kNumber = 98, kEnd = 99 };

struct CmdOption {
  const char* text;
  int code;
};
constexpr CmdOption kCmdOptions[] = {{"-f", kOptF}, {"-l", kOptL}, {"-j", kOptJ}, {"-m", kOptM},
                                     {"-q", kOptQ}, {"-w", kOptW}, {"S", kStart},  {"Q", kQuit},
                                     {"K", kKill},  {"-?", kHelp}, {"-b", kOptB}};

std::string g_start_path;
bool g_want_window = false;

// The command line and the position of its next token.
struct CmdLine {
  std::string text;
  std::size_t at = 0;
};

// The whole token must match, in upper or lower case; a longer word that merely begins with an
// option is not found.
int cmd_lookup(const std::string& token) {
  for (const CmdOption& o : kCmdOptions)
    if (strcasecmp(o.text, token.c_str()) == 0) return o.code;
  return -1;
}

// The next token and its code: a number (98), a table word, -1 for a word
// that is ignored, or the end (99).
int get_nxt_arg(CmdLine& cl, std::string& token) {
  token.clear();
  while (cl.at < cl.text.size() && cl.text[cl.at] == ' ') ++cl.at;
  if (cl.at >= cl.text.size()) return kEnd;
  const auto ch = [&](std::size_t i) { return static_cast<unsigned char>(cl.text[i]); };
  const unsigned char first = ch(cl.at);
  if (std::isdigit(first)) {
    while (cl.at < cl.text.size() && std::isdigit(ch(cl.at))) token += cl.text[cl.at++];
    return kNumber;
  }
  // A byte that is neither a blank, a letter, a digit nor punctuation ends the scan as the end of
  // the text does, and what follows it is not read.
  if (!std::isalnum(first) && !std::ispunct(first)) return kEnd;
  token += cl.text[cl.at++];
  const bool option = first == '-';
  while (cl.at < cl.text.size()) {
    const unsigned char c = ch(cl.at);
    // An option word stops at a digit, so "-l500" gives the token "-l" now and the number 500 on
    // the next call. Other words may contain digits.
    if (option ? !(std::isalpha(c) || std::ispunct(c)) : !(std::isalnum(c) || std::ispunct(c))) break;
    token += cl.text[cl.at++];
  }
  if (token.size() > 79) token.resize(79);
  if (token.size() == 1) token[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(token[0])));
  return cmd_lookup(token);
}

// The window mode is ended before the output is flushed and the process exits. Text mode takes
// this path too, so w2_fini is also called when no window was opened.
[[noreturn]] void quit(int status) {
  w2_fini();
  std::fflush(stdout);
  std::exit(status);
}

void show_help() {
  const std::string& p = monitor().program;
  // The figures are the settings at the moment the word is reached, so options standing before -?
  // on the command line have already been applied to them.
  const InstallSettings& s = monitor().settings;
  std::printf("\n\n\n%s:usage: [-w] [-l<n>] [-j<n>] [-f<n>] [-m<n>] [S] [Q] [K]\n", p.c_str());
  std::printf("\nwhere: -w    invokes %s in window mode (BBTERM must be set)\n", p.c_str());
  std::printf("       -l<n> increases the default (%d) number of locks\n", s.locks);
  std::printf("       -j<n> increases the default number (25%%) of background jobs\n");
  std::printf("       -f<n> increases the default (%d) number of files\n", s.files);
  std::printf("       -m<n> increases the default (%d) amount of user memory\n", s.umem);
  std::printf("        S    Starts run-time\n");
  std::printf("        K    Kills run-time\n");
  std::printf("        Q    Quits from %s\n", p.c_str());
}

// Shared memory or the shared file; attaches an installation that exists.
void sm_or_sf() {
  Installation& inst = installation();
  MonitorState& m = monitor();
  const char* large = uGETenv("BBLARGEFILES");
  // Only the exact text "Y" selects large files; a lower-case "y" or an unset variable does not.
  inst.large = large && std::strcmp(large, "Y") == 0;
  if (const char* share = uGETenv("BBSHARE"); share && *share) {
    inst.share_file = share;
    struct stat st{};
    // A file that does not exist yet means that nothing is installed. share_file is already set at
    // this point, while fd and the header are left alone.
    if (::stat(share, &st) != 0) return;
    inst.fd = ::open(share, O_RDWR | O_CLOEXEC);
    if (inst.fd < 0) uMonSPLAT(kMonSegmentAttach);
    // A file too short to hold the header leaves it zeroed, so the loops over hdr.njobs and
    // hdr.nfiles find nothing to visit.
    if (::pread(inst.fd, &inst.hdr, sizeof inst.hdr, static_cast<off_t>(kAnchorSize)) != sizeof inst.hdr)
      std::memset(&inst.hdr, 0, sizeof inst.hdr);
    m.installed = true;
    return;
  }
  if (!tool_shm_keys(inst.large, inst)) uMonSPLAT(kMonInstallationNumber);
  switch (init_sm(inst)) {
    case AttachResult::kAttached: m.installed = true; break;
    case AttachResult::kNotInstalled: break;
    case AttachResult::kMainMissing:
    case AttachResult::kMainAttach:
      // With size 0 and no flags shmget only looks up the anchor segment and creates none.
      // IPC_RMID marks it for removal, which takes effect when the last process has detached. The
      // kAnchorAttach case removes nothing.
      if (const int id = ::shmget(inst.keys.anchor, 0, 0); id >= 0) ::shmctl(id, IPC_RMID, nullptr);
      uMonSPLAT(kMonSegmentAttach);
    case AttachResult::kAnchorAttach: uMonSPLAT(kMonSegmentAttach);
  }
}

// Installs unless installed; then the installation's objects are closed to
// all but its group, should an earlier install have left them open, and
// the installed state is shown.
void start_rt() {
  MonitorState& m = monitor();
  if (m.installed) {
    Installation& inst = installation();
    // A shared-file installation has no message queue to pass on, hence -1.
    share_with_group(inst, inst.shared_file() ? -1 : inst.keys.queue);
    show_installed();
    return;
  }
  Installation& inst = installation();
  M_HDR hdr;
  // The size is worked out before anything is created, and the same hdr and total go to whichever
  // creator the settings choose. Options that raise a setting must therefore have been read by
  // now.
  const std::size_t total = calc_mem_required(m.settings, hdr);
  if (m.settings.shared_file()) {
    cr_shfile(inst, m.settings, hdr, total);
  } else {
    CreateOptions options;
    options.program_path = g_start_path.c_str();
    cr_shmem(inst, m.settings, hdr, total, options);
  }
  // From here on a second start takes the branch above, and the status screen goes on to the
  // counts.
  m.installed = true;
}

// Reads the number that belongs to an option: for "-l500" or "-l 500" the next token is 500, and
// raise_setting applies it to value. At the end of the text the position is put back and value
// stays as it was.
void raise_from(CmdLine& cl, int& value) {
  std::string token;
  const std::size_t at = cl.at;
  const int code = get_nxt_arg(cl, token);
  if (code == kNumber) raise_setting(value, token.c_str());
  else if (code == kEnd) cl.at = at;
}

// Words take effect in the order they are written. "-l500 S" starts the run-time with the changed
// lock setting, while in "S -l500" the start comes first and has already used the old one. Q and
// -? end the program at once, so words behind them are not reached.
void process_cmdlin(CmdLine& cl) {
  InstallSettings& s = monitor().settings;
  std::string token;
  for (;;) {
    switch (get_nxt_arg(cl, token)) {
      case kEnd: return;
      case kOptF: raise_from(cl, s.files); break;
      case kOptL: raise_from(cl, s.locks); break;
      case kOptM: raise_from(cl, s.umem); break;
      case kOptJ: raise_from(cl, s.jobs); break;
      case kOptB: raise_from(cl, s.fixed_bg); break;
      // Only noted here; main opens the windows after the whole command line is done, so S and K
      // given as words run before that.
      case kOptW: g_want_window = true; break;
      case kStart: start_rt(); break;
      case kKill: kill_rt(); break;
      case kQuit: quit(0);
      case kHelp:
        show_help();
        quit(0);
      default: break;
    }
  }
}

// Fills the four counts and returns their sum. Free job entries are skipped.
int count_active(int& fg, int& bg, int& qsql, int& qwm) {
  Installation& inst = installation();
  fg = bg = qsql = qwm = 0;
  for (int n = 0; n < inst.hdr.njobs; ++n) {
    JOBREC rec;
    uMonGETjob(n, rec);
    if (!rec.in_use) continue;
    // The first test that fits decides, so a job with several type bits is counted once: one with
    // both the query and the background bit counts as qsql, not bg. A job with none of these bits
    // is a foreground job.
    if (rec.type & kJobQuery) ++qsql;
    else if (rec.type & (kJobBackground | kJobTypeFocus)) ++bg;
    else if (rec.type & kJobScreenManager) ++qwm;
    else ++fg;
  }
  return fg + bg + qsql + qwm;
}

const char* installed_text() {
  const bool large = installation().large;
  return monitor().installed ? (large ? " Large File Support Run-Time is installed" : "      Run-Time is installed")
                             : (large ? "Large File Support Runtime is not installed" : "     Runtime is not installed");
}


std::string formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The result is cut at 255 characters. The format attribute on the declaration lets the compiler
// check the arguments against the format.
std::string formatted(const char* format, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  return buf;
}

// The status screen: printed in text mode; in window mode its texts, at
// their places in the welcome window.
std::vector<StatusText> show_status() {
  // Gathers everything anew at each call, so the menu loop shows current counts after an action.
  // The list is built in text mode too, where qrbmon ignores it.
  Installation& inst = installation();
  const bool text = !window_mode();
  std::vector<StatusText> out;
  if (text) std::printf("\n\n\n\n\n\n\n\n");
  char version[64];
  // The zero-padded fields turn 5, 30 and 0 into 5.30.00, followed by the date of compilation.
  std::snprintf(version, sizeof version, "%d.%02d.%02d (%s)", 5, 30, 0, __DATE__);
  if (text) std::printf("\t\t          %s %s\n", "Monitor Program", version);
  out.push_back({1, 7, "Monitor Program"});
  out.push_back({1, 23, version});
  if (text) show_installed();
  out.push_back({4, 6, installed_text()});
  // Without an installation there are no job, lock or file entries to count, so the screen ends
  // with the installed state.
  if (!monitor().installed) return out;
  if (inst.shared_file()) {
    // The setting as it reads now, which names the file the monitor opened.
    const char* share = uGETenv("BBSHARE");
    const std::string named = share && *share ? share : "Currently not defined";
    if (text) std::printf("\t\t\t%s\n", "USING    : Shared File");
    if (text) std::printf("\t\t\t%s%s\n", "BBSHARE  : ", named.c_str());
    out.push_back({6, 1, "USING    : Shared File"});
    out.push_back({7, 1, "BBSHARE  : " + named});
  } else {
    // A process number of 0 stands for a daemon that isn't running.
    const pid_t obit = get_obit_pid(inst);
    const std::string daemon = obit != 0 ? formatted(". %s running (pid=%d)", "qrtobit", static_cast<int>(obit))
                                         : formatted(". %s is not running.", "qrtobit");
    if (text) std::printf("\t\t\t%s%s\n", "USING    : Shared Memory", daemon.c_str());
    out.push_back({6, 1, "USING    : Shared Memory"});
    // Right behind the mode's text, as on the text-mode line: from column
    // 20 it would cover the end of "Shared Memory".
    out.push_back({6, 25, daemon});
  }
  if (const std::string library = library_status(); !library.empty()) {
    if (text) std::printf("\t\t\t\t   %s\n", library.c_str());
    out.push_back({7, 12, library});
  }
  int fg, bg, qsql, qwm;
  count_active(fg, bg, qsql, qwm);
  int locks = 0, files = 0;
  // Entries are read one at a time and counted by their own in-use mark; for files, below, a
  // nonzero count is that mark.
  for (int n = 0; n < inst.lock_entries(); ++n) {
    LOCKREC rec;
    uMonGETLK(n, rec, nullptr);
    if (rec.in_use) ++locks;
  }
  for (int n = 0; n < inst.hdr.nfiles; ++n) {
    FCREC rec;
    uMonGETfc(n, rec);
    if (rec.count) ++files;
  }
  const std::string heading = "           QRT(FG) QRT(BG) QSQL QWM LOCKS FILES";
  // The empty strings fill the QSQL and QWM columns, for which no maximum is shown. Their width of
  // 4 keeps the lock and file figures in line with the ACTIVE row, so both formats must change
  // together.
  const std::string maximum = formatted("MAXIMUM  :  %4d    %4d   %4s %4s  %4d %4d", inst.hdr.nfg, inst.hdr.nbg, "", "",
                                        inst.lock_entries(), inst.hdr.nfiles);
  const std::string active = formatted("ACTIVE   :  %4d    %4d   %4d %4d  %4d %4d", fg, bg, qsql, qwm, locks, files);
  if (text) std::printf("\n\t\t\t%s\n\t\t\t%s\n\t\t\t%s\n", heading.c_str(), maximum.c_str(), active.c_str());
  out.push_back({11, 1, heading});
  out.push_back({12, 1, maximum});
  out.push_back({13, 1, active});
  return out;
}

// Both modes use this table: text mode finds a row by its key, window mode by its index. A null
// action means quit, so it must be tested before the call.
struct MenuRow {
  char key;
  const char* text;
  void (*action)();
};
constexpr MenuRow kMenu[] = {
    {'R', "Report Status", report},     {'S', "Start Run-Time", start_rt},
    {'K', "Kill Run-Time", kill_rt},    {'D', "Delete Job", delete_job},
    {'I', "Interrupt Job", inter_job},  {'T', "Terminate  Job", term_job},
    {'X', "eXamine semaphores", semaphores}, {'L', "Delete Lock", delete_lock},
    {'Q', "Quit", nullptr},
};

// The menu loop; the end of the input ends the monitor as Q does.
[[noreturn]] void qrbmon() {
  for (;;) {
    if (window_mode()) {
      std::vector<std::pair<char, std::string>> rows;
      for (const MenuRow& r : kMenu) rows.emplace_back(r.key, r.text);
      const int row = w2_main_menu(show_status(), rows);
      // A result outside the table, such as a negative one, chooses nothing; the loop gathers the
      // status and shows the menu again.
      if (row < 0 || row >= static_cast<int>(std::size(kMenu))) continue;
      if (!kMenu[row].action) quit(0);
      kMenu[row].action();
      continue;
    }
    show_status();
    std::printf("\n");
    for (const MenuRow& r : kMenu) std::printf("\t\t\t%c     -    %s\n", r.key, r.text);
    std::printf("\n\t\t\tEnter option :- ");
    std::string line;
    if (!read_answer(line)) quit(0);
    if (line.empty()) continue;
    // Only the first character of an answer counts, in either case: "kill" acts as K.
    const char key = static_cast<char>(std::toupper(static_cast<unsigned char>(line[0])));
    for (const MenuRow& r : kMenu) {
      // The keys in the table differ, so an answer starts at most one action. An unknown letter
      // starts none and the screen is shown again.
      if (r.key != key) continue;
      if (!r.action) quit(0);
      r.action();
    }
  }
}

// "/usr/bin/qrtmon500" gives "qrtmon500"; a path without a slash is taken whole. Names longer than
// 13 characters are cut.
std::string base_name(const char* path) {
  std::string name = path;
  if (const std::size_t slash = name.find_last_of('/'); slash != std::string::npos) name.erase(0, slash + 1);
  if (name.size() > 13) name.resize(13);
  return name;
}

}  // namespace

// The state shared by the monitor's sources. It is built at the first call, so it doesn't depend
// on the order in which their globals are set up.
MonitorState& monitor() {
  static MonitorState state;
  return state;
}

void show_installed() {
  // Window mode shows it in the welcome window with the status.
  if (!window_mode()) std::printf("\n\t\t\t %s\n\n", installed_text());
}

// False only when the input ends before a first character. An empty line gives true with line
// empty, and a last line without a newline still counts as an answer.
bool read_answer(std::string& line) {
  // The prompt ends without a newline, so it could otherwise stay in the buffer while the monitor
  // waits.
  std::fflush(stdout);
  line.clear();
  int c = std::getchar();
  if (c == EOF) return false;
  for (; c != EOF && c != '\n'; c = std::getchar())
    if (line.size() < 80) line += static_cast<char>(c);
  return true;
}

int main(int argc, char** argv) {
  g_start_path = argv[0];
  // The configuration file as the run-time reads it, without its checks.
  uENVmonitor();
  // The environment is set up before sm_or_sf, which asks uGETenv for BBSHARE and BBLARGEFILES.
  uENVinit();
  MonitorState& m = monitor();
  const std::string base = base_name(argv[0]);
  // Under these two names the program works through its command line, prints "stat" and ends
  // without a menu.
  const bool stat_name = base == "stat" || base == "stat_vs";
  m.program = stat_name ? "qrtmon" : base;
  monitor_log_program(m.program.c_str());

  CmdLine cl;
  // Joining the arguments with blanks makes "-l 500" and "-l500" read alike. Text beyond 255
  // characters is dropped.
  for (int i = 1; i < argc; ++i) cl.text += std::string(argv[i]) + " ";
  if (cl.text.size() > 255) cl.text.resize(255);

  // This order matters: S and K need to know whether an installation exists, and the options
  // change settings that must have been read first.
  sm_or_sf();
  m.settings = read_install_settings();
  setup_library();
  process_cmdlin(cl);
  if (g_want_window) {
    const int rc = w2_init();
    if (rc < 0) {
      std::printf("\n\nThere is an error in tdf  - %s\n", uGETenv("BBTERM"));
      std::printf("%s Terminating\n", m.program.c_str());
      quit(1);
    }
    // The window versions of the reports and of the fatal message are hooked in only when w2_init
    // returns 0. A positive result skips them and goes on to the menu, which asks window_mode()
    // how to draw.
    if (rc == 0) {
      w2_report_windows();
      monitor_fatal_window(w2_fatal);
    }
  }
  if (stat_name) {
    std::printf("stat\n");
    quit(0);
  }
  qrbmon();
}
