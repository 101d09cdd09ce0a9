// WHERE in the query reports: a table of queries whose reports hold exactly
// the matching records.
#include <cstdlib>

#include "support/query_report.h"

namespace {

using qrt_test::Customer;
using qrt_test::QueryReport;
using qrt_test::SetLine;

// Each customer is built so that one record tells close conditions apart: Cherry and apricot share
// the amount 2500 but not the region, and only apricot starts with a small letter. The records are
// written once in SetUp and the queries only read them.
class ReportWhere : public QueryReport {
 protected:
  // The names a "LIST NAME ..." report printed, in order.
  std::vector<std::string> names() {
    const std::string out = read(in_data("OUT"));
    std::vector<std::string> found;
    std::istringstream in(out);
    bool body = false;
    for (std::string l; std::getline(in, l);) {
      // Rows count only from the first dashed line on, which keeps the headings out of the names;
      // a later dashed line is skipped as well.
      if (l.rfind("-----", 0) == 0) {
        body = true;
        continue;
      }
      // The length check also keeps substr(2, 20) within the line, so blank lines yield no name.
      if (!body || l.size() < 3) continue;
      std::string n = l.substr(2, 20);
      while (!n.empty() && n.back() == ' ') n.pop_back();
      found.push_back(n);
    }
    return found;
  }
  void SetUp() override {
    QueryReport::SetUp();
    write_customers({
        {"C1", "Apple", "N", 1000, 5, 991231, "alpha"},
        {"C2", "apricot", "S", 2500, 0, 100101, "alpine"},
        {"C3", "Banana", "N", 500, 12, 20101, "beta"},
        {"C4", "Cherry", "E", 2500, 7, 951130, "gamma"},
        {"C5", "Ab", "W", 0, 3, 0, "al"},
    });
  }
};

// Amounts are stored in hundredths, so AMT=25 finds 2500. AND binds tighter than OR: in AMT=25 OR
// AMT=5 AND REGION="N" Cherry stays although its region is E. QTY=AMT/2 holds for Apple alone,
// 10/2=5.
TEST_F(ReportWhere, EachConditionSelectsItsRecords) {
  using Names = std::vector<std::string>;
  struct Case {
    const char* where;
    Names names;
    const char* window = "";
    int byte128 = 0;
  } cases[] = {
      {"AMT=25", {"apricot", "Cherry"}},
      {"AMT>10 AND QTY<7", {"apricot"}},
      {"AMT<10 OR QTY>10", {"Banana", "Ab"}},
      {"(AMT<10 OR QTY>10) AND REGION=\"N\"", {"Banana"}},
      {"AMT=25 OR AMT=5 AND REGION=\"N\"", {"apricot", "Banana", "Cherry"}},
      {"REGION=\"N\"", {"Apple", "Banana"}},
      {"NAME=\"Ab\"", {"Ab"}},
      {"NAME<>\"Ab\"", {"Apple", "apricot", "Banana", "Cherry"}},
      {"NAME(1,2)=\"Ap\"", {"Apple"}},
      {"NOTE=\"al\"", {"Apple", "apricot", "Ab"}},
      {"NAME LIKE \"A*\"", {"Apple", "Ab"}},
      {"NAME=\"APPLE\"", {}},
      {"NAME=\"APPLE\"", {"Apple"}, "", 'N'},
      {"NAME LIKE \"AP*\"", {"Apple", "apricot"}, "", 'N'},
      {"QTY=AMT/2", {"Apple"}},
      // Without a window years are two digits: 00 is the smallest.
      {"JOINED>1/1/00", {"Apple", "apricot", "Banana", "Cherry"}},
      {"JOINED>1/1/00", {"apricot", "Banana"}, "1950"},
      {"JOINED=31/12/99", {"Apple"}, "1950"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    if (*c.window) setenv("BBDATEWINDOW", c.window, 1);
    SetLine s;
    // Position 129 of S$ counts from one, hence byte128. With "N" there, "APPLE" finds Apple;
    // without it the same condition finds nothing.
    if (c.byte128) s.more = "S$(129,129)=\"N\"";
    ASSERT_EQ(query(std::string("LIST NAME FROM CUST WHERE ") + c.where, s), 77) << block();
    unsetenv("BBDATEWINDOW");
    EXPECT_EQ(names(), c.names);
  }
}

}  // namespace
