#include "interp/message_ports.h"

#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "base/signals.h"
#include "files/dg_paths.h"
#include "files/shared_area.h"
#include "interp/registers.h"
#include "interp/string_target.h"
#include "qrt/byte_order.h"

namespace {

constexpr int kFlagPrivate = 0x8000;
constexpr int kFlagRefuseLong = 0x4000;
constexpr int kFlagNoWaitReceive = 0x2000;
constexpr int kFlagNoWaitSend = 0x1000;
constexpr int kFlagNoWait = 0x0800;
constexpr int kShortWriteResult = -152;
constexpr int kWriteFailedResult = 9138;

struct PortSlot {
  int qid = -1;
  int32_t key = -1;
  int created = 0;
  char path[kDgPathBytes] = {};
};

PortSlot uIPC[kPortSlots];
int num_msgqs = 0;
// Set when a slot is given a queue or a key; while it is clear every slot is
// as made, and the job's start and end pass over the table unread.
bool slots_used = false;

struct PortMessage {
  long mtype;
  unsigned char mtext[kPortMessageMax];
};

// A header from the program's string, zero-filled to size bytes.
struct Header {
  unsigned char b[kPortRequestHeader] = {};
  int given = 0;
  int flags() const { return static_cast<int>(be_get(b, 2)); }
  uint32_t key() const { return static_cast<uint32_t>(be_get(b + 4, 4)); }
  int port() const { return static_cast<int>(be_get(b + 8, 2)); }
};

Header read_header(int most) {
  Header h;
  const uint32_t n = strA.length < static_cast<uint32_t>(most) ? strA.length : static_cast<uint32_t>(most);
  if (n) std::memcpy(h.b, str_data(strA), n);
  h.given = static_cast<int>(n);
  return h;
}

// The updated header back into the program's string, as long as it was.
void write_header(const Header& h) {
  if (strA.area == StrArea::Strings) store_into(strA, h.b, static_cast<uint32_t>(h.given));
}

void set_result(int k, int64_t v) { NRES[k] = var_make(v); }

bool has_slot(int port) { return port >= 0 && port < kPortSlots; }

// A new queue of key, made exclusively for the users of the installation;
// -1 when it cannot be made.
int new_port_queue(uint32_t key) {
  const int id = msgget(static_cast<key_t>(key), IPC_CREAT | IPC_EXCL | kSharedObjectMode);
  share_queue_with_installation(id);
  return id;
}

void uIPClocal(int port) {
  const uint32_t key = port_key(static_cast<uint32_t>(getpid()), static_cast<uint32_t>(port));
  const int id = new_port_queue(key);
  if (id < 0) return;
  slots_used = true;
  uIPC[port] = PortSlot{};
  uIPC[port].qid = id;
  uIPC[port].key = static_cast<int32_t>(key);
  uIPC[port].created = 1;
}

void uIPCprivate() {
  if (uIPC[0].created) return;
  const int id = msgget(IPC_PRIVATE, IPC_CREAT | 0600);
  if (id < 0) return;
  slots_used = true;
  uIPC[0].qid = id;
  uIPC[0].key = 0;
  uIPC[0].created = 1;
}

int uGETlport(int32_t key) {
  for (int p = 0; p < kPortSlots; ++p)
    if (uIPC[p].qid >= 0 && uIPC[p].key == key) return p;
  return -1;
}

// A look-up of the queue of key that never makes one: key 0 is the host's
// key for a new private queue, which no look-up may ask for.
int existing_queue(uint32_t key) {
  if (static_cast<key_t>(key) == IPC_PRIVATE) {
    errno = ENOENT;
    return -1;
  }
  return msgget(static_cast<key_t>(key), 0);
}

// The queue to send to: an existing queue of the key (cached in the port's
// slot when that is free), else what the slots know of it; below 0 none.
int uGETqid(int port, uint32_t key) {
  const int32_t k = static_cast<int32_t>(key);
  const int found = existing_queue(key);
  if (found >= 0) {
    if (has_slot(port) && uIPC[port].qid < 0) {
      slots_used = true;
      uIPC[port].qid = found;
      uIPC[port].key = k;
    }
    return found;
  }
  const int e = errno;
  if (!has_slot(port)) {
    errno = e;
    return -1;
  }
  if (uIPC[port].qid >= 0) return uIPC[port].qid;
  slots_used = true;
  if (int other = uGETlport(k); other >= 0) {
    uIPC[port].qid = uIPC[other].qid;
    uIPC[port].key = k;
    return uIPC[port].qid;
  }
  uIPC[port].qid = existing_queue(key);
  uIPC[port].key = k;
  if (uIPC[port].qid < 0) errno = e;
  return uIPC[port].qid;
}

// One send: 0 or the host's error number.
int uIPCsend(const Header& h, const uint8_t* data, uint32_t n) {
  int qid;
  if (h.flags() & kFlagPrivate) {
    uIPCprivate();
    qid = uIPC[0].qid;
  } else {
    qid = uGETqid(h.port(), h.key());
  }
  if (qid < 0) return errno ? errno : ENOENT;
  static PortMessage m;
  if (n > kPortMessageMax - 2) n = kPortMessageMax - 2;
  m.mtype = static_cast<long>(h.port()) * 65536 + getpid();
  m.mtext[0] = h.b[2];
  m.mtext[1] = h.b[3];
  if (n) std::memcpy(m.mtext + 2, data, n);
  const int wait = (h.flags() & (kFlagNoWait | kFlagNoWaitSend)) ? IPC_NOWAIT : 0;
  // A wait for room ends when a signal leaves something to act on.
  while (msgsnd(qid, &m, n + 2, wait) != 0)
    if (errno != EINTR || signal_pending()) return errno;
  return 0;
}

// One receive into target (a receiving string register): the message's
// bytes and type into the header, the stored length into *stored; 0, or
// the result of a failure.
int uIPCreceive(Header& h, const StrReg& target, int flag_mask, uint32_t* stored, int* cut) {
  int qid;
  long type;
  if (h.flags() & kFlagPrivate) {
    uIPCprivate();
    qid = uIPC[0].qid;
    type = 0;
  } else {
    if (!has_slot(h.port())) return kPortBadNumber;
    qid = uIPC[h.port()].qid;
    type = static_cast<long>(h.key());
  }
  const int flags = h.flags() & flag_mask;
  int how = (flags & (kFlagNoWait | kFlagNoWaitReceive)) ? IPC_NOWAIT : 0;
  size_t room = kPortMessageMax;
  if (flags & kFlagRefuseLong) {
    room = target.length + 2;
    if (room > kPortMessageMax) room = kPortMessageMax;
  } else {
    how |= MSG_NOERROR;
  }
  static PortMessage m;
  ssize_t got;
  // A wait for a message ends when a signal leaves something to act on
  // (the interrupt key, SIGTERM): the statement ends with EINTR and the
  // engine acts on the signal.
  while ((got = msgrcv(qid, &m, room, type, how)) < 0)
    if (errno != EINTR || signal_pending()) break;
  if (got < 0) {
    if (errno == ENOMSG) return kPortNoMessage;
    if (errno == E2BIG) return kPortTooLong;
    return errno;
  }
  const uint32_t length = got >= 2 ? static_cast<uint32_t>(got - 2) : 0;
  const uint32_t c = target.length;
  std::vector<uint8_t> bytes(m.mtext + 2, m.mtext + 2 + length);
  *cut = length > c;
  if (*cut) {
    bytes.resize(c);
    if (c) bytes[c - 1] = 0;
  }
  *stored = target.area == StrArea::Strings ? store_into(target, bytes.data(), static_cast<uint32_t>(bytes.size())) : 0;
  h.b[2] = got >= 1 ? m.mtext[0] : 0;
  h.b[3] = got >= 2 ? m.mtext[1] : 0;
  be_put(h.b + 4, static_cast<uint32_t>(m.mtype), 4);
  return 0;
}

int send_result(int e) {
  if (e == 0) return -1;
  if (e == ENOENT) return kPortNoQueue;
  if (e == EAGAIN) return kPortQueueFull;
  return e;
}

// Host path of a port file name (string 1); false when it does not fit.
bool port_file_path(char* path) {
  const std::size_t n = strA.length;
  if (n == 0 || n >= kDgPathBytes) return false;
  std::memcpy(path, str_data(strA), n);
  path[n] = '\0';
  uDpath1(path);
  return path[0] != '\0';
}

}  // namespace

