// The execution engine's loop, its escape table and its end-of-line steps.
#include "interp/engine.h"

#include "base/arith64.h"
#include "base/base_hooks.h"
#include "base/console.h"
#include "base/errors.h"
#include "base/job_state.h"
#include "base/messages.h"
#include "base/run_mode.h"
#include "base/signals.h"
#include "base/terminal.h"
#include "compiler/code_buffer.h"
#include "compiler/list_command.h"
#include "files/job_table.h"
#include "interp/arrays.h"
#include "interp/break_points.h"
#include "interp/data_read.h"
#include "interp/debugger_reports.h"
#include "interp/debugger_window.h"
#include "interp/for_gosub.h"
#include "interp/host_command_escapes.h"
#include "interp/interp_hooks.h"
#include "interp/file_name_statements.h"
#include "interp/file_statements.h"
#include "interp/input_statements.h"
#include "interp/job_messages.h"
#include "interp/line_links.h"
#include "interp/line_manager.h"
#include "interp/print_at_codes.h"
#include "interp/print_statement.h"
#include "interp/keyed_escapes.h"
#include "interp/lock_escapes.h"
#include "interp/logical_escapes.h"
#include "interp/pack.h"
#include "interp/stma.h"
#include "interp/stmc.h"
#include "interp/string_search.h"
#include "interp/print_using.h"
#include "interp/quick_string_operands.h"
#include "interp/program_linkage.h"
#include "interp/registers.h"
#include "interp/shared_libraries.h"
#include "interp/stme_group.h"
#include "interp/trace_hooks.h"
#include "interp/user_functions.h"
#include "qrt/byte_order.h"
#include "qrt/config_access.h"
#include "store/code_store.h"
#include "store/line_table.h"
#include "store/numeric_names.h"
#include "store/numeric_store.h"
#include "store/opcodes.h"
#include "store/string_store.h"
#include "store/workspace.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

EscRoutine uESCOP[kEscapes];

