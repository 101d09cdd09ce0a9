// Parameters of a query typed at run time on the job's terminal: the window
// of prompts, the checks of each value, F10 stepping back, the date window
// completing two-digit years, values that are only data, the report of the
// matching rows, and its first page restating the query with the values.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "support/prompt_job.h"
#include "support/query_data.h"
#include "support/query_dictionary.h"
#include "support/scratch_files.h"

namespace {

using qrt_test::DictBuilder;
using qrt_test::PromptJob;
using qrt_test::PtySession;
using qrt_test::SessionEnv;

constexpr int kRecord = 64;
const char* const kF10 = "\x1ez";

struct Row {
  std::string name;
  int64_t amount;  // hundredths
  int64_t joined;  // YYYYMMDD
};

// The customers' file of the tests: a name, an amount and a joining date
// with descriptions of their own, and the report texts.
void lay_out(const std::filesystem::path& dir, const std::vector<Row>& rows) {
  DictBuilder d;
  d.file("CUSTF", "IS", kRecord, ' ', ' ', "", ' ', kRecord);
  d.recn("CUST", "CUSTF", "Customers");
  d.field("CUSTF", {.name = "NAME", .type = 'A', .length = 10, .position = 0, .description = "Name of the customer"});
  d.field("CUSTF", {.name = "AMT", .type = '4', .length = 9, .decimals = 2, .position = 10, .storage = 4,
                    .description = "Amount owed"});
  d.field("CUSTF", {.name = "JOINED8", .type = 'E', .length = 10, .position = 14, .storage = 4,
                    .description = "Joining date"});
  d.field("CUSTF", {.name = "NOTE", .type = 'A', .length = 40, .position = 18,
                    .description = "A note of thirty-seven characters lon"});
  d.field("CUSTF", {.name = "JDAY", .type = 'J', .length = 8, .position = 58, .storage = 2,
                    .description = "Day of the visit"});
  d.field("CUSTF", {.name = "JDAY10", .type = 'J', .length = 10, .position = 60, .storage = 2,
                    .description = "Day of the call"});
  d.indf("CUSTF", 1, "BYNAME", {"NAME"});
  d.vari("LIMIT", '4', 9, 2, "?", "Lowest amount");
  ASSERT_TRUE(d.write(dir.string()));
  ASSERT_TRUE(qrt_test::write_query_messages(
      (dir / "QSQLERM").string(),
      {{62, "PARAMS"}, {327, "Usr"}, {328, "When"}, {329, "Pg"}, {330, "Rpt of"}, {337, "Body"}, {343, "Next page?"},
       {345, "Press a key"}, {356, "Nothing selected"}, {413, "Stopped in"}, {416, "the query"}, {417, "the driver"},
       {418, "the lines"}, {419, "the file handling"}, {430, "JanFebMarAprMayJunJulAugSepOctNovDec"},
       {517, "Sum of"}, {831, "Query"}}));
  std::string bytes(kRecord, '\0');
  std::vector<std::pair<std::string, int64_t>> keys;
  for (const Row& r : rows) {
    keys.emplace_back(DictBuilder::pad(r.name, 10), static_cast<int64_t>(bytes.size()));
    bytes += qrt_test::RecordBytes(kRecord).text(0, r.name, 10).number(10, r.amount, 4).number(14, r.joined, 4).str();
  }
  ASSERT_TRUE(qrt_test::write_file((dir / "CUSTF").string(), bytes));
  ASSERT_TRUE(qrt_test::write_key_file((dir / "BYNAME").string(), 10, keys));
}

const std::vector<Row> kRows = {{"Ann", 10000, 19491231}, {"A\"B\\C:D", 500, 19500101}, {"Bob", 25000, 20490101},
                                {"Cid", 30000, 20500101}};

// The CALL of a query whose report goes to OUT.
std::string to_file(const std::string& query, const std::string& more = "") {
  std::string literal;
  for (char c : query) literal += c == '"' ? std::string("<34>") : std::string(1, c);
  return "DIM S$(257) \\ S$=FILL$(0) \\ S$(1,3)=\"OUT\" \\ S$(114,114)=\"Y\" \\ S$(61,62)=CHR$(24,2) "
         "\\ S$(63,64)=CHR$(70,2)" +
         more + " \\ S=77 \\ $CALL E,\"SQL\",1,\"" + literal + "\",S$,S";
}

const char* const kThree = "LIST NAME FROM CUST WHERE NAME >= ? AND AMT > ? AND JOINED8 < ?";

class QueryParamsSession : public ::testing::Test {
 protected:
  void start(SessionEnv env = {}) {
    env.insert(env.end(), {{"QSQLMSG", "N"}, {"QSQLQA", "Y"}, {"BBREDIM", "Y"}});
    job_ = std::make_unique<PromptJob>(PromptOptions(env));
    ASSERT_TRUE(job_->ok()) << job_->raw();
    lay_out(job_->dir(), kRows);
    ASSERT_EQ(job_->type("10 REM"), "");
  }
  static qrt_test::PromptOptions PromptOptions(SessionEnv env) {
    qrt_test::SessionOptions o;
    o.env = std::move(env);
    o.windows = true;
    return qrt_test::PromptOptions(std::move(o));
  }
  PtySession& s() { return job_->session(); }
  // Waits until row r of the screen, from column c, begins with text.
  bool shows(int r, int c, const std::string& text) {
    return s().wait_until([&] {
      const std::string row = s().screen().row(r);
      return row.size() >= static_cast<std::size_t>(c) && row.compare(static_cast<std::size_t>(c), text.size(), text) == 0;
    });
  }
  // Waits for the input behind the prompt of description.
  bool at_prompt(const std::string& description) {
    return s().wait_until([&] {
      const qrt_test::ScreenModel m = s().screen();
      return m.row(m.cursor_row()).find(description) != std::string::npos;
    }) || (ADD_FAILURE() << "cursor at " << s().screen().cursor_row() << "," << s().screen().cursor_col(), false);
  }
  // Types a value and Return at a prompt.
  void answer(const std::string& value) { s().type(value + "\r"); }
  std::string out() { return qrt_test::read_file(job_->dir() / "OUT"); }
  // Once the query has ended: the prompt reads lines again, the status
  // and the generated range as the query left them.
  void expect_ended(const std::string& status) {
    // The window is gone and the prompt waits for a line.
    ASSERT_TRUE(s().wait_until([&] {
      const qrt_test::ScreenModel m = s().screen();
      return m.text().find("PARAMS") == std::string::npos && m.row(m.cursor_row()) == "*" && m.cursor_col() == 2;
    })) << s().screen().text();
    const std::size_t at = s().folded().size();
    s().type_line("PRINT \"AFTER\";S");
    ASSERT_TRUE(s().wait_for("AFTER " + status)) << s().folded().substr(at);
    ASSERT_TRUE(s().wait_prompt()) << s().folded().substr(at);
    EXPECT_EQ(job_->type("LIST 50000,59999"), "");
  }
  std::unique_ptr<PromptJob> job_;
};

// Three parameters, the longest description 20 and display length 10: a
// window 41 wide at column 19, row 8, 7 high; each prompt on its row with
// its comparison, the input behind it. A number that is none rings and
// asks again; the report holds the rows the values select.
TEST_F(QueryParamsSession, ThreePromptsInTheirWindow) {
  start();
  s().type_line(to_file("LIST NAME FROM CUST WHERE NAME >= ? AND AMT > ? AND JOINED8 < ?"));
  ASSERT_TRUE(s().wait_for("Joining date")) << s().screen().text();
  ASSERT_TRUE(s().wait_until([&] { return s().screen().cursor_row() == 10 && s().screen().cursor_col() == 48; }))
      << s().screen().text();
  const qrt_test::ScreenModel m = s().screen();
  EXPECT_EQ(m.row(8).substr(19, 41).front(), '+') << m.text();
  EXPECT_EQ(m.row(8).substr(19, 41).back(), '+') << m.text();
  EXPECT_EQ(m.row(14).substr(19, 41).front(), '+') << m.text();
  EXPECT_EQ(m.row(14).substr(19, 41).back(), '+') << m.text();
  EXPECT_EQ(m.row(10).substr(19), "| Name of the customer   >= :           |");
  EXPECT_EQ(m.row(11).substr(19), "| Amount owed            >  :           |");
  EXPECT_EQ(m.row(12).substr(19), "| Joining date           <  :           |");
  answer("B");
  ASSERT_TRUE(s().wait_until([&] { return s().screen().cursor_row() == 11 && s().screen().cursor_col() == 48; }))
      << s().screen().text();
  const std::size_t at = s().raw().size();
  answer("abc");
  ASSERT_TRUE(s().wait_until([&] { return s().raw().find('\a', at) != std::string::npos; })) << s().raw().substr(at);
  ASSERT_TRUE(s().wait_until([&] { return s().screen().cursor_row() == 11 && s().screen().cursor_col() == 48; }))
      << s().screen().text();
  answer("260");
  ASSERT_TRUE(s().wait_until([&] { return s().screen().cursor_row() == 12; })) << s().screen().text();
  answer("1/1/2051");
  ASSERT_TRUE(s().wait_prompt()) << s().screen().text();
  const std::string report = out();
  EXPECT_NE(report.find("  Cid\n"), std::string::npos) << report;
  EXPECT_EQ(report.find("Bob"), std::string::npos) << report;
  EXPECT_EQ(report.find("Ann"), std::string::npos) << report;
}

// A title longer than the prompts widens the window, which is never wider
// than 79; F10 at the first parameter leaves the query with no report.
TEST_F(QueryParamsSession, ALongTitleWidensTheWindowAndF10LeavesTheQuery) {
  start();
  const struct {
    const char* query;
    std::string title;
    int width, left;
  } cases[] = {{"LIST NAME FROM CUST WHERE NAME >= ? AND AMT > ? AND JOINED8 < ?", "", 41, 19},
               {"LIST NAME FROM CUST WHERE NAME >= ? AND AMT > ? AND JOINED8 < ?", std::string(40, 'T'), 44, 17},
               {"LIST NAME FROM CUST WHERE NOTE = ?", "", 79, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    s().type_line(to_file(c.query, c.title.empty() ? std::string() : " \\ S$(21,60)=\"" + c.title + "\""));
    const int top = c.width == 79 ? 9 : 8;
    ASSERT_TRUE(s().wait_until([&] {
      const std::string row = s().screen().row(top);
      const std::size_t right = static_cast<std::size_t>(c.left + c.width - 1);
      return row.size() > right && row[static_cast<std::size_t>(c.left)] == '+' && row[right] == '+' &&
             (c.title.empty() || row.find(c.title) != std::string::npos);
    })) << s().screen().text();
    ASSERT_TRUE(at_prompt(c.width == 79 ? "A note" : "Name of")) << s().screen().text();
    s().type(kF10);
    expect_ended("77");
    EXPECT_FALSE(std::filesystem::exists(job_->dir() / "OUT"));
  }
}

// F10 on the second parameter goes back to the first, whose text is still
// there; F10 there ends the query.
TEST_F(QueryParamsSession, F10StepsBackOneParameter) {
  start();
  s().type_line(to_file("LIST NAME FROM CUST WHERE NAME >= ? AND AMT > ?"));
  ASSERT_TRUE(at_prompt("Name of the customer")) << s().screen().text();
  answer("B");
  ASSERT_TRUE(at_prompt("Amount owed")) << s().screen().text();
  s().type(kF10);
  ASSERT_TRUE(at_prompt("Name of the customer")) << s().screen().text();
  s().type(kF10);
  expect_ended("77");
  EXPECT_FALSE(std::filesystem::exists(job_->dir() / "OUT"));
}

// With the date window 1950 a typed year 49 is 2049 and 50 is 1950; a
// value holding quotes, a backslash or a colon is only data; a variable
// whose expression is "?" is asked for like a parameter.
TEST_F(QueryParamsSession, TheDateWindowAndValuesThatAreData) {
  start({{"BBDATEWINDOW", "1950"}});
  const struct {
    const char* query;
    const char* prompt;
    const char* typed;
    const char* row;
  } cases[] = {{"LIST NAME FROM CUST WHERE JOINED8 = ?", "Joining", "1/1/49", "  Bob\n"},
               {"LIST NAME FROM CUST WHERE JOINED8 = ?", "Joining", "1/1/50", "  A\"B\\C:D\n"},
               {"LIST NAME FROM CUST WHERE NAME = ?", "Name of", "A\"B\\C:D", "  A\"B\\C:D\n"},
               // A variable whose value is asked for.
               {"LIST NAME FROM CUST WHERE AMT > LIMIT", "Lowest amount", "260", "  Cid\n"},
               // Sorted through the work file.
               {"LIST NAME FROM CUST WHERE NAME >= ? SORT BY AMT DES", "Name of", "B", "  Cid\n  Bob\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    std::filesystem::remove(job_->dir() / "OUT");
    s().type_line(to_file(c.query));
    ASSERT_TRUE(at_prompt(c.prompt)) << s().screen().text();
    answer(c.typed);
    ASSERT_TRUE(s().wait_prompt()) << s().screen().text();
    const std::string report = out();
    const std::size_t dashes = report.find(std::string(70, '-') + "\n");
    ASSERT_NE(dashes, std::string::npos) << report;
    EXPECT_EQ(report.substr(dashes + 71), c.row);
  }
}

// The first page of a report to a file shows the values typed, a LIKE
// pattern as typed, a number with its decimals, a date day first.
TEST_F(QueryParamsSession, TheFirstPageShowsTheTypedValues) {
  start();
  s().type_line(to_file("LIST NAME SUM AMT FROM CUST WHERE NAME LIKE ? AND AMT > ? OR JOINED8 < ?",
                        " \\ S$(131,131)=\"Y\""));
  ASSERT_TRUE(at_prompt("Name of the customer")) << s().screen().text();
  answer("B*");
  ASSERT_TRUE(at_prompt("Amount owed")) << s().screen().text();
  answer("5");
  ASSERT_TRUE(at_prompt("Joining date")) << s().screen().text();
  answer("1/2/1949");
  ASSERT_TRUE(s().wait_prompt()) << s().screen().text();
  const std::string report = out();
  ASSERT_NE(report.find('\n'), std::string::npos) << report;
  // Behind the title line (user, title, date).
  const std::string page = report.substr(report.find('\n') + 1);
  const std::string expected =
      "    Query                              Body\n"
      "\n"
      "          SELECT CUST.NAME SUM CUST.AMT\n"
      "          FROM CUST\n"
      "          WHERE ((CUST.NAME LIKE \"B*\" AND\n"
      "          CUST.AMT >      5.00 ) OR CUST.JOINED8 <\n"
      "          01/02/1949 )\n"
      "\f";
  EXPECT_EQ(page.substr(0, expected.size()), expected);
  EXPECT_NE(page.find("  Bob  ", expected.size()), std::string::npos) << page;
  EXPECT_EQ(page.find("Cid"), std::string::npos) << page;
}

// A day-number date parameter shows as the date typed, in six digits for
// a display length of 8 and in eight for one of 10.
TEST_F(QueryParamsSession, TheFirstPageShowsADayNumberAsItsDate) {
  start();
  s().type_line(to_file("LIST NAME FROM CUST WHERE JDAY > ? OR JDAY10 > ?", " \\ S$(131,131)=\"Y\""));
  ASSERT_TRUE(at_prompt("Day of the visit")) << s().screen().text();
  answer("3/4/1999");
  ASSERT_TRUE(at_prompt("Day of the call")) << s().screen().text();
  answer("5/6/2001");
  ASSERT_TRUE(s().wait_prompt()) << s().screen().text();
  const std::string report = out();
  EXPECT_NE(report.find("          WHERE (CUST.JDAY > 03/04/99 OR CUST.JDAY10 >\n          05/06/2001 )\n"),
            std::string::npos)
      << report;
}

// A string parameter of a query over an SQL table goes into the statement
// as data: O'Brien finds its row, its quote doubled in the text the server
// is given; a value that would widen the condition finds none.
TEST_F(QueryParamsSession, AStringParameterOfAnSqlTableIsOnlyData) {
  start({{"ODBCSYSINI", "{dir}"}, {"ODBCINI", "{dir}/odbc.ini"}, {"ODBCDLL", "libodbc.so.2"}, {"QSQLRELA", "scratch"}});
  const std::filesystem::path dir = job_->dir();
  // The driver manager's trace holds every statement prepared.
  std::ofstream(dir / "odbcinst.ini") << "[ODBC]\nTrace=Yes\nTraceFile=" << (dir / "trace.log").string()
                                      << "\n[SQLite3]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\n";
  std::ofstream(dir / "odbc.ini") << "[scratch]\nDriver=SQLite3\nDatabase=" << (dir / "t.db").string() << "\n";
  const std::string sql = "CREATE TABLE CUSTT (NAME CHAR(10));INSERT INTO CUSTT VALUES ('Ann       '),"
                          "('O''Brien   '),('x''        ');";
  const std::string command = "sqlite3 '" + (dir / "t.db").string() + "' \"" + sql + "\" 2>&1";
  FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char b[256];
  std::string said;
  while (std::fgets(b, sizeof b, p)) said += b;
  ASSERT_EQ(pclose(p), 0) << said;
  DictBuilder d;
  d.file("CUSTT", "RE", 10);
  d.recn("CUSTS", "CUSTT", "Customers");
  d.field("CUSTT", {.name = "NAME", .type = 'A', .length = 10, .position = 0, .description = "Name of the customer"});
  ASSERT_TRUE(d.write(dir.string()));
  const struct {
    const char* typed;
    const char* rows;
  } cases[] = {{"O'Brien", "  O'Brien\n"}, {"x' OR 'a'='a", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    std::filesystem::remove(dir / "OUT");
    s().type_line(to_file("LIST NAME FROM CUSTS WHERE NAME = ?"));
    ASSERT_TRUE(at_prompt("Name of")) << s().screen().text();
    answer(c.typed);
    ASSERT_TRUE(s().wait_prompt()) << s().screen().text();
    const std::string report = out();
    const std::size_t dashes = report.find(std::string(70, '-') + "\n");
    ASSERT_NE(dashes, std::string::npos) << report;
    EXPECT_EQ(report.substr(dashes + 71), c.rows);
  }
  const std::string trace = qrt_test::read_file(dir / "trace.log");
  // The value filled out to the column's width, as the table holds it.
  EXPECT_NE(trace.find("SELECT NAME FROM CUSTT WHERE  ( NAME = 'O''Brien   ' )"), std::string::npos) << trace;
  EXPECT_NE(trace.find("NAME = 'x'' OR ''a''=''a' )"), std::string::npos) << trace;
}

}  // namespace
