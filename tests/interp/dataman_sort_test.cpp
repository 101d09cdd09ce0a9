// $SORT of fixed-length records in a file open on channel 1: key kinds and
// directions, merge passes against the host sort's order, the result code,
// the refused control strings and a failing write.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "files/channels.h"
#include "files/open_file.h"
#include "interp/dataman_sort.h"
#include "store/string_store.h"
#include "support/channel_job.h"
#include "support/immediate_run_level.h"
#include "support/scratch_files.h"

namespace {

namespace fs = std::filesystem;
using Record = std::string;
using gen_test::Bytes;
using gen_test::code_of;

// A key's byte range within the record, counted from 1 with both ends included; flags is a sum of
// kDescending and kNumeric.
struct KeySpec {
  int first, last, flags;
};

// A control string for channel 1 from byte position `at`.
std::string control(uint32_t count, uint32_t length, const std::vector<KeySpec>& keys, uint32_t at = 0,
                    int key_count = -1) {
  // The header is 13 bytes: channel in byte 0, record count in 1 to 4, record length in 5 and 6,
  // start position in 7 to 10, and the number of keys in 12. Byte 11 stays zero. Five bytes follow
  // for each key.
  std::string c(13, '\0');
  c[0] = 1;
  // Numbers are stored high byte first: a count of 20000 becomes 00 00 4E 20.
  for (int i = 0; i < 4; ++i) c[1 + i] = static_cast<char>(count >> (24 - 8 * i));
  c[5] = static_cast<char>(length >> 8);
  c[6] = static_cast<char>(length);
  for (int i = 0; i < 4; ++i) c[7 + i] = static_cast<char>(at >> (24 - 8 * i));
  // key_count can be set apart from the keys given, so a test can build a header that disagrees
  // with what follows it.
  c[12] = static_cast<char>(key_count < 0 ? static_cast<int>(keys.size()) : key_count);
  for (const KeySpec& k : keys) {
    c += static_cast<char>(k.first >> 8);
    c += static_cast<char>(k.first);
    c += static_cast<char>(k.last >> 8);
    c += static_cast<char>(k.last);
    c += static_cast<char>(k.flags);
  }
  return c;
}

constexpr int kDescending = 1, kNumeric = 2;

class DatamanSort : public qrt_test::ChannelJobOn<gen_test::RunLines> {
 protected:
  void SetUp() override {
    ChannelJobOn::SetUp();
    dataman_sort_install();
    // The longest control string used here, 21 keys, takes 13 + 21 * 5 = 118 bytes and fits in
    // 200.
    ASSERT_EQ(run_line("DIM C$(200)"), 0);
  }
  void TearDown() override {
    // The real write is put back before the base class takes the job down, also when a test
    // stopped early on a failed ASSERT.
    set_channel_host_write(nullptr);
    ChannelJobOn::TearDown();
  }
  // RECS in the data directory holding the bytes, open on channel 1.
  void open_records(const std::string& bytes) {
    // The stream is a temporary, closed at the end of this statement, so the bytes are on disk
    // before the channel opens the file.
    std::ofstream(in_data("RECS"), std::ios::binary) << bytes;
    ASSERT_EQ(uOPENF("RECS", 1, 0), 0);
  }
  std::string file() const { return qrt_test::read_file(in_data("RECS")); }
  void set_control(const std::string& c) {
    const int s = uSSTlkup("C$", 2);
    // The bytes go straight into the string's storage, because a control string holds zeros and
    // other bytes that cannot be typed in a BASIC line.
    std::copy(c.begin(), c.end(), uSpos(s));
    uSSTpclen(s, static_cast<uint32_t>(c.size()));
  }
  std::string control_now() {
    const int s = uSSTlkup("C$", 2);
    return std::string(reinterpret_cast<const char*>(uSpos(s)), uSSTclen(s));
  }
  // Sorts by control string c in C$; the run-time error, 0 for none.
  int sort(const std::string& c) {
    // Stored afresh for every sort, since the result code overwrites the channel number in byte 0.
    set_control(c);
    return run_line("$SORT C$");
  }
  // Names of the files in the data directory; a work file that a sort failed to remove would show
  // up beside RECS.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(data)) names.push_back(e.path().filename().string());
    return names;
  }
};

