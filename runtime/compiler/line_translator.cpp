#include "compiler/line_translator.h"

#include "base/base_hooks.h"
#include "base/console.h"
#include "base/edit_buffer.h"
#include "base/errors.h"
#include "base/messages.h"
#include "base/program_key.h"
#include "base/base_state.h"
#include "base/run_mode.h"
#include "base/syntax_error.h"
#include "compiler/call_statements.h"
#include "compiler/code_buffer.h"
#include "compiler/debugger_report_statements.h"
#include "compiler/debugger_statements.h"
#include "compiler/dim_statement.h"
#include "compiler/dollar_env_numeric.h"
#include "compiler/enter_hot_statements.h"
#include "compiler/file_statements.h"
#include "compiler/host_command_statements.h"
#include "compiler/list_statement.h"
#include "compiler/m47_statements.h"
#include "compiler/keyed_statements.h"
#include "compiler/statement_groups.h"
#include "compiler/string_tool_statements.h"
#include "compiler/lock_statements.h"
#include "compiler/program_command_statements.h"
#include "compiler/statement_codegen.h"
#include "compiler/statement_dispatcher.h"
#include "compiler/syntax_tree.h"
#include "compiler/tokeniser.h"
#include "compiler/translator_state.h"
#include "screen/line_reader.h"
#include "store/code_store.h"
#include "store/labels.h"
#include "store/line_table.h"
#include "store/numeric_names.h"
#include "store/opcodes.h"
#include "store/string_store.h"
#include "store/workspace.h"

#include <cstring>
#include <string>

namespace {

constexpr int kLastLine = 131070;
constexpr int kMaxAdded = 256;
constexpr int kEnteringFlag = 8;
constexpr int kNoStoreFlag = 4;

// The line being translated; an ENTER inside an immediate piece translates
// the lines of its file in between.
const char* g_line = "";

class LineBeingTranslated {
 public:
  explicit LineBeingTranslated(const char* line) : previous_(g_line) { g_line = line; }
  ~LineBeingTranslated() { g_line = previous_; }
  LineBeingTranslated(const LineBeingTranslated&) = delete;
  LineBeingTranslated& operator=(const LineBeingTranslated&) = delete;

 private:
  const char* previous_;
};

// Nodes that the pieces of this line added, oldest first.
int added_nodes[kMaxAdded];
int n_added = 0;

int erase_numbered_line(int number) {
  int node = uLTfindWithCode(number);
  if (node < 0) return -1;
  int next = uLTnext_node(node);
  uLTremove(node);
  while (next > 0 && uLTisMulti(next)) {
    int after = uLTnext_node(next);
    uLTremove(next);
    next = after;
  }
  return 0;
}

int erase_line_range(int first, int last) {
  int removed = 0;
  bool in_group = false;
  for (int node = uLTnext_node(0); node > 0; node = uLTnext_node(node)) {
    if (uLTisMulti(node)) {
      if (in_group) uLTsetDelete(node);
      continue;
    }
    int n = uLTlno(node);
    in_group = n >= first && (last <= 0 || n <= last) && uLTgetcode(node) >= 0;
    if (in_group) {
      uLTsetDelete(node);
      ++removed;
    }
  }
  uLTdelete();
  return removed > 0 ? 0 : -1;
}

int find_label(const char* name) { return QRT_FindLabel(name); }
int store_label(const char* name) { return QRT_StoreLabel(name); }

// Restores what a translation changed when it is abandoned by an error:
// the run mode, the code buffer of an enclosing ENTER, the IF stack. A
// translation that ends normally dismisses it as its last step.
class TranslationGuard {
 public:
  TranslationGuard() : mode_(uni_mode) {}
  void dismiss() { done_ = true; }
  ~TranslationGuard() {
    if (done_) return;
    if (mode_ & kEnteringFlag) uGputback();
    uni_mode = mode_ & ~(kEnteringFlag | kNoStoreFlag);
    reset_statement_generator();
    uMultiBotch = 0;
    uFromAnalyse = 0;
    TokLineCount = 0;
    uIfBotched = 0;
    jump_piece_pending = false;
  }
  TranslationGuard(const TranslationGuard&) = delete;
  TranslationGuard& operator=(const TranslationGuard&) = delete;

