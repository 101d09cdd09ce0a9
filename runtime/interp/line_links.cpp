// The engine's prepared line links, made as the line ends reach them.
#include "interp/line_links.h"

#include <algorithm>
#include <climits>
#include <deque>
#include <iterator>
#include <vector>

#include "qrt/byte_order.h"
#include "store/line_table.h"
#include "store/opcodes.h"
#include "store/workspace.h"

LineLinks line_links;
const VAR prepared_zero{0, 0};

namespace {
std::vector<LineLink> storage;
// Each node's form: one of forms, or the shared unresolved_line or no_line.
// Only lines of a prepared shape take room; a form stays where it was made
// until the links are made anew.
std::vector<PreparedLine*> prepared;
std::deque<PreparedLine> forms;
PreparedLine unresolved_line;
PreparedLine no_line = [] {
  PreparedLine line;
  line.kind = PreparedKind::kNone;
  return line;
}();
}  // namespace

void renew_line_links() {
  storage.assign(uLINET ? static_cast<std::size_t>(nlines) + 1 : 0, LineLink{0, kUnresolvedLink, kUnresolvedLink, 0, kLeadOther, 0, nullptr, nullptr, nullptr, nullptr});
  forms.clear();
  prepared.assign(storage.size(), &unresolved_line);
  line_links = LineLinks{prepared.data(), storage.data(), static_cast<uint32_t>(storage.size()), program_change_count(), uCSEG};
  forget_prepared_lines();
}

namespace {
// The code of a node 1 .. nlines when it lies inside the code store.
int32_t entry_of(int node) {
  if (static_cast<uint32_t>(node - 1) >= static_cast<uint32_t>(nlines)) return kNoPlainMove;
  const int at = line_node::code(node);
  return static_cast<uint32_t>(at) < static_cast<uint32_t>(MAX_CODE) ? at : kNoPlainMove;
}
// The code of a node behind its length byte, as a jump enters it, or nullptr.
uint8_t* code_entry(int node) {
  const int32_t at = entry_of(node);
  return at >= 0 ? uCSEG + at + 1 : nullptr;
}
}  // namespace

