// Calbrix file control blocks and file creation, byte for byte: each block is
// compared with one built here from the block's layout, over files the
// dialect's CREATE lays out and headers written by hand; INIT's header and
// block writes; CHECK's types and refusals; SETMREC.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "base/calendar.h"
#include "files/large_file.h"
#include "packages/calbrix/calbrix_fcb.h"
#include "support/calbrix_job.h"

namespace {

using Bytes = std::vector<unsigned char>;
using qrt_test::put_be;

// The 40-character alphabet of the packed name: the block's punctuation
// " @._", the digits, the letters; three characters in one big-endian word.
Bytes packed_name(const std::string& name) {
  auto code = [](char c) -> unsigned {
    const char* punct = " @._";
    for (unsigned i = 0; i < 4; ++i)
      if (punct[i] == c) return i;
    if (c >= '0' && c <= '9') return 4 + static_cast<unsigned>(c - '0');
    if (c >= 'A' && c <= 'Z') return 14 + static_cast<unsigned>(c - 'A');
    return 0;
  };
  std::string twelve = name.substr(0, 12);
  twelve.resize(12, '\0');
  Bytes out;
  for (int w = 0; w < 4; ++w) {
    const unsigned word = code(twelve[3 * w]) * 1600 + code(twelve[3 * w + 1]) * 40 + code(twelve[3 * w + 2]);
    out.push_back(static_cast<unsigned char>(word >> 8));
    out.push_back(static_cast<unsigned char>(word));
  }
  return out;
}

void le(Bytes& b, int at, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) b[static_cast<size_t>(at + i)] = static_cast<unsigned char>(v >> (8 * i));
}

// The day number the block gives a file time: the local date, the year from
// 1900, through the run-time calendar without its window.
uint32_t day_of(time_t t) {
  struct tm local {};
  localtime_r(&t, &local);
  int32_t day = 0;
  DATE_ToJulian(&day, local.tm_year, local.tm_mon + 1, local.tm_mday, 1900, kJulianOffset, uJulianFlags & ~kJdWindow,
                0);
  return static_cast<uint32_t>(day);
}

struct Expected {
  std::string name;
  char type;
  uint64_t capacity = 0, last = 0, chain = 0, active = 0;
  int recsize = 0, keylen = 0;
};

// The block the layout gives for the file at path.
Bytes expected_fcb(const std::string& path, const Expected& e) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  Bytes b(kFcbLen, 0);
  const Bytes name = packed_name(e.name);
  std::copy(name.begin(), name.end(), b.begin());
  b[12] = static_cast<unsigned char>(e.type);
  le(b, 15, static_cast<uint64_t>(st.st_ino), 3);
  le(b, 18, static_cast<uint64_t>(st.st_size / 512), 3);
  le(b, 21, e.capacity, 3);
  le(b, 24, static_cast<uint64_t>(e.recsize), 2);
  le(b, 26, static_cast<uint64_t>(e.keylen), 2);
  le(b, 28, day_of(st.st_ctime), 2);
  le(b, 30, e.last, 3);
  le(b, 33, e.chain, 3);
  le(b, 37, static_cast<uint64_t>(st.st_size), 4);
  le(b, 47, e.active, 3);
  le(b, 50, day_of(st.st_mtime), 2);
  if (LFS_LargeFilesAllowed()) {
    const uint64_t blocks = static_cast<uint64_t>(st.st_size) / 512;
    b[69] = static_cast<unsigned char>(blocks >> 24);
    b[70] = static_cast<unsigned char>(blocks >> 32);
    b[71] = static_cast<unsigned char>(blocks >> 40);
    b[72] = static_cast<unsigned char>(e.capacity >> 24);
    b[73] = static_cast<unsigned char>(e.last >> 24);
    b[74] = static_cast<unsigned char>(e.chain >> 24);
    le(b, 75, static_cast<uint64_t>(st.st_size) >> 32, 4);
    b[79] = static_cast<unsigned char>(e.active >> 24);
  }
  return b;
}


