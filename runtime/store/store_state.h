// The store layer's job state: one record of the workspace's pool and table
// bases and of every value the store modules keep for the job that other
// modules read, under the system's names (bound below), with one reset.
// Module-private state stays with its module.
#pragma once

#include <cstdint>

#include "qrt/var.h"
// The pool and table records, and the table numbers.
#include "store/workspace.h"

struct StoreState {
  // code_store
  int max_ncode = 0;  // highest fill reached
  // Counts the changes of the stored program: every write to the code store
  // or the line table (and every table laid down in their place) counts one,
  // through note_program_change. What is prepared from the program (the
  // engine's resolved line links) holds while the count stays.
  uint32_t program_changes = 1;
  // line_table
  int nlines = 0;  // highest node in use
  int curnode = 0;
  int last_add = -1;
  int QRTnode = 1;
  int NodeBefore = -1;
  int AppendLines = 0;
  int LastLineSeq = 0;
  int RelLineNo = 0;
  int last_line = 0;
  // numeric_names
  // Variable-initialisation checking (BBINIT "Y"): the INIT table is kept and
  // the generators emit INIT and CHECK.
  int uINIT = 0;
  // numeric_store
  // The engine's accumulator, which uVget and uVput move cells through.
  VAR uA = {0, 0};
  // program_file
  // The descriptor uSVit writes to (the program commands open it).
  int lfd = -1;
  // program_search
  // Whether the next extension check may force the extension on (M47 mode).
  int add_extn = 1;
  // workspace
  WkSpcRec WkSpc = {};
  TabDesc Fixed[kFixedTabs] = {};
  TabDesc TabCtrl[kLevelTabs] = {};
  uint8_t* EndFixedLoc = nullptr;
  unsigned long TotMem = kDefaultPool;
  unsigned long SizeMemMoved = 0;
  uint32_t CodeRe = 0;
  uint32_t LineRe = 0;
  uint32_t LabRe = 0;
  uint32_t NPoolRe = 0;
  uint32_t NVarRe = 0;
  uint32_t InitRe = 0;
  uint32_t SVarRe = 0;
  uint32_t SXRe = 0;
  uint32_t NumRe = 0;
  uint32_t StrRe = 0;
  CCB* uCCB = nullptr;
  int MAX_CHAN = 0;
  uint8_t* menu_desc = nullptr;
  int32_t MAX_HMEM = 0;
  uint8_t* hbuf = nullptr;
  int32_t MAX_HTEXT = 0;
  uint8_t* uCOM_BUF = nullptr;
  int32_t uCOMSIZE = 2048;
  int32_t uMAX_COMSIZE = 2048;
  uint8_t* uICB = nullptr;
  uint8_t* uFrozenICB = nullptr;
  uint8_t* uUsedFrozenICB = nullptr;
  int32_t MAX_FREEZE = 0;
  uint8_t* uWBASE = nullptr;
  int32_t MAX_WSTORE = 0;
  uint8_t* uCSEG = nullptr;
  int32_t MAX_CODE = 0;  // bytes
  uint8_t* uPC = nullptr;  // the engine's program counter, moved with CODE
  uint8_t* uLINET = nullptr;
  int32_t MAX_LINES = 0;  // line nodes
  uint8_t* uLABELS = nullptr;
  int32_t MAX_LABELS = 0;  // bytes
  uint8_t* uNpool = nullptr;
  int32_t MAX_NPOOL = 0;  // bytes
  uint8_t* uNVAR = nullptr;
  int32_t MAX_NVAR = 0;  // numeric names
  int32_t numeric_names_used = 0;  // entries of uNVAR in use
  uint8_t* initialized = nullptr;  // one byte per numeric name
  uint8_t* uSVAR = nullptr;
  int32_t MAX_SVAR = 0;  // string descriptors
  uint8_t* uSSTxtra = nullptr;
  int32_t MAX_SXTRA = 0;  // string-array records
  VAR* uVAR = nullptr;
  int32_t MAX_VAR = 0;  // cells
  uint8_t* uSTR = nullptr;
  int32_t MAX_STR = 0;  // bytes
  // Numeric array area: first array cell and the fill pointer (cells).
  int32_t array_base = 0;
  int32_t number_fill = 0;
  // program_levels
  int swaplev = 0;  // the current program level
  // Per level, the level its END returns to.
  signed char SwapBackTo[20] = {};
};

extern StoreState store_state;

// Every field back to the value a new job starts with.
void store_state_reset();