std::string joined(const std::vector<Record>& records) {
  std::string all;
  for (const Record& r : records) all += r;
  return all;
}

TEST_F(DatamanSort, NumericKeyIsSignedAndTheResultCodeIsWritten) {
  open_records(joined({{"\xff\xff\xff\xff", 4}, {"\0\0\0\5", 4}, {"\0\0\0\0", 4}}));
  // As a signed number FF FF FF FF is -1 and comes before 0 and 5; compared as plain bytes it
  // would come last.
  const std::string c = control(3, 4, {{1, 4, kNumeric}});
  ASSERT_EQ(sort(c), 0);
  EXPECT_EQ(file(), joined({{"\xff\xff\xff\xff", 4}, {"\0\0\0\0", 4}, {"\0\0\0\5", 4}}));
  // Bytes 0 and 1 hold the result 0; the rest is as it was.
  const std::string after = control_now();
  EXPECT_EQ(after.substr(0, 2), std::string(2, '\0'));
  EXPECT_EQ(after.substr(2), c.substr(2));
  EXPECT_EQ(leftovers(), std::vector<std::string>{"RECS"});
}

TEST_F(DatamanSort, KeyKindsDirectionsAndPosition) {
  struct Case {
    const char* name;
    std::vector<Record> in;
    std::vector<KeySpec> keys;
    std::vector<Record> out;
  };
  const std::string ff = "\xff", zero(1, '\0');
  const std::vector<Case> cases = {
      {"byte key: FF after 00", {ff + "a", zero + "b"}, {{1, 1, 0}}, {zero + "b", ff + "a"}},
      {"byte key descending", {"ab", "cd", "bc"}, {{1, 2, kDescending}}, {"cd", "bc", "ab"}},
      {"numeric descending, equal keys both kept",
       {{"\0\1x", 3}, {"\0\7y", 3}, {"\0\1z", 3}},
       {{1, 2, kNumeric | kDescending}},
       {{"\0\7y", 3}, {"\0\1x", 3}, {"\0\1z", 3}}},
      {"second key decides", {"b2", "a2", "a1"}, {{2, 2, 0}, {1, 1, kDescending}}, {"a1", "b2", "a2"}},
      {"numeric key longer than 8 bytes reads its first 8",
       {{"\x7f\0\0\0\0\0\0\0a", 9}, {"\x80\0\0\0\0\0\0\0z", 9}},
       {{1, 9, kNumeric}},
       {{"\x80\0\0\0\0\0\0\0z", 9}, {"\x7f\0\0\0\0\0\0\0a", 9}}},
  };
  // With two keys the first one listed rules: a1 leads because "1" is before "2", and the
  // descending second key then puts b2 before a2. In the nine-byte numeric key the leading 0x80
  // makes the value negative, so that record comes first although its last byte is "z".
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Two bytes before the records stay where they are.
    open_records("HD" + joined(k.in));
    ASSERT_EQ(sort(control(static_cast<uint32_t>(k.in.size()), static_cast<uint32_t>(k.in[0].size()), k.keys, 2)),
              0);
    const std::string got = file();
    if (k.name == std::string("numeric descending, equal keys both kept")) {
      // Equal keys may come in either order.
      EXPECT_EQ(got.substr(0, 5), "HD" + k.out[0]);
      // The sort does not promise to keep the input order of equal keys, so both orders of the
      // last two records pass.
      EXPECT_TRUE(got.substr(5) == k.out[1] + k.out[2] || got.substr(5) == k.out[2] + k.out[1]) << got;
    } else {
      EXPECT_EQ(got, "HD" + joined(k.out));
    }
    // Channel 1 has to be free again before the next case opens its own RECS.
    uCLOSEall();
  }
}

