// The socket table at job end: the exit sequence's external-run end closes
// every socket the package holds, and each is close-on-exec meanwhile.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "packages/memory_report.h"
#include "packages/sockets/socket_package.h"
#include "support/test_package_level.h"

namespace {

using call_test::Call;

class SocketTable : public Call {
 protected:
  void SetUp() override {
    Call::SetUp();
    ASSERT_EQ(uSOCKinit(), 0);
  }
  void TearDown() override {
    uSOCKcleanup();
    Call::TearDown();
  }
  // SOCKSERV h, port (0: any port): the call's status.
  static int serve(int h) {
    call_start();
    routine(6);
    call_numeric_value(var_make(h));
    call_numeric_value(var_make(0));
    return uCALLdo("QRTSOCK", 7, 0);
  }
};

TEST_F(SocketTable, ExitSequenceClosesEverySocket) {
  for (int h : {0, 7, 19}) ASSERT_EQ(serve(h), 0) << h;
  int fds[3];
  for (int i = 0; int h : {0, 7, 19}) {
    fds[i] = socket_descriptor(h);
    ASSERT_GE(fds[i], 0);
    EXPECT_EQ(fcntl(fds[i], F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    ++i;
  }
  EXPECT_EQ(socket_descriptor(1), -1);
  _uExternExit();
  for (int h : {0, 7, 19}) EXPECT_EQ(socket_descriptor(h), -1);
  for (int fd : fds) EXPECT_EQ(fcntl(fd, F_GETFD), -1) << fd;
  // The handles are free for the next job start.
  EXPECT_EQ(serve(0), 0);
}

}  // namespace
