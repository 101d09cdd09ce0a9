// qrtimp500 file ...: enters each BASIC source file into an empty program
// and saves it under the file's name without its extension, by writing a
// batch command file and running the run-time on it.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "base/config.h"
#include "common/release.h"
#include "files/temp_files.h"

namespace {

constexpr std::size_t kPathSize = PATH_MAX;

// A name that cannot stand between the batch file's double quotes.
bool unusable(const std::string& name) {
  for (unsigned char c : name)
    if (c == '"' || c == '<' || c < 32 || c == 127) return true;
  return false;
}

// The reason an argument is not imported, or nullptr.
const char* refusal(const std::string& name) {
  if (unusable(name)) return "Unusable name.";
  if (name.find('.', 1) == std::string::npos) return "No extension.";
  if (::access(name.c_str(), R_OK) != 0) return "Cannot access.";
  return nullptr;
}

// The run-time beside this program, else the one on PATH.
std::string runtime_program() {
  std::vector<char> self(kPathSize);
  ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
  if (n > 0) {
    std::string dir(self.data(), static_cast<std::size_t>(n));
    dir.erase(dir.rfind('/') + 1);
    if (::access((dir + "qrt500").c_str(), X_OK) == 0) return dir + "qrt500";
  }
  return "qrt500";
}

// Runs the run-time on the batch file ("@" batch input, "!" a host path) and
// waits for it; no shell comes between.
void run_batch(const std::string& path) {
  struct sigaction dfl {}, old {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(SIGCHLD, &dfl, &old);
  std::fflush(stdout);
  const std::string program = runtime_program();
  const std::string batch = "@!" + path;
  pid_t pid = ::fork();
  if (pid == 0) {
    const char* argv[] = {"qrt500", batch.c_str(), nullptr};
    ::execvp(program.c_str(), const_cast<char* const*>(argv));
    std::perror(program.c_str());
    ::_exit(127);
  }
  if (pid > 0) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  ::sigaction(SIGCHLD, &old, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  std::printf("\n\nQRT Batch Import Facility Rev %d.%d.%d (%s)\n", qrt_release::kMajor,
              qrt_release::kMinor, qrt_release::kPatch, qrt_release::kBuildDate);
  std::printf("\n\n");
  if (argc < 2) {
    std::printf("\nUsage : import <file pattern>\n");
    std::printf("\nNo files specified\n");
    return 1;
  }
  // The settings are read as the run-time reads them; the run-time that the
  // batch starts checks them itself.
  uENVmonitor();
  uENVinit();
  char path[kPathSize] = {};
  const int fd = uMKTEMP(nullptr, "imp", "", path, sizeof path);
  FILE* batch = fd >= 0 ? ::fdopen(fd, "w") : nullptr;
  if (batch == nullptr) {
    std::printf("Cannot create the batch file\n");
    std::printf("Pathname = %s\n", path);
    return 1;
  }
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (const char* why = refusal(name)) {
      std::printf("\a%s - Not processed. %s\n", name.c_str(), why);
      continue;
    }
    const std::string program = name.substr(0, name.rfind('.'));
    std::fprintf(batch, "new\n");
    std::fprintf(batch, "enter \"%s\"\n", name.c_str());
    std::fprintf(batch, "replace \"%s\"\n", program.c_str());
  }
  std::fprintf(batch, "bye\n");
  std::fclose(batch);
  run_batch(path);
  if (::unlink(path) != 0) {
    const int err = errno;
    std::printf("\n");
    std::printf("Fatal run time code = %d \n", 1);
    std::printf("Error = %d \n", err);
    return 1;
  }
  return 0;
}
