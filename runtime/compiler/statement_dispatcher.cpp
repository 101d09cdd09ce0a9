/*
 * Chooses the function that parses a statement from the kind of its first token and runs it.
 * uRstmt first lets uCHKrem step over a REM that introduces a real statement, then looks the token
 * up in one shared table. The table starts with the entries set here, and other modules add theirs
 * through register_recogniser. The flag rem_procedure carries a finding of uCHKrem over to
 * uSOURCE, so the check has to run before the recogniser.
 */
#include "compiler/statement_dispatcher.h"

#include <strings.h>

#include <cstring>
#include <initializer_list>

#include "base/syntax_error.h"
#include "compiler/expression_parser.h"
#include "compiler/flow_statements.h"
#include "compiler/print_input_statements.h"
#include "compiler/reserved_words.h"
#include "compiler/syntax_tree.h"
#include "compiler/tokeniser.h"
#include "compiler/translator_state.h"

namespace {


// Set when "REM _name" let a procedure call through: its source marker
// starts at the REM.
bool rem_procedure = false;

// These entries need no return value because uSYNerr does not come back; they give certain tokens
// an error of their own.
int not_a_statement() { uSYNerr(kErrNotAvailableHere); }
int at_sign() { uSYNerr(kErrSyntax); }
int not_implemented() { uSYNerr(kErrNotAvailable); }

struct DispatchTable {
  Recogniser entry[kStatementKinds];
  DispatchTable() {
    // A kind left at null makes uRstmt report kErrNotAvailableHere.
    for (auto& e : entry) e = nullptr;
    auto set = [this](std::initializer_list<int> kinds, Recogniser r) {
      for (int k : kinds) entry[k] = r;
    };
    set({kWLet, kTokNumName, kTokStrName}, uRlet);
    set({kWIf}, uRif);
    set({kWElse}, recognise_else);
    set({kWEnd}, recognise_end);
    set({kWFor}, recognise_for);
    set({kWNext}, recognise_next);
    set({kWGoto, kWGosub}, recognise_jump);
    set({kWReturn, kWCon, kWStop, kWBye, kWNew, kWRandomize, kWSize}, recognise_word);
    set({kWOn}, recognise_on);
    set({kWData}, recognise_data);
    set({kWRead}, uRread);
    set({kWRestore}, recognise_restore);
    set({kWRem, kWRform, kWOr, kTokQuestion, kTokKeptText}, recognise_text);
    set({kWErase, kTokComma, kTokEnd}, recognise_erase);
    set({kWDollarW, kWDollarP, kWDollarD, kWDollarI, kWDollarE, kWDollarC, kWDollarQuery, kWDollarQ},
        uRsingle);
    set({kWPrint, kTokSemicolon}, uRprint);
    set({kWInput, kWTinput}, uRinput);
    set({kWWrite}, uRwrite);
    set({kWPosition}, uRposition);
    set({kWBlock}, uRblock);
    set({kWDef}, uRdef);
    set({kWDollarIf}, not_a_statement);
    set({kTokAt}, at_sign);
    set({kNotImplemented}, not_implemented);
  }
};

DispatchTable& table() {
  // Built at the first call, so a registration works whatever the order in which static objects
  // are set up.
  static DispatchTable t;
  return t;
}

}  // namespace

void register_recogniser(int kind, Recogniser recogniser) {
  // A kind outside the table is ignored without an error, and a later registration replaces an
  // earlier one.
  if (kind >= 0 && kind < kStatementKinds) table().entry[kind] = recogniser;
}

void reset_recognisers() { table() = DispatchTable{}; }

void uCHKrem() {
  rem_procedure = false;
  // The flag works once: it is cleared here and this REM is left as it stands.
  if (uREM_error) {
    uREM_error = 0;
    return;
  }
  if (uSYMB != kWRem) return;
  int next = uTOKcur() + 1;
  if (next >= ntok) return;
  char word[96];
  uTOKremsget(next, word, 95);
  // REM followed by a reserved $ word, or by _ and a procedure token, moves on to that word so it
  // is parsed as a statement. Any other REM stays current and is handled as text.
  if (word[0] == '$' && uRSVDwd(word, static_cast<int>(std::strlen(word))) >= 0) {
    nxtsym();
  } else if (word[0] == '_' && uTOKtype(next) == kTokProcedure) {
    nxtsym();
    rem_procedure = true;
  }
}

namespace {

// Whether token i is the word w (a name token of a word not reserved).
bool token_is_word(int i, const char* w) {
  if (uTOKtype(i) != kTokNumName) return false;
  int rest = 0;
  const char* image = uTOKimage(i, &rest);
  const int length = uTOKlen(i);
  // Comparing the lengths first matters: a name D would otherwise match DO on its single
  // character.
  return length == static_cast<int>(std::strlen(w)) && strncasecmp(image, w, static_cast<std::size_t>(length)) == 0;
}

}  // namespace

bool current_word_is(const char* word) { return token_is_word(uTOKcur(), word); }

int uRstmt() {
  uCHKrem();
  if (is_CLBX) uTOKPatchReservedWords();
  int k = uSYMB;
  // DO WHILE and DO UNTIL are statements in every mode, where the loop words
  // are not reserved: the structured loop of the M47 words.
  if (k == kTokNumName && current_word_is("DO") &&
      (token_is_word(uTOKcur() + 1, "WHILE") || token_is_word(uTOKcur() + 1, "UNTIL"))) {
    k = token_is_word(uTOKcur() + 1, "WHILE") ? kWDollarDoWhile : kWDollarDoUntil;
    // Steps over DO, so the recogniser starts with WHILE or UNTIL as the current token.
    nxtsym();
  }
  Recogniser r = k >= 0 && k < kStatementKinds ? table().entry[k] : nullptr;
  if (!r) uSYNerr(kErrNotAvailableHere);
  return r();
}

int uSOURCE(int sub_kind) {
  int at = uTOKcur();
  // Moves the marker back to the REM token that uCHKrem stepped over.
  if (rem_procedure && at > 0) at -= 1;
  return uSTMT2(kNodeMarker, sub_kind, at);
}

int uRsingle() {
  uSOURCE(6);
  // The node takes its kind from the current symbol, so it must be built before nxtsym.
  int node = uSTMT0(uSYMB);
  nxtsym();
  return node;
}
