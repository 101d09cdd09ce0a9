// The outputs of a report besides the page layout: delimited (DIF) lines
// with their separator, line end, quote and strip switch; binary records,
// keyed or not, the keyed index checked as a key file of the run-time;
// mail-merge documents from a template with its tokens; the printer's
// device name; and the file names made for outputs sent to the screen.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "files/key_checker.h"
#include "files/keyed_create.h"
#include "query/output_destinations.h"
#include "support/query_report.h"

namespace {

using qrt_test::Customer;
using qrt_test::DictBuilder;
using qrt_test::QueryReport;
using qrt_test::RecordBytes;
using qrt_test::SetLine;

constexpr int kBinRecord = 40;

class ReportDestinations : public QueryReport {
 protected:
  void SetUp() override {
    QueryReport::SetUp();
    DictBuilder d = dictionary();
    // Numbers kept as display digits (type 15) of 5 and of 20 bytes.
    d.file("BINF", "IS", kBinRecord, ' ', ' ', "", ' ', kBinRecord);
    d.recn("BIN", "BINF", "Binaries");
    d.field("BINF", {.name = "NAME", .type = 'A', .length = 10, .position = 0});
    d.field("BINF", {.name = "SHORTN", .type = 'I', .length = 5, .position = 10, .storage = 5});
    d.field("BINF", {.name = "LONGN", .type = 'I', .length = 20, .position = 15, .storage = 20});
    d.field("BINF", {.name = "QTY", .type = '2', .length = 5, .position = 35, .storage = 2});
    d.indf("BINF", 1, "BYBIN", {"NAME"});
    write_dictionary(d);
  }
  struct Bin {
    std::string name;
    int64_t shortn, longn, qty;
  };
  void write_bins(const std::vector<Bin>& rows) {
    std::string bytes(kBinRecord, '\0');
    std::vector<std::pair<std::string, int64_t>> keys;
    for (const Bin& b : rows) {
      keys.emplace_back(DictBuilder::pad(b.name, 10), static_cast<int64_t>(bytes.size()));
      bytes += RecordBytes(kBinRecord)
                   .text(0, b.name, 10)
                   .text(10, digits(b.shortn, 5), 5)
                   .text(15, digits(b.longn, 20), 20)
                   .number(35, b.qty, 2)
                   .str();
    }
    ASSERT_TRUE(qrt_test::write_file(in_data("BINF"), bytes));
    ASSERT_TRUE(qrt_test::write_key_file(in_data("BYBIN"), 10, keys));
  }
  static std::string digits(int64_t v, int n) {
    std::string t = std::to_string(v);
    return std::string(static_cast<std::size_t>(n) - t.size(), '0') + t;
  }
  // The report program of text with the set line adjusted lists and enters
  // again to the same code.
  template <class Adjust>
  void expect_relists(const std::string& text, Adjust adjust) {
    ASSERT_EQ(generate(text, adjust), 0) << block_text();
    expect_relists_the_same();
    uERASEall();
  }
  static std::string be(int64_t v, int n) { return RecordBytes(n).number(0, v, n).str(); }
  // One binary record of a row: the name, 3 and 8 bytes of the numbers,
  // 2 of the quantity.
  static std::string record(const Bin& b) {
    return DictBuilder::pad(b.name, 10) + be(b.shortn, 3) + be(b.longn, 8) + be(b.qty, 2);
  }
  const std::vector<Bin> kRows = {{"Ann", 123, 98765432101LL, 5}, {"Bob", 99999, 1, 300}};
};

// DIF lines: the separator between items, the line end after each line;
// with a quote byte strings are quoted, with strip they lose their blanks
// and nothing is placed at columns.
TEST_F(ReportDestinations, DifLinesWithSeparatorLineEndQuoteAndStrip) {
  write_customers({{"C1", "First", "N", 105, 7}, {"C2", "Second one", "S", -250, 12}});
  struct Case {
    const char* what;
    std::string more;
    std::string expected;
  } cases[] = {
      {"quote and strip",
       "S$(72,72)=CHR$(1) \\ S$(73,73)=CHR$(9) \\ S$(83,84)=CHR$(13),CHR$(10) \\ S$(93,93)=CHR$(34) \\ "
       "S$(116,116)=\"Y\"",
       "\"First\"\t     1.05\t    7\r\n\"Second one\"\t    -2.50\t   12\r\n"},
      {"neither",
       "S$(72,72)=CHR$(1) \\ S$(73,73)=CHR$(9) \\ S$(83,84)=CHR$(13),CHR$(10)",
       "First               \t 000001.05\t 00007\r\nSecond one          \t -00002.50\t 00012\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(in_data("OUT"));
    SetLine s;
    s.more = c.more;
    ASSERT_EQ(query("LIST NAME AMT QTY FROM CUST", s), 77) << block();
    EXPECT_EQ(read(in_data("OUT")), c.expected);
  }
  expect_relists("LIST NAME AMT QTY FROM CUST", [](unsigned char* s) {
    s[71] = 1;
    s[72] = 9;
    s[82] = 13;
    s[83] = 10;
    s[92] = '"';
    s[115] = 'Y';
  });
}

// DIF lines are the records alone, with or without the count-line switch:
// no group headings, no total or count lines; in totals-only mode one line
// per group, and one line for one set of totals. Mail merge gets no count
// line either.
TEST_F(ReportDestinations, DifAndMailMergeHoldNoTotalOrCountLines) {
  write_customers({{"C1", "First", "N", 105, 7}, {"C2", "Second one", "S", -250, 12}, {"C3", "Third", "N", 300, 1}});
  ASSERT_TRUE(qrt_test::write_file(in_data("LETTER"), "To <NAME>\n"));
  const std::string dif = "S$(72,72)=CHR$(1) \\ S$(73,73)=CHR$(9) \\ S$(83,83)=CHR$(10)";
  const struct {
    const char* query;
    std::string more, file;
  } cases[] = {
      {"LIST NAME SUM QTY FROM CUST", dif, "First               \t 0000007\nSecond one          \t 0000012\n"
                                           "Third               \t 0000001\n"},
      {"LIST REGION NAME SUM QTY FROM CUST GROUP BY REGION", dif,
       "N \t First               \t 0000007\nN \t Third               \t 0000001\nS \t Second one          \t 0000012\n"},
      {"LIST REGION SUM OF QTY FROM CUST GROUP BY REGION", dif, "N \t 0000008\nS \t 0000012\n"},
      {"LIST SUM OF QTY AVE OF QTY FROM CUST", dif, "0000020\t 00006\n"},
      {"LIST FROM CUST", "S$(94,99)=\"LETTER\"", "\fTo First\n\fTo Second one\n\fTo Third\n"},
  };
  for (const auto& c : cases) {
    for (int count : {0, 1}) {
      SCOPED_TRACE(std::string(c.query) + (count ? " with count lines" : ""));
      std::filesystem::remove(in_data("OUT"));
      SetLine s;
      s.count_line = count;
      s.more = c.more;
      ASSERT_EQ(query(c.query, s), 77) << block();
      EXPECT_EQ(read(in_data("OUT")), c.file);
    }
  }
}

// DIF, binary and mail-merge output meant for the screen goes to a file
// named after the day, the hour, the minute and the job.
TEST_F(ReportDestinations, OutputForTheScreenGoesToAFileNamedAfterTheTimeAndJob) {
  std::tm when{};
  when.tm_mday = 15;
  when.tm_hour = 9;
  when.tm_min = 7;
  EXPECT_EQ(qSQLoutname("DIF", when, 3), "DIF15K073");
  EXPECT_EQ(qSQLoutname("ML", when, 12), "ML15K0712");
  write_customers({{"C1", "First", "N", 105}});
  ASSERT_TRUE(qrt_test::write_file(in_data("LETTER"), "To <NAME>\n"));
  const struct {
    const char* kind;
    const char* query;
    std::string more, file;
  } cases[] = {
      // The line's trailing blanks are cut.
      {"DIF", "LIST NAME FROM CUST", "S$(72,72)=CHR$(1) \\ S$(73,73)=CHR$(44) \\ S$(83,83)=CHR$(10)", "First\n"},
      {"ML", "LIST FROM CUST", "S$(94,99)=\"LETTER\"", "\fTo First\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    SetLine s;
    s.destination = "TERMINAL";
    s.more = c.more;
    const std::string before = qSQLoutname(c.kind);
    ASSERT_EQ(query(c.query, s), 77) << block();
    const std::string after = qSQLoutname(c.kind);
    const std::string name = std::filesystem::exists(in_data(before)) ? before : after;
    EXPECT_EQ(read(in_data(name)), c.file);
  }
}

TEST_F(ReportDestinations, BinaryLengthsByType) {
  struct Case {
    int type, length, bytes;
  } cases[] = {{15, 5, 3}, {15, 20, 8}, {15, 2, 1}, {15, 16, 7}, {9, 3, 6}, {10, 4, 8}, {28, 10, 4}, {2, 2, 2}, {17, 12, 12}};
  for (const Case& c : cases) EXPECT_EQ(qSQL_Binary_Get_Bytl(c.type, c.length), c.bytes) << c.type << " " << c.length;
}

// Binary records: the items in select order with no separator, numbers
// big-endian in their binary lengths, negative ones in two's complement.
TEST_F(ReportDestinations, BinaryRecordsAreBigEndian) {
  write_bins(kRows);
  SetLine s;
  s.more = "S$(72,72)=CHR$(2)";
  ASSERT_EQ(query("LIST NAME SHORTN LONGN QTY FROM BIN", s), 77) << block();
  EXPECT_EQ(read(in_data("OUT")), record(kRows[0]) + record(kRows[1]));
  // An amount with decimals is written as the integer it is stored as.
  write_customers({{"C1", "First", "N", 105, 7}, {"C2", "Second", "S", -250, 12}});
  ASSERT_EQ(query("LIST AMT QTY FROM CUST", s), 77) << block();
  EXPECT_EQ(read(in_data("OUT")), be(105, 4) + be(7, 2) + be(-250, 4) + be(12, 2));
  // One set of totals is one record: the sum and the least quantity.
  ASSERT_EQ(query("LIST SUM OF QTY MIN OF QTY FROM CUST", s), 77) << block();
  EXPECT_EQ(read(in_data("OUT")), be(19, 2) + be(7, 2));
  expect_relists("LIST NAME SHORTN LONGN QTY FROM BIN", [](unsigned char* s) { s[71] = 2; });
}

// Keyed binary output: a header record 0 with the count, records from 1
// behind their mark, the index a key file of the run-time; a second run
// appends; one of the two files empty stops the query with message 797.
TEST_F(ReportDestinations, KeyedBinaryOutputAppendsAndIndexesItsRecords) {
  write_bins(kRows);
  SetLine s;
  s.mode = 'A';
  s.more = "S$(72,72)=CHR$(2) \\ S$(117,117)=CHR$(1)";
  const int length = 2 + 10 + 3 + 8 + 2;
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    ASSERT_EQ(query("LIST NAME SHORTN LONGN QTY FROM BIN", s), 77) << block();
    const std::string data = read(in_data("OUT"));
    ASSERT_EQ(data.size(), static_cast<std::size_t>(length * (1 + 2 * run)));
    std::string header = std::string("\xFF\xFE\xFF\xFF\xFF\xFF", 6) + be(2 * run, 4);
    header.resize(static_cast<std::size_t>(length), '\0');
    EXPECT_EQ(data.substr(0, static_cast<std::size_t>(length)), header);
    for (int r = 1; r <= 2 * run; ++r)
      EXPECT_EQ(data.substr(static_cast<std::size_t>(r * length), static_cast<std::size_t>(length)),
                std::string("\0\1", 2) + record(kRows[static_cast<std::size_t>((r - 1) % 2)]))
          << r;
    const int fd = ::open(in_data("OUTX").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    const KeyCheckReport check = check_index(fd, 0, true);
    ::close(fd);
    EXPECT_TRUE(check.ok()) << format_report(check);
    ASSERT_EQ(check.list.size(), static_cast<std::size_t>(2 * run));
    for (const KeyEntry& e : check.list) {
      ASSERT_GE(e.record, 1u);
      EXPECT_EQ(e.key, DictBuilder::pad(kRows[(e.record - 1) % 2].name, 10)) << e.record;
    }
  }
  // Block 0 is the run-time's own, with duplicates, over its first 20 bytes.
  const std::string made = in_data("EMPTYX");
  const int fd = QRTI_Init(made.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644, 0, 'J', 10, 32000, nullptr, 0, nullptr, 0);
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_EQ(read(in_data("OUTX")).substr(0, 20), read(made).substr(0, 20));
  // An index without its data: message 797, and the data is not touched.
  ASSERT_TRUE(std::filesystem::remove(in_data("OUTX")));
  const std::string before = read(in_data("OUT"));
  const std::string shown = query_screen("LIST NAME SHORTN LONGN QTY FROM BIN", s);
  EXPECT_NE(shown.find("Index disagrees"), std::string::npos) << shown;
  EXPECT_EQ(read(in_data("OUT")), before);
  expect_relists("LIST NAME SHORTN LONGN QTY FROM BIN", [](unsigned char* s) {
    s[71] = 2;
    s[116] = 1;
  });
}

// A mail-merge document per record: a form feed first, literal text with
// an apostrophe printed as code 96, the field markers filled with the
// items in order, the date, time and user tokens, a blank line, and a
// form feed of the template's own.
TEST_F(ReportDestinations, MailMergeDocumentsFromATemplate) {
  write_customers({{"C1", "First", "N", 105, 7}, {"C2", "Second one", "S", 250, 12}});
  ASSERT_TRUE(qrt_test::write_file(in_data("LETTER"),
                                   "Dear <NAME>,\n<!DATE> <!TIME> <!USER>\nIt's <QTY> items.\n\n"
                                   "<!FORMFEED>\nBye <NAME>\n"));
  SetLine s;
  s.more = "S$(94,99)=\"LETTER\"";
  ASSERT_EQ(query("LIST FROM CUST", s), 77) << block();
  const std::string u = user();
  auto letter = [&](const std::string& name, const std::string& qty) {
    // The date takes its field of 11.
    return "\fDear " + name + ",\n01-Jan-70   99:99 " + u + "\nIt`s " + qty + " items.\n\n\fBye " + name + "\n";
  };
  EXPECT_EQ(read(in_data("OUT")), letter("First", "    7") + letter("Second one", "   12"));
  expect_relists("LIST FROM CUST", [](unsigned char* s) { std::memcpy(s + 93, "LETTER", 6); });
}

TEST_F(ReportDestinations, MailMergeTemplateErrors) {
  write_customers({{"C1", "First", "N", 105}});
  struct Case {
    const char* what;
    const char* text;  // nullptr: no template
    int error;
  } cases[] = {
      {"no template", nullptr, 485},
      {"an unknown token", "Hello <!BOGUS> <NAME>\n", 362},
      {"more markers than items", "Hello <NAME> <NAME!X>\n", 515},
      {"a marker inside a marker", "Hello <NA<ME>\n", 515},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(in_data("LETTER"));
    if (c.text) {
      ASSERT_TRUE(qrt_test::write_file(in_data("LETTER"), c.text));
    }
    SetLine s;
    s.more = "S$(94,99)=\"LETTER\"";
    EXPECT_EQ(query("LIST FROM CUST", s), c.error) << block();
    EXPECT_TRUE(range_empty());
  }
}

// A printer destination opens the printer's device with the page width;
// the file-exists mode does not apply to it; the report is spooled.
TEST_F(ReportDestinations, APrinterOpensItsDeviceWithThePageWidth) {
  write_customers({{"C1", "First", "N", 105}});
  ASSERT_EQ(generate("LIST NAME FROM CUST",
                     [](unsigned char* s) {
                       std::memcpy(s, "PRINTER1            ", 20);
                       s[113] = ' ';
                     }),
            0)
      << block_text();
  const std::string open = listing(54900, 54929);
  EXPECT_NE(open.find("LET KQL1$=\"@LPT180\""), std::string::npos) << open;
  EXPECT_NE(open.find("OPEN FILE[KQOC,1],KQL1$"), std::string::npos) << open;
  EXPECT_EQ(open.find("OPEN KQERR"), std::string::npos) << open;
  EXPECT_NE(listing(54930, 54934).find("PRINT @(-30);"), std::string::npos);
  expect_relists_the_same();
  uERASEall();
  // Spooled: the report reaches the spool command as one file.
  SetLine s;
  s.destination = "PRINTER1";
  s.mode = ' ';
  std::string log;
  ASSERT_EQ(spooled_query("LIST NAME FROM CUST", s, &log), 77) << block();
  // The printer's name holds its number and the page width.
  EXPECT_EQ(log.rfind("LPT170|", 0), 0u) << log;
  EXPECT_NE(log.find("  First\n"), std::string::npos) << log;
}

}  // namespace

namespace {

// The descriptors of this process open on path.
int open_descriptors(const std::string& path) {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(e.path(), ec) == std::filesystem::path(path)) ++n;
  }
  return n;
}

// A keyed binary report that ends in an error leaves neither of its files
// open.
TEST_F(ReportDestinations, AKeyedBinaryReportEndingInAnErrorClosesBothFiles) {
  write_bins(kRows);
  SetLine s;
  s.mode = 'A';
  s.more = "S$(72,72)=CHR$(2) \\ S$(117,117)=CHR$(1)";
  const std::string shown = query_screen("LIST NAME (QTY/0) FROM BIN", s);
  ASSERT_NE(shown.find("ERROR 16"), std::string::npos) << shown;
  ASSERT_TRUE(std::filesystem::exists(in_data("OUTX"))) << shown;
  EXPECT_EQ(open_descriptors(in_data("OUT")), 0) << shown;
  EXPECT_EQ(open_descriptors(in_data("OUTX")), 0) << shown;
}

// A keyed binary report stopped by an error on its second record keeps the
// first one counted and keyed; the next run appends behind it, and every
// key of both runs reaches the record it was made from.
TEST_F(ReportDestinations, AKeyedBinaryRunEndingInAnErrorLeavesItsRecordsForTheNext) {
  SetLine s;
  s.mode = 'A';
  s.more = "S$(72,72)=CHR$(2) \\ S$(117,117)=CHR$(1)";
  const std::string text = "LIST NAME (QTY/(QTY-300)) FROM BIN";
  write_bins({{"Ann", 1, 1, 5}, {"Bob", 2, 2, 300}, {"Cy", 3, 3, 7}});
  const std::string shown = query_screen(text, s);
  ASSERT_NE(shown.find("ERROR 16"), std::string::npos) << shown;
  write_bins({{"Ann", 1, 1, 5}, {"Bob", 2, 2, 301}, {"Cy", 3, 3, 7}});
  ASSERT_EQ(query(text, s), 77) << block();

  const std::string data = read(in_data("OUT"));
  ASSERT_GE(data.size(), 10u);
  const int64_t count = static_cast<unsigned char>(data[9]) | static_cast<unsigned char>(data[8]) << 8;
  ASSERT_EQ(count, 4) << "one record from the stopped run, three from the next";
  ASSERT_EQ(data.size() % 5, 0u);
  const std::size_t length = data.size() / 5;
  const std::vector<std::string> names = {"Ann", "Ann", "Bob", "Cy"};
  for (std::size_t r = 1; r <= 4; ++r)
    EXPECT_EQ(data.substr(r * length, 12), std::string("\0\1", 2) + DictBuilder::pad(names[r - 1], 10)) << r;
  const int fd = ::open(in_data("OUTX").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  const KeyCheckReport check = check_index(fd, 0, true);
  ::close(fd);
  EXPECT_TRUE(check.ok()) << format_report(check);
  ASSERT_EQ(check.list.size(), 4u);
  std::vector<bool> reached(5, false);
  for (const KeyEntry& e : check.list) {
    ASSERT_GE(e.record, 1u);
    ASSERT_LE(e.record, 4u);
    EXPECT_FALSE(reached[e.record]) << "two keys on record " << e.record;
    reached[e.record] = true;
    EXPECT_EQ(e.key, data.substr(e.record * length + 2, 10)) << e.record;
  }
}

}  // namespace
