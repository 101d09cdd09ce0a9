// registry-probe: a process of its own that attaches to the registry the way
// a component does (SVC_Get) and answers one line for each command line it
// reads, so that a test can look at the registry from outside and hold its
// locks against another process.
//
//   find NAME            "SERVER.SERVICE", or "none"
//   describe NAME        the service's description text
//   enum                 the service list text
//   descriptor NAME      SVC_GetDescriptor's text, or "none"
//   count                SVC_CountServices
//   items NAME KIND      the names of SVC_GetDataItems, "," between them
//   parnos NAME KIND     SVC_GetParnos, "," between them
//   numparam NAME MODE   SVC_NumParam
//   invocation SERVER    SVR_Invocation
//   contexts SERVER      SVR_UsesContexts, "," between them
//   header               size, first block, lock path, start time, marker
//   lock WHICH | unlock WHICH   instances, contexts or shmem
//   getlk BYTE           "held PID" or "free", as another process sees it
//   readstr ID           the text, or "failed"
//   alloc N | free OFFSET      a heap block's payload offset / "done"
//   memcheck             free blocks, used bytes, free bytes, largest, used blocks
// Prints "attached" first, or "no registry" and ends with status 1.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "net/pipe.h"
#include "registry/context_definitions.h"
#include "registry/registry_heap.h"
#include "registry/registry_locks.h"
#include "registry/service_descriptions.h"
#include "registry/services.h"
#include "registry/string_store.h"

namespace {

std::string joined(const std::string* parts, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += (i ? "," : "") + parts[i];
  return s;
}

std::string answer(RegistryHandle* h, const std::string& line) {
  std::istringstream in(line);
  std::string cmd, a, b;
  in >> cmd >> a >> b;
  if (cmd == "find") {
    ServiceRecord* v = SVC_Find(h, a.c_str());
    return v ? std::string(SVR_Name(h, SVC_Server(h, v))) + "." + SVC_Name(h, v) : "none";
  }
  if (cmd == "describe" || cmd == "enum") {
    PIPE* p = PIPE_New(kPeerFrames, -1);
    if (cmd == "enum") SVC_EnumServices(h, p);
    else if (SVC_DescribeService(h, SVC_Find(h, a.c_str()), p) < 0) PIPE_PutStr(p, "none");
    const std::string text = PIPE_Arg(p, 0);
    PIPE_Disconnect(p, 0);
    return text;
  }
  if (cmd == "descriptor") {
    char out[8192];
    return SVC_GetDescriptor(h, a.c_str(), out, sizeof out) == 0 ? std::string(out) : "none";
  }
  if (cmd == "count") return std::to_string(SVC_CountServices(h));
  if (cmd == "items") {
    DataItem* items[kMaxItems];
    const int n = SVC_GetDataItems(h, SVC_Find(h, a.c_str()), items, std::atoi(b.c_str()));
    std::string names[kMaxItems];
    for (int i = 0; i < n; ++i) names[i] = DATA_Name(h, items[i]) ? DATA_Name(h, items[i]) : "?";
    return joined(names, n);
  }
  if (cmd == "parnos") {
    int pos[kMaxItems];
    const int n = SVC_GetParnos(h, SVC_Find(h, a.c_str()), pos, std::atoi(b.c_str()));
    std::string parts[kMaxItems];
    for (int i = 0; i < n; ++i) parts[i] = std::to_string(pos[i]);
    return joined(parts, n);
  }
  if (cmd == "numparam") return std::to_string(SVC_NumParam(h, SVC_Find(h, a.c_str()), std::atoi(b.c_str())));
  if (cmd == "invocation") {
    char out[1024];
    SVR_Invocation(h, SVR_Find(h, a.c_str()), out, sizeof out);
    return out;
  }
  if (cmd == "contexts") {
    const char* names[kMaxItems];
    const int n = SVR_UsesContexts(h, SVR_Find(h, a.c_str()), names);
    std::string parts[kMaxItems];
    for (int i = 0; i < n; ++i) parts[i] = names[i];
    return joined(parts, n);
  }
  if (cmd == "header") {
    const RegistryHeader* r = h->header;
    return std::to_string(r->size) + " " + std::to_string(r->first_block) + " " + r->lock_path + " " +
           std::to_string(r->start_time) + " " + std::to_string(r->creator_word);
  }
  if (cmd == "lock" || cmd == "unlock") {
    const bool take = cmd == "lock";
    if (a == "instances") take ? LOCK_Instances(h) : UNLOCK_Instances(h);
    else if (a == "contexts") take ? LOCK_Contexts(h) : UNLOCK_Contexts(h);
    else if (a == "shmem") take ? LOCK_Shmem(h) : UNLOCK_Shmem(h);
    else return "unknown lock";
    return "done";
  }
  if (cmd == "getlk") {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = std::atoi(a.c_str());
    fl.l_len = 1;
    if (fcntl(h->lock_fd, F_GETLK, &fl) != 0) return "failed";
    return fl.l_type == F_UNLCK ? "free" : "held " + std::to_string(fl.l_pid);
  }
  if (cmd == "readstr") {
    char out[kDataNameMax];
    return SVC_ReadStr(h, std::atoi(a.c_str()), out, sizeof out) == 0 ? std::string(out) : "failed";
  }
  if (cmd == "alloc") {
    void* p = SHM_mballoc(h, std::atoi(a.c_str()));
    return p ? std::to_string(reg_off(h, p)) : "none";
  }
  if (cmd == "free") {
    SHM_mbfree(h, h->base + std::atoi(a.c_str()));
    return "done";
  }
  if (cmd == "memcheck") {
    int used = 0, free = 0, largest = 0, count = 0;
    const int blocks = SVC_MemCheck(h, &used, &free, &largest, &count, 0);
    return std::to_string(blocks) + " " + std::to_string(used) + " " + std::to_string(free) + " " +
           std::to_string(largest) + " " + std::to_string(count);
  }
  return "unknown command";
}

}  // namespace

int main() {
  RegistryHandle* h = SVC_Get(nullptr);
  if (!h) {
    std::printf("no registry\n");
    return 1;
  }
  std::printf("attached\n");
  std::fflush(stdout);
  for (std::string line; std::getline(std::cin, line);) {
    if (line == "quit") break;
    std::printf("%s\n", answer(h, line).c_str());
    std::fflush(stdout);
  }
  return 0;
}
