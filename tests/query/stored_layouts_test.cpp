// Stored report layouts: QSQLCHK's layout mode appends a layout's REPT,
// REPL and REPI records to the dictionary and moves its free offset; a
// REPORT query reads the layout back and prints through it.
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "files/key_access.h"

#include "query/query_explain.h"
#include "support/query_report.h"

namespace {

using qrt_test::Customer;
using qrt_test::DictBuilder;
using qrt_test::QueryReport;
using qrt_test::SetLine;

// A record of the layout as stored.
struct Stored {
  std::string type;
  int line = 0, column = 0, sum = 0;
  char kind = ' ', level = ' ';
  std::string text;  // a line's text, an item's picture
};

class StoredLayouts : public QueryReport {
 protected:
  // Stores the default layout of query under name at width; the status.
  int store(const std::string& query, const std::string& name, int width, const SetLine& s = SetLine{}) {
    EXPECT_EQ(qrt_test::type_at_prompt(statements(s)), qrt_test::kLineEnded);
    EXPECT_EQ(qrt_test::type_at_prompt("DIM R$(14) \\ R$=\"" + DictBuilder::pad(name, 10) + "\",CHR$(" +
                                       std::to_string(width) + ",4) \\ M=0"),
              qrt_test::kLineEnded);
    typed("$CALL E,\"SQL\",5,\"" + query + "\",S$,M,R$");
    return static_cast<int>(num("M"));
  }
  std::string dictionary_bytes() { return read(in_data("QSQLDICT")); }
  static uint32_t be32(const std::string& b, std::size_t at) {
    return static_cast<uint32_t>(be_get(reinterpret_cast<const unsigned char*>(b.data()) + at, 4));
  }
  // The records from byte at of the dictionary to its end.
  std::vector<Stored> records_from(std::size_t at) {
    const std::string d = dictionary_bytes();
    std::vector<Stored> out;
    while (at + 8 <= d.size()) {
      const uint32_t n = be32(d, at);
      if (n < 8 || at + n > d.size()) {
        ADD_FAILURE() << "a record of " << n << " bytes at " << at;
        break;
      }
      const std::string r = d.substr(at, n);
      Stored s;
      s.type = r.substr(4, 4);
      if (s.type == "REPL") {
        s.line = static_cast<int>(be32(r, 18));
        s.kind = r[22];
        s.level = r[23];
        s.text = r.substr(28, be32(r, 24));
      } else if (s.type == "REPI") {
        s.line = static_cast<int>(be32(r, 18));
        s.column = static_cast<int>(be32(r, 22));
        s.sum = static_cast<int>(be32(r, 63));
        s.text = r.substr(92, be32(r, 88));
      } else {
        s.text = r.substr(8, 10);
        s.column = static_cast<int>(be32(r, 54));
      }
      out.push_back(s);
      at += n;
    }
    return out;
  }
  static std::string kinds(const std::vector<Stored>& records) {
    std::string k;
    for (const Stored& s : records)
      if (s.type == "REPL") k += s.kind;
    return k;
  }
  static const Stored* item_at(const std::vector<Stored>& records, int line, int column) {
    for (const Stored& s : records)
      if (s.type == "REPI" && s.line == line && s.column == column) return &s;
    return nullptr;
  }
  std::string explanation(const std::string& query) {
    std::filesystem::remove(in_data(qSQLexplain_name()));
    EXPECT_EQ(qrt_test::type_at_prompt("DIM S$(257),R$(10) \\ S$=FILL$(0) \\ M=1"), qrt_test::kLineEnded);
    typed("$CALL E,\"SQL\",5,\"" + query + "\",S$,M,R$");
    const std::string text = read(in_data(qSQLexplain_name()));
    std::filesystem::remove(in_data(qSQLexplain_name()));
    return text;
  }
  std::vector<Customer> two() { return {{"C1", "First", "N", 100}, {"C2", "Second", "S", 250}}; }
};

// The layout lands behind the old end: the header's free offset moves to
// the new end, nothing before it changes, REPT comes first.
TEST_F(StoredLayouts, TheLayoutIsAppendedAndTheFreeOffsetMoves) {
  const std::string before = dictionary_bytes();
  SetLine s;
  s.count_line = 1;
  ASSERT_EQ(store("LIST NAME SUM AMT FROM CUST", "R1", 80, s), 0) << block();
  const std::string after = dictionary_bytes();
  ASSERT_GT(after.size(), before.size());
  EXPECT_EQ(be32(after, 1), after.size());
  EXPECT_EQ(after.substr(0, 1), before.substr(0, 1));
  EXPECT_EQ(after.substr(5, before.size() - 5), before.substr(5));
  const std::vector<Stored> r = records_from(before.size());
  ASSERT_FALSE(r.empty());
  EXPECT_EQ(r[0].type, "REPT");
  EXPECT_EQ(r[0].text, "R1        ");
  EXPECT_EQ(r[0].column, 80);
  // Title lines, headings, dashes, the body, the total with its dashes and
  // the count line.
  EXPECT_EQ(kinds(r), "HHHHHBTTTT");
  std::vector<std::string> text;
  for (const Stored& x : r)
    if (x.type == "REPL") {
      EXPECT_EQ(x.text.size(), 80u) << x.line;
      text.push_back(x.text);
    }
  ASSERT_EQ(text.size(), 10u);
  EXPECT_EQ(text[0], std::string(80, '-'));
  EXPECT_EQ(text[3].substr(0, 26), "  NAME                 AMT");
  EXPECT_EQ(text[5].substr(0, 34), "  XXXXXXXXXXXXXXXXXXXX   999999.99");
  EXPECT_EQ(text[7].substr(23, 11), "99999999.99");
  EXPECT_EQ(text[9].substr(0, 19), " Total count cccccc");
  struct Item {
    int line, column;
    const char* picture;
    int sum;
  } items[] = {{2, 8, "UUUUU", 0},      {2, 69, "DDDDDDDDDDD", 0}, {3, 69, "PPPP", 0},
               {6, 3, "FFFFFFFFFFFFFFFFFFFF", 0}, {6, 26, "FFFFFFFFF", 1}, {8, 24, "FFFFFFFFFFF", 1},
               {10, 14, "cccccc", 0}};
  for (const Item& i : items) {
    SCOPED_TRACE(std::to_string(i.line) + "," + std::to_string(i.column));
    const Stored* x = item_at(r, i.line, i.column);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->text, i.picture);
    EXPECT_EQ(x->sum, i.sum);
  }
}

