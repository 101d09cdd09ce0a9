// The dialect's field editor @INPUT and the field display routines on a
// pty, read back through the screen model: numeric checks and storing, the
// special keys, a key table, the edit and display subroutines and the row
// offset.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <memory>
#include <string>

#include "support/prompt_job.h"
#include "support/scratch_files.h"

using qrt_test::PromptJob;
using qrt_test::SessionEnv;

namespace {

constexpr char kBack = 11;  // special key 3
constexpr char kDel = 127;  // special key 4

class CalbrixInput : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(job_.ok()) << job_.raw();
    // Escape is the abandon key of the editor, not the interrupt key.
    ASSERT_EQ(job_.type("SETIKEY1 3"), "");
    ASSERT_EQ(job_.type("DIM R$(20),E$(10),K$(60),A$(20),L$(20),#FIELD$(80) \\ #ERR=0 \\ #TLSK=0 \\ #UKEY=0 \\ #FIELD=0"), "");
    ASSERT_EQ(job_.type("@DIM 4"), "");
  }
  std::string run(const std::string& line) { return job_.type(line); }
  // Types line, then the keys the editor reads; what came before the prompt.
  std::string edit(const std::string& line, const std::string& keys) {
    qrt_test::PtySession& s = job_.session();
    s.type_line(line);
    if (!s.wait_for(line.substr(line.size() > 8 ? line.size() - 8 : 0))) return "no echo: " + s.folded();
    s.type(keys);
    if (!s.wait_prompt()) return "no prompt: " + s.folded();
    return s.folded();
  }
  std::string row(int r) { return job_.session().screen().row(r); }
  PromptJob job_{SessionEnv{{"BBEXTENSION", "CLBX"}, {"BBEXTMESS", "N"}, {"BBATINPYR", "2"}}};
};

TEST_F(CalbrixInput, NumberIsCheckedAndStored) {
  ASSERT_EQ(run("@SETFD 1,\"N\",1,4,82 \\ @SETSD 1,5,10,0 \\ R$=FILL$(0,4)"), "");
  // 12a is no number: the field is edited again, then 1,234.5 is stored.
  edit("@INPUT 1,1,R$", "12a\r1,234.5\r");
  EXPECT_EQ(run("PRINT ASC(R$(1,1));ASC(R$(2,2));ASC(R$(3,3));ASC(R$(4,4));#TLSK"), " 0  1  226  58  0 \n");
  EXPECT_EQ(row(4).substr(9, 8), " 1234.50");
}

TEST_F(CalbrixInput, AcceptAtTheStartBlanksUnlessTheEnvironmentKeeps) {
  ASSERT_EQ(run("@SETFD 1,\"A\",1,5,0 \\ @SETSD 1,3,1,0 \\ R$=\"HELLO\""), "");
  edit("@INPUT 1,1,R$", "\r");
  EXPECT_EQ(run("PRINT \"<\";R$;\">\""), "<     >\n");
  ASSERT_EQ(run("R$=\"HELLO\" \\ E$=FILL$(0,10) \\ E$(2,2)=CHR$(2) \\ @DESC 1,E$"), "");
  edit("@INPUT 1,1,R$", "\r");
  EXPECT_EQ(run("PRINT \"<\";R$;\">\""), "<HELLO>\n");
}

TEST_F(CalbrixInput, CarriageReturnAndLineFeedStandInForEachOther) {
  ASSERT_EQ(run("@SETFD 1,\"A\",1,5,0 \\ @SETSD 1,3,1,0 \\ R$=\"HELLO\""), "");
  // Special keys 0 and 1 both line feed: carriage return is taken as line
  // feed, the accept of special key 0, which blanks the rest.
  ASSERT_EQ(run("SETUNPEND1 10 \\ SETUNPEND2 10"), "");
  edit("@INPUT 1,1,R$", "X\r");
  EXPECT_EQ(run("PRINT \"<\";R$;\">\""), "<X    >\n");
  // With carriage return as special key 1 it keeps the rest.
  ASSERT_EQ(run("SETUNPEND2 13 \\ R$=\"HELLO\""), "");
  edit("@INPUT 1,1,R$", "Y\r");
  EXPECT_EQ(run("PRINT \"<\";R$;\">\""), "<YELLO>\n");
}

