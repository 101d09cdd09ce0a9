// (a) Message-port round trips a second between two real jobs: the client
// sends a message with STME 20 to the server's named port and takes the
// reply with STME 21; the server sends each message back. 100- and
// 8,000-byte messages, beside two processes doing msgsnd and msgrcv of the
// same sizes on two queues, with the ratio. (b) STMB 13 deliveries a second
// from one job to another that waits at INPUT for each line.
#include <fcntl.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../common/bench_installation.h"
#include "common/installation.h"
#include "qrt/shared_area.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRoundTrips = 20000;
constexpr int kDeliveries = 5000;

// A header of port 3 with a key (0: take any message), as CHR$ items.
std::string header_text(const std::string& key_expr) {
  std::string h = "CHR$(0),CHR$(0),CHR$(0),CHR$(0),";
  if (key_expr.empty()) {
    h += "CHR$(0),CHR$(0),CHR$(0),CHR$(0),";
  } else {
    for (const char* d : {"16777216", "65536", "256", "1"})
      h += "CHR$(MOD(" + key_expr + "/" + d + ",256)),";
  }
  return h + "CHR$(0),CHR$(3),CHR$(0),CHR$(0)";
}

// Starts qrt500 in the demo with the lines on its standard input, a pipe
// whose end stays open in *keep when keep is given (the job's input then
// never ends); settings go to its environment.
pid_t start_job(const std::string& lines, const std::vector<std::string>& settings = {}, int* keep = nullptr) {
  int p[2];
  if (pipe(p) != 0) return -1;
  const pid_t c = fork();
  if (c == 0) {
    close(p[1]);
    const int in = p[0];
    const int out = open("/dev/null", O_WRONLY);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    if (chdir(QRT_DEMO_DIR) != 0) _exit(127);
    ::setenv("BBENV", "./qrt.env", 1);
    for (const std::string& s : settings) ::putenv(const_cast<char*>(s.c_str()));
    execl(QRT500_PATH, "qrt500", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(p[0]);
  ssize_t w = write(p[1], lines.data(), lines.size());
  (void)w;
  if (keep)
    *keep = p[1];
  else
    close(p[1]);
  return c;
}

double seconds_of(pid_t job) {
  const auto start = Clock::now();
  int status = 0;
  waitpid(job, &status, 0);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Seconds the client job takes for n round trips of size bytes (the
// server is started for each run).
double port_run(const std::string& dir, int size, int n) {
  const std::string server_file = dir + "/SRV", client_file = dir + "/CLI";
  std::filesystem::remove(server_file);
  std::filesystem::remove(client_file);
  std::string server = "10 DIM G$(20),B$(8000)\n20 STME 23,R,\"" + server_file + "\",3\n30 G$=" + header_text("") +
                       "\n40 STME 21,R,G$,B$\n50 IF LEN(B$)<2 THEN GOTO 80\n60 STME 20,R,G$,B$\n70 GOTO 30\n"
                       "80 END\nRUN\nBYE\n";
  const pid_t s = start_job(server);
  const std::string block(100, 'x');
  std::string client = "10 DIM H$(20),C$(20),D$(8000),A$(8000)\n20 STME 23,R,\"" + client_file + "\",3\n" +
                       "30 STME 25,R,\"" + server_file + "\",K\n40 IF R<>-1 THEN GOTO 30\n" +
                       "50 H$=" + header_text("K") + "\n60 D$=\"\"\n70 FOR J=1 TO " + std::to_string(size / 100) +
                       "\n80 D$=D$,\"" + block + "\"\n90 NEXT J\n100 FOR I=1 TO " + std::to_string(n) +
                       "\n110 STME 20,R,H$,D$\n120 C$=" + header_text("") + "\n130 STME 21,R,C$,A$\n140 NEXT I\n" +
                       "150 D$=\"Q\"\n160 STME 20,R,H$,D$\n170 END\nRUN\nBYE\n";
  const double t = seconds_of(start_job(client));
  int status = 0;
  waitpid(s, &status, 0);
  return t;
}

// Round trips a second of two processes on two queues of their own.
double host_round_trips(int size) {
  struct Message {
    long mtype;
    char text[8192];
  };
  const int request = msgget(IPC_PRIVATE, IPC_CREAT | 0600), reply = msgget(IPC_PRIVATE, IPC_CREAT | 0600);
  static Message m;
  m.mtype = 1;
  const pid_t echo = fork();
  if (echo == 0) {
    static Message e;
    for (int i = 0; i < kRoundTrips; ++i) {
      const ssize_t got = msgrcv(request, &e, sizeof e.text, 0, 0);
      if (got < 0) _exit(1);
      msgsnd(reply, &e, static_cast<size_t>(got), 0);
    }
    _exit(0);
  }
  const auto start = Clock::now();
  for (int i = 0; i < kRoundTrips; ++i) {
    msgsnd(request, &m, static_cast<size_t>(size + 2), 0);
    msgrcv(reply, &m, sizeof m.text, 0, 0);
  }
  const double t = std::chrono::duration<double>(Clock::now() - start).count();
  int status = 0;
  waitpid(echo, &status, 0);
  msgctl(request, IPC_RMID, nullptr);
  msgctl(reply, IPC_RMID, nullptr);
  return t > 0 ? kRoundTrips / t : 0;
}

// Whether job 1 of the installation is pid waiting at its keyboard.
bool waits_as_job_one(const ShmKeys& keys, pid_t pid) {
  const int id = shmget(keys.main, 0, 0);
  void* p = id < 0 ? reinterpret_cast<void*>(-1) : shmat(id, nullptr, SHM_RDONLY);
  if (p == reinterpret_cast<void*>(-1)) return false;
  M_HDR h{};
  std::memcpy(&h, p, sizeof h);
  JOBREC r{};
  std::memcpy(&r, static_cast<const unsigned char*>(p) + job_record_offset(h, 0), sizeof r);
  shmdt(p);
  return r.in_use && r.pid == static_cast<uint32_t>(pid) && (r.status & kJobAtKeyboard);
}

// Deliveries a second: the receiver reads lines at INPUT until "END"; the
// sender tries again while the receiver is not yet waiting (72).
double deliveries_per_second() {
  ShmKeys keys;
  if (!install_bench_installation(0, 8, keys, 80, 89, true)) return 0;
  const std::string shm = "BBSHMKEY=" + std::string(std::getenv("BBSHMKEY"));
  const std::vector<std::string> settings = {shm, "BBSHARE=", "BBEOF=N"};
  int input = -1;
  const pid_t receiver = start_job("10 DIM A$(20)\n20 INPUT A$\n30 IF A$<>\"END\" THEN GOTO 20\n40 STMB 20\nRUN\n",
                                   settings, &input);
  // 51 while the receiver has not taken its slot yet, 72 while it is not
  // back at its INPUT.
  for (int i = 0; i < 200 && !waits_as_job_one(keys, receiver); ++i) usleep(100000);
  const std::string sender = "10 STMB 13,1,R,0,\"X\"\n20 IF R=72 OR R=51 THEN GOTO 10\n30 IF R<>0 THEN GOTO 80\n"
                             "40 N=N+1\n50 IF N<" + std::to_string(kDeliveries) + " THEN GOTO 10\n"
                             "60 STMB 13,1,R,0,\"END\"\n70 IF R=72 THEN GOTO 60\n80 END\nRUN\nBYE\n";
  const double t = seconds_of(start_job(sender, settings));
  // A receiver that got no "END" is ended.
  int status = 0;
  for (int i = 0; i < 50 && waitpid(receiver, &status, WNOHANG) == 0; ++i) usleep(100000);
  if (kill(receiver, 0) == 0) {
    kill(receiver, SIGTERM);
    waitpid(receiver, &status, 0);
  }
  close(input);
  remove_installation(keys);
  return t > 0 ? kDeliveries / t : 0;
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // A job that ended early must not end the benchmark through its pipe.
  signal(SIGPIPE, SIG_IGN);
  char dir[] = "/tmp/qrt_bench_ports_XXXXXX";
  if (!mkdtemp(dir)) return 1;
  ::setenv("BBMONLOGDIR", dir, 1);
  std::printf("(a) port round trips a second, two jobs (STME 20/21) beside two processes (msgsnd/msgrcv)\n");
  std::printf("  bytes  jobs round trips/s  host round trips/s  ratio\n");
  for (int size : {100, 8000}) {
    const double base = port_run(dir, size, 0);
    const double full = port_run(dir, size, kRoundTrips);
    const double jobs = full > base ? kRoundTrips / (full - base) : 0;
    const double host = host_round_trips(size);
    std::printf("  %5d  %18.0f  %18.0f  %5.2f\n", size, jobs, host, host > 0 ? jobs / host : 0.0);
  }
  std::printf("(b) STMB 13 deliveries a second to a job waiting at INPUT: %.0f\n", deliveries_per_second());
  std::filesystem::remove_all(dir);
  return 0;
}
