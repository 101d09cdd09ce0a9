// Programs typed at the prompt, listed to a file, erased and entered again
// from that file with ENTER: each line has the same code and the second
// listing equals the first. A whole program whose listing is the exact text
// below, random accepted lines, empty statements, and lines whose listing is
// too long for ENTER.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "compiler/list_command.h"
#include "compiler/lister_core.h"
#include "interp/package_table.h"
#include "query/sql_package.h"
#include "shell/enter_input.h"
#include "support/console_capture.h"
#include "support/if_forms.h"
#include "support/prompt_driver.h"
#include "support/scratch_files.h"
#include "support/translator_level.h"

using gen_test::PromptLines;
using gen_test::Translate;

namespace {

const char* const kProgram[] = {
    "10 REM totals",
    "20 FOR I=1 TO 3",
    "30 FOR J=1 TO 2 STEP 1",
    "40 T=T+I*J \\ PRINT T;",
    "50 NEXT J",
    "60 NEXT I",
    "70 IF T>10 THEN",
    "80 PRINT \"big\"",
    "90 ELSE",
    "100 GOTO 10",
    "110 END IF",
    "120 A$=\"x<7>\",B$(1,2) \\ GOSUB 200",
    "130 LIST 20,60 \"OUT\" \\ LISTH 200",
    "200 RETURN",
};

const char* const kListing =
    "00010 REM totals\n"
    "00020 FOR I=1 TO 3\n"
    "00030   FOR J=1 TO 2\n"
    "00040     LET T=T+I*J \\ PRINT T;\n"
    "00050   NEXT J\n"
    "00060 NEXT I\n"
    "00070 IF T>10 THEN \n"
    "00080   PRINT \"big\"\n"
    "00090 ELSE\n"
    "00100   GOTO 00010 : totals\n"
    "00110 END IF\n"
    "00120 LET A$=\"x<7>\",B$[1,2] \\ GOSUB 00200\n"
    "00130 LIST 00020,00060 \"OUT\" \\ LISTH 00200,00200\n"
    "00200 RETURN\n";


class ProgramRoundTrip : public PromptLines {
 protected:
  void SetUp() override {
    PromptLines::SetUp();
    uSMinitSlitList(nullptr);
    ASSERT_FALSE(dir_.empty());
  }
  std::string list_to(const std::string& name) {
    const unsigned char record[] = {10, op::ESCAPE, op::LIST1 - 256, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 1, op::LEND};
    const std::string path = dir_ + "/" + name;
    uLIST1(record + 3, record, ("!" + path).c_str());
    return qrt_test::read_file(path);
  }
  // The code of every node with code, in program order, behind its line
  // number and whether it continues the line before.
  static std::vector<std::vector<unsigned char>> codes() {
    std::vector<std::vector<unsigned char>> all;
    for (int n = uLTfirst(); n >= 0; n = uLTnext(n)) {
      unsigned char buf[kLongRecord + 2];
      const int len = uCget(uLTgetcode(n), buf, -1);
      const int number = uLTlno(n);
      std::vector<unsigned char> node = {static_cast<unsigned char>(number >> 8), static_cast<unsigned char>(number),
                                         static_cast<unsigned char>(uLTisMulti(n))};
      node.insert(node.end(), buf, buf + len);
      all.push_back(node);
    }
    return all;
  }
  // Types lines into a new program, lists it to a file, erases it and enters
  // it back: the codes must be the same; returns the listing.
  std::string expect_same_after_list_and_enter(const std::vector<std::string>& lines) {
    uERASEall();
    uNSTinit();
    uSSTinit();
    for (const std::string& line : lines) EXPECT_EQ(qrt_test::type_at_prompt(line), qrt_test::kLineEnded) << line;
    return expect_same_after_relisting();
  }
  // Enters lines from a source file into a new program; what ENTER wrote
  // to the console.
  std::string enter_source(const std::vector<std::string>& lines) {
    uERASEall();
    uNSTinit();
    uSSTinit();
    {
      std::ofstream out(dir_ + "/source.bas", std::ios::binary);
      for (const std::string& line : lines) out << line << "\n";
    }
    qrt_test::ConsoleCapture console;
    EXPECT_EQ(uEnterByName(("!" + dir_ + "/source.bas").c_str()), 1);
    std::filesystem::remove(dir_ + "/source.bas");
    return console.text();
  }
  // Lists the program to a file, erases it and enters it back: the codes
  // must be the same, every listed line within what ENTER reads, and ENTER
  // quiet; returns the listing.
  std::string expect_same_after_relisting() {
    const std::string listed = list_to("listed.txt");
    std::istringstream text(listed);
    for (std::string l; std::getline(text, l);) EXPECT_LE(l.size(), kSourceLineMax) << l;
    const auto before = codes();
    uERASEall();
    {
      qrt_test::ConsoleCapture console;
      EXPECT_EQ(uEnterByName(("!" + dir_ + "/listed.txt").c_str()), 1);
      EXPECT_EQ(console.text(), "");
    }
    EXPECT_EQ(synerr, 0);
    const auto after = codes();
    // The first node that differs, with the listed line it belongs to.
    size_t i = 0;
    while (i < before.size() && i < after.size() && after[i] == before[i]) ++i;
    if (i < before.size() || i < after.size()) {
      int number = 0;
      for (size_t k = std::min(i + 1, before.size()); k-- > 0 && number == 0;) number = before[k][0] * 256 + before[k][1];
      std::string line;
      std::istringstream find(listed);
      while (std::getline(find, line) && std::atoi(line.c_str()) != number) {
      }
      ADD_FAILURE() << "node " << i << " of " << before.size() << " differs, in the line listed as\n" << line;
    }
    std::filesystem::remove(dir_ + "/listed.txt");
    return listed;
  }
  qrt_test::TempDir scratch_;
  std::string dir_ = scratch_.path.string();
};

// Random lines built from the statement forms: numbered lines of
// statements joined by "\", with random operands and literals.
class RandomLines {
 public:
  explicit RandomLines(unsigned seed) : random_(seed) {}

