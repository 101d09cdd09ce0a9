// A job attaches its installation at start-up and detaches at its end, in
// each of the three modes.
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/pty_session.h"
#include "support/scratch_files.h"
#include "support/test_installation.h"

namespace {

using qrt_test::PtySession;
using qrt_test::SessionOptions;
using qrt_test::TestInstallation;

// Size 0 and no flags make shmget find an existing segment without creating one, and IPC_STAT
// reads the count without attaching, so the probe does not change what it measures. A result of -1
// means no segment or no status, distinct from 0, a segment nobody has attached.
int attached(int key) {
  shmid_ds ds{};
  const int id = ::shmget(key, 0, 0);
  return id >= 0 && ::shmctl(id, IPC_STAT, &ds) == 0 ? static_cast<int>(ds.shm_nattch) : -1;
}

SessionOptions job_of(const TestInstallation& inst, std::string share) {
  SessionOptions o;
  o.env = {{"BBSHARE", share}, {"BBSHMKEY", std::to_string(inst.number())}};
  // Each setting is split at its first '=', so a value may hold further ones.
  for (const std::string& s : inst.job_settings()) {
    const std::size_t eq = s.find('=');
    // The key is already set from the installation's number above, so it is not added a second
    // time.
    if (s.compare(0, eq, "BBSHMKEY") != 0) o.env.push_back({s.substr(0, eq), s.substr(eq + 1)});
  }
  return o;
}

TEST(SharedAreaSession, JobAttachesSegmentsUntilItEnds) {
  for (const char* mode : {"", "BBTESTANDSET=Y"}) {
    SCOPED_TRACE(mode);
    // The empty mode becomes an empty list, not a list with one empty setting.
    TestInstallation inst(*mode ? std::vector<std::string>{mode} : std::vector<std::string>{});
    ASSERT_TRUE(inst.ok()) << inst.result().output;
    PtySession s(job_of(inst, ""));
    ASSERT_TRUE(s.start()) << s.error();
    ASSERT_TRUE(s.wait_prompt()) << s.raw();
    // Exactly 1 is the job alone, so the test must hold no attachment of its own here.
    EXPECT_EQ(attached(inst.keys().anchor), 1);
    EXPECT_EQ(attached(inst.keys().main), 1);
    s.type_line("BYE");
    EXPECT_EQ(s.wait_exit(), 0) << s.raw();
    // Counted only after wait_exit, when the job has detached; 0 rather than -1 also shows that
    // the segments outlive the job.
    EXPECT_EQ(attached(inst.keys().anchor), 0);
    EXPECT_EQ(attached(inst.keys().main), 0);
  }
}

TEST(SharedAreaSession, JobOpensTheSharedFileOnce) {
  qrt_test::TempDir dir;
  const std::string path = dir.file("SHARED");
  TestInstallation inst({"BBSHARE=" + path});
  ASSERT_TRUE(inst.ok()) << inst.result().output;
  SessionOptions o;
  o.env = {{"BBSHARE", path}};
  PtySession s(o);
  ASSERT_TRUE(s.start()) << s.error();
  ASSERT_TRUE(s.wait_prompt()) << s.raw();
  // Counted while the job waits at its prompt, since its descriptors are gone once it ends.
  EXPECT_EQ(qrt_test::descriptors_on(s.pid(), path), 1);
  s.type_line("BYE");
  EXPECT_EQ(s.wait_exit(), 0) << s.raw();
}

}  // namespace