TEST_F(CalbrixInput, EditingKeysAndBackingOut) {
  ASSERT_EQ(run("@SETFD 1,\"A\",1,5,0 \\ @SETSD 1,3,1,0 \\ @SETFD 2,\"A\",6,5,0 \\ @SETSD 2,4,1,0"), "");
  // Abandon on Ctrl-X (special key 2).
  ASSERT_EQ(run("R$=\"ABCDEFGHIJ\" \\ SETUNPEND3 24 \\ GETUNPEND3 N \\ PRINT N"), " 24 \n");
  // Cursor right (12), delete left (DEL), insert (5), then keep the rest
  // (line feed); the second field backs out to the first, which abandons.
  edit("@INPUT 1,2,R$ \\ U=#UKEY", std::string("\x0c\x0c") + kDel + "\x05X\n" + "Z" + kBack + "\x18");
  EXPECT_EQ(run("PRINT \"<\";R$;\">\";#TLSK;U"), "<AXCDEFGHIJ> 2  3 \n");
  // Back on the first field ends the run.
  edit("@INPUT 1,2,R$ \\ U=#UKEY", std::string(1, kBack));
  EXPECT_EQ(run("PRINT #TLSK;U;#FIELD"), " 1  4  1 \n");
  // start 0 begins at the last field of the run.
  edit("@INPUT 1,2,R$,0", "Q\r");
  EXPECT_EQ(run("PRINT \"<\";R$;\">\";#TLSK"), "<AXCDEQ    > 0 \n");
}

TEST_F(CalbrixInput, KeyTableModeWithoutATableUsesTheSpecialKeys) {
  // The environment's start values with byte 1 = 16 (bytes 4 to 9 are
  // special keys 4 to 9).
  ASSERT_EQ(run("@DESC 0,E$ \\ E$(2,2)=CHR$(16) \\ @DESC 1,E$"), "");
  ASSERT_EQ(run("@SETFD 1,\"A\",1,5,0 \\ @SETSD 1,3,1,0 \\ R$=\"ABCDE\""), "");
  // Cursor right, delete left, line feed.
  edit("@INPUT 1,1,R$", std::string("\x0c") + kDel + "\n");
  EXPECT_EQ(run("PRINT \"<\";R$;\">\""), "<BCDE >\n");
}

TEST_F(CalbrixInput, KeyTableSequences) {
  // Twelve entries of width 3: 1 CR, 2 LF, 6 ESC [, 12 Ctrl-B Q; the others
  // Ctrl-A and a letter.
  ASSERT_EQ(run("K$=CHR$(12),CHR$(3),FILL$(0,5)"), "");
  for (int i = 1; i <= 12; ++i) {
    std::string entry;
    if (i == 1) entry = "CHR$(13),CHR$(0),CHR$(0)";
    else if (i == 2) entry = "CHR$(10),CHR$(0),CHR$(0)";
    else if (i == 6) entry = "CHR$(27),\"[\",CHR$(0)";
    else if (i == 12) entry = "CHR$(2),\"Q\",CHR$(0)";
    else entry = "CHR$(1),\"" + std::string(1, static_cast<char>('a' + i)) + "\",CHR$(0)";
    ASSERT_EQ(run("K$=K$," + entry), "") << i;
  }
  ASSERT_EQ(run("PRINT LEN(K$)"), " 43 \n");
  ASSERT_EQ(run("E$=FILL$(0,10) \\ E$(2,2)=CHR$(16) \\ @DESC 1,E$,K$"), "");
  ASSERT_EQ(run("@SETFD 1,\"A\",1,5,0 \\ @SETSD 1,3,1,0 \\ R$=\"ABCDE\""), "");
  // Z, ESC [ inserts a blank, ESC x gives ESC (ignored) and then x, LF keeps
  // the rest.
  edit("@INPUT 1,1,R$", "Z\x1b[\x1bx\n");
  EXPECT_EQ(run("PRINT \"<\";R$;\">\""), "<ZxBCD>\n");
  // Entry 12 ends the field with its code, blanking from the cursor.
  edit("@INPUT 1,1,R$ \\ U=#UKEY", "Q\x02Q");
  EXPECT_EQ(run("PRINT \"<\";R$;\">\";U"), "<Q    > 12 \n");
}

