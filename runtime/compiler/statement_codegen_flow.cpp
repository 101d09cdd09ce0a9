/*
 * Turns the syntax tree nodes of loops, jumps, DIM, DATA, PRINT, INPUT and file transfers into
 * code. A generator gets the first cell of a node, where the kind stands, and reads its operands
 * from the cells that follow. It emits the operands first, usually the highest argument first and
 * the main expression last, then the opcode that uses them. PRINT, INPUT, READ FILE and WRITE are
 * split over a head node and item nodes, each with its own generator, so their code follows the
 * order of the nodes. register_flow_generators ties the node kinds to these functions.
 */
#include "compiler/statement_codegen_flow.h"

#include "base/syntax_error.h"
#include "compiler/code_buffer.h"
#include "compiler/expression_codegen.h"
#include "compiler/statement_codegen.h"
#include "compiler/syntax_tree.h"
#include "compiler/tokeniser.h"
#include "files/record_format.h"
#include "qrt/config_access.h"
#include "store/numeric_names.h"
#include "store/opcodes.h"

#include <cstdint>
#include <cstdlib>

namespace {

// Sizes the array in gen_on and bounds the target count, which goes out through a single uGEN.
constexpr int kMaxTargets = 255;

int kind(int node) { return uSYNget(node); }
int cell(int node, int k) { return uSYNget(node + k); }
// A negative cell means the operand was not written, so callers must test this before they
// generate code from an optional cell.
bool absent(int node) { return node < 0; }

void op_only(int op) { uGop(op); }

// The byte width of a numeric variable reference (its name's suffix).
int width_of(int node) {
  int k = kind(node);
  int tok = cell(node, 1);
  // Only a plain numeric name or an array element has a width; any other expression gives 0, and
  // each caller chooses its own fallback for that.
  if (k == kTokNumName || k == kNodeIndex1 || k == kNodeIndex2 || k == kNodeIndexMany) return uTOKvlen(tok);
  return 0;
}
int var_of(int node) { return uTOKnum(cell(node, 1)); }

// The step is worked out first and moved to argument 3, cell 3 goes to argument 2, and cell 2 is
// evaluated last so that its value is current when FOR runs. Without a STEP the constant 1 is
// loaded in its place.
void gen_for(int node) {
  int v = uTOKnum(cell(node, 1));
  if (uINIT) emit_var_op(op::INIT, op::INITX, v);
  if (kind(node) == kWFor) uGexp(cell(node, 4));
  else uGop(op::L0 + 1);
  uGop(op::NARG3);
  uGnarg(cell(node, 3), 2);
  uGexp(cell(node, 2));
  emit_var_op(op::FOR, op::FORX, v);
}

void gen_next(int node) { emit_var_op(op::NEXT, op::NEXTX, uTOKnum(cell(node, 1))); }
void gen_goto(int node) { uGopLno(op::GOTO, line_of_token(cell(node, 1))); }
void gen_gosub(int node) { uGopLno(op::GOSUB, line_of_token(cell(node, 1))); }

// ON K GOTO 100, 200 evaluates K, then emits ONGOTO, the count 2 and the two line numbers. That
// form is used only if uLnoTypeQRT returns 0 for the whole list; otherwise uGLineNos writes the
// list with the QRT opcode.
void gen_on(int node) {
  bool go_sub = kind(node) == kOnGosub;
  int list = cell(node, 2), count = cell(node, 3);
  // This must come before the loop below, which fills a fixed array of kMaxTargets entries.
  if (count < 1 || count > kMaxTargets) uSYNerr(kErrSyntax);
  int lines[kMaxTargets];
  for (int i = 0; i < count; ++i) lines[i] = line_of_token(uSYNget(list + i));
  uGexp(cell(node, 1));
  if (uLnoTypeQRT(lines, count) == 0) {
    uGop(go_sub ? op::ONGOSUB : op::ONGOTO);
    uGEN(count);
    for (int i = 0; i < count; ++i) uGlno(lines[i]);
  } else {
    uGLineNos(go_sub ? op::ONGOSUBQRT : op::ONGOTOQRT, count, lines, true);
  }
}

void gen_delay(int node) {
  uGexp(cell(node, 1));
  uGop(op::DELAY);
}

void gen_string_dim(int node) {
  int v = uTOKnum(cell(node, 1)), length = cell(node, 2), count = cell(node, 3);
  // Only a string array has a count; it is evaluated and handed over by uGselem before the length,
  // which has to be the last value when SDIM runs.
  if (!absent(count)) {
    uGexp(count);
    uGselem();
  }
  uGexp(length);
  emit_var_op(op::SDIM, op::SDIMX, v);
}

void gen_dim1(int node) {
  int v = uTOKnum(cell(node, 1));
  uGexp(cell(node, 2));
  if (uINIT) emit_var_op(op::INIT, op::INITX, v);
  emit_var_op(op::A1DIM, op::A1DIMX, v);
}

void gen_dim2(int node) {
  int v = uTOKnum(cell(node, 1));
  uGexp(cell(node, 3));
  // The second size is set aside here while the first is evaluated, and uGpopb brings it back; the
  // two calls must stay paired around that evaluation.
  uGatob();
  uGexp(cell(node, 2));
  uGpopb();
  if (uINIT) emit_var_op(op::INIT, op::INITX, v);
  emit_var_op(op::A2DIM, op::A2DIMX, v);
}

// Three to five sizes are loaded from the last to the first, so size 1 is the last one evaluated.
// The opcode is followed by 100 plus the count and the variable number, high byte first: three
// sizes for variable 300 give 103, 1, 44.
void gen_dim_many(int node) {
  int v = uTOKnum(cell(node, 1)), count = cell(node, 2);
  if (count < 3 || count > 5) uSYNerr(kErrSyntax);
  for (int k = count; k >= 1; --k) uGnarg(cell(node, 2 + k), k);
  uGop(op::ASUB);
  uGEN(100 + count);
  uGEN((v >> 8) & 0xFF);
  uGEN(v & 0xFF);
}

void gen_data(int node) {
  // The sign lives in the opcode alone, and the number after it is written as a magnitude: a
  // negative item of 5 becomes DATAM and 5.
  uGop(kind(node) == kDataNegative ? op::DATAM : op::DATA);
  emit_magnitude(uTOKnval(cell(node, 1)));
}

void gen_data_string(int node) { emit_literal_token(op::DATAS, cell(node, 1)); }

void gen_read(int node) {
  int target = cell(node, 1);
  uGinitvar(target);
  uGop(op::READ);
  uGstore(target);
}

void gen_read_string(int node) {
  uGsarg(cell(node, 1), 1, true);
  uGop(op::READS);
}

void gen_restore_line(int node) { uGopLno(op::RESTORE1, line_of_token(cell(node, 1))); }

void gen_print_file(int node) {
  uGexp(cell(node, 1));
  uGop(op::PRINT);
}

void gen_print_string(int node) {
  int s = cell(node, 1);
  // A true result means the string was a selector function and its code, PSFN included, is already
  // out, so nothing may follow.
  if (generate_selector_function(s, op::PSFN)) return;
  uGsarg(s, 1, false);
  uGop(op::PSTR);
}

void gen_print_number(int node) {
  int e = cell(node, 1);
  // uGrexp emits the expression and also tells whether its value is floating point, so it must be
  // called just once for the item.
  if (uGrexp(e)) {
    int decimals = 0;
    // Only a plain real variable brings its own number of decimals; array elements and computed
    // values are printed with 0 here.
    if (kind(e) == kTokNumName && real_variable(var_of(e))) decimals = uNSTndec(var_of(e));
    uGop(op::FLTPNT);
    uGEN(fp::PRINT);
    uGEN(decimals);
  } else {
    uGop(op::PEXP);
  }
}

void gen_tab(int node) {
  uGexp(cell(node, 1));
  uGop(op::PTAB);
}
void gen_at1(int node) {
  uGexp(cell(node, 1));
  uGop(op::PAT1);
}
void gen_at2(int node) {
  // The second coordinate goes to argument 2 before the first is evaluated, which leaves the first
  // as the current value for PAT2.
  uGnarg(cell(node, 2), 2);
  uGexp(cell(node, 1));
  uGop(op::PAT2);
}
void gen_format(int node) {
  uGsarg(cell(node, 1), 1, false);
  uGop(op::PUSE);
}

void gen_input_file(int node) {
  uGexp(cell(node, 1));
  uGop(op::INPUT);
}
void gen_tinput(int node) {
  uGexp(cell(node, 1));
  uGop(op::TINPUT);
  uGop(op::INTTY);
}
void gen_tinput_file(int node) {
  uGexp(cell(node, 1));
  uGop(op::TINPUT);
  uGexp(cell(node, 2));
  uGop(op::INPUT);
}
void gen_num_item(int node) {
  int v = cell(node, 1);
  uGop(kind(node) == kUsingNumItem ? op::IVARU : op::IVAR);
  uGstore(v);
  uGinitvar(v);
}
void gen_str_item(int node) {
  uGsarg(cell(node, 1), 1, true);
  uGop(op::ISTR);
}
void gen_using(int node) {
  uGsarg(cell(node, 1), 1, true);
  uGop(kind(node) == kUsingString ? op::ISUSE : op::ISUSE1);
}

void gen_read_file(int node) {
  uGexp(cell(node, 1));
  uGop(op::RFILE);
}
void gen_read_file_string(int node) {
  uGsarg(cell(node, 1), 1, true);
  uGop(op::RSTR);
}
void gen_read_file_number(int node) {
  int v = cell(node, 1);
  uGinitvar(v);
  switch (width_of(v)) {
    case 2: uGop(op::RVAR2); break;
    case 6: uGop(op::RVAR6); break;
    case 8: uGop(op::RVAR8); break;
    // Covers width 4 and also a target for which width_of gives 0.
    default: uGop(op::RVAR4); break;
  }
  uGstore(v);
}

void gen_write_head(int node) {
  int channel = cell(node, 1);
  // With no channel expression the literal 16 is loaded where the channel value would be, so WFILE
  // finds a value either way.
  if (absent(channel)) {
    uGop(op::LNI);
    uGEN(16);
  } else {
    uGexp(channel);
  }
  uGop(op::WFILE);
}
void gen_write_string(int node) {
  int s = cell(node, 1);
  if (generate_selector_function(s, op::WSFN)) return;
  uGsarg(s, 1, false);
  uGop(op::WSTR);
}
void gen_write_number(int node) {
  int e = cell(node, 1);
  int width = width_of(e);
  uGexp(e);
  // An expression without a width of its own takes it from BBPRECISION, read while compiling, so
  // the setting decides which opcode goes into the program. An unset variable counts as 0.
  if (width == 0) {
    const char* p = uGETenv("BBPRECISION");
    width = expression_field_width(p ? std::atoi(p) : 0);
  }
  switch (width) {
    case 2: uGop(op::WVAR2); break;
    case 6: uGop(op::WVAR6); break;
    case 8: uGop(op::WVAR8); break;
    default: uGop(op::WVAR4); break;
  }
}

// The record number is optional; when it is left out 0 is loaded into argument 2, so the opcode
// that follows has that argument set in both cases.
void record_into_arg2(int record) {
  if (absent(record)) {
    uGop(op::L0);
    uGop(op::NARG2);
  } else {
    uGnarg(record, 2);
  }
}

void gen_position(int node) {
  record_into_arg2(cell(node, 2));
  uGexp(cell(node, 1));
  uGop(op::POSF);
}

void gen_block_numeric(int node) {
  bool read = kind(node) == kBlockReadNum;
  int channel = cell(node, 1), array = cell(node, 3);
  int v = var_of(array);
  // The form without a channel has its own opcodes and takes neither channel nor record, so a
  // record cell is not looked at here.
  if (absent(channel)) {
    emit_var_op(read ? op::BREADA : op::BWRITEA, read ? op::BREADAX : op::BWRITEAX, v);
    return;
  }
  record_into_arg2(cell(node, 2));
  uGexp(channel);
  emit_var_op(read ? op::BREADAF : op::BWRITEAF, read ? op::BREADAXF : op::BWRITEAXF, v);
}

// The string is argument 1 when there is no channel and argument 2 when there is one, because the
// channel is then the current value.
void gen_block_string(int node) {
  bool read = kind(node) == kBlockReadStr;
  int channel = cell(node, 1), s = cell(node, 3);
  if (absent(channel)) {
    uGsarg(s, 1, read);
    uGop(read ? op::BREADS : op::BWRITS);
    return;
  }
  record_into_arg2(cell(node, 2));
  uGsarg(s, 2, true);
  uGexp(channel);
  uGop(read ? op::BREADSF : op::BWRITESF);
}

}  // namespace

