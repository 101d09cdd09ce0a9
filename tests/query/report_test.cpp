// Query reports over the system's own files, run by CALL "SQL" and compared
// with the expected report byte for byte: the page layout of the first
// report at each width, the existing-file modes, and a run from a program.
#include "support/query_report.h"

namespace {

using qrt_test::Customer;
using qrt_test::QueryReport;
using qrt_test::SetLine;

class Report : public QueryReport {};

// 50 customers, amounts 1.05, 2.05, ...
std::vector<Customer> fifty() {
  std::vector<Customer> rows;
  for (int i = 1; i <= 50; ++i)
    rows.push_back({"C" + std::to_string(1000 + i), "Name " + std::to_string(i), i % 2 ? "N" : "S", 100 * i + 5});
  return rows;
}

// The first report at widths 70, 80 and 132: the title lines centred, the
// dashes, a line per record, a form feed before each page after the first.
TEST_F(Report, TheFirstReportAtEachWidth) {
  write_customers(fifty());
  struct Case {
    int width, title, label, date;
  } cases[] = {{70, 14, 52, 59}, {80, 19, 62, 69}, {132, 45, 114, 121}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    SetLine s;
    s.width = c.width;
    ASSERT_EQ(query("LIST NAME AMT FROM CUST", s), 77) << block();
    std::string expected;
    for (int page = 1; page <= 3; ++page) {
      if (page > 1) expected += "\f";
      expected += line({{1, "Usr  : "}, {8, user()}, {c.title, "Rpt of     Customers"}, {c.label, "When : "},
                        {c.date, "01-Jan-70"}});
      expected += line({{c.title, "Body of report"}, {c.label, "Pg   : "}, {c.date, padded(std::to_string(page), 4)}});
      expected += line({{3, "NAME"}, {24, "AMT"}});
      // At most 79 dashes in one part; past 80 columns a second part.
      expected += std::string(static_cast<std::size_t>(c.width > 80 ? c.width - 1 : std::min(c.width, 79)), '-') + "\n";
      for (int i = 20 * (page - 1) + 1; i <= std::min(50, 20 * page); ++i)
        expected += line({{3, "Name " + std::to_string(i)}, {24, amount(100 * i + 5, 9)}});
    }
    EXPECT_EQ(read(in_data("OUT")), expected);
    EXPECT_TRUE(range_empty());
  }
}

// Mode A appends; any other mode finds the file and leaves it as it was.
TEST_F(Report, TheExistingFileModes) {
  write_customers({{"C1", "Only", "N", 100}});
  SetLine s;
  s.mode = 'A';
  ASSERT_EQ(query("LIST NAME FROM CUST", s), 77) << block();
  const std::string once = read(in_data("OUT"));
  ASSERT_EQ(query("LIST NAME FROM CUST", s), 77) << block();
  EXPECT_EQ(read(in_data("OUT")), once + once);
  s.mode = ' ';
  const std::string shown = query_screen("LIST NAME FROM CUST", s);
  EXPECT_NE(shown.find("It exists"), std::string::npos) << shown;
  EXPECT_EQ(read(in_data("OUT")), once + once);
  EXPECT_TRUE(range_empty());
}

// A program calls the query and goes on behind it.
TEST_F(Report, AProgramRunsItsReportAndGoesOn) {
  write_customers({{"C1", "First", "N", 100}, {"C2", "Second", "S", 250}});
  for (const char* l : {"10 DIM S$(257) \\ S$=FILL$(0) \\ S$(1,3)=\"OUT\" \\ S$(114,114)=\"Y\"",
                        "20 S$(61,62)=CHR$(24,2) \\ S$(63,64)=CHR$(70,2) \\ S=77",
                        "30 $CALL E,\"SQL\",1,\"LIST NAME AMT FROM CUST\",S$,S", "40 PRINT \"BACK\";S"})
    ASSERT_EQ(qrt_test::type_at_prompt(l), qrt_test::kLineEnded) << l;
  EXPECT_EQ(typed("RUN"), "BACK 77 \n");
  const std::string out = read(in_data("OUT"));
  EXPECT_NE(out.find(line({{3, "First"}, {24, amount(100, 9)}})), std::string::npos) << out;
  EXPECT_NE(out.find(line({{3, "Second"}, {24, amount(250, 9)}})), std::string::npos) << out;
  EXPECT_TRUE(range_empty());
}

}  // namespace
