// The built-in routines that act on programs, evaluation, jobs and the work
// space: EVAL, the address codes, HOT, PREVPROG, SIGNAL, CALBRIX, SECURE,
// INTERRUPT, _LIST, HANGUP, FCLEAR, and the numbers whose routines other
// modules own or that answer as not available.
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "base/base_hooks.h"
#include "base/config.h"
#include "base/console.h"
#include "base/dialects.h"
#include "base/errors.h"
#include "base/job_state.h"
#include "base/run_mode.h"
#include "base/signals.h"
#include "base/terminal.h"
#include "compiler/line_translator.h"
#include "compiler/list_command.h"
#include "compiler/syntax_tree.h"
#include "files/file_control.h"
#include "files/job_table.h"
#include "interp/builtin_routines.h"
#include "interp/call_dispatch.h"
#include "interp/engine.h"
#include "interp/interp_hooks.h"
#include "interp/job_messages.h"
#include "interp/registers.h"
#include "qrt/config_access.h"
#include "qrt/usr_interface.h"
#include "files/channels.h"
#include "store/code_store.h"
#include "store/labels.h"
#include "store/line_table.h"
#include "store/numeric_names.h"
#include "store/numeric_store.h"
#include "store/program_levels.h"
#include "store/string_store.h"

namespace {

enum : int {
  kEval = 2, kAddress = 3, kStoreAt = 4, kReadAt = 5, kHot = 9, kGetRingBuf = 13, kCommGet = 15,
  kCommSet = 16, kFclear = 17, kCommRead = 19, kCommWrite = 20, kSize = 21, kSetMrec = 23, kPrevProg = 24,
  kStma9 = 28, kIsam2 = 29, kSignal = 30, kCalbrix = 32, kSecure = 33, kInterrupt = 38, kMouse = 39,
  kList = 40, kHangup = 42,
};

constexpr int kArgWrongKind = 4;
constexpr int kArgWrongCount = 2;
constexpr int kEvalTextMax = 512;
constexpr int kPrevProgMax = 20;
constexpr int kHangupTargetMax = 99;
constexpr int kHangupActions = 8;
constexpr int kSecureNameMax = 255;
constexpr uint32_t kStringCode = 1u << 24;
constexpr uint32_t kLevelBits = 0xFF0000u;
constexpr uint32_t kVariableBits = 0xFFFFu;

// Thrown by the error path while an EVAL's line runs; carries the error.
struct EvalError {
  int number;
};

// The target of EVAL and the address codes: a numeric variable or a whole
// string variable.
bool plain_variable(int n) {
  const int kind = USRatype(n);
  return kind == kArgNumVar || kind == kArgStringVar;
}

// EVAL expr$, var, status.
void eval() {
  const std::string text = builtin_string(1, kEvalTextMax);
  if (!plain_variable(2)) return builtin_status(3, -1);
  char name[kEvalTextMax + 1];
  const int v = USRvarno(2);
  if (USRatype(2) == kArgStringVar) uSSTfull_name(v, name);
  else uNSTfull_name(v, name);
  std::string line = std::string(name) + "=" + text;
  if (static_cast<int>(line.size()) + 1 > kEvalTextMax) return builtin_status(3, -2);

  // The calling line's code may be the translator's own buffer (an
  // immediate line): it is kept aside while the text is translated.
  uint8_t caller_code[sizeof code];
  std::memcpy(caller_code, code, sizeof code);
  const int caller_codep = codep;
  bool whole = false;
  int status = translate_single_piece(line.c_str(), &whole);
  uint8_t eval_code[sizeof code];
  const int length = codep;
  std::memcpy(eval_code, code, sizeof code);
  const bool one_let = uSYNnstmt() == 1 && uSTMTget(0, 0) == kAssign;
  std::memcpy(code, caller_code, sizeof code);
  codep = caller_codep;
  if (status == kErrLineRange) status = 0;
  // Only one assignment of the target runs; any other text runs nothing.
  if (status == 0 && (!whole || !one_let)) status = kErrSyntax;
  if (status != 0) return builtin_status(3, status);

  uint8_t* const pc = uPC;
  const int flag = immediate_flag;
  const int mode = uUNImode();
  const VAR a = uA;
  uEVALmode = 1;
  try {
    engine_run(eval_code, length);
  } catch (const EvalError& e) {
    status = e.number;
  }
  uEVALmode = 0;
  uPC = pc;
  immediate_flag = flag;
  uUNIsetmode(mode);
  uA = a;
  builtin_status(3, status);
}

// The variable number of an address code of the current level; other
// levels are refused.
uint32_t address_variable(uint32_t address) {
  if (address & kLevelBits) USRerror();
  return address & kVariableBits;
}

// _& code, var.
void address_of() {
  if (!plain_variable(2)) uUSRerror(kArgWrongKind);
  uint32_t address = static_cast<uint32_t>(USRvarno(2));
  if (USRatype(2) == kArgStringVar) address |= kStringCode;
  USRnput(1, static_cast<int32_t>(address));
}

// _* code, value.
void store_at() {
  const auto address = static_cast<uint32_t>(USRnget(1));
  const auto v = static_cast<int>(address_variable(address));
  if (address & kStringCode) {
    if (v >= uSSTnum()) USRerror();
    UsrStringVar target;
    if (!usr_string_var(v, &target)) uRTERR(kErrNoStringData);
    const int count = uUSRsget(3, target.data, target.capacity);
    usr_string_var_fix(v, count);
    return;
  }
  if (v >= uNSTnum()) USRerror();
  USRngetx(2);
  uVput(v);
}

// _! var, code.
void read_at() {
  const auto address = static_cast<uint32_t>(USRnget(2));
  const auto v = static_cast<int>(address_variable(address));
  const bool string_code = (address & kStringCode) != 0;
  const int kind = USRatype(1);
  if (string_code ? kind != kArgStringVar : kind < kArgNumVar || kind > kArgElement2) uUSRerror(kArgWrongKind);
  if (string_code) {
    UsrStringVar source;
    if (v >= uSSTnum() || !usr_string_var(v, &source)) uRTERR(kErrNoStringData);
    const std::string copy(source.data, static_cast<std::size_t>(source.length));
    builtin_put_string(1, copy.data(), static_cast<int>(copy.size()));
    return;
  }
  if (v >= uNSTnum()) USRerror();
  const VAR saved = uA;
  uVget(v);
  const VAR value = uA;
  uA = saved;
  uUSRnputLFS(2, value.lo, static_cast<int32_t>(value.hi));
}

// HOT key, line [, previous].
void hot() {
  const int key = USRnget(1);
  int line = 0;
  if (USRatype(2) == kArgLine) line = uLTlno(USRlineGet(2));
  else line = USRnget(2);
  const auto set = interp_hooks().hot_set_line;
  const int previous = set ? set(key, line) : -1;
  builtin_status(3, previous);
  USRrtn();
}

// _SIZE lines, strnames, numnames, code, strbytes, cells, channels: the room
// left in the work space's tables, each into its argument when given.
void sizes() {
  int free_channels = 0;
  for (int c = 0; c < MAX_CHAN; ++c) free_channels += uCCB[c].fd == -1 ? 1 : 0;
  const int32_t room[] = {
      MAX_LINES - nlines,
      MAX_SVAR - uSSTnum(),
      MAX_NVAR - uNSTnum(),
      MAX_CODE - uCsize(),
      std::max(MAX_STR - uSgetptr() - 4, 0),
      MAX_VAR - number_fill,
      free_channels,
  };
  for (int n = 1; n <= std::min(USRnarg(), static_cast<int>(std::size(room))); ++n) USRnput(n, room[n - 1]);
}

// PREVPROG name$.
void prevprog() {
  if (USRnarg() != 1 || USRatype(1) != kArgStringVar) uRTERR(kErrBadArguments);
  char name[kPrevProgMax + 1];
  int length = sizeof name;
  uLAST_swap(name, &length);
  for (int i = 0; i < length; ++i) name[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
  builtin_put_string(1, name, length);
}

// SIGNAL job, sig, status.
void send_signal() {
  const int job = USRnget(1);
  const int sig = USRnget(2);
  if (job < 1 || job > uGETmax_jobs() || job == uPROCno()) return builtin_status(3, 1);
  JOBREC record{};
  // A pid from the shared table is not trusted further than the run-time's
  // own check of a job's process.
  if (!uREADjob_copy(job, &record) || !record.in_use || record.pid == 0 || !is_runtime_process(record.pid))
    return builtin_status(3, 2);
  if (sig != SIGINT && sig != SIGQUIT && sig != SIGKILL && sig != SIGTERM) return builtin_status(3, 4);
  if (kill(static_cast<pid_t>(record.pid), sig) == 0) return builtin_status(3, 0);
  builtin_status(3, errno == EPERM ? 3 : errno == ESRCH ? 2 : -errno);
}

// CALBRIX on.
void calbrix() {
  if (USRnget(1) != 0) {
    if (interp_state.clbx_saved >= 0) is_CLBX = interp_state.clbx_saved;
    interp_state.clbx_saved = -1;
    if (interp_state.kchan_saved >= 0) is_KChan = interp_state.kchan_saved;
    interp_state.kchan_saved = -1;
    return;
  }
  if (interp_state.clbx_saved < 0) interp_state.clbx_saved = is_CLBX;
  is_CLBX = 0;
  if (interp_state.kchan_saved < 0) interp_state.kchan_saved = is_KChan;
  is_KChan = 0;
}

// SECURE name$.
void secure() {
  const std::string name = builtin_string(1, kSecureNameMax);
  char text[kSecureNameMax + 32];
  std::snprintf(text, sizeof text, "Secuting program %s\n\r", name.c_str());
  uCONstr(text);
  uCONflush();
  if (const auto save = interp_hooks().save_program) save(name.c_str());
}

// INTERRUPT n.
void interrupt() {
  const int n = USRnget(1);
  if (n == 0 || n == 1) uSETasync_ikey(n);
}

// _LIST line, text$.
void list_line() {
  std::string text;
  uSMmake_string(USRnget(1), text);
  builtin_put_string(2, text.data(), static_cast<int>(text.size()));
}

// The line node of a label named by text (upper case), 0 when none.
int label_node(const char* text) {
  std::string name(text);
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const int number = QRT_FindLabel(name.c_str());
  const int node = number > 0 ? uLTfind_any_label(number) : 0;
  return node > 0 ? node : 0;
}

// HANGUP action, target$, status.
void hangup() {
  if (USRnarg() != 3) uUSRerror(kArgWrongCount);
  USRnput(3, 0);
  const int action = USRnget(1);
  if (action < 0 || action >= kHangupActions) return USRnput(3, -1);
  hangup_action = action;
  const std::string target = builtin_string(2, kHangupTargetMax);
  std::snprintf(interp_state.hangup_target, sizeof interp_state.hangup_target, "%s", target.c_str());
  interp_state.hangup_node = 0;
  if (action == 6 || action == 7) {
    int node = 0;
    if (!target.empty() && target[0] == '@') node = label_node(target.c_str() + 1);
    else if (const int line = std::atoi(target.c_str()); line > 0) node = uLTfind(line) > 0 ? uLTfind(line) : uLTadd(line);
    if (node > 0) uLTreferenced(node);
    interp_state.hangup_node = node > 0 ? node : 0;
  }
  if (setting_is("BBHANGUP", 'Y')) install_hangup_signal();
}

void not_available() { USRerror(); }
void nothing() {}
void fclear() { uFCclear(); }

// The Calbrix module's routines through its hooks.
void read_ring() {
  if (const auto f = interp_hooks().calbrix_read_ring) f();
}
void set_max_rec() {
  if (const auto f = interp_hooks().calbrix_set_max_rec) f();
}
void stma9() {
  if (const auto f = interp_hooks().calbrix_stma9) f();
}

}  // namespace

bool builtin_eval_takes(int n) {
  if (!uEVALmode) return false;
  uEVALmode = 0;
  throw EvalError{n};
}

void builtin_program_routines(BuiltinRoutine* t) {
  t[kEval] = eval;
  t[kAddress] = address_of;
  t[kStoreAt] = store_at;
  t[kReadAt] = read_at;
  t[kHot] = hot;
  t[kGetRingBuf] = read_ring;
  // The terminal-line routines are not available yet.
  for (int n : {kCommGet, kCommSet, kCommRead, kCommWrite}) t[n] = not_available;
  t[kFclear] = fclear;
  t[kSize] = sizes;
  t[kSetMrec] = set_max_rec;
  t[kPrevProg] = prevprog;
  t[kStma9] = stma9;
  t[kIsam2] = nothing;
  t[kMouse] = nothing;
  t[kSignal] = send_signal;
  t[kCalbrix] = calbrix;
  t[kSecure] = secure;
  t[kInterrupt] = interrupt;
  t[kList] = list_line;
  t[kHangup] = hangup;
}
