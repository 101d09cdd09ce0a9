// Report forms: a REPORT query over a form of the test's own with header,
// group header, body, group total, end total and footer lines prints each
// line at its place; repeated characters become repeats in the format; the
// footer sits at the bottom of the page; attributes wrap their fields on
// the terminal and on a printer.
#include "support/query_report.h"

namespace {

using qrt_test::Customer;
using qrt_test::DictBuilder;
using qrt_test::QueryReport;
using qrt_test::SetLine;

constexpr int kPrinterTable = 4152 + 856;  // printer 1's attribute table
constexpr int kPrinterEntry = 50;

class ReportForms : public QueryReport {
 protected:
  // The form F1 (width 40) over the customer file, grouped by region; a
  // printer table with entry 0 "<27>@", 1 "<27>E", 8 and the given one.
  static DictBuilder form_dictionary(const std::string& entry8 = "\x1b" "F") {
    DictBuilder d = dictionary();
    d.rept("F1", 40);
    d.repl("F1", 1, 'H', ' ', std::string(40, '='));
    d.repl("F1", 2, 'H', ' ', "Page PPPP");
    d.repl("F1", 3, 'S', '1', "Region: FF");
    d.repl("F1", 4, 'B', ' ', "  " + std::string(20, 'F') + " FFFFFFFFF");
    d.repl("F1", 5, 'G', '1', "  Total        FFFFFFFFFFF", "AMT > 0");
    d.repl("F1", 6, 'T', ' ', "Grand          FFFFFFFFFFF cccccc");
    d.repl("F1", 7, 'F', ' ', "-- end of page --");
    d.repl("F1", 8, 'F', ' ', "it's the \"footer\"");
    d.repi("F1", {.line = 2, .column = 6, .picture = "PPPP"});
    d.repi("F1", {.line = 3, .column = 9, .picture = "FF", .name = "REGION", .record = "CUST"});
    d.repi("F1", {.line = 4, .column = 3, .picture = std::string(20, 'F'), .name = "NAME", .record = "CUST"});
    d.repi("F1", {.line = 4, .column = 24, .picture = "FFFFFFFFF", .name = "AMT", .record = "CUST", .positive = 1,
                  .negative = 8});
    d.repi("F1", {.line = 5, .column = 16, .picture = "FFFFFFFFFFF", .name = "AMT", .record = "CUST", .sum = 1});
    d.repi("F1", {.line = 6, .column = 16, .picture = "FFFFFFFFFFF", .name = "AMT", .record = "CUST", .sum = 1});
    d.repi("F1", {.line = 6, .column = 28, .picture = "cccccc"});
    std::string table(16 * kPrinterEntry, '\0');
    table.replace(0, 2, "\x1b@");
    table.replace(kPrinterEntry, 2, "\x1b" "E");
    table.replace(8 * kPrinterEntry, entry8.size(), entry8);
    d.reserve(kPrinterTable + 16 * kPrinterEntry + 8);
    d.patch(kPrinterTable, table);
    return d;
  }
  static std::vector<Customer> rows() {
    return {{"C1", "First", "N", 100}, {"C2", "Second", "S", 250}, {"C3", "Third", "N", -300}};
  }
};

// Every kind of line at its place: the header on each page, a group
// header and group total per region (the total only where its condition
// holds), the end total with the record count, and the footer at the
// bottom of the page.
TEST_F(ReportForms, EachLineKindPrintsAtItsPlace) {
  write_dictionary(form_dictionary());
  write_customers(rows());
  SetLine s;
  s.width = 40;
  ASSERT_EQ(query("LIST REPORT F1 FROM CUST GROUP BY REGION", s), 77) << block();
  std::string expected = std::string(40, '=') + "\n" + line({{1, "Page"}, {6, "   1"}});
  expected += line({{1, "Region: N"}});
  expected += line({{3, "First"}, {24, amount(100, 9)}}) + line({{3, "Third"}, {24, amount(-300, 9)}});
  // The N group's last amount is negative: its total line is left out.
  expected += line({{1, "Region: S"}}) + line({{3, "Second"}, {24, amount(250, 9)}});
  expected += line({{3, "Total"}, {16, amount(250, 11)}});
  expected += line({{1, "Grand"}, {16, amount(50, 11)}, {28, "     3"}});
  // 24 lines: 2 header lines, 7 lines of the report, blanks, 2 footer lines.
  for (int i = 0; i < 24 - 2 - 7 - 2; ++i) expected += "\n";
  expected += "-- end of page --\nit s the  footer\n";
  EXPECT_EQ(read(in_data("OUT")), expected);
  EXPECT_TRUE(range_empty());
}

// The generated lines: 40 "=" as one repeat, the terminal footer placed at
// row 21 of 24 for its 2 lines, and the body's amount reverse when not
// negative and dim when negative.
TEST_F(ReportForms, TheTerminalLines) {
  write_dictionary(form_dictionary());
  ASSERT_EQ(generate("LIST REPORT F1 FROM CUST GROUP BY REGION",
                     [](unsigned char* s) { std::memcpy(s, "TERMINAL            ", 20); }),
            0)
      << block_text();
  const std::string all = listing(50000, 59999);
  EXPECT_NE(all.find("'40('=')'"), std::string::npos) << lines_of(all, 53000, 53199);
  EXPECT_NE(lines_of(all, 52900, 52900).find("52900 PRINT @(0,21);"), std::string::npos) << lines_of(all, 52900, 52999);
  const std::string body = lines_of(all, 53200, 53399);
  const std::size_t test = body.find(">=0 THEN");
  ASSERT_NE(test, std::string::npos) << body;
  const std::size_t reverse = body.find("'<22>'", test), dim = body.find("'<28>'", test);
  ASSERT_NE(reverse, std::string::npos) << body;
  ASSERT_NE(dim, std::string::npos) << body;
  EXPECT_LT(reverse, body.find("ELSE", test)) << body;
  EXPECT_GT(dim, body.find("ELSE", test)) << body;
  EXPECT_NE(body.find("'<2>'", reverse), std::string::npos) << body;
  EXPECT_NE(body.find("'<29>'", dim), std::string::npos) << body;
  expect_relists_the_same();
  uERASEall();
}

// On a printer the attributes are the printer table's sequences, entry 0
// after the field; a wrapped field past 150 characters is message 751.
TEST_F(ReportForms, PrinterAttributes) {
  write_dictionary(form_dictionary());
  auto to_printer = [](unsigned char* s) { std::memcpy(s, "PRINTER1            ", 20); };
  ASSERT_EQ(generate("LIST REPORT F1 FROM CUST GROUP BY REGION", to_printer), 0) << block_text();
  const std::string body = lines_of(listing(50000, 59999), 53200, 53399);
  EXPECT_NE(body.find("'<27>E'"), std::string::npos) << body;
  EXPECT_NE(body.find("'<27>F'"), std::string::npos) << body;
  EXPECT_NE(body.find("'<27>@'"), std::string::npos) << body;
  EXPECT_EQ(body.find("<22>"), std::string::npos) << body;
  uERASEall();
  write_dictionary(form_dictionary(std::string(40, '\x1b')));
  EXPECT_EQ(generate("LIST REPORT F1 FROM CUST GROUP BY REGION", to_printer), 751);
  // The failed generation leaves none of its lines.
  EXPECT_TRUE(range_empty());
  uERASEall();
}

// On a printer the attribute sequences print around the amount, whole:
// the parts of the line before and after the attribute test keep every
// byte they printed, sequences included.
TEST_F(ReportForms, PrinterAttributesPrintWhole) {
  write_dictionary(form_dictionary());
  write_customers(rows());
  SetLine s;
  s.destination = "PRINTER1";
  s.width = 40;
  s.mode = ' ';
  std::string log;
  ASSERT_EQ(spooled_query("LIST REPORT F1 FROM CUST GROUP BY REGION", s, &log), 77) << block();
  const std::string first = "  First" + std::string(16, ' ') + "\x1b" "E" + amount(100, 9) + "\x1b@\n";
  const std::string third = "  Third" + std::string(16, ' ') + "\x1b" "F" + amount(-300, 9) + "\x1b@\n";
  EXPECT_NE(log.find(first), std::string::npos) << log;
  EXPECT_NE(log.find(third), std::string::npos) << log;
  ASSERT_EQ(generate("LIST REPORT F1 FROM CUST GROUP BY REGION",
                     [](unsigned char* s) { std::memcpy(s, "PRINTER1            ", 20); }),
            0)
      << block_text();
  const std::string write = listing(54940, 54948);
  EXPECT_NE(write.find("54942 LET KQLOL$=TRUN$(KQLOL$,1)"), std::string::npos) << write;
  expect_relists_the_same();
  uERASEall();
}

// The first page of a report form wraps at the form's width less 10 (30
// here), not at the page width's (70).
TEST_F(ReportForms, TheFirstPageWrapsAtTheFormsWidth) {
  write_dictionary(form_dictionary());
  write_customers(rows());
  SetLine s;
  s.width = 80;
  s.more = "S$(131,131)=\"Y\"";
  ASSERT_EQ(query("LIST REPORT F1 FROM CUST WHERE NAME = \"First\" OR NAME = \"Third\" GROUP BY REGION", s), 77)
      << block();
  const std::string out = read(in_data("OUT"));
  const std::string expected =
      "          SELECT REPORT F1\n"
      "          FROM CUST\n"
      "          WHERE (\n"
      "          CUST.NAME = \"First\"\n"
      "          OR\n"
      "          CUST.NAME = \"Third\"\n"
      "          )\n"
      "          GROUP BY\n"
      "          CUST.REGION\n"
      "          SORT BY CUST.REGION\n"
      "\f" + std::string(40, '=') + "\n";
  EXPECT_NE(out.find(expected), std::string::npos) << out;
}

// A line longer than one format holds prints whole through partial lines.
TEST_F(ReportForms, ALongLinePrintsInParts) {
  DictBuilder d = dictionary();
  std::string text;
  for (int i = 0; i < 20; ++i) text += "ab" + std::to_string(i % 10) + "FFFFFF ";
  d.rept("WIDE", 200);
  d.repl("WIDE", 1, 'B', ' ', text);
  for (int i = 0; i < 20; ++i)
    d.repi("WIDE", {.line = 1, .column = 10 * i + 4, .picture = "FFFFFF", .name = "CUSTNO", .record = "CUST"});
  write_dictionary(d);
  write_customers({{"C1", "First", "N", 100}});
  SetLine s;
  s.width = 200;
  ASSERT_EQ(query("LIST REPORT WIDE FROM CUST", s), 77) << block();
  std::string expected;
  for (int i = 0; i < 20; ++i) expected += "ab" + std::to_string(i % 10) + "C1     ";
  while (expected.back() == ' ') expected.pop_back();
  EXPECT_EQ(read(in_data("OUT")), expected + "\n");
}

}  // namespace

