// The CALL escape: one sub-op byte from the code, with its operands, turned
// into an argument record or the call itself. Operands come from the
// engine's registers: subscripts from A and B, strings from string
// register A, the package name of the call from string register A too.
#include "interp/call_escape.h"

#include "base/errors.h"
#include "interp/call_dispatch.h"
#include "interp/registers.h"
#include "store/opcodes.h"
#include "store/string_store.h"
#include "store/workspace.h"

namespace {

enum : int { kSubValue = 5, kSubLiteral = 6, kSubString = 7, kSubCall = 8, kSubProcedure = 9 };

int operand2() {
  int n = (uPC[0] << 8) | uPC[1];
  uPC += 2;
  return n;
}

// Variable operands come from the code, which may come from a file: a
// number outside the tables is a bad operand, never a stray access.
int numeric_operand() {
  int v = operand2();
  num_cell(v);
  return v;
}

int string_operand() {
  int v = operand2();
  if (v >= uSSTnum()) uRTERR(kErrBadOperand);
  return v;
}

int32_t low_word(const VAR& v) { return static_cast<int32_t>(v.lo); }

void call_named(int mode) {
  const char* name = reinterpret_cast<const char*>(str_data(strA));
  uCALLdo(name, static_cast<int>(strA.length), mode);
}

}  // namespace

int uCALL() {
  int sub = *uPC++;
  switch (sub) {
    case subop::C_INIT: call_start(); break;
    case subop::C_NV: call_numeric_variable(numeric_operand()); break;
    case subop::C_A1: call_element1(numeric_operand(), low_word(uA)); break;
    case subop::C_A2: call_element2(numeric_operand(), low_word(uA), low_word(B)); break;
    case kSubValue: call_numeric_value(uA); break;
    case kSubLiteral: call_string_literal(str_data(strA), static_cast<int32_t>(strA.length)); break;
    case kSubString: {
      bool of_variable = strA.area == StrArea::Strings && strA.kind <= kFormSubstring;
      int32_t first = static_cast<int32_t>(strA.start);
      int32_t length = static_cast<int32_t>(strA.length);
      call_string(const_cast<uint8_t*>(str_data(strA)), length,
              of_variable ? static_cast<int>(strA.variable) : -1,
              of_variable ? strA.kind : static_cast<uint32_t>(kFormOther), first, first + length - 1);
      break;
    }
    case kSubCall: call_named(0); break;
    case kSubProcedure: call_named(1); break;
    case subop::C_SVAR: call_string_variable(string_operand()); break;
    case subop::C_LABEL: call_label(low_word(uA)); break;
    default: break;
  }
  return 0;
}
