// keyed_insert_child FILE SEED [reuse]: adds random 10-digit keys to the key file
// until it is killed (or the index is full). Used by the kill test.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <unistd.h>
#include <vector>

#include "files/index_blocks.h"
#include "files/key_operations.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  int fd = open(argv[1], O_RDWR);
  if (fd < 0) return 2;
  std::mt19937_64 rng(std::strtoull(argv[2], nullptr, 10));
  QRTI_bbreuse(argc > 3 && std::strcmp(argv[3], "reuse") == 0);
  std::vector<unsigned char> pb(kPosBlockSize), work(2048);
  for (int64_t rec = 1;; ++rec) {
    char key[16];
    std::snprintf(key, sizeof key, "%010llu",
                  static_cast<unsigned long long>(rng() % 10000000000ULL));
    int code = 0;
    KeyRequest add;
    add.op = kKeyAdd;
    add.fd = fd;
    add.key = reinterpret_cast<unsigned char*>(key);
    add.posblk = pb.data();
    add.work = work.data();
    add.recno = rec;
    add.keylen = add.keyvarlen = 10;
    kroutine(add, &code);
    if (code != 0) {
      std::printf("stopped with code %d after %lld keys\n", code, static_cast<long long>(rec));
      return 0;
    }
  }
}
