// The CF call package: the one door from a BASIC program into the
// framework. Routines 0 to 9, 16, 18 and 19 serve requests as a component
// (over the component service API), 10 to 15, 17 and 20 call services as a
// client (over the client binding); records cross as framework records
// (record_conversion.h).
//
// Arguments are read and written only through the run-time's user-
// subroutine interface. Every run-time name used here is weak, so that the
// library also links into a program of its own; such a program cannot
// register the package and so never reaches a routine.
//
// Bounds: texts are cut to the routine's limit, a short record reads its
// missing bytes as NUL, and a converted record is cut to what the variable
// can hold. The current context record is kept as the variable's number and
// looked up again at each use, so that it survives the run-time moving
// string data between calls.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "client/cf_package.h"
#include "client/client_binding.h"
#include "client/record_conversion.h"
#include "component/component_service.h"
#include "qrt/cf_framework.h"
#include "qrt/config_access.h"
#include "qrt/usr_interface.h"
#include "support/ini_reader.h"

#pragma weak USRinit
#pragma weak USRnarg
#pragma weak USRnget
#pragma weak USRnput
#pragma weak USRsout
#pragma weak USRsfix
#pragma weak USRaddr
#pragma weak USRalen
#pragma weak USRsno
#pragma weak uUSRachk
#pragma weak uUSRerror
#pragma weak uUSRrtn
#pragma weak usr_string_var
#pragma weak usr_string_var_fix
#pragma weak uGETenv
#pragma weak uGETS
#pragma weak uCONstr
#pragma weak uCONflush
#pragma weak uCFDBGcalled
#pragma weak uCFNEXTcalled

