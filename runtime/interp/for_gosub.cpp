// FOR loops, GOSUB and RETURN, GOTO and its history.
#include "interp/for_gosub.h"

#include "interp/interp_hooks.h"

#include "base/arith64.h"
#include "base/errors.h"
#include "base/run_mode.h"
#include "compiler/compiler_state.h"
#include "interp/engine.h"
#include "interp/line_manager.h"
#include "interp/registers.h"
#include "store/line_table.h"
#include "store/numeric_store.h"
#include "store/workspace.h"

namespace {
void store_var(int v, const VAR& value) { num_cell(v) = value; }
VAR& var_cell(int v) { return num_cell(v); }

int find_frame(int v, int error) {
  if (cur_for >= 0 && cur_fop == v && fortab[cur_for].variable == v) return cur_for;
  for (int i = 0; i < kForFrames; ++i)
    if (fortab[i].variable == v) {
      cur_for = i;
      cur_fop = v;
      return i;
    }
  uRTERR(error);
}

int64_t value(const VAR& x) { return var_get(x); }

bool loop_done(const ForFrame& f) {
  const int64_t step = value(f.step), cur = value(f.current), lim = value(f.limit);
  return (step < 0 && cur < lim) || (step > 0 && cur > lim);
}

void release(ForFrame& f) {
  f.variable = -1;
  cur_for = -1;
  cur_fop = -1;
}

// Back to the immediate line that made a GOSUB, while that line still runs:
// it goes on with the piece after the GOSUB. A line that has ended since
// leaves nothing to go on with.
void return_to_piece(const ImmediatePiece& back) {
  if (back.line == 0 || back.line != immediate_line) return;
  curnode = back.node;
  immediate_flag = 1;
  uUNIsetmode(1);
  immediate_next_piece = back.next;
  engine_leave_line();
}

int read_u16() {
  int n = (uPC[0] << 8) | uPC[1];
  uPC += 2;
  return n;
}
int32_t read_i32() {
  int32_t n = uLTinteger(uPC);
  uPC += 4;
  return n;
}

void goto_history_before() {
  uGOTO_from_save2 = uGOTO_from_save;
  uGOTO_from_save = curnode;
}
void goto_history_after() {
  uGOTO_to_save2 = uGOTO_to_save;
  uGOTO_to_save = curnode;
}
// A T4 target: a node, or minus a line number.
int target_node(int32_t t) {
  if (t >= 0) return t;
  int node = uLTfind(-t);
  if (node <= 0) uRTERR(kErrLineExpected);
  return node;
}
}  // namespace

void uFinit() {
  for (auto& f : fortab) f = ForFrame{};
  cur_for = -1;
  cur_fop = -1;
}

void uFOR(int v) {
  cur_for = -1;
  cur_fop = -1;
  const int slot = for_frame_slot(fortab, v);
  if (slot < 0) uRTERR(kErrForFull);
  if (value(ARG[3]) == 0) uRTERR(kErrStepZero);
  ForFrame& f = fortab[slot];
  f.variable = v;
  f.start = uA;
  f.limit = ARG[2];
  f.step = ARG[3];
  f.current = uA;
  f.for_node = static_cast<uint32_t>(curnode < 0 ? 0 : curnode);
  f.next_node = 0;
  // An immediate line's loop has no line to come back to: it comes back to
  // the piece after its FOR.
  int body = curnode > 0 && !immediate_flag ? uLTnext(curnode) : -1;
  f.body_node = static_cast<uint32_t>(body < 0 ? 0 : body);
  for_pieces[slot] = ImmediatePiece{immediate_flag ? immediate_line : 0, immediate_next_piece, 0};
  cur_for = slot;
  cur_fop = v;
  store_var(v, uA);
  uFJMP(v);
}

void uFJMP(int v) {
  int i = find_frame(v, kErrForTest);
  ForFrame& f = fortab[i];
  if (!loop_done(f)) {
    uA = f.current;
    store_var(v, uA);
    return;
  }
  uint32_t next_node = f.next_node;
  release(f);
  if (next_node == 0) {
    uL_NEXT(v);
  } else {
    curnode = static_cast<int>(next_node);
    uLend();
  }
}

void uNEXT(int v) {
  int i = find_frame(v, kErrNextWithoutFor);
  ForFrame& f = fortab[i];
  VAR a = var_cell(v);
  u64add(&a, &f.step, 0);
  uA = a;
  f.current = a;
  f.next_node = static_cast<uint32_t>(curnode < 0 ? 0 : curnode);
  if (f.body_node == 0 || !line_enter(static_cast<int>(f.body_node))) {
    const ImmediatePiece& back = for_pieces[i];
    if (back.line != 0 && back.line == immediate_line && immediate_flag) {
      // A loop of this immediate line: back to the piece after its FOR,
      // or on behind the NEXT when it is done.
      if (loop_done(f)) {
        release(f);
        return;
      }
      store_var(v, uA);
      immediate_next_piece = back.next;
      engine_leave_line();
    }
    // The loop's FOR was the last line or an earlier immediate line:
    // nothing to repeat; the loop is left and the program goes on behind
    // the NEXT.
    release(f);
    return;
  }
  uFJMP(v);
  ikey_or_err = 0;
}

