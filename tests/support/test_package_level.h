// An empty program level with one test package registered: its dispatcher
// runs whatever body the test gives it, and the records of a call are built
// through the CALL sub-ops as the engine builds them.
#pragma once
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "base/errors.h"
#include "base/run_mode.h"
#include "compiler/translator_state.h"
#include "interp/call_dispatch.h"
#include "interp/package_table.h"
#include "qrt/usr_interface.h"
#include "store/numeric_names.h"
#include "store/numeric_store.h"
#include "store/string_store.h"
#include "store/workspace.h"
#include "support/fresh_job.h"
#include "support/raised_error.h"

namespace call_test {

// What the test package does when called; reached marks the end of it.
inline std::function<void()> body;
inline bool reached = false;

inline void dispatcher() {
  reached = false;
  body();
  reached = true;
}

inline const char* const kRoutines[] = {"TPROUTINE"};

inline void* child_handler() {
  struct sigaction now {};
  sigaction(SIGCHLD, nullptr, &now);
  return reinterpret_cast<void*>(now.sa_handler);
}

class Call : public qrt_test::FreshJob {
 protected:
  void SetUp() override {
    FreshJob::SetUp();
    uni_mode = 1;
    reset_package_table();
    ASSERT_EQ(USRinit("TestPkg", dispatcher, 1, kRoutines), 0);
    signal(SIGCHLD, SIG_IGN);
    body = [] {};
    call_start();
  }
  void TearDown() override {
    reset_package_table();
    call_array_hooks() = CallArrayHooks{};
    FreshJob::TearDown();
  }

  // A numeric variable holding value.
  static int number(const char* name, int64_t value) {
    int v = uNSTlkup(name, static_cast<int>(std::strlen(name)));
    uA = var_make(value);
    uVput(v);
    return v;
  }
  static int64_t value_of(int v) {
    uVget(v);
    return var_get(uA);
  }
  // A string variable of DIM length dim holding text.
  static int string(const char* name, int dim, const std::string& text) {
    int s = uSSTlkup(name, static_cast<int>(std::strlen(name)));
    uSdim(s, dim, 0);
    std::memcpy(uSpos(s), text.data(), text.size());
    uSSTpclen(s, static_cast<uint32_t>(text.size()));
    return s;
  }
  static std::string text_of(int s) {
    return std::string(reinterpret_cast<char*>(uSpos(s)), uSSTclen(s));
  }
  static void routine(int64_t n) { call_numeric_value(var_make(n)); }
  // $CALL of the test package: the status it leaves.
  static int call() { return uCALLdo("TESTPKG", 7, 0); }
};

}  // namespace call_test
