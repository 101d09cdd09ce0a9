// The ICOBOL V6 and Vision readers' own edges at the prompt: ICOBOL's key
// chains after GET, its end entries, headers that disagree and the trace;
// Vision's run codes, records across block links, and NEXT on a key other
// than the one started.
#include "foreign_basic.h"

#include <fcntl.h>
#include <unistd.h>

#include <regex>

#include "icobol_writer.h"
#include "random_records.h"
#include "vision_writer.h"

using foreign_test::ForeignBasic;
using foreign_test::Gave;
using foreign_test::gave;
using foreign_test::keys;
using foreign_writer::Record;

namespace {

class IcobolFiles : public ForeignBasic {
 protected:
  // Records whose key 0 is "K" and a number, key 1 a letter (repeating).
  std::vector<Record> records() const {
    std::vector<Record> rs;
    const char* const letters = "QXAMQB";
    for (int i = 0; i < 6; ++i) {
      const std::string k0 = "K" + std::to_string(9 - i), k1(1, letters[i]);
      rs.push_back({{k0, k1}, k0 + k1 + "..", {}, false});
    }
    return rs;  // key 0: K4 K5 K6 K7 K8 K9; key 1: A(K7) B(K4) M(K6) Q(K9) Q(K5) X(K8)
  }
  void write(foreign_writer::IcobolOptions o, const std::string& name = "f") {
    o.record_length = 5;
    o.key_lengths = {2, 1};
    o.duplicates = {false, true};
    const auto f = foreign_writer::icobol_image(o, records());
    make(name + ".xd", f.data);
    make(name + ".nx", f.index);
  }
};

TEST_F(IcobolFiles, GetOnKeyOneThenNextFollowsKeyOnesChain) {
  for (int variant : {0, 1}) {
    SCOPED_TRACE(variant);
    foreign_writer::IcobolOptions o;
    o.variant = variant;
    write(o);
    gave.clear();
    ASSERT_EQ(type({"NEW", "10 DIM R$(5)", "20 ICOPEN \"f\",0,H", "30 ICGET H,1,\"M\",R$,S \\ GAVE S,R$",
                    "40 ICNEXT H,1,R$,S \\ GAVE S,R$ \\ IF S=0 THEN 40", "50 ICNEXT H,0,R$,S \\ GAVE S,R$",
                    "60 ICGET H,1,\"C\",R$,S \\ GAVE S,R$", "RUN"}),
              0);
    EXPECT_EQ(gave, (std::vector<Gave>{{0, "K6M.."},
                                       {0, "K9Q.."},
                                       {0, "K5Q.."},
                                       {0, "K8X.."},
                                       {1, "K8X.."},
                                       {0, "K4B.."},  // key 0's chain from the file's first record
                                       {2, "K4B.."}}));
  }
}

// An entry whose first two bytes are FF FF ends the walk: START on it makes
// the next NEXT give 1.
TEST_F(IcobolFiles, StartOnAnEndEntryMakesNextTheEnd) {
  foreign_writer::IcobolOptions o;
  o.variant = 1;
  o.end_entry = true;
  write(o);
  ASSERT_EQ(type({"NEW", "10 DIM R$(5)", "20 ICOPEN \"f\",0,H", "30 ICSTART H,0,\"K9\",S \\ GAVE S,\"\"",
                  "40 ICNEXT H,0,R$,S \\ GAVE S,R$", "50 ICSTART H,0,\"KA\",S \\ GAVE S,\"\"",
                  "60 ICNEXT H,0,R$,S \\ GAVE S,R$", "70 ICSTART H,1,\"Y\",S \\ GAVE S,\"\" \\ ICNEXT H,1,R$,S \\ GAVE S,R$",
                  "RUN"}),
            0);
  EXPECT_EQ(gave, (std::vector<Gave>{{0, ""}, {0, "K9Q.."}, {0, ""}, {1, "K9Q.."}, {0, ""}, {1, "K9Q.."}}));
}

TEST_F(IcobolFiles, HeadersThatDisagree) {
  const struct {
    int variant, index_byte, index_length, open;
  } cases[] = {
      {0, 5, -1, -8},  // the index's byte 0 is not the data file's 6
      {1, 6, -1, -8},
      {0, -1, 9, -9},  // record lengths 9 and 5
      {1, -1, 4, -9},
      {1, -1, -1, 0},
  };
  for (const auto& c : cases) {
    foreign_writer::IcobolOptions o;
    o.variant = c.variant;
    o.index_variant_byte = c.index_byte;
    o.index_record_length = c.index_length;
    write(o, "h");
    ASSERT_EQ(type({"NEW", "10 ICOPEN \"h\",0,H", "20 IF H>=0 THEN ICCLOSE H", "RUN"}), 0);
    EXPECT_EQ(number("H"), c.open) << c.variant << " " << c.index_byte << " " << c.index_length;
  }
}

// What a program's lines write on standard error.
std::string standard_error_of(const std::function<void()>& run) {
  qrt_test::TempDir d;
  const std::string path = d.file("err");
  std::fflush(stderr);
  const int saved = dup(2);
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(fd, 2);
  close(fd);
  run();
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  return qrt_test::read_file(path);
}

// With ICDEBUG set, ICINIT turns the trace on; without it, off.
TEST_F(IcobolFiles, IcinitReadsTheTraceSwitch) {
  foreign_writer::IcobolOptions o;
  o.variant = 0;
  write(o);
  const std::vector<std::string> program = {"NEW", "10 DIM R$(5)", "20 ICINIT \\ ICOPEN \"f\",0,H",
                                            "30 ICSTART H,1,\"M\",S \\ ICNEXT H,1,R$,S", "RUN"};
  setenv("ICDEBUG", "1", 1);
  const std::string on = standard_error_of([&] { EXPECT_EQ(type(program), 0); });
  EXPECT_TRUE(std::regex_search(on, std::regex("^StartIndex 0 1 k=4d 00 00 00\n"
                                               "icobolV6_search [0-9]+ 0000000[0-9a-f]\n"
                                               "do_read [0-9]+ 00000[0-9a-f]{3}\n$")))
      << on;
  unsetenv("ICDEBUG");
  EXPECT_EQ(standard_error_of([&] { EXPECT_EQ(type(program), 0); }), "");
}

class VisionFiles : public ForeignBasic {
 protected:
  // The hand-made Vision file with record 1 ("KEY2", the second in key
  // order) stored as data (its header's length word and bytes); compression
  // switched on.
  void patched(const std::string& data, uint32_t length_word) {
    std::string f = foreign_writer::read_hex_fixture(foreign_test::fixture_path("vision_min.hex"));
    f[101] = 1;
    foreign_writer::put_be(f, 0x201 + 2, length_word, 2);
    std::string slot = data;
    slot.resize(8, '\0');
    foreign_writer::put_bytes(f, 0x205, slot);
    make("v", f);
  }
  Gave read_second() {
    gave.clear();
    EXPECT_EQ(type({"NEW", "10 DIM R$(8)", "20 ACUOPEN \"v\",0,\"\",H", "30 R$=\"\" \\ ACUGET H,0,\"KEY2\",R$,S \\ GAVE S,R$",
                    "40 ACUCLOSE H", "RUN"}),
              0);
    return gave.empty() ? Gave{99, ""} : gave[0];
  }
};

std::string b(std::initializer_list<int> bytes) {
  std::string s;
  for (int c : bytes) s += static_cast<char>(c);
  return s;
}

TEST_F(VisionFiles, RunCodesExpand) {
  const struct {
    std::string stored;
    bool plain;
    Gave read;
  } cases[] = {
      {b({253, 5, 'A', 'B'}), false, {0, "     AB "}},
      {b({250, 251, 250, 'x'}), false, {0, "\xfbx      "}},
      {b({251, 3, 'Z'}), false, {0, std::string("\0\0\0Z    ", 8)}},
      {b({252, 2, 'Z'}), false, {0, "00Z     "}},
      {b({254, '*', 4}), false, {0, "****    "}},
      {b({'A', 249, 255}), false, {0, "A\xf9\xff     "}},
      {b({254, '*', 8}), false, {0, "********"}},
      {b({253, 5, 'A', 'B'}), true, {0, "\xfd\x05" "AB    "}},  // bit 15: stored plainly
      {b({254, '*'}), false, {-1, ""}},                        // a code cut short
      {b({250}), false, {-1, ""}},
      {b({251, 9}), false, {-1, ""}},                          // past the record length
      {b({254, '*', 5, 253, 4}), false, {-1, ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.read.record);
    patched(c.stored, static_cast<uint32_t>(c.stored.size()) | (c.plain ? 0x8000u : 0));
    EXPECT_EQ(read_second(), c.read);
  }
}

// Records longer than a block, and records that each start a block, read
// across links to blocks that are not the next ones.
TEST_F(VisionFiles, RecordsAcrossBlockLinks) {
  for (bool spanning : {true, false}) {
    SCOPED_TRACE(spanning);
    foreign_writer::RecordShape s;
    s.count = 60;
    s.key_lengths = {8};
    s.data_length = spanning ? 700 : 300;
    s.seed = 7;
    const std::vector<Record> rs = foreign_writer::random_records(s);
    foreign_writer::VisionOptions o;
    o.block_size = 512;
    o.max_length = static_cast<int>(s.data_length);
    o.key_lengths = {8};
    o.spanning = spanning;
    o.block_gap = 2;
    make("v", foreign_writer::vision_image(o, rs));
    const std::string dim = "10 DIM K$(8),R$(" + std::to_string(s.data_length) + ")";
    gave.clear();
    keys.clear();
    for (const Record& r : rs) keys.push_back(r.keys[0]);
    ASSERT_EQ(type({"NEW", dim, "20 ACUOPEN \"v\",0,\"\",H", "30 TAKEKEY K$,E \\ IF E THEN END",
                    "40 ACUGET H,0,K$,R$,S \\ GAVE S,R$ \\ GOTO 30", "RUN"}),
              0);
    ASSERT_EQ(gave.size(), rs.size());
    for (std::size_t i = 0; i < rs.size(); ++i) EXPECT_EQ(gave[i], (Gave{0, rs[i].data})) << i;
  }
}

// A GET compares a leaf's keys as they are rebuilt, each from the one before:
// an entry that keeps fewer bytes than the key's length minus its new ones
// keeps the previous key's tail as well. The hand-made leaf holds KAA1 (whole),
// KAA9 (3 kept, "9") and KBA9 (1 kept, "B", the tail "A9" from KAA9).
TEST_F(VisionFiles, GetsFindKeysThatKeepThePreviousKeysTail) {
  std::string f = foreign_writer::read_hex_fixture(foreign_test::fixture_path("vision_min.hex"));
  foreign_writer::put_be(f, 0x401, 0x1C, 2);
  foreign_writer::put_bytes(f, 0x403, b({0xFF, 0xFF, 0xFD, 0xF3, 6, 0, 0, 'K', 'A', 'A', '1',  // -0x20D, KAA1
                                        0xFF, 0xFF, 0xFD, 0xFF, 2, 4, '9',                    // -0x201, KAA9
                                        0xFF, 0xFF, 0xFD, 0xF3, 2, 2, 'B'}));                 // -0x20D, KBA9
  make("v", f);
  const struct {
    const char* key;
    Gave read;
  } cases[] = {
      {"KAA1", {0, "KEY1abcd"}}, {"KAA9", {0, "KEY2xyzw"}}, {"KBA9", {0, "KEY1abcd"}}, {"KAA0", {2, ""}},
      {"KAA5", {2, ""}},         {"KBA1", {2, ""}},         {"KBA5", {2, ""}},         {"KBB0", {2, ""}},
  };
  for (const auto& c : cases) {
    gave.clear();
    ASSERT_EQ(type({"NEW", "10 DIM R$(8)", "20 ACUOPEN \"v\",0,\"\",H",
                    std::string("30 R$=\"\" \\ ACUGET H,0,\"") + c.key + "\",R$,S \\ GAVE S,R$", "40 ACUCLOSE H", "RUN"}),
              0);
    ASSERT_EQ(gave.size(), 1u) << c.key;
    EXPECT_EQ(gave[0], c.read) << c.key;
  }
}

TEST_F(VisionFiles, NextOnAKeyOtherThanTheOneStarted) {
  foreign_writer::VisionOptions o;
  o.max_length = 4;
  o.key_lengths = {2, 1};
  make("v", foreign_writer::vision_image(o, {{{"K2", "A"}, "K2A.", {}, false}, {{"K1", "B"}, "K1B.", {}, false}}));
  ASSERT_EQ(type({"NEW", "10 DIM R$(4)", "20 ACUOPEN \"v\",0,\"\",H", "30 ACUNEXT H,1,R$,S \\ GAVE S,R$",
                  "40 ACUSTART H,1,\"A\",S \\ GAVE S,\"\" \\ ACUNEXT H,0,R$,S \\ GAVE S,R$",
                  "50 ACUNEXT H,1,R$,S \\ GAVE S,R$ \\ ACUGET H,0,\"K1\",R$,S \\ GAVE S,R$",
                  "60 ACUNEXT H,1,R$,S \\ GAVE S,R$ \\ ACUNEXT H,0,R$,S \\ GAVE S,R$", "RUN"}),
            0);
  EXPECT_EQ(gave, (std::vector<Gave>{{-6, ""}, {0, ""}, {-6, ""}, {0, "K2A."}, {0, "K1B."}, {-6, "K1B."}, {0, "K2A."}}));
}

}  // namespace
