// Each kind of the system's own files reported: keyed files by either
// index or read through the block reader, unindexed files in small
// blocks, variable-length files in both length forms and line-sensitive
// files.
#include "support/query_report.h"

namespace {

using qrt_test::DictBuilder;
using qrt_test::QueryReport;
using qrt_test::SetLine;

class ReportFileKinds : public QueryReport {
 protected:
  void TearDown() override {
    unsetenv("QSQLBLOCK");
    QueryReport::TearDown();
  }
  // The names a "LIST NAME ..." report printed, in order.
  std::vector<std::string> names() {
    std::istringstream in(report_body());
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) out.push_back(qSQLtruncate(l.substr(std::min<std::size_t>(2, l.size()))));
    return out;
  }
  // A dictionary of one file NAMES of the type given: a record-length field
  // of 2 bytes before the name for variable files.
  void names_file(const std::string& type, int data_offset) {
    DictBuilder d;
    d.file("NAMEF", type, 22, ' ', ' ', "", ' ', data_offset);
    d.recn("NAMES", "NAMEF", "Names");
    const int at = type == "UV" ? 2 : 0;
    if (at) d.field("NAMEF", {.name = "LEN", .type = '2', .length = 5, .position = 0, .default_list = false, .storage = 2});
    d.field("NAMEF", {.name = "NAME", .type = 'A', .length = 20, .position = at});
    write_dictionary(d);
  }
  static std::string be16(int v) { return {static_cast<char>(v >> 8), static_cast<char>(v)}; }
};

// The customer file read by index 1, by index 2, and from its data file in
// its own order (index byte 255, and the unindexed kind in blocks smaller
// than a record and larger than the file).
TEST_F(ReportFileKinds, OwnFilesByIndexAndByBlocks) {
  using Names = std::vector<std::string>;
  struct Case {
    const char* type;
    int index;          // set-line byte 70
    const char* block;  // QSQLBLOCK
    Names names;
  } cases[] = {
      {"IS", 0, "", {"One", "Two", "Three"}},
      {"IS", 2, "", {"Two", "Three", "One"}},
      {"IS", 255, "", {"Two", "One", "Three"}},
      {"IS", 255, "50", {"Two", "One", "Three"}},
      {"UN", 0, "", {"Two", "One", "Three"}},
      {"UN", 0, "50", {"Two", "One", "Three"}},
      {"UN", 0, "100", {"Two", "One", "Three"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.index) + " " + c.block);
    write_dictionary(dictionary(c.type));
    write_customers({{"C2", "Two", "N", 200}, {"C1", "One", "S", 100}, {"C3", "Three", "N", 300}});
    if (*c.block) setenv("QSQLBLOCK", c.block, 1);
    SetLine s;
    if (c.index) s.more = "S$(70,70)=CHR$(" + std::to_string(c.index) + ")";
    ASSERT_EQ(query("LIST NAME FROM CUST", s), 77) << block();
    unsetenv("QSQLBLOCK");
    EXPECT_EQ(names(), c.names);
    EXPECT_TRUE(range_empty());
  }
}

// Variable-length records after a 2-byte length, from the start of the file
// or, with data offset -3, after a header of 128 bytes with the lengths'
// top bits as flags and each record starting on 4 bytes; text lines ended
// by CR LF.
TEST_F(ReportFileKinds, VariableAndLineFiles) {
  const std::vector<std::string> names = {"Al", "Bertha", "Cy", "Dorothea"};
  for (const char* size : {"", "5"}) {
    SCOPED_TRACE(size);
    if (*size) setenv("QSQLBLOCK", size, 1);
    std::string plain, headed(128, '\0'), lines;
    headed[1] = 126;
    for (const std::string& n : names) {
      plain += be16(static_cast<int>(n.size())) + n;
      headed += be16(0x4000 | static_cast<int>(n.size())) + n;
      while ((headed.size() - 128) % 4) headed += '\0';
      lines += n + "\r\n";
    }
    struct Kind {
      const char* type;
      int offset;
      std::string bytes;
    } kinds[] = {{"UV", 0, plain}, {"UV", -3, headed}, {"UL", 0, lines}};
    for (const Kind& k : kinds) {
      SCOPED_TRACE(std::string(k.type) + " " + std::to_string(k.offset));
      names_file(k.type, k.offset);
      ASSERT_TRUE(qrt_test::write_file(in_data("NAMEF"), k.bytes));
      ASSERT_EQ(query("LIST NAME FROM NAMES"), 77) << block();
      EXPECT_EQ(this->names(), names);
    }
    unsetenv("QSQLBLOCK");
  }
}

}  // namespace
