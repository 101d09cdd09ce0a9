// $CALL and procedure statements.
#include "compiler/call_statements.h"

#include <cstring>

#include "base/syntax_error.h"
#include "compiler/code_buffer.h"
#include "compiler/compiler_hooks.h"
#include "compiler/expression_codegen.h"
#include "compiler/expression_parser.h"
#include "compiler/statement_codegen.h"
#include "compiler/statement_dispatcher.h"
#include "compiler/syntax_tree.h"
#include "compiler/tokeniser.h"
#include "store/numeric_names.h"
#include "store/opcodes.h"

namespace {

// Arguments a statement may list (the run time takes 19 after the routine
// number and refuses the 20th with its own error).
constexpr int kMaxListed = 79;
constexpr int kRoutinesPerPackage = 128;
constexpr int kShlibEntry = 1;
// Package indexes above this one are modules of the shared program
// libraries; their entries are called through SHLIB's CALL (routine 2) with
// the entry's name as the first argument.
constexpr int kShlibModuleBase = 64;
constexpr int kShlibCallRoutine = 2;
constexpr int kShlibNameBytes = 20;

enum ArgClass : int { kArgNumeric = 1, kArgStringExpr = 2, kArgLabel = 3 };
enum CallSub : int { kSubValue = 5, kSubLiteral = 6, kSubString = 7, kSubCall = 8, kSubProc = 9 };

int cell(int node, int k) { return uSYNget(node + k); }

// Initialisation checks of numeric arguments (BBINIT): on for each call
// statement; the shared-library ENTRY checks only its first numeric one.
int do_init = 1;
int no_init = 0;

void check_numeric(int node) {
  if (!uINIT) return;
  if (do_init) uGcheck(node);
  if (no_init) do_init = 0;
}
bool list_ends(int kind) { return kind == kTokEnd || kind == kTokRParen || kind == kWElse; }

void call_op(int sub) {
  uGop(op::CALL);
  uGEN(sub);
}

void call_op_var(int sub, int v) {
  call_op(sub);
  uGEN((v >> 8) & 0xff);
  uGEN(v & 0xff);
}

void gen_numeric(int node) {
  switch (uSYNget(node)) {
    case kTokNumName:
      check_numeric(node);
      call_op_var(subop::C_NV, uTOKnum(cell(node, 1)));
      return;
    case kNodeIndex1:
      check_numeric(node);
      uGexp(cell(node, 2));
      call_op_var(subop::C_A1, uTOKnum(cell(node, 1)));
      return;
    case kNodeIndex2:
      check_numeric(node);
      uGexp(cell(node, 3));
      uGatob();
      uGexp(cell(node, 2));
      uGpopb();
      call_op_var(subop::C_A2, uTOKnum(cell(node, 1)));
      return;
    default:
      uGexp(node);
      call_op(kSubValue);
  }
}

void gen_string(int node) {
  switch (uSYNget(node)) {
    case kTokStrName:
      uGtest_selem();
      call_op_var(subop::C_SVAR, uTOKnum(cell(node, 1)));
      return;
    case kTokString:
      uGsarg(node, 1, false);
      call_op(kSubLiteral);
      return;
    default:
      uGsarg(node, 1, false);
      call_op(kSubString);
  }
}

void gen_label(int node) {
  int line = line_of_token(cell(node, 1));
  // The line's node, four bytes, loaded into A for the record.
  uGop(op::LNIV);
  uGEN(4);
  int saved_qrt = uForceQRT, saved_qrb = uForceQRB;
  uForceQRT = 1;
  uForceQRB = 0;
  uGlno(line);
  uForceQRT = saved_qrt;
  uForceQRB = saved_qrb;
  call_op(subop::C_LABEL);
}

// The package of a routine id (see CompilerHooks); without the package
// table no routine has one.
int routine_package(int id, char* name, int* library) {
  if (compiler_hooks().routine_package) return compiler_hooks().routine_package(id, name, library);
  name[0] = '\0';
  *library = 0;
  return -1;
}

// Statement form of the package of a routine id: its name, or its number.
void gen_procedure_call(int id) {
  char name[32];
  int library = 0;
  routine_package(id, name, &library);
  if (library != 0) {
    uGop(library);
    uGEN(id % kRoutinesPerPackage);
    return;
  }
  int n = static_cast<int>(std::strlen(name));
  uGop(op::SLIT);
  uGEN(n);
  for (int i = 0; i < n; ++i) uGEN(static_cast<unsigned char>(name[i]));
  call_op(kSubProc);
}

bool shlib_entry(int id) { return id / kRoutinesPerPackage > kShlibModuleBase; }

// The listed arguments against the entry's parameters: the same count,
// numeric for numeric and string for string (syntax error 2 otherwise).
void check_args(int id, int list) {
  const int count = uSYNget(list);
  int kinds[kMaxListed];
  for (int i = 0; i < count; ++i) {
    const int cls = uSYNget(list + 1 + 2 * i);
    kinds[i] = cls == kArgNumeric ? kTokNumName : cls == kArgStringExpr ? kTokStrName : 0;
  }
  auto check = compiler_hooks().shlib_check_args;
  if (!check || check(id / kRoutinesPerPackage - kShlibModuleBase, id % kRoutinesPerPackage, count, kinds) != 0)
    uSYNerr(kErrSyntax);
}

}  // namespace