// Block 0 of a key file: entry length, initial blocks, next unused block,
// the flag word, optionally the 3-byte block numbers' mark and high bytes.
Bytes key_header(int elen, int initial, int next, int flags, int third_initial = -1, int third_next = 0) {
  Bytes b(512, 0);
  put_be(b, 0, static_cast<uint64_t>(elen), 2);
  put_be(b, 4, static_cast<uint64_t>(initial), 2);
  put_be(b, 6, static_cast<uint64_t>(next), 2);
  put_be(b, 8, 1, 2);
  put_be(b, 12, static_cast<uint64_t>(flags), 2);
  if (third_initial >= 0) {
    put_be(b, 14, 12345, 2);
    b[16] = static_cast<unsigned char>(third_initial);
    b[17] = static_cast<unsigned char>(third_next);
  }
  const unsigned char pattern[4] = {0xAB, 0xCD, 0xEF, 0x01};
  std::memcpy(&b[20], pattern, 4);
  return b;
}

class CalbrixFcb : public qrt_test::CalbrixJob {
 protected:
  void SetUp() override {
    CalbrixJob::SetUp();
    dim("F$", 80);
  }
  void TearDown() override {
    LFS_Init(0);
    CalbrixJob::TearDown();
  }
  // The block FCB gives for the file opened on channel 1.
  Bytes fcb_of(const std::string& name) {
    EXPECT_EQ(run_text("OPEN FILE(1,5),\"" + name + "\""), 0) << name;
    EXPECT_EQ(run_text("FCB F$, 1 \\ CLOSE FILE(1)"), 0) << name;
    return bytes_of("F$");
  }
};

TEST_F(CalbrixFcb, CreatedFilesShowTheirHeadersInTheBlock) {
  const struct {
    const char* line;
    const char* file;
    Expected e;
  } cases[] = {
      {"CREATE \"DATA\", F$, \"D\", 64, 10", "DATA", {"DATA", 'D', 10, 0, 0, 0, 64, 0}},
      {"CREATE \"U.1\", F$, \"U\", 32, 5", "U.1", {"U.1", 'U', 5, 0, 0, 0, 32, 0}},
      {"CREATE \"KEYS\", F$, \"I\", 8, 20", "KEYS", {"KEYS", 'I', 20, 1, 0, 0, 512, 8}},
      {"CREATE \"DUPS\", F$, \"J\", 8, 20", "DUPS", {"DUPS", 'J', 20, 1, 0, 0, 512, 8}},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(run_text(c.line), 0) << c.line;
    const Bytes want = expected_fcb(in_data(c.file), c.e);
    EXPECT_EQ(bytes_of("F$"), want) << c.line;
    EXPECT_EQ(fcb_of(c.file), want) << c.file;
  }
  // CREATE lays out what the keyed file manager lays out: the data file's
  // record 0 header block of 512 bytes.
  const Bytes data = file_bytes(in_data("DATA"));
  ASSERT_EQ(data.size(), 512u);
  const Bytes head = {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0A, 0x00, 0x40,
                      0xAB, 0xCD, 0xEF, 0x03};
  EXPECT_EQ(Bytes(data.begin(), data.begin() + 24), head);
  // A file that exists is Calbrix error 2, raised as -5.
  EXPECT_EQ(run_text("CREATE \"DATA\", F$, \"D\", 64, 10"), -5);
}

TEST_F(CalbrixFcb, KeyFileBlockNumbersAndTheirUnits) {
  const struct {
    const char* file;
    Bytes header;
    Expected e;
  } cases[] = {
      // 2048-byte blocks count in 512-byte units: 100 initial blocks show 400.
      {"BIG", key_header(12, 100, 2, 2), {"BIG", 'I', 400, 4, 0, 0, 512, 8}},
      // With duplicate keys in 2048-byte blocks the entry holds 2 bytes more.
      {"BIGDUP", key_header(14, 100, 2, 3), {"BIGDUP", 'J', 400, 4, 0, 0, 512, 8}},
      // The 12345 mark gives the block numbers a third byte.
      {"WIDE", key_header(12, 5, 7, 0, 1, 2), {"WIDE", 'I', 65541, 131078, 0, 0, 512, 8}},
  };
  for (const auto& c : cases) {
    write_file(in_data(c.file), c.header);
    EXPECT_EQ(fcb_of(c.file), expected_fcb(in_data(c.file), c.e)) << c.file;
  }
}

