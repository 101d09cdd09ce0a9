// Escape routines of the run-time library: each moves the engine's
// registers into its function's core and the results back (numeric
// argument 1 in A, 2 to 5 in ARG2 to ARG5, strings in strA, strB and str2;
// results in A, NRES2 to NRES5, strA, or appended to the assignment in
// progress).
#include "interp/rtl_escapes.h"

#include "base/errors.h"
#include "interp/config_access_basic.h"
#include "interp/engine.h"
#include "interp/numeric_functions.h"
#include "interp/print_statement.h"
#include "interp/print_using.h"
#include "interp/real_numbers.h"
#include "interp/registers.h"
#include "interp/string_functions.h"
#include "interp/sys_values.h"
#include "interp/trace_hooks.h"
#include "store/numeric_store.h"
#include "store/string_store.h"
#include "store/workspace.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {
const char* text_of(const StrReg& r) { return reinterpret_cast<const char*>(str_data(r)); }

// Runs an append-form function on the assignment in progress: into a
// buffer of the room left, then appended (which moves the target on). The
// buffer is kept from call to call: only the bytes the function writes are
// taken, so it is neither cleared nor made again for every item.
template <typename F>
int append(F f) {
  const uint32_t room = str_room();
  static std::vector<char> buffer;
  if (buffer.size() < std::max<uint32_t>(room, 1)) buffer.resize(std::max<uint32_t>(room, 1));
  AppendTarget t{buffer.data(), static_cast<int32_t>(room)};
  f(t);
  str_cat_bytes(reinterpret_cast<const uint8_t*>(buffer.data()),
                static_cast<uint32_t>(t.p - buffer.data()));
  return 0;
}

// The B stack of real expressions holds doubles in its cells.
void float_push(const VAR& v) {
  if (bsp >= kBStackDepth) uRTERR(kErrMemoryFault);
  Bstack[bsp++] = v;
}
VAR float_pop() {
  if (bsp == 0) uRTERR(kErrBadOperand);
  return Bstack[--bsp];
}
// A real PRINT item: blank before (unless negative) and after, as numbers.
// Under PRINT USING the value scaled by its k decimals and rounded half away
// from zero goes to the current field.
void float_print(double a, int k) {
  if (using_active()) {
    uA = real_store(a, k);
    uPUEXP();
    return;
  }
  static std::string item;
  const std::string text = pexp_text(a, k);
  item = (text[0] == '-' ? "" : " ") + text + " ";
  const StrReg kept = strA;
  uSLIT(reinterpret_cast<const uint8_t*>(item.data()), static_cast<uint32_t>(item.size()));
  uPSTR();
  strA = kept;
}

}  // namespace

int uVAL() {
  const ValResult r = val_scan(text_of(strA), strA.length);
  NRES[5] = r.number;
  uA = var_make(r.decimals);
  ARG[4] = uA;
  return 0;
}
int uPOS() {
  const int32_t start = var_get(uA) < 0 ? -1 : static_cast<int32_t>(std::min<int64_t>(var_get(uA), INT32_MAX));
  uA = var_make(pos_find(text_of(strA), strA.length, text_of(strB), strB.length, start));
  return 0;
}
int uSQR() {
  uA = sqr_int(&uA);
  return 0;
}
int uRND() {
  uA = rnd_below(&uA);
  return 0;
}
int uRANDOM() {
  rnd_randomize();
  return 0;
}
int uSYS() {
  uA = var_make(uSYSdo(static_cast<int32_t>(uA.lo)));
  return 0;
}
int uSVAL() { return append([](AppendTarget& t) { str_sval(t, &uA); }); }
int uAERM() { return append([](AppendTarget& t) { str_aerm(t, &uA); }); }
int uERM() { return append([](AppendTarget& t) { str_erm(t, &uA); }); }
int uCHR() { return append([](AppendTarget& t) { str_chr(t, &uA); }); }
int uCHR2() { return append([](AppendTarget& t) { str_chr2(t, &uA, &B); }); }
int uFILL() { return append([](AppendTarget& t) { str_fill(t, &uA); }); }
int uFILL2() { return append([](AppendTarget& t) { str_fill2(t, &uA, &B); }); }
int uCRM() {
  return append([](AppendTarget& t) { str_crm(t, text_of(strA), static_cast<int32_t>(strA.length)); });
}
int uUCM() {
  return append([](AppendTarget& t) { str_ucm(t, text_of(strA), static_cast<int32_t>(strA.length)); });
}
int uTRUN() {
  return append([](AppendTarget& t) {
    str_trun(t, text_of(strA), static_cast<int32_t>(strA.length), 0);
  });
}
int uTRUN2() {
  return append([](AppendTarget& t) {
    str_trun(t, text_of(strA), static_cast<int32_t>(strA.length), static_cast<int32_t>(uA.lo));
  });
}

