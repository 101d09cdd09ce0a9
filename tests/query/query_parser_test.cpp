// The query parser through its steps: each mistake gets its query error,
// kind and place; query text that would become code is refused; the tables
// hold what the generators read (grouping, staging, dates, sorting).
#include "support/query_job.h"

#include <fstream>

#include "query/computed_variables.h"
#include "query/query_tables.h"
#include "query/where_conditions.h"

namespace {

using qrt_test::DictBuilder;
using qrt_test::QueryJob;

// The separator goes in front of each item but the first, so n items carry n-1 separators, and n
// of 0 gives an empty string.
std::string repeat(const std::string& item, int n, const std::string& sep = " ") {
  std::string s;
  for (int i = 0; i < n; ++i) s += (i ? sep : "") + item;
  return s;
}

// n conditions A=1 joined by AND.
std::string conditions(int n, const std::string& one = "A=1") { return repeat(one, n, " AND "); }

// Extends the standard dictionary with records, fields and variables that each serve a particular
// refusal or table check below. A test that calls write_dictionary itself starts again from
// standard_dictionary(), so the additions made here are absent from its dictionary.
class Parser : public QueryJob {
 protected:
  void SetUp() override {
    QueryJob::SetUp();
    DictBuilder d = qrt_test::standard_dictionary();
    // Records of the physical file CUSTF for the file-table limit.
    for (int i = 1; i <= 21; ++i) d.recn("X" + std::to_string(i), "CUSTF", "Extra");
    // Relational files connected one to many, twice, and out of order.
    for (const char* f : {"R1", "R2", "R3"}) {
      d.file(f, "RE");
      d.recn(f, f, "Relational");
      d.field(f, {.name = "K", .type = 'A', .length = 4});
    }
    // R1 leads to R2 and R2 to R3, both by kind 6; naming the three in a row in FROM is what draws
    // error 857 at place 68.
    d.conn("R1", "R2", "R1R2", 1, 6, {{"K", "K"}});
    d.conn("R2", "R3", "R2R3", 1, 6, {{"K", "K"}});
    d.conn("R1", "R3", "R1R3", 1, 6, {{"K", "K"}});
    // Three record types of one physical file.
    d.file("EQF", "IS");
    // E1, E2 and E3 share the file EQF, and both connections start at E1. With K as a BREAK item,
    // naming all three is refused with 828.
    for (const char* r : {"E1", "E2", "E3"}) d.recn(r, "EQF", "Equal");
    d.field("EQF", {.name = "K", .type = 'A', .length = 4});
    d.conn("E1", "E2", "E1E2", 1, 3, {{"K", "K"}});
    d.conn("E1", "E3", "E1E3", 1, 3, {{"K", "K"}});
    // A file with several record types whose condition names another record.
    d.file("MIXF", "IS", 20, 'N');
    // The record type's own condition refers to ORDERS, which is not its file, so even the plain
    // LIST K FROM MIX is refused with 817. MIX2 below does the same without the record name and is
    // told apart by its place, 34 instead of 33.
    d.recn("MIX", "MIXF", "Mixed", "ORDERS.AMT=1");
    d.field("MIXF", {.name = "K", .type = 'A', .length = 4});
    // A file without a second index, for FOR.
    d.file("ONEF", "IS");
    d.recn("ONE", "ONEF", "One index");
    d.field("ONEF", {.name = "K", .type = 'A', .length = 4});
    // K is the key of index 1, yet FOR K="X" is still refused at place 50, because no second index
    // is defined for this file.
    d.indf("ONEF", 1, "BYK", {"K"});
    // A relational file reached many to one, so that a one-to-many one
    // follows a file that is not its neighbour.
    d.file("RX", "RE");
    d.recn("RX", "RX", "Relational");
    d.field("RX", {.name = "K", .type = 'A', .length = 4});
    d.conn("R1", "RX", "R1RX", 1, 5, {{"K", "K"}});
    // A second physical file with two record types.
    d.file("EQG", "IS");
    for (const char* r : {"G1", "G2"}) d.recn(r, "EQG", "Equal");
    d.field("EQG", {.name = "K", .type = 'A', .length = 4});
    // E1 reaches G1 by kind 1 while G1 reaches G2 by kind 3, so FROM E1 E2 G1 G2 has equal record
    // types in two physical files, which error 872 refuses when K is a BREAK item.
    d.conn("E1", "G1", "E1G1", 1, 1, {{"K", "K"}});
    d.conn("G1", "G2", "G1G2", 1, 3, {{"K", "K"}});
    // A wide file: 101 date fields, each in a set of its own.
    d.file("WIDEF", "IS", 2000);
    d.recn("WIDE", "WIDEF", "Wide");
    // The two groups must not overlap within the 2000 bytes: D1 to D101 take 4 bytes each from 4
    // to 407, and S1 to S101 take two occurrences of 2 bytes each from 1004 to 1407.
    for (int i = 1; i <= 101; ++i) {
      d.field("WIDEF", {.name = "D" + std::to_string(i), .type = 'D', .length = 6, .position = 4 * i, .storage = 4});
      d.field("WIDEF", {.name = "S" + std::to_string(i), .type = 'A', .length = 2, .position = 1000 + 4 * i,
                        .set = "SET" + std::to_string(i), .occurs = 2});
    }
    // Variables with arguments used where none are given, or nested.
    d.vari("ARGNAME", 'A', 10, 0, "$1");
    // NESTED hands fixed items to the inner variable and is refused with 800 at place 67, while
    // OUTER passes on its own arguments as $2 and $1 and is accepted.
    d.vari("NESTED", '4', 10, 0, "TWOARGS(A,B)");
    d.vari("OUTER", '4', 10, 0, "TWOARGS($2,$1)+1");
    d.vari("OCCVAR", '4', 10, 0, "VALUE:2");
    d.vari("PREV", '4', 9, 2, "PREVIOUS AMT");
    // A record-type condition naming a field of another file unqualified.
    d.recn("MIX2", "MIXF", "Mixed", "AMT=1");
    // Scales held by another field or variable.
    d.field("CUSTF", {.name = "SCALED", .type = '4', .length = 9, .decimals = -1, .position = 56,
                      .default_list = false, .storage = 4, .scale = "A"});
    d.field("CUSTF", {.name = "BADSCALE", .type = '4', .length = 9, .decimals = -1, .position = 60,
                      .default_list = false, .storage = 4, .scale = "NOSCALE"});
    // A scale of -1 goes with the name of a holder: the field A for SCALED, the variable SCALEV
    // for VSCALED. NOSCALE is defined nowhere in this setup, so its two users are refused with
    // 362, at place 28 for the field and 29 for the variable.
    d.vari("VSCALED", '4', 9, -1, "BALANCE*2", "", 0, "SCALEV");
    d.vari("SCALEV", '4', 1, 0, "2");
    d.vari("VBADSCALE", '4', 9, -1, "1", "", 0, "NOSCALE");
    // A second connection from ORDERS to CUSTOMER, through NOTE.
    d.conn("ORDERS", "CUSTOMER", "ORDCUST2", 1, 1, {{"NOTE", "CUSTNO"}}, "", "2");
    // PICT's expression is a quoted text, so its value can serve as a picture. PICTNUM is numeric
    // and gives the counterexample, error 860.
    d.vari("PICT", 'A', 10, 0, "\"##.##\"");
    d.vari("PICTNUM", '4', 10, 0, "1");
    // The lengths 130 and 139 lie on either side of what the parser accepts for a variable's
    // record: SHORTV is refused with 376, LONGV passes.
    d.short_vari("SHORTV", 130);
    d.vari("LONGV", '4', 5, 0, "1", "", 139);
    write_dictionary(d);
    // MAILOPEN ends inside an item whose < is never closed, error 514; MAILNEST opens a second <
    // before closing the first, error 515.
    std::ofstream(in_data("MAILOPEN")) << "Dear <NAME>,\n<CUSTNO";
    std::ofstream(in_data("MAILNEST")) << "Dear <NA<ME>";
  }
};

struct Refusal {
  const char* query;
  int number, kind, place;
  // With -1 the case leaves the set line as parse prepared it.
  int setline_at = -1;     // a set-line byte to set first
  const char* setline = "";
};

TEST_F(Parser, EachMistakeHasItsErrorKindAndPlace) {
  // These strings must stay alive and unchanged for the whole test, since the cases keep pointers
  // from c_str() into them.
  const std::string groups11 = "LIST A FROM CUSTOMER GROUP BY " + repeat("A", 11);
  const std::string sorts21 = "LIST A FROM CUSTOMER SORT BY " + repeat("A", 21);
  const std::string where26 = "LIST A FROM CUSTOMER WHERE " + conditions(26);
  // Fourteen conditions in three pairs of parentheses each: 42 pairs in all, though never more
  // than three open at once. The refusal has the same number and place as the one for 26
  // conditions.
  const std::string deep = "LIST A FROM CUSTOMER WHERE " + repeat("(((A=1)))", 14, " AND ");
  const std::string params21 = "LIST A FROM CUSTOMER WHERE " + conditions(21, "A=?");
  // X1 to X21 are the records SetUp adds to the one file CUSTF, so the limit on FROM counts record
  // names and not physical files.
  const std::string files21 = "LIST A FROM " + [] {
    std::string s;
    for (int i = 1; i <= 21; ++i) s += "X" + std::to_string(i) + " ";
    return s;
  }();
  // Several mistakes share a number, 386 above all, so the place is what tells them apart. The
  // same mail text also gives different errors: MAILOPEN with a select list is 372 at place 38,
  // without one the text itself is read and gives 514.
  const Refusal cases[] = {
      {"LIST SUM FROM CUSTOMER", 375, 3, 5},
      {"LIST A REPORT R FROM CUSTOMER", 372, 3, 11},
      {"LIST ABCDEFGHIJKLMNOPQRS FROM CUSTOMER", 379, 2, 20},
      {"LIST A FROM CUSTOMERABC", 360, 2, 12},
      {groups11.c_str(), 383, 2, 13},
      {sorts21.c_str(), 385, 2, 14},
      {"LIST A FROM CUSTOMER WHERE NAME LIKE 5", 386, 4, 61},
      {"LIST A FROM CUSTOMER WHERE BALANCE(1,2)=1", 386, 4, 56},
      {where26.c_str(), 386, 2, 22},
      {deep.c_str(), 386, 2, 22},
      {params21.c_str(), 716, 2, 32},
      {"LIST A B BREAK FROM CUSTOMER ORDERS", 372, 4, 2},
      {"LIST TWOARGS(A) FROM CUSTOMER", 800, 4, 36},
      {"LIST NAME FROM CUSTOMER ORDERS", 365, 4, 23},
      {"LIST K FROM R1 R2 R3", 857, 4, 68},
      {"LIST K FROM R1 RX R3", 858, 4, 69},
      {"LIST K BREAK K FROM E1 E2 G1 G2", 872, 4, 24},
      {"LIST K BREAK K FROM E1 E2 E3", 828, 4, 55},
      {files21.c_str(), 374, 2, 15},
      {"LIST A FROM CUSTOMER FOR NAME", 404, 4, 47},
      {"LIST A FROM CUSTOMER FOR BALANCE=\"X\"", 404, 4, 48},
      {"LIST A FROM CUSTOMER FOR NAME=\"X\"", 404, 4, 49},
      {"LIST K FROM ONE FOR K=\"X\"", 404, 4, 50},
      {"LIST A FROM CUSTOMER", 361, 4, 4, 69, "\x05"},
      {"", 373, 4, 1},
      {"LIST A DISTINCT BREAK B FROM CUSTOMER", 835, 4, 66},
      {"LIST A FROM CUSTOMER", 364, 4, 71, 103, "*NOSUCH"},
      {"LIST A FROM CUSTOMER", 800, 4, 72, 103, "*NUMNAME"},
      {"LIST A FROM CUSTOMER", 372, 4, 38, 93, "MAILOPEN"},
      {"LIST FROM CUSTOMER", 485, 4, 39, 93, "NOMAIL"},
      {"LIST FROM CUSTOMER", 515, 4, 40, 93, "MAILNEST"},
      {"LIST FROM CUSTOMER", 514, 4, 42, 93, "MAILOPEN"},
      {"LIST K FROM MIX", 817, 2, 33},
      {"LIST SHORTV FROM CUSTOMER", 376, 2, 27},
      {"LIST A FROM CUSTOMER WHERE A", 386, 4, 14},
      {"LIST A FROM CUSTOMER WHERE B=\"X\" CODE=\"Y\"", 386, 4, 6},
      {"LIST A FROM CUSTOMER WHERE NOSUCH=1", 362, 4, 13},
      {"LIST NOSUCH FROM CUSTOMER", 362, 2, 15},
      {"LIST SUM NAME FROM CUSTOMER", 377, 3, 19},
      {"LIST A PRINT FROM CUSTOMER", 380, 3, 9},
      {"LIST SUM A DISTINCT FROM CUSTOMER", 832, 3, 20},
      {"LIST PCT A FROM CUSTOMER", 375, 3, 8},
      {"LIST A FROM CUSTOMER", 800, 4, 41, 103, "*ARGNAME"},
      {"LIST NESTED FROM CUSTOMER", 800, 4, 67},
      {"LIST OCCVAR FROM ORDERS", 362, 4, 21},
      {"LIST K FROM MIX2", 817, 2, 34},
      {"LIST BADSCALE FROM CUSTOMER", 362, 4, 28},
      {"LIST VBADSCALE FROM CUSTOMER", 362, 4, 29},
      {"LIST A FROM CUSTOMER WHERE A=TWOARGS", 800, 4, 32},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.query);
    const int n = parse(c.query, [&](unsigned char* s) {
      // The text is copied without its closing 0; the bytes after it keep what the set line
      // already held.
      if (c.setline_at >= 0) std::memcpy(s + c.setline_at, c.setline, std::strlen(c.setline));
    });
    EXPECT_EQ(n, c.number);
    EXPECT_EQ(block_kind(), c.kind);
    EXPECT_EQ(block_place(), c.place);
  }
}

