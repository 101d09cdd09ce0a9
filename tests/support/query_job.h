// A job at its prompt in a scratch data directory that holds a small query
// dictionary (a customer file with two indexes, an orders file connected
// many to one, a few variables) and a query message file of the test's own.
// Queries are compiled by typing CALL lines, or through the parser's steps
// directly when a test reads the tables.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "interp/rtl_escapes.h"
#include "qrt/byte_order.h"
#include "query/clause_splitter.h"
#include "query/compile_driver.h"
#include "query/dictionary.h"
#include "query/line_entry.h"
#include "query/query_parser.h"
#include "query/query_state.h"
#include "store/string_store.h"
#include "support/channel_job.h"
#include "support/console_capture.h"
#include "support/prompt_driver.h"
#include "support/query_data.h"
#include "support/query_dictionary.h"
#include "support/translator_level.h"

namespace qrt_test {

using Field = DictBuilder::Field;

// The dictionary most query tests use.
inline DictBuilder standard_dictionary() {
  DictBuilder d;
  d.file("CUSTF", "IS", 60);
  d.recn("CUSTOMER", "CUSTF", "Customers");
  d.field("CUSTF", {.name = "CUSTNO", .type = 'A', .length = 6, .position = 0});
  d.field("CUSTF", {.name = "NAME", .type = 'A', .length = 30, .position = 6});
  d.field("CUSTF", {.name = "BALANCE", .type = '4', .length = 9, .decimals = 2, .position = 36, .storage = 4});
  d.field("CUSTF", {.name = "JOINED", .type = 'D', .length = 6, .position = 40, .default_list = false, .storage = 4});
  d.field("CUSTF", {.name = "CODE", .type = 'N', .length = 2, .position = 44, .default_list = false});
  d.field("CUSTF", {.name = "A", .type = '4', .length = 9, .position = 46, .default_list = false, .storage = 4});
  d.field("CUSTF", {.name = "B", .type = 'A', .length = 10, .position = 50, .default_list = false});
  d.indf("CUSTF", 1, "BYNUMBER", {"CUSTNO"});
  d.indf("CUSTF", 2, "BYNAME", {"NAME"});
  d.file("ORDF", "IS", 40);
  d.recn("ORDERS", "ORDF", "Orders");
  d.field("ORDF", {.name = "ORDNO", .type = 'A', .length = 6, .position = 0});
  d.field("ORDF", {.name = "CUSTNO", .type = 'A', .length = 6, .position = 6});
  d.field("ORDF", {.name = "AMT", .type = '4', .length = 9, .decimals = 2, .position = 12, .storage = 4});
  d.field("ORDF", {.name = "QTY", .type = '2', .length = 5, .position = 16, .storage = 2});
  d.field("ORDF", {.name = "MONTHLY", .type = '4', .length = 9, .position = 28, .default_list = false,
                   .storage = 4, .set = "MONTHS", .occurs = 3});
  d.field("ORDF", {.name = "NOTE", .type = 'A', .length = 10, .position = 18, .default_list = false});
  d.indf("ORDF", 1, "BYORDER", {"ORDNO"});
  d.conn("ORDERS", "CUSTOMER", "ORDCUST", 1, 1, {{"CUSTNO", "CUSTNO"}});
  d.vari("VALUE", '4', 12, 2, "AMT*QTY", "Order value");
  d.vari("TWOARGS", '4', 12, 0, "$1+$2", "Sum of two");
  d.vari("FILENAME", 'A', 10, 0, "\"ORDF\"", "Disk name");
  d.vari("NUMNAME", '4', 10, 0, "1", "Numeric name");
  return d;
}

// Empty data files of the standard dictionary: its data files and the key
// files of its indexes.
inline bool write_standard_data(const std::string& dir) {
  return write_file(dir + "/CUSTF", "") && write_file(dir + "/ORDF", "") &&
         write_key_file(dir + "/BYNUMBER", 6, {}) && write_key_file(dir + "/BYNAME", 30, {}) &&
         write_key_file(dir + "/BYORDER", 6, {});
}

// The fixed lines of report programs as the table gives them
// (tests/support/query_fixed_lines.bas), each "{n:w}" replaced by message n
// of messages in w characters (blanks when it has none).
inline std::vector<std::string> fixed_table_lines(const std::map<int, std::string>& messages) {
  std::ifstream in(std::string(QRT_SOURCE_DIR) + "/tests/support/query_fixed_lines.bas");
  std::vector<std::string> out;
  for (std::string l; std::getline(in, l);) {
    const std::size_t open = l.find('{');
    if (open != std::string::npos) {
      const std::size_t colon = l.find(':', open), close = l.find('}', open);
      const int n = std::atoi(l.c_str() + open + 1), w = std::atoi(l.c_str() + colon + 1);
      std::string text = messages.count(n) ? messages.at(n) : "";
      text.resize(static_cast<std::size_t>(w), ' ');
      l.replace(open, close - open + 1, text);
    }
    out.push_back(l);
  }
  return out;
}

// Message texts of the tests' own.
inline std::map<int, std::string> test_messages() {
  return {{82, "BADLINE"}, {879, "Dictionary line"}, {684, "Clause line"}, {880, "Parser line"}};
}

class QueryJob : public ChannelJobOn<gen_test::PromptLines> {
 protected:
  void SetUp() override {
    ChannelJobOn<gen_test::PromptLines>::SetUp();
    for (const char* name : {"BBDICT", "QSQLREV", "BBDATEWINDOW", "QSQLMSG", "BBSQLDIR", "BBUNIDEV"}) unsetenv(name);
    rtl_escapes_install();
    ASSERT_TRUE(write_query_messages(in_data("QSQLERM"), test_messages()));
    setenv("BBSQLERM", "./QSQLERM", 1);
    // Report programs dimension their strings again on every run.
    setenv("BBREDIM", "Y", 1);
    read_string_settings();
  }
  void TearDown() override {
    // A test that drives pieces of the compiler, not a whole compilation,
    // leaves the dictionary and message files open; the next test's files
    // are other files.
    qSQLclosedict();
    qSQLclose_messages();
    query_reset();
    unsetenv("BBREDIM");
    read_string_settings();
    unsetenv("BBSQLERM");
    ChannelJobOn<gen_test::PromptLines>::TearDown();
  }
  void write_dictionary(const DictBuilder& d, const std::string& prefix = "QSQL") {
    ASSERT_TRUE(d.write(data, prefix));
  }
  // What typing line prints.
  static std::string typed(const std::string& line) {
    ConsoleCapture console;
    type_at_prompt(line);
    return console.text();
  }
  int64_t num(const char* name) { return var_get(uVAR[uNSTfind(name)]); }
  std::string str(const char* name) {
    const int s = uSSTfind(name);
    if (s < 0) return {};
    return std::string(reinterpret_cast<const char*>(uSpos(s)), uSSTclen(s));
  }
  // Compiles query through the parser's steps, the tables kept for the test
  // to read; the query error number, 0 for none. setline may change the
  // record after its defaults are filled.
  template <class Adjust>
  int parse(const std::string& query, Adjust adjust) {
    QueryState& q = query_state();
    try {
      query_reset();
      std::memcpy(q.setline, "TERMINAL            ", 20);
      be_put(q.setline + 60, 24, 2);
      be_put(q.setline + 62, 80, 2);
      q.setline[68] = 1;
      q.have_setline = true;
      adjust(q.setline);
      if (const char* w = getenv("BBDATEWINDOW")) q.date_window = atoi(w);
      q.work.assign(kWorkBytes, 0);
      qSQLopendict();
      q.query = query;
      q.to_terminal = std::memcmp(q.setline, "TERMINAL", 8) == 0;
      q.to_printer = std::memcmp(q.setline, "PRINTER", 7) == 0;
      qSQLupper(q.query, true);
      qSQLsline();
      qSQLchkcmd();
      qSQLparse();
    } catch (const QueryFailure& f) {
      return f.number;
    }
    return 0;
  }
  int parse(const std::string& query) {
    return parse(query, [](unsigned char*) {});
  }
  // The last failure's error block: kind, place and its text.
  static int block_kind() { return qSQLlast_error().kind; }
  static int block_place() { return qSQLlast_error().place; }
  static std::string block_text() { return qSQLlast_error().text; }
};

}  // namespace qrt_test