int uRargs() {
  int classes[kMaxListed], nodes[kMaxListed];
  int count = 0;
  while (!list_ends(uSYMB)) {
    if (uSYMB == kTokComma) {
      nxtsym();
      continue;
    }
    if (count == kMaxListed) uSYNerr(kErrSyntax);
    int k = uSYMB, node;
    if (k == kTokString || k == kTokStrName) {
      classes[count] = kArgStringExpr;
      node = uRsterm();
    } else if (k == kTokLabel) {
      classes[count] = kArgLabel;
      node = uRlabel();
    } else {
      classes[count] = kArgNumeric;
      node = uRexp();
    }
    if (node < 0) return -1;
    nodes[count++] = node;
  }
  int list = uSYNitem(count);
  for (int i = 0; i < count; ++i) {
    uSYNitem(classes[i]);
    uSYNitem(nodes[i]);
  }
  return list;
}

int uRcall() {
  // The lister writes the statement back from its source text.
  uSOURCE(subop::SRC_DOLLAR);
  nxtsym();
  uIGNORE(kTokComma);
  if (uSYMB != kTokNumName) uSYNerr(kErrSyntax);
  int status = uRsubn();
  if (status < 0) return -1;
  uIGNORE(kTokComma);
  int name = uRsterm();
  if (name < 0) return -1;
  int list = uRargs();
  if (list < 0) return -1;
  return uSTMT3(kWDollarCall, status, name, list);
}

namespace {

// Which forms the routine takes (the Calbrix package's answers).
bool takes(int (*query)(int, int), int id) {
  return query && query(id / kRoutinesPerPackage, id % kRoutinesPerPackage) != 0;
}

// The items of one argument list after another, as one list.
int joined(std::initializer_list<int> lists) {
  int count = 0;
  for (int l : lists) count += uSYNget(l);
  const int list = uSYNitem(count);
  for (int l : lists)
    for (int i = 0; i < uSYNget(l); ++i) {
      uSYNitem(uSYNget(l + 1 + 2 * i));
      uSYNitem(uSYNget(l + 2 + 2 * i));
    }
  return list;
}

// The FILE form of a Calbrix routine: FILE(chan [, rec]), then with a comma
// an INDEX(...) group for a routine that takes one, then further arguments;
// without the comma the statement ends there.
int file_form(int id) {
  nxtsym();
  uCHKlp();
  int first = uRexp();
  if (first < 0) return -1;
  int second = kNone;
  if (uIGNORE(kTokComma)) {
    second = uRexp();
    if (second < 0) return -1;
  }
  uCHKrp();
  const int file = uSYNitem(second == kNone ? 1 : 2);
  uSYNitem(kArgNumeric);
  uSYNitem(first);
  if (second != kNone) {
    uSYNitem(kArgNumeric);
    uSYNitem(second);
  }
  if (!uIGNORE(kTokComma)) {
    if (!list_ends(uSYMB)) uSYNerr(kErrUnexpectedText);
    return file;
  }
  int index = uSYNitem(0);
  if (takes(compiler_hooks().routine_takes_index, id)) {
    if (uSYMB != kWIndex) uSYNerr(kErrSyntax);
    nxtsym();
    uCHKlp();
    index = uRargs();
    if (index < 0) return -1;
    uCHKrp();
    uIGNORE(kTokComma);
  }
  const int rest = uRargs();
  if (rest < 0) return -1;
  return joined({file, index, rest});
}

}  // namespace

