// SORT BY through the work file: the report in the order asked for, the
// work file gone after the run, the sort left out for fewer than two
// records, no work file when the index gives the order, and the keys the
// sort is given.
#include <filesystem>

#include "interp/dataman_sort.h"
#include "support/query_report.h"

namespace {

using qrt_test::Customer;
using qrt_test::QueryReport;
using qrt_test::SetLine;

class ReportSort : public QueryReport {
 protected:
  void SetUp() override {
    QueryReport::SetUp();
    // The job's $SORT, as the run-time's start installs it.
    dataman_sort_install();
  }
  // The work files of any job in the job's directory.
  std::vector<std::string> work_files() {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::current_path()))
      if (e.path().filename().string().rfind("KQLSWF.", 0) == 0) found.push_back(e.path().filename().string());
    for (const auto& e : std::filesystem::directory_iterator(in_data("")))
      if (e.path().filename().string().rfind("KQLSWF.", 0) == 0) found.push_back(e.path().filename().string());
    return found;
  }
  static std::string name_line(const std::string& name) { return line({{3, name}}); }
  // The names of the report body, one a line.
  std::string names(const std::vector<const char*>& list) {
    std::string s;
    for (const char* n : list) s += name_line(n);
    return s;
  }
};

// 40 customers whose names sort otherwise than their numbers.
std::vector<Customer> customers() {
  std::vector<Customer> rows;
  for (int i = 1; i <= 40; ++i) {
    const int k = (i * 17) % 41;
    rows.push_back({"C" + std::to_string(100 + i), "Name" + std::to_string(100 + k), i % 3 ? "N" : "S", 100 * k});
  }
  return rows;
}

TEST_F(ReportSort, SortByANameOutsideTheIndexDescending) {
  const std::vector<Customer> rows = customers();
  write_customers(rows);
  std::vector<std::string> sorted;
  for (const Customer& c : rows) sorted.push_back(c.name);
  std::sort(sorted.rbegin(), sorted.rend());
  SetLine s;
  s.lines = 100;
  ASSERT_EQ(query("LIST NAME FROM CUST SORT BY NAME DES", s), 77) << block();
  std::string expected;
  for (const std::string& n : sorted) expected += name_line(n);
  EXPECT_EQ(report_body(), expected);
  EXPECT_EQ(work_files(), std::vector<std::string>{});
  EXPECT_TRUE(range_empty());
  expect_program_relists("LIST NAME FROM CUST SORT BY NAME DES");
}

// Keys in order: a region ascending, then the amount descending; the
// descriptor holds each key's bytes and kind (bytes, or a signed number,
// plus one descending).
TEST_F(ReportSort, ASortSequenceOfTwoKeys) {
  write_customers({{"C1", "Ann", "S", 300}, {"C2", "Bob", "N", 100}, {"C3", "Cid", "S", -500},
                   {"C4", "Dan", "N", 700}, {"C5", "Eve", "S", 900}});
  ASSERT_EQ(query("LIST NAME FROM CUST SORT BY REGION, AMT DES"), 77) << block();
  EXPECT_EQ(report_body(), names({"Dan", "Bob", "Eve", "Ann", "Cid"}));
  ASSERT_EQ(generate("LIST NAME FROM CUST SORT BY REGION, AMT DES"), 0) << block();
  const std::string driver = lines_of(listing(51000, 51999), 51000, 51999);
  EXPECT_NE(driver.find("CHR$(1,2),CHR$(2,2),CHR$(0,1),CHR$(3,2),CHR$(6,2),CHR$(3,1)"), std::string::npos) << driver;
  EXPECT_NE(driver.find("$SORT KQL$"), std::string::npos) << driver;
  uERASEall();
  expect_program_relists("LIST NAME FROM CUST SORT BY REGION, AMT DES");
}

// One record is reported without a sort, none gives an empty report;
// neither leaves a work file (the message of an empty report is a session's).
TEST_F(ReportSort, FewerThanTwoRecords) {
  write_customers({{"C1", "Only", "N", 100}});
  ASSERT_EQ(query("LIST NAME FROM CUST SORT BY NAME DES"), 77) << block();
  EXPECT_EQ(report_body(), name_line("Only"));
  EXPECT_EQ(work_files(), std::vector<std::string>{});
  write_customers({});
  ASSERT_EQ(query("LIST NAME FROM CUST SORT BY NAME DES"), 77) << block();
  EXPECT_EQ(report_body(), "");
  EXPECT_EQ(work_files(), std::vector<std::string>{});
  EXPECT_TRUE(range_empty());
}

// The first key field of index 1 gives the order itself: no work file.
TEST_F(ReportSort, SortByTheIndexMakesNoWorkFile) {
  write_customers({{"C3", "Cid", "N", 100}, {"C1", "Ann", "N", 100}, {"C2", "Bob", "N", 100}});
  ASSERT_EQ(generate("LIST NAME FROM CUST SORT BY CUSTNO"), 0) << block();
  const std::string program = listing(50000, 59999);
  EXPECT_EQ(program.find("OPEN FILE[KQSC"), std::string::npos);
  EXPECT_EQ(program.find("$SORT"), std::string::npos);
  uERASEall();
  ASSERT_EQ(query("LIST NAME FROM CUST SORT BY CUSTNO"), 77) << block();
  EXPECT_EQ(report_body(), names({"Ann", "Bob", "Cid"}));
}

}  // namespace