namespace {
// The readers of the shapes below take the code at p, never reading at or
// past limit; each gives the length it read, 0 when the code is not of its
// form.

// An instruction with a 1-byte (one) or a 2-byte (wide) operand: a
// variable's number or a constant.
int operand_of(const uint8_t* p, const uint8_t* limit, int one, int wide, int32_t* v) {
  if (limit - p < 3) return 0;
  if (p[0] == one) {
    *v = p[1];
    return 2;
  }
  if (p[0] == wide) {
    *v = (p[1] << 8) | p[2];
    return 3;
  }
  return 0;
}

// A numeric variable's load: LD0 to LD99, LOAD (the byte + 100), LOADX.
int variable_load(const uint8_t* p, const uint8_t* limit, int32_t* v) {
  if (limit - p < 3) return 0;
  if (p[0] < op::L0) {
    *v = p[0];
    return 1;
  }
  const int n = operand_of(p, limit, op::LOAD, op::LOADX, v);
  if (n == 2) *v += 100;
  return n;
}

// A constant's load: L0 to L10, LNI, LNI2.
int constant_load(const uint8_t* p, const uint8_t* limit, int64_t* k) {
  if (limit - p < 3) return 0;
  if (p[0] >= op::L0 && p[0] <= op::L0 + 10) {
    *k = p[0] - op::L0;
    return 1;
  }
  int32_t n = 0;
  const int length = operand_of(p, limit, op::LNI, op::LNI2, &n);
  if (length > 0) *k = n;
  return length;
}

// The additions and subtractions of variables and constants at p, and at
// most one MOD by B where B holds the constant mod_by (mod_by 0: B holds
// none; the plain remainder needs a positive 32-bit divisor), into sum with
// the variables' numbers (the cells are taken once the whole line is read).
struct SumCode {
  int32_t added[3] = {-1, -1, -1};
  int32_t taken[2] = {-1, -1};
  int32_t after = -1;
  int added_count = 0, taken_count = 0;
};
int sum_code(const uint8_t* p, const uint8_t* limit, int64_t mod_by, PreparedSum* sum, SumCode* code, int32_t* top) {
  int length = 0;
  for (;;) {
    const uint8_t* q = p + length;
    if (limit - q < 3) return length;
    int32_t v = -1;
    const bool past_mod = sum->mod != 0;
    if (int n = operand_of(q, limit, op::ADDV, op::ADDVX, &v)) {
      if (past_mod ? code->after >= 0 : code->added_count == 3) return length;
      (past_mod ? code->after : code->added[code->added_count++]) = v;
      *top = std::max(*top, v);
      length += n;
    } else if (int m = operand_of(q, limit, op::SUBV, op::SUBVX, &v)) {
      if (past_mod || code->taken_count == 2) return length;
      code->taken[code->taken_count++] = v;
      *top = std::max(*top, v);
      length += m;
    } else if (q[0] == op::ADDI || q[0] == op::SUBI) {
      const int64_t k = q[0] == op::ADDI ? q[1] : -int64_t{q[1]};
      (past_mod ? sum->after_constant : sum->constant) += k;
      length += 2;
    } else if (q[0] == op::MOD && !past_mod && mod_by >= 1 && mod_by <= INT32_MAX) {
      sum->mod = mod_by;
      length += 1;
    } else {
      return length;
    }
  }
}

// The cell of variable v, which the caller has found below the cells' count.
VAR* cell_of(int32_t v) { return v >= 0 ? uVAR + v : nullptr; }
const VAR* summand(int32_t v) { return v >= 0 ? uVAR + v : &prepared_zero; }

// The sum's cells, once its variables are known to have cells.
void take_sum(PreparedSum* sum, const SumCode& code) {
  for (int i = 0; i < 3; ++i) sum->added[i] = summand(code.added[i]);
  for (int i = 0; i < 2; ++i) sum->taken[i] = summand(code.taken[i]);
  sum->after = summand(code.after);
  sum->adds = code.added_count > 0;
  sum->takes = code.taken_count > 0;
}

// Whether every variable up to top has a named cell (as the forms were made).
bool has_cells(int32_t top) { return uVAR != nullptr && top >= 0 && static_cast<uint32_t>(top) < line_links.cell_count; }

// An element's access: LDj ATOB LDi A2 T (two subscripts) or LDi A1 T,
// with the opcodes of the access given (A2 or A2B, and their wide forms).
int element_code(const uint8_t* p, const uint8_t* limit, bool store, int32_t* array, int32_t* sub1, int32_t* sub2) {
  int n = variable_load(p, limit, sub2);
  if (n == 0) return 0;
  int length = n;
  if (p[length] == op::ATOB) {
    ++length;
    n = variable_load(p + length, limit, sub1);
    if (n == 0) return 0;
    length += n;
    n = operand_of(p + length, limit, store ? op::A2B : op::A2, store ? op::A2BX : op::A2X, array);
  } else {
    *sub1 = *sub2;
    *sub2 = -1;
    n = operand_of(p + length, limit, store ? op::A1B : op::A1, store ? op::A1BX : op::A1X, array);
  }
  return n == 0 ? 0 : length + n;
}

// A whole assignment at p that the LEND ends: v = a sum, or T(..) = T(..) plus
// or less variables and constants.
// The piece made empty, and the constant an assignment may start with
// moved to B: the code behind it.
uint8_t* start_piece(uint8_t* p, const uint8_t* limit, PreparedPiece* piece) {
  *piece = PreparedPiece{};
  int64_t k = 0;
  const int n = constant_load(p, limit, &k);
  if (n == 0 || p[n] != op::ATOB) return p;
  piece->sets_b = true;
  piece->b = k;
  return p + n + 1;
}

bool prepare_piece(uint8_t* p, const uint8_t* limit, PreparedPiece* piece) {
  SumCode code;
  p = start_piece(p, limit, piece);
  int32_t first = -1;
  int n = variable_load(p, limit, &first);
  if (n > 0 && !piece->sets_b) {
    // T(i, j) = T(i, j) op ...: the load, the sum, ASAVE, the store.
    int32_t array = -1, sub1 = -1, sub2 = -1;
    if (const int read = element_code(p, limit, false, &array, &sub1, &sub2)) {
      uint8_t* q = p + read;
      q += sum_code(q, limit, 0, &piece->sum, &code, &piece->top);
      int32_t array2 = -1, s1 = -1, s2 = -1;
      if (limit - q < 2 || q[0] != op::ASAVE) return false;
      ++q;
      const int stored = element_code(q, limit, true, &array2, &s1, &s2);
      if (stored == 0 || array2 != array || s1 != sub1 || s2 != sub2 || q[stored] != op::LEND) return false;
      piece->top = std::max({piece->top, sub1, sub2});
      if (!has_cells(piece->top)) return false;
      piece->kind = PreparedKind::kElement;
      piece->array = array;
      piece->sub1 = cell_of(sub1);
      piece->sub2 = cell_of(sub2);
      take_sum(&piece->sum, code);
      piece->end = q + stored + 1;
      return true;
    }
  }
  if (n == 0) return false;
  p += n;
  p += sum_code(p, limit, piece->sets_b ? piece->b : 0, &piece->sum, &code, &piece->top);
  int32_t target = -1;
  n = operand_of(p, limit, op::STORE, op::STOREX, &target);
  if (n == 0 || p[n] != op::LEND) return false;
  piece->top = std::max({piece->top, first, target});
  if (!has_cells(piece->top)) return false;
  piece->kind = PreparedKind::kAssign;
  piece->first = cell_of(first);
  piece->target = cell_of(target);
  take_sum(&piece->sum, code);
  piece->end = p + n + 1;
  return true;
}

// A term at p: a variable's load, or an element's with one subscript, the
// variable plus or less a constant: LDv, ADDI or SUBI c, A1 or its wide
// form (A1B for a store).
int term_code(const uint8_t* p, const uint8_t* limit, bool store, int32_t* v, int32_t* array, int64_t* offset) {
  int n = variable_load(p, limit, v);
  if (n == 0) return 0;
  *array = -1;
  *offset = 0;
  int length = n;
  if (limit - (p + length) >= 3 && (p[length] == op::ADDI || p[length] == op::SUBI)) {
    *offset = p[length] == op::ADDI ? p[length + 1] : -int64_t{p[length + 1]};
    length += 2;
  }
  const int access = operand_of(p + length, limit, store ? op::A1B : op::A1, store ? op::A1BX : op::A1X, array);
  if (access > 0) return length + access;
  // A variable alone: its offset, if any, is the sum's.
  *offset = 0;
  return store ? 0 : n;
}

// A line v = (or T(i + c) =) a sum whose first term is multiplied by a
// constant, or whose terms are elements of one subscript, with at most one
// MOD by a constant in B, whose remainder may be moved to B and added to a
// variable. Shapes prepare_piece takes are its own.
bool prepare_terms(uint8_t* p, const uint8_t* limit, PreparedPiece* piece, PreparedTerms* terms) {
  *terms = PreparedTerms{};
  SumCode code;
  p = start_piece(p, limit, piece);
  if (piece->sets_b) terms->b_after = PreparedB::kConstant;
  int32_t first = -1, second = -1, store = -1;
  int n = term_code(p, limit, false, &first, &terms->first.array, &terms->first.offset);
  if (n == 0) return false;
  p += n;
  terms->count = 1;
  bool shaped = terms->first.array >= 0;
  if (limit - p >= 3 && p[0] == op::MULI) {
    terms->factor = p[1];
    shaped = true;
    p += 2;
  }
  // A second term, through B.
  const int join = piece->sets_b ? op::PUSHB : op::ATOB;
  if (limit - p >= 3 && p[0] == join) {
    n = term_code(p + 1, limit, false, &second, &terms->second.array, &terms->second.offset);
    if (n == 0 || p[1 + n] != op::ADD) return false;
    p += 1 + n + 1;
    terms->count = 2;
    shaped = true;
    if (piece->sets_b) {
      terms->pushed = true;
      p += sum_code(p, limit, 0, &piece->sum, &code, &piece->top);
      if (limit - p < 3 || p[0] != op::POPB) return false;
      ++p;
    } else {
      terms->b_after = PreparedB::kFirst;
    }
  }
  p += sum_code(p, limit, piece->sets_b ? piece->b : 0, &piece->sum, &code, &piece->top);
  // The remainder moved to B and a variable added; only the plain remainder
  // (no constant added behind the MOD), which is what the step leaves in B.
  int32_t after = -1;
  if (piece->sum.mod != 0 && piece->sum.after_constant == 0 && code.after < 0 && limit - p >= 3 &&
      p[0] == op::ATOB && (n = variable_load(p + 1, limit, &after)) > 0 && p[1 + n] == op::ADD) {
    code.after = after;
    terms->b_after = PreparedB::kRemainder;
    shaped = true;
    p += 1 + n + 1;
    p += sum_code(p, limit, piece->b, &piece->sum, &code, &piece->top);
  }
  if (!shaped || limit - p < 3) return false;
  int32_t target = -1;
  if (p[0] == op::ASAVE) {
    n = term_code(p + 1, limit, true, &store, &terms->store.array, &terms->store.offset);
    if (n == 0) return false;
    n += 1;
  } else {
    n = operand_of(p, limit, op::STORE, op::STOREX, &target);
  }
  if (n == 0 || p[n] != op::LEND) return false;
  piece->top = std::max({piece->top, first, second, store, target, after});
  if (!has_cells(piece->top)) return false;
  piece->kind = PreparedKind::kTerms;
  terms->first.var = cell_of(first);
  terms->second.var = second >= 0 ? cell_of(second) : &prepared_zero;
  terms->store.var = cell_of(store);
  piece->target = cell_of(target);
  take_sum(&piece->sum, code);
  piece->end = p + n + 1;
  return true;
}

// The prepared form of the code at p, the whole of a line behind its LBEG.
void prepare_line(uint8_t* p, PreparedLine* line) {
  *line = PreparedLine{};
  line->kind = PreparedKind::kNone;
  line->start = p;
  const uint8_t* const limit = uCSEG + MAX_CODE;
  if (prepare_piece(p, limit, &line->piece) || prepare_terms(p, limit, &line->piece, &line->terms)) {
    line->kind = line->piece.kind;
    return;
  }
  line->piece = PreparedPiece{};
  line->terms = PreparedTerms{};
  int32_t v = -1;
  int n = variable_load(p, limit, &v);
  // ON v GOTO nodes.
  if (n > 0 && limit - p > n + 3 && p[n] == op::ESCAPE && p[n + 1] == op::esc(op::ONGOTOQRT) && p[n + 2] > 0 &&
      p[n + 2] <= kPreparedTargets && limit - p > n + 3 + 4 * p[n + 2]) {
    if (!has_cells(v)) return;
    line->kind = PreparedKind::kOnGoto;
    line->var = cell_of(v);
    line->top = v;
    line->count = p[n + 2];
    for (int i = 0; i < line->count; ++i) {
      line->targets[i] = static_cast<int32_t>(be_get(p + n + 3 + 4 * i, 4));
      line->entries[i] = code_entry(line->targets[i]);
    }
    return;
  }
  // IF x cmp constant THEN: the constant into B, then x (a variable, or
  // an element whose second subscript is kept on the B stack meanwhile).
  int64_t k = 0;
  n = constant_load(p, limit, &k);
  if (n == 0 || p[n] != op::ATOB) return;
  uint8_t* q = p + n + 1;
  int32_t sub2 = -1, sub1 = -1, array = -1, var = -1;
  n = variable_load(q, limit, &sub2);
  if (n == 0) return;
  q += n;
  if (q[0] == op::PUSHB) {
    n = variable_load(q + 1, limit, &sub1);
    if (n == 0) return;
    const int access = operand_of(q + 1 + n, limit, op::A2, op::A2X, &array);
    if (access == 0 || q[1 + n + access] != op::POPB) return;
    q += 1 + n + access + 1;
  } else if (const int access = operand_of(q, limit, op::A1, op::A1X, &array)) {
    sub1 = sub2;
    sub2 = -1;
    q += access;
  } else {
    var = sub2;
    sub2 = -1;
  }
  // Each comparison's outcomes below, at and above the constant.
  struct Compare {
    int opcode;
    uint8_t holds;
  };
  static constexpr Compare kCompares[] = {{op::EQ, 0b010}, {op::NE, 0b101}, {op::LS, 0b001},
                                          {op::GR, 0b100}, {op::LE, 0b011}, {op::GE, 0b110}};
  if (limit - q < 3 || q[1] != op::IF) return;
  const Compare* compare =
      std::find_if(std::begin(kCompares), std::end(kCompares), [q](const Compare& c) { return c.opcode == q[0]; });
  if (compare == std::end(kCompares)) return;
  line->top = std::max({var, sub1, sub2});
  if (!has_cells(line->top)) return;
  line->holds = compare->holds;
  line->b = k;
  line->array = array;
  line->var = cell_of(var);
  line->sub1 = cell_of(sub1);
  line->sub2 = cell_of(sub2);
  line->then_at = q + 3;
  line->else_at = q + 3 + q[2];
  if (line->else_at >= limit) return;
  line->else_ends = line->else_at[0] == op::LEND;
  prepare_piece(line->then_at, limit, &line->piece);
  line->kind = PreparedKind::kIf;
}
}  // namespace

