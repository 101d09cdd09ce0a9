// Computed variables, repeating sets and decimals held in another field in
// the query reports.
#include "files/status_blocks.h"
#include "interp/dataman_sort.h"
#include "support/query_report.h"

namespace {

using qrt_test::Customer;
using qrt_test::QueryReport;
using qrt_test::SetLine;

class ReportValues : public QueryReport {
 protected:
  void SetUp() override {
    QueryReport::SetUp();
    qrt_test::DictBuilder d = dictionary();
    d.vari("PREVAMT", '4', 9, 2, "PREVIOUS AMT");
    d.vari("RUNAMT", '4', 9, 2, "RUNNING_TOTAL AMT");
    d.vari("TWICE", '4', 9, 0, "$1*2");
    d.vari("SUMAMT", '4', 11, 2, "SUM_OF AMT");
    d.vari("DAYNO", '4', 9, 0, "!DATE JOINED8");
    write_dictionary(d);
    Customer a{"C1", "One", "N", 1000, 3}, b{"C2", "Two", "N", 2500, 1}, c{"C3", "Three", "S", 500, 2};
    a.joined8 = 20240301;
    b.joined8 = 19991231;
    c.joined8 = 20000101;
    a.price = 12345, a.decs = 2;
    b.price = 12345, b.decs = 1;
    c.price = 7, c.decs = 0;
    a.sales = {11, 12, 13};
    b.sales = {21, 22, 23};
    c.sales = {31, 32, 33};
    write_customers({a, b, c});
  }
  // The lines of the report after its dashes.
  std::vector<std::string> body() {
    std::istringstream in(read(in_data("OUT")));
    std::vector<std::string> out;
    bool on = false;
    for (std::string l; std::getline(in, l);) {
      if (l.rfind("-----", 0) == 0) {
        on = true;
        continue;
      }
      if (on) out.push_back(l + "\n");
    }
    return out;
  }
};

// PREVIOUS, RUNNING_TOTAL, a variable with an argument, !DATE and a field
// whose decimals another field holds.
TEST_F(ReportValues, ComputedVariablesPrintTheirValues) {
  using Lines = std::vector<std::string>;
  struct Case {
    const char* query;
    Lines lines;
  } cases[] = {
      {"LIST NAME AMT PREVAMT RUNAMT FROM CUST",
       {line({{3, "One"}, {24, amount(1000, 9)}, {34, amount(0, 9)}, {44, amount(1000, 9)}}),
        line({{3, "Two"}, {24, amount(2500, 9)}, {34, amount(1000, 9)}, {44, amount(3500, 9)}}),
        line({{3, "Three"}, {24, amount(500, 9)}, {34, amount(2500, 9)}, {44, amount(4000, 9)}})}},
      {"LIST NAME TWICE(QTY) FROM CUST",
       {line({{3, "One"}, {24, padded("6", 9)}}), line({{3, "Two"}, {24, padded("2", 9)}}),
        line({{3, "Three"}, {24, padded("4", 9)}})}},
      {"LIST NAME DAYNO FROM CUST",
       {line({{3, "One"}, {24, padded(std::to_string(uJDi(124, 3, 1)), 9)}}),
        line({{3, "Two"}, {24, padded(std::to_string(uJDi(99, 12, 31)), 9)}}),
        line({{3, "Three"}, {24, padded(std::to_string(uJDi(100, 1, 1)), 9)}})}},
      {"LIST NAME PRICE FROM CUST",
       {line({{3, "One"}, {24, padded("123.45", 9)}}), line({{3, "Two"}, {24, padded("1234.5", 9)}}),
        line({{3, "Three"}, {24, padded("7", 9)}})}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    ASSERT_EQ(query(c.query), 77) << block();
    EXPECT_EQ(body(), c.lines);
    expect_program_relists(c.query);
  }
}

// SUM_OF makes a totals-only report of the group sums.
TEST_F(ReportValues, SumOfGivesEachGroupsSum) {
  ASSERT_EQ(query("LIST REGION SUMAMT FROM CUST GROUP BY REGION"), 77) << block();
  EXPECT_EQ(body(), (std::vector<std::string>{line({{3, "N"}, {10, amount(3500, 11)}}),
                                              line({{3, "S"}, {10, amount(500, 11)}})}));
}

// A fixed occurrence, one named by a field, and the set loop: one line per
// occurrence.
TEST_F(ReportValues, RepeatingSetsByOccurrence) {
  using Lines = std::vector<std::string>;
  struct Case {
    const char* query;
    Lines lines;
  } cases[] = {
      {"LIST NAME SALES:2 FROM CUST",
       {line({{3, "One"}, {24, padded("12", 5)}}), line({{3, "Two"}, {24, padded("22", 5)}}),
        line({{3, "Three"}, {24, padded("32", 5)}})}},
      {"LIST NAME SALES:QTY FROM CUST",
       {line({{3, "One"}, {24, padded("13", 5)}}), line({{3, "Two"}, {24, padded("21", 5)}}),
        line({{3, "Three"}, {24, padded("32", 5)}})}},
      {"LIST NAME SALES FROM CUST", {}},
  };
  for (Case& c : cases) {
    if (c.lines.empty())
      for (const char* n : {"One", "Two", "Three"})
        for (int k = 1; k <= 3; ++k) {
          const int base = std::string(n) == "One" ? 10 : std::string(n) == "Two" ? 20 : 30;
          c.lines.push_back(line({{3, n}, {24, padded(std::to_string(base + k), 5)}}));
        }
    SCOPED_TRACE(c.query);
    ASSERT_EQ(query(c.query), 77) << block();
    EXPECT_EQ(body(), c.lines);
  }
}

// A field over the low bytes of another is unpacked from its own bytes,
// and the fields behind it from theirs.
TEST_F(ReportValues, AFieldInsideAnotherHasItsOwnBytes) {
  qrt_test::DictBuilder d = dictionary();
  d.field("CUSTF", {.name = "LOW", .type = '2', .length = 5, .position = 30, .storage = 2});
  write_dictionary(d);
  write_customers({{"C1", "One", "N", 1234, 7}});
  ASSERT_EQ(query("LIST AMT LOW QTY FROM CUST"), 77) << block();
  EXPECT_EQ(body(), (std::vector<std::string>{line({{3, amount(1234, 9)}, {13, padded("1234", 5)}, {19, padded("7", 5)}})}));
}

// Sorted through the work file, each record keeps what its values need:
// the field holding a decimal count, the fields a variable worked out after
// the sort is made of, and the item a percentage is a share of.
TEST_F(ReportValues, ValuesAfterTheSortAreThoseOfTheirRecord) {
  dataman_sort_install();
  Customer a{"C1", "One", "N", 1000, 3}, b{"C2", "Two", "N", 2500, 1}, c{"C3", "Three", "S", 500, 2};
  a.price = 12345, a.decs = 2, a.big = 4;
  b.price = 12345, b.decs = 1, b.big = 5;
  c.price = 7, c.decs = 0, c.big = 8;
  write_customers({a, b, c});
  using Lines = std::vector<std::string>;
  struct Case {
    const char* query;
    Lines lines;
  } cases[] = {
      {"LIST NAME PRICE FROM CUST SORT BY NAME",
       {line({{3, "One"}, {24, padded("123.45", 9)}}), line({{3, "Three"}, {24, padded("7", 9)}}),
        line({{3, "Two"}, {24, padded("1234.5", 9)}})}},
      {"LIST NAME AMT PREVAMT RUNAMT FROM CUST SORT BY NAME",
       {line({{3, "One"}, {24, amount(1000, 9)}, {34, amount(0, 9)}, {44, amount(1000, 9)}}),
        line({{3, "Three"}, {24, amount(500, 9)}, {34, amount(1000, 9)}, {44, amount(1500, 9)}}),
        line({{3, "Two"}, {24, amount(2500, 9)}, {34, amount(500, 9)}, {44, amount(4000, 9)}})}},
      {"LIST NAME PCT QTY % BIG FROM CUST SORT BY NAME", {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.query);
    ASSERT_EQ(query(k.query), 77) << block();
    const Lines got = body();
    if (k.lines.empty()) {
      for (const char* share : {"75.00%", "25.00%", "20.00%"}) {
        EXPECT_TRUE(std::any_of(got.begin(), got.end(),
                                [&](const std::string& l) { return l.find(share) != std::string::npos; }))
            << share;
      }
      continue;
    }
    EXPECT_EQ(got, k.lines);
    expect_program_relists(k.query);
  }
}

// The totals of variables worked out after the sort add the values they
// print, not those the read loop saw before they were worked out.
TEST_F(ReportValues, TotalsOfVariablesWorkedOutAfterTheSort) {
  dataman_sort_install();
  ASSERT_EQ(query("LIST NAME SUM PREVAMT SUM RUNAMT FROM CUST SORT BY NAME"), 77) << block();
  const std::vector<std::string> got = body();
  ASSERT_FALSE(got.empty());
  const std::string totals = std::string(23, ' ') + amount(1500, 11) + " " + amount(6500, 11) + "\n";
  EXPECT_NE(std::find(got.begin(), got.end(), totals), got.end()) << ::testing::PrintToString(got);
}


// A summed field whose decimals another field holds: each record's value
// counts in its own scale and the totals print in the largest scale seen,
// also sorted through the work file and in a totals-only report.
TEST_F(ReportValues, SumsOfHeldDecimalsAddInOneScale) {
  dataman_sort_install();
  const std::vector<std::string> grouped = {
      "\n", line({{2, "REGION : "}, {11, "N"}}), line({{3, "N"}, {10, padded("123.45", 11)}}),
      line({{3, "N"}, {10, padded("1234.5", 11)}}), line({{10, std::string(11, '-')}}),
      line({{10, padded("1357.95", 11)}}), line({{10, std::string(11, '-')}}), "\n",
      line({{2, "REGION : "}, {11, "S"}}), line({{3, "S"}, {10, padded("7", 11)}}),
      line({{10, std::string(11, '-')}}), line({{10, padded("7.00", 11)}}), line({{10, std::string(11, '-')}}),
      line({{10, std::string(11, '-')}}), line({{10, padded("1364.95", 11)}}), line({{10, std::string(11, '-')}})};
  for (const char* q : {"LIST REGION SUM PRICE FROM CUST GROUP BY REGION",
                        "LIST REGION SUM PRICE FROM CUST GROUP BY REGION SORT BY REGION"}) {
    SCOPED_TRACE(q);
    ASSERT_EQ(query(q), 77) << block();
    std::string want;
    for (const std::string& l : grouped) want += l == "\n" ? "\n" : l;
    EXPECT_EQ(report_body(), want);
    expect_program_relists(q);
  }
  ASSERT_EQ(query("LIST REGION SUM OF PRICE FROM CUST GROUP BY REGION"), 77) << block();
  const std::string out = report_body();
  for (const char* total : {"1357.95", "7.00", "1364.95"}) EXPECT_NE(out.find(total), std::string::npos) << out;
  // The average of the grand total: 1364.95 over three records.
  ASSERT_EQ(query("LIST NAME AVE PRICE FROM CUST"), 77) << block();
  EXPECT_NE(report_body().find(line({{24, padded("454.98", 9)}})), std::string::npos) << report_body();
}

// Extremes and percentages of a field whose decimals another field holds
// are of its values, not of its stored numbers: MIN and MAX keep one scale
// like the sums and print with it; a percentage counts each value scaled
// by its own decimal count, as the item or as the base. Each total keeps
// its own scale, so one moved to more decimals does not leave another
// behind (the records reach the totals in the order 1, 0, 2 decimals
// sorted by name descending).
TEST_F(ReportValues, ExtremesAndPercentagesOfHeldDecimalsAreOfTheirValues) {
  dataman_sort_install();
  struct Case {
    const char* query;
    std::vector<std::string> lines;  // lines the report holds
  } cases[] = {
      {"LIST REGION MIN PRICE MAX PRICE FROM CUST GROUP BY REGION",
       {"            123.45   1234.50\n", "              7.00      7.00\n", "              7.00   1234.50\n"}},
      {"LIST REGION MIN OF PRICE MAX OF PRICE FROM CUST GROUP BY REGION SORT BY REGION",
       {"  N         123.45    1234.50\n", "  S           7.00       7.00\n", "              7.00    1234.50\n"}},
      {"LIST NAME PCT PRICE % AMT PCT AMT % PRICE FROM CUST",
       {"  One                  1234.50%      8.10%\n", "  Two                  4938.00%      2.03%\n",
        "  Three                 140.00%     71.43%\n", "                       3412.38%      2.93%\n"}},
      {"LIST NAME SUM PRICE AVE PRICE MIN PRICE FROM CUST SORT BY NAME DES",
       {"                           1364.95    454.98      7.00\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    ASSERT_EQ(query(c.query), 77) << block();
    const std::vector<std::string> got = body();
    for (const std::string& l : c.lines)
      EXPECT_NE(std::find(got.begin(), got.end(), l), got.end()) << l << ::testing::PrintToString(got);
    expect_program_relists(c.query);
  }
}

// A WHERE whose right side is a string variable compares strings: the
// variable's name takes its "$".
TEST_F(ReportValues, AStringVariableOnTheRightOfAWhere) {
  qrt_test::DictBuilder d = dictionary();
  d.vari("NAMECOPY", 'A', 20, 0, "NAME");
  write_dictionary(d);
  struct Case {
    const char* query;
    std::vector<std::string> lines;
  } cases[] = {
      {"LIST NAME FROM CUST WHERE NAME = NAMECOPY", {line({{3, "One"}}), line({{3, "Two"}}), line({{3, "Three"}})}},
      {"LIST NAME FROM CUST WHERE NAME <> NAMECOPY", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    ASSERT_EQ(query(c.query), 77) << block();
    EXPECT_EQ(body(), c.lines);
    expect_program_relists(c.query);
  }
}

}  // namespace
