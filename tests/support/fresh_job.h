// A fresh job in this process for each test: no BB setting of the caller's
// environment leaks in, job_reset gives every layer's record its start values
// and fills the layers' hooks, and the workspace holds an empty program level
// with its tables laid out, as a job has it at its first prompt. Fixtures of
// one area derive from FreshJob and add only what they set up themselves.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "child_signal.h"
#include "shell/job_reset.h"
#include "store/code_store.h"
#include "store/line_table.h"
#include "store/numeric_names.h"
#include "store/numeric_store.h"
#include "store/string_store.h"
#include "store/workspace.h"

extern char** environ;

namespace qrt_test {

// Removes every BB... variable from the process environment.
inline void clear_bb_environment() {
  std::vector<std::string> names;
  for (char** e = environ; e && *e; ++e)
    if (std::strncmp(*e, "BB", 2) == 0) names.emplace_back(*e, std::strcspn(*e, "="));
  for (const std::string& n : names) unsetenv(n.c_str());
}

// The job a test starts from; false when the workspace cannot be laid out.
inline bool start_fresh_job() {
  clear_bb_environment();
  job_reset();
  uQRBSetTotMem(kDefaultPool);
  if (uTabSetEmpty() != 0) return false;
  read_init_setting();
  uNSTinit();
  uSSTinit();
  uSinit();
  uVinit();
  uLTinit();
  uCinit();
  return true;
}

class FreshJob : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(start_fresh_job()); }
  void TearDown() override { job_reset(); }

 private:
  // A test that set the job's dispositions leaves the next test the
  // process's own.
  ChildSignalKept child_signal_;
};

}  // namespace qrt_test
