// CALL "ICOBOL" at the prompt: the routine table, the hand-made fixtures
// read back by GET and in key order, the open names, short strings, the
// handle tables' limits and the status rule.
#include "foreign_basic.h"

#include "bbx_writer.h"
#include "cisam_writer.h"
#include "icobol_writer.h"
#include "tb_writer.h"
#include "vision_writer.h"

using foreign_test::ForeignBasic;
using foreign_test::Gave;
using foreign_test::gave;
using foreign_test::keys;

namespace {

class ForeignPackage : public ForeignBasic {};

TEST_F(ForeignPackage, RoutineTableAndIcstop) {
  const struct {
    const char* line;
    int64_t status;
  } cases[] = {
      {"$CALL S,\"ICOBOL\",31", 37},     // past the table
      {"$CALL S,\"ICOBOL\",-1", 37},
      {"$CALL S,\"icobol\",30", 0},      // ICSTOP does nothing
      {"$CALL S,\"ICOBOL\",6", 0},       // CIINIT
      {"$CALL S,\"ICOBOL\",8,0", 37},    // CICLOSE of no handle, no st
  };
  for (const auto& c : cases) {
    EXPECT_EQ(type({c.line}), 0) << c.line;
    EXPECT_EQ(number("S"), c.status) << c.line;
  }
  EXPECT_EQ(type({"ICSTOP"}), 0);
}

// Each fixture, as its comments give its records, in key order and by GET.
struct FixtureRead {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // file, fixture
  const char* open;   // the open statement, handle H
  const char* prefix; // of the routines
  int record_length;
  std::vector<std::pair<std::string, std::string>> records;  // key, record, in key order
  bool next_needs_start = false;  // NEXT on a file never positioned gives -1
};

std::string be(int64_t v, int n) {
  std::string s(static_cast<std::size_t>(n), '\0');
  for (int i = n - 1; i >= 0; --i, v >>= 8) s[static_cast<std::size_t>(i)] = static_cast<char>(v & 0xff);
  return s;
}

void PrintTo(const FixtureRead& c, std::ostream* os) { *os << c.name; }

class FixtureReads : public ForeignBasic, public ::testing::WithParamInterface<FixtureRead> {};

TEST_P(FixtureReads, ReadBothRecordsByGetAndInKeyOrder) {
  const FixtureRead& c = GetParam();
  for (const auto& [file, fixture] : c.files) make_fixture(file, fixture);
  const std::string p = c.prefix;
  const std::string dim = "10 DIM K$(8),R$(" + std::to_string(c.record_length) + ")";
  // NEXT from the start, then GET of each key (in reverse order), then NEXT
  // after the GET of the first.
  for (auto it = c.records.rbegin(); it != c.records.rend(); ++it) keys.push_back(it->first);
  keys.push_back(c.records[0].first);
  ASSERT_EQ(type({"NEW", dim, std::string("20 ") + c.open, "30 IF H<0 THEN STOP",
                  "40 " + p + "NEXT H,0,R$,S \\ GAVE S,R$ \\ IF S=0 THEN 40",
                  "50 FOR I=1 TO 3 \\ TAKEKEY K$,E \\ " + p + "GET H,0,K$,R$,S \\ GAVE S,R$ \\ NEXT I",
                  "60 " + p + "NEXT H,0,R$,S \\ GAVE S,R$", "70 " + p + "CLOSE H,S \\ GAVE S,\"\"", "RUN"}),
            0);
  const std::string first = c.records[0].second, second = c.records[1].second;
  std::vector<Gave> expected = {{0, first}, {0, second}, {1, second}};
  if (c.next_needs_start) expected = {{-1, ""}};
  for (const Gave& g : std::vector<Gave>{{0, second}, {0, first}, {0, first}, {0, second}, {0, ""}})
    expected.push_back(g);
  EXPECT_EQ(gave, expected);
}

const FixtureRead kFixtureReads[] = {
    {"Cisam",
     {{"cust.idx", "cisam_min.idx.hex"}, {"cust.dat", "cisam_min.dat.hex"}},
     "CIOPEN \"cust\",0,H",
     "CI",
     6,
     {{"KEY1", "KEY1ab"}, {"KEY2", "KEY2xy"}}},
    {"IcobolVariant0",
     {{"cust.nx", "icobol_v0.nx.hex"}, {"cust.xd", "icobol_v0.xd.hex"}},
     "ICOPEN \"cust\",0,H",
     "IC",
     6,
     {{"AB1", "AB1abc"}, {"AB2", "AB2xyz"}}},
    {"IcobolVariant1",
     {{"CUST.NX", "icobol_v1.nx.hex"}, {"CUST.XD", "icobol_v1.xd.hex"}},
     "ICOPEN \"CUST\",1,H",
     "IC",
     6,
     {{"AB1", "AB1abc"}, {"AB2", "AB2xyz"}}},
    // A4N4.1: "2.5" is 25, "-1.25" is -12.5, rounded away from zero to -13.
    {"Bbx",
     {{"cust", "bbx_min.hex"}},
     "BBXOPEN \"cust\",0,\"A4N4.1\",H",
     "BBX",
     8,
     {{"KEY1", "KEY1" + be(-13, 4)}, {"KEY2", "KEY2" + be(25, 4)}}},
    {"Thoroughbred",
     {{"cust", "tb_min.hex"}},
     "TBOPEN \"cust\",0,\"A4N2\",H",
     "TB",
     6,
     {{"KEY1", "KEY1" + be(-3, 2)}, {"KEY2", "KEY2" + be(25, 2)}},
     true},
    {"Vision",
     {{"cust", "vision_min.hex"}},
     "ACUOPEN \"cust\",0,\"\",H",
     "ACU",
     8,
     {{"KEY1", "KEY1abcd"}, {"KEY2", "KEY2xyzw"}}},
};

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureReads, ::testing::ValuesIn(kFixtureReads),
                         [](const auto& info) { return std::string(info.param.name); });

