// Files of 1 MB and 16 MB of pseudo-random bytes moved both ways between a
// job and the graphical client: through the block transfer (command 97,
// pieces of 1024 bytes as hexadecimal text), the job in a child whose
// terminal is the slave of a raw pty pair and the client stand-in serving
// the master; and, in the same run and over the same kind of pair, by sz
// and rz, the one on the slave and the other on the master. Each transfer
// is timed from the start of the job (or of the programs) to its end and the
// received file is compared with the sent one. Prints MB/s of each way and
// the ratio of the block transfer to zmodem (above 1: the block transfer is
// faster).
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/base_state.h"
#include "screen/gui_protocol.h"
#include "screen/gui_transfer.h"
#include "screen/screen_state.h"
#include "shell/job_reset.h"
#include "support/gui_client.h"

#include "../common/pty_run.h"

namespace {

namespace fs = std::filesystem;

constexpr long kMB = 1024 * 1024;
const long kSizes[] = {1 * kMB, 16 * kMB};
constexpr const char* kClientName = "C:\\BENCH.BIN";

std::string make_bytes(long n) {
  std::string s(static_cast<size_t>(n), '\0');
  unsigned long x = 12345;
  for (char& c : s) {
    x = x * 6364136223846793005UL + 1442695040888963407UL;
    c = static_cast<char>(x >> 56);
  }
  return s;
}

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void fail(const char* what) {
  std::fprintf(stderr, "bench-transfer: %s\n", what);
  std::exit(1);
}

// A raw pty pair: the slave for the job's side.
void open_pair(int* master, int* slave) {
  if (openpty(master, slave, nullptr, nullptr, nullptr) != 0) fail("no pty");
  struct termios modes;
  tcgetattr(*slave, &modes);
  cfmakeraw(&modes);
  tcsetattr(*slave, TCSANOW, &modes);
}

// One block transfer: the job in a child on the slave, the stand-in on the
// master. Seconds from the fork to the child's end.
double block_transfer(qrt_test::GuiClientStandIn& client, const std::string& local, int flags) {
  int master, slave;
  open_pair(&master, &slave);
  const double t0 = bench::now();
  const pid_t pid = fork();
  if (pid == 0) {
    close(master);
    dup2(slave, 0);
    dup2(slave, 1);
    close(slave);
    job_reset();
    uGUI = 1;
    uGUI30 = 1;
    iGUIVersion = 323;
    uGUI_timeout_setting = 60;
    uGUI_timeout = 60;
    _exit(W_FileTransfer(kClientName, local.c_str(), flags) == 0 ? 0 : 2);
  }
  close(slave);
  client.serve(master, master);
  int status = 0;
  waitpid(pid, &status, 0);
  const double seconds = bench::now() - t0;
  close(master);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail("a block transfer failed");
  return seconds;
}

pid_t start_program(const std::vector<std::string>& args, int fd, const fs::path& dir) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    dup2(fd, 0);
    dup2(fd, 1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

// sz of the file on one side of a pty pair, rz in to_dir on the other;
// sender_on_slave picks the sides. Seconds until the sender has ended: the
// file is then complete on the receiver's side. sz's closing "OO" does not
// always reach rz over a pty, and rz then waits for it for many seconds, so
// a receiver that has not ended soon after the sender is ended.
double zmodem_transfer(const fs::path& file, const fs::path& to_dir, bool sender_on_slave) {
  int master, slave;
  open_pair(&master, &slave);
  const double t0 = bench::now();
  const pid_t sender = start_program({"sz", "-q", file.string()}, sender_on_slave ? slave : master,
                                     file.parent_path());
  const pid_t receiver = start_program({"rz", "-q", "-y"}, sender_on_slave ? master : slave, to_dir);
  close(slave);
  close(master);
  int s1 = 0, s2 = 0;
  waitpid(sender, &s1, 0);
  const double seconds = bench::now() - t0;
  for (int i = 0; i < 50 && waitpid(receiver, &s2, WNOHANG) == 0; ++i) usleep(10000);
  if (waitpid(receiver, &s2, WNOHANG) == 0) {
    kill(receiver, SIGTERM);
    waitpid(receiver, &s2, 0);
  }
  if (!WIFEXITED(s1) || WEXITSTATUS(s1) != 0) fail("sz failed (is lrzsz installed?)");
  return seconds;
}

double mb_per_s(long bytes, double seconds) { return seconds > 0 ? bytes / static_cast<double>(kMB) / seconds : 0; }

}  // namespace

int main() {
  signal(SIGPIPE, SIG_IGN);
  char tmpl[] = "/tmp/bench_transfer_XXXXXX";
  if (!mkdtemp(tmpl)) fail("no scratch directory");
  const fs::path dir = tmpl;
  const fs::path job = dir / "job", peer = dir / "client";
  fs::create_directories(job);
  fs::create_directories(peer);
  std::printf("%-8s %-22s %10s %10s %8s\n", "size", "way", "command 97", "sz/rz", "ratio");
  for (const long size : kSizes) {
    const std::string data = make_bytes(size);
    const fs::path sent = job / "SENT.BIN";
    std::ofstream(sent, std::ios::binary) << data;

    qrt_test::GuiClientStandIn to_client;
    const double up = block_transfer(to_client, sent.string(), 0);
    if (to_client.client_files[kClientName] != data) fail("the client received other bytes");

    qrt_test::GuiClientStandIn from_client;
    from_client.client_files[kClientName] = data;
    const fs::path got = job / "GOT.BIN";
    fs::remove(got);
    const double down = block_transfer(from_client, got.string(), kXferToServer);
    if (read_all(got) != data) fail("the job received other bytes");

    fs::remove(peer / "SENT.BIN");
    const double z_up = zmodem_transfer(sent, peer, true);
    if (read_all(peer / "SENT.BIN") != data) fail("rz received other bytes");
    const fs::path back = peer / "BACK.BIN";
    std::ofstream(back, std::ios::binary) << data;
    fs::remove(job / "BACK.BIN");
    const double z_down = zmodem_transfer(back, job, false);
    if (read_all(job / "BACK.BIN") != data) fail("rz received other bytes");

    const struct {
      const char* way;
      double block, zmodem;
    } rows[] = {{"server to client", up, z_up}, {"client to server", down, z_down}};
    for (const auto& r : rows) {
      const double b = mb_per_s(size, r.block), z = mb_per_s(size, r.zmodem);
      std::printf("%-8s %-22s %7.2f MB/s %6.2f MB/s %7.2f\n", size == kMB ? "1 MB" : "16 MB", r.way, b, z,
                  z > 0 ? b / z : 0);
    }
  }
  fs::remove_all(dir);
  return 0;
}
