/*
 * Builds a console report of the memory the program needs, from section sizes marked by linker
 * symbols, figures asked of the shared area and the user memory, and the number of jobs in the
 * shared header. Each figure is formatted by comma_number into one reused field and then printed
 * by line, which adds the same value scaled to K or MB. The static and dynamic memory of one
 * process, taken once per job, plus program and shared area give the closing total. Apart from
 * that, one flag tells whether an external run is active, and _uExternExit clears it before ending
 * the sockets and the framework.
 */
#include "packages/memory_report.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "base/console.h"
#include "base/memory_size.h"
#include "files/shared_area.h"
#include "interp/message_ports.h"
#include "packages/sockets/socket_package.h"
#include "qrt/cf_framework.h"
#include "qrt/usr_interface.h"
#include "screen/screen_scrolling.h"

// The linker's marks of the program's sections.
extern "C" char __executable_start, etext, __data_start, edata, end;

namespace {

constexpr uint32_t kAnchorBytes = 2100;  // the anchor segment beside the shared area
// Field widths include the closing NUL, so kField shows at most nine characters, such as
// "9,999,999".
constexpr int kField = 10, kTotalField = 13;
const char* const kNames[] = {"MEMORY"};

int ExternalRun = 0;

// The sizes of code, initialised data and zero-filled data, as the build
// laid them out: "code + data + bss = total".
void size_text(char* out, std::size_t n) {
  // Only the addresses of these symbols mean anything; nothing is stored under them for this code
  // to read.
  const auto code = static_cast<unsigned long>(&etext - &__executable_start);
  const auto data = static_cast<unsigned long>(&edata - &__data_start);
  const auto bss = static_cast<unsigned long>(&end - &edata);
  std::snprintf(out, n, "%lu + %lu + %lu = %lu", code, data, bss, code + data + bss);
}

void line(const char* format, const char* field, uint32_t value, int shift) {
  char text[160];
  std::snprintf(text, sizeof text, format, field, static_cast<unsigned long>(value >> shift));
  uCONstr(text);
}

}  // namespace

// Digits are placed from the right with a comma after every third. With width 10, 1234567 fills
// the field as "1,234,567", while 12345678 has one digit left over and becomes "2,345,67*".
char* comma_number(uint32_t value, char* buffer, int width) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%lu", static_cast<unsigned long>(value));
  buffer[width - 1] = '\0';
  std::memset(buffer, ' ', static_cast<std::size_t>(width - 1));
  int d = static_cast<int>(std::strlen(digits)) - 1;
  int pos = width - 2;
  int placed = 0;
  while (d >= 0 && pos >= 0) {
    buffer[pos--] = digits[d--];
    if (++placed % 3 == 0 && d >= 0 && pos >= 0) buffer[pos--] = ',';
  }
  if (d >= 0) buffer[width - 2] = '*';
  return buffer;
}

int uMEMORY() {
  const uint32_t b = uSHMsize() + kAnchorBytes;
  const auto d = static_cast<uint32_t>(uUSERmem_used());
  const int queues = uNUM_QS() + 1;
  SM_EraseDisplay();
  uCONstr("                QRT memory report.\n");
  uCONstr("                ------------------\n\n");
  uCONflush();
  char sizes[96];
  size_text(sizes, sizeof sizes);
  unsigned long code = 0, data = 0, bss = 0;
  if (std::strchr(sizes, '+') == nullptr) {
    uCONstr("\nProblem with size_info\n\n");
    uCONflush();
    sleep(2);
  } else {
    // Reading stops after the third number, so the total behind "=" is ignored.
    std::sscanf(sizes, "%lu + %lu + %lu", &code, &data, &bss);
  }
  char text[160];
  std::snprintf(text, sizeof text, "Number of message queues  = %d\n", queues);
  uCONstr(text);
  uCONstr("Number of semaphores      = 1\n\n");
  const auto a = static_cast<uint32_t>(code);
  const auto c = static_cast<uint32_t>(data + bss);
  const uint32_t e = c + d;
  const uint32_t f = uSHMhdr().njobs;
  char field[kTotalField + 1];
  // The doubled percent signs survive this first formatting and become the %s and %lu that line
  // fills in.
  std::snprintf(text, sizeof text, "A) %s executable size    = %%s (%%luK)\n", "QRT");
  line(text, comma_number(a, field, kField), a, 10);
  line("B) Shared memory size     = %s (%luK) - Lock and job tables.\n\n", comma_number(b, field, kField), b, 10);
  std::snprintf(text, sizeof text, "C) Static memory used     = %%s (%%luK) - Internal %s data structures.\n", "QRT");
  line(text, comma_number(c, field, kField), c, 10);
  line("D) Dynamic memory used    = %s (%luK) - User configurable (eg. BBCODE)\n", comma_number(d, field, kField),
       d, 10);
  line("E) Memory used by process = %s (%luK)  (C + D)\n\n", comma_number(e, field, kField), e, 10);
  line("F) Maximum number of users = %s (%lu)\n\n", comma_number(f, field, kField), f, 0);
  uCONstr("Total system memory required is A + B + (E * F)\n");
  // A and B count once, E once per job: 4,000,000 + 1,000,000 + 500,000 * 10 gives 10,000,000,
  // shown with 9MB because the shift drops the fraction.
  const uint32_t t = a + b + e * f;
  // Left in the console buffer: the next flush of the program or the
  // prompt shows it.
  line("System memory required = %s (%luMB)\n", comma_number(t, field, kTotalField), t, 20);
  return 0;
}

void uMEMORYentry() {
  if (USRfunction() == 0) uMEMORY();
}

int uMEMORYinit() { return USRinit("MEMORY", uMEMORYentry, 1, kNames); }

void _uExternInit() { ExternalRun = 1; }

void _uExternAct() {
  if (ExternalRun == 0) _uExternInit();
}

// The flag is not tested, so the clean-up runs even when no external run was active.
void _uExternExit() {
  ExternalRun = 0;
  uSOCKcleanup();
  CFEXIT();
}

int external_run() { return ExternalRun; }
