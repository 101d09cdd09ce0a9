// m47_queue init FILE START CAPACITY: turns the bytes of FILE from START on
// into an empty M47 queue of CAPACITY records (a fresh record 0; FILE is
// made when it is missing). Exits 0, or 1 when the header cannot be written.
// m47_queue check FILE START RECLEN: prints the queue check's result (0 a
// sound queue, 81 a damaged one, -1 one that cannot be read) and exits 0
// only for a sound queue.
// The run-time itself never makes a queue: this is the operation that does.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "packages/m47/m47_queue.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: m47_queue init FILE START CAPACITY\n       m47_queue check FILE START RECLEN\n");
  return 2;
}

bool number(const char* text, long long* out) {
  char* end = nullptr;
  *out = std::strtoll(text, &end, 10);
  return end != text && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
  long long start = 0, n = 0;
  if (argc != 5 || !number(argv[3], &start) || !number(argv[4], &n) || start < 0 || n < 1 || n > 0x7FFFFFFF)
    return usage();
  const bool init = std::strcmp(argv[1], "init") == 0;
  if (!init && std::strcmp(argv[1], "check") != 0) return usage();
  const int fd = open(argv[2], init ? O_RDWR | O_CREAT : O_RDONLY, 0644);
  if (fd < 0) {
    std::perror(argv[2]);
    return 1;
  }
  int r;
  if (init) {
    r = M47_QInitRec0(fd, start, static_cast<int>(n)) == 0 && fsync(fd) == 0 ? 0 : 1;
  } else {
    const int check = M47_QCheck(fd, start, static_cast<int>(n));
    std::printf("%d\n", check);
    r = check == 0 ? 0 : 1;
  }
  close(fd);
  return r;
}
