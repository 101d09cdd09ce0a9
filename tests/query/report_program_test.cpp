// The report program itself: its fixed subroutines are the table's lines
// (the same listing as the table's lines entered into an empty program),
// the one-file driver's loop, the index start key and end test from WHERE,
// the listing entering again to the same code, and a refused record-type
// condition.
#include <cstdlib>

#include "base/base_state.h"
#include "query/report_init.h"

#include "support/query_report.h"

namespace {

using qrt_test::Customer;
using qrt_test::QueryReport;

class ReportProgram : public QueryReport {
 protected:
  // The table's lines with the messages of the tests' message file.
  static std::vector<std::string> table_lines() { return qrt_test::fixed_table_lines(qrt_test::report_messages()); }
};

struct Range {
  int first, last;
};
const Range kAlways[] = {{58000, 58016}, {58100, 58111}, {58119, 58149}, {58300, 58328},
                         {58700, 58754}, {59000, 59013}, {59990, 59993}};

// The program as it runs, listed at a break point on its first line (the
// developer trace mode keeps break points for the generated run; without
// it the run does not stop).
TEST_F(ReportProgram, TheFixedSubroutinesAreTheTablesLines) {
  write_customers({{"C1", "One", "N", 100}});
  ASSERT_EQ(qrt_test::type_at_prompt("51000 REM"), qrt_test::kLineEnded);
  ASSERT_EQ(qrt_test::type_at_prompt("$BREAK 51000"), qrt_test::kLineEnded);
  setenv("BBUNIDEV", "BBPA", 1);
  const std::string stopped = query_screen("LIST NAME AMT FROM CUST");
  unsetenv("BBUNIDEV");
  ASSERT_NE(stopped.find("Break Point at 51000"), std::string::npos) << stopped;
  const std::string generated = listing(58000, 59993);
  // Going on from the line it stopped at, the report ends through QSQLEND.
  ASSERT_EQ(qrt_test::type_at_prompt("$BREAK 0"), qrt_test::kLineEnded);
  typed("GOTO 51000");
  EXPECT_EQ(num("S"), 77);
  EXPECT_NE(report_body().find("One"), std::string::npos);
  EXPECT_TRUE(range_empty());
  ASSERT_EQ(qrt_test::type_at_prompt("51000 REM"), qrt_test::kLineEnded);
  ASSERT_EQ(qrt_test::type_at_prompt("$BREAK 51000"), qrt_test::kLineEnded);
  EXPECT_EQ(query("LIST NAME AMT FROM CUST"), 77) << block();
  EXPECT_TRUE(range_empty());
  ASSERT_EQ(qrt_test::type_at_prompt("$BREAK 0"), qrt_test::kLineEnded);
  // The table's lines of those groups in an empty program.
  uERASEall();
  for (const std::string& l : table_lines()) {
    const int n = std::atoi(l.c_str());
    // A file report with messages off shows no pager at its end.
    if (n == 59008) continue;
    for (const Range& r : kAlways)
      if (n >= r.first && n <= r.last) {
        ASSERT_EQ(qrt_test::type_at_prompt(l), qrt_test::kLineEnded) << l;
      }
  }
  const std::string table = listing(58000, 59993);
  for (const Range& r : kAlways) EXPECT_EQ(lines_of(generated, r.first, r.last), lines_of(table, r.first, r.last));
  EXPECT_EQ(lines_of(generated, 59008, 59008), "");
  // Without parameters, none of their groups.
  EXPECT_EQ(lines_of(generated, 58150, 58197), "");
  EXPECT_EQ(lines_of(generated, 58270, 58284), "");
}

TEST_F(ReportProgram, TheOneFileDriversLoop) {
  write_customers({{"C1", "One", "N", 100}});
  ASSERT_EQ(generate("LIST NAME AMT FROM CUST"), 0) << block_text();
  const std::string driver = listing(51000, 51999);
  // The first read, the report step, the next read and the way back.
  const std::size_t first = driver.find("LET KQL0=1 \\ KQERR=0");
  const std::size_t step = driver.find("GOSUB 53200");
  const std::size_t next = driver.find("LET KQL0=2 \\ KQERR=0");
  ASSERT_NE(first, std::string::npos) << driver;
  ASSERT_NE(step, std::string::npos) << driver;
  ASSERT_NE(next, std::string::npos) << driver;
  EXPECT_LT(first, step);
  EXPECT_LT(step, next);
  const std::size_t end_test = driver.find("IF KQERR THEN GOTO ");
  ASSERT_NE(end_test, std::string::npos) << driver;
  // The test stands right after the first read, the loop comes back to it.
  const std::string at = driver.substr(driver.rfind('\n', end_test) + 1, 5);
  EXPECT_NE(driver.find("GOTO " + at, next), std::string::npos) << driver;
  EXPECT_LT(first, end_test);
  EXPECT_LT(end_test, step);
}

TEST_F(ReportProgram, AnEqualityOnTheIndexStartsTheKeyAndEndsTheLoop) {
  write_customers({{"C1", "One", "N", 100}});
  ASSERT_EQ(generate("LIST NAME FROM CUST WHERE CUSTNO=\"C1\""), 0) << block_text();
  std::string driver = listing(51000, 51999);
  // CUSTNO is the second field the query names.
  EXPECT_NE(driver.find("LET KQ_A001$=\"C1    \""), std::string::npos) << driver;
  EXPECT_NE(driver.find("IF KQ_A001$[1,6]<>\"C1    \" THEN LET KQERR=2"), std::string::npos) << driver;
  ASSERT_EQ(generate("LIST NAME FROM CUST WHERE CUSTNO=\"C1\" OR CUSTNO=\"C2\""), 0) << block_text();
  driver = listing(51000, 51999);
  EXPECT_EQ(driver.find("LET KQ_A001$=\"C1    \""), std::string::npos) << driver;
  EXPECT_EQ(driver.find("THEN LET KQERR=2"), std::string::npos) << driver;
}

// A query with parameters has the table's LIKE, function-key and date
// groups; with relational files also the server's LIKE and quote groups.
TEST_F(ReportProgram, AParameterQueryHasTheTablesParameterGroups) {
  write_customers({{"C1", "One", "N", 100}});
  const Range groups[] = {{58150, 58161}, {58190, 58197}, {58270, 58284}};
  const Range relational[] = {{58162, 58167}, {58168, 58174}};
  auto table = [&](auto&& ranges) {
    uERASEall();
    for (const std::string& l : table_lines()) {
      const int n = std::atoi(l.c_str());
      for (const Range& r : ranges)
        if (n >= r.first && n <= r.last) {
          EXPECT_EQ(qrt_test::type_at_prompt(l), qrt_test::kLineEnded) << l;
        }
    }
    return listing(58000, 59993);
  };
  ASSERT_EQ(generate("LIST NAME FROM CUST WHERE NAME LIKE ? AND AMT > ?"), 0) << block_text();
  const std::string generated = listing(58000, 59993);
  const std::string own = table(groups);
  for (const Range& r : groups) EXPECT_EQ(lines_of(generated, r.first, r.last), lines_of(own, r.first, r.last));
  EXPECT_EQ(lines_of(generated, 58162, 58174), "");
  // Every file relational: the fixed lines of the server's forms.
  ASSERT_EQ(parse("LIST NAME FROM CUST WHERE NAME LIKE ? AND AMT > ?"), 0) << block_text();
  query_state().all_relational = true;
  try {
    qSQLclear_range();
    qSQLstd();
  } catch (const QueryFailure& f) {
    FAIL() << f.number << " " << block_text();
  }
  qSQLclosedict();
  const std::string server = listing(58000, 59993);
  const std::string lines = table(relational);
  for (const Range& r : relational) EXPECT_EQ(lines_of(server, r.first, r.last), lines_of(lines, r.first, r.last));
  // A quote doubled for the server.
  ASSERT_EQ(qrt_test::type_at_prompt("DIM KQLSS$(20),KQL2$(40) \\ KQLSS$=\"O'Brien\" \\ GOSUB 58168"),
            qrt_test::kLineEnded);
  EXPECT_EQ(str("KQL2$"), "O''Brien");
}

// A record-type condition that is no statement: its line is refused, the
// status names it, and nothing is left in the range.
TEST_F(ReportProgram, ARefusedRecordTypeConditionEndsTheQuery) {
  qrt_test::DictBuilder d = dictionary();
  d.file("MIXF", "IS", kRecord, 'N', ' ', "", ' ', kRecord);
  d.recn("MIX", "MIXF", "Mixed", "NAME=");
  d.field("MIXF", {.name = "NAME", .type = 'A', .length = 20, .position = 6});
  d.indf("MIXF", 1, "BYMIX", {"NAME"});
  write_dictionary(d);
  ASSERT_TRUE(qrt_test::write_file(in_data("MIXF"), std::string(kRecord, '\0')));
  ASSERT_TRUE(qrt_test::write_key_file(in_data("BYMIX"), 20, {}));
  const int status = query("LIST NAME FROM MIX");
  const std::string b = str("S$");
  EXPECT_GT(status, 51000);
  EXPECT_LT(status, 52000);
  EXPECT_EQ(b[234], 2);
  EXPECT_EQ(b[235], 29);
  EXPECT_NE(b.substr(236, 20).find("NOT("), std::string::npos) << b.substr(236, 20);
  EXPECT_TRUE(range_empty());
}

}  // namespace

