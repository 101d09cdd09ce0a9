// The debugger's report commands as the translator compiles them: the
// source text kept in a marker, the operands, then the DEBUG escape with the
// sub-operation and its operand byte.
#include <string>

#include "support/translator_level.h"

using gen_test::Bytes;
using gen_test::code_of;
using gen_test::esc;
using gen_test::slit;
using gen_test::Translate;

namespace {

using Case = gen_test::CodeCase;

Bytes kept_text(const std::string& text) {
  Bytes b = code_of({esc(op::SRC), {subop::SRC_DOLLAR, static_cast<int>(text.size())}});
  for (char c : text) b.push_back(static_cast<unsigned char>(c));
  return b;
}

Bytes debug(std::initializer_list<int> sub) { return code_of({esc(op::DEBUG), Bytes(sub)}); }

class DebuggerReportCode : public Translate, public ::testing::WithParamInterface<Case> {};

TEST_P(DebuggerReportCode, CompilesToItsSubOperation) {
  EXPECT_EQ(body(GetParam().text), GetParam().code) << GetParam().text;
}

const Case kCode[] = {
    {"Var", "$VAR", code_of({kept_text("$VAR"), debug({subop::DBG_VAR})})},
    {"VarShort", "$V", code_of({kept_text("$V"), debug({subop::DBG_VAR})})},
    {"Stacks", "$STACKS", code_of({kept_text("$STACKS"), debug({subop::DBG_STACK})})},
    {"StacksShort", "$S", code_of({kept_text("$S"), debug({subop::DBG_STACK})})},
    // SIZE is no "$" command: it keeps no text.
    {"Size", "SIZE", debug({subop::DBG_SIZE})},
    // No kept text: the first node 0 and the to-the-end value, 4 bytes each.
    {"UniAll", "$UNI", debug({subop::DBG_UNI, 0, 0, 0, 0, 0xff, 0xff, 0x00, 0x01})},
    {"Files", "$FILES", code_of({kept_text("$FILES"), debug({subop::DBG_FILE})})},
    {"FilesShort", "$F", code_of({kept_text("$F"), debug({subop::DBG_FILE})})},
    {"Report", "$P", code_of({kept_text("$P"), debug({subop::DBG_PD})})},
    {"Status", "$STATUS", code_of({kept_text("$STATUS"), debug({subop::DBG_PD})})},
    {"Dump", "$D", code_of({kept_text("$D"), debug({subop::DBG_DUMP})})},
    {"Common", "$C", code_of({kept_text("$C"), debug({subop::DBG_COMMON})})},
    {"Help", "$?", code_of({kept_text("$?"), debug({subop::DBG_HELP})})},
    {"Queues", "$Q", code_of({kept_text("$Q"), debug({subop::DBG_QID})})},
    {"StatusScreen", "$G", code_of({kept_text("$G"), debug({subop::DBG_STATUS32})})},
    // A level or port left out is 0.
    {"TraceOff", "$TRACE", code_of({kept_text("$TRACE"), debug({subop::DBG_TRACE, 0})})},
    {"Trace", "$T 3", code_of({kept_text("$T 3"), debug({subop::DBG_TRACE, 3})})},
    {"Port", "$M 5", code_of({kept_text("$M 5"), debug({subop::DBG_MSG, 5})})},
    {"PortLeftOut", "$M", code_of({kept_text("$M"), debug({subop::DBG_MSG, 0})})},
    // The string as argument 1; a base left out is the byte 255.
    {"Hex", "$HEX \"AB\" 2", code_of({kept_text("$HEX \"AB\" 2"), slit("AB"), debug({subop::DBG_HEX, 2})})},
    {"HexComma", "$H \"AB\",10", code_of({kept_text("$H \"AB\",10"), slit("AB"), debug({subop::DBG_HEX, 10})})},
    {"HexNoBase", "$HEX \"AB\"", code_of({kept_text("$HEX \"AB\""), slit("AB"), debug({subop::DBG_HEX, 255})})},
    // The code into A, 0 when left out.
    {"DebugCode", "$DEBUG 5", code_of({kept_text("$DEBUG 5"), {op::L0 + 5}, debug({subop::DBG_ON})})},
    {"DebugNoCode", "$DEBUG", code_of({kept_text("$DEBUG"), {op::L0}, debug({subop::DBG_ON})})},
};

INSTANTIATE_TEST_SUITE_P(Statements, DebuggerReportCode, ::testing::ValuesIn(kCode),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Translate, HexWantsAString) {
  EXPECT_NE(compile_error("$HEX"), 0);
  EXPECT_NE(compile_error("$HEX 5"), 0);
}

}  // namespace
