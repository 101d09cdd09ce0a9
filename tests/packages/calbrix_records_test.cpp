// The Calbrix file table and record routines in-process: the type and place
// an open gives a channel, where records land in the file, the status codes
// of the key routines, the record counts, and a key add that fails giving
// its record back.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "files/channels.h"
#include "files/key_checker.h"
#include "files/large_file.h"
#include "packages/calbrix/calbrix_files.h"
#include "support/calbrix_job.h"

namespace {

using Bytes = std::vector<unsigned char>;
using qrt_test::get_be;
using qrt_test::put_be;


// A data file header: record size, record count, the signature's last byte
// (0 the plain layout, 3 with the 512-byte control block, 2 'U').
Bytes data_header(int size, int records, int kind, int length) {
  Bytes b(static_cast<size_t>(length), 0);
  put_be(b, 0, 0xFFFE, 2);
  put_be(b, 2, 0xFFFFFFFF, 4);
  put_be(b, 14, static_cast<uint64_t>(records), 4);
  put_be(b, 18, static_cast<uint64_t>(size), 2);
  const unsigned char pattern[4] = {0xAB, 0xCD, 0xEF, static_cast<unsigned char>(kind)};
  std::memcpy(&b[20], pattern, 4);
  return b;
}

class CalbrixFiles : public qrt_test::CalbrixJob {
 protected:
  int64_t position(int chan) { return LFS_lseek(uCCB[chan].fd, 0, SEEK_CUR); }
  int open(int chan, const std::string& name) {
    return run_text("OPEN FILE(" + std::to_string(chan) + ",5),\"" + name + "\"");
  }
};

TEST_F(CalbrixFiles, OpenGivesTypeSizesAndTheFirstRecordsPlace) {
  write_file(in_data("BLOCK"), data_header(64, 10, 3, 512));
  write_file(in_data("PLAIN"), data_header(64, 10, 0, 64));
  write_file(in_data("UFILE"), data_header(32, 4, 2, 512));
  write_file(in_data("SHORT"), Bytes(23, 'x'));
  Bytes keys(512, 0);
  put_be(keys, 0, 12, 2);
  keys[13] = 1;  // duplicate keys
  const unsigned char ipat[4] = {0xAB, 0xCD, 0xEF, 0x01};
  std::memcpy(&keys[20], ipat, 4);
  write_file(in_data("DUPS"), keys);
  const struct {
    const char* name;
    int type;
    int recsize, lastrec;
    int64_t at;
  } cases[] = {
      {"BLOCK", 'D', 64, 10, 512}, {"PLAIN", 'D', 64, 10, 64}, {"UFILE", 'U', 32, 4, 512},
      {"SHORT", 'T', 0, 0, 0},     {"DUPS", 'J', 8, 0, 0},
  };
  int chan = 1;
  for (const auto& c : cases) {
    ASSERT_EQ(open(chan, c.name), 0) << c.name;
    EXPECT_EQ(uCXftype(chan), c.type) << c.name;
    EXPECT_EQ(uCXrecsize(chan), c.recsize) << c.name;
    EXPECT_EQ(uCXlastrec(chan), c.lastrec) << c.name;
    EXPECT_EQ(position(chan), c.at) << c.name;
    ++chan;
  }
  // A "/dev/" name is a terminal or device file whatever it holds.
  ASSERT_EQ(run_text("OPEN FILE(9,5),\"!/dev/null\""), 0);
  EXPECT_EQ(uCXftype(9), 'T');
}

TEST_F(CalbrixFiles, RecordsLandAfterTheControlBlock) {
  write_file(in_data("BLOCK"), data_header(64, 10, 3, 512));
  ASSERT_EQ(open(1, "BLOCK"), 0);
  dim("A$", 128);
  ASSERT_EQ(run_text("A$=\"FIVE\" \\ RWRITE 1, 5, A$"), 0);
  const Bytes f = file_bytes(in_data("BLOCK"));
  ASSERT_EQ(f.size(), 512u + 5 * 64);
  EXPECT_EQ(std::string(f.begin() + 512 + 4 * 64, f.begin() + 512 + 4 * 64 + 4), "FIVE");
  EXPECT_EQ(f[512 + 4 * 64 + 4], 0);  // the rest of the record is zeros
  // The record reads back, and GPOS counts from record 1.
  dim("B$", 64);
  ASSERT_EQ(run_text("RREAD 1, 5, B$"), 0);
  EXPECT_EQ(text("B$").substr(0, 4), "FIVE");
  EXPECT_EQ(text("B$").size(), 64u);
}

TEST_F(CalbrixFiles, NextRoutinesFollowTheFirstRecordOfTheLastBatch) {
  write_file(in_data("BLOCK"), data_header(4, 10, 3, 512));
  ASSERT_EQ(open(1, "BLOCK"), 0);
  dim("A$", 8);
  ASSERT_EQ(run_text("A$=\"AAAA\" \\ RWRITE 1, 5, A$ \\ A$=\"BBBB\" \\ RWNEXT 1, R1, A$ \\ RWNEXT 1, R2, A$"), 0);
  EXPECT_EQ(number("R1"), 6);
  EXPECT_EQ(number("R2"), 7);
  ASSERT_EQ(run_text("A$=\"CCCCDDDD\" \\ RWRITE 1, 8, A$, 2"), 0);
  const Bytes f = file_bytes(in_data("BLOCK"));
  EXPECT_EQ(std::string(f.begin() + 512 + 16, f.begin() + 512 + 36), "AAAABBBBBBBBCCCCDDDD");
  ASSERT_EQ(run_text("RREAD 1, 5, A$, 2 \\ RRNEXT 1, R3, A$, 2"), 0);
  EXPECT_EQ(number("R3"), 6);
  EXPECT_EQ(text("A$"), "BBBBBBBB");
  // A count of 256 is 0 and a negative one reads or writes nothing: a read
  // then leaves no data.
  for (const char* count : {"256", "-1"}) {
    const Bytes before = file_bytes(in_data("BLOCK"));
    ASSERT_EQ(run_text(std::string("RWRITE 1, 5, A$, ") + count), 0) << count;
    EXPECT_EQ(file_bytes(in_data("BLOCK")), before) << count;
    ASSERT_EQ(run_text(std::string("RREAD 1, 5, A$, ") + count), 0) << count;
    EXPECT_EQ(text("A$"), "") << count;
  }
}

TEST_F(CalbrixFiles, NumbersOutsideTheFile) {
  write_file(in_data("BLOCK"), data_header(4, 10, 3, 512));
  ASSERT_EQ(open(1, "BLOCK"), 0);
  dim("A$", 8);
  // RREAD and RWRITE only store 10 in #ERR, even with #ERRJMP on.
  ASSERT_EQ(run_text("#ERR=0"), 0);
  ASSERT_EQ(run_text("RREAD 1, 0, A$ \\ E1=#ERR \\ RWRITE 1, 11, A$ \\ E2=#ERR"), 0);
  EXPECT_EQ(number("E1"), 10);
  EXPECT_EQ(number("E2"), 10);
  // RDEL raises it as -137.
  EXPECT_EQ(run_text("RDEL 1, 11"), -137);
  // A string too short for the records asked for is 151.
  dim("S$", 3);
  EXPECT_EQ(run_text("RREAD 1, 1, S$"), 151);
  // Text channels are no data channels: error 13.
  write_file(in_data("TEXT"), Bytes(30, 'x'));
  ASSERT_EQ(open(2, "TEXT"), 0);
  EXPECT_EQ(run_text("RREAD 2, 1, A$"), 13);
}

class CalbrixKeys : public CalbrixFiles {
 protected:
  void SetUp() override {
    CalbrixFiles::SetUp();
    dim("F$", 80);
    ASSERT_EQ(run_text("DIM C$(544)"), 0);
    dim("K$", 8);
    dim("D$", 48);
    ASSERT_EQ(run_text("CREATE \"DATA\", F$, \"D\", 16, 3 \\ CREATE \"KEYS\", F$, \"I\", 8, 20"), 0);
    ASSERT_EQ(run_text("OPEN FILE(1,0),\"DATA\" \\ OPEN FILE(2,0),\"KEYS\""), 0);
  }
  void add(const char* key, const char* data) {
    ASSERT_EQ(run_text(std::string("K$=\"") + key + "\" \\ D$=\"" + data + "\" \\ RKADD 1, R, 2, C$, K$, S, D$"), 0);
  }
};

TEST_F(CalbrixKeys, ReadsGiveTheirStatusCodes) {
  add("BBBBBBBB", "b111");
  add("DDDDDDDD", "d222");
  add("FFFFFFFF", "f333");
  const struct {
    const char* line;
    int status;
    int64_t record;
    const char* data;  // nullptr: not looked at
  } cases[] = {
      {"K$=\"DDDDDDDD\" \\ RKREAD 1, R, 2, C$, K$, S, D$", 0, 2, "d222"},
      // No such key: its higher neighbour is read.
      {"K$=\"CCCCCCCC\" \\ RKREAD 1, R, 2, C$, K$, S, D$", 1, 2, "d222"},
      {"RKNEXT 1, R, 2, C$, K$, S, D$", 0, 3, "f333"},
      // At the last key: status 4, no data.
      {"RKNEXT 1, R, 2, C$, K$, S, D$", 4, 3, ""},
      // Three records from the second to last: past the last record.
      {"K$=\"DDDDDDDD\" \\ RKREAD 1, R, 2, C$, K$, S, D$, 3", 10, 2, nullptr},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(run_text(std::string("R=0 \\ ") + c.line), 0) << c.line;
    EXPECT_EQ(number("S"), c.status) << c.line;
    if (c.status != 4) {
      EXPECT_EQ(number("R"), c.record) << c.line;
    }
    if (c.data) {
      // A record is 16 bytes: what was written, then zeros.
      std::string want = c.data;
      if (!want.empty()) want.resize(16, '\0');
      EXPECT_EQ(text("D$"), want) << c.line;
    }
  }
  // The status 10 read leaves data three records long, nothing read.
  EXPECT_EQ(text("D$").size(), 48u);
}

// Every record routine leaves both channels' file positions where they
// were, whatever records and keys it touched.
TEST_F(CalbrixKeys, RecordRoutinesKeepTheFilePositions) {
  add("BBBBBBBB", "b111");
  add("DDDDDDDD", "d222");
  const char* const lines[] = {
      "K$=\"FFFFFFFF\" \\ RKADD 1, R, 2, C$, K$, S, D$",
      "K$=\"BBBBBBBB\" \\ RKREAD 1, R, 2, C$, K$, S, D$",
      "RKNEXT 1, R, 2, C$, K$, S, D$",
      "RKPREV 1, R, 2, C$, K$, S, D$",
      "RREAD 1, 2, D$",
      "RWRITE 1, 2, D$",
      "RRNEXT 1, R, D$",
      "RWNEXT 1, R, D$",
      "K$=\"FFFFFFFF\" \\ RKDEL 1, 3, 2, C$, K$, S",
      "RADD 1, R, D$",
      "RDEL 1, R",
      "GETRNO 1, R",
  };
  for (const char* line : lines) {
    ASSERT_GE(LFS_lseek(uCCB[1].fd, 777, SEEK_SET), 0);
    ASSERT_GE(LFS_lseek(uCCB[2].fd, 1234, SEEK_SET), 0);
    ASSERT_EQ(run_text(line), 0) << line;
    EXPECT_EQ(position(1), 777) << line;
    EXPECT_EQ(position(2), 1234) << line;
  }
}

TEST_F(CalbrixKeys, FailedKeyAddGivesItsRecordBack) {
  add("AAAAAAAA", "one.");
  const Bytes before = file_bytes(in_data("DATA"));
  // The same key again: the key is refused, and the record taken for it is
  // free again: active count and delete chain as a delete leaves them.
  ASSERT_EQ(run_text("K$=\"AAAAAAAA\" \\ D$=\"two.\" \\ RKADD 1, R, 2, C$, K$, S, D$"), 0);
  EXPECT_EQ(number("S"), 1);
  EXPECT_EQ(number("R"), 2);
  const Bytes after = file_bytes(in_data("DATA"));
  EXPECT_EQ(get_be(after, 10, 4), get_be(before, 10, 4));  // active count
  EXPECT_EQ(get_be(after, 2, 4), 2u);                     // the chain holds record 2
  // The index holds the one key, pointing at record 1.
  const int fd = ::open(in_data("KEYS").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  const KeyCheckReport r = check_index(fd, 0, true);
  ::close(fd);
  EXPECT_TRUE(r.ok()) << format_report(r);
  ASSERT_EQ(r.list.size(), 1u);
  EXPECT_EQ(r.list[0].record, 1u);
  // The next add takes record 2 from the chain.
  add("BBBBBBBB", "two.");
  EXPECT_EQ(number("R"), 2);
  EXPECT_EQ(number("S"), 0);
}

}  // namespace
