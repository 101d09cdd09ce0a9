// Byte code: instruction numbers, mnemonics and operand layouts.
// Opcodes 0 to 254 are one byte; 256 to 511 are written as 255 followed by
// (opcode - 256). Multi-byte operands are big-endian.
#pragma once
#include <cstdint>

namespace op {
// One-byte opcodes.
constexpr int LD0 = 0;       // LD0..LD99: load numeric variable 0..99
constexpr int L0 = 100;      // L0..L10: load the constant 0..10
constexpr int LOAD = 111, LOADX = 112, LNI = 113, LNI2 = 114, LNI3 = 115, LNIV = 116;
constexpr int STORE = 117, STOREX = 118;
constexpr int ADDV = 119, ADDVX = 120, SUBV = 121, SUBVX = 122, MULV = 123, MULVX = 124,
              DIVV = 125, DIVVX = 126;
constexpr int ADDI = 127, SUBI = 128, MULI = 129, DIVI = 130;
constexpr int ADD = 131, SUB = 132, MUL = 133, DIV = 134, PWR = 135;
constexpr int EQ = 136, NE = 137, LS = 138, GR = 139, LE = 140, GE = 141;
constexpr int EQV = 142, EQVX = 143, NEV = 144, NEVX = 145, EQI = 146, NEI = 147;
constexpr int NEG = 148, NOT = 149, LOGOR = 150, LOGAND = 151;
constexpr int ABS = 152, AND = 153, ASC = 154, LEN = 155, MAX = 156, MIN = 157, MOD = 158,
              OR = 159, SGN = 160, SHFT = 161;
constexpr int A1 = 162, A2 = 163, A1B = 164, A2B = 165, SDIM = 166, SDIMX = 167;
constexpr int SLET0 = 168, SLET0X = 169, SLET1 = 170, SLET1X = 171, SLET2 = 172, SLET2X = 173;
constexpr int CAT0 = 174, CAT0X = 175, CAT1 = 176, CAT1X = 177, CAT2 = 178, CAT2X = 179;
constexpr int CATLIT = 180, SFIX = 181;
constexpr int SEQ = 182, SNE = 183, SLS = 184, SGR = 185, SLE = 186, SGE = 187;
constexpr int ATOB = 188, PUSHB = 189, POPB = 190, SATOB = 191, SPUSHB = 192, SPOPB = 193;
constexpr int NARG2 = 194, SARG2 = 198, ASAVE = 202, MSAVE = 203, MRESTORE = 204;
constexpr int SIN0 = 205, SIN0X = 206, SIN1 = 207, SIN1X = 208, SIN2 = 209, SIN2X = 210;
constexpr int SOUT0 = 211, SOUT0X = 212, SOUT1 = 213, SOUT1X = 214;
constexpr int LEND = 215, ELSE = 216, B_IF = 217, B_ELSE = 218, B_ENDIF = 219, INTTY = 220;
constexpr int FOR = 221, FORX = 222, BISTART = 223, BRACKETS = 224, NEXT = 225, NEXTX = 226;
constexpr int IF = 227, GOTO = 228, GOSUB = 229, RETURN = 230, ONGOTO = 231, ONGOSUB = 232;
constexpr int PRINT = 233, PAT1 = 234, PAT2 = 235, PSEMICO = 236, PCOMMA = 237, PSTR = 238,
              PEXP = 239, PUSE = 240, PEND = 241, PTAB = 242, PROMPT = 243, SLIT = 244;
constexpr int A1DIM = 245, A2DIM = 246, SOUT2 = 247, SOUT2X = 248, OUTTTY = 249;
constexpr int A1X = 250, A2X = 251, A1BX = 252, A2BX = 253, LBEG = 254, ESCAPE = 255;

// Escape opcodes (written 255, opcode - 256).
constexpr int NOP = 256, KADD = 257, KNEXTL = 264, GETREC = 265, DELREC = 266;
constexpr int LOCK = 267, UNLKALL = 272, OPEN = 277, CLOSE = 278, RFILE = 279, WFILE = 280;
constexpr int READ = 287, READS = 288, RESTORE = 289, INPUT = 290;
constexpr int UNPKVAR = 304, PKAR = 305, PKVAR = 306, UNPKAR = 307, PKVARX = 308;
constexpr int RFORM = 309, RFSLIT = 310, CHAIN = 311, SWAP = 312, CHAIN1 = 313, SWAP1 = 314;
constexpr int END = 315, STOP = 316, BYE = 317, STMA = 318, STMB = 319, STMC = 320, STME = 321;
constexpr int ERR = 328, IKEY = 329, ERRINT = 330, IKEYINT = 331, ONRET = 332;
constexpr int DEF = 334, FN = 335, FRTN = 336, LDUM = 337, SVAL = 338;
constexpr int ERASE = 369, DATA = 405, DATAM = 406, DATAS = 407, RESTORE1 = 408;
constexpr int LIST = 413, LIST1 = 414, RUN = 418, RUNL = 419;
constexpr int DEBUG = 423, FLTPNT = 424, DATAMAN = 425, SRC = 426, CALL = 434;
constexpr int BREADA = 435, BWRITEAF = 438, BREADAX = 439, BWRITEAXF = 442;
constexpr int M47 = 448, CLBX = 449, BUILTIN = 453, INIT = 454, INITX = 455, CHECK = 456,
              CHECKX = 457;
constexpr int WSFN = 458, PSFN = 459, SFN = 460, ASUB = 461;
constexpr int GOTOQRT = 464, GOSUBQRT = 465, ONGOTOQRT = 466, ONGOSUBQRT = 467, ERASEQRT = 468,
              RFSLITQRT = 469, GOTOQRT2 = 470, GOSUBQRT2 = 471, CLBXQRT = 472, TILDE = 473;
constexpr int kLast = 473;  // highest generated opcode
}  // namespace op

// Sub-operations that carry further bytes or are named by other modules.
namespace subop {
constexpr int SRC_FLAG_RESET = 0, SRC_LITERAL = 5, SRC_DOLLAR = 6, SRC_DGOP = 47, SRC_REM = 99,
              SRC_QMARK = 100;
constexpr int DBG_HEX = 2, DBG_UNI = 3, DBG_TRACE = 5, DBG_BREAK = 6, DBG_STEP = 7, DBG_MSG = 18;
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