TEST_F(CalbrixInput, EditSubroutineThatAsksToStayKeepsTheField) {
  ASSERT_EQ(run("1000 N9=N9+1 \\ IF N9=1 THEN #TLSK=1"), "");
  ASSERT_EQ(run("1010 RETURN"), "");
  ASSERT_EQ(run("N9=0 \\ @SETFD 1,\"A\",1,5,0 \\ @SETSD 1,3,1,1 \\ @EDITSUB 1000 \\ R$=\"HELLO\""), "");
  edit("@INPUT 1,1,R$", "A\rB\r");
  EXPECT_EQ(run("PRINT \"<\";R$;\">\";N9;#TLSK"), "<B    > 2  0 \n");
  // Switched off, the field is stored without the call.
  edit("@EDITSUB 0 \\ @INPUT 1,1,R$", "C\r");
  EXPECT_EQ(run("PRINT \"<\";R$;\">\";N9"), "<C    > 2 \n");
}

TEST_F(CalbrixInput, BackPassesOverProtectedFields) {
  ASSERT_EQ(run("@SETFD 1,\"A\",1,2,0 \\ @SETSD 1,3,1,0 \\ @SETFD 2,\"A\",3,2,0 \\ @SETSD 2,4,1,4"), "");
  ASSERT_EQ(run("@SETFD 3,\"A\",5,2,0 \\ @SETSD 3,5,1,0 \\ R$=\"aabbcc\""), "");
  // Field 3 backs over the protected field 2 to field 1, which is edited
  // again; a run that met a protected field leaves #TLSK as it was.
  edit("#TLSK=7 \\ @INPUT 1,3,R$", std::string("P\r") + kBack + "Q\rR\r");
  EXPECT_EQ(run("PRINT \"<\";R$;\">\";#TLSK"), "<Q bbR > 7 \n");
  // Back from the first unprotected field after a protected one at the
  // start of the run ends it.
  edit("@INPUT 2,2,R$", std::string(1, kBack));
  EXPECT_EQ(run("PRINT #TLSK"), " 1 \n");
}

TEST_F(CalbrixInput, EditSubroutineRedirectsThroughField) {
  // On field 1 the subroutine names field 2: editing goes on after it.
  ASSERT_EQ(run("1000 IF #FIELD=1 THEN #FIELD=2"), "");
  ASSERT_EQ(run("1010 RETURN"), "");
  ASSERT_EQ(run("@SETFD 1,\"A\",1,2,0 \\ @SETSD 1,3,1,1 \\ @SETFD 2,\"A\",3,2,0 \\ @SETSD 2,4,1,0"), "");
  ASSERT_EQ(run("@SETFD 3,\"A\",5,2,0 \\ @SETSD 3,5,1,0 \\ @EDITSUB 1000 \\ R$=\"aabbcc\""), "");
  edit("@INPUT 1,3,R$", "X\rZ\r");
  EXPECT_EQ(run("PRINT \"<\";R$;\">\";#TLSK"), "<X bbZ > 0 \n");
  // With two arguments the first is the off switch: 1 does not call it.
  ASSERT_EQ(run("@EDITSUB 1,1000 \\ R$=\"aabbcc\""), "");
  edit("@INPUT 1,3,R$", "X\rY\rZ\r");
  EXPECT_EQ(run("PRINT \"<\";R$;\">\""), "<X Y Z >\n");
}

TEST_F(CalbrixInput, ErrorInsideASubroutineLeavesNoMark) {
  ASSERT_EQ(run("1000 X=1/0"), "");
  ASSERT_EQ(run("1010 RETURN"), "");
  ASSERT_EQ(run("2000 RETURN"), "");
  ASSERT_EQ(run("@SETFD 1,\"A\",1,5,0 \\ @SETSD 1,3,1,1 \\ @EDITSUB 1000 \\ R$=\"HELLO\""), "");
  EXPECT_NE(edit("@INPUT 1,1,R$", "A\r").find("ERROR 16"), std::string::npos);
  // A RETURN at the depth the subroutine had is an ordinary RETURN now, and
  // @INPUT works.
  EXPECT_EQ(run("GOSUB 2000 \\ PRINT \"BACK\""), "BACK\n");
  edit("@EDITSUB 0 \\ @INPUT 1,1,R$", "B\r");
  EXPECT_EQ(run("PRINT \"<\";R$;\">\""), "<B    >\n");
}

