// aba-component: a component for the tests, written against the run-time's
// service-side layer (the "aba" calls) as the web back end uses it. It
// serves, by service name:
//
//   COUNT   NAME                 -> OUT: "NAME:N", N the count this client's
//                                   context held (0 without one); the context
//                                   goes back holding N + 1
//   TWO     (none)               -> FIRST: "one", SECOND: "two"
//
// A failed wait for the next request ends it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "packages/web/service_api.h"

namespace {

constexpr int kField = 81;

void count() {
  char name[kField] = "";
  abaGetParam(name);
  // The context as it came: its first field, read into our own buffer
  // through the buffer's length.
  char context[kField] = "";
  abaContextBuffer(context, kField - 1);
  abaContextGet();
  const int n = std::atoi(context);
  // The new value, stored into the context's fields and put back.
  char next[kField] = "";
  abaContextBuffer(next, kField - 1);
  abaStoreParam(std::to_string(n + 1).c_str());
  abaContextPut();
  abaStoreParam((std::string(name) + ":" + std::to_string(n)).c_str());
  abaReturnParams(0);
}

// Two outputs where COUNT has one, and no inputs: its stores follow a
// request whose last items were outputs as well.
void two() {
  abaStoreParam("one");
  abaStoreParam("two");
  if (abaLastParamError() != 0) {
    abaReturnError(("TWO: store failed at " + std::to_string(abaLastParamNumber())).c_str(), 0);
    return;
  }
  abaReturnParams(0);
}

}  // namespace

int main() {
  abaSetNullTerm();
  abaInit("ABA", 0);
  for (;;) {
    char service[kAbaNameField] = "";
    if (abaNextService(service) < 0) return 0;
    if (std::strcmp(service, "COUNT") == 0) count();
    else if (std::strcmp(service, "TWO") == 0) two();
    else abaReturnError(("aba-component serves no " + std::string(service)).c_str(), 0);
  }
}
