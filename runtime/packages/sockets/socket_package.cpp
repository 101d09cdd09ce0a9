// The call package "QRTSock" over the host's TCP sockets.
#include "packages/sockets/socket_package.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/base_state.h"
#include "base/error_numbers.h"
#include "base/errors.h"
#include "base/signals.h"
#include "qrt/config_access.h"
#include "qrt/usr_interface.h"

namespace {

// Gives BASIC programs TCP connections through a table that maps their handles to host
// descriptors. uSOCKinit registers the routine names, and a CALL then arrives in Sample_Package,
// which checks the argument form, runs the routine and passes its status to ReportQRTSockError. A
// handle must be free when a routine fills it (connect, serve, the new side of accept) and open
// when a routine uses it. Host calls that a signal interrupts ask wait_on whether to go on
// waiting. Sockets stay in the table until SOCKCLOSE, uSOCKcleanup or a failed connect frees them.
enum Routine { kConn, kRecv, kSend, kClose, kWait, kOpt, kServ, kAccept, kFree, kRoutines };
// The position of a name is its routine number, so the order must stay that of Routine, whose
// values the dispatcher switches on.
const char* const szFuncNames[kRoutines] = {"SOCKCONN", "SOCKRECV",   "SOCKSEND", "SOCKCLOSE", "SOCKWAIT",
                                            "SOCKOPT",  "SOCKSERV",   "SOCKACCEPT", "SOCKFREE"};

constexpr int kAddressMax = 255;    // characters of SOCKCONN's address taken
constexpr int kListenQueue = 1;
// 64-bit, so that the product with a 32-bit time-out cannot overflow.
constexpr int64_t kTenthMs = 100;   // SOCKWAIT counts its time-out in tenths of a second
// One look more than there are handles: a search from 5 looks at 5 to 19, 0 to 4 and 5 again.
constexpr int kRoundRobinLooks = 21;

struct SocketTable {
  int fd[kSocketHandles];
  int next;  // where SOCKWAIT's search over all sockets starts, 0 to 20
};

// A zeroed table would show descriptor 0 as open under every handle, and the cleanup in uSOCKinit
// would close it. The entries are therefore set to -1 before anything reads them.
SocketTable sSocketArray = [] {
  SocketTable t{};
  for (int& fd : t.fd) fd = -1;
  return t;
}();

// Indexes the table unchecked, so the handle must already be known to be in range.
bool is_open(int h) { return sSocketArray.fd[h] >= 0; }

// A handle checked for its range and for being open or free: 0, or the
// status that refuses it.
int check_handle(int h, bool want_open) {
  // Must come first, because is_open indexes the table with h.
  if (h < 0 || h >= kSocketHandles) return kSockBadHandle;
  if (want_open && !is_open(h)) return kSockNotOpen;
  if (!want_open && is_open(h)) return kSockInUse;
  return kSockDone;
}

// On Linux EINTR is 4, so an interrupted wait is reported as 1004.
int host_error(int e) { return kSockHostError + e; }

// The handle must be open. Setting the entry to -1 keeps a later cleanup from closing a descriptor
// number that the host has since given to something else.
void free_handle(int h) {
  ::close(sSocketArray.fd[h]);
  sSocketArray.fd[h] = -1;
}

// After a wait the host cut short for a signal: whether to wait again. A
// SIGTERM, a hang-up or an interrupt ends the wait (the routine reports
// 1000 + EINTR and the job acts on the signal at its next statement or line
// end); job messages are taken and the wait goes on.
bool wait_on() {
  if (uSig15 || uHang) return false;
  return poll_signals() == 0;
}

// The status into argument position when it is given: only a plain numeric
// variable takes it. Without the argument a nonzero status ends the CALL.
void ReportQRTSockError(int status, int position) {
  // SOCKCONN passes position 3: with two arguments the status argument is missing, and a nonzero
  // status ends the CALL.
  if (position <= USRnarg()) {
    if (USRatype(position) == kArgNumVar) USRnput(position, status);
  } else if (status != kSockDone) {
    USRerror();
  }
}

// The argument count must be one of the routine's forms; each form's
// template checks the argument kinds.
void check_form(int count, const char* const* templates, int first_count, int forms) {
  // uRTERR must not return here, since the count would then index outside templates.
  if (count < first_count || count >= first_count + forms) uRTERR(kErrBadArguments);
  // A null template leaves the argument kinds of that form unchecked.
  if (const char* t = templates[count - first_count]) uUSRachk(t);
}

// Returns 0 once connected, else -1; sock_conn turns every failure into kSockConnectFailed.
int connect_peer(int fd, const sockaddr_in& peer) {
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0) return 0;
  if (errno != EINTR || !wait_on()) return -1;
  // An interrupted connect goes on by itself: wait for its outcome.
  for (;;) {
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, -1) < 0) {
      if (errno == EINTR && wait_on()) continue;
      return -1;
    }
    int failure = 0;
    socklen_t length = sizeof failure;
    // A writable socket means only that the attempt is over; SO_ERROR tells whether it succeeded.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &length) != 0 || failure != 0) return -1;
    return 0;
  }
}

