// A send looks its destination queue up without ever making one: key 0 is
// the host's "new private queue" key, and a key without a queue stays one.
// The job runs in the test program's own IPC namespace, so /proc/sysvipc/msg
// lists every queue anything made meanwhile.
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/msg.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/installation_jobs.h"
#include "support/own_ipc_namespace.h"
#include "support/port_header.h"
#include "support/test_installation.h"

namespace {

using qrt_test::ask;
using qrt_test::listed_queues;

class PortLookups : public qrt_test::OwnIpcTest {
 protected:
  void SetUp() override {
    OwnIpcTest::SetUp();
    if (IsSkipped()) return;
    inst_.emplace();
    ASSERT_TRUE(inst_->ok()) << inst_->result().output;
  }
  // The queues the namespace lists beside the installation's own.
  std::vector<qrt_test::ListedQueue> other_queues() const {
    std::vector<qrt_test::ListedQueue> found;
    for (const qrt_test::ListedQueue& q : listed_queues())
      if (q.key != inst_->keys().queue) found.push_back(q);
    return found;
  }
  std::optional<qrt_test::TestInstallation> inst_;
};

TEST_F(PortLookups, ASendToAKeyWithoutAQueueMakesNone) {
  auto a = qrt_test::start_installation_job(*inst_);
  ASSERT_TRUE(other_queues().empty());
  ask(*a, "DIM H$(20),D$(10) \\ D$ = \"DATA\"");
  // Key 0 first on fresh ports, then again on the port it was tried on, and
  // a key nothing has made: each the result of a key with no queue.
  const struct {
    uint32_t key;
    int port;
  } sends[] = {{0, 3}, {0, 0}, {0, 3}, {0x00ABCDEF, 5}};
  for (const auto& s : sends) {
    ask(*a, "H$ = " + qrt_test::port_header(0, 0, s.key, s.port));
    EXPECT_EQ(ask(*a, "STME 20,R,H$,D$ \\ PRINT R"), "47") << "key " << s.key << " port " << s.port;
    EXPECT_TRUE(other_queues().empty()) << "key " << s.key << " port " << s.port;
  }
  // A queue that exists is still found and sent to.
  const key_t key = 0x00ABCDEF;
  const int made = msgget(key, IPC_CREAT | IPC_EXCL | 0600);
  ASSERT_GE(made, 0);
  ask(*a, "H$ = " + qrt_test::port_header(0, 0x0102, key, 6));
  EXPECT_EQ(ask(*a, "STME 20,R,H$,D$ \\ PRINT R"), "-1");
  struct {
    long type;
    char text[64];
  } m{};
  EXPECT_EQ(msgrcv(made, &m, sizeof m.text, 0, IPC_NOWAIT), 6);
  EXPECT_EQ(std::string(m.text + 2, 4), "DATA");
  EXPECT_EQ(other_queues().size(), 1u);
}

}  // namespace