namespace {
bool verify_strings = false;

// A run starts: the remote IDE is told, and shows the prompt again after it.
void tell_ide_run_started() {
  if (const auto told = base_hooks().ide_prompt_wanted) told();
  if (const auto told = base_hooks().ide_run_started) told();
}  // BBVERIFY bit 0: check the string store at every line end

// Thrown inside the loop to leave uENGINE with a result word.
struct EngineReturn {
  int word;
};

inline int get1() { return *uPC++; }
inline int get2() {
  int n = (uPC[0] << 8) | uPC[1];
  uPC += 2;
  return n;
}

inline void overflow() { uRTERR(kErrOverflow); }

inline void set_bool(bool b) { uA = VAR{b ? 1u : 0u, 0}; }

inline int64_t sval(const VAR& v) { return var_get(v); }

inline VAR wrap(uint64_t v) { return VAR{static_cast<uint32_t>(v), static_cast<int32_t>(static_cast<uint32_t>(v >> 32))}; }
inline uint64_t ubits(const VAR& v) { return static_cast<uint64_t>(var_get(v)); }

// A prepared line's sum (PreparedSum) of the value loaded first, wrapping as
// the code's additions wrap: false where the remainder is not the plain one
// (the line's own code then runs). remainder is the remainder the code's MOD
// leaves in A before the cells after it are added (0 without a MOD).
[[gnu::always_inline]] inline bool prepared_sum_value(const PreparedSum& sum, uint64_t first, uint64_t& value,
                                                      uint64_t& remainder) {
  uint64_t u = first + static_cast<uint64_t>(sum.constant);
  if (sum.adds) u += ubits(*sum.added[0]) + ubits(*sum.added[1]) + ubits(*sum.added[2]);
  if (sum.takes) u -= ubits(*sum.taken[0]) + ubits(*sum.taken[1]);
  remainder = 0;
  if (sum.mod != 0) {
    if (u > INT32_MAX) return false;
    remainder = static_cast<uint32_t>(u) % static_cast<uint32_t>(sum.mod);
    u = remainder + ubits(*sum.after) + static_cast<uint64_t>(sum.after_constant);
  }
  value = u;
  return true;
}
inline void mul_checked(const VAR& x) {
  // With no result check the product is the 64-bit wrap of the two
  // values, whatever their size.
  if (uRCMASK == 0) {
    uA = wrap(ubits(uA) * ubits(x));
    return;
  }
  // Two factors below 65536: the product fits 32 bits (the 4-byte check
  // only looks at its sign bit).
  if (uA.hi == 0 && x.hi == 0 && uA.lo < 65536 && x.lo < 65536) {
    const uint32_t p = uA.lo * x.lo;
    if ((p & 0x80000000u) && uRCMASK == kMask4) overflow();
    uA = VAR{p, 0};
    return;
  }
  VAR a = uA, b = x, r;
  u64mul(&a, &b, &r, uRCMASK);
  uA = r;
}
void div_checked(const VAR& x) {
  const int64_t av = var_get(uA), bv = var_get(x);
  if (bv != 0 && av >= INT32_MIN && av <= INT32_MAX) {
    // A 32-bit dividend: the quotient fits every precision.
    if (bv >= INT32_MIN && bv <= INT32_MAX && !(av == INT32_MIN && bv == -1))
      uA = var_make(static_cast<int32_t>(av) / static_cast<int32_t>(bv));
    else
      uA = var_make(av / bv);
    return;
  }
  // Only a zero divisor is an error here: u64div's quotient check serves
  // QUAD and the query routines, and a store checks the precision.
  VAR a = uA, b = x, q, r;
  if (u64div(&a, &b, &q, &r) < 0) overflow();
  uA = q;
}

void load_unsigned(int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | get1();
  uA = var_make(static_cast<int64_t>(v));
  if (!u64fits(&uA, uRCMASK)) overflow();
}



// A program line or immediate line ends here (ELSE, DATA, FORM lines).
void end_line_now() {
  if (immediate_flag) throw EngineReturn{0};
  uLend();
}

// Whether a statement start must look at the trace hook, the signals, a
// posted interrupt or the statement trace. Recomputed where the engine is
// entered, so that a flag set while no program ran is seen.
// FOR and FORX: the watch test follows the loop's first test, so that CON
// after a watch stop goes on where the loop went.
void for_statement(int v) {
  uFOR(v);
  if (uDBGis_watch_on) [[unlikely]]
    uDBis_watch(v);
}

bool poll_wanted() {
  return uTRdo || signal_pending() || uGLOB[kGlobIntrPending] != 0 || stmt_trace_level() != 0 ||
         job_message_error_pending() || ide_commands_polled();
}

// The statement-start polls, run while poll_request is set; true when an
// interrupt handler took over the statement. The request is cleared before
// the flags are read, so a signal that arrives meanwhile raises it again;
// a standing condition (trace on) keeps it raised.
bool poll_line_begin() {
  poll_request = 0;
  // Trace and break check with the program counter on the LBEG byte; a
  // break leaves the line from inside the hook.
  if (uTRdo) {
    --uPC;
    uTRACE(1);
    ++uPC;
  }
  // A termination request is also honoured here: a loop of jumps never
  // reaches a line end.
  if (uSig15) uBYE();
  if (uHang) uHANGUP();
  if (signal_pending()) poll_signals();
  // The remote IDE's commands also come while the program runs.
  take_ide_commands_while_running();
  job_message_error_check();
  if (uGLOB[kGlobIntrPending] != 0 && uIchk()) {
    poll_request = 1;
    return true;
  }
  if (curnode > 0 && !immediate_flag && stmt_trace_level()) {
    const int n = uLTlno(curnode);
    uDoSTMTtrace(n, line_physical(curnode), uLTget_phys_lineno(curnode));
  }
  if (poll_wanted()) poll_request = 1;
  return false;
}

// The numbered line and the label the program last ran, as the error path
// and the end of a run leave them.
void note_last_line() {
  if (curnode <= 0 || immediate_flag) return;
  int32_t line_no = 0, label = 0;
  line_number_of(curnode, &line_no, &label);
  if (line_no > 0) uLastLineNo = line_no;
  if (label > 0) uLastLineLabel = label;
}

// The code offset of node when the loop may enter it itself: a stored
// line with code, while no immediate line runs (entering a line from one
// leaves the immediate mode, which the line manager does). -1 otherwise.
[[gnu::always_inline]] inline int direct_entry(int node) {
  // One unsigned comparison each for 1 <= node <= nlines and 0 <= at < MAX_CODE.
  if (immediate_flag || static_cast<uint32_t>(node - 1) >= static_cast<uint32_t>(nlines) || uLINET == nullptr)
    return -1;
  const int at = line_node::code(node);
  return static_cast<uint32_t>(at) < static_cast<uint32_t>(MAX_CODE) ? at : -1;
}

// Whether line ends and jumps may go by the prepared links alone: a stored
// line runs, a line end has nothing to do but the move (no failed buffered
// write, no string-store check), no watch is set, and the links are those of
// the program as it is. Only code outside the loop changes any of these, so
// the loop reads this again after every call out and where it is entered.
// The polls (signals, trace, interrupts) are asked for by poll_request.
inline bool plain_steps() {
  return !immediate_flag && pb_errchan == -1 && !verify_strings && !uDBGis_watch_on && line_links_current();
}

// The line end while plain_steps holds and no poll is asked for: the
// current node's prepared link, when it is a plain move, moves pc to the
// next line's code and gives how it starts. nullptr leaves everything to
// the full line end.
// The caller has tested the node against the links' count.
[[gnu::always_inline]] inline const LineLink* step_to_linked_line(uint8_t*& pc) {
  const LineLink* link = line_links.table + curnode;
  if (link->at < 0) return nullptr;
  ikey_or_err = 0;
  curnode = link->node;
  pc = link->entry;
  return link;
}

// Where a jump may enter node itself (its code behind the length byte, or
// nullptr): its prepared entry while plain_steps holds, else as
// direct_entry finds it.
[[gnu::always_inline]] inline uint8_t* jump_entry(int node, bool plain) {
  if (plain) return line_start(node);
  const int at = direct_entry(node);
  return at >= 0 ? uCSEG + at + 1 : nullptr;
}

// The usual way on to the next line: the list's next node has code, and
// nothing at the line end asks for more than the move. pc moves to that
// line; false leaves everything to line_end.
// The move is the node's prepared link (a stored line entered while no
// immediate line runs).
[[gnu::always_inline]] inline bool enter_linked_line(uint8_t*& pc) {
  if (pb_errchan != -1 || uSig15 || verify_strings || immediate_flag || is_intty) return false;
  const LineLink* link = line_link(curnode);
  if (!link) return false;
  ikey_or_err = 0;
  curnode = link->node;
  pc = link->entry;
  return true;
}

// GOTO to a node, done in the loop with its history of jumps; false leaves
// it to the FOR/GOSUB verbs.
// The jump to node, whose code behind its length byte is at.
[[gnu::always_inline]] inline void jump_in_loop(int node, uint8_t* at, uint8_t*& pc) {
  uGOTO_from_save2 = uGOTO_from_save;
  uGOTO_from_save = curnode;
  curnode = node;
  ikey_or_err = 0;
  uGOTO_to_save2 = uGOTO_to_save;
  uGOTO_to_save = curnode;
  pc = at;
}
[[gnu::always_inline]] inline bool goto_in_loop(int node, uint8_t*& pc, bool plain) {
  uint8_t* const at = jump_entry(node, plain);
  if (!at) return false;
  jump_in_loop(node, at, pc);
  return true;
}

// The return frame uGOSUBstart pushes for a GOSUB of a program line
// outside the ON ERR and ON IKEY handlers.
[[gnu::always_inline]] inline void push_return_frame() {
  gostack[ngosub++] = static_cast<uint32_t>(curnode < 0 ? 0 : curnode);
}

// GOSUB to a node from a program line outside the ON ERR and ON IKEY
// handlers, done in the loop, with the frame the verbs push; false leaves
// it to them (their errors and the special return entries).
[[gnu::always_inline]] inline bool gosub_in_loop(int node, uint8_t*& pc, bool plain) {
  uint8_t* const at = jump_entry(node, plain);
  if (!at || ngosub >= kGosubDepth || ikey_or_err != 0) return false;
  push_return_frame();
  curnode = node;
  pc = at;
  return true;
}

// The RETURN of a frame the loop did not push, to the line behind the
// GOSUB when that is the next node of the list (the prepared link of the
// GOSUB's node), done in the loop; nullptr leaves it to uRETURN. The frame
// may be a package's, which the return hook ends: it hears of it as from
// uRETURN, with the counter and A written back by the caller.
[[gnu::always_inline]] inline const LineLink* return_in_loop(uint8_t*& pc, bool plain) {
  if (ngosub == 0 || immediate_flag) return nullptr;
  const uint32_t from = gostack[ngosub - 1];
  if (from == 0 || from > static_cast<uint32_t>(nlines)) return nullptr;
  const LineLink* link = plain ? current_line_link(static_cast<int>(from)) : line_link(static_cast<int>(from));
  if (!link) return nullptr;
  --ngosub;
  if (interp_hooks().calbrix_return) interp_hooks().calbrix_return(ngosub);
  // As uLTnext counts lines.
  RelLineNo += link->new_line;
  curnode = link->node;
  pc = link->entry;
  return link;
}

// Returns true when the engine returns to its caller (an immediate line).
bool line_end() {
  if (enter_linked_line(uPC)) return false;
  if (pb_errchan != -1) uRTERR(kErrBufferedPrintWrite);
  if (uSig15) uBYE();
  if (is_intty) uINPend();
  if (verify_strings) uTestStrings();
  if (immediate_flag) return true;
  int node = curnode;
  int offset = -1;
  int guard = 0;
  while (node >= 0 && guard++ <= nlines + 1) {
    node = uLTnext_node(node);
    if (node == 0) break;
    offset = uLTgetcode(node);
    if (offset >= 0) break;
  }
  ikey_or_err = 0;
  if (node <= 0 || !line_enter_at(node, offset)) program_end();
  return false;
}

void on_goto(bool go_sub) {
  int n = get1();
  int32_t i = uNarg1();
  bool inside = uA.hi == (i < 0 ? -1 : 0) && i >= 1 && i <= n;
  if (!inside) {
    uPC += 2 * n;
    return;
  }
  int line_no = (uPC[2 * (i - 1)] << 8) | uPC[2 * (i - 1) + 1];
  uPC += 2 * n;
  if (go_sub) uGOSUB(line_no);
  else uGOTO(line_no);
}

// NEXT of a loop that is over, done in the loop where its line end is a
// plain move: the frame is freed with the value it reached, the variable
// keeps its last value, and the program goes on at the line behind the
// NEXT's, as the FOR verbs' line end takes it (counting the line). false
// leaves everything to next() below.
[[gnu::always_inline]] inline bool leave_loop(ForFrame& f, const VAR& reached, uint8_t*& pc) {
  if (pb_errchan != -1 || uSig15 || verify_strings || is_intty) return false;
  const LineLink* link = line_link(curnode);
  if (!link) return false;
  ikey_or_err = 0;
  f.current = reached;
  f.next_node = static_cast<uint32_t>(curnode);
  f.variable = -1;
  cur_for = -1;
  cur_fop = -1;
  RelLineNo += link->new_line;
  no_uend_flag = 0;
  curnode = link->node;
  pc = link->entry;
  return true;
}

// NEXT of a loop, done in the loop: the most recently used frame is the
// variable's and the body's line has code. pc moves to the body, or behind
// the loop when it is over; false leaves everything to next() below.
// cells is the loop's variable limit: a variable beyond it is next()'s error.
// Only while plain_steps holds (the watch test is next()'s).
[[gnu::always_inline]] inline bool step_loop(int v, uint8_t*& pc, uint32_t cells) {
  if (cur_for < 0 || cur_fop != v || static_cast<uint32_t>(v) >= cells) return false;
  ForFrame& f = fortab[cur_for];
  const int body = static_cast<int>(f.body_node);
  uint8_t* const at = f.variable == v ? line_start(body) : nullptr;
  if (!at) return false;
  VAR& cell = uVAR[v];
  const int64_t value = static_cast<int64_t>(static_cast<uint64_t>(var_get(cell)) +
                                             static_cast<uint64_t>(var_get(f.step)));
  const int64_t step = var_get(f.step), limit = var_get(f.limit);
  const VAR nv = var_make(value);
  if (step > 0 ? value > limit : value < limit) return leave_loop(f, nv, pc);
  ikey_or_err = 0;
  f.current = nv;
  f.next_node = static_cast<uint32_t>(curnode < 0 ? 0 : curnode);
  curnode = body;
  cell = nv;
  pc = at;
  return true;
}

// FOR of a stored line whose loop is entered, done in the loop while
// plain_steps holds: the frame is made as uFOR makes it, in the frame
// for_frame_slot gives, its body the line behind the FOR's,
// counted as uLTnext counts it, and the variable set to the start. none_of_v
// says no frame has the variable (the loop was just left here). nullptr
// leaves everything to uFOR: a full table, a zero step, a loop not entered,
// a body that is no plain move.
[[gnu::always_inline]] inline ForFrame* open_loop(int v, int64_t start, uint32_t cells, bool none_of_v) {
  if (static_cast<uint32_t>(v) >= cells || curnode <= 0) return nullptr;
  const int64_t step = var_get(ARG[3]), limit = var_get(ARG[2]);
  if (step == 0 || (step > 0 ? start > limit : start < limit)) return nullptr;
  const LineLink* link = current_line_link(curnode);
  if (!link) return nullptr;
  const int slot = for_frame_slot(fortab, v, none_of_v);
  if (slot < 0) return nullptr;
  ForFrame& f = fortab[slot];
  const VAR first = var_make(start);
  f.variable = v;
  f.start = first;
  f.limit = ARG[2];
  f.step = ARG[3];
  f.current = first;
  f.for_node = static_cast<uint32_t>(curnode);
  f.next_node = 0;
  f.body_node = static_cast<uint32_t>(link->node);
  RelLineNo += link->new_line;
  for_pieces[slot] = ImmediatePiece{0, immediate_next_piece, 0};
  cur_for = slot;
  cur_fop = v;
  uVAR[v] = first;
  return &f;
}

// NEXT: the most recently used frame is stepped here; any other goes
// through the FOR verbs. The body's node is entered straight from its code
// link while the program runs (the FOR verbs handle what is not plain).
// The watch test follows each step, where the loop went.
void next(int v) {
  ikey_or_err = 0;
  if (cur_for < 0 || cur_fop != v || fortab[cur_for].variable != v) {
    uNEXT(v);
    if (uDBGis_watch_on) [[unlikely]]
      uDBis_watch(v);
    return;
  }
  ForFrame& f = fortab[cur_for];
  VAR& cell = num_cell(v);
  const int64_t value = static_cast<int64_t>(static_cast<uint64_t>(var_get(cell)) +
                                             static_cast<uint64_t>(var_get(f.step)));
  const VAR nv = var_make(value);
  f.current = nv;
  f.next_node = static_cast<uint32_t>(curnode < 0 ? 0 : curnode);
  const int body = static_cast<int>(f.body_node);
  const int at = body > 0 && body <= nlines ? line_node::code(body) : -1;
  if (at >= 0 && at < MAX_CODE && !immediate_flag) {
    curnode = body;
    uPC = uCSEG + at + 1;
  } else if (body == 0 || !line_enter(body)) {
    uNEXT(v);
    if (uDBGis_watch_on) [[unlikely]]
      uDBis_watch(v);
    return;
  }
  const int64_t step = var_get(f.step), limit = var_get(f.limit);
  if (step > 0 ? value > limit : value < limit) uFJMP(v);
  else cell = nv;
  if (uDBGis_watch_on) [[unlikely]]
    uDBis_watch(v);
}


void pwr() {
  VAR a = uA, n = B, r;
  u64pwr(&a, &n, &r);
  uA = r;
}

// Escape routines of the engine.
int esc_nop() { return 0; }
int esc_read() {
  uREAD();
  return 0;
}
int esc_reads() {
  uREADS();
  return 0;
}
int esc_restore() {
  uRESTORE();
  return 0;
}
int esc_restore1() {
  uRESTORE1();
  return 0;
}
// A source-text marker does nothing when it runs: its operands are skipped.
int esc_src() {
  uPC += 1 + src_subop_operands(uPC);
  return 0;
}
int esc_data() {
  end_line_now();
  return 0;
}
int esc_gotoqrt() {
  uGOTOqrt();
  return 0;
}
int esc_gosubqrt() {
  uGOSUBqrt();
  return 0;
}
int esc_gotoqrt2() {
  uGOTOqrt2();
  return 0;
}
int esc_gosubqrt2() {
  uGOSUBqrt2();
  return 0;
}
int esc_ongotoqrt() {
  uONGOTOqrt();
  return 0;
}
int esc_ongosubqrt() {
  uONGOSUBqrt();
  return 0;
}
int esc_stop() { uSTOP(); }
int esc_bye() { uBYE(); }
int esc_onerr() {
  uONERR();
  return 0;
}
int esc_onikey() {
  uONIKEY();
  return 0;
}
int esc_errint() {
  uERRINT();
  return 0;
}
int esc_ikeyint() {
  uIKEYINT();
  return 0;
}
int esc_onret() {
  uONRET();
  return 0;
}
int esc_end() { engine_program_end(); }
int esc_run() {
  tell_ide_run_started();
  uDBwindow_off();
  // A run leaves any shared-library nesting behind.
  uSLreset(1);
  engine_program_reset();
  uDBGinit_vars();
  // RUN starts with every numeric value cleared and no array dimensioned.
  uVinit();
  uNSTundim();
  uLstart();
  return 0;
}
std::string name_operand() { return program_name_operand(); }
// The record of the line being run (the immediate line's buffer or the
// stored line); line operands' widths follow from its length.
const uint8_t* running_record() {
  if (immediate_flag) return code;
  const int offset = curnode > 0 ? uLTgetcode(curnode) : -1;
  return offset >= 0 ? uCSEG + offset : nullptr;
}
int esc_runl() {
  const int width = line_operand_width(op::RUNL, uPC, running_record());
  int node;
  if (width == 2) {
    node = uLTfind(uLTintegerQRB(uPC));
  } else {
    node = uLTinteger(uPC);
    if (node < 0) node = uLTfind(-node);
  }
  uPC += width;
  tell_ide_run_started();
  uDBwindow_off();
  engine_program_reset();
  uDBGinit_vars();
  if (node <= 0 || !line_enter(node)) uRTERR(kErrLineExpected);
  return 0;
}

// Format texts of FORM lines, kept in a ring so that a fetched text stays
// put while about 256 further bytes are fetched.
uint8_t slits[256];
uint32_t slit_pos = 0;
int form_text(int node) {
  const int offset = node > 0 && node <= nlines ? uLTgetcode(node) : -1;
  if (offset < 0 || offset + 5 > MAX_CODE) uRTERR(kErrLineExpected);
  const uint8_t* p = uCSEG + offset + 1;  // LBEG
  const int length = uCSEG[offset] == 0 ? kLongRecord : uCSEG[offset];
  if (length < 4 || p[1] != op::ESCAPE || p[2] != op::esc(op::RFORM) || 4 + p[3] > length) uRTERR(kErrLineExpected);
  const uint32_t n = p[3];
  if (slit_pos + n > sizeof slits) slit_pos = 0;
  for (uint32_t i = 0; i < n; ++i) slits[slit_pos + i] = p[4 + i];
  str2.area = StrArea::Fixed;
  str2.fixed = slits + slit_pos;
  str2.data = 0;
  str2.length = n;
  str2.kind = 3;
  slit_pos += n;
  return 0;
}
int esc_rfslit() { return form_text(uLTfind(get2())); }
int esc_rfslitqrt() {
  int32_t node = uLTinteger(uPC);
  uPC += 4;
  return form_text(node);
}

// LIST and ERASE: the line operands' form follows from the line's length.
void skip_list_operands(const uint8_t* record) {
  const int width = line_operand_width(op::LIST, uPC, record);
  uPC += 1 + 2 * width;
}
int esc_list() {
  const uint8_t* record = running_record();
  const uint8_t* pc = uPC;
  skip_list_operands(record);
  uLIST(pc, record);
  return 0;
}
int esc_list1() {
  const uint8_t* record = running_record();
  const uint8_t* pc = uPC;
  skip_list_operands(record);
  const std::string name = name_operand();
  uLIST1(pc, record, name.c_str());
  return 0;
}
int esc_erase() {
  const int a = get2();
  const int b = get2();
  uERASE(a, b, false);
  return 0;
}
int esc_eraseqrt() {
  const int32_t a = uLTinteger(uPC);
  const int32_t b = uLTinteger(uPC + 4);
  uPC += 8;
  uERASEqrt(a, b, false);
  return 0;
}

int esc_nset2() {
  uA = NRES[2];
  return 0;
}
int esc_nset3() {
  uA = NRES[3];
  return 0;
}
int esc_nset4() {
  uA = NRES[4];
  return 0;
}
int esc_nset5() {
  uA = NRES[5];
  return 0;
}
int esc_assave() {
  sav_strA = strA;
  return 0;
}
int esc_asrestore() {
  strA = sav_strA;
  return 0;
}
int init_flag(int v) {
  if (uINIT && initialized && v >= 0 && v < MAX_NVAR) initialized[v] = 1;
  return 0;
}
int check_flag(int v) {
  if (v < 0 || v >= MAX_NVAR) uRTERR(kErrBadOperand);
  if (uINIT && initialized && initialized[v] == 0) uRTERR(kErrNotInitialised);
  return 0;
}
int esc_init() { return init_flag(get1()); }
int esc_initx() { return init_flag(get2()); }
int esc_check() { return check_flag(get1()); }
int esc_checkx() { return check_flag(get2()); }

// Error hooks: the engine's side of error handling.
void hook_position(int32_t* node, int32_t* line_no, int32_t* label) {
  note_last_line();
  if (immediate_flag || curnode <= 0) {
    *node = 0;
    *line_no = 0;
    *label = 0;
    return;
  }
  *node = curnode;
  line_number_of(curnode, line_no, label);
}
void hook_end_statement(int) {
  registers_reset_statement();
  sass_kept = 0;
}
// A handler that is the statement of its ON ERR or ON IKEY line: that
// node's code starts with the arming escape.
bool arming_statement_at(const uint8_t* p) {
  return p[0] == op::LBEG && p[1] == op::ESCAPE && (p[2] == op::esc(op::ERR) || p[2] == op::esc(op::IKEY));
}
// A line operand right behind an arming escape: the handler is that line,
// not the statement.
bool names_a_line(const uint8_t* p) {
  return p[0] == op::GOTO || (p[0] == op::ESCAPE && (p[1] == op::esc(op::GOTOQRT) || p[1] == op::esc(op::GOTOQRT2)));
}
bool hook_goto_line(int32_t line, int skip_operand) {
  if (line <= 0) return false;
  if (!line_enter(line)) return false;
  immediate_flag = 0;
  // Entering such a handler runs the statement behind the arming escape. A
  // handler line that itself arms ON ERR or ON IKEY with a line of its own
  // runs from its start, arming included.
  if (skip_operand && arming_statement_at(uPC) && !names_a_line(uPC + 3)) uPC += 3;
  return true;
}
// The last code byte of the current node's record (its LEND): a long record
// is zero behind it.
uint8_t* node_code_end() {
  const int offset = uLTgetcode(curnode);
  if (offset < 0) return nullptr;
  int len = uCSEG[offset];
  if (len == 0) {
    len = kLongRecord;
    while (len > 1 && uCSEG[offset + len] == 0) --len;
  }
  return uCSEG[offset + len] == op::LEND ? uCSEG + offset + len : nullptr;
}
// The target of ON ERR / ON IKEY: the jump that follows the statement, and
// the handler's end mark behind it, are consumed when the handler is armed.
// Any other statement is the handler itself: its line is the target, and
// arming leaves the statement unrun.
int32_t target_operand();
int32_t hook_line_operand() {
  const uint8_t* at = uPC;
  int32_t node = target_operand();
  if (uPC == at && curnode > 0 && !immediate_flag && arming_statement_at(at - 3)) {
    if (uint8_t* end = node_code_end()) {
      uPC = end;
      return curnode;
    }
  }
  if (uPC[0] == op::ESCAPE && uPC[1] == op::esc(op::ONRET)) uPC += 2;
  return node;
}
int32_t target_operand() {
  if (uPC[0] == op::GOTO) {
    int line_no = (uPC[1] << 8) | uPC[2];
    uPC += 3;
    int node = uLTfind(line_no);
    return node > 0 ? node : 0;
  }
  if (uPC[0] == op::ESCAPE && uPC[1] == op::esc(op::GOTOQRT)) {
    int32_t t = uLTinteger(uPC + 2);
    uPC += 6;
    if (t < 0) t = uLTfind(-t);
    return t > 0 ? t : 0;
  }
  if (uPC[0] == op::ESCAPE && uPC[1] == op::esc(op::GOTOQRT2)) {
    int node = (uPC[2] << 8) | uPC[3];
    uPC += 4;
    return node;
  }
  return 0;
}
void hook_end_program() { engine_program_end(); }
// How messages name a line: its number text and its physical line.
void line_text(int32_t node, char* number_text, int32_t* physical) {
  std::snprintf(number_text, 32, "%s", uNodeLineNoStr(node > 0 ? numbered_node(node) : node, "%05d"));
  *physical = node > 0 && node <= nlines ? uLTget_phys_lineno(node) : 0;
}

bool table_ready = false;
void fill_table() {
  if (table_ready) return;
  table_ready = true;
  for (auto& e : uESCOP)
    if (!e) e = uBAD;
  auto set_default = [](int n, EscRoutine r) {
    if (uESCOP[n] == uBAD) uESCOP[n] = r;
  };
  // 143 (opcode 399) has no entry in the opcode list.
  for (int n : {op::esc(op::NOP), op::esc(op::POPERR), op::esc(op::INT), 143}) set_default(n, esc_nop);
  set_default(op::esc(op::READ), esc_read);
  set_default(op::esc(op::READS), esc_reads);
  set_default(op::esc(op::RESTORE), esc_restore);
  set_default(op::esc(op::DATA), esc_data);
  set_default(op::esc(op::DATAM), esc_data);
  set_default(op::esc(op::DATAS), esc_data);
  set_default(op::esc(op::RESTORE1), esc_restore1);
  set_default(op::esc(op::SRC), esc_src);
  set_default(op::esc(op::RFORM), esc_data);  // a FORM line does nothing when it runs
  set_default(op::esc(op::RFSLIT), esc_rfslit);
  set_default(op::esc(op::RFSLITQRT), esc_rfslitqrt);
  set_default(op::esc(op::END), esc_end);
  set_default(op::esc(op::STOP), esc_stop);
  set_default(op::esc(op::BYE), esc_bye);
  set_default(op::esc(op::ERR), esc_onerr);
  set_default(op::esc(op::IKEY), esc_onikey);
  set_default(op::esc(op::ERRINT), esc_errint);
  set_default(op::esc(op::IKEYINT), esc_ikeyint);
  set_default(op::esc(op::ONRET), esc_onret);
  set_default(op::esc(op::NRES2), esc_nset2);
  set_default(op::esc(op::NRES3), esc_nset3);
  set_default(op::esc(op::NRES4), esc_nset4);
  set_default(op::esc(op::NRES5), esc_nset5);
  set_default(op::esc(op::RUN), esc_run);
  set_default(op::esc(op::RUNL), esc_runl);
  set_default(op::esc(op::LIST), esc_list);
  set_default(op::esc(op::LIST1), esc_list1);
  set_default(op::esc(op::ERASE), esc_erase);
  set_default(op::esc(op::ERASEQRT), esc_eraseqrt);
  set_default(op::esc(op::ASSAVE), esc_assave);
  set_default(op::esc(op::ASRESTORE), esc_asrestore);
  set_default(op::esc(op::INIT), esc_init);
  set_default(op::esc(op::INITX), esc_initx);
  set_default(op::esc(op::CHECK), esc_check);
  set_default(op::esc(op::CHECKX), esc_checkx);
  set_default(op::esc(op::GOTOQRT), esc_gotoqrt);
  set_default(op::esc(op::GOSUBQRT), esc_gosubqrt);
  set_default(op::esc(op::ONGOTOQRT), esc_ongotoqrt);
  set_default(op::esc(op::ONGOSUBQRT), esc_ongosubqrt);
  set_default(op::esc(op::GOTOQRT2), esc_gotoqrt2);
  set_default(op::esc(op::GOSUBQRT2), esc_gosubqrt2);
  install_file_name_escapes();
  arrays_install();
  user_functions_install();
  install_input_escapes();
  install_file_escapes();
  install_host_command_escapes();
  install_lock_escapes();
  install_keyed_escapes();
  install_logical_escapes();
  install_job_message_escapes();
  install_stme_escapes();
  install_record_string_escapes();
  install_string_search_escapes();
  install_stmc_escapes();
  install_stma_escapes();
  // 116 to 123 and 218 to 276 stay bad; 194 is the engine's own SELEM.
}

int run_loop();
}  // namespace

