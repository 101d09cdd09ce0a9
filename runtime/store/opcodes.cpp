// The opcode table shared by the generators, the engine, the lister and the
// code dump.
#include "store/opcodes.h"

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
// formatted by the dump). Numbers missing here are not generated.
constexpr Entry kEntries[] = {
    {111, "LOAD", O::LoadK}, {112, "LOADX", O::NV2}, {113, "LNI", O::K1}, {114, "LNI2", O::B2},
    {115, "LNI3", O::B3}, {116, "LNIV", O::Counted}, {117, "STORE", O::NV1},
    {118, "STOREX", O::NV2}, {119, "ADDV", O::NV1}, {120, "ADDVX", O::NV2},
    {121, "SUBV", O::NV1}, {122, "SUBVX", O::NV2}, {123, "MULV", O::NV1},
    {124, "MULVX", O::NV2}, {125, "DIVV", O::NV1}, {126, "DIVVX", O::NV2},
    {127, "ADDI", O::K1}, {128, "SUBI", O::K1}, {129, "MULI", O::K1}, {130, "DIVI", O::K1},
    {131, "ADD", O::None}, {132, "SUB", O::None}, {133, "MUL", O::None}, {134, "DIV", O::None},
    {135, "PWR", O::None}, {136, "EQ", O::None}, {137, "NE", O::None}, {138, "LS", O::None},
    {139, "GR", O::None}, {140, "LE", O::None}, {141, "GE", O::None}, {142, "EQV", O::NV1},
    {143, "EQVX", O::NV2}, {144, "NEV", O::NV1}, {145, "NEVX", O::NV2}, {146, "EQI", O::K1},
    {147, "NEI", O::K1}, {148, "NEG", O::None}, {149, "NOT", O::None}, {150, "LOGOR", O::None},
    {151, "LOGAND", O::None}, {152, "ABS", O::None}, {153, "AND", O::None},
    {154, "ASC", O::None}, {155, "LEN", O::None}, {156, "MAX", O::None}, {157, "MIN", O::None},
    {158, "MOD", O::None}, {159, "OR", O::None}, {160, "SGN", O::None}, {161, "SHFT", O::None},
    {162, "A1", O::NV1}, {163, "A2", O::NV1}, {164, "A1B", O::NV1}, {165, "A2B", O::NV1},
    {166, "SDIM", O::SV1}, {167, "SDIMX", O::SV2}, {168, "SLET0", O::SV1},
    {169, "SLET0X", O::SV2}, {170, "SLET1", O::SV1}, {171, "SLET1X", O::SV2},
    {172, "SLET2", O::SV1}, {173, "SLET2X", O::SV2}, {174, "CAT0", O::SV1},
    {175, "CAT0X", O::SV2}, {176, "CAT1", O::SV1}, {177, "CAT1X", O::SV2},
    {178, "CAT2", O::SV1}, {179, "CAT2X", O::SV2}, {180, "CATLIT", O::Counted},
    {181, "SFIX", O::None}, {182, "SEQ", O::None}, {183, "SNE", O::None}, {184, "SLS", O::None},
    {185, "SGR", O::None}, {186, "SLE", O::None}, {187, "SGE", O::None},
    {188, "ATOB", O::None}, {189, "PUSHB", O::None}, {190, "POPB", O::None},
    {191, "SATOB", O::None}, {192, "SPUSHB", O::None}, {193, "SPOPB", O::None},
    {194, "NARG2", O::None}, {195, "NARG3", O::None}, {196, "NARG4", O::None},
    {197, "NARG5", O::None}, {198, "SARG2", O::None}, {199, "SARG3", O::None},
    {200, "SARG4", O::None}, {201, "SARG5", O::None}, {202, "ASAVE", O::None},
    {203, "MSAVE", O::None}, {204, "MRESTORE", O::None}, {205, "SIN0", O::SV1},
    {206, "SIN0X", O::SV2}, {207, "SIN1", O::SV1}, {208, "SIN1X", O::SV2},
    {209, "SIN2", O::SV1}, {210, "SIN2X", O::SV2}, {211, "SOUT0", O::SV1},
    {212, "SOUT0X", O::SV2}, {213, "SOUT1", O::SV1}, {214, "SOUT1X", O::SV2},
    {215, "LEND", O::None}, {216, "ELSE", O::None}, {217, "B_IF", O::None},
    {218, "B_ELSE", O::None}, {219, "B_ENDIF", O::None}, {220, "INTTY", O::None},
    {221, "FOR", O::NV1}, {222, "FORX", O::NV2}, {223, "BISTART", O::None},
    {224, "()", O::None}, {225, "NEXT", O::NV1}, {226, "NEXTX", O::NV2}, {227, "IF", O::Off},
    {228, "GOTO", O::L2}, {229, "GOSUB", O::L2}, {230, "RETURN", O::None},
    {231, "ONGOTO", O::OnL2}, {232, "ONGOSUB", O::OnL2}, {233, "PRINT", O::None},
    {234, "PAT1", O::None}, {235, "PAT2", O::None}, {236, "PSEMICO", O::None},
    {237, "PCOMMA", O::None}, {238, "PSTR", O::None}, {239, "PEXP", O::None},
    {240, "PUSE", O::None}, {241, "PEND", O::None}, {242, "PTAB", O::None},
    {243, "PROMPT", O::None}, {244, "SLIT", O::Counted}, {245, "A1DIM", O::NV1},
    {246, "A2DIM", O::NV1}, {247, "SOUT2", O::SV1}, {248, "SOUT2X", O::SV2},
    {249, "OUTTTY", O::None}, {250, "A1X", O::NV2}, {251, "A2X", O::NV2},
    {252, "A1BX", O::NV2}, {253, "A2BX", O::NV2}, {254, "LBEG", O::None},

    {256, "NOP", O::None}, {257, "KADD", O::None}, {258, "KDEL", O::None},
    {259, "KFIND", O::None}, {260, "KNEXT", O::None}, {261, "KADDL", O::None},
    {262, "KDELL", O::None}, {263, "KFINDL", O::None}, {264, "KNEXTL", O::None},
    {265, "GETREC", O::None}, {266, "DELREC", O::None}, {267, "LOCK", O::None},
    {268, "LOCKT", O::None}, {269, "LOCKL", O::None}, {270, "LOCKLT", O::None},
    {271, "UNLOCK", O::None}, {272, "UNLKALL", O::None}, {273, "LREAD", O::None},
    {274, "LWRITE", O::None}, {275, "LOPEN", O::None}, {276, "LOPEN1", O::None},
    {277, "OPEN", O::None}, {278, "CLOSE", O::None}, {279, "RFILE", O::None},
    {280, "WFILE", O::None}, {281, "RVAR4", O::None}, {282, "RVAR2", O::None},
    {283, "RSTR", O::None}, {284, "WVAR4", O::None}, {285, "WVAR2", O::None},
    {286, "WSTR", O::None}, {287, "READ", O::None}, {288, "READS", O::None},
    {289, "RESTORE", O::None}, {290, "INPUT", O::None}, {291, "IVAR", O::None},
    {292, "IVARU", O::None}, {293, "ISTR", O::None}, {294, "ISUSE", O::None},
    {295, "ISUSE1", O::None}, {296, "OPENE", O::None}, {297, "LOPE", O::None},
    {298, "LOP1E", O::None}, {299, "PACK", O::None}, {300, "UNPACK", O::None},
    {301, "PKSTR", O::None}, {302, "PKEXP", O::None}, {303, "UNPKSTR", O::None},
    {304, "UNPKVAR", O::NV1}, {305, "PKAR", O::NV1}, {306, "PKVAR", O::NV1},
    {307, "UNPKAR", O::NV1}, {308, "PKVARX", O::NV2}, {309, "RFORM", O::Counted},
    {310, "RFSLIT", O::L2}, {311, "CHAIN", O::None}, {312, "SWAP", O::None},
    {313, "CHAIN1", O::LineL}, {314, "SWAP1", O::LineL}, {315, "END", O::None},
    {316, "STOP", O::None}, {317, "BYE", O::None}, {318, "STMA", O::K1},
    {319, "STMB", O::K1}, {320, "STMC", O::K1}, {321, "STME", O::K1},
    {322, "QLOAD", O::None}, {323, "QSTORE", O::None}, {324, "QADD", O::None},
    {325, "QSUB", O::None}, {326, "QMUL", O::None}, {327, "QDIV", O::None},
    {328, "ERR", O::None}, {329, "IKEY", O::None}, {330, "ERRINT", O::None},
    {331, "IKEYINT", O::None}, {332, "ONRET", O::None}, {333, "POPERR", O::None},
    {334, "DEF", O::K1W2}, {335, "FN", O::K1}, {336, "FRTN", O::None},
    {337, "LDUM", O::None}, {338, "SVAL", O::None}, {339, "EOF", O::None},
    {340, "GPOS", O::None}, {341, "POS", O::None}, {342, "SQR", O::None},
    {343, "SYS", O::None}, {344, "VAL", O::None}, {345, "POSF", O::None},
    {346, "DELAY", O::None}, {347, "DELETE", O::None}, {348, "RENAME", O::None},
    {349, "AERM", O::None}, {350, "CHR", O::None}, {351, "CRM", O::None},
    {352, "ERM", O::None}, {353, "FILL", O::None}, {354, "FILL2", O::None},
    {355, "TRUN", O::None}, {356, "UCM", O::None}, {357, "BREADS", O::None},
    {358, "BWRITS", O::None}, {359, "BREADSF", O::None}, {360, "BWRITESF", O::None},
    {361, "EXTRACT", O::None}, {362, "SCANU", O::None}, {363, "SCANW", O::None},
    {364, "STRPOS", O::None}, {365, "VALUE", O::None}, {366, "DIR", O::None},
    {367, "RANDOM", O::None}, {368, "RND", O::None}, {369, "ERASE", O::L2L2},
    {370, "TINPUT", O::None}, {371, "TIEND", O::None}, {372, "WINDOW", O::None},
    {373, "WCLEAR", O::None}, {374, "WBOX", O::None}, {375, "WSWAP", O::None},
    {376, "WMOVE", O::None}, {378, "HWINDOW", O::None}, {379, "HELP", O::None},
    {380, "GETENV", O::None}, {381, "PUTENV", O::None}, {382, "EXECUTE", O::None},
    {383, "HOT", O::None}, {384, "NRES2", O::None}, {385, "NRES3", O::None},
    {386, "NRES4", O::None}, {387, "NRES5", O::None}, {388, "LOPRE", O::None},
    {389, "RVAR6", O::None}, {390, "RVAR8", O::None}, {391, "WVAR6", O::None},
    {392, "WVAR8", O::None}, {393, "PKARX", O::NV2}, {394, "TRUN2", O::None},
    {395, "UNPKARX", O::NV2}, {396, "UNPKVARX", O::NV2}, {397, "INT", O::None},
    {398, "CHR2", O::None}, {400, "A1DIMX", O::NV2}, {401, "A2DIMX", O::NV2},
    {402, "DELETE1", O::None}, {403, "RENAME1", O::None}, {404, "DIR1", O::None},
    {405, "DATA", O::Counted}, {406, "DATAM", O::Counted}, {407, "DATAS", O::Counted},
    {408, "RESTORE1", O::LineR}, {409, "ENTER", O::None}, {410, "CLOSE1", O::None},
    {411, "NEW", O::None}, {412, "CON", O::None}, {413, "LIST", O::List},
    {414, "LIST1", O::List}, {415, "LDPRG", O::None}, {416, "REPLACE", O::None},
    {417, "REPLACE1", O::None}, {418, "RUN", O::None}, {419, "RUNL", O::LineL},
    {420, "RUNF", O::None}, {421, "SAVE", O::None}, {422, "DENTER", O::None},
    {423, "DEBUG", O::SubDebug}, {424, "FLTPNT", O::SubFltpnt}, {425, "DATAMAN", O::K1},
    {426, "SRC", O::SubSrc}, {427, "SAVEV", O::None}, {428, "REPLACEV", O::None},
    {429, "REPLACEV1", O::None}, {430, "SWAP2", O::None}, {431, "CHAIN2", O::None},
    {432, "L0S1", O::None}, {433, "QDIV1", O::None}, {434, "CALL", O::SubCall},
    {435, "BREADA", O::NV1}, {436, "BWRITEA", O::NV1}, {437, "BREADAF", O::NV1},
    {438, "BWRITEAF", O::NV1}, {439, "BREADAX", O::NV2}, {440, "BWRITEAX", O::NV2},
    {441, "BREADAXF", O::NV2}, {442, "BWRITEAXF", O::NV2}, {443, "KPREV", O::None},
    {444, "KPREVL", O::None}, {445, "EXECPIPE", O::None}, {446, "ASSAVE", O::None},
    {447, "ASRESTORE", O::None}, {448, "M47", O::SubM47}, {449, "CLBX", O::K1},
    {450, "SELEM", O::None}, {451, "FLUSH", O::None}, {452, "WVARX", O::None},
    {453, "BUILTIN", O::K1}, {454, "INIT", O::NV1}, {455, "INITX", O::NV2},
    {456, "CHECK", O::NV1}, {457, "CHECKX", O::NV2}, {458, "WSFN", O::K1},
    {459, "PSFN", O::K1}, {460, "SFN", O::K1}, {461, "ASUB", O::K1W2},
    {462, "SAVE1", O::None}, {463, "SAVEV1", O::None}, {464, "GOTOQRT", O::N4},
    {465, "GOSUBQRT", O::N4}, {466, "ONGOTOQRT", O::OnT4}, {467, "ONGOSUBQRT", O::OnT4},
    {468, "ERASEQRT", O::T4T4}, {469, "RFSLITQRT", O::N4}, {470, "GOTOQRT2", O::N2},
    {471, "GOSUBQRT2", O::N2}, {472, "CLBXQRT", O::K1}, {473, "~", O::None},
};

