// The lock front end as a program uses it: a client connects as a job of
// its own on a lock table of the test's own, locks groups of ranges that are
// taken whole or not at all, wraps its lock ids, reads its error texts and
// leaves no slot or lock behind when it disconnects.
#include "files/lock_front_end.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "files/job_table.h"
#include "files/lock_table.h"
#include "support/lock_client.h"
#include "support/table_area.h"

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

TEST_F(LockFrontEnd, TypesWithoutATable) {
  {
    LockClient none(DS_LOCK_NONE);
    ASSERT_TRUE(none.connected());
    DS_LOCK_SetNextId(7);
    EXPECT_EQ(none.lock({{"CUST", 0, 10}}), 7);
    EXPECT_EQ(area_.locks_of(0), 0);
  }
  LockClient server(DS_LOCK_M47);
  EXPECT_EQ(server.status(), kDsConnectFailed);
  EXPECT_EQ(server.error().second, "Failed to connect to lock manager");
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

}  // namespace
