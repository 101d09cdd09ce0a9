#include "interp/user_functions.h"

#include "base/base_hooks.h"
#include "base/errors.h"
#include "interp/engine.h"
#include "interp/line_manager.h"
#include "interp/registers.h"
#include "qrt/byte_order.h"
#include "store/line_table.h"
#include "store/opcodes.h"
#include "store/workspace.h"

#include <cstring>

namespace {

// LBEG, the escape prefix, DEF, the index and the 2-byte dummy number.
constexpr int kDefHeadBytes = 6;

struct Call {
  uintptr_t back = 0;     // code-store offset, or address in an immediate line
  bool in_store = false;  // back is an offset into the code store
  int32_t node = 0;       // the caller's current line
  VAR argument{0, 0};
};

Call calls[kMaxFnCalls];
// Position of the outermost active call.
int32_t fn_err_at = 0, fn_err_atLineNo = 0, fn_err_atLineLabel = 0;

bool in_code_store(const uint8_t* p) { return uCSEG && p >= uCSEG && p < uCSEG + MAX_CODE; }

void return_to(const Call& c) {
  uPC = c.in_store ? uCSEG + c.back : reinterpret_cast<uint8_t*>(c.back);
  curnode = c.node;
}

bool defined(int32_t node) { return node > 0 && node <= nlines && uLTgetcode(node) >= 0; }

}  // namespace

int uDEF() {
  int index = uPC[0];
  uPC += 3;
  if (index >= kUserFunctions) uRTERR(kErrBadOperand);
  if (immediate_flag) {
    // Typed at the prompt, a definition has no line to return to.
    engine_leave_line();
  }
  user_fn[index] = curnode;
  uLend();
  return 0;
}

int uFN() {
  int f = *uPC++;
  if (nfn >= kMaxFnCalls) uRTERR(kErrFnNesting);
  if (*uPC == op::MRESTORE) return 0;
  if (f >= kUserFunctions || !defined(user_fn[f])) uRTERR(kErrFnUndefined);
  // The caller's B comes back at the return; pushed first so that a full
  // stack leaves no half-made call behind.
  VAR argument = uA;
  push_b();
  Call& c = calls[nfn];
  c.in_store = in_code_store(uPC);
  c.back = c.in_store ? static_cast<uintptr_t>(uPC - uCSEG) : reinterpret_cast<uintptr_t>(uPC);
  c.node = curnode;
  c.argument = argument;
  if (nfn == 0) {
    bool immediate = immediate_flag || curnode <= 0;
    fn_err_at = immediate ? 0 : curnode;
    fn_err_atLineNo = fn_err_atLineLabel = 0;
    if (!immediate) line_number_of(curnode, &fn_err_atLineNo, &fn_err_atLineLabel);
  }
  ++nfn;
  // A call from an immediate line stays in it: the line goes on after the
  // call, and an error in the function is an error of an immediate line.
  if (!line_enter_keeping_mode(user_fn[f])) uRTERR(kErrLineExpected);
  uPC += kDefHeadBytes;
  uA = argument;
  return 0;
}

int uFRTN() {
  if (nfn <= 0) uRTERR(kErrBadOperand);
  --nfn;
  return_to(calls[nfn]);
  pop_b();
  if (nfn == 0) fn_err_at = 0;
  return 0;
}

int uLDUM() {
  if (nfn <= 0) uRTERR(kErrBadOperand);
  uA = calls[nfn - 1].argument;
  return 0;
}

void uUFNinit() {
  for (auto& f : user_fn) f = 0;
  nfn = 0;
  fn_err_at = 0;
}

void uUFNclear() { uUFNinit(); }

void uUFNreset() {
  if (nfn <= 0) return;
  return_to(calls[0]);
  // Never raises: this runs inside the error path.
  for (int i = 0; i < nfn && bsp > 0; ++i) B = Bstack[--bsp];
  nfn = 0;
  fn_err_at = 0;
}

bool user_function_position(int32_t* node, int32_t* line_no, int32_t* label) {
  if (nfn <= 0) return false;
  *node = fn_err_at;
  *line_no = fn_err_atLineNo;
  *label = fn_err_atLineLabel;
  uUFNreset();
  return true;
}

int uEgufn(unsigned char* buffer) {
  for (int i = 0; i < kUserFunctions; ++i) uDGstu(static_cast<uint32_t>(user_fn[i]), buffer + 4 * i, 4);
  return kUfnTableBytes;
}

int uEpufn(const unsigned char* buffer) {
  for (int i = 0; i < kUserFunctions; ++i) user_fn[i] = static_cast<int32_t>(uDGldu(buffer + 4 * i, 4));
  return kUfnTableBytes;
}

int uEsvufn(unsigned char* buffer) { return uEgufn(buffer); }

int uEldufnQRT(const unsigned char* buffer, int version) {
  if (version >= kUfnNodeVersion) return uEpufn(buffer);
  for (int i = 0; i < kUserFunctions; ++i) {
    int line_no = static_cast<int>(uDGldu(buffer + 2 * i, 2));
    if (line_no == 0) {
      user_fn[i] = 0;
      continue;
    }
    int node = uLTfind(line_no);
    user_fn[i] = node > 0 ? node : -1;
  }
  return 2 * kUserFunctions;
}

void user_functions_install() {
  uESCOP[op::esc(op::DEF)] = uDEF;
  uESCOP[op::esc(op::FN)] = uFN;
  uESCOP[op::esc(op::FRTN)] = uFRTN;
  uESCOP[op::esc(op::LDUM)] = uLDUM;
}
