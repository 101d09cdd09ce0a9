// Printers and spooling.
#include "files/printers.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/command_runner.h"
#include "base/errors.h"
#include "base/signals.h"
#include "base/string_utils.h"
#include "base/terminal.h"
#include "files/channels.h"
#include "files/descriptor_pool.h"
#include "files/files_hooks.h"
#include "files/print_buffer.h"
#include "files/temp_files.h"
#include "qrt/config_access.h"

namespace {

constexpr std::size_t kPrinterStringMax = 128;
constexpr std::size_t kPtypeLineMax = 255;
constexpr std::size_t kPerWordMax = 257;

std::string g_open_string;
std::string g_close_string;
// An unreadable BBPER or BBPTYPE file switches that setting off for the job.
bool g_per_off = false;
bool g_ptype_off = false;

// The scan keeps moving the start past each separator, so "out:jobs/@LPT" gives "@LPT" and a name
// ending in a separator gives an empty string.
const char* last_component(const char* name) {
  const char* p = name;
  for (const char* s = name; *s; ++s)
    if (*s == '/' || *s == ':' || *s == '\\') p = s + 1;
  return p;
}

bool spool_set() { return uGETenv("BBSPOOL") != nullptr; }

// The whole of the file at path; false when it cannot be opened.
bool read_whole_file(const char* path, std::string& text) {
  FILE* f = std::fopen(path, "r");
  if (!f) return false;
  char block[4096];
  for (std::size_t got; (got = std::fread(block, 1, sizeof block, f)) > 0;) text.append(block, got);
  std::fclose(f);
  return true;
}

// One read of up to n bytes, so a longer file is cut there. An unset setting, a file that cannot
// be opened and a failed read all give an empty string.
std::string read_at_most(const char* setting, std::size_t n) {
  const char* path = uGETenv(setting);
  if (!path) return {};
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string s(n, '\0');
  ssize_t got = read(fd, s.data(), n);
  close(fd);
  s.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return s;
}

}  // namespace

// The first line whose first word equals base_name decides. Type 3 gives 259 for a direct printer
// (256 + 3) and 515 for a spooled one (512 + 3).
int uReadPTYPE(const char* base_name) {
  const char* file = g_ptype_off ? nullptr : uGETenv("BBPTYPE");
  if (!file) return 0;
  std::string text;
  if (!read_whole_file(file, text)) {
    g_ptype_off = true;
    return 0;
  }
  // Line by line; a last line without its line end is a line too.
  for (const std::string& whole : text_pieces(text, '\n')) {
    TextFields fields(std::string_view(whole).substr(0, kPtypeLineMax));
    std::string name, word;
    int type = 0;
    if (!fields.word(name) || name != base_name) continue;
    if (fields.number(type)) fields.word(word);
    // SPOOLED counts only while BBSPOOL is set. A line without a readable type number leaves word
    // empty and so comes out direct.
    int cls = spool_set() && word == "SPOOLED" ? kPrnSpooled : kPrnDirect;
    // The mask keeps a large type number out of the class bits: 259 becomes type 3.
    return cls | (type & kPrnTypeMask);
  }
  return 0;
}

int chk_per(const char* base_name) {
  const char* file = g_per_off ? nullptr : uGETenv("BBPER");
  if (!file) return 0;
  std::string text;
  if (!read_whole_file(file, text)) {
    g_per_off = true;
    return 0;
  }
  TextFields words(text);
  for (std::string word; words.word(word);) {
    // A longer word is compared by its first 257 characters only.
    if (word.size() > kPerWordMax) word.resize(kPerWordMax);
    if (word == base_name) return 1;
  }
  return 0;
}

// BBPTYPE outranks BBPER, and the leading character of the name counts only when neither is in
// use. With BBPTYPE in use, a name it does not list is plain, whatever BBPER says.
int chk_prn(const char* name) {
  const char* base = last_component(name);
  if (!g_ptype_off && uGETenv("BBPTYPE")) return uReadPTYPE(base);
  bool printer;
  if (!g_per_off && uGETenv("BBPER")) {
    printer = chk_per(base) != 0;
  } else {
    // Must come before the "@" test, which would otherwise class the console as a printer.
    if (std::strncmp(base, "@CON", 4) == 0) return kPrnConsole;
    printer = base[0] == '@' || base[0] == '$';
  }
  if (!printer) return kPrnPlain;
  return spool_set() ? kPrnSpooled : kPrnDirect;
}

int chk_fname(const char* name) { return chk_prn(name); }

void uPRNinit() {
  g_open_string = read_at_most("BBPOPEN", kPrinterStringMax);
  g_close_string = read_at_most("BBPCLOSE", kPrinterStringMax);
}

void printers_reset() {
  g_open_string.clear();
  g_close_string.clear();
  g_per_off = false;
  g_ptype_off = false;
}

const std::string& printer_open_string() { return g_open_string; }
const std::string& printer_close_string() { return g_close_string; }