TEST_F(CalbrixFcb, LargeFilesFillTheHighBytes) {
  LFS_Init(1);
  Bytes h(512, 0);
  put_be(h, 2, 0x0A0B0C0D, 4);
  put_be(h, 6, 0x05060708, 4);
  put_be(h, 10, 0x11121314, 4);
  put_be(h, 14, 0x01020304, 4);
  put_be(h, 18, 64, 2);
  const unsigned char pattern[4] = {0xAB, 0xCD, 0xEF, 0x03};
  std::memcpy(&h[20], pattern, 4);
  write_file(in_data("LARGE"), h);
  // A sparse file of 64 GiB and a block.
  ASSERT_EQ(truncate(in_data("LARGE").c_str(), (int64_t{1} << 36) + 512), 0);
  EXPECT_EQ(fcb_of("LARGE"),
            expected_fcb(in_data("LARGE"), {"LARGE", 'D', 0x01020304, 0x05060708, 0x0A0B0C0D, 0x11121314, 64, 0}));
}

TEST_F(CalbrixFcb, InitEmptiesDataAndKeyFiles) {
  ASSERT_EQ(run_text("CREATE \"DATA\", F$, \"D\", 64, 10"), 0);
  ASSERT_EQ(run_text("OPEN FILE(1,0),\"DATA\" \\ INIT 1, 7, 0, 3"), 0);
  const Bytes data = file_bytes(in_data("DATA"));
  const Bytes head = {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 7, 0, 0, 0, 3};
  EXPECT_EQ(Bytes(data.begin(), data.begin() + 14), head);
  // The rest of the header stays.
  EXPECT_EQ(data[19], 0x40);
  ASSERT_EQ(run_text("CLOSE FILE(1)"), 0);

  write_file(in_data("KEYS"), key_header(12, 20, 9, 0));
  ASSERT_EQ(run_text("OPEN FILE(2,0),\"KEYS\" \\ INIT 2, 0, 0 \\ CLOSE FILE(2)"), 0);
  const Bytes keys = file_bytes(in_data("KEYS"));
  ASSERT_GE(keys.size(), 1024u);
  EXPECT_EQ(keys[6], 0);
  EXPECT_EQ(keys[7], 2);  // next unused block
  EXPECT_EQ(keys[8], 0);
  EXPECT_EQ(keys[9], 1);  // root
  Bytes one(512, 0xFF);
  one[0] = 0;
  one[1] = 1;
  EXPECT_EQ(Bytes(keys.begin() + 512, keys.begin() + 1024), one);
  // A shared open cannot be emptied: Calbrix error 39, raised as -166.
  EXPECT_EQ(run_text("OPEN FILE(3,5),\"DATA\" \\ INIT 3, 0, 0"), -166);
}

// INIT of key files, the whole of blocks 0 and 1 and what follows them:
// block 0 keeps every byte but the next unused block (2), the root (1) and
// the fields its kind resets; block 1, of the file's block size, is all FF
// but its first word, 1; the blocks after it stay.
TEST_F(CalbrixFcb, InitLaysOutBlocksZeroAndOneOfKeyFilesInFull) {
  auto with = [](Bytes b, std::initializer_list<std::pair<int, int>> bytes) {
    for (const auto& [at, v] : bytes) b[static_cast<size_t>(at)] = static_cast<unsigned char>(v);
    return b;
  };
  Bytes wide = key_header(12, 5, 7, 0, 1, 2);
  wide[18] = 3;  // the root's high byte
  Bytes extents = key_header(12, 20, 9, 0);
  const unsigned char ex_sig[4] = {0x93, 0x24, 0xC0, 0xB9};
  std::memcpy(&extents[128], ex_sig, 4);
  put_be(extents, 136, 64, 4);
  put_be(extents, 140, 0x0102, 4);  // blocks used
  put_be(extents, 144, 2, 4);       // extents
  put_be(extents, 148, 0x0A0B0C0D, 4);
  const struct {
    const char* what;
    Bytes header;
    int block;
    Bytes block0;  // what INIT leaves of block 0's 512 bytes
  } cases[] = {
      {"512-byte blocks", key_header(12, 20, 9, 0), 512, with(key_header(12, 20, 9, 0), {{7, 2}, {9, 1}})},
      {"2048-byte blocks", key_header(12, 20, 9, 2), 2048, with(key_header(12, 20, 9, 2), {{7, 2}, {9, 1}})},
      // The third bytes of the next unused block and of the root go; the
      // initial count's stays.
      {"3-byte block numbers", wide, 512, with(wide, {{7, 2}, {9, 1}, {17, 0}, {18, 0}})},
      // The extent record's counts go; its list stays.
      {"an extent record", extents, 512,
       with(extents, {{7, 2}, {9, 1}, {142, 0}, {143, 0}, {147, 0}})},
  };
  for (const auto& c : cases) {
    // Three blocks of the file's size, the rest of the file a marked filler.
    Bytes file(static_cast<size_t>(4 * c.block), 'x');
    std::copy(c.header.begin(), c.header.end(), file.begin());
    write_file(in_data("KEYS"), file);
    ASSERT_EQ(run_text("OPEN FILE(2,0),\"KEYS\" \\ INIT 2, 0, 0 \\ CLOSE FILE(2)"), 0) << c.what;
    Bytes want = file;
    std::copy(c.block0.begin(), c.block0.end(), want.begin());
    Bytes one(static_cast<size_t>(c.block), 0xFF);
    one[0] = 0;
    one[1] = 1;
    std::copy(one.begin(), one.end(), want.begin() + c.block);
    EXPECT_EQ(file_bytes(in_data("KEYS")), want) << c.what;
  }
}

