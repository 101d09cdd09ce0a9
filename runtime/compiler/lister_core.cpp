/*
 * Turns the stored code of one statement back into source text. uSMmake walks the instructions and
 * simulates the machine with texts in place of values: loads and operators build up sm.areg,
 * sm.breg, sm.sstrA and sm.sstrB, and stores move them into sm.line. Expression operations are
 * handled by core_op, which returns the operand bytes it used; what it refuses goes to uSMAN2. An
 * assignment is written with "!" as a placeholder, so that later targets can be put in front of
 * it, and end_statement turns it into "=" last. Most of sm is reset per statement, but the
 * indentation carries over until uSMstart clears it.
 */
#include "compiler/lister_core.h"

#include <cstdlib>
#include <cstring>

#include "base/config.h"
#include "base/errors.h"
#include "compiler/builtin_routine_names.h"
#include "compiler/reserved_words.h"
#include "compiler/translator_state.h"
#include "qrt/config_access.h"
#include "store/code_dump.h"
#include "store/code_store.h"
#include "store/line_table.h"
#include "store/numeric_names.h"
#include "store/opcodes.h"
#include "store/string_store.h"

namespace {

// Depth of sm.assave: a fourth ASSAVE without an ASRESTORE in between is an internal error.
constexpr int kSavedStrings = 3;
// Once the indentation has reached this many columns, end_statement stops increasing it.
constexpr int kMaxIndent = 80;

// Floating-point sub-codes that list as an ordinary operation.
int fp_equivalent(int sub) {
  // A result of -1 means no counterpart: uSMmake then leaves the sub-code byte unread and passes
  // the floating-point opcode on with it.
  switch (sub) {
    case 2: return op::LOADX;
    case 3: return op::STORE;
    case 4: return op::STOREX;
    case 16: return op::NEG;
    case 17: return op::NOT;
    case 18: return op::LOGAND;
    case 19: return op::LOGOR;
    case 22: return op::ATOB;
    case 23: return op::PUSHB;
    case 24: return op::POPB;
    case 45: return op::EQI;
    case 46: return op::NEI;
    case 47: return op::ABS;
    case 48: return op::MIN;
    case 49: return op::MAX;
    case 50: return op::MOD;
    case 51: return op::SQR;
    case 52: return op::INT;
    default: break;
  }
  // The ranges below rely on both code sets having the same order. Sub-code 9 gives ADD + 4, which
  // core_op lists as "^"; sub-code 32 gives ADDV + 3, the two-byte form of "-".
  if (sub >= 5 && sub <= 15) return op::ADD + (sub - 5);
  if (sub >= 29 && sub <= 36) return op::ADDV + (sub - 29);
  if (sub >= 37 && sub <= 40) return op::EQV + (sub - 37);
  if (sub >= 41 && sub <= 44) return op::ADDI + (sub - 41);
  return -1;
}

// Steps the quote state over c: a literal opens with a double quote or an
// apostrophe and closes with the same character.
bool quote_step(char c, char* quote) {
  // The opening and closing quotes also return true, so callers that skip on true see code
  // characters alone. Within a double-quoted literal an apostrophe is ordinary text, and the other
  // way round.
  if (*quote) {
    if (c == *quote) *quote = 0;
    return true;
  }
  if (c == '"' || c == '\'') {
    *quote = c;
    return true;
  }
  return false;
}

bool ends_with_any(const std::string& s, const char* chars) {
  return !s.empty() && std::strchr(chars, s.back()) != nullptr;
}

// Position of the last c outside double quotes before the code part's end.
size_t last_outside_quotes(const std::string& text, char c) {
  // The search ends at the remark, so a "?" or "!" in remark text is never taken for a
  // placeholder. Literals in apostrophes are skipped as well.
  const size_t end = uENDcode(text);
  size_t found = std::string::npos;
  char quote = 0;
  for (size_t i = 0; i < end; ++i)
    if (!quote_step(text[i], &quote) && text[i] == c) found = i;
  return found;
}

std::string pop(std::vector<std::string>& stack) {
  // An empty stack gives an empty text, so a POPB without its PUSHB lists a blank operand and does
  // not stop the listing.
  if (stack.empty()) return {};
  std::string s = std::move(stack.back());
  stack.pop_back();
  return s;
}

// The most recent pending selector, removed from the list; empty when none.
std::string take_selector(bool* pending) {
  *pending = false;
  if (sm.selem.empty()) return {};
  *pending = true;
  // Selectors are joined by the byte 1 and taken from the end: with "3" and "7" in the list, "7"
  // is returned and "3" stays for the next call.
  const size_t cut = sm.selem.rfind('\1');
  std::string s = cut == std::string::npos ? sm.selem : sm.selem.substr(cut + 1);
  sm.selem.erase(cut == std::string::npos ? 0 : cut);
  // Selector "0" is still removed from the list, but counts as not pending, so no "#0" is listed.
  if (s == "0") *pending = false;
  return s;
}

std::string number_text(unsigned long long v) { return std::to_string(v); }

void append_item_comma() {
  // An item right behind "!" or "=" starts the value and one behind ";" follows a prompt
  // separator, so neither gets a comma. An empty line does get one.
  if (sm.line.empty()) sm.line += ",";
  else if (!ends_with_any(sm.line, "=!;")) sm.line += ",";
}

}  // namespace

