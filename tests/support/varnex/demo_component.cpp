// demo-component: a component for the framework's tests, written only
// against the component service API. It serves, by service name:
//
//   ECHO    IN (text)            -> OUT: IN in capitals
//   ROWS    N                    -> N rows "ROW-" and the row number in 16 digits
//   FILL    N, W                 -> N rows of W - 1 letters (a record of W bytes)
//   SLOW    SECONDS              -> OUT "done", or "cancelled" once SVCCANCELLED says so
//   FAIL    HOW                  -> an error: "fatal" a fatal one, else a plain one
//   PID                          -> OUT: its process id
//   SERVED                       -> OUT: how many requests this process served before it
//   ONCE                         -> OUT: its process id, and the instance stops after it
//   LOCK, UNLOCK                 -> OUT: its process id, the instance wired or not
//   CTX     VALUE                -> OUT: "LEN:TEXT" of the context it got; VALUE becomes
//                                   the first field of the new value, the others empty
//   CTXLEN                       -> OUT: what SVCGETCONTEXTLEN(buffer, 20) and
//                                   SVCGETCONTEXT read, "N,M"
//   SMALL   IN                   -> OUT: what SVCGETLEN(buffer, 3) gave
//   BLOB    DATA (blob)          -> DATA (blob): the bytes reversed; LEN: their count
//   NOTE    IN                   -> nothing
//
// Every request ends with SVCEND after its results, as a CF program's does.
// Arguments: --wait (SVCWAIT after each row), --startup-error TEXT (an
// SVCERR before the first SVCNEXT), --report (print SVCNEXT's code and end:
// for a start by hand). A negative SVCNEXT is logged ("SVCNEXT -N", message
// 1095) and ends the component.
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "component/component_service.h"

