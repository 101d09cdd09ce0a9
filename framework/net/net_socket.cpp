/*
 * Moves bytes over IPv4 TCP sockets, from connecting or listening through reading and writing to
 * closing. The reads and writes that take a time-out are thin forms of read_with_deadline and
 * write_with_deadline, which try the socket first and turn to wait_for only when it has nothing to
 * give or no room. Counters, monitor files, log functions and the resolver's error live in one
 * process-wide state, so a reset or a new log function affects every connection. HVNetInit seeds
 * the random pause between connect attempts and belongs before the first connect.
 */
#include "net/net_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "support/bounded_text.h"

namespace {

using Clock = std::chrono::steady_clock;

// Counts the attempts after the first, so 10 means up to 11 connects.
constexpr int kConnectRetriesDefault = 10;
constexpr int kLingerSeconds = 5;  // a close waits this long for unsent data
constexpr int kMinPiece = 4096;
constexpr auto kNoBuffersWait = std::chrono::milliseconds(500);

// A descriptor of -1 means that direction is not monitored, and a null log function drops its
// messages.
struct NetState {
  long long bytes_read = 0;
  long long bytes_sent = 0;
  int monitor_in = -1;
  int monitor_out = -1;
  HVNetLogFunc log_err = nullptr;
  HVNetLogFunc log_info = nullptr;
  int last_mss = 0;
  int resolver_error = 0;
};
NetState net;

void log_err(const std::string& text) {
  if (net.log_err) net.log_err(text.c_str());
}
void log_info(const std::string& text) {
  if (net.log_info) net.log_info(text.c_str());
}

// The end of a time-out of ms milliseconds, counted in whole seconds; none
// for 0 (or less).
struct Deadline {
  bool none;
  Clock::time_point at;
  explicit Deadline(int ms) : none(ms <= 0), at(Clock::now() + std::chrono::seconds(ms > 0 ? ms / 1000 : 0)) {}
  // The poll time-out for what is left: -1 none, 0 passed.
  int poll_ms() const {
    if (none) return -1;
    // Rounded up, so that 0.3 ms left polls for 1 ms; rounded down it would give 0 and end the
    // wait early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(at - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
  }
};

// Results of wait_for only; callers turn them into kNetTimedOut or an errno before they return.
constexpr int kReady = 1, kWaitTimedOut = 0, kWaitFailed = -1, kWaitInterrupted = -3;

// Waits for the events on the socket until the deadline. An interruption is
// taken up again with the time left unless the caller wants to hear of it.
int wait_for(int sock, short events, const Deadline& d, bool report_interrupt = false) {
  for (;;) {
    struct pollfd p {};
    p.fd = sock;
    p.events = events;
    const int r = ::poll(&p, 1, d.poll_ms());
    // A hang-up or socket error also counts as ready: poll reports both unasked, and the caller's
    // next call on the socket then learns which it is.
    if (r > 0) return kReady;
    if (r == 0) return kWaitTimedOut;
    if (errno != EINTR) return kWaitFailed;
    if (report_interrupt) return kWaitInterrupted;
  }
}

// Nothing waiting: a poll that does not wait.
bool readable_now(int sock) {
  struct pollfd p {};
  p.fd = sock;
  p.events = POLLIN;
  return ::poll(&p, 1, 0) > 0;
}

// A failed copy is dropped without a word, so a full disk under the monitor never fails the
// traffic itself. Partial writes are carried on from where they stopped.
void monitor_copy(int fd, const void* bytes, int n) {
  if (fd < 0 || n <= 0) return;
  const char* p = static_cast<const char*>(bytes);
  while (n > 0) {
    ssize_t w = ::write(fd, p, static_cast<std::size_t>(n));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= static_cast<int>(w);
  }
}

// A refused option is only logged, because the connection works without it.
void set_int_option(int sock, int level, int name, int value, const char* what) {
  if (::setsockopt(sock, level, name, &value, sizeof value) != 0) log_info(what);
}

void set_linger(int sock, bool on) {
  struct linger l {};
  l.l_onoff = on ? 1 : 0;
  l.l_linger = on ? kLingerSeconds : 0;
  if (::setsockopt(sock, SOL_SOCKET, SO_LINGER, &l, sizeof l) != 0) log_info("setsockopt(SO_LINGER)");
}

// The IPv4 address of a dotted text or a host name; false with the
// resolver's error number kept.
bool resolve(const char* host, struct in_addr* out) {
  // Dotted text is settled here without asking the resolver.
  if (::inet_pton(AF_INET, host, out) == 1) return true;
  struct hostent he {}, *found = nullptr;
  char buf[8192];
  int herr = 0;
  if (::gethostbyname_r(host, &he, buf, sizeof buf, &found, &herr) != 0 || !found || found->h_addrtype != AF_INET ||
      !found->h_addr_list[0]) {
    // Never 0: the connect returns this number negated, and a 0 there would read as success. The
    // fallback covers an answer that carries no error number, such as one without an IPv4 address.
    net.resolver_error = herr ? herr : HOST_NOT_FOUND;
    return false;
  }
  // The found address lies in buf, which ends with this call, so it has to be copied out.
  std::memcpy(out, found->h_addr_list[0], sizeof *out);
  return true;
}

// A connect that an interruption does not undo: the connection goes on and
// its outcome is waited for.
int connect_socket(int sock, const struct sockaddr_in& to) {
  if (::connect(sock, reinterpret_cast<const struct sockaddr*>(&to), sizeof to) == 0) return 0;
  if (errno != EINTR) return -1;
  // Calling connect again would fail with EALREADY, so the socket is polled until it is writable,
  // which marks the end of the attempt either way. SO_ERROR then tells success from failure.
  if (wait_for(sock, POLLOUT, Deadline(0)) != kReady) return -1;
  int err = 0;
  socklen_t len = sizeof err;
  ::getsockopt(sock, SOL_SOCKET, SO_ERROR, &err, &len);
  if (err == 0) return 0;
  // The caller reads the reason from errno, as after a plain failed connect.
  errno = err;
  return -1;
}

// Sends try first and wait only when the socket takes nothing more, so that
// a write the socket has room for costs one call.
int write_with_deadline(int sock, const void* bytes, int length, int ms) {
  const Deadline d(ms);
  monitor_copy(net.monitor_out, bytes, length);
  const char* p = static_cast<const char*>(bytes);
  int sent = 0;
  while (sent < length) {
    // MSG_DONTWAIT keeps the call from blocking even on a blocking socket, so all waiting happens
    // in wait_for under the deadline.
    const ssize_t r = ::send(sock, p + sent, static_cast<std::size_t>(length - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (r >= 0) {
      sent += static_cast<int>(r);
      net.bytes_sent += r;
      continue;
    }
    if (errno == EINTR) continue;
    // The system is short of buffers, which says nothing about this socket's own room: a poll
    // could report it writable at once and the loop would spin. A fixed pause avoids that.
    if (errno == ENOBUFS) {
      std::this_thread::sleep_for(kNoBuffersWait);
      continue;
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK) return errno;
    const int w = wait_for(sock, POLLOUT, d);
    if (w == kWaitTimedOut) return kNetTimedOut;
    if (w == kWaitFailed) return errno;
  }
  return 0;
}

// The pending error of a socket that gave no bytes; 0 when none.
int pending_error(int sock) {
  int err = 0;
  socklen_t len = sizeof err;
  if (::getsockopt(sock, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return 0;
  return err;
}

// Receives try first and wait only when nothing is there, so that a read of
// bytes that have come costs one call.
int read_with_deadline(int sock, void* buffer, int length, int ms, int* count, int* timed_out) {
  const Deadline d(ms);
  const bool timeout = ms > 0;
  char* p = static_cast<char*>(buffer);
  int got = 0;
  while (got < length) {
    const ssize_t r = ::recv(sock, p + got, static_cast<std::size_t>(length - got), MSG_DONTWAIT);
    if (r > 0) {
      monitor_copy(net.monitor_in, p + got, static_cast<int>(r));
      net.bytes_read += r;
      got += static_cast<int>(r);
      if (count) *count += static_cast<int>(r);
      if (count && timeout) return 0;  // one receive ends a counted read
      continue;
    }
    // The length asked for is above 0 here, so 0 bytes means the peer has closed; ENOTCONN reports
    // an orderly close.
    if (r == 0) {
      const int e = pending_error(sock);
      return e ? e : ENOTCONN;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      // Saved first, because getsockopt and the log function may change errno.
      const int e = errno;
      const int pending = pending_error(sock);
      if (pending == ETIMEDOUT) return ETIMEDOUT;
      if (pending) log_err("SO_ERROR " + std::to_string(pending));
      return e;
    }
    if (count && !timeout) return 0;  // what was there is read
    const int w = wait_for(sock, POLLIN, d);
    if (w == kWaitTimedOut) {
      if (timed_out) *timed_out = 1;
      return kNetTimedOut;
    }
    if (w == kWaitFailed) return errno;
  }
  return 0;
}

// The address is in network byte order. With port 0 the system picks a free port, which
// net_local_port can then tell.
int listen_on(int port, int backlog, uint32_t address) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) {
    log_err("socket");
    return -1;
  }
  // Lets a restarted server bind its port while connections of the previous run are still in
  // TIME_WAIT; it must be set before bind.
  set_int_option(s, SOL_SOCKET, SO_REUSEADDR, 1, "setsockopt(SO_REUSEADDR)");
  struct sockaddr_in a {};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = address;
  if (::bind(s, reinterpret_cast<struct sockaddr*>(&a), sizeof a) != 0 || ::listen(s, backlog) != 0) {
    log_err("bind");
    ::close(s);
    return -2;
  }
  return s;
}

int open_monitor(const char* path) {
  if (!path || !*path) return -1;
  // O_CLOEXEC keeps the monitor file out of programs the process starts.
  return ::open(path, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
}

}  // namespace

// With a time-out, one counted read does all the work. Without one, that read returns at once with
// 0 bytes when nothing is there, so the loop waits for readiness and reads again. An error can
// come together with a count above 0, when the peer closes right after its last bytes.
int net_read_some(int sock, void* buffer, int max, int ms, int* got) {
  *got = 0;
  int count = 0;
  for (;;) {
    const int r = read_with_deadline(sock, buffer, max, ms > 0 ? ms : 0, &count, nullptr);
    if (r != 0 || count > 0 || ms > 0) {
      *got = count;
      return r == 0 && count == 0 ? kNetTimedOut : r;
    }
    // No time-out: wait as long as it takes for the first byte.
    const int w = wait_for(sock, POLLIN, Deadline(0));
    if (w == kWaitFailed) return errno;
  }
}

// The files are closed before the state is overwritten, since their descriptors are known nowhere
// else.
void reset_net_state() {
  if (net.monitor_in >= 0) ::close(net.monitor_in);
  if (net.monitor_out >= 0) ::close(net.monitor_out);
  net = NetState{};
}

int net_local_port(int sock) {
  struct sockaddr_in a {};
  socklen_t len = sizeof a;
  if (::getsockname(sock, reinterpret_cast<struct sockaddr*>(&a), &len) != 0) return 0;
  return ntohs(a.sin_port);
}

extern "C" {

// Makes up to retries + 1 attempts, and writes *sock only on success. The host is resolved once,
// before the first attempt, so all attempts go to the same address.
int HVNetConnectToServer3(const char* host, int port, int* sock, int retries, int nodelay) {
  struct sockaddr_in to {};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  if (!resolve(host, &to.sin_addr)) return -net.resolver_error;
  int last_error = 0, local_port = 0;
  for (int attempt = 0; attempt <= retries; ++attempt) {
    // Each attempt takes a new socket, because the state of one whose connect failed is not
    // defined for another try.
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) return -errno;
    if (nodelay) set_int_option(s, IPPROTO_TCP, TCP_NODELAY, 1, "setsockopt(TCP_NODELAY)");
    set_linger(s, true);
    struct sockaddr_in any {};
    any.sin_family = AF_INET;
    // Binding to port 0 fixes the local port before the connect, so that the final log message can
    // name it.
    if (::bind(s, reinterpret_cast<struct sockaddr*>(&any), sizeof any) != 0) {
      const int e = errno;
      log_err("bind");
      ::close(s);
      return -e;
    }
    local_port = net_local_port(s);
    if (connect_socket(s, to) == 0) {
      if (HVNetSetBlocking(s, 1) != 0) {
        const int e = errno;
        ::close(s);
        return -e;
      }
      *sock = s;
      return 0;
    }
    // Taken before close, which may change errno.
    last_error = errno;
    ::close(s);
    // The pause grows by 100 ms per attempt with up to 99 ms at random on top: 100 to 199 ms after
    // the first failure, 400 to 499 ms after the fourth. The random part spreads out clients that
    // failed together.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::rand() % 100 + 100 * attempt + 100));
  }
  log_err("connect (local port " + std::to_string(local_port) + ")");
  return -last_error;
}

int HVNetConnectToServer2(const char* host, int port, int* sock, int retries) {
  return HVNetConnectToServer3(host, port, sock, retries, 1);
}

int HVNetConnectToServer(const char* host, int port) {
  int s = -1;
  const int r = HVNetConnectToServer3(host, port, &s, kConnectRetriesDefault, 1);
  // A socket is 0 or above and an error is below 0, so the sign tells them apart.
  return r == 0 ? s : r;
}

int HVNetConnServ(const char* host, int port) {
  int s = -1;
  const int r = HVNetConnectToServer3(host, port, &s, kConnectRetriesDefault, 0);
  return r == 0 ? s : r;
}

int HVNetServerInit2(int port, int backlog, const char* address) {
  struct in_addr a {};
  // A null address, or one that is not dotted IPv4 text, listens on all interfaces; host names are
  // not looked up here.
  if (!address || ::inet_pton(AF_INET, address, &a) != 1) a.s_addr = htonl(INADDR_ANY);
  return listen_on(port, backlog, a.s_addr);
}

int HVNetServerInit(int port, int backlog) { return listen_on(port, backlog, htonl(INADDR_ANY)); }

// Bound to the loopback address, so only programs on the same machine can connect.
int HVNetServerInitLocal(int port, int backlog) { return listen_on(port, backlog, htonl(INADDR_LOOPBACK)); }

// With ms at 0 the wait is skipped and accept itself blocks. *interrupted is only ever set to 1,
// so the caller must clear it first; with a null pointer, interruptions are retried. Note that
// nodelay_off works the other way round from the nodelay of the connect.
int HVNetAcceptConnTOut2(int sock, int nodelay_off, int ms, int* interrupted) {
  if (ms > 0) {
    const int w = wait_for(sock, POLLIN, Deadline(ms), interrupted != nullptr);
    if (w == kWaitInterrupted) {
      *interrupted = 1;
      return kNetTimedOut;
    }
    if (w == kWaitTimedOut) return kNetTimedOut;
    if (w == kWaitFailed) return -errno;
  }
  int s;
  for (;;) {
    s = ::accept(sock, nullptr, nullptr);
    if (s >= 0) break;
    if (errno == EINTR && interrupted) {
      *interrupted = 1;
      return kNetTimedOut;
    }
    if (errno == EINTR || errno == ETIMEDOUT) continue;
    const int e = errno;
    log_err("accept");
    return -e;
  }
  if (!nodelay_off) set_int_option(s, IPPROTO_TCP, TCP_NODELAY, 1, "setsockopt(TCP_NODELAY)");
  int mss = 0;
  socklen_t len = sizeof mss;
  if (::getsockopt(s, IPPROTO_TCP, TCP_MAXSEG, &mss, &len) == 0) net.last_mss = mss;
  else log_info("getsockopt(TCP_MAXSEG)");
  // Probes an idle connection, so that a peer that vanished without closing is noticed in the end.
  set_int_option(s, SOL_SOCKET, SO_KEEPALIVE, 1, "setsockopt(SO_KEEPALIVE)");
  // Unlike a connecting socket, an accepted one closes without waiting; the system goes on sending
  // what is left.
  set_linger(s, false);
  return s;
}

int HVNetAcceptConnTOut(int sock, int nodelay_off, int ms) { return HVNetAcceptConnTOut2(sock, nodelay_off, ms, nullptr); }
int HVNetAcceptConnectTimeOut(int sock, int ms) { return HVNetAcceptConnTOut2(sock, 0, ms, nullptr); }
int HVNetAcceptConnect(int sock) { return HVNetAcceptConnTOut2(sock, 0, 0, nullptr); }

int HVNetWriteTimeOut(int sock, const void* bytes, int length, int ms) {
  return write_with_deadline(sock, bytes, length, ms);
}
int HVNetWrite(int sock, const void* bytes, int length) { return write_with_deadline(sock, bytes, length, 0); }

int HVNetWriteNoBlock(int sock, const void* bytes, int length, int* written) {
  *written = 0;
  const ssize_t r = ::send(sock, bytes, static_cast<std::size_t>(length), MSG_NOSIGNAL | MSG_DONTWAIT);
  if (r < 0) return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS ? 0 : errno;
  // Only the accepted bytes are copied and counted, as the caller sends the rest again: of 1,000
  // bytes with 300 taken, the other 700 reach the monitor with a later call.
  monitor_copy(net.monitor_out, bytes, static_cast<int>(r));
  net.bytes_sent += r;
  *written = static_cast<int>(r);
  return 0;
}

int HVNetReadTimeOut2(int sock, void* buffer, int length, int ms, int* count) {
  return read_with_deadline(sock, buffer, length, ms, count, nullptr);
}
int HVNetReadTimeOut(int sock, void* buffer, int length, int ms) {
  return read_with_deadline(sock, buffer, length, ms, nullptr, nullptr);
}
int HVNetRead(int sock, void* buffer, int length) { return read_with_deadline(sock, buffer, length, 0, nullptr, nullptr); }
int HVNetReadTimeOutMustBlock(int sock, void* buffer, int length, int ms) {
  return read_with_deadline(sock, buffer, length, ms, nullptr, nullptr);
}
int HVNetReadTimeOutMustBlock2(int sock, void* buffer, int length, int ms, int* timed_out, int* count) {
  return read_with_deadline(sock, buffer, length, ms, count, timed_out);
}
int HVNetReadTimeOutnRead(int sock, void* buffer, int length, int ms, int* count) {
  return read_with_deadline(sock, buffer, length, ms, count, nullptr);
}

int HVNetReadNoWait(int sock, void* buffer, int size, int* count) {
  *count = 0;
  // A receive of 0 bytes also returns 0, which the next check would take for a closed connection.
  if (size <= 0) return 0;
  const ssize_t r = ::recv(sock, buffer, static_cast<std::size_t>(size), MSG_DONTWAIT);
  if (r == 0) return ENOTCONN;
  if (r < 0) return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK ? 0 : errno;
  monitor_copy(net.monitor_in, buffer, static_cast<int>(r));
  net.bytes_read += r;
  *count = static_cast<int>(r);
  return 0;
}

int HVNetReadNoBlock(int sock, void* buffer, int size, int* count) {
  *count = 0;
  const ssize_t r = ::recv(sock, buffer, static_cast<std::size_t>(size > 0 ? size : 0), MSG_DONTWAIT);
  if (r == 0 && size > 0) return -1;
  if (r < 0) return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS ? 0 : errno;
  monitor_copy(net.monitor_in, buffer, static_cast<int>(r));
  net.bytes_read += r;
  *count = static_cast<int>(r);
  return 0;
}

// A hang-up makes the socket ready too, so a closed peer gets as far as the receive and gives -2.
// A failed wait or receive returns 0, the same as no data.
int HVNetReadSomething(int sock, void* buffer, int size, int seconds) {
  const bool ready = seconds > 0 ? wait_for(sock, POLLIN, Deadline(seconds * 1000)) == kReady : readable_now(sock);
  if (!ready) return 0;
  const ssize_t r = ::recv(sock, buffer, static_cast<std::size_t>(size > 0 ? size : 0), MSG_DONTWAIT);
  if (r == 0 && size > 0) return kNetTimedOut;
  if (r < 0) return 0;
  monitor_copy(net.monitor_in, buffer, static_cast<int>(r));
  net.bytes_read += r;
  return static_cast<int>(r);
}

// Gives 0 for a failed query and for a closed peer as well, so 0 does not prove that the
// connection is alive.
int HVNetReadAvail(int sock) {
  int n = 0;
  return ::ioctl(sock, FIONREAD, &n) == 0 ? n : 0;
}

// The shutdown ends the connection even when another process holds a copy of the descriptor;
// HVGentleNetDisconnect only gives up this one.
int HVNetDisconnect(int sock) {
  ::shutdown(sock, SHUT_RDWR);
  return ::close(sock);
}

int HVGentleNetDisconnect(int sock) { return ::close(sock); }

int HVNetSetTimeOut(int sock, int ms) {
  struct timeval tv {};
  tv.tv_sec = ms / 1000;
  // The remainder becomes microseconds: 1,500 ms is 1 s and 500,000 µs. The reads of this layer
  // pass MSG_DONTWAIT and keep their own deadlines, so the option matters only to calls that block
  // in the kernel.
  tv.tv_usec = (ms % 1000) * 1000;
  return ::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

int HVNetSetBlocking(int sock, int blocking) {
  const int flags = ::fcntl(sock, F_GETFL);
  if (flags < 0 || ::fcntl(sock, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK)) != 0) {
    const int e = errno;
    log_err("ioctl");
    // The log function may have changed errno, and the connect reads it after a failure here.
    errno = e;
    return -e;
  }
  return 0;
}

int HVNetInheritSocket(int sock, int inherit) {
  if (inherit) return 0;
  return ::fcntl(sock, F_SETFD, FD_CLOEXEC) != 0 ? 1 : 0;
}

void HVNetClientId(int sock, char* out) {
  struct sockaddr_in a {};
  socklen_t len = sizeof a;
  char addr[INET_ADDRSTRLEN];
  if (::getpeername(sock, reinterpret_cast<struct sockaddr*>(&a), &len) != 0 ||
      !::inet_ntop(AF_INET, &a.sin_addr, addr, sizeof addr)) {
    copy_bounded(out, kNetClientIdMax, "UNKNOWN");
    return;
  }
  copy_bounded(out, kNetClientIdMax, std::string(addr) + ":" + std::to_string(ntohs(a.sin_port)));
}

// Both values stay in network byte order, unlike the result of net_local_port: port 80 reads as
// 20,480 on a little-endian machine until ntohs is applied.
int HVNetClientAddrAndPort(uint32_t* address, uint16_t* port, int sock) {
  struct sockaddr_in a {};
  socklen_t len = sizeof a;
  if (::getpeername(sock, reinterpret_cast<struct sockaddr*>(&a), &len) != 0) return -1;
  *address = a.sin_addr.s_addr;
  *port = a.sin_port;
  return 0;
}

uint32_t HVNetClientIP(int sock) {
  uint32_t address = 0;
  uint16_t port = 0;
  return HVNetClientAddrAndPort(&address, &port, sock) == 0 ? address : 0;
}

uint32_t HVNet_inet_addr(const char* text) {
  struct in_addr a {};
  return text && ::inet_pton(AF_INET, text, &a) == 1 ? a.s_addr : INADDR_NONE;
}

void HVNetStatistics(long long* read, long long* sent) {
  if (read) *read = net.bytes_read;
  if (sent) *sent = net.bytes_sent;
}

void HVNetMSsleep(int ms) {
  // A negative time-out would make poll wait for ever, hence the check. A signal ends the sleep
  // early.
  if (ms > 0) ::poll(nullptr, 0, ms);
}

// errno must be asked for right after the failed call, while the resolver's number stays until the
// next failed lookup or a reset.
int HVNetLastError(int resolver) { return resolver ? net.resolver_error : errno; }

int HVNetInit(void) {
  // Seeded with the process id, so that processes started together pause for different times
  // between connects.
  std::srand(static_cast<unsigned>(::getpid()));
  return 0;
}

int HVNetResetLastError(void) { return 0; }
int HVNetCleanup(void) { return 0; }

int HVInitNetMonitor(const char* in_path, const char* out_path) {
  int result = 0;
  for (auto [path, fd] : {std::pair{in_path, &net.monitor_in}, std::pair{out_path, &net.monitor_out}}) {
    // An empty path leaves that direction's monitor as it is. A file that cannot be opened turns
    // its direction off and gives -1, but the other path is still handled.
    if (!path || !*path) continue;
    if (*fd >= 0) ::close(*fd);
    *fd = open_monitor(path);
    if (*fd < 0) result = -1;
  }
  return result;
}

void HVNetLogErrFunc(HVNetLogFunc f) { net.log_err = f; }
void HVNetLogInfoFunc(HVNetLogFunc f) { net.log_info = f; }

}  // extern "C"