int uBAD() { uRTERR(kErrBadOperand); }

void engine_leave_line() { throw EngineReturn{0}; }

void set_escape(int n, EscRoutine routine) {
  fill_table();
  if (n >= 0 && n < kEscapes && routine) uESCOP[n] = routine;
}

int uESC(int n) {
  fill_table();
  if (n < 0 || n >= kEscapes) return uBAD();
  return uESCOP[n]();
}

void engine_install_hooks() {
  BaseHooks& h = base_hooks();
  h.current_position = hook_position;
  h.end_statement = hook_end_statement;
  h.goto_line = hook_goto_line;
  h.line_operand = hook_line_operand;
  h.end_program = hook_end_program;
  h.reset_input = reset_input_on_error;
  h.def_fn_position = user_function_position;
  h.line_text = line_text;
}

std::string program_name_operand() {
  return std::string(reinterpret_cast<const char*>(str_data(strA)), strA.length);
}

void program_run_start() {
  engine_program_reset();
  uDBGinit_vars();
  tell_ide_run_started();
  uLstart();
}

void engine_program_reset() {
  uUFNclear();
  uFinit();
  uGinit();
  uRESTORE();
  ikey_or_err = 0;
  on_err = 0;
  on_ikey = 0;
  registers_reset_statement();
}

