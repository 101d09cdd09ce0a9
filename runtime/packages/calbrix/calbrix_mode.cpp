// The Calbrix mode, its two numbered packages and the dialect's error model.
#include "packages/calbrix/calbrix_mode.h"

#include <unistd.h>

#include <cstring>

#include "base/arith64.h"
#include "base/base_state.h"
#include "base/job_end.h"
#include "base/config.h"
#include "base/errors.h"
#include "base/job_state.h"
#include "base/messages.h"
#include "interp/call_dispatch.h"
#include "interp/engine.h"
#include "interp/package_table.h"
#include "interp/registers.h"
#include "base/console.h"
#include "files/held_locks.h"
#include "packages/calbrix/calbrix_display.h"
#include "packages/calbrix/calbrix_fields.h"
#include "packages/calbrix/calbrix_files.h"
#include "packages/calbrix/calbrix_input.h"
#include "packages/calbrix/calbrix_keyboard.h"
#include "packages/calbrix/calbrix_locks.h"
#include "packages/calbrix/calbrix_terminal.h"
#include "packages/calbrix/calbrix_jobs.h"
#include "packages/calbrix/calbrix_rings.h"
#include "qrt/config_access.h"
#include "qrt/usr_interface.h"
#include "store/name_table.h"
#include "store/numeric_names.h"
#include "store/numeric_store.h"
#include "store/opcodes.h"
#include "store/string_store.h"

// Runs the dialect's two numbered packages. Each call arrives as an escape: its dispatcher takes
// the routine number at uPC, clears the error word and calls the handler from a table that the
// neighbouring modules have filled. A routine can leave early by throwing CallExit, which the
// dispatcher catches and, when the error word is set, turns into a run-time error. Codes and
// results go back through the program's own variables, whose numbers are kept in known and checked
// by name before use. RUN is wrapped as well, so that rings and screen are cleaned up before the
// engine's own verb.
const char* const uCXfunctions[kCalbrixRoutines] = {
    // Routine 0 and the in-line functions 79 to 85 are reached by number
    // only: they have no name a statement could give.
    nullptr,      "ALLOC",      "AUTOLOCK",   "CHECK",      "COMMON",     "COMSTAT",    "COMTAB",
    "COMWAIT",    "CREATE",     "DEALLOC",    "DGCOMP",     "FILELOCK",   "FLUSH",      "FORCE",
    "GETALLOC",   "GETCMD",     "GETPORT",    "GETRNO",     "GETSEA",     "INIT",       "JOBBYE",
    "JOBIKEY",    "JOBINT",     "PORTASG",    "PORTSTAT",   "QEDIT",      "RADD",       "RDEL",
    "READLOCK",   "RECV",       "REPLY",      "RINGBUF",    "RKADD",      "RKDEL",      "RKNEXT",
    "RKPREV",     "RKREAD",     "RREAD",      "RRNEXT",     "RWNEXT",     "RWRITE",     "SECURITY",
    "SEND",       "SETPORT",    "SETSEA",     "SHRINK",     "SLOCK",      "SUNLOCK",    "XCALL",
    "XLOAD",      "@ACTION",    "@BLANK",     "@DESC",      "@DIM",       "@DISPSUB",   "@EDITSUB",
    "@FORMAT",    "@GET",       "@GETFLD",    "@INPUT",     "@OFFSET",    "@PACK",      "@PRINT",
    "@PUTFLD",    "@REV",       "@SET",       "@SETFD",     "@SETSD",     "@UNPACK",    "#ERRJMP",
    "GETMEM",     "GETSEC",     "GETSYSA",    "GETTSKA",    "PUTMEM",     "PUTSEC",     "FCB",
    "@GETTABLE",  "@PUTTABLE",  nullptr,      nullptr,      nullptr,      nullptr,      nullptr,
    nullptr,      nullptr,      "EXT_UNPEND", "SLDISPLAY",  "SCREEN_BOX", "INCLUDE",    "OBJSIZE",
    "SCREEN_INFO", "FROMJULIAN", "TOJULIAN",  "YESIKEY",    "SETIKEY1",   "SETIKEY2",   "CLEARINP",
    "GETPROG",    "NOTIKEY",    "RESETIKEY",  "SETCOM1",    "SETCRAM",    "FLOCK",      "FUNLOCK",
    "SETUNPEND1", "SETUNPEND2", "SETUNPEND3", "SETUNPEND4", "SETCOM2",    "SETCOM3",    "GETACCT",
    "GETCOM1",    "GETCOM2",    "GETCOM3",    "RSTACKS",    "TRANSLATE",  "SETECHOFF",  "SETECHON"};

