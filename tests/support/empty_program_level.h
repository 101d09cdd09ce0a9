// An empty program level in a fresh job for each test, as an immediate line
// sees it.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/errors.h"
#include "base/run_mode.h"
#include "compiler/translator_state.h"
#include "store/numeric_names.h"
#include "store/numeric_store.h"
#include "store/string_store.h"
#include "store/workspace.h"
#include "support/fresh_job.h"
#include "support/raised_error.h"

namespace names_test {

// A fresh job running an immediate line (run mode 1).
class Level : public qrt_test::FreshJob {
 protected:
  void SetUp() override {
    FreshJob::SetUp();
    uni_mode = 1;
  }
};

}  // namespace names_test
