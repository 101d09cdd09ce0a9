/*
 * Parses expression texts and compares the resulting trees, written out as bracketed strings. The
 * path is expression(), which tokenises the text and calls a parse routine, then render(), which
 * walks the node cells recursively from the index the routine returned. A node has its kind in its
 * first cell and its operands in the cells behind it. Refused texts are checked by error number,
 * and DEF FN goes through whole statements instead, with its expression rendered from the
 * statement's cells.
 */
#include <map>
#include <string>

#include "support/compiler_front_end.h"

namespace {

using qrt_test::syntax_error_of;

using Expressions = FrontEnd;

// Argument counts of function nodes, which the cells do not record.
int function_arguments(int node_kind, int fn) {
  // A function not listed counts as having one argument, as LEN does. Optional arguments are
  // included, so VAL (101) has 2 and shows "-" for one left out; a function missing here would
  // have its further arguments dropped from the rendered text.
  static const std::map<int, int> numeric = {{92, 3}, {93, 3}, {96, 3}, {101, 2}, {181, 2}, {203, 0},
                                             {86, 2}, {94, 2}, {95, 2}, {98, 2}, {226, 2}, {240, 2},
                                             {260, 2}, {263, 2}, {264, 2}};
  static const std::map<int, int> string = {{516, 2}, {517, 2}, {518, 2}, {253, 2}, {258, 2}, {205, 3}};
  const auto& m = node_kind == 520 ? numeric : string;
  auto it = m.find(fn);
  return it == m.end() ? 1 : it->second;
}

// The tree below cell i written as a bracketed expression.
std::string render(int i) {
  // -1 stands for an operand left out and must be caught before it is used as a cell index.
  if (i == -1) return "-";
  int k = uSYNget(i);
  auto tok = [](int t) {
    char b[80];
    uTOKsget(t, b, 79);
    return std::string(b);
  };
  // n() follows a cell to another node, num() prints the cell's own number; using n() on a plain
  // number would read an unrelated cell as a node.
  auto n = [&](int c) { return render(uSYNget(i + c)); };
  auto num = [&](int c) { return std::to_string(uSYNget(i + c)); };
  switch (k) {
    case 401: case 403: case 425: case 522: case 523: case 601:
      return tok(uSYNget(i + 1));
    case 500:  // a list link ends in 0, the empty chain
      return "(" + num(1) + " " + n(2) + " " + (num(1) == "410" && uSYNget(i + 3) == 0 ? "0" : n(3)) + ")";
    case 501: return "(u" + num(1) + " " + n(2) + ")";
    case 502: case 602: {  // a numeric array's element cell is 0
      // A string array's last cell leads to its "#" element or is -1, so A$(3) ends in "-"; a
      // numeric array's 0 must be printed as it stands, not followed.
      bool numeric = uTOKtype(uSYNget(i + 1)) == 522;
      return "(" + num(0) + " " + tok(uSYNget(i + 1)) + " " + n(2) + " " + (numeric ? num(3) : n(3)) + ")";
    }
    case 503: case 603: {
      bool numeric = uTOKtype(uSYNget(i + 1)) == 522;
      return "(" + num(0) + " " + tok(uSYNget(i + 1)) + " " + n(2) + " " + n(3) + " " +
             (numeric ? num(4) : n(4)) + ")";
    }
    case 599: {
      std::string s = "(599 " + tok(uSYNget(i + 1));
      // Cell 2 holds the subscript count and the subscripts start at cell 3: X(1,2,3) reads cells
      // 3 to 5.
      for (int a = 0; a < uSYNget(i + 2); ++a) s += " " + n(3 + a);
      return s + ")";
    }
    case 504: return "(cat " + n(1) + " " + n(2) + ")";
    case 505: return "(str " + n(1) + ")";
    case 519: return "dummy";
    case 520: case 521: {
      int fn = uSYNget(i + 1);
      std::string s = "(" + std::to_string(k) + ":" + std::to_string(fn);
      for (int a = 0; a < function_arguments(k, fn); ++a) {
        // Functions 92 and 93 keep operands beyond the second in a chain. With just two operands
        // its cell is 0, which ends the chain and is no node index.
        bool empty_chain = k == 520 && (fn == 92 || fn == 93) && a == 2 && uSYNget(i + 4) == 0;
        s += " " + (empty_chain ? std::string("0") : n(2 + a));
      }
      return s + ")";
    }
    // An unknown kind becomes visible text, so the comparison fails showing its number.
    default: return "?" + std::to_string(k);
  }
}

std::string expression(const std::string& text, int (*parse)() = uRexp) {
  // The order matters: the nodes are reset, the text is tokenised, and nxtsym() loads the first
  // symbol, which the parse routine expects to find in place.
  uSYNTinit();
  uTOKENIZE(text.c_str());
  nxtsym();
  int e = parse();
  EXPECT_EQ(uSYMB, 424) << text << ": not all read";
  return render(e);
}

TEST_F(Expressions, PrecedenceSignsAndPowers) {
  struct Case {
    const char* text;
    const char* tree;
  };
  // Powers group to the left, so 2^3^2 is (2^3)^2, and a leading sign applies after the power, so
  // -2^2 is -(2^2). Pairs of minus signs cancel, NOT binds tighter than +, and parentheses leave a
  // 593 node of their own.
  const Case cases[] = {
      {"--A", "A"},
      {"---A", "(u407 A)"},
      {"2^3^2", "(416 (416 2 3) 2)"},
      {"-2^2", "(u407 (416 2 2))"},
      {"2^-A", "(416 2 (u407 A))"},
      {"A+B*C-D/E", "(407 (406 A (408 B C)) (409 D E))"},
      {"A OR B AND C=D", "(95 A (86 B (412 C D)))"},
      {"NOT A+1", "(406 (u115 A) 1)"},
      {"(A+B)*C", "(408 (u593 (406 A B)) C)"},
      {"A<>B<=C", "(421 (420 A B) C)"},
      {"1.50", "1.50"},
  };
  for (const auto& c : cases) EXPECT_EQ(expression(c.text), c.tree) << c.text;
}

TEST_F(Expressions, StringComparisons) {
  EXPECT_EQ(expression("A$=B$"), "(510 A$ B$)");
  // The string comparison A$<B$ yields a number, so the second "<" is the numeric 418 and not the
  // string 512.
  EXPECT_EQ(expression("A$<B$<1"), "(418 (512 A$ B$) 1)");
  EXPECT_EQ(expression("\"X\">=CHR$(65)"), "(515 X (521:103 65))");
  EXPECT_EQ(syntax_error_of([] { expression("A$"); }), 2);
}

TEST_F(Expressions, ArrayReferences) {
  EXPECT_EQ(expression("X(1)"), "(502 X 1 0)");
  EXPECT_EQ(expression("X[1,2]"), "(503 X 1 2 0)");
  // Blanks separate subscripts as commas do. From three subscripts on the node is the counted 599,
  // which ends at four.
  EXPECT_EQ(expression("X(1 2 3)"), "(599 X 1 2 3)");
  EXPECT_EQ(expression("X(1,2,3,4)"), "(599 X 1 2 3 4)");
  EXPECT_EQ(syntax_error_of([] { expression("X(1,2,3,4,5)"); }), 29);
  EXPECT_EQ(syntax_error_of([] { expression("X()"); }), 29);
}

TEST_F(Expressions, StringTerms) {
  EXPECT_EQ(expression("A$(#2)", uRsterm), "(502 A$ - 2)");
  EXPECT_EQ(expression("A$(3)", uRsterm), "(502 A$ 3 -)");
  EXPECT_EQ(expression("A$(1,3)", uRsterm), "(503 A$ 1 3 -)");
  // The "#" element is written first but stored last, behind both positions.
  EXPECT_EQ(expression("A$(#1,2,3)", uRsterm), "(503 A$ 2 3 1)");
  EXPECT_EQ(expression("A+1", uRsterm), "(str (406 A 1))");
  EXPECT_EQ(expression("A$,\"X\",B$", uRsexp), "(cat (cat A$ X) B$)");
  EXPECT_EQ(syntax_error_of([] { expression("A$(1", uRsterm); }), 11);
  EXPECT_EQ(syntax_error_of([] { expression("A", uRstring); }), 2);
  EXPECT_EQ(syntax_error_of([] { expression("A$", uRsubn); }), 2);
}

TEST_F(Expressions, FunctionCalls) {
  struct Case {
    const char* text;
    const char* tree;
  };
  // MAX puts operands beyond the second at the front of its chain, so C and D come out as D, then
  // C.
  const Case cases[] = {
      {"MAX(A,B)", "(520:92 A B 0)"},
      {"MAX(A,B,C,D)", "(520:92 A B (410 (u522 D) (410 (u522 C) 0)))"},
      {"MOD(A B)", "(520:94 A B)"},
      {"LEN(A$)", "(520:91 A$)"},
      {"POS(A$ \"X\" 1)", "(520:96 A$ X 1)"},
      {"VAL(A$,N)", "(520:101 A$ N)"},
      {"FNC(2)", "(520:3 2)"},
      {"ABS(-1)", "(520:85 (u407 1))"},
  };
  for (const auto& c : cases) EXPECT_EQ(expression(c.text), c.tree) << c.text;
  EXPECT_EQ(syntax_error_of([] { expression("VAL(A$)"); }), 29);
  EXPECT_EQ(syntax_error_of([] { expression("ABS 1"); }), 11);
  EXPECT_EQ(syntax_error_of([] { expression("ABS(1"); }), 11);
  // After this call VAL may leave out its second argument, refused with 29 just above, and XOR is
  // read as a function.
  calbrix();
  EXPECT_EQ(expression("VAL(A$)"), "(520:101 A$ -)");
  EXPECT_EQ(expression("XOR(1,2)"), "(520:260 1 2)");
}

TEST_F(Expressions, StringFunctions) {
  struct Case {
    const char* text;
    const char* tree;
  };
  // The argument count can pick the function number: CHR$ is 103 with one argument and 516 with
  // two, TRUN$ 107 and 518.
  const Case cases[] = {
      {"CHR$(65)", "(521:103 65)"},
      {"CHR$(65,3)", "(521:516 65 3)"},
      {"FILL$(3,42)", "(521:517 3 42)"},
      {"TRUN$(A$)", "(521:107 A$)"},
      {"TRUN$(A$,2)", "(521:518 A$ 2)"},
      {"UCM$(\"x\")", "(521:108 x)"},
      {"ERM$(5)", "(521:105 5)"},
  };
  for (const auto& c : cases) EXPECT_EQ(expression(c.text, uRsterm), c.tree) << c.text;
}

TEST_F(Expressions, M47OperandsOnlyInTheirDialect) {
  struct Case {
    const char* text;
    int (*parse)();
    const char* tree;
  };
  const Case cases[] = {
      {"$CHN+1", uRexp, "(406 (520:203) 1)"},
      {"$XOR(1,2)", uRexp, "(520:240 1 2)"},
      {"$ASX(A$)", uRexp, "(520:201 A$)"},
      {"$DATE$(1)", uRsterm, "(521:205 1 - -)"},
      {"$DATE$(1 2 3)", uRsterm, "(521:205 1 2 3)"},
  };
  // Reserved in every dialect, they list back only in the M47 dialect.
  for (const auto& c : cases)
    EXPECT_EQ(syntax_error_of([&] { expression(c.text, c.parse); }), 2) << c.text;
  // The same rows run again, so the flag alone accounts for the different outcome.
  is_M47 = 1;
  for (const auto& c : cases) EXPECT_EQ(expression(c.text, c.parse), c.tree) << c.text;
}

TEST_F(Expressions, OperandErrors) {
  // A leading plus is refused although a leading minus is accepted.
  for (const char* text : {"+A", "*", ")", "A+"}) EXPECT_EQ(syntax_error_of([&] { expression(text); }), 29) << text;
  EXPECT_EQ(syntax_error_of([] { expression("(A+B"); }), 11);
}

TEST_F(Expressions, DefFnDummyVariable) {
  EXPECT_EQ(statements("DEF FNA(X)=X*Y+XX"), (std::vector<int>{37}));
  EXPECT_EQ(uSTMTget(0, 1), 0);
  // The dummy replaces the whole name X and nothing else: Y and XX stay ordinary variables.
  EXPECT_EQ(render(uSTMTget(0, 2)), "(406 (408 dummy Y) XX)");
  EXPECT_EQ(uSTMTget(0, 3), 3);  // the dummy's token
  // Outside the definition X is an ordinary variable again.
  EXPECT_EQ(expression("X"), "X");
  EXPECT_EQ(line_error("DEF FNZ(X)=1"), 0);
  // DEF numbers the function letter from 0, so FNA is 0 and FNZ 25.
  EXPECT_EQ(uSTMTget(0, 1), 25);
  for (const char* bad : {"DEF A(X)=1", "DEF FNA X=1", "DEF FNA(1)=1", "DEF FNA(X)1", "DEF FNA(X"})
    EXPECT_EQ(line_error(bad), 2) << bad;
  // An error inside the expression does not leave the dummy set.
  EXPECT_EQ(line_error("DEF FNA(X)=X+"), 29);
  EXPECT_EQ(expression("X"), "X");
}

}  // namespace
