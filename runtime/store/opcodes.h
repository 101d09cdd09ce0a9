// Byte code: instruction numbers, mnemonics and operand layouts.
// Opcodes 0 to 254 are one byte; 256 to 511 are written as 255 followed by
// (opcode - 256). Multi-byte operands are big-endian.
#pragma once
#include <cstdint>

#include "store/opcode_list.h"

namespace op {
constexpr int LD0 = 0;       // LD0..LD99: load numeric variable 0..99
constexpr int L0 = 100;      // L0..L10: load the constant 0..10
constexpr int ESCAPE = 255;  // the next byte is an escape opcode - 256
#define QRT_OPCODE_NAME(name, number, mnemonic, operands) constexpr int name = number;
QRT_OPCODES(QRT_OPCODE_NAME)
#undef QRT_OPCODE_NAME
constexpr int kLast = TILDE;  // highest generated opcode

// An escape opcode's number in the engine's escape table (the byte after
// ESCAPE).
constexpr int esc(int opcode) { return opcode - 256; }
}  // namespace op

// Sub-operations that carry further bytes or are named by other modules.
namespace subop {
constexpr int SRC_FLAG_RESET = 0, SRC_LITERAL = 5, SRC_DOLLAR = 6, SRC_DGOP = 47, SRC_REM = 99,
              SRC_QMARK = 100;
constexpr int DBG_HEX = 2, DBG_UNI = 3, DBG_TRACE = 5, DBG_BREAK = 6, DBG_STEP = 7, DBG_WHERE = 10,
              DBG_IKEY = 14, DBG_ERR = 15, DBG_MSG = 18, DBG_NEWLIST = 21;
constexpr int DBG_VAR = 1, DBG_FILE = 4, DBG_STACK = 8, DBG_SIZE = 9, DBG_PD = 11, DBG_ON = 12, DBG_DUMP = 13,
              DBG_COMMON = 16, DBG_HELP = 17, DBG_QID = 19, DBG_STATUS32 = 20;
constexpr int C_INIT = 1, C_NV = 2, C_A1 = 3, C_A2 = 4, C_SVAR = 10, C_LABEL = 11;
constexpr int FP_REAL = 21, FP_FDEC = 27;
}  // namespace subop

// What follows an opcode (after its escape byte, for escapes).
enum class Operands : uint8_t {
  None,
  K1,        // one unsigned byte
  LoadK,     // LOAD: one byte, the variable is byte + 100
  NV1, NV2,  // numeric variable, 1 or 2 bytes
  SV1, SV2,  // string variable, 1 or 2 bytes
  B2, B3,    // 2- or 3-byte constant
  Counted,   // count byte n then n bytes
  Off,       // one-byte forward jump distance
  L2, N2, N4,
  L2L2,      // ERASE: two line numbers
  T4T4,      // ERASEQRT: two target values
  OnL2,      // count byte n then n line numbers
  OnT4,      // count byte n then n target values
  LineL,     // CHAIN1, SWAP1, RUNL: L2 or N4, decided by the line length
  LineR,     // RESTORE1: L2 unless its first two bytes are zero
  List,      // LIST, LIST1: option byte then two line operands
  K1W2,      // DEF, ASUB: one byte then a 2-byte variable number
  SubDebug, SubFltpnt, SubSrc, SubCall, SubM47,  // sub-op byte and its own operands
};

struct OpInfo {
  // nullptr: not an instruction the system generates; "" for LD0..LD99 and
  // L0..L10, whose names the dump formats (uUcode).
  const char* mnemonic;
  Operands operands;
};

// Table entry for an opcode 0..511 (255 itself and unused numbers have no mnemonic).
const OpInfo& op_info(int opcode);

// Names of sub-operations; nullptr when unknown.
const char* debug_subop_name(int sub);
const char* fltpnt_subop_name(int sub);
const char* src_subop_name(int sub);
const char* call_subop_name(int sub);
const char* m47_subop_name(int sub);
const char* clbx_subop_name(int sub);
const char* sfn_selector_name(int sel);

// Selectors of SFN, PSFN and WSFN beyond the base functions (1 AERM$ to 10
// TRUN$ with a mode): the dialects' string functions as string operands,
// PRINT and WRITE items.
constexpr int kSfnIchr = 11, kSfnIchr2 = 12, kSfnTerm = 13, kSfnTerm2 = 14, kSfnFcb = 15, kSfnDate = 16;

// Bytes of operands that follow the sub-op byte of a DEBUG, CALL, SRC,
// FLTPNT or M47 instruction, given the address of the sub-op byte.
int debug_subop_operands(const unsigned char* sub);
int fltpnt_subop_operands(const unsigned char* sub);
int src_subop_operands(const unsigned char* sub);
int call_subop_operands(const unsigned char* sub);
int m47_subop_operands(const unsigned char* sub);

// Width (2 or 4) of the line operand at pos of an instruction whose operand
// form is read from the code (CHAIN1, SWAP1, RUNL, RESTORE1, LIST, LIST1).
// For LIST and LIST1, pos is the option byte in front of the line operands.
// record is the line's length byte, or nullptr when it is not known; the
// length then cannot decide and the byte two places after pos does.
int line_operand_width(int opcode, const unsigned char* pos, const unsigned char* record);
