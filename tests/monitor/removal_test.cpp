// K: the monitor refuses to remove an installation while a job lives, and
// otherwise stops the daemon and removes every object of the installation
// with queue 9998, which the test makes again for the other tests.
#include <gtest/gtest.h>
#include <sys/msg.h>

#include "job_fixture.h"
#include "qrt/byte_order.h"

namespace {

using qrt_test::MonitorDir;
using qrt_test::MonitorNumber;
using qrt_test::PtySession;
using qrt_test::TestInstallation;

// Makes queue 9998 again when the test is done with it.
struct QueueAgain {
  ~QueueAgain() { ::msgget(kJobMsgQueueKey, IPC_CREAT | 0666); }
};

TEST(MonitorRemoval, RefusedWhileAJobLivesThenRemovesEverything) {
  QueueAgain queue;
  MonitorDir dir;
  MonitorNumber n;
  ASSERT_GT(n.number(), 0);
  ASSERT_EQ(dir.run({"S", "Q"}, {n.setting()}).status, 0);
  pid_t daemon = 0;
  {
    qrt_test::AttachedSegment anchor(n.keys().anchor);
    ASSERT_TRUE(anchor.at);
    daemon = static_cast<pid_t>(be_get(anchor.at + kAnchorObitPid, 4));
  }
  ASSERT_GT(daemon, 0);

  qrt_test::SessionOptions o;
  o.env = {{"BBSHARE", ""}, {"BBSHMKEY", std::to_string(n.number())}};
  PtySession job(o);
  ASSERT_TRUE(job.start()) << job.error();
  ASSERT_TRUE(job.wait_prompt()) << job.raw();
  const auto refused = dir.run({"K", "Q"}, {n.setting()}, "n\n");
  EXPECT_EQ(refused.status, 0);
  EXPECT_NE(refused.output.find("\n\n\n\t\t\tCannot remove run-time when jobs are still active\n"
                                "\n\t\t\tDo you want to view the Job Table (y/n) ? "),
            std::string::npos)
      << refused.output;
  EXPECT_TRUE(n.any_key());

  job.type_line("BYE");
  EXPECT_EQ(job.wait_exit(), 0);
  const auto removed = dir.run({"K", "Q"}, {n.setting()});
  const bool queue_removed = ::msgget(kJobMsgQueueKey, 0) < 0;
  ::msgget(kJobMsgQueueKey, IPC_CREAT | 0666);
  EXPECT_TRUE(queue_removed);
  EXPECT_EQ(removed.status, 0) << removed.output;
  EXPECT_FALSE(n.any_key());
  for (int i = 0; i < 100 && ::kill(daemon, 0) == 0; ++i) ::usleep(20000);
  EXPECT_NE(::kill(daemon, 0), 0) << "the daemon still runs";
  EXPECT_NE(dir.log().find("\nDeleted the shared memory\n"), std::string::npos) << dir.log();
}

TEST(MonitorRemoval, AFailedRemovalIsLoggedAndLeavesTheInstallation) {
  if (::getuid() != 0) GTEST_SKIP() << "needs an installation of another user";
  QueueAgain queue;
  TestInstallation inst;
  ASSERT_TRUE(inst.ok()) << inst.result().output;
  MonitorDir dir;
  const auto r = dir.run({"K", "Q"}, inst.job_settings(), "\n", true);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("\n\t\tWarning. Cannot remove shared memory. Error code = 1\n"
                          "\t\tInsufficient privileges retry as super user \n"),
            std::string::npos)
      << r.output;
  EXPECT_GE(::shmget(inst.keys().anchor, 0, 0), 0);
  EXPECT_NE(dir.log().find("\nError deleting the shared memory (Errno = 1)\n"), std::string::npos) << dir.log();
}

}  // namespace
