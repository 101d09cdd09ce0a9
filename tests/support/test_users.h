// Users and groups of a test's own, for the tests that run jobs as several
// users (they need root, and skip elsewhere): numeric ids that no entry of
// the machine's user and group files names, so that no account is made,
// touched or left behind. A process takes such a user between its fork and
// its exec.
#pragma once

#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

#include <vector>

namespace qrt_test {

struct TestUser {
  uid_t uid = 0;
  gid_t gid = 0;                // the primary group
  std::vector<gid_t> groups;    // the supplementary groups
};

// The nth id (from 0) above a start picked by the process id that no user
// and no group of the machine has, so that tests running side by side
// rarely meet on one; 0 when none was found.
inline unsigned unused_id(int nth) {
  const unsigned start = 3000000u + static_cast<unsigned>(::getpid() % 10000) * 16u;
  int found = 0;
  for (unsigned id = start; id < start + 4096u; ++id) {
    if (::getpwuid(id) || ::getgrgid(id)) continue;
    if (found++ == nth) return id;
  }
  return 0;
}

// A user without privileges (nobody) in the group of the installations the
// tests make as root (the test program's own group): it may use them, but
// neither remove them nor signal their jobs.
inline TestUser unprivileged_member() { return {65534, 65534, {::getegid()}}; }

// Takes the user in the calling process: supplementary groups, group, user.
// False when any step is refused.
inline bool become(const TestUser& u) {
  return ::setgroups(u.groups.size(), u.groups.data()) == 0 && ::setgid(u.gid) == 0 && ::setuid(u.uid) == 0;
}

}  // namespace qrt_test
