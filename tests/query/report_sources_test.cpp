// Report programs over foreign files and SQL tables. Foreign files are read
// through a recording stand-in of the "ICOBOL" package, so every call and
// status shows; SQL tables through the "QDM" package, unixODBC and the
// SQLite driver on a database of the test's own.
#include <unistd.h>

#include <cstdio>

#include "base/job_state.h"
#include "interp/dataman_sort.h"
#include "packages/odbc/odbc_loader.h"
#include "query/query_explain.h"
#include "support/foreign_standin.h"
#include "support/query_report.h"

namespace {

using qrt_test::Customer;
using qrt_test::DictBuilder;
using qrt_test::ForeignStandIn;
using qrt_test::QueryReport;
using qrt_test::SetLine;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// --- foreign files ---

class ForeignReport : public QueryReport {
 protected:
  void SetUp() override {
    QueryReport::SetUp();
    ForeignStandIn::install();
  }
  void TearDown() override {
    ForeignStandIn::remove();
    QueryReport::TearDown();
  }
  // The customer layout as a file of the foreign type given, and an own
  // orders file connected to it many to one through its index (0: a scan).
  void foreign_dictionary(const std::string& type, int connection_index = 1) {
    DictBuilder d;
    customer_file(d, "CUSTX", type, "CUSTX1", "CUSTX2");
    d.recn("CUST", "CUSTX", "Customers");
    d.file("ORDF", "UN", 12);
    d.recn("ORDERS", "ORDF", "Orders");
    d.field("ORDF", {.name = "ORDNO", .type = 'A', .length = 6, .position = 0});
    d.field("ORDF", {.name = "OCUST", .type = 'A', .length = 6, .position = 6});
    d.conn("ORDERS", "CUST", "ORDCUST", connection_index, 1, {{"OCUST", "CUSTNO"}});
    write_dictionary(d);
  }
  static std::vector<std::string> standin_records(const std::vector<Customer>& rows) {
    std::vector<std::string> out;
    for (const Customer& c : rows) out.push_back(record(c));
    return out;
  }
  // The names a "LIST NAME ..." report printed.
  std::vector<std::string> names() {
    std::istringstream in(report_body());
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) out.push_back(qSQLtruncate(l.substr(std::min<std::size_t>(2, l.size()))));
    return out;
  }
};

// An ICOBOL file read by its index 2: the open without a format, START and
// NEXT with key number 1 on the handle, a NEXT that reports a locked record
// repeated, the close in the end lines; the report holds the records.
TEST_F(ForeignReport, AnIcobolFileByIndexTwoStartsAndReadsWithKeyOne) {
  foreign_dictionary("IC");
  ForeignStandIn::records = standin_records({{"C2", "Two", "N", 200}, {"C1", "One", "S", 100}});
  ForeignStandIn::next_statuses = {3, -3};
  SetLine s;
  s.more = "S$(70,70)=CHR$(2)";
  ASSERT_EQ(query("LIST NAME FROM CUST", s), 77) << block();
  EXPECT_EQ(names(), (std::vector<std::string>{"Two", "One"}));
  const std::vector<std::string> expected = {"ICINIT",   "ICOPEN CUSTX", "ICSTART 1", "ICNEXT 1", "ICNEXT 1",
                                             "ICNEXT 1", "ICNEXT 1",     "ICNEXT 1",  "ICCLOSE 7"};
  EXPECT_EQ(ForeignStandIn::calls, expected);
  EXPECT_TRUE(range_empty());
  // The generated lines (listed without the underscore of the call form).
  ASSERT_EQ(generate("LIST NAME FROM CUST", [](unsigned char* l) { l[69] = 2; }), 0) << block_text();
  const std::string program = listing(50000, 59999);
  for (const char* line : {"58200 ICINIT ()", "58202 RETURN", "ICOPEN (KQL1$, 0,   KQC10)", "IF KQC10<0 THEN STMA 19,943",
                           "IF KQC10>=900 AND KQC10<=999 THEN STMA 19,KQC10", "IF KQL0=1 THEN ICSTART(KQC10,1,KQL1$,KQERR)",
                           "IF NOT KQERR THEN ICNEXT (KQC10,1,KQL$,KQERR)", "IF ABS(KQERR)=3 THEN",
                           "IF KQC10>=0 THEN ICCLOSE (KQC10)", "GOSUB 58200"})
    EXPECT_TRUE(has(program, line)) << line << "\n" << program;
  expect_relists_the_same();
  uERASEall();
}

