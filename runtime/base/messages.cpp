// Message lookup in the two message files, and the texts built from them.
#include "base/messages.h"

#include "base/base_hooks.h"
#include "base/console.h"
#include "base/dialects.h"
#include "base/errors.h"
#include "base/job_state.h"
#include "base/literal_escape.h"
#include "base/program_name.h"
#include "base/run_mode.h"
#include "qrt/config_access.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// The %d takes the message number; uHVerr is the one that formats it.
const char* const ErrMsgFilesError =
    "Error %d. QRT error msg files not set up (refer to BBQRTERM and BBERM) -  ";

namespace {

constexpr int kTextLineMax = 499;

int ber_fd = 0;       // 0 not yet opened, -1 none configured
bool ber_shift = false;  // Calbrix files: record n at (n - 1) * 64

// A missing setting or a failed open leaves -1, which uBER does not retry; only uBERclose puts
// back the 0 that makes the next lookup open the file again.
void open_numbered() {
  const char* name = uGETenv("BBERM");
  if (!name || !*name) {
    ber_fd = -1;
    return;
  }
  int fd = ::open(name, O_RDONLY | O_CLOEXEC);
  ber_fd = fd < 0 ? -1 : fd;
  ber_shift = false;
  if (ber_fd >= 0 && is_CLBX) {
    unsigned char rec[kMsgRecord];
    ssize_t got = ::pread(ber_fd, rec, sizeof rec, 0);
    // With is_CLBX set, a non-zero byte in the first record means that it already holds message 1,
    // so record numbers move down by one. A failed read gives -1, the loop does not run and the
    // shift stays off.
    for (ssize_t i = 0; i < got; ++i)
      if (rec[i]) ber_shift = true;
  }
}

// The numbered record of n decoded, or "" when it is missing or empty.
std::string numbered_text(int n) {
  // For n = -1 this gives record 257, at byte 257 * 64 = 16448, or record 256 when the file is
  // shifted. Widening n before the subtraction keeps the lowest int from overflowing.
  long record = n < 0 ? kMsgHostBase - static_cast<long>(n) : n;
  if (ber_shift) --record;
  // Message 0 in a shifted file would be record -1, so it counts as missing.
  if (record < 0) return {};
  char raw[kMsgRecord];
  ssize_t got = ::pread(ber_fd, raw, sizeof raw, static_cast<off_t>(record) * kMsgRecord);
  if (got <= 0) return {};
  int len = 0;
  while (len < got && raw[len] != '\0') ++len;
  char decoded[kMsgRecord];
  // An escape of several characters shrinks to one byte, so the decoded text fits a buffer of the
  // record's own size.
  int out = uDGs(raw, decoded, len, 0);
  return std::string(decoded, static_cast<std::size_t>(out));
}

// Cuts s to size - 1 bytes and ends it with NUL: 12 characters into size 10 leave 9. The early
// return keeps size - 1 from turning negative and becoming a huge unsigned length.
void copy_out(const std::string& s, char* buffer, int size) {
  if (size <= 0) return;
  std::size_t n = s.size() < static_cast<std::size_t>(size - 1) ? s.size() : static_cast<std::size_t>(size - 1);
  std::memcpy(buffer, s.data(), n);
  buffer[n] = '\0';
}

// A decimal, possibly negative, message number at the start of line.
bool line_number(const char* line, long* value, const char** rest) {
  // The digit test comes first because strtol would also accept leading blanks or a plus sign, and
  // would give 0 for a line without a number. "-12 text" yields -12 with rest at " text".
  const char* p = line;
  if (*p == '-') ++p;
  if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
  *value = std::strtol(line, const_cast<char**>(rest), 10);
  return true;
}

}  // namespace

void uBERclose() {
  if (ber_fd > 0) ::close(ber_fd);
  ber_fd = 0;
  ber_shift = false;
}

void ConvertQRBtoQRTorSQL(char* text) {
  std::size_t len = ::strnlen(text, kErrTextMax);
  // The bound keeps all three letters inside len. The replacement has the same length, so the text
  // is changed in place and its NUL stays put.
  for (std::size_t i = 0; i + 3 <= len; ++i) {
    if (std::toupper(static_cast<unsigned char>(text[i])) == 'Q' &&
        std::toupper(static_cast<unsigned char>(text[i + 1])) == 'R' &&
        std::toupper(static_cast<unsigned char>(text[i + 2])) == 'B') {
      std::memcpy(text + i, text[i] == 'Q' ? "QRT" : "qrt", 3);
      i += 2;
    }
  }
}

