/*
 * Recognises, compiles and lists the statements and functions that run through the M47 escape
 * operation. Recognisers turn tokens into syntax nodes, generators turn the nodes into argument
 * loads followed by the escape and a sub-operation byte, and uM47sman turns such bytes back into
 * text. Statements whose recogniser calls uSOURCE have no case of their own in uM47sman; the loop,
 * $FORMAT, $IREPLACE and $ISAVE statements are rebuilt there from the registers. A new statement
 * therefore needs a recogniser, a generator and one of these two ways of being listed.
 */
#include "compiler/m47_statements.h"

#include <cctype>
#include <cstring>
#include <strings.h>

#include "base/base_state.h"
#include "base/syntax_error.h"
#include "compiler/code_buffer.h"
#include "compiler/expression_codegen.h"
#include "compiler/expression_parser.h"
#include "compiler/lister_core.h"
#include "compiler/print_input_statements.h"
#include "compiler/statement_codegen.h"
#include "compiler/statement_dispatcher.h"
#include "compiler/statement_operands.h"
#include "compiler/syntax_tree.h"
#include "compiler/tokeniser.h"
#include "compiler/translator_state.h"
#include "store/opcodes.h"

namespace {

// Sub-operations of the M47 escape that the statements end in.
namespace m47 {
// These numbers are written into the code by uGM47 and read back by uM47sman, so both sides depend
// on the same values.
constexpr int CREATE = 7, DEQUEUE = 9, DO_WHILE = 11, WHILE = 12, END_DO = 13, ENQUEUE = 14, FORMAT = 15;
constexpr int GETVAL = 16, IREPLACE = 17, ISAVE = 18, PARSE = 23, SINIT = 25, SLOAD = 26, SPAINT = 27;
constexpr int SSTORE = 28, SETVAL = 29, SORT = 31, TURN_ON = 35, TURN_OFF = 36, VDATE = 38;
constexpr int FORMAT_END = 44, IREPLACE_NAMED = 45, ISAVE_UNNAMED = 46, DO_UNTIL = 47, UNTIL = 48;
// The functions.
constexpr int AOSCHAN = 1, ASX = 2, M47ERR = 3, BYTEADDR = 4, CHN = 5, DATE = 8, MDE = 21, SEX = 30;
constexpr int WORDADDR = 42, XOR = 43;
}  // namespace m47

// Node kinds without a word of their own: the M47 $SORT and the end of $FORMAT.
constexpr int kM47Sort = 227, kFormatEnd = 242;
constexpr int kAccount = 6;       // the option whose value is a string
constexpr int kMaxKeyword = 80;   // characters of an option word compared

struct Keyword {
  const char* word;
  int number;
};
// Words found in both this table and kSetTable carry the same number in each, so the order of the
// search does not change the result. The number is what goes into the code as the option byte.
constexpr Keyword kGetTable[] = {{"NL1", 1},      {"NL2", 2},       {"DATE_IN", 3},
                                 {"DATE_OUT", 4}, {"DATE_EDIT", 5}, {"U_USR1", 8},
                                 {"U_USR2", 9},   {"LINE_LEN", 10}, {"CEO_IKEY", 12}};
constexpr Keyword kSetTable[] = {{"ACCOUNT", 6}, {"LINE_LEN", 10},    {"U_SCD", 7},    {"U_USR1", 8},
                                 {"U_USR2", 9},  {"TERMINAL_ID", 11}, {"CEO_IKEY", 12}};
constexpr Keyword kTurnTable[] = {
    {"DOUBLE", 2}, {"SCREEN_RECORD", 18}, {"VERBOSE", 24}, {"OVERWRITE", 13}, {"SEQUENCE", 19}};

// The lengths must be equal before the letters are compared without regard to case, so a prefix
// such as LINE does not match LINE_LEN. Returns -1 when no word fits.
template <size_t N>
int find_keyword(const Keyword (&table)[N], const char* text, int length) {
  for (const Keyword& k : table)
    if (static_cast<int>(std::strlen(k.word)) == length && strncasecmp(k.word, text, length) == 0) return k.number;
  return -1;
}

int cell(int node, int k) { return node_cell(node, k); }

// "(" and the option word (a numeric name) of $GET_VALUE, $SET_VALUE,
// $TURN_ON and $TURN_OFF; syntax error 2 for a word found in none of the
// tables the statement searches.
int option_word(int kind) {
  uCHKlp();
  if (uSYMB != kTokNumName) uSYNerr(kErrSyntax);
  int rest = 0;
  // The image and length belong to the current token, so they are used up before nxtsym moves on.
  const char* text = uTOKimage(uTOKcur(), &rest);
  int length = uTOKlen(uTOKcur());
  // Capping cannot create a false match, since every table word is far shorter than the cap.
  if (length > kMaxKeyword) length = kMaxKeyword;
  int number;
  if (kind == kWDollarTurnOn || kind == kWDollarTurnOff) {
    number = find_keyword(kTurnTable, text, length);
  } else {
    number = find_keyword(kGetTable, text, length);
    // $SET_VALUE accepts the words of both tables, $GET_VALUE only those of the first. ACCOUNT,
    // for example, is found here for $SET_VALUE and is a syntax error in $GET_VALUE.
    if (number < 0 && kind == kWDollarSetValue) number = find_keyword(kSetTable, text, length);
  }
  if (number < 0) uSYNerr(kErrSyntax);
  nxtsym();
  return number;
}

int recognise_option() {
  // The statement word must be saved first, because option_word advances uSYMB and the kind later
  // selects the operand and the node.
  const int kind = uSYMB;
  uSOURCE(6);
  const int number = option_word(kind);
  int node;
  if (kind == kWDollarGetValue) {
    uIGNORE(kTokComma);
    node = uSTMT2(kind, number, required_numeric_variable());
  } else if (kind == kWDollarSetValue) {
    uIGNORE(kTokComma);
    // ACCOUNT takes a string, the other options a number. gen_setval makes the same test on the
    // stored option number, so the two must agree.
    node = uSTMT2(kind, number, number == kAccount ? required_string() : required_expression());
  } else {
    uIGNORE(kTokComma);
    node = uSTMT1(kind, number);
  }
  uCHKrp();
  return node;
}

// Operands by letters, separated by optional commas: v a numeric variable,
// e an expression, t a string operand; an upper-case letter is optional and
// read only while the statement goes on.
int operands(int kind, const char* letters) {
  // There is room for six operands, so a letter string may not be longer than that. Cells that are
  // not read stay kNone, which the generators test with absent().
  int c[6] = {kNone, kNone, kNone, kNone, kNone, kNone};
  int n = 0;
  for (const char* p = letters; *p; ++p, ++n) {
    if (n) uIGNORE(kTokComma);
    const bool optional = std::isupper(static_cast<unsigned char>(*p));
    if (!statement_goes_on()) {
      // The loop still counts the letter, so the node keeps its full size. With "vvtEE" and three
      // operands written, n ends at 5 and cells 4 and 5 hold kNone. Only trailing operands can be
      // left out this way.
      if (optional) continue;
      uSYNerr(kErrSyntax);
    }
    switch (std::tolower(static_cast<unsigned char>(*p))) {
      case 'v': c[n] = required_numeric_variable(); break;
      case 'e': c[n] = required_expression(); break;
      default: c[n] = required_string(); break;
    }
  }
  switch (n) {
    case 1: return uSTMT1(kind, c[0]);
    case 2: return uSTMT2(kind, c[0], c[1]);
    case 3: return uSTMT3(kind, c[0], c[1], c[2]);
    case 5: return uSTMT5(kind, c[0], c[1], c[2], c[3], c[4]);
    default: return uSTMT6(kind, c[0], c[1], c[2], c[3], c[4], c[5]);
  }
}

// The statements that keep their source text.
int recognise_kept(int kind, const char* letters) {
  uSOURCE(6);
  nxtsym();
  return operands(kind, letters);
}

// Expects the loop word itself as the current token and skips it. For DO WHILE, recognise_do has
// stepped from DO to WHILE and this call steps on to the condition.
int recognise_loop(int kind) {
  nxtsym();
  if (!statement_goes_on()) uSYNerr(kErrSyntax);
  return uSTMT1(kind, required_expression());
}

// DO WHILE and DO UNTIL of the loop words.
int recognise_do() {
  nxtsym();
  if (uSYMB == kWWhile) return recognise_loop(kWDollarDoWhile);
  if (uSYMB == kWUntil) return recognise_loop(kWDollarDoUntil);
  uSYNerr(kErrSyntax);
}

// $END_DO and LOOP both come here and give the same kEndLoop node, which is why the generator is
// registered for that kind and not for the words.
int recognise_end_do() {
  nxtsym();
  return uSTMT0(kEndLoop);
}

// $IREPLACE and $ISAVE with an optional name.
int recognise_program_file() {
  const int kind = uSYMB;
  nxtsym();
  return uSTMT1(kind, statement_goes_on() ? required_string() : kNone);
}

// $FORMAT target$ [,] [USING] [,] format$, then the items as PRINT USING
// items, then the end node that copies the text into the target.
int recognise_format() {
  // One $FORMAT becomes a run of nodes: the start with the format string, one per item, and the
  // end. The target is read first but kept for the end node, because it is only written once the
  // items have been formatted. The first node is returned.
  nxtsym();
  const int target = required_string_variable();
  uIGNORE(kTokComma);
  uIGNORE(kWUsing);
  uIGNORE(kTokComma);
  const int node = uSTMT1(kWDollarFormat, required_string());
  while (statement_goes_on()) {
    // Going back to the loop test after a comma lets a trailing comma end the list instead of
    // demanding another item.
    if (uIGNORE(kTokComma)) continue;
    // A negative result means that the item is not a string, so it is read as a numeric
    // expression.
    const int s = uRpstr();
    if (s >= 0) uSTMT1(kPrintString, s);
    else uSTMT1(kPrintNumber, required_expression());
  }
  uSTMT1(kFormatEnd, target);
  return node;
}

// Code.

void status_verb(int node, int sub) {
  // The result of the operation goes into the variable in cell 1. Callers pass that variable to
  // uGcheck before they compile the other operands.
  uGM47(sub);
  uGstore(cell(node, 1));
}

// The flag written goes to uGsarg and marks a string that the operation fills; among the verbs
// registered with this generator only SSTORE sets it.
void gen_string_verb(int node, int sub, bool written) {
  uGcheck(cell(node, 1));
  uGsarg(cell(node, 2), 1, written);
  status_verb(node, sub);
}

// Both directions share one node layout; the string in cell 3 is an input for ENQUEUE and is
// written by DEQUEUE. The number in cell 2 is compiled last, right before the operation.
void gen_queue(int node, int sub) {
  uGcheck(cell(node, 1));
  uGsarg(cell(node, 3), 1, sub == m47::DEQUEUE);
  uGexp(cell(node, 2));
  status_verb(node, sub);
}

// The option number follows the sub-operation as one more code byte, so nothing may be generated
// between the two calls.
void gen_option(int node, int sub) {
  uGM47(sub);
  uGEN(cell(node, 1));
}

void gen_getval(int node) {
  uGcheck(cell(node, 2));
  gen_option(node, m47::GETVAL);
  uGstore(cell(node, 2));
}

// The value has to be loaded before gen_option emits the operation, the reverse of gen_getval,
// which stores after it.
void gen_setval(int node) {
  if (cell(node, 1) == kAccount) uGsarg(cell(node, 2), 1, false);
  else uGexp(cell(node, 2));
  gen_option(node, m47::SETVAL);
}

// The optional numbers of $VDATE: -1 when left out.
void number_or_minus_one(int node, int k) {
  // There is no constant operation for -1 here, so it is built as 1 and then negated.
  if (absent(node)) {
    uGop(op::L0 + 1);
    uGop(op::NEG);
  } else {
    uGexp(node);
  }
  // The argument operations are numbered in sequence from NARG2: k = 2 gives NARG2 itself and k =
  // 3 the one after it. k may not be below 2.
  uGop(op::NARG2 + k - 2);
}

void gen_vdate(int node) {
  uGcheck(cell(node, 1));
  uGcheck(cell(node, 2));
  uGsarg(cell(node, 3), 2, false);
  number_or_minus_one(cell(node, 4), 2);
  number_or_minus_one(cell(node, 5), 3);
  uGM47(m47::VDATE);
  // The operation has two numeric results. The first is stored at once, then NRES2 fetches the
  // second for the variable in cell 2.
  uGstore(cell(node, 1));
  uGop(op::NRES2);
  uGstore(cell(node, 2));
}

void gen_screen_numbers(int node, int sub) {
  uGcheck(cell(node, 1));
  // Cell k + 1 goes into argument k, from cell 6 into argument 5 down to cell 2 into argument 1,
  // so the first number is loaded last.
  for (int k = 5; k >= 1; --k) uGnarg(cell(node, k + 1), k);
  status_verb(node, sub);
}

// The start operation comes before the patch point and the condition after it. $DO_WHILE X thus
// gives DO_WHILE, the patch point, the code of X, then WHILE.
void gen_loop(int node, int start, int test) {
  uGM47(start);
  uSetPatchPoint(0);
  uGexp(cell(node, 1));
  uGM47(test);
}

// The two sub-operations are passed separately because the plain numbers differ in sense: IREPLACE
// is the form without a name, while ISAVE is the form with one.
void gen_program_file(int node, int named, int unnamed) {
  if (absent(cell(node, 1))) {
    uGM47(unnamed);
    return;
  }
  uGsarg(cell(node, 1), 1, false);
  uGM47(named);
}

void gen_sort(int node) {
  uGcheck(cell(node, 1));
  uGsarg(cell(node, 3), 2, false);
  // The last two strings cross over: cell 4 goes into string argument 4 and cell 5, the one that
  // is written, into argument 3.
  uGsarg(cell(node, 4), 4, false);
  uGsarg(cell(node, 5), 3, true);
  uGexp(cell(node, 2));
  status_verb(node, m47::SORT);
}

// Listing.

std::string& A() { return sm.areg; }
// Both accessors return references into the lister state, so a case can also assign through them,
// as the one for CHN does.
std::string& sA() { return sm.sstrA; }

// The loop words as the dialect writes them.
const char* loop_start_word(bool until) {
  if (is_CLBX || dialect_loop_words) return until ? "DO UNTIL " : "DO WHILE ";
  return until ? "$DO_UNTIL " : "$DO_WHILE ";
}
// is_CLBX is tested first and wins if dialect_loop_words is set as well. The start words do not
// tell the two apart, the end words do.
const char* loop_end_word() {
  if (is_CLBX) return "LOOP";
  return dialect_loop_words ? "END LOOP" : "$END_DO";
}

}  // namespace