// The position is the routine number, counted from 0: CONTROL is 0 and RFSTACK is 39. A name moved
// here needs its handler moved in the second table too.
const char* const uCXqrt_functions[kCalbrixQrtRoutines] = {
    "CONTROL",    "CONVERT",    "FORCERR",    "GETDELKEY",  "GETIKEY1",   "GETIKEY2",   "GETINMAX",
    "GETLINECAN", "GETPRTKIND", "GETQUEUE",   "GETSWAPLEV", "GETSYSBITS", "GETTABSZ",   "GETTYPE",
    "GETUNPEND1", "GETUNPEND2", "GETUNPEND3", "GETUNPEND4", "LOWERCASE",  "NOCONTROL",  "NOFILLC",
    "RGSTACK",    "SETDELKEY",  "SETFILLC",   "SETINMAX",   "SETLINECAN", "SETPRTKIND", "SETQUEUE",
    "SETSWAPLEV", "SETSYSBITS", "SETTABSZ",   "SETTYPE",    "STATCASE",   "STATCONTROL", "STATECHO",
    "STATFILLC",  "STATIKEY",   "STRMATCH",   "UPPERCASE",  "RFSTACK"};

namespace {

// These are positions in uCXfunctions and must follow it when that list changes.
constexpr int kGetCmd = 15, kReply = 30, kRingBuf = 31, kErrJmp = 69, kIncluded = 89;
constexpr int kInlineFirst = 79, kInlineLast = 85;
constexpr int kFieldMax = 80;
constexpr int kTraceCall = 128;
constexpr const char* kBanner = "\nCalbrix Support Module Loaded\n";
constexpr unsigned kBannerPause = 2;

// The run of one routine of the first package: set while a routine that may
// run outside the mode (GETCMD, REPLY, RINGBUF) runs with the mode off.
int CLBX_cmd = 0;
// The error word of the running routine; nonzero ends the call with error 37.
int cx_error = 0;
// The #ERRJMP switch: 1 raises the dialect's errors, 0 only stores them.
int err_flag = 1;
// The last code stored by uCXerror or uCXset_err.
int err_num = 0;

// The variables the dialect reads and writes, found by name on first use and
// kept while the name at the kept number is still the same (the tables are
// rebuilt by NEW, LOAD and CHAIN).
struct KnownVar {
  const char* name;
  bool string;
  int number = -2;  // -2 not looked up, -1 absent
};
// The enumerators index known, so both lists keep the same order.
enum : int { kErrVar, kUkeyVar, kTlskVar, kFieldVar, kFieldStrVar, kKnownVars };
KnownVar known[kKnownVars] = {
    {"#ERR", false}, {"#UKEY", false}, {"#TLSK", false}, {"#FIELD", false}, {"#FIELD$", true}};

// The lengths are compared first, which keeps a longer name with the same beginning from matching.
bool name_at(const KnownVar& v, int number) {
  char buffer[kMaxName + 1] = {};
  const int n = v.string ? uSSTname(number, buffer) : uNSTname(number, buffer);
  return n == static_cast<int>(std::strlen(v.name)) && std::memcmp(buffer, v.name, static_cast<size_t>(n)) == 0;
}

// The kept number is used only after the range and name checks; otherwise the table is searched
// again. An absent variable leaves a negative number, so it is looked for on each call and found
// as soon as the program has it.
int variable_of(KnownVar& v) {
  const int count = v.string ? uSSTnum() : uNSTnum();
  if (v.number >= 0 && v.number < count && name_at(v, v.number)) return v.number;
  v.number = v.string ? uSSTfind(v.name) : uNSTfind(v.name);
  return v.number;
}

int set_known(int which, int64_t value) {
  const int v = variable_of(known[which]);
  if (v < 0) return -1;
  cx_set_numeric(v, value);
  return 0;
}

// The routine handlers, by number; an empty entry has no handler.
struct FirstTable {
  CalbrixRoutine r[kCalbrixRoutines] = {};
  FirstTable();
};

// A nonzero argument counts as on: 5 stores 1, and only 0 switches the raising of errors off.
void errjmp() { err_flag = USRnget(1) != 0 ? 1 : 0; }
void nothing() {}

// The groups write into one array, so a number filled twice keeps the later handler; the entries
// set at the end win over the groups.
FirstTable::FirstTable() {
  calbrix_file_routines(r);
  calbrix_fcb_routines(r);
  calbrix_record_routines(r);
  calbrix_lock_routines(r);
  calbrix_job_routines(r);
  calbrix_ring_routines(r);
  calbrix_inline_routines(r);
  calbrix_keyboard_routines(r);
  calbrix_field_routines(r);
  calbrix_display_routines(r);
  calbrix_input_routines(r);
  calbrix_terminal_routines(r);
  r[kErrJmp] = errjmp;
  // OBJSIZE does nothing; INCLUDE acts while its line is entered.
  r[90] = nothing;
  r[kIncluded] = nothing;
}

// Built on the first call rather than at program start, so the groups' fill functions do not run
// during static initialization.
const FirstTable& first_table() {
  static const FirstTable table;
  return table;
}

struct SecondTable {
  CalbrixRoutine r[kCalbrixQrtRoutines] = {};
  SecondTable() { calbrix_terminal_qrt_routines(r); }
};

const SecondTable& second_table() {
  static const SecondTable table;
  return table;
}

[[noreturn]] void no_handler() {
  if (QRB_TRACE & kTraceCall) {
    char text[kErrTextMax + 1];
    uBER(kErrCalbrixNoHandler, text, sizeof text);
    // Cuts the message at 132 characters; kErrTextMax must be at least 132 for this index to lie
    // inside text.
    text[132] = '\0';
    uCONstr("\n");
    uCONstr(text);
    uCONflush();
  }
  uCXusrerror(-1);
}

// CLBX_cmd is cleared however the routine ends.
struct CommandRun {
  ~CommandRun() { CLBX_cmd = 0; }
};

// RUN of the engine, and the dialect's steps around it.
EscRoutine engine_run_verb = nullptr;
// Ring slots hold the number of a string variable, so they are emptied before the engine's verb
// runs. #FIELD$ gets its room only after that verb has returned, and the verb's result is passed
// on unchanged.
int calbrix_run() {
  uCXcleanup_all();
  calbrix_screen_cleanup();
  const int r = engine_run_verb();
  uCXauto_dim();
  return r;
}

// The package table takes functions without a result, the escape table functions that return int;
// these two drop the result.
void first_dispatcher() { uCLBX(); }
void second_dispatcher() { uCLBXqrt(); }

// Either sign is enough, so piped output gets neither the banner nor its two-second pause.
bool quiet_job() { return glob_get(kGlobPort) == -1 || !isatty(STDOUT_FILENO); }

// Registration of one package; a failure shows 9772 and, in the mode, ends
// the job.
void register_package(int library, PackageDispatcher dispatcher, int count, const char* const* names) {
  if (USRinit2(library, dispatcher, count, names) == 0) return;
  uPRINT_msg(kErrCalbrixStart, 0);
  if (is_CLBX) uEXIT(1);
}

}  // namespace