void uGinit() {
  ngosub = 0;
  uGOTO_from_save = uGOTO_to_save = uGOTO_from_save2 = uGOTO_to_save2 = 0;
}

namespace {
// The return entry of a GOSUB made by an immediate line (which goes on with
// its next piece) or inside an ON ERR or ON IKEY handler (which returns
// behind the line where the error or the key was taken).
uint32_t special_entry() {
  if (immediate_flag && immediate_line != 0) {
    gosub_pieces[ngosub] = ImmediatePiece{immediate_line, immediate_next_piece, curnode};
    return kPieceReturn;
  }
  int32_t entry = curnode;
  if (ikey_or_err == 1) {
    entry = err_ln;
  } else if (ikey_or_err == 2) {
    // The interrupted statement has not run: the RETURN goes back to it,
    // as the end of the handler does, from the node before it.
    entry = ikeyat_ln;
    const int before = ikeyat_ln > 0 ? uLTprevIncZero(ikeyat_ln) : -1;
    if (before > 0) entry = before;
  }
  return static_cast<uint32_t>(entry < 0 ? 0 : entry);
}

// A RETURN that finds no line behind its entry (kept out of line: RETURN
// itself is hot).
[[noreturn, gnu::noinline, gnu::cold]] void return_nowhere() {
  if (gostack[ngosub] == kPieceReturn) return_to_piece(gosub_pieces[ngosub]);
  program_end();
}
}  // namespace

void uGOSUBstart() {
  if (ngosub >= kGosubDepth) uRTERR(kErrGosubFull);
  uint32_t entry = static_cast<uint32_t>(curnode < 0 ? 0 : curnode);
  if ((ikey_or_err | immediate_flag) != 0) [[unlikely]]
    entry = special_entry();
  gostack[ngosub++] = entry;
}

void uLfindQrb2(int line_no) {
  int node = uLTfind(line_no);
  if (node <= 0 || !line_enter(node)) uRTERR(kErrLineExpected);
}

void uGOSUB(int line_no) {
  uGOSUBstart();
  int node = uLTfind(line_no);
  if (node <= 0 || !line_enter(node)) {
    uDecGosub();
    uRTERR(kErrLineExpected);
  }
  ikey_or_err = 0;
}

void gosub_node(int node) {
  uGOSUBstart();
  uLgosub(node);
  ikey_or_err = 0;
}

void uRETURN() {
  if (ngosub == 0) uRTERR(kErrReturnWithoutGosub);
  int node = static_cast<int>(gostack[--ngosub]);
  if (interp_hooks().calbrix_return) [[unlikely]]
    interp_hooks().calbrix_return(ngosub);
  int next = node > 0 ? uLTnext(node) : -1;
  if (next > 0 && line_enter(next)) return;
  return_nowhere();
}

void uDecGosub() {
  if (ngosub == 0) return;
  // A GOSUB typed at the prompt pushed its piece, whose node is where the
  // program stopped: CON goes on from there.
  const uint32_t entry = gostack[--ngosub];
  curnode = entry == kPieceReturn ? gosub_pieces[ngosub].node : static_cast<int>(entry);
}

void uGOTO(int line_no) {
  goto_history_before();
  uLfindQrb2(line_no);
  ikey_or_err = 0;
  goto_history_after();
}

void goto_node(int node) {
  goto_history_before();
  uLgoto(node);
  ikey_or_err = 0;
  goto_history_after();
}

void uGOTOqrt() { goto_node(target_node(read_i32())); }
void uGOTOqrt2() { goto_node(read_u16()); }
void uGOSUBqrt() { gosub_node(target_node(read_i32())); }
void uGOSUBqrt2() { gosub_node(read_u16()); }

namespace {
void on_qrt(bool go_sub) {
  int n = *uPC++;
  int32_t v = uNarg1();
  if (uA.hi != (v < 0 ? -1 : 0) || v < 1 || v > n) {
    uPC += 4 * n;
    return;
  }
  int32_t t = uLTinteger(uPC + 4 * (v - 1));
  uPC += 4 * n;
  int node = target_node(t);
  if (go_sub) gosub_node(node);
  else goto_node(node);
}
}  // namespace

void uONGOTOqrt() { on_qrt(false); }
void uONGOSUBqrt() { on_qrt(true); }
