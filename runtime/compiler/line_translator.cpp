// Line translator entry. No statement has a recogniser yet, so every line
// that reaches the translator is a statement without a generator (syntax
// error 12); a numbered line first needs source access.
#include "compiler/line_translator.h"

#include "compiler/syntax_error.h"
#include "foundation/command_loop.h"
#include "foundation/console.h"
#include "foundation/dot_editor.h"
#include "foundation/errors.h"
#include "foundation/messages.h"

#include <cctype>

namespace {
constexpr int kNoGenerator = 12;
}

void report_typed_syntax_error(int n) {
  // The bad line goes into the dot editor's buffer for correction.
  uSET_edit_buf(input_line);
  if (n != 0) {
    char text[512];
    uERmes1(n, text);
    uCONstr(text);
    uCONbuf('\n');
    uCONflush();
  }
  // The line is not offered again for correction: there is no editor
  // pre-load until the translator can say what was wrong with it.
  uBEGIN(0);
}

void uTokenizeInputLine(int /*mode*/) {
  const char* p = input_line;
  while (*p == ' ' || *p == '\t') ++p;
  if (*p == '\0') return;
  if (std::isdigit(static_cast<unsigned char>(*p))) uDBfail();
  try {
    uSYNerr(kNoGenerator);
  } catch (const SyntaxError& e) {
    report_typed_syntax_error(e.code);
  }
}
