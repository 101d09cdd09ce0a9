// The lock front end as a program uses it: a client connects as a job of
// its own on a lock table of the test's own, locks groups of ranges that are
// taken whole or not at all, wraps its lock ids, reads its error texts and
// leaves no slot or lock behind when it disconnects.
#include "files/lock_front_end.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>

#include "files/job_table.h"
#include "files/lock_table.h"
#include "support/lock_client.h"
#include "support/piped_job.h"
#include "support/scratch_files.h"
#include "support/table_area.h"
#include "support/test_installation.h"

namespace {

using qrt_test::LockClient;
using qrt_test::TableArea;
using qrt_test::TableSizes;

class LockFrontEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(area_.ready());
    area_.attach(static_cast<uint32_t>(getpid()));
  }
  void TearDown() override { TableArea::detach(); }
  // An entry of another job (pid 1 never goes away).
  void other_job_locks(const char* name, int64_t first, int32_t length) {
    qrb_lock_SetJobNo(9);
    qrb_lock_SetPid(1);
    ASSERT_GE(qrb_lock(5, name, first, length), 0);
    qrb_lock_SetPid(static_cast<uint32_t>(getpid()));
  }
  TableArea area_{TableSizes{}};
};

TEST_F(LockFrontEnd, ConnectsAsAJobOfItsOwn) {
  int job = 0;
  {
    LockClient client(DS_LOCK_QRT);
    ASSERT_TRUE(client.connected());
    job = DS_LOCK_JobNo();
    ASSERT_GT(job, 0);
    const JOBREC r = area_.job(job);
    EXPECT_EQ(r.in_use, 1);
    EXPECT_EQ(r.type, 132);
    EXPECT_STREQ(r.program, "C API");
    EXPECT_GT(client.lock({{"CUST", 0, 10}, {"CUST", 20, 10}}), 0);
    EXPECT_EQ(area_.locks_of(job), 2);
  }
  // Gone with its slot and its locks.
  EXPECT_EQ(area_.job(job).in_use, 0);
  EXPECT_EQ(area_.locks_of(job), 0);
}

TEST_F(LockFrontEnd, AGroupIsTakenWholeOrNotAtAll) {
  other_job_locks("CUST", 100, 100);
  LockClient client(DS_LOCK_QRT);
  ASSERT_TRUE(client.connected());
  const int job = DS_LOCK_JobNo();
  EXPECT_EQ(client.lock({{"CUST", 0, 10}, {"CUST", 150, 10}, {"CUST", 300, 10}}), kDsGeneralFailure);
  EXPECT_EQ(client.error(), std::make_pair(kDsLocksRefused, std::string("Failed to obtain locks")));
  EXPECT_EQ(area_.locks_of(job), 0);
  // The ids wrap before they pass 32767.
  DS_LOCK_SetNextId(32766);
  EXPECT_EQ(client.lock({{"CUST", 0, 10}, {"CUST", 20, 10}, {"CUST", 40, 10}}), 1);
  EXPECT_EQ(client.error(), std::make_pair(0, std::string("No error")));
  EXPECT_EQ(client.unlock(3, 1), 0);
  EXPECT_EQ(area_.locks_of(job), 0);
}

TEST_F(LockFrontEnd, TracesItsLocksOnTheErrorStream) {
  LockClient client(DS_LOCK_QRT);
  ASSERT_TRUE(client.connected());
  DS_LOCK_SetNextId(1);
  DS_LOCK_SetTrace(true);
  ::testing::internal::CaptureStderr();
  const int id = client.lock({{"CUST", 5, 10}});
  const int unlocked = client.unlock(1, id);
  const std::string trace = ::testing::internal::GetCapturedStderr();
  DS_LOCK_SetTrace(false);
  EXPECT_EQ(id, 1);
  EXPECT_EQ(unlocked, 0);
  EXPECT_EQ(trace,
            "ApplyLock:   QRT       CUST     5   10\n"
            "Return 1\n"
            "RemoveLock:   QRT    1\n"
            "RemoveLock: Return 0\n");
}