void uSETmsg() {
  // Only a slot that was used is written: the table's pages stay as the
  // program image has them until a port is made.
  if (slots_used)
    for (PortSlot& s : uIPC)
      if (s.qid != -1 || s.key != -1 || s.created != 0 || s.path[0] != '\0') s = PortSlot{};
  slots_used = false;
  num_msgqs = 0;
}

void uKILLmsg() {
  if (!slots_used) return;
  for (PortSlot& s : uIPC) {
    if (!s.created) continue;
    struct msqid_ds status;
    if (msgctl(s.qid, IPC_STAT, &status) == 0) msgctl(s.qid, IPC_RMID, nullptr);
    if (s.path[0]) unlink(s.path);
    s = PortSlot{};
  }
}

int uNUM_QS() { return num_msgqs; }

int port_queue_id(int port) { return port >= 0 && port < kPortSlots ? uIPC[port].qid : -1; }

void uDBqid(PortListingOut out) {
  if (!out("\nLPORT   QID    KEY\n")) return;
  char line[64];
  for (int p = 0; p < kPortSlots; ++p) {
    if (uIPC[p].qid < 0) continue;
    std::snprintf(line, sizeof line, " %3d  %5d  %5ld\n", p, uIPC[p].qid, static_cast<long>(uIPC[p].key));
    if (!out(line)) return;
  }
}

