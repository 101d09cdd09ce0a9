// An empty program level in a fresh workspace for each test.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>

#include "store/numeric_names.h"
#include "compiler/translator_state.h"
#include "base/errors.h"
#include "store/numeric_store.h"
#include "base/run_mode.h"
#include "store/string_store.h"
#include "store/workspace.h"
#include "shell/layer_hooks.h"
#include "support/raised_error.h"

namespace names_test {

class Level : public ::testing::Test {
 protected:
  void SetUp() override {
    install_layer_hooks();
    for (const char* name : {"BBVERIFY", "BBREDIM", "BBINIT", "BBTMP", "BBNVAR"}) unsetenv(name);
    uQRBSetTotMem(kDefaultPool);
    ASSERT_EQ(uTabSetEmpty(), 0);
    uni_mode = 1;
    is_M47 = 0;
    dialect_loop_words = false;
    uINITsettings();
    uNSTinit();
    uSSTinit();
    uSinit();
    uVinit();
  }
  void TearDown() override {
    is_M47 = 0;
    uni_mode = 0;
    if (WkSpc.base) uWkSpcDestroy();
  }
};

}  // namespace names_test
