// The run side of PRINT USING.
#include "interp/print_using.h"

#include <cstring>
#include <exception>
#include <string>
#include <string_view>

#include "base/base_state.h"
#include "base/error_numbers.h"
#include "base/errors.h"
#include "interp/print_statement.h"
#include "interp/registers.h"
#include "interp/string_target.h"
#include "qrt/config_access.h"
#include "screen/using_format.h"
#include "store/string_store.h"

// Runs PRINT USING on one shared format object, so only one format is in progress at a time.
// uPUSEmain starts it from string register A; while it is active, uPEXP and uPSTR pass their items
// to uPUEXP and uPUSTR. uPEND then has uPUEND send the built line through uPCHAR. Since uPRINTit
// stops the format, a format has to start after the statement has chosen its channel.
int stma6_7 = 0;

namespace {

UsingFormat format;

bool setting_is_y(const char* name) {
  const char* v = uGETenv(name);
  return v && std::strcmp(v, "Y") == 0;
}

// An error raised inside a PRINT USING verb ends the statement, and with it
// the format.
class StopOnUnwind {
 public:
  StopOnUnwind() : pending_(std::uncaught_exceptions()) {}
  ~StopOnUnwind() {
    // Comparing with the count at construction singles out an exception raised since then; one
    // already in flight does not stop the format.
    if (std::uncaught_exceptions() > pending_) format.stop();
  }
  StopOnUnwind(const StopOnUnwind&) = delete;
  StopOnUnwind& operator=(const StopOnUnwind&) = delete;

 private:
  int pending_;
};

std::string_view text_of(const StrReg& r) {
  return {reinterpret_cast<const char*>(str_data(r)), r.length};
}

// The receiving form of the string item in A: its whole room from where it
// starts (a substring keeps the part it covers). A literal cannot receive.
StrReg receiving(const StrReg& item) {
  if (item.area != StrArea::Strings) uRTERR(kErrBadFormat);
  StrReg r = item;
  const int v = static_cast<int>(item.variable);
  // With a maximum length of 20, a substring from 5 has room for 20 - 5 + 1 = 16; from 22 it has
  // 0, not -1.
  if (item.kind == 0) r.length = uSSTmlen(v);
  else if (item.kind == 1) r.length = uSSTmlen(v) >= item.start ? uSSTmlen(v) - item.start + 1 : 0;
  return r;
}

}  // namespace

bool using_active() { return format.active(); }

void uPUSEmain(int m47) {
  StopOnUnwind guard;
  UsingSettings s;
  if (const char* g = uGETenv("BBGROUP")) s.group = g;
  s.float_sign = setting_is_y("BBFSIGN");
  s.calbrix_fill = setting_is_y("BBCLBXPUFILL");
  s.calbrix = is_CLBX != 0;
  s.m47 = m47 != 0 || is_M47 != 0;
  s.keep_fill = stma6_7 != 0;
  format.start(text_of(strA), s);
}

void uPUSE() { uPUSEmain(0); }

void uPUEXP() {
  StopOnUnwind guard;
  format.number(var_get(uA));
}

void uPUSTR() {
  StopOnUnwind guard;
  // A capture field turns the item round: its variable is written, not read.
  if (format.next_kind() != kUsingCapture) {
    format.text(text_of(strA));
    return;
  }
  const StrReg target = receiving(strA);
  const std::string line = format.capture(target.length);
  store_into(target, reinterpret_cast<const uint8_t*>(line.data()), static_cast<uint32_t>(line.size()));
}

bool uPUEND() {
  StopOnUnwind guard;
  const UsingLine line = format.end();
  for (const char c : line.text) uPCHAR(static_cast<unsigned char>(c));
  // A cut line loses its ending but still returns false, so uPEND does not mark the line as
  // continued.
  if (line.ending != 0 && !line.cut) uPCHAR(line.ending);
  return line.ending == 0;
}

void using_stop() { format.stop(); }

std::string using_take_text() {
  StopOnUnwind guard;
  if (!format.active()) return {};
  return format.end().text;
}

int uPUlen() { return format.column(); }
