// CALL "ICOBOL" at the prompt: the routine table, the hand-made fixtures
// read back by GET and in key order, the open names, short strings, the
// handle tables' limits and the status rule.
#include "foreign_basic.h"

#include "cisam_writer.h"
#include "icobol_writer.h"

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

}  // namespace