namespace {

// The type's init (what 1) or term (what 2) sequence onto the channel.
void write_type_sequence(int chan, int type, int what) {
  const auto sequence = files_hooks().printer_sequence;
  if (!sequence) return;
  unsigned char buffer[kPrinterSequenceMax];
  const int n = sequence(type, 0, buffer, what);
  if (n <= 0) return;
  // The sequence bypasses the print buffer, so bytes still held for the channel must go out first
  // to keep their place ahead of it.
  uPRTflush(chan);
  int fd = uCCactivate(chan);
  channel_write(&fd, buffer, static_cast<std::size_t>(n));
}

}  // namespace

void uPTYPEopen(int chan, int type) { write_type_sequence(chan, type, 1); }

void uPTYPEclose(int chan) {
  const int type = uGetPrtType(chan);
  if (type != 0) write_type_sequence(chan, type, 2);
}

std::string printer_log_name(const char* printer) {
  const char* keep = uGETenv("BBNOSTRIP");
  if (!(keep && keep[0] == 'Y') && (printer[0] == '$' || printer[0] == '@')) ++printer;
  return printer;
}

// "/tmp/LPT1 '@LPT A'" splits into "/tmp/LPT1" and "@LPT A": blanks inside the printer name
// survive. A text of one word leaves rest empty.
void uSHargs(const char* text, std::string& word, std::string& rest) {
  word.clear();
  rest.clear();
  const char* p = text;
  while (*p == ' ') ++p;
  while (*p && *p != ' ') word += *p++;
  while (*p == ' ' || *p == '\'') ++p;
  for (; *p; ++p)
    if (*p != '\'') rest += *p;
}

void uSPOOL(const char* name) {
  const char* spool = uGETenv("BBSPOOL");
  std::string command = spool ? spool : "";
  std::string file, printer;
  uSHargs(name[0] == '!' ? name + 1 : name, file, printer);
  // Paired with uKBreset at the end, which the parent reaches even when the fork or the command
  // fails; an early return added between them would break the pair.
  uKBrestore();
  const char* shell = uGETenv("BBSHELL");
  if (!shell) {
    // The names are quoted: neither a blank nor a quote nor ";" in them
    // reaches the shell as syntax.
    command += " " + uSHquote(file.c_str()) + " " + uSHquote(printer.c_str());
    systemX(command.c_str());
  } else {
    ChildSignalDefault child;
    pid_t pid = fork();
    if (pid == 0) {
      // The three values travel as separate arguments, so they need no quoting here. The call
      // returns only when it fails.
      execlp(shell, shell, command.c_str(), file.c_str(), printer.c_str(), static_cast<char*>(nullptr));
      std::fprintf(stderr, "System error: execlp() has failed errno=%d\n", errno);
      // _exit skips the exit handlers and stdio buffers the child copied from the parent, which
      // exit would run and write a second time.
      _exit(1);
    }
    if (pid < 0) {
      std::fprintf(stderr, "System error: fork() has failed errno=%d\n", errno);
    } else {
      int status = 0;
      // A signal can interrupt the wait, so it is repeated on EINTR; any other error ends it.
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
  }
  uKBreset();
}

int uFLUSH(int channel) {
  if (channel < 0 || channel >= MAX_CHAN) return kErrChannelRange;
  CCB& c = uCCB[channel];
  if (c.fd == -1) return kErrChannelNotOpen;
  // Kinds that differ by a multiple of 30 are treated alike: 12 and 42 both pass as 12, while 25
  // is refused.
  int printer_kind = c.kind % 30;
  if (printer_kind < 10 || printer_kind > 19) return kErrChannelRange;
  // The order matters: buffered bytes reach the spool file before it is closed, and the spool
  // command starts only after that, so it finds the complete file.
  uCCactivate(channel);
  uPRTflush(channel);
  uCCclose(channel);
  uSPOOL(c.name);
  // The old file is the spool command's now. The new one gets a new name by
  // one exclusive create, as at OPEN: whatever was put under the old name
  // (a link to another file, say) is never opened, and its target keeps its
  // bytes.
  const char* cut = std::strstr(c.name, " '");
  // Copied out because c.name is overwritten below. From "/tmp/LPT1 '@LPT'" it keeps " '@LPT'",
  // blank included, ready to be joined to the new file name.
  const std::string printer = cut ? cut : "";
  char spool[kCcbNameLen];
  // The size passed is reduced by the printer part, leaving room for it behind the new name.
  const int fd = uMKTEMP(nullptr, "LPT", nullptr, spool, sizeof spool - printer.size());
  if (fd < 0) {
    // The channel is marked closed before the error is raised, so a later FLUSH reports it as not
    // open instead of using the old descriptor.
    c.fd = -1;
    c.kind = 0;
    uRTERR(kErrFileNotFound);
  }
  std::snprintf(c.name, sizeof c.name, "%s%s", spool, printer.c_str());
  c.fd = uCClog(channel, fd);
  return 0;
}