int uRproc() {
  uSOURCE(subop::SRC_LITERAL);
  int id = uTOKnum(uTOKcur());
  // ON and OFF become values of their own.
  if (takes(compiler_hooks().routine_takes_on_off, id)) uTOKPatchOnOff();
  nxtsym();
  if (uSYMB == kWFile && takes(compiler_hooks().routine_takes_file, id)) {
    const int list = file_form(id);
    if (list < 0) return -1;
    return uSTMT3(kWDollarCall, kNone, id, list);
  }
  uIGNORE(kTokComma);
  bool paren = uIGNORE(kTokLParen);
  int list = uRargs();
  if (list < 0) return -1;
  if (paren) {
    if (uSYMB != kTokRParen) uSYNerr(kErrUnexpectedText);
    nxtsym();
  }
  if (shlib_entry(id)) check_args(id, list);
  return uSTMT3(kWDollarCall, kNone, id, list);
}

void uGcall(int node) {
  int status = cell(node, 1), target = cell(node, 2), list = cell(node, 3);
  bool procedure = status < 0;
  do_init = 1;
  no_init = 0;
  if (procedure) {
    char name[32];
    int library = 0;
    no_init = routine_package(target, name, &library) == kShlibEntry && std::strcmp(name, "SHLIB") == 0;
  }
  call_op(subop::C_INIT);
  if (procedure) {
    uGop(op::LNI2);
    int routine = shlib_entry(target) ? kShlibCallRoutine : target % kRoutinesPerPackage;
    uGEN((routine >> 8) & 0xff);
    uGEN(routine & 0xff);
    call_op(kSubValue);
  }
  if (procedure && shlib_entry(target)) {
    char entry[kShlibNameBytes] = "????";
    if (auto name_of = compiler_hooks().shlib_entry_name)
      name_of(target / kRoutinesPerPackage - kShlibModuleBase, target % kRoutinesPerPackage, entry);
    const int n = static_cast<int>(strnlen(entry, kShlibNameBytes - 1));
    uGop(op::SLIT);
    uGEN(n);
    for (int i = 0; i < n; ++i) uGEN(static_cast<unsigned char>(entry[i]));
    call_op(kSubLiteral);
  }
  int count = uSYNget(list);
  for (int i = 0; i < count; ++i) {
    int cls = uSYNget(list + 1 + 2 * i), arg = uSYNget(list + 2 + 2 * i);
    if (cls == kArgStringExpr) gen_string(arg);
    else if (cls == kArgLabel) gen_label(arg);
    else gen_numeric(arg);
  }
  if (procedure) {
    gen_procedure_call(target);
    return;
  }
  uGsarg(target, 1, false);
  call_op(kSubCall);
  uGstore(status);
  // The status variable has a value from now on.
  uGinitvar(status);
}

void emit_call_op(int sub) { call_op(sub); }

void emit_call_argument(int node, bool string) {
  do_init = 1;
  no_init = 0;
  if (string) gen_string(node);
  else gen_numeric(node);
}

void register_call_statements() {
  register_recogniser(kWDollarCall, uRcall);
  register_recogniser(kTokProcedure, uRproc);
  register_generator(kWDollarCall, uGcall);
}
