// The registry layer's process state, with one reset: the lock trace's file,
// the names of data items made in private memory, the buffer that DATA_Name
// fills, and the broker's hook, counters and once-read setting.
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
  // instances
  void (*clear_fd)(int aps, int result) = nullptr;  // SVI_SetClearFD
  // instance_start: the broker's instance sequence number, 0 to 65536
  int instance_sequence = 0;
  // completion_pass: AsyncNoReturn is read once per process
  bool async_no_return_read = false;
  bool async_no_return = true;  // false when the setting begins with "N"
  // client_contexts: calls of CTX_RetireOldClients, which acts on every 100th
  int retire_calls = 0;
};

RegistryState& registry_state();
void reset_registry_state();