TEST_F(DatamanSort, MergePassesGiveTheHostSortOrder) {
  constexpr int kRecords = 20000, kLength = 64;
  // A fixed seed gives the same records on every run, so a failure can be repeated.
  std::mt19937 random(23);
  std::vector<Record> records;
  std::string keys;
  for (int i = 0; i < kRecords; ++i) {
    Record r(kLength, ' ');
    for (char& ch : r) ch = static_cast<char>('0' + random() % 75);
    // The key, bytes 5 to 14, drawn from few letters so that keys repeat.
    for (int j = 4; j < 14; ++j) r[static_cast<std::size_t>(j)] = static_cast<char>('A' + random() % 4);
    records.push_back(r);
    // substr(4, 10) counts from 0 and is the same range as key bytes 5 to 14. Four letters in ten
    // places make 1048576 keys, so among 20000 records some 190 pairs share a key.
    keys += r.substr(4, 10) + "\n";
  }
  open_records(joined(records));
  ASSERT_EQ(sort(control(kRecords, kLength, {{5, 14, 0}})), 0);

  const fs::path unsorted = in_data("keys.txt");
  std::ofstream(unsorted) << keys;
  // The C locale makes the host sort compare plain bytes, as the byte key does; another locale
  // could order the lines differently.
  const std::string command = "LC_ALL=C sort " + unsorted.string();
  FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string expected;
  char line[64];
  while (std::fgets(line, sizeof line, p)) expected += line;
  ASSERT_EQ(pclose(p), 0);
  // Removed before the check at the end, which expects RECS to be the only file in the directory.
  fs::remove(unsorted);

  const std::string got = file();
  ASSERT_EQ(got.size(), records.size() * kLength);
  std::string got_keys;
  std::vector<Record> got_records;
  for (int i = 0; i < kRecords; ++i) {
    got_records.push_back(got.substr(static_cast<std::size_t>(i) * kLength, kLength));
    got_keys += got_records.back().substr(4, 10) + "\n";
  }
  // Only the keys are compared in order, because records with equal keys may come out in either
  // order.
  EXPECT_EQ(got_keys, expected);
  // The same records, none lost or doubled.
  std::sort(records.begin(), records.end());
  // Both sides are sorted as whole records, which takes the order of equal keys out of the
  // comparison but still shows a lost, doubled or damaged record.
  std::sort(got_records.begin(), got_records.end());
  EXPECT_TRUE(records == got_records);
  EXPECT_EQ(leftovers(), std::vector<std::string>{"RECS"});
}

TEST_F(DatamanSort, ZeroRecordsChangeOnlyTheResultCode) {
  open_records("dcba");
  // The length and the key are valid here, so the count of 0 is the only thing special about this
  // call.
  ASSERT_EQ(sort(control(0, 1, {{1, 1, 0}})), 0);
  EXPECT_EQ(file(), "dcba");
  EXPECT_EQ(control_now().substr(0, 2), std::string(2, '\0'));
}

TEST_F(DatamanSort, ImpossibleControlStringsAreRefusedBeforeAnyDataMoves) {
  struct Case {
    const char* name;
    std::string control;
  };
  // Every one of the 21 keys is valid by itself, so the refusal can only come from their number.
  std::vector<KeySpec> many(21, {1, 1, 0});
  const std::vector<Case> cases = {
      {"record length 0", control(4, 0, {{1, 1, 0}})},
      {"21 keys", control(4, 1, many)},
      {"negative key count", control(4, 1, {}, 0, -1 & 0xff)},
      {"key past the record", control(2, 2, {{2, 3, 0}})},
      {"key from byte 0", control(4, 1, {{0, 1, 0}})},
      {"key ending before it starts", control(2, 2, {{2, 1, 0}})},
      {"record over a third of the buffer", control(1, 33334, {{1, 1, 0}})},
      {"count past the end", control(5, 1, {{1, 1, 0}})},
      {"position past the end", control(4, 1, {{1, 1, 0}}, 1)},
      {"keys cut short", control(4, 1, {{1, 1, 0}}).substr(0, 15)},
  };
  open_records("dcba");
  // RECS stays open with its four bytes through all the cases. A count of 5 one-byte records needs
  // a fifth byte, and so do 4 records from position 1. The keys cut short keep the 13-byte header
  // and 2 of the 5 bytes of the key it announces.
  for (const Case& k : cases) {
    EXPECT_EQ(sort(k.control), kErrBadArguments) << k.name;
    EXPECT_EQ(file(), "dcba") << k.name;
  }
  EXPECT_EQ(leftovers(), std::vector<std::string>{"RECS"});
}