// A comma-list item; a pending ";" of an INPUT follows it.
void list_item(const std::string& name) {
  // uSMcomma looks for ";" and blank but not for a comma, so this test is what prevents a doubled
  // comma.
  if (!ends_with_any(sm.line, ",")) uSMcomma();
  sm.line += name;
  if (sm.psemico) {
    sm.line += ";";
    sm.psemico = false;
  }
}

// sm.let_mode decides the form: negative lists nothing, 0 opens a LET, 1 adds another assignment
// behind a backslash, 2 adds a target to the same value, anything else makes a list item. For
// A=B+1 sm.areg is "B+1": the line becomes "LET !B+1", then "LET A!B+1". A following MRESTORE and
// store to C give "LET A,C!B+1".
void numeric_store(const std::string& name) {
  if (sm.let_mode < 0) return;
  // The variable fills the "?" left in the line, and form 3 makes the stores after it plain list
  // items.
  if (sm.src_flag == 2) {
    replace_last_qmark(name + ",");
    sm.src_flag = 3;
    if (sm.stme0) sm.let_mode = -1;
    return;
  }
  if (sm.src_flag == 4) {
    // The variable becomes the last argument of the call held in sm.areg: "F(X)" loses its
    // parenthesis and becomes "F(X,A)". The previous form is then restored, since the call may
    // stand inside a larger statement.
    if (!sm.areg.empty()) sm.areg.pop_back();
    sm.areg += "," + name + ")";
    sm.src_flag = sm.src_before_val;
    return;
  }
  if (sm.src_flag == 3) sm.let_mode = 3;
  switch (sm.let_mode) {
    case 0:
    case 1:
      sm.line += sm.let_mode == 0 ? "LET !" : (sm.compact ? "\\!" : " \\ !");
      sm.line += sm.areg;
      insert_before_pling(name);
      sm.let_mode = 1;
      break;
    case 2:
      insert_before_pling("," + name);
      sm.let_mode = 1;
      break;
    default:
      list_item(name);
      sm.let_mode = 0;
      break;
  }
}

void element_store(const std::string& element) {
  if (sm.let_mode < 0) return;
  if (sm.not_let) sm.let_mode = 3;
  if (sm.src_flag == 2) {
    sm.src_flag = 3;
    replace_last_qmark(element + ",");
    return;
  }
  if (sm.src_flag == 5) {
    std::string value = sm.asave;
    if (!value.empty()) value.pop_back();
    sm.areg = value + "," + element + ")";
    sm.src_flag = sm.src_before_val;
    return;
  }
  if (sm.src_flag == 3) sm.let_mode = 3;
  switch (sm.let_mode) {
    case 0:
    case 1:
      sm.line += sm.let_mode == 0 ? "LET !" : (sm.compact ? "\\!" : " \\ !");
      sm.line += sm.asave;
      insert_before_pling(element);
      break;
    case 2: insert_before_pling("," + element); break;
    default: list_item(element); break;
  }
  sm.let_mode = 1;
}

// Unlike a numeric store, the string target comes before its value, so "!" is written at the end
// and string_item appends the parts. Target A$ with the parts "X" and B$ grows from LET A$! to LET
// A$!"X",B$. In form 1 a further target goes in front of the "!" instead.
void string_store(const std::string& target) {
  if (sm.src_flag == 1) {
    insert_before_pling("," + target);
    return;
  }
  if (sm.let_mode == 0) sm.line += "LET ";
  else if (sm.let_mode == 1) sm.line += sm.compact ? "\\" : " \\ ";
  sm.line += target + "!";
  sm.let_mode = 1;
}

void string_item(const std::string& item) {
  if (sm.src_flag == 1) return;  // copies into further targets are not in the source
  append_item_comma();
  sm.line += item;
}

void dim_item(const std::string& item) {
  // sm.dim_out is reset for each statement by uSMinit, so the word DIM appears once and later
  // arrays follow a comma.
  sm.line += sm.dim_out ? "," : "DIM ";
  sm.dim_out = true;
  sm.line += item;
}

