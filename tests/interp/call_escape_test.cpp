// The CALL escape builds the records from the code and the registers and
// makes the call.
#include <initializer_list>
#include <vector>

#include "interp/call_escape.h"
#include "interp/engine.h"
#include "interp/registers.h"
#include "store/opcodes.h"
#include "store/workspace.h"
#include "support/test_package_level.h"

namespace {

using call_test::body;
using call_test::Call;
using qrt_test::error_of;

// Runs one sub-op with its operand bytes.
void run(std::initializer_list<int> bytes) {
  // The buffer is static because uPC still points into it after run() returns.
  static std::vector<uint8_t> code;
  code.assign(bytes.begin(), bytes.end());
  uPC = code.data();
  uCALL();
  // The sub-op must use up exactly its own operand bytes; reading one too few or too many would
  // make the engine take the next opcode from the wrong place.
  EXPECT_EQ(uPC, code.data() + code.size());
}

void literal(const char* text) {
  uSLIT(reinterpret_cast<const uint8_t*>(text), static_cast<uint32_t>(std::strlen(text)));
}

TEST_F(Call, EscapeBuildsEveryKindOfRecordAndCalls) {
  int a = number("A", 41);
  int s = string("S$", 10, "HELLO");
  run({subop::C_INIT});
  // The routine number goes in through uA before sub-op 5, and USRfunction() gives the same 3 back
  // inside the body.
  uA = var_make(3);
  run({5});
  run({subop::C_NV, 0, a});
  literal("lit");
  run({6});
  // First and last position of a substring: 2 to 3 of HELLO is "EL", so USRsub1(3) is 2 and
  // USRsout(3) is 2.
  uA = var_make(2);
  B = var_make(3);
  str_in2(s);
  run({7});
  run({subop::C_SVAR, 0, s});
  uA = var_make(77);
  run({subop::C_LABEL});
  // Record 0 is the routine and records 1 to 5 are the arguments, which makes six.
  ASSERT_EQ(narg, 6);

  int32_t routine = 0, value = 0, node = 0, room = 0, first = 0;
  std::string lit, whole;
  body = [&] {
    uUSRachk("ENXSS");
    routine = USRfunction();
    value = USRnget(1);
    lit.assign(USRaddr(2), static_cast<std::size_t>(USRalen(2)));
    first = USRsub1(3);
    room = USRsout(3);
    std::memcpy(USRaddr(3), "xy", 2);
    USRsfix(3, 2);
    // Record 4 is the same S$ that record 3 cuts from, so "xy" written over positions 2 and 3
    // already shows here as HxyLO.
    whole.assign(USRaddr(4), static_cast<std::size_t>(USRalen(4)));
    node = USRsno(5);
    USRnput(1, 9);
  };
  literal("testpkg");
  run({8});
  EXPECT_EQ(var_get(uA), 0) << "the status of $CALL";
  EXPECT_TRUE(call_test::reached);
  EXPECT_EQ(routine, 3);
  EXPECT_EQ(value, 41);
  EXPECT_EQ(lit, "lit");
  EXPECT_EQ(first, 2);
  EXPECT_EQ(room, 2);
  EXPECT_EQ(whole, "HxyLO");
  EXPECT_EQ(node, 77);
  EXPECT_EQ(text_of(s), "HxyLO");
  EXPECT_EQ(value_of(a), 9);
}

TEST_F(Call, EscapeRefusesVariableNumbersOutsideTheTables) {
  run({subop::C_INIT});
  EXPECT_EQ(error_of([] { run({subop::C_NV, 0xff, 0xff}); }), 9054);
  EXPECT_EQ(error_of([] { run({subop::C_SVAR, 0xff, 0xff}); }), 9054);
  EXPECT_EQ(narg, 0);
}

TEST_F(Call, EscapeProcedureOfAnUnknownPackageIsError1) {
  run({subop::C_INIT});
  literal("NOPE");
  EXPECT_EQ(error_of([] { run({9}); }), 1);
  // The package answers to capitals as well as to the small letters used above, so error 37 comes
  // from the body's USRerror() and not from the lookup.
  literal("TESTPKG");
  body = [] { USRerror(); };
  EXPECT_EQ(error_of([] { run({9}); }), 37);
}

TEST_F(Call, StartUpPutsTheEscapeIntoTheEngine) {
  uUSRstartup();
  EXPECT_EQ(uESCOP[op::esc(op::CALL)], &uCALL);
}

}  // namespace
