// The engine's prepared line links: for each line node, its own code offset,
// the node the program list goes on to at the node's line end and the code
// offset of that line, resolved once and kept while the stored program stays as it is (its change
// count, which every write to the code store and the line table raises) and
// the code store stays where it is (the links hold addresses in it). The
// stored code and the line table are only read.
#pragma once

#include <cstdint>

#include "store/store_state.h"

struct LineLink {
  int32_t node;  // the node entered at the line end
  int32_t at;    // its code offset; kNoPlainMove when the move is no plain one
  int32_t own;   // the node's own code offset; kNoPlainMove when it is not entered directly
  int32_t new_line;  // 1 when the node entered is a line's first (it counts as a line moved on)
  int32_t lead;      // how that node's code starts: kLeadNext's variable, kLeadStatement, kLeadGoto, kLeadReturn or kLeadOther
  int32_t jump;      // for kLeadGoto, the node its GOTO names
  uint8_t* entry;    // the address of that node's code behind its length byte (while at >= 0)
  uint8_t* own_entry;  // the same of the node itself (while own >= 0)
  struct PreparedLine* prepared;  // for kLeadPrepared, that node's prepared form
  uint8_t* jump_entry;  // for kLeadGoto, the code of jump's node behind its length byte (or nullptr)
};
// The code starts with LBEG and NEXT of a 1-byte variable (lead is its
// number), with LBEG and a GOTO to a node (the translator's 2-byte form),
// with LBEG and RETURN, with LBEG and a line of a prepared form, with LBEG
// and another instruction, or otherwise.
constexpr int32_t kLeadStatement = 1 << 20;
constexpr int32_t kLeadOther = -2;
constexpr int32_t kLeadGoto = -3;
constexpr int32_t kLeadReturn = -4;
// LBEG and a line with a prepared form (PreparedLine).
constexpr int32_t kLeadPrepared = -5;
constexpr int32_t kNoPlainMove = -1;

// A line whose whole code has one of a few common shapes, decoded once so
// that the engine runs it as one step: the variables and constants it reads,
// its code addresses. The engine takes it only while no precision mask, no
// watch and no trace is set, and goes back to the line's own code wherever a
// value leaves the plain path (an element outside the array, a MOD the plain
// remainder does not give, an ON GOTO outside its list), before anything is
// stored, so that the code's errors and their positions stay its own.
enum class PreparedKind : uint8_t {
  kUnresolved,
  kNone,
  kAssign,   // v = a sum of variables and constants, with at most one MOD by a constant set into B first
  kElement,  // T(i) or T(i, j) = the same element plus or less variables and constants
  kOnGoto,   // ON v GOTO nodes
  kIf,       // IF x cmp constant THEN, x a variable or an element; its THEN part may be one of the above
  kTerms,    // a variable or T(i + c) = a sum whose first terms may be a product by a constant or elements T(i + c)
};
// A sum as the code computes it, wrapping: the value loaded first, plus
// the cells added, less the cells taken, plus constant; then, where mod is
// above 0, the remainder of that by mod (the code's constant in B), plus
// the cell after and after_constant. A cell the code does not name is
// prepared_zero. Additions in any order give the same wrapped sum.
extern const VAR prepared_zero;
struct PreparedSum {
  // Whether any cell is added, taken or added after the remainder.
  bool adds, takes;
  const VAR* added[3];
  const VAR* taken[2];
  int64_t constant;
  int64_t mod;
  const VAR* after;
  int64_t after_constant;
};
// An assignment: kAssign stores the sum of first into target; kElement
// reads the element (array, sub1, sub2: sub2 nullptr for one subscript)
// and writes back its sum. The cells are the variables' cells while the
// numeric cells lie where they lay when the forms were made
// (LineLinks::cells).
struct PreparedPiece {
  PreparedKind kind = PreparedKind::kNone;
  bool sets_b = false;  // kAssign: the code starts with the constant b moved to B
  int32_t array = -1;
  int32_t top = 0;  // the highest variable number it reads or writes
  const VAR* first = nullptr;
  const VAR* sub1 = nullptr;
  const VAR* sub2 = nullptr;
  VAR* target = nullptr;
  int64_t b = 0;
  PreparedSum sum{};
  uint8_t* end = nullptr;  // behind the LEND that ends it
};
// A term of a kTerms line: the variable var, or (array at least 0) the
// element of array whose one subscript is var plus offset.
struct PreparedTerm {
  int32_t array = -1;
  const VAR* var = nullptr;
  int64_t offset = 0;
};
// What B holds behind a kTerms line: as before it, the constant b, the
// first term (times its factor), or the remainder.
enum class PreparedB : uint8_t { kKept, kConstant, kFirst, kRemainder };
// kTerms: first * factor, plus second where there are two terms (joined
// through B: pushed, where B holds the constant, else B takes the first),
// then sum as for kAssign; stored into target, or into the element store
// (array at least 0) with AVAL.
struct PreparedTerms {
  PreparedTerm first, second, store;
  int32_t count = 0;  // 0 on every line but a kTerms one
  bool pushed = false;
  PreparedB b_after = PreparedB::kKept;
  int64_t factor = 1;
};
constexpr int kPreparedTargets = 8;
struct PreparedLine {
  PreparedKind kind = PreparedKind::kUnresolved;
  int32_t node = 0;
  uint8_t* start = nullptr;  // the line's code behind its LBEG
  // kAssign, kElement, kTerms: the line; kIf: its THEN part (kNone: run as coded)
  PreparedPiece piece;
  PreparedTerms terms;  // kTerms
  // kOnGoto: the variable, the count and the target nodes (at most
  // kPreparedTargets);
  // kIf: the compared variable, or the element (array, sub1, sub2), the
  // comparison's outcomes (bit 0 where the value is below the constant,
  // bit 1 where equal, bit 2 where above) and its constant (b, moved to B
  // first).
  const VAR* var = nullptr;
  const VAR* sub1 = nullptr;
  const VAR* sub2 = nullptr;
  int32_t array = -1, top = 0;
  int32_t count = 0;
  uint8_t holds = 0;
  int64_t b = 0;
  int32_t targets[kPreparedTargets] = {};
  uint8_t* entries[kPreparedTargets] = {};  // the targets' code behind their length bytes, or nullptr
  uint8_t* then_at = nullptr;  // kIf: the code behind the IF
  uint8_t* else_at = nullptr;  // kIf: where a false condition goes on
  bool else_ends = false;      // kIf: else_at is the line's LEND
};

