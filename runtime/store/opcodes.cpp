// The opcode table shared by the generators, the engine, the lister and the
// code dump.
#include "store/opcodes.h"

#include "store/opcode_list.h"

#include <array>
#include <cstddef>

namespace {

using O = Operands;

struct Entry {
  int opcode;
  const char* mnemonic;
  Operands operands;
};

// Every instruction with a fixed mnemonic (LD0..LD99 and L0..L10 are
// formatted by the dump).
constexpr Entry kEntries[] = {
#define QRT_OPCODE_ENTRY(name, number, mnemonic, operands) {number, mnemonic, O::operands},
    QRT_OPCODES(QRT_OPCODE_ENTRY)
#undef QRT_OPCODE_ENTRY
};

struct Table {
  // 512 slots cover both encodings: 0 to 255 for the first byte, 256 to 511 for the byte after an
  // escape.
  std::array<OpInfo, 512> info{};
  Table() {
    for (auto& e : info) e = OpInfo{nullptr, O::None};
    // LD0..LD99 and L0..L10 carry no operands; their names are formatted.
    for (int i = 0; i <= 110; ++i) info[static_cast<std::size_t>(i)] = OpInfo{"", O::None};
    // This pass runs last so that a listed instruction replaces the defaults set above; if two
    // entries shared a number, the later one would win.
    for (const Entry& e : kEntries) info[static_cast<std::size_t>(e.opcode)] = OpInfo{e.mnemonic, e.operands};
  }
};

const Table& table() {
  // Built on the first call and constant afterwards, so the references op_info hands out stay
  // valid.
  static const Table t;
  return t;
}

const char* const kDebugNames[] = {
    nullptr,       "DBG_VAR",   "DBG_HEX",      "DBG_UNI",     "DBG_FILE", "DBG_TRACE",
    "DBG_BREAK",   "DBG_STEP",  "DBG_STACK",    "DBG_SIZE",    "DBG_WHERE", "DBG_PD",
    "DBG_ON",      "DBG_DUMP",  "DBG_IK",       "DBG_ERR",     "DBG_COMMON", "DBG_HELP",
    "DBG_MSG",     "DBG_QID",   "DBG_STATUS32", "DBG_NEWLIST"};

// The position is the sub-operation number, so the order must not change. A repeated name marks
// two operand widths: FLOAD at 1 takes one byte, FLOAD at 2 takes two (see fltpnt_subop_operands).
const char* const kFltpntNames[] = {
    nullptr, "FLOAD", "FLOAD", "FSTORE", "FSTORE", "FADD", "FSUB", "FMUL", "FDIV", "FPWR",
    "FEQ",   "FNE",   "FLS",   "FGR",    "FLE",    "FGE",  "FNEG", "FNOT", "F&&",  "F||",
    "FIX",   "REAL",  "FATOB", "FPUSH",  "FPOP",   "AFLT", "BFLT", "FDEC", "FDEC", "FADDV",
    "FADDV", "FSUBV", "FSUBV", "FMULV",  "FMULV",  "FDIVV", "FDIVV", "FEQV", "FEQV", "FNEV",
    "FNEV",  "FADDI", "FSUBI", "FMULI",  "FDIVI",  "FEQI", "FNEI", "FABS", "FMIN", "FMAX",
    "FMOD",  "FSQR",  "FINT",  "FPEXP",  "FPVAL"};

const char* const kCallNames[] = {nullptr,  "C_INIT", "C_NV",   "C_A1",    "C_A2",   "C_NE",
                                  "C_SLIT", "C_SV",   "C_DO",   "C_PROC",  "C_SVAR", "C_LABEL"};

const char* const kM47Names[] = {
    nullptr,         "M47_AOSCHAN",  "M47_ASX",     "M47_M47ERR",  "M47_BYTEADDR",
    "M47_CHN",       nullptr,        "M47_CREATE",  "M47_DATE",    "M47_DEQUEUE",
    "M47_DISPLAY",   "M47_DO_WHILE", "M47_WHILE",   "M47_END_DO",  "M47_ENQUEUE",
    "M47_FORMAT",    "M47_GETVAL",   "M47_IREPLACE", "M47_ISAVE",  "M47_KPREV",
    "M47_LUL",       "M47_MDE",      "M47_NEW",     "M47_PARSE",   "M47_PRIV",
    "M47_SINIT",     "M47_SLOAD",    "M47_SPAINT",  "M47_SSTORE",  "M47_SETVAL",
    "M47_SEX",       "M47_SORT",     "M47_STATUS",  "M47_SYS",     "M47_SYSCALL",
    "M47_TURNON",    "M47_TURNOFF",  "M47_UNWIRE",  "M47_VDATE",   "M47_WINDOW",
    "M47_WIRE",      "M47_WIREPROD", "M47_WORDADDR", "M47_XOR",    "M47_FMTEND",
    "M47_IREPLACE1", "M47_ISAVE1",   "M47_DO_UNTIL", "M47_UNTIL"};

// Positions 11 to 16 must stay in step with kSfnIchr to kSfnDate in the header.
const char* const kSfnNames[] = {nullptr,  "P_AERM", "P_ERM",   "P_CHR",  "P_CHR2", "P_CRM",
                                 "P_UCM",  "P_FILL", "P_FILL2", "P_TRUN", "P_TRUN2", "P_ICHR",
                                 "P_ICHR2", "P_TERM", "P_TERM2", "P_FCB",  "P_DATE"};

// N is deduced from the array, so the bound follows the table when names are added. A negative or
// too large index gives nullptr, the same answer as a gap such as number 6 of kM47Names.
template <std::size_t N>
const char* name_in(const char* const (&names)[N], int i) {
  return i >= 0 && static_cast<std::size_t>(i) < N ? names[i] : nullptr;
}

}  // namespace

