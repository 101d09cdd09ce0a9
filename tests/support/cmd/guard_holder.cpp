// A job that dies inside its guards: attaches the installation named by the
// settings (BBSHMKEY, BBSHARE, BBSEMUNDO ...) as the run-time does, writes
// its record into job slot SLOT, takes the guards named, prints "holding"
// and stops itself, so that a test can kill it there.
//
//   guard_holder SLOT [jobs] [locks] [files] [serial] [partition=P] ...
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "files/shared_area.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: guard_holder SLOT [jobs|locks|files|serial|partition=P] ...\n");
    return 64;
  }
  uSHMinitkeys();
  uLattach();
  JOBREC rec{};
  rec.pid = static_cast<uint32_t>(::getpid());
  rec.in_use = 1;
  rec.type = kJobForeground;
  std::strcpy(rec.login, "holder");
  std::strcpy(rec.program, "NONE");
  rec.sys4 = kJobNoTerminal;
  uWRITEjob(std::atoi(argv[1]), &rec);
  for (int i = 2; i < argc; ++i) {
    const std::string g = argv[i];
    if (g == "jobs") uLKjobs();
    else if (g == "locks") uLTLOCK();
    else if (g == "files") uLOCKfc();
    else if (g == "serial") uLOCKserno();
    else if (g.rfind("partition=", 0) == 0) uLTLOCKsem(std::atoi(g.c_str() + 10));
    else return 64;
  }
  std::printf("holding\n");
  std::fflush(stdout);
  ::raise(SIGSTOP);
  return 0;
}