// Two C-ISAM files told apart by their first record.
std::string cisam_files(const std::string& first, foreign_writer::CisamFiles* f) {
  foreign_writer::CisamOptions o;
  o.node_size = 64;
  o.record_length = 6;
  o.key_parts = {{4}};
  *f = foreign_writer::cisam_image(o, {{{"KEY1"}, first, {}, false}, {{"KEY2"}, "KEY2xy", {}, false}});
  return first;
}

struct OpenName {
  const char* name;       // given to the open
  std::vector<std::string> here, listed;  // files made here and in the search list's directory
  const char* expect;     // the first record read, or nullptr when the open gives -1
};

// Open names: the case of the existence test's extension, the search list,
// and the names the readers open.
TEST_F(ForeignPackage, CisamOpenNamesTestTheIndexAndFallBackOnTheSearchList) {
  const OpenName cases[] = {
      {"CUST", {"CUST.IDX", "CUST.DAT"}, {}, "KEY1hh"},
      {"CUST", {"CUST.idx", "CUST"}, {}, "KEY1hh"},               // no CUST.IDX, nothing listed: opened as named
      {"CUST", {"CUST.idx", "CUST.dat"}, {"CUST.IDX", "CUST.DAT"}, "KEY1ll"},  // CUST.IDX only on the list
      {"cust", {"cust.idx", "cust.dat"}, {"cust.IDX", "cust.DAT"}, "KEY1hh"},  // cust.idx tested
      {"cust", {}, {"cust.idx", "cust.DAT"}, "KEY1ll"},
      {"CUST", {"CUST.IDX"}, {}, nullptr},                         // no data file
      {"CUST", {}, {}, nullptr},
  };
  for (const OpenName& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.here.size()) + "/" + std::to_string(c.listed.size()));
    qrt_test::TempDir listed;
    setenv("BBSEARCH", listed.path.c_str(), 1);
    foreign_writer::CisamFiles here_files, listed_files;
    cisam_files("KEY1hh", &here_files);
    cisam_files("KEY1ll", &listed_files);
    std::vector<std::string> made;
    for (const std::string& f : c.here) {
      make(f, f.find(".") != std::string::npos && (f.back() == 'x' || f.back() == 'X') ? here_files.index : here_files.data);
      made.push_back(scratch(f));
    }
    for (const std::string& f : c.listed)
      foreign_writer::write_image(listed.file(f), f.back() == 'x' || f.back() == 'X' ? listed_files.index : listed_files.data);
    gave.clear();
    ASSERT_EQ(type({"NEW", "10 DIM R$(6)", std::string("20 CIOPEN \"") + c.name + "\",0,H \\ GAVE H,\"\"",
                    "30 IF H>=0 THEN CINEXT H,0,R$,S \\ GAVE S,R$ \\ CICLOSE H", "RUN"}),
              0);
    ASSERT_FALSE(gave.empty());
    if (!c.expect) {
      EXPECT_EQ(gave, (std::vector<Gave>{{-1, ""}}));
    } else {
      EXPECT_EQ(gave, (std::vector<Gave>{{0, ""}, {0, c.expect}}));
    }
    for (const std::string& f : made) {
      std::filesystem::remove(f);
      made_.erase(f);
    }
  }
}

