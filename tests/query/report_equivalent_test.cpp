// Equivalent files (a second file of the same layout, read when the first
// is exhausted) and equivalent records (record types of one file, each
// printing its own segment of the select list between BREAK marks).
#include "support/query_report.h"

namespace {

using qrt_test::Customer;
using qrt_test::DictBuilder;
using qrt_test::QueryReport;

class ReportEquivalent : public QueryReport {};

TEST_F(ReportEquivalent, TheSecondFileFollowsTheFirst) {
  DictBuilder d = dictionary();
  customer_file(d, "OLDF", "IS", "OLDNUM", "OLDREG");
  d.recn("OLD", "OLDF", "Old customers");
  d.conn("CUST", "OLD", "CUSTOLD", 1, 3, {});
  write_dictionary(d);
  write_customers({{"C2", "Two", "N", 200}, {"C1", "One", "S", 100}});
  write_customers({{"C9", "Nine", "N", 900}, {"C3", "Three", "N", 300}}, {}, "OLDF", "OLDNUM", "OLDREG");
  ASSERT_EQ(query("LIST NAME AMT FROM CUST, OLD"), 77) << block();
  std::string expected;
  for (auto [name, amt] : std::vector<std::pair<std::string, int64_t>>{{"One", 100}, {"Two", 200}, {"Three", 300},
                                                                       {"Nine", 900}})
    expected += line({{3, name}, {24, amount(amt, 9)}});
  EXPECT_EQ(report_body(), expected);
  EXPECT_TRUE(range_empty());
  expect_program_relists("LIST NAME AMT FROM CUST, OLD");
}

// A record of no type of the group is left out; the type conditions are
// copied as written, so their literals hold the field's whole width.
TEST_F(ReportEquivalent, EachRecordTypePrintsItsSegment) {
  DictBuilder d;
  customer_file(d, "CUSTF", "IS", "BYNUM", "BYREGION", 'N');
  d.recn("HEAD", "CUSTF", "Heads", "REGION=\"H \"");
  d.recn("ITEM", "CUSTF", "Items", "REGION=\"I \"");
  d.conn("HEAD", "ITEM", "HEADITEM", 1, 3, {});
  write_dictionary(d);
  write_customers({{"C1", "First head", "H", 100}, {"C2", "An item", "I", 250}, {"C3", "Second head", "H", 300},
                   {"C4", "Other", "X", 400}});
  ASSERT_EQ(query("LIST NAME BREAK AMT FROM HEAD, ITEM"), 77) << block();
  EXPECT_EQ(report_body(), line({{3, "First head"}}) + line({{3, amount(250, 9)}}) + line({{3, "Second head"}}));
  EXPECT_TRUE(range_empty());
  expect_program_relists("LIST NAME BREAK AMT FROM HEAD, ITEM");
}

}  // namespace
