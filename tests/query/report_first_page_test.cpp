// The first page of a report to a file: the titles, the query restated
// clause by clause and wrapped at the page width less 10, a form feed, then
// the report; none for the screen or for DIF output.
#include "support/query_report.h"

namespace {

using qrt_test::QueryReport;
using qrt_test::SetLine;

class ReportFirstPage : public QueryReport {
 protected:
  void SetUp() override {
    QueryReport::SetUp();
    auto m = qrt_test::report_messages();
    m[831] = "Query";
    ASSERT_TRUE(qrt_test::write_query_messages(in_data("QSQLERM"), m));
    write_customers({{"C1", "First", "N", 105}, {"C2", "Second", "S", 250}, {"C3", "Third", "N", 300}});
  }
};

TEST_F(ReportFirstPage, TheQueryIsRestatedBeforeTheReport) {
  SetLine s;
  s.more = "S$(131,131)=\"Y\"";
  const char* query =
      "LIST REGION NAME SUM AMT PRINT \"Money\" FROM CUST WHERE REGION = \"N\" AND (NAME = \"First\" OR "
      "NAME = \"Third\" OR NAME LIKE \"T*\") GROUP BY REGION";
  ASSERT_EQ(query_screen(query, s).find("Error"), std::string::npos);
  ASSERT_EQ(num("S"), 77) << block();
  const std::string out = read(in_data("OUT"));
  const std::string u = user();
  const std::string expected =
      line({{1, "Usr  : "}, {8, u}, {14, "Rpt of     Customers"}, {52, "When : "}, {59, "01-Jan-70"}}) +
      line({{5, "Query"}, {40, "Body of report"}}) + "\n" +
      // A piece that would pass column 60 starts a new line.
      "          SELECT CUST.REGION CUST.NAME\n"
      "          SUM CUST.AMT PRINT \"Money\"\n"
      "          FROM CUST\n"
      // The conditions as the WHERE text combines them.
      "          WHERE (CUST.REGION = \"N\" AND (CUST.NAME = \"First\"\n"
      "          OR (CUST.NAME = \"Third\" OR CUST.NAME LIKE \"T*\" )\n"
      "          ) )\n"
      "          GROUP BY CUST.REGION\n"
      "          SORT BY CUST.REGION\n"
      "\f";
  ASSERT_GE(out.size(), expected.size());
  EXPECT_EQ(out.substr(0, expected.size()), expected);
  // The report itself follows on the next page, the page number 1.
  const std::string rest = out.substr(expected.size());
  EXPECT_EQ(rest.rfind(line({{1, "Usr  : "}, {8, u}, {14, "Rpt of     Customers"}, {52, "When : "},
                             {59, "01-Jan-70"}}),
                       0),
            0u)
      << rest;
  EXPECT_NE(rest.find("Third"), std::string::npos) << rest;
  EXPECT_EQ(rest.find("Second"), std::string::npos) << rest;
  EXPECT_EQ(rest.find('\f'), std::string::npos) << rest;
  ASSERT_EQ(generate(query, [](unsigned char* s) { s[130] = 'Y'; }), 0) << block_text();
  expect_relists_the_same();
}

// Item options in the SELECT line: a percentage with its base, a width,
// DISTINCT.
TEST_F(ReportFirstPage, SelectedItemsWithTheirOptions) {
  SetLine s;
  s.width = 132;
  s.more = "S$(131,131)=\"Y\"";
  ASSERT_EQ(query("LIST REGION DISTINCT NAME WIDTH 25 PCT QTY % BIG FROM CUST", s), 77) << block();
  const std::string out = read(in_data("OUT"));
  EXPECT_NE(out.find("\n          SELECT CUST.REGION DISTINCT CUST.NAME WIDTH 25 PCT CUST.QTY%CUST.BIG\n"),
            std::string::npos)
      << out;
}

// To the screen, or as DIF lines, there is no first page.
TEST_F(ReportFirstPage, NoneForTheScreenOrDif) {
  for (const bool dif : {false, true}) {
    ASSERT_EQ(generate("LIST NAME FROM CUST",
                       [dif](unsigned char* s) {
                         s[130] = 'Y';
                         if (dif) s[71] = 1;
                         else std::memcpy(s, "TERMINAL            ", 20);
                       }),
              0)
        << block_text();
    EXPECT_EQ(listing(52500, 52599), "") << dif;
    EXPECT_EQ(listing(53000, 53001).find("52500"), std::string::npos) << dif;
  }
}

}  // namespace