// Some kinds share a generator, which reads the kind again from the node to choose its opcode.
// These tests name one kind and treat whatever else arrives as the other, so a further kind added
// to such a row would silently take the second branch.
void register_flow_generators() {
  struct Row {
    int kind;
    Generator g;
  };
  static const Row rows[] = {
      {kWFor, gen_for}, {kForNoStep, gen_for}, {kWNext, gen_next}, {kWGoto, gen_goto},
      {kWGosub, gen_gosub}, {kWReturn, [](int) { op_only(op::RETURN); }}, {kOnGoto, gen_on},
      {kOnGosub, gen_on}, {kOnErr, [](int) { op_only(op::ERR); }},
      {kOnIkey, [](int) { op_only(op::IKEY); }}, {kOnErrInt, [](int) { op_only(op::ERRINT); }},
      {kOnIkeyInt, [](int) { op_only(op::IKEYINT); }}, {kEndHandler, [](int) { op_only(op::ONRET); }},
      {kWEnd, [](int) { op_only(op::END); }}, {kWStop, [](int) { op_only(op::STOP); }},
      {kWBye, [](int) { op_only(op::BYE); }}, {kWDelay, gen_delay},
      {kWRandomize, [](int) { op_only(op::RANDOM); }}, {kStrDim, gen_string_dim},
      {kDim1, gen_dim1}, {kDim2, gen_dim2}, {kDimMany, gen_dim_many}, {kWData, gen_data},
      {kDataNegative, gen_data}, {kDataString, gen_data_string}, {kWRead, gen_read},
      {kReadString, gen_read_string}, {kWRestore, [](int) { op_only(op::RESTORE); }},
      {kRestoreLine, gen_restore_line}, {kWPrint, [](int) { op_only(op::OUTTTY); }},
      {kPrintFile, gen_print_file}, {kPrintString, gen_print_string},
      {kPrintNumber, gen_print_number}, {kComma, [](int) { op_only(op::PCOMMA); }},
      {kSemicolon, [](int) { op_only(op::PSEMICO); }}, {kTab, gen_tab}, {kAt1, gen_at1},
      {kAt2, gen_at2}, {kFormat, gen_format}, {kEndPrint, [](int) { op_only(op::PEND); }},
      {kWInput, [](int) { op_only(op::INTTY); }}, {kInputFile, gen_input_file},
      {kWTinput, gen_tinput}, {kTinputFile, gen_tinput_file},
      {kTinputEnd, [](int) { op_only(op::TIEND); }},
      {kDefaultPrompt, [](int) { op_only(op::PROMPT); }}, {kNumItem, gen_num_item},
      {kUsingNumItem, gen_num_item}, {kStrItem, gen_str_item}, {kUsingString, gen_using},
      {kUsingStrItem, gen_using}, {kReadFile, gen_read_file}, {kReadStr, gen_read_file_string},
      {kReadNum, gen_read_file_number}, {kWriteHead, gen_write_head}, {kWriteStr, gen_write_string},
      {kWriteNum, gen_write_number}, {kWPosition, gen_position}, {kBlockReadNum, gen_block_numeric},
      {kBlockWriteNum, gen_block_numeric}, {kBlockReadStr, gen_block_string},
      {kBlockWriteStr, gen_block_string},
  };
  for (const Row& r : rows) gen_table_set(r.kind, r.g);
}