// As the line end moves: the list's next node, and its code when that lies
// inside the code store; and the node's own code, as a jump enters it.
void resolve_line_link(int node) {
  LineLink& link = storage[static_cast<std::size_t>(node)];
  link.own = entry_of(node);
  link.own_entry = link.own >= 0 ? uCSEG + link.own + 1 : nullptr;
  link.node = line_node::next(node);
  link.at = entry_of(link.node);
  link.new_line = link.at >= 0 && !(line_node::flags(link.node) & ltflag::kMulti) ? 1 : 0;
  link.lead = kLeadOther;
  link.entry = link.at >= 0 ? uCSEG + link.at + 1 : nullptr;
  if (link.at < 0 || link.at + 3 >= MAX_CODE || uCSEG[link.at + 1] != op::LBEG) return;
  const uint8_t* code = uCSEG + link.at + 1;
  link.lead = code[1] == op::NEXT ? code[2] : code[1] == op::RETURN ? kLeadReturn : kLeadStatement;
  if (link.lead == kLeadStatement && static_cast<uint32_t>(link.node) < storage.size()) {
    link.prepared = prepared_line(link.node);
    if (link.prepared) link.lead = kLeadPrepared;
  }
  if (code[1] == op::ESCAPE && code[2] == op::esc(op::GOTOQRT2) && link.at + 5 < MAX_CODE) {
    link.lead = kLeadGoto;
    link.jump = (code[3] << 8) | code[4];
    link.jump_entry = code_entry(link.jump);
  }
}

