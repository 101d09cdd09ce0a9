/*
 * Gives each job one record in a table shared between processes, or a single local record when no
 * table is attached. uSETjob claims a record at the start and uFREEjob releases it. Records are
 * claimed and freed between take and give, which pass the guard to the attached area; the job's
 * changes to its own fields take no guard and are handed on with write_own. The job number from
 * uPROCno links the calls, and the log text of a start or an end is collected under the guard and
 * written after it is given back.
 */
#include "files/job_table.h"

#include "qrt/cf_framework.h"

#include <pwd.h>
#include <strings.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/base_state.h"
#include "base/command_runner.h"
#include "base/config.h"
#include "base/console.h"
#include "base/errors.h"
#include "base/job_end.h"
#include "base/job_state.h"
#include "base/program_name.h"
#include "files/block_cache.h"
#include "files/file_control.h"
#include "files/files_hooks.h"
#include "files/lock_table.h"

namespace {

constexpr int kMaxDead = 100;
constexpr std::size_t kTtysLineMax = 255;
constexpr int kTtysNumbers = 5;
constexpr unsigned kWarningPause = 3;  // seconds

// This process's own side of the job table. type repeats the type in the job's record, and
// uJOBtype reads it from here, so whatever changes one must change the other.
struct JobLayer {
  JobArea area;
  bool attached = false;
  // Single user: the one record, slot 1.
  JOBREC local{};
  uint32_t local_status = 0;
  uint16_t type = 0;
  char login[17] = {};
  // The login is looked up (through the name service) only when it is
  // needed: at once for a record in the shared table, which other processes
  // read, else when the job's own record or its login is read.
  bool login_known = false;
  bool local_login_pending = false;
  int stmt_level = 0;
};

JobLayer g;

uint16_t header_word(int k) {
  uint16_t v;
  std::memcpy(&v, g.area.area + 2 * k, sizeof v);
  return v;
}

int slots() { return g.attached ? g.area.slots : 1; }
int reserved_slots() { return g.attached ? header_word(1) : 0; }

// Job numbers start at 1: record(3) lies two records past the header. A number outside the table
// gives null, which callers take as the sign that there is no record.
JOBREC* record(int n) {
  if (!g.attached) return n == 1 ? &g.local : nullptr;
  if (n < 1 || n > g.area.slots) return nullptr;
  return reinterpret_cast<JOBREC*>(g.area.area + kJobTableHeader) + (n - 1);
}

// Returns 0 when the guard is held and also when there is no table to guard. Any other value is a
// failure, after which the table must not be changed.
int take() { return g.attached && g.area.take ? g.area.take() : 0; }
int take_at_start() {
  if (g.attached && g.area.take_at_start) return g.area.take_at_start();
  return take();
}
void give(bool changed) {
  if (g.attached && g.area.give) g.area.give(changed);
}

// A setter that changes a record must call this afterwards, or an area with its own write_record
// would not be handed the change.
void write_own(int n) {
  if (g.attached && g.area.write_record)
    if (const JOBREC* r = record(n)) g.area.write_record(n, *r);
}

// A text into a fixed field: at most size - 1 characters, zero-filled.
void set_text(char* field, std::size_t size, const char* text) {
  std::memset(field, 0, size);
  if (text) std::memcpy(field, text, strnlen(text, size - 1));
}

// Fields may fill their whole size without a closing zero, as program does, so the length is
// limited.
std::string text_of(const char* field, std::size_t size) {
  return std::string(field, strnlen(field, size));
}

// The job-table lines of this process, written once the guard is back. A
// single-user job has no table to log.
struct Log {
  std::string text;
  // Lines are made only for a log that is written.
  static bool written() { return g.attached && files_hooks().consolidated_log; }
  // The process id is passed as the first argument, so each format must begin with a conversion
  // for it.
  void add(const char* format, auto... args) {
    if (!written()) return;
    char line[512];
    std::snprintf(line, sizeof line, format, static_cast<int>(getpid()), args...);
    text += line;
  }
  void table(const char* title) {
    if (written()) text += job_table_state(title);
  }
  void write() {
    if (written() && !text.empty()) files_hooks().consolidated_log(text.c_str());
    text.clear();
  }
};

// The first matching bit wins, so a component job that also has the foreground bit shows as HCF.
// No match gives null, and job_table_state then lists the slot like a free one.
const char* type_label(uint16_t type) {
  if (type & kJobComponent) return "HCF ";
  if (type & kJobQuery) return "QSQL";
  if (type & kJobScreenManager) return "QWM";
  if (type & kJobBackground) return " BG ";
  if (type & kJobForeground) return " FG ";
  return nullptr;
}

std::string device_text(const JOBREC& r) {
  std::string d = text_of(r.device, sizeof r.device);
  if (!d.empty() && d[0] == 'I') {
    char ip[32];
    const auto* b = reinterpret_cast<const uint8_t*>(r.device);
    std::snprintf(ip, sizeof ip, "%d.%d.%d.%d", b[6], b[7], b[8], b[9]);
    return ip;
  }
  return d;
}

bool setting_is_n(const char* name) {
  const char* v = uGETenv(name);
  return v && (v[0] == 'N' || v[0] == 'n');
}

// The graphical client's host name or address text, empty without one.
std::string client_text(int (*get)(char*, int)) {
  if (!uGUI || !get) return "";
  char text[256] = {};
  get(text, sizeof text);
  return text;
}

// The four octets of a dotted IPv4 address.
bool dotted_address(const std::string& text, uint8_t octets[4]) {
  unsigned v[4];
  char end;
  if (std::sscanf(text.c_str(), "%u.%u.%u.%u%c", &v[0], &v[1], &v[2], &v[3], &end) != 4) return false;
  for (int i = 0; i < 4; ++i) {
    if (v[i] > 255) return false;
    octets[i] = static_cast<uint8_t>(v[i]);
  }
  return true;
}

// The window manager's information program: a job inside one of its
// windows asks it, not the host, for its terminal's name.
std::string g_window_info = "/usr/facetterm/bin/fct_info";

// The terminal name the window manager gives: asked with ESC ESC "ttyname"
// CR, the reply's text after "*" up to its line end (at most 20 characters),
// behind "/dev/". Empty when the job is in no window or no reply came.
std::string window_tty() {
  if (g_window_info.empty() || access(g_window_info.c_str(), X_OK) != 0) return "";
  const char* const ask[] = {g_window_info.c_str(), "is_a_window", nullptr};
  const int status = run_system_program(ask);
  if (status == kErrUnknownHostError || (WIFEXITED(status) && WEXITSTATUS(status) == 1)) return "";
  struct termios found {};
  if (tcgetattr(STDIN_FILENO, &found) != 0) return "";
  struct termios raw = found;
  // In the normal line mode the reply would be echoed and held back until a line end; raw mode
  // hands over each byte as it comes.
  cfmakeraw(&raw);
  // With VMIN 0 a read returns nothing once the time is up, which ends the loop below instead of
  // hanging the job.
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 100;  // tenths: 10 seconds a byte
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  static const char kQuestion[] = "\x1b\x1bttyname\r";
  ssize_t put = write(STDOUT_FILENO, kQuestion, sizeof kQuestion - 1);
  std::string reply;
  bool started = false;
  for (char c; put > 0 && read(STDIN_FILENO, &c, 1) == 1;) {
    if (!started) {
      started = c == '*';
      continue;
    }
    if (c == '\r' || c == '\n') break;
    if (c != '*' && reply.size() < 20) reply += c;
  }
  // No path may leave between the switch to raw mode and here, or the terminal would stay raw.
  tcsetattr(STDIN_FILENO, TCSANOW, &found);
  const std::size_t dev = reply.find("/dev/");
  return dev == std::string::npos ? "" : reply.substr(dev + 5);
}

// The device field of the job's record: for a graphical client with a
// dotted IPv4 address "IP" and the last octet, the octets in bytes 6 to 9;
// inside a window of the window manager the name it gives; else the
// terminal device of standard input without "/dev/" (empty: none). Exactly
// sizeof JOBREC::device bytes in the first case.
}  // namespace