void engine_program_end() {
  note_last_line();
  uDBGlast_curnode(engine_entry_node);
  // A shared-library routine that ends takes its calls with it.
  if (uSLactive()) uEndShProcs();
  // A SWAP level ends by going back to the level that made it.
  end_swap_level();
  curnode = -1;
  immediate_flag = 0;
  uCONflush();
  throw LoopJump{kLoopPrompt, 0};
}

namespace {
constexpr int kPassOver = -1;

// Where an immediate piece starts while a skip of its line is pending: at
// its LBEG (offset 0), behind the LBEG and ELSE that end a block IF's skip
// (offset 2), or kPassOver. After a FOR whose loop is not entered every
// piece up to and with the one that begins with NEXT of the loop's
// variable is passed over; after a block IF's part that is not to run,
// every piece up to its ELSE or END IF. Only the same line's pieces are.
int piece_start(const uint8_t* piece, int length) {
  if (skip_line != immediate_line) {
    skip_line = 0;
    return 0;
  }
  const uint8_t* p = piece + 1;
  const int op1 = length > 1 ? p[1] : -1, op2 = length > 2 ? p[2] : -1;
  if (skip_block != 0) {
    switch (block_skip_step(op1, op2, skip_block == 1, skip_depth)) {
      case BlockSkipStep::kPass: return kPassOver;
      case BlockSkipStep::kStopBehind: skip_line = 0; return 0;
      case BlockSkipStep::kRunRest: skip_line = 0; return 2;
    }
  }
  if (p[0] == op::LBEG && ((op1 == op::NEXT && op2 == skip_variable) ||
                           (op1 == op::NEXTX && length > 3 && ((p[2] << 8) | p[3]) == skip_variable)))
    skip_line = 0;
  return kPassOver;
}
}  // namespace

int engine_run(uint8_t* code, int length) {
  const int start = skip_line != 0 ? piece_start(code, length) : 0;
  if (start == kPassOver) return 0;
  code[0] = static_cast<uint8_t>(length > 255 ? 0 : length);
  uPC = code + 1 + start;
  if (start != 0) registers_reset_statement();
  uUNIsetmode(1);
  immediate_flag = 1;
  const int word = uRISC();
  immediate_flag = 0;
  return word;
}

void uDOline() { engine_run(code, codep); }

int uRISC() {
  if (const auto told = base_hooks().ide_run_state) told(2, -1, -1);
  // A terminal INPUT of an earlier run is no longer pending.
  is_intty = 0;
  fill_table();
  uSETprecision();
  sass_kept = 0;  // no string assignment is half done
  const char* verify = uGETenv("BBVERIFY");
  verify_strings = verify && (std::atoi(verify) & 1) != 0;
  return uENGINE();
}

int uENGINE() {
  nselem = 0;
  engine_entry_node = curnode;
  if (uTRdo) uTRACE(0);
  if (poll_wanted()) poll_request = 1;
  for (;;) {
    try {
      return run_loop();
    } catch (const EngineReturn& r) {
      return r.word;
    } catch (const LoopJump& j) {
      // An ON ERR handler (or a package's trap line) took the error: the
      // error path has positioned the program; run on from there.
      if (j.code != kLoopResumeHandler && j.code != kLoopResumeTarget) {
        // The error of an immediate line leaves its function calls to be
        // unwound here (a program's error path unwinds them itself).
        if (nfn > 0) uUFNreset();
        throw;
      }
    }
  }
}