namespace {

// With QSQLSUPPTOT a group of one record gets no group total.
TEST_F(ReportForms, NoGroupTotalForAGroupOfOne) {
  write_dictionary(form_dictionary());
  write_customers({{"C1", "First", "N", 100}, {"C2", "Second", "S", 250}, {"C3", "Third", "N", 300}});
  setenv("QSQLSUPPTOT", "Y", 1);
  SetLine s;
  s.width = 40;
  ASSERT_EQ(query("LIST REPORT F1 FROM CUST GROUP BY REGION", s), 77) << block();
  const std::string out = read(in_data("OUT"));
  const std::string n_total = line({{3, "Total"}, {16, amount(400, 11)}});
  const std::size_t at = out.find(n_total);
  ASSERT_NE(at, std::string::npos) << out;
  EXPECT_EQ(out.find("Total", at + n_total.size()), std::string::npos) << out;
  EXPECT_NE(out.find(line({{1, "Grand"}, {16, amount(650, 11)}, {28, "     3"}})), std::string::npos) << out;
}

}  // namespace

namespace {

// The system items of a header: the report's name and destination as
// text, the run time (fixed in test mode), the company and the user; an
// item of a kind no generator knows leaves the line's text.
TEST_F(ReportForms, SystemItemsOfAHeader) {
  DictBuilder d = dictionary();
  d.rept("SYS", 60);
  d.repl("SYS", 1, 'H', ' ', "QQQQQQQQQQ|OOOOOOOOOO|TTTTT|UUUUU|ZZZ");
  d.repl("SYS", 2, 'H', ' ', "CCCCCCCCCCCCCCCCCCCCCCCCCCCCCC");
  d.repl("SYS", 3, 'B', ' ', "FFFFFF");
  d.repi("SYS", {.line = 1, .column = 1, .picture = "QQQQQQQQQQ"});
  d.repi("SYS", {.line = 1, .column = 12, .picture = "OOOOOOOOOO"});
  d.repi("SYS", {.line = 1, .column = 23, .picture = "TTTTT"});
  d.repi("SYS", {.line = 1, .column = 29, .picture = "UUUUU"});
  d.repi("SYS", {.line = 1, .column = 35, .picture = "ZZZ"});
  d.repi("SYS", {.line = 2, .column = 1, .picture = std::string(30, 'C')});
  d.repi("SYS", {.line = 3, .column = 1, .picture = "FFFFFF", .name = "CUSTNO", .record = "CUST"});
  write_dictionary(d);
  write_customers({{"C1", "First", "N", 100}});
  ASSERT_EQ(query("LIST REPORT SYS FROM CUST"), 77) << block();
  const std::string out = read(in_data("OUT"));
  const std::string first = out.substr(0, out.find('\n'));
  EXPECT_EQ(first.substr(0, 34), "SYS       |OUT       |99:99|" + user() + std::string(5 - user().size(), ' ') + "|")
      << out;
  EXPECT_EQ(first.substr(34), "ZZZ") << out;
  const std::string second = out.substr(first.size() + 1, out.find('\n', first.size() + 1) - first.size() - 1);
  // The test installation has no company text.
  EXPECT_EQ(second, "**** NO COMPANY NAME ***") << out;
  EXPECT_NE(out.find("C1\n"), std::string::npos) << out;
}

}  // namespace