// Sub-operations with operand bytes have them added by the caller directly after this call.
void uGM47(int sub) {
  uGop(op::M47);
  uGEN(sub);
}

// Called with the first operand as the current token; the $SORT recogniser has already kept the
// source and skipped the word.
int uM47r_sort() {
  if (!is_M47) uSYNerr(kErrSyntax);
  return operands(kM47Sort, "vettt");
}

// $DATE$(a[,b[,c]]): trailing operands of -1 (the defaults) are left out.
std::string m47_date_listing() {
  // Only trailing defaults go, and the first operand always stays: D, -1, -1 lists as $DATE$(D)
  // and D, 2, -1 as $DATE$(D,2), but D, -1, 3 keeps all three, since the third would otherwise
  // move into second place.
  std::string operands[3] = {A(), sm.breg, sm.narg[3]};
  int n = 3;
  while (n > 1 && operands[n - 1] == "-1") --n;
  std::string text = "$DATE$(" + operands[0];
  for (int i = 1; i < n; ++i) text += "," + operands[i];
  return text + ")";
}

// pc points at the sub-operation byte, not at the escape before it.
int uM47sman(const unsigned char* pc) {
  std::string& l = sm.line;
  switch (pc[0]) {
    case m47::AOSCHAN: uSMf1("$AOSCHAN"); break;
    case m47::ASX: uSMfs1("$ASX"); break;
    case m47::M47ERR: uSMf1("$M47ERR"); break;
    case m47::BYTEADDR: uSMfs1("$BYTEADDR"); break;
    case m47::WORDADDR: uSMfs1("$WORDADDR"); break;
    case m47::CHN: A() = "$CHN"; break;
    case m47::MDE: uSMf1("$MDE"); break;
    case m47::SEX: uSMf2("$SEX"); break;
    case m47::XOR: uSMf2("$XOR"); break;
    case m47::DATE: string_item(m47_date_listing()); break;
    // The loop text is made at the test and not at DO_WHILE, because only here has the condition
    // been listed into A.
    case m47::WHILE: l += loop_start_word(false) + A(); sm.imove = 1; break;
    case m47::UNTIL: l += loop_start_word(true) + A(); sm.imove = 1; break;
    case m47::END_DO: l += loop_end_word(); sm.imove = 2; break;
    case m47::FORMAT:
      // The target is not known until FORMAT_END, so a question mark holds its place. With format
      // F$ and target T$ the line starts as "$FORMAT ? USING F$," and the end turns it into
      // "$FORMAT T$ USING F$,".
      l += "$FORMAT ? USING " + sA() + ",";
      sm.pu_flag = 2;
      break;
    case m47::FORMAT_END: replace_last_qmark(sA()); break;
    case m47::IREPLACE: l += "$IREPLACE"; break;
    case m47::IREPLACE_NAMED: l += "$IREPLACE " + sA(); break;
    case m47::ISAVE: l += "$ISAVE " + sA(); break;
    case m47::ISAVE_UNNAMED: l += "$ISAVE"; break;
    default: break;
  }
  // The count covers the sub-operation byte and its operand bytes, also for sub-operations that
  // add no text, so that the lister stays in step with the code.
  return 1 + m47_subop_operands(pc);
}

