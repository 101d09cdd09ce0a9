// What the records and the dictionary hold stays data in the report
// program: quotes, statement separators, colons, bracketed codes and text
// that reads like a statement print byte for byte and run nothing.
#include <unistd.h>

#include "support/query_report.h"

namespace {

using qrt_test::Customer;
using qrt_test::DictBuilder;
using qrt_test::QueryReport;

class ReportData : public QueryReport {};

TEST_F(ReportData, RecordTextsPrintAsTheyAre) {
  const std::vector<std::string> names = {"say \"hi\"", "a\\b \\ STOP", "x:y", "<12>", "$EXECUTE \"touch X\""};
  std::vector<Customer> rows;
  for (std::size_t i = 0; i < names.size(); ++i) rows.push_back({"C" + std::to_string(i), names[i], "N", 100});
  write_customers(rows);
  ASSERT_EQ(query("LIST NAME NOTE FROM CUST"), 77) << block();
  std::string body;
  for (const std::string& n : names) body += line({{3, n}});
  EXPECT_EQ(report_body(), body);
  EXPECT_FALSE(std::filesystem::exists(in_data("X")));
  EXPECT_FALSE(std::filesystem::exists("X"));
  EXPECT_TRUE(range_empty());
}

// A title on the set line and a file description holding a quote, a
// bracket and a separator print as given in the title line.
TEST_F(ReportData, TitlesPrintAsGiven) {
  struct Case {
    const char* description;  // of the record in the dictionary
    const char* set_title;    // S$(21,60), 13 characters once decoded; none when empty
    std::string shown;
  } cases[] = {
      {"Cu\"st <12> \\ :x", "", "Rpt of     Cu\"st <12> \\ :x"},
      {"Customers", "T<34>1<34> <60>7> \\ :y", "T\"1\" <7> \\ :y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    write_dictionary(dictionary("IS", c.description));
    write_customers({{"C1", "One", "N", 100}});
    qrt_test::SetLine s;
    // The whole field is assigned: a shorter text would end the string.
    if (*c.set_title) s.more = std::string("S$(21,60)=\"") + c.set_title + std::string(27, ' ') + "\"";
    ASSERT_EQ(query("LIST NAME FROM CUST", s), 77) << block();
    const std::string out = read(in_data("OUT"));
    EXPECT_EQ(out.substr(0, out.find('\n')).find(c.shown), 13u) << out;
    EXPECT_TRUE(range_empty());
  }
}

}  // namespace