namespace {

// A totals-only form of two levels: each level's group line shows the
// values of its group's last record, and each level copies only the items
// its own group lines show (the header's item is no group copy).
TEST_F(ReportForms, ATotalsOnlyFormCopiesEachLevelsItems) {
  DictBuilder d = dictionary();
  d.rept("T2", 40);
  d.repl("T2", 1, 'H', ' ', "Last: FFFFFFFFFF");
  d.repl("T2", 2, 'G', '2', "  FFFFFF FFFFFFFFFFF");
  d.repl("T2", 3, 'G', '1', "FF       FFFFFFFFFFF");
  d.repl("T2", 4, 'T', ' ', "All      FFFFFFFFFFF");
  d.repi("T2", {.line = 1, .column = 7, .picture = std::string(10, 'F'), .name = "NAME", .record = "CUST"});
  d.repi("T2", {.line = 2, .column = 3, .picture = "FFFFFF", .name = "CUSTNO", .record = "CUST"});
  d.repi("T2", {.line = 2, .column = 10, .picture = "FFFFFFFFFFF", .name = "AMT", .record = "CUST", .sum = 1});
  d.repi("T2", {.line = 3, .column = 1, .picture = "FF", .name = "REGION", .record = "CUST"});
  d.repi("T2", {.line = 3, .column = 10, .picture = "FFFFFFFFFFF", .name = "AMT", .record = "CUST", .sum = 1});
  d.repi("T2", {.line = 4, .column = 10, .picture = "FFFFFFFFFFF", .name = "AMT", .record = "CUST", .sum = 1});
  write_dictionary(d);
  write_customers({{"C1", "First", "N", 100}, {"C2", "Second", "S", 250}, {"C3", "Third", "N", 300}});
  const std::string query_text = "LIST REPORT T2 FROM CUST GROUP BY REGION, CUSTNO";
  ASSERT_EQ(generate(query_text), 0) << block_text();
  // The record step: REGION is KQ_A000$, CUSTNO KQ_A001$, NAME KQ_A002$,
  // AMT KQ_A0032. Level 2's copies, then level 1's, before the item copies
  // of 52800; the sums and the header's NAME are copied by no level.
  const std::string step = lines_of(listing(50000, 59999), 51000, 51999);
  const std::string copies = "LET BKQ_A001$=KQ_A001$\n";
  const std::size_t at = step.find(copies);
  ASSERT_NE(at, std::string::npos) << step;
  const std::size_t next = step.find('\n', at + copies.size());
  EXPECT_EQ(step.substr(at + copies.size(), next - at - copies.size()).substr(6), "LET BKQ_A000$=KQ_A000$") << step;
  EXPECT_EQ(step.substr(next + 1, step.find('\n', next + 1) - next - 1).substr(6), "GOSUB 52800") << step;
  EXPECT_EQ(step.find("BKQ_A002$="), std::string::npos) << step;
  EXPECT_EQ(step.find("BKQ_A0032="), std::string::npos) << step;
  uERASEall();

  SetLine s;
  s.width = 40;
  ASSERT_EQ(query(query_text, s), 77) << block();
  std::string expected = line({{1, "Last:"}, {7, "First"}});
  expected += line({{3, "C1"}, {10, amount(100, 11)}}) + line({{3, "C3"}, {10, amount(300, 11)}});
  expected += line({{1, "N"}, {10, amount(400, 11)}});
  expected += line({{3, "C2"}, {10, amount(250, 11)}}) + line({{1, "S"}, {10, amount(250, 11)}});
  expected += line({{1, "All"}, {10, amount(650, 11)}});
  const std::string out = read(in_data("OUT"));
  EXPECT_EQ(out.substr(0, std::min(out.size(), expected.size())), expected) << out;
}

}  // namespace