  // A numbered line, or now and then a labelled one; some end in a comment.
  std::string line(int number) {
    std::string text = (pick(15) == 0 ? "@L" : "") + std::to_string(number) + " " + statement();
    for (int n = pick(4) == 0 ? 1 + pick(3) : 0; n > 0; --n) text += (pick(2) ? " \\ " : "\\") + statement();
    if (pick(12) == 0) text += " : Note, " + std::to_string(pick(10));
    return text;
  }

 private:
  int pick(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }
  template <size_t N>
  const char* one(const char* const (&words)[N]) {
    return words[pick(static_cast<int>(N))];
  }
  std::string blank() { return pick(3) == 0 ? " " : ""; }

  std::string number() {
    switch (pick(6)) {
      case 0: return std::to_string(pick(11));
      case 1: return std::to_string(pick(100000));
      case 2: return "4000000000";
      case 3: return std::to_string(pick(100)) + "." + std::to_string(pick(10)) + std::to_string(pick(10));
      case 4: return "0.0" + std::to_string(1 + pick(9));
      default: return std::to_string(pick(256));
    }
  }
  std::string target() {
    static const char* const kNames[] = {"A", "B", "X1", "N%", "Y#", "Z|", "TOTAL"};
    std::string v = one(kNames);
    if (pick(4) == 0) v += "(" + expression(1) + ")";
    else if (pick(6) == 0) v += "(" + expression(1) + "," + expression(1) + ")";
    return v;
  }
  std::string svar() {
    static const char* const kNames[] = {"A$", "B$", "NAME$"};
    return one(kNames);
  }
  std::string literal() {
    static const char* const kPieces[] = {"a", "Z", " ", "<7>", "<34>", "<200>", "<60>1>", "<", ">",
                                          "1", ",", ":", ";", "\\", "?", "!", "=", "'", "\xe9"};
    const char quote = pick(5) == 0 ? '\'' : '"';
    std::string text(1, quote);
    for (int n = pick(8); n > 0; --n) {
      const std::string piece = one(kPieces);
      if (piece[0] != quote) text += piece;
    }
    return text + quote;
  }
  std::string string_term(int depth) {
    switch (depth > 2 ? pick(2) : pick(8)) {
      case 0: return literal();
      case 1: return svar();
      case 2: return svar() + "(" + expression(depth + 1) + ")";
      case 3: return svar() + "(" + expression(depth + 1) + "," + expression(depth + 1) + ")";
      case 4: return "CHR$(" + expression(depth + 1) + ")";
      case 5: return "FILL$(" + expression(depth + 1) + "," + expression(depth + 1) + ")";
      case 6: return "TRUN$(" + svar() + ")";
      default: return "ERM$(" + expression(depth + 1) + ")";
    }
  }
  std::string expression(int depth) {
    static const char* const kOps[] = {"+", "-", "*", "/", "^", "=", "<>", "<", ">=", " AND ", " OR "};
    switch (depth > 2 ? pick(2) : pick(11)) {
      case 0: return number();
      case 1: return target();
      case 2: return expression(depth + 1) + one(kOps) + expression(depth + 1);
      case 3: return "(" + expression(depth + 1) + ")";
      case 4: return "-" + expression(depth + 1);
      case 5: return "NOT " + expression(depth + 1);
      case 6: return "ABS(" + expression(depth + 1) + ")+MOD(" + expression(depth + 1) + "," + number() + ")";
      case 7: return "MAX(" + expression(depth + 1) + "," + expression(depth + 1) + "," + number() + ")";
      case 8: return "LEN(" + string_term(depth + 1) + ")+ASC(" + svar() + ")";
      case 9: return "FNA(" + expression(depth + 1) + ")";
      default: return "POS(" + svar() + "," + string_term(depth + 1) + "," + number() + ")";
    }
  }
  std::string line_number() { return (pick(8) == 0 ? "@L" : "") + std::to_string(10 * (1 + pick(60))); }
  std::string print_items() {
    static const char* const kSeparators[] = {",", ";", " "};
    std::string items;
    for (int n = pick(5); n > 0; --n) {
      switch (pick(5)) {
        case 0: items += string_term(1); break;
        case 1: items += "TAB(" + expression(2) + ")"; break;
        case 2: items += "@(" + expression(2) + (pick(2) ? "," + expression(2) : "") + ")"; break;
        default: items += expression(1); break;
      }
      if (n > 1 || pick(3) == 0) items += one(kSeparators);
    }
    return items;
  }
  std::string simple_statement() {
    switch (pick(12)) {
      case 0: return "PRINT " + (pick(4) == 0 ? std::string(",") : "") + print_items();
      case 1: return "GOTO " + line_number();
      case 2: return "GOSUB " + line_number();
      case 3: return svar() + blank() + "=" + string_term(1) + (pick(2) ? "," + string_term(1) : "");
      case 4: return "RETURN";
      case 5: return "STOP";
      case 6: return "INPUT " + std::string(pick(2) ? "\"Name\"," : "") + target() + (pick(2) ? ";" : "");
      case 7: return "QSQLCHK " + expression(1) + "," + svar();
      case 8: return "$CALL S," + string_term(2) + "," + expression(1);
      default: return (pick(2) ? "LET " : "") + target() + blank() + "=" + blank() + expression(0);
    }
  }
  std::string statement() {
    switch (pick(24)) {
      case 0: return "IF " + expression(1) + " THEN " + simple_statement();
      case 1: return "IF " + expression(1) + " THEN " + simple_statement() + " ELSE " + simple_statement();
      case 2: return "IF " + expression(1) + (pick(2) ? " THEN " : " GOTO ") + line_number();
      case 3: return "IF " + expression(1) + " THEN";
      case 4: return pick(2) ? "ELSE" : "ELSE " + simple_statement();
      case 5: return "END IF";
      case 6: return "FOR I=" + expression(1) + " TO " + expression(1) + (pick(2) ? " STEP " + number() : "");
      case 7: return "NEXT I";
      case 8: return "ON " + expression(1) + " GOTO " + line_number() + "," + line_number();
      case 9: return "DATA " + number() + ",-" + number() + "," + literal();
      case 10: return "READ " + target() + "," + svar();
      case 11: return pick(2) ? "RESTORE" : "RESTORE " + line_number();
      case 12: return "REM " + literal() + " note";
      case 13: return "DIM M(" + number() + "),S$(" + number() + ")";
      case 14: return "DEF FNA(Q)=Q*" + expression(2);
      case 15: return "INPUT,";
      case 16: return "PRINT USING \"##\"," + expression(1);
      case 17: return "A,B=" + expression(1);
      case 18: return "TINPUT 10," + target();
      case 19: return pick(2) ? "ON ERR GOTO " + line_number() : "ON ERR THEN " + simple_statement();
      case 20: return pick(2) ? "WRITE FILE(1)," + expression(1) + "," + svar() : "READ FILE(1)," + target() + "," + svar();
      case 21: return "IF " + string_term(1) + "<" + string_term(1) + " THEN " + simple_statement();
      default: return simple_statement();
    }
  }

