/*
 * Starts component processes for servers, hands idle instances to clients and removes instance
 * records, all in the shared registry. SVR_new_inst builds a record, links it into its server's
 * list, launches the program and only then stores the process id and raises the counts; a failure
 * after linking goes through discard. SVR_free_inst picks an idle instance and reserves it, and
 * SVR_free_instance undoes the link and the counts. The list and its counts are changed under the
 * instance-list lock, and records name each other by registry offset, not by pointer.
 */
#include "registry/instance_start.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "registry/client_contexts.h"
#include "registry/context_definitions.h"
#include "registry/instances.h"
#include "registry/registry_heap.h"
#include "registry/registry_locks.h"
#include "registry/registry_state.h"
#include "registry/service_descriptions.h"
#include "registry/services.h"
#include "support/app_env.h"
#include "support/bounded_text.h"
#include "support/component_start.h"
#include "support/ini_reader.h"
#include "support/log_writer.h"
#include "support/message_catalogue.h"

namespace {

constexpr int kAllocLevel = 10;
constexpr int kBrokerLevel = 2;
constexpr int kContextLevel = 9;
// The argument arrays are declared one longer than this, which leaves room for the null pointer
// that ends them.
constexpr int kArgsMax = 256;
constexpr int kUserTextNoMemory = 0;
constexpr int kUserTextNoExecutable = 3;
constexpr int kSearchListMax = 1024;

void set_errtext(char* errtext, const std::string& text) { copy_bounded(errtext, kErrTextMax, text); }

void no_memory(char* errtext) { set_errtext(errtext, std::string("SVR_new_inst : ") + UserText(kUserTextNoMemory)); }

// Takes the instance out of its server's list (counts unchanged).
void unlink_instance(RegistryHandle* h, ServerRecord* server, InstanceRecord* in) {
  // List links are offsets, so the record is compared by its offset. The head has no predecessor
  // and is handled apart.
  const int32_t off = reg_off(h, in);
  if (server->first_instance == off) {
    server->first_instance = in->next;
    return;
  }
  for_each_instance(h, server, [&](InstanceRecord* q) {
    if (q->next == off) q->next = in->next;
  });
}

// An instance that will not run: out of the list, lock I released, freed.
void discard(RegistryHandle* h, ServerRecord* server, InstanceRecord* in) {
  // The lock must be released while the record still exists, so freeing comes last. The counts
  // need no correction because SVR_new_inst raises them only after a successful start.
  unlink_instance(h, server, in);
  UNLOCK_Instance(h, in);
  mb_free(h, in->control_value);
  SHM_mbfree(h, in);
}

int next_sequence() {
  int& n = registry_state().instance_sequence;
  // The limit itself is used before the wrap: 65535 is followed by 65536, and the next call finds
  // 65537 too large and gives 0.
  n = n + 1 > kInstanceSequenceMax ? 0 : n + 1;
  return n;
}

// Client id 0 waives the owner test; for any other id only instances started by this process
// qualify.
bool mine_or_any(const InstanceRecord* in, int client_id) { return client_id == 0 || in->broker_pid == ::getpid(); }

std::vector<std::string> search_list() {
  char list[kSearchListMax];
  copy_bounded(list, sizeof list, server_setting("BIN"));
  HVAddSysBin(list, sizeof list);
  std::vector<std::string> dirs;
  std::string d;
  for (const char* p = list;; ++p) {
    // The terminating zero closes the last entry just as a semicolon does, so it is tested again
    // after the push to end the loop. Empty entries are dropped: "/a;;/b" gives "/a" and "/b".
    // That is why start_program may call back() on each entry.
    if (*p == ';' || *p == 0) {
      if (!d.empty()) dirs.push_back(d);
      d.clear();
      if (*p == 0) break;
    } else {
      d += *p;
    }
  }
  return dirs;
}

// Starts the program: 0 with its pid, else 1 with error set. A program named
// with a directory is started as named; a bare name is looked for in the
// entry's path or along the search list.
int start_program(const std::string& program, const std::string& exe, char** argv, const char* dir, const char* env,
                  char* error, pid_t* pid, int log_id) {
  if (!exe.empty()) return HVNewServer(exe.c_str(), argv, dir, env, error, pid, log_id);
  if (program.find('/') != std::string::npos) return HVNewServer(program.c_str(), argv, dir, env, error, pid, log_id);
  // Stays 1 when the search list is empty, so that case is reported as a failed start.
  int r = 1;
  for (const std::string& d : search_list()) {
    // Adds a slash only where it is missing: "/opt/bin" and "/opt/bin/" both give "/opt/bin/prog"
    // for the program "prog".
    const std::string path = d + (d.back() == '/' ? "" : "/") + program;
    r = HVNewServer(path.c_str(), argv, dir, env, error, pid, log_id);
    if (r == 0) return 0;
  }
  // When every directory fails, this is the result of the last attempt, not of the first.
  return r;
}

// The length of a value of the server's controlling context, 0 when its
// texts are all empty.
int control_value_length(RegistryHandle* h, ServerRecord* server, const char* value) {
  auto* def = reg_at<ContextDefinition>(h, server->control);
  if (!def || !value) return 0;
  const int n = context_numdata(h, def);
  const int len = texts_length(value, n);
  // texts_length counts one terminator for each of the n texts, so a length of exactly n means
  // that all are empty. With n = 2, "a" and "b" take 4 bytes and give 4, while two empty texts
  // take 2 bytes and give 0.
  return len > n ? len : 0;
}

}  // namespace

