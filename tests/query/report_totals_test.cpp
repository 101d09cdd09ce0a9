// Totals and breaks of the query reports: group sub-totals between dashes
// lines and the end totals with their count lines, averages, extremes and
// percentages, totals-only reports, two break levels, a page per group,
// the limits of the set line, suppressed totals of one-record groups and
// suppressed repeats.
#include "support/query_report.h"

namespace {

using qrt_test::Customer;
using qrt_test::QueryReport;
using qrt_test::SetLine;

class ReportTotals : public QueryReport {
 protected:
  // The two title lines, the headings and the dashes of page n at width 70.
  std::string head(int page, const std::vector<std::pair<int, std::string>>& headings) {
    return (page > 1 ? "\f" : "") +
           line({{1, "Usr  : "}, {8, user()}, {14, "Rpt of     Customers"}, {52, "When : "}, {59, "01-Jan-70"}}) +
           line({{14, "Body of report"}, {52, "Pg   : "}, {59, padded(std::to_string(page), 4)}}) + line(headings) +
           std::string(70, '-') + "\n";
  }
  static std::string dashes(int column, int n) { return line({{column, std::string(static_cast<std::size_t>(n), '-')}}); }
  const std::vector<Customer> kGroups = {{"C1", "One", "N", 1000}, {"C2", "Two", "N", 2000}, {"C3", "Three", "S", 500}};
};

// GROUP BY REGION with SUM AMT: 30 and 5 between dashes lines, the end
// total 35, each followed by its count line.
TEST_F(ReportTotals, GroupTotalsStandBetweenDashes) {
  write_customers(kGroups);
  SetLine s;
  s.count_line = 1;
  ASSERT_EQ(query("LIST REGION NAME SUM AMT FROM CUST GROUP BY REGION", s), 77) << block();
  const auto headings = std::vector<std::pair<int, std::string>>{{3, "REGION"}, {10, "NAME"}, {31, "AMT"}};
  const std::string total_dashes = dashes(31, 11);
  const std::string group_n = "\n" + line({{2, "REGION : "}, {11, "N"}}) +
                              line({{3, "N"}, {10, "One"}, {31, amount(1000, 11)}}) +
                              line({{3, "N"}, {10, "Two"}, {31, amount(2000, 11)}}) + total_dashes +
                              line({{31, amount(3000, 11)}}) + total_dashes +
                              line({{2, "Group count"}, {17, padded("2", 6)}});
  const std::string group_s = "\n" + line({{2, "REGION : "}, {11, "S"}}) +
                              line({{3, "S"}, {10, "Three"}, {31, amount(500, 11)}}) + total_dashes +
                              line({{31, amount(500, 11)}}) + total_dashes +
                              line({{2, "Group count"}, {17, padded("1", 6)}});
  const std::string end = total_dashes + line({{31, amount(3500, 11)}}) + total_dashes +
                          line({{2, "Total count"}, {17, padded("3", 6)}});
  EXPECT_EQ(read(in_data("OUT")), head(1, headings) + group_n + group_s + end);
  // Without the count-line switch, no count lines.
  s.count_line = 0;
  ASSERT_EQ(query("LIST REGION NAME SUM AMT FROM CUST GROUP BY REGION", s), 77) << block();
  const std::string out = read(in_data("OUT"));
  EXPECT_EQ(out.find("count"), std::string::npos) << out;
  EXPECT_NE(out.find(line({{31, amount(3500, 11)}})), std::string::npos) << out;
  expect_program_relists("LIST REGION NAME SUM AMT FROM CUST GROUP BY REGION");
}

// The end totals of each summary kind; a percentage of a base of 0 is 0.
TEST_F(ReportTotals, EachSummaryKindHasItsEndTotal) {
  write_customers({{"C1", "One", "N", 1000, 1}, {"C2", "Two", "N", 2000, 3}, {"C3", "Three", "S", 500, 0}});
  struct Case {
    const char* query;
    std::string total;
  } cases[] = {
      {"LIST NAME SUM AMT FROM CUST", amount(3500, 11)},
      {"LIST NAME AVE AMT FROM CUST", amount(1167, 9)},
      {"LIST NAME MIN AMT FROM CUST", amount(500, 9)},
      {"LIST NAME MAX AMT FROM CUST", amount(2000, 9)},
      {"LIST NAME PCT QTY % BIG FROM CUST", "   0.00%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    ASSERT_EQ(query(c.query), 77) << block();
    const std::string out = read(in_data("OUT"));
    EXPECT_NE(out.find(line({{24, c.total}})), std::string::npos) << out;
  }
}

// MIN and MAX start from the extremes of the precision: values far from
// zero still count.
TEST_F(ReportTotals, ExtremesStartFromThePrecisionsLimits) {
  struct Case {
    const char* query;
    int64_t first, second;
    int column;
    std::string shown;
  } cases[] = {
      {"LIST NAME MIN BIG FROM CUST", 150000000, 200000000, 24, padded("150000000", 10)},
      {"LIST NAME MAX BIG FROM CUST", -20000000, -30000000, 24, padded("-20000000", 10)},
      {"LIST NAME MIN WIDE FROM CUST", 150000000, 200000000, 24, amount(150000000, 12)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    Customer one{"C1", "One", "N", c.first}, two{"C2", "Two", "N", c.second};
    one.big = one.wide = c.first;
    two.big = two.wide = c.second;
    write_customers({one, two});
    ASSERT_EQ(query(c.query), 77) << block();
    const std::string out = read(in_data("OUT"));
    EXPECT_NE(out.find(line({{c.column, c.shown}})), std::string::npos) << out;
  }
}

// SUM OF prints one line per group of the last level and the end total,
// no dashes and no detail lines.
TEST_F(ReportTotals, TotalsOnlyReportsPrintOneLinePerGroup) {
  write_customers(kGroups);
  SetLine s;
  s.count_line = 1;
  ASSERT_EQ(query("LIST REGION SUM OF AMT FROM CUST GROUP BY REGION", s), 77) << block();
  const auto headings = std::vector<std::pair<int, std::string>>{{3, "REGION"}, {10, "Sum(AMT)"}};
  EXPECT_EQ(read(in_data("OUT")), head(1, headings) + line({{3, "N"}, {10, amount(3000, 11)}}) +
                                      line({{3, "S"}, {10, amount(500, 11)}}) + line({{10, amount(3500, 11)}}) +
                                      line({{2, "Total count"}, {17, padded("3", 6)}}));
  expect_program_relists("LIST REGION SUM OF AMT FROM CUST GROUP BY REGION");
}

// Two levels: the inner level is indented two more; when only it changes,
// only its footing and heading print.
TEST_F(ReportTotals, TheInnerLevelBreaksAlone) {
  write_customers({{"C1", "One", "N", 1000}, {"C2", "Two", "N", 2000}});
  SetLine s;
  s.lines = 60;
  ASSERT_EQ(query("LIST REGION CUSTNO SUM AMT FROM CUST GROUP BY REGION CUSTNO", s), 77) << block();
  const std::string total = dashes(17, 11);
  const auto headings = std::vector<std::pair<int, std::string>>{{3, "REGION"}, {10, "CUSTNO"}, {17, "AMT"}};
  const std::string inner1 = "\n" + line({{4, "CUSTNO : "}, {13, "C1"}}) +
                             line({{3, "N"}, {10, "C1"}, {17, amount(1000, 11)}}) + total +
                             line({{17, amount(1000, 11)}}) + total;
  const std::string inner2 = "\n" + line({{4, "CUSTNO : "}, {13, "C2"}}) +
                             line({{3, "N"}, {10, "C2"}, {17, amount(2000, 11)}}) + total +
                             line({{17, amount(2000, 11)}}) + total;
  const std::string outer = total + line({{17, amount(3000, 11)}}) + total;
  EXPECT_EQ(read(in_data("OUT")), head(1, headings) + "\n" + line({{2, "REGION : "}, {11, "N"}}) + inner1 + inner2 +
                                      outer + total + line({{17, amount(3000, 11)}}) + total);
}

// NEWPAGE starts every group but the first on a page of its own.
TEST_F(ReportTotals, NewpageStartsAPagePerGroup) {
  write_customers(kGroups);
  ASSERT_EQ(query("LIST REGION NAME FROM CUST GROUP BY REGION NEWPAGE"), 77) << block();
  const std::string out = read(in_data("OUT"));
  const std::size_t page2 = out.find('\f');
  ASSERT_NE(page2, std::string::npos) << out;
  EXPECT_EQ(out.find('\f', page2 + 1), std::string::npos) << out;
  EXPECT_NE(out.find("Three", page2), std::string::npos) << out;
  EXPECT_EQ(out.find("Two", page2), std::string::npos) << out;
}

// At most three detail lines per group: the fourth is neither printed nor
// counted nor summed.
TEST_F(ReportTotals, ADetailLimitPerGroupLeavesTheRestOut) {
  write_customers({{"C1", "One", "N", 100}, {"C2", "Two", "N", 200}, {"C3", "Three", "N", 300}, {"C4", "Four", "N", 400},
                   {"C5", "Five", "S", 500}});
  SetLine s;
  s.count_line = 1;
  s.more = "S$(127,128)=CHR$(3,2)";
  ASSERT_EQ(query("LIST REGION NAME SUM AMT FROM CUST GROUP BY REGION", s), 77) << block();
  const std::string out = read(in_data("OUT"));
  EXPECT_EQ(out.find("Four"), std::string::npos) << out;
  EXPECT_NE(out.find(line({{31, amount(600, 11)}})), std::string::npos) << out;
  EXPECT_NE(out.find(line({{2, "Group count"}, {17, padded("3", 6)}})), std::string::npos) << out;
  EXPECT_NE(out.find(line({{2, "Total count"}, {17, padded("4", 6)}})), std::string::npos) << out;
}

// The record and line maxima of the set line end the report with their
// messages.
TEST_F(ReportTotals, TheSetLinesMaximaEndTheReport) {
  write_customers({{"C1", "One", "N", 100}, {"C2", "Two", "N", 200}, {"C3", "Three", "N", 300}});
  setenv("QSQLMSG", "D", 1);
  struct Case {
    const char* limit;
    const char* message;
  } cases[] = {{"S$(67,68)=CHR$(2,2)", "Record limit"}, {"S$(65,66)=CHR$(2,2)", "Line limit"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    SetLine s;
    s.more = c.limit;
    const std::string screen = query_screen("LIST NAME FROM CUST", s);
    EXPECT_NE(screen.find(c.message), std::string::npos) << screen;
    const std::string out = read(in_data("OUT"));
    EXPECT_NE(out.find("Two"), std::string::npos) << out;
    EXPECT_EQ(out.find("Three"), std::string::npos) << out;
  }
  setenv("QSQLMSG", "N", 1);
}

// QSQLSUPPTOT=Y: a group of one record gets no total lines.
TEST_F(ReportTotals, OneRecordGroupsCanGoWithoutTotals) {
  write_customers(kGroups);
  setenv("QSQLSUPPTOT", "y", 1);
  ASSERT_EQ(query("LIST REGION NAME SUM AMT FROM CUST GROUP BY REGION"), 77) << block();
  const std::string out = read(in_data("OUT"));
  EXPECT_NE(out.find(line({{31, amount(3000, 11)}})), std::string::npos) << out;
  // Group S: its detail line, no sub-total; then the end total.
  const std::size_t three = out.find("Three");
  ASSERT_NE(three, std::string::npos);
  EXPECT_EQ(out.substr(out.find('\n', three) + 1), dashes(31, 11) + line({{31, amount(3500, 11)}}) + dashes(31, 11));
}

// DISTINCT prints a value only when it changes, and again on the first
// detail after a group's total.
TEST_F(ReportTotals, DistinctItemsPrintOnlyNewValues) {
  write_customers({{"C1", "One", "N", 100}, {"C2", "Two", "N", 200}, {"C3", "Three", "S", 300}});
  ASSERT_EQ(query("LIST REGION DISTINCT NAME FROM CUST"), 77) << block();
  std::string out = read(in_data("OUT"));
  EXPECT_NE(out.find(line({{3, "N"}, {10, "One"}}) + line({{10, "Two"}}) + line({{3, "S"}, {10, "Three"}})),
            std::string::npos)
      << out;
  write_customers({{"C1", "One", "N", 100}, {"C2", "Two", "N", 100}, {"C3", "Three", "S", 100}});
  ASSERT_EQ(query("LIST REGION NAME AMT DISTINCT FROM CUST GROUP BY REGION"), 77) << block();
  out = read(in_data("OUT"));
  EXPECT_NE(out.find(line({{3, "N"}, {10, "Two"}})), std::string::npos) << out;
  EXPECT_NE(out.find(line({{3, "S"}, {10, "Three"}, {31, amount(100, 9)}})), std::string::npos) << out;
}

}  // namespace