namespace {

// In the M47 dialect its own "$" statements list without "REM ".
bool m47_dollar_statement(const std::string& text) {
  static const char* const kWords[] = {
      "$AOSCHAN", "$ASX", "$M47ERR", "$BYTEADDR", "$CHN", "$CREATE", "$DATE$", "$DO_WHILE", "$DO_UNTIL",
      "$END_DO", "$GET_VALUE", "$KPREV", "$MDE", "$SET_VALUE", "$SEX", "$WORDADDR", "$XOR", "$TURN_ON",
      "$TURN_OFF", "$VDATE", "$SCREEN_INIT", "$SCREEN_LOAD", "$SCREEN_PAINT", "$SCREEN_STORE", "$PARSE",
      "$FORMAT", "$STATUS", "$CEO_MAIL", "$CEO_INTERRUPT", "$IREPLACE", "$ISAVE", "$ENQUEUE", "$DEQUEUE"};
  if (!is_M47) return false;
  std::string word;
  for (char c : text) {
    // The longest word in the table has 14 characters, so the cut at 19 cannot produce a false
    // match.
    if (c == '(' || c == '[' || c == ' ' || word.size() >= 19) break;
    word += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  }
  // "$SORT" counts as a statement of the dialect only when a comma occurs somewhere in the text.
  if (word == "$SORT") return text.find(',') != std::string::npos;
  for (const char* w : kWords)
    if (word == w) return true;
  return false;
}

// Source marker: sets the form flag, or appends a kept text and ends.
int source_marker(const unsigned char* p, bool* done) {
  const int sub = p[0];
  sm.src_flag = sub;
  // Other sub-codes are a single byte that just sets the form for the stores that follow. These
  // five carry a length byte and a text, and end the walk.
  if (sub != 5 && sub != 6 && sub != 47 && sub != 99 && sub != 100) return 1;
  const int n = p[1];
  std::string text(reinterpret_cast<const char*>(p + 2), static_cast<size_t>(n));
  *done = true;
  // drop_let does not look for a LET from this position on, because the text from here is kept
  // source and not rebuilt code.
  sm.kept_at = sm.line.size();
  if (sub == 100) sm.syntax_kept = true;
  switch (sub) {
    case 5: {
      // The pending ";" has to be written before the kept text; left to end_statement it would
      // land behind the remark.
      if (sm.psemico && !sm.line.empty()) {
        sm.line += ";";
        sm.psemico = false;
      }
      // When nothing but blanks separates the first character from a colon, that character is
      // dropped if the line is empty or already ends in a blank: " : NOTE" is appended as ":
      // NOTE".
      if (!text.empty() && text[0] != ':' && (sm.line.empty() || sm.line.back() == ' ')) {
        const size_t colon = text.find(':', 1);
        if (colon != std::string::npos &&
            text.find_first_not_of(' ', 1) == colon)
          text.erase(0, 1);
      }
      const size_t at = sm.line.size();
      sm.line += text;
      upper_code_part(sm.line, at);
      break;
    }
    case 6: {
      if (sm.line.empty() && !m47_dollar_statement(text) && !sm.compact) sm.line += "REM ";
      const size_t at = sm.line.size();
      sm.line += text;
      upper_code_part(sm.line, at);
      break;
    }
    case 99: sm.line += "REM " + text; break;
    case 47: sm.line += (rm_unsup ? "" : "REM UNSUPPORTED ") + text; break;
    default: sm.line += "? " + text; break;
  }
  return 2 + n;
}

// The remark of the jump target line, when its code starts with one.
void append_target_remark() {
  // Continuation statements, statements without a jump target and targets without code keep their
  // line unchanged.
  if (sm.continued || sm.rem_lno < 0 || uLTgetcode(sm.rem_lno) < 0) return;
  if (rm_unsup) {
    if (setting_yes("BBCOMMENT")) return;
  }
  unsigned char buf[kLongRecord + 2];
  const int n = uCget(uLTgetcode(sm.rem_lno), buf, -1);
  // buf[0] is the length byte, so code starts at buf[1]. Six bytes are the escape, marker,
  // sub-code and text length behind it plus at least one character of text.
  if (n < 6 || buf[1] != op::ESCAPE || buf[2] != op::esc(op::SRC) || buf[3] != subop::SRC_REM) return;
  const int len = buf[4];
  // A text length reaching past the bytes read means a damaged record, and no remark is taken from
  // it.
  if (5 + len > n) return;
  // The target's remark replaces the line's own: "GOTO 100 : X" with a target remark "DONE"
  // becomes "GOTO 100 : DONE".
  sm.line.erase(uENDcode(sm.line));
  while (!sm.line.empty() && sm.line.back() == ' ') sm.line.pop_back();
  sm.line += " : ";
  sm.line.append(reinterpret_cast<const char*>(buf + 5), static_cast<size_t>(len));
}

// True when name, followed by a ",", would be read as something other than
// a variable at the start of a statement: a reserved word, or a routine name.
bool read_as_word(const std::string& name) {
  // Reserved words and built-in routines are tried first; the hook for user routines is optional
  // and is asked last.
  if (uRSVDwd(name.c_str(), static_cast<int>(name.size())) >= 0 || is_builtin_routine_name(name.c_str()))
    return true;
  int id = 0;
  char first = 0;
  return compiler_hooks().usr_proc && compiler_hooks().usr_proc(name.c_str(), &id, 1, &first) == 1;
}

// The compact form leaves out the LET at the start of the statement or of a
// THEN or ELSE part, unless its first target's name, followed by the ","
// of further targets, would not read as a variable.
void drop_let(std::string& text) {
  for (size_t at = 0; (at = text.find("LET ", at)) != std::string::npos && at < sm.kept_at; ++at) {
    const bool opens = (at == 0 && !sm.keep_let) ||
                       (at >= 5 && (text.compare(at - 5, 5, "THEN ") == 0 || text.compare(at - 5, 5, "ELSE ") == 0));
    if (!opens || at >= uENDcode(text)) continue;
    char quote = 0;
    for (size_t i = 0; i < at; ++i) quote_step(text[i], &quote);
    if (quote) continue;
    // The name ends at "!" and not at "=", so this must run before end_statement replaces the
    // placeholders. For "LET X,Y!1" the name tested is "X"; for "LET X!1" no test is needed, as no
    // comma follows.
    const size_t name_end = text.find_first_of(",![", at + 4);
    if (name_end != std::string::npos && text[name_end] == ',' && read_as_word(text.substr(at + 4, name_end - at - 4)))
      continue;
    text.erase(at, 4);
  }
}

void end_statement(std::string& out) {
  // Move 2 takes this statement back one step, 1 indents the next one, and 3 does both. With an
  // indentation of 4 and move 3, this line is listed at column 2 and the next at 4 again.
  if (sm.imove == 2 || sm.imove == 3) sm.inlen = sm.inlen >= 2 ? sm.inlen - 2 : 0;
  if (sm.inlen > 0 && !sm.compact) sm.line.insert(0, static_cast<size_t>(sm.inlen), ' ');
  if (sm.compact) drop_let(sm.line);
  else if (sm.add_rem) append_target_remark();
  if (sm.psemico) sm.line += ";";
  // Runs after the ";" is added, so a comma is dropped only when it really is the last character
  // of the line.
  if (sm.in_mode && !sm.line.empty() && sm.line.back() == ',') sm.line.pop_back();
  const size_t end = uENDcode(sm.line);
  char quote = 0;
  // Only a "!" outside literals and before the remark is a placeholder; one at index 0 stays as it
  // is.
  for (size_t i = 0; i < end; ++i)
    if (!quote_step(sm.line[i], &quote) && i >= 1 && sm.line[i] == '!') sm.line[i] = '=';
  out = sm.line;
  // The increase comes after the text has been handed out, so it first affects the next statement.
  if ((sm.imove == 1 || sm.imove == 3) && sm.inlen < kMaxIndent) sm.inlen += 2;
  sm.imove = 0;
}

// The arguments of text when it is one call of fn, "fn(" ... ")", split at
// their commas; empty when it is not.
std::vector<std::string> call_arguments(const std::string& text, const std::string& fn) {
  if (text.size() < fn.size() + 2 || text.compare(0, fn.size() + 1, fn + "(") != 0 || text.back() != ')')
    return {};
  std::vector<std::string> args(1);
  int depth = 0;
  char quote = 0;
  // Stops before the last character, the closing parenthesis already checked above.
  // "MAX(A,F(B,C))" gives "A" and "F(B,C)", since the inner comma is at depth 1.
  for (size_t i = fn.size() + 1; i + 1 < text.size(); ++i) {
    const char c = text[i];
    if (!quote_step(c, &quote)) {
      if (c == '(' || c == '[') ++depth;
      // "MAX(A,B)+MAX(C,D)" starts and ends like one call, but its first ")" takes the depth below
      // zero and the result is empty.
      if ((c == ')' || c == ']') && --depth < 0) return {};  // the call ends before the text does
      if (c == ',' && depth == 0) {
        args.emplace_back();
        continue;
      }
    }
    args.back() += c;
  }
  return args;
}

// MAX and MIN of A and B. The code of a list MAX(A,B,C,D) computes MAX(A,B)
// and then takes in D and C, so that it reads MAX(C,MAX(D,MAX(A,B))). The
// compact form writes the list, each further argument behind the first
// two; it compiles to the same code.
void max_min(const char* fn) {
  std::vector<std::string> args = sm.compact ? call_arguments(sm.breg, fn) : std::vector<std::string>();
  if (args.size() < 2) {
    uSMf2(fn);
    return;
  }
  // Inserting at position 2 undoes the reversed order of the code: "MAX(A,B)" with D gives
  // "MAX(A,B,D)", and C then gives "MAX(A,B,C,D)".
  args.insert(args.begin() + 2, sm.areg);
  sm.areg = std::string(fn) + "(";
  for (size_t i = 0; i < args.size(); ++i) sm.areg += (i ? "," : "") + args[i];
  sm.areg += ")";
}

int var_operand(const unsigned char* p, bool wide, int* var) {
  *var = wide ? static_cast<int>(operand_value(p, 2)) : p[0];
  return wide ? 2 : 1;
}

// Operations of the expression level; returns the operand bytes consumed,
// or -1 when op is a statement operation.
int core_op(int opc, const unsigned char* p, bool* done) {
  static const char* const kDyadic[] = {"+", "-", "*", "/", "^", "=", "<>", "<", ">", "<=", ">="};
  static const char* const kVarOps[] = {"+", "-", "*", "/"};
  static const char* const kStrCompare[] = {"=", "<>", "<", ">", "<=", ">="};
  int var = 0;
  // Opcodes below 100 load the variable of that number and need no operand; 100 to 110 load the
  // constants 0 to 10, so opcode 107 lists as "7".
  if (opc < 100) {
    sm.areg = num_name(opc);
    sm.is_asc = true;
    return 0;
  }
  if (opc <= 110) {
    sm.areg = number_text(static_cast<unsigned long long>(opc - 100));
    sm.is_asc = true;
    return 0;
  }
  switch (opc) {
    // Variables 0 to 99 have their own opcodes, so the operand byte counts from 100 and reaches
    // 355.
    case op::LOAD: sm.areg = num_name(p[0] + 100); sm.is_asc = true; return 1;
    case op::LOADX: sm.areg = num_name(static_cast<int>(operand_value(p, 2))); sm.is_asc = true; return 2;
    case op::LNI: sm.areg = number_text(p[0]); sm.is_asc = true; return 1;
    case op::LNI2: sm.areg = number_text(operand_value(p, 2)); sm.is_asc = true; return 2;
    case op::LNI3: sm.areg = number_text(operand_value(p, 3)); return 3;
    // The first byte gives the length of the number that follows, hence the extra byte in the
    // count returned.
    case op::LNIV: sm.areg = number_text(operand_value(p + 1, p[0])); return 1 + p[0];
    case op::STORE:
    case op::STOREX: {
      const int n = var_operand(p, opc == op::STOREX, &var);
      numeric_store(num_name(var));
      return n;
    }
    case op::ADDV: case op::ADDVX: case op::SUBV: case op::SUBVX:
    case op::MULV: case op::MULVX: case op::DIVV: case op::DIVVX: {
      // The opcodes come in pairs, one-byte operand then two-byte: k / 2 selects the operator and
      // an odd k the wide form. SUBVX has k = 3, which is "-" with two bytes. Reordering the
      // opcodes would break this.
      const int k = opc - op::ADDV;
      const int n = var_operand(p, k % 2 == 1, &var);
      sm.areg += std::string(kVarOps[k / 2]) + num_name(var);
      return n;
    }
    case op::ADDI: case op::SUBI: case op::MULI: case op::DIVI:
      sm.areg += std::string(kVarOps[opc - op::ADDI]) + number_text(p[0]);
      return 1;
    case op::EQV: case op::EQVX: case op::NEV: case op::NEVX: {
      const int k = opc - op::EQV;
      const int n = var_operand(p, k % 2 == 1, &var);
      sm.areg += std::string(k < 2 ? "=" : "<>") + num_name(var);
      return n;
    }
    case op::EQI: case op::NEI:
      sm.areg += std::string(opc == op::EQI ? "=" : "<>") + number_text(p[0]);
      return 1;
    case op::ADD: case op::SUB: case op::MUL: case op::DIV: case op::PWR:
    case op::EQ: case op::NE: case op::LS: case op::GR: case op::LE: case op::GE:
      // A is the left operand and B the right one: "X" in sm.areg and "Y" in sm.breg give "X-Y".
      sm.areg += kDyadic[opc - op::ADD];
      sm.areg += sm.breg;
      return 0;
    case op::NEG: uSMpre("-"); return 0;
    case op::NOT: uSMpre("NOT "); return 0;
    case op::LOGOR: sm.areg += " OR " + sm.breg; return 0;
    case op::LOGAND: sm.areg += " AND " + sm.breg; return 0;
    case op::ABS: uSMf1("ABS"); return 0;
    case op::SGN: uSMf1("SGN"); return 0;
    case op::AND: uSMf2("AND"); return 0;
    case op::MOD: uSMf2("MOD"); return 0;
    case op::OR: uSMf2("OR"); return 0;
    case op::SHFT: uSMf2("SHFT"); return 0;
    case op::MAX: max_min("MAX"); return 0;
    case op::MIN: max_min("MIN"); return 0;
    case op::ASC: uSMfs1("ASC"); sm.is_asc = true; return 0;
    case op::LEN: uSMfs1("LEN"); return 0;
    case op::A1: case op::A1X: {
      const int n = var_operand(p, opc == op::A1X, &var);
      // sm.areg holds the subscript and is replaced by the whole element: "I" becomes "A[I]".
      sm.areg = num_name(var) + "[" + sm.areg + "]";
      return n;
    }
    case op::A2: case op::A2X: {
      const int n = var_operand(p, opc == op::A2X, &var);
      sm.areg = num_name(var) + "[" + sm.areg + "," + sm.breg + "]";
      return n;
    }
    case op::A1B: case op::A1BX: case op::A2B: case op::A2BX: {
      const bool two = opc == op::A2B || opc == op::A2BX;
      const int n = var_operand(p, opc == op::A1BX || opc == op::A2BX, &var);
      element_store(num_name(var) + "[" + sm.areg + (two ? "," + sm.breg : std::string()) + "]");
      return n;
    }
    case op::A1DIM: case op::A2DIM: case op::A1DIMX: case op::A2DIMX: {
      // Numeric DIM: "DIM A[10]" or "DIM A[3,4]".
      const int n = var_operand(p, opc >= op::A1DIMX, &var);
      const bool two = opc == op::A2DIM || opc == op::A2DIMX;
      dim_item(num_name(var) + "[" + sm.areg + (two ? "," + sm.breg : std::string()) + "]");
      return n;
    }
    case op::SDIM: case op::SDIMX: {
      const int n = var_operand(p, opc == op::SDIMX, &var);
      dim_item(string_operand(var, 1));
      return n;
    }
    case op::SLET0: case op::SLET0X: case op::SLET1: case op::SLET1X: case op::SLET2: case op::SLET2X: {
      // Pairs again, now by number of subscripts: k / 2 is 0, 1 or 2, and an odd k has a two-byte
      // operand.
      const int k = opc - op::SLET0;
      const int n = var_operand(p, k % 2 == 1, &var);
      sm.sstrA = string_operand(var, k / 2);
      string_store(sm.sstrA);
      return n;
    }
    case op::CAT0: case op::CAT0X: case op::CAT1: case op::CAT1X: case op::CAT2: case op::CAT2X: {
      const int k = opc - op::CAT0;
      const int n = var_operand(p, k % 2 == 1, &var);
      string_item(string_operand(var, k / 2));
      return n;
    }
    case op::CATLIT: string_item(uSMslit(p + 1, p[0])); return 1 + p[0];
    case op::SLIT: sm.sstrA = uSMslit(p + 1, p[0]); return 1 + p[0];
    case op::SFIX: case op::MSAVE: return 0;
    case op::SEQ: case op::SNE: case op::SLS: case op::SGR: case op::SLE: case op::SGE:
      sm.areg = sm.sstrA + kStrCompare[opc - op::SEQ] + sm.sstrB;
      return 0;
    case op::ATOB: sm.breg = sm.areg; return 0;
    // Saves B before A is copied over it; POPB brings it back. This keeps the outer right operand
    // while an inner expression is built.
    case op::PUSHB: sm.bstk.push_back(sm.breg); sm.breg = sm.areg; return 0;
    case op::POPB: sm.breg = pop(sm.bstk); return 0;
    case op::SATOB: sm.sstrB = sm.sstrA; return 0;
    case op::SPUSHB: sm.sstr_stk.push_back(sm.sstrB); sm.sstrB = sm.sstrA; return 0;
    case op::SPOPB: sm.sstrB = pop(sm.sstr_stk); return 0;
    case op::ASAVE: sm.asave = sm.areg; return 0;
    // The value is stored again into a further target, so the next store goes in front of the "!"
    // and does not open an assignment.
    case op::MRESTORE: sm.let_mode = 2; return 0;
    case op::SIN0: case op::SIN0X: case op::SOUT0: case op::SOUT0X:
    case op::SIN1: case op::SIN1X: case op::SOUT1: case op::SOUT1X:
    case op::SIN2: case op::SIN2X: case op::SOUT2: case op::SOUT2X: {
      bool wide = false;
      int subs = 0;
      switch (opc) {
        case op::SIN0X: case op::SOUT0X: wide = true; break;
        case op::SIN1: case op::SOUT1: subs = 1; break;
        case op::SIN1X: case op::SOUT1X: wide = true; subs = 1; break;
        case op::SIN2: case op::SOUT2: subs = 2; break;
        case op::SIN2X: case op::SOUT2X: wide = true; subs = 2; break;
        default: break;
      }
      const int n = var_operand(p, wide, &var);
      sm.sstrA = string_operand(var, subs);
      return n;
    }
    case op::NARG2: case op::NARG2 + 1: case op::NARG2 + 2: case op::NARG2 + 3:
      // Index 2 belongs to the first of the four opcodes, so they fill entries 2 to 5.
      sm.narg[opc - op::NARG2 + 2] = sm.areg;
      return 0;
    case op::SARG2: case op::SARG2 + 1: case op::SARG2 + 2: case op::SARG2 + 3:
      sm.sarg[opc - op::SARG2 + 2] = sm.sstrA;
      return 0;
    case op::SRC: return source_marker(p, done);
    case op::L0S1: sm.sub1 = true; return 0;
    case op::ASSAVE:
      if (static_cast<int>(sm.assave.size()) >= kSavedStrings) uRTERR(kErrInternal);
      sm.assave.push_back(sm.sstrA);
      return 0;
    case op::ASRESTORE:
      if (sm.assave.empty()) uRTERR(kErrInternal);
      sm.sstrA = pop(sm.assave);
      return 0;
    case op::TILDE: uSMpre("~ "); return 0;
    // Not an expression operation: uSMmake offers it to uSMAN2 with the operand pointer unmoved.
    default: return -1;
  }
}

}  // namespace