struct Table {
  std::array<OpInfo, 512> info{};
  Table() {
    for (auto& e : info) e = OpInfo{nullptr, O::None};
    // LD0..LD99 and L0..L10 carry no operands; their names are formatted.
    for (int i = 0; i <= 110; ++i) info[static_cast<std::size_t>(i)] = OpInfo{"", O::None};
    for (const Entry& e : kEntries) info[static_cast<std::size_t>(e.opcode)] = OpInfo{e.mnemonic, e.operands};
  }
};

const Table& table() {
  static const Table t;
  return t;
}

const char* const kDebugNames[] = {
    nullptr,       "DBG_VAR",   "DBG_HEX",      "DBG_UNI",     "DBG_FILE", "DBG_TRACE",
    "DBG_BREAK",   "DBG_STEP",  "DBG_STACK",    "DBG_SIZE",    "DBG_WHERE", "DBG_PD",
    "DBG_ON",      "DBG_DUMP",  "DBG_IK",       "DBG_ERR",     "DBG_COMMON", "DBG_HELP",
    "DBG_MSG",     "DBG_QID",   "DBG_STATUS32", "DBG_NEWLIST"};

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

const char* const kSfnNames[] = {nullptr,  "P_AERM", "P_ERM",   "P_CHR",  "P_CHR2", "P_CRM",
                                 "P_UCM",  "P_FILL", "P_FILL2", "P_TRUN", "P_TRUN2"};