// The address text "host:port": a dotted address, or a name looked up for
// its first IPv4 address.
int resolve(const char* host, sockaddr_in* peer) {
  // inet_aton returns nonzero when it could read the text, so a dotted address needs no name
  // lookup.
  if (::inet_aton(host, &peer->sin_addr) != 0) return kSockDone;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* answer = nullptr;
  if (::getaddrinfo(host, nullptr, &hints, &answer) != 0 || answer == nullptr) return kSockUnknownHost;
  peer->sin_addr = reinterpret_cast<const sockaddr_in*>(answer->ai_addr)->sin_addr;
  ::freeaddrinfo(answer);
  return kSockDone;
}

// Connects a free handle to "host:port". The handle is taken before the connection stands, so each
// later failure has to give it back.
int sock_conn() {
  const int h = USRnget(1);
  if (int s = check_handle(h, false)) return s;
  char address[kAddressMax + 1];
  USRstr(2, address, sizeof address);
  // The first colon splits the text; overwriting it with a NUL leaves address holding just the
  // host.
  char* colon = std::strchr(address, ':');
  if (colon == nullptr) return kSockNoColon;
  *colon = '\0';
  const int port = std::atoi(colon + 1);
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return host_error(errno);
  sSocketArray.fd[h] = fd;
  // Closes the socket and passes the status through. Callers work out host_error(errno) as the
  // argument, hence before close can change errno.
  auto fail = [h](int status) {
    free_handle(h);
    return status;
  };
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  // The local port is 0, which lets the host choose a free one.
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) return fail(host_error(errno));
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(static_cast<uint16_t>(port));
  if (int s = resolve(address, &peer)) return fail(s);
  if (connect_peer(fd, peer) != 0) return fail(kSockConnectFailed);
  return kSockDone;
}

// Receives what has arrived, up to the wanted count, straight into the program's string variable.
// Argument 3 gives the count wanted and takes the count received, which may be smaller.
int sock_recv() {
  const int h = USRnget(1);
  if (int s = check_handle(h, true)) return s;
  if (USRatype(2) != kArgStringVar) return kSockWrongKind;
  // Held to the room in the string: 500 wanted with room for 200 asks for 200, and a negative
  // count becomes 0.
  const int want = std::max(0, std::min(USRnget(3), USRsout(2)));
  ssize_t got;
  for (;;) {
    got = ::recv(sSocketArray.fd[h], USRaddr(2), static_cast<std::size_t>(want), 0);
    if (got >= 0 || errno != EINTR) break;
    if (!wait_on()) {
      // Handling signals may have changed errno; the status must still report the interruption.
      errno = EINTR;
      break;
    }
  }
  // Saved before the USR calls below, which may change errno.
  const int failure = errno;
  if (got > 0) {
    USRsfix(2, static_cast<int32_t>(got));
    USRnput(3, static_cast<int32_t>(got));
    return kSockDone;
  }
  // Without data the string keeps its old length and the count becomes 0.
  USRnput(3, 0);
  return got == 0 ? kSockClosedByPeer : host_error(failure);
}

