// The dialect's keyboard layer at the prompt: the input environment and
// key tables of @DESC, the extended table of EXT_UNPEND, and the line
// input's terminators, special keys and function keys in the mode.
#include <gtest/gtest.h>

#include <string>

#include "support/prompt_job.h"

using qrt_test::PromptJob;
using qrt_test::SessionEnv;

namespace {

class CalbrixKeyboard : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(job_.ok()) << job_.raw();
    ASSERT_EQ(job_.type("DIM E$(10),T$(40),S$(39),K$(100),L$(10),A$(10) \\ #ERR=0 \\ #UKEY=0"), "");
  }
  std::string run(const std::string& line) { return job_.type(line); }
  // Types line, then keys for the input it runs.
  std::string answer(const std::string& line, const std::string& keys) {
    qrt_test::PtySession& s = job_.session();
    const std::size_t from = s.folded().size();
    s.type_line(line);
    if (!s.wait_for(line.substr(line.size() > 8 ? line.size() - 8 : 0))) return "no echo";
    s.type(keys);
    if (!s.wait_prompt()) return "no prompt: " + s.folded().substr(from);
    return s.folded().substr(from);
  }
  PromptJob job_{SessionEnv{{"BBEXTENSION", "CLBX"}, {"BBEXTMESS", "N"}}};
};

TEST_F(CalbrixKeyboard, EnvironmentAndBuiltInKeyTable) {
  // The start values read back.
  EXPECT_EQ(run("@DESC 0,E$ \\ PRINT LEN(E$);ASC(E$(3,3));ASC(E$(4,4));ASC(E$(5,5));ASC(E$(10,10))"),
            " 10  44  45  127  18 \n");
  // A one-character table asks for the built-in one: 40 bytes, 10 entries
  // of width 3, escape '[' as entry 6.
  EXPECT_EQ(run("T$=CHR$(2) \\ @DESC 1,E$,T$ \\ PRINT LEN(T$);ASC(T$(1,1));ASC(T$(2,2));ASC(T$(23,23));T$(24,24)"),
            " 40  10  3  27 [\n");
  // Reading copies the table variable's text, as far as the target holds.
  EXPECT_EQ(run("@DESC 0,E$,S$ \\ PRINT LEN(S$);ASC(S$(38,38))"), " 39  1 \n");
  // A wrong selector or a target too short for 40 bytes: -78.
  ASSERT_EQ(run("#ERRJMP 0"), "");
  for (const char* table : {"T$=CHR$(4) \\ @DESC 1,E$,T$", "S$=CHR$(1) \\ @DESC 1,E$,S$"}) {
    ASSERT_EQ(run(table), "") << table;
    EXPECT_EQ(run("PRINT #ERR"), "-78 \n") << table;
  }
  // Byte 1 with the value 2 is bit 2 of the system flags too.
  EXPECT_EQ(run("E$(2,2)=CHR$(2) \\ @DESC 1,E$ \\ GETSYSBITS N \\ STMA 3,18,M \\ PRINT N;M"), " 2  2 \n");
}

TEST_F(CalbrixKeyboard, ExtendedTableOfExtUnpend) {
  // The default table of a 100-character string: 16 entries, length 55.
  EXPECT_EQ(run("EXT_UNPEND S,K$,1 \\ PRINT S;LEN(K$);ASC(K$(1,1));ASC(K$(2,2));K$(12,12);K$(54,54)"),
            " 0  55  16  3 AO\n");
  // A string that cannot hold 11 characters, or a table of width 0: 85.
  EXPECT_EQ(run("EXT_UNPEND S,L$,1 \\ PRINT S"), " 85 \n");
  EXPECT_EQ(run("L$=CHR$(1),CHR$(0) \\ EXT_UNPEND S,L$,0 \\ PRINT S"), " 85 \n");
  // A one-key auto-return input ends at a function key of the table, with
  // its code (entry 2: 2 + 128).
  // The code is also the one-key field's value.
  const std::string shown =
      answer("STMA 4,10,-1 \\ INPUT A$ \\ STMA 4,10,80 \\ PRINT \"#\";ASC(A$);#UKEY", "\x01" "A\r");
  EXPECT_NE(shown.find("# 130  130"), std::string::npos) << shown;
}

