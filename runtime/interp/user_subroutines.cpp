// The user-subroutine interface: argument access for call packages and
// their ways back to the CALL dispatcher.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/console.h"
#include "base/dialects.h"
#include "base/errors.h"
#include "base/job_state.h"
#include "base/messages.h"
#include "files/channels.h"
#include "interp/call_dispatch.h"
#include "interp/real_numbers.h"
#include "qrt/usr_interface.h"
#include "store/line_table.h"
#include "store/numeric_store.h"
#include "store/string_store.h"

// Trace switches of the job; bit value 128 shows the reasons of argument
// errors.

namespace {

// These codes only choose the trace text through trace_message; the BASIC program gets kErrCall
// whichever of them was raised.
constexpr int kArgWrongCount = 2;
constexpr int kArgBadTemplate = 3;
constexpr int kArgWrongKind = 4;
constexpr int kArgMissing = 5;
constexpr int kArgTooLong = 6;
constexpr int kTraceCall = 128;

// The kind tests are range checks, so they depend on the numeric order of the kArg constants. A
// new kind put between existing ones changes what these four accept.
bool numeric(int32_t kind) { return kind >= kArgNumVar && kind <= kArgNumValue; }
bool storable(int32_t kind) { return kind >= kArgNumVar && kind <= kArgElement2; }
bool stringy(int32_t kind) { return kind >= kArgLiteral && kind <= kArgString; }
bool string_target(int32_t kind) { return kind == kArgStringVar || kind == kArgString; }

// Argument n counted from 0; a missing one ends the call.
uCallArg& arg(int n) {
  // Argument 0 counts, so with narg 3 the valid numbers are 0 to 2. uUSRerror does not come back,
  // which is why callers use the reference without a test.
  if (n < 0 || n >= narg) uUSRerror(kArgMissing);
  return args[n];
}

uCallArg& numeric_arg(int n) {
  uCallArg& r = arg(n);
  if (!numeric(r.kind)) uUSRerror(kArgWrongKind);
  return r;
}

uCallArg& string_arg(int n) {
  uCallArg& r = arg(n);
  if (!stringy(r.kind)) uUSRerror(kArgWrongKind);
  return r;
}

// For a kArgString argument cell.lo holds the substring form, not a number; a plain string
// variable has no form of its own and counts as whole.
uint32_t form_of(const uCallArg& r) { return r.kind == kArgStringVar ? kFormWhole : r.cell.lo; }

bool part_of_variable(const uCallArg& r) {
  return r.kind == kArgStringVar ||
         (r.kind == kArgString && r.variable >= 0 && form_of(r) <= kFormSubstring);
}

// The first character of the argument. Parts of string variables are found
// again from the variable's descriptor, since the string store moves data.
uint8_t* data_of(uCallArg& r) {
  // Strings that are not part of a variable keep the pointer they were passed with.
  if (!part_of_variable(r)) return r.data;
  uint32_t loc = uSSTloc(r.variable);
  if (loc == 0) uRTERR(kErrNoStringData);
  r.location = loc;
  uint8_t* base = uSloc(loc);
  // first counts from 1, so a substring starting at character 4 begins at base + 3.
  r.data = form_of(r) == kFormWhole ? base : base + (r.first - 1);
  return r.data;
}

// The store of the accumulator into a numeric argument.
void usrnput(int n) {
  // Expects the value in uA. The argument's own cell is updated along with the variable or
  // element, so a later USRnget of the same argument sees the new value.
  uCallArg& r = arg(n);
  if (!storable(r.kind)) uUSRerror(kArgWrongKind);
  r.cell = uA;
  CallArrayHooks& h = call_array_hooks();
  switch (r.kind) {
    case kArgNumVar:
      uVput(r.variable);
      break;
    case kArgElement1:
      // Array elements are reached only through installed hooks; without one the argument is
      // refused as a wrong kind.
      if (!h.put1) uUSRerror(kArgWrongKind);
      h.put1(r.variable, r.first);
      break;
    default:
      if (!h.put2) uUSRerror(kArgWrongKind);
      h.put2(r.variable, r.first, r.second);
      break;
  }
}

int trace_message(int code) {
  switch (code) {
    case 1: return 9855;
    case kArgWrongCount: return 9843;
    case kArgBadTemplate: return 9853;
    case kArgWrongKind: return 9840;
    case kArgMissing: return 9854;
    case kArgTooLong: return 9849;
    default: return 9151;
  }
}

}  // namespace

