// Instruction names and lengths, read straight off the opcode table.
#include "store/code_dump.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "store/opcodes.h"

namespace {

// Turns byte code into mnemonics, lengths and variable numbers by looking opcodes up with op_info.
// decode serves both uUcode, which names one instruction, and dump_line, which steps by the
// decoded lengths until it meets LEND; variable_operand reads the operand bytes on its own. LDn
// and Ln names are formatted into this one shared buffer, so such a pointer from uUcode holds only
// until the next one is formatted, while dump_line copies each name into a string.
char opcode[10];  // formatted LDn and Ln mnemonics

int opcode_at(const unsigned char* ins, int* head) {
  if (ins[0] == op::ESCAPE) {
    *head = 2;
    // Escaped opcodes are numbered above the single-byte ones: a second byte of 5 gives 261.
    return 256 + ins[1];
  }
  *head = 1;
  return ins[0];
}

// Bytes of operands behind the opcode (behind the escape byte for escapes).
int operand_bytes(int code, const unsigned char* p, const unsigned char* record) {
  switch (op_info(code).operands) {
    case Operands::None: return 0;
    case Operands::K1:
    case Operands::LoadK:
    case Operands::NV1:
    case Operands::SV1:
    case Operands::Off: return 1;
    case Operands::NV2:
    case Operands::SV2:
    case Operands::B2:
    case Operands::L2:
    case Operands::N2: return 2;
    case Operands::B3:
    case Operands::K1W2: return 3;
    case Operands::N4:
    case Operands::L2L2: return 4;
    case Operands::T4T4: return 8;
    // The count byte itself is included: a count of 5 gives 6 here, and a count of 3 gives 7 for
    // OnL2 and 13 for OnT4.
    case Operands::Counted: return 1 + p[0];
    case Operands::OnL2: return 1 + 2 * p[0];
    case Operands::OnT4: return 1 + 4 * p[0];
    case Operands::LineL:
    case Operands::LineR: return line_operand_width(code, p, record);
    case Operands::List: return 1 + 2 * line_operand_width(code, p, record);
    // p stands at the sub-op byte, which the 1 covers; the sub-op decides how much follows.
    case Operands::SubDebug: return 1 + debug_subop_operands(p);
    case Operands::SubFltpnt: return 1 + fltpnt_subop_operands(p);
    case Operands::SubSrc: return 1 + src_subop_operands(p);
    case Operands::SubCall: return 1 + call_subop_operands(p);
    case Operands::SubM47: return 1 + m47_subop_operands(p);
  }
  return 0;
}

// A mnemonic, and whether the table knows the instruction (an unknown one is
// named by its fallback).
struct Named {
  const char* mnemonic;
  bool known;
};

constexpr int kBuiltinRoutineNumbers = 52;

Named sub_named(const char* name, const char* fallback) { return name ? Named{name, true} : Named{fallback, false}; }

Named decode(const unsigned char* ins, int* length, const unsigned char* record) {
  int head = 1;
  const int code = opcode_at(ins, &head);
  const unsigned char* p = ins + head;
  const OpInfo& info = op_info(code);
  // Without a table entry the operand size is unknown, so the length is just the opcode's 1 or 2
  // bytes, which still moves dump_line forward.
  if (info.mnemonic == nullptr) {
    *length = head;
    return Named{"RUBBISH", false};
  }
  *length = head + operand_bytes(code, p, record);
  if (code < 100) {
    std::snprintf(opcode, sizeof opcode, "LD%d", code);
    return Named{opcode, true};
  }
  // Codes 100 to 110 are named from zero, so 103 becomes L3.
  if (code <= 110) {
    std::snprintf(opcode, sizeof opcode, "L%d", code - 100);
    return Named{opcode, true};
  }
  // The length is already set here, so an unknown sub-op changes only the name and the known flag.
  switch (code) {
    case op::DEBUG: return sub_named(debug_subop_name(*p), "DBG_RUBBISH");
    case op::DATAMAN: return sub_named(*p == 1 ? "DM_SORT" : nullptr, "DATAMAN_RUBBISH");
    case op::SRC: return sub_named(src_subop_name(*p), "SRC_RUBBISH");
    case op::M47: return sub_named(m47_subop_name(*p), "M47_RUBBISH");
    case op::CLBX:
    case op::CLBXQRT: return sub_named(clbx_subop_name(*p), "CLBX_RUBBISH");
    case op::WSFN:
    case op::PSFN:
    case op::SFN: return sub_named(sfn_selector_name(*p), "PSFN_RUBBISH");
    case op::FLTPNT: return sub_named(fltpnt_subop_name(*p), "FP_RUBBISH");
    case op::CALL: return sub_named(call_subop_name(*p), "CALL_RUBBISH");
    // The built-in package has 52 routine numbers.
    case op::BUILTIN: return sub_named(*p < kBuiltinRoutineNumbers ? info.mnemonic : nullptr, "BUILTIN_RUBBISH");
    default: return Named{info.mnemonic, true};
  }
}

}  // namespace