namespace {

constexpr int kCfRoutines = 21;
constexpr int kMsgBufSize = 10240;
constexpr int kPathMax = 255;
constexpr int kMessageMax = 1023;
constexpr int kNameMax = 79;
constexpr int kShortErrorMax = 255;
constexpr int kLongErrorMax = 8191;
constexpr int kHostMax = 255;
constexpr int kArgBadRoutine = 7;
constexpr int kStatusDone = 0;
constexpr int kStatusMore = 1;  // still running, or no more rows
constexpr int kStatusFailed = 9;
constexpr int kStatusNoConnection = 10;
constexpr int kFatalCode = 9;
constexpr int kItemsIn = 0, kItemsOut = 1, kItemsColumns = 2, kItemsContext = 3;
constexpr int kNoVariable = -1;
constexpr int kMaxItemsList = 1024;  // data items of one kind
constexpr int kLineMax = 257;        // a line of uGETS with its NUL

const char* const kCfNames[kCfRoutines] = {
    "CFDBG",    "CFNEXT",    "CFGET",       "CFRTN",   "CFERR",       "CFWAIT",    "CFEND",
    "CFLOCK",   "CFUNLOCK",  "CFCANCELLED", "CFEXEC",  "CFFETCH",     "CFPOLL",    "CFCANCEL",
    "CFEXIT",   "CFCONNECT", "CFRTNCTXT",   "CFDISCONNECT", "CFLOG",  "CFCHKSUM",  "CFEXECCTXT"};

struct CfState {
  int DisconnectOnError = 1;
  char msgbuf[kMsgBufSize] = {};    // the current request's context text
  char parambuf[kMsgBufSize] = {};  // the current request's parameter text
  int context = kNoVariable;        // the context record's variable number
  bool first_next = true;
};

CfState& cf() {
  static CfState s;
  return s;
}

// ---- arguments (0 is the routine number) ----

std::string text_arg(int n, int max) {
  const int len = std::max(0, std::min(USRalen(n), max));
  const char* at = len > 0 ? USRaddr(n) : nullptr;
  return at ? std::string(at, static_cast<std::size_t>(len)) : std::string();
}

// The whole string of an argument: a record.
std::string record_arg(int n) { return text_arg(n, kMsgBufSize * 64); }

void put_text(int n, const std::string& text) {
  const int room = USRsout(n);
  const int k = std::min(room, static_cast<int>(text.size()));
  if (k > 0) std::memcpy(USRaddr(n), text.data(), static_cast<std::size_t>(k));
  USRsfix(n, std::max(k, 0));
}

void put_error_text(int n, const char* text, int max) {
  put_text(n, std::string(text, strnlen(text, static_cast<std::size_t>(max))));
}

// ---- context records ----

std::vector<DataItem*> component_items(int kind) {
  std::vector<DataItem*> list(kMaxItemsList, nullptr);
  list.resize(static_cast<std::size_t>(std::max(0, SVCDITEM(list.data(), kind))));
  return list;
}

// The current request's context text as a record.
std::string QRTGetContext() { return put_qrtbuf(cf().msgbuf, kMsgBufSize, component_items(kItemsContext)); }

// A context record into the current request's context text.
void QRTPutContext(const std::string& record) {
  const std::string texts = get_qrtbuf(record, component_items(kItemsContext));
  std::memset(cf().msgbuf, 0, sizeof cf().msgbuf);
  std::memcpy(cf().msgbuf, texts.data(), std::min(texts.size(), sizeof cf().msgbuf - 1));
}

bool context_record(std::string* out) {
  UsrStringVar v{};
  if (cf().context == kNoVariable || !usr_string_var || !usr_string_var(cf().context, &v) || !v.data) return false;
  out->assign(v.data, static_cast<std::size_t>(std::max(v.length, 0)));
  return true;
}

void store_context() {
  std::string record;
  if (context_record(&record)) QRTPutContext(record);
}

// ---- client helpers ----

void read_disconnect_setting() {
  if (!uGETenv) return;
  const char* v = uGETenv("HCADisconnectOnError");
  if (!v) v = uGETenv("HCADISCONNECTONERROR");
  if (v && (v[0] == 'n' || v[0] == 'N')) cf().DisconnectOnError = 0;
}

void disconnect_on_error() {
  if (cf().DisconnectOnError) SVCDISCONNECT();
}

// Selects the slot of a handle argument: false (with the text and status
// written) when it names none.
bool select_handle(int handle_arg, int text_arg_no, int status_arg, bool closes) {
  const int handle = USRnget(handle_arg);
  if (SVCSETCONN(handle) == 0) return true;
  char text[64];
  std::snprintf(text, sizeof text, "Invalid handle (%d)", handle);
  put_text(text_arg_no, text);
  USRnput(status_arg, kStatusFailed);
  if (closes) disconnect_on_error();
  return false;
}

void fail(int text_no, int status_no, const char* error, int max) {
  put_error_text(text_no, error, max);
  USRnput(status_no, kStatusFailed);
  disconnect_on_error();
}

// A value from the binding into a record field, raw binary.
std::string field_from_text(DataItem* d, const char* text) {
  std::string field(static_cast<std::size_t>(field_width(d->type, d->precision)), '\0');
  dtoqrt(text, field.data(), d->type, d->precision, d->scale, 0);
  return field;
}

std::vector<char> value_buffer(DataItem* d) {
  return std::vector<char>(static_cast<std::size_t>(data_len(d->type, d->precision) + d->precision + 16), 0);
}

std::string get_outparams(int handle) {
  std::vector<DataItem*> items;
  SVCDATAS(handle, &items, kItemsOut);
  std::string record;
  for (std::size_t i = 0; i < items.size(); ++i) {
    DataItem* d = items[i];
    if (!d || field_width(d->type, d->precision) == 0) continue;
    std::vector<char> text = value_buffer(d);
    SVCGETPARAM(handle, static_cast<int>(i), text.data());
    record += field_from_text(d, text.data());
  }
  return record;
}

std::string get_row(int handle) {
  std::vector<DataItem*> items;
  SVCDATAS(handle, &items, kItemsColumns);
  std::string record;
  for (std::size_t i = 0; i < items.size(); ++i) {
    std::vector<char> text = value_buffer(items[i]);
    SVCGETRESULT(handle, static_cast<int>(i), text.data());
    record += field_from_text(items[i], text.data());
  }
  return record;
}

// The record's fields as the service's input parameters.
void set_inparams(int handle, const std::string& record) {
  std::vector<DataItem*> items;
  SVCDATAS(handle, &items, kItemsIn);
  std::size_t at = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    DataItem* d = items[i];
    if (!d) continue;
    const std::size_t width = static_cast<std::size_t>(field_width(d->type, d->precision));
    if (width == 0) {
      SVCSETPARAMEx(handle, static_cast<int>(i), "", 0);
      continue;
    }
    std::string field(width, '\0');
    if (at < record.size()) record.copy(field.data(), width, at);
    at += width;
    std::vector<char> text(static_cast<std::size_t>(value_text_size(d->type, d->precision)), 0);
    qrttod(field.data(), text.data(), d->type, d->precision, d->scale, 0);
    SVCSETPARAMEx(handle, static_cast<int>(i), text.data(), d->type == 5 ? d->precision : 0);
  }
}

