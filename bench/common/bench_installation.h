// An installation of a benchmark's own: shared memory under the first free
// installation number from first to last (90 to 99 unless given), users job slots and extra_partitions lock
// partitions, no daemon, and its own message queue between jobs when queue
// is set. The caller removes it (remove_installation) when its run ends.
#pragma once

#include <cstdlib>
#include <string>

#include "common/installation.h"
#include "common/shared_area_layout.h"

inline bool install_bench_installation(int extra_partitions, int users, ShmKeys& keys, int first = 90, int last = 99,
                                       bool queue = false) {
  for (int n = first; n <= last; ++n) {
    ::setenv("BBSHMKEY", std::to_string(n).c_str(), 1);
    if (extra_partitions) ::setenv("BBNUMSEMS", std::to_string(extra_partitions).c_str(), 1);
    else ::unsetenv("BBNUMSEMS");
    ::setenv("BBNUSERS", std::to_string(users).c_str(), 1);
    Installation& inst = installation();
    InstallSettings s = read_install_settings();
    M_HDR hdr;
    const std::size_t total = calc_mem_required(s, hdr);
    if (!tool_shm_keys(false, inst) || installation_keys_exist(inst.keys)) continue;
    CreateOptions options;
    options.start_daemon = false;
    options.create_queue = queue;
    cr_shmem(inst, s, hdr, total, options);
    keys = inst.keys;
    return true;
  }
  return false;
}
