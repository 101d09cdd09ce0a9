#include "compiler/flow_statements.h"

#include "base/syntax_error.h"
#include "compiler/expression_parser.h"
#include "compiler/statement_dispatcher.h"
#include "compiler/syntax_tree.h"
#include "compiler/tokeniser.h"
#include "compiler/translator_state.h"

namespace {

// Statement node kinds built here.
bool is_line_reference(int kind) { return kind == kTokInteger || kind == kTokLabel; }
bool ends_part(int kind) { return kind == kTokEnd || kind == kWElse; }

// A line reference at the current token: validated, made into a node of
// kind with its token index, and consumed.
int line_node(int kind) {
  uNOTlno();
  int node = uSTMT1(kind, uTOKcur());
  nxtsym();
  return node;
}

// One assignment, from its first target to the end of its value.
int assignment() {
  int first_statement = uSYNnstmt();
  syn_string_target = false;
  bool multiple = false;
  int strings = -1;  // unknown until the first target
  int first = -1;
  for (;;) {
    uIGNORE(kWLet);
    int target;
    if (uSYMB == kTokStrName) {
      if (strings == 0) uSYNerr(kErrSyntax);
      strings = 1;
      syn_string_target = true;
      target = uRsterm();
    } else {
      if (strings == 1) uSYNerr(kErrSyntax);
      strings = 0;
      target = uRsubn();
    }
    if (target < 0) return -1;
    int node = uSTMT2(kAssign, target, kNone);
    if (first < 0) first = node;
    if (uSYMB != kTokComma) break;
    if (!multiple) uSTMT1(kNodeMarker, 1);
    multiple = true;
    nxtsym();
  }
  if (uSYMB != kTokEqual) uSYNerr(kErrSyntax);
  nxtsym();
  int value = strings == 1 ? uRsexp() : uRexp();
  if (value < 0) return -1;
  // Every target node gets the one value; numeric targets of a multiple
  // assignment are marked first, middle and last.
  int last = -1;
  for (int n = first_statement; n < uSYNnstmt(); ++n)
    if (uSTMTget(n, 0) == kAssign) last = n;
  bool seen_first = false;
  for (int n = first_statement; n < uSYNnstmt(); ++n) {
    if (uSTMTget(n, 0) != kAssign) continue;
    uSTMTput(n, 2, value);
    if (multiple && strings == 0) {
      uSTMTput(n, 0, !seen_first ? kFirstTarget : n == last ? kLastTarget : kMiddleTarget);
      seen_first = true;
    }
  }
  syn_string_target = false;
  return first;
}

}  // namespace

int uRlet() {
  int first = assignment();
  // A backslash joins the next assignment to this statement, unless LET
  // opens it: that is a statement of its own, as the lister writes a
  // further statement of the line.
  while (first >= 0 && uSYMB == kTokBackslash && uTOKtype(uTOKcur() + 1) != kWLet) {
    uSTMT1(kNodeMarker, 0);
    nxtsym();
    if (assignment() < 0) return -1;
  }
  return first;
}

int uRif() {
  nxtsym();
  int condition = uRexp();
  if (condition < 0) return -1;
  int jump = kWGoto;
  bool then = true;
  if (uSYMB == kWThen) {
    nxtsym();
  } else if (uSYMB == kWGoto || uSYMB == kWGosub) {
    jump = uSYMB;
    then = false;
    nxtsym();
    if (!is_line_reference(uSYMB)) uSYNerr(kErrSyntax);
  }
  if (then && uSYMB == kTokEnd) return uSTMT1(kBlockIf, condition);
  int node = uSTMT1(kWIf, condition);
  if (is_line_reference(uSYMB)) line_node(jump);
  else if (uRstmt() < 0) return -1;
  if (uSYMB == kTokEnd) {
    uSTMT0(kEndOneLineIf);
    return node;
  }
  if (uSYMB != kWElse) uSYNerr(kErrSyntax);
  uSTMT0(kWElse);
  nxtsym();
  if (uSYMB == kTokEnd) uSYNerr(kErrSyntax);
  if (is_line_reference(uSYMB)) line_node(kWGoto);
  else if (uRstmt() < 0) return -1;
  uSTMT0(kEndOneLineIf);
  return node;
}

int recognise_else() {
  int node = uSTMT0(kBlockElse);
  nxtsym();
  // A line split at THEN in the retry pass may carry the ELSE part's
  // statement in the same text; it is recognised, not dropped. A line
  // reference there is a jump, as behind the ELSE of a one-line IF.
  if (is_line_reference(uSYMB)) line_node(kWGoto);
  else if (uSYMB != kTokEnd && uRstmt() < 0) return -1;
  return node;
}

int recognise_end() {
  nxtsym();
  if (uSYMB == kWElse || uSYMB == kTokEnd) return uSTMT0(kWEnd);
  if (uSYMB == kWDo || uSYMB == kWLoop || current_word_is("LOOP") || current_word_is("DO")) {
    nxtsym();
    return uSTMT0(kEndLoop);
  }
  if (uSYMB == kWIf) {
    nxtsym();
    return uSTMT0(kEndIf);
  }
  uSYNerr(kErrSyntax);
}

int recognise_for() {
  nxtsym();
  if (uSYMB != kTokNumName) uSYNerr(kErrSyntax);
  int var = uTOKcur();
  nxtsym();
  if (uSYMB != kTokEqual) uSYNerr(kErrSyntax);
  nxtsym();
  int start = uRexp();
  if (start < 0) return -1;
  if (uSYMB != kWTo) uSYNerr(kErrLineExpected);
  nxtsym();
  int end = uRexp();
  if (end < 0) return -1;
  if (!uIGNORE(kWStep)) return uSTMT3(kForNoStep, var, start, end);
  int step = uRexp();
  if (step < 0) return -1;
  return uSTMT4(kWFor, var, start, end, step);
}

