// DIM, BLOCK and DEF FN lines compile to code that the dump walks to its
// LEND, with the instructions their run time expects.
#include "support/translator_level.h"

#include "store/code_dump.h"

using gen_test::Bytes;
using gen_test::Translate;

namespace {

// Wraps the code in the record form that dump_line() walks: a length byte, 0 when the length
// exceeds 255, and then the code, which must fit in kCodeBufferBytes. The returned length has to
// equal the code size, which proves that the walk ended exactly at the last byte.
std::vector<std::string> mnemonics(const Bytes& c) {
  unsigned char record[kCodeBufferBytes + 1] = {};
  record[0] = static_cast<unsigned char>(c.size() > 255 ? 0 : c.size());
  for (size_t i = 0; i < c.size(); ++i) record[i + 1] = static_cast<unsigned char>(c[i]);
  std::vector<DumpItem> items;
  EXPECT_EQ(dump_line(record, static_cast<int>(c.size()) + 1, &items), static_cast<int>(c.size()));
  std::vector<std::string> out;
  // Operands follow the first blank and are cut off; without a blank, find() gives npos and the
  // whole text is kept.
  for (const DumpItem& i : items) out.push_back(i.mnemonic.substr(0, i.mnemonic.find(' ')));
  return out;
}

// Whole names are compared, so A1DIM does not satisfy a search for A1.
bool contains(const std::vector<std::string>& v, const char* m) {
  for (const auto& s : v)
    if (s == m) return true;
  return false;
}

TEST_F(Translate, DimBlockAndDefLinesCompile) {
  struct Case {
    const char* line;
    // These must occur somewhere in the code, in any order and among other instructions.
    std::vector<const char*> wanted;
  };
  const Case cases[] = {
      {"DIM A(10), B$(#5, 20), C(2,3,4), D(1,2)", {"A1DIM", "SDIM", "ASUB", "A2DIM"}},
      {"DIM E(1,1,1,1)", {"ASUB"}},
      {"X = C(1,2,3) + A(4) + D(1,1)", {"ASUB", "A1", "A2"}},
      {"C(1,2,3) = 5", {"ASAVE", "ASUB"}},
      {"BLOCK READ A", {"BREADA"}},
      {"BLOCK WRITE A", {"BWRITEA"}},
      {"BLOCK READ S$", {"BREADS"}},
      {"DEF FNB(Y) = Y + FNA(Y)", {"DEF", "LDUM", "FN", "FRTN"}},
  };
  for (const Case& c : cases) {
    int error = 0;
    Bytes code = compile(c.line, &error);
    ASSERT_EQ(error, 0) << c.line;
    std::vector<std::string> m = mnemonics(code);
    for (const char* w : c.wanted) EXPECT_TRUE(contains(m, w)) << c.line << " lacks " << w;
  }
}

}  // namespace
