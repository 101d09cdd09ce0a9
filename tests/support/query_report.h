// A job that runs query reports over a customer file of its own: the
// dictionary (CUST in CUSTF, 72-byte records after a header record, index 1
// by number and index 2 by region and number), its data written by the
// test, a message file with the report texts of the tests, quiet messages
// and the fixed test date. Queries are CALLed at the prompt with a set line
// the test describes; the expected reports are built from columns and
// texts.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <utility>
#include <vector>

#include "interp/call_escape.h"
#include "interp/engine.h"
#include "interp/package_table.h"
#include "store/code_store.h"
#include "store/line_table.h"
#include "store/numeric_names.h"
#include "compiler/list_command.h"
#include "support/query_job.h"

namespace qrt_test {

struct Customer {
  std::string number, name, region;
  int64_t amount = 0;  // in hundredths
  int64_t quantity = 0;
  int64_t joined = 0;  // YYMMDD
  std::string note{};
  int64_t big = 0;
  int64_t wide = 0;  // in hundredths, 12 columns
  int64_t joined8 = 0;  // YYYYMMDD
  int64_t price = 0;    // its decimals in decs
  int64_t decs = 0;
  std::vector<int64_t> sales{};  // up to 3 occurrences
};

// The report's texts in the tests' message file.
inline std::map<int, std::string> report_messages() {
  std::map<int, std::string> m = test_messages();
  m.insert({{50, "SumAvgMinMaxPct"},
            {327, "Usr"},
            {328, "When"},
            {329, "Pg"},
            {330, "Rpt of"},
            {333, "Level"},
            {334, "Group count"},
            {335, "Total count"},
            {336, "Sequence"},
            {337, "Body of report"},
            {343, "Next page?"},
            {345, "Press a key"},
            {356, "Nothing selected"},
            {357, "Line limit"},
            {358, "Record limit"},
            {413, "Stopped in"},
            {416, "the query"},
            {417, "the driver"},
            {418, "the lines"},
            {419, "the file handling"},
            {430, "JanFebMarAprMayJunJulAugSepOctNovDec"},
            {503, "It exists"},
            {797, "Index disagrees"}});
  return m;
}

// What the set line of a report holds, in the statements that make it.
struct SetLine {
  std::string destination = "OUT";
  int width = 70, lines = 24;
  char mode = 'Y';
  int count_line = 0;
  std::string more{};  // further statements on S$
};

class QueryReport : public QueryJob {
 protected:
  static constexpr int kRecord = 72;

  void SetUp() override {
    QueryJob::SetUp();
    reset_package_table();
    uUSRstartup();
    set_escape(op::esc(op::CALL), uCALL);
    ASSERT_TRUE(write_query_messages(in_data("QSQLERM"), report_messages()));
    setenv("QSQLMSG", "N", 1);
    setenv("QSQLQA", "Y", 1);
    write_dictionary(dictionary());
  }
  void TearDown() override {
    for (const char* name : {"QSQLMSG", "QSQLQA", "QSQLSUPPTOT", "QSQLBLOCK", "BBSQLPARAM", "QSQLCLBX"})
      unsetenv(name);
    reset_package_table();
    QueryJob::TearDown();
  }

  // The customer file's dictionary; tests add what they need.
  static DictBuilder dictionary(const std::string& type = "IS", const std::string& description = "Customers") {
    DictBuilder d;
    customer_file(d, "CUSTF", type, "BYNUM", "BYREGION");
    d.recn("CUST", "CUSTF", description);
    return d;
  }
  // A file of the customer layout and its two indexes; several 'N' when
  // its records are of several types.
  static void customer_file(DictBuilder& d, const std::string& file, const std::string& type,
                            const std::string& by_number, const std::string& by_region, char several = ' ') {
    d.file(file, type, kRecord, several, ' ', "", ' ', kRecord);
    d.field(file, {.name = "CUSTNO", .type = 'A', .length = 6, .position = 0});
    d.field(file, {.name = "NAME", .type = 'A', .length = 20, .position = 6});
    d.field(file, {.name = "REGION", .type = 'A', .length = 2, .position = 26});
    d.field(file, {.name = "AMT", .type = '4', .length = 9, .decimals = 2, .position = 28, .storage = 4});
    d.field(file, {.name = "QTY", .type = '2', .length = 5, .position = 32, .storage = 2});
    d.field(file, {.name = "JOINED", .type = 'D', .length = 6, .position = 34, .storage = 4});
    d.field(file, {.name = "NOTE", .type = 'X', .length = 10, .position = 38});
    d.field(file, {.name = "BIG", .type = '4', .length = 10, .position = 48, .storage = 4});
    d.field(file, {.name = "WIDE", .type = '4', .length = 12, .decimals = 2, .position = 52, .storage = 4});
    d.field(file, {.name = "JOINED8", .type = 'E', .length = 10, .position = 56, .storage = 4});
    d.field(file, {.name = "PRICE", .type = '4', .length = 9, .decimals = -1, .position = 60, .storage = 4,
                   .scale = "DECS"});
    d.field(file, {.name = "DECS", .type = '1', .length = 1, .position = 64, .storage = 1});
    d.field(file, {.name = "SALES", .type = '2', .length = 5, .position = 65, .storage = 2, .set = "HIST",
                   .occurs = 3});
    d.indf(file, 1, by_number, {"CUSTNO"});
    d.indf(file, 2, by_region, {"REGION", "CUSTNO"});
  }

