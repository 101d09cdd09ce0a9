// The status blocks at the prompt of a real job: STMC 4, 33 and 51 give the
// RDOS block of a channel or a named file, STME 5, 6 and 7 the AOS block of
// a channel, a name and the file its links lead to.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/prompt_job.h"

namespace {

using Job = qrt_test::PromptJob;

// The values a PRINT of the line shows, blanks squeezed.
std::string shown(const std::string& out) {
  std::string s;
  for (char c : out) {
    if (c == '\n' || c == '\r') c = ' ';
    if (c == ' ' && (s.empty() || s.back() == ' ')) continue;
    s += c;
  }
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

struct Case {
  const char* line;
  const char* shows;
};

void check(Job& j, const Case* cases, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(shown(j.type(cases[i].line)), cases[i].shows) << cases[i].line;
}

TEST(StatusBlocksSession, StmcGivesTheRdosBlockOfAChannelOrAName) {
  Job j({});
  ASSERT_TRUE(j.ok()) << j.raw();
  std::ofstream(j.dir() / "CUST.DB") << std::string(1000, 'x');
  j.type("DIM B$(40),D$(10)");
  j.type("OPEN FILE(1,3),\"CUST.DB\"");
  const Case cases[] = {
      // Name, extension, 1 block and 488 bytes in the last, 36 bytes.
      {"STMC 4,S,B$,1 \\ PRINT S;LEN(B$);B$(1,4);B$(11,12);ASC(B$(18,18));ASC(B$(19,19));ASC(B$(20,20))",
       "-1 36 CUSTDB 1 1 232"},
      {"PRINT ASC(B$(13,13));ASC(B$(14,14));ASC(B$(31,31));ASC(B$(32,32))", "0 64 2 0"},
      // Cut to a shorter string; a closed channel has no status.
      {"STMC 4,S,D$,1 \\ PRINT S;LEN(D$)", "-1 10"},
      {"B$=\"\" \\ STMC 4,S,B$,5 \\ PRINT S;LEN(B$)", "0 0"},
      {"STMC 33,S,\"CUST.DB\",B$ \\ PRINT S;LEN(B$);B$(1,4);ASC(B$(20,20))", "-1 36 CUST 232"},
      {"B$=\"\" \\ STMC 51,S,\"CUST.DB\",B$ \\ PRINT S;LEN(B$);B$(11,12)", "-1 36 DB"},
      {"B$=\"\" \\ STMC 33,S,\"NOFILE\",B$ \\ PRINT S;LEN(B$)", "0 0"},
      {"STMC 51,S,\"NOFILE\",B$ \\ PRINT S", "0"},
  };
  check(j, cases, std::size(cases));
}

TEST(StatusBlocksSession, StmeGivesTheAosBlockOfAChannelANameOrItsTarget) {
  Job j({});
  ASSERT_TRUE(j.ok()) << j.raw();
  std::ofstream(j.dir() / "F1") << std::string(300, 'x');
  std::filesystem::create_directory(j.dir() / "SUB");
  j.type("DIM C$(50)");
  j.type("OPEN FILE(2,3),\"F1\"");
  j.type("STMC 21,S,\"LNK\",\"F1\"");
  const Case cases[] = {
      // Type 64, bytes 2 to 5 all set, the size low word 300 at 34.
      {"STME 5,S,C$,2 \\ PRINT S;LEN(C$);ASC(C$(2,2));ASC(C$(3,3));ASC(C$(6,6));ASC(C$(37,37));ASC(C$(38,38))",
       "-1 46 64 255 255 1 44"},
      {"STME 5,S,C$,7 \\ PRINT S", "10"},
      {"STME 6,S,\"SUB\",C$ \\ PRINT S;LEN(C$);ASC(C$(2,2))", "-1 46 10"},
      {"STME 6,S,\"NOFILE\",C$ \\ PRINT S", "10"},
      // A name a link replaced: zeros, bytes 2 to 5 all set.
      {"STME 6,S,\"LNK\",C$ \\ PRINT S;ASC(C$(2,2));ASC(C$(3,3));ASC(C$(38,38))", "-1 0 255 0"},
      // After the link, the file's block over the string, its length kept.
      {"C$=\"ABCD\" \\ STME 7,S,\"LNK\",C$ \\ PRINT S;LEN(C$);ASC(C$(2,2))", "-1 4 64"},
      {"STME 7,S,\"NOFILE\",C$ \\ PRINT S", "10"},
  };
  check(j, cases, std::size(cases));
}

}  // namespace
