// A registry of a test's own with the test as its broker: a server "srv"
// with a service "get" (an input and an output) that uses the context
// "user", a server "ctl" whose
// controlling context is "site" and which uses the context "user" too,
// servers "bad" (a program that is not there), "remote" ("*tcp") and
// "tool" (a program named without a directory), and
// helpers to put instance records in place by hand (the records a started
// component would have) and to count the heap's blocks in use.
#pragma once

#include <unistd.h>

#include <cstring>
#include <string>

#include "registry/context_definitions.h"
#include "registry/instances.h"
#include "registry/registry_heap.h"
#include "registry/services.h"
#include "support/registry_scratch.h"

namespace qrt_test {

struct RegistryCatalogue {
  RegistryScratch r;
  RegistryHandle* h = r.h;
  ServerRecord* srv = nullptr;
  ServiceRecord* get = nullptr;
  ServerRecord* ctl = nullptr;
  ServiceRecord* ctl_get = nullptr;
  ContextDefinition* user = nullptr;  // NAME, ROLE
  ContextDefinition* site = nullptr;  // SITE

  explicit RegistryCatalogue(int size = 1 << 17, const std::string& settings = "") : r(size, settings) {
    if (!h) return;
    DataItem* fields = SVC_NewData(h, "NAME", 1, 8, 0);
    DATA_AddItem(h, fields, SVC_NewData(h, "ROLE", 1, 8, 0));
    user = SVC_NewContext(h, "user", fields);
    site = SVC_NewContext(h, "site", SVC_NewData(h, "SITE", 1, 4, 0));
    srv = SVC_NewServer(h, "srv");
    SVR_SetProc(h, srv, "/bin/true", 0, 0);
    get = SVC_NewService(h, srv, "get");
    ParamRecord* in = param("IN", kModeInput, nullptr);
    param("OUT", kModeOutput, in);
    SVC_SetParams(h, get, in);
    SVC_NewConuse(h, srv, user);
    ctl = SVC_NewServer(h, "ctl");
    SVR_SetProc(h, ctl, "/bin/true", 0, 0);
    ctl_get = SVC_NewService(h, ctl, "get");
    SVC_NewConuse(h, ctl, site);
    SVC_NewConuse(h, ctl, user);
    SVR_SetControl(h, ctl, site);
    for (const char* program : {"/nonexistent/prog", "*tcp", "tool"}) {
      ServerRecord* other = SVC_NewServer(h, program[0] == '/' ? "bad" : program[0] == '*' ? "remote" : "tool");
      SVR_SetProc(h, other, program, 0, 0);
    }
    SVC_Init(h);
    SVC_SetInstanceNotifyType(h, kNotifyByLocks);
  }

  ParamRecord* param(const char* name, int mode, ParamRecord* first) {
    ParamRecord* p = SVC_NewParam(h, first, 0, name);
    PRM_SetData(h, p, SVC_NewData(h, name, 1, 10, 0));
    PRM_SetMode(h, p, mode);
    return p;
  }

  // An instance record of the server as a start leaves it, in the state.
  InstanceRecord* instance(ServerRecord* s, int state, pid_t pid = 0) {
    auto* in = static_cast<InstanceRecord*>(SHM_mbcalloc(h, sizeof(InstanceRecord)));
    in->server = reg_off(h, s);
    in->state = state;
    in->broker_pid = getpid();
    in->component_pid = pid;
    in->next = s->first_instance;
    s->first_instance = reg_off(h, in);
    ++s->instances;
    return in;
  }

  // A control value of the "site" context in a message buffer.
  int32_t value_buffer(const std::string& texts) {
    const int32_t m = MB_alloc_msg(h, static_cast<int>(texts.size()));
    std::memcpy(MB_Buffer(h, m), texts.data(), texts.size());
    return m;
  }

  int used_blocks() {
    int used = 0, free = 0, largest = 0, count = 0;
    SVC_MemCheck(h, &used, &free, &largest, &count, 0);
    return count;
  }
};

}  // namespace qrt_test
