/*
 * Checks how words are turned into token numbers, and that the token numbers themselves are
 * unique. Lookups run against one merged table whose content depends on the dialects switched on,
 * so a change of dialect shows only after the settings are read and uRSVsort() has merged again. A
 * failed lookup gives -1. The M47 words have a separate query that also takes the source text.
 */
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "support/compiler_front_end.h"

namespace {

using ReservedWords = FrontEnd;

int lookup(const char* w) { return uRSVDwd(w, static_cast<int>(std::strlen(w))); }

TEST_F(ReservedWords, LookupIgnoresCaseAndNeedsTheWholeWord) {
  EXPECT_EQ(lookup("print"), 72);
  EXPECT_EQ(lookup("Print"), 72);
  EXPECT_EQ(lookup("PRINTER"), -1);
  EXPECT_EQ(lookup("PRIN"), -1);
  EXPECT_EQ(lookup("$xor"), 240);
  EXPECT_EQ(lookup("XOR"), -1);
  EXPECT_EQ(lookup("fnq"), 17);
  EXPECT_EQ(lookup("CHR$"), 103);
  EXPECT_EQ(lookup("$?"), 174);
  EXPECT_EQ(lookup("$STATUS"), 162);
  // Several words share token 530, so the token alone does not tell which of them was typed.
  EXPECT_EQ(lookup("RENUMBER"), 530);
  EXPECT_EQ(lookup("PAGE"), 530);
  EXPECT_EQ(lookup("UCALL"), 530);
  EXPECT_EQ(lookup("DO"), -1);
  EXPECT_EQ(lookup("INDEX"), -1);
  EXPECT_EQ(lookup("$SCREEN_INIT_ABCDEFGH"), -1);  // more than 19 characters
  EXPECT_EQ(uRSVDwd("PRINTX", 5), 72);             // only length characters count
}

TEST_F(ReservedWords, DialectsDecideTheMergedTable) {
  // Calbrix adds 14 rows to the 235 of the default setting, which makes 249.
  EXPECT_EQ(reserved_word_count(), 202 + 33);
  calbrix();
  EXPECT_EQ(reserved_word_count(), 202 + 33 + 10 + 4);
  EXPECT_EQ(lookup("XOR"), 260);
  EXPECT_EQ(lookup("DO"), 254);
  EXPECT_EQ(lookup("until"), 261);
  // The dialect flag is cleared first, then the environment is read, then the table is merged. DO
  // survives because the m47 extension brings it too, while XOR comes only with Calbrix.
  is_CLBX = 0;
  setenv("BBEXTENSION", "m47,qrb", 1);
  read_translator_settings();
  uRSVsort();
  EXPECT_EQ(lookup("DO"), 254);
  EXPECT_EQ(lookup("XOR"), -1);
}

TEST_F(ReservedWords, EveryRowOfTheMergedTablesIsFound) {
  calbrix();
  // The Calbrix dialect must be on, or words such as XOR would be missing from the merged table.
  // Each table ends at a row with token 0. A word listed twice with different tokens would fail
  // here, since a lookup can return only one of them.
  for (const KeywordRow* table : {default_keywords, m47_keywords, calbrix_keywords, BBUX})
    for (const KeywordRow* r = table; r->token != 0; ++r) EXPECT_EQ(lookup(r->word), r->token) << r->word;
}

TEST_F(ReservedWords, WordsThatShareATokenOrStandTwice) {
  struct {
    const char* word;
    int token;
    bool calbrix;
  } cases[] = {
      {"$VAR", 150, false},     {"$V", 150, false},        {"$HEX", 151, false},
      {"$H", 151, false},       {"$FILES", 153, false},    {"$F", 153, false},
      {"$TRACE", 154, false},   {"$T", 154, false},        {"$BREAK", 155, false},
      {"$B", 155, false},       {"$STACKS", 157, false},   {"$S", 157, false},
      {"$P", 162, false},       {"$STATUS", 162, false},   {"KPREV", 172, false},
      {"$KPREV", 172, false},   {"INT", 90, false},        {"REPLACE", 145, false},
      {"STMD", 530, false},     {"DBWRITE", 530, false},   {"$SYSCALL", 530, false},
      {"$CEO_MAIL", 530, false}, {"$SCREEN_INIT", 221, false}, {"SCREEN_INIT", -1, false},
      {"SCREEN_INIT", 221, true}, {"$SCREEN_STORE", 224, true}, {"SCREEN_STORE", 224, true},
  };
  // calbrix() stays in force for the rest of the loop, so the rows that need it stand last;
  // SCREEN_INIT is expected to be unknown before the switch and 221 after it.
  for (const auto& c : cases) {
    if (c.calbrix) calbrix();
    EXPECT_EQ(lookup(c.word), c.token) << c.word;
  }
}

TEST(TokenList, EveryTokenNumberHasOneName) {
  std::map<int, std::string> named;
  std::vector<std::string> twice;
  // emplace() keeps the first name of a number and reports false for a second, so a clash is
  // recorded with both names.
  auto add = [&](const char* name, int number) {
    if (!named.emplace(number, name).second) twice.push_back(named[number] + " and " + name);
  };
// Each token list applies this macro to its entries, which makes one add() call per token with the
// name as text.
#define QRT_ADD_TOKEN(name, number) add(#name, number);
  QRT_WORD_TOKENS(QRT_ADD_TOKEN)
  QRT_FORM_TOKENS(QRT_ADD_TOKEN)
  QRT_KIND_TOKENS(QRT_ADD_TOKEN)
#undef QRT_ADD_TOKEN
  EXPECT_EQ(twice, std::vector<std::string>{});
}

TEST_F(ReservedWords, M47Words) {
  auto m47 = [](const char* w, const char* src) {
    return uM47rsvdwd(w, static_cast<int>(std::strlen(w)), src, static_cast<int>(std::strlen(src)));
  };
  EXPECT_EQ(m47("$create", ""), 1);
  EXPECT_EQ(m47("PRINT", ""), 0);
  // $SORT counts as a reserved word only when its source has a second argument, so the same word
  // gives 0 here and 1 below.
  EXPECT_EQ(m47("$SORT", "$SORT A$"), 0);
  EXPECT_EQ(m47("$SORT", "$SORT A$,B$"), 1);
}

}  // namespace
