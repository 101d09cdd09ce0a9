// The registry layer's process state, with one reset: the lock trace's file,
// the names of data items made in private memory, and the buffer that
// DATA_Name fills.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct RegistryState {
  // registry_locks
  int trace_fd = -1;   // "qcflock.log", opened on first use
  pid_t trace_pid = 0; // the process that opened it (a child opens its own)
  // services
  std::vector<std::string> private_names;  // item name n is private_names[n - 1]
  char data_name[256] = {};
};

RegistryState& registry_state();
void reset_registry_state();