// The links as made: valid while the program change count is made_at and
// the code store lies at base (the links hold addresses in it).
// The prepared forms hold the cells of the numeric variables they use:
// they are made while the cells lie at cells, cell_count of them with a name.
struct LineLinks {
  // Beside table: each node's form, or a form of kind kUnresolved or kNone
  // that nodes share.
  PreparedLine** prepared = nullptr;
  LineLink* table = nullptr;
  uint32_t count = 0;
  uint32_t made_at = 0;
  const uint8_t* base = nullptr;
  const VAR* cells = nullptr;
  uint32_t cell_count = 0;
};
extern LineLinks line_links;
constexpr int32_t kUnresolvedLink = -2;

// Makes the table anew for the program as it is, or resolves one link.
void renew_line_links();
void resolve_line_link(int node);

// The link of node, or nullptr when the line end there is no plain move into
// the next node's code (no such node, no code, or a node out of range): the
// line end then goes its full way. Inline: every line end asks.
inline const LineLink* line_link(int node) {
  if (line_links.made_at != program_change_count() || line_links.base != uCSEG) [[unlikely]]
    renew_line_links();
  if (static_cast<uint32_t>(node) >= line_links.count) return nullptr;
  LineLink* link = line_links.table + node;
  if (link->at == kUnresolvedLink) [[unlikely]]
    resolve_line_link(node);
  return link->at >= 0 ? link : nullptr;
}
// The link of node while the links are current: as line_link without the
// change count's test.
inline const LineLink* current_line_link(int node) {
  if (static_cast<uint32_t>(node) >= line_links.count) return nullptr;
  LineLink* link = line_links.table + node;
  if (link->at == kUnresolvedLink) [[unlikely]]
    resolve_line_link(node);
  return link->at >= 0 ? link : nullptr;
}
// The code of node behind its length byte when a jump may enter it straight
// (a stored line with code inside the code store), else nullptr. The links
// must be current (line_links_current).
inline uint8_t* line_start(int node) {
  if (static_cast<uint32_t>(node) >= line_links.count) return nullptr;
  LineLink* link = line_links.table + node;
  if (link->own == kUnresolvedLink) [[unlikely]]
    resolve_line_link(node);
  return link->own_entry;
}
// The prepared form of node (below the links' count, the links current);
// nullptr for a line that has none.
void prepare_node(int node);
inline PreparedLine* prepared_line(int node) {
  PreparedLine* line = line_links.prepared[node];
  if (line->kind == PreparedKind::kUnresolved) [[unlikely]] {
    prepare_node(node);
    line = line_links.prepared[node];
  }
  return line->kind == PreparedKind::kNone ? nullptr : line;
}
// Whether the prepared forms were made for the numeric cells as they are:
// cells at vars, count of them below the names' count and the cells' count.
inline bool prepared_lines_current(const VAR* vars, uint32_t count) {
  return line_links.cells == vars && line_links.cell_count == count;
}
// Makes every prepared form again as it is next used, for the cells as
// they are now; a form keeps its place (the links and the engine hold it).
void forget_prepared_lines();
// Whether the links are those of the program as it is.
inline bool line_links_current() { return line_links.made_at == program_change_count() && line_links.base == uCSEG; }
// Forgets every link (a new job).
void line_links_reset();