std::string uPsuedo_tty() {
  uint8_t octets[4];
  if (!setting_is_n("BBIPTTY") && dotted_address(client_text(files_hooks().gui_ip), octets)) {
    std::string device(sizeof(JOBREC::device), '\0');
    // The size 6 fits the longest text, IP255 with its zero, and keeps it clear of the octets that
    // start at byte 6.
    std::snprintf(device.data(), 6, "IP%u", static_cast<unsigned>(octets[3]));
    for (int i = 0; i < 4; ++i) device[static_cast<size_t>(6 + i)] = static_cast<char>(octets[i]);
    return device;
  }
  if (std::string w = window_tty(); !w.empty()) return w;
  const char* t = ttyname(STDIN_FILENO);
  if (!t) return "";
  if (std::strncmp(t, "/dev/", 5) == 0) t += 5;
  return t;
}

namespace {

void set_device(JOBREC& r, const std::string& tty, const char* none) {
  // A text of exactly the field's size is copied whole, since the client form holds zero bytes and
  // set_text would stop at the first one.
  if (tty.size() == sizeof r.device) std::memcpy(r.device, tty.data(), sizeof r.device);
  else set_text(r.device, sizeof r.device, tty.empty() ? none : tty.c_str());
}

bool same_text_nocase(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// Live means only that in_use is set; no process is checked. except leaves out one slot, and 0
// leaves out none.
bool held_by_live_job(int number, int except) {
  for (int n = 1; n <= slots(); ++n) {
    const JOBREC* r = record(n);
    if (n != except && r && r->in_use && r->sys4 == number) return true;
  }
  return false;
}

// Releases the guard, then ends the job with the fatal code.
[[noreturn]] void fatal_released(int code, Log& log) {
  give(false);
  log.write();
  uFATAL(code);
}

// Without reserved slots the lowest free one is taken. With 10 slots and 4 reserved, a foreground
// job on port 3 gets slot 3 even if it is in use, which uSETjob checks, while background jobs and
// those without a positive port number search from 10 down to 5. The result 0 means no slot.
int choose_slot(int sys4, bool background) {
  const int reserved = reserved_slots();
  auto from_top = [&]() {
    for (int n = slots(); n > reserved; --n)
      if (!record(n)->in_use) return n;
    return 0;
  };
  if (reserved == 0) {
    for (int n = 1; n <= slots(); ++n)
      if (!record(n)->in_use) return n;
    return 0;
  }
  if (background) return from_top();
  if (sys4 > 0) return sys4 <= slots() ? sys4 : 0;
  return from_top();
}

// Must run under the guard: freed slots could otherwise be taken before the lock and file
// clean-ups, which go by slot number, have run.
void clean_dead_jobs(Log& log) {
  std::string machine = uGETenv("BBMACHINE") ? uGETenv("BBMACHINE") : "";
  int jobs[kMaxDead];
  uint32_t pids[kMaxDead];
  int dead = 0;
  for (int n = 1; n <= slots() && dead < kMaxDead; ++n) {
    JOBREC* r = record(n);
    if (!r->in_use) continue;
    // A process id can only be tested on its own machine, so with BBMACHINE set the records of
    // other machines are left alone.
    if (!machine.empty() && text_of(r->machine, sizeof r->machine) != machine.substr(0, 9)) continue;
    if (!job_process_dead(r->pid)) continue;
    log.add("%6d: Job in Slot %d seems to be dead\n", n);
    jobs[dead] = n;
    pids[dead] = r->pid;
    ++dead;
  }
  // Guards that dead processes left taken are given back before the clean-up
  // takes them, also when the table names no dead job: a start killed inside
  // this clean-up held guards without a slot of its own.
  if (g.area.repair) g.area.repair(pids, dead);
  if (dead == 0) return;
  log.add("%6d: There are %d dead job(s) to be cleaned up\n", dead);
  log.table("before clearing dead job(s)\n");
  for (int i = 0; i < dead; ++i) {
    JOBREC* r = record(jobs[i]);
    r->status = 0;
    r->in_use = 0;
    log.add("%6d: Clearing job in Slot %d\n", jobs[i]);
  }
  log.table("after clearing dead job(s)\n");
  uLKclean(jobs, dead);
  uFCclean(jobs, dead);
  // A dead job may have stopped between a write and its second counter move.
  IC_Jobs_died();
}

std::string login_name() {
  if (const passwd* pw = getpwuid(geteuid())) return pw->pw_name;
  return "";
}

const char* job_login() {
  if (!g.login_known) {
    set_text(g.login, sizeof g.login, login_name().c_str());
    g.login_known = true;
  }
  return g.login;
}

// Record n for a reader of its fields: the job's own record outside a
// shared table gets its login first.
const JOBREC* read_record(int n) {
  JOBREC* r = record(n);
  if (r && r == &g.local && g.local_login_pending) {
    set_text(g.local.login, sizeof g.local.login, job_login());
    g.local_login_pending = false;
  }
  return r;
}

// Everything is cleared first, so no status or line number of the slot's last job is left. A
// shared record gets the login at once; the local one may only be marked as pending, for
// read_record to fill in.
void fill_record(JOBREC& r, uint16_t type, int sys4, const std::string& tty) {
  std::memset(&r, 0, sizeof r);
  r.in_use = 1;
  r.pid = static_cast<uint32_t>(getpid());
  const bool shared = &r != &g.local;
  set_text(r.login, sizeof r.login, shared || g.login_known ? job_login() : "");
  if (!shared) g.local_login_pending = !g.login_known;
  set_text(r.program, sizeof r.program, "NONE");
  r.type = type;
  r.sys4 = sys4 < 0 ? kJobNoTerminal : static_cast<uint16_t>(sys4);
  set_device(r, tty, uGUI ? "TCP" : "REDIRECT");
  const char* machine = uGETenv("BBMACHINE");
  set_text(r.machine, sizeof r.machine, machine ? machine : "NONE");
  set_text(r.bbuser, sizeof r.bbuser, uGETenv("BBUSER"));
}

// Chooses which number uDoSTMTtrace stores. Without a shared table no other process could read it,
// so the level is 0.
int stmt_level_setting() {
  const char* v = uGETenv("BBSTMT");
  if (!v || !g.attached) return 0;
  switch (v[0]) {
    case 'Y': return 1;
    case 'P': return 2;
    case 'R': return 3;
    case 'F': return 4;
    default: return 0;
  }
}

}  // namespace

void job_table_attach(const JobArea& area) {
  g.area = area;
  g.attached = area.area != nullptr && area.slots > 0;
}

void job_table_detach() {
  g.area = JobArea{};
  g.attached = false;
}

// Signal 0 sends nothing and only tests the process. Only ESRCH counts as dead: a process of
// another user fails with EPERM but is alive. Process id 0 is settled beforehand, as kill would
// take it for the caller's process group.
bool job_process_dead(uint32_t pid) {
  if (pid == 0) return true;
  return kill(static_cast<pid_t>(pid), 0) == -1 && errno == ESRCH;
}

int GetNtCommPort(char* out) {
  const char* comms = uGETenv("QRTNTCOMMS");
  const char* port = uGETenv("QRTNTCOMMPORT");
  if (!comms || (comms[0] != 'Y' && comms[0] != 'y') || !port) return -1;
  const int n = std::atoi(port);
  std::snprintf(out, 16, "COM%-d", n);
  return n;
}

void set_window_info_for_tests(const char* path) { g_window_info = path ? path : "/usr/facetterm/bin/fct_info"; }

int uGETbbttyno() {
  const char* v = uGETenv("BBTTYNO");
  if (!v) return -1;
  long n = std::strtol(v, nullptr, 10);
  return n < 0 ? -1 : static_cast<int>(n);
}

// A BBTTYNO of 0 or more decides. Otherwise the line of the BBTTYS file that names this terminal
// or client does: of the numbers 12,13 a terminal takes 12, and a graphical client takes 12 or, if
// a job holds it, 13. -1 means no number; warning is set only when BBTTYS is set but gave none.
// The job table is read here, so uSETjob calls this under the guard.
int uGsys4(std::string* warning) {
  if (int n = uGETbbttyno(); n >= 0) return n;
  const char* file = uGETenv("BBTTYS");
  if (!file) return -1;
  const char* dev = ttyname(STDIN_FILENO);
  std::string full = dev ? dev : "";
  std::string line_name = full.rfind("/dev/", 0) == 0 ? full.substr(5) : full;
  // A graphical client's line is its host name, matched without regard to
  // case, and takes the line's first number no job in use holds.
  const bool client = uGUI && !setting_is_n("BBIPTTY");
  if (client) {
    line_name = full = client_text(files_hooks().gui_host);
    if (line_name == "SERIAL") line_name = full = "";
  }
  bool all_held = false;
  int found = -1;
  if (FILE* f = std::fopen(file, "r")) {
    char line[kTtysLineMax + 2];
    while (found < 0 && std::fgets(line, sizeof line, f)) {
      char name[kTtysLineMax + 1] = {};
      int numbers[kTtysNumbers] = {-1, -1, -1, -1, -1};
      if (std::sscanf(line, "%255s%d,%d,%d,%d,%d", name, &numbers[0], &numbers[1], &numbers[2], &numbers[3],
                      &numbers[4]) < 2)
        continue;
      if (char* colon = std::strchr(name, ':')) *colon = '\0';
      if (line_name.empty()) continue;
      if (!client) {
        if (line_name == name || full == name) found = numbers[0];
        continue;
      }
      if (!same_text_nocase(line_name, name)) continue;
      all_held = true;
      for (int k = 0; k < kTtysNumbers && found < 0 && numbers[k] >= 0; ++k)
        if (!held_by_live_job(numbers[k], 0)) found = numbers[k], all_held = false;
      if (found < 0) break;
    }
    std::fclose(f);
  }
  if (found < 0 && warning) {
    char text[400];
    std::snprintf(text, sizeof text,
                  all_held ? "\a\aWARNING : No more free job slots for Terminal Line (%s)"
                           : "\a\aWARNING : Terminal line (%s) not found in BBTTYS.",
                  line_name.c_str());
    *warning = text;
  }
  return found;
}

// Claims this job's record. forced is kForcedNone, a slot number, or kForcedByPort, which derives
// the slot from the port number. Warnings and log text wait until the guard is back, since the
// output and the pause would hold up other jobs.
void uSETjob(int forced) {
  Log log;
  std::string warning;
  // The login and the terminal name are found before the guard is taken, because the name service
  // or a window's reply can take seconds.
  if (g.attached) job_login();
  const std::string tty = uPsuedo_tty();
  const bool background = glob_get(kGlobPort) == -1;
  if (take_at_start() != 0) uFATAL(kErrSemaphore);
  log.table("before inserting job");
  int sys4 = background ? -1 : uGsys4(&warning);
  if (!warning.empty() && setting_yes("BBTTYSLIMIT")) {
    give(false);
    log.write();
    uCONstr(warning.c_str());
    uCONflush();
    sleep(kWarningPause);
    uEXIT(1);
  }
  // Comes before choose_slot, so that slots of dead jobs can be given out again in this same
  // start.
  clean_dead_jobs(log);
  const uint16_t type = static_cast<uint16_t>((background ? kJobBackground : kJobForeground) |
                                              (uGUI ? kJobGraphicalClient : 0) | kJobStatementFields);
  int slot = choose_slot(sys4, background);
  if (sys4 > 0 && reserved_slots() > 0 && !background && slot == sys4 && record(slot)->in_use)
    fatal_released(kErrJobSlotInUse, log);
  if (slot == 0 && forced == kForcedNone) {
    log.add("%6d: *** ERROR - OUT OF JOB SLOTS\n");
    fatal_released(kErrNoJobSlot, log);
  }
  if (slot) log.add("%6d: Job allocated to Slot %d\n", slot);
  if (forced != kForcedNone) {
    slot = forced == kForcedByPort ? std::max(sys4, glob_get(kGlobPort)) : forced;
    // The port number is dropped so that a foreground job takes its slot number as its port
    // further down.
    sys4 = -1;
    if (slot < 1 || slot > slots()) fatal_released(kErrJobSlotRange, log);
    if (record(slot)->in_use) fatal_released(kErrJobSlotInUse, log);
  }
  if (!background) {
    // A job without a port number takes its slot number, which no other job may hold as its port
    // unless BBDUPSYS4 starts with Y.
    if (sys4 < 0) sys4 = slot;
    const char* dup = uGETenv("BBDUPSYS4");
    if (!(dup && dup[0] == 'Y') && held_by_live_job(sys4, slot)) fatal_released(kErrTerminalPortRange, log);
    glob_set(kGlobPort, sys4);
  }
  fill_record(*record(slot), type, background ? -1 : sys4, tty);
  g.type = type;
  set_job_number(slot);
  qrb_lock_SetJobNo(slot);
  QFC_UserNumber(slot);
  g.stmt_level = stmt_level_setting();
  log.table("after inserting job");
  give(true);
  log.write();
  if (!warning.empty()) {
    uCONstr(warning.c_str());
    uCONflush();
    sleep(kWarningPause);
  }
}

// The process id check keeps a process that carries the number of another's job from freeing that
// job's slot. If the guard cannot be had, the record stays until a later start finds the process
// dead.
void uFREEjob() {
  const int n = uPROCno();
  if (n < 1) return;
  Log log;
  if (take() != 0) return;
  log.table("before removing job");
  if (JOBREC* r = record(n); r && r->pid == static_cast<uint32_t>(getpid())) r->in_use = 0;
  log.table("after removing job");
  give(true);
  log.write();
  set_job_number(-1);
}

int uGETmax_jobs() { return slots(); }
int uPORTno() { return glob_get(kGlobPort); }
const char* GetCuserid() { return job_login(); }

void uSETprog() {
  const int n = uPROCno();
  JOBREC* r = record(n);
  if (!r) return;
  // 16 characters, terminated only when shorter.
  std::memset(r->program, 0, sizeof r->program);
  std::memcpy(r->program, uUprognam(), strnlen(uUprognam(), sizeof r->program));
  write_own(n);
}

void uSETbbuser(const char* text) {
  const int n = uPROCno();
  JOBREC* r = record(n);
  if (!r) return;
  set_text(r->bbuser, sizeof r->bbuser, text);
  write_own(n);
}

void set_current_procedure(const uint8_t* packed) {
  const int n = uPROCno();
  JOBREC* r = record(n);
  if (!r) return;
  if (packed) std::memcpy(r->shproc, packed, sizeof r->shproc);
  else std::memset(r->shproc, 0, sizeof r->shproc);
  write_own(n);
}

void uRESETslib_ent() { set_current_procedure(nullptr); }

void uPUTjstat(bool set, uint32_t bits) {
  const int n = uPROCno();
  // A single-user job keeps its status in its one record once it has it.
  JOBREC* r = record(n);
  uint32_t& word = r ? r->status : g.local_status;
  word = set ? word | bits : word & ~bits;
  if (r) write_own(n);
}

uint32_t uGETjstat() {
  const JOBREC* r = record(uPROCno());
  return r ? r->status : g.local_status;
}

// Replaces the whole type, so a caller keeps bits by passing them, as uCFNEXTcalled does. For the
// job itself g.type must follow, since uJOBtype reads only that.
void uJOBflag(int n, uint16_t type) {
  if (JOBREC* r = record(n)) {
    r->type = type;
    write_own(n);
  }
  if (n == uPROCno()) g.type = type;
}

uint16_t uJOBtype() { return g.type; }

// Makes the job a foreground job on port n. Without a record nothing changes, g.type included, so
// the two stay the same.
void uFGsys4(int n) {
  const int job = uPROCno();
  JOBREC* r = record(job);
  if (!r) return;
  r->sys4 = static_cast<uint16_t>(n);
  set_device(*r, uPsuedo_tty(), "UNKNOWN");
  r->type = static_cast<uint16_t>((r->type & ~(kJobBackground | kJobFocus)) | kJobForeground);
  g.type = r->type;
  write_own(job);
}

void uBGsys4() {
  const int job = uPROCno();
  JOBREC* r = record(job);
  if (!r) return;
  set_text(r->device, sizeof r->device, "REDIRECT");
  r->sys4 = kJobNoTerminal;
  r->type = static_cast<uint16_t>((r->type & ~kJobForeground) | kJobBackground);
  g.type = r->type;
  write_own(job);
}

// A later clean-up tests the stored process id, so it must follow the job to its new process, or
// the running job would be cleared as dead. The lock table is moved over as well.
void uNEWpid(uint32_t old_pid, uint32_t new_pid) {
  const int job = uPROCno();
  if (JOBREC* r = record(job)) {
    r->pid = new_pid;
    write_own(job);
  }
  uLKnewpid(old_pid, new_pid);
  qrb_lock_SetJobNo(job);
}

namespace {
bool debugger_called = false;
}

void uCFDBGcalled() { debugger_called = true; }

// Once uCFDBGcalled has run, this leaves the job's type as it is. Otherwise the bits cleared here
// give way to kJobComponent, and the rest, such as the graphical client bit, is kept.
void uCFNEXTcalled() {
  if (debugger_called) return;
  const int job = uPROCno();
  const uint16_t keep = static_cast<uint16_t>(
      uJOBtype() & ~(kJobForeground | kJobQuery | kJobBackground | kJobFocus));
  uJOBflag(job, static_cast<uint16_t>(keep | kJobComponent));
}

int stmt_trace_level() { return g.stmt_level; }

// prev_line gets the line number at every level; cur_line gets what the level asks for, and
// physical makes job_table_state add a %. Level 1 falls back to the physical position when there
// is no line number. The fields have 16 bits, so 70000 is stored as 4464.
void uDoSTMTtrace(int32_t line_number, int32_t physical_field, int32_t physical_position) {
  JOBREC* r = g.attached ? record(uPROCno()) : nullptr;
  if (!r) return;
  r->prev_line = static_cast<uint16_t>(line_number);
  switch (g.stmt_level) {
    case 4:
      r->cur_line = static_cast<uint16_t>(physical_field);
      r->physical = 1;
      break;
    case 3:
      r->cur_line = static_cast<uint16_t>(line_number);
      r->physical = 0;
      break;
    default:
      if (g.stmt_level == 1 && line_number != 0) {
        r->cur_line = static_cast<uint16_t>(line_number);
        r->physical = 0;
      } else {
        r->cur_line = static_cast<uint16_t>(physical_position);
        r->physical = 1;
      }
  }
  write_own(uPROCno());
}

void job_table_refresh() {
  if (!g.attached || !g.area.write_record) return;
  if (take() == 0) give(false);
}

// Returns the process id, -70 for a number outside the table or -51 for a free slot; status is
// left unset in both failures.
long uJOBlkup(int n, uint32_t* status) {
  const JOBREC* r = record(n);
  if (!r) return -70;
  if (!r->in_use) return -51;
  if (status) *status = r->status;
  return r->pid;
}

long uJOBin_use(int n) {
  const JOBREC* r = record(n);
  if (!r) return 1;
  return r->in_use ? static_cast<long>(r->pid) : 0;
}

int job_of_pid(uint32_t pid) {
  for (int n = 1; n <= slots(); ++n)
    if (const JOBREC* r = record(n); r->in_use && r->pid == pid) return n;
  return -1;
}

// Gives a process time to claim its slot: 20 looks with 19 pauses of a second between them.
int uJOBsys9(uint32_t pid) {
  constexpr int kPasses = 20;
  for (int pass = 0; pass < kPasses; ++pass) {
    if (int n = job_of_pid(pid); n > 0) return n;
    if (pass + 1 < kPasses) sleep(1);
  }
  return -1;
}

// out needs one byte more than the program field, which has no closing zero when the name fills
// it.
void uGETprog_name(int n, char* out) {
  const JOBREC* r = record(n);
  out[0] = '\0';
  if (!r || !r->in_use) return;
  std::memcpy(out, r->program, sizeof r->program);
  out[sizeof r->program] = '\0';
}

bool uREADjob_copy(int n, JOBREC* out) {
  const JOBREC* r = read_record(n);
  if (!r) return false;
  *out = *r;
  return true;
}

// Takes no guard itself; uSETjob and uFREEjob reach it through Log while they hold the guard.
std::string job_table_state(const char* title) {
  std::string s;
  char line[512];
  const int pid = static_cast<int>(getpid());
  std::snprintf(line, sizeof line,
                "%6d: Job Table - %s\n        slot  type   pid sys4  line  stat user       program    machine tty "
                "            bbuser\n",
                pid, title);
  s += line;
  for (int n = 1; n <= slots(); ++n) {
    const JOBREC& r = *read_record(n);
    const std::string login = text_of(r.login, sizeof r.login), program = text_of(r.program, sizeof r.program),
                      machine = text_of(r.machine, sizeof r.machine), device = device_text(r),
                      user = text_of(r.bbuser, sizeof r.bbuser);
    const char* label = type_label(r.type);
    if (r.in_use && label) {
      char traced[16];
      const bool current = r.type & kJobStatementFields;
      std::snprintf(traced, sizeof traced, "%5d%s", current ? r.cur_line : r.prev_line,
                    current && r.physical ? "%" : "");
      const char* stat = (r.status & kJobAtKeyboard) ? "  KBD" : (r.status & kJobWaitingForLock) ? " LOCK" : "     ";
      // The cast shows port values from 32768 up as negative: 65535 prints as -1.
      std::snprintf(line, sizeof line, "         %3d  %4s %5ld %4d %5s %5s %-10s %-10s %-7s %-15s %-6s\n", n, label,
                    static_cast<long>(r.pid), static_cast<int>(static_cast<int16_t>(r.sys4)), traced, stat,
                    login.c_str(), program.c_str(), machine.c_str(), device.c_str(), user.c_str());
    } else {
      std::snprintf(line, sizeof line, "        (%3d) reus %5ld %4d             %-10s %-10s %-7s %-15s %-6s\n", n,
                    static_cast<long>(r.pid), static_cast<int>(static_cast<int16_t>(r.sys4)), login.c_str(),
                    program.c_str(), machine.c_str(), device.c_str(), user.c_str());
    }
    s += line;
  }
  std::snprintf(line, sizeof line, "%6d: ------ End Job Table\n", pid);
  s += line;
  return s;
}

void uLogJobTableState(const char* title) {
  if (g.attached && files_hooks().consolidated_log) files_hooks().consolidated_log(job_table_state(title).c_str());
}

// Fills the lowest free slot for a program under this process's id and returns it, or 0 if the
// guard or a slot could not be had. The job's own number stays as it was.
int take_program_job(const char* program, uint16_t type) {
  if (take() != 0) return 0;
  int slot = 0;
  for (int n = 1; n <= slots() && slot == 0; ++n) {
    JOBREC* r = record(n);
    if (!r || r->in_use) continue;
    fill_record(*r, type, -1, "");
    std::memset(r->program, 0, sizeof r->program);
    std::memcpy(r->program, program, strnlen(program, sizeof r->program));
    slot = n;
  }
  give(slot != 0);
  return slot;
}

// Frees the slot only if this process's id is in it, so a slot already cleared and given to
// another job is left alone, and give learns whether anything changed.
void free_program_job(int n) {
  if (take() != 0) return;
  JOBREC* r = record(n);
  const bool ours = r && r->in_use && r->pid == static_cast<uint32_t>(getpid());
  if (ours) r->in_use = 0;
  give(ours);
}