int recognise_next() {
  nxtsym();
  if (uSYMB != kTokNumName) uSYNerr(kErrSyntax);
  int node = uSTMT1(kWNext, uTOKcur());
  nxtsym();
  return node;
}

int recognise_jump() {
  int kind = uSYMB;
  nxtsym();
  return line_node(kind);
}

int recognise_word() {
  int node = uSTMT0(uSYMB);
  nxtsym();
  return node;
}

int recognise_on() {
  nxtsym();
  if (uSYMB == kWErr || uSYMB == kWIkey) {
    bool err = uSYMB == kWErr;
    nxtsym();
    bool then = uIGNORE(kWThen);
    if (uSYMB == kTokEnd) uSYNerr(kErrSyntax);
    if (uSYMB == kWInt) {
      nxtsym();
      return uSTMT0(err ? kOnErrInt : kOnIkeyInt);
    }
    int node = uSTMT0(err ? kOnErr : kOnIkey);
    if (uSYMB == kTokInteger) {
      if (!then) uSYNerr(kErrSyntax);
      line_node(kWGoto);
    } else if (uRstmt() < 0) {
      return -1;
    }
    uSTMT0(kEndHandler);
    return node;
  }
  int selector = uRexp();
  if (selector < 0) return -1;
  uIGNORE(kWThen);
  int kind = kOnGoto;
  if (uIGNORE(kWGosub)) kind = kOnGosub;
  else uIGNORE(kWGoto);
  int node = uSTMT3(kind, selector, uSYNpos() + 4, 0);
  int count = 0;
  while (!ends_part(uSYMB)) {
    uIGNORE(kTokComma);
    uNOTlno();
    uSYNitem(uTOKcur());
    nxtsym();
    ++count;
  }
  uSTMTput(uSYNnstmt() - 1, 3, count);
  return node;
}

int recognise_data() {
  nxtsym();
  int first = -1;
  while (uSYMB != kTokEnd) {
    int node;
    if (uSYMB == kTokInteger) {
      node = uSTMT1(kWData, uTOKcur());
    } else if (uSYMB == kTokMinus) {
      nxtsym();
      if (uSYMB != kTokInteger) uSYNerr(kErrSyntax);
      node = uSTMT1(kDataNegative, uTOKcur());
    } else if (uSYMB == kTokString) {
      node = uSTMT1(kDataString, uTOKcur());
    } else {
      uSYNerr(kErrSyntax);
    }
    if (first < 0) first = node;
    nxtsym();
    uIGNORE(kTokComma);
  }
  if (first < 0) uSYNerr(kErrSyntax);
  return first;
}

int recognise_read_data() {
  int first = -1;
  while (!ends_part(uSYMB)) {
    if (uIGNORE(kTokComma)) continue;
    int node;
    if (uSYMB == kTokNumName) {
      int v = uRsubn();
      if (v < 0) return -1;
      node = uSTMT1(kWRead, v);
    } else if (uSYMB == kTokStrName) {
      int v = uRstvar();
      if (v < 0) return -1;
      node = uSTMT1(kReadString, v);
    } else {
      uSYNerr(kErrSyntax);
    }
    if (first < 0) first = node;
  }
  // A READ without a variable reads nothing and is malformed.
  if (first < 0) uSYNerr(kErrSyntax);
  return first;
}

int recognise_restore() {
  nxtsym();
  if (is_line_reference(uSYMB)) return line_node(kRestoreLine);
  return uSTMT0(kWRestore);
}

int recognise_text() {
  int kind = uSYMB;
  if (kind == kWOr || kind == kTokQuestion) kind = kTokKeptText;
  nxtsym();
  uTOKrol();
  int node = uSTMT1(kind, uTOKcur());
  nxtsym();
  return node;
}

namespace {

// The statement stands directly after a leading line number.
bool after_line_number() { return uTOKcur() == 1 && uTOKtype(0) == kTokInteger; }

}  // namespace

int recognise_erase() {
  if (uSYMB == kWErase) {
    nxtsym();
    uNOTlno();
    int first = uTOKcur();
    nxtsym();
    uIGNORE(kTokComma);
    uNOTlno();
    int last = uTOKcur();
    nxtsym();
    return uSTMT2(kWErase, first, last);
  }
  if (uSYMB == kTokEnd) {
    if (!after_line_number()) return -1;  // an empty statement
    if (is_CLBX && was_comments) return -1;
    int number = uTOKlno(0);
    if (!compiler_hooks().erase_line || compiler_hooks().erase_line(number) != 0) uSYNerr(kErrLineExpected);
    translator_line_erased = true;
    return -1;
  }
  // A line number, ",", and the last line of the range.
  if (!after_line_number()) uSYNerr(kErrSyntax);
  nxtsym();
  uNOTlno();
  int first = uTOKlno(0);
  int last = uTOKlno(uTOKcur());
  nxtsym();
  if (last > 0 && first > last) {
    if (!is_M47) uSYNerr(kErrLineExpected);
    translator_line_erased = true;  // erases nothing, and is no line to store
    return -1;
  }
  translator_line_erased = true;
  if (!compiler_hooks().erase_range) uSYNerr(kErrLineExpected);
  compiler_hooks().erase_range(first, last);
  return -1;
}