// A message may span several adjacent lines that each repeat its number: "12 Disk" and "12 full"
// give "Disk", a newline and "full". The buffer is emptied first, so it holds "" on every -1
// return.
int uRead_Message(int n, char* buffer, int close) {
  buffer[0] = '\0';
  const char* name = uGETenv("BBQRTERM");
  if (!name || !*name) name = uGETenv("BBQRBERM");
  if (!name || !*name) return -1;
  FILE* f = std::fopen(name, "re");
  if (!f) return -1;
  std::string text;
  bool found = false;
  char line[kTextLineMax + 2];
  while (std::fgets(line, sizeof line, f)) {
    // Skipped before the number is looked at, so such a line between two lines of a message does
    // not end it.
    if (line[0] == ':' || line[0] == '#') continue;
    long number;
    const char* rest;
    if (!line_number(line, &number, &rest)) {
      if (found) break;
      continue;
    }
    if (number != n) {
      // Only the first run of lines with this number counts; a later one further down the file is
      // not read.
      if (found) break;
      continue;
    }
    // The text starts after the first white space behind the number.
    if (std::isspace(static_cast<unsigned char>(*rest)) && *rest != '\n') ++rest;
    std::string piece(rest);
    // The first piece is taken whatever its length; a later one that would bring the text to
    // kErrTextMax is dropped whole, along with those after it.
    if (found && text.size() + piece.size() >= static_cast<std::size_t>(kErrTextMax)) break;
    text += piece;
    found = true;
  }
  // Every lookup opens the file afresh, so it is closed whatever close says.
  (void)close;
  std::fclose(f);
  if (!found) return -1;
  // The last line's newline ends the text rather than belonging to it.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  copy_out(text, buffer, kErrTextMax + 1);
  ConvertQRBtoQRTorSQL(buffer);
  return 0;
}

int uHVerr(int n, char* buffer, int size, int close) {
  char text[kErrTextMax + 1];
  int missing = 0;
  std::string out;
  if (uRead_Message(n, text, close) == 0) {
    out = text;
  } else {
    char miss[256];
    std::snprintf(miss, sizeof miss, ErrMsgFilesError, n);
    out = miss;
    missing = 1;
  }
  // Added after the lookup, so the channel name follows the missing-text message too; copy_out
  // then cuts the whole to size.
  if (n == kErrBufferedPrintWrite && pb_errchan >= 0 && base_hooks().channel_name) {
    if (const char* name = base_hooks().channel_name(pb_errchan)) {
      out += " ";
      out += name;
    }
  }
  copy_out(out, buffer, size);
  return missing;
}

int uBER(int n, char* buffer, int size) {
  if (ber_fd == 0) open_numbered();
  // Negative numbers pass this test as well. A missing or empty record falls through to the text
  // file, and the length returned is that of the text as cut to size.
  if (n <= kMsgNumberedMax && ber_fd > 0) {
    std::string t = numbered_text(n);
    if (!t.empty()) {
      copy_out(t, buffer, size);
      return static_cast<int>(std::strlen(buffer));
    }
  }
  uHVerr(n, buffer, size, 1);
  return static_cast<int>(std::strlen(buffer));
}

int uERMES(int n, char* buffer, int size) { return uBER(n, buffer, size); }

void uPRINT_msg(int n, int to_console) {
  char text[kErrTextMax + 1];
  uBER(n, text, sizeof text);
  if (to_console) {
    uCONstr(text);
    uCONflush();
  } else {
    std::fputs(text, stdout);
    std::fputs("\r\n", stdout);
    std::fflush(stdout);
  }
}

// The next call overwrites buf, so a caller that needs the text longer must copy it, as uERmes1
// does.
const char* uReportLineStr(int32_t node) {
  static char buf[64];
  char number[32] = "";
  int32_t physical = 0;
  if (!base_hooks().line_text) {
    // Without the line table only the recorded line number is known.
    std::snprintf(buf, sizeof buf, "%d", static_cast<int>(glob_get(kGlobErrLine)));
    return buf;
  }
  base_hooks().line_text(node, number, &physical);
  std::snprintf(buf, sizeof buf, "%s (Physical line %d)", number, static_cast<int>(physical));
  return buf;
}

void uReportLineStrf(int32_t node, char* buffer) {
  int32_t physical = 0;
  buffer[0] = '\0';
  if (base_hooks().line_text)
    base_hooks().line_text(node, buffer, &physical);
  else
    std::snprintf(buffer, 32, "%d", static_cast<int>(glob_get(kGlobErrLine)));
}

int32_t report_physical_line(int32_t node) {
  char number[32];
  int32_t physical = 0;
  if (base_hooks().line_text) base_hooks().line_text(node, number, &physical);
  return physical;
}

void uERmes1(int n, char* buffer) {
  char text[kErrTextMax + 1];
  uBER(n, text, sizeof text);
  std::string at, in;
  // At the prompt, where uni_mode is 0, a recorded position is left out.
  if (error_position_set() && uni_mode != 0) {
    at = std::string(" At Line ") + uReportLineStr(glob_get(kGlobErrNode));
    const char* prog = uUprognam();
    in = std::string(" In ") + (prog ? prog : "");
  }
  // For n = 12 the prefix takes 11 characters, so the body is cut to 489. The line and program
  // parts are added whole or not at all, each on its own: a long line part can be dropped while
  // the program name still fits.
  std::string out = "ERROR " + std::to_string(n) + " - ";
  std::string body(text);
  if (out.size() + body.size() > static_cast<std::size_t>(kErrTextMax))
    body.resize(kErrTextMax - out.size());
  out += body;
  if (out.size() + at.size() <= static_cast<std::size_t>(kErrTextMax)) out += at;
  if (out.size() + in.size() <= static_cast<std::size_t>(kErrTextMax)) out += in;
  copy_out(out, buffer, kErrTextMax + 1);
}

void uReportErrorToUser(const char* text, int debug_window) {
  if (debug_window && base_hooks().debug_window) base_hooks().debug_window();
  uCONbuf('\n');
  uCONstr(text);
  uCONbuf('\n');
  uCONflush();
}