 private:
  int mode_;
  bool done_ = false;
};

bool blank(const char* p) {
  while (*p == ' ' || *p == '\t') ++p;
  return *p == '\0' || *p == '\n';
}

void message_text(int n, char* text) {
  if (n == kErrTooManyNames) std::strcpy(text, "ERROR 6 - Excessive number of variables");
  else uERmes1(n, text);
}

// The leading line number of the piece analysed last, read once for its
// storing; 0 when it has none or a label.
int piece_number = 0;

// The statements of the piece, recognised and compiled.
int analyse_piece() {
  uSYNTinit();
  uGENinit();
  translator_line_erased = false;
  piece_number = 0;
  nxtsym();
  if (uSYMB == kTokInteger) {
    uint64_t n = uTOKnval(0);
    if (n < 1 || n > kLastLine) return 0;
    if (uni_mode == 0) uDBfail();
    uLINED = 1;
    piece_number = static_cast<int>(n);
    nxtsym();
  } else if (uSYMB == kTokLabel) {
    uLINED = 1;
    nxtsym();
    if (uSYMB == kTokEnd) {
      uGENcode();
      return 0;
    }
  }
  uFromAnalyse = 1;
  uRstmt();
  uCHKeol();
  uFromAnalyse = 0;
  if (!translator_line_erased) uGENcode();
  return 0;
}

}  // namespace

void install_translator_links() {
  compiler_hooks().numeric_lookup = uNSTlkup;
  compiler_hooks().string_lookup = uSSTlkup;
  compiler_hooks().find_label = find_label;
  compiler_hooks().store_label = store_label;
  compiler_hooks().erase_line = erase_numbered_line;
  compiler_hooks().erase_range = erase_line_range;
  register_program_command_recognisers();
  register_list_recogniser();
  register_call_statements();
  register_dim_recogniser();
  register_host_command_statements();
  register_dollar_env_numeric();
  register_enter_hot_statements();
  register_lock_statements();
  register_file_statements();
  register_keyed_statements();
  register_statement_groups();
  register_string_tool_statements();
  register_m47_statements();
  register_debugger_statements();
  register_debugger_report_statements();
}

const char* translator_line() { return g_line; }

void uSYNwarning(int n) {
  char text[512];
  uERmes1(n, text);
  uCONstr(g_line);
  uCONbuf('\n');
  uCONstr(text);
  uCONbuf('\n');
  uCONflush();
}

namespace {
const char* const kRevNames[3] = {"#REV1", "#REV2", "#REV3"};
}

void uSetAtRev(int a, int b, int c) {
  const int values[3] = {a, b, c};
  for (int k = 0; k < 3; ++k) {
    if (values[k] == -1) continue;
    int i = uNSTlkup(kRevNames[k], 5);
    if (i < 0) continue;
    uVAR[uNSTloc(i)] = var_make(values[k]);
    if (uINIT && initialized) initialized[i] = 1;
  }
}

void uGetAtRev(int* a, int* b, int* c) {
  int* out[3] = {a, b, c};
  for (int k = 0; k < 3; ++k) {
    int i = uNSTfind(kRevNames[k]);
    *out[k] = i < 0 ? -1 : static_cast<int>(var_get(uVAR[uNSTloc(i)]));
  }
}

void report_typed_syntax_error(int n) {
  // The bad line goes into the dot editor's buffer for correction.
  uSET_edit_buf(g_line);
  if (n != 0) {
    char text[512];
    message_text(n, text);
    uCONstr(text);
    uCONbuf('\n');
    uCONflush();
  }
  // The line editor offers the bad line again for correction.
  if (!is_M47) u27setup(g_line, 0);
  DeleteLastLines(TokLineCount - 1);
  TokLineCount = 0;
  uIfBotched = 0;
}

void DeleteLastLines(int n) {
  for (; n > 0 && n_added > 0; --n) uLTremove(added_nodes[--n_added]);
}

int uANALYSE() {
  uLINED = 0;
  try {
    return analyse_piece();
  } catch (const SyntaxError& e) {
    was_comments = 0;
    synerr = e.code;
    if (uMultiBotch == 0 && uFromAnalyse) {
      uFromAnalyse = 0;
      return 1;
    }
    uFromAnalyse = 0;
    throw;
  }
}