// ICOBOL: the existence test takes its case from the name's first letter,
// the reader from any capital of the base name.
TEST_F(ForeignPackage, IcobolNamesTestByTheFirstLetterAndOpenByAnyCapital) {
  foreign_writer::IcobolOptions o;
  o.variant = 1;
  o.record_length = 6;
  o.key_lengths = {3};
  const auto files = foreign_writer::icobol_image(o, {{{"AB1"}, "AB1abc", {}, false}});
  const OpenName cases[] = {
      {"cust", {"cust.xd", "cust.nx"}, {}, "AB1abc"},
      {"Cust", {"Cust.XD", "Cust.NX"}, {}, "AB1abc"},
      {"cUST", {"cUST.XD", "cUST.NX"}, {}, "AB1abc"},               // cUST.xd tested, not found, opened as named
      {"cUST", {}, {"cUST.xd", "cUST.XD", "cUST.NX"}, "AB1abc"},    // cUST.xd found on the list
      {"cUST", {"cUST.xd", "cUST.nx"}, {}, nullptr},               // the test passes, cUST.XD does not open
  };
  for (const OpenName& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.here.size()) + "/" + std::to_string(c.listed.size()));
    qrt_test::TempDir listed;
    setenv("BBSEARCH", listed.path.c_str(), 1);
    auto image = [&](const std::string& f) {
      const char last = f.back();
      return last == 'x' || last == 'X' ? files.index : files.data;
    };
    std::vector<std::string> made;
    for (const std::string& f : c.here) {
      make(f, image(f));
      made.push_back(scratch(f));
    }
    for (const std::string& f : c.listed) foreign_writer::write_image(listed.file(f), image(f));
    gave.clear();
    ASSERT_EQ(type({"NEW", "10 DIM R$(6)", std::string("20 ICOPEN \"") + c.name + "\",0,H \\ GAVE H,\"\"",
                    "30 IF H>=0 THEN ICNEXT H,0,R$,S \\ GAVE S,R$ \\ ICCLOSE H", "RUN"}),
              0);
    if (!c.expect) EXPECT_EQ(gave, (std::vector<Gave>{{-1, ""}}));
    else EXPECT_EQ(gave, (std::vector<Gave>{{0, ""}, {0, c.expect}}));
    for (const std::string& f : made) {
      std::filesystem::remove(f);
      made_.erase(f);
    }
  }
}