// ---- component routines ----

void cf_dbg() {
  if (uCFDBGcalled) uCFDBGcalled();
  SVCDBG_IO(OutputString, InputString);
  USRnput(2, SVCDBG(text_arg(1, kPathMax).c_str()));
}

void cf_next() {
  CfState& s = cf();
  if (s.first_next) {
    SVCINIT("QRT", 0, 1);
    s.first_next = false;
  }
  if (uCFNEXTcalled) uCFNEXTcalled();
  char name[kServiceNameBuffer] = {};
  std::memset(s.msgbuf, 0, sizeof s.msgbuf);
  const int rc = SVCNEXT(name, s.msgbuf);
  if (rc < 0) {
    USRnput(2, rc);
    return;
  }
  put_text(1, name);
  USRnput(2, kStatusDone);
  if (USRnarg() >= 3) USRnput(3, rc);
  if (USRnarg() >= 4) {
    put_text(4, QRTGetContext());
    s.context = USRsno(4);
  }
}

void cf_get() {
  CfState& s = cf();
  // The buffer is cleared first, so that the texts end inside it.
  std::memset(s.parambuf, 0, sizeof s.parambuf);
  const int rc = SVCGETLEN(s.parambuf, kMsgBufSize);
  if (rc != 0) {
    USRnput(2, rc == -1 ? kStatusMore : rc);
    return;
  }
  put_text(1, put_qrtbuf(s.parambuf, kMsgBufSize, component_items(kItemsIn)));
  USRnput(2, kStatusDone);
}

void cfrtn_main(int record_no, int value) {
  store_context();
  if (SVCRTNFETCH() != 0 && value != 0) {
    SVCEND(value);
    return;
  }
  const int kind = SVCRTNFETCH() ? kItemsColumns : kItemsOut;
  const std::string texts = get_qrtbuf(record_arg(record_no), component_items(kind));
  SVCRTN(texts.data(), static_cast<int>(texts.size()), value);
}

void cf_rtn() { cfrtn_main(1, USRnget(2)); }

void cf_rtnctxt() {
  cf().context = USRsno(2);
  cfrtn_main(1, USRnget(3));
}

void cf_err() {
  store_context();
  const int code = USRnget(2);
  SVCERR(code == kFatalCode ? 1 : 0, text_arg(1, kMessageMax).c_str());
}

void cf_wait() { USRnput(1, SVCWAIT() != 0 ? 1 : 0); }

void cf_end() {
  store_context();
  SVCEND(1);
}

void cf_lock() { SVCLOCK(); }
void cf_unlock() { SVCUNLOCK(); }
void cf_cancelled() { USRnput(1, SVCCANCELLED()); }
void cf_log() { SVCLOG(text_arg(1, kMessageMax).c_str(), USRnget(2)); }

