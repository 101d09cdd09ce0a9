// FOR reports over a ledger whose second index holds each account's place
// in a tree of levels: the report holds the branch below the named account,
// and LEVEL chooses how deep a record must lie to be reported.
#include "interp/dataman_sort.h"
#include "support/query_report.h"

namespace {

using qrt_test::DictBuilder;
using qrt_test::QueryJob;

class ReportFor : public qrt_test::QueryReport {
 protected:
  static constexpr int kLedger = 20;  // account 6, ten levels of 1 byte, amount 4
  struct Account {
    std::string number;
    std::vector<int> levels;
  };
  void SetUp() override {
    QueryReport::SetUp();
    DictBuilder d;
    d.file("LEDF", "IS", kLedger, ' ', ' ', "", ' ', kLedger);
    d.recn("LEDGER", "LEDF", "Ledger");
    d.field("LEDF", {.name = "ACCT", .type = 'A', .length = 6, .position = 0});
    std::vector<std::string> levels;
    for (int i = 0; i < 10; ++i) {
      levels.push_back("LEV" + std::string(1, static_cast<char>('A' + i)));
      d.field("LEDF", {.name = levels.back(), .type = '1', .length = 2, .position = 6 + i, .default_list = false,
                       .storage = 1});
    }
    d.field("LEDF", {.name = "AMT", .type = '4', .length = 9, .position = 16, .storage = 4});
    d.indf("LEDF", 1, "LEDNUM", {"ACCT"});
    d.indf("LEDF", 2, "LEDTREE", levels);
    write_dictionary(d);
    // A and B at the top; A1, A2 below A; A11 below A1; B1 below B.
    const std::vector<Account> tree = {{"A", {1}},          {"A1", {1, 1}}, {"A11", {1, 1, 1}},
                                       {"A2", {1, 2}},      {"B", {2}},     {"B1", {2, 1}}};
    std::string bytes(kLedger, '\0');
    std::vector<std::pair<std::string, int64_t>> by_number, by_tree;
    for (const Account& a : tree) {
      const int64_t at = static_cast<int64_t>(bytes.size());
      std::string levels_key(10, '\0');
      for (std::size_t i = 0; i < a.levels.size(); ++i) levels_key[i] = static_cast<char>(a.levels[i]);
      bytes += qrt_test::RecordBytes(kLedger).text(0, a.number, 6).str().substr(0, 6) + levels_key +
               std::string(4, '\0');
      by_number.emplace_back(DictBuilder::pad(a.number, 6), at);
      by_tree.emplace_back(levels_key, at);
    }
    ASSERT_TRUE(qrt_test::write_file(in_data("LEDF"), bytes));
    ASSERT_TRUE(qrt_test::write_key_file(in_data("LEDNUM"), 6, by_number));
    ASSERT_TRUE(qrt_test::write_key_file(in_data("LEDTREE"), 10, by_tree));
  }
  // A level's heading: the break level and the record's number at it.
  static std::string heading(int level, int sequence) {
    return "\n" + line({{3, "Level      " + std::to_string(level) + " Sequence       : " + padded(std::to_string(sequence), 3)}});
  }
};

// Records below the root only, the root itself left out; a heading each
// time the sequence at the break level changes; LEVEL reports only what
// lies deeper than it.
TEST_F(ReportFor, TheBranchBelowTheAccount) {
  auto account = [](const char* a) { return line({{3, a}}); };
  struct Case {
    const char* query;
    std::string shown;
  } cases[] = {
      {"LIST ACCT FROM LEDGER FOR ACCT=\"A\"",
       heading(1, 1) + account("A1") + account("A11") + heading(1, 2) + account("A2")},
      {"LIST ACCT FROM LEDGER FOR ACCT=\"A1\"", heading(2, 1) + account("A11")},
      {"LIST ACCT FROM LEDGER FOR ACCT=\"B\"", heading(1, 1) + account("B1")},
      {"LIST ACCT FROM LEDGER FOR ACCT=\"A\" LEVEL 2", heading(2, 1) + account("A11")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    ASSERT_EQ(query(c.query), 77) << block();
    EXPECT_EQ(report_body(), c.shown);
    EXPECT_TRUE(range_empty());
    expect_program_relists(c.query);
  }
}

// The first page restates the FOR clause and its LEVEL.
TEST_F(ReportFor, TheFirstPageRestatesTheForClause) {
  qrt_test::SetLine s;
  s.more = "S$(131,131)=\"Y\"";
  ASSERT_EQ(query("LIST ACCT FROM LEDGER FOR ACCT=\"A\" LEVEL 2", s), 77) << block();
  const std::string out = read(in_data("OUT"));
  EXPECT_NE(out.find("\n          FROM LEDGER\n          FOR ACCT=\"A\" LEVEL 2\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("GROUP BY"), std::string::npos) << out;
}

// Sorted, the branch keeps its records and its level headings follow the
// sorted order.
TEST_F(ReportFor, TheBranchSorted) {
  dataman_sort_install();
  const std::string q = "LIST ACCT FROM LEDGER FOR ACCT=\"A\" SORT BY ACCT DES";
  ASSERT_EQ(query(q), 77) << block();
  auto account = [](const char* a) { return line({{3, a}}); };
  EXPECT_EQ(report_body(), heading(1, 2) + account("A2") + heading(1, 1) + account("A11") + account("A1"));
  EXPECT_TRUE(range_empty());
  expect_program_relists(q);
}

}  // namespace