// The key item list ends at its first 0: an item past the three selected
// is refused wherever it stands before the end, never behind it.
TEST_F(Parser, BinaryOutputNamesOnlySelectedItems) {
  // Items are positions in the select list A B NAME, counted from 1, so 4 and 5 name nothing. In
  // {2, 0, 9} and in the last case the numbers 9 and 7 stand behind the first 0 and are not looked
  // at.
  const struct {
    std::vector<unsigned char> items;
    int error;
  } cases[] = {
      {{5}, 796}, {{3}, 0}, {{1, 4}, 796}, {{2, 0, 9}, 0}, {{1, 2, 3, 0, 0, 0, 0, 0, 0, 7}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.items));
    const int error = parse("LIST A B NAME FROM CUSTOMER", [&c](unsigned char* s) {
      s[71] = 2;
      // Just the listed bytes are written from 116 on. The list {3} has no 0 of its own, so its
      // end comes from what the set line already holds there.
      for (std::size_t i = 0; i < c.items.size(); ++i) s[116 + i] = c.items[i];
    });
    EXPECT_EQ(error, c.error);
    if (c.error != 0) {
      EXPECT_EQ(block_place(), 3);
    }
  }
}

TEST_F(Parser, TheOffendingTextIsTheErrorBlocksText) {
  EXPECT_EQ(parse("LIST ABCDEFGHIJKLMNOPQRS FROM CUSTOMER"), 379);
  // The name comes back whole, all 19 letters, although it was refused for its length.
  EXPECT_EQ(block_text(), "ABCDEFGHIJKLMNOPQRS");
  EXPECT_EQ(parse("LIST NAME FROM CUSTOMER ORDERS"), 365);
  // ORDERS followed by CUSTOMER is accepted in other tests. In this order the connection is
  // missing, and the error names the second record, the one that cannot be reached.
  EXPECT_EQ(block_text(), "ORDERS");
}