extern "C" {

InstanceRecord* SVR_new_inst(RegistryHandle* h, ServerRecord* server, const char* ctxvalue, ControlContextRecord* ctrl,
                             char* errtext) {
  LogInfo(kAllocLevel, 1155, "", 0);
  auto* in = static_cast<InstanceRecord*>(SHM_mbcalloc(h, sizeof(InstanceRecord)));
  if (!in) {
    no_memory(errtext);
    return nullptr;
  }
  in->server = reg_off(h, server);
  in->state = kInstReserved;
  in->broker_pid = ::getpid();
  // A control record takes precedence: when ctrl is given, ctxvalue is not looked at, and the
  // length comes from the same source as the value.
  const char* value = ctrl ? ctrl->value : ctxvalue;
  const int vlen = ctrl ? CTXT_CtrlGetValueLen(ctrl) : control_value_length(h, server, ctxvalue);
  // A value whose texts are all empty gets no buffer, so the instance counts as one without
  // control value when SVR_free_inst chooses.
  if (server->control && vlen > 0 && value) {
    in->control_value = MB_alloc_msg(h, vlen);
    if (!in->control_value) {
      // The record is not yet in the list and its lock not yet taken, so a plain free is enough
      // here; discard would release a lock that is not held.
      SHM_mbfree(h, in);
      no_memory(errtext);
      return nullptr;
    }
    std::memcpy(MB_Buffer(h, in->control_value), value, static_cast<std::size_t>(vlen));
  }

  // From here until the pid is stored the instance-list lock is held.
  InstancesLocked locked(h);
  in->log_id = next_sequence();
  in->next = server->first_instance;
  server->first_instance = reg_off(h, in);
  in->component_lock_word = 0;
  // In lock mode the new component blocks on this lock in SVI_Wait until SVI_StartSlave or
  // SVI_Stop releases it, so it cannot run ahead of its first order.
  LOCK_Instance(h, in);

  const char* args[kArgsMax + 1];
  SVR_ArgList(h, server, args, kArgsMax);
  const std::string program = SVR_Proc(h, server);
  if (program == kRemoteProgram) {
    if (!h->hooks.remote_start) {
      set_errtext(errtext, "newTCP is NULL");
      discard(h, server, in);
      return nullptr;
    }
    pid_t pid = 0;
    int32_t handle = 0;
    // The hook receives errtext itself, so on failure nothing is written to it here.
    if (h->hooks.remote_start(h, in, args, &handle, &pid, errtext) != 0) {
      discard(h, server, in);
      return nullptr;
    }
    in->remote_handle = handle;
    in->component_pid = pid;
    ++server->instances;
    if (ctrl) ++ctrl->instances;
    return in;
  }

  HVApp* app = nullptr;
  char* env = nullptr;
  char workdir[kAppIniValueMax], exe[kAppIniValueMax], options[kAppIniValueMax], error[kStartErrorMax] = {};
  if (ReadIniFile(&app, &env, program.c_str(), SVR_Name(h, server), workdir, exe, options, error) != 0) {
    set_errtext(errtext, error);
    discard(h, server, in);
    return nullptr;
  }
  std::string dir = workdir;
  // The general working directory fills in for an entry that names none, except for this one
  // program, which is then started with a null directory.
  if (dir.empty() && program != "cfaupdate") dir = server_setting("WORKDIR");
  char* argv[kArgsMax + 1] = {};
  int n = 0;
  // Relies on the null that ends args. The zeroed argv stays terminated after the copy.
  for (; args[n]; ++n) argv[n] = const_cast<char*>(args[n]);
  const int before = n;
  const int total = options[0] ? AddUserOpts(argv, kArgsMax + 1, options) : n;
  pid_t pid = -1;
  const int r = start_program(program, exe, argv, dir.empty() ? nullptr : dir.c_str(), env, error, &pid, in->log_id);
  // Added options sit directly behind the program name and are the only entries freed. With before
  // = 3 and total = 5, argv[1] and argv[2] are freed; the rest point to the texts from
  // SVR_ArgList. This must wait until start_program has used argv.
  for (int i = 1; total > before && i <= total - before; ++i) std::free(argv[i]);
  HVAppEnvFreeEnvBlock(env);
  HVAppEnvFree(app);
  if (r != 0) {
    // The detailed cause goes to the log only; the caller gets the catalogue text with the
    // program's name.
    LogInfo(kLogAlways, 1025, error, 0);
    char text[kErrTextMax];
    std::snprintf(text, sizeof text, UserText(kUserTextNoExecutable), program.c_str());
    set_errtext(errtext, text);
    discard(h, server, in);
    return nullptr;
  }
  in->component_pid = pid;
  ++server->instances;
  if (ctrl) ++ctrl->instances;
  return in;
}

InstanceRecord* SVC_StartServer(RegistryHandle* h, const char* server_name, const char* ctxvalue,
                                ControlContextRecord* ctrl) {
  char errtext[kErrTextMax] = {};
  ServerRecord* server = SVR_Find(h, server_name);
  InstanceRecord* in = server ? SVR_new_inst(h, server, ctxvalue, ctrl, errtext) : nullptr;
  if (!server) set_errtext(errtext, std::string("server ") + (server_name ? server_name : "") + " not found");
  if (!in) {
    LogInfo(kLogAlways, 1138, errtext, 0);
    return nullptr;
  }
  // Until this line the state is reserved, which keeps SVR_free_inst and SVR_Retire from taking
  // the instance before its start has succeeded.
  in->state = kInstIdle;
  in->mode = kRunPrestarted;
  return in;
}

// Expects the caller to hold the instance-list lock, as SVR_free_inst does, and leaves the found
// instance idle; reserving it is the caller's step.
InstanceRecord* controlled_inst(RegistryHandle* h, ServerRecord* server, int client_id) {
  auto* def = reg_at<ContextDefinition>(h, server->control);
  const int32_t value = def ? CTXT_ClientContext(h, client_id, def) : 0;
  if (!value) return nullptr;
  const std::vector<std::string> wanted = buffer_texts(h, value, -1);
  std::string joined;
  // Rebuilds the zero-terminated sequence that is compared with the stored value: "a" and "b"
  // become four bytes, each text followed by its zero.
  for (const std::string& t : wanted) joined += t + '\0';
  InstanceRecord* found = nullptr;
  for_each_instance(h, server, [&](InstanceRecord* in) {
    // The walk goes on after a match, so found is tested first to keep the first hit.
    if (found || in->state != kInstIdle || in->wired || !mine_or_any(in, client_id)) return;
    if (!CTXT_EqualValue(h, def, joined.c_str(), in->control_value)) return;
    found = in;
    if (GetLogDebugFlag() & kContextDebugFlag) {
      char mine[256], theirs[256], text[600];
      CTXT_print_msg(h, in->control_value, mine, sizeof mine);
      CTXT_print_msg(h, value, theirs, sizeof theirs);
      std::snprintf(text, sizeof text, "Instance (pid=%d) ctxt '%s' Client ctxt '%s'", in->component_pid, mine, theirs);
      LogInfo(kContextLevel, 1167, text, 0);
    }
  });
  return found;
}

InstanceRecord* SVR_free_inst(RegistryHandle* h, ServerRecord* server, int client_id) {
  InstancesLocked locked(h);
  InstanceRecord* found = nullptr;
  for_each_instance(h, server, [&](InstanceRecord* in) {
    if (!found && in->state == kInstIdle && in->wired && in->client_id == client_id && mine_or_any(in, client_id))
      found = in;
  });
  // Wired instances are skipped from here on: one wired to another client must not be handed out.
  if (!found) found = controlled_inst(h, server, client_id);
  if (!found) {
    for_each_instance(h, server, [&](InstanceRecord* in) {
      if (!found && in->state == kInstIdle && !in->wired && !in->control_value && mine_or_any(in, client_id)) found = in;
    });
  }
  // Reserving before the list lock is released keeps a second caller from choosing the same
  // instance.
  if (found) change_state(found, "SVR_free_inst", kInstReserved);
  return found;
}

void SVR_free_instance(RegistryHandle* h, InstanceRecord* in) {
  ServerRecord* server = reg_at<ServerRecord>(h, in->server);
  if (!server) return;
  // KillAll already holds this lock when it gets here through StopAService, so the lock has to
  // nest within a process.
  InstancesLocked locked(h);
  unlink_instance(h, server, in);
  --server->instances;
  // The control record is looked up by the instance's value, so its count must be lowered before
  // that value is freed.
  if (auto* def = reg_at<ContextDefinition>(h, server->control); def && in->control_value)
    if (ControlContextRecord* r = CTXT_CtrlGetInfo(h, server, def, in->control_value)) --r->instances;
  char text[kErrTextMax];
  std::snprintf(text, sizeof text, "pid = %d. name = %s. status = %d", in->component_pid, SVR_Name(h, server), in->status);
  LogInfo(kBrokerLevel, 1054, text, 0);
  SVI_FreeBuffer(h, in);
  const int32_t control = in->control_value;
  // Cleared before the buffer is freed, so the record does not name a freed block in between.
  in->control_value = 0;
  mb_free(h, control);
  if (in->remote_handle && h->hooks.remote_close) h->hooks.remote_close(h, in->remote_handle);
  SHM_mbfree(h, in);
}

int SVR_Retire(RegistryHandle* h, ServerRecord* server) {
  InstancesLocked locked(h);
  InstanceRecord* found = nullptr;
  for_each_instance(h, server, [&](InstanceRecord* in) {
    if (!found && in->state == kInstIdle && in->broker_pid == ::getpid()) found = in;
  });
  if (!found) return -1;
  change_state(found, "SVR_Retire", SIS_STOP);
  return 0;
}

}  // extern "C"