TEST_F(CalbrixKeyboard, ALaterExtendedTableKeepsTheFirstLength) {
  // The first table holds 2 entries (13 bytes); the second, of 16 entries,
  // is copied into those 13 bytes, so that its fifth entry is no key.
  ASSERT_EQ(run("DIM F$(13) \\ EXT_UNPEND S,F$,1 \\ EXT_UNPEND T,K$,1 \\ PRINT S;T;LEN(F$);LEN(K$)"),
            " 0  0  13  55 \n");
  const std::string line = "STMA 4,10,-1 \\ INPUT A$ \\ STMA 4,10,80 \\ PRINT \"#\";ASC(A$)";
  const std::string second = answer(line, "\x01" "A\r");
  EXPECT_NE(second.find("# 130"), std::string::npos) << second;
  // Ctrl-A is no character of the line; D ends the one-key field.
  const std::string fifth = answer(line, "\x01" "D\r");
  EXPECT_NE(fifth.find("# 68"), std::string::npos) << fifth;
}

TEST_F(CalbrixKeyboard, OneKeyInputTakesItsTerminator) {
  const std::string line = "STMA 4,10,-1 \\ INPUT A$ \\ STMA 4,10,80 \\ PRINT \"#\";LEN(A$);ASC(A$)";
  const std::string key = answer(line, "Q");
  EXPECT_NE(key.find("# 1  81"), std::string::npos) << key;
  const std::string cr = answer(line, "\r");
  EXPECT_NE(cr.find("# 1  13"), std::string::npos) << cr;
  // Bit value 1 of environment byte 1: a carriage return gives nothing.
  ASSERT_EQ(run("E$=FILL$(0,10) \\ E$(2,2)=CHR$(1) \\ @DESC 1,E$"), "");
  const std::string none = answer(line, "\r");
  EXPECT_NE(none.find("# 0  0"), std::string::npos) << none;
}

TEST_F(CalbrixKeyboard, LineInputTerminatorsAndSpecialKeys) {
  // Return is the secondary terminator (function-key code 2), line feed the
  // primary one (1).
  const std::string cr = answer("INPUT A$ \\ PRINT \"#\";A$;#UKEY;SYS(170)", "AB\r");
  EXPECT_NE(cr.find("#AB 2  2"), std::string::npos) << cr;
  const std::string lf = answer("INPUT A$ \\ PRINT \"#\";A$;#UKEY;SYS(170)", "CD\n");
  EXPECT_NE(lf.find("#CD 1  1"), std::string::npos) << lf;
  // Special key 3 (VT) ends the line as terminator 4.
  const std::string vt = answer("INPUT A$ \\ PRINT \"#\";A$;SYS(170)", "EF\x0b");
  EXPECT_NE(vt.find("#EF 4"), std::string::npos) << vt;
  // The terminator set through STMA 4 is special key 0 as well.
  EXPECT_EQ(run("STMA 4,4,65 \\ GETUNPEND1 N \\ STMA 4,4,10 \\ PRINT N"), " 65 \n");
}

// Trace bit 64 shows the keys the layer reads and the sequences it keeps;
// bit 128 why @DIM refused.
TEST(CalbrixKeyboardTrace, KeysAndTheFieldCount) {
  PromptJob job{SessionEnv{{"BBEXTENSION", "CLBX"}, {"BBEXTMESS", "N"}, {"BBTRACE", "192"}}};
  ASSERT_TRUE(job.ok()) << job.raw();
  // (The line input reads through the layer too, and traces its keys.)
  (void)job.type("DIM R$(5),E$(10),T$(40) \\ E$=FILL$(0,10) \\ E$(2,2)=CHR$(16) \\ R$=\"HELLO\"");
  // Two entries: carriage return, escape '['.
  (void)job.type("T$=CHR$(2),CHR$(3),FILL$(0,5),CHR$(13),CHR$(0),CHR$(0),CHR$(27),\"[\",CHR$(0)");
  (void)job.type("@DESC 1,E$,T$ \\ @DIM 1 \\ @SETFD 1,\"A\",1,5,0 \\ @SETSD 1,3,1,0");
  qrt_test::PtySession& s = job.session();
  const std::size_t from = s.folded().size();
  s.type_line("@INPUT 1,1,R$");
  ASSERT_TRUE(s.wait_for("Key read: 0d")) << s.folded();
  // An escape and an x: no entry goes on with escape x, so both are kept.
  s.type("A\x1bx\r");
  ASSERT_TRUE(s.wait_prompt()) << s.folded();
  const std::string out = s.folded().substr(from);
  for (const char* text : {"Key read: 41", "Key table lookup of 1b", "No key table match; kept:1b 78 End of the kept keys",
                           "Key from the unpend buffer: 78", "Key table match -1"})
    EXPECT_NE(out.find(text), std::string::npos) << text << " in\n" << out;
  (void)job.type("NEW");
  const std::string dim = job.type("@DIM 0");
  EXPECT_NE(dim.find("Field table needs a count above 0"), std::string::npos) << dim;
}

}  // namespace