TEST_F(Parser, TheTableLimitsAreRefused) {
  // 201 selected items, 201 variables, 101 packed fields.
  EXPECT_EQ(parse("LIST " + repeat("A", 201) + " FROM CUSTOMER"), 381);
  // Error 381 is shared with the field table, which reports place 10; place 1 shows that the
  // selected items ran out.
  EXPECT_EQ(block_place(), 1);
  // Equal expressions are not merged: each (A+1) takes a variable of its own. There are 201
  // selected items here too, but the variable table refuses first.
  EXPECT_EQ(parse("LIST " + repeat("(A+1)", 201) + " FROM CUSTOMER"), 369);
  EXPECT_EQ(block_place(), 13);
  // A date field selected twice is accepted. The refusal of 101 different ones needs the record
  // WIDE and is tested in PackedFieldsAndSetNamesHaveTheirLimits.
  EXPECT_EQ(parse("LIST " + repeat("JOINED", 2) + " FROM CUSTOMER"), 0);
}

// Query text never becomes code: only expressions of the dictionary's items,
// numbers, functions and operators pass.
TEST_F(Parser, QueryTextThatWouldBeCodeIsRefused) {
  // The cases with 0 guard against refusing too much: a colon is allowed right after the equals
  // sign or before an occurrence, and ; and : may stand inside quotes.
  struct Case {
    const char* query;
    int number;
  } cases[] = {
      {"LIST A FROM CUSTOMER WHERE A=1 \\ $EXECUTE \"touch X\"", 386},
      {"LIST A FROM CUSTOMER WHERE A=1 :X", 386},
      {"LIST A FROM CUSTOMER WHERE A=1 ; PRINT 2", 386},
      {"LIST A FROM CUSTOMER WHERE A=1 'X", 386},
      {"LIST A FROM CUSTOMER WHERE A=1 ?", 386},
      {"LIST A FROM CUSTOMER WHERE A=1 THEN 5", 386},
      {"LIST A FROM CUSTOMER WHERE A=1 GOTO 5", 386},
      {"LIST (A \\ PRINT 1) FROM CUSTOMER", 388},
      {"LIST A FROM CUSTOMER WHERE A=:1", 0},
      {"LIST AMT FROM ORDERS WHERE AMT=MONTHLY:2", 0},
      {"LIST A FROM CUSTOMER WHERE A=MOD(BALANCE,7)+ABS(A)", 0},
      {"LIST A FROM CUSTOMER WHERE A=(BALANCE AND NOT 2) OR A=3", 0},
      {"LIST (A*2+LEN(B)) FROM CUSTOMER", 0},
      {"LIST A FROM CUSTOMER WHERE B=\"X;Y:Z\"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(parse(c.query), c.number);
    if (c.number != 0) {
      // The number depends on the clause, 386 in WHERE and 388 in a select expression, but the
      // place is 73 for both.
      EXPECT_EQ(block_place(), 73);
    }
  }
  // The first case's text would create a file X if it were ever executed.
  EXPECT_FALSE(std::filesystem::exists(in_data("X")));
}

TEST_F(Parser, AndBindsTighterThanOr) {
  ASSERT_EQ(parse("LIST A FROM CUSTOMER WHERE A=1 OR B=\"2\" AND CODE=\"3\""), 0);
  // Letters stand for the conditions in the order written, not for the fields A and B: here C is
  // CODE="3".
  EXPECT_EQ(query_state().structure, "A|B&C");
  // B and C combine first; the whole is A or that.
  EXPECT_EQ(query_state().triplets, "BC&Aa|b");
  EXPECT_EQ(qSQLstagetext('A'), "(A|(B&C))");
}

TEST_F(Parser, ConditionsAreTestedWhereTheirDataAre) {
  ASSERT_EQ(parse("LIST AMT NAME FROM ORDERS CUSTOMER WHERE ORDERS.AMT=1 AND CUSTOMER.NAME=\"X\""), 0);
  EXPECT_EQ(query_state().conds[0].stage, 'A');
  EXPECT_EQ(query_state().conds[1].stage, 'B');
  EXPECT_EQ(qSQLstagetext('A'), "A");
  // A record reaches the second file only when the first file's part held.
  EXPECT_EQ(qSQLstagetext('B'), "B");
  ASSERT_EQ(parse("LIST AMT NAME FROM ORDERS CUSTOMER WHERE ORDERS.AMT=1 OR CUSTOMER.NAME=\"X\""), 0);
  // An OR cannot be decided before both sides are known, so nothing is tested after the first file
  // and the whole condition waits for the second. With AND each part could be tested at its own
  // file.
  EXPECT_EQ(qSQLstagetext('A'), "");
  EXPECT_EQ(qSQLstagetext('B'), "(A|B)");
}

TEST_F(Parser, DateLiteralsFollowTheTwoDigitYearWindow) {
  ASSERT_EQ(parse("LIST A FROM CUSTOMER WHERE JOINED=31/12/99"), 0);
  EXPECT_EQ(query_state().conds[0].rkind, 5);
  // Without a window the year keeps its two digits, as yymmdd; with one the date has eight digits.
  EXPECT_EQ(query_state().conds[0].date, 991231);
  // The variable is read at each parse, so it takes effect at once. From 1950 on, 99 becomes 1999
  // and 05 becomes 2005.
  setenv("BBDATEWINDOW", "1950", 1);
  ASSERT_EQ(parse("LIST A FROM CUSTOMER WHERE JOINED=31/12/99"), 0);
  EXPECT_EQ(query_state().conds[0].date, 19991231);
  ASSERT_EQ(parse("LIST A FROM CUSTOMER WHERE JOINED=1/JAN/05"), 0);
  EXPECT_EQ(query_state().conds[0].date, 20050101);
  // The environment belongs to the whole process; left set, it would turn the six-digit date
  // another test expects into an eight-digit one.
  unsetenv("BBDATEWINDOW");
}

TEST_F(Parser, SortByTheFirstKeyOfTheIndexNeedsNoSort) {
  ASSERT_EQ(parse("LIST ORDNO NAME FROM ORDERS CUSTOMER SORT BY ORDERS.ORDNO"), 0);
  // ORDNO leads an index of the first file, so reading through access 1 already delivers the
  // order. NAME belongs to the connected file and has to be sorted.
  EXPECT_FALSE(query_state().sort);
  EXPECT_EQ(query_state().files[0].access, 1);
  ASSERT_EQ(parse("LIST ORDNO NAME FROM ORDERS CUSTOMER SORT BY CUSTOMER.NAME"), 0);
  EXPECT_TRUE(query_state().sort);
  EXPECT_EQ(query_state().files[1].kind, 1);
}

TEST_F(Parser, ClausesAreFoundAsTheQueryMeansThem) {
  // Commas and semicolons are blanks: the same two items.
  ASSERT_EQ(parse("LIST A B FROM CUSTOMER;"), 0);
  // The count is copied because the next parse replaces the query state.
  const std::size_t items = query_state().selected.size();
  ASSERT_EQ(parse("LIST A,B FROM CUSTOMER"), 0);
  EXPECT_EQ(query_state().selected.size(), items);
  EXPECT_EQ(items, 2u);
  // GROUP BY inside a heading starts no clause.
  ASSERT_EQ(parse("LIST A PRINT \"GROUP BY X\" FROM CUSTOMER"), 0);
  EXPECT_TRUE(query_state().groupby.empty());
  // FROM is parsed first: AMT is found in the second file.
  ASSERT_EQ(parse("LIST AMT FROM CUSTOMER ORDERS"), 365);
  ASSERT_EQ(parse("LIST AMT NAME FROM ORDERS CUSTOMER"), 0);
  // Records are counted from 1 in the order of FROM, so 1 is ORDERS, although the files table
  // itself is indexed from 0.
  EXPECT_EQ(query_state().selected[0].rec, 1);
  // A keyword that ends the query needs no blank behind it.
  ASSERT_EQ(parse("LIST A FROM CUSTOMER SORT BY A DES"), 0);
  EXPECT_EQ(query_state().sortby[0].dir, 'D');
  // GROUP BY alone also sorts by its items.
  ASSERT_EQ(parse("LIST A FROM CUSTOMER GROUP BY NAME"), 0);
  EXPECT_EQ(query_state().sortby.size(), 1u);
}

TEST_F(Parser, TheDefaultSelectListIsTheFlaggedFields) {
  ASSERT_EQ(parse("LIST FROM CUSTOMER"), 0);
  std::vector<std::string> names;
  // The item is an index into the field table here because the list holds fields alone; a
  // variable's item would have to go through qSQLvar_of, as collect_item does.
  for (const QSelected& s : query_state().selected) names.push_back(query_state().fields[static_cast<std::size_t>(s.item)].name);
  EXPECT_EQ(names, (std::vector<std::string>{"CUSTNO", "NAME", "BALANCE"}));
}

TEST_F(Parser, PackedFieldsAndSetNamesHaveTheirLimits) {
  std::string dates, sets;
  // Each name brings its leading blank, so the query text can join directly to LIST. With 101
  // items the list stays far below the 201 refused above, and the S fields are text, so they reach
  // the limit on set names and not the one on packed fields.
  for (int i = 1; i <= 101; ++i) {
    dates += " D" + std::to_string(i);
    sets += " S" + std::to_string(i);
  }
  EXPECT_EQ(parse("LIST" + dates + " FROM WIDE"), 368);
  EXPECT_EQ(block_place(), 8);
  EXPECT_EQ(parse("LIST" + sets + " FROM WIDE"), 370);
  EXPECT_EQ(block_place(), 11);
}

TEST_F(Parser, PictureVariablesNameTheirPicture) {
  ASSERT_EQ(parse("LIST A FROM CUSTOMER"), 0);
  // A picture written between tildes is returned as it stands; another text is looked up as a
  // variable, whose quoted expression comes back without the quotes.
  EXPECT_EQ(qSQL_GetPictVar("~##~"), "~##~");
  EXPECT_EQ(qSQL_GetPictVar("PICT"), "##.##");
  struct Case {
    const char* picture;
    int number, place;
  } cases[] = {{"NOPICT", 859, 21}, {"PICTNUM", 860, 22}};
  for (const Case& c : cases) {
    ASSERT_EQ(parse("LIST A FROM CUSTOMER"), 0);
    // Stays 0 if nothing is thrown, so a missing refusal fails the comparison. The function is
    // called outside parse, so the failure arrives as an exception and not as a returned number.
    int number = 0;
    try {
      qSQL_GetPictVar(c.picture);
    } catch (const QueryFailure& f) {
      number = f.number;
    }
    EXPECT_EQ(number, c.number) << c.picture;
    EXPECT_EQ(block_place(), c.place) << c.picture;
  }
}

TEST_F(Parser, AMonthFirstDictionaryReadsDatesMonthFirst) {
  DictBuilder d = qrt_test::standard_dictionary();
  d.date_order = 1;
  write_dictionary(d);
  // Read day first, this literal would have month 31, so getting 991231 proves that the
  // dictionary's order was used.
  ASSERT_EQ(parse("LIST A FROM CUSTOMER WHERE JOINED=12/31/99"), 0);
  EXPECT_EQ(query_state().conds[0].date, 991231);
}

TEST_F(Parser, ShortDictionaryRecordsAreRefused) {
  EXPECT_EQ(parse("LIST SHORTV FROM CUSTOMER"), 376);
  EXPECT_EQ(parse("LIST LONGV FROM CUSTOMER"), 0);
}

// A variable inside another passes the outer one's arguments on; it is
// computed first.
TEST_F(Parser, NestedVariablesTakeTheOuterArguments) {
  ASSERT_EQ(parse("LIST OUTER(A,BALANCE) FROM CUSTOMER"), 0);
  const QueryState& q = query_state();
  int inner = -1, outer = -1;
  for (std::size_t i = 0; i < q.vars.size(); ++i) {
    if (q.vars[i].name == "TWOARGS") inner = static_cast<int>(i);
    if (q.vars[i].name == "OUTER") outer = static_cast<int>(i);
  }
  // Stops the test before a -1 could be used as an index.
  ASSERT_GE(inner, 0);
  ASSERT_GE(outer, 0);
  const QVariable& v = q.vars[static_cast<std::size_t>(inner)];
  ASSERT_EQ(v.args.size(), 2u);
  // In OUTER(A,BALANCE) $1 is A and $2 is BALANCE, so TWOARGS($2,$1) receives them swapped.
  EXPECT_EQ(q.fields[static_cast<std::size_t>(v.args[0].item)].name, "BALANCE");
  EXPECT_EQ(q.fields[static_cast<std::size_t>(v.args[1].item)].name, "A");
  // qSQLGetVarSeq numbers variables from 1 while vars is indexed from 0, hence the + 1. The lower
  // sequence number is computed first.
  EXPECT_LT(qSQLGetVarSeq(inner + 1), qSQLGetVarSeq(outer + 1));
  // Referenced twice with the same arguments it is one variable.
  ASSERT_EQ(parse("LIST TWOARGS(A,B) TWOARGS(A,B) TWOARGS(B,A) FROM CUSTOMER"), 0);
  // Arguments count in their order: (A,B) twice is one variable, (B,A) a second.
  EXPECT_EQ(query_state().vars.size(), 2u);
}

TEST_F(Parser, ScaleHoldersEnterTheTables) {
  ASSERT_EQ(parse("LIST SCALED VSCALED FROM CUSTOMER"), 0);
  const QueryState& q = query_state();
  // The query never names A; it enters the field table as the scale of SCALED, just as SCALEV
  // enters the variables through VSCALED.
  EXPECT_GE(qSQLGetiNumber(1, "A"), 0);
  bool holder = false;
  for (const QVariable& v : q.vars) holder = holder || v.name == "SCALEV";
  EXPECT_TRUE(holder);
}

// Of two connections between the same records, the one through a selected
// item is used.
TEST_F(Parser, TheConnectionThroughASelectedItemIsUsed) {
  // The connection chosen is stored with the file it leads to, as an offset into the dictionary,
  // so its name has to be read back from there.
  const auto connection_name = [] {
    DictRecord r;
    qSQLread(kConnSize.read, query_state().files[1].conn_off, &r);
    return r.name(8, 10);
  };
  ASSERT_EQ(parse("LIST NOTE NAME FROM ORDERS CUSTOMER"), 0);
  EXPECT_EQ(connection_name(), "ORDCUST2");
  ASSERT_EQ(parse("LIST AMT NAME FROM ORDERS CUSTOMER"), 0);
  EXPECT_EQ(connection_name(), "ORDCUST");
}

TEST_F(Parser, RightSidesNeedingLaterDataAreStagedLater) {
  // The two cases with PREV+1 have the same condition: unsorted it is tested at V, but SORT BY
  // moves it to Y, since the previous line is known only in sorted order.
  struct Case {
    const char* query;
    char stage;
  } cases[] = {
      {"LIST MONTHLY NAME FROM ORDERS CUSTOMER WHERE CUSTOMER.BALANCE=MONTHLY*2", 'X'},
      {"LIST MONTHLY NAME FROM ORDERS CUSTOMER WHERE CUSTOMER.BALANCE=QTY*2", 'B'},
      {"LIST MONTHLY FROM ORDERS WHERE AMT=QTY*2", 'X'},
      {"LIST AMT FROM ORDERS WHERE AMT=PREV+1 SORT BY AMT DES", 'Y'},
      {"LIST AMT FROM ORDERS WHERE AMT=PREV+1", 'V'},
      {"LIST AMT FROM ORDERS WHERE AMT=VALUE*2", 'V'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    ASSERT_EQ(parse(c.query), 0);
    EXPECT_EQ(query_state().conds[0].stage, c.stage);
  }
}

namespace {
void collect_item(int mode, int rec, int item, int occ, void* context) {
  // The caller must pass a vector of strings as the context, because the cast checks nothing.
  auto* seen = static_cast<std::vector<std::string>*>(context);
  const std::string name = rec == kVariableRecord ? qSQLvar_of(item).name
                                                  : query_state().fields[static_cast<std::size_t>(item)].name;
  // Mode 4 with MONTHLY and occurrence 2 gives "4MONTHLY:2"; an occurrence of 0 leaves out the
  // colon and number.
  seen->push_back(std::to_string(mode) + name + (occ ? ":" + std::to_string(occ) : ""));
}
}  // namespace

TEST_F(Parser, SummaryConditionsAndTheirItems) {
  ASSERT_EQ(parse("LIST SUM AMT FROM ORDERS WHERE SUM OF AMT>1 AND SUM OF AMT<5 AND SUM OF QTY>VALUE+MONTHLY:2"), 0);
  const std::string z = qSQLstagetext('Z');
  ASSERT_EQ(z, "((A&B)&C)");
  // The argument is a position in the text of stage Z, not a condition number: A stands at 2, B at
  // 4 and C at 7. B alone gives true, as its SUM OF AMT already occurred in A.
  EXPECT_FALSE(qSQLchkwhr(static_cast<int>(z.find('A'))));
  EXPECT_TRUE(qSQLchkwhr(static_cast<int>(z.find('B'))));
  EXPECT_FALSE(qSQLchkwhr(static_cast<int>(z.find('C'))));
  std::vector<std::string> seen;
  qSQL_ProcessWhereItem('C', kWhereAddUnpack, collect_item, &seen);
  EXPECT_EQ(seen, (std::vector<std::string>{"4QTY", "4VALUE", "4MONTHLY:2"}));
}

// Under a line kind that prints copies, the condition names the copies,
// each declared once from 52800.
TEST_F(Parser, CopiesOfItemsAreDeclaredOnce) {
  ASSERT_EQ(parse("LIST AMT NOTE FROM ORDERS"), 0);
  query_state().range_entered = true;
  std::string t;
  try {
    t = qSQL_Condition("AMT>1 AND NOTE=\"X\" AND AMT<9", 2, 0, 1);
  } catch (const QueryFailure& f) {
    FAIL() << f.number << " " << block_text();
  }
  // AMT occurs twice in the condition but has a single copy, so the listing holds two lines for
  // each of two copies, 52800 to 52803.
  EXPECT_EQ(t, "XKQ_A0002 >1 AND XKQ_A001$=\"X\" AND XKQ_A0002 <9");
  EXPECT_EQ(typed("LIST 52800,52899"),
            "52800 REM $NUMERIC XKQ_A0002(9.2)\n52801 LET XKQ_A0002=KQ_A0002\n52802 DIM XKQ_A001$[10]\n"
            "52803 LET XKQ_A001$=KQ_A001$\n");
  // Other line kinds name the items themselves.
  EXPECT_EQ(qSQL_Condition("AMT>1", 2, 0, 2), " KQ_A0002 >1");
}

// The field table holds 500 fields; the 501st is refused with its name.
TEST_F(Parser, TheFieldTableHoldsFiveHundredFields) {
  DictBuilder d = qrt_test::standard_dictionary();
  d.file("BIGF", "UN", 600);
  d.recn("BIG", "BIGF", "Many fields");
  char name[8];
  // F000 to F510 exist, while the expressions below run on to F535. The table is full at F500, so
  // the refusal comes before a name that is not in the file.
  for (int i = 0; i < 511; ++i) {
    std::snprintf(name, sizeof name, "F%03d", i);
    d.field("BIGF", {.name = name, .type = '1', .length = 1, .position = i, .default_list = false, .storage = 1});
  }
  // Eight variables of 67 fields each.
  std::string select;
  for (int v = 0; v < 8; ++v) {
    std::string e;
    for (int i = 0; i < 67; ++i) {
      std::snprintf(name, sizeof name, "F%03d", v * 67 + i);
      e += (i ? "+" : "") + std::string(name);
    }
    d.vari("V" + std::to_string(v), '4', 9, 0, e);
    select += " V" + std::to_string(v);
  }
  write_dictionary(d);
  EXPECT_EQ(parse("LIST V0 V1 V2 V3 V4 V5 V6 FROM BIG"), 0);
  // Seven variables of 67 different fields make 469. V7 starts at F469, and its 32nd field, F500,
  // is the 501st in all.
  EXPECT_EQ(query_state().fields.size(), 469u);
  EXPECT_EQ(parse("LIST" + select + " FROM BIG"), 381);
  EXPECT_EQ(block_kind(), 2);
  EXPECT_EQ(block_place(), 10);
  EXPECT_EQ(block_text(), "F500");
}

}  // namespace