TEST_F(CalbrixInput, DisplaySubroutineAndOffset) {
  ASSERT_EQ(run("@SETFD 1,\"A\",1,5,0 \\ @SETSD 1,5,10,0 \\ R$=\"HELLO\""), "");
  (void)run("@OFFSET 2 \\ @PRINT 1,1,R$");
  EXPECT_EQ(row(6).substr(9, 5), "HELLO");
  // A flag-2 field without a display line: 88.
  ASSERT_EQ(run("#ERRJMP 0 \\ @SETSD 1,5,10,2 \\ @PRINT 1,1,R$"), "");
  EXPECT_EQ(run("PRINT #ERR"), " 88 \n");
  ASSERT_EQ(run("#ERR=0 \\ @INPUT 1,1,R$"), "");
  EXPECT_EQ(run("PRINT #ERR"), " 88 \n");
  // With a line, the subroutine shows #FIELD$ its own way.
  ASSERT_EQ(run("3000 PRINT \"[\";#FIELD$;\"]\";#FIELD"), "");
  ASSERT_EQ(run("3010 RETURN"), "");
  EXPECT_EQ(run("@DISPSUB 3000 \\ @PRINT 1,1,R$"), "[HELLO] 1 \n");
  // @BLANK without a record writes the shown width: 9 for format 92.
  (void)run("@OFFSET 0 \\ @SETFD 2,\"A\",1,14,0 \\ @SETSD 2,10,1,0 \\ R$=FILL$(88,14) \\ @PRINT 2,1,R$");
  (void)run("@SETFD 3,\"N\",1,4,92 \\ @SETSD 3,10,1,0 \\ @BLANK 3,1");
  // (The prompt follows at the cursor, behind the blanks.)
  EXPECT_EQ(row(9).substr(0, 9), std::string(9, ' '));
  EXPECT_EQ(row(9).substr(11, 3), "XXX");
}

// A display subroutine called from a running program returns into the
// display at its RETURN, which shows the next field: the program goes on
// behind the display once, not from inside it.
TEST_F(CalbrixInput, DisplaySubroutineOfARunningProgramReturnsIntoTheDisplay) {
  ASSERT_EQ(run("3000 PRINT \"[\";#FIELD$;\"]\""), "");
  ASSERT_EQ(run("3010 RETURN"), "");
  ASSERT_EQ(run("5 DIM R$(20),#FIELD$(80) \\ @DIM 4"), "");
  ASSERT_EQ(run("10 @SETFD 1,\"A\",1,2,0 \\ @SETSD 1,5,10,2 \\ @SETFD 2,\"A\",3,3,0 \\ @SETSD 2,6,10,2"), "");
  ASSERT_EQ(run("20 R$=\"HELLO\" \\ @DISPSUB 3000 \\ @PRINT 1,2,R$"), "");
  ASSERT_EQ(run("30 PRINT \"DONE\""), "");
  ASSERT_EQ(run("40 END"), "");
  EXPECT_EQ(run("RUN"), "[HE]\n[LLO]\nDONE\n\n");
}

TEST_F(CalbrixInput, FullFieldRingsTheBellAndUnstoredFieldKeepsTheRecord) {
  ASSERT_EQ(run("@SETFD 1,\"A\",1,3,0 \\ @SETSD 1,3,1,0 \\ R$=\"ABC\""), "");
  const std::string shown = edit("@INPUT 1,1,R$", "XYZW\r");
  EXPECT_NE(shown.find("XYZ\a"), std::string::npos) << shown;
  EXPECT_EQ(run("PRINT \"<\";R$;\">\""), "<XYZ>\n");
  // Flag 16: shown as edited, the record keeps its bytes.
  ASSERT_EQ(run("@SETSD 1,3,1,16"), "");
  edit("@INPUT 1,1,R$", "Q\r");
  EXPECT_EQ(run("PRINT \"<\";R$;\">\";#FIELD$"), "<XYZ>Q  \n");
  EXPECT_EQ(row(2).substr(0, 3), "Q  ");
  // Ctrl-R clears to the end; line feed keeps what is left.
  ASSERT_EQ(run("@SETSD 1,3,1,0"), "");
  edit("@INPUT 1,1,R$", "\x0c\x12\n");
  EXPECT_EQ(run("PRINT \"<\";R$;\">\""), "<X  >\n");
}