void uDMPmsg(int id, PortListingOut out) {
  char line[128];
  struct msqid_ds s;
  if (msgctl(id, IPC_STAT, &s) != 0) {
    std::snprintf(line, sizeof line, "Invalid queue id : %d\n\n", id);
    out(line);
    return;
  }
  auto u = [&](const char* format, unsigned long v) {
    std::snprintf(line, sizeof line, format, static_cast<unsigned>(v));
    return out(line);
  };
  auto t = [&](const char* format, time_t when) {
    char date[32];
    ctime_r(&when, date);
    std::snprintf(line, sizeof line, format, date);
    return out(line);
  };
  u("\nowner's user id         : %u\n", s.msg_perm.uid) && u("owner's group id        : %u\n", s.msg_perm.gid) &&
      u("creator's user id       : %u\n", s.msg_perm.cuid) && u("creator's group id      : %u\n", s.msg_perm.cgid) &&
      u("access modes            : %u\n", s.msg_perm.mode) && u("current # of bytes on q : %u\n", s.__msg_cbytes) &&
      u("current # of msg's on q : %u\n", s.msg_qnum) && u("max # of bytes on q     : %u\n", s.msg_qbytes) &&
      u("pid of last msg send    : %u\n", static_cast<unsigned long>(s.msg_lspid)) &&
      u("pid of last msg receive : %u\n", static_cast<unsigned long>(s.msg_lrpid)) &&
      t("last msg send time      : %s", s.msg_stime) && t("last msg receive time   : %s", s.msg_rtime) &&
      t("last change time        : %s", s.msg_ctime);
}

void stme_port_send() {
  const Header h = read_header(kPortHeader);
  uNres1(send_result(uIPCsend(h, str_data(str2), str2.length)));
}

