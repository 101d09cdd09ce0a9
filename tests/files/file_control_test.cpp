/*
 * Checks the shared table in which jobs register the files they hold open, with one process
 * playing several jobs in turn. Switching job changes the job number and the channel inode table,
 * while the file entries stay common to all of them. An open then has to update two places, the
 * file's entry with its job bits and the job's own place for the channel, and a release undoes
 * both. The tests read these back directly from the table area, which must be attached before any
 * call that uses it. The later tests go through the run-time's own calls, which also take the
 * file's name from the channel block and write the logs.
 */
#include "files/file_control.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "files/channels.h"
#include "files/exclusive_log.h"
#include "files/job_table.h"
#include "support/fresh_job.h"
#include "support/raised_error.h"
#include "support/scratch_files.h"
#include "support/table_area.h"

namespace {

using qrt_test::TableArea;
using qrt_test::TableSizes;

constexpr int kPlaces = 20;

class FileControl : public qrt_test::FreshJob {
 protected:
  // The area must be ready and attached before the first registration. Tests start as job 1; row 0
  // of the channel tables serves just for this first set-up.
  void SetUp() override {
    qrt_test::FreshJob::SetUp();
    ASSERT_TRUE(area_.ready());
    area_.attach(static_cast<uint32_t>(getpid()));
    QFC_Init_Ext(places_[0], kPlaces, nullptr);
    as_job(1);
  }
  // The area is detached while area_ still exists, and the two settings are removed because the
  // environment outlives the test.
  void TearDown() override {
    TableArea::detach();
    unsetenv("BBEXCL");
    unsetenv("BBLOGFILETABLE");
    qrt_test::FreshJob::TearDown();
  }
  // Job n with its own channel inode table.
  void as_job(int n) {
    // The process id does not change, so jobs differ only by number and by row of places_. Rows
    // are kept between switches, so a job that is returned to still has its channels. Valid
    // numbers run from 0 to 16.
    QFC_UserNumber(n);
    QFC_Init_Ext(places_[n], kPlaces, nullptr);
  }
  // The channel's block names the file, as OPEN leaves it.
  static int name_channel(int channel, const std::string& path) {
    // Handing the channel back lets the call stand as an argument of the open it prepares, since
    // arguments are evaluated before the function runs.
    if (!uCCB || channel >= MAX_CHAN) return -1;
    std::snprintf(uCCB[channel].name, sizeof uCCB[channel].name, "%s", path.c_str());
    return channel;
  }
  struct stat file_status(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st;
  }
  // Three file entries are few enough for a test to fill the table, and sixteen slots put jobs 9
  // to 16 in a second byte of the job bits.
  TableArea area_{[] {
    TableSizes s;
    s.slots = 16;
    s.files = 3;
    return s;
  }()};
  FcInode places_[17][kPlaces] = {};
};

struct OpenStep {
  int job;
  char what;  // 's' shared, 'x' exclusive, 'c' close
  int channel;
  int result;
};

// In the last case job 1 has the file on channels 3 and 4. Closing 3 leaves its bit set because 4
// still names the file, so job 2 is refused until 4 closes as well. In the second case job 1 is
// refused although it is itself one of the sharers.
TEST_F(FileControl, SharedAndExclusiveOpensBetweenJobs) {
  const struct {
    const char* what;
    std::initializer_list<OpenStep> steps;
  } cases[] = {
      {"exclusive keeps others out until it closes",
       {{1, 'x', 3, 0}, {2, 's', 3, -1}, {2, 'x', 4, -1}, {1, 'c', 3, 0}, {2, 's', 3, 0}}},
      {"shared opens share; exclusive then refused, also to a holder",
       {{1, 's', 3, 0}, {2, 's', 3, 0}, {2, 'x', 4, -1}, {1, 'x', 5, -1}}},
      {"a job's second channel keeps its bit until the second close",
       {{1, 's', 3, 0}, {1, 's', 4, 0}, {1, 'c', 3, 0}, {2, 'x', 5, -1}, {1, 'c', 4, 0}, {2, 'x', 5, 0}}},
  };
  for (const auto& c : cases) {
    // Both halves are emptied between cases, since an entry or a place left over would turn the
    // next case's first open into a refusal. The shared table's header is left as it is.
    for (int j = 0; j < 17; ++j)
      for (FcInode& p : places_[j]) p = {};
    std::memset(area_.files() + kFcTableHeader, 0, 3 * (sizeof(FCREC) + 3));
    for (const OpenStep& s : c.steps) {
      as_job(s.job);
      // Files are matched by inode and device, here 100 and 7, so the differing names still mean
      // one file.
      int r = s.what == 'c' ? QFC_ReleaseFile(100, 7, s.channel)
              : s.what == 's' ? QFC_ShareFile(100, 7, "dir/CUST", s.channel)
                              : QFC_ExclusiveFile(100, 7, "CUST", s.channel);
      EXPECT_EQ(r, s.result) << c.what << ": job " << s.job << " " << s.what << " " << s.channel;
    }
  }
}

TEST_F(FileControl, EntryAndJobBitsAsLaidOut) {
  as_job(9);
  // The long name goes in first so that the shorter one from job 2 must replace it completely,
  // with no tail of the old name left.
  ASSERT_EQ(QFC_ShareFile(100, 7, "CUSTOMER-FILE-NAME-LONG", 2), 0);
  as_job(2);
  ASSERT_EQ(QFC_ShareFile(100, 7, "CUST", 1), 0);
  FCREC e = area_.file(0);
  EXPECT_EQ(e.inode, 100u);
  EXPECT_EQ(e.device, 7u);
  EXPECT_EQ(e.count, 2);
  EXPECT_EQ(e.exclusive, 0);
  EXPECT_STREQ(e.name, "CUST");
  // Job 9 is bit 0 of byte 1, job 2 bit 1 of byte 0.
  EXPECT_EQ(area_.file_map(0)[0], 0x02);
  // Job n has bit (n - 1) % 8 of byte (n - 1) / 8, so job 9 gives byte 1, bit 0.
  EXPECT_EQ(area_.file_map(0)[1], 0x01);
  EXPECT_EQ(places_[9][2].inode, 100u);
  EXPECT_TRUE(QFC_FindFile(100, 7));
}

// A frozen channel keeps the job's registration when the live channel
// closes; the level goes when the table it saved is back.
TEST_F(FileControl, FrozenChannelsKeepTheRegistration) {
  ASSERT_GT(MAX_FREEZE, 0);
  ASSERT_GE(MAX_CHAN, kPlaces);
  // Sets the table up again with uFCFreezeFileCount, where as_job passes none, so that a release
  // can take frozen channels into account.
  QFC_Init_Ext(places_[1], kPlaces, uFCFreezeFileCount);
  ASSERT_EQ(QFC_ShareFile(100, 7, "F", 3), 0);
  uFreezeICB();
  EXPECT_EQ(uGetFreezeCount(), 1);
  // Freezing empties the live table, so channel 3 is now held only in the saved level. That is why
  // closing channel 4 below still leaves a count of 1.
  EXPECT_EQ(places_[1][3].inode, 0u);
  ASSERT_EQ(QFC_ShareFile(100, 7, "F", 4), 0);
  ASSERT_EQ(QFC_ReleaseFile(100, 7, 4), 0);
  EXPECT_EQ(area_.file(0).count, 1);
  EXPECT_TRUE(QFC_FindFile(100, 7));
  // The saved table back in place: its level is freed.
  unsigned char words[8];
  places_[1][3] = {100, 7};
  // The inode and then the device are written as four bytes each, high byte first, so 100 lands in
  // byte 3 and 7 in byte 7.
  uFCset_inode(words, 3);
  EXPECT_EQ(words[3], 100);
  EXPECT_EQ(words[7], 7);
  uThawICB();
  EXPECT_EQ(uGetFreezeCount(), 0);
  // With the level gone, no frozen channel holds the file any more, and this release clears the
  // registration.
  ASSERT_EQ(QFC_ReleaseFile(100, 7, 3), 0);
  EXPECT_EQ(area_.file(0).count, 0);
  // Uses up every level; one more freeze raises an error, and MAX_FREEZE thaws then bring the
  // count back to zero.
  for (int i = 0; i < MAX_FREEZE; ++i) uFreezeICB();
  EXPECT_EQ(qrt_test::error_of([] { uFreezeICB(); }), kErrNoFreezeLevel);
  for (int i = 0; i < MAX_FREEZE; ++i) uThawICB();
  EXPECT_EQ(uGetFreezeCount(), 0);
}

TEST_F(FileControl, FullTableIsAnnounced) {
  // The messages are collected outside the fixture, so earlier ones are dropped before counting.
  // The fourth file finds all three entries taken and must be announced exactly once.
  TableArea::lock_messages().clear();
  for (uint32_t i = 1; i <= 3; ++i) ASSERT_EQ(QFC_ShareFile(i, 1, "F", static_cast<int>(i)), 0);
  EXPECT_EQ(QFC_ShareFile(9, 1, "G", 5), -1);
  ASSERT_EQ(TableArea::lock_messages().size(), 1u);
  EXPECT_EQ(TableArea::lock_messages()[0], "The file control table has become full");
}

// A dead job's bits go; a live job's exclusive entry stays whole.
TEST_F(FileControl, DeadJobCleanUpLeavesLiveJobsWhole) {
  ASSERT_EQ(QFC_ExclusiveFile(1, 1, "MINE", 3), 0);
  as_job(2);
  ASSERT_EQ(QFC_ShareFile(2, 1, "BOTH", 3), 0);
  ASSERT_EQ(QFC_ExclusiveFile(3, 1, "DEAD", 4), 0);
  as_job(3);
  ASSERT_EQ(QFC_ShareFile(2, 1, "BOTH", 3), 0);
  const int dead[] = {2};
  // Job 2 shares the second file with job 3 and holds the third alone. Its removal takes the
  // second file's bits from 0x06 to 0x04 and leaves the third with no holder.
  uFCclean(dead, 1);
  EXPECT_EQ(area_.file(0).exclusive, 1);
  EXPECT_EQ(area_.file(0).count, 1);
  EXPECT_EQ(area_.file(1).count, 1);
  EXPECT_EQ(area_.file_map(1)[0], 0x04);
  EXPECT_EQ(area_.file(2).count, 0);
}

TEST_F(FileControl, RuntimeSideNamesTheFileAndLogsTheTable) {
  qrt_test::TempDir dir;
  const std::string path = dir.file("CUST"), log = dir.file("table.log");
  std::ofstream(path) << "x";
  setenv("BBLOGFILETABLE", log.c_str(), 1);
  struct stat st = file_status(path);
  ASSERT_EQ(uFCexclusive(name_channel(3, path), -1, st), 0);
  EXPECT_STREQ(area_.file(0).name, "CUST");
  // Only the channel is given, so the file has to be found from what the open left in the
  // channel's place.
  uFCclose(3);
  EXPECT_EQ(area_.file(0).count, 0);
  ASSERT_EQ(uFCshare(name_channel(4, path), -1, st), 0);
  std::string text = qrt_test::read_file(log);
  // The table log prints the inode as an int, so the expected text makes the same conversion; a
  // large inode would otherwise not match.
  const std::string inode = std::to_string(static_cast<int>(st.st_ino));
  EXPECT_NE(text.find(" Exclusive open - fname is CUST,inode is " + inode + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" Shared open - fname is CUST,inode is " + inode + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" Pid " + std::to_string(getpid()) + " Line "), std::string::npos) << text;
  unsetenv("BBLOGFILETABLE");

  // With registration off nothing is entered, the channel's place still is.
  setenv("BBEXCL", "N", 1);
  // Channel 4 still has the file registered, so the zero count below needs this clear as well as
  // an open that enters nothing.
  uFCclear();
  ASSERT_EQ(uFCexclusive(name_channel(5, path), -1, st), 0);
  EXPECT_EQ(area_.file(0).count, 0);
  EXPECT_EQ(places_[1][5].inode, static_cast<uint32_t>(st.st_ino));
}

TEST_F(FileControl, ExclusiveFailureLogListsTheHoldersWithoutAShell) {
  qrt_test::TempDir dir;
  const std::string path = dir.file("CUST");
  std::ofstream(path) << "x";
  struct stat st = file_status(path);
  // This process is job 2, and holds the file shared.
  JOBREC r{};
  // A live process id is needed because the log also contains the output of ps for each holder.
  r.pid = static_cast<uint32_t>(getpid());
  r.in_use = 1;
  r.type = kJobForeground | kJobStatementFields;
  r.cur_line = 40;
  r.sys4 = kJobNoTerminal;
  std::strcpy(r.login, "clerk");
  std::strcpy(r.program, "PAYROLL");
  std::strcpy(r.machine, "NONE");
  std::strcpy(r.device, "pts/4");
  area_.put_job(2, r);
  as_job(2);
  ASSERT_EQ(uFCshare(name_channel(3, path), -1, st), 0);
  as_job(1);
  // Job 2's shared hold causes the refusal, and its entry is what the log then lists.
  ASSERT_EQ(uFCexclusive(name_channel(3, path), -1, st), -1);

  // A log name full of shell characters is only a file name.
  const std::string log = dir.file("log;touch pwned");
  // If the log name reached a shell, its "touch pwned" would create the file in the current
  // directory, which is why the test stands where it later looks for it.
  ASSERT_EQ(chdir(dir.path.c_str()), 0);
  uLogExclusiveError(log.c_str(), 3, 9, path.c_str(), st);
  std::string text = qrt_test::read_file(log);
  EXPECT_NE(text.find("\nBBLOGEXFAIL Error : "), std::string::npos) << text;
  EXPECT_NE(text.find("chan = 3, fd = 9, fname = " + path + ", inode = " + std::to_string(st.st_ino)), std::string::npos)
      << text;
  EXPECT_NE(text.find("\nFile Table contents for this file:\n\n0, fc_inode = "), std::string::npos) << text;
  EXPECT_NE(text.find("fc_fname = CUST, fc_excl = 0\n\nDetails of jobs using this file:\n\n"), std::string::npos)
      << text;
  char line[200];
  // The columns have fixed widths, so the expected line must match the log to the blank, with the
  // process id padded to five places.
  std::snprintf(line, sizeof line, "  2  FG  %5d  -1    40       clerk      PAYROLL    NONE    pts/4          \n",
                static_cast<int>(getpid()));
  EXPECT_NE(text.find(line), std::string::npos) << text;
  EXPECT_NE(text.find("result of  ps -f  -p" + std::to_string(getpid()) + "  :\n\n"), std::string::npos) << text;
  // ps ran and wrote its heading and this process's line behind it.
  EXPECT_NE(text.find("PID"), std::string::npos) << text;
  EXPECT_FALSE(std::filesystem::exists(dir.file("pwned")));
  // Leaves the scratch directory before dir is destroyed at the end of the test.
  ASSERT_EQ(chdir("/"), 0);
}

}  // namespace