TEST_F(CalbrixInput, DateChoiceAndPackedFields) {
  // 'J': month, day and two-digit year typed become the day number.
  ASSERT_EQ(run("@SETFD 1,\"J\",1,4,0 \\ @SETSD 1,3,1,0 \\ R$=FILL$(0,4)"), "");
  edit("@INPUT 1,1,R$", "123199\r");
  EXPECT_EQ(run("@UNPACK 1,R$,D \\ TOJULIAN J,12,31,99 \\ IF D=J THEN PRINT \"SAME\""), "SAME\n");
  // 'O': the blank key steps to the next entry, Return takes its code.
  ASSERT_EQ(run("L$=CHR$(2),CHR$(0),\"RED  R\",\"GREENG\" \\ @SETFD 1,\"O\",1,1,5,L$ \\ R$=\"R\""), "");
  edit("@INPUT 1,1,R$", " \r");
  EXPECT_EQ(run("PRINT \"<\";R$(1,1);\">\""), "<G>\n");
  // Past the last entry the list wraps round.
  edit("@INPUT 1,1,R$", "  \r");
  EXPECT_EQ(run("PRINT \"<\";R$(1,1);\">\""), "<G>\n");
  edit("@INPUT 1,1,R$", " \r");
  EXPECT_EQ(run("PRINT \"<\";R$(1,1);\">\""), "<R>\n");
  // Through an edit subroutine the code is kept, not the entry's text.
  ASSERT_EQ(run("1000 RETURN"), "");
  ASSERT_EQ(run("L$=CHR$(2),CHR$(0),\"RED  X\",\"GREENY\" \\ @SETSD 1,3,1,1 \\ @EDITSUB 1000 \\ R$=\"X\""), "");
  edit("@INPUT 1,1,R$", " \r");
  EXPECT_EQ(run("PRINT \"<\";R$(1,1);\">\""), "<Y>\n");
  // Flag 32: an entry is its text alone, whose last bytes are the code.
  ASSERT_EQ(run("L$=CHR$(2),CHR$(0),\"RED R\",\"GREEN\" \\ @SETSD 1,3,1,32 \\ R$=\"N\""), "");
  edit("@INPUT 1,1,R$", " \r");
  EXPECT_EQ(run("PRINT \"<\";R$(1,1);\">\""), "<R>\n");
  ASSERT_EQ(run("L$=CHR$(2),CHR$(0),\"RED  R\",\"GREENG\" \\ @SETSD 1,3,1,0"), "");
  // A list of no entries has nothing to step through: the blank rings the
  // bell and the field keeps its code.
  ASSERT_EQ(run("L$(1,1)=CHR$(0)"), "");
  const std::string empty = edit("@INPUT 1,1,R$", " \r");
  EXPECT_NE(empty.substr(empty.rfind("@INPUT")).find('\a'), std::string::npos) << empty;
  EXPECT_EQ(run("PRINT \"<\";R$(1,1);\">\""), "<R>\n");
  // 'C': typed letters in capitals, packed three into two bytes.
  ASSERT_EQ(run("@SETFD 1,\"C\",1,4,0 \\ R$=FILL$(0,4)"), "");
  edit("@INPUT 1,1,R$", "abc\r");
  EXPECT_EQ(run("@FORMAT 1,1,R$,A$ \\ PRINT \"<\";A$;\">\""), "<ABC   >\n");
}

// A hot key of the terminal definition (F1, code 201) pressed while @INPUT
// waits runs its line; the field is edited on with the text it had.
TEST(CalbrixInputHotKey, HotKeyRunsAndTheEditGoesOn) {
  qrt_test::TempDir defs;
  std::ofstream(defs.file("hot.tdf")) << qrt_test::read_file(std::string(QRT_DEMO_DIR) + "/ansi.tdf")
                                      << "kbf 1b,4f,50\nkbt c9\n";
  qrt_test::SessionOptions o;
  o.env = {{"BBEXTENSION", "CLBX"}, {"BBEXTMESS", "N"}, {"BBTERM", defs.file("hot.tdf")}};
  PromptJob job{qrt_test::PromptOptions(o)};
  ASSERT_TRUE(job.ok()) << job.raw();
  for (const char* l : {"5 DIM R$(10) \\ HOT 1,100", "10 @DIM 1 \\ @SETFD 1,\"A\",1,5,0 \\ @SETSD 1,3,1,0",
                        "20 R$=\"HELLO\"", "30 @INPUT 1,1,R$", "40 PRINT \"GOT[\";R$;\"]\"", "50 END",
                        "100 PRINT \"IN LINE\";", "110 RETURN"})
    ASSERT_EQ(job.type(l), "") << l;
  qrt_test::PtySession& s = job.session();
  s.type_line("RUN");
  ASSERT_TRUE(s.wait_for("HELLO")) << s.folded();
  s.type("AB");
  ASSERT_TRUE(s.wait_for("B")) << s.folded();
  s.type("\x1bOP");
  ASSERT_TRUE(s.wait_for("IN LINE")) << s.folded();
  s.type("C\r");
  EXPECT_TRUE(s.wait_for("GOT[ABC  ]")) << s.folded();
}

}  // namespace