void register_m47_statements() {
  register_recogniser(kWDollarCreate, [] { return recognise_kept(kWDollarCreate, "vteee"); });
  register_recogniser(kWDollarDequeue, [] { return recognise_kept(kWDollarDequeue, "vet"); });
  register_recogniser(kWDollarEnqueue, [] { return recognise_kept(kWDollarEnqueue, "vet"); });
  register_recogniser(kWDollarParse, [] { return recognise_kept(kWDollarParse, "vt"); });
  register_recogniser(kWDollarVdate, [] { return recognise_kept(kWDollarVdate, "vvtEE"); });
  register_recogniser(kWScreenInit, [] { return recognise_kept(kWScreenInit, "veeeee"); });
  register_recogniser(kWScreenPaint, [] { return recognise_kept(kWScreenPaint, "veeeee"); });
  register_recogniser(kWScreenLoad, [] { return recognise_kept(kWScreenLoad, "vt"); });
  register_recogniser(kWScreenStore, [] { return recognise_kept(kWScreenStore, "vt"); });
  // One recogniser serves all four words, as it takes the kind from uSYMB; the lambdas above pass
  // a fixed kind and operand letters instead.
  for (int k : {kWDollarGetValue, kWDollarSetValue, kWDollarTurnOn, kWDollarTurnOff})
    register_recogniser(k, recognise_option);
  register_recogniser(kWDollarDoWhile, [] { return recognise_loop(kWDollarDoWhile); });
  register_recogniser(kWDollarDoUntil, [] { return recognise_loop(kWDollarDoUntil); });
  register_recogniser(kWDo, recognise_do);
  register_recogniser(kWDollarEndDo, recognise_end_do);
  register_recogniser(kWLoop, recognise_end_do);
  register_recogniser(kWDollarIreplace, recognise_program_file);
  register_recogniser(kWDollarIsave, recognise_program_file);
  register_recogniser(kWDollarFormat, recognise_format);
  // Two sorts share the word. A numeric name, the status variable, starts the M47 sort, which gets
  // the node kind kM47Sort; a string is the control string of the other.
  register_recogniser(kWDollarSort, [] {
    uSOURCE(6);
    nxtsym();
    if (uSYMB == kTokNumName) return uM47r_sort();
    // The DATAMAN sort: its control string.
    const int control = uRstring();
    if (control < 0) uSYNerr(kErrSyntax);
    return uSTMT1(kWDollarSort, control);
  });
  register_generator(kWDollarSort, [](int node) {
    uGsarg(uSYNget(node + 1), 1, false);
    uGop(op::DATAMAN);
    uGEN(1);
  });

  register_generator(kWDollarCreate, [](int node) { gen_string_verb(node, m47::CREATE, false); });
  register_generator(kWDollarParse, [](int node) { gen_string_verb(node, m47::PARSE, false); });
  register_generator(kWScreenLoad, [](int node) { gen_string_verb(node, m47::SLOAD, false); });
  register_generator(kWScreenStore, [](int node) { gen_string_verb(node, m47::SSTORE, true); });
  register_generator(kWScreenInit, [](int node) { gen_screen_numbers(node, m47::SINIT); });
  register_generator(kWScreenPaint, [](int node) { gen_screen_numbers(node, m47::SPAINT); });
  register_generator(kWDollarEnqueue, [](int node) { gen_queue(node, m47::ENQUEUE); });
  register_generator(kWDollarDequeue, [](int node) { gen_queue(node, m47::DEQUEUE); });
  register_generator(kWDollarGetValue, gen_getval);
  register_generator(kWDollarSetValue, gen_setval);
  register_generator(kWDollarTurnOn, [](int node) { gen_option(node, m47::TURN_ON); });
  register_generator(kWDollarTurnOff, [](int node) { gen_option(node, m47::TURN_OFF); });
  register_generator(kWDollarVdate, gen_vdate);
  register_generator(kWDollarDoWhile, [](int node) { gen_loop(node, m47::DO_WHILE, m47::WHILE); });
  register_generator(kWDollarDoUntil, [](int node) { gen_loop(node, m47::DO_UNTIL, m47::UNTIL); });
  register_generator(kEndLoop, [](int) { uGM47(m47::END_DO); });
  register_generator(kWDollarIreplace,
                     [](int node) { gen_program_file(node, m47::IREPLACE_NAMED, m47::IREPLACE); });
  register_generator(kWDollarIsave, [](int node) { gen_program_file(node, m47::ISAVE, m47::ISAVE_UNNAMED); });
  register_generator(kM47Sort, gen_sort);
  register_generator(kWDollarFormat, [](int node) {
    uGsarg(cell(node, 1), 1, false);
    uGM47(m47::FORMAT);
  });
  // Runs after the item nodes and passes the target as a written string, which completes what the
  // $FORMAT node began.
  register_generator(kFormatEnd, [](int node) {
    uGsarg(cell(node, 1), 1, true);
    uGM47(m47::FORMAT_END);
  });
}
