/*
 * Writes a paged text report on programs, with one record holding the open stream, the page
 * position, the current program's counts and the totals. uBRon opens it; uBRenter starts a
 * program, uBRlines and uBRerr add to it, and uBRend prints its row and moves its counts into the
 * totals, which uBRoff prints before closing. A full page is noticed just before an error or an
 * error-free program's row is written.
 */
#include "base/batch_report.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "base/console.h"
#include "base/job_state.h"
#include "qrt/config_access.h"

namespace {

constexpr int kPageLines = 45;

struct Report {
  std::string name;
  FILE* f = nullptr;
  int page = 0;
  int lines_on_page = 0;
  std::time_t started = 0;
  // The current program.
  std::string program;
  int lines = 0;
  int errors = 0;
  std::time_t program_started = 0;
  // Totals.
  int programs = 0;
  int total_lines = 0;
  int total_errors = 0;
};

Report br;

// The test comes before a block is written, so a page may run past the limit: a count of 45 brings
// no header, 46 does.
void header_if_full() {
  if (br.lines_on_page > kPageLines) uBRphd();
}

std::string current_directory() {
  char buf[4096];
  if (!::getcwd(buf, sizeof buf)) return "";
  std::string d(buf);
  if (d.size() > 80) d.resize(80);
  return d;
}

}  // namespace

const char* batch_report_name() { return br.f ? br.name.c_str() : ""; }
bool batch_report_open() { return br.f != nullptr; }

// A report still open is closed without its totals, and the record starts afresh.
void uBRon(const char* name) {
  if (br.f) std::fclose(br.f);
  br = Report{};
  br.name = std::string(name) + "." + std::to_string(uPROCno());
  // O_NOFOLLOW makes the open fail when the last part of the name is a symbolic link.
  const int fd = ::open(br.name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  br.f = fd >= 0 ? ::fdopen(fd, "w") : nullptr;
  if (!br.f) {
    if (fd >= 0) ::close(fd);
    std::printf("Can't open Batch Report %s for writing\n", br.name.c_str());
    // _Exit flushes no stdio buffers, so the message must be pushed out first.
    std::fflush(stdout);
    std::_Exit(1);
  }
  br.started = std::time(nullptr);
  // One past the limit, so that the first error or row brings the page header.
  br.lines_on_page = kPageLines + 1;
}

void uBRhyph(int n) {
  if (!br.f) return;
  for (int i = 0; i < n; ++i) std::fputc('-', br.f);
}

void uBRskip(int n) {
  if (!br.f) return;
  for (int i = 0; i < n; ++i) std::fputc('\n', br.f);
}

void uBRphd() {
  if (!br.f) return;
  ++br.page;
  std::fputs("\f\n\n", br.f);
  std::fputs("            Quorten Business Basic - Batch Report     ", br.f);
  std::fprintf(br.f, "            Page %2d\n", br.page);
  std::fputs("            ---------------------------------------     ", br.f);
  std::fputs("            ---- --\n\n", br.f);
  br.lines_on_page = 0;
  const std::time_t now = std::time(nullptr);
  char date[64];
  std::tm t{};
  localtime_r(&now, &t);
  std::strftime(date, sizeof date, "%a %b %e %H:%M:%S %Y\n", &t);
  std::fprintf(br.f, "Date/Time............: %s", date);
  std::fprintf(br.f, "Current Directory....: %s\n", current_directory().c_str());
  const char* progs = uGETenv("BBPROGS");
  std::fprintf(br.f, "Save File Directory..: %s\n\n\n", progs ? progs : current_directory().c_str());
  std::fputs("                                           Warnings\n", br.f);
  std::fputs("                       Program     Lines   / Errors     Min:Sec\n", br.f);
  std::fputs("                       -------     -----   --------     -------\n\n", br.f);
}

void uBRenter(const char* name) {
  if (!br.f) return;
  br.program = name ? name : "";
  br.lines = 0;
  br.errors = 0;
  br.program_started = std::time(nullptr);
}

void uBRlines(int n) {
  if (br.f) br.lines += n;
}

void uBRerr(const char* text1, const char* text2) {
  if (!br.f) return;
  header_if_full();
  if (br.errors == 0) {
    uBRskip(1);
    uBRhyph(35);
    std::fprintf(br.f, " %s ", br.program.c_str());
    // 35 hyphens, the name between two spaces and 41 hyphens less its length make 78 columns, the
    // width of the closing rule; a name longer than 41 gives a negative count, which writes none.
    uBRhyph(41 - static_cast<int>(br.program.size()));
    uBRskip(2);
    br.lines_on_page += 3;
  }
  std::fprintf(br.f, "%s\n%s\n", text1, text2);
  br.lines_on_page += 2;
  ++br.errors;
}

void uBRend() {
  if (!br.f) return;
  if (br.errors == 0) header_if_full();
  const long elapsed = static_cast<long>(std::time(nullptr) - br.program_started);
  if (br.errors > 0) uBRskip(1);
  std::fprintf(br.f, "%30s  %8d %10d   %5ld:%02ld\n", br.program.c_str(), br.lines, br.errors, elapsed / 60,
               elapsed % 60);
  ++br.lines_on_page;
  if (br.errors > 0) {
    uBRskip(1);
    uBRhyph(78);
    uBRskip(2);
    br.lines_on_page += 3;
  }
  ++br.programs;
  br.total_lines += br.lines;
  br.total_errors += br.errors;
  br.lines = 0;
  br.errors = 0;
}

void uBRoff() {
  if (!br.f) return;
  // A program with errors that was not yet ended is ended here, so that its counts reach the
  // totals below.
  if (br.errors > 0) uBRend();
  const long elapsed = static_cast<long>(std::time(nullptr) - br.started);
  std::fprintf(br.f, "\nTOTALS                    %4d  %8d   %8d    %4ld:%02ld\n\n", br.programs, br.total_lines,
               br.total_errors, elapsed / 60, elapsed % 60);
  std::fclose(br.f);
  br.f = nullptr;
  const std::string text = "Batch report file created is '" + br.name + "'\n";
  uCONstr(text.c_str());
  uCONflush();
}