void call_trace(int message) {
  if (!(QRB_TRACE & kTraceCall)) return;
  char text[kErrTextMax + 1];
  uBER(message, text, sizeof text);
  uCONstr("\n");
  uCONstr(text);
  uCONflush();
}

namespace {

// E takes any numeric argument and N only one that can be stored into; S takes a string that can
// be written and X any string. The default can stand for X because uUSRachk rejects other letters
// first.
bool letter_accepts(char letter, int32_t kind) {
  switch (letter) {
    case 'E': return numeric(kind);
    case 'N': return storable(kind);
    case 'S': return string_target(kind);
    default: return stringy(kind);  // 'X'
  }
}

}  // namespace

extern "C" {

// The USR names count arguments from 0 and the uUSR names from 1, so USRnget(1) and uUSRnget(2)
// read the same argument. This count leaves out argument 0, while uUSRnarg includes it.
int32_t USRnarg() { return narg - 1; }
int32_t uUSRnarg() { return narg; }

int32_t USRfunction() { return static_cast<int32_t>(numeric_arg(0).cell.lo); }

int32_t USRatype(int n) { return arg(n).kind; }
int32_t uUSRatype(int n) { return USRatype(n - 1); }

// Keeps only the low 32 bits of the value; USRngetLFS gives the full one.
int32_t USRnget(int n) { return static_cast<int32_t>(numeric_arg(n).cell.lo); }
int32_t uUSRnget(int n) { return USRnget(n - 1); }
int64_t USRngetLFS(int n) { return var_get(numeric_arg(n).cell); }
int64_t uUSRngetLFS(int n) { return USRngetLFS(n - 1); }

double USRfget(int n) {
  uCallArg& r = numeric_arg(n);
  // The accumulator is overwritten as a side effect, here and in USRngetx.
  uA = r.cell;
  return static_cast<double>(var_get(r.cell));
}

void* USRngetx(int n) {
  uCallArg& r = numeric_arg(n);
  uA = r.cell;
  // The pointer leads into the argument table. Writing through it changes the call's copy, not the
  // BASIC variable, which takes USRnput.
  return &r.cell;
}
void* uUSRngetx(int n) { return USRngetx(n - 1); }

int32_t USRa1get(int n, int32_t i) {
  uCallArg& r = arg(n);
  CallArrayHooks& h = call_array_hooks();
  // The array is named by a plain numeric variable argument, and the hook leaves the element in
  // uA.
  if (r.kind != kArgNumVar || !h.get1) uUSRerror(kArgWrongKind);
  h.get1(r.variable, i);
  return static_cast<int32_t>(uA.lo);
}

int32_t USRa2get(int n, int32_t i, int32_t j) {
  uCallArg& r = arg(n);
  CallArrayHooks& h = call_array_hooks();
  if (r.kind != kArgNumVar || !h.get2) uUSRerror(kArgWrongKind);
  h.get2(r.variable, i, j);
  return static_cast<int32_t>(uA.lo);
}

void USRnput(int n, int32_t value) {
  uA = var_make(value);
  usrnput(n);
}
void uUSRnput(int n, int32_t value) { USRnput(n - 1, value); }

void uUSRnputLFS(int n, uint32_t low, int32_t high) {
  uA = VAR{low, high};
  usrnput(n - 1);
}

void USRfput(int n, double value) {
  // Looked up before the conversion, so a missing argument is reported ahead of any conversion
  // error.
  arg(n);
  // The run-time's own conversion: truncation, error 16 outside the cell or the mask.
  uFIXit(value, &uA);
  usrnput(n);
}
void uUSRfput(int n, double value) { USRfput(n - 1, value); }

// After USRsout this is the room of the area, no longer the length the string was passed with.
int32_t USRalen(int n) { return string_arg(n).length; }
int32_t uUSRalen(int n) { return USRalen(n - 1); }

char* USRaddr(int n) { return reinterpret_cast<char*>(data_of(string_arg(n))); }
char* uUSRaddr(int n) { return USRaddr(n - 1); }

int32_t uUSRsget_part(int n, char* buffer, int32_t position, int32_t len) {
  uCallArg& r = string_arg(n - 1);
  uint8_t* data = data_of(r);
  if (len < 0) len = 0;
  if (position < 1 || position > r.length) return 0;
  // With length 10, position 8 and len 5, min(5, 3) copies 3 bytes. No terminator is added.
  int32_t count = std::min(len, r.length - position + 1);
  if (count > 0) std::memcpy(buffer, data + position - 1, static_cast<std::size_t>(count));
  return count;
}
int32_t uUSRsget(int n, char* buffer, int32_t len) { return uUSRsget_part(n, buffer, 1, len); }

void USRstr(int n, char* buffer, int32_t size) {
  if (size <= 0) return;
  uCallArg& r = string_arg(n);
  uint8_t* data = data_of(r);
  // One byte is held back for the terminator: size 5 and a string of 10 give 4 characters and a
  // zero.
  int32_t count = std::clamp(r.length, 0, size - 1);
  if (count > 0) std::memcpy(buffer, data, static_cast<std::size_t>(count));
  buffer[count] = '\0';
}

int32_t USRsno(int n) {
  uCallArg& r = arg(n);
  if (r.kind < kArgStringVar) uUSRerror(kArgWrongKind);
  return r.variable;
}
int32_t uUSRsno(int n) { return USRsno(n - 1); }

int32_t USRsub1(int n) {
  uCallArg& r = arg(n);
  if (r.kind < kArgStringVar) uUSRerror(kArgWrongKind);
  return r.first;
}
int32_t uUSRsub1(int n) { return USRsub1(n - 1); }

int32_t USRvarno(int n) {
  uCallArg& r = arg(n);
  if (r.kind != kArgNumVar && !string_target(r.kind)) uUSRerror(kArgWrongKind);
  return r.variable;
}
int32_t uUSRvarno(int n) { return USRvarno(n - 1); }

int32_t USRlineGet(int n) {
  uCallArg& r = arg(n);
  if (r.kind == kArgLine) return r.variable;
  int32_t line = USRnget(n);
  if (line == 0) return 0;
  // A line referenced before but not yet entered has a node without code.
  int node = uLTfind(line);
  if (node <= 0) node = uLTfind_any_lineno(line, nullptr);
  if (node <= 0) node = uLTadd(line);
  if (node <= 0) uRTERR(kErrMemoryFault);
  return node;
}

int uUSRisSvar(int kind) { return stringy(kind) ? 1 : 0; }

int usr_string_var(int32_t number, UsrStringVar* out) {
  // A number out of range or a variable without space gives 0 and leaves out untouched. With a
  // null out the call is just a test.
  if (number < 0 || number >= uSSTnum()) return 0;
  uint32_t loc = uSSTloc(number);
  if (loc == 0) return 0;
  if (out) {
    out->data = reinterpret_cast<char*>(uSloc(loc));
    out->length = static_cast<int32_t>(uSSTclen(number));
    out->capacity = static_cast<int32_t>(uSSTmlen(number));
  }
  return 1;
}

int usr_string_var_fix(int32_t number, int32_t length) {
  UsrStringVar v;
  if (!usr_string_var(number, &v)) return -1;
  // The length is held to the variable's space: 35 asked of a capacity of 20 sets 20.
  uSSTpclen(number, static_cast<uint32_t>(std::clamp(length, 0, v.capacity)));
  return 0;
}

int uUSRgetfd(int channel) { return uGETfd(channel); }

void uUSRsput_part(int n, const char* buffer, int32_t position, int32_t len) {
  uCallArg& r = arg(n - 1);
  if (!string_target(r.kind)) uUSRerror(kArgWrongKind);
  uint8_t* data = data_of(r);
  if (len <= 0) return;
  // A whole variable is limited by its current length, not its capacity, so this call cannot
  // lengthen it. A substring is limited by the argument's length.
  int32_t limit = r.kind == kArgStringVar ? static_cast<int32_t>(uSSTclen(r.variable)) : r.length;
  // The end is worked out in 64 bits so that a large position and len cannot wrap. Position 3 with
  // len 4 needs a limit of at least 6; a longer write is refused, not cut.
  if (position < 1 || static_cast<int64_t>(position) + len - 1 > limit) uUSRerror(kArgTooLong);
  std::memcpy(data + position - 1, buffer, static_cast<std::size_t>(len));
}
void uUSRsput(int n, const char* buffer, int32_t len) { uUSRsput_part(n, buffer, 1, len); }

int32_t USRsout(int n) {
  uCallArg& r = arg(n);
  if (!string_target(r.kind)) uUSRerror(kArgWrongKind);
  // A string outside any variable offers no room, and the 0 makes callers that test for a minimum
  // size refuse it.
  if (!part_of_variable(r)) {
    r.length = 0;
    return 0;
  }
  int32_t mlen = static_cast<int32_t>(uSSTmlen(r.variable));
  int32_t clen = static_cast<int32_t>(uSSTclen(r.variable));
  switch (form_of(r)) {
    case kFormWhole:
      r.first = 1;
      // The room is the variable's capacity, so the package may write past the present contents
      // and then set the length with USRsfix.
      r.length = mlen;
      break;
    case kFormToEnd:
      r.first = std::max(clen - r.length + 1, 1);
      r.length = mlen - r.first + 1;
      break;
    default:
      r.length = r.second - r.first + 1;
      break;
  }
  // The area never reaches past the variable's own space.
  r.length = std::clamp(r.length, 0, std::max(mlen - r.first + 1, 0));
  // Called for its effect on r.data, which must follow the start and length just set.
  data_of(r);
  return r.length;
}
int32_t uUSRsout(int n) { return USRsout(n - 1); }

// Call it after USRsout and the write: it turns the count written into the variable's new current
// length.
void USRsfix(int n, int32_t written) {
  uCallArg& r = arg(n);
  if (!string_target(r.kind)) uUSRerror(kArgWrongKind);
  if (!part_of_variable(r)) return;
  written = std::clamp(written, 0, std::max(r.length, 0));
  int32_t mlen = static_cast<int32_t>(uSSTmlen(r.variable));
  int32_t clen = static_cast<int32_t>(uSSTclen(r.variable));
  int32_t now = clen;
  switch (form_of(r)) {
    case kFormWhole:
      now = written;
      break;
    case kFormToEnd:
      now = r.first - 1 + written;
      break;
    default: {
      int32_t end = r.first + written - 1;
      // For characters 3 to 8, writing all 6 leaves a variable of length 20 alone, but lengthens
      // one of 5 to 8. Writing only 4 gives end 6 and cuts the variable there.
      if (written < r.second - r.first + 1 || end > clen) now = end;
      break;
    }
  }
  uSSTpclen(r.variable, static_cast<uint32_t>(std::clamp(now, 0, mlen)));
}
void uUSRsfix(int n, int32_t written) { USRsfix(n - 1, written); }

void uUSRachk(const char* tmpl) {
  if (!tmpl) return;
  int length = static_cast<int>(std::strlen(tmpl));
  // The template's first letter stands for argument 0, and narg counts that too. Arguments beyond
  // the template are allowed and not checked.
  if (length > narg) uUSRerror(kArgWrongCount);
  for (int i = 0; i < length; ++i) {
    char c = tmpl[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != 'E' && c != 'N' && c != 'S' && c != 'X') uUSRerror(kArgBadTemplate);
    if (!letter_accepts(c, args[i].kind)) uUSRerror(kArgWrongKind);
  }
}

void USRErNumArgs() { uUSRerror(kArgWrongCount); }

void uUSRrtn() {
  // The exit is an exception meant for the dispatcher; with no call running a run-time error is
  // raised instead.
  if (!RunningCall::active()) uRTERR(kErrCall);
  throw CallExit{2};
}
void USRrtn() { uUSRrtn(); }

void USRerror() { uUSRerror(kErrCall); }

void uUSRerror(int code) {
  if (code != kErrCall) call_trace(trace_message(code));
  // While is_CLBX is set, or with no call active, this is an ordinary run-time error. Otherwise
  // error_no is set and CallExit goes back to the dispatcher.
  if (is_CLBX || !RunningCall::active()) uRTERR(kErrCall);
  error_no = kErrCall;
  throw CallExit{1};
}

void uUSRsys7err(int value) {
  uSETsys7(value);
  if (!RunningCall::active()) uRTERR(kErrCall);
  throw CallExit{1};
}

void USRraiseAnError(int number) { uRTERR(number); }

int USRtmpSetOnError(int32_t line) {
  int node = uLTfind(line);
  // An unknown line returns -1 and leaves a trap set earlier as it was.
  if (node <= 0) return -1;
  pkg_trap = 1;
  pkg_trap_ln = node;
  return 0;
}

void USRresetOnError() { pkg_trap = 0; }

}  // extern "C"