const char* uUcode(const unsigned char* ins, int* length, const unsigned char* record) {
  return decode(ins, length, record).mnemonic;
}

VarOperand variable_operand(const unsigned char* ins) {
  int head = 1;
  const int code = opcode_at(ins, &head);
  const unsigned char* p = ins + head;
  VarOperand v;
  // These opcodes carry the variable number themselves: code 7 refers to numeric variable 7.
  if (code < 100) return VarOperand{VarOperand::Numeric, code};
  switch (op_info(code).operands) {
    case Operands::LoadK: return VarOperand{VarOperand::Numeric, p[0] + 100};
    case Operands::NV1: return VarOperand{VarOperand::Numeric, p[0]};
    // High byte first: 1 and 44 give 300.
    case Operands::NV2: return VarOperand{VarOperand::Numeric, p[0] * 256 + p[1]};
    case Operands::SV1: return VarOperand{VarOperand::String, p[0]};
    case Operands::SV2: return VarOperand{VarOperand::String, p[0] * 256 + p[1]};
    case Operands::K1W2: return VarOperand{VarOperand::Numeric, p[1] * 256 + p[2]};
    case Operands::SubFltpnt: {
      const int s = p[0];
      // p[0] is the sub-op, so the number starts at p[1]. From 29 to 40, odd sub-ops hold it in
      // one byte and even ones in two: 33 reads p[1], 34 reads p[1] and p[2].
      const bool one = s == 1 || s == 3 || s == 27 || (s >= 29 && s <= 40 && s % 2);
      const bool two = s == 2 || s == 4 || s == 28 || (s >= 29 && s <= 40 && s % 2 == 0);
      if (one) return VarOperand{VarOperand::Numeric, p[1]};
      if (two) return VarOperand{VarOperand::Numeric, p[1] * 256 + p[2]};
      return v;
    }
    case Operands::SubCall: {
      const int s = p[0];
      if (s == subop::C_NV || s == subop::C_A1 || s == subop::C_A2)
        return VarOperand{VarOperand::Numeric, p[1] * 256 + p[2]};
      if (s == subop::C_SVAR) return VarOperand{VarOperand::String, p[1] * 256 + p[2]};
      return v;
    }
    default: return v;
  }
}

int dump_line(const unsigned char* record, int size, std::vector<DumpItem>* items) {
  constexpr int kLineBytes = 512;  // LBEG at 1, the last possible LEND at 512
  // A padded copy: operand readers may look a few bytes past a bad line's end.
  unsigned char line[kLineBytes + 1 + 16] = {};
  // Clamped to 0 to 513 bytes, so a negative size does not wrap in the cast and a large one does
  // not overrun line.
  std::memcpy(line, record, static_cast<size_t>(std::min(std::max(size, 0), kLineBytes + 1)));
  int at = 1;
  while (at < size && at <= kLineBytes) {
    int len = 0;
    const Named named = decode(line + at, &len, line);
    if (items) items->push_back(DumpItem{at, len, named.mnemonic, named.known});
    // Tested only where an instruction starts, so an operand byte equal to LEND does not end the
    // walk. The LEND has its own item by then.
    if (line[at] == op::LEND) return at;
    at += len;
  }
  return -1;
}
