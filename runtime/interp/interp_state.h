// The interp layer's job state: one record of the engine's registers and
// stacks, the running program's FOR, GOSUB and DATA state, the CALL
// arguments and the package table, under the system's names (bound below),
// with one reset. Module-private state stays with its module.
#pragma once

#include <cstdint>

#include "qrt/var.h"
// The sizes and records the fields hold.
#include "interp/call_dispatch.h"
#include "interp/for_gosub.h"
#include "interp/package_table.h"
#include "interp/registers.h"
#include "interp/user_functions.h"

struct InterpState {
  // arrays
  // When set, the third and the derived fourth bound take part in access.
  int Do3dAccess = 0;
  // The element cursor that PACK and UNPACK walk: variable, element count,
  // next element offset and first cell. uPKsub1 marks a one-subscript item.
  int pack_n = 0;
  int32_t pack_nele = 0;
  int32_t pack_eno = 0;
  uint32_t pack_pos = 0;
  int uPKsub1 = 0;
  // pack
  // BBPACKERR is on.
  int uBBPACKERR = 0;
  // stma
  // The terminal type (BBTTYPE until STMA 2 sets it; stma_tty_set once
  // read), the stored values of STMA 1 and 2 and of selectors 21 to 23,
  // and the output device name (BBOUTDEV, "@LPT" when unset; dev_set once
  // filled).
  int stma_tty_set = 0;
  int32_t tty_type = 0;
  int32_t uIntp_d1 = 0;
  int32_t uIntp_d2 = 0;
  int32_t stma_21 = 0;
  int32_t stma_22 = 0;
  int32_t stma_23 = 0;
  int dev_set = 0;
  char out_dev[21] = {};  // 20 characters and the NUL
  // call_dispatch
  uCallArg args[kMaxCallArgs]{};
  int narg = 0;
  // Status of the running call, and 0 for $CALL, 1 for a procedure statement.
  int32_t error_no = 0;
  int call_mode = 0;
  // The job's trace switches; bit value 128 is the call trace.
  int QRB_TRACE = 0;
  // common_area
  // Set when the start-up priming left COMMON non-empty.
  int LoadFirstTime = 0;
  // data_read
  int32_t cur_dline = 0;
  int32_t cur_ditem = 0;
  // engine
  // Set while an immediate line runs.
  int immediate_flag = 0;
  int32_t uLastLineNo = 0;
  int32_t uLastLineLabel = 0;
  int32_t engine_entry_node = 0;
  int uTRdo = 0;
  // for_gosub
  ForFrame fortab[kForFrames]{};
  ImmediatePiece for_pieces[kForFrames]{};  // the loops of an immediate line
  int cur_for = -1;  // cached frame (-1 none)
  int cur_fop = -1;  // its variable
  uint32_t gostack[kGosubDepth]{};
  ImmediatePiece gosub_pieces[kGosubDepth]{};  // beside each kPieceReturn entry
  int ngosub = 0;
  int uGOTO_from_save = 0;
  int uGOTO_to_save = 0;
  int uGOTO_from_save2 = 0;
  int uGOTO_to_save2 = 0;
  // A hot key's program runs (started from an input statement by SWAP).
  int32_t in_qrbhot = 0;
  // line_manager
  // Set for one line end: the next line is taken without ending the program.
  int no_uend_flag = 0;
  // An immediate FOR whose loop is not entered: its line's pieces are passed
  // over up to the one that begins with NEXT of its variable (line 0: none);
  // with variable -1 (a line given up) every further piece of the line is.
  // An immediate block IF whose part is not to run: they are passed over up
  // to its ELSE or END IF (skip_block 1) or its END IF (2), at the nesting
  // depth skip_depth of the block IFs passed over.
  uint32_t skip_line = 0;
  int32_t skip_variable = -1;
  int32_t skip_block = 0;
  int32_t skip_depth = 0;
  // package_table
  PackageRecord packages[kMaxPackages]{};
  int npak = 0;
  // For each first byte, the lengths of the registered names that begin with
  // it (bit min(length, 63)): most words of a line fail on it alone.
  uint64_t package_routine_lengths[256]{};
  // The same for the names of the Calbrix module's packages (library 449),
  // and for those of them that are found outside the Calbrix mode too.
  uint64_t package_calbrix_lengths[256]{};
  uint64_t package_calbrix_outside_lengths[256]{};
  // The slots in use (a power of two; every slot past them is 0) and the
  // names registered.
  uint32_t package_routine_slots_used = kFirstRoutineNameSlots;
  uint32_t package_routine_names = 0;
  // Every registered routine name, hashed, for the duplicate checks of
  // registration and for the tokeniser's look-up of every word (open
  // addressing): a slot holds the name's routine id (package index x 128 +
  // routine index) plus one, 0 when empty; the name is the package's. The
  // package records, the lengths and the slots in use lie together, so that
  // registration writes few pages.
  uint16_t package_routine_slots[kRoutineNameSlots]{};
  // real_numbers
  // What the last VAL read for a real target: its digits as an integer and the
  // count of decimals, -1 when the text was not a valid number.
  VAR fp_save = {0, 0};
  int32_t fp_ndec = 0;
  // registers
  VAR B = {0, 0};
  VAR ARG[6]{};  // ARG[2] .. ARG[5]
  VAR NRES[6]{};  // NRES[2] .. NRES[5]
  VAR AVAL = {0, 0};
  VAR MVAL = {0, 0};
  VAR Bstack[kBStackDepth]{};
  StrReg strA{};
  StrReg strB{};
  StrReg str2{};
  StrReg str3{};
  StrReg str4{};
  StrReg str5{};
  StrReg sav_strA{};
  StrReg str_stk[kStrStackDepth]{};
  uint32_t selno[kSelectDepth]{};
  int32_t uAisave = 0;
  int32_t uBisave = 0;
  // What a statement start resets, side by side so that the reset is a few
  // wide stores: the depths of the select list, the string stack and the B
  // stack; the mark of an input item that read nothing (the array element
  // store that follows, ASAVE .. A1B/A2B/ASUB, leaves the element as it
  // was); the string assignment in progress: its target variable (-1 none)
  // and the room left, then the target's form and the string-table offset
  // where the next character goes. A line starts with none.
  alignas(8) uint32_t nselem = 0;
  uint32_t nstr = 0;
  uint32_t bsp = 0;
  int keep_array_store = 0;
  int str_target = -1;
  uint32_t str_target_room = 0;
  uint32_t str_target_form = 0;
  uint32_t str_target_at = 0;
  // How many bytes of its old value the string assignment in progress has
  // overwritten and keeps for its sources; 0 outside an assignment (an
  // abandoned statement and every engine entry clear it).
  uint32_t sass_kept = 0;
  // string_functions
  // Settings read at start-up and re-read after a stored setting.
  int rIRWriteOverflowCheck = 1;  // BBWRITECHK: CHR$ checks its value (default on)
  int uBBRDOS = 0;  // BBRDOS: carriage return ends a line
  // sys_values
  // The value a call package gave SYS(31) for its own error 83.
  int32_t usr_sys31_value = 0;
  // trace_hooks
  // Trace level set by the debugger: above 1 each statement's line number is
  // shown, above 2 its text too, above 3 immediate output goes to the debugger.
  int32_t trace_level = 0;
  // Single steps left (STEP n), a one-off break line, the node of the last
  // break (the same node does not stop twice in a row).
  uint16_t do_step = 0;
  int32_t break_point = 0;
  int32_t last_lnode = 0;
  // 1 while any watch slot is in use: the engine tests stores only then.
  int watch_on = 0;
  // debugger_keys
  // The function-key screen shown at the prompt (1 main, 2 find, 3 view,
  // 4 break, 5 watch), the text of the last FIND and the line it found
  // (-1 none), and the first and last line node of the current view.
  int dbg_level = 1;
  char fword[257] = {};
  int32_t flno = -1;
  int32_t v_start = -1;
  int32_t v_end = -1;
  // debugger_window
  // The debugger window was asked for, and it is shown.
  int dbg_window_wanted = 0;
  int dbg_window_shown = 0;
  // user_functions
  // Line node of each function's DEF line; 0 not defined (-1 and a node
  // without code count as undefined too).
  int32_t user_fn[kUserFunctions]{};
  // Number of active calls.
  int32_t nfn = 0;
  // cram
  // The level's four punctuation characters of the CRAM alphabet (codes 0-3).
  char crm_c[4] = {' ', ',', '-', '.'};
  // print_statement
  // Line width (BBLINE), comma-zone width (BBTABWIDTH, 0: commas add no
  // blanks), the terminal's page width and the no-wrap switch (on: long
  // items are not moved to a new line).
  int pln_maxlen = 132;
  int tab_width = 0;
  int page_width = 132;
  int stma6_3 = 1;
  // Switches: BBFLUSH, BBPRINTCR, BBPRINTTRUNC; set once read.
  int uDOflush = 0;
  int uPRTcr = 0;
  int uBBPRINTTRUNC = 0;
  int print_settings_read = 0;
  // Per statement: an @(x,y) was printed, a NUL was printed, a line end
  // on a file channel ended the record (the rest prints nothing).
  int cur_addr = 0;
  int null_ch = 0;
  int stop_pstr = 0;
  // builtin_program
  // An EVAL's line runs: a run-time error ends it and becomes its status.
  int uEVALmode = 0;
  // CALBRIX: the Calbrix mode saved by CALBRIX 0 (-1 nothing saved).
  int clbx_saved = -1;
  // The BBKCHAN mode saved with it (-1 nothing saved).
  int kchan_saved = -1;
  // HANGUP: the target kept for actions 5 to 7 and the line node of 6 and 7.
  char hangup_target[100] = {};
  int32_t hangup_node = 0;
  // builtin_screen
  // HELP_SET: the context words of later help requests.
  char help_major[80] = {};
  char help_minor[80] = {};
  // SSTORE: the graphical client's screen saves, numbered from 0.
  int gui_save_count = 0;
};