void upper_code_part(std::string& text, size_t from) {
  // The quote state starts fresh, so from must not lie inside a literal. Literals and everything
  // from the first colon outside them keep their case: 'print "a" : done' becomes 'PRINT "a" :
  // done'.
  char quote = 0;
  for (size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    if (quote_step(c, &quote)) continue;
    if (c == ':') break;
    if (c >= 'a' && c <= 'z') text[i] = static_cast<char>(c - 'a' + 'A');
  }
}

unsigned long long operand_value(const unsigned char* p, int n) {
  // The high byte comes first: bytes 1 and 44 give 300. No bytes give 0, and beyond eight bytes
  // the leading ones are shifted out.
  unsigned long long v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

namespace {
std::string unpadded(const char* text) {
  std::string s(text);
  s.erase(0, s.find_first_not_of(' ') == std::string::npos ? s.size() : s.find_first_not_of(' '));
  return s;
}
}  // namespace

std::string line_number_text(int n) {
  return sm.compact ? unpadded(LineNoStr(n, "%d")) : std::string(uLineNoStr(n));
}

std::string node_number_text(int node) {
  return sm.compact ? unpadded(uNodeLineNoStr(node, "%d")) : std::string(uNodeLineNoStr(node, "%05d"));
}

std::string num_name(int var) {
  char buf[256];
  // A number outside the name table, as damaged code may hold, lists as "?" and the number, so the
  // table is never read out of range.
  if (var < 0 || var >= uNSTnum()) return "?" + std::to_string(var);
  uNSTfull_name(var, buf);
  return buf;
}

std::string str_name(int var) {
  char buf[256];
  if (var < 0 || var >= uSSTnum()) return "?" + std::to_string(var) + "$";
  uSSTfull_name(var, buf);
  return buf;
}

// Takes the latest selector off the list on every call, so it must be called once per string
// reference. With selector 2 and "I" and "J" in sm.areg and sm.breg the results are A$[#2],
// A$[#2,I] and A$[#2,I,J] for 0, 1 and 2 subscripts.
std::string string_operand(int var, int subscripts) {
  bool pending = false;
  const std::string sel = take_selector(&pending);
  std::string text = str_name(var);
  if (subscripts == 0) {
    if (pending) text += "[#" + sel + "]";
    return text;
  }
  text += "[";
  if (pending) text += "#" + sel + ",";
  text += sm.areg;
  if (subscripts == 2) text += "," + sm.breg;
  return text + "]";
}

// Kept apart from uSMinit, which runs for each statement and would lose the indentation carried
// between them.
void uSMstart() { sm.inlen = 0; }

void uSMinitSlitList(const char* text) {
  // Cleared first, so an unset setting leaves no byte marked. Any characters may separate the
  // numbers, and values outside 0 to 126 are ignored. "5-7" is no range: it marks 5, then reads -7
  // and drops it.
  for (bool& b : uBBSLITLIST) b = false;
  if (!text) return;
  const char* p = text;
  while (*p) {
    char* end = nullptr;
    const long v = std::strtol(p, &end, 10);
    if (end == p) {
      ++p;
      continue;
    }
    if (v >= 0 && v <= 126) uBBSLITLIST[v] = true;
    p = end;
  }
}

void read_lister_settings() {
  uSMinitSlitList(uGETenv("BBSLITLIST"));
  const char* f = uGETenv("BBFVAL");
  // On unless the setting starts with N or n; unset also means on.
  uBBFVAL = !(f && (f[0] == 'N' || f[0] == 'n'));
}

// Runs at the start of each uSMmake, so flags set during the walk never reach the next statement.
// The indentation and the compact setting are left alone.
void uSMinit() {
  sm.src_flag = 0;
  sm.src_before_val = 0;
  sm.let_mode = 0;
  sm.not_let = false;
  sm.in_mode = false;
  sm.upos = 0;
  sm.call_once = -1;
  sm.psemico = false;
  sm.in_semico = false;
  sm.pu_flag = 0;
  sm.rd_flag = false;
  sm.add_rem = false;
  sm.is_asc = false;
  sm.dim_out = false;
  sm.stme0 = false;
  sm.selem.clear();
}

std::string uSMslit(const unsigned char* bytes, int n) {
  // The compact form writes every byte that ENTER reads back as it is, and
  // takes apostrophes around a literal that holds double quotes but none.
  const bool apostrophes = sm.compact && std::memchr(bytes, '"', static_cast<size_t>(n)) &&
                           !std::memchr(bytes, '\'', static_cast<size_t>(n));
  const char quote = apostrophes ? '\'' : '"';
  std::string s(1, quote);
  for (int i = 0; i < n; ++i) {
    const unsigned char c = bytes[i];
    // What is not plain is written as its number, so byte 10 becomes "<10>". The compact form
    // keeps bytes from 128 up regardless of uLIST_8BT.
    bool plain = sm.compact ? (c >= 32 && c != 127 && c != quote)
                            : (c >= 32 && c <= 126 && c != '"' && !uBBSLITLIST[c]) || (c > 127 && uLIST_8BT);
    if (plain && c == '<') {
      // A "<" that the tokeniser would read as the start of an escape.
      int j = i + 1;
      while (j < n && bytes[j] >= '0' && bytes[j] <= '9') ++j;
      // The text "<65>" inside a literal is listed as "<60>65>", which reads back as the same four
      // characters and not as byte 65.
      if (j > i + 1 && j < n && bytes[j] == '>') plain = false;
    }
    if (plain) s += static_cast<char>(c);
    else s += "<" + std::to_string(c) + ">";
  }
  return s + quote;
}

int uSMfp_ln(const unsigned char* operand, std::string& out) {
  const int decimals = operand[0];
  const int n = operand[1];
  std::string digits = std::to_string(operand_value(operand + 2, n));
  if (decimals >= 1) {
    // Zeros are added until one digit stands before the point: value 5 with 2 decimals becomes
    // "005" and then "0.05", while 314 gives "3.14".
    const size_t want = static_cast<size_t>(decimals) + 1;
    if (digits.size() < want) digits = std::string(want - digits.size(), '0') + digits;
    const size_t point = digits.size() - static_cast<size_t>(decimals);
    digits = digits.substr(0, point) + "." + digits.substr(point);
  } else {
    digits += ".";  // a real literal without decimals keeps its point
  }
  out = digits;
  return 2 + n;
}

size_t uENDcode(const std::string& text) {
  char quote = 0;
  for (size_t i = 0; i < text.size(); ++i)
    if (!quote_step(text[i], &quote) && text[i] == ':') return i;
  return text.size();
}

void uSMlcat(const std::string& text) {
  // Avoids a doubled comma when the line ends in one and the new text begins with one.
  if (!text.empty() && text[0] == ',' && !sm.line.empty() && sm.line.back() == ',') sm.line.pop_back();
  sm.line += text;
}

void uSMcomma() {
  if (!ends_with_any(sm.line, "; ")) sm.line += ",";
}

void uSMcat(const std::string& text) { sm.areg += text; }
void uSMpre(const std::string& text) { sm.areg.insert(0, text); }
void uSMf1(const char* fn) { sm.areg = std::string(fn) + "(" + sm.areg + ")"; }
void uSMf2(const char* fn) { sm.areg = std::string(fn) + "(" + sm.areg + "," + sm.breg + ")"; }
void uSMfs1(const char* fn) { sm.areg = std::string(fn) + "(" + sm.sstrA + ")"; }
void uSMcatit(const std::string& item) { string_item(item); }

void uSMstrAins() { replace_last_qmark(sm.sstrA + " "); }

void replace_last_qmark(const std::string& text) {
  // With several placeholders the rightmost is filled first; with none the text goes to the end of
  // the line.
  const size_t at = last_outside_quotes(sm.line, '?');
  if (at == std::string::npos) {
    sm.line += text;
    return;
  }
  sm.line.replace(at, 1, text);
}

void insert_before_pling(const std::string& text) {
  const size_t at = last_outside_quotes(sm.line, '!');
  if (at == std::string::npos) sm.line += text;
  else sm.line.insert(at, text);
}

void uSMmake(const unsigned char* code, std::string& out, int length) {
  // Room behind the code: operands of a damaged last instruction read zeros.
  unsigned char record[kLongRecord + 2 + 264] = {};
  // With a known length the code is copied behind a length byte, which is 0 for lengths over 254.
  // Otherwise it is walked where it stands and sm.record stays null.
  if (length > 0 && length <= kLongRecord) {
    record[0] = static_cast<unsigned char>(length <= 254 ? length : 0);
    std::memcpy(record + 1, code, static_cast<size_t>(length));
    code = record + 1;
    sm.record = record;
  } else {
    sm.record = nullptr;
  }
  sm.line.clear();
  sm.areg.clear();
  sm.breg.clear();
  sm.sstrA.clear();
  sm.sstrB.clear();
  sm.asave.clear();
  for (auto& s : sm.narg) s.clear();
  for (auto& s : sm.sarg) s.clear();
  sm.bstk.clear();
  sm.sstr_stk.clear();
  sm.assave.clear();
  sm.rem_lno = -1;
  sm.kept_at = std::string::npos;
  uSMinit();
  sm.code = code;
  // A stored line holds at most 511 code bytes; the walk never leaves them.
  const unsigned char* const limit = code + kLongRecord;
  const unsigned char* p = code;
  bool done = false;
  while (!done && p < limit) {
    int opc = *p++;
    // An escaped opcode takes its number from the next byte and lies from 256 up, clear of the
    // one-byte opcodes.
    if (opc == op::ESCAPE) opc = 256 + *p++;
    if (opc == op::FLTPNT) {
      // The sub-code is consumed only when it maps to an ordinary operation, which is then listed
      // as if it had been coded directly.
      const int mapped = fp_equivalent(*p);
      if (mapped >= 0) {
        ++p;
        opc = mapped;
      }
    }
    if (opc == op::LEND) break;
    sm.next = p;
    int used = core_op(opc, p, &done);
    if (used < 0) used = uSMAN2(opc, p);
    p += used;
  }
  end_statement(out);
  // The record lies on this function's stack, so the pointer must not outlive the call.
  sm.record = nullptr;
}