namespace {

// Every report program lists and enters again to the same listing and code.
TEST_F(ReportProgram, ListingsEnterAgainToTheSameCode) {
  write_customers({{"C1", "One", "N", 100}});
  const char* const queries[] = {
      "LIST NAME AMT FROM CUST",
      "LIST NAME FROM CUST WHERE CUSTNO=\"C1\"",
      // Parameters of each kind (text, LIKE, decimals, a date, a number),
      // and with a sort.
      "LIST NAME FROM CUST WHERE NAME = ? AND NAME LIKE ? AND AMT > ? AND JOINED8 < ? AND QTY <> ?",
      "LIST NAME AMT FROM CUST WHERE NAME >= ? SORT BY AMT DES",
      "LIST NAME FROM CUST WHERE (AMT<10 OR QTY>10) AND REGION=\"N\"",
      "LIST NAME FROM CUST WHERE NAME(1,2)=\"Ap\" OR NAME LIKE \"A*\" OR JOINED>1/1/00",
      "LIST REGION CUSTNO SUM AMT AVE QTY FROM CUST GROUP BY REGION CUSTNO",
      "LIST REGION NAME MIN AMT MAX BIG FROM CUST GROUP BY REGION NEWPAGE",
      "LIST REGION NAME AMT DISTINCT FROM CUST GROUP BY REGION",
  };
  for (const char* q : queries) {
    SCOPED_TRACE(q);
    ASSERT_EQ(generate(q), 0) << block_text();
    expect_relists_the_same();
  }
  // A report 132 wide, its dashes in two parts.
  ASSERT_EQ(generate("LIST NAME AMT FROM CUST", [](unsigned char* s) { s[62] = 0, s[63] = 132; }), 0) << block_text();
  EXPECT_NE(listing(53000, 53099).find("'" + std::string(52, '-') + "'"), std::string::npos) << listing(53000, 53099);
  expect_relists_the_same();
  // The date window's lines, and the download lines of a job with the
  // graphical client.
  setenv("BBDATEWINDOW", "1950", 1);
  ASSERT_EQ(generate("LIST NAME FROM CUST WHERE JOINED8 = ?"), 0) << block_text();
  unsetenv("BBDATEWINDOW");
  EXPECT_NE(listing(58275, 58275).find("THEN IF KQL4>=50 THEN LET KQL4=KQL4+1900 ELSE LET KQL4=KQL4+2000"),
            std::string::npos)
      << listing(58275, 58275);
  expect_relists_the_same();
  const unsigned char gui = uGUI;
  uGUI = 1;
  const int n = generate("LIST NAME FROM CUST", [](unsigned char* s) {
    s[71] = 1;
    s[72] = 9;
    s[114] = 'E';
  });
  uGUI = gui;
  ASSERT_EQ(n, 0) << block_text();
  EXPECT_NE(listing(51000, 51999).find("FILETRANSFER"), std::string::npos) << listing(51000, 51999);
  expect_relists_the_same();
}

}  // namespace

