// Job-private temporary files.
#include "files/temp_files.h"

#include "base/host_services.h"
#include "qrt/config_access.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Builds a random name in the chosen directory and lets an exclusive create decide whether it is
// free. Only a taken name leads to another try; the caller owns the descriptor returned.
constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kRandomLetters = 6;
// Names tried before the create gives up (each try finds the name taken).
constexpr int kTries = 1000;

std::string random_letters() {
  unsigned char bytes[kRandomLetters];
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    // Without the kernel's generator the names still differ from try to try.
    static unsigned seed = static_cast<unsigned>(getpid());
    // The seed is static, so it runs on between calls instead of repeating the same letters.
    for (unsigned char& b : bytes) b = static_cast<unsigned char>((seed = seed * 1103515245u + 12345u) >> 16);
  }
  std::string s;
  // The - 1 leaves out the terminating NUL, so the index runs from 0 to 61: byte 200 gives 14, the
  // letter O.
  for (unsigned char b : bytes) s += kLetters[b % (sizeof kLetters - 1)];
  return s;
}

}  // namespace

int uMKTEMP(const char* directory, const char* prefix, const char* extension, char* path,
            std::size_t size) {
  std::string dir;
  if (directory) {
    dir = directory;
  } else if (const char* tmp = uGETenv("BBTMP")) {
    dir = tmp;
  } else {
    char cwd[336] = {};
    uGETCWD(cwd, sizeof cwd);
    dir = cwd;
  }
  if (!dir.empty() && dir.back() != '/') dir += '/';
  for (int i = 0; i < kTries; ++i) {
    std::string name = dir + (prefix ? prefix : "") + random_letters();
    if (extension && *extension) name += extension;
    if (name.size() >= size) {
      errno = ENAMETOOLONG;
      return -1;
    }
    const int fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      std::memcpy(path, name.c_str(), name.size() + 1);
      return fd;
    }
    // Other errors, such as a missing directory, would not go away with new letters.
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}