TEST_F(CalbrixFcb, CheckTypesFilesByTheirFirstBytes) {
  write_file(in_data("SHORT"), Bytes(10, 'x'));
  Bytes r(40, 0);
  r[1] = 0x10;
  write_file(in_data("RFILE"), r);
  Bytes t(40, 0);
  t[0] = 'A';
  t[1] = 'B';
  write_file(in_data("TFILE"), t);
  const struct {
    const char* file;
    char type;
  } cases[] = {{"SHORT", 'T'}, {"RFILE", 'R'}, {"TFILE", 'T'}};
  for (const auto& c : cases) {
    ASSERT_EQ(run_text(std::string("CHECK \"") + c.file + "\", F$"), 0) << c.file;
    const Bytes f = bytes_of("F$");
    ASSERT_EQ(f.size(), 80u) << c.file;
    EXPECT_EQ(f[12], c.type) << c.file;
    EXPECT_EQ(f[8], 0) << c.file;   // the user
    EXPECT_EQ(f[56], 0) << c.file;  // the drive
  }
  // An R file shows its size high byte first at 36-37, over byte 37 of the
  // size.
  ASSERT_EQ(run_text("CHECK \"RFILE\", F$"), 0);
  EXPECT_EQ(bytes_of("F$")[36], 0);
  EXPECT_EQ(bytes_of("F$")[37], 40);
  // A directory, a missing file and an FCB string of 79 characters are all
  // Calbrix error 23.
  std::filesystem::create_directory(in_data("DIR"));
  EXPECT_EQ(run_text("CHECK \"DIR\", F$"), 23);
  EXPECT_EQ(run_text("CHECK \"NONE\", F$"), 23);
  dim("S$", 79);
  EXPECT_EQ(run_text("CHECK \"RFILE\", S$"), 23);
}

TEST_F(CalbrixFcb, SetmrecRaisesTheCountOnly) {
  ASSERT_EQ(run_text("CREATE \"DATA\", F$, \"D\", 64, 10"), 0);
  ASSERT_EQ(run_text("OPEN FILE(1,0),\"DATA\""), 0);
  const Bytes before = file_bytes(in_data("DATA"));
  EXPECT_EQ(run_text("SETMREC 9, 1"), 77);
  EXPECT_EQ(file_bytes(in_data("DATA")), before);
  EXPECT_EQ(run_text("SETMREC 10, 1"), 0);
  EXPECT_EQ(file_bytes(in_data("DATA")), before);
  EXPECT_EQ(run_text("SETMREC 300, 1"), 0);
  const Bytes after = file_bytes(in_data("DATA"));
  EXPECT_EQ(after[16], 1);
  EXPECT_EQ(after[17], 44);
  EXPECT_EQ(run_text("SETMREC 0, 1"), 77);
}

}  // namespace