TEST_F(DatamanSort, ClosedChannelIsTheChannelError) {
  // No file has been opened, so the valid control string names a channel that is closed.
  EXPECT_EQ(sort(control(1, 1, {{1, 1, 0}})), kErrChannelNotOpen);
}

// Stands in for the host write and takes only half of the data. The shorter count it returns is
// the only sign of trouble, as no error is set; a single byte is written whole.
ssize_t half_write(int fd, const void* data, std::size_t length) {
  return write(fd, data, length > 1 ? length / 2 : length);
}

TEST_F(DatamanSort, ShortWriteReportsAndRaises9146) {
  open_records("dcba");
  set_channel_host_write(half_write);
  testing::internal::CaptureStderr();
  const int error = sort(control(4, 1, {{1, 1, 0}}));
  const std::string said = testing::internal::GetCapturedStderr();
  // Put back before the checks, so everything after the sort uses the real write again.
  set_channel_host_write(nullptr);
  EXPECT_EQ(error, kErrSortWrite);
  EXPECT_NE(said.find("$SORT,write failed"), std::string::npos) << said;
  EXPECT_EQ(leftovers(), std::vector<std::string>{"RECS"});
}

TEST_F(DatamanSort, LiteralControlStringIsLeftAlone) {
  open_records("dcba");
  const std::string c = control(4, 1, {{1, 1, 0}});
  // The code of $SORT with the control string as a literal of the program.
  Bytes line = compile("$SORT \"x\"");
  const Bytes x = gen_test::slit("x");
  auto at = std::search(line.begin(), line.end(), x.begin(), x.end());
  ASSERT_NE(at, line.end());
  // Kept as an offset because the erase and insert below make iterators into the line invalid.
  const std::size_t where = static_cast<std::size_t>(at - line.begin());
  const Bytes literal = gen_test::slit(c);
  at = line.erase(at, at + static_cast<std::ptrdiff_t>(x.size()));
  line.insert(at, literal.begin(), literal.end());
  // The first and last byte of the compiled line are left out of what run() gets, while where is
  // counted from the start of the whole line.
  ASSERT_EQ(run(Bytes(line.begin() + 1, line.end() - 1)), 0);
  EXPECT_EQ(file(), "abcd");
  // run() lays the line out from the code buffer's second byte.
  const Bytes ran(code + 1 + where, code + 1 + where + literal.size());
  // The result code is written back into a variable such as C$, but the literal in the program's
  // code must stay byte for byte the same, or a second run would read a changed control string.
  EXPECT_EQ(ran, literal);
}

TEST_F(DatamanSort, CompilesToItsControlStringAndDataman) {
  const Bytes b = body("$SORT C$");
  // Stops the test before the next line steps back three bytes from the end of a shorter body.
  ASSERT_GE(b.size(), 3u);
  EXPECT_EQ(Bytes(b.end() - 3, b.end()), code_of({gen_test::esc(op::DATAMAN), {1}}));
  // The control string is required: $SORT alone does not compile.
  EXPECT_EQ(compile_error("$SORT"), kErrSyntax);
}

}  // namespace
