// Query reports run by jobs of an installation of the test's own: a scratch
// data directory for the dictionary, the data and the query message file
// QSQLERM, and jobs started there with quiet query messages, the fixed test
// date and BBREDIM.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/installation_jobs.h"
#include "support/scratch_files.h"

namespace qrt_test {

class QueryInstallationTest : public ::testing::Test {
 protected:
  // A job of the installation working in the data directory.
  std::unique_ptr<PtySession> job() {
    SessionOptions o;
    o.cwd = data_.path.string();
    o.deadline_ms = 60000;
    return start_installation_job(
        inst_, {{"BBSQLERM", data_.file("QSQLERM")}, {"QSQLMSG", "N"}, {"QSQLQA", "Y"}, {"BBREDIM", "Y"}}, o);
  }

  TestInstallation inst_{std::vector<std::string>{}};
  TempDir data_;
};

}  // namespace qrt_test
