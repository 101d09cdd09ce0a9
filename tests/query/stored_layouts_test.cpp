// Stored report layouts: QSQLCHK's layout mode appends a layout's REPT,
// REPL and REPI records to the dictionary and moves its free offset; a
// REPORT query reads the layout back and prints through it.
#include "support/query_report.h"

namespace {

using qrt_test::Customer;
using qrt_test::QueryReport;
using qrt_test::SetLine;

class StoredLayouts : public QueryReport {
 protected:
  // Stores the default layout of query under name at width; the status.
  int store(const std::string& query, const std::string& name, int width, const SetLine& s = SetLine{}) {
    EXPECT_EQ(qrt_test::type_at_prompt(statements(s)), qrt_test::kLineEnded);
    EXPECT_EQ(qrt_test::type_at_prompt("DIM R$(14) \\ R$=\"" + qrt_test::DictBuilder::pad(name, 10) + "\",CHR$(" +
                                       std::to_string(width) + ",4) \\ M=0"),
              qrt_test::kLineEnded);
    typed("$CALL E,\"SQL\",5,\"" + query + "\",S$,M,R$");
    return static_cast<int>(num("M"));
  }
  std::string dictionary_bytes() { return read(in_data("QSQLDICT")); }
  static uint32_t be32(const std::string& b, std::size_t at) {
    return static_cast<uint32_t>(be_get(reinterpret_cast<const unsigned char*>(b.data()) + at, 4));
  }
};

TEST_F(StoredLayouts, TheDefaultLayoutIsAppended) {
  const std::string before = dictionary_bytes();
  ASSERT_EQ(store("LIST NAME AMT FROM CUST", "R1", 80), 0) << block();
  const std::string after = dictionary_bytes();
  ASSERT_GT(after.size(), before.size());
  EXPECT_EQ(after.substr(0, 1), before.substr(0, 1));
  EXPECT_EQ(be32(after, 1), after.size());
  EXPECT_EQ(after.substr(5, before.size() - 5), before.substr(5));
  // The records behind the old end, each with its length word.
  std::vector<std::string> records;
  for (std::size_t at = before.size(); at + 8 <= after.size();) {
    const uint32_t n = be32(after, at);
    ASSERT_GE(n, 8u);
    records.push_back(after.substr(at, n));
    at += n;
  }
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records[0].substr(4, 14), "REPTR1        ");
  EXPECT_EQ(be32(records[0], 54), 80u);
  std::vector<std::string> lines;
  for (const std::string& r : records)
    if (r.substr(4, 4) == "REPL") lines.push_back(r.substr(28, be32(r, 24)));
  for (const std::string& l : lines) std::cout << "[" << l << "]\n";
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[1].substr(0, 7), "Usr  : ");
  EXPECT_EQ(lines[1].substr(18, 20), "Rpt of     Customers");
  EXPECT_EQ(lines[1].substr(61, 7), "When : ");
  EXPECT_EQ(lines[1].substr(68, 11), "DD-MMM-YYYY");
}

TEST_F(StoredLayouts, AReportPrintsThroughItsLayout) {
  write_customers({{"C1", "First", "N", 100}, {"C2", "Second", "S", 250}});
  ASSERT_EQ(store("LIST NAME AMT FROM CUST", "R1", 80), 0) << block();
  SetLine s;
  s.width = 80;
  ASSERT_EQ(query("LIST REPORT R1 FROM CUST", s), 77) << block();
  std::cout << read(in_data("OUT"));
  std::cout << listing(50000, 59999);
}

}  // namespace
