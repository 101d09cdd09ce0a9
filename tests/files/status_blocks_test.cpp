// Status blocks of real files in a scratch tree: the RDOS name part of the
// name forms, sizes in blocks, day numbers and times of a file set to a
// known local time, the AOS types and fields, and channels that give none.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "base/base_state.h"
#include "base/calendar.h"
#include "base/job_state.h"
#include "files/large_file.h"
#include "files/open_file.h"
#include "files/status_blocks.h"
#include "qrt/byte_order.h"
#include "support/channel_job.h"

namespace {

// Offsets are in bytes, also for the two-byte words.
uint32_t word(const unsigned char* b, int at) { return uDGldu(b + at, 2); }
uint32_t dword(const unsigned char* b, int at) { return uDGldu(b + at, 4); }
// Cuts at the first NUL. A name that fills its field has none; find then gives npos and substr
// keeps all n characters.
std::string field(const unsigned char* b, int at, int n) {
  std::string s(reinterpret_cast<const char*>(b + at), static_cast<std::size_t>(n));
  return s.substr(0, s.find('\0'));
}

// The day number 1 January 1968 = 1 counts in the default date flags.
int32_t day_of(int year, int month, int day) {
  // The year goes in as a count from 1900, 124 for 2024, and the kJdWindow flag is masked out of
  // the job's flags for this conversion.
  int32_t n = 0;
  DATE_ToJulian(&n, year - 1900, month, day, 1900, kJulianOffset, uJulianFlags & ~kJdWindow, uJDWINDOW);
  return n;
}

class StatusBlocks : public qrt_test::ChannelJob {
 protected:
  // The large-file switch, the year offset and the time zone hold for the whole process, so they
  // are reset for the tests that follow. tzset makes the C library drop the zone it had read from
  // TZ.
  void TearDown() override {
    LFS_Init(0);
    set_year_offset(0);
    unsetenv("TZ");
    tzset();
    ChannelJob::TearDown();
  }
  std::string make(const std::string& name, std::size_t bytes) {
    // The stream is a temporary that closes at the end of its statement, so the file has its full
    // size when the path is returned.
    const std::string path = in_data(name);
    std::ofstream(path) << std::string(bytes, 'x');
    return path;
  }
  // Sets a file's access and modification times to a local time.
  void touch(const std::string& path, const char* when) {
    // The command inherits TZ from this process and reads the time in that zone, so a test must
    // set TZ before it calls this.
    const std::string command = "touch -d '" + std::string(when) + "' '" + path + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
};

TEST(RdosNamePart, NameAndExtensionOfEachNameForm) {
  struct Case {
    const char* name;
    const char* base;
    const char* extension;
  };
  // The part after the last colon or slash counts, a leading ! is kept, and a quoted name replaces
  // the path. It splits at the dot into at most 10 and 2 characters; the ! uses one of the 10, so
  // !/tmp/LONGERNAME gives !LONGERNAM.
  const Case cases[] = {
      {":DATA:CUST.DB", "CUST", "DB"},
      {"!/tmp/x", "!x", ""},
      {"/usr/spool/lp0042 'LP'", "LP", ""},
      {"PLAIN", "PLAIN", ""},
      {"A:LONGERTHANTEN.TEXT", "LONGERTHAN", "TE"},
      {"!/tmp/LONGERNAME", "!LONGERNAM", ""},
      {"NAME.", "NAME", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unsigned char block[kRdosBlockBytes] = {};
    uRDstat(c.name, block);
    EXPECT_EQ(field(block, 0, 10), c.base);
    EXPECT_EQ(field(block, 10, 2), c.extension);
  }
}

TEST_F(StatusBlocks, RdosSizesInBlocksAndTheFixedWords) {
  struct Case {
    std::size_t bytes;
    uint32_t blocks, last;
  };
  // Only full blocks of 512 bytes are counted, with the remainder in the next word: 1000 = 1 * 512
  // + 488 gives 1 and 488, while 1536 gives 3 and 0.
  for (const Case& c : {Case{1000, 1, 488}, Case{512, 1, 0}, Case{0, 0, 0}, Case{1536, 3, 0}}) {
    SCOPED_TRACE(c.bytes);
    make("SIZED", c.bytes);
    unsigned char block[kRdosBlockBytes];
    ASSERT_EQ(uSTrdos(":data:SIZED", block), 0);
    EXPECT_EQ(word(block, 16), c.blocks);
    EXPECT_EQ(word(block, 18), c.last);
    EXPECT_EQ(word(block, 12), 64u);
    EXPECT_EQ(word(block, 14), 64u);
    EXPECT_EQ(word(block, 30), 512u);
    EXPECT_EQ(field(block, 0, 10), "SIZED");
  }
  unsigned char block[kRdosBlockBytes];
  EXPECT_EQ(uSTrdos(":data:MISSING", block), -1);
}

TEST_F(StatusBlocks, DatesAreLocalDayNumbersWithTheYearOffset) {
  setenv("TZ", "America/New_York", 1);
  tzset();
  const std::string path = make("DATED", 10);
  touch(path, "2024-03-05 14:37:10");
  unsigned char block[kRdosBlockBytes];
  ASSERT_EQ(uSTrdos(":data:DATED", block), 0);
  EXPECT_EQ(word(block, 22), static_cast<uint32_t>(day_of(2024, 3, 5)));
  EXPECT_EQ(word(block, 24), static_cast<uint32_t>(day_of(2024, 3, 5)));
  // The hour is in the high byte and the minute in the low one, 14 * 256 + 37 = 3621; the 10
  // seconds are lost.
  EXPECT_EQ(word(block, 26), 14u * 256 + 37);
  unsigned char aos[kAosBlockBytes];
  ASSERT_EQ(uSTfname(path.c_str(), aos), 0);
  EXPECT_EQ(word(aos, 24), static_cast<uint32_t>(day_of(2024, 3, 5)));
  // Time of day in units of two seconds: 52630 / 2 = 26315. A whole day is 43200 units and fits in
  // 16 bits, which 86400 seconds would not.
  EXPECT_EQ(word(aos, 26), (14u * 3600 + 37 * 60 + 10) / 2);
  EXPECT_EQ(word(aos, 20), word(aos, 24));
  // BBYROFFSET's years go onto the year before the day number is formed.
  set_year_offset(10);
  ASSERT_EQ(uSTrdos(":data:DATED", block), 0);
  EXPECT_EQ(word(block, 24), static_cast<uint32_t>(day_of(2034, 3, 5)));
}

TEST_F(StatusBlocks, AosTypesSizeAndInode) {
  const std::string path = make("AOSF", 1000);
  struct Case {
    const char* path;
    uint32_t type;
  };
  // A directory, a character device and a plain file, each with its own type number.
  for (const Case& c : {Case{data.c_str(), 10}, Case{"/dev/tty", 20}, Case{path.c_str(), 64}}) {
    SCOPED_TRACE(c.path);
    unsigned char block[kAosBlockBytes];
    ASSERT_EQ(uSTfname(c.path, block), 0);
    EXPECT_EQ(word(block, 0), c.type);
    EXPECT_EQ(dword(block, 2), 0xFFFFFFFFu);
  }
  struct stat st{};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  unsigned char block[kAosBlockBytes];
  ASSERT_EQ(uSTfname(path.c_str(), block), 0);
  // The AOS block gives the size in bytes, where the RDOS block counts blocks of 512.
  EXPECT_EQ(dword(block, 34), 1000u);
  EXPECT_EQ(dword(block, 38), static_cast<uint32_t>(st.st_ino));
  EXPECT_EQ(uSTfname(in_data("MISSING").c_str(), block), -1);
}

TEST_F(StatusBlocks, HighWordsOnlyWithLargeFiles) {
  // A sparse file of 2^32 + 1536 bytes: 8388611 blocks.
  const std::string path = in_data("HUGE");
  {
    std::ofstream f(path);
  }
  // Extending by truncate writes no data, so the file takes hardly any disk space.
  ASSERT_EQ(truncate(path.c_str(), (int64_t{1} << 32) + 1536), 0);
  unsigned char rdos[kRdosBlockBytes], aos[kAosBlockBytes];
  for (int large : {0, 1}) {
    SCOPED_TRACE(large);
    LFS_Init(large);
    ASSERT_EQ(uSTrdos(":data:HUGE", rdos), 0);
    ASSERT_EQ(uSTfname(path.c_str(), aos), 0);
    // 8388611 is 128 * 65536 + 3, so the low word is 3 and the high part 128. In bytes, the low 32
    // bits are 1536 and the high part is 1. With large files off the high parts read 0, and the
    // low ones are the same either way.
    EXPECT_EQ(word(rdos, 16), 8388611u & 0xFFFF);
    EXPECT_EQ(dword(rdos, 32), large ? 8388611u >> 16 : 0u);
    EXPECT_EQ(dword(aos, 34), 1536u);
    EXPECT_EQ(dword(aos, 42), large ? 1u : 0u);
  }
}

TEST_F(StatusBlocks, ChannelsGiveTheirFileOrMinusOne) {
  make("CHAN.TX", 1000);
  ASSERT_EQ(uOPENF("CHAN.TX", 3, 0), 0);
  unsigned char rdos[kRdosBlockBytes], aos[kAosBlockBytes];
  ASSERT_EQ(uSTchan(3, rdos), 0);
  EXPECT_EQ(field(rdos, 0, 10), "CHAN");
  EXPECT_EQ(field(rdos, 10, 2), "TX");
  EXPECT_EQ(word(rdos, 18), 488u);
  ASSERT_EQ(uSTaoschan(3, aos), 0);
  EXPECT_EQ(word(aos, 0), 64u);
  EXPECT_EQ(dword(aos, 34), 1000u);
  // A negative number, a channel this test has not opened and the bound MAX_CHAN itself are all
  // refused with -1.
  for (int chan : {-1, 4, MAX_CHAN}) {
    SCOPED_TRACE(chan);
    EXPECT_EQ(uSTchan(chan, rdos), -1);
    EXPECT_EQ(uSTaoschan(chan, aos), -1);
  }
}

}  // namespace
