// cf-component: a component that serves its requests through CALL "CF" as a
// BASIC server program does (CFNEXT, CFGET, CFRTN, CFERR, CFEND), with the
// user-subroutine interface played by the program itself. Its services (the
// server "cf"):
//   ECHO  IN (character 10)            -> OUT: IN in capitals
//   ROWS  N, STOP (numeric)            -> N rows "ROW-" and the row number in
//                                         16 digits; with STOP above 0 the
//                                         row numbered STOP is returned with
//                                         the value 5, which ends the rows
//   FAIL  IN                           -> CFERR "bad input" with code 9
//   BIG   IN (character 20,000)        -> OUT: CFGET's status, then "Y" when
//                                         record$ was left as it was
//   CTX   IN                           -> OUT: the context record's first
//                                         field; the field becomes IN
//   CTXR  IN                           -> OUT "R"; returned with routine 3
//                                         and three arguments (CFRTNCTXT)
//                                         with a new context record of IN
//   CTXE  IN                           -> OUT: CFEXECCTXT of demo.ECHO with
//                                         IN: its status, the length of
//                                         context$ in two digits, ":" and
//                                         context$'s first field; "E" and
//                                         the text when the call failed
// It ends when CFNEXT gives a negative status. A routine refused by its
// argument check (status 37) ends it with exit status 3.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "qrt/cf_framework.h"
#include "support/fake_usr_calls.h"

using fake_usr::N;
using fake_usr::num_var;
using fake_usr::str_var;
using fake_usr::V;
using fake_usr::var;

namespace {

void call(std::vector<fake_usr::Arg> a) {
  if (fake_usr::call(std::move(a)) != 0) std::exit(3);
}

int32_t be32(const std::string& r, std::size_t at) {
  uint32_t v = 0;
  for (std::size_t i = at; i < at + 4; ++i) v = v << 8 | static_cast<unsigned char>(i < r.size() ? r[i] : 0);
  return static_cast<int32_t>(v);
}

void answer(const std::string& out) {
  const int r = str_var(10, out), value = num_var(0);
  call({N(3), V(r), V(value)});
  call({N(6)});
}

}  // namespace

int main() {
  uCFinit();
  const int name = str_var(79), s = num_var(), client = num_var(), ctx = str_var(20);
  for (;;) {
    call({N(1), V(name), V(s), V(client), V(ctx)});
    if (var(s).value < 0) return 0;
    const std::string service = var(name).text;
    if (service == "BIG") {
      const int rec = str_var(20000, "unchanged");
      call({N(2), V(rec), V(s)});
      answer(std::to_string(var(s).value) + (var(rec).text == "unchanged" ? "Y" : "N"));
      continue;
    }
    const int rec = str_var(10);
    call({N(2), V(rec), V(s)});
    std::string in = var(rec).text;
    if (service == "ECHO") {
      for (char& c : in) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      answer(in);
    } else if (service == "ROWS") {
      const int32_t n = be32(in, 0), stop = be32(in, 4);
      const int none = str_var(0), value = num_var(0);
      call({N(3), V(none), V(value)});
      bool ended = false;
      for (int32_t i = 0; i < n && !ended; ++i) {
        char text[32];
        std::snprintf(text, sizeof text, "ROW-%016d", i);
        const int row = str_var(20, text);
        ended = stop > 0 && i == stop;
        var(value).value = ended ? 5 : 0;
        call({N(3), V(row), V(value)});
      }
      if (!ended) call({N(6)});
    } else if (service == "FAIL") {
      const int code = num_var(9);
      call({N(4), fake_usr::T("bad input"), V(code)});
    } else if (service == "CTXR") {
      std::string record = in.substr(0, in.find('\0'));
      record.resize(20, '\0');
      const int fresh = str_var(20, record), out = str_var(10, "R"), value = num_var(0);
      call({N(3), V(out), V(fresh), V(value)});
      call({N(6)});
    } else if (service == "CTXE") {
      // The nested call goes to the default application of appserver.ini.
      const int r = str_var(10, in), context = str_var(20, "stale"), status = num_var(0);
      call({N(20), fake_usr::T("demo.ECHO"), V(r), V(context), V(status)});
      const std::string got = var(context).text;
      char len[8];
      std::snprintf(len, sizeof len, "%02d", static_cast<int>(got.size()));
      answer(var(status).value != 0 ? "E" + var(r).text
                                    : std::to_string(var(status).value) + len + ":" + got.substr(0, got.find('\0')));
    } else if (service == "CTX") {
      const std::string before = var(ctx).text.substr(0, var(ctx).text.find('\0'));
      var(ctx).text = in.substr(0, in.find('\0'));
      var(ctx).text.resize(20, '\0');
      answer(before);
    }
  }
}