// Thoroughbred, BBx and AcuCOBOL files are opened with their record format
// in KQL$; a connected file is read by GET, whose -3 and -4 mean no record;
// a scan of a connected file starts at key 0.
TEST_F(ForeignReport, FormatsGetsAndScansInTheGeneratedLines) {
  struct Case {
    const char* type;
    const char* prefix;
  } cases[] = {{"TB", "TB"}, {"BX", "BBX"}, {"AC", "ACU"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    foreign_dictionary(c.type);
    ASSERT_EQ(generate("LIST ORDNO NAME FROM ORDERS CUST"), 0) << block_text();
    const std::string program = listing(50000, 59999);
    const std::string p = c.prefix;
    for (const std::string& line : std::vector<std::string>{"LET KQL$=\"\"", "LET KQL$[0]=\"A6A20A2N4.2N2N4A10N4N4.2N4N4N1A6\"", p + "OPEN (KQL1$, 0, KQL$, KQC20)",
          p + "GET (KQC20,0,KQL1$,KQL$,KQERR)", "IF KQERR=-3 OR KQERR=-4 THEN LET KQERR=2", "IF KQERR<0 THEN STMA 19,946",
          "IF KQERR THEN LET KQERR=2", p + "INIT ()"})
      EXPECT_TRUE(has(program, line)) << line << "\n" << program;
    expect_relists_the_same();
    uERASEall();
  }
  foreign_dictionary("IC", 0);
  ASSERT_EQ(generate("LIST ORDNO NAME FROM ORDERS CUST"), 0) << block_text();
  const std::string program = listing(50000, 59999);
  EXPECT_TRUE(has(program, "IF KQL0=1 THEN ICSTART(KQC20,0,KQL1$,KQERR)")) << program;
  EXPECT_FALSE(has(program, "ICGET")) << program;
  uERASEall();
}

// No package serves JASPIN files: generation stops at the initialiser, the
// first line that names one of its routines, and the range is empty.
TEST_F(ForeignReport, AJaspinFileEndsTheCompileAtItsInitialiser) {
  foreign_dictionary("CH");
  EXPECT_EQ(query("LIST NAME FROM CUST"), 58227);
  EXPECT_EQ(str("S$")[234], 2);
  EXPECT_EQ(str("S$")[235], 29);
  EXPECT_EQ(str("S$").substr(236, 10), "_CHINIT ()");
  EXPECT_TRUE(range_empty());
  EXPECT_TRUE(ForeignStandIn::calls.empty());
}

// The package's handle and statuses at run time: a negative handle stops
// the run with 943 before any read, one in 900-999 with its own number; a
// Thoroughbred GET of -3 or -4 is a customer not found (a blank name),
// another negative status 946; a NEXT of 3 or -3 (a locked or deleted
// record) is asked again, another negative status 945 (for BBx -1 is the
// end of a chain started past the last key).
TEST_F(ForeignReport, HandlesAndStatusesAtRunTime) {
  const std::string orders = "LIST ORDNO NAME FROM ORDERS CUST", customers = "LIST NAME FROM CUST";
  struct Case {
    const char* type;
    const std::string& query;
    int handle, get_status;
    std::vector<int> next_statuses;
    const char* error;  // shown in the error box, or none
    std::vector<std::string> names;
    long nexts = 0;  // NEXT calls of a report by key order
  } cases[] = {
      {"IC", customers, -5, 0, {}, "Error 943.", {}},
      {"IC", customers, 951, 0, {}, "Error 951.", {}},
      {"TB", orders, 7, 0, {}, nullptr, {"O1     One", "O2"}},
      {"TB", orders, 7, -3, {}, nullptr, {"O1", "O2"}},
      {"TB", orders, 7, -4, {}, nullptr, {"O1", "O2"}},
      {"TB", orders, 7, 2, {}, nullptr, {"O1", "O2"}},
      {"TB", orders, 7, -7, {}, "Error 946.", {}},
      // Each status asked again, then the record, then the end.
      {"TB", customers, 7, 0, {3, -3, 3}, nullptr, {"One"}, 5},
      {"TB", customers, 7, 0, {-9}, "Error 945.", {}},
      // BBx ends a key chain started past its last key with -1.
      {"BX", customers, 7, 0, {-1}, nullptr, {}, 1},
      {"BX", customers, 7, 0, {-9}, "Error 945.", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.query + " " + std::to_string(c.handle) + " " +
                 std::to_string(c.get_status));
    ForeignStandIn::install();
    // The error box's key read meets the end of standard input, and a job
    // whose input has ended leaves at its next read: each case starts as
    // a fresh job does.
    uENDstdin = 0;
    foreign_dictionary(c.type);
    // O1 for C1, O2 for C2; the stand-in's GET gives C1 for any key, so
    // O2's customer is not the one asked for.
    ASSERT_TRUE(qrt_test::write_file(in_data("ORDF"), "O1    C1    O2    C2    "));
    ForeignStandIn::records = standin_records({{"C1", "One", "N", 100}});
    ForeignStandIn::handle = c.handle;
    ForeignStandIn::get_status = c.get_status;
    ForeignStandIn::next_statuses = c.next_statuses;
    const std::string shown = query_screen(c.query, SetLine{});
    EXPECT_TRUE(range_empty());
    const std::vector<std::string>& calls = ForeignStandIn::calls;
    const auto count = [&](const std::string& call) { return std::count(calls.begin(), calls.end(), call); };
    if (c.error) {
      EXPECT_TRUE(has(shown, c.error)) << shown;
      EXPECT_TRUE(has(shown, "the file handling")) << shown;
      if (c.handle == 7) continue;
      // Nothing was read, and a handle the open did not give is not closed.
      for (const std::string& call : calls) {
        EXPECT_FALSE(has(call, "START") || has(call, "NEXT")) << call;
        if (c.handle < 0) {
          EXPECT_FALSE(has(call, "CLOSE")) << call;
        }
      }
      continue;
    }
    ASSERT_EQ(num("S"), 77) << block();
    EXPECT_FALSE(has(shown, "Error")) << shown;
    EXPECT_EQ(names(), c.names);
    const std::string prefix = std::string(c.type) == "BX" ? "BBX" : c.type;
    if (c.query == orders) {
      EXPECT_EQ(count(prefix + "GET 0"), 2);
    } else {
      EXPECT_EQ(count(prefix + "NEXT 0"), c.nexts);
    }
    EXPECT_EQ(calls.back(), prefix + "CLOSE 7");
  }
}

// A run that stops before a foreign file's open (here the orders file is
// missing) closes no handle of the package at its end.
TEST_F(ForeignReport, AFileNeverOpenedIsNotClosed) {
  foreign_dictionary("TB");
  const std::string shown = query_screen("LIST ORDNO NAME FROM ORDERS CUST", SetLine{});
  EXPECT_TRUE(has(shown, "(ORDF)")) << shown;
  EXPECT_TRUE(range_empty());
  EXPECT_EQ(ForeignStandIn::calls, (std::vector<std::string>{"TBINIT"}));
}

// A site that supplies the JASPIN routines gets its file read by record
// pointer (access 99): the pointer from the order, the record's status
// checked with 947, a pointer of 0 read never, any other status a record
// not found.
TEST_F(ForeignReport, AJaspinFileIsReadByRecordPointerThroughTheSitesPackage) {
  struct Case {
    int read_status;
    const char* error;
    std::vector<std::string> names;
  } cases[] = {
      {0, nullptr, {"O1     One", "O2"}},
      {5, nullptr, {"O1", "O2"}},
      {-2, "Error 947.", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.read_status);
    ForeignStandIn::install();
    ForeignStandIn::serve_jaspin(true);
    uENDstdin = 0;  // as in the case above: each error box reads a key
    DictBuilder d;
    customer_file(d, "CUSTX", "CH", "CUSTX1", "CUSTX2");
    d.recn("CUST", "CUSTX", "Customers");
    d.file("ORDF", "UN", 8);
    d.recn("ORDERS", "ORDF", "Orders");
    d.field("ORDF", {.name = "ORDNO", .type = 'A', .length = 6, .position = 0});
    d.field("ORDF", {.name = "OPTR", .type = '2', .length = 5, .position = 6, .storage = 2});
    d.conn("ORDERS", "CUST", "ORDCUST", 99, 1, {{"OPTR", "KQR"}});
    write_dictionary(d);
    ASSERT_TRUE(qrt_test::write_file(in_data("ORDF"), std::string("O1    \0\3O2    \0\0", 16)));
    ForeignStandIn::records = standin_records({{"C1", "One", "N", 100}});
    ForeignStandIn::read_status = c.read_status;
    const std::string shown = query_screen("LIST ORDNO NAME FROM ORDERS CUST", SetLine{});
    EXPECT_TRUE(range_empty());
    if (c.error) {
      EXPECT_TRUE(has(shown, c.error)) << shown;
      continue;
    }
    EXPECT_FALSE(has(shown, "Error")) << shown;
    EXPECT_EQ(names(), c.names);
    // The format names the fields the report uses, at their positions;
    // O2's pointer of 0 reads nothing.
    EXPECT_EQ(ForeignStandIn::calls,
              (std::vector<std::string>{"CHINIT", "CHOPEN CUSTX CUSTX     ,6A20", "CHREAD 7 3", "CHCLOSE 7"}));
  }
  ASSERT_EQ(generate("LIST ORDNO NAME FROM ORDERS CUST"), 0) << block_text();
  const std::string program = listing(50000, 59999);
  for (const char* line : {"IF KQR12<=0 THEN LET KQERR=2", "IF NOT KQERR THEN CHREAD (KQC20,KQR12,KQL$,KQVSTAT) ELSE LET KQVSTAT=0",
                           "IF KQVSTAT<0 THEN STMA 19,947", "IF KQVSTAT>=900 AND KQVSTAT<=999 THEN STMA 19,KQVSTAT"})
    EXPECT_TRUE(has(program, line)) << line << "\n" << program;
  expect_relists_the_same();
  uERASEall();
}

// A JASPIN file connected one to many is a list through its link field:
// the record the order points at is the list's header, whose link gives
// the first line; the lines follow their links until one comes back to the
// first line (order O1) or is 0 (O2); an order pointing at nothing has no
// lines. Without a link field in the file's definition the compile ends
// with query error 378.
TEST_F(ForeignReport, AJaspinListIsWalkedFromItsHeaderThroughItsLinks) {
  ForeignStandIn::serve_jaspin(true);
  uENDstdin = 0;
  auto dictionary = [&](const std::string& link) {
    DictBuilder d;
    d.file("ORDF", "UN", 8);
    d.recn("ORDERS", "ORDF", "Orders");
    d.field("ORDF", {.name = "ORDNO", .type = 'A', .length = 6, .position = 0});
    d.field("ORDF", {.name = "OPTR", .type = '2', .length = 5, .position = 6, .storage = 2});
    d.file("LINEX", "CH", 14, ' ', ' ', link);
    d.recn("LINES", "LINEX", "Order lines");
    d.field("LINEX", {.name = "LTEXT", .type = 'A', .length = 10, .position = 0});
    d.field("LINEX", {.name = "LNEXT", .type = '4', .length = 9, .position = 10, .storage = 4});
    d.conn("ORDERS", "LINES", "ORDLINE", 99, 2, {{"OPTR", "KQR"}});
    write_dictionary(d);
  };
  dictionary("LNEXT");
  ASSERT_TRUE(qrt_test::write_file(in_data("ORDF"), std::string("O1    \0\x0aO2    \0\x14O3    \0\0", 24)));
  auto line = [](const std::string& text, int next) { return qrt_test::RecordBytes(14).text(0, text, 10).number(10, next, 4).str(); };
  ForeignStandIn::by_pointer = {{10, line("head 1", 11)}, {11, line("L1a", 12)}, {12, line("L1b", 11)},
                                {20, line("head 2", 21)}, {21, line("L2a", 0)}};
  const std::string q = "LIST ORDNO LTEXT FROM ORDERS LINES";
  const std::string shown = query_screen(q, SetLine{});
  EXPECT_FALSE(has(shown, "Error")) << shown;
  EXPECT_EQ(names(), (std::vector<std::string>{"O1     L1a", "O1     L1b", "O2     L2a", "O3"}));
  EXPECT_EQ(ForeignStandIn::calls, (std::vector<std::string>{"CHINIT", "CHOPEN LINEX LINEX     ,0A10,10N4", "CHREAD 7 10",
                                                              "CHREAD 7 11", "CHREAD 7 12", "CHREAD 7 20", "CHREAD 7 21",
                                                              "CHCLOSE 7"}));
  EXPECT_TRUE(range_empty());
  ASSERT_EQ(generate(q), 0) << block_text();
  const std::string program = listing(50000, 59999);
  // The header passed after the first read, the link followed before each
  // next read, the list's end in the read.
  for (const char* l : {"LET KQR12=KQ_A002 \\ KQFPTR=0\n51004 LET KQL0=1 \\ KQERR=0\n51005 GOSUB 55064\n"
                        "51006 IF KQFPTR=0 AND KQR12 THEN \n51007   LET KQFPTR,KQR12=KQ_B003\n51008   GOTO 51004\n"
                        "51009 END IF\n51010 LET KQFPTR=-KQFPTR\n",
                        "LET KQR12=KQ_B003\n51014 LET KQL0=2 \\ KQERR=0\n", "IF KQR12=-KQFPTR OR KQR12=0 THEN LET KQERR=2"})
    EXPECT_TRUE(has(program, l)) << l << "\n" << program;
  expect_relists_the_same();
  uERASEall();
  dictionary("");
  EXPECT_EQ(generate(q), 378);
  EXPECT_EQ(block_kind(), 8);
}

// --- SQL tables ---

class SqlReport : public QueryReport {
 protected:
  void SetUp() override {
    QueryReport::SetUp();
    std::ofstream(in_data("odbcinst.ini")) << "[SQLite3]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\n";
    std::ofstream(in_data("odbc.ini")) << "[scratch]\nDriver=SQLite3\nDatabase=" << in_data("t.db") << "\n";
    setenv("ODBCSYSINI", data.c_str(), 1);
    setenv("ODBCINI", in_data("odbc.ini").c_str(), 1);
    setenv("ODBCDLL", "libodbc.so.2", 1);
    setenv("QSQLRELA", "scratch", 1);
    uSetODBCDLL();
    write_dictionary(sql_dictionary());
    // Numbers blank-filled to their CHAR(6), as a key packed by the
    // program is.
    sqlite("CREATE TABLE CUSTT (CUSTNO CHAR(6), NAME CHAR(20), AMT NUMERIC);"
           "INSERT INTO CUSTT VALUES ('C1    ','" + pad("Adams") + "',12.5),('C2    ','" + pad("O''Brien") + "',7.25),"
           "('C3    ','" + pad("Brown") + "',100);"
           "CREATE TABLE ORDT (ORDNO CHAR(6), CUSTNO CHAR(6), QTY INTEGER);"
           "INSERT INTO ORDT VALUES ('O1','C2    ',3),('O2','C1    ',4),('O3','C2    ',5);");
  }
  // The customers' and orders' tables; CUSTT connected to ORDT one to many.
  static DictBuilder sql_dictionary() {
    DictBuilder d;
    d.file("CUSTT", "RE", 30);
    d.recn("CUST", "CUSTT", "Customers");
    d.field("CUSTT", {.name = "CUSTNO", .type = 'A', .length = 6, .position = 0});
    d.field("CUSTT", {.name = "NAME", .type = 'A', .length = 20, .position = 6});
    d.field("CUSTT", {.name = "AMT", .type = '4', .length = 9, .decimals = 2, .position = 26, .storage = 4});
    d.file("ORDT", "RE", 14);
    d.recn("ORDERS", "ORDT", "Orders");
    d.field("ORDT", {.name = "ORDNO", .type = 'A', .length = 6, .position = 0});
    d.field("ORDT", {.name = "CUSTNO", .type = 'A', .length = 6, .position = 6});
    d.field("ORDT", {.name = "QTY", .type = '2', .length = 5, .position = 12, .storage = 2});
    d.conn("ORDERS", "CUST", "ORDCUST", 1, 1, {{"CUSTNO", "CUSTNO"}});
    d.conn("CUST", "ORDERS", "CUSTORD", 1, 6, {{"CUSTNO", "CUSTNO"}});
    return d;
  }
  void TearDown() override {
    for (const char* name : {"ODBCSYSINI", "ODBCINI", "ODBCDLL", "QSQLRELA"}) unsetenv(name);
    QueryReport::TearDown();
  }
  // A name as a CHAR(20) column holds it: blanks to its width ("''" is one
  // character of the statement).
  static std::string pad(const std::string& name) {
    const std::size_t quotes = name.find("''") == std::string::npos ? 0 : 1;
    return name + std::string(20 + quotes - name.size(), ' ');
  }
  void sqlite(const std::string& statements) {
    const std::string command = "sqlite3 '" + in_data("t.db") + "' \"" + statements + "\" 2>&1";
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
      char b[512];
      while (std::fgets(b, sizeof b, p)) out += b;
      pclose(p);
    }
    ASSERT_EQ(out, "");
  }
  // Runs query with typed on standard input (the parameter window reads
  // it); the query's status.
  int query_typing(const std::string& query, const std::string& typed) {
    int keys[2];
    EXPECT_EQ(::pipe(keys), 0);
    EXPECT_EQ(::write(keys[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    ::close(keys[1]);
    const int saved = ::dup(0);
    ::dup2(keys[0], 0);
    ::close(keys[0]);
    const int status = this->query(query);
    ::dup2(saved, 0);
    ::close(saved);
    return status;
  }
  // The explanation file of query.
  std::string explanation(const std::string& query) {
    EXPECT_EQ(parse(query), 0) << block_text();
    qSQLexplain();
    qSQLclosedict();
    qSQLclose_messages();
    return read(in_data(qSQLexplain_name()));
  }
  static constexpr const char* kServerSentence = "Summarisation will be done by Q/SQL Client Server.\n";
  // The report's lines, trailing blanks dropped.
  std::vector<std::string> rows() {
    std::istringstream in(report_body());
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) out.push_back(qSQLtruncate(l));
    return out;
  }
  // The statement text the program builds, from its listing.
  std::string statement_lines(const std::string& query) {
    EXPECT_EQ(generate(query), 0) << block_text();
    const std::string all = listing(55000, 55999);
    std::istringstream in(all);
    std::string out;
    for (std::string l; std::getline(in, l);)
      if (has(l, "KQL$") && !has(l, "FILL$") && (has(l, "SELECT") || has(l, "KQL$[0]=") || has(l, "SQL ("))) out += l.substr(6) + "\n";
    return out;
  }
};

// One table: its columns, formats and WHERE; a quoted literal holding "'"
// finds its row and the statement holds it doubled; a literal that tries to
// widen the condition finds none; LIKE takes "%" for "*".
TEST_F(SqlReport, OneTableWithConditionsRunsOnTheServer) {
  struct Case {
    const char* where;
    std::vector<std::string> rows;
    const char* sql;
  } cases[] = {
      {"", {"C1     Adams                    12.50", "C2     O'Brien                   7.25",
            "C3     Brown                   100.00"}, ""},
      {" WHERE NAME=\"O'Brien\"", {"C2     O'Brien                   7.25"},
       "LET KQL$[0]=\" CUSTNO,NAME,AMT FROM CUSTT WHERE  ( NAME = 'O''Brien             ' )\""},
      {" WHERE NAME=\"x' OR 'a'='a\"", {}, "NAME = 'x'' OR ''a''=''a        '"},
      {" WHERE NAME LIKE \"B*\"", {"C3     Brown                   100.00"}, "NAME LIKE 'B%'"},
      {" WHERE AMT>10", {"C1     Adams                    12.50", "C3     Brown                   100.00"},
       "AMT > 10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    const std::string q = std::string("LIST CUSTNO NAME AMT FROM CUST") + c.where;
    ASSERT_EQ(query(q), 77) << block();
    std::vector<std::string> got = rows();
    std::vector<std::string> want;
    for (const std::string& r : c.rows) want.push_back("  " + r);
    EXPECT_EQ(got, want);
    EXPECT_TRUE(range_empty());
    const std::string text = statement_lines(q);
    EXPECT_TRUE(has(text, "LET KQL$=\"SELECT\" \\ KQL1$=\"\"")) << text;
    EXPECT_TRUE(has(text, "LET KQL$[0]=\" CUSTNO,NAME,AMT FROM CUSTT")) << text;
    EXPECT_TRUE(has(text, "SQL (\"1\",KQL$,KQL1$,\"\",KQVSTAT)")) << text;
    EXPECT_TRUE(has(text, c.sql)) << text;
    uERASEall();
  }
}

// Two tables joined, sorted descending on the server; a one-to-many
// connection between them is an outer join in the statement.
TEST_F(SqlReport, JoinsAndDescendingOrderAreTheServers) {
  const std::string q = "LIST ORDNO NAME QTY FROM ORDERS CUST SORT BY ORDNO DES";
  ASSERT_EQ(query(q), 77) << block();
  EXPECT_EQ(rows(), (std::vector<std::string>{"  O3     O'Brien                  5", "  O2     Adams                    4",
                                              "  O1     O'Brien                  3"}));
  EXPECT_EQ(statement_lines(q),
            "LET KQL$=\"SELECT\" \\ KQL1$=\"\"\n"
            "LET KQL$[0]=\" ORDNO,ORDT.CUSTNO,QTY,CUSTT.CUSTNO,NAME FROM ORDT,CUSTT WHERE CUSTT.CUSTNO = ORDT.CUSTNO "
            "ORDER BY ORDNO  DESC\"\n"
            "SQL (\"1\",KQL$,KQL1$,\"\",KQVSTAT)\n");
  uERASEall();
  const std::string outer = statement_lines("LIST NAME ORDNO FROM CUST ORDERS");
  EXPECT_TRUE(has(outer, " FROM  {oj CUSTT LEFT OUTER JOIN ORDT  ON ORDT.CUSTNO = CUSTT.CUSTNO}")) << outer;
  expect_relists_the_same();
  uERASEall();
}

// A parameter reaches the statement in the server's quoted form: O'Brien
// finds its row, a value that tries to widen the condition finds none.
TEST_F(SqlReport, AParameterReachesTheServerQuoted) {
  const std::string q = "LIST CUSTNO NAME AMT FROM CUST WHERE NAME = ?";
  const struct {
    const char* typed;
    std::vector<std::string> rows;
  } cases[] = {{"O'Brien", {"  C2     O'Brien                   7.25"}}, {"x' OR 'a'='a", {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    ASSERT_EQ(query_typing(q, std::string(c.typed) + "\r"), 77) << block();
    EXPECT_EQ(rows(), c.rows);
    EXPECT_TRUE(range_empty());
  }
  const std::string text = statement_lines(q);
  EXPECT_TRUE(has(text, "'\",KQP195$,\"'")) << text;
  EXPECT_TRUE(has(listing(50000, 50999), "GOSUB 58168")) << listing(50000, 50999);
  uERASEall();
}

// An own file's records each find their customer in the SQL table: the
// statement is prepared once with a "?" for the key and the key's input
// format, and executed with each order's customer number.
TEST_F(SqlReport, AnOwnFileReachesATableManyToOne) {
  DictBuilder d = sql_dictionary();
  d.file("ORDF", "UN", 12);
  d.recn("OWNORD", "ORDF", "Own orders");
  d.field("ORDF", {.name = "ONO", .type = 'A', .length = 6, .position = 0});
  d.field("ORDF", {.name = "OCUST", .type = 'A', .length = 6, .position = 6});
  d.conn("OWNORD", "CUST", "OWNCUST", 1, 1, {{"OCUST", "CUSTNO"}});
  write_dictionary(d);
  ASSERT_TRUE(qrt_test::write_file(in_data("ORDF"), "P1    C2    P2    C9    P3    C1    "));
  const std::string q = "LIST ONO NAME FROM OWNORD CUST";
  ASSERT_EQ(query(q), 77) << block();
  EXPECT_EQ(rows(), (std::vector<std::string>{"  P1     O'Brien", "  P2", "  P3     Adams"}));
  EXPECT_TRUE(range_empty());
  const std::string text = statement_lines(q);
  EXPECT_TRUE(has(text, " FROM CUSTT WHERE CUSTNO = ?\"")) << text;
  EXPECT_TRUE(has(text, "SQL (\"2\",KQL$,KQL1$,\"A6\",KQVSTAT)")) << text;
  const std::string program = listing(50000, 59999);
  EXPECT_TRUE(has(program, "IF KQL0=1 THEN EXEC (\"2\",KQL1$,KQVSTAT) ELSE LET KQVSTAT=0")) << program;
  expect_relists_the_same();
  uERASEall();
}

// Totals by group over a table: the rows come ordered by the group field
// and each group gets its sum and average, the report the grand ones.
TEST_F(SqlReport, GroupTotalsOverATable) {
  const std::string q = "LIST CUSTNO SUM QTY AVE QTY FROM ORDERS GROUP BY CUSTNO";
  ASSERT_EQ(query(q), 77) << block();
  const std::string out = read(in_data("OUT"));
  const std::string rule = "         ------- -----\n";
  const std::string body = " CUSTNO : C1\n  C1           4     4\n" + rule + "               4     4\n" + rule +
                           "\n CUSTNO : C2\n  C2           3     3\n  C2           5     5\n" + rule +
                           "               8     4\n" + rule + rule + "              12     4\n" + rule;
  EXPECT_TRUE(has(out, std::string(70, '-') + "\n\n" + body)) << out;
  EXPECT_TRUE(has(statement_lines(q), " CUSTNO,QTY FROM ORDT ORDER BY CUSTNO ")) << statement_lines(q);
  uERASEall();
  EXPECT_FALSE(has(explanation(q), kServerSentence));
  // Totals only: the server sums each group and counts its records, the
  // program adds the rows up to the same figures. A computed item leaves
  // the summing to the program, which takes the server's value of it from
  // each row.
  const struct {
    const char* query;
    bool server;
    const char* sql;
    std::string totals;
    const char* group;  // as the first page restates it
  } cases[] = {
      {"LIST CUSTNO SUM OF QTY AVE OF QTY FROM ORDERS GROUP BY CUSTNO", true,
       " CUSTNO,SUM(QTY),SUM(QTY),COUNT(*) FROM ORDT GROUP BY CUSTNO  ORDER BY CUSTNO ",
       "  C1           4      4\n  C2           8      4\n              12      4\n", "ORDERS.CUSTNO"},
      {"LIST CUSTNO SUM OF QTY FROM ORDERS WHERE QTY > 3 GROUP BY CUSTNO", true,
       " CUSTNO,SUM(QTY),COUNT(*) FROM ORDT WHERE  ( QTY > 3  ) GROUP BY CUSTNO  ORDER BY CUSTNO ",
       "  C1           4\n  C2           5\n               9\n", "ORDERS.CUSTNO"},
      // Joined: the connection's fields are grouped by too.
      {"LIST NAME SUM OF QTY FROM ORDERS CUST GROUP BY NAME", true,
       " ORDT.CUSTNO,SUM(QTY),CUSTT.CUSTNO,NAME,COUNT(*) FROM ORDT,CUSTT WHERE CUSTT.CUSTNO = ORDT.CUSTNO GROUP BY "
       "NAME ,ORDT.CUSTNO \"\nLET KQL$[0]=\",CUSTT.CUSTNO  ORDER BY NAME ",
       "  Adams                      4\n  O'Brien                    8\n                            12\n", "CUST.NAME"},
      {"LIST CUSTNO SUM OF (QTY*2) FROM ORDERS GROUP BY CUSTNO", false, " CUSTNO,QTY,(QTY *2) FROM ORDT ORDER BY CUSTNO ",
       "  C1             8\n  C2            16\n                24\n", "ORDERS.CUSTNO"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    SetLine first_page;
    first_page.more = "S$(131,131)=\"Y\"";
    ASSERT_EQ(query(c.query, first_page), 77) << block();
    const std::string report = read(in_data("OUT"));
    EXPECT_TRUE(has(report, std::string(70, '-') + "\n" + c.totals)) << report;
    EXPECT_TRUE(has(report, std::string("          GROUP BY ") + c.group + "\n")) << report;
    uERASEall();
    EXPECT_TRUE(has(statement_lines(c.query), c.sql)) << statement_lines(c.query);
    expect_relists_the_same();
    uERASEall();
    EXPECT_EQ(has(explanation(c.query), kServerSentence), c.server);
  }
  // A maximum of records read counts records: the program sums them.
  ASSERT_EQ(parse(cases[0].query, [](unsigned char* s) { s[67] = 2; }), 0) << block_text();
  EXPECT_FALSE(query_state().server_sums);
  qSQLclosedict();
}

// Totals only over two levels: the server's rows are groups of the inner
// level, whose sums, extremes and counts the program adds up to every
// level. The report equals, byte for byte, the one the program sums from
// an own file of the same records: the outer level's average is over its
// three records (4.33), not over the averages of its two rows.
TEST_F(SqlReport, ServerSummariesPrintAsTheProgramsOwn) {
  DictBuilder d = QueryReport::dictionary();
  d.file("SCUSTT", "RE", 28);
  d.recn("SCUST", "SCUSTT", "Customers");
  d.field("SCUSTT", {.name = "NAME", .type = 'A', .length = 20, .position = 0});
  d.field("SCUSTT", {.name = "REGION", .type = 'A', .length = 2, .position = 20});
  d.field("SCUSTT", {.name = "AMT", .type = '4', .length = 9, .decimals = 2, .position = 22, .storage = 4});
  d.field("SCUSTT", {.name = "QTY", .type = '2', .length = 5, .position = 26, .storage = 2});
  write_dictionary(d);
  write_customers({{"C1", "Ann", "N", 100, 1}, {"C2", "Ann", "N", 200, 3}, {"C3", "Bob", "N", 1000, 2},
                   {"C4", "Cy", "S", 400, 0}});
  sqlite("CREATE TABLE SCUSTT (NAME CHAR(20), REGION CHAR(2), AMT NUMERIC, QTY INTEGER);"
         "INSERT INTO SCUSTT VALUES ('" + pad("Ann") + "','N ',1,1),('" + pad("Ann") + "','N ',2,3),('" + pad("Bob") +
         "','N ',10,2),('" + pad("Cy") + "','S ',4,0);");
  dataman_sort_install();  // the own file is sorted by the groups
  const std::string items = "LIST REGION NAME SUM OF AMT AVE OF AMT MIN OF AMT MAX OF AMT PCT OF AMT % QTY FROM ";
  std::string reports[2];
  for (int i = 0; i < 2; ++i) {
    const std::string q = items + (i ? "SCUST" : "CUST") + " GROUP BY REGION NAME";
    SCOPED_TRACE(q);
    ASSERT_EQ(query(q), 77) << block();
    reports[i] = read(in_data("OUT"));
    EXPECT_TRUE(range_empty());
  }
  EXPECT_EQ(reports[1], reports[0]);
  EXPECT_TRUE(has(reports[0], "  N      Bob                        10.00     10.00     10.00\n      10.00  500.00%\n"
                              "                                    13.00      4.33      1.00\n      10.00  216.67%\n"))
      << reports[0];
  const std::string q = items + "SCUST GROUP BY REGION NAME";
  EXPECT_EQ(statement_lines(q),
            "LET KQL$=\"SELECT\" \\ KQL1$=\"\"\n"
            "LET KQL$[0]=\" NAME,REGION,SUM(AMT),SUM(AMT),MIN(AMT),MAX(AMT),SUM(AMT),SUM(QTY),COUNT(*) FROM SCUSTT "
            "GROUP BY REGION ,NAME  ORDER BY REGION \"\n"
            "LET KQL$[0]=\",NAME \"\n"
            "SQL (\"1\",KQL$,KQL1$,\"\",KQVSTAT)\n");
  const std::string program = listing(50000, 59999);
  EXPECT_TRUE(has(program, "RFORM Z78S20S2PPPPPPP\n")) << program;
  expect_relists_the_same();
  uERASEall();
  EXPECT_TRUE(has(explanation(q), kServerSentence));
}


// A computed variable the server evaluates: its expression with the
// columns for the fields, a variable inside another expanded in place, in
// the WHERE text and in the select list, its value coming with the row.
TEST_F(SqlReport, VariablesAreComputedByTheServer) {
  DictBuilder d = sql_dictionary();
  d.vari("DOUBLE", '4', 12, 2, "AMT*2", "Twice");
  d.vari("QUAD", '4', 12, 2, "DOUBLE*2", "Four times");
  write_dictionary(d);
  struct Case {
    const char* query;
    const char* sql;
    std::vector<std::string> rows;
  } cases[] = {
      {"LIST CUSTNO DOUBLE FROM CUST WHERE DOUBLE > 20", " CUSTNO,AMT,(AMT *2) FROM CUSTT WHERE  ( (AMT *2) > 20 )",
       {"  C1            25.00", "  C3           200.00"}},
      {"LIST CUSTNO QUAD FROM CUST WHERE QUAD > 60",
       " CUSTNO,AMT,(AMT *2),((AMT *2)*2) FROM CUSTT WHERE  ( ((AMT *2)*2) > 60 )", {"  C3           400.00"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    ASSERT_EQ(query(c.query), 77) << block();
    EXPECT_EQ(rows(), c.rows);
    EXPECT_TRUE(range_empty());
    const std::string text = statement_lines(c.query);
    EXPECT_TRUE(has(text, c.sql)) << text;
    uERASEall();
  }
}

// A prompted variable inside an expression the server evaluates reaches
// the statement as a marker, its typed value bound to it when the
// statement executes: the text holds no value, and each run's value gives
// its own rows, filtered and sorted on the server. A variable using a
// date of the program's ("!") stays with the program.
TEST_F(SqlReport, APromptedVariableIsBoundToTheServersExpression) {
  DictBuilder d = sql_dictionary();
  d.vari("FACTOR", '4', 6, 1, "?", "Factor");
  d.vari("SCALED", '4', 12, 2, "AMT*FACTOR", "Scaled");
  d.vari("TODAYD", 'E', 10, 0, "!", "Today");
  d.vari("NEXTDAY", 'E', 10, 0, "TODAYD+1", "Tomorrow");
  write_dictionary(d);
  const std::string q = "LIST CUSTNO SCALED FROM CUST WHERE SCALED > 20 SORT BY SCALED DES";
  const struct {
    const char* typed;
    std::vector<std::string> rows;
  } cases[] = {
      {"2.5", {"  C3           250.00", "  C1            31.25"}},
      {"10", {"  C3          1000.00", "  C1           125.00", "  C2            72.50"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    ASSERT_EQ(query_typing(q, std::string(c.typed) + "\r"), 77) << block();
    EXPECT_EQ(rows(), c.rows);
    EXPECT_TRUE(range_empty());
  }
  EXPECT_EQ(statement_lines(q),
            "LET KQL$=\"SELECT\" \\ KQL1$=\"\"\n"
            "LET KQL$[0]=\" CUSTNO,AMT,(AMT *(?)) FROM CUSTT WHERE  ( (AMT *(?)) > 20  ) ORDER BY (AMT *(?))  DESC\"\n"
            "SQL (\"1\",KQL$,KQL1$,\"S8.1S8.1S8.1\",KQVSTAT)\n");
  // The execute record: the variable, set from the typed value before the
  // first read, packed once per marker.
  const std::string program = listing(50000, 59999);
  for (const char* line : {"LET KQ_V0021=KQP199\n", "RFORM Z24PPP\n", "PACK 55015,KQL1$[1],KQ_V0021,KQ_V0021,KQ_V0021\n",
                           "GOSUB 55015\n55021 IF KQL0=1 THEN EXEC (\"1\",KQL1$,KQVSTAT)"})
    EXPECT_TRUE(has(program, line)) << line << "\n" << program;
  expect_relists_the_same();
  uERASEall();
  EXPECT_EQ(statement_lines("LIST CUSTNO NEXTDAY FROM CUST"),
            "LET KQL$=\"SELECT\" \\ KQL1$=\"\"\nLET KQL$[0]=\" CUSTNO FROM CUSTT\"\nSQL (\"1\",KQL$,KQL1$,\"\",KQVSTAT)\n");
  uERASEall();
}

// A log-on the data source refuses stops the run with error 949; the
// log-on text shows nowhere on the screen.
TEST_F(SqlReport, AFailedLogOnIsError949) {
  setenv("QSQLRELA", "nosuchsource", 1);
  const std::string shown = query_screen("LIST NAME FROM CUST", SetLine{});
  EXPECT_TRUE(has(shown, "Error 949.")) << shown;
  EXPECT_FALSE(has(shown, "nosuchsource")) << shown;
  EXPECT_TRUE(range_empty());
}

}  // namespace
