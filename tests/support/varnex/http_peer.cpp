// http-peer: a tiny HTTP/1.0 server for the framework's HTTP client tests,
// on a free port of 127.0.0.1, printing "ready PORT". Each connection is
// served in a process of its own by the path of its request line:
//   /len       200, Content-Type text/html, Content-Length 5, "hello"
//   /nolen     200, Content-Type text/plain, no length: "abcdefghij", close
//   /short     Content-Length 100 but 10 bytes, then close
//   /silent    reads the request and answers nothing
//   /wide      a Content-Type of 300 characters, and body "ok"
//   /blanks    a Content-Type line of 10,000 characters: 8,200 blanks before
//              its value
//   /plain     a status line that is not HTTP: "ICY 404 x", body "z"
//   /echo      the request as it came (head and body) as the body
// SIGTERM ends it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void write_all(int s, const std::string& t) {
  std::size_t at = 0;
  while (at < t.size()) {
    const ssize_t n = send(s, t.data() + at, t.size() - at, MSG_NOSIGNAL);
    if (n <= 0) return;
    at += static_cast<std::size_t>(n);
  }
}

// The request head, and the body its Content-Length announces.
std::string read_request(int s) {
  std::string r;
  char c[4096];
  std::size_t need = std::string::npos;
  for (;;) {
    const std::size_t head = r.find("\r\n\r\n");
    if (head != std::string::npos && need == std::string::npos) {
      const std::size_t cl = r.find("Content-Length: ");
      need = head + 4 + (cl != std::string::npos && cl < head ? std::strtoul(r.c_str() + cl + 16, nullptr, 10) + 4 : 0);
    }
    if (need != std::string::npos && r.size() >= need) return r;
    const ssize_t n = recv(s, c, sizeof c, 0);
    if (n <= 0) return r;
    r.append(c, static_cast<std::size_t>(n));
  }
}

void serve(int s) {
  const std::string req = read_request(s);
  const std::size_t sp = req.find(' ');
  const std::string path = sp == std::string::npos ? "" : req.substr(sp + 1, req.find(' ', sp + 1) - sp - 1);
  const std::string ok = "HTTP/1.0 200 OK\r\n";
  if (path == "/len") {
    write_all(s, ok + "Content-Type: text/html\r\nContent-Length: 5\r\n\r\nhello");
  } else if (path == "/nolen") {
    write_all(s, ok + "Content-Type: text/plain\r\n\r\nabcdefghij");
  } else if (path == "/short") {
    write_all(s, ok + "Content-Length: 100\r\n\r\n0123456789");
  } else if (path == "/silent") {
    pause();
  } else if (path == "/wide") {
    write_all(s, ok + "Content-Type: " + std::string(300, 'w') + "\r\nContent-Length: 2\r\n\r\nok");
  } else if (path == "/blanks") {
    write_all(s, ok + "Content-Type:" + std::string(8200, ' ') + "text/late" + std::string(1787, 'x') +
                     "\r\nContent-Length: 2\r\n\r\nok");
  } else if (path == "/plain") {
    write_all(s, "ICY 404 x\r\nContent-Length: 1\r\n\r\nz");
  } else if (path == "/echo") {
    write_all(s, ok + "Content-Type: text/plain\r\nContent-Length: " + std::to_string(req.size()) + "\r\n\r\n" + req);
  } else {
    write_all(s, "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n");
  }
}

}  // namespace

int main() {
  signal(SIGCHLD, SIG_IGN);
  const int l = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  if (bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(l, 16) != 0 ||
      getsockname(l, reinterpret_cast<sockaddr*>(&a), &n) != 0)
    return 1;
  std::printf("ready %d\n", ntohs(a.sin_port));
  std::fflush(stdout);
  for (;;) {
    const int s = accept(l, nullptr, nullptr);
    if (s < 0) continue;
    if (fork() == 0) {
      // A silent answer ends with the server.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      close(l);
      serve(s);
      shutdown(s, SHUT_WR);
      close(s);
      _exit(0);
    }
    close(s);
  }
}
