#include "interp/program_verbs.h"

#include <cstdint>
#include <string>

#include "compiler/code_buffer.h"
#include "compiler/code_store.h"
#include "compiler/line_table.h"
#include "compiler/list_command.h"
#include "compiler/opcodes.h"
#include "foundation/enter_input.h"
#include "foundation/errors.h"
#include "foundation/program_commands.h"
#include "foundation/run_mode.h"
#include "foundation/workspace.h"
#include "interp/engine.h"
#include "interp/registers.h"
#include "interp/run_verbs.h"
#include "qrt/byte_order.h"

namespace {

// Escape numbers (opcode - 256) of the verbs.
constexpr int kEscErase = op::ERASE - 256;
constexpr int kEscEraseQrt = op::ERASEQRT - 256;
constexpr int kEscEnter = 409 - 256;
constexpr int kEscNew = 411 - 256;
constexpr int kEscCon = 412 - 256;
constexpr int kEscList = op::LIST - 256;
constexpr int kEscList1 = op::LIST1 - 256;
constexpr int kEscReplace = 416 - 256;
constexpr int kEscReplace1 = 417 - 256;
constexpr int kEscRunLine = op::RUNL - 256;
constexpr int kEscRunName = 420 - 256;
constexpr int kEscSave = 421 - 256;
constexpr int kEscSaveV = 427 - 256;
constexpr int kEscReplaceV = 428 - 256;
constexpr int kEscReplaceV1 = 429 - 256;
constexpr int kEscSave1 = 462 - 256;
constexpr int kEscSaveV1 = 463 - 256;

uint32_t read_be(const unsigned char* p, int n) { return static_cast<uint32_t>(be_get(p, n)); }

}  // namespace

const unsigned char* program_verb_record() {
  if (uPC > code && uPC <= code + kCodeBufferBytes) return code;
  if (!uInBBCODE(uPC) || curnode <= 0) return nullptr;
  const int offset = uLTgetcode(curnode);
  if (offset < 0 || offset >= MAX_CODE) return nullptr;
  const unsigned char* record = uCSEG + offset;
  const int length = record[0] != 0 ? record[0] : 511;
  return uPC > record && uPC <= record + length ? record : nullptr;
}

namespace {

// Steps uPC over the option byte and the two line operands of LIST or
// LIST1; returns where they start.
const unsigned char* take_list_operands(int opcode, const unsigned char* record) {
  const unsigned char* pc = uPC;
  uPC += 1 + 2 * line_operand_width(opcode, pc, record);
  return pc;
}

int esc_list() {
  const unsigned char* record = program_verb_record();
  const unsigned char* pc = take_list_operands(op::LIST, record);
  uLIST(pc, record);
  return 0;
}

int esc_list1() {
  const std::string name = program_verb_name();
  const unsigned char* record = program_verb_record();
  const unsigned char* pc = take_list_operands(op::LIST1, record);
  uLIST1(pc, record, name.c_str());
  return 0;
}

int esc_erase() {
  const int a = static_cast<int>(read_be(uPC, 2));
  const int b = static_cast<int>(read_be(uPC + 2, 2));
  uPC += 4;
  uERASE(a, b, false);
  return 0;
}

int esc_erase_qrt() {
  const int a = static_cast<int32_t>(read_be(uPC, 4));
  const int b = static_cast<int32_t>(read_be(uPC + 4, 4));
  uPC += 8;
  uERASEqrt(a, b, false);
  return 0;
}

// The end of a line, for a program whose running line an ENTER replaced.
unsigned char g_line_end[] = {op::LEND};

// ENTER stores lines in the code store, which may compact or move it. A
// running program goes on behind the ENTER in its line's code wherever that
// code now lies; when the ENTER replaced or erased the running line, the
// program goes on with the next line.
int esc_enter() {
  const std::string name = program_verb_name();
  const unsigned char* record = program_verb_record();
  if (record == nullptr || record == code) {
    uENTER(name.c_str());  // an immediate line's code is kept by ENTER
    return 0;
  }
  const int node = curnode;
  const long behind = uPC - record;
  const int length = record[0] != 0 ? record[0] : 511;
  const std::string line(reinterpret_cast<const char*>(record), static_cast<std::size_t>(length) + 1);
  uENTER(name.c_str());
  curnode = node;
  const int offset = uLTgetcode(node);
  if (offset >= 0 && offset + static_cast<long>(line.size()) <= MAX_CODE &&
      line.compare(0, line.size(), reinterpret_cast<const char*>(uCSEG + offset), line.size()) == 0) {
    uPC = uCSEG + offset + behind;
  } else {
    uPC = g_line_end;
  }
  return 0;
}

int esc_new() { uNEW(); }

}  // namespace

std::string program_verb_name() {
  const uint8_t* p = str_data(strA);
  if (p == nullptr || strA.length == 0) return {};
  return std::string(reinterpret_cast<const char*>(p), strA.length);
}

void program_verbs_init() {
  program_name_operand = program_verb_name;
  program_run_start = run_verb_start;
  uESCset(kEscList, esc_list);
  uESCset(kEscList1, esc_list1);
  uESCset(kEscErase, esc_erase);
  uESCset(kEscEraseQrt, esc_erase_qrt);
  uESCset(kEscEnter, esc_enter);
  uESCset(kEscNew, esc_new);
  uESCset(kEscCon, con_verb);
  uESCset(kEscRunLine, run_line_verb);
  uESCset(kEscLoad, uLOAD);
  uESCset(kEscRunName, uRUNF);
  uESCset(kEscSave, uSAVE);
  uESCset(kEscSave1, uSAVE1);
  uESCset(kEscSaveV, uSAVEV);
  uESCset(kEscSaveV1, uSAVEV1);
  uESCset(kEscReplace, uREPLACE);
  uESCset(kEscReplace1, uREPLACE1);
  uESCset(kEscReplaceV, uREPLCV);
  uESCset(kEscReplaceV1, uREPLCV1);
  run_verbs_init();
}