void cf_chksum() {
  const std::string bytes = record_arg(1);
  unsigned sum = 0;
  SVCCHKSUM(bytes.data(), static_cast<int>(bytes.size()), &sum);
  USRnput(2, static_cast<int32_t>(sum));
}

// ---- client routines ----

void execute(int handle_count, bool with_context) {
  read_disconnect_setting();
  const int shift = USRnarg() == handle_count ? 1 : 0;
  const int service_no = 1 + shift, record_no = 2 + shift, context_no = 3 + shift;
  const int status_no = with_context ? 4 + shift : 3 + shift;
  if (shift && !select_handle(1, record_no, status_no, true)) return;
  static char error[kErrorTextSize];
  const int handle = SVCSERVICE(text_arg(service_no, kNameMax).c_str(), error);
  if (handle < 0) return fail(record_no, status_no, error, kLongErrorMax);
  set_inparams(handle, record_arg(record_no));
  const bool async = USRnget(status_no) != 0;
  int rc;
  if (with_context) {
    put_text(context_no, QRTGetContext());
    rc = async ? SVCEXECASYNCCTXT(handle, error, 1) : SVCEXECCTXT(handle, error, 1);
    QRTPutContext(record_arg(context_no));
  } else {
    rc = async ? SVCEXECASYNC(handle, error) : SVCEXEC(handle, error);
  }
  if (rc < 0) return fail(record_no, status_no, error, kLongErrorMax);
  if (!async) put_text(record_no, get_outparams(handle));
  USRnput(status_no, kStatusDone);
}

void cf_exec() { execute(4, false); }
void cf_execctxt() { execute(5, true); }

// The service handle of CFPOLL, CFFETCH and CFCANCEL: -1 when a failure
// has been reported.
int client_service(int count, int* shift, int text_no_base, int status_no_base, int max) {
  *shift = USRnarg() > count ? 1 : 0;
  const int text_no = text_no_base + *shift, status_no = status_no_base + *shift;
  if (*shift && !select_handle(1, text_no, status_no, true)) return -1;
  static char error[kErrorTextSize];
  const int handle = SVCSERVICE(text_arg(1 + *shift, kNameMax).c_str(), error);
  if (handle < 0) fail(text_no, status_no, error, max);
  return handle;
}

void cf_poll() {
  int shift = 0;
  const int handle = client_service(3, &shift, 2, 3, kShortErrorMax);
  if (handle < 0) return;
  static char error[kErrorTextSize];
  const int rc = SVCPOLL(handle, error);
  if (rc > 0) return USRnput(3 + shift, kStatusMore);
  if (rc < 0) return fail(2 + shift, 3 + shift, error, kShortErrorMax);
  put_text(2 + shift, get_outparams(handle));
  USRnput(3 + shift, kStatusDone);
}

void cf_fetch() {
  int shift = 0;
  const int handle = client_service(3, &shift, 2, 3, kLongErrorMax);
  if (handle < 0) return;
  static char error[kErrorTextSize];
  const int rc = SVCFETCH(handle, error);
  if (rc > 0) return USRnput(3 + shift, kStatusMore);
  if (rc < 0) return fail(2 + shift, 3 + shift, error, kLongErrorMax);
  put_text(2 + shift, get_row(handle));
  USRnput(3 + shift, kStatusDone);
}

void cf_cancel() {
  int shift = 0;
  const int handle = client_service(3, &shift, 2, 3, kLongErrorMax);
  if (handle < 0) return;
  static char error[kErrorTextSize];
  if (SVCCANCEL(handle, error) < 0) return fail(2 + shift, 3 + shift, error, kLongErrorMax);
  USRnput(3 + shift, kStatusDone);
}

void cf_exit() { SVCEXIT(); }