namespace {

constexpr int kFill = 0xAA;  // what the context buffer holds where nothing was read

struct Options {
  bool wait = false;
  bool report = false;
  std::string startup_error;
};

std::vector<std::string> texts(const char* data, int n) {
  std::vector<std::string> out;
  for (int at = 0, k = 0; k < n; ++k) {
    out.emplace_back(data + at);
    at += static_cast<int>(out.back().size()) + 1;
  }
  return out;
}

std::vector<std::string> inputs(int n) {
  std::vector<char> buf(static_cast<std::size_t>(SVCPARAMLEN()) + 64, 0);
  if (SVCGET(buf.data()) != 0) return std::vector<std::string>(static_cast<std::size_t>(n));
  return texts(buf.data(), n);
}

// The record of the texts, each with its NUL.
std::string record(const std::vector<std::string>& values) {
  std::string r;
  for (const std::string& v : values) r += v + '\0';
  return r;
}

void answer(const std::vector<std::string>& values, int value = 0) {
  const std::string r = record(values);
  SVCRTN(r.data(), static_cast<int>(r.size()), value);
  SVCEND(0);
}

void rows(const Options& o, int n, int width) {
  SVCRTN("", 0, 0);
  // Room for the widest row a block can hold.
  std::vector<char> row(static_cast<std::size_t>(std::max(width, 256)));
  for (int i = 0; i < n; ++i) {
    int len;
    if (width > 0) {
      std::memset(row.data(), 'a' + i % 26, static_cast<std::size_t>(width - 1));
      row[static_cast<std::size_t>(width - 1)] = 0;
      len = width;
    } else {
      len = std::snprintf(row.data(), row.size(), "ROW-%016d", i) + 1;
    }
    if (SVCRTN(row.data(), len, 0) < 0) break;
    if (o.wait && SVCWAIT() != 0) break;
  }
  SVCEND(0);
}

void slow(int seconds) {
  for (int tenth = 0; tenth < seconds * 10; ++tenth) {
    if (SVCCANCELLED()) {
      SVCLOG("SVCCANCELLED 1", 0);
      answer({"cancelled"});
      return;
    }
    usleep(100000);
  }
  answer({"done"});
}

void context(char* ctx, const std::string& value) {
  int len = 0;
  while (len < kContextReadMax && static_cast<unsigned char>(ctx[len]) != kFill) ++len;
  const std::string got = std::to_string(len) + ":" + (len > 0 ? std::string(ctx, strnlen(ctx, static_cast<std::size_t>(len))) : "");
  // The new value: VALUE in the first field, the others empty.
  DataItem* fields[1024];
  const int n = SVCCONTEXTDATA(fields);
  const std::size_t put = std::min(value.size(), static_cast<std::size_t>(2 * kContextReadMax));
  std::memcpy(ctx, value.data(), put);
  std::memset(ctx + put, 0, static_cast<std::size_t>(n > 0 ? n : 1));
  const std::string r = record({got});
  SVCRTNCTXT(r.data(), static_cast<int>(r.size()), 0, ctx);
  SVCEND(0);
}

void blob() {
  inputs(1);
  int len = 0;
  const char* data = SVCGETBLOB(0, &len);
  std::string reversed(data ? data : "", static_cast<std::size_t>(len));
  reversed.assign(reversed.rbegin(), reversed.rend());
  SVCSETBLOB(0, reversed.data(), len);
  answer({"", std::to_string(len)});
}

int g_served = 0;  // requests this process has taken

void serve(const Options& o, const std::string& service, char* ctx) {
  const std::string pid = std::to_string(getpid());
  const int before = g_served++;
  if (service == "ECHO") {
    std::string v = inputs(1)[0];
    for (char& c : v) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    answer({v});
  } else if (service == "ROWS") {
    rows(o, std::atoi(inputs(1)[0].c_str()), 0);
  } else if (service == "FILL") {
    const std::vector<std::string> in = inputs(2);
    rows(o, std::atoi(in[0].c_str()), std::atoi(in[1].c_str()));
  } else if (service == "SLOW") {
    char buf[64] = {};
    SVCGETLEN(buf, sizeof buf);
    slow(std::atoi(buf));
  } else if (service == "FAIL") {
    const std::string how = inputs(1)[0];
    SVCERR(how == "fatal" ? 1 : 0, how == "fatal" ? "fatal failure" : "plain failure");
  } else if (service == "PID" || service == "LOCK" || service == "UNLOCK") {
    inputs(0);
    if (service == "LOCK") SVCLOCK();
    if (service == "UNLOCK") SVCUNLOCK();
    answer({pid});
  } else if (service == "SERVED") {
    inputs(0);
    answer({std::to_string(before)});
  } else if (service == "ONCE") {
    inputs(0);
    answer({pid}, 2);
  } else if (service == "CTX") {
    context(ctx, inputs(1)[0]);
  } else if (service == "CTXLEN") {
    inputs(0);
    char small[20], whole[kContextReadMax + 64];
    const int n = SVCGETCONTEXTLEN(small, sizeof small);
    const int m = SVCGETCONTEXT(whole);
    answer({std::to_string(n) + "," + std::to_string(m)});
  } else if (service == "SMALL") {
    char buf[3];
    answer({std::to_string(SVCGETLEN(buf, sizeof buf))});
  } else if (service == "BLOB") {
    blob();
  } else if (service == "NOTE") {
    inputs(1);
    answer({});
  } else {
    SVCERR(0, ("demo-component serves no " + service).c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--wait") o.wait = true;
    else if (a == "--report") o.report = true;
    else if (a == "--startup-error" && i + 1 < argc) o.startup_error = argv[++i];
  }
  SVCINIT("C", 0, 1);
  if (!o.startup_error.empty()) SVCERR(1, o.startup_error.c_str());
  // Room for a new context value of up to three times what SVCNEXT reads.
  std::vector<char> ctx(3 * kContextReadMax);
  for (;;) {
    char name[kServiceNameBuffer];
    std::memset(ctx.data(), kFill, ctx.size());
    const int id = SVCNEXT(name, ctx.data());
    if (id < 0) {
      const std::string line = "SVCNEXT " + std::to_string(id);
      if (o.report) std::printf("%s\n", line.c_str());
      else SVCLOG(line.c_str(), 0);
      return 0;
    }
    serve(o, name, ctx.data());
  }
}