// Returns 0 even when a registration failed; outside the mode the message shown is the only sign.
int uCX_INIT() {
  uCX_INIT_x();
  uCX_INIT_qrt();
  return 0;
}

void uCX_INIT_x() {
  // This can switch the mode off but not on. It comes first because register_package and the
  // banner test below depend on the result.
  if (!uIN_str(nullptr, "CLBX")) is_CLBX = 0;
  register_package(kCalbrixLibrary, first_dispatcher, kCalbrixRoutines, uCXfunctions);
  set_escape(op::esc(op::CLBX), uCLBX);
  set_escape(op::esc(op::CLBXQRT), uCLBXqrt);
  set_escape(op::esc(op::TILDE), uCXBitNot);
  // The engine's verb is saved only the first time. On a second pass the table already holds
  // calbrix_run, and saving that would make it call itself without end.
  if (!engine_run_verb) {
    engine_run_verb = uESCOP[op::esc(op::RUN)];
    set_escape(op::esc(op::RUN), calbrix_run);
  }
  if (is_CLBX && !quiet_job() && !setting_is("BBEXTMESS", 'N')) {
    std::fputs(kBanner, stdout);
    std::fflush(stdout);
    sleep(kBannerPause);
  }
  uCXring_init();
  calbrix_locks_init();
}