void uGENcode() {
  int first = uSYNnstmt() > 0 ? uSTMTget(0, 0) : 0;
  if (first != kWRem && first != kWRform && first != kNodeDgText && first != kTokKeptText) uTOKlkup();
  uGENinit();
  reset_statement_generator();
  uGop(op::LBEG);
  for (int n = 0; n < uSYNnstmt(); ++n) uGstmt(n);
  uGop(op::LEND);
}

void uSAVEline(int multi, int /*first*/) {
  if (!uLINED && was_comments == 2 && codep == 2) return;
  // An empty statement on a line of its own (after a split THEN) would list
  // as a blank line, which is read as nothing: it is not stored.
  if (!uLINED && !multi && codep == 2) return;
  const int number = !uLINED ? 0 : piece_number > 0 ? piece_number : uTOKlno(0);
  int offset = uCadd(code + 1, codep);
  if (number < 0 && number != -1 && uLTfindWithCode(number) < 0) uLTmove_to_end(number);
  int node = uLTaddCode(number, offset);
  if (node < 0) uRTERR(kErrMemoryFault);
  if (multi) uLTmulti(node);
  if (n_added < kMaxAdded) added_nodes[n_added++] = node;
}

namespace {

uint32_t lines_translated = 0;

// Runs an immediate piece of line; p is where the next piece starts, and
// the run may move it (a NEXT back to the piece after its FOR).
void run_piece(ImmediateRun run, uint32_t line, int& p) {
  struct Outer {
    uint32_t line;
    int next;
    ~Outer() {
      immediate_line = line;
      immediate_next_piece = next;
    }
  } outer{immediate_line, immediate_next_piece};
  immediate_line = line;
  immediate_next_piece = p;
  run(code, codep);
  p = immediate_next_piece;
}

// One END IF line closes each block IF that the retry pass split at THEN,
// stored behind the pieces of the line when they are stored.
void close_split_ifs(bool stored) {
  const int n = uIfBotched;
  uIfBotched = 0;
  if (!stored) return;
  for (int i = 0; i < n; ++i) {
    uTOKENIZE("END IF");
    uANALYSE();
    uSAVEline(0, 0);
  }
}

// A piece of an entered line that failed in the retry pass inside a split
// block IF: kept as a "?" text statement, so that the block stays whole.
// False when the piece is not kept (the line is then dropped or kept whole by
// the caller).
bool keep_failed_piece(int code, int thens_of_piece) {
  // A THEN of the failed piece itself opened no block.
  uIfBotched -= thens_of_piece;
  if (uIfBotched <= 0 || !(uni_mode & kEnteringFlag)) return false;
  if (!translator_settings.rem_bad && code != kErrNotAvailable) return false;
  // The text runs to the end of the line, so that nothing of it is lost.
  uTOKqmark();
  kept_text_to_line_end();
  uANALYSE();
  synerr = 0;
  return true;
}

// In the Calbrix dialect, in a typed line or one of a file being entered, a
// line whose first statement (after an optional line number) calls the
// include procedure opens the include file and becomes a remark naming it:
// true, with the remark's text in text. The shell then enters the file.
bool calbrix_include(int mode, int nostore, std::string& text) {
  const auto include = compiler_hooks().include_line;
  if (!is_CLBX || !include || !(mode == 0 || (uni_mode & kEnteringFlag))) return false;
  const int f = uTOKtype(0) == kTokInteger ? 1 : 0;
  if (uTOKtype(f) != kTokProcedure) return false;
  const int number = f > 0 ? uTOKlno(0) : 0;
  return include(uTOKnum(f), g_line, number, nostore, &text);
}

// The pieces of the current line, translated one after the other.
void translate_pieces(int mode, int nostore, ImmediateRun run, LineTranslation& result) {
  if (!compiler_hooks().numeric_lookup) install_translator_links();
  // A line translated while a piece of another runs leaves that line's
  // pending jump piece to it.
  struct OuterJumpPiece {
    bool pending = jump_piece_pending;
    ~OuterJumpPiece() { jump_piece_pending = pending; }
  } outer_jump_piece;
  TranslationGuard guard;
  const uint32_t line = ++lines_translated;
  n_added = 0;
  uMultiBotch = 0;
  synerr = 0;
  int lined = 0;  // the line is numbered: its pieces are stored
  std::string included;
  const char* const line_text = g_line;
  struct RestoreLine {
    const char* text;
    ~RestoreLine() { g_line = text; }
  } restore_line{line_text};
  try {
    for (;;) {
      uFoundBackslash = 0;
      jump_piece_pending = false;
      TokLineCount = 0;
      int p = 0;
      bool first = true;
      const int length = static_cast<int>(std::strlen(g_line));
      int r = 0;
      bool retry = false;
      do {
        const int thens_before = uIfBotched;
        p += uTOKENIZE(g_line + p);
        ++TokLineCount;
        if (first && calbrix_include(mode, nostore, included)) {
          // The include's remark is translated in the line's place, alone.
          g_line = included.c_str();
          (void)uTOKENIZE(g_line);
          p = length;
        }
        try {
          r = uANALYSE();
        } catch (const SyntaxError& e) {
          if (mode != 1 || !uMultiBotch || !keep_failed_piece(e.code, uIfBotched - thens_before)) throw;
          result.syntax_error = e.code;
          result.kept = true;
          r = 2;
        }
        if (r == 1) {
          uMultiBotch = 1;
          synerr = 0;
          DeleteLastLines(n_added);
          retry = true;
          break;
        }
        if (first) lined = uLINED;
        int multi = !first && uIfBotched == 0 ? 1 : 0;
        if (!nostore && !translator_line_erased && codep > 0) {
          if (mode == 1) {
            if (synerr == 0) uSAVEline(multi, first);
          } else if (lined) {
            uSAVEline(multi, first);
          } else {
            run_piece(run, line, p);
          }
        }
        first = false;
      } while (p < length && was_comments == 0 && r != 2);
      if (!retry) break;
    }
  } catch (const SyntaxError& e) {
    synerr = e.code;
    if (mode == 0 && !(uni_mode & (kEnteringFlag | kNoStoreFlag))) {
      report_typed_syntax_error(e.code);
      result.reported = true;
      result.offer_again = !is_M47;
    } else if (mode == 1) {
      // Nothing of a bad line stays half stored.
      DeleteLastLines(n_added);
    }
    throw;
  }
  uMultiBotch = 0;
  jump_piece_pending = false;  // a piece kept as text took the rest of the line
  close_split_ifs(!nostore && (mode == 1 || lined));
  TokLineCount = 0;
  // A typed numbered line changed the program; an entered file tells once,
  // at its end.
  if (mode == 0 && lined && !nostore)
    if (const auto told = base_hooks().ide_source_changed) told();
  guard.dismiss();
}

}  // namespace