// Sends the whole requested length, in several host calls if need be, before it reports success.
int sock_send() {
  const int h = USRnget(1);
  if (int s = check_handle(h, true)) return s;
  const int32_t available = USRalen(2);
  int32_t length = USRnget(3);
  // -1 stands for the whole string, and a length beyond the string is cut to it.
  if (length == -1 || length > available) length = available;
  int32_t sent = 0;
  while (sent < length) {
    // Without MSG_NOSIGNAL a connection the peer has closed would raise SIGPIPE, which by default
    // ends the process; with it the call fails with EPIPE.
    const ssize_t n = ::send(sSocketArray.fd[h], USRaddr(2) + sent, static_cast<std::size_t>(length - sent),
                             MSG_NOSIGNAL);
    if (n > 0) {
      // The host may take part of the data: after 4096 of 10000 bytes the next call starts at
      // offset 4096 with 5904 left.
      sent += static_cast<int32_t>(n);
      continue;
    }
    if (n == 0) return kSockClosedByPeer;
    const int failure = errno;
    if (failure == EINTR && wait_on()) continue;
    return host_error(failure);
  }
  return kSockDone;
}

// SOCKWAIT's choice over all sockets: from the saved position on, the first
// open socket that is ready; the position after it is kept for next time.
int QRTSocketRoundRobin(const bool* ready) {
  int at = sSocketArray.next;
  for (int look = 0; look < kRoundRobinLooks; ++look, ++at) {
    if (at >= kSocketHandles) at = 0;
    if (is_open(at) && ready[at]) {
      // May store 20, which the next search wraps to 0. With next at 5 and handles 3 and 7 ready,
      // 7 is chosen and 8 kept, so the following search reaches 3 before 7.
      sSocketArray.next = at + 1;
      return at;
    }
  }
  sSocketArray.next = at;
  return -1;
}

// Waits until a descriptor is ready or the time is up; both give kSockDone, and the caller tells
// them apart by revents. The deadline is fixed once, so interruptions do not lengthen the wait.
int wait_ready(std::vector<pollfd>& fds, int32_t timeout) {
  if (timeout < 0) return host_error(EINVAL);
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout * kTenthMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // poll takes an int and would wait without limit on a negative time, so a passed deadline
    // becomes 0.
    const int ms = static_cast<int>(std::clamp<int64_t>(left, 0, INT_MAX));
    const int r = ::poll(fds.data(), fds.size(), ms);
    if (r >= 0) {
      // The wait was cut to INT_MAX milliseconds, so the real deadline is still ahead.
      if (r == 0 && left > INT_MAX) continue;
      return kSockDone;
    }
    const int failure = errno;
    if (failure == EINTR && wait_on()) continue;
    return host_error(failure);
  }
}

// The arguments are k handles, the time-out, the result and the status, so k is count - 3. With
// five arguments the handles are 1 and 2, the time-out 3, the result 4 and the status 5.
int sock_wait(int count) {
  const int k = count - 3;
  const int first = USRnget(1);
  const int32_t timeout = USRnget(k + 1);
  std::vector<int> handles;
  if (first == -1) {
    for (int h = 0; h < kSocketHandles; ++h)
      if (is_open(h)) handles.push_back(h);
  } else {
    for (int i = 1; i <= k; ++i) {
      const int h = USRnget(i);
      // One refused handle ends the routine before any waiting.
      if (int s = check_handle(h, true)) return s;
      handles.push_back(h);
    }
  }
  std::vector<pollfd> fds;
  for (int h : handles) fds.push_back(pollfd{sSocketArray.fd[h], POLLIN, 0});
  // With no socket open the list is empty, and poll simply lets the time-out pass.
  if (int s = wait_ready(fds, timeout)) return s;
  bool ready[kSocketHandles] = {};
  // Hang-up and error events count as ready too, so that the program's next receive can report
  // them.
  for (std::size_t i = 0; i < fds.size(); ++i) ready[handles[i]] = fds[i].revents != 0;
  int result = -1;
  if (first == -1) {
    result = QRTSocketRoundRobin(ready);
  } else {
    // Named handles are served in argument order, without rotation; -1 remains if none is ready.
    for (int h : handles)
      if (ready[h]) {
        result = h;
        break;
      }
  }
  USRnput(k + 2, result);
  return kSockDone;
}