namespace {

// A group line showing an amount whose decimals another field holds: the
// copy ("B" in a totals-only form, "X" under a body) prints with the
// decimals of the group's last record.
TEST_F(ReportForms, AGroupCopyKeepsItsDecimals) {
  for (const bool body : {false, true}) {
    SCOPED_TRACE(body ? "detail" : "totals only");
    DictBuilder d = dictionary();
    d.rept("D1", 30);
    if (body) d.repl("D1", 1, 'B', ' ', "FFFFFF");
    d.repl("D1", 2, 'G', '1', "FF FFFFFFFFF FFFFFFFFFFF");
    if (body) d.repi("D1", {.line = 1, .column = 1, .picture = "FFFFFF", .name = "CUSTNO", .record = "CUST"});
    d.repi("D1", {.line = 2, .column = 1, .picture = "FF", .name = "REGION", .record = "CUST"});
    d.repi("D1", {.line = 2, .column = 4, .picture = "FFFFFFFFF", .name = "PRICE", .record = "CUST"});
    d.repi("D1", {.line = 2, .column = 14, .picture = "FFFFFFFFFFF", .name = "AMT", .record = "CUST", .sum = 1});
    write_dictionary(d);
    write_customers({{"C1", "First", "N", 100, 0, 0, "", 0, 0, 0, 12345, 2},
                     {"C2", "Second", "S", 250, 0, 0, "", 0, 0, 0, 125, 1}});
    SetLine s;
    s.width = 30;
    ASSERT_EQ(query("LIST REPORT D1 FROM CUST GROUP BY REGION", s), 77) << block();
    EXPECT_EQ(read(in_data("OUT")),
              (body ? line({{1, "C1"}}) : "") + line({{1, "N"}, {4, "   123.45"}, {14, amount(100, 11)}}) +
                  (body ? line({{1, "C2"}}) : "") + line({{1, "S"}, {4, "     12.5"}, {14, amount(250, 11)}}));
  }
}

}  // namespace

