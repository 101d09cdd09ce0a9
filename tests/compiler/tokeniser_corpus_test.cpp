// The tokens of every line of the statement corpora, with every package of a
// job registered, against the stored results in tests/support: each line is
// cut into its pieces as the line translator does (a first pass, then the
// retry pass that splits IF blocks and backslashes), under the default
// settings and under BBNOUSCORE=N with BBCOMMENT=Y. Any change in a token's
// kind, place, length, number or width, in a piece's end, in the flags the
// tokeniser leaves or in a syntax error shows up as a differing line.
//
// QRT_WRITE_TOKEN_RESULTS=<file> writes the results there instead.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "base/base_state.h"
#include "compiler/reserved_words.h"
#include "compiler/translator_state.h"
#include "interp/package_table.h"
#include "support/translator_level.h"

using gen_test::Translate;

namespace {

const char* const kResults = "statement_corpus_tokens.txt";

std::vector<std::string> corpus_sources(const char* file) {
  std::ifstream in(std::string(QRT_SOURCE_DIR) + "/tests/support/" + file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    const size_t arrow = line.find("  ==>  ");
    lines.push_back(arrow == std::string::npos ? line : line.substr(0, arrow));
  }
  return lines;
}

// Lines that reach the tokeniser's less common paths: numbered lines,
// routine names with and without underscore at a statement's start and
// inside it, a last ")" on the line, "$" words, labels, comments, newlines,
// backslashes, split IF blocks and the token limit.
const char* const kExtraLines[] = {
    "10 PRINT \"TOTAL: \";TAB(20);A(I,J)*15+B;",
    "20 IF A$=\"Y\" AND X>=10 THEN GOSUB 500 ELSE 600",
    "30 FOR I=1 TO MAX(N,M,10) STEP 2",
    "40 INPUT \"NAME\",N$,\"AGE\",AGE",
    "50 A$(1,5)=CHR$(65),B$,\"END\"",
    "60 X12=(P-Q*R)*(S-T*U)+X3",
    "70 DATA 1,-2,\"THREE\"",
    "80 NEXT I",
    "QSQLCHK 1,\"X\"",
    "qsqlchk 1,\"X\"",
    "_QSQLCHK 1,\"X\"",
    "A=QSQLCHK(1)",
    "A=B+QSQLCHK+1",
    "IF X THEN QSQLCHK 1 ELSE QSQLCHK 2",
    "IF QSQLCHK THEN 10",
    "IF QSQLCHK(1) THEN FLUSH(2)",
    "X=ALLOC+CHECK",
    "X=ALLOC+CHECK(1)",
    "PRINT FLUSH;ALLOC,CHECK(A$)",
    "UCALL QSQLCHK,1",
    "X=GETCMD+REPLY",
    "PRINT RINGBUF;INCLUDE,GETCMD(1)",
    "IF GETCMD THEN 10",
    "IF X THEN GETCMD ELSE REPLY",
    "X=EVAL+1",
    "X=1+$ABC",
    "print a$;tab(3);chr$(x)",
    "for i=1 to 10 step 2",
    "RANDOMIZERANDOMIZE=RANDOMIZE",
    "AB#C=1",
    "ucall X",
    "MTDIO 1,2",
    "$WPEDIT A$",
    "CHFREEZE",
    "X=1 \\ CHFREEZE",
    "EVAL A$",
    "PRINT $W",
    "$ X",
    "A=B:REMARK",
    "   :NOTE",
    "PRINT A\nJUNK",
    "PRINT 1\\PRINT 2 \\ PRINT 3",
    "IF X THEN PRINT 1 ELSE PRINT 2",
    "IF X THEN 100 ELSE 200",
    "IF X GOTO 100 ELSE PRINT 3",
    "IF X THEN GOSUB 100 ELSE GOTO @LAB",
    "IF X=1 THEN A=1 \\ B=2 ELSE C=3",
    "REM IF X THEN Y ELSE Z",
    "REM $FILES THEN ELSE",
    "GOTO @START_1",
    "@LAB PRINT 1",
    "A=1.2.3+.5-007",
    "A%=B#+C|-D$<>E$",
    "X=A=<B=>C><D<>E",
    "PRINT @(1,2);#3;A[1]",
    "FOR I=1 TO 10:FOR",
    "X=12345678901234567890123",
    "PRINT \"unterminated",
    "PRINT 'single' ; \"dou'ble\"",
    "A\tB\fC",
    "ON X GOTO 10,20 \\ ON ERR GOTO 30",
    "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJ=1",
    "XYZ_LONGERTHANTWENTYCHARACTERS=RANDOMIZE",
    "print fna(x) + chr$(y) + $var",
    "#A=#1",
    "@(1)=?",
    "A&B~C?D",
    // 255 tokens and the end token fill the arrays; one more is an error.
    "1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,"
    "1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,"
    "1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1",
    "A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,"
    "A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,"
    "A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,A,",
};

class TokeniserCorpus : public Translate {
 protected:
  void SetUp() override {
    Translate::SetUp();
    uSMinitSlitList(nullptr);
    // Every package a job registers at start-up, so that each word meets the
    // routine names as it does in a job.
    reset_package_table();
    uUSRstartup();
  }
  void TearDown() override {
    is_M47 = 0;
    is_CLBX = 0;
    unsetenv("BBEXTENSION");
    unsetenv("BBEXTMESS");
    unsetenv("BBNOUSCORE");
    unsetenv("BBCOMMENT");
    read_translator_settings();
    uRSVsort();
    reset_package_table();
    Translate::TearDown();
  }