// The second header line at each width: message 327 at 1, the title, 328
// and the date picture centred on wide pages.
TEST_F(StoredLayouts, TheTitleLineAtEachWidth) {
  struct Case {
    int width, title, label, date;
  } cases[] = {{80, 19, 62, 69}, {70, 14, 52, 59}, {60, 14, 52, 59}};
  std::size_t end = dictionary_bytes().size();
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    ASSERT_EQ(store("LIST NAME FROM CUST", "W" + std::to_string(++n), c.width), 0) << block();
    const std::vector<Stored> r = records_from(end);
    end = dictionary_bytes().size();
    const std::string expected = line({{1, "Usr  : "}, {8, "XXXXX"}, {c.title, "Rpt of     Customers"},
                                       {c.label, "When : "}, {c.date, "DD-MMM-YYYY"}});
    std::string second = r.at(2).text;
    while (!second.empty() && second.back() == ' ') second.pop_back();
    EXPECT_EQ(second + "\n", expected.substr(0, std::min<std::size_t>(expected.size(), c.width)) +
                                 (expected.size() > static_cast<std::size_t>(c.width) ? "\n" : ""));
    ASSERT_NE(item_at(r, 2, c.date), nullptr);
  }
}

// LIST REPORT R1 prints through the stored layout, byte for byte.
TEST_F(StoredLayouts, AReportPrintsThroughItsLayout) {
  write_customers(two());
  SetLine s;
  s.width = 80;
  s.count_line = 1;
  ASSERT_EQ(store("LIST NAME SUM AMT FROM CUST", "R1", 80, s), 0) << block();
  ASSERT_EQ(query("LIST REPORT R1 FROM CUST", s), 77) << block();
  const std::string expected =
      std::string(80, '-') + "\n" +
      line({{1, "Usr  : "}, {8, user()}, {19, "Rpt of     Customers"}, {62, "When : "}, {69, "01-Jan-70"}}) +
      line({{19, "Body of report"}, {62, "Pg   :    1"}}) + line({{3, "NAME"}, {24, "AMT"}}) + std::string(80, '-') +
      "\n" + line({{3, "First"}, {26, amount(100, 9)}}) + line({{3, "Second"}, {26, amount(250, 9)}}) +
      line({{24, std::string(11, '-')}}) + line({{24, amount(350, 11)}}) + line({{24, std::string(11, '-')}}) +
      line({{2, "Total count"}, {14, "     2"}});
  EXPECT_EQ(read(in_data("OUT")), expected);
  EXPECT_TRUE(range_empty());
  EXPECT_EQ(explanation("LIST REPORT R1 FROM CUST").find("Report Writer. Report Name is R1.\n") == std::string::npos,
            false);
}