const OpInfo& op_info(int opcode) {
  static const OpInfo none{nullptr, O::None};
  // Numbers outside the table share one entry without a mnemonic, so callers get a valid reference
  // for whatever number they pass.
  if (opcode < 0 || opcode > 511) return none;
  return table().info[static_cast<std::size_t>(opcode)];
}

const char* debug_subop_name(int sub) { return name_in(kDebugNames, sub); }
const char* fltpnt_subop_name(int sub) { return name_in(kFltpntNames, sub); }
const char* call_subop_name(int sub) { return name_in(kCallNames, sub); }
const char* m47_subop_name(int sub) { return name_in(kM47Names, sub); }
const char* sfn_selector_name(int sel) { return name_in(kSfnNames, sel); }

const char* src_subop_name(int sub) {
  switch (sub) {
    case 0: return "SRC_FLAG_RESET";
    case 1: return "SRC_FLAG1";
    case 2: return "SRC_FLAG2";
    case 3: return "SRC_FLAG3";
    case 4: return "SRC_FLAG4";
    case 5: return "SRC_LITERAL";
    case 6: return "SRC_DOLLAR";
    case 47: return "SRC_DGOP";
    case 99: return "SRC_REM";
    case 100: return "SRC_QMARK";
    default: return nullptr;
  }
}

const char* clbx_subop_name(int sub) {
  switch (sub) {
    case 59: return "CLBX_AT_INPUT";
    case 79: return "CLBX_FCB";
    case 80: return "CLBX_IASC";
    case 81: return "CLBX_ICHR";
    case 82: return "CLBX_ICHR2";
    case 83: return "CLBX_TERM";
    case 84: return "CLBX_TERM2";
    case 85: return "CLBX_XOR";
    default: return nullptr;
  }
}

int debug_subop_operands(const unsigned char* sub) {
  switch (*sub) {
    case subop::DBG_HEX:
    case subop::DBG_TRACE:
    case subop::DBG_STEP:
    case subop::DBG_MSG: return 1;
    case subop::DBG_UNI: return 8;
    case subop::DBG_BREAK: return 4;
    // An unknown sub-operation also answers 0, so 0 does not prove that the number is known.
    default: return 0;
  }
}

int fltpnt_subop_operands(const unsigned char* sub) {
  const int s = *sub;
  if (s == 1 || s == 3) return 1;
  if (s == 2 || s == 4) return 2;
  // The count sits at sub[2]; with a count of 8 the operands take 10 bytes, the decimals and count
  // bytes included.
  if (s == subop::FP_REAL) return 2 + sub[2];  // decimals, count, bytes
  if (s == 27) return 2;
  if (s == 28) return 3;
  // These come in pairs, odd with a one-byte operand and even with a two-byte one: FADDV is 29 and
  // 30.
  if (s >= 29 && s <= 40) return (s % 2) ? 1 : 2;
  if ((s >= 41 && s <= 46) || s == 53) return 1;
  return 0;
}

int src_subop_operands(const unsigned char* sub) {
  switch (*sub) {
    case subop::SRC_LITERAL:
    case subop::SRC_DOLLAR:
    case subop::SRC_DGOP:
    case subop::SRC_REM:
    // The extra 1 is the count byte itself: a count of 5 gives 6.
    case subop::SRC_QMARK: return 1 + sub[1];
    default: return 0;
  }
}

int call_subop_operands(const unsigned char* sub) {
  switch (*sub) {
    case subop::C_NV:
    case subop::C_A1:
    case subop::C_A2:
    case subop::C_SVAR: return 2;
    default: return 0;
  }
}

int m47_subop_operands(const unsigned char* sub) {
  switch (*sub) {
    // GETVAL, SETVAL, TURNON and TURNOFF by their positions in kM47Names.
    case 16:
    case 29:
    case 35:
    case 36: return 1;
    default: return 0;
  }
}

int line_operand_width(int opcode, const unsigned char* pos, const unsigned char* record) {
  // Two leading zero bytes mark the wide form: 00 0A is a two-byte operand, while 00 00 00 0A
  // takes four.
  if (opcode == op::RESTORE1) return (pos[0] != 0 || pos[1] != 0) ? 2 : 4;
  const bool list = opcode == op::LIST || opcode == op::LIST1;
  // A length byte of 0 marks a long record, which says nothing about where the line ends, so the
  // bytes after pos must decide.
  if (record != nullptr && record[0] != 0) {
    const long r = (record + record[0]) - pos + 1;  // up to and including the LEND
    // This matches only when the instruction is the last on its line: two operand bytes and the
    // LEND make 3, and for LIST an option byte, two 2-byte operands and the LEND make 6.
    if (r == (list ? 6 : 3)) return 2;
    if (r == (list ? 8 : 5)) return 4;
  }
  // If the operand has two bytes, pos[2] is already what follows it, and a LEND or ELSE there ends
  // the statement.
  const int b = pos[2];
  if (b == op::LEND || b == op::ELSE) return 2;
  // An escaped SRC may also follow a two-byte operand. When a LEND comes right after those two
  // bytes, they are read instead as the low half of a four-byte operand that closes the line.
  if (b == op::ESCAPE && pos[3] == op::esc(op::SRC) && pos[4] != op::LEND) return 2;
  return 4;
}
