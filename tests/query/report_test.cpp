#include "support/query_job.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "interp/call_escape.h"
#include "interp/engine.h"
#include "interp/package_table.h"
#include "query/sql_package.h"
#include "store/line_table.h"
#include "support/query_data.h"

namespace {

using qrt_test::DictBuilder;
using qrt_test::kLineEnded;
using qrt_test::QueryJob;
using qrt_test::RecordBytes;
using qrt_test::type_at_prompt;

class Report : public QueryJob {
 protected:
  void SetUp() override {
    QueryJob::SetUp();
    reset_package_table();
    uUSRstartup();
    set_escape(op::esc(op::CALL), uCALL);
  }
  void TearDown() override {
    reset_package_table();
    QueryJob::TearDown();
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(Report, Explore) {
  DictBuilder d;
  d.file("CUSTF", "UN", 32);
  d.recn("CUST", "CUSTF", "Customers");
  d.field("CUSTF", {.name = "CUSTNO", .type = 'A', .length = 6, .position = 0});
  d.field("CUSTF", {.name = "NAME", .type = 'A', .length = 20, .position = 6});
  d.field("CUSTF", {.name = "REGION", .type = 'A', .length = 2, .position = 26});
  d.field("CUSTF", {.name = "AMT", .type = '4', .length = 9, .decimals = 2, .position = 28, .storage = 4});
  write_dictionary(d);
  std::string bytes;
  for (int i = 1; i <= 3; ++i)
    bytes += RecordBytes(32).text(0, "C" + std::to_string(i), 6).text(6, "Name " + std::to_string(i), 20).text(26, "N", 2).number(28, 1000 * i + 5, 4).str();
  ASSERT_TRUE(qrt_test::write_file(in_data("CUSTF"), bytes));
  ASSERT_EQ(parse("LIST NAME AMT FROM CUST", [](unsigned char* s) {
              std::memcpy(s, "OUT                 ", 20);
              be_put(s + 62, 70, 2);
              s[113] = 'Y';
            }), 0) << block_text();
  try {
    qSQLgenerate();
  } catch (const QueryFailure& f) {
    FAIL() << f.number << " " << block_text();
  }
  typed("LIST 50000,59999 \"PROG.LST\"");
  query_reset();
  type_at_prompt("ERASE 50000,59999");
  setenv("QSQLMSG", "N", 1);
  setenv("QSQLQA", "Y", 1);
  ASSERT_EQ(type_at_prompt("DIM S$(257) \\ S$=FILL$(0) \\ S$(1,3)=\"OUT\" \\ S$(64,64)=CHR$(70) \\ S$(62,62)=CHR$(24) \\ S$(114,114)=\"Y\" \\ S=77"), kLineEnded);
  std::cout << typed("$CALL E,\"SQL\",1,\"LIST NAME AMT FROM CUST\",S$,S");
  std::cout << typed("PRINT S");
  std::cout << "block " << str("S$").substr(234, 22) << "\n";
  for (const auto& e : std::filesystem::directory_iterator(data)) std::cout << e.path().filename() << "\n";
  std::cout << "[" << read(in_data("OUT")) << "]";
  std::cout << typed("LIST 50000,50005");
}

}  // namespace
namespace {
TEST_F(Report, Explore2) {
  write_dictionary(qrt_test::standard_dictionary());
  ASSERT_EQ(parse("LIST A FROM CUSTOMER"), 0) << block_text();
  try {
    qSQLgenerate();
  } catch (const QueryFailure& f) {
    std::cout << "ERR " << f.number << " " << block_text() << "\n";
  }
  typed("LIST 55000,55999 \"PROG.LST\"");
  std::cout << read(in_data("prog.lst"));
}
}