TEST_F(LockFrontEnd, TypesWithoutATable) {
  {
    LockClient none(DS_LOCK_NONE);
    ASSERT_TRUE(none.connected());
    DS_LOCK_SetNextId(7);
    EXPECT_EQ(none.lock({{"CUST", 0, 10}}), 7);
    EXPECT_EQ(area_.locks_of(0), 0);
  }
  // The lock server's type reaches the server: its tests run with the
  // stand-in server (tests/m47).
  LockClient unknown(DS_LOCK_NOTSET);
  EXPECT_EQ(unknown.status(), kDsUnknownManager);
  EXPECT_EQ(std::string(StrLockType(DS_LOCK_QRT_LFS)), "QRT");
}

TEST_F(LockFrontEnd, NoFreeSlotReadsAsAFailure) {
  for (int n = 1; n <= TableSizes{}.slots; ++n) {
    JOBREC r{};
    r.in_use = 1;
    r.pid = 1;
    area_.put_job(n, r);
  }
  LockClient client(DS_LOCK_QRT);
  EXPECT_EQ(client.status(), kDsGeneralFailure);
  EXPECT_EQ(client.error(), std::make_pair(kDsNoJobSlot, std::string("General failure")));
}

// The client as a program of its own: C API jobs on an installation of the
// test's own, seen through the installation's segment.
class LockFrontEndJobs : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(inst_.ok()) << inst_.result().output;
    main_ = std::make_unique<qrt_test::AttachedSegment>(inst_.keys().main);
    ASSERT_NE(main_->at, nullptr);
    std::memcpy(&hdr_, main_->at, sizeof hdr_);
  }
  JOBREC job(int n) const {
    JOBREC r;
    std::memcpy(&r, main_->at + job_record_offset(hdr_, n - 1), sizeof r);
    return r;
  }
  int locks_of(int job) const {
    int n = 0;
    for (int i = 0; i < hdr_.nlocks; ++i) {
      LOCKREC r;
      std::memcpy(&r, main_->at + lock_entry_offset(hdr_, i), sizeof r);
      if (r.in_use && r.job == job) ++n;
    }
    return n;
  }
  // Entries of the file control table whose map has the job's bit.
  int files_of(int job) const {
    int n = 0;
    for (int i = 0; i < hdr_.nfiles; ++i)
      if (fc_job_bit(main_->at + fc_map_offset(hdr_, i), job)) ++n;
    return n;
  }
  qrt_test::TestInstallation inst_{{"BBNUSERS=8", "BBNUMSEMS=1"}};
  std::unique_ptr<qrt_test::AttachedSegment> main_;
  M_HDR hdr_{};
};