int sock_serv(int count) {
  const int h = USRnget(1);
  const int32_t port = USRnget(2);
  // Argument 3 is the reuse flag only in the four-argument form; with three arguments it is the
  // status.
  bool reuse = count == 4 && USRnget(3) != 0;
  // The environment setting overrides the program both ways: "Y" turns reuse on, any other value
  // turns it off.
  if (const char* setting = uGETenv("BBSOCKREUSE")) reuse = std::strcmp(setting, "Y") == 0;
  if (int s = check_handle(h, false)) return s;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return host_error(errno);
  // The handle stays taken from here on, also when the socket cannot serve.
  sSocketArray.fd[h] = fd;
  const int on = 1;
  if (reuse && ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) return host_error(errno);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  local.sin_port = htons(static_cast<uint16_t>(port & 0xFFFF));
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) return host_error(errno);
  if (::listen(fd, kListenQueue) != 0) return host_error(errno);
  return kSockDone;
}

// Waits for a connection on listening handle h and puts it under newh; h goes on listening. Both
// handles are checked before the wait, so an accepted connection has a place to go.
int sock_accept() {
  const int h = USRnget(1);
  const int newh = USRnget(2);
  if (int s = check_handle(h, true)) return s;
  if (int s = check_handle(newh, false)) return s;
  for (;;) {
    const int fd = ::accept4(sSocketArray.fd[h], nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
      sSocketArray.fd[newh] = fd;
      return kSockDone;
    }
    const int failure = errno;
    if (failure == EINTR && wait_on()) continue;
    return host_error(failure);
  }
}

// -1 when all handles are taken.
int lowest_free() {
  for (int h = 0; h < kSocketHandles; ++h)
    if (!is_open(h)) return h;
  return -1;
}

}  // namespace

// Sockets left from earlier use are closed before the table starts afresh; the result is that of
// USRinit.
int uSOCKinit() {
  uSOCKcleanup();
  sSocketArray.next = 0;
  return USRinit("QRTSock", Sample_Package, kRoutines, szFuncNames);
}

void Sample_Package() {
  const int count = USRnarg();
  switch (USRfunction()) {
    case kConn: {
      // A template has one letter more than its form has arguments: "ees" serves two, "eesn" three
      // with the status.
      static const char* const forms[] = {"ees", "eesn"};
      check_form(count, forms, 2, 2);
      ReportQRTSockError(sock_conn(), 3);
      break;
    }
    case kRecv: {
      static const char* const forms[] = {"eesn", "eesnn"};
      check_form(count, forms, 3, 2);
      ReportQRTSockError(sock_recv(), 4);
      break;
    }
    case kSend: {
      static const char* const forms[] = {"eese", "eesen"};
      check_form(count, forms, 3, 2);
      ReportQRTSockError(sock_send(), 4);
      break;
    }
    case kClose: {
      static const char* const forms[] = {nullptr, "ee", "een"};
      check_form(count, forms, 0, 3);
      if (count == 0) {
        uSOCKcleanup();
        break;
      }
      const int h = USRnget(1);
      if (int s = check_handle(h, true)) {
        ReportQRTSockError(s, 2);
        break;
      }
      free_handle(h);
      break;
    }
    case kWait: {
      if (count < 4) uRTERR(kErrBadArguments);
      if (count == 4) uUSRachk("eeenn");
      ReportQRTSockError(sock_wait(count), count);
      break;
    }
    case kOpt: {
      static const char* const forms[] = {nullptr};
      check_form(count, forms, 4, 1);
      // No option is carried out: an open handle gets kSockWrongKind, another one the status that
      // refuses it.
      const int s = check_handle(USRnget(1), true);
      ReportQRTSockError(s ? s : kSockWrongKind, 4);
      break;
    }
    case kServ: {
      static const char* const forms[] = {"eee", "eeen", "eeeen"};
      check_form(count, forms, 2, 3);
      // With two arguments position 3 lies past the last one, so a failure ends the CALL.
      ReportQRTSockError(sock_serv(count), count == 4 ? 4 : 3);
      break;
    }
    case kAccept: {
      static const char* const forms[] = {"eee", "eeen"};
      check_form(count, forms, 2, 2);
      ReportQRTSockError(sock_accept(), 3);
      break;
    }
    case kFree: {
      static const char* const forms[] = {"ee", "een"};
      check_form(count, forms, 1, 2);
      USRnput(1, lowest_free());
      break;
    }
    default:
      USRerror();
  }
}

void uSOCKcleanup() {
  for (int h = 0; h < kSocketHandles; ++h)
    if (is_open(h)) free_handle(h);
}

int socket_descriptor(int handle) {
  return handle >= 0 && handle < kSocketHandles ? sSocketArray.fd[handle] : -1;
}
