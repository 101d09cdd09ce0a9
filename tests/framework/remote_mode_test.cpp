// Remote component mode: the demo component listening on a port of its
// own (HCFREMOTE), served by rem-peer in the test over the remote-component
// dialect.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <netinet/in.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "support/broker_standin.h"
#include "support/framework_peers.h"
#include "support/framework_scratch.h"
#include "support/rem_peer.h"

using qrt_test::FrameworkScratch;
using qrt_test::PeerProcess;
using qrt_test::RemFrame;
using qrt_test::RemPeer;

namespace {


// The zombie children of a process.
int zombies_of(pid_t parent) {
  // Counts by reading /proc. An entry that is no process, or one that ended since the directory
  // was read, gives no stat line and is passed over.
  int n = 0;
  if (DIR* d = opendir("/proc")) {
    while (dirent* e = readdir(d)) {
      std::ifstream st(std::string("/proc/") + e->d_name + "/stat");
      std::string line;
      if (!std::getline(st, line)) continue;
      // The program's name stands in parentheses and may hold spaces or parentheses itself, so the
      // fields are counted from the last one. The state starts two characters further on.
      const std::size_t close = line.rfind(')');
      if (close == std::string::npos) continue;
      char state = 0;
      int ppid = 0;
      std::sscanf(line.c_str() + close + 2, "%c %d", &state, &ppid);
      n += state == 'Z' && ppid == parent;
    }
    closedir(d);
  }
  return n;
}

// One item each: a count, then name, type, precision and scale.
const std::string kEchoIn = "1;IN;1;10;0", kEchoOut = "1;OUT;1;10;0";

struct Listening {
  FrameworkScratch s;
  int port = qrt_test::free_loopback_port();
  PeerProcess* component;
  explicit Listening(const std::string& where = "", const std::vector<std::string>& more = {}) {
    // A bare port leaves the choice of address to the component; otherwise the text is
    // address:port. Extra settings are added behind it.
    std::vector<std::string> env{"HCFREMOTE=" + (where.empty() ? std::to_string(port) : where + ":" + std::to_string(port))};
    env.insert(env.end(), more.begin(), more.end());
    component = new PeerProcess(CF_DEMO_COMPONENT_PATH, {}, s.dir.file("component.err"), env);
  }
  ~Listening() {
    kill(component->pid, SIGTERM);
    component->stop(SIGKILL);
    delete component;
  }
};

TEST(RemoteMode, RequestsRowsAndFlags) {
  Listening l;
  RemPeer peer("127.0.0.1", l.port);
  ASSERT_NE(peer.p, nullptr);
  const RemFrame hello = peer.start();
  ASSERT_EQ(hello.status, 0) << l.s.log() << qrt_test::read_file(l.s.dir.file("component.err"));
  EXPECT_EQ(hello.arg(0), "1");
  EXPECT_GT(std::atoi(hello.arg(1).c_str()), 1);
  EXPECT_NE(std::atoi(hello.arg(1).c_str()), l.component->pid) << "a child serves the connection";
  // A body is its arguments, each ended by a NUL; here the 1 and the child's process id.
  EXPECT_EQ(hello.body, "1" + std::string(1, '\0') + hello.arg(1) + std::string(1, '\0'));

  // After the service name come the descriptions of the inputs, the outputs and the row columns, 0
  // for none, and then the input values.
  ASSERT_TRUE(peer.send({"7", "12", "ECHO", kEchoIn, kEchoOut, "0", "hello"}));
  RemFrame f = peer.read();
  EXPECT_EQ(f.args, (std::vector<std::string>{"2", "0", "HELLO"}));
  f = peer.read();
  EXPECT_EQ(f.arg(0), "4");
  EXPECT_EQ(f.body.substr(f.body.size() - 2), "\xff\xff");
  // Seen before: no descriptions.
  ASSERT_TRUE(peer.send({"7", "12", "ECHO", "again"}));
  EXPECT_EQ(peer.read().arg(2), "AGAIN");
  // Takes the closing frame off the connection; otherwise the next read would get it as the answer
  // to the next request.
  peer.read();

  // Rows of 2,000 bytes go two to a frame.
  ASSERT_TRUE(peer.send({"7", "12", "FILL", "2;N;2;9;0;W;2;9;0", "0", "1;LINE;1;2000;0", "3", "2000"}));
  f = peer.read();
  EXPECT_EQ(f.arg(0), "2");
  f = peer.read();
  EXPECT_EQ(f.arg(0), "3");
  // 4 bytes in front and two rows of 2002: each row takes 2 bytes more than its text.
  EXPECT_EQ(f.body.size(), 4008u);
  f = peer.read();
  EXPECT_EQ(f.arg(0), "4");
  // The third row travels in the closing frame, which ends in the same two bytes as above.
  EXPECT_EQ(f.body.size(), 4u + 2002u + 2u);

  // SVCLOCK, then SVCRTN: flags 2 on the output frame, 0 on the next.
  ASSERT_TRUE(peer.send({"7", "12", "LOCK", "0", "1;OUT;1;10;0", "0"}));
  f = peer.read();
  EXPECT_EQ(f.arg(0), "2") << f.status << l.s.log() << qrt_test::read_file(l.s.dir.file("component.err"));
  EXPECT_EQ(f.arg(1), "2");
  f = peer.read();
  EXPECT_EQ(f.arg(1), "0");

  // Frame 9 ends the child: the connection closes.
  ASSERT_TRUE(peer.send({"9"}));
  EXPECT_NE(peer.read().status, 0);
}

TEST(RemoteMode, ConnectionsInTurnLeaveNoZombieAndADeadPeerEndsOnlyItsChild) {
  Listening l;
  for (int i = 0; i < 20; ++i) {
    RemPeer peer("127.0.0.1", l.port);
    ASSERT_NE(peer.p, nullptr);
    ASSERT_EQ(peer.start().arg(0), "1");
    peer.send({"9"});
    // Waits until the child has closed the connection, so the children are served and ended one
    // after another.
    peer.read();
  }
  // A child's end and its reaping come a little after the connection closes, so the count gets up
  // to 5 seconds to reach 0.
  EXPECT_TRUE(qrt_test::eventually([&] { return zombies_of(l.component->pid) == 0; }, 5));
  {
    // A peer killed in the middle of a frame.
    RemPeer peer("127.0.0.1", l.port);
    ASSERT_EQ(peer.start().arg(0), "1");
    // Written straight to the socket, past the frame writer, so the child is left waiting for the
    // rest of the frame when the peer goes out of scope.
    HVNetWrite(peer.p->sock, "0001", 4);
  }
  RemPeer next("127.0.0.1", l.port);
  ASSERT_EQ(next.start().arg(0), "1") << "the listener goes on";
  ASSERT_TRUE(next.send({"7", "1", "ECHO", kEchoIn, kEchoOut, "0", "ok"}));
  EXPECT_EQ(next.read().arg(2), "OK");
  // The child that lost its peer reports this on its own, at some time after the close, so the log
  // is polled.
  EXPECT_TRUE(qrt_test::eventually([&] { return l.s.log().find("SVCNEXT -1") != std::string::npos; }, 5))
      << l.s.log();
}

TEST(RemoteMode, WhereItListensAndItsTrace) {
  {
    Listening l;
    RemPeer peer("127.0.0.1", l.port);
    ASSERT_NE(peer.p, nullptr);
    ASSERT_EQ(peer.start().arg(0), "1");
    // On Linux the whole 127 network is loopback, so a second local address can be tried without
    // any setup.
    RemPeer other("127.0.0.2", l.port, 0);
    EXPECT_EQ(other.p, nullptr) << "on 127.0.0.1 only";
    struct stat st;
    // A connection was already served by now, so a trace would have left its file.
    EXPECT_NE(stat(l.s.dir.file("net.in").c_str(), &st), 0) << "no trace unless asked";
  }
  {
    Listening l("127.0.0.2", {"HCFREMOTETRACE=Y"});
    RemPeer peer("127.0.0.2", l.port);
    ASSERT_NE(peer.p, nullptr);
    ASSERT_EQ(peer.start().arg(0), "1");
    RemPeer other("127.0.0.1", l.port, 0);
    EXPECT_EQ(other.p, nullptr) << "on the address given only";
    for (const char* f : {"net.in", "net.out"}) {
      struct stat st;
      ASSERT_EQ(stat(l.s.dir.file(f).c_str(), &st), 0) << f;
      // The traces hold what the connections carry, so other users get no access to them.
      EXPECT_EQ(st.st_mode & 0777, 0600u) << f;
    }
  }
}

}  // namespace