void uCX_INIT_qrt() { register_package(kCalbrixQrtLibrary, second_dispatcher, kCalbrixQrtRoutines, uCXqrt_functions); }

// The number is consumed before any check. A handler that simply returns counts as success; the
// error word matters only when the routine leaves by CallExit.
int uCLBX() {
  const int n = *uPC++;
  CommandRun run;
  if (!is_CLBX) {
    if (n != kGetCmd && n != kReply && n != kRingBuf) uRTERR(kErrBadOperand);
    CLBX_cmd = 1;
  }
  uCXring_init();
  // #ERRJMP and the in-line functions leave #ERR alone, so a program can switch error handling or
  // evaluate such a function and still read the code of the call before.
  if (n != kErrJmp && (n < kInlineFirst || n > kInlineLast)) {
    (void)set_known(kErrVar, 0);
    err_num = 0;
  }
  cx_error = 0;
  // Numbers below 2 or past the table give a null handler and end like an empty entry.
  const CalbrixRoutine routine = n >= 2 && n < kCalbrixRoutines ? first_table().r[n] : nullptr;
  try {
    // uCXreturn throws only while a RunningCall is active, so this object lives inside the try
    // that catches the throw.
    RunningCall running;
    if (!routine) no_handler();
    routine();
  } catch (const CallExit& e) {
    // uCXreturn throws 2, so a plain early exit passes as success. uCXusrerror leaves by the same
    // throw but has set cx_error, as no_handler does with -1, and so ends in kErrCall.
    if (e.value == 1 || cx_error != 0) uRTERR(kErrCall);
  }
  return 0;
}

// Works like uCLBX, with three differences: no routine runs with the mode off, numbers are valid
// from 0, and #ERR is cleared for every routine.
int uCLBXqrt() {
  const int n = *uPC++;
  if (!is_CLBX) uRTERR(kErrBadOperand);
  (void)set_known(kErrVar, 0);
  cx_error = 0;
  const CalbrixRoutine routine = n >= 0 && n < kCalbrixQrtRoutines ? second_table().r[n] : nullptr;
  try {
    RunningCall running;
    if (!routine) no_handler();
    routine();
  } catch (const CallExit& e) {
    if (e.value == 1 || cx_error != 0) uRTERR(kErrCall);
  }
  return 0;
}

// Works in place: the accumulator is both operand and result.
int uCXBitNot() {
  u64not(&uA);
  return 0;
}

// The names behind the numbers uCLBX accepts with the mode off, plus INCLUDE, which uCLBX itself
// would refuse there. Keep the other three in step with that test.
int uCmdAllowedOutsideCLBX(const char* name) {
  for (const char* n : {"INCLUDE", "REPLY", "GETCMD", "RINGBUF"})
    if (std::strcmp(n, name) == 0) return 1;
  return 0;
}

// 32 to 36 are RKADD, RKDEL, RKNEXT, RKPREV and RKREAD, the record routines that also take a key
// channel.
int uCX_IsIndexAllowed(int n) { return n >= 32 && n <= 36 ? 1 : 0; }

int uCX_IsFileAllowed(int n) {
  switch (n) {
    case 2: case 11: case 12: case 17: case 19: case 26: case 27: case 28: case 46: case 47: return 1;
    // The keyed record routines, 32 to 36, and the plain record reads and writes, 37 to 40.
    default: return n >= 32 && n <= 40 ? 1 : 0;
  }
}

int uCX_IsOnOffAllowed(int n) {
  switch (n) {
    // In order: AUTOLOCK, FILELOCK, READLOCK, @DISPSUB, @EDITSUB, @OFFSET and #ERRJMP.
    case 2: case 11: case 28: case 54: case 55: case 60: case 69: return 1;
    default: return 0;
  }
}

// Leaves by exception, so destructors of the routine's locals still run, such as the one that
// gives back the key lock in the record routines. With no routine running there is no dispatcher
// to catch it, hence the run-time error.
void uCXreturn() {
  if (!RunningCall::active()) uRTERR(kErrCall);
  throw CallExit{2};
}

// The code does not reach #ERR. It only marks the call as failed, and each nonzero code ends in
// the same kErrCall.
void uCXusrerror(int code) {
  cx_error = code;
  uCXreturn();
}

// #ERR is stored first because raising does not come back. Code 30 with #ERRJMP on puts 30 in #ERR
// and raises -157; with it off, #ERR holds 30 and the call ends normally, since cx_error stays 0.
void uCXerror(int code) {
  (void)uCXset_err(code);
  if (err_flag) uRTERR(uCXdgerr(code));
  uCXreturn();
}