  // The tokens of one piece as a line of text.
  static void dump_piece(std::ostream& out, int used) {
    out << "  " << used << " w" << was_comments << " b" << int{uFoundBackslash} << " i" << uIfBotched << " j"
        << jump_piece_pending << ":";
    for (int i = 0; i < ntok; ++i) {
      out << ' ' << tok_type[i] << '@' << tok_at[i] << '+' << tok_len[i];
      if (tok_num[i]) out << '#' << tok_num[i];
      if (tok_vlen[i]) out << '/' << tok_vlen[i];
    }
    out << '\n';
  }

  // The pieces of line in one pass (multi: the retry pass).
  static void dump_pass(std::ostream& out, const std::string& line, int multi) {
    uMultiBotch = multi;
    uIfBotched = 0;
    uFoundBackslash = 0;
    jump_piece_pending = false;
    const int length = static_cast<int>(line.size());
    int p = 0;
    do {
      try {
        const int used = uTOKENIZE(line.c_str() + p);
        dump_piece(out, used);
        if (used <= 0) break;
        p += used;
      } catch (const SyntaxError& e) {
        out << "  error " << e.code << " at piece from " << p << " with " << ntok << " tokens\n";
        break;
      }
    } while (p < length && was_comments == 0);
    uMultiBotch = 0;
  }

  // Each line with its pieces in the first pass and, where they differ, in
  // the retry pass.
  static void dump_lines(std::ostream& out, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
      std::ostringstream first, retry;
      dump_pass(first, line, 0);
      dump_pass(retry, line, 1);
      out << line << '\n' << first.str();
      if (retry.str() == first.str()) out << "  the same in the retry\n";
      else out << "  in the retry:\n" << retry.str();
    }
  }

  // Every corpus under the settings now in force.
  void dump_corpora(std::ostream& out) {
    const std::vector<std::string> extra(std::begin(kExtraLines), std::end(kExtraLines));
    out << "== statements\n";
    dump_lines(out, corpus_sources("statement_corpus.bas"));
    dump_lines(out, extra);
    out << "== M47\n";
    is_M47 = 1;
    dump_lines(out, corpus_sources("m47_statement_corpus.bas"));
    is_M47 = 0;
    out << "== Calbrix\n";
    setenv("BBEXTENSION", "CLBX", 1);
    setenv("BBEXTMESS", "N", 1);
    is_CLBX = 1;
    reset_package_table();
    uUSRstartup();
    read_translator_settings();
    uRSVsort();
    dump_lines(out, corpus_sources("calbrix_statement_corpus.bas"));
    dump_lines(out, extra);
    is_CLBX = 0;
    unsetenv("BBEXTENSION");
    unsetenv("BBEXTMESS");
    read_translator_settings();
    uRSVsort();
    reset_package_table();
    uUSRstartup();
  }
};

TEST_F(TokeniserCorpus, EveryCorpusLineGivesTheStoredTokens) {
  std::ostringstream got;
  got << "=== default settings\n";
  dump_corpora(got);
  got << "=== BBNOUSCORE=N BBCOMMENT=Y\n";
  setenv("BBNOUSCORE", "N", 1);
  setenv("BBCOMMENT", "Y", 1);
  read_translator_settings();
  dump_corpora(got);

  if (const char* write_to = std::getenv("QRT_WRITE_TOKEN_RESULTS")) {
    std::ofstream(write_to) << got.str();
    GTEST_SKIP() << "results written to " << write_to;
  }
  std::ifstream in(std::string(QRT_SOURCE_DIR) + "/tests/support/" + kResults);
  ASSERT_TRUE(in) << kResults;
  std::istringstream have(got.str());
  std::string want_line, got_line, source;
  int number = 0;
  while (std::getline(in, want_line)) {
    ++number;
    ASSERT_TRUE(std::getline(have, got_line)) << "missing from line " << number << ": " << want_line;
    const bool result = want_line.size() > 2 && want_line.rfind("  ", 0) == 0 &&
                        (std::isdigit(static_cast<unsigned char>(want_line[2])) || want_line.rfind("  error", 0) == 0 ||
                         want_line.rfind("  the same", 0) == 0 || want_line.rfind("  in the retry", 0) == 0);
    if (!result) source = want_line;
    ASSERT_EQ(got_line, want_line) << "line " << number << " of " << kResults << ", source " << source;
  }
  EXPECT_FALSE(std::getline(have, got_line)) << "more results than stored: " << got_line;
}

}  // namespace
