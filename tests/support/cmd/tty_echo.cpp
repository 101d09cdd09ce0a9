// A small terminal program for testing the pty driver on its own: it
// prompts, reads lines and answers commands about its own surroundings.
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main() {
  // Unbuffered, so the prompt, which ends in no newline, is out before fgets waits.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  char line[512];
  for (;;) {
    std::fputs("> ", stdout);
    // A line longer than 511 bytes arrives in pieces, each answered as a command of its own.
    if (!std::fgets(line, sizeof line, stdin)) {
      std::puts("eof");
      return 0;
    }
    std::string cmd(line);
    while (!cmd.empty() && (cmd.back() == '\n' || cmd.back() == '\r')) cmd.pop_back();
    // Searching back from position 0 can match only a prefix; "env HOME" then looks up the text
    // from offset 4, "HOME".
    if (cmd.rfind("env ", 0) == 0) {
      const char* v = std::getenv(cmd.c_str() + 4);
      std::printf("%s=%s\n", cmd.c_str() + 4, v ? v : "(unset)");
    } else if (cmd == "ctty") {
      // tcgetpgrp gives -1 when descriptor 1 is not the controlling terminal, which equals no
      // group, so the answer is "no".
      bool leader = getsid(0) == getpid();
      bool fg = tcgetpgrp(1) == getpgrp();
      std::printf("ctty %s\n", leader && fg ? "yes" : "no");
    } else if (cmd == "fg") {
      bool own_group = getpgrp() == getpid();
      std::printf("fg %s\n", own_group && tcgetpgrp(0) == getpgrp() ? "yes" : "no");
    } else if (cmd == "sigs") {
      int ignored = 0, blocked = 0;
      sigset_t mask;
      // With no new set the mask is only read. Mask and ignored signals survive exec, so the
      // counts show what the parent passed on.
      sigprocmask(SIG_BLOCK, nullptr, &mask);
      for (int s = 1; s < NSIG; ++s) {
        struct sigaction sa;
        if (sigaction(s, nullptr, &sa) == 0 && sa.sa_handler == SIG_IGN) ++ignored;
        if (sigismember(&mask, s) == 1) ++blocked;
      }
      std::printf("ignored=%d blocked=%d\n", ignored, blocked);
    } else if (cmd == "size") {
      // Zeroed first, so a failed ioctl prints "size 0x0".
      struct winsize ws {};
      ioctl(1, TIOCGWINSZ, &ws);
      std::printf("size %dx%d\n", ws.ws_row, ws.ws_col);
    } else if (cmd == "stdin") {
      std::printf("stdin %s\n", isatty(0) ? "tty" : "file");
    } else if (cmd == "pwd") {
      char buf[512];
      std::printf("pwd %s\n", getcwd(buf, sizeof buf) ? buf : "?");
    } else if (cmd.rfind("exit ", 0) == 0) {
      // The parent sees only the low eight bits: "exit 256" ends with 0.
      return std::atoi(cmd.c_str() + 5);
    } else if (cmd == "hang") {
      for (;;) pause();
    } else {
      std::printf("got %s\n", cmd.c_str());
    }
  }
}
