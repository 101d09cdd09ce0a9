// The escape routines on the engine's registers: the append forms write into
// the assignment in progress and keep its room, the operand forms leave
// their result in string register A.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstring>
#include <string>

#include "base/arith64.h"
#include "base/config.h"
#include "base/run_mode.h"
#include "interp/engine.h"
#include "interp/registers.h"
#include "interp/rtl_escapes.h"
#include "interp/string_arguments.h"
#include "interp/string_functions.h"
#include "qrt/config_access.h"
#include "store/numeric_names.h"
#include "store/numeric_store.h"
#include "store/string_store.h"
#include "store/workspace.h"
#include "support/raised_error.h"

namespace {

using qrt_test::error_of;

// Each test starts with a fresh workspace in which A$ has room for 10 characters, with a as its
// variable index. The routines read their operands from uA, B, strA and str2, so a test loads
// those before it calls uESC.
class Escapes : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"BBVERIFY", "BBREDIM", "BBINIT", "BBTMP", "BBNVAR"}) unsetenv(name);
    uQRBSetTotMem(kDefaultPool);
    ASSERT_EQ(uTabSetEmpty(), 0);
    uni_mode = 1;
    read_init_setting();
    uNSTinit();
    uSSTinit();
    uSinit();
    uVinit();
    rtl_escapes_install();
    rIRWriteOverflowCheck = 1;
    a = uSSTlkup("A$", 2);
    uSdim(a, 10, 0);
    config_clear();
  }
  void TearDown() override {
    uni_mode = 0;
    config_clear();
    if (WkSpc.base) uWkSpcDestroy();
  }
  // Reads the current length of the variable, so an assignment has to be ended with str_fix before
  // its text is compared.
  std::string text(int s) const {
    return std::string(reinterpret_cast<const char*>(uSpos(s)), uSSTclen(s));
  }
  // Points the register at t without copying it, so t must outlive every use of r; the tests pass
  // string literals.
  static void literal(StrReg& r, const char* t) {
    r = StrReg{};
    r.area = StrArea::Fixed;
    r.fixed = reinterpret_cast<const uint8_t*>(t);
    r.length = static_cast<uint32_t>(std::strlen(t));
  }
  int a = 0;
};

// str_let opens the assignment, each uESC appends at its end and str_fix closes it. "H", the two
// bytes of 0x4949, "II", and "-12" make up the six characters.
TEST_F(Escapes, AppendFormsFillTheAssignmentInProgress) {
  str_let(a, 0);
  uA = var_make('H');
  uESC(op::esc(op::CHR));  // CHR$
  uA = var_make(0x4949);
  B = var_make(2);
  uESC(op::esc(op::CHR2));  // CHR$(x, 2)
  uA = var_make(-12);
  uESC(op::esc(op::SVAL));  // decimal text
  str_fix();
  EXPECT_EQ(text(a), "HII-12");
  // FILL$ takes exactly the room that is left after position 4.
  uA = var_make(4);
  // str_let takes the start position from uA, so the 4 must be there first and the fill character
  // can only replace it afterwards. The three characters before position 4 stay, and 10 - 3 = 7
  // stars follow.
  str_let(a, 1);
  uA = var_make('*');
  uESC(op::esc(op::FILL));
  str_fix();
  EXPECT_EQ(text(a), "HII*******");
  // 321 does not fit the single byte asked for in B, since one byte holds at most 255.
  uA = var_make(321);
  B = var_make(1);
  str_let(a, 0);
  EXPECT_EQ(error_of([] { uESC(op::esc(op::CHR2)); }), kErrOverflow);
}

// The line feed, the blanks before it and the text after it are all dropped.
TEST_F(Escapes, TrunAppendsTheCutOperand) {
  str_let(a, 0);
  literal(strA, "AB  \nCD");
  uA = var_make(1);
  uESC(op::esc(op::TRUN2));
  str_fix();
  EXPECT_EQ(text(a), "AB");
}

TEST_F(Escapes, OperandFormsPointStringRegisterAAtTheRing) {
  static const unsigned char code[] = {8, 0};
  uint8_t* saved = uPC;
  // SFN reads one byte at uPC, here the 8, and steps past it. The real uPC is put back at the end
  // of the test.
  uPC = const_cast<uint8_t*>(code);
  uA = var_make('-');
  B = var_make(3);
  uESC(op::esc(op::SFN));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(str_data(strA)), strA.length), "---");
  EXPECT_EQ(uPC, code + 1);
  uPC = saved;
}

// The digits come back without the point, and the trailing zero counts: "12.50" is 1250 with 2
// decimals, not 125 with 1.
TEST_F(Escapes, ValLeavesItsNumberAndDecimals) {
  literal(strA, "12.50");
  uESC(op::esc(op::VAL));
  EXPECT_EQ(var_get(NRES[5]), 1250);
  EXPECT_EQ(var_get(uA), 2);
  EXPECT_EQ(var_get(ARG[4]), 2);
}

TEST_F(Escapes, GenvFillsTheReceivingStringAndPenvKeepsItsResult) {
  ASSERT_EQ(uPUTenv("QRTTESTG=VALUE", 0), 0);
  literal(strA, "QRTTESTG");
  // The receiving string has to move from strA to str2 before strA is loaded with the name. The
  // second GETENV keeps the same receiver, and an unset name empties it.
  str_out0(a);
  str2 = strA;
  literal(strA, "QRTTESTG");
  uESC(op::esc(op::GETENV));
  EXPECT_EQ(text(a), "VALUE");
  literal(strA, "QRTTESTUNSET");
  uESC(op::esc(op::GETENV));
  EXPECT_EQ(text(a), "");

  setenv("QRTTESTFIXED", "x", 1);
  static const unsigned char store_next[] = {117, 0};
  static const unsigned char end_next[] = {215};
  uint8_t* saved = uPC;
  literal(strA, "QRTTESTFIXED");
  literal(str2, "y");
  // What follows the escape decides how a failure is reported: if the next code stores the result,
  // -3 is left in A; if the statement ends there, error 9169 is raised.
  uPC = const_cast<uint8_t*>(store_next);
  uESC(op::esc(op::PUTENV));
  EXPECT_EQ(var_get(uA), -3);
  uPC = const_cast<uint8_t*>(end_next);
  EXPECT_EQ(error_of([] { uESC(op::esc(op::PUTENV)); }), 9169);
  uPC = saved;
  unsetenv("QRTTESTFIXED");
}

TEST_F(Escapes, StringArgumentsAreCutAndNulEnded) {
  literal(strA, "HELLO");
  literal(str2, "");
  int32_t n = 0;
  EXPECT_EQ(std::string(uSarg1(&n), 5), "HELLO");
  EXPECT_EQ(n, 5);
  // Four bytes hold three characters and the ending NUL, so "HELLO" is cut to "HEL".
  char small[4];
  uSarg1s(small, sizeof small);
  EXPECT_STREQ(small, "HEL");
  // Filled beforehand to show that an empty argument still writes its NUL.
  char empty[4] = "xyz";
  uSarg2s(empty, sizeof empty);
  EXPECT_STREQ(empty, "");
}

}  // namespace