// A key$ or rec$ too short gives -10 and leaves rec$ as it was, for every
// reader; a string of the right length reads.
TEST_P(FixtureReads, ShortStringsGiveMinusTenAndLeaveTheRecord) {
  const FixtureRead& c = GetParam();
  for (const auto& [file, fixture] : c.files) make_fixture(file, fixture);
  const std::string p = c.prefix;
  const std::string key = c.records[0].first;
  const std::string rl = std::to_string(c.record_length), shorter = std::to_string(c.record_length - 1);
  ASSERT_EQ(type({"NEW", "10 DIM R$(" + shorter + "),Q$(" + rl + ")", std::string("20 ") + c.open,
                  "30 R$=\"OLD\" \\ " + p + "GET H,0,\"" + key + "\",R$,S \\ GAVE S,R$",
                  "40 " + p + "NEXT H,0,R$,S \\ GAVE S,R$",
                  "50 " + p + "GET H,0,\"" + key.substr(0, key.size() - 1) + "\",Q$,S \\ GAVE S,Q$",
                  "60 " + p + "GET H,0,\"" + key + "\",Q$,S \\ GAVE S,Q$", "RUN"}),
            0);
  EXPECT_EQ(gave, (std::vector<Gave>{{-10, "OLD"}, {-10, "OLD"}, {-10, ""}, {0, c.records[0].second}}));
}

// ICSTART takes a key$ one byte short of the key when its length is odd.
TEST_F(ForeignPackage, IcobolStartTakesAnOddKeyOneByteShort) {
  for (int length : {10, 9}) {
    foreign_writer::IcobolOptions o;
    o.variant = 0;
    o.record_length = length;
    o.key_lengths = {length};
    const std::string a(static_cast<std::size_t>(length), 'A'), b = "ABCDEFGHIJ";
    const auto files = foreign_writer::icobol_image(
        o, {{{a}, a, {}, false}, {{b.substr(0, static_cast<std::size_t>(length))}, b.substr(0, static_cast<std::size_t>(length)), {}, false}});
    const std::string n = "k" + std::to_string(length);
    make(n + ".xd", files.data);
    make(n + ".nx", files.index);
    gave.clear();
    const std::string given = b.substr(0, static_cast<std::size_t>(length - 1));
    ASSERT_EQ(type({"NEW", "10 DIM R$(" + std::to_string(length) + ")", "20 ICOPEN \"" + n + "\",0,H",
                    "30 ICSTART H,0,\"" + given + "\",S \\ GAVE S,\"\"", "40 IF S=0 THEN ICNEXT H,0,R$,S \\ GAVE S,R$",
                    "50 CISTART H,0,\"" + given + "\",S \\ GAVE S,\"\"", "RUN"}),
              0);
    if (length == 10)  // 9 bytes, odd: accepted, the missing byte as 0
      EXPECT_EQ(gave, (std::vector<Gave>{{0, ""}, {0, b}, {-4, ""}}));
    else  // 8 bytes, even
      EXPECT_EQ(gave, (std::vector<Gave>{{-10, ""}, {-4, ""}}));
  }
}

// Each reader's table: the handle after the last gives -2; a closed handle
// is taken again.
TEST_P(FixtureReads, HandleTablesHaveTheirLimits) {
  const FixtureRead& c = GetParam();
  for (const auto& [file, fixture] : c.files) make_fixture(file, fixture);
  const std::map<std::string, int> limits = {{"IC", 32}, {"CI", 8}, {"TB", 8}, {"BBX", 16}, {"ACU", 20}};
  const int limit = limits.at(c.prefix);
  const std::string p = c.prefix;
  ASSERT_EQ(type({"NEW", "10 FOR I=1 TO " + std::to_string(limit + 1) + " \\ " + c.open + " \\ GAVE H,\"\" \\ NEXT I",
                  "20 " + p + "CLOSE 3 \\ " + c.open + " \\ GAVE H,\"\" \\ " + c.open + " \\ GAVE H,\"\"", "RUN"}),
            0);
  std::vector<Gave> expected;
  for (int h = 0; h < limit; ++h) expected.push_back({h, ""});
  for (int h : {-2, 3, -2}) expected.push_back({h, ""});
  EXPECT_EQ(gave, expected);
}

