// rem-peer: the broker's side of the remote-component dialect, played by
// the test against a component that listens (HCFREMOTE): the start frame,
// requests with or without their descriptions, and the frames that come
// back, as the arguments and body of each.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "net/net_socket.h"
#include "net/pipe.h"

namespace qrt_test {

// A port of 127.0.0.1 that was free a moment ago.
inline int free_loopback_port() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  ::close(s);
  return ntohs(a.sin_port);
}

struct RemFrame {
  int status = -1;  // PIPE_Read's
  std::vector<std::string> args;
  std::string body;
  std::string arg(std::size_t i) const { return i < args.size() ? args[i] : ""; }
};

struct RemPeer {
  PIPE* p = nullptr;
  RemPeer(const char* host, int port, int retries = 20) {
    int sock = -1;
    if (HVNetConnectToServer3(host, port, &sock, retries, 1) == 0) {
      p = PIPE_New(1, sock);
      PIPE_TimeOut(p, 20000);
    }
  }
  ~RemPeer() { close(); }
  RemPeer(const RemPeer&) = delete;
  RemPeer& operator=(const RemPeer&) = delete;
  void close() {
    if (p) PIPE_Disconnect(p, 0);
    p = nullptr;
  }
  bool send(const std::vector<std::string>& args) {
    PIPE_Reset(p);
    for (const std::string& a : args) PIPE_PutStr(p, a.c_str());
    const bool ok = PIPE_Send(p) == 0;
    PIPE_Reset(p);
    return ok;
  }
  RemFrame read() {
    RemFrame f;
    PIPE_Reset(p);
    f.status = PIPE_Read(p);
    if (f.status == 0) {
      f.body.assign(PIPE_Buffer(p), static_cast<std::size_t>(PIPE_BufLen(p)));
      for (int i = 0; i < PIPE_NumArg(p) && i < 8; ++i) f.args.emplace_back(PIPE_Arg(p, i));
    }
    PIPE_Reset(p);
    return f;
  }
  // The start frame: its answer.
  RemFrame start(const std::string& context = "0", int flags = 0) {
    send({"0", "rem-peer", context, std::to_string(flags)});
    return read();
  }
};

}  // namespace qrt_test
