// Field unpack code run by the run-time: for one field of each internal
// type, the lines made for it are entered into a scratch program over a
// record the test builds, and the value the program prints is compared.
#include "support/query_job.h"

#include "base/base_state.h"
#include "compiler/list_command.h"
#include "interp/call_escape.h"
#include "interp/engine.h"
#include "interp/package_table.h"
#include "query/field_code.h"
#include "query/query_tables.h"
#include "query/sql_package.h"
#include "store/line_table.h"

namespace {

using qrt_test::DictBuilder;
using qrt_test::kLineEnded;
using qrt_test::QueryJob;
using qrt_test::type_at_prompt;

struct FieldCase {
  const char* name;
  char letter;
  int length, storage, decimals;
  char sign;
  std::vector<int> bytes;  // the stored field
  const char* printed;
  bool companion = false;  // print the year-month-day companion NR
};

class FieldCode : public QueryJob {
 protected:
  void SetUp() override {
    QueryJob::SetUp();
    reset_package_table();
    ASSERT_EQ(qSQLinit(), 0);
    set_escape(op::esc(op::CALL), uCALL);
  }
  void TearDown() override {
    reset_package_table();
    QueryJob::TearDown();
  }
  // Unpacks the field from a record holding its bytes and prints it.
  std::string run_field(const FieldCase& c) {
    DictBuilder d;
    d.file("TF", "IS", c.storage);
    d.recn("T", "TF", "Types");
    d.field("TF", {.name = "F", .type = c.letter, .length = c.length, .decimals = c.decimals, .sign = c.sign,
                   .position = 0, .storage = c.storage});
    write_dictionary(d);
    if (parse("LIST F FROM T") != 0) return "parse failed";
    // The report's own lines switch the translator's numeric mode on.
    if (type_at_prompt("$NUMERIC ON") != kLineEnded) return "numeric mode refused";
    QueryState& q = query_state();
    q.line = 1000;
    qSQLinitinit();
    qSQLfld(1, q.selected[0].item, 0, true);
    const std::string var = q.cur.gen + (c.companion ? "R" : "") + (qSQLstrtype(q.cur.type) ? "$" : "");
    try {
      qSQLmakeinit("");
      qSQLentinit("=0");
      std::string format;
      int position = 0;
      qSQLrf(q.cur.type, c.storage, c.sign, &format, &position);
      qSQLrfent(qSQLpac(q.cur.type, q.cur.gen, ""), format, position, 0, false, "R");
      qSQLunpfld(c.sign, true);
    } catch (const QueryFailure& f) {
      return "refused line " + std::to_string(f.number) + ": " + qSQLlast_error().text;
    }
    query_reset();
    // The work strings the report's fixed lines declare.
    std::string record = "10 DIM KQL$(20),KQL2$(8),R$(64) \\ R$=";
    for (std::size_t i = 0; i < c.bytes.size(); ++i) record += (i ? ",CHR$(" : "CHR$(") + std::to_string(c.bytes[i]) + ")";
    if (type_at_prompt(record) != kLineEnded) return "record line refused";
    if (type_at_prompt("9000 PRINT " + var) != kLineEnded) return "print line refused";
    return typed("RUN");
  }
};

std::vector<int> text(const std::string& s) { return std::vector<int>(s.begin(), s.end()); }

TEST_F(FieldCode, EachTypeUnpacksToItsValue) {
  const FieldCase cases[] = {
      {"signed 4 bytes", '4', 9, 4, 0, ' ', {0, 0, 48, 57}, " 12345 \n"},
      {"signed 2 bytes", '2', 5, 2, 0, ' ', {255, 254}, "-2 \n"},
      {"unsigned 2 bytes", '2', 5, 2, 0, 'N', {255, 254}, " 65534 \n"},
      {"string", 'A', 5, 5, 0, ' ', text("HELLO"), "HELLO\n"},
      {"text date", 's', 10, 10, 0, ' ', text("2012-11-06"), " 20121106 \n"},
      {"packed decimal", 'O', 5, 3, 0, ' ', {0x12, 0x34, 0x5D}, "-12345 \n"},
      {"display overpunch", 'I', 3, 3, 0, 'T', text("12L"), "-123 \n"},
      {"display with decimals", 'I', 4, 4, 2, 'K', text("+123"), " 1.23 \n"},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.name);
    type_at_prompt("NEW");  // a fresh program and variables
    EXPECT_EQ(run_field(c), c.printed);
  }
}

TEST_F(FieldCode, TwoDigitYearsFollowTheWindow) {
  setenv("BBDATEWINDOW", "1950", 1);
  const FieldCase cases[] = {
      // Year first (packed YYMMDD).
      {"packed year first 99", 'l', 6, 4, 0, ' ', {0x09, 0x91, 0x23, 0x1C}, " 19991231 \n"},
      {"packed year first 00", 'l', 6, 4, 0, ' ', {0x00, 0x00, 0x10, 0x1C}, " 20000101 \n"},
      // Year last (packed DDMMYY), read through its year-month-day companion.
      {"packed year last 99", 'k', 6, 4, 0, ' ', {0x03, 0x11, 0x29, 0x9C}, " 19991231 \n", true},
      {"packed year last 00", 'k', 6, 4, 0, ' ', {0x00, 0x10, 0x10, 0x0C}, " 20000101 \n", true},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.name);
    type_at_prompt("NEW");  // a fresh program and variables
    EXPECT_EQ(run_field(c), c.printed);
  }
  unsetenv("BBDATEWINDOW");
}

TEST(RformLetters, ByTypeLengthSignAndPrecision) {
  struct Case {
    int type, length;
    char sign;
    int precision;
    const char* letters;
  } cases[] = {
      {4, 6, 'N', 8, "G"}, {4, 6, 'N', 4, "N"}, {4, 6, 'N', 6, "N"}, {4, 6, ' ', 8, "N"}, {4, 4, ' ', 8, "L"},
      {4, 1, 'N', 8, "B"}, {17, 1, ' ', 8, "S"}, {17, 12, ' ', 8, "S12"}, {20, 3, ' ', 8, "+3"}, {9, 8, ' ', 8, "JL"},
      {21, 4, ' ', 8, "E"},
  };
  const int32_t kept = uPRECISION;
  for (const Case& c : cases) {
    uPRECISION = c.precision;
    std::string format;
    int position = 0;
    qSQLrf(c.type, c.length, c.sign, &format, &position);
    EXPECT_EQ(format, c.letters) << c.type << " " << c.length << " " << c.precision;
    EXPECT_EQ(position, c.length);
  }
  uPRECISION = kept;
}

// The character-handling switch is made only when the file's code differs
// from the dictionary's.
TEST_F(FieldCode, CharacterHandlingLinesOnlyWhenTheCodesDiffer) {
  for (const char* file_code : {"ASCI", "EBCD"}) {
    SCOPED_TRACE(file_code);
    DictBuilder d;
    d.code = file_code;
    d.file("TF", "IS", 4);
    d.code = "ASCI";
    d.recn("T", "TF", "Types");
    d.field("TF", {.name = "F", .type = 'A', .length = 4});
    write_dictionary(d);
    uERASEall();
    ASSERT_EQ(parse("LIST F FROM T"), 0);
    query_state().line = 1000;
    qSQLinitcrm(1, 1);
    query_reset();
    if (std::string(file_code) == "ASCI") EXPECT_LT(uLTge(1), 0);
    else EXPECT_EQ(typed("LIST"), "01000 LET KQL$=\"EBCD\"\n01001 STMA 10,0,KQL$\n");
  }
}

}  // namespace