  static std::string record(const Customer& c) {
    return RecordBytes(kRecord)
        .text(0, c.number, 6)
        .text(6, c.name, 20)
        .text(26, c.region, 2)
        .number(28, c.amount, 4)
        .number(32, c.quantity, 2)
        .number(34, c.joined, 4)
        .text(38, c.note, 10)
        .number(48, c.big, 4)
        .number(52, c.wide, 4)
        .number(56, c.joined8, 4)
        .number(60, c.price, 4)
        .number(64, c.decs, 1)
        .number(65, c.sales.size() > 0 ? c.sales[0] : 0, 2)
        .number(67, c.sales.size() > 1 ? c.sales[1] : 0, 2)
        .number(69, c.sales.size() > 2 ? c.sales[2] : 0, 2)
        .str();
  }

  // The data file (a header record, then the rows) and both key files;
  // patch may change each record's bytes.
  void write_customers(const std::vector<Customer>& rows, const std::function<void(std::string&)>& patch = {},
                       const std::string& file = "CUSTF", const std::string& by_number = "BYNUM",
                       const std::string& by_region = "BYREGION") {
    std::string bytes(kRecord, '\0');
    std::vector<std::pair<std::string, int64_t>> numbers, regions;
    for (const Customer& c : rows) {
      const int64_t at = static_cast<int64_t>(bytes.size());
      std::string r = record(c);
      if (patch) patch(r);
      bytes += r;
      numbers.emplace_back(DictBuilder::pad(c.number, 6), at);
      regions.emplace_back(DictBuilder::pad(c.region, 2) + DictBuilder::pad(c.number, 6), at);
    }
    ASSERT_TRUE(write_file(in_data(file), bytes));
    ASSERT_TRUE(write_key_file(in_data(by_number), 6, numbers));
    ASSERT_TRUE(write_key_file(in_data(by_region), 8, regions));
  }

  static std::string statements(const SetLine& s) {
    std::string t = "DIM S$(257) \\ S$=FILL$(0) \\ S$(1," + std::to_string(s.destination.size()) + ")=\"" +
                    s.destination + "\" \\ S$(61,62)=CHR$(" + std::to_string(s.lines) + ",2) \\ S$(63,64)=CHR$(" +
                    std::to_string(s.width) + ",2) \\ S$(69,69)=CHR$(" + std::to_string(s.count_line) + ")";
    if (s.mode != ' ') t += " \\ S$(114,114)=\"" + std::string(1, s.mode) + "\"";
    if (!s.more.empty()) t += " \\ " + s.more;
    return t + " \\ S=77";
  }
  // Runs query at the prompt; its status (77 when it ran).
  int query(const std::string& text, const SetLine& s = SetLine{}) {
    query_screen(text, s);
    return static_cast<int>(num("S"));
  }
  // The same, giving what the screen showed.
  std::string query_screen(const std::string& text, const SetLine& s = SetLine{}) {
    EXPECT_EQ(type_at_prompt(statements(s)), kLineEnded);
    // The query's own quotes, inside the literal that carries it.
    std::string literal;
    for (char c : text) literal += c == '"' ? std::string("<34>") : std::string(1, c);
    return typed("$CALL E,\"SQL\",1,\"" + literal + "\",S$,S");
  }
  // Compiles query and writes its report program without running it; the
  // query error, 0 when the program is there.
  template <class Adjust>
  int generate(const std::string& text, Adjust adjust) {
    int n = parse(text, [&](unsigned char* s) {
      std::memcpy(s, "OUT                 ", 20);
      s[113] = 'Y';
      adjust(s);
    });
    if (n != 0) return n;
    // As the compile driver does: a failed generation erases what it entered.
    query_state().range_entered = true;
    try {
      qSQLgenerate();
    } catch (const QueryFailure& f) {
      n = f.number;
    }
    // The dictionary's and the message file's channels are free again for
    // the next query (a later test's message file is another file).
    qSQLclosedict();
    qSQLclose_messages();
    return n;
  }
  int generate(const std::string& text) {
    return generate(text, [](unsigned char*) {});
  }
  // The listing of lines first to last, as LIST writes it to a file.
  std::string listing(int first, int last) {
    std::filesystem::remove(in_data("listing.lst"));
    typed("LIST " + std::to_string(first) + "," + std::to_string(last) + " \"listing.lst\"");
    return read(in_data("listing.lst"));
  }
  // The lines first to last of listing (line numbers as listed).
  static std::string lines_of(const std::string& listing, int first, int last) {
    std::istringstream in(listing);
    std::string out;
    for (std::string l; std::getline(in, l);) {
      const int n = std::atoi(l.c_str());
      if (n >= first && n <= last) out += l + "\n";
    }
    return out;
  }
  // The code of every line of the program, behind its number.
  static std::vector<std::vector<unsigned char>> codes() {
    std::vector<std::vector<unsigned char>> all;
    for (int n = uLTfirst(); n >= 0; n = uLTnext(n)) {
      unsigned char buf[kLongRecord + 2];
      const int len = uCget(uLTgetcode(n), buf, -1);
      const int number = uLTlno(n);
      std::vector<unsigned char> node = {static_cast<unsigned char>(number >> 8), static_cast<unsigned char>(number)};
      node.insert(node.end(), buf, buf + len);
      all.push_back(node);
    }
    return all;
  }
  // The generated program listed, erased and entered again line by line
  // gives the same listing; entered so twice, the same code (line
  // references are held by node, so only programs entered in the same
  // order have the same bytes).
  void expect_relists_the_same() {
    const std::string before = listing(kFirstGenerated, kLastGenerated);
    ASSERT_FALSE(before.empty()) << "no report program in the range";
    // Entered as the compiler enters them: with the numeric mode on.
    const int mode = uNUMmode();
    uNUMERIC(1);
    auto enter = [&](const std::string& text) {
      uERASEall();
      std::istringstream in(text);
      for (std::string l; std::getline(in, l);) {
        if (!l.empty()) {
          EXPECT_EQ(type_at_prompt(l), kLineEnded) << l;
        }
      }
      return codes();
    };
    const auto code = enter(before);
    EXPECT_EQ(listing(kFirstGenerated, kLastGenerated), before);
    const auto again = enter(before);
    std::size_t i = 0;
    while (i < code.size() && i < again.size() && code[i] == again[i]) ++i;
    EXPECT_EQ(i, std::max(code.size(), again.size()))
        << "first line with other code: " << (i < code.size() ? code[i][0] * 256 + code[i][1] : -1);
    uNUMERIC(mode);
  }

