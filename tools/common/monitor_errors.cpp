/*
 * Reports fatal errors on the terminal or through a window callback and ends the program with exit
 * status 1. uMonSPLAT logs first and then picks the window or the printed form, while uMonRTERR
 * prints without a log record and uMonFATAL prints and returns. The size and the callback are kept
 * between calls, so they have to be set before the failure they serve.
 */
#include "common/monitor_errors.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/monitor_log.h"

namespace {
std::size_t g_total = 0;
FatalWindow g_window = nullptr;

// The size hint belongs to a segment that the host refused for its size.
bool size_refused(int error_number) { return error_number == EINVAL || error_number == ENOMEM || error_number == ENOSPC; }

}  // namespace

void monitor_error_size(std::size_t total) { g_total = total; }

void monitor_fatal_window(FatalWindow show) { g_window = show; }

void uMonSPLAT(int code) {
  // Saved before uLOG, whose own system calls can change errno; the size hint is chosen by this
  // value.
  const int error_number = errno;
  uLOG(kLogFatal, code, error_number);
  if (g_window) {
    std::vector<std::string> lines = {"Fatal run-time error. Error code = " + std::to_string(code)};
    if (size_refused(error_number)) {
      lines.push_back("Cannot create shared memory segment of " + std::to_string(g_total) + " bytes");
      lines.push_back("Increase kernel parameters");
    }
    lines.push_back(std::string("Hit any key to quit ") + monitor_program_name() + "..");
    g_window(lines);
    std::exit(1);
  }
  std::printf("\n\n\n\nFatal run-time error. Error code = %d\n", code);
  if (size_refused(error_number)) {
    std::printf("\t\tCannot create shared memory segment of %zu byts\n", g_total);
    std::printf("\t\tIncrease kernel parameters.\n");
  }
  std::printf("\nHit <CR> to quit from %s..", monitor_program_name());
  std::fflush(stdout);
  // EOF ends the wait as well, so a closed input does not hold the program here.
  for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) {
  }
  std::exit(1);
}

void uMonRTERR(int error_number, bool partial) {
  int code = 9138;
  if (error_number == EBADF) code = 47;
  else if (error_number == EFBIG || partial) code = -152;
  if (code == 9138) std::perror("write");
  std::printf("\nError writing to the shared file (BBSHARE)\n");
  std::printf("Fatal run time code = %d \n", code);
  std::printf("Error = %d \n", error_number);
  std::exit(1);
}

void uMonFATAL(int code) { std::printf("There has been a fatel error - %d\n\r", code); }
