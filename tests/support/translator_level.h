// An empty program level with the translator linked: compiles one line the
// way the translator does and hands back its code.
#pragma once
#include "support/empty_program_level.h"

#include <ostream>
#include <string>
#include <vector>

#include "base/syntax_error.h"
#include "compiler/code_buffer.h"
#include "compiler/line_translator.h"
#include "compiler/statement_codegen.h"
#include "compiler/tokeniser.h"
#include "shell/command_loop.h"
#include "store/code_store.h"
#include "store/line_table.h"
#include "store/opcodes.h"

namespace gen_test {

using Bytes = std::vector<int>;

// An escape opcode as it stands in the code: 255 and the opcode - 256.
inline Bytes esc(int op) { return {255, op - 256}; }

// Concatenates pieces of code.
inline Bytes code_of(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// A string literal as it stands in the code.
inline Bytes slit(const std::string& text) {
  Bytes b{op::SLIT, static_cast<int>(text.size())};
  for (char c : text) b.push_back(static_cast<unsigned char>(c));
  return b;
}

// One row of a table of statements and the code each compiles to.
struct CodeCase {
  const char* name;
  const char* text;
  Bytes code;
};
inline void PrintTo(const CodeCase& c, std::ostream* os) { *os << c.text; }

class Translate : public names_test::Level {
 protected:
  void SetUp() override {
    Level::SetUp();
    install_translator_links();
    uNUMERIC(0);
    reset_statement_generator();
  }
  // The code of one piece (LBEG to LEND); the syntax error number in *error
  // (0 for none), with the retry pass when the first one fails.
  Bytes compile(const std::string& text, int* error = nullptr) {
    if (error) *error = 0;
    uMultiBotch = 0;
    for (int pass = 0; pass < 2; ++pass) {
      try {
        uTOKENIZE(text.c_str());
        if (uANALYSE() == 1) {
          uMultiBotch = 1;
          continue;
        }
        uMultiBotch = 0;
        return Bytes(code + 1, code + 1 + codep);
      } catch (const SyntaxError& e) {
        uMultiBotch = 0;
        reset_statement_generator();
        if (error) *error = e.code;
        return {};
      }
    }
    return {};
  }
  // The code of a statement between LBEG and LEND.
  Bytes body(const std::string& text) {
    Bytes all = compile(text);
    EXPECT_GE(all.size(), 2u) << text;
    if (all.size() < 2) return {};
    EXPECT_EQ(all.front(), op::LBEG) << text;
    EXPECT_EQ(all.back(), op::LEND) << text;
    return Bytes(all.begin() + 1, all.end() - 1);
  }
  // The syntax error of compiling text, 0 for none.
  int compile_error(const std::string& text) {
    int e = 0;
    compile(text, &e);
    return e;
  }
};

// A fresh job at its prompt (run mode 0), with BBDEBUG on so that typed
// numbered lines have source access.
class PromptLines : public Translate {
 protected:
  void SetUp() override {
    Translate::SetUp();
    setenv("BBDEBUG", "Y", 1);
    uni_mode = 0;
  }
};

}  // namespace gen_test