  // The report program of query, generated and not run, lists and enters
  // again to the same listing and code; the program is erased after.
  void expect_program_relists(const std::string& text) {
    ASSERT_EQ(generate(text), 0) << block_text();
    expect_relists_the_same();
    uERASEall();
  }

  // Runs a query to a printer whose spool command appends "<printer>|" and
  // the spooled report to *log; the status of the query.
  int spooled_query(const std::string& text, const SetLine& s, std::string* log) {
    const std::string script = root + "/spool.sh";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s|' \"$2\" >> " << root << "/spool.log\ncat \"$1\" >> " << root
                          << "/spool.log\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    std::filesystem::create_directories(root + "/tmp");
    std::filesystem::remove(root + "/spool.log");
    setenv("BBTMP", (root + "/tmp").c_str(), 1);
    setenv("BBSPOOL", script.c_str(), 1);
    const int status = query(text, s);
    unsetenv("BBSPOOL");
    unsetenv("BBTMP");
    *log = read(root + "/spool.log");
    return status;
  }

  // The error block of the last query, for messages.
  std::string block() {
    const std::string b = str("S$");
    return b.size() >= 256 ? std::to_string(b[234]) + "/" + std::to_string(b[235]) + " " + b.substr(236, 20) : b;
  }
  bool range_empty() { return uLTge(kFirstGenerated) < 0; }
  // The report written to OUT after its dashes line (70 columns), all of it
  // when there is none.
  std::string report_body() {
    const std::string out = read(in_data("OUT"));
    const std::size_t at = out.find(std::string(70, '-') + "\n");
    return at == std::string::npos ? out : out.substr(at + 71);
  }

  // The user name the report's title line shows.
  std::string user() {
    EXPECT_EQ(type_at_prompt("DIM U$(10) \\ STMA 9,0,U$ \\ U$=TRUN$(U$(1,5),1)"), kLineEnded);
    return str("U$");
  }
  // A printed line: texts at columns (from 1), trailing blanks dropped.
  static std::string line(const std::vector<std::pair<int, std::string>>& parts) {
    std::string l;
    for (const auto& [column, text] : parts) {
      const std::size_t at = static_cast<std::size_t>(column - 1);
      if (l.size() < at + text.size()) l.resize(at + text.size(), ' ');
      l.replace(at, text.size(), text);
    }
    while (!l.empty() && l.back() == ' ') l.pop_back();
    return l + "\n";
  }
  static std::string padded(const std::string& text, int width) {
    return std::string(static_cast<std::size_t>(std::max(0, width - static_cast<int>(text.size()))), ' ') + text;
  }
  // An amount in hundredths as it prints in width columns.
  static std::string amount(int64_t hundredths, int width) {
    const int64_t m = hundredths < 0 ? -hundredths : hundredths;
    std::string t = std::to_string(m / 100) + "." + (m % 100 < 10 ? "0" : "") + std::to_string(m % 100);
    if (hundredths < 0) t = "-" + t;
    return padded(t, width);
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

}  // namespace qrt_test
