// Lines made of random fragments must end in a syntax or run-time error, or
// be recognised; never anything else.
#include <random>

#include "base/errors.h"
#include "support/compiler_front_end.h"

namespace {

using GarbageLines = FrontEnd;

const char* const kFragments[] = {
    "PRINT ", "IF ", "A", "B$", "$", "(", ")", ",", ";", "\"", "'", "1", ".", "#", "@", "@L", ":",
    "\\", "FILE", "USING ", "INPUT ", "TINPUT ", "=", "<", ">", "-", "+", "*", "^", "ON ", "ERR ",
    "GOTO ", "GOSUB ", "FNA", "X$(", "ELSE ", "THEN ", "REM ", "DEF ", "MAX(", "CHR$(", "$DATE$(",
    "_", "&", "?", "~", "[", "]", " ", "FOR ", "TO ", "STEP ", "NEXT ", "DATA ", "READ ", "BLOCK ",
    "WRITE ", "POSITION ", "END ", "LET ", "VAL(", "TAB(", "NOT ", "AND ", "OR ", "<5>", "99999999999999999999",
};

// Walks a line the way it is cut into pieces: uTOKENIZE returns how many characters it took, and
// the next round starts behind them. The assertion demands progress. 24 fragments of at most 20
// characters make 480, so 600 rounds are enough if each takes at least one character.
void translate_statements(const std::string& line) {
  size_t at = 0;
  for (int guard = 0; at < line.size() && guard < 600; ++guard) {
    uSYNTinit();
    int used = uTOKENIZE(line.c_str() + at);
    ASSERT_GT(used, 0) << line;
    at += static_cast<size_t>(used);
    nxtsym();
    // A leading integer is the line's own number, so the statement starts at the next token.
    if (uSYMB == kTokInteger) nxtsym();
    uRstmt();
    uCHKeol();
  }
}

TEST_F(GarbageLines, EndInAnErrorOrATree) {
  std::mt19937 random(20261221);
  std::uniform_int_distribution<size_t> pick(0, std::size(kFragments) - 1);
  std::uniform_int_distribution<int> length(1, 24);
  for (int dialect = 0; dialect < 2; ++dialect) {
    if (dialect) calbrix();
    for (int retry = 0; retry < 2; ++retry) {
      uMultiBotch = static_cast<unsigned char>(retry);
      for (int n = 0; n < 1500; ++n) {
        std::string line;
        for (int k = length(random); k > 0; --k) line += kFragments[pick(random)];
        try {
          translate_statements(line);
        } catch (const SyntaxError&) {
        } catch (const LoopJump& j) {
          // 1537 is a full tree and 1538 a full statement list. An exception of another type is
          // not caught here and fails the test.
          EXPECT_TRUE(j.error == 1537 || j.error == 1538) << line;
        }
        // A split IF leaves this flag set, and it would change how the next line is cut.
        uIfBotched = 0;
      }
    }
  }
}

}  // namespace
