// Expression texts, stores, literals, markers and indentation of the lister,
// on lines assembled through the emitters.
#include <functional>

#include "support/lister_level.h"

namespace lister_test {
namespace {

using qrt_test::error_of;

// The code is held as a function because the emitters write into the line that begin() has opened,
// so it must run after begin() and before finish().
struct Case {
  const char* expected;
  std::function<void()> emit;
};

void load(const char* name) { emit_load_var(nv(name)); }

class ListedExpressions : public Lister {};

TEST_F(ListedExpressions, ListEachFormAsTheSourceWroteIt) {
  const Case cases[] = {
      // B+C*D: the product is computed first and joined as operand B.
      {"LET A=B+C*D",
       [] { load("C"); var1(op::MULV, nv("D")); uGop(op::ATOB); load("B"); uGop(op::ADD);
            // The store comes last in the code, though the listing writes its target first.
            var1(op::STORE, nv("A")); }},
      {"LET A=(B+C)*D",
       [] { load("B"); var1(op::ADDV, nv("C")); uGop(op::BRACKETS); var1(op::MULV, nv("D"));
            var1(op::STORE, nv("A")); }},
      {"LET A,B,C=0",
       [] { emit_load_const(0); var1(op::STORE, nv("A")); uGop(op::MRESTORE);
            // One constant serves all three stores. The MRESTORE between them makes the targets
            // list as A,B,C instead of as separate assignments.
            var1(op::STORE, nv("B")); uGop(op::MRESTORE); var1(op::STORE, nv("C")); }},
      {"LET A=1 \\ B=2",
       [] { emit_load_const(1); var1(op::STORE, nv("A")); uGop(op::SRC); be(0, 1);
            emit_load_const(2); var1(op::STORE, nv("B")); }},
      // 300 and 70000 take the 2- and 3-byte loads, 2^40 the counted one.
      {"LET A=300-70000/1099511627776",
       [] { emit_load_const(1099511627776ULL); uGop(op::ATOB); emit_load_const(70000);
            // Right operands come first: 2^40 goes to B and 70000 is divided by it, then the
            // quotient goes to B and is subtracted from 300.
            uGop(op::DIV); uGop(op::ATOB); emit_load_const(300); uGop(op::SUB);
            var1(op::STORE, nv("A")); }},
      {"LET A=-B^2",
       [] { emit_load_const(2); uGop(op::ATOB); load("B"); uGop(op::PWR); uGop(op::NEG);
            // NEG follows PWR, so the sign applies to the finished power and the text needs no
            // brackets.
            var1(op::STORE, nv("A")); }},
      {"LET A=NOT B=1 AND C<>D",
       [] { load("C"); var1(op::NEV, nv("D")); uGop(op::ATOB); load("B"); uGop(op::EQI); be(1, 1);
            uGop(op::NOT); uGop(op::LOGAND); var1(op::STORE, nv("A")); }},
      {"LET A=MAX(B,C)+ABS(D)",
       [] { load("D"); uGop(op::ABS); uGop(op::ATOB); load("C"); uGop(op::PUSHB); load("B");
            // ABS(D) waits in B when MAX needs B for its second argument, so PUSHB puts it aside
            // and POPB brings it back for ADD.
            uGop(op::MAX); uGop(op::POPB); uGop(op::ADD); var1(op::STORE, nv("A")); }},
      {"LET A=LEN(B$)+ASC(C$)",
       [] { var1(op::SIN0, sv("C$")); uGop(op::ASC); uGop(op::ATOB); var1(op::SIN0, sv("B$"));
            uGop(op::LEN); uGop(op::ADD); var1(op::STORE, nv("A")); }},
      {"LET M[I,2]=M[1,J]",
       [] { load("J"); uGop(op::ATOB); emit_load_const(1); var1(op::A2, nv("M"));
            uGop(op::ASAVE); emit_load_const(2); uGop(op::ATOB); load("I");
            // ASAVE keeps the value read from M[1,J] while the subscripts of the target are
            // computed. In both element accesses the second subscript is loaded first and moved by
            // ATOB.
            var1(op::A2B, nv("M")); }},
      {"LET A$=B$,\"X\",C$[1,2]",
       [] { var1(op::SLET0, sv("A$")); var1(op::CAT0, sv("B$")); counted(op::CATLIT, "X");
            // A string assignment names its target first and then appends each part, so its parts
            // stand in source order, unlike the operands of a sum.
            emit_load_const(2); uGop(op::ATOB); emit_load_const(1); var1(op::CAT2, sv("C$")); }},
      // Form 1: the copy of the first target into the second is not source.
      {"LET A$,B$[3]=\"Y\"",
       [] { var1(op::SLET0, sv("A$")); counted(op::CATLIT, "Y"); uGop(op::SRC); be(1, 1);
            emit_load_const(3); var1(op::SLET1, sv("B$")); var1(op::CAT0, sv("A$")); }},
      {"LET A=SQR(B)+INT(C)",
       [] { load("C"); uGop(op::INT); uGop(op::ATOB); load("B"); uGop(op::SQR); uGop(op::ADD);
            var1(op::STORE, nv("A")); }},
      // Real operations list like the integer ones.
      {"LET A=B-C",
       [] { load("B"); uGop(op::FLTPNT); be(31, 1); be(static_cast<unsigned long>(nv("C")), 1);
            var1(op::STORE, nv("A")); }},
  };
  for (const Case& c : cases) {
    // The indentation carries over from one listed line to the next. No case here opens a block;
    // one that did would need uSMstart() before the next.
    begin();
    c.emit();
    EXPECT_EQ(finish(), c.expected);
  }
}

TEST_F(ListedExpressions, TwoByteVariableOperandsNameTheSameVariables) {
  // Entering the names in order puts V256, V280 and V299 beyond what one operand byte can number.
  // Cut to a byte, 256 would become 0 and name V0.
  for (int i = 0; i < 300; ++i) nv(("V" + std::to_string(i)).c_str());
  begin();
  emit_load_var(nv("V299"));
  var2(op::ADDVX, nv("V256"));
  var2(op::STOREX, nv("V280"));
  EXPECT_EQ(finish(), "LET V280=V299+V256");
}

struct Literal {
  std::string bytes;
  const char* expected;
};

TEST_F(ListedExpressions, LiteralsEscapeWhatTheTokeniserWouldNotReadBack) {
  // An escaped byte lists as its decimal number in angle brackets, so 200 becomes <200>. A "<" is
  // escaped only where digits and ">" follow it.
  const Literal table[] = {
      {"", "\"\""},
      {"AB c", "\"AB c\""},
      {std::string("\a\"") + static_cast<char>(200) + "\x7f", "\"<7><34><200><127>\""},
      {"<12>", "\"<60>12>\""},  // would decode to one byte
      {"<x> <>", "\"<x> <>\""},  // no escape to protect
  };
  for (const Literal& l : table) {
    begin();
    var1(op::SLET0, sv("A$"));
    counted(op::CATLIT, l.bytes);
    EXPECT_EQ(finish(), std::string("LET A$=") + l.expected) << l.bytes;
  }
  // These settings come after the table, which expects <200>. With uLIST_8BT set, byte 200 goes
  // out as it is, while the list makes A, byte 65, an escape and leaves B plain.
  uLIST_8BT = 1;
  uSMinitSlitList("65, 300, x, 10");
  begin();
  var1(op::SLET0, sv("A$"));
  counted(op::CATLIT, std::string("AB") + static_cast<char>(200));
  EXPECT_EQ(finish(), "LET A$=\"<65>B\xc8\"");
}

TEST_F(ListedExpressions, RealLiteralsPlaceTheirPoint) {
  // The value holds the digits without their point: 5 with 2 decimals is padded to 0.05, and 150
  // keeps its last zero as 1.50. With 0 decimals the point still stands, which tells 5. from the
  // integer 5.
  const struct {
    int decimals;
    unsigned long value;
    const char* expected;
  } table[] = {{2, 5, "0.05"}, {2, 150, "1.50"}, {0, 5, "5."}, {1, 123456, "12345.6"}};
  for (const auto& r : table) {
    begin();
    uGop(op::FLTPNT);
    be(subop::FP_REAL, 1);
    be(static_cast<unsigned long>(r.decimals), 1);
    // The 3 is the number of value bytes that follow. 123456 needs them, as two bytes end at
    // 65535.
    be(3, 1);
    be(r.value, 3);
    var1(op::STORE, nv("A"));
    EXPECT_EQ(finish(), std::string("LET A=") + r.expected);
  }
}

TEST_F(ListedExpressions, AFourthSavedStringStopsTheListing) {
  begin();
  for (int i = 0; i < 4; ++i) uGop(op::ASSAVE);
  // The line is closed by hand and given to uSMmake directly, because the expected outcome is an
  // error and not a text.
  uGop(op::LEND);
  std::string out;
  EXPECT_EQ(error_of([&] { uSMmake(uGENpos(), out); }), 9141);
  // The saves of the failed listing must not count here: a restore in a new line finds nothing
  // saved and raises the same error.
  begin();
  uGop(op::ASRESTORE);
  uGop(op::LEND);
  EXPECT_EQ(error_of([&] { uSMmake(uGENpos(), out); }), 9141);
}

class Markers : public Lister {};

TEST_F(Markers, KeptTextsEndTheStatement) {
  // The first argument of src() selects the form of the text. With 6, letters outside quotes are
  // upper-cased, so "ls -l" stays as written; with 99 the whole remark does.
  const Case cases[] = {
      {"REM $EXECUTE \"ls -l\"", [] { src(6, "$execute \"ls -l\""); }},
      {"REM hello", [] { src(99, "hello"); }},
      {"REM UNSUPPORTED window 1", [] { src(47, "window 1"); }},
      {"? PRNT X", [] { src(100, "PRNT X"); }},
      // Upper-cased up to the comment only; the statement ends at the text.
      {"PRINT X: note it", [] { src(5, "print x: note it"); uGop(op::END); }},
      {"LET A=1 : why", [] { emit_load_const(1); var1(op::STORE, nv("A")); src(5, " : why"); }},
  };
  for (const Case& c : cases) {
    begin();
    c.emit();
    EXPECT_EQ(finish(), c.expected);
  }
  // This drops the words "REM UNSUPPORTED" and stays set for the M47 rows below.
  rm_unsup = 1;
  begin();
  src(47, "window 1");
  EXPECT_EQ(finish(), "window 1");
  // The M47 dialect's own "$" statements need no "REM ".
  is_M47 = 1;
  // The word alone does not decide: $sort with operands lists as a statement, but without them it
  // remains a remark.
  const Case m47[] = {
      {"$XOR(A,B)", [] { src(6, "$xor(A,B)"); }},
      {"$SORT A,B", [] { src(6, "$sort A,B"); }},
      {"REM $SORT", [] { src(6, "$sort"); }},
      {"REM $EXECUTE X", [] { src(6, "$execute x"); }},
  };
  for (const Case& c : m47) {
    begin();
    c.emit();
    EXPECT_EQ(finish(), c.expected);
  }
  // The flag is global. A failed EXPECT does not leave the test, so this line is still reached
  // after a mismatch.
  is_M47 = 0;
}

TEST_F(Markers, DebuggerRangesListAsRemarks) {
  const int n100 = uLTadd(100), n200 = uLTadd(200);
  // The ends are nodes, not line numbers. Equal ends list as one number, and 0 with kNoLineLow
  // lists without a range.
  const struct {
    int a, b;
    const char* expected;
  } table[] = {{0, kNoLineLow, "REM $UNI"}, {n100, n100, "REM $UNI 00100"}, {n100, n200, "REM $UNI 00100,00200"}};
  for (const auto& t : table) {
    begin();
    uGop(op::DEBUG);
    be(subop::DBG_UNI, 1);
    be(static_cast<uint32_t>(t.a), 4);
    be(static_cast<uint32_t>(t.b), 4);
    EXPECT_EQ(finish(), t.expected);
  }
}

TEST_F(Markers, JumpsToARemarkLineCarryTheRemark) {
  begin();
  src(99, "PRINT REPORT");
  store_line(1000);
  begin();
  emit_load_const(1);
  var1(op::STORE, nv("A"));
  store_line(2000);
  begin();
  uGop(op::GOTOQRT);
  be(static_cast<unsigned long>(uLTfind(1000)), 4);
  EXPECT_EQ(finish(), "GOTO 01000 : PRINT REPORT");
  begin();
  uGop(op::GOSUB);
  be(2000, 2);
  EXPECT_EQ(finish(), "GOSUB 02000");
  // With BBCOMMENT, a listing to a source file leaves the remark out.
  setenv("BBCOMMENT", "Y", 1);
  rm_unsup = 1;
  begin();
  uGop(op::GOTO);
  be(1000, 2);
  EXPECT_EQ(finish(), "GOTO 01000");
  // The environment outlives the test, so the variable must not stay set for later ones.
  unsetenv("BBCOMMENT");
}

class Indentation : public Lister {};

TEST_F(Indentation, BlocksIndentByTwoUpToEighty) {
  // Limit in argument 2, step in argument 3, the start value in A.
  const struct {
    int step;  // -1: no step
    const char* expected;
  } fors[] = {{-1, "FOR I=1 TO 10"}, {1, "FOR I=1 TO 10"}, {2, "FOR I=1 TO 10 STEP 2"}};
  for (const auto& f : fors) {
    // Each FOR opens a block, so without this restart the second would list two blanks further in.
    // The last one stays open for the indented LET below.
    uSMstart();
    begin();
    emit_load_const(10);
    uGop(op::NARG2);
    // A step of -1 leaves argument 3 unset and a step of 1 fills it, yet both list without STEP.
    if (f.step >= 0) {
      emit_load_const(static_cast<unsigned long long>(f.step));
      uGop(op::NARG2 + 1);
    }
    emit_load_const(1);
    var1(op::FOR, nv("I"));
    EXPECT_EQ(finish(), f.expected);
  }
  begin();
  load("I");
  var1(op::STORE, nv("X"));
  EXPECT_EQ(finish(), "  LET X=I");
  begin();
  var1(op::NEXT, nv("I"));
  EXPECT_EQ(finish(), "NEXT I");
  // Each IF is listed before its own block counts: depth 0 has no blanks, depth 40 has 80, and
  // depths 41 to 44 stay at 80.
  for (int depth = 0; depth < 45; ++depth) {
    begin();
    load("X");
    uGop(op::B_IF);
    const std::string text = finish();
    const size_t blanks = text.find_first_not_of(' ');
    EXPECT_EQ(blanks, static_cast<size_t>(std::min(depth * 2, 80)));
  }
  begin();
  // The limit applies to the kept indentation, not just to the output: ELSE steps back from 80 to
  // 78. A count of 45 open blocks would give 88 and still print 80.
  uGop(op::B_ELSE);
  EXPECT_EQ(finish().find_first_not_of(' '), 78u);
  begin();
  uGop(op::B_ENDIF);
  EXPECT_EQ(finish().find_first_not_of(' '), 78u);
  // With no block open, END IF must stay at the margin and not step below zero.
  uSMstart();
  begin();
  uGop(op::B_ENDIF);
  EXPECT_EQ(finish(), "END IF");
}

}  // namespace
}  // namespace lister_test

namespace lister_test {
namespace {

using qrt_test::error_of;

// Damaged code (a program file is outside input) lists as some text or
// stops with a run-time error, and never reads outside the line.
TEST_F(ListedExpressions, DamagedCodeNeverCrashesTheLister) {
  nv("A");
  sv("A$");
  // The fixed seed gives the same 2000 lines in each run, so a failure can be repeated.
  unsigned seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0xFF;
  };
  for (int round = 0; round < 2000; ++round) {
    // The length runs from 1 to 60, so a line may be LBEG alone. A closing LEND is left to chance,
    // which is why the size is passed to uSMmake.
    std::vector<unsigned char> c(1 + next() % 60);
    c[0] = op::LBEG;
    for (size_t i = 1; i < c.size(); ++i) c[i] = static_cast<unsigned char>(next());
    std::string out;
    try {
      // The text is not checked. An exception of a type other than the two caught below fails the
      // test.
      uSMmake(c.data(), out, static_cast<int>(c.size()));
    } catch (const LoopJump&) {
    } catch (const SyntaxError&) {
    }
  }
}

}  // namespace
}  // namespace lister_test