namespace {

// Groups and their totals come out the same whether the index gives the
// order or the work file does: with detail lines, and totals only.
TEST_F(ReportSort, GroupsSortedAsAnIndexWouldGiveThem) {
  std::vector<Customer> rows;
  for (int i = 1; i <= 30; ++i)
    rows.push_back({"C" + std::to_string(100 + (i * 7) % 31), "Name" + std::to_string(i), std::string(1, "NSEW"[i % 4]),
                    100 * i + 3});
  const char* const queries[] = {"LIST REGION NAME SUM AMT FROM CUST GROUP BY REGION SORT BY REGION, CUSTNO",
                                 "LIST REGION SUM OF AMT FROM CUST GROUP BY REGION"};
  SetLine s;
  s.lines = 200;
  s.count_line = 1;
  std::vector<std::string> by_index;
  write_customers(rows);
  for (const char* q : queries) {
    ASSERT_EQ(generate(q), 0) << block();
    EXPECT_EQ(listing(50000, 59999).find("$SORT"), std::string::npos) << q;
    uERASEall();
    ASSERT_EQ(query(q, s), 77) << block();
    by_index.push_back(read(in_data("OUT")));
  }
  EXPECT_NE(by_index[0].find(line({{3, "N"}, {10, "Name28"}, {37, "28.03"}})), std::string::npos) << by_index[0];
  // Without its second index the customer file needs the work file.
  qrt_test::DictBuilder d;
  d.file("CUSTF", "IS", kRecord, ' ', ' ', "", ' ', kRecord);
  d.field("CUSTF", {.name = "CUSTNO", .type = 'A', .length = 6, .position = 0});
  d.field("CUSTF", {.name = "NAME", .type = 'A', .length = 20, .position = 6});
  d.field("CUSTF", {.name = "REGION", .type = 'A', .length = 2, .position = 26});
  d.field("CUSTF", {.name = "AMT", .type = '4', .length = 9, .decimals = 2, .position = 28, .storage = 4});
  d.indf("CUSTF", 1, "BYNUM", {"CUSTNO"});
  d.recn("CUST", "CUSTF", "Customers");
  write_dictionary(d);
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(queries[i]);
    ASSERT_EQ(generate(queries[i]), 0) << block();
    EXPECT_NE(listing(50000, 59999).find("$SORT"), std::string::npos);
    uERASEall();
    ASSERT_EQ(query(queries[i], s), 77) << block();
    EXPECT_EQ(read(in_data("OUT")), by_index[i]);
    expect_program_relists(queries[i]);
  }
}

}  // namespace

namespace {

// A computed variable whose dictionary record lists values sorts by each
// value's place in the list; a value not in it comes last.
TEST_F(ReportSort, ASpecialSortSequence) {
  qrt_test::DictBuilder d = dictionary();
  d.vari("AREA", 'A', 2, 0, "REGION", "Area", 0, "", "S, N E");
  write_dictionary(d);
  write_customers({{"C1", "Ann", "N", 100}, {"C2", "Bob", "X", 100}, {"C3", "Cid", "E", 100},
                   {"C4", "Dan", "S", 100}, {"C5", "Eve", "N", 100}});
  const std::string q = "LIST NAME FROM CUST SORT BY AREA";
  ASSERT_EQ(query(q), 77) << block();
  EXPECT_EQ(report_body(), names({"Dan", "Ann", "Eve", "Cid", "Bob"}));
  expect_program_relists(q);
}

}  // namespace
namespace {

// Groups in descending order through the work file, each with its own
// totals, and the totals of all at the end.
TEST_F(ReportSort, GroupTotalsInDescendingOrder) {
  write_customers({{"C1", "Ann", "S", 300}, {"C2", "Bob", "N", 100}, {"C3", "Cid", "S", 600}});
  const std::string q = "LIST REGION SUM AMT AVE AMT MIN AMT MAX AMT FROM CUST GROUP BY REGION SORT BY REGION DES";
  ASSERT_EQ(query(q), 77) << block();
  const std::string body = report_body();
  const std::size_t s_group = body.find("REGION : S"), n_group = body.find("REGION : N");
  const std::size_t s_total = body.find("    9.00      4.50      3.00      6.00\n");
  const std::size_t all = body.find("   10.00      3.33      1.00      6.00\n");
  ASSERT_NE(s_group, std::string::npos) << body;
  EXPECT_LT(s_group, s_total) << body;
  EXPECT_LT(s_total, n_group) << body;
  EXPECT_LT(n_group, all) << body;
  EXPECT_NE(all, std::string::npos) << body;
  expect_program_relists(q);
}

}  // namespace
