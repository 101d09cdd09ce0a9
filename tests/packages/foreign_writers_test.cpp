// The writers of the foreign keyed files, given the two records of a
// hand-made fixture, write the fixture's bytes exactly; so do their commands.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bbx_writer.h"
#include "cisam_writer.h"
#include "hex_fixture.h"
#include "icobol_writer.h"
#include "support/scratch_files.h"
#include "tb_writer.h"
#include "vision_writer.h"

using namespace foreign_writer;

namespace {

// Fixture names are relative to the directory in QRT_FOREIGN_FIXTURES, and the returned bytes are
// the expected side of difference().
std::string fixture(const std::string& name) { return read_hex_fixture(std::string(QRT_FOREIGN_FIXTURES) + "/" + name); }

// "" when equal, else where and how they first differ.
std::string difference(const std::string& made, const std::string& expected) {
  // Only the shared length is compared here, so a wrong byte is reported ahead of a wrong length
  // and neither string is read past its end.
  for (std::size_t i = 0; i < std::min(made.size(), expected.size()); ++i)
    if (made[i] != expected[i]) {
      char t[96];
      // Without the casts, a byte such as 0xff would be sign-extended where char is signed and
      // print as ffffffff instead of ff.
      std::snprintf(t, sizeof t, "byte 0x%zx: written %02x, fixture %02x", i, static_cast<unsigned char>(made[i]),
                    static_cast<unsigned char>(expected[i]));
      return t;
    }
  // Reached only when the shorter string is a prefix of the longer, so the two lengths are all
  // that is left to report.
  if (made.size() != expected.size())
    return "length " + std::to_string(made.size()) + ", fixture " + std::to_string(expected.size());
  return "";
}

// The braces fill Record by position: a list holding one key, the data, no fields, then a flag
// left false. field_record fills the fields and leaves the data empty.
Record data_record(const std::string& key, const std::string& data) { return {{key}, data, {}, false}; }
Record field_record(const std::string& key, std::vector<std::string> fields) { return {{key}, "", fields, false}; }

// In this and the sets below the higher key comes first, so the writers get records out of key
// order. The input text of the command test repeats the same records in the same order.
const std::vector<Record> kCisamRecords = {data_record("KEY2", "KEY2xy"), data_record("KEY1", "KEY1ab")};
const std::vector<Record> kIcobolRecords = {data_record("AB2", "AB2xyz"), data_record("AB1", "AB1abc")};
const std::vector<Record> kBbxRecords = {field_record("KEY2", {"KEY2", "2.5"}), field_record("KEY1", {"KEY1", "-1.25"})};
const std::vector<Record> kTbRecords = {field_record("KEY2", {"KEY2", "25"}), field_record("KEY1", {"KEY1", "-3"})};
const std::vector<Record> kVisionRecords = {data_record("KEY2", "KEY2xyzw"), data_record("KEY1", "KEY1abcd")};

// The sizes follow from the records: "KEY2xy" is 6 bytes and its key "KEY2" is 4. Each call
// returns a fresh object, so damage set by one test cannot reach another.
CisamOptions cisam_options() {
  CisamOptions o;
  o.node_size = 64;
  o.record_length = 6;
  o.key_parts = {{4}};
  return o;
}
// Both variants are given the same records: "AB2xyz" is 6 bytes, with the 3-byte key "AB2".
IcobolOptions icobol_options(int variant) {
  IcobolOptions o;
  o.variant = variant;
  o.record_length = 6;
  o.key_lengths = {3};
  return o;
}
TbOptions tb_options() {
  TbOptions o;
  o.key_length = 4;
  return o;
}
BbxOptions bbx_options() {
  BbxOptions o;
  o.key_parts = {{4}};
  return o;
}
// The limit of 8 is exactly the length of "KEY2xyzw", so both records fill it.
VisionOptions vision_options() {
  VisionOptions o;
  o.max_length = 8;
  o.key_lengths = {4};
  return o;
}

// Pairs a fixture's file name with a function that builds the matching image. For formats with two
// files, each function builds both and returns one.
struct FixtureCase {
  const char* name;
  std::vector<std::pair<std::string, std::function<std::string()>>> files;
};

TEST(ForeignWriters, WriteTheHandMadeFixturesByteForByte) {
  const FixtureCase cases[] = {
      {"cisam",
       {{"cisam_min.idx.hex", [] { return cisam_image(cisam_options(), kCisamRecords).index; }},
        {"cisam_min.dat.hex", [] { return cisam_image(cisam_options(), kCisamRecords).data; }}}},
      {"icobol variant 0",
       {{"icobol_v0.nx.hex", [] { return icobol_image(icobol_options(0), kIcobolRecords).index; }},
        {"icobol_v0.xd.hex", [] { return icobol_image(icobol_options(0), kIcobolRecords).data; }}}},
      {"icobol variant 1",
       {{"icobol_v1.nx.hex", [] { return icobol_image(icobol_options(1), kIcobolRecords).index; }},
        {"icobol_v1.xd.hex", [] { return icobol_image(icobol_options(1), kIcobolRecords).data; }}}},
      {"bbx", {{"bbx_min.hex", [] { return bbx_image(bbx_options(), kBbxRecords); }}}},
      {"tb", {{"tb_min.hex", [] { return tb_image(tb_options(), kTbRecords); }}}},
      {"vision", {{"vision_min.hex", [] { return vision_image(vision_options(), kVisionRecords); }}}},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, so one run reports each file that differs.
  for (const FixtureCase& c : cases)
    for (const auto& [file, make] : c.files) EXPECT_EQ(difference(make(), fixture(file)), "") << c.name << ": " << file;
}

// A command given the fixture's records in its input file writes the same
// bytes as the library.
TEST(ForeignWriters, CommandsWriteTheFixturesFromAnInputFile) {
  qrt_test::TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  struct Case {
    const char* command;
    const char* input;  // tab-separated: key, then data or fields
    std::vector<std::string> switches;
    std::vector<std::pair<std::string, std::string>> outputs;  // file name, fixture
  };
  // The switches must agree with the option functions above, as both tests compare with the same
  // fixtures. For example, "--node-size 64 --record-length 6 --key 4" matches cisam_options().
  const Case cases[] = {
      {"cisam_write", "KEY2\tKEY2xy\nKEY1\tKEY1ab\n", {"--node-size", "64", "--record-length", "6", "--key", "4"},
       {{"c.idx", "cisam_min.idx.hex"}, {"c.dat", "cisam_min.dat.hex"}}},
      {"icobol_write", "AB2\tAB2xyz\nAB1\tAB1abc\n", {"--variant", "1", "--record-length", "6", "--key", "3"},
       {{"i.nx", "icobol_v1.nx.hex"}, {"i.xd", "icobol_v1.xd.hex"}}},
      {"bbx_write", "KEY2\tKEY2\t2.5\nKEY1\tKEY1\t-1.25\n", {"--key", "4"}, {{"b", "bbx_min.hex"}}},
      {"tb_write", "KEY2\tKEY2\t25\nKEY1\tKEY1\t-3\n", {"--key", "4"}, {{"t", "tb_min.hex"}}},
      {"vision_write", "KEY2\tKEY2xyzw\nKEY1\tKEY1abcd\n", {"--max-length", "8", "--key", "4"},
       {{"v", "vision_min.hex"}}},
  };
  for (const Case& c : cases) {
    const std::string input = dir.file(std::string(c.command) + ".in");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the command reads it.
    std::ofstream(input) << c.input;
    std::string line = std::string(QRT_FOREIGN_WRITERS) + "/" + c.command + " --input " + input;
    for (const std::string& s : c.switches) line += " " + s;
    // Output paths go last, in the order of the table: where there are two, the index comes before
    // the data.
    for (const auto& o : c.outputs) line += " " + dir.file(o.first);
    const int status = std::system(line.c_str());
    // std::system returns a wait status, not an exit code, so it has to be unpacked: exit code 1
    // typically arrives as 256. A failure ends the test here, before outputs that may not exist
    // are read.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << line;
    for (const auto& o : c.outputs)
      EXPECT_EQ(difference(qrt_test::read_file(dir.file(o.first)), fixture(o.second)), "") << c.command;
  }
}

// A damaged file and a refused request: the switches change the bytes they
// name and nothing else; a writer refuses records it cannot lay out.
TEST(ForeignWriters, DamageChangesOnlyWhatItNames) {
  CisamOptions o = cisam_options();
  const std::string whole = cisam_image(o, kCisamRecords).index;
  o.damage.key_count = 9;
  std::string nine = cisam_image(o, kCisamRecords).index;
  // The count is stored high byte first, so 9 is 00 09 at offset 8. The explicit length 2 is
  // needed because a plain literal would end at its leading zero byte.
  EXPECT_EQ(nine.substr(8, 2), std::string("\0\x09", 2));
  // Putting the two original bytes back must restore the whole image, which shows that no other
  // byte changed.
  nine.replace(8, 2, whole.substr(8, 2));
  EXPECT_EQ(nine, whole);
  // Starting from fresh options drops the key count damage, so the cut is tested alone.
  o = cisam_options();
  o.damage.truncate_at = 100;
  EXPECT_EQ(cisam_image(o, kCisamRecords).index, whole.substr(0, 100));
  // Equal keys without duplicates allowed, and a record of the wrong length.
  o = cisam_options();
  // Both records have the full 6 bytes, so the repeated key is what must be refused.
  EXPECT_THROW(cisam_image(o, {data_record("KEY1", "KEY1ab"), data_record("KEY1", "KEY1cd")}), WriterError);
  // "short" is 5 bytes against a record length of 6, and a single record rules out a duplicate
  // key.
  EXPECT_THROW(cisam_image(o, {data_record("KEY1", "short")}), WriterError);
}

}  // namespace