template <std::size_t N>
const char* name_in(const char* const (&names)[N], int i) {
  return i >= 0 && static_cast<std::size_t>(i) < N ? names[i] : nullptr;
}

}  // namespace

const OpInfo& op_info(int opcode) {
  static const OpInfo none{nullptr, O::None};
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
    default: return 0;
  }
}

int fltpnt_subop_operands(const unsigned char* sub) {
  const int s = *sub;
  if (s == 1 || s == 3) return 1;
  if (s == 2 || s == 4) return 2;
  if (s == subop::FP_REAL) return 2 + sub[2];  // decimals, count, bytes
  if (s == 27) return 2;
  if (s == 28) return 3;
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
    case 16:
    case 29:
    case 35:
    case 36: return 1;
    default: return 0;
  }
}

int line_operand_width(int opcode, const unsigned char* pos, const unsigned char* record) {
  if (opcode == op::RESTORE1) return (pos[0] != 0 || pos[1] != 0) ? 2 : 4;
  const bool list = opcode == op::LIST || opcode == op::LIST1;
  if (record != nullptr && record[0] != 0) {
    const long r = (record + record[0]) - pos + 1;  // up to and including the LEND
    if (r == (list ? 6 : 3)) return 2;
    if (r == (list ? 8 : 5)) return 4;
  }
  const int b = pos[2];
  if (b == op::LEND || b == op::ELSE) return 2;
  if (b == op::ESCAPE && pos[3] == op::SRC - 256 && pos[4] != op::LEND) return 2;
  return 4;
}