namespace {
// Runs the instruction at uPC, one of those the dispatch loop below does
// not run itself (FAST_OPCODES, the variable loads and small constants).
[[gnu::always_inline]] inline void run_one() {
  {
    const int opcode = *uPC++;
    switch (opcode) {
      case op::LNI3: load_unsigned(3); break;
      case op::LNIV: {
        int n = get1();
        if (n > 8) uRTERR(kErrBadOperand);
        load_unsigned(n);
        break;
      }
      case op::PWR: pwr(); break;
      case op::NEG: u64neg(&uA, uRCMASK); break;
      case op::LOGOR: set_bool(sval(uA) != 0 || sval(B) != 0); break;
      case op::LOGAND: set_bool(sval(uA) != 0 && sval(B) != 0); break;
      case op::ABS:
        if (uA.hi < 0) u64neg(&uA, 0);
        break;
      case op::AND: u64and(&uA, &B); break;
      case op::OR: u64or(&uA, &B); break;
      case op::ASC: str_asc(); break;
      case op::MAX:
        if (sval(uA) < sval(B)) uA = B;
        break;
      case op::MIN:
        if (sval(uA) > sval(B)) uA = B;
        break;
      case op::SGN: uA = var_make(u64sgn(&uA)); break;
      case op::SHFT: u64shft(&uA, uBval()); break;
      case op::SDIM: str_dim(get1()); break;
      case op::SDIMX: str_dim(get2()); break;
      case op::SLET0: str_let(get1(), 0); break;
      case op::SLET0X: str_let(get2(), 0); break;
      case op::SLET1: str_let(get1(), 1); break;
      case op::SLET1X: str_let(get2(), 1); break;
      case op::SLET2: str_let(get1(), 2); break;
      case op::SLET2X: str_let(get2(), 2); break;
      case op::CAT0: str_cat(get1(), 0); break;
      case op::CAT0X: str_cat(get2(), 0); break;
      case op::CAT1: str_cat(get1(), 1); break;
      case op::CAT1X: str_cat(get2(), 1); break;
      case op::CAT2: str_cat(get1(), 2); break;
      case op::CAT2X: str_cat(get2(), 2); break;
      case op::CATLIT: {
        int n = get1();
        const uint8_t* p = uPC;
        uPC += n;
        str_cat_bytes(p, static_cast<uint32_t>(n));
        break;
      }
      case op::SFIX: str_fix(); break;
      case op::SEQ: set_bool(str_compare() == 0); break;
      case op::SNE: set_bool(str_compare() != 0); break;
      case op::SLS: set_bool(str_compare() < 0); break;
      case op::SGR: set_bool(str_compare() > 0); break;
      case op::SLE: set_bool(str_compare() <= 0); break;
      case op::SGE: set_bool(str_compare() >= 0); break;
      case op::PUSHB: push_b(); break;
      case op::POPB: pop_b(); break;
      case op::SATOB: strB = strA; break;
      case op::SPUSHB: push_str_b(); break;
      case op::SPOPB: pop_str_b(); break;
      case 194: case 195: case 196: case 197: ARG[opcode - 192] = uA; break;
      case 198: {
        str2 = strA;
        break;
      }
      case 199: str3 = strA; break;
      case 200: str4 = strA; break;
      case 201: str5 = strA; break;
      case op::MSAVE: MVAL = uA; break;
      case op::MRESTORE: uA = MVAL; break;
      case op::SIN0: str_in0(get1()); break;
      case op::SIN0X: str_in0(get2()); break;
      case op::SIN1: str_in1(get1()); break;
      case op::SIN1X: str_in1(get2()); break;
      case op::SIN2: str_in2(get1()); break;
      case op::SIN2X: str_in2(get2()); break;
      case op::SOUT0: str_out0(get1()); break;
      case op::SOUT0X: str_out0(get2()); break;
      case op::SOUT1: str_out1(get1()); break;
      case op::SOUT1X: str_out1(get2()); break;
      case op::SOUT2: str_out2(get1()); break;
      case op::SOUT2X: str_out2(get2()); break;
      case op::SLIT: {
        int n = get1();
        str_point_code(strA, uPC, static_cast<uint32_t>(n));
        strA.kind = 3;
        uPC += n;
        break;
      }
      case op::ELSE: end_line_now(); break;
      case op::B_IF:
        if (sval(uA) == 0) uLbnif();
        break;
      case op::B_ELSE: uLbendif(); break;
      case op::B_ENDIF: case op::BISTART: case op::BRACKETS: break;
      case op::FOR: for_statement(get1()); break;
      case op::FORX: for_statement(get2()); break;
      case op::ONGOSUB: on_goto(true); break;
      case op::PRINT: uPRINT(); break;
      case op::OUTTTY: uOUTTTY(); break;
      case op::PSEMICO: uPSEMICO(); break;
      case op::PCOMMA: uPCOMMA(); break;
      case op::PSTR: uPSTR(); break;
      case op::PEXP: uPEXP(); break;
      case op::PEND: uPEND(uPC[-2] == op::PCOMMA); break;
      case op::PTAB: uPTAB(); break;
      case op::PUSE: uPUSE(); break;
      case op::PAT1: uPAT1(); break;
      case op::PAT2: uPAT2(); break;
      case op::INTTY: uINTTY(); break;
      case op::PROMPT: uPROMPT(); break;
      default:
        if (array_opcode(opcode)) break;
        // An opcode without a verb is a bad instruction, never a crash.
        uRTERR(kErrBadOperand);
    }
  }
}

// The dispatch loop. The instructions that touch only the registers, the
// variables and the program counter run here with the counter and the
// accumulator A in locals; both are written back (to uPC and uA) before
// anything that another module runs (the line moves, the escapes, every
// other instruction, which run_one runs, and the checked arithmetic) and
// read again after it, since the code store may move and A may change
// meanwhile. The loop's own errors write A back before they are raised.
// With GNU C each instruction jumps straight to the next one's handler;
// elsewhere a switch dispatches.
#if defined(__GNUC__) && !defined(QRT_SWITCH_DISPATCH)
#define QRT_THREADED_DISPATCH 1
#endif

// The instructions the loop runs itself.
#define FAST_OPCODES(X) X(LOAD) X(LOADX) X(LNI) X(LNI2) X(STORE) X(STOREX) X(ADDV) X(ADDVX) X(SUBV) X(SUBVX) X(MULV) \
  X(MULVX) X(ADDI) X(SUBI) X(MULI) X(ADD) X(SUB) X(MUL) X(EQ) X(NE) X(LS) X(GR) X(LE) X(GE) X(EQV) X(NEV) X(EQI) \
  X(NEI) X(NOT) X(MOD) X(ATOB) X(LEN) X(IF) X(LBEG) X(LEND) X(NEXT) X(GOTO) X(DIVV) X(DIVVX) X(DIVI) X(DIV) \
  X(EQVX) X(NEVX) X(ASAVE) X(NEXTX) X(GOSUB) X(RETURN) X(ONGOTO) X(ESCAPE) X(A1) X(A1X) X(A2) X(A2X) X(A1B) \
  X(A1BX) X(A2B) X(A2BX) X(FOR) X(FORX) X(NARG2) X(NARG3) X(NARG4) X(NARG5) X(PUSHB) X(POPB) X(SIN0) X(SIN1) \
  X(SIN2) X(SLET0) X(SLET1) X(SLET2) X(CAT0) X(CAT1) X(CAT2) X(CATLIT) X(SFIX) X(SLIT) X(SATOB) X(ASC) X(SEQ) \
  X(SNE) X(SLS) X(SGR) X(SLE) X(SGE)

// The instructions with a second handler that tests the precision masks,
// the watch and that the variable of LD0 to LD99 has a cell (the plain
// table runs while there are 100 cells or more).
#define TESTED_OPCODES(X) X(LNI) X(ATOB) X(STORE) X(STOREX) X(ADDV) X(ADDVX) X(SUBV) X(SUBVX) X(MULV) X(MULVX) X(ADDI) X(SUBI) \
  X(MULI) X(ADD) X(SUB) X(MUL)

// The highest trace level shows every instruction before it runs.
bool code_trace_wanted() { return uTRdo && trace_level > 3; }

// The trace hook on the instruction at pc, with A as the loop holds it.
void trace_instruction(uint8_t* pc, int64_t a) {
  uPC = pc;
  uA = var_make(a);
  uTRACE(0);
}

// Numeric variables with a scalar cell: the numbers below both the name
// table's and the cell table's size. Either table may grow while another
// module runs, never while the loop runs its own instructions.
// Neither size is ever negative.
inline uint32_t scalar_cells() {
  return std::min(static_cast<uint32_t>(MAX_NVAR), static_cast<uint32_t>(MAX_VAR));
}

int run_loop() {
  uint8_t* pc = uPC;
  int64_t a = var_get(uA);
  int opcode = 0;
  int next_variable = 0;
  int escape = 0;
  uint32_t cells = scalar_cells();
  // The numeric cells, which move only while another module runs.
  VAR* vars = uVAR;
  // Code tracing sends every instruction through the hook: no line step or
  // jump is taken here then.
  const bool fuse = !code_trace_wanted();
  bool plain = fuse && plain_steps();
  // The prepared links' count while plain holds, else 0: a line end tests
  // both at once.
  uint32_t plain_links = plain ? line_links.count : 0;
  // The same count while the lines' prepared forms may run too: the plain
  // handlers' conditions (no precision mask, no watch, 100 cells or more)
  // hold as well; 0 otherwise.
// The forms hold the variables' cells: made again when the cells moved.
#define PLAIN_HANDLERS() (uRCMASK == 0 && uOVMASK == 0 && !uDBGis_watch_on && cells >= op::L0)
#define TAKE_PREPARED()                                                                       \
  do {                                                                                       \
    prepared_links = PLAIN_HANDLERS() ? plain_links : 0;                                     \
    if (prepared_links != 0 && !prepared_lines_current(vars, cells)) forget_prepared_lines(); \
  } while (0)
// plain, the links' count and the prepared forms' count again.
#define TAKE_PLAIN()                            \
  do {                                          \
    plain = fuse && plain_steps();              \
    plain_links = plain ? line_links.count : 0; \
    TAKE_PREPARED();                            \
  } while (0)
  uint32_t prepared_links = 0;
  TAKE_PREPARED();
  // The loop the last NEXT stepped, while nothing outside the loop has run
  // since (v is -1 otherwise): its frame, its variable's cell, its step and
  // limit, its body's node and the body's code behind its LBEG. A call out
  // may change any of them, and so forgets it.
  struct HotLoop {
    int v = -1;
    ForFrame* frame = nullptr;
    VAR* cell = nullptr;
    // The loop is over when the value, flipped by down (all ones for a
    // step not above 0, so that the test is always "greater"), is above
    // the limit flipped alike.
    int64_t step = 0, down = 0, limit = 0;
    int node = 0;
    uint8_t* body = nullptr;
    // Where a step into the body goes on: the line's start, or hot_gosub
    // for a body that starts with a GOSUB to a node whose code a jump may
    // enter (gosub_node, its code behind the length byte at gosub_entry).
    void* start = nullptr;
    int gosub_node = 0;
    uint8_t* gosub_entry = nullptr;
    // The body's prepared form, while prepared forms may run.
    const PreparedLine* prepared = nullptr;
  } hot;
  // The loop that was kept when the FOR of the one kept now ran (v is -1
  // when there was none, or when anything but that loop's steps has run
  // since): kept again when the loop made by that FOR is left.
  HotLoop outer;
  outer.v = -1;
  // The array an element access used last, while nothing outside the loop
  // has run since (v is -1 otherwise): its first two bounds (neither
  // negative), the second plus one (a row's length), the cell of element 0
  // (the variable's own) and the first cell of the others. Only a shape whose
  // element count holds every element of those bounds is kept. Another
  // module may dimension the array anew or move the cells, and so forgets it.
  struct {
    int v = -1;
    uint64_t b1 = 0, b2 = 0;
    int64_t row = 0;
    VAR* first = nullptr;
    VAR* cells = nullptr;
  } shape;
  // The variable of the loop this loop left last, while nothing outside the
  // loop has run since (-1 otherwise): no frame has that variable.
  int left = -1;
  // The return frames this loop pushed itself while plain held, since
  // anything outside the loop last ran: kept_low .. ngosub - 1. Only code
  // outside the loop changes the frames and the links, and no package's
  // subroutine can begin at a frame pushed here, so their RETURN moves by
  // the GOSUB node's link alone.
  int kept_low = ngosub;
  // Keeps the loop of v, frame f, as the one stepped last: its body is node,
  // its code behind its LBEG at body.
#if QRT_THREADED_DISPATCH
  void* const hot_starts[2] = {&&line_begin, &&hot_gosub};
#else
  void* const hot_starts[2] = {nullptr, &hot};
#endif
  const auto keep_hot = [&hot, &hot_starts, &prepared_links](int v, ForFrame& f, int node, uint8_t* body) {
    hot.v = v;
    hot.frame = &f;
    hot.cell = &uVAR[v];
    hot.step = var_get(f.step);
    hot.down = hot.step > 0 ? 0 : -1;
    hot.limit = var_get(f.limit) ^ hot.down;
    hot.node = node;
    hot.body = body;
    hot.start = hot_starts[0];
    if (body[0] == op::ESCAPE && body[1] == op::esc(op::GOSUBQRT2)) {
      hot.gosub_node = (body[2] << 8) | body[3];
      hot.gosub_entry = line_start(hot.gosub_node);
      if (hot.gosub_entry) hot.start = hot_starts[1];
    }
    hot.prepared = static_cast<uint32_t>(node) < prepared_links ? prepared_line(node) : nullptr;
    if (hot.prepared && hot.prepared->start != body) hot.prepared = nullptr;
  };
  const auto get1 = [&pc] { return static_cast<int>(*pc++); };
  const auto get2 = [&pc] {
    const int n = (pc[0] << 8) | pc[1];
    pc += 2;
    return n;
  };
// The dispatch table for the job's settings as they are now.
#if QRT_THREADED_DISPATCH
#define TAKE_TABLE() (active = !fuse ? traced : PLAIN_HANDLERS() ? table : tested)
#else
#define TAKE_TABLE() ((void)0)
#endif
#define ACC_OUT() (uA = var_make(a))
#define ACC_IN() (a = var_get(uA))
// Takes the counter, A and what the loop keeps of the job again, as a call
// out may have changed any of them.
#define TAKE_BACK()            \
  do {                         \
    pc = uPC;                  \
    ACC_IN();                  \
    cells = scalar_cells();    \
    vars = uVAR;               \
    TAKE_TABLE();              \
    TAKE_PLAIN();              \
    hot.v = -1;                \
    outer.v = -1;              \
    shape.v = -1;              \
    left = -1;                 \
    kept_low = ngosub;         \
  } while (0)
// Runs call with the counter and A written back, and reads both again
// (and the variable limit, which a verb may change).
#define OUTSIDE(call)         \
  do {                        \
    uPC = pc;                 \
    ACC_OUT();                \
    call;                     \
    TAKE_BACK();              \
  } while (0)
  // The value of numeric variable v.
  const auto check_variable = [&a, &cells](int v) __attribute__((always_inline)) {
    if (static_cast<uint32_t>(v) >= cells) [[unlikely]] {
      ACC_OUT();
      bad_operand();
    }
  };
  // With tested false the caller knows v has a cell (LD0 to LD99 under the
  // plain table).
  const auto value = [&check_variable, &vars](int v, bool tested = true) __attribute__((always_inline)) -> int64_t {
    if (tested) check_variable(v);
    return var_get(vars[v]);
  };
  // Stores A into cell after the precision check. With tested false the
  // caller knows both masks are 0 (the plain table is in use).
  const auto put = [&a](VAR& cell, bool tested = true) __attribute__((always_inline)) {
    if (tested && uOVMASK != 0) [[unlikely]] {
      const VAR v = var_make(a);
      if (!u64fits(&v, uOVMASK)) {
        uA = v;
        overflow();
      }
    }
    cell = var_make(a);
  };
  const auto wrapped = [](int64_t x, int64_t y, bool subtract) __attribute__((always_inline)) {
    const uint64_t ux = static_cast<uint64_t>(x), uy = static_cast<uint64_t>(y);
    return static_cast<int64_t>(subtract ? ux - uy : ux + uy);
  };
  // A + x and A - x: a plain wrap without a result check.
  const auto add = [&](int64_t x, bool tested = true) __attribute__((always_inline)) {
    if (!tested || uRCMASK == 0) [[likely]] {
      a = wrapped(a, x, false);
      return;
    }
    const VAR y = var_make(x);
    ACC_OUT();
    u64add(&uA, &y, uRCMASK);
    ACC_IN();
  };
  const auto sub = [&](int64_t x, bool tested = true) __attribute__((always_inline)) {
    if (!tested || uRCMASK == 0) [[likely]] {
      a = wrapped(a, x, true);
      return;
    }
    const VAR y = var_make(x);
    ACC_OUT();
    u64sub(&uA, &y, uRCMASK);
    ACC_IN();
  };
  const auto mul = [&](int64_t x, bool tested = true) __attribute__((always_inline)) {
    if (!tested || uRCMASK == 0) [[likely]] {
      a = static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(x));
      return;
    }
    ACC_OUT();
    mul_checked(var_make(x));
    ACC_IN();
  };
  // A 32-bit dividend and a divisor not 0: the plain quotient.
  const auto div = [&](int64_t x) __attribute__((always_inline)) {
    if (x != 0 && a >= INT32_MIN && a <= INT32_MAX) [[likely]] {
      // Both 32-bit (and not the one quotient that is not): the shorter
      // division of the processor gives the same result.
      if (x >= INT32_MIN && x <= INT32_MAX && (x != -1 || a != INT32_MIN))
        a = static_cast<int32_t>(a) / static_cast<int32_t>(x);
      else
        a /= x;
      return;
    }
    ACC_OUT();
    div_checked(var_make(x));
    ACC_IN();
  };
  // plain_element's cell, from the shape kept of the array used last when v
  // is that array; any other array's shape is kept when its access is plain.
  const auto element = [&shape](int v, int64_t i, int64_t j) __attribute__((always_inline)) -> VAR* {
    if (v == shape.v) {
      if (static_cast<uint64_t>(i) > shape.b1 || static_cast<uint64_t>(j) > shape.b2) return nullptr;
      const int64_t o = i * shape.row + j;
      return o == 0 ? shape.first : shape.cells + o;
    }
    VAR* cell = plain_element(v, i, j);
    if (cell && uNSTsub1(v) >= 0 && uNSTsub2(v) >= 0 &&
        (int64_t{uNSTsub1(v)} + 1) * (int64_t{uNSTsub2(v)} + 1) <= uNSTnele(v)) {
      shape.v = v;
      shape.b1 = static_cast<uint64_t>(uNSTsub1(v));
      shape.b2 = static_cast<uint64_t>(uNSTsub2(v));
      shape.row = int64_t{uNSTsub2(v)} + 1;
      shape.first = &num_cell(v);
      shape.cells = &uVAR[uNSTloc(v)];
    }
    return cell;
  };
  // A prepared assignment (while the plain handlers' conditions hold):
  // the same values, stores and registers as its code gives; false, with
  // nothing stored, where its code is to run instead.
  // of_element says the piece is a kElement one (constant where it is known).
  const auto run_piece = [&](const PreparedPiece& piece, bool of_element) __attribute__((always_inline)) -> bool {
    VAR* cell = nullptr;
    int64_t x;
    if (of_element) {
      cell = element(piece.array, var_get(*piece.sub1), piece.sub2 ? var_get(*piece.sub2) : 0);
      if (!cell) return false;
      x = var_get(*cell);
    } else {
      x = var_get(*piece.first);
    }
    uint64_t u, remainder;
    if (!prepared_sum_value(piece.sum, static_cast<uint64_t>(x), u, remainder)) return false;
    x = static_cast<int64_t>(u);
    a = x;
    if (of_element) {
      *cell = var_make(x);
      AVAL = var_make(x);
      if (piece.sub2) B = *piece.sub2;
    } else {
      *piece.target = var_make(x);
      if (piece.sets_b) B = var_make(piece.b);
    }
    return true;
  };
  const PreparedLine* prepared = nullptr;
#if QRT_THREADED_DISPATCH
#define FAST(name) fast_##name
#define DISPATCH()         \
  do {                     \
    opcode = *pc++;        \
    goto* active[opcode];  \
  } while (0)
  static void* table[256];
  // The table while a precision mask or a watch is set, or there are fewer
  // than 100 cells: the loads, stores and arithmetic test them.
  static void* tested[256];
  // Under the code trace every instruction goes through the trace hook
  // first, and then to a handler that runs that one instruction alone.
  static void* traced[256];
  static void* single[256];
  static void* escapes[256];
  static bool table_filled = false;
  if (!table_filled) {
    for (int i = 0; i < 256; ++i) table[i] = i < 100 ? &&fast_variable : i <= op::L0 + 10 ? &&fast_small : &&fast_other;
#define FAST_ENTRY(name) table[op::name] = &&fast_##name;
    FAST_OPCODES(FAST_ENTRY)
#undef FAST_ENTRY
#define TESTED_ENTRY(name) tested[op::name] = &&tested_##name;
    for (int i = 0; i < 256; ++i) tested[i] = i < 100 ? &&tested_variable : i <= op::L0 + 10 ? &&tested_small : table[i];
    TESTED_OPCODES(TESTED_ENTRY)
#undef TESTED_ENTRY
    for (int i = 0; i < 256; ++i) single[i] = tested[i];
    for (int i = op::L0; i <= op::L0 + 10; ++i) single[i] = &&single_small;
    single[op::LNI] = &&single_LNI;
    single[op::ATOB] = &&single_ATOB;
    for (void*& entry : traced) entry = &&fast_traced;
    for (void*& entry : escapes) entry = &&escape_other;
    escapes[op::esc(op::SELEM)] = &&escape_SELEM;
    escapes[op::esc(op::GOTOQRT2)] = &&escape_GOTOQRT2;
    escapes[op::esc(op::GOSUBQRT2)] = &&escape_GOSUBQRT2;
    escapes[op::esc(op::ONGOTOQRT)] = &&escape_ONGOTOQRT;
    escapes[op::esc(op::ONGOSUBQRT)] = &&escape_ONGOSUBQRT;
    table_filled = true;
  }
  void* const* active = nullptr;
  TAKE_TABLE();
  DISPATCH();
fast_traced:
  trace_instruction(pc - 1, a);
  goto* single[opcode];
#else
#define FAST(name) case op::name
#define DISPATCH() goto dispatch
dispatch:
  opcode = *pc++;
  if (!fuse) [[unlikely]] {
    trace_instruction(pc - 1, a);
    if (opcode <= op::L0 + 10 && opcode >= op::L0) goto single_small;
    if (opcode == op::LNI) goto single_LNI;
    if (opcode == op::ATOB) goto single_ATOB;
  }
  switch (opcode) {
    default:
      if (opcode < 100) goto fast_variable;
      if (opcode <= op::L0 + 10) goto fast_small;
      goto fast_other;
#endif
single_small:
  a = opcode - op::L0;
  DISPATCH();
FAST(LOAD):
  a = value(get1() + 100);
  DISPATCH();
FAST(LOADX):
  a = value(get2());
  DISPATCH();
single_LNI:
  a = get1();
  DISPATCH();
FAST(LNI2):
  a = get2();
  DISPATCH();
// Loads, stores and the arithmetic on A. The handlers come twice with
// threaded dispatch: the plain table's, which run while both precision masks
// are 0, no watch is set and there are 100 cells or more (so test neither
// the masks, nor the watch, nor LD0 to LD99's cell), and the tested table's;
// the loop takes its table again after every call out, where any may change.
// The watch test sees the counter behind the store: CON goes on there.
#define STORE_INTO(v, tested)                   \
  do {                                          \
    check_variable(v);                          \
    put(vars[v], tested);                       \
    if (tested && uDBGis_watch_on) [[unlikely]] \
      OUTSIDE(uDBis_watch(v));                  \
  } while (0)
#define ARITHMETIC(L, P, tested)                                      \
  P##_variable : a = value(opcode, tested);                           \
  DISPATCH();                                                         \
  /* A constant, a variable or a constant moved to B and the operation \
     on A and B that usually follows run as one: the same steps, one  \
     dispatch. */                                                     \
  P##_small : a = opcode - op::L0;                                    \
  if (*pc == op::ATOB) {                                              \
    ++pc;                                                             \
    goto P##_to_b;                                                    \
  }                                                                   \
  DISPATCH();                                                         \
  L(LNI) : a = get1();                                                \
  if (*pc == op::ATOB) {                                              \
    ++pc;                                                             \
    goto P##_to_b;                                                    \
  }                                                                   \
  DISPATCH();                                                         \
  L(ATOB) :                                                           \
  P##_to_b : B = var_make(a);                                         \
  if (*pc < op::L0) {                                                 \
    /* ATOB LDv: v into A, and the sum of the two where ADD follows. */ \
    a = value(*pc++, tested);                                         \
    if (*pc == op::ADD) {                                             \
      ++pc;                                                           \
      add(var_get(B), tested);                                        \
    }                                                                 \
  }                                                                   \
  DISPATCH();                                                         \
  L(STORE) : {                                                        \
    const int v = get1();                                             \
    STORE_INTO(v, tested);                                            \
    DISPATCH();                                                       \
  }                                                                   \
  L(STOREX) : {                                                       \
    const int v = get2();                                             \
    STORE_INTO(v, tested);                                            \
    DISPATCH();                                                       \
  }                                                                   \
  L(ADDV) : add(value(get1()), tested);                               \
  DISPATCH();                                                         \
  L(ADDVX) : add(value(get2()), tested);                              \
  DISPATCH();                                                         \
  L(SUBV) : sub(value(get1()), tested);                               \
  DISPATCH();                                                         \
  L(SUBVX) : sub(value(get2()), tested);                              \
  DISPATCH();                                                         \
  L(MULV) : mul(value(get1()), tested);                               \
  DISPATCH();                                                         \
  L(MULVX) : mul(value(get2()), tested);                              \
  DISPATCH();                                                         \
  L(ADDI) : add(get1(), tested);                                      \
  DISPATCH();                                                         \
  L(SUBI) : sub(get1(), tested);                                      \
  DISPATCH();                                                         \
  L(MULI) : mul(get1(), tested);                                      \
  DISPATCH();                                                         \
  L(ADD) : add(var_get(B), tested);                                   \
  DISPATCH();                                                         \
  L(SUB) : sub(var_get(B), tested);                                   \
  DISPATCH();                                                         \
  L(MUL) : mul(var_get(B), tested);                                   \
  DISPATCH();
#if QRT_THREADED_DISPATCH
#define TESTED(name) tested_##name
  ARITHMETIC(FAST, fast, false)
  ARITHMETIC(TESTED, tested, true)
#undef TESTED
#else
  ARITHMETIC(FAST, fast, true)
#endif
#undef ARITHMETIC
#undef STORE_INTO
FAST(EQ):
  a = a == var_get(B);
  DISPATCH();
FAST(NE):
  a = a != var_get(B);
  DISPATCH();
FAST(LS):
  a = a < var_get(B);
  DISPATCH();
FAST(GR):
  a = a > var_get(B);
  DISPATCH();
FAST(LE):
  a = a <= var_get(B);
  DISPATCH();
FAST(GE):
  a = a >= var_get(B);
  DISPATCH();
FAST(EQV):
  a = a == value(get1());
  DISPATCH();
FAST(NEV):
  a = a != value(get1());
  DISPATCH();
FAST(EQI):
  a = a == get1();
  DISPATCH();
FAST(NEI):
  a = a != get1();
  DISPATCH();
FAST(NOT):
  a = a == 0;
  DISPATCH();
// MOD of a non-negative 32-bit value by a positive one is the plain
// remainder; every other case goes through the full routine.
FAST(MOD): {
  const int64_t b = var_get(B);
  if (static_cast<uint64_t>(a) <= INT32_MAX && static_cast<uint64_t>(b - 1) < INT32_MAX)
    a = static_cast<uint32_t>(a) % static_cast<uint32_t>(b);
  else OUTSIDE(u64sdmod(&uA, &B));
  DISPATCH();
}
single_ATOB:
  B = var_make(a);
  DISPATCH();
FAST(LEN):
  a = strA.length;
  DISPATCH();
FAST(IF): {
  const int distance = get1();
  if (a == 0) pc += distance;
  DISPATCH();
}
FAST(LBEG):
line_begin:
  if (poll_request) {
    bool taken = false;
    OUTSIDE(taken = poll_line_begin());
    if (taken) DISPATCH();
  }
statement_start:
  registers_reset_statement();
  DISPATCH();
// A line entered by the loop itself: its LBEG runs here, unless every
// instruction is traced; a line that is NEXT of the loop stepped last, with
// no poll asked for, steps it at once (as at a line end).
#define ENTER_LINE_THEN(at_line_start)                                    \
  do {                                                                    \
    if (fuse && *pc == op::LBEG) {                                        \
      if (pc[1] == op::NEXT && pc[2] == hot.v && !poll_request) {         \
        pc += 3;                                                          \
        goto hot_next;                                                    \
      }                                                                   \
      ++pc;                                                               \
      at_line_start;                                                      \
      goto line_begin;                                                    \
    }                                                                     \
    DISPATCH();                                                           \
  } while (0)
#define ENTER_LINE() ENTER_LINE_THEN((void)0)
// The same where a jump or a loop's step enters the line: a line with a
// prepared form runs as one step (with no poll asked for, the line's start
// has nothing else to run).
#define RUN_PREPARED_AT_LINE_START()                                                \
  if (static_cast<uint32_t>(curnode) < prepared_links && !poll_request) {           \
    if ((prepared = prepared_line(curnode)) != nullptr && pc == prepared->start) {  \
      registers_reset_statement();                                                  \
      goto run_prepared;                                                            \
    }                                                                               \
  }
#define ENTER_STEPPED_LINE() ENTER_LINE_THEN(RUN_PREPARED_AT_LINE_START())
// The prepared form of the line at pc. Where a value leaves the plain path
// the line's code runs instead from its start (or the IF's THEN part from
// the code behind the IF), nothing stored yet: its own errors follow.
run_prepared:
  // Tests in the order of the kinds' frequency rather than a switch: each
  // is a branch the predictor follows by the line.
  if (prepared->kind == PreparedKind::kAssign) {
    if (run_piece(prepared->piece, false)) {
      pc = prepared->piece.end;
      goto line_end;
    }
    DISPATCH();
  }
  if (prepared->kind == PreparedKind::kElement) {
    if (run_piece(prepared->piece, true)) {
      pc = prepared->piece.end;
      goto line_end;
    }
    DISPATCH();
  }
  if (prepared->kind == PreparedKind::kOnGoto) {
    const int64_t k = var_get(*prepared->var);
    if (k >= 1 && k <= prepared->count) {
      if (uint8_t* const at = prepared->entries[k - 1]) {
        jump_in_loop(prepared->targets[k - 1], at, pc);
        a = k;
        ENTER_STEPPED_LINE();
      }
    }
    DISPATCH();
  }
  if (prepared->kind == PreparedKind::kIf) {
    int64_t x;
    if (prepared->array >= 0) {
      const VAR* cell =
          element(prepared->array, var_get(*prepared->sub1), prepared->sub2 ? var_get(*prepared->sub2) : 0);
      if (!cell) DISPATCH();
      x = var_get(*cell);
    } else {
      x = var_get(*prepared->var);
    }
    const int64_t k = prepared->b;
    // The comparison's outcome for x below, equal to and above k.
    const bool holds = (prepared->holds >> ((x > k) - (x < k) + 1)) & 1;
    a = holds;
    B = var_make(k);
    if (!holds) {
      pc = prepared->else_at;
      if (prepared->else_ends) {
        ++pc;
        goto line_end;
      }
      DISPATCH();
    }
    pc = prepared->then_at;
    if (prepared->piece.kind != PreparedKind::kNone &&
        run_piece(prepared->piece, prepared->piece.kind == PreparedKind::kElement)) {
      pc = prepared->piece.end;
      goto line_end;
    }
    DISPATCH();
  }
  // kTerms, told by its count rather than its kind: the kinds' tests stay
  // a chain of branches (more of them on the one kind the compiler turns
  // into a jump table, an indirect jump per prepared line).
  if (prepared->terms.count != 0) {
    const PreparedTerms& terms = prepared->terms;
    const PreparedPiece& piece = prepared->piece;
    // A term's value, or nullptr for an element outside its array.
    const auto term_cell = [&element](const PreparedTerm& t) __attribute__((always_inline)) -> const VAR* {
      if (t.array < 0) return t.var;
      return element(t.array, static_cast<int64_t>(ubits(*t.var) + static_cast<uint64_t>(t.offset)), 0);
    };
    const VAR* first = term_cell(terms.first);
    if (!first) DISPATCH();
    const VAR* second = terms.count == 2 ? term_cell(terms.second) : &prepared_zero;
    if (!second) DISPATCH();
    VAR* target = piece.target;
    if (terms.store.array >= 0) {
      target = element(terms.store.array, static_cast<int64_t>(ubits(*terms.store.var) + static_cast<uint64_t>(terms.store.offset)), 0);
      if (!target) DISPATCH();
    }
    const uint64_t product = ubits(*first) * static_cast<uint64_t>(terms.factor);
    uint64_t u, remainder;
    if (!prepared_sum_value(piece.sum, product + ubits(*second), u, remainder)) DISPATCH();
    a = static_cast<int64_t>(u);
    *target = var_make(a);
    if (terms.store.array >= 0) AVAL = var_make(a);
    if (terms.pushed) Bstack[0] = var_make(piece.b);
    if (terms.b_after == PreparedB::kRemainder) B = var_make(static_cast<int64_t>(remainder));
    else if (terms.b_after == PreparedB::kConstant) B = var_make(piece.b);
    else if (terms.b_after == PreparedB::kFirst) B = var_make(static_cast<int64_t>(product));
    pc = piece.end;
    goto line_end;
  }
  // The cells moved since the link took the form: made again.
  if (prepared->kind == PreparedKind::kUnresolved) {
    prepare_node(prepared->node);
    goto run_prepared;
  }
  DISPATCH();
FAST(LEND):
line_end:
  // The usual line end: no poll is asked for, so the next line's start
  // has none to run.
  if (static_cast<uint32_t>(curnode) < plain_links && !poll_request) {
    if (const LineLink* link = step_to_linked_line(pc)) {
      // A line that is NEXT of the loop stepped last: the step runs here
      // (the body's start resets the registers; a loop that is over resets
      // them as it goes the full way).
      if (link->lead == hot.v) {
        pc += 3;
        goto hot_next;
      }
      if (link->lead >= 0) {
        ++pc;
        goto statement_start;
      }
      // A line with a prepared form runs as one step.
      if (link->lead == kLeadPrepared) {
        ++pc;
        registers_reset_statement();
        if (prepared_links != 0) {
          prepared = link->prepared;
          goto run_prepared;
        }
        DISPATCH();
      }
      // A line of one GOTO: the jump runs here, as its escape would run it
      // (where it cannot, the line runs as it is).
      if (link->lead == kLeadGoto) {
        ++pc;
        if (!link->jump_entry) goto statement_start;
        jump_in_loop(link->jump, link->jump_entry, pc);
        if (*pc != op::LBEG) registers_reset_statement();
        ENTER_STEPPED_LINE();
      }
      // A line that starts with RETURN: the return runs here.
      if (link->lead == kLeadReturn) {
        pc += 2;
        goto return_at_line_end;
      }
      DISPATCH();
    }
  }
  if (enter_linked_line(pc)) {
    // The links may have been made just now.
    TAKE_PLAIN();
    // The next line starts with its LBEG, run here unless every
    // instruction is traced.
    if (fuse && *pc == op::LBEG) {
      ++pc;
      goto line_begin;
    }
    DISPATCH();
  }
  uPC = pc;
  ACC_OUT();
  if (line_end()) return 0;
  TAKE_BACK();
  DISPATCH();
FAST(NEXT): {
  const int v = get1();
  if (v == hot.v) goto hot_next;
  next_variable = v;
  goto next_step;
}
FAST(NEXTX): {
  const int v = get2();
  if (v == hot.v) goto hot_next;
  next_variable = v;
  goto next_step;
}
// NEXT of the loop stepped last, while nothing else can have changed its
// frame: the step and the move into the body, or the full step where the
// loop is over.
hot_next: {
  const int64_t value = wrapped(var_get(*hot.cell), hot.step, false);
  if ((value ^ hot.down) > hot.limit) {
    registers_reset_statement();
    // The loop is over: left here where its line end is a plain move, and
    // the loop kept when its FOR ran is kept again.
    if (leave_loop(*hot.frame, var_make(value), pc)) {
      left = hot.v;
      hot = outer;
      outer.v = -1;
      ENTER_LINE();
    }
    next_variable = hot.v;
    hot.v = -1;
    outer.v = -1;
    goto next_step;
  }
  const VAR nv = var_make(value);
  ikey_or_err = 0;
  hot.frame->current = nv;
  hot.frame->next_node = static_cast<uint32_t>(curnode < 0 ? 0 : curnode);
  curnode = hot.node;
  *hot.cell = nv;
  pc = hot.body;
  if (hot.prepared && !poll_request) {
    prepared = hot.prepared;
    registers_reset_statement();
    goto run_prepared;
  }
#if QRT_THREADED_DISPATCH
  goto* hot.start;
#else
  if (hot.start) goto hot_gosub;
  goto line_begin;
#endif
}
// The body of the loop stepped last starts with a GOSUB to a node whose
// entry was kept with the loop: with no poll asked for and room for the
// frame, the GOSUB runs at once, as gosub_in_loop runs it (the step into
// the body has cleared ikey_or_err). Its statement start would only reset
// the registers: the move does where the line entered does not start with
// LBEG (whose start does), and a GOSUB left to its escape goes the line's
// whole way. The line entered starts as ENTER_LINE starts it, with the poll
// just asked (plain holds, and so fuse).
hot_gosub:
  if (!poll_request && ngosub < kGosubDepth) {
    push_return_frame();
    curnode = hot.gosub_node;
    pc = hot.gosub_entry;
    if (*pc != op::LBEG) {
      registers_reset_statement();
      DISPATCH();
    }
    if (pc[1] == op::NEXT && pc[2] == hot.v) {
      pc += 3;
      goto hot_next;
    }
    ++pc;
    goto statement_start;
  }
  goto line_begin;
next_step: {
  const int v = next_variable;
  if (plain && (cur_for < 0 || cur_fop != v || fortab[cur_for].variable != v)) {
    // As the FOR verbs find a loop's frame by its variable (an inner
    // loop that is over leaves none in use).
    for (int i = 0; i < kForFrames; ++i)
      if (fortab[i].variable == v) {
        cur_for = i;
        cur_fop = v;
        break;
      }
  }
  outer.v = -1;
  if (plain && step_loop(v, pc, cells)) {
    if (cur_for < 0) {
      // The loop is over: its variable has no frame now.
      hot.v = -1;
      left = v;
    } else if (*pc == op::LBEG) {
      keep_hot(v, fortab[cur_for], curnode, pc + 1);
    }
    ENTER_STEPPED_LINE();
  }
  OUTSIDE(next(v));
  DISPATCH();
}
// FOR in the loop where its loop is entered and its body is the plain move
// behind it: that loop becomes the one kept for its NEXT.
FAST(FOR): {
  const int v = get1();
  if (plain) {
    if (ForFrame* f = open_loop(v, a, cells, v == left)) {
      left = -1;
      if (hot.v >= 0 && hot.frame != f) outer = hot;
      else outer.v = -1;
      uint8_t* const at = line_start(static_cast<int>(f->body_node));
      if (at && *at == op::LBEG) keep_hot(v, *f, static_cast<int>(f->body_node), at + 1);
      else hot.v = -1;
      DISPATCH();
    }
  }
  OUTSIDE(for_statement(v));
  DISPATCH();
}
FAST(FORX):
  OUTSIDE(for_statement(get2()));
  DISPATCH();
// The numeric arguments of the verbs that follow.
FAST(NARG2):
FAST(NARG3):
FAST(NARG4):
FAST(NARG5):
  ARG[opcode - op::NARG2 + 2] = var_make(a);
  DISPATCH();
FAST(GOTO): {
  const int line_no = get2();
  OUTSIDE(uGOTO(line_no));
  DISPATCH();
}
FAST(DIVV):
  div(value(get1()));
  DISPATCH();
FAST(DIVVX):
  div(value(get2()));
  DISPATCH();
FAST(DIVI):
  div(get1());
  DISPATCH();
FAST(DIV):
  div(var_get(B));
  DISPATCH();
FAST(EQVX):
  a = a == value(get2());
  DISPATCH();
FAST(NEVX):
  a = a != value(get2());
  DISPATCH();
FAST(ASAVE):
  AVAL = var_make(a);
  DISPATCH();
FAST(GOSUB): {
  const int line_no = get2();
  OUTSIDE(uGOSUB(line_no));
  DISPATCH();
}
// RETURN of a frame the loop kept: back by the GOSUB node's link while
// that is a plain move (a node 1 .. plain_links less one, none while not
// plain). Any other frame goes by return_in_loop or uRETURN. A line end
// that reaches a line starting with RETURN comes in at return_at_line_end,
// before the statement's start has reset the registers: the moves reset
// them where the line entered does not start with LBEG (whose start does),
// and the verbs run after the reset.
{
  bool at_line_end;
FAST(RETURN):
  at_line_end = false;
  goto return_statement;
return_at_line_end:
  at_line_end = true;
return_statement:
  const LineLink* link = nullptr;
  const int top = ngosub - 1;
  uint32_t from = 0;
  if (top >= kept_low && (from = gostack[top]) != 0 && from < plain_links &&
      (link = line_links.table + from)->at >= 0) {
    ngosub = top;
    // As uLTnext counts lines.
    RelLineNo += link->new_line;
    curnode = link->node;
    pc = link->entry;
  } else {
    if (at_line_end) registers_reset_statement();
    uPC = pc;
    ACC_OUT();
    link = return_in_loop(pc, plain);
    if (!link) {
      OUTSIDE(uRETURN());
      DISPATCH();
    }
    kept_low = ngosub;
  }
  // Back to a line that is NEXT of the loop stepped last (hot.v is -1
  // while not plain): stepped at once, as at a line end.
  if (link->lead == hot.v && !poll_request) {
    pc += 3;
    goto hot_next;
  }
  if (*pc != op::LBEG) registers_reset_statement();
  ENTER_LINE();
}
FAST(ONGOTO):
  OUTSIDE(on_goto(false));
  DISPATCH();
// The escapes the loop runs itself: SELEM and the jumps the translator
// makes to nodes; every other goes to its routine.
FAST(ESCAPE):
  escape = get1();
#if QRT_THREADED_DISPATCH
  goto* escapes[escape];
#else
  switch (escape) {
    case op::esc(op::SELEM): goto escape_SELEM;
    case op::esc(op::GOTOQRT2): goto escape_GOTOQRT2;
    case op::esc(op::GOSUBQRT2): goto escape_GOSUBQRT2;
    case op::esc(op::ONGOTOQRT): goto escape_ONGOTOQRT;
    case op::esc(op::ONGOSUBQRT): goto escape_ONGOSUBQRT;
    default: goto escape_other;
  }
#endif
escape_SELEM:
  if (nselem < kSelectDepth) selno[nselem++] = static_cast<uint32_t>(a);
  else OUTSIDE(push_select(static_cast<uint32_t>(a)));
  DISPATCH();
escape_GOTOQRT2:
  if (goto_in_loop((pc[0] << 8) | pc[1], pc, plain)) ENTER_STEPPED_LINE();
  goto escape_other;
escape_GOSUBQRT2:
  if (gosub_in_loop((pc[0] << 8) | pc[1], pc, plain)) ENTER_LINE();
  goto escape_other;
escape_ONGOTOQRT: {
  // ON x GOTO with x in 1 .. the count, to a node.
  const int count = pc[0];
  if (a >= 1 && a <= count) {
    const int32_t target = static_cast<int32_t>(be_get(pc + 1 + 4 * (a - 1), 4));
    uint8_t* behind = pc + 1 + 4 * count;
    if (target > 0 && goto_in_loop(target, behind, plain)) {
      pc = behind;
      ENTER_STEPPED_LINE();
    }
  }
  goto escape_other;
}
escape_ONGOSUBQRT: {
  // ON x GOSUB with x in 1 .. the count, to a node: the return goes behind
  // the statement's node, whatever follows in the code.
  const int count = pc[0];
  if (a >= 1 && a <= count) {
    const int32_t target = static_cast<int32_t>(be_get(pc + 1 + 4 * (a - 1), 4));
    if (target > 0 && gosub_in_loop(target, pc, plain)) ENTER_LINE();
  }
  goto escape_other;
}
escape_other: {
  int result = 0;
  const int n = escape;
  OUTSIDE(result = uESCOP[n]());
  if (n == op::esc(op::LDPRG)) return result;
  DISPATCH();
}
// Plain element accesses run here; every other (and every error) goes to
// the array verbs, which read their operands from uPC themselves.
FAST(A1): {
  VAR* cell = element(pc[0], a, 0);
  if (!cell) goto array_verb;
  pc += 1;
  a = var_get(*cell);
  DISPATCH();
}
FAST(A1X): {
  VAR* cell = element((pc[0] << 8) | pc[1], a, 0);
  if (!cell) goto array_verb;
  pc += 2;
  a = var_get(*cell);
  DISPATCH();
}
FAST(A2): {
  VAR* cell = element(pc[0], a, var_get(B));
  if (!cell) goto array_verb;
  pc += 1;
  a = var_get(*cell);
  DISPATCH();
}
FAST(A2X): {
  VAR* cell = element((pc[0] << 8) | pc[1], a, var_get(B));
  if (!cell) goto array_verb;
  pc += 2;
  a = var_get(*cell);
  DISPATCH();
}
// An input item that read nothing leaves the element alone (the verb
// clears the mark).
FAST(A1B): {
  VAR* cell = keep_array_store ? nullptr : element(pc[0], a, 0);
  if (!cell) goto array_verb;
  pc += 1;
  a = var_get(AVAL);
  put(*cell);
  DISPATCH();
}
FAST(A1BX): {
  VAR* cell = keep_array_store ? nullptr : element((pc[0] << 8) | pc[1], a, 0);
  if (!cell) goto array_verb;
  pc += 2;
  a = var_get(AVAL);
  put(*cell);
  DISPATCH();
}
FAST(A2B): {
  VAR* cell = keep_array_store ? nullptr : element(pc[0], a, var_get(B));
  if (!cell) goto array_verb;
  pc += 1;
  a = var_get(AVAL);
  put(*cell);
  DISPATCH();
}
FAST(A2BX): {
  VAR* cell = keep_array_store ? nullptr : element((pc[0] << 8) | pc[1], a, var_get(B));
  if (!cell) goto array_verb;
  pc += 2;
  a = var_get(AVAL);
  put(*cell);
  DISPATCH();
}
array_verb:
  OUTSIDE(array_opcode(opcode));
  DISPATCH();
// String operands, assignments and comparisons (1-byte variable forms):
// the register routines run straight from here, with A written back and,
// where they set it, read again.
#define WITH_A(call) \
  do {               \
    uPC = pc;        \
    ACC_OUT();       \
    call;            \
    ACC_IN();        \
    hot.v = -1;      \
    outer.v = -1;    \
    shape.v = -1;    \
    left = -1;       \
  } while (0)
FAST(SIN0):
  if (str_in0_quick(*pc)) {
    ++pc;
    DISPATCH();
  }
  WITH_A(str_in0(get1()));
  DISPATCH();
FAST(SIN1):
  WITH_A(str_in1(get1()));
  DISPATCH();
FAST(SIN2):
  if (str_in2_quick(*pc, a)) {
    ++pc;
    DISPATCH();
  }
  WITH_A(str_in2(get1()));
  DISPATCH();
FAST(SLET0):
  if (str_let0_quick(*pc)) {
    ++pc;
    DISPATCH();
  }
  WITH_A(str_let(get1(), 0));
  DISPATCH();
FAST(SLET1):
  WITH_A(str_let(get1(), 1));
  DISPATCH();
FAST(SLET2):
  WITH_A(str_let(get1(), 2));
  DISPATCH();
FAST(CAT0):
  if (str_cat0_quick(*pc)) {
    ++pc;
    DISPATCH();
  }
  WITH_A(str_cat(get1(), 0));
  DISPATCH();
FAST(CAT1):
  WITH_A(str_cat(get1(), 1));
  DISPATCH();
FAST(CAT2):
  if (str_cat2_quick(*pc, a)) {
    ++pc;
    DISPATCH();
  }
  WITH_A(str_cat(get1(), 2));
  DISPATCH();
FAST(CATLIT): {
  const int n = get1();
  const uint8_t* text = pc;
  pc += n;
  str_cat_bytes(text, static_cast<uint32_t>(n));
  DISPATCH();
}
FAST(SFIX):
  if (str_fix_quick()) DISPATCH();
  WITH_A(str_fix());
  DISPATCH();
FAST(SLIT): {
  const int n = get1();
  str_point_code(strA, pc, static_cast<uint32_t>(n));
  strA.kind = 3;
  pc += n;
  DISPATCH();
}
FAST(SATOB):
  strB = strA;
  DISPATCH();
FAST(ASC):
  a = str_asc_value();
  DISPATCH();
FAST(SEQ):
  a = str_compare_quick() == 0;
  DISPATCH();
FAST(SNE):
  a = str_compare_quick() != 0;
  DISPATCH();
FAST(SLS):
  a = str_compare_quick() < 0;
  DISPATCH();
FAST(SGR):
  a = str_compare_quick() > 0;
  DISPATCH();
FAST(SLE):
  a = str_compare_quick() <= 0;
  DISPATCH();
FAST(SGE):
  a = str_compare_quick() >= 0;
  DISPATCH();
#undef WITH_A
// The B stack; its depth errors are run_one's.
FAST(PUSHB):
  if (bsp >= kBStackDepth) goto fast_other;
  Bstack[bsp++] = B;
  B = var_make(a);
  DISPATCH();
FAST(POPB):
  if (bsp == 0) goto fast_other;
  B = Bstack[--bsp];
  DISPATCH();
fast_other:
  --pc;
  OUTSIDE(run_one());
  DISPATCH();
#if !QRT_THREADED_DISPATCH
  }
#endif
#undef ENTER_LINE
#undef ENTER_STEPPED_LINE
#undef TAKE_BACK
#undef TAKE_PLAIN
#undef TAKE_PREPARED
#undef PLAIN_HANDLERS
#undef TAKE_TABLE
#undef FAST
#undef DISPATCH
#undef OUTSIDE
#undef ACC_IN
#undef ACC_OUT
}
}  // namespace