void stme_port_receive() {
  Header h = read_header(kPortHeader);
  uint32_t stored = 0;
  int cut = 0;
  if (int e = uIPCreceive(h, str2, ~0, &stored, &cut)) {
    uNres1(e);
    return;
  }
  be_put(h.b + 10, stored / 2, 2);
  write_header(h);
  uNres1(cut ? kPortDataCut : -1);
}

void stme_port_request() {
  Header h = read_header(kPortRequestHeader);
  const int port = h.port();
  if (!has_slot(port)) {
    uNres1(kPortBadNumber);
    return;
  }
  if (uIPC[port].qid < 0) uIPClocal(port);
  if (int e = uIPCsend(h, str_data(str2), str2.length)) {
    uNres1(e == EAGAIN ? kPortQueueFull : e);
    return;
  }
  uint32_t stored = 0;
  int cut = 0;
  if (int e = uIPCreceive(h, str3, ~(kFlagNoWait | kFlagNoWaitReceive), &stored, &cut)) {
    uNres1(e);
    return;
  }
  be_put(h.b + 18, stored / 2, 2);
  write_header(h);
  uNres1(cut ? kPortDataCut : -1);
}

void stme_port_create() {
  const int port = uNarg1();
  if (!has_slot(port)) {
    uNres1(kPortBadNumber);
    return;
  }
  char path[kDgPathBytes];
  if (!port_file_path(path)) {
    uNres1(kPortFileNotMade);
    return;
  }
  // One exclusive create: an existing file (or a link in its place) stays.
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kSharedObjectMode);
  if (fd < 0) {
    uNres1(errno == EEXIST ? kPortFileExists : kPortFileNotMade);
    return;
  }
  share_file_with_installation(fd);
  const uint32_t key = port_key(static_cast<uint32_t>(getpid()), static_cast<uint32_t>(port));
  const int id = new_port_queue(key);
  if (id < 0) {
    const int e = errno;
    ::close(fd);
    ::unlink(path);
    uNres1(e);
    return;
  }
  ++num_msgqs;
  const int32_t record[2] = {kPortFileMark, static_cast<int32_t>(key)};
  const ssize_t w = ::write(fd, record, sizeof record);
  const int e = errno;
  ::close(fd);
  if (w == static_cast<ssize_t>(sizeof record)) {
    slots_used = true;
    uIPC[port] = PortSlot{};
    uIPC[port].qid = id;
    uIPC[port].key = static_cast<int32_t>(key);
    uIPC[port].created = 1;
    std::memcpy(uIPC[port].path, path, sizeof path);
    uNres1(-1);
    return;
  }
  msgctl(id, IPC_RMID, nullptr);
  if (w >= 0 || e == EFBIG || e == ENOSPC)
    uNres1(kShortWriteResult);
  else
    uNres1(e == EBADF ? kPortNoQueue : kWriteFailedResult);
}

void stme_port_key_parts() {
  const uint32_t key = static_cast<uint32_t>(uNarg1());
  set_result(2, key & 0xFFFF);
  set_result(3, key >> 16);
  uNres1(-1);
}

void stme_port_file_key() {
  char path[kDgPathBytes];
  set_result(2, 0);
  const int fd = port_file_path(path) ? ::open(path, O_RDONLY | O_CLOEXEC) : -1;
  if (fd < 0) {
    uNres1(kPortFileUnreadable);
    return;
  }
  int32_t record[2] = {0, 0};
  const ssize_t r = ::read(fd, record, sizeof record);
  ::close(fd);
  if (r != static_cast<ssize_t>(sizeof record) || record[0] != kPortFileMark) {
    uNres1(kPortFileBadMark);
    return;
  }
  set_result(2, static_cast<uint32_t>(record[1]));
  uNres1(-1);
}

void stme_port_own_key() {
  const int port = uNarg2();
  if (port < 0 || port > kPortSlots) {
    uNres1(kPortBadNumber);
    return;
  }
  set_result(2, port_key(static_cast<uint32_t>(getpid()), static_cast<uint32_t>(port)));
  uNres1(-1);
}