// A name that is stored already is refused with 795 and no error block;
// nothing is written and the stored layout prints as before.
TEST_F(StoredLayouts, StoringANameAgainIsRefused) {
  write_customers(two());
  ASSERT_EQ(store("LIST NAME FROM CUST", "R1", 70), 0) << block();
  ASSERT_EQ(query("LIST REPORT R1 FROM CUST"), 77) << block();
  const std::string report = read(in_data("OUT"));
  const std::string dictionary = dictionary_bytes();
  EXPECT_EQ(store("LIST NAME AMT QTY FROM CUST", "R1", 70), 795);
  EXPECT_EQ(block(), "0/0 " + std::string(20, '\0'));
  EXPECT_EQ(dictionary_bytes(), dictionary);
  ASSERT_EQ(query("LIST REPORT R1 FROM CUST"), 77) << block();
  EXPECT_EQ(read(in_data("OUT")), report);
}

// The layouts a REPORT query cannot take: none of that name, a blank name
// to store under, more than 100 lines.
TEST_F(StoredLayouts, MissingAndOverlongLayoutsGive652) {
  DictBuilder d = dictionary();
  d.rept("LONG", 40);
  for (int i = 1; i <= 101; ++i) d.repl("LONG", i, 'H', ' ', std::string(40, ' '));
  d.rept("HUNDRED", 40);
  for (int i = 1; i <= 100; ++i) d.repl("HUNDRED", i, 'H', ' ', std::string(40, ' '));
  write_dictionary(d);
  write_customers(two());
  struct Case {
    const char* query;
    int status, place;
  } cases[] = {{"LIST REPORT NOSUCH FROM CUST", 652, 43}, {"LIST REPORT LONG FROM CUST", 652, 45},
               {"LIST REPORT HUNDRED FROM CUST", 77, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(query(c.query), c.status);
    if (c.place) {
      EXPECT_EQ(block_place(), c.place);
      EXPECT_TRUE(range_empty());
    }
  }
  EXPECT_EQ(store("LIST NAME FROM CUST", "", 70), 652);
}

// Keys of a name's lines left without its REPT key (a store that was
// stopped) neither refuse the name nor mix into the new layout.
TEST_F(StoredLayouts, LeftoverKeysOfAStoppedStoreGiveWay) {
  DictBuilder d = dictionary();
  d.repl("R2", 1, 'H', ' ', "LEFT OVER" + std::string(31, ' '));
  d.repl("R2", 40, 'B', ' ', "STALE LINE" + std::string(30, ' '));
  d.repi("R2", {.line = 40, .column = 1, .picture = "FFFFF", .name = "NOSUCH", .record = "CUST"});
  write_dictionary(d);
  write_customers(two());
  ASSERT_EQ(store("LIST NAME FROM CUST", "R2", 70), 0) << block();
  ASSERT_EQ(query("LIST REPORT R2 FROM CUST"), 77) << block();
  const std::string out = read(in_data("OUT"));
  EXPECT_EQ(out.find("LEFT OVER"), std::string::npos) << out;
  EXPECT_EQ(out.find("STALE"), std::string::npos) << out;
  EXPECT_NE(out.find(line({{3, "Second"}})), std::string::npos) << out;
}

// The line kinds of grouped layouts: group headers per level, group
// totals only with summary items, the innermost group lines of a total
// query read back as summaries over the whole group (kind + 5).
TEST_F(StoredLayouts, GroupedLayouts) {
  struct Case {
    const char* query;
    const char* kinds;
  } cases[] = {{"LIST REGION NAME FROM CUST GROUP BY REGION", "HHHHHSSB"},
               {"LIST REGION NAME SUM AMT FROM CUST GROUP BY REGION", "HHHHHSSBGGGTTT"},
               {"LIST REGION SUM OF AMT FROM CUST GROUP BY REGION", "HHHHHGTTT"}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const std::size_t end = dictionary_bytes().size();
    ASSERT_EQ(store(c.query, "G" + std::to_string(++n), 70), 0) << block();
    EXPECT_EQ(kinds(records_from(end)), c.kinds);
  }
  ASSERT_EQ(parse("LIST REPORT G3 FROM CUST GROUP BY REGION"), 0) << block_text();
  const QueryState& q = query_state();
  ASSERT_EQ(q.selected.size(), 3u);  // REGION and SUM AMT on the group line, SUM AMT on the total
  EXPECT_EQ(q.selected[0].sum, 0);
  EXPECT_EQ(q.selected[1].sum, 6);
  EXPECT_EQ(q.selected[2].sum, 0);  // the same item and kind as the one before
  EXPECT_EQ(q.form.items[2].sum, 6);
  EXPECT_GT(q.total_kind, 0);
  qSQLclosedict();
}

// A store ended at every key operation in turn (a child process that ends
// there): the layout stored before prints as before, the one being stored
// prints whole or is not found, and the name can be stored afterwards.
int g_key_operations_left = 0;

TEST_F(StoredLayouts, AStoreEndedAtAnyKeyOperationHarmsNothing) {
  write_customers(two());
  ASSERT_EQ(store("LIST NAME FROM CUST", "R0", 70), 0) << block();
  ASSERT_EQ(query("LIST REPORT R0 FROM CUST"), 77) << block();
  const std::string reference = read(in_data("OUT"));
  bool reached_the_end = false;
  for (int n = 0; n < 100 && !reached_the_end; ++n) {
    SCOPED_TRACE(n);
    const std::string name = "K" + std::to_string(n);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      g_key_operations_left = n;
      set_key_operation_probe([] {
        if (g_key_operations_left-- == 0) _exit(3);
      });
      const int status = store("LIST NAME FROM CUST", name, 70);
      _exit(status == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    reached_the_end = WEXITSTATUS(status) == 0;
    ASSERT_NE(WEXITSTATUS(status), 1);
    ASSERT_EQ(query("LIST REPORT R0 FROM CUST"), 77) << block();
    EXPECT_EQ(read(in_data("OUT")), reference);
    const int got = query("LIST REPORT " + name + " FROM CUST");
    if (got == 77) {
      EXPECT_EQ(read(in_data("OUT")), reference);
    } else {
      EXPECT_EQ(got, 652) << block();
      ASSERT_EQ(store("LIST NAME FROM CUST", name, 70), 0) << block();
      ASSERT_EQ(query("LIST REPORT " + name + " FROM CUST"), 77) << block();
      EXPECT_EQ(read(in_data("OUT")), reference);
    }
  }
  EXPECT_TRUE(reached_the_end);
}

}  // namespace

namespace {

// A grouped layout prints the group headers, the body with the repeats of
// a DISTINCT item left blank, and a total per group and for the report.
TEST_F(StoredLayouts, AGroupedLayoutPrintsItsGroups) {
  write_customers({{"C1", "First", "N", 100}, {"C2", "Second", "S", 250}, {"C3", "Third", "N", 300}});
  SetLine s;
  s.count_line = 1;
  s.lines = 40;
  ASSERT_EQ(store("LIST REGION DISTINCT NAME SUM AMT FROM CUST GROUP BY REGION", "G1", 70, s), 0) << block();
  ASSERT_EQ(query("LIST REPORT G1 FROM CUST GROUP BY REGION", s), 77) << block();
  const std::string dashes = line({{31, std::string(11, '-')}});
  const std::string expected =
      std::string(70, '-') + "\n" +
      line({{1, "Usr  : "}, {8, user()}, {14, "Rpt of     Customers"}, {52, "When : "}, {59, "01-Jan-70"}}) +
      line({{14, "Body of report"}, {52, "Pg   :    1"}}) + line({{3, "REGION"}, {10, "NAME"}, {31, "AMT"}}) +
      std::string(70, '-') + "\n" + "\n" + line({{2, "REGION : N"}}) +
      line({{3, "N"}, {10, "First"}, {33, amount(100, 9)}}) + line({{10, "Third"}, {33, amount(300, 9)}}) + dashes +
      line({{31, amount(400, 11)}}) + dashes + line({{2, "Group count"}, {14, "     2"}}) + "\n" +
      line({{2, "REGION : S"}}) + line({{3, "S"}, {10, "Second"}, {33, amount(250, 9)}}) + dashes +
      line({{31, amount(250, 11)}}) + dashes + line({{2, "Group count"}, {14, "     1"}}) + dashes +
      line({{31, amount(650, 11)}}) + dashes + line({{2, "Total count"}, {14, "     3"}});
  EXPECT_EQ(read(in_data("OUT")), expected);
}

// The report programs of stored layouts list and enter again to the same
// listing and code.
TEST_F(StoredLayouts, ReportProgramsListAndEnterAgain) {
  SetLine s;
  s.count_line = 1;
  ASSERT_EQ(store("LIST REGION DISTINCT NAME SUM AMT FROM CUST GROUP BY REGION", "G1", 70, s), 0) << block();
  ASSERT_EQ(store("LIST REGION SUM OF AMT FROM CUST GROUP BY REGION", "G2", 70, s), 0) << block();
  for (const char* q : {"LIST REPORT G1 FROM CUST GROUP BY REGION", "LIST REPORT G2 FROM CUST GROUP BY REGION"}) {
    SCOPED_TRACE(q);
    expect_program_relists(q);
  }
}

}  // namespace

namespace {

// With the first-page switch the report's first page restates the query,
// and the form's own header follows on the next page.
TEST_F(StoredLayouts, TheFirstPageComesBeforeTheForm) {
  write_customers(two());
  ASSERT_EQ(store("LIST NAME FROM CUST", "R1", 70), 0) << block();
  SetLine s;
  s.more = "S$(131,131)=\"Y\"";
  ASSERT_EQ(query("LIST REPORT R1 FROM CUST", s), 77) << block();
  const std::string out = read(in_data("OUT"));
  const std::size_t select = out.find("SELECT REPORT R1"), feed = out.find('\f'), form = out.find(std::string(70, '-'));
  ASSERT_NE(select, std::string::npos) << out;
  ASSERT_NE(feed, std::string::npos) << out;
  EXPECT_LT(select, feed) << out;
  EXPECT_LT(feed, form) << out;
  EXPECT_NE(out.find(line({{3, "Second"}}), form), std::string::npos) << out;
}

}  // namespace

namespace {

// A variable that takes arguments keeps them in its layout item, and the
// report computes it from them.
TEST_F(StoredLayouts, AVariableKeepsItsArguments) {
  DictBuilder d = dictionary();
  d.vari("TWOARGS", '4', 12, 2, "$1+$2", "Sum of two");
  write_dictionary(d);
  write_customers(two());
  SetLine s;
  s.width = 60;
  ASSERT_EQ(store("LIST NAME TWOARGS(AMT,QTY) FROM CUST", "V1", 60, s), 0) << block();
  ASSERT_EQ(query("LIST NAME TWOARGS(AMT,QTY) FROM CUST", s), 77) << block();
  const std::string direct = report_body();
  ASSERT_EQ(query("LIST REPORT V1 FROM CUST", s), 77) << block();
  const std::string out = read(in_data("OUT"));
  const std::size_t body = out.find("First");
  ASSERT_NE(body, std::string::npos) << out;
  EXPECT_EQ(out.substr(out.rfind('\n', body) + 1), direct.substr(direct.find("  First")));
}

}  // namespace