namespace {
// SFN: the selector byte follows the escape.
void sfn_into_a() {
  const int k = *uPC++;
  const SfnResult r = sfn_eval(k, &uA, &B, text_of(strA), static_cast<int32_t>(strA.length));
  if (k == 9 || k == 10) {
    strA.length = static_cast<uint32_t>(r.len);
  } else {
    uSLIT(reinterpret_cast<const uint8_t*>(r.data), static_cast<uint32_t>(r.len));
  }
}
}  // namespace

int uSfun() {
  sfn_into_a();
  return 0;
}
int print_string_function() {
  sfn_into_a();
  uPSTR();
  return 0;
}

int uFLTPNT() {
  FloatRegisters& f = float_registers();
  f.b = &B;
  f.push_b = float_push;
  f.pop_b = float_pop;
  f.print_real = float_print;
  uPC += fltpnt_at(uPC);
  return 0;
}

int uSRCflag() {
  int used = 0;
  const int result = src_flag_at(uPC, &used);
  uPC += used;
  return result;
}

// GENV: the name in strA, the receiving string in str2.
int uGenv() {
  const std::string name(text_of(strA), strA.length);
  const int s = static_cast<int>(str2.variable);
  std::vector<char> value(std::max<uint32_t>(str2.length, 1));
  const int32_t n = genv_value(name.data(), name.size(), value.data(), static_cast<int32_t>(str2.length));
  uint8_t* target = uSTR + (str2.data);
  for (int32_t i = 0; i < n; ++i) target[i] = static_cast<uint8_t>(value[static_cast<std::size_t>(i)]);
  const uint32_t end = str2.start - 1 + static_cast<uint32_t>(n);
  if (str2.kind != 2 || end > uSSTclen(s)) uSSTpclen(s, end);
  if (str2.length > static_cast<uint32_t>(n) && str2.kind != 2) target[n] = 0;
  return 0;
}

// PENV: the name in strA, the value in str2; the result in A, kept by a
// result variable when the code stores it next.
int uPenv() {
  const bool taken = uPC[0] == op::STORE || uPC[0] == op::STOREX;
  const int32_t r = penv_store(text_of(strA), strA.length, text_of(str2), str2.length, taken);
  uA = var_make(r);
  return 0;
}
void rtl_escapes_install() {
  const std::pair<int, EscRoutine> routines[] = {
      {op::esc(op::VAL), uVAL},       {op::esc(op::POS), uPOS},         {op::esc(op::SQR), uSQR},
      {op::esc(op::RND), uRND},       {op::esc(op::RANDOM), uRANDOM},   {op::esc(op::SYS), uSYS},
      {op::esc(op::SVAL), uSVAL},     {op::esc(op::AERM), uAERM},       {op::esc(op::ERM), uERM},
      {op::esc(op::CHR), uCHR},       {op::esc(op::CHR2), uCHR2},       {op::esc(op::FILL), uFILL},
      {op::esc(op::FILL2), uFILL2},   {op::esc(op::TRUN), uTRUN},       {op::esc(op::TRUN2), uTRUN2},
      {op::esc(op::CRM), uCRM},       {op::esc(op::UCM), uUCM},
      {op::esc(op::SFN), uSfun},      {op::esc(op::PSFN), print_string_function},      {op::esc(op::FLTPNT), uFLTPNT},
      {op::esc(op::SRC), uSRCflag},   {op::esc(op::GETENV), uGenv},     {op::esc(op::PUTENV), uPenv},
  };
  for (const auto& [n, routine] : routines) set_escape(n, routine);
}
