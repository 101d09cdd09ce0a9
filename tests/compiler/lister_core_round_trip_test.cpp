// Round trip through the lister: every statement form of the corpus is
// compiled, listed and compiled again, and the two codes must be the same
// bytes; lines of the corpus that carry "  ==>  " and a text must list as
// exactly that text.
#include <cstdlib>
#include <fstream>

#include "base/base_state.h"
#include "compiler/lister_core.h"
#include "compiler/reserved_words.h"
#include "compiler/translator_state.h"
#include "interp/package_table.h"
#include "packages/calbrix/calbrix_mode.h"
#include "query/sql_package.h"
#include "support/translator_level.h"

using gen_test::Bytes;
using gen_test::Translate;

namespace {

struct CorpusLine {
  std::string source;
  std::string listing;  // empty: not checked
};

std::vector<CorpusLine> corpus(const char* file = "statement_corpus.bas") {
  std::ifstream in(std::string(QRT_SOURCE_DIR) + "/tests/support/" + file);
  std::vector<CorpusLine> lines;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    const size_t arrow = line.find("  ==>  ");
    if (arrow == std::string::npos) lines.push_back({line, ""});
    else lines.push_back({line.substr(0, arrow), line.substr(arrow + 7)});
  }
  return lines;
}

class RoundTrip : public Translate {
 protected:
  void SetUp() override {
    Translate::SetUp();
    uSMinitSlitList(nullptr);
    uLIST_8BT = 0;
    rm_unsup = 0;
    // The corpus's procedure statements call a routine of the SQL package,
    // registered as at start-up.
    reset_package_table();
    qSQLinit();
  }
  void TearDown() override {
    is_M47 = 0;
    reset_package_table();
    Translate::TearDown();
  }
  std::string list(const Bytes& c) {
    std::vector<unsigned char> bytes(c.begin(), c.end());
    std::string out;
    uSMstart();
    uSMmake(bytes.data(), out, static_cast<int>(bytes.size()));
    return out;
  }
  void round_trip(const std::vector<CorpusLine>& lines) {
    for (const CorpusLine& l : lines) {
      int error = 0;
      const Bytes first = compile(l.source, &error);
      ASSERT_EQ(error, 0) << l.source;
      const std::string text = list(first);
      if (!l.listing.empty()) {
        EXPECT_EQ(text, l.listing) << l.source;
      }
      const Bytes again = compile(text, &error);
      EXPECT_EQ(error, 0) << l.source << " listed as " << text;
      EXPECT_EQ(again, first) << l.source << " listed as " << text;
      EXPECT_EQ(list(again), text) << l.source;
    }
  }
};

TEST_F(RoundTrip, EveryCorpusLineCompilesBackToTheSameCode) {
  const auto lines = corpus();
  ASSERT_GT(lines.size(), 50u);
  round_trip(lines);
}

// The M47 dialect's statements, in that dialect.
TEST_F(RoundTrip, EveryM47CorpusLineCompilesBackToTheSameCode) {
  const auto lines = corpus("m47_statement_corpus.bas");
  ASSERT_GT(lines.size(), 20u);
  is_M47 = 1;
  round_trip(lines);
  is_M47 = 0;
}

// The Calbrix dialect's functions and routine forms, in that dialect with
// its packages registered and its words reserved.
TEST_F(RoundTrip, EveryCalbrixCorpusLineCompilesBackToTheSameCode) {
  const auto lines = corpus("calbrix_statement_corpus.bas");
  ASSERT_GT(lines.size(), 6u);
  setenv("BBEXTENSION", "CLBX", 1);
  setenv("BBEXTMESS", "N", 1);
  is_CLBX = 1;
  uCX_INIT();
  ASSERT_EQ(is_CLBX, 1);
  read_translator_settings();
  uRSVsort();
  round_trip(lines);
  is_CLBX = 0;
  unsetenv("BBEXTENSION");
  unsetenv("BBEXTMESS");
  read_translator_settings();
  uRSVsort();
}

}  // namespace
