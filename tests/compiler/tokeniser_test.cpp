/*
 * Checks how uTOKENIZE cuts a line into the parallel arrays tok_type, tok_at, tok_len, tok_num and
 * tok_vlen, and how the reading functions step through them. A call fills the arrays from the
 * start, closes them with an end token 424 and returns the characters used, so each check sees the
 * latest line. nxtsym then moves tokcur and sets uSYMB, which the patching functions rely on.
 * Environment settings, dialect flags and hooks change the result and are set before the line is
 * cut.
 */
#include <cctype>
#include <cstring>

#include "support/compiler_front_end.h"

namespace {

using qrt_test::syntax_error_of;

using Tokeniser = FrontEnd;

struct KindCase {
  const char* text;
  std::vector<int> kinds;
};

// Pairs of relation signs count in either order, so "=>" is 422 like ">=". In "A=><B" the first
// "=" stays alone and "><" forms the 420. A number takes one point, which leaves "1.2.3" as 1.2, a
// point and 3. "?" continues a name in "A?B" but is a token of its own after a space.
TEST_F(Tokeniser, KindsOfOperatorsLiteralsAndNames) {
  const KindCase cases[] = {
      {"A=B<>C", {522, 412, 522, 420, 522, 424}},
      {"A=><B", {522, 412, 420, 522, 424}},
      {"A=>B", {522, 422, 522, 424}},
      {"A=<B", {522, 421, 522, 424}},
      {"A><B>=C<=D", {522, 420, 522, 422, 522, 421, 522, 424}},
      {"1.2.3", {425, 423, 401, 424}},
      {".5", {423, 401, 424}},
      {"PRINT \"AB", {72, 403, 424}},
      {"X(1]+Y[2)", {522, 404, 401, 405, 406, 522, 404, 401, 405, 424}},
      {"A*B/C^D-E", {522, 408, 522, 409, 522, 416, 522, 407, 522, 424}},
      {"PRINT A;B,C!", {72, 522, 411, 522, 410, 522, 414, 424}},
      {"A$=\"X\"", {523, 412, 403, 424}},
      {"$ X", {423, 522, 424}},
      {"A ?B", {522, 95, 522, 424}},
      {"A?B", {522, 424}},
      {"A&B~C", {522, 423, 522, 423, 522, 424}},
      {"GOTO @START", {33, 601, 424}},
      {"@(1)", {413, 404, 401, 405, 424}},
      {"X #1", {522, 427, 401, 424}},
      {"A\\B=1", {522, 415, 522, 412, 401, 424}},
      {"", {424}},
      {"print fna(x)", {72, 1, 404, 522, 405, 424}},
  };
  for (const auto& c : cases) EXPECT_EQ(kinds(c.text), c.kinds) << c.text;
}

TEST_F(Tokeniser, OffsetsAndLengthsOfTokens) {
  // The tokens are 1.2 at 0, "." at 3, 3 at 4, the literal and "<>". The opening quote is at 6, so
  // the literal's text starts at 7.
  uTOKENIZE("1.2.3 \"AB\" <>");
  EXPECT_EQ(tok_at[0], 0);
  EXPECT_EQ(tok_len[0], 3);
  EXPECT_EQ(tok_at[2], 4);
  EXPECT_EQ(text_of(3), "AB");  // quotes excluded
  EXPECT_EQ(tok_at[3], 7);
  EXPECT_EQ(tok_len[4], 2);
  EXPECT_EQ(tok_len[ntok - 1], 0);  // the end token
}

// "%" gives 2, "#" 6 and "|" 8, and a name without a suffix gets 4. "_" and "?" are ordinary name
// characters.
TEST_F(Tokeniser, NumericWidthsComeFromTheSuffix) {
  uTOKENIZE("A% B# C| D E$ F1_?");
  EXPECT_EQ(tok_vlen[0], 2);
  EXPECT_EQ(tok_vlen[1], 6);
  EXPECT_EQ(tok_vlen[2], 8);
  EXPECT_EQ(tok_vlen[3], 4);
  EXPECT_EQ(tok_type[4], 523);
  EXPECT_EQ(tok_type[5], 522);
  EXPECT_EQ(text_of(5), "F1_?");
}

TEST_F(Tokeniser, LabelsUpToSixtyFourCharacters) {
  std::string name64(64, 'L'), name65(65, 'L');
  EXPECT_EQ(kinds("GOTO @" + name64), (std::vector<int>{33, 601, 424}));
  EXPECT_EQ(tok_at[1], 6);  // offset of the name without "@"
  EXPECT_EQ(kinds("GOTO @" + name65), (std::vector<int>{33, 413, 424}));
  // A name that is too long does not become a label: the token has the kind of a plain "@" but
  // spans all 65 letters.
  EXPECT_EQ(tok_len[1], 65);
}

TEST_F(Tokeniser, TokenArrayLimit) {
  // 255 tokens and the end token fill the arrays exactly.
  std::string full = "1";
  // 1 + 127 * 2 = 255 tokens, so the end token takes the last place, 255.
  for (int i = 0; i < 127; ++i) full += ",1";
  EXPECT_EQ(syntax_error_of([&] { uTOKENIZE(full.c_str()); }), 0);
  EXPECT_EQ(ntok, 256);
  EXPECT_EQ(tok_type[255], 424);
  EXPECT_EQ(syntax_error_of([&] { uTOKENIZE((full + ",").c_str()); }), 1549);
}

TEST_F(Tokeniser, TextIsCutAt512Characters) {
  // 602 characters are cut to 512; less the two of "A=", the number keeps 510 digits.
  std::string text = "A=" + std::string(600, '1');
  int used = uTOKENIZE(text.c_str());
  EXPECT_EQ(ll, 512);
  EXPECT_EQ(used, 512);
  EXPECT_EQ(tok_len[2], 510);
}

// was_comments is 2 for a dropped comment and 1 for a kept one. In both cases the whole line
// counts as used and an extra end token stands at 3; when the comment is kept, that token carries
// its text, including the space before the ":".
TEST_F(Tokeniser, CommentKeptOrDropped) {
  const char* line = "X=1 :REMARK";
  int used = uTOKENIZE(line);
  EXPECT_EQ(used, static_cast<int>(std::strlen(line)));
  EXPECT_EQ(was_comments, 2);
  EXPECT_EQ(kinds(line), (std::vector<int>{522, 412, 401, 424, 424}));
  EXPECT_EQ(tok_len[3], 1);

  setenv("BBCOMMENT", "Y", 1);
  uTOKENIZE(line);
  EXPECT_EQ(was_comments, 1);
  EXPECT_EQ(text_of(3), " :REMARK");
  // A line that is all comment keeps its text from the ":".
  uTOKENIZE("   :NOTE");
  EXPECT_EQ(text_of(0), ":NOTE");
}

TEST_F(Tokeniser, NewlineEndsTheLine) {
  const char* line = "PRINT A\nJUNK";
  // The text behind the newline counts as used but gives no tokens: PRINT, A and the end token
  // make 3.
  EXPECT_EQ(uTOKENIZE(line), static_cast<int>(std::strlen(line)));
  EXPECT_EQ(ntok, 3);
}

TEST_F(Tokeniser, LiteralEscapes) {
  struct Case {
    const char* literal;
    bool slitch;
    std::string bytes;
  };
  // With BBSLITCH=Y a number that does not fit a byte leaves the escape as written; otherwise it
  // wraps, 300 - 256 = 44, a comma. Brackets without a complete number stay text, and in "<<65>"
  // only the second "<" opens an escape.
  const Case cases[] = {
      {"\"A<300>B\"", true, "A<300>B"},
      {"\"A<300>B\"", false, std::string("A") + char(44) + "B"},
      {"\"<65><66>\"", true, "AB"},
      {"\"<>\"", true, "<>"},
      {"\"X<12\"", true, "X<12"},
      {"\"<<65>\"", true, "<A"},
  };
  for (const auto& c : cases) {
    if (c.slitch) setenv("BBSLITCH", "Y", 1);
    else unsetenv("BBSLITCH");
    uTOKENIZE(c.literal);
    char buffer[64];
    int n = uTOKslit(0, buffer);
    EXPECT_EQ(std::string(buffer, n), c.bytes) << c.literal;
  }
}

TEST_F(Tokeniser, NumberValues) {
  uTOKENIZE("12.50 7 18446744073709551615 18446744073709551616");
  // The value is the digits without the point, and uTOKndec tells how many of them are decimals:
  // 12.50 is 1250 with 2. The largest 64-bit value still fits, and one more is error 2.
  EXPECT_EQ(uTOKnval(0), 1250u);
  EXPECT_EQ(uTOKndec(0), 2);
  EXPECT_EQ(uTOKndec(1), 0);
  EXPECT_EQ(uTOKnval(2), UINT64_MAX);
  EXPECT_EQ(syntax_error_of([] { uTOKnval(3); }), 2);
  // The limit itself is accepted: 1250 passes against 1250 but not against 1249.
  EXPECT_EQ(uTOKprec(0, 1250), 1);
  EXPECT_EQ(uTOKprec(0, 1249), 0);
}

// A number's value is read with its digits; it moves with its token when a
// token is put in front, and follows the text when the token's text moves.
TEST_F(Tokeniser, NumberValuesFollowTheirTokensAndTexts) {
  uTOKENIZE("100 X=007+1.5+.25+1234567890123456789");
  const struct {
    int token;
    uint64_t value;
  } cases[] = {{0, 100}, {4, 7}, {6, 15}, {9, 25}, {11, 1234567890123456789u}};  // "." is a token of its own
  // Tokens from 1 on move up by one, so 007 goes from 3 to 4 and the last number from 10 to 11.
  uTOKqmark();  // a marker token at 1
  for (const auto& c : cases) EXPECT_EQ(uTOKnval(c.token), c.value) << c.token;
  uTOKENIZE("AB 1234");
  EXPECT_EQ(uTOKnval(1), 1234u);
  char buffer[16];
  // The token keeps its length of 4 but now starts at the space, which pushes the last digit out.
  uTOKrem(1, buffer, 0);  // the text from the third character on: " 123"
  EXPECT_EQ(uTOKnval(1), 123u);
}

TEST_F(Tokeniser, LineReferences) {
  struct Case {
    const char* text;
    int error;
  };
  // Line numbers run from 1 to 131070. A number outside that range is error 5, and an operand that
  // is neither a number nor a label is 13.
  const Case cases[] = {{"1", 0}, {"131070", 0}, {"131071", 5}, {"0", 5}, {"@HERE", 0}, {"X", 13}, {"\"1\"", 13}};
  for (const auto& c : cases) {
    uTOKENIZE(c.text);
    nxtsym();
    EXPECT_EQ(syntax_error_of([] { uNOTlno(); }), c.error) << c.text;
  }
}

TEST_F(Tokeniser, LabelOperandsGoThroughTheLabelTable) {
  static int stored = 0;
  stored = 0;
  // Labels come back as negative numbers, which keeps them apart from line numbers. OLD is found
  // as 7 and gives -7; NEW is not found, so store_label enters it as 9 and gives -9. The hooks
  // receive the name without its "@".
  compiler_hooks().find_label = [](const char* name) { return std::strcmp(name, "OLD") == 0 ? 7 : -1; };
  compiler_hooks().store_label = [](const char*) { return stored = 9; };
  uTOKENIZE("@OLD @NEW 120 X");
  EXPECT_EQ(uTOKlno(0), -7);
  EXPECT_EQ(uTOKlno(1), -9);
  EXPECT_EQ(stored, 9);
  EXPECT_EQ(uTOKlno(2), 120);
  EXPECT_EQ(uTOKlno(3), 0);
  EXPECT_EQ(uTOKlnoFromStr("@OLD"), -7);
  EXPECT_EQ(uTOKlnoFromStr("250"), 250);
  // With short lines forced, even a label that is already known is refused.
  compiler_hooks().force_short_lines = true;
  EXPECT_EQ(syntax_error_of([] { uTOKlno(0); }), 13);
}

TEST_F(Tokeniser, ReadingAndStepping) {
  uTOKENIZE("A=1");
  EXPECT_EQ(nxtsym(), 522);
  // uIGNORE steps on only when the current symbol matches: here it is still the name A, so nothing
  // moves.
  EXPECT_EQ(uIGNORE(412), 0);
  nxtsym();
  EXPECT_EQ(uIGNORE(412), 1);
  EXPECT_EQ(uSYMB, 401);
  EXPECT_EQ(uTOKcur(), 2);
  uSYMundo();
  EXPECT_EQ(uSYMB, 412);
  // Reading a kind beyond the last token gives the end token, while reading its text, below, is an
  // error.
  EXPECT_EQ(uTOKtype(99), 424);
  EXPECT_EQ(syntax_error_of([] { uTOKsget(ntok, nullptr, 0); }), 1541);
  // At 0 there is no token to go back to, and 256 is one past the arrays; both are caught before
  // an array is touched.
  tokcur = 0;
  EXPECT_EQ(syntax_error_of([] { uSYMundo(); }), 1551);
  tokcur = 256;
  EXPECT_EQ(syntax_error_of([] { nxtsym(); }), 1551);
}

TEST_F(Tokeniser, ImagesAndEqualTokens) {
  uTOKENIZE("PRINT AB, AB ;AC");
  int length = 0;
  // The image runs from the token to the end of the line, not to the end of the token.
  const char* image = uTOKimage(1, &length);
  EXPECT_EQ(std::string(image, length), "AB, AB ;AC");
  // Tokens are compared by kind and text, not by place: 1 and 3 are both AB, while 5 is AC.
  EXPECT_EQ(uTOKeq(1, 3), 1);
  EXPECT_EQ(uTOKeq(1, 5), 0);
  EXPECT_EQ(uTOKeq(2, 4), 0);
  EXPECT_EQ(syntax_error_of([] {
              int n;
              uTOKimage(ntok, &n);
            }),
            1551);
}

TEST_F(Tokeniser, SemicolonAtTheEnd) {
  uTOKENIZE("PRINT A;");
  EXPECT_EQ(uSYMis_semmi(), 1);
  uTOKENIZE("PRINT A");
  EXPECT_EQ(uSYMis_semmi(), 0);
}

TEST_F(Tokeniser, RestOfStatementBecomesText) {
  setenv("BBCOMMENT", "Y", 1);
  uTOKENIZE("REM HELLO, WORLD :TAIL");
  // Two steps make HELLO the current token; uTOKrol then folds everything from there into one text
  // token, leaving REM, the text and the end token. The comment becomes part of that text, so
  // was_comments is cleared and it is not kept a second time.
  nxtsym();
  nxtsym();
  EXPECT_EQ(uTOKrol(), 403);
  EXPECT_EQ(ntok, 3);
  EXPECT_EQ(was_comments, 0);
  EXPECT_EQ(text_of(1), "HELLO, WORLD :TAIL");
  char buffer[64];
  int n = uTOKrem(1, buffer, 73);
  EXPECT_EQ(std::string(buffer, n), "HELLO, WORLD :TAIL");
}

TEST_F(Tokeniser, RetryPassSplitsStatements) {
  // In the retry pass a call stops at the end of one statement and the caller goes on behind the
  // characters used. "PRINT A\" is 8 characters, with the backslash read as an end token. An IF
  // stops behind its THEN, 9 characters, and sets uIfBotched.
  uMultiBotch = 1;
  const char* line = "PRINT A\\PRINT B";
  int used = uTOKENIZE(line);
  EXPECT_EQ(used, 8);
  EXPECT_EQ(uFoundBackslash, 1);
  EXPECT_EQ(kinds(line), (std::vector<int>{72, 522, 424, 424}));

  used = uTOKENIZE("IF X THEN PRINT A");
  EXPECT_EQ(used, 9);
  EXPECT_EQ(uIfBotched, 1);
  EXPECT_EQ(tok_type[2], 32);

  // A line reference after THEN stays with the IF.
  uIfBotched = 0;
  uTOKENIZE("IF X THEN 100");
  EXPECT_EQ(uIfBotched, 0);
  EXPECT_EQ(ntok, 5);

  used = uTOKENIZE("PRINT A ELSE PRINT B");
  // The piece ends in front of the ELSE: "PRINT A " is 8 characters.
  EXPECT_EQ(used, 8);
  EXPECT_EQ(ntok, 3);
  // The next statement begins with the ELSE and is not split again.
  used = uTOKENIZE("ELSE PRINT B");
  EXPECT_EQ(used, 12);
  EXPECT_EQ(kinds("ELSE PRINT B"), (std::vector<int>{52, 72, 522, 424}));

  // A kept text ends before the "\".
  uTOKENIZE("REM A B\\PRINT");
  nxtsym();
  nxtsym();
  uTOKrol();
  char buffer[32];
  int n = uTOKrem(1, buffer, 73);
  EXPECT_EQ(std::string(buffer, n), "A B");
}

TEST_F(Tokeniser, CalbrixOperatorsAndHash) {
  calbrix();
  EXPECT_EQ(kinds("A&B ?C~D"), (std::vector<int>{522, 263, 522, 264, 522, 265, 522, 424}));
  EXPECT_EQ(kinds("A#B"), (std::vector<int>{522, 424}));
  // Without string arrays "#" starts a name.
  EXPECT_EQ(kinds("X #1"), (std::vector<int>{522, 522, 424}));
  // With string arrays on, "#" before a digit is an operator again.
  setenv("BBSXTRA", "Y", 1);
  EXPECT_EQ(kinds("X #1"), (std::vector<int>{522, 427, 401, 424}));
}

TEST_F(Tokeniser, CalbrixReservedWordsAsVariables) {
  calbrix();
  uTOKENIZE("PRINT=5");
  // The patch works from the current symbol, so the first token must have been read; it updates
  // uSYMB together with the stored kind.
  nxtsym();
  uTOKPatchReservedWords();
  EXPECT_EQ(uSYMB, 522);
  EXPECT_EQ(tok_type[0], 522);

  uTOKENIZE("PRINT LIST,FILE");
  nxtsym();
  uTOKPatchReservedWords();
  EXPECT_EQ(uSYMB, 72);
  EXPECT_EQ(tok_type[1], 522);
  // FILE stays reserved although LIST before it became a name.
  EXPECT_EQ(tok_type[3], 29);

  uTOKENIZE("FOR I=1 TO ON");
  nxtsym();
  uTOKPatchReservedWords();
  EXPECT_EQ(tok_type[4], 45);
  EXPECT_EQ(tok_type[5], 522);
}

TEST_F(Tokeniser, OnAndOffBecomeMarkers) {
  uTOKENIZE("X ON,OFF");
  // ON must be the current token. It and OFF each turn into a comma and a marker, 606 or 607, so
  // five tokens become seven and the current symbol is now the inserted comma.
  nxtsym();
  nxtsym();
  uTOKPatchOnOff();
  EXPECT_EQ(uSYMB, 410);
  std::vector<int> k(tok_type, tok_type + ntok);
  EXPECT_EQ(k, (std::vector<int>{522, 410, 606, 410, 410, 607, 424}));
  EXPECT_EQ(nxtsym(), 606);
}

TEST_F(Tokeniser, KeptTextMarkerAfterLineNumber) {
  uTOKENIZE("100 PRINT ((");
  uTOKqmark();
  EXPECT_EQ(tok_type[1], 184);
  EXPECT_EQ(tok_at[1], 2);
  // Inserting the marker reads nothing, so the next nxtsym still begins with the line number.
  EXPECT_EQ(tokcur, 0);
}

// A call-package table of two routines: CLEAR (plain) and _HIDDEN.
int fake_routines(const char* name, int* id, int hide, char* first) {
  if (std::strcmp(name, "UCALL") == 0) {
    *id = 4 * 128;
    *first = 'U';
    return 1;
  }
  if (std::strcmp(name, "CLEAR") == 0) {
    *id = 3 * 128 + 5;
    *first = 'C';
    return 1;
  }
  if (!hide && std::strcmp(name, "_HIDDEN") == 0) {
    *id = 3 * 128 + 6;
    *first = '_';
    return 1;
  }
  return 0;
}

TEST_F(Tokeniser, ProcedureNames) {
  compiler_hooks().usr_proc = fake_routines;
  struct Case {
    const char* text;
    std::vector<int> kinds;
  };
  // A routine name is a call, 426, where a statement can start: at the beginning, after a line
  // number or after THEN. Inside an expression it needs a "(" behind it, otherwise it is a
  // variable, as in "A=CLEAR"; directly after IF it stays a variable even with one. In "A=1:UCALL
  // 1" the ":" begins a comment, so no call is read.
  const Case cases[] = {
      {"CLEAR", {426, 424}},
      {"clear 1,2", {426, 401, 410, 401, 424}},
      {"CLEAR,1,2", {426, 410, 401, 410, 401, 424}},
      {"_CLEAR,1", {426, 410, 401, 424}},
      {"10 CLEAR", {401, 426, 424}},
      {"_CLEAR(1)", {426, 404, 401, 405, 424}},
      {"_HIDDEN", {426, 424}},
      {"_NOPE", {423, 424}},
      {"A=CLEAR", {522, 412, 522, 424}},
      {"A=CLEAR (1)", {522, 412, 426, 404, 401, 405, 424}},
      {"IF CLEAR (1)", {51, 522, 404, 401, 405, 424}},
      {"IF X THEN CLEAR", {51, 522, 32, 426, 424}},
      {"A=1:UCALL 1", {522, 412, 401, 424, 424}},
      {"UCALL 1", {426, 401, 424}},
      {"X=ucall (1)", {522, 412, 426, 404, 401, 405, 424}},
  };
  for (const auto& c : cases) EXPECT_EQ(kinds(c.text), c.kinds) << c.text;

  // A built-in routine that no package has registered begins no assignment:
  // its name is a token no statement starts with.
  const Case builtin[] = {
      {"HOT 1,100", {423, 401, 410, 401, 424}},
      {"signal,2,9,S", {423, 410, 401, 410, 401, 410, 522, 424}},
      {"IF X THEN EVAL A$", {51, 522, 32, 423, 523, 424}},
      {"HOT=1", {522, 412, 401, 424}},
      {"A=HOT (1)", {522, 412, 522, 404, 401, 405, 424}},
  };
  for (const auto& c : builtin) EXPECT_EQ(kinds(c.text), c.kinds) << c.text;

  uTOKENIZE("_CLEAR");
  EXPECT_EQ(tok_num[0], 3 * 128 + 5);
  EXPECT_EQ(tok_at[0], 1);  // moved past the underscore
  uTOKENIZE("_HIDDEN");
  EXPECT_EQ(tok_at[0], 0);
  EXPECT_EQ(text_of(0), "_HIDDEN");

  // With this setting a plain CLEAR is a variable and a call needs its underscore, which the token
  // then keeps.
  setenv("BBNOUSCORE", "N", 1);
  EXPECT_EQ(kinds("CLEAR"), (std::vector<int>{522, 424}));
  uTOKENIZE("_CLEAR");
  EXPECT_EQ(tok_at[0], 0);
  char buffer[16];
  uTOKremsget(0, buffer, 15);
  EXPECT_EQ(std::string(buffer), "_CLEAR");
}

TEST_F(Tokeniser, NameLookupFillsTokenNumbers) {
  // The number is made from the name's length, so 20 for AB shows that the length 2 was passed.
  compiler_hooks().numeric_lookup = [](const char*, int length) { return length * 10; };
  compiler_hooks().string_lookup = [](const char*, int) { return -1; };
  uTOKENIZE("AB=1");
  uTOKlkup();
  EXPECT_EQ(tok_num[0], 20);
  uTOKENIZE("A$=\"\"");
  // A negative answer from the lookup is error 6.
  EXPECT_EQ(syntax_error_of([] { uTOKlkup(); }), 6);
}

// Every word of the merged tables, in upper and in lower case and first or
// inside a statement, is read as its token; a letter more or one less makes
// it a name.
TEST_F(Tokeniser, EveryReservedWordIsReadAsItsToken) {
  // The Calbrix dialect is needed for the words of its own table to be recognised.
  calbrix();
  for (const KeywordRow* table : {default_keywords, m47_keywords, calbrix_keywords, BBUX})
    for (const KeywordRow* r = table; r->token != 0; ++r) {
      std::string lower = r->word;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      for (const std::string& text : {std::string(r->word), lower, "X " + lower}) {
        uTOKENIZE(text.c_str());
        ASSERT_GE(ntok, 2) << text;
        // The word is the last token before the end token, which holds for the plain word as well
        // as for the one behind X.
        EXPECT_EQ(tok_type[ntok - 2], r->token) << text;
        EXPECT_EQ(tok_len[ntok - 2], static_cast<int>(std::strlen(r->word))) << text;
      }
      const std::string longer = std::string(r->word) + "Q";
      const std::string shorter(r->word, std::strlen(r->word) - 1);
      for (const std::string& text : {longer, shorter}) {
        // Skips spellings that need not be one name: a "$" after the first character, a single
        // character, or a changed word that is itself reserved.
        if (text.find('$', 1) != std::string::npos || text.size() < 2 ||
            uRSVDwd(text.c_str(), static_cast<int>(text.size())) >= 0)
          continue;
        uTOKENIZE(text.c_str());
        EXPECT_EQ(tok_type[0], kTokNumName) << text;
        EXPECT_EQ(tok_len[0], static_cast<int>(text.size())) << text;
      }
    }
}

}  // namespace