void cf_connect() {
  const int shift = USRnarg() > 5 ? 1 : 0;
  const int text_no = 4 + shift, status_no = 5 + shift;
  if (shift) {
    const int slot = SVCGETFREECONN();
    if (slot < 0) {
      put_text(text_no, "Number of connections limit reached.");
      USRnput(status_no, kStatusNoConnection);
      return;
    }
    SVCSETCONN(slot);
    USRnput(1, slot);
  }
  USRnput(status_no, kStatusDone);
  static char error[kErrorTextSize];
  if (SVCCONNECT(text_arg(1 + shift, kHostMax).c_str(), USRnget(2 + shift), USRnget(3 + shift), error) != 0) {
    put_error_text(text_no, error, kShortErrorMax);
    USRnput(status_no, kStatusNoConnection);
  }
}

void cf_disconnect() {
  const int shift = USRnarg() > 2 ? 1 : 0;
  if (shift && !select_handle(1, 2, 3, false)) return;
  SVCDISCONNECT();
  USRnput(2 + shift, kStatusDone);
}

struct Routine {
  const char* tmpl;
  void (*run)();
};

const Routine FuncDispatcher[kCfRoutines] = {
    {"exn", cf_dbg},        {"exnnx", cf_next},   {"exn", cf_get},      {"exn", cf_rtn},
    {"exn", cf_err},        {"en", cf_wait},      {"e", cf_end},        {"e", cf_lock},
    {"e", cf_unlock},       {"en", cf_cancelled}, {"Vxxn", cf_exec},    {"Vxxn", cf_fetch},
    {"Vxxn", cf_poll},      {"Vxxn", cf_cancel},  {"e", cf_exit},       {"Vxeexn", cf_connect},
    {"exxn", cf_rtnctxt},   {"Vesn", cf_disconnect}, {"exn", cf_log},   {"exn", cf_chksum},
    {"Vxxxn", cf_execctxt}};

// The routine of the call: checks its number and arguments, then runs it.
// It returns before the call is ended, so that nothing of it is left to
// unwind.
void run_routine() {
  int routine = USRnget(0);
  if (routine == 3 && USRnarg() == 3) routine = 16;
  if (routine < 0 || routine >= kCfRoutines) uUSRerror(kArgBadRoutine);
  const Routine& r = FuncDispatcher[routine];
  if (r.tmpl[0] == 'V' || r.tmpl[0] == 'v') uUSRachk(USRnarg() > static_cast<int>(std::strlen(r.tmpl)) - 1 ? "en" : "e");
  else uUSRachk(r.tmpl);
  r.run();
}

void CFEntry() {
  run_routine();
  uUSRrtn();
}

void GetNumSize() {
  char value[32] = {};
  int n = sizeof value;
  HCAgetenv("QRTNumericSize", value, &n);
  if (n == 0 || !value[0]) return;
  const int size = std::atoi(value);
  set_numeric_size(size == 4 || size == 6 || size == 8 ? size : 4);
}

}  // namespace

void reset_cf_package() { cf() = CfState{}; }

extern "C" {

int uCFinit(void) {
  if (!USRinit || USRinit("CF", CFEntry, kCfRoutines, kCfNames) != 0) {
    std::fputs("ERROR IN CF INITIALISATION\n", stderr);
    std::exit(1);
  }
  GetNumSize();
  return 0;
}

void CFEXIT(void) { SVCEXIT(); }

int InputString(char* buffer, int size) {
  if (!uGETS || size <= 0) return -1;
  char line[kLineMax] = {};
  const int n = uGETS(line, 0);
  std::snprintf(buffer, static_cast<std::size_t>(size), "%s", line);
  return n;
}

void OutputString(const char* text) {
  if (!uCONstr) return;
  uCONstr(text);
  if (uCONflush) uCONflush();
}

void DummySVCEXIT(void) {}
void DummySVCDISCONNECT(void) { SVCEXIT(); }
int DummyFunction(void) { return 1; }

}  // extern "C"