void prepare_node(int node) {
  PreparedLine*& entry = prepared[static_cast<std::size_t>(node)];
  PreparedLine made;
  const int32_t at = entry_of(node);
  if (at >= 0 && at + 2 < MAX_CODE && uCSEG[at + 1] == op::LBEG) prepare_line(uCSEG + at + 2, &made);
  else made.kind = PreparedKind::kNone;
  made.node = node;
  // A form made before is made again where it is.
  if (entry != &unresolved_line && entry != &no_line) {
    *entry = made;
    return;
  }
  if (made.kind == PreparedKind::kNone) {
    entry = &no_line;
    return;
  }
  forms.push_back(made);
  entry = &forms.back();
}

void forget_prepared_lines() {
  for (PreparedLine*& line : prepared) {
    if (line == &no_line) line = &unresolved_line;
    else if (line != &unresolved_line) {
      line->kind = PreparedKind::kUnresolved;
      line->terms.count = 0;
    }
  }
  line_links.cells = uVAR;
  line_links.cell_count = std::min(static_cast<uint32_t>(std::max(MAX_NVAR, 0)), static_cast<uint32_t>(std::max(MAX_VAR, 0)));
}

void line_links_reset() {
  storage.clear();
  prepared.clear();
  forms.clear();
  line_links = LineLinks{};
}