int uCXset_err(int code) {
  (void)set_known(kErrVar, code);
  err_num = code;
  return code;
}

int uCXseterr(int code) { return set_known(kErrVar, code); }

int uCXno_err() { return err_flag == 0 ? 1 : 0; }

// More than a lookup: it also sets SYS(7), so call it only for an error about to be raised. A code
// without a case passes unchanged: 23 stays 23, while 54, 55 and 90 all become -78.
int uCXdgerr(int code) {
  int mapped = code;
  switch (code) {
    case 2: mapped = -5; break;
    case 8: mapped = -135; break;
    case 10: mapped = -137; break;
    case 15: mapped = -142; break;
    case 24: mapped = -151; break;
    case 30: mapped = -157; break;
    case 39: mapped = -166; break;
    case 54: case 55: case 90: mapped = -78; break;
    case 82: case 89: mapped = -89; break;
    default: break;
  }
  uSETsys7(mapped);
  uZeroErrLineCurr();
  return mapped;
}

int uCXsetfkey(int value) { return set_known(kUkeyVar, value); }
int uCXset_tlsk(int value) { return set_known(kTlskVar, value); }
int uCXset_field_n(int value) { return set_known(kFieldVar, value); }
int uCXexists_field_n() { return variable_of(known[kFieldVar]) >= 0 ? 1 : 0; }

// -1 also stands for a missing variable; uCXexists_field_n tells the two apart.
int32_t uCXget_field_n() {
  const int v = variable_of(known[kFieldVar]);
  return v < 0 ? -1 : static_cast<int32_t>(uVlong(v));
}

void uCXauto_dim() {
  const int v = variable_of(known[kFieldStrVar]);
  if (v >= 0 && uSSTloc(v) == 0) uSdim(v, kFieldMax, 0);
}

// The text is cut twice, to 80 and then to the variable's own maximum: 100 characters into a
// #FIELD$ dimensioned at 50 store 50. A negative length counts as 0 and empties the string.
int uCXset_field_s(const char* text, int length) {
  const int v = variable_of(known[kFieldStrVar]);
  if (v < 0) return -1;
  if (uSSTloc(v) == 0) uSdim(v, kFieldMax, 0);
  int n = length < 0 ? 0 : length > kFieldMax ? kFieldMax : length;
  if (n > static_cast<int>(uSSTmlen(v))) n = static_cast<int>(uSSTmlen(v));
  if (n > 0) std::memcpy(uSpos(v), text, static_cast<size_t>(n));
  uSSTpclen(v, static_cast<uint32_t>(n));
  return 0;
}

// Points into the string store itself. uCXset_field_s writes no end mark, so take the length from
// uCXfield_slen.
char* uCXget_field_s() {
  const int v = variable_of(known[kFieldStrVar]);
  return v < 0 || uSSTloc(v) == 0 ? nullptr : reinterpret_cast<char*>(uSpos(v));
}

int uCXfield_slen() {
  const int v = variable_of(known[kFieldStrVar]);
  return v < 0 ? 0 : static_cast<int>(uSSTclen(v));
}

// Drops only the kept numbers; the variables keep their values and are looked up again on next
// use.
void uCLR_cx_fields() {
  for (KnownVar& v : known) v.number = -2;
}

int cx_numeric_var(const char* name) { return uNSTfind(name); }
int cx_string_var(const char* name) { return uSSTfind(name); }

// uVput stores from the accumulator, so the value passes through uA and the caller's contents are
// put back. The variable number must be valid; set_known filters out negative ones.
void cx_set_numeric(int variable, int64_t value) {
  const VAR kept = uA;
  uA = var_make(value);
  uVput(variable);
  uA = kept;
}

// engine_run_verb is left alone: calbrix_run stays installed and calls it without a null test.
void calbrix_reset() {
  CLBX_cmd = 0;
  cx_error = 0;
  err_flag = 1;
  err_num = 0;
  uCLR_cx_fields();
  calbrix_files_reset();
  calbrix_jobs_reset();
  calbrix_rings_reset();
  calbrix_keyboard_reset();
  calbrix_fields_reset();
  calbrix_display_reset();
  calbrix_input_reset();
  HVFreeAllLockRecords();
  calbrix_locks_reset();
}