// The status rule: a status other than 0 goes into st; without st it fails
// the CALL, and a procedure statement raises the CALL error.
TEST_P(FixtureReads, NonZeroStatusWithoutStFailsTheCall) {
  const FixtureRead& c = GetParam();
  for (const auto& [file, fixture] : c.files) make_fixture(file, fixture);
  const std::string p = c.prefix;
  EXPECT_EQ(type({"NEW", std::string("10 ") + c.open, "20 T=5 \\ " + p + "CLOSE H,T", "30 " + p + "CLOSE H,U",
                  "40 " + p + "CLOSE H", "RUN"}),
            37);
  EXPECT_EQ(number("T"), 0);   // written though 0
  EXPECT_NE(number("U"), 0);   // the handle is closed
  EXPECT_EQ(type({p + "CLOSE 0"}), 37);
}

}  // namespace

namespace {

// A file without records: its root holds no entries.
TEST_F(ForeignPackage, FilesWithoutRecords) {
  const std::vector<foreign_writer::Record> none;
  foreign_writer::CisamOptions c;
  c.record_length = 6;
  c.key_parts = {{4}};
  const auto ci = foreign_writer::cisam_image(c, none);
  make("e.idx", ci.index);
  make("e.dat", ci.data);
  foreign_writer::IcobolOptions i;
  i.record_length = 6;
  i.key_lengths = {4};
  const auto ic = foreign_writer::icobol_image(i, none);
  make("e.nx", ic.index);
  make("e.xd", ic.data);
  foreign_writer::TbOptions t;
  t.key_length = 4;
  make("e.tb", foreign_writer::tb_image(t, none));
  foreign_writer::BbxOptions b;
  b.key_parts = {{4}};
  make("e.bbx", foreign_writer::bbx_image(b, none));
  foreign_writer::VisionOptions v;
  v.max_length = 6;
  v.key_lengths = {4};
  make("e.acu", foreign_writer::vision_image(v, none));
  const struct {
    const char* prefix;
    const char* open;
    std::vector<Gave> want;  // GET, NEXT, START, NEXT
  } cases[] = {
      {"CI", "CIOPEN \"e\",0,H", {{2, ""}, {1, ""}, {1, ""}, {1, ""}}},
      {"IC", "ICOPEN \"e\",0,H", {{-7, ""}, {1, ""}, {-7, ""}, {1, ""}}},  // no key found: past the last
      {"TB", "TBOPEN \"e.tb\",0,\"A6\",H", {{-4, ""}, {-1, ""}, {0, ""}, {1, ""}}},
      {"BBX", "BBXOPEN \"e.bbx\",0,\"A6\",H", {{-4, ""}, {1, ""}, {0, ""}, {-1, ""}}},
      {"ACU", "ACUOPEN \"e.acu\",0,\"\",H", {{2, ""}, {1, ""}, {0, ""}, {1, ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prefix);
    gave.clear();
    const std::string p = c.prefix;
    ASSERT_EQ(type({"NEW", "10 DIM R$(6)", std::string("20 ") + c.open,
                    "30 " + p + "GET H,0,\"KEY1\",R$,S \\ GAVE S,R$ \\ " + p + "NEXT H,0,R$,S \\ GAVE S,R$",
                    "40 " + p + "START H,0,\"KEY1\",S \\ GAVE S,R$ \\ " + p + "NEXT H,0,R$,S \\ GAVE S,R$", "RUN"}),
              0);
    EXPECT_EQ(gave, c.want);
  }
}

}  // namespace
