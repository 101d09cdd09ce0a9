// Shared set-up of the compiler front-end tests: native dialect, default
// settings, no services linked, and helpers that tokenise a text.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/syntax_error.h"
#include "compiler/expression_parser.h"
#include "compiler/reserved_words.h"
#include "compiler/statement_dispatcher.h"
#include "compiler/syntax_tree.h"
#include "compiler/tokeniser.h"
#include "compiler/translator_state.h"
#include "support/fresh_job.h"
#include "support/raised_error.h"

// A fresh job whose translator reaches no name table, label table or line
// table (null links), as the tokeniser and the recognisers are tested alone:
// only the dispatcher's own recognisers, whatever an earlier test registered.
class FrontEnd : public qrt_test::FreshJob {
 protected:
  void SetUp() override {
    FreshJob::SetUp();
    reset_recognisers();
    compiler_hooks() = CompilerHooks{};
    read_translator_settings();
    uRSVsort();
    uSYNTinit();
  }
  void TearDown() override {
    FreshJob::TearDown();
    read_translator_settings();
    uRSVsort();
  }

  void calbrix() {
    is_CLBX = 1;
    read_translator_settings();
    uRSVsort();
  }

  static std::vector<int> kinds(const std::string& text) {
    uTOKENIZE(text.c_str());
    std::vector<int> out;
    for (int i = 0; i < ntok; ++i) out.push_back(tok_type[i]);
    return out;
  }

  static std::string text_of(int i) {
    char buffer[600];
    uTOKsget(i, buffer, 599);
    return buffer;
  }

  // Translates one statement as the line translator does: a leading line
  // number is read, the statement recognised and its end checked. Returns
  // the kinds of the statement list.
  static std::vector<int> statements(const std::string& text) {
    uSYNTinit();
    uTOKENIZE(text.c_str());
    nxtsym();
    uLINED = 0;
    if (uSYMB == kTokInteger) {
      uLINED = 1;
      nxtsym();
    }
    uRstmt();
    uCHKeol();
    std::vector<int> out;
    for (int n = 0; n < uSYNnstmt(); ++n) out.push_back(uSTMTget(n, 0));
    return out;
  }

  static int line_error(const std::string& text) {
    return qrt_test::syntax_error_of([&] { statements(text); });
  }
};
