// Runs BASIC loops in qrt500 (the program typed on standard input) and
// prints the time each took and the iterations per second. The start-up
// and end of the job are measured with an empty run and taken off.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

struct Loop {
  const char* name;
  const char* program;  // %ld is the iteration count
  long iterations;
};

const Loop kLoops[] = {
    {"integer FOR loop (S=S+I*I-I/7)",
     "10 S = 0\n20 FOR I = 1 TO %ld\n30 S = S + I * I - I / 7\n40 NEXT I\n50 PRINT S\nRUN\nBYE\n", 10000000},
    {"GOSUB loop", "10 S = 0\n20 FOR I = 1 TO %ld\n30 GOSUB 100\n40 NEXT I\n50 PRINT S\n60 END\n100 S = S + I\n110 RETURN\nRUN\nBYE\n",
     2000000},
};

// Seconds that one run of qrt500 with input takes; negative on failure.
double run(const fs::path& dir, const std::string& input) {
  fs::path in = dir / "bench_input.txt";
  std::ofstream(in) << input;
  auto t0 = std::chrono::steady_clock::now();
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0 || !freopen(in.c_str(), "r", stdin) || !freopen("/dev/null", "w", stdout)) _exit(127);
    std::string env = "BBENV=" + (dir / "qrt.env").string();
    putenv(env.data());
    setenv("BBDEBUG", "Y", 1);
    setenv("BBPRECISION", "8", 1);
    execl(QRT500_PATH, "qrt500", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

std::string program_of(const Loop& loop, long n) {
  char text[512];
  std::snprintf(text, sizeof text, loop.program, n);
  return text;
}

}  // namespace

int main() {
  fs::path dir = fs::temp_directory_path() / ("qrt_interp_bench." + std::to_string(getpid()));
  std::error_code ec;
  fs::copy(QRT_DEMO_DIR, dir, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  if (ec) {
    std::fprintf(stderr, "cannot copy the demo installation: %s\n", ec.message().c_str());
    return 1;
  }
  int rc = 0;
  for (const Loop& loop : kLoops) {
    double base = run(dir, program_of(loop, 0));
    double t = run(dir, program_of(loop, loop.iterations));
    if (base < 0 || t < 0) {
      std::fprintf(stderr, "%s: the run failed\n", loop.name);
      rc = 1;
      continue;
    }
    double net = t > base ? t - base : t;
    std::printf("%-34s %10ld iterations  %8.3f s  %12.0f iterations/s\n", loop.name, loop.iterations, net,
                loop.iterations / net);
  }
  fs::remove_all(dir, ec);
  return rc;
}