extern InterpState interp_state;

// Every field back to the value a new job starts with.
void interp_state_reset();

// The system's names, bound to the fields.
inline int& Do3dAccess = interp_state.Do3dAccess;
inline int& pack_n = interp_state.pack_n;
inline int32_t& pack_nele = interp_state.pack_nele;
inline int32_t& pack_eno = interp_state.pack_eno;
inline uint32_t& pack_pos = interp_state.pack_pos;
inline int& uPKsub1 = interp_state.uPKsub1;
inline int& uBBPACKERR = interp_state.uBBPACKERR;
inline int& stma_tty_set = interp_state.stma_tty_set;
inline int32_t& tty_type = interp_state.tty_type;
inline int32_t& uIntp_d1 = interp_state.uIntp_d1;
inline int32_t& uIntp_d2 = interp_state.uIntp_d2;
inline int32_t& stma_21 = interp_state.stma_21;
inline int32_t& stma_22 = interp_state.stma_22;
inline int32_t& stma_23 = interp_state.stma_23;
inline int& dev_set = interp_state.dev_set;
inline char (&out_dev)[21] = interp_state.out_dev;
inline uCallArg (&args)[kMaxCallArgs] = interp_state.args;
inline int& narg = interp_state.narg;
inline int32_t& error_no = interp_state.error_no;
inline int& call_mode = interp_state.call_mode;
inline int& QRB_TRACE = interp_state.QRB_TRACE;
inline int& LoadFirstTime = interp_state.LoadFirstTime;
inline int32_t& cur_dline = interp_state.cur_dline;
inline int32_t& cur_ditem = interp_state.cur_ditem;
inline int& immediate_flag = interp_state.immediate_flag;
inline int32_t& uLastLineNo = interp_state.uLastLineNo;
inline int32_t& uLastLineLabel = interp_state.uLastLineLabel;
inline int32_t& engine_entry_node = interp_state.engine_entry_node;
inline int& uTRdo = interp_state.uTRdo;
inline ForFrame (&fortab)[kForFrames] = interp_state.fortab;
inline ImmediatePiece (&for_pieces)[kForFrames] = interp_state.for_pieces;
inline int& cur_for = interp_state.cur_for;
inline int& cur_fop = interp_state.cur_fop;
inline uint32_t (&gostack)[kGosubDepth] = interp_state.gostack;
inline ImmediatePiece (&gosub_pieces)[kGosubDepth] = interp_state.gosub_pieces;
inline int& ngosub = interp_state.ngosub;
inline int& uGOTO_from_save = interp_state.uGOTO_from_save;
inline int& uGOTO_to_save = interp_state.uGOTO_to_save;
inline int& uGOTO_from_save2 = interp_state.uGOTO_from_save2;
inline int& uGOTO_to_save2 = interp_state.uGOTO_to_save2;
inline int32_t& in_qrbhot = interp_state.in_qrbhot;
inline int& no_uend_flag = interp_state.no_uend_flag;
inline uint32_t& skip_line = interp_state.skip_line;
inline int32_t& skip_variable = interp_state.skip_variable;
inline int32_t& skip_block = interp_state.skip_block;
inline int32_t& skip_depth = interp_state.skip_depth;
inline PackageRecord (&packages)[kMaxPackages] = interp_state.packages;
inline int& npak = interp_state.npak;
inline auto& package_routine_slots = interp_state.package_routine_slots;
inline uint32_t& package_routine_slots_used = interp_state.package_routine_slots_used;
inline uint32_t& package_routine_names = interp_state.package_routine_names;
inline auto& package_routine_lengths = interp_state.package_routine_lengths;
inline auto& package_calbrix_lengths = interp_state.package_calbrix_lengths;
inline auto& package_calbrix_outside_lengths = interp_state.package_calbrix_outside_lengths;
inline VAR& fp_save = interp_state.fp_save;
inline int& uEVALmode = interp_state.uEVALmode;
inline int32_t& fp_ndec = interp_state.fp_ndec;
inline VAR& B = interp_state.B;
inline VAR (&ARG)[6] = interp_state.ARG;
inline VAR (&NRES)[6] = interp_state.NRES;
inline VAR& AVAL = interp_state.AVAL;
inline VAR& MVAL = interp_state.MVAL;
inline int& keep_array_store = interp_state.keep_array_store;
inline VAR (&Bstack)[kBStackDepth] = interp_state.Bstack;
inline uint32_t& bsp = interp_state.bsp;
inline StrReg& strA = interp_state.strA;
inline StrReg& strB = interp_state.strB;
inline StrReg& str2 = interp_state.str2;
inline StrReg& str3 = interp_state.str3;
inline StrReg& str4 = interp_state.str4;
inline StrReg& str5 = interp_state.str5;
inline StrReg& sav_strA = interp_state.sav_strA;
inline StrReg (&str_stk)[kStrStackDepth] = interp_state.str_stk;
inline uint32_t& nstr = interp_state.nstr;
inline uint32_t (&selno)[kSelectDepth] = interp_state.selno;
inline uint32_t& nselem = interp_state.nselem;
inline int32_t& uAisave = interp_state.uAisave;
inline uint32_t& sass_kept = interp_state.sass_kept;
inline int32_t& uBisave = interp_state.uBisave;
inline int& str_target = interp_state.str_target;
inline uint32_t& str_target_form = interp_state.str_target_form;
inline uint32_t& str_target_at = interp_state.str_target_at;
inline uint32_t& str_target_room = interp_state.str_target_room;
inline int& rIRWriteOverflowCheck = interp_state.rIRWriteOverflowCheck;
inline int& uBBRDOS = interp_state.uBBRDOS;
inline int32_t& usr_sys31_value = interp_state.usr_sys31_value;
inline int32_t& trace_level = interp_state.trace_level;
inline uint16_t& do_step = interp_state.do_step;
inline int32_t& break_point = interp_state.break_point;
inline int& uDBGis_watch_on = interp_state.watch_on;
inline int32_t& last_lnode = interp_state.last_lnode;
inline int& dbg_level = interp_state.dbg_level;
inline char (&fword)[257] = interp_state.fword;
inline int32_t& flno = interp_state.flno;
inline int32_t& v_start = interp_state.v_start;
inline int32_t& v_end = interp_state.v_end;
inline int& dbg_window_wanted = interp_state.dbg_window_wanted;
inline int& dbg_window_shown = interp_state.dbg_window_shown;
inline int32_t (&user_fn)[kUserFunctions] = interp_state.user_fn;
inline int32_t& nfn = interp_state.nfn;
inline char (&crm_c)[4] = interp_state.crm_c;
inline int& pln_maxlen = interp_state.pln_maxlen;
inline int& tab_width = interp_state.tab_width;
inline int& page_width = interp_state.page_width;
inline int& stma6_3 = interp_state.stma6_3;
inline int& cur_addr = interp_state.cur_addr;

// The per-statement part of the registers back to empty: element
// selections, string operands, the B stack, the array-store mark, and no
// string assignment in progress (code that appends without starting one
// writes nothing).
inline void registers_reset_statement() {
  nselem = 0;
  nstr = 0;
  bsp = 0;
  keep_array_store = 0;
  str_target = -1;
  str_target_room = 0;
}
