// Lines translated and run as immediate lines in the engine, with readers of
// the variables they leave behind. Shared by the engine, INPUT and EXECUTE
// tests.
#pragma once

#include "support/translator_level.h"

#include "interp/engine.h"
#include "interp/registers.h"
#include "store/numeric_store.h"
#include "store/string_store.h"

#include <string>

namespace gen_test {

class RunLines : public Translate {
 protected:
  // Runs a line of code (LBEG .. LEND added) as an immediate line; the
  // run-time error it raised, 0 for none.
  int run(const Bytes& body) {
    Bytes all{op::LBEG};
    all.insert(all.end(), body.begin(), body.end());
    all.push_back(op::LEND);
    for (size_t i = 0; i < all.size(); ++i) code[1 + i] = static_cast<unsigned char>(all[i]);
    const int length = static_cast<int>(all.size());
    return qrt_test::error_of([length] { engine_run(code, length); });
  }
  // Translates and runs an immediate line.
  int run_line(const std::string& text) {
    Bytes b = compile(text);
    EXPECT_GE(b.size(), 2u) << text;
    if (b.size() < 2) return -1;
    return run(Bytes(b.begin() + 1, b.end() - 1));
  }
  // Runs the statements of a line separated by " \\ " one after the
  // other, as the command loop runs them; the first error ends it.
  int run_statements(const std::string& line) {
    std::size_t from = 0;
    for (;;) {
      const std::size_t at = line.find(" \\ ", from);
      if (int e = run_line(line.substr(from, at == std::string::npos ? std::string::npos : at - from)); e != 0)
        return e;
      if (at == std::string::npos) return 0;
      from = at + 3;
    }
  }
  // Dimensions string variable name to n characters (names come into the
  // table when a line naming them is translated).
  void dim(const std::string& name, int n) {
    if (uSSTfind(name.c_str()) < 0) compile(name + " = \"\"");
    int v = uSSTfind(name.c_str());
    ASSERT_GE(v, 0) << name;
    ASSERT_EQ(run({op::LNI, n, op::SDIM, v}), 0);
  }
  int64_t number(const char* name) { return var_get(uVAR[uNSTfind(name)]); }
  std::string text(const char* name) {
    int s = uSSTfind(name);
    return std::string(reinterpret_cast<const char*>(uSpos(s)), uSSTclen(s));
  }
};

}  // namespace gen_test
