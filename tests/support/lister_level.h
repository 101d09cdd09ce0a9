// An empty program level with its program store for each test, and helpers
// that assemble a line through the emitters and list it.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/errors.h"
#include "base/run_mode.h"
#include "base/syntax_error.h"
#include "compiler/code_buffer.h"
#include "compiler/list_command.h"
#include "compiler/lister_core.h"
#include "compiler/translator_state.h"
#include "store/code_store.h"
#include "store/line_table.h"
#include "store/numeric_names.h"
#include "store/numeric_store.h"
#include "store/opcodes.h"
#include "store/store_hooks.h"
#include "store/string_store.h"
#include "store/workspace.h"
#include "support/fresh_job.h"
#include "support/raised_error.h"

namespace lister_test {

// Numeric and string variables by name.
inline int nv(const char* name) { return uNSTlkup(name, static_cast<int>(std::strlen(name))); }
inline int sv(const char* name) { return uSSTlkup(name, static_cast<int>(std::strlen(name))); }

// Emitting helpers on top of the code buffer.
inline void be(unsigned long v, int n) {
  for (int i = n - 1; i >= 0; --i) uGEN(static_cast<int>((v >> (8 * i)) & 0xFF));
}
inline void var1(int opcode, int var) {
  uGop(opcode);
  be(static_cast<unsigned long>(var), 1);
}
inline void var2(int opcode, int var) {
  uGop(opcode);
  be(static_cast<unsigned long>(var), 2);
}
inline void counted(int opcode, const std::string& bytes) {
  uGop(opcode);
  be(bytes.size(), 1);
  for (unsigned char c : bytes) be(c, 1);
}
inline void src(int sub, const std::string& text) {
  uGop(op::SRC);
  be(static_cast<unsigned long>(sub), 1);
  be(text.size(), 1);
  for (unsigned char c : text) be(c, 1);
}
inline void begin() {
  uGENinit();
  uGop(op::LBEG);
}
// Ends the line and lists it.
inline std::string finish() {
  uGop(op::LEND);
  std::string out;
  uSMmake(uGENpos(), out, uGENlen());
  return out;
}
// Ends the line and stores it as line n; its node.
inline int store_line(int n) {
  uGop(op::LEND);
  return uLTaddCode(n, uCadd(uGENpos(), uGENlen()));
}

class Lister : public qrt_test::FreshJob {
 protected:
  void SetUp() override {
    FreshJob::SetUp();
    uni_mode = 1;
    store_hooks().line_message = [](const char*) {};
    uSMinitSlitList(nullptr);
    uSMstart();
  }
};

}  // namespace lister_test
