/*
 * Exercises the store that holds the code of program lines: the record forms, fetching, growth,
 * compaction and the work file that compaction goes through. A line is added with uCadd, which
 * returns an offset, and a node of the line table keeps that offset; compaction and growth move
 * code or tables, so the tests look lines up again by number and check the tag byte put in by
 * enter. Several tests first call exhaust_pool, after which the store has to reclaim space instead
 * of growing. Fatal failures run in a child process, whose report file the parent then reads.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/errors.h"
#include "base/syntax_error.h"
#include "store/work_file.h"
#include "support/empty_program_store.h"
#include "support/raised_error.h"
#include "support/scratch_files.h"

namespace store_test {
namespace {

using qrt_test::TempDir;

// Text of the fatal reports a job left in dir (removed after).
std::string take_report(const TempDir& dir) {
  std::string text;
  for (const auto& e : std::filesystem::directory_iterator(dir.path)) {
    // Searching backwards from position 0 can match only at the start of the name, so this tests
    // for a prefix.
    if (e.path().filename().string().rfind("ABORT.", 0) != 0) continue;
    text += qrt_test::read_file(e.path());
    std::filesystem::remove(e.path());
  }
  return text;
}

// The work file's directory must be empty again afterwards: its entries.
int entries(const TempDir& dir) {
  int n = 0;
  // Names that start with a dot are not counted.
  for (const auto& e : std::filesystem::directory_iterator(dir.path)) n += e.path().filename().string()[0] != '.';
  return n;
}

using qrt_test::error_of;

using CodeStore = ProgramStore;

TEST_F(CodeStore, ShortAndLongRecordForms) {
  // Up to 254 bytes a record takes its length plus the length byte. From 255 on the length byte is
  // 0 and the record takes a fixed 512 bytes; a fetch then returns all 511 bytes behind it,
  // whatever the line's real length.
  struct Case { int length; int length_byte; int occupies; int fetched; } cases[] = {
      {4, 4, 5, 4}, {254, 254, 255, 254}, {255, 0, 512, 511}, {511, 0, 512, 511},
  };
  // The four records need 5 + 255 + 512 + 512 = 1284 bytes. Without the reserve a compaction could
  // move the fill, and the offset would no longer equal the size before.
  ASSERT_EQ(uMakeCodeSpace(4096), 0);  // room enough: no compaction in between
  for (const auto& c : cases) {
    const int before = uCsize();
    const Bytes line = line_code(7, c.length);
    const int offset = uCadd(line.data(), c.length);
    uLTaddCode(c.length, offset);
    EXPECT_EQ(offset, before);
    EXPECT_EQ(uCval(offset), c.length_byte) << c.length;
    EXPECT_EQ(uCsize() - before, c.occupies) << c.length;
    unsigned char buf[512];
    EXPECT_EQ(uCget(offset, buf, -1), c.fetched) << c.length;
    EXPECT_EQ(buf[c.length - 1], op::LEND);
    EXPECT_EQ(Bytes(buf, buf + c.length), line);
  }
}

TEST_F(CodeStore, A512ByteLineIsRefusedBeforeAnythingIsStored) {
  // With its length byte this line would need 513 bytes, one more than the long form has.
  const Bytes line = line_code(1, 512);
  int error = 0;
  try {
    uCadd(line.data(), 512);
  } catch (const SyntaxError& e) {
    error = e.code;
  }
  EXPECT_EQ(error, 1547);
  EXPECT_EQ(uCsize(), 0);
}

TEST_F(CodeStore, ARecordWithoutItsLendIsError9141) {
  const int node = enter(10, 1, 20);
  // Index 0 is the length byte, so the last byte of the 20-byte line is at index 20.
  uCpos(uLTgetcode(node))[20] = op::ADD;  // the LEND is gone
  unsigned char buf[512];
  EXPECT_EQ(error_of([&] { uCget(uLTgetcode(node), buf, -1); }), 9141);
  EXPECT_EQ(uCget(uLTgetcode(node), buf, 2), 2);  // a fixed count still reads
  EXPECT_EQ(buf[0], op::LBEG);
  // The first offset behind the fill and a negative offset are refused too, even with a fixed
  // count.
  EXPECT_EQ(error_of([&] { uCget(uCsize(), buf, 2); }), 9141);
  EXPECT_EQ(error_of([&] { uCget(-1, buf, -1); }), 9141);
}

TEST_F(CodeStore, OlderRecordsOfLongLinesAreRecognisedByTheirLend) {
  // length byte 300 - 256 = 44; the LEND stands at 300.
  Bytes record(1 + 511, op::ADD);
  record[0] = 44;
  record[1] = op::LBEG;
  record[300] = op::LEND;
  // The record is reserved and copied in raw, because uCadd would store 0 as the length byte of a
  // line this long. Code byte 44 is an ADD, not a LEND, so 44 cannot be the true length and the
  // fetch has to arrive at 44 + 256 = 300.
  const int offset = uCalloc(static_cast<int>(record.size()));
  uCput(offset, record.data(), static_cast<int>(record.size()));
  unsigned char buf[512];
  EXPECT_EQ(uCget(offset, buf, -1), 300);
}

TEST_F(CodeStore, ReplacingALineUntilTheStoreFillsCompactsIt) {
  TempDir dir;
  setenv("BBTMP", dir.path.c_str(), 1);
  exhaust_pool();
  const int capacity = MAX_CODE;
  enter(20, 2, 300);  // long form: 512 bytes
  enter(30, 3, 10);
  int tag = 0;
  int most = 0;
  // Each replacement adds a record of 50 + 1 bytes and leaves the old one dead. The rounds
  // together write more than the whole capacity, so at least one compaction must happen on the
  // way.
  for (; tag < capacity / 51 + 10; ++tag) {
    enter(10, tag % 256, 50);
    most = std::max(most, uCsize());
  }
  EXPECT_EQ(MAX_CODE, capacity);
  // Only the live records remain, in program order: 51 + 512 + 11 bytes.
  EXPECT_EQ(order(), (std::vector<int>{10, 20, 30}));
  EXPECT_LE(uCsize(), most);
  EXPECT_LE(uCsize(), capacity);
  // The loop has stepped tag once past the last value entered. Tags are single bytes, hence the
  // modulo.
  EXPECT_EQ(tag_of(uLTfind(10)), (tag - 1) % 256);
  EXPECT_EQ(tag_of(uLTfind(20)), 2);
  EXPECT_EQ(tag_of(uLTfind(30)), 3);
  EXPECT_EQ(entries(dir), 0);
  // Compaction moves code; it does not make lines new.
  on_err = 1;
  // Gives the error handler state a live value, so that a compaction which reset it would show up
  // below.
  onerr_ln = uLTfind(20);
  const int last = last_add;
  uCreorg();
  EXPECT_EQ(on_err, 1);
  EXPECT_EQ(last_add, last);
  // Right after a compaction the fill is exactly the live records.
  uCreorg();
  EXPECT_EQ(uCsize(), 51 + 512 + 11);
  EXPECT_EQ(uLTgetcode(uLTfind(10)), 0);
  EXPECT_EQ(uLTgetcode(uLTfind(20)), 51);
  EXPECT_EQ(uLTgetcode(uLTfind(30)), 51 + 512);
  EXPECT_EQ(entries(dir), 0);
  unsetenv("BBTMP");
}

TEST_F(CodeStore, RecordsOfErasedLinesAreReclaimedWhenTheStoreFills) {
  TempDir dir;
  setenv("BBTMP", dir.path.c_str(), 1);
  exhaust_pool();
  const int capacity = MAX_CODE;
  // Nearly fills the store with 51-byte records. The second batch is almost as large, so it fits
  // only if the space of the erased lines is reclaimed. With a capacity of 5100 that is 98 lines,
  // then 97 more.
  const int lines = capacity / 51 - 2;
  for (int i = 1; i <= lines; ++i) enter(i, i % 256, 50);
  // Erased, not replaced: the nodes let go of their records.
  for (int i = 1; i < lines; ++i) uLTremove(uLTfind(i));
  for (int i = 1; i < lines; ++i) enter(lines + i, i % 256, 50);
  EXPECT_EQ(MAX_CODE, capacity);
  EXPECT_EQ(tag_of(uLTfind(lines)), lines % 256);
  EXPECT_EQ(tag_of(uLTfind(2 * lines - 1)), (lines - 1) % 256);
  EXPECT_EQ(entries(dir), 0);
  unsetenv("BBTMP");
}

TEST_F(CodeStore, AStoreThatCannotGrowIsError14AndKeepsItsLines) {
  TempDir dir;
  setenv("BBTMP", dir.path.c_str(), 1);
  exhaust_pool();
  int n = 10;
  // All lines are live, so compaction gains nothing. n stops at the line that failed, and the
  // lines from 10 to n - 10 must still be intact.
  const int error = error_of([&] {
    for (;; n += 10) enter(n, n / 10 % 256, 200);
  });
  EXPECT_EQ(error, 14);
  ASSERT_GT(n, 10);
  for (int k = 10; k < n; k += 10) EXPECT_EQ(tag_of(uLTfind(k)), k / 10 % 256);
  unsetenv("BBTMP");
}

TEST_F(CodeStore, AddressesWithinTheStore) {
  enter(10, 1);
  EXPECT_TRUE(uInBBCODE(uCpos(0)));
  // The last byte of the store still belongs to it; the address one further does not.
  EXPECT_TRUE(uInBBCODE(uCSEG + MAX_CODE - 1));
  EXPECT_FALSE(uInBBCODE(uCSEG + MAX_CODE));
  unsigned char local = 0;
  EXPECT_FALSE(uInBBCODE(&local));
  EXPECT_EQ(uCgetlen(uLTfind(10)), 4);
}

TEST_F(CodeStore, ProgramCounterFollowsTheCodeWhenTheStoreGrows) {
  enter(10, 1);
  const int node = enter(20, 2);
  // uCsetpc takes a record offset and sets uPC behind the length byte, on the LBEG. One step on is
  // the LNI, at offset + 2.
  uCsetpc(uLTgetcode(node));
  uCpcinc(1);
  EXPECT_EQ(uPC[0], op::LNI);
  ASSERT_EQ(uMakeCodeSpace(MAX_CODE + 4096), 0);
  // Growing may move uCSEG, so uPC is compared with the new base: it must keep its distance, not
  // its old address.
  EXPECT_EQ(uPC, uCSEG + uLTgetcode(node) + 2);
  EXPECT_EQ(uPC[1], 2);
}

TEST_F(CodeStore, AStoreWithNothingToReclaimGrowsWithoutTheWorkFile) {
  setenv("BBTMP", "/proc/self/status/none", 1);  // a work file there would be fatal
  const int capacity = MAX_CODE;
  const uint8_t* lines_before = uLINET;
  // Each line takes 101 bytes, so 20 lines more than fit force the store to grow. None is
  // replaced, so the fill stays exactly count * 101.
  const int count = capacity / 101 + 20;
  for (int i = 1; i <= count; ++i) enter(i * 10, i % 256, 100);
  EXPECT_EQ(uCsize(), count * 101);
  EXPECT_GT(MAX_CODE, capacity);
  // The line table above the code moved; its nodes came along.
  EXPECT_NE(uLINET, lines_before);
  for (int i = 1; i <= count; ++i) ASSERT_EQ(tag_of(uLTfind(i * 10)), i % 256) << i;
}

TEST_F(CodeStore, CompactionWithAnUnusableWorkDirectoryEndsTheJobWith9133) {
  TempDir dir;
  // The child changes into dir so that its report lands where the parent looks for it. Status 2
  // means the setup failed and cannot be taken for the expected 1.
  EXPECT_EXIT(
      {
        if (chdir(dir.path.c_str()) != 0) _exit(2);
        setenv("BBTMP", "/proc/self/status/none", 1);
        exhaust_pool();
        for (int tag = 0; tag < MAX_CODE / 51 + 10; ++tag) enter(10, tag % 256, 50);
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_NE(take_report(dir).find("Q/RT Code = 9133"), std::string::npos);
}

TEST(WorkFile, StreamsBackWhatWasWrittenAndLeavesNoFile) {
  TempDir dir;
  setenv("BBTMP", dir.path.c_str(), 1);
  uWRKopen();
  // No entry shows even while the work file is open, so a job that dies leaves none behind.
  EXPECT_EQ(entries(dir), 0);
  const std::string text(10000, 'q');
  EXPECT_EQ(uWRKwrite(text.data(), static_cast<int>(text.size())), 0);
  // Switches from writing to reading from the beginning; it has to come between the last write and
  // the first read.
  uWRKstart();
  std::string back(text.size(), '\0');
  EXPECT_EQ(uWRKread(back.data(), static_cast<int>(back.size())), 0);
  EXPECT_EQ(back, text);
  uWRKclose();
  EXPECT_EQ(entries(dir), 0);
  unsetenv("BBTMP");
}

TEST(WorkFileDeathTest, FailuresEndTheJobWith9133) {
  // A null tmp stands for the case's own directory. There the open succeeds, but nothing has been
  // written, so reading 4 bytes must fail.
  struct Case { const char* what; const char* tmp; bool read; } cases[] = {
      {"directory that cannot hold it", "/proc/self/status/none", false},
      {"short read", nullptr, true},
  };
  for (const auto& c : cases) {
    TempDir dir;
    // Exit status 3 is reached only if no call ended the job, and it then fails the check for
    // status 1.
    EXPECT_EXIT(
        {
          if (chdir(dir.path.c_str()) != 0) _exit(2);
          setenv("BBTMP", c.tmp ? c.tmp : dir.path.c_str(), 1);
          uWRKopen();
          char bytes[4];
          if (c.read) uWRKread(bytes, 4);
          _exit(3);
        },
        ::testing::ExitedWithCode(1), "")
        << c.what;
    EXPECT_NE(take_report(dir).find("Q/RT Code = 9133"), std::string::npos) << c.what;
  }
}

}  // namespace
}  // namespace store_test
