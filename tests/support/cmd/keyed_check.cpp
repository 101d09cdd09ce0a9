// keyed_check FILE [START]: checks the structure of one index of a key file,
// prints the report, exits 0 when it is sound and 1 otherwise. It reads the
// file as the jobs that use it do: with their BBREUSE setting.
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "files/index_blocks.h"
#include "files/key_checker.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: keyed_check FILE [START]\n");
    return 2;
  }
  int fd = open(argv[1], O_RDONLY);
  if (fd < 0) {
    std::perror(argv[1]);
    return 2;
  }
  read_reuse_setting();
  long long start = argc > 2 ? std::strtoll(argv[2], nullptr, 10) : 0;
  KeyCheckReport r = check_index(fd, start);
  std::fputs(format_report(r).c_str(), stdout);
  close(fd);
  return r.ok() ? 0 : 1;
}