  std::mt19937 random_;
};

// Random accepted lines, with BBCOMMENT off and on: listed to a file and
// entered back from it, they give the same program, line for line and byte
// for byte, and every listed line is within the length that ENTER reads.
TEST_F(ProgramRoundTrip, RandomAcceptedLinesEnterBackToTheSameCode) {
  reset_package_table();
  qSQLinit();
  for (const char* comment : {"N", "Y"}) {
    SCOPED_TRACE(std::string("BBCOMMENT=") + comment);
    setenv("BBCOMMENT", comment, 1);
    RandomLines lines(20261227u);
    std::vector<std::string> accepted;
    for (int i = 0; i < 600; ++i) {
      const std::string line = lines.line(10 * (i + 1));
      if (line.size() <= 256 && qrt_test::type_at_prompt(line) == qrt_test::kLineEnded) accepted.push_back(line);
      keep_line = 0;
    }
    ASSERT_GT(accepted.size(), 300u);
    expect_same_after_list_and_enter(accepted);
  }
  reset_package_table();
}

// Empty statements: a continuation with no statement lists between its
// backslashes; after a THEN that splits a line none is kept, since a line of
// its own would list as nothing.
TEST_F(ProgramRoundTrip, EmptyStatementsEnterBack) {
  const std::string listed =
      expect_same_after_list_and_enter({"10 PRINT 1 \\ \\ PRINT 2", "20 IF X THEN \\ PRINT 3", "30 PRINT 4 \\ "});
  EXPECT_EQ(listed,
            "00010 PRINT 1 \\  \\ PRINT 2\n"
            "00020 IF X THEN \n"
            "        PRINT 3\n"
            "      END IF\n"
            "00030 PRINT 4 \\ \n");
}

// Lines whose listing would be longer than ENTER reads (indentation, LET, a
// literal of escapes, a remark, a MAX of a list) are listed in a compact form
// that enters back to the same code.
TEST_F(ProgramRoundTrip, LongListingsAreWrittenInAFormEnterReads) {
  const std::string x(248, 'x');
  const std::string quotes(120, '"');
  const std::vector<std::string> lines = {
      "10 FOR I=1 TO 2",
      "20 FOR J=1 TO 2",
      "30 A$=\"" + x + "\"",
      "40 PRINT '" + quotes + "'",
      "50 GOTO 60",
      "60 REM " + x,
      "70 X=MAX(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,33,34,35,36,37,38)",
      "80 NEXT J \\ NEXT I",
  };
  const std::string listed = expect_same_after_list_and_enter(lines);
  std::istringstream text(listed);
  std::vector<std::string> listing;
  for (std::string l; std::getline(text, l);) listing.push_back(l);
  ASSERT_EQ(listing.size(), lines.size());
  EXPECT_EQ(listing[0], "00010 FOR I=1 TO 2");
  EXPECT_EQ(listing[2], lines[2]);
  EXPECT_EQ(listing[3], lines[3]);
  // The remark of the REM line it jumps to is left out.
  EXPECT_EQ(listing[4], "50 GOTO 60");
  EXPECT_EQ(listing[6].substr(0, 14), "70 X=MAX(1,2,3");
}

// Lines typed at the length limit whose full listing is longer: the compact
// form writes continued assignments and statements without the blanks
// around their backslash, and nothing at the end of the line.
TEST_F(ProgramRoundTrip, LinesAtTheLimitListWithinIt) {
  reset_package_table();
  qSQLinit();
  const std::vector<std::string> lines = {
      R"x(5360 IF MAX(Y#,8,4) OR NOT Y#(ABS((0.07))+MOD(LEN(A$)+ASC(NAME$),4000000000),MAX(2,FNA(251),48115)) THEN INPUT X1(LEN(TRUN$(NAME$))+ASC(A$)); ELSE B(FNA(FNA(TOTAL)))=FNA(-LEN("\ ")+ASC(NAME$))\A,B=A(NOT X1(POS(A$,ERM$(Z|(-4000000000/TOTAL)),4000000000))/B))x",
      R"x(5370 TINPUT 10,TOTAL\PRINT USING "##",LEN("'<60>1>a? ")+ASC(NAME$)\IF ABS((0.03))+MOD(MAX(Y#(-MAX(TOTAL,X1(LEN(FILL$(156,75.96))+ASC(A$)),19220)),N%(ABS(MAX(54.94,N%(-Z|(77788),(LEN(A$)+ASC(A$))),9))+MOD(-0.02,58456),-MAX(0.07,TOTAL,0.03)),0.02),0.02) THEN)x",
      R"x(5380 FOR I=NOT FNA(5) TO NOT LEN("Z, =>\")+ASC(NAME$)\RESTORE\INPUT "Name",Z|(B,MAX(NOT Z|(MAX(115,FNA(N%),7.58)),0.06<B(MAX(NOT A,-0.02,96)),0.04)); \ A$=ERM$((0.03)),B$(ABS(Y#(B(TOTAL/ABS(B(POS(A$,"",7)>=FNA(77759)))+MOD(4000000000,43.87))))+MOD(Y#,7)))x",
  };
  for (const std::string& line : lines) ASSERT_LE(line.size(), kSourceLineMax) << line;
  expect_same_after_list_and_enter(lines);
  reset_package_table();
}

// Lines that listed as something else: an IF that a "\" ends (a block IF
// whose statements follow in its line), INPUT USING without items, which
// keeps its USING, remarks and texts behind a statement whose THEN and ELSE
// are text, and a block ELSE behind its line number that the retry pass
// keeps.
TEST_F(ProgramRoundTrip, LinesEnterBackAsTheyWereTyped) {
  const std::string listed = expect_same_after_list_and_enter({
      "10 IF X \\ ",
      "12 END IF",
      "15 IF X \\ PRINT 1 \\ END IF",
      "20 INPUT USING \"##",
      "30 TINPUT 10 USING \"##\"",
      "40 INPUT FILE(1) USING \"##\"",
      "50 IF X THEN INPUT USING \"##\" ELSE PRINT",
      "60 X=1 \\ REM a ELSE b",
      "70 X=1 \\ REM IF X THEN Y",
      "80 X=1 \\ ? a THEN b ELSE c",
      "90 X=1 \\ RFORM ## ELSE x",
      "100 IF X THEN",
      "110 ELSE PRINT \"a\" \\ PRINT \"b\"",
      "120 END IF",
  });
  EXPECT_EQ(listed,
            "00010 IF X \\ \n"
            "00012 END IF\n"
            "00015 IF X \\ PRINT 1 \\ END IF\n"
            "00020 INPUT USING \"\"\n"
            "00030 TINPUT 10,USING \"\"\n"
            "00040 INPUT FILE[1],USING \"\"\n"
            "00050 IF X THEN INPUT USING \"\" ELSE PRINT \n"
            "00060 LET X=1 \\ REM a ELSE b\n"
            "00070 LET X=1 \\ REM IF X THEN Y\n"
            "00080 LET X=1 \\ ? a THEN b ELSE c\n"
            "00090 LET X=1 \\ RFORM ## ELSE x\n"
            "00100 IF X THEN \n"
            "00110 ELSE PRINT \"a\" \\ PRINT \"b\"\n"
            "00120 END IF\n");
}

std::vector<std::string> lines_of(const std::string& listed) {
  std::istringstream text(listed);
  std::vector<std::string> lines;
  for (std::string l; std::getline(text, l);) lines.push_back(l);
  return lines;
}

// Lines of an entered file that listed too long for ENTER or lost part of
// their text: a literal that ENTER's cut left open lists open, a line kept
// as text keeps what its listing holds, and a kept text that names a
// procedure keeps its underscore. Each listing enters back quietly to the
// same program.
TEST_F(ProgramRoundTrip, EnteredLinesListWithinWhatEnterReads) {
  reset_package_table();
  qSQLinit();
  const std::string console = enter_source({
      "10 PRINT \"" + std::string(300, 'a'),
      "10000 QQ " + std::string(247, '('),
      "10010 _QSQLCHK (((",
  });
  EXPECT_NE(console.find("Line too long"), std::string::npos) << console;
  const std::vector<std::string> listing = lines_of(expect_same_after_relisting());
  ASSERT_EQ(listing.size(), 3u);
  EXPECT_EQ(listing[0], "10 PRINT \"" + std::string(246, 'a'));
  EXPECT_EQ(listing[1], "10000 ? QQ " + std::string(245, '('));
  EXPECT_EQ(listing[2], "10010 ? _QSQLCHK (((");
  reset_package_table();
}

// A line that no form of its text fits into what ENTER reads (each byte 127
// of its literal lists as "<127>") lists as a "?" line of what fits: entered,
// it is kept as that text, visibly, and lists the same again.
TEST_F(ProgramRoundTrip, LineThatFitsNoFormListsAsAKeptText) {
  enter_source({"10 PRINT \"" + std::string(60, '\x7f') + "\"", "20 PRINT 2"});
  const std::string listed = list_to("long.txt");
  const std::vector<std::string> listing = lines_of(listed);
  ASSERT_EQ(listing.size(), 2u);
  EXPECT_EQ(listing[0].substr(0, 20), "10 ? PRINT \"<127><12");
  EXPECT_EQ(listing[0].size(), kSourceLineMax);
  EXPECT_EQ(listing[1], "00020 PRINT 2");
  uERASEall();
  {
    qrt_test::ConsoleCapture console;
    ASSERT_EQ(uEnterByName(("!" + dir_ + "/long.txt").c_str()), 1);
    EXPECT_EQ(console.text(), "");
  }
  std::filesystem::remove(dir_ + "/long.txt");
  EXPECT_EQ(expect_same_after_relisting(), listed);
}

// What RUN of the program prints.
std::string run_output() {
  qrt_test::ConsoleCapture console;
  qrt_test::type_at_prompt("RUN");
  return console.text();
}

// Every one-line IF form prints what it should, and the same after LIST and
// ENTER, which give back the same code.
TEST_F(ProgramRoundTrip, IfFormsRunTheSameAfterListAndEnter) {
  for (const qrt_test::IfForm& form : qrt_test::kIfForms) {
    for (int c = 1; c <= 2; ++c) {
      SCOPED_TRACE(std::string(form.line) + " with C=" + std::to_string(c));
      std::vector<std::string> lines = {"10 C=" + std::to_string(c), std::string("20 ") + form.line};
      lines.insert(lines.end(), std::begin(qrt_test::kIfProgramLines), std::end(qrt_test::kIfProgramLines));
      uERASEall();
      for (const std::string& line : lines) ASSERT_EQ(qrt_test::type_at_prompt(line), qrt_test::kLineEnded) << line;
      EXPECT_EQ(run_output(), form.stored[c - 1]);
      expect_same_after_list_and_enter(lines);
      EXPECT_EQ(run_output(), form.stored[c - 1]) << "after LIST and ENTER";
    }
  }
}

TEST_F(ProgramRoundTrip, ListingEntersBackToTheSameProgram) {
  for (const char* line : kProgram) ASSERT_EQ(qrt_test::type_at_prompt(line), qrt_test::kLineEnded) << line;
  const std::string first = list_to("first.txt");
  EXPECT_EQ(first, kListing);
  const auto code_before = codes();
  uERASEall();
  ASSERT_LT(uLTfirst(), 0);
  // The listing file is the source form that ENTER reads back.
  ASSERT_EQ(uEnterByName(("!" + dir_ + "/first.txt").c_str()), 1);
  EXPECT_EQ(synerr, 0);
  EXPECT_EQ(list_to("second.txt"), first);
  EXPECT_EQ(codes(), code_before);
}

}  // namespace