int translate_single_piece(const char* line, bool* whole) {
  if (!compiler_hooks().numeric_lookup) install_translator_links();
  *whole = false;
  LineBeingTranslated current(line);
  const int lines_before = TokLineCount, botched = uIfBotched, multi = uMultiBotch, added = n_added;
  const unsigned char backslash = uFoundBackslash;
  const bool jump_piece = jump_piece_pending;
  jump_piece_pending = false;
  int error = 0;
  try {
    TranslationGuard guard;
    uMultiBotch = 1;  // a syntax error is final: no retry pass
    uFoundBackslash = 0;
    synerr = 0;
    TokLineCount = 1;
    const int p = uTOKENIZE(g_line);
    uANALYSE();
    *whole = p >= static_cast<int>(std::strlen(g_line));
    guard.dismiss();
  } catch (const SyntaxError& e) {
    error = e.code;
  }
  TokLineCount = lines_before;
  uIfBotched = botched;
  uMultiBotch = multi;
  uFoundBackslash = backslash;
  jump_piece_pending = jump_piece;
  n_added = added;
  return error;
}

LineTranslation translate_line(const char* line, int mode, int nostore, ImmediateRun run) {
  LineTranslation result;
  if (blank(line)) return result;
  LineBeingTranslated current(line);
  try {
    translate_pieces(mode, nostore, run, result);
  } catch (const SyntaxError& e) {
    result.syntax_error = e.code;
  }
  return result;
}