// The system's names, bound to the fields.
inline int& max_ncode = store_state.max_ncode;
inline void note_program_change() { ++store_state.program_changes; }
inline uint32_t program_change_count() { return store_state.program_changes; }
inline int& nlines = store_state.nlines;
inline int& curnode = store_state.curnode;
inline int& last_add = store_state.last_add;
inline int& QRTnode = store_state.QRTnode;
inline int& NodeBefore = store_state.NodeBefore;
inline int& AppendLines = store_state.AppendLines;
inline int& LastLineSeq = store_state.LastLineSeq;
inline int& RelLineNo = store_state.RelLineNo;
inline int& last_line = store_state.last_line;
inline int& uINIT = store_state.uINIT;
inline VAR& uA = store_state.uA;
inline int& lfd = store_state.lfd;
inline int& add_extn = store_state.add_extn;
inline WkSpcRec& WkSpc = store_state.WkSpc;
inline TabDesc (&Fixed)[kFixedTabs] = store_state.Fixed;
inline TabDesc (&TabCtrl)[kLevelTabs] = store_state.TabCtrl;
inline uint8_t*& EndFixedLoc = store_state.EndFixedLoc;
inline unsigned long& TotMem = store_state.TotMem;
inline unsigned long& SizeMemMoved = store_state.SizeMemMoved;
inline uint32_t& CodeRe = store_state.CodeRe;
inline uint32_t& LineRe = store_state.LineRe;
inline uint32_t& LabRe = store_state.LabRe;
inline uint32_t& NPoolRe = store_state.NPoolRe;
inline uint32_t& NVarRe = store_state.NVarRe;
inline uint32_t& InitRe = store_state.InitRe;
inline uint32_t& SVarRe = store_state.SVarRe;
inline uint32_t& SXRe = store_state.SXRe;
inline uint32_t& NumRe = store_state.NumRe;
inline uint32_t& StrRe = store_state.StrRe;
inline CCB*& uCCB = store_state.uCCB;
inline int& MAX_CHAN = store_state.MAX_CHAN;
inline uint8_t*& menu_desc = store_state.menu_desc;
inline int32_t& MAX_HMEM = store_state.MAX_HMEM;
inline uint8_t*& hbuf = store_state.hbuf;
inline int32_t& MAX_HTEXT = store_state.MAX_HTEXT;
inline uint8_t*& uCOM_BUF = store_state.uCOM_BUF;
inline int32_t& uCOMSIZE = store_state.uCOMSIZE;
inline int32_t& uMAX_COMSIZE = store_state.uMAX_COMSIZE;
inline uint8_t*& uICB = store_state.uICB;
inline uint8_t*& uFrozenICB = store_state.uFrozenICB;
inline uint8_t*& uUsedFrozenICB = store_state.uUsedFrozenICB;
inline int32_t& MAX_FREEZE = store_state.MAX_FREEZE;
inline uint8_t*& uWBASE = store_state.uWBASE;
inline int32_t& MAX_WSTORE = store_state.MAX_WSTORE;
inline uint8_t*& uCSEG = store_state.uCSEG;
inline int32_t& MAX_CODE = store_state.MAX_CODE;
inline uint8_t*& uPC = store_state.uPC;
inline uint8_t*& uLINET = store_state.uLINET;
inline int32_t& MAX_LINES = store_state.MAX_LINES;
inline uint8_t*& uLABELS = store_state.uLABELS;
inline int32_t& MAX_LABELS = store_state.MAX_LABELS;
inline uint8_t*& uNpool = store_state.uNpool;
inline int32_t& MAX_NPOOL = store_state.MAX_NPOOL;
inline uint8_t*& uNVAR = store_state.uNVAR;
inline int32_t& MAX_NVAR = store_state.MAX_NVAR;
inline uint8_t*& initialized = store_state.initialized;
inline uint8_t*& uSVAR = store_state.uSVAR;
inline int32_t& MAX_SVAR = store_state.MAX_SVAR;
inline uint8_t*& uSSTxtra = store_state.uSSTxtra;
inline int32_t& MAX_SXTRA = store_state.MAX_SXTRA;
inline VAR*& uVAR = store_state.uVAR;
inline int32_t& MAX_VAR = store_state.MAX_VAR;
inline uint8_t*& uSTR = store_state.uSTR;
inline int32_t& MAX_STR = store_state.MAX_STR;
inline int32_t& array_base = store_state.array_base;
inline int32_t& number_fill = store_state.number_fill;
inline int& swaplev = store_state.swaplev;
inline signed char (&SwapBackTo)[20] = store_state.SwapBackTo;
