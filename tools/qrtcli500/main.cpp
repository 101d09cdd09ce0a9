// qrtcli500: reads command lines after the prompt ") " and runs them, the
// old host's file commands here, anything else through the shell, until
// BYE. An interrupt key abandons the line and brings the prompt back.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/release.h"
#include "qrtcli500/commands.h"

namespace {

constexpr int kMaxLine = 255;
volatile sig_atomic_t g_interrupted = 0;

void on_interrupt(int) {
  static const char kText[] = "\nError: Console interrupt\n";
  ssize_t ignored = ::write(STDOUT_FILENO, kText, sizeof kText - 1);
  (void)ignored;
  g_interrupted = 1;
}

}  // namespace

int main() {
  struct sigaction sa {};
  sa.sa_handler = on_interrupt;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no restart: the interrupted read returns to the prompt
  ::sigaction(SIGINT, &sa, nullptr);

  std::printf("\n\nAOS CLI Emulator for UNIX, Rev %d.%d.%d (%s)\n", qrt_release::kMajor,
              qrt_release::kMinor, qrt_release::kPatch, qrt_release::kBuildDate);
  std::printf("\n(Type ? for HELP on available commands)\n\n");
  char line[kMaxLine + 2];
  for (;;) {
    std::printf(") ");
    std::fflush(stdout);
    g_interrupted = 0;
    if (!std::fgets(line, sizeof line, stdin)) {
      if (g_interrupted || errno == EINTR) {
        std::clearerr(stdin);
        continue;
      }
      return 0;
    }
    // The rest of an over-long line is dropped.
    if (std::strchr(line, '\n') == nullptr && !std::feof(stdin)) {
      int c;
      while ((c = std::fgetc(stdin)) != '\n' && c != EOF) {
      }
    }
    aoscli::run_line(line);
  }
}