TEST_F(LockFrontEndJobs, ConnectedProgramsLockAgainstEachOther) {
  qrt_test::PipedJob a(QRT_LOCK_CLIENT_PATH, {}, inst_.job_settings()), b(QRT_LOCK_CLIENT_PATH, {}, inst_.job_settings());
  ASSERT_TRUE(a.started() && b.started());
  ASSERT_EQ(a.ask("connect 2"), "0");
  ASSERT_EQ(b.ask("connect 2"), "0");
  const int ja = std::stoi(a.ask("job")), jb = std::stoi(b.ask("job"));
  ASSERT_GT(ja, 0);
  ASSERT_GT(jb, 0);
  ASSERT_NE(ja, jb);
  const JOBREC ra = job(ja);
  EXPECT_EQ(ra.in_use, 1);
  EXPECT_EQ(ra.type, kDsJobType);
  EXPECT_STREQ(ra.program, "C API");
  EXPECT_EQ(ra.pid, static_cast<uint32_t>(a.pid()));

  EXPECT_GT(std::stoi(a.ask("lock CUST 100 100")), 0);
  // The second range of three conflicts: none is kept.
  EXPECT_EQ(b.ask("lock CUST 0 10 CUST 150 10 CUST 300 10"), "-1000");
  EXPECT_EQ(b.ask("error"), "-1006 Failed to obtain locks");
  EXPECT_EQ(locks_of(jb), 0);
  EXPECT_EQ(locks_of(ja), 1);
  // The ids of a block wrap before they pass 32767.
  EXPECT_EQ(b.ask("nextid 32766"), "ok");
  EXPECT_EQ(b.ask("lock CUST 0 10 CUST 20 10 CUST 40 10"), "1");
  EXPECT_EQ(b.ask("error"), "0 No error");
  EXPECT_EQ(locks_of(jb), 3);
  EXPECT_EQ(a.ask("lock CUST 20 5"), "-1000");

  // A file held exclusively keeps the other program out until it is released.
  qrt_test::TempDir dir;
  const std::string path = (dir.path / "CUSTDB").string();
  std::ofstream(path) << "x";
  EXPECT_EQ(b.ask("filelock " + path + " 1"), "0");
  EXPECT_EQ(files_of(jb), 1);
  EXPECT_EQ(a.ask("filelock " + path + " 0"), "-1000");
  EXPECT_EQ(a.ask("error"), "-1012 Problem locking file");
  EXPECT_EQ(b.ask("fileunlock " + path + " 1"), "0");
  EXPECT_EQ(files_of(jb), 0);
  EXPECT_EQ(a.ask("filelock " + path + " 0"), "0");
  EXPECT_EQ(b.ask("filelock " + path + " 0"), "0");

  // Disconnect gives back the slot, the locks and the files.
  EXPECT_EQ(b.ask("disconnect"), "0");
  EXPECT_EQ(job(jb).in_use, 0);
  EXPECT_EQ(locks_of(jb), 0);
  EXPECT_EQ(files_of(jb), 0);
  EXPECT_GT(std::stoi(a.ask("lock CUST 20 5")), 0);
  EXPECT_EQ(files_of(ja), 1);
  EXPECT_EQ(a.ask("disconnect"), "0");
  EXPECT_EQ(job(ja).in_use, 0);
  EXPECT_EQ(files_of(ja), 0);
}

TEST_F(LockFrontEndJobs, OtherTypesAndTheServerKey) {
  const std::vector<std::string> settings = inst_.job_settings();
  qrt_test::PipedJob none(QRT_LOCK_CLIENT_PATH, {}, settings), table(QRT_LOCK_CLIENT_PATH, {}, settings);
  // No locking: granted at once, with no job and no entry.
  ASSERT_EQ(none.ask("connect 3"), "0");
  EXPECT_EQ(none.ask("nextid 40"), "ok");
  EXPECT_EQ(none.ask("lock CUST 0 10"), "40");
  EXPECT_EQ(none.ask("job"), "0");
  EXPECT_EQ(locks_of(0), 0);

  // The lock table knows no device map: the inode, with the warning.
  ASSERT_EQ(table.ask("connect 2"), "0");
  qrt_test::TempDir dir;
  const std::string path = (dir.path / "CUSTDB").string();
  std::ofstream(path) << "x";
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(table.ask("inode " + path), "Warning : map_dev() not fully supported.");
  EXPECT_EQ(table.line(), "\r          It assumes all devices are the same.");
  EXPECT_EQ(table.line(), "\r          Device will be assumed to be device 0.");
  EXPECT_EQ(table.line(), "\r" + std::to_string(st.st_ino) + " 0");
}

TEST_F(LockFrontEndJobs, NoInstallationFailsTheConnect) {
  const std::vector<std::string> settings = inst_.job_settings();
  inst_.remove();
  qrt_test::PipedJob client(QRT_LOCK_CLIENT_PATH, {}, settings);
  EXPECT_EQ(client.ask("connect 2"), "-1000");
  EXPECT_EQ(client.ask("error"), "-1003 Failed to connect to lock manager");
}

}  // namespace