namespace {

// Whole form programs: a form of every line kind (with conditions, system
// items, attributes, a repeats-suppressed item, percentages and a line
// that prints in parts), detail and totals-only, to a file, the terminal
// and a printer. Every generated line is taken, each subroutine is there,
// and the program lists and enters again to the same listing and code.
TEST_F(ReportForms, EveryFormProgramIsTaken) {
  auto form = [](bool body) {
    DictBuilder d = dictionary();
    d.rept("W1", 120);
    int n = 0;
    auto add = [&](char kind, char level, const std::string& text, const std::string& condition = "") {
      d.repl("W1", ++n, kind, level, text, condition);
      return n;
    };
    int l = add('H', ' ', "PPPP QQQQQQQQQQ OOOOOOOOOO DDDDDDDDDDD TTTTT UUUUU " + std::string(30, 'C'));
    d.repi("W1", {.line = l, .column = 1, .picture = "PPPP"});
    d.repi("W1", {.line = l, .column = 6, .picture = "QQQQQQQQQQ"});
    d.repi("W1", {.line = l, .column = 17, .picture = "OOOOOOOOOO"});
    d.repi("W1", {.line = l, .column = 28, .picture = "DDDDDDDDDDD"});
    d.repi("W1", {.line = l, .column = 40, .picture = "TTTTT"});
    d.repi("W1", {.line = l, .column = 46, .picture = "UUUUU"});
    d.repi("W1", {.line = l, .column = 52, .picture = std::string(30, 'C')});
    l = add('H', ' ', std::string(40, '=') + " FFFFFFFFFFFFFFFFFFFF");
    d.repi("W1", {.line = l, .column = 42, .picture = std::string(20, 'F'), .name = "NAME", .record = "CUST"});
    l = add('S', '1', "Region FF", "REGION <> \"X\"");
    d.repi("W1", {.line = l, .column = 8, .picture = "FF", .name = "REGION", .record = "CUST"});
    l = add('S', '2', "  Customer FFFFFF");
    d.repi("W1", {.line = l, .column = 12, .picture = "FFFFFF", .name = "CUSTNO", .record = "CUST"});
    if (body) {
      std::string text = "    FFFFFFFFFFFFFFFFFFFF FFFFFFFFF JJJJJJJJJJJ ";
      for (int i = 0; i < 12; ++i) text += "ab" + std::to_string(i) + "-----";
      l = add('B', ' ', text, "AMT > 0 OR NAME = \"x\"");
      d.repi("W1", {.line = l, .column = 5, .picture = std::string(20, 'F'), .name = "NAME", .record = "CUST",
                    .distinct = true});
      d.repi("W1", {.line = l, .column = 26, .picture = "FFFFFFFFF", .name = "AMT", .record = "CUST", .positive = 1,
                    .negative = 8});
      d.repi("W1", {.line = l, .column = 36, .picture = "FFFFFFFFFFF", .name = "JOINED", .record = "CUST",
                    .zero_blank = 'Y'});
    }
    for (char level : {'2', '1'}) {
      l = add('G', level, "  Total FFFFFFFFFFF FFFFFFFFFFF FFFFFF FFFFFFFFF cccccc");
      d.repi("W1", {.line = l, .column = 9, .picture = "FFFFFFFFFFF", .name = "AMT", .record = "CUST", .sum = 1,
                    .positive = 2, .negative = 2});
      d.repi("W1", {.line = l, .column = 21, .picture = "FFFFFFFFFFF", .name = "AMT", .record = "CUST", .sum = 3});
      d.repi("W1", {.line = l, .column = 33, .picture = "FFFFFF", .name = level == '2' ? "CUSTNO" : "REGION",
                    .record = "CUST", .distinct = !body && level == '2'});
      d.repi("W1", {.line = l, .column = 40, .picture = "FFFFFFFFF", .name = "PRICE", .record = "CUST"});
      d.repi("W1", {.line = l, .column = 50, .picture = "cccccc"});
    }
    l = add('T', ' ', "Grand FFFFFFFFFFF FFFFFFFFFFF cccccc", "AMT <> 0");
    d.repi("W1", {.line = l, .column = 7, .picture = "FFFFFFFFFFF", .name = "AMT", .record = "CUST", .sum = 1});
    d.repi("W1", {.line = l, .column = 19, .picture = "FFFFFFFFFFF", .name = "AMT", .record = "CUST", .sum = 4});
    d.repi("W1", {.line = l, .column = 31, .picture = "cccccc"});
    add('F', ' ', "-- it's the \"end\" of page --");
    l = add('F', ' ', "Page PPPP");
    d.repi("W1", {.line = l, .column = 6, .picture = "PPPP"});
    return d;
  };
  const struct {
    const char* destination;
    bool body;
  } cases[] = {
      {"OUT", true}, {"TERMINAL", true}, {"PRINTER1", true}, {"OUT", false}, {"TERMINAL", false}, {"PRINTER1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.destination) + (c.body ? ", detail" : ", totals only"));
    write_dictionary(form(c.body));
    const std::string destination = DictBuilder::pad(c.destination, 20);
    ASSERT_EQ(generate("LIST REPORT W1 FROM CUST GROUP BY REGION, CUSTNO",
                       [&](unsigned char* s) { std::memcpy(s, destination.data(), 20); }),
              0)
        << block_text();
    const std::string all = listing(50000, 59999);
    for (int first : {52800, 52900, 53000, 53200, 53400, 53500, 53900})
      EXPECT_FALSE(lines_of(all, first, first).empty()) << first;
    expect_relists_the_same();
    uERASEall();
  }
}

}  // namespace
