// Statement texts of the lister on lines assembled through the emitters.
#include <functional>

#include "support/lister_level.h"

namespace lister_test {
namespace {

// The emitters need an open line, so a row keeps its code as a function that run() calls between
// begin() and finish().
struct Case {
  const char* expected;
  std::function<void()> emit;
};

void load(const char* name) { emit_load_var(nv(name)); }
void slit(const std::string& text) { counted(op::SLIT, text); }
// k is the argument's number and starts at 2, so sarg(3, ...) emits SARG2 + 1. The string loaded
// last before an operation gets no such move.
void sarg(int k, const char* name) { var1(op::SIN0, sv(name)); uGop(op::SARG2 + k - 2); }

class ListedStatements : public Lister {
 protected:
  // Every case starts from uSMstart(), so a block left open by one row cannot indent the text of
  // the next.
  void run(const Case* cases, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      uSMstart();
      begin();
      cases[i].emit();
      EXPECT_EQ(finish(), cases[i].expected);
    }
  }
};

TEST_F(ListedStatements, ControlFlow) {
  const Case cases[] = {
      {"ON X THEN GOTO 00100,00200",
       [] { load("X"); uGop(op::ONGOTO); be(2, 1); be(100, 2); be(200, 2); }},
      // A node is written as its line; a negative value is the line itself.
      {"ON X THEN GOSUB 00300,00400",
       [] { const int node = uLTadd(300); load("X"); uGop(op::ONGOSUBQRT); be(2, 1);
            be(static_cast<unsigned long>(node), 4); be(static_cast<uint32_t>(-400), 4); }},
      {"IF X=1 THEN GOTO 00100",
       [] { load("X"); uGop(op::EQI); be(1, 1); uGop(op::IF); be(3, 1); uGop(op::GOTO); be(100, 2); }},
      {"IF X THEN PRINT ELSE RETURN",
       [] { load("X"); uGop(op::IF); be(3, 1); uGop(op::OUTTTY); uGop(op::PEND); uGop(op::ELSE);
            uGop(op::RETURN); }},
      {"DEF FNA(X)=X*2",
       [] { uGop(op::DEF); be(0, 1); be(static_cast<unsigned long>(nv("X")), 2); uGop(op::LDUM);
            // The function byte counts from A: 0 here lists as FNA, and the 2 of the FN call below
            // as FNC. LDUM stands for the parameter and lists under the name that DEF gave it, X.
            uGop(op::MULI); be(2, 1); uGop(op::FRTN); }},
      {"LET Y=FNC(3)", [] { emit_load_const(3); uGop(op::FN); be(2, 1); var1(op::STORE, nv("Y")); }},
      {"ON ERR THEN GOTO 00900", [] { uGop(op::ERR); uGop(op::GOTO); be(900, 2); }},
      {"STOP", [] { uGop(op::STOP); }},
  };
  run(cases, std::size(cases));
}

TEST_F(ListedStatements, PrintAndInput) {
  const Case cases[] = {
      {"PRINT \"X=\";X,Y",
       [] { uGop(op::OUTTTY); slit("X="); uGop(op::PSTR); uGop(op::PSEMICO); load("X"); uGop(op::PEXP);
            // Separators are operations of their own between the items, and each item is closed by
            // PSTR or PEXP according to its kind.
            uGop(op::PCOMMA); load("Y"); uGop(op::PEXP); uGop(op::PEND); }},
      {"PRINT @(1,2);TAB(5);",
       [] { uGop(op::OUTTTY); emit_load_const(2); uGop(op::NARG2); emit_load_const(1); uGop(op::PAT2);
            // The row number 1 is loaded last and stays in place, while the 2 goes ahead into
            // argument 2; the listing restores the order. The final PSEMICO keeps the semicolon at
            // the end of the statement.
            uGop(op::PSEMICO); emit_load_const(5); uGop(op::PTAB); uGop(op::PSEMICO); uGop(op::PEND); }},
      {"PRINT FILE[C],A",
       [] { load("C"); uGop(op::PRINT); load("A"); uGop(op::PEXP); uGop(op::PEND); }},
      {"PRINT FILE[C];A",
       [] { load("C"); uGop(op::PRINT); uGop(op::PSEMICO); load("A"); uGop(op::PEXP); uGop(op::PEND); }},
      // After USING the first item follows the clause, later ones take ",".
      {"PRINT  USING \"##\",X,Y",
       [] { uGop(op::OUTTTY); slit("##"); uGop(op::PUSE); load("X"); uGop(op::PEXP); load("Y");
            // No separator operation stands between X and Y here, so the comma has to come from
            // the second item itself.
            uGop(op::PEXP); uGop(op::PEND); }},
      // A ";" of an INPUT stands in the code before the item it follows.
      {"INPUT \"Name\",A;B",
       [] { uGop(op::INTTY); slit("Name"); uGop(op::ISTR); uGop(op::PSEMICO); uGop(op::IVAR);
            // The comma after the prompt has no operation of its own. The single PSEMICO stands
            // before A's IVAR and still lists between A and B.
            var1(op::STORE, nv("A")); uGop(op::IVAR); var1(op::STORE, nv("B")); }},
      // The fixed USING clause goes in once, at the start of the items.
      {"INPUT USING \"\",A,B",
       [] { uGop(op::INTTY); uGop(op::IVARU); var1(op::STORE, nv("A")); uGop(op::IVARU);
            var1(op::STORE, nv("B")); }},
      {"INPUT FILE[C],A",
       [] { load("C"); uGop(op::INPUT); uGop(op::IVAR); var1(op::STORE, nv("A")); }},
  };
  run(cases, std::size(cases));
}

TEST_F(ListedStatements, FilesAndKeys) {
  // The two STMC rows differ only in the store behind the operation: without it the status lists
  // as "?", and with it as the variable R and a comma.
  const Case cases[] = {
      // The stores of the key operation are not source.
      {"KFIND K$,R$,F$,C",
       [] { sarg(2, "R$"); sarg(3, "K$"); var1(op::SIN0, sv("F$")); load("C"); uGop(op::KFIND);
            // The code order is not the source order: K$ is written first but travels as argument
            // 3, R$ as argument 2, and F$ is loaded last.
            var1(op::STORE, nv("S")); var1(op::STORE, nv("T")); }},
      // The status variable takes the place of the "?".
      {"OPEN S,FILE[1,2],F$",
       [] { emit_load_const(1); uGop(op::NARG2); emit_load_const(2); uGop(op::NARG2 + 1);
            // The two numbers of FILE[1,2] go to arguments 2 and 3. The store of S behind OPENE
            // supplies the first word after OPEN.
            var1(op::SIN0, sv("F$")); uGop(op::OPENE); var1(op::STORE, nv("S")); }},
      {"READ FILE[C],A,B$",
       [] { load("C"); uGop(op::RFILE); uGop(op::RVAR4); var1(op::STORE, nv("A")); var1(op::SIN0, sv("B$"));
            // A number and a string are marked on opposite sides: RVAR4 stands before the store of
            // A, RSTR behind the operand B$.
            uGop(op::RSTR); }},
      {"WRITE FILE[C],A,B$",
       [] { load("C"); uGop(op::WFILE); load("A"); uGop(op::WVAR4); var1(op::SIN0, sv("B$"));
            // When writing, both marks follow their value, because the value must be loaded before
            // it can go out.
            uGop(op::WSTR); }},
      {"CLOSE FILE[3]", [] { emit_load_const(3); uGop(op::CLOSE1); }},
      {"STMA 6,X", [] { load("X"); uGop(op::STMA); be(6, 1); }},
      {"STMC 1,?F$", [] { var1(op::SIN0, sv("F$")); uGop(op::STMC); be(1, 1); }},
      {"STMC 1,R,F$", [] { var1(op::SIN0, sv("F$")); uGop(op::STMC); be(1, 1); var1(op::STORE, nv("R")); }},
  };
  run(cases, std::size(cases));
}

TEST_F(ListedStatements, ProgramDataAndStrings) {
  // Two stores follow VAL in its row: the first, N, lists as the second argument of the call, and
  // the second, X, as the target of LET.
  const Case cases[] = {
      {"READ A,B", [] { uGop(op::READ); var1(op::STORE, nv("A")); uGop(op::READ); var1(op::STORE, nv("B")); }},
      {"DATA 1,-2,\"S<1>\"",
       [] { counted(op::DATA, std::string(1, '\1')); counted(op::DATAM, std::string(1, '\2'));
            // A negative number has an operation of its own, DATAM, which holds the magnitude 2
            // and lists as -2. The string's control byte 1 lists as <1>.
            counted(op::DATAS, "S\1"); }},
      {"ERASE 00100,00200",
       [] { uGop(op::ERASEQRT); be(static_cast<uint32_t>(-100), 4); be(static_cast<uint32_t>(-200), 4); }},
      {"ERASE 00100,00200", [] { uGop(op::ERASE); be(100, 2); be(200, 2); }},
      {"SAVE", [] { uGop(op::SAVE1); }},
      {"SAVEV", [] { uGop(op::SAVEV1); }},
      {"SAVE \"P\"", [] { slit("P"); uGop(op::SAVE); }},
      {"CHAIN \"P\" THEN CON", [] { slit("P"); uGop(op::CHAIN2); }},
      {"RANDOMIZE", [] { uGop(op::RANDOM); }},
      {"LET X=VAL(A$,N)",
       [] { var1(op::SIN0, sv("A$")); uGop(op::VAL); var1(op::STORE, nv("N")); var1(op::STORE, nv("X")); }},
      {"LET A$=CHR$(65),UCM$(B$)",
       [] { var1(op::SLET0, sv("A$")); emit_load_const(65); uGop(op::CHR); var1(op::SIN0, sv("B$"));
            // CHR and UCM each finish one part of the string, and the listing joins the parts with
            // a comma.
            uGop(op::UCM); }},
      {"DIM A$[20],B$[5]",
       [] { emit_load_const(20); var1(op::SDIM, sv("A$")); emit_load_const(5); var1(op::SDIM, sv("B$")); }},
      {"DIM A[10],M[3,4]",
       [] { emit_load_const(10); var1(op::A1DIM, nv("A")); emit_load_const(4); uGop(op::ATOB);
            // Each array has its own dimension operation, yet the row lists as one DIM. The second
            // bound, 4, is loaded first and moved by ATOB.
            emit_load_const(3); var1(op::A2DIM, nv("M")); }},
      {"PACK F$,A$,X",
       [] { sarg(2, "F$"); var1(op::SIN0, sv("A$")); uGop(op::PACK); var1(op::PKVAR, nv("X")); }},
  };
  run(cases, std::size(cases));
}

TEST_F(ListedStatements, ListRangesInTheFormOfTheirOperands) {
  // The nodes are made before the table because the lambdas capture them by value.
  const int n100 = uLTadd(100);
  const int n200 = uLTadd(200);
  // The old form uses the same LIST operation with four bytes of line numbers instead of eight
  // bytes of nodes, so the lister must tell the two apart by what follows.
  const Case cases[] = {
      {"LIST ", [] { uGop(op::LIST); be(0, 1); be(0, 4); be(static_cast<uint32_t>(kNoLineLow), 4); }},
      {"LIST 00100,",
       [n100] { uGop(op::LIST); be(0, 1); be(static_cast<unsigned long>(n100), 4);
                // kNoLineLow as the upper end leaves the range open, which lists as a comma with
                // nothing behind it.
                be(static_cast<uint32_t>(kNoLineLow), 4); }},
      {"LISTH 00100,00200",
       [n100, n200] { uGop(op::LIST); be(1, 1); be(static_cast<unsigned long>(n100), 4);
                      // The byte behind LIST selects the word: 1 gives LISTH and 0 gives LIST.
                      be(static_cast<unsigned long>(n200), 4); }},
      {"LIST 00100,00200 \"F\"",
       [n100, n200] { slit("F"); uGop(op::LIST1); be(0, 1); be(static_cast<unsigned long>(n100), 4);
                      // LIST1 takes a file name, which is loaded before the operation but lists
                      // last.
                      be(static_cast<unsigned long>(n200), 4); }},
      // Old form: two 2-byte line numbers.
      {"LIST 00100,00200", [] { uGop(op::LIST); be(0, 1); be(100, 2); be(200, 2); }},
  };
  run(cases, std::size(cases));
}

TEST_F(ListedStatements, OldFormRestoreToAMissingLineMakesItsNode) {
  ASSERT_LT(uLTfind_any_lineno(500, nullptr), 0);
  begin();
  uGop(op::RESTORE1);
  be(500, 2);
  EXPECT_EQ(finish(), "RESTORE 00500");
  EXPECT_GE(uLTfind_any_lineno(500, nullptr), 0);
}

}  // namespace
}  // namespace lister_test
