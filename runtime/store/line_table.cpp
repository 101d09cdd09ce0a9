// Line table nodes in the LINES table. Every access goes through `uLINET`,
// which is re-read after each growth of the table.
#include "store/line_table.h"

#include <sys/mman.h>

#include "base/config.h"
#include "store/store_hooks.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/errors.h"
#include "base/run_mode.h"
#include "qrt/byte_order.h"
#include "qrt/config_access.h"
#include "store/code_store.h"
#include "store/labels.h"
#include "store/workspace.h"

namespace {

char label_str[66];

// Entering lines in rising order must not walk the whole list each time:
// `number_bound` is at least every node's line number, and `tail_hint` is
// the last node of the list while no link has changed since it was learnt.
// `insert_hint` is the node of the numbered line added last, while no link,
// number or label flag has changed since: every node in front of it has a
// lower number than `insert_hint_number`, its own. A line added where the
// list's order puts it keeps that true of every such node, so that
// `earlier_hint`, the one added before it, holds as long as `insert_hint`
// does (a line entered behind a jump to a later line that is not there yet
// starts its walk from there).
int number_bound = 0;
int tail_hint = -1;
// Whether a node may be free (no code, number 0, neither the label nor the
// high flag; line 65536 is number 0 with the high flag): while none can
// be, a full table grows without searching its list for one. Set by every
// write that can leave a node so and by tables laid down whole; cleared
// only for an empty table.
bool may_hold_free_node = true;
int insert_hint = -1;
int insert_hint_number = 0;
int earlier_hint = -1;
int earlier_hint_number = 0;

// The hints after a numbered line n was added at node, before being the
// insert hint before the add (-1 for none).
void learn_insert_hint(int node, int n, int before, int before_number) {
  earlier_hint = before;
  earlier_hint_number = before_number;
  insert_hint = node;
  insert_hint_number = n;
}
// The node a walk for line n may start behind: the hint of the highest
// number below n, else the list head.
int walk_start(int n) {
  if (insert_hint < 0 || insert_hint > nlines) return 0;
  if (n > insert_hint_number) return insert_hint;
  if (earlier_hint >= 0 && earlier_hint <= nlines && n > earlier_hint_number) return earlier_hint;
  return 0;
}

// The table grows by a quarter of itself and at least this many nodes.
constexpr int kLeastGrowth = 32;

// Where uLTfind finds each line number from 1 to kNoLineHigh - 1: the lowest
// node that holds it, or none. It is kept from an empty table on by the two
// ways a line is added (AddALine, place_numbered_line); any other write of a
// number or of the label or high flag, and any table laid down or resized
// from outside (seen as a node count it did not make), leaves it unkept
// until the table is emptied again, and uLTfind then searches the nodes. An
// entry counts only while it holds the current generation, so that emptying
// the table touches none of them; the entries are mapped, zero, when the
// first line is added (a job that enters no line maps none, and a page of
// them is touched only when a number in it is).
namespace found_lines {
constexpr int kNumbers = kNoLineHigh;
constexpr int kNodeBits = 17;  // a node index and one, beside the generation
uint32_t* entries = nullptr;  // kNumbers of them, for the job's life
uint32_t generation = 1;
int kept_nodes = -1;  // the node count it was kept for; -1 unkept

bool holds() { return kept_nodes == nlines && QRTnode == 1; }
void forget() { kept_nodes = -1; }
void empty() {
  // After 2^15 generations the entries are cleared once, so that none can look current.
  if (++generation == 1u << (32 - kNodeBits)) {
    if (entries) std::fill_n(entries, kNumbers, 0u);
    generation = 1;
  }
  kept_nodes = nlines;
}
// The lowest node holding n (1 to kNumbers - 1), -1 for none.
int lowest(int n) {
  if (entries == nullptr) return -1;  // no line added yet
  const uint32_t e = entries[n];
  return e >> kNodeBits == generation ? static_cast<int>(e & ((1u << kNodeBits) - 1)) - 1 : -1;
}
// The entries, taken at the first line; false (and the table unkept) when
// there is no memory for them.
[[gnu::noinline, gnu::cold]] bool taken() {
  void* m = mmap(nullptr, kNumbers * sizeof *entries, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m != MAP_FAILED) entries = static_cast<uint32_t*>(m);
  else forget();
  return entries != nullptr;
}
void put(int n, int node) {
  if (entries != nullptr || taken()) entries[n] = generation << kNodeBits | static_cast<uint32_t>(node + 1);
}
// node (up to nlines) holds n now.
void add(int n, int node) {
  kept_nodes = nlines;
  if (n >= 1 && n < kNumbers) {
    const int before = lowest(n);
    if (before < 0 || node < before) put(n, node);
  }
}
}  // namespace found_lines

void console_message(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

// Field access: node i's 16 bytes at uLINET + 16 i, each big-endian field
// read and written with one load or store.
unsigned char* at(int i) { return uLINET + static_cast<size_t>(i) * kNodeBytes; }
// The big-endian fields, each stored with one store.
void store16(unsigned char* p, uint32_t v) {
  uint16_t b = static_cast<uint16_t>(v);
  if constexpr (std::endian::native == std::endian::little) b = __builtin_bswap16(b);
  std::memcpy(p, &b, sizeof b);
}
void store32(unsigned char* p, uint32_t v) {
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
  std::memcpy(p, &v, sizeof v);
}
// Every write to a node goes through put16, put32, clear_node or
// place_numbered_line, each counting a program change.
void put16(unsigned char* p, uint32_t v) {
  note_program_change();
  store16(p, v);
}
void put32(unsigned char* p, uint32_t v) {
  note_program_change();
  store32(p, v);
}
int number(int i) { return static_cast<int>(line_node::u16_at(at(i))); }
void set_number(int i, int n) {
  found_lines::forget();
  if ((n & 0xFFFF) == 0 && (line_node::flags(i) & (ltflag::kLabel | ltflag::kHigh)) == 0) may_hold_free_node = true;
  put16(at(i), static_cast<uint32_t>(n) & 0xFFFF);
  insert_hint = -1;
}
int flags(int i) { return line_node::flags(i); }
void set_flags(int i, int f) {
  if ((flags(i) ^ f) & (ltflag::kLabel | ltflag::kHigh)) {  // the line number changes
    insert_hint = -1;
    found_lines::forget();
  }
  if (flags(i) & ~f & (ltflag::kLabel | ltflag::kHigh)) may_hold_free_node = true;
  put16(at(i) + 2, static_cast<uint32_t>(f) & 0xFFFF);
}
int code(int i) { return line_node::code(i); }
void set_code(int i, int c) {
  if (const int old = code(i); old != -1 && old != c) {
    code_record_released();
    if (c == -1) may_hold_free_node = true;
  }
  put32(at(i) + 4, static_cast<uint32_t>(c));
}
int next(int i) { return line_node::next(i); }
void set_next(int i, int n) {
  put32(at(i) + 8, static_cast<uint32_t>(n));
  tail_hint = -1;
  insert_hint = -1;
}
int phys(int i) { return static_cast<int>(line_node::u16_at(at(i) + 12)); }
void set_phys(int i, int p) { put16(at(i) + 12, static_cast<uint32_t>(p) & 0xFFFF); }

void add_flag(int i, int f) { set_flags(i, flags(i) | f); }
void drop_flag(int i, int f) { set_flags(i, flags(i) & ~f); }
bool has_flag(int i, int f) { return (flags(i) & f) != 0; }
bool has_code(int i) { return code(i) != -1; }
bool valid(int i) { return i >= 0 && i <= nlines && uLINET != nullptr; }

int grow_lines(int nodes) { return uTabExtendLines(nodes); }

// A node taken into use: what its bytes held is no record of a line. A new
// node that is numbered at once (AddALine) leaves may_hold_free_node to its
// number.
void clear_new_node(int i) {
  note_program_change();
  std::memset(at(i), 0, kNodeBytes);
  put32(at(i) + 4, static_cast<uint32_t>(-1));
}
void clear_node(int i) {
  may_hold_free_node = true;
  found_lines::forget();
  note_program_change();
  std::memset(at(i), 0, kNodeBytes);
  put32(at(i) + 4, static_cast<uint32_t>(-1));
}

// Walks the list in order: first node behind `from` (raw links).
template <typename F>
void walk(F&& visit, int from = 0) {
  int guard = 0;
  for (int i = next(from); i != 0 && guard <= nlines; i = next(i), ++guard) {
    if (!visit(i)) return;
  }
}

// First node in list order whose line number is n or more; *pred receives
// the node in front of it (the last node when none is found). The walk may
// start behind a node `from` when no node up to it has so high a number.
int GreaterThanEq(int n, int* pred, bool any, int from = 0) {
  int before = from;
  int found = -1;
  walk([&](int i) {
    if ((any || has_code(i)) && uLTlno(i) >= n) {
      found = i;
      return false;
    }
    before = i;
    return true;
  }, from);
  *pred = before;
  return found;
}

// The node a label or continuation statement is added at, and its predecessor.
void AddingLabel(int n, int* node, int* pred) {
  if (n < 0 && QRT_GetLabel(-n) != nullptr) {
    const int found = uLTfind_any_label(-n);
    if (found >= 0) {
      *node = found;
      *pred = uLTprevIncZero(found);
      return;
    }
  }
  *node = last_add;
  *pred = last_add < 0 ? 0 : last_add;
}

void link_behind(int pred, int node) {
  set_next(node, next(pred));
  set_next(pred, node);
}

void unlink(int node) {
  const int p = uLTprevIncZero(node);
  if (p >= 0) set_next(p, next(node));
}

int AddALine(int n, int pred) {
  if (pred < 0) pred = 0;
  const int node = uLTnew();
  if (node < 0) return -1;
  const bool found_lines_held = found_lines::holds();
  const bool reused_pred = node == pred;
  if (node <= nlines && !reused_pred) {
    // A reused free node still stands somewhere in the list.
    for (int i = 0, guard = 0; guard <= nlines; i = next(i), ++guard) {
      if (next(i) == node) {
        set_next(i, next(node));
        break;
      }
      if (next(i) == 0) break;
    }
  }
  if (node > nlines) {
    nlines = node;
    clear_new_node(node);  // no flags, no code
  } else {
    set_flags(node, 0);
    set_code(node, -1);
  }
  uLTputlno(node, n);
  if (!reused_pred) link_behind(pred, node);
  if (found_lines_held) found_lines::add(uLTlno(node), node);
  return node;
}

int LTaddAppend(int n, int offset) {
  if (n > 0) {
    int prev = -1;
    const int found = uLTfind_any_lineno(n, &prev);
    if (found >= 0 && (offset == -1 || !has_code(found))) {
      const int last = uLThighest_node();
      if (last >= 0 && last != found) uLTmoveNode(last, found);
      return found;
    }
    return AddALine(n, last_add);
  }
  int node = -1, pred = 0;
  AddingLabel(n, &node, &pred);
  if (node >= 0 && n != 0 && uLTlno(node) == n) return node;
  return AddALine(n, pred);
}

// Takes the code of a line and of the continuation statements behind it.
void erase_line(int node) {
  for (int c = next(node); c != 0 && has_flag(c, ltflag::kMulti); c = next(c)) uLTremove(c);
  uLTremove(node);
}

}  // namespace

int add_unnumbered_line(int after) { return AddALine(0, after); }

namespace {
void line_message(const char* text) {
  if (store_hooks().line_message)
    store_hooks().line_message(text);
  else
    console_message(text);
}
}  // namespace

// ---- set-up and accessors ----

void uLTinit() {
  note_program_change();
  code_record_released();  // the nodes let go of every record
  if (uLINET != nullptr && MAX_LINES < 1) grow_lines(1);
  last_add = -1;
  curnode = 0;
  nlines = 0;
  number_bound = 0;
  tail_hint = -1;
  insert_hint = -1;
  if (uLINET != nullptr) clear_node(0);
  may_hold_free_node = false;  // no node but the list head
  QRT_LabelReInit();
  QRTnode = 1;
  last_line = 0;
  NodeBefore = -1;
  found_lines::empty();
}

int uLTMakeLineSpace(int n) {
  uLTinit();
  if (uLINET == nullptr) return 1;
  if (n > MAX_LINES && grow_lines(n - MAX_LINES) != 0) return 1;
  return MAX_LINES >= n ? 0 : 1;
}

int uLTmaxlines() { return MAX_LINES; }
int uLTnnode() { return nlines; }
int uLTnlno() { return nlines; }
namespace {
// Nodes written other than through the table's own adds: what was learnt of
// where numbers and free nodes are no longer holds.
void nodes_changed() {
  found_lines::forget();
  insert_hint = -1;
  may_hold_free_node = true;
  note_program_change();
}
}  // namespace

void line_table_forget_hints() {
  nodes_changed();
  number_bound = 0xFFFF;
  tail_hint = -1;
}
void uLTsetnl(int n) {
  nlines = n;
  nodes_changed();
}
void uLTsetnn(int n) { uLTsetnl(n); }

void load_line_nodes(const unsigned char* bytes, std::size_t n) {
  if (uLINET && n > 0) std::memcpy(uLINET, bytes, n);
  code_record_released();
  nodes_changed();
}
int uLTcur() { return curnode; }
void uLTset(int node) { curnode = node; }
int uLTQRTnode() { return QRTnode; }
void uLTsetQRTnode(int n) {
  found_lines::forget();
  QRTnode = n;
  may_hold_free_node = true;
}

// Node 0 is the list head, never part of the old-format block.
bool uIsInQRB(int node) {
  return node >= 1 && node < QRTnode && node != kNoLineLow && node != kNoLineHigh;
}

void uLTputcode(int node, int offset) {
  if (!valid(node)) return;
  uRM_ONXXX(node);  // a handler line that gets new code is no longer armed
  set_code(node, offset);
  last_add = node;
}

void set_code_offset(int node, int offset) {
  if (valid(node)) set_code(node, offset);
}
void uLTputnext(int node, int nxt) {
  if (valid(node)) set_next(node, nxt);
}
int line_physical(int node) { return valid(node) ? phys(node) : 0; }

void uLTputlno(int node, int n) {
  if (!valid(node)) return;
  number_bound = std::max(number_bound, n);
  // The flags go first: a number 0 with the high or label flag is no free node.
  if (n < 0) {
    set_flags(node, (flags(node) | ltflag::kLabel) & ~ltflag::kHigh);
    set_number(node, -n);
  } else if (n >= 65536) {
    set_flags(node, (flags(node) | ltflag::kHigh) & ~ltflag::kLabel);
    set_number(node, n - 65536);
  } else {
    set_number(node, n);
    drop_flag(node, ltflag::kLabel | ltflag::kHigh);
  }
}

void uLTreferenced(int node) {
  if (valid(node)) add_flag(node, ltflag::kReferenced);
}
bool line_is_referenced(int node) { return valid(node) && has_flag(node, ltflag::kReferenced); }
void uLTset_breakpoint(int node) {
  if (valid(node)) add_flag(node, ltflag::kBreak);
}
void uLTunset_breakpoint(int node) {
  if (valid(node)) drop_flag(node, ltflag::kBreak);
}
bool uLTis_breakpoint(int node) { return valid(node) && has_flag(node, ltflag::kBreak); }
void uLTmulti(int node) {
  if (valid(node)) add_flag(node, ltflag::kMulti);
}
bool uLTisMulti(int node) { return valid(node) && has_flag(node, ltflag::kMulti); }
void uLTsetDelete(int node) {
  if (valid(node)) add_flag(node, ltflag::kDelete);
}
void uLTunDelete(int node) {
  if (valid(node)) drop_flag(node, ltflag::kDelete);
}
bool uLTisDelete(int node) { return valid(node) && has_flag(node, ltflag::kDelete); }
void uLTMarkAsUnlinked(int node) {
  if (valid(node)) add_flag(node, ltflag::kUnlinked);
}
int uLTlast_add() { return last_add; }
void uLTappendMode(int on) { AppendLines = on; }
void uResetLastLine() { LastLineSeq = 0; }

void uDBGlast_line() {
  int n = curnode;
  if (n < 1 && nlines > 0) n = uLThighest_node();
  last_line = n < 0 ? 0 : n;
}
void uDBGlast_curnode(int node) { last_line = node; }
void uPut_last_line(int node) { last_line = node; }
int uGet_last_line() { return last_line; }

// ---- lookups ----

namespace {
constexpr int kNotTold = -2;
// The lowest node holding line number n as the found lines tell it, -1 for
// none, kNotTold when they are not kept (the nodes are then searched).
int found_line(int n) {
  if (n < 1 || n >= found_lines::kNumbers || !found_lines::holds()) return kNotTold;
  const int i = found_lines::lowest(n);
  if (i < 0) return -1;
  if (i <= nlines && uLTlno(i) == n) return i;
  found_lines::forget();  // not as kept
  return kNotTold;
}
}  // namespace

int uLTfind(int n) {
  if (uLINET == nullptr) return -1;
  if (const int i = found_line(n); i != kNotTold) return i >= 0 && has_code(i) ? i : -1;
  if (QRTnode > 1 && n >= 1 && n <= 65535) {
    int lo = 1, hi = std::min(QRTnode - 1, nlines);
    while (lo <= hi) {
      const int mid = (lo + hi) / 2;
      const int v = uLTlno(mid);
      if (v == n) {
        if (has_code(mid)) return mid;
        break;
      }
      if (v < n) lo = mid + 1;
      else hi = mid - 1;
    }
  }
  for (int i = 0; i <= nlines; ++i) {
    if (uLTlno(i) == n) return has_code(i) ? i : -1;
  }
  return -1;
}

int uLTfind_any_lineno(int n, int* previous) {
  if (const int i = uLINET ? found_line(n) : kNotTold; i != kNotTold) {
    if (previous) *previous = i >= 0 ? uLTprevIncZero(i) : -1;
    return i;
  }
  for (int i = 1; i <= nlines; ++i) {
    if (uLTlno(i) == n) {
      if (previous) *previous = uLTprevIncZero(i);
      return i;
    }
  }
  if (previous) *previous = -1;
  return -1;
}

int uLTfind_any_label(int label) {
  for (int i = 1; i <= nlines; ++i) {
    if (has_flag(i, ltflag::kLabel) && number(i) == label) return i;
  }
  return -1;
}

int uLTfindWithCode(int n) {
  for (int i = 1; i <= nlines; ++i) {
    if (uLTlno(i) == n && has_code(i)) return i;
  }
  return -1;
}

int uLTge(int n) {
  int pred = 0;
  return uLINET ? GreaterThanEq(n, &pred, false) : -1;
}

int uLTle(int n) {
  if (uLINET == nullptr) return -1;
  int first = -1, last_positive = -1, stop = -1;
  walk([&](int i) {
    if (!has_code(i)) return true;
    if (first < 0) first = i;
    if (uLTlno(i) >= n) {
      stop = i;
      return false;
    }
    if (uLTlno(i) > 0) last_positive = i;
    return true;
  });
  if (first < 0) return -1;
  if (stop >= 0 && uLTlno(stop) == n) return stop;
  if (last_positive >= 0) return last_positive;
  return first;
}

int uLTfind_decimal(int n, int k) {
  const int node = uLTfind(n);
  if (node < 0 || k < 1) return -1;
  int count = 0;
  for (int c = next(node); c != 0 && has_flag(c, ltflag::kMulti); c = next(c)) {
    if (has_code(c) && ++count == k) return c;
  }
  return -1;
}

int uLTfind_lineno(int p) {
  int count = 0, found = -1;
  if (uLINET == nullptr) return -1;
  walk([&](int i) {
    if (has_code(i) && !has_flag(i, ltflag::kMulti) && ++count == p) {
      found = i;
      return false;
    }
    return true;
  });
  return found;
}

int uLTget_phys_lineno(int node) {
  if (node < 1 || uLINET == nullptr) return 0;
  int count = 0, result = 0;
  walk([&](int i) {
    if (has_code(i) && !has_flag(i, ltflag::kMulti)) ++count;
    if (i == node) {
      result = count;
      return false;
    }
    return true;
  });
  return result;
}

void uLTset_lineno(int node) { RelLineNo = uLTget_phys_lineno(node); }
int uLTget_lineno() { return RelLineNo; }
void uLTdec_lineno() { --RelLineNo; }

int uLTfindEndLine(int node) {
  if (!valid(node)) return node;
  int end = node;
  for (int c = next(node); c != 0 && has_flag(c, ltflag::kMulti); c = next(c)) end = c;
  return end;
}

// ---- walks ----

int uLTstep() {
  curnode = curnode < 0 ? -1 : uLTnext(curnode);
  return curnode;
}

int uLTprevIncZero(int node) {
  if (!valid(node) || node == 0) return -1;
  if (node - 1 >= 0 && next(node - 1) == node && !has_flag(node - 1, ltflag::kUnlinked))
    return node - 1;
  for (int i = 0, guard = 0; guard <= nlines; ++guard) {
    if (next(i) == node) return i;
    i = next(i);
    if (i == 0) break;
  }
  return -1;
}

int uLTprev(int node) {
  const int p = uLTprevIncZero(node);
  return p == 0 ? -1 : p;
}

int uLTlowest_node() {
  int found = -1;
  if (uLINET) walk([&](int i) { return has_code(i) ? (found = i, false) : true; });
  return found;
}

int uLTfirst() { return uLTlowest_node(); }

int uLThighest_node() {
  int found = -1;
  if (uLINET) walk([&](int i) {
    if (has_code(i)) found = i;
    return true;
  });
  return found;
}

int uLTnext_break(int node) {
  if (!valid(node)) return -1;
  int guard = 0;
  for (int i = next(node); i != 0 && guard <= nlines; i = next(i), ++guard) {
    if (has_flag(i, ltflag::kBreak)) return i;
  }
  return -1;
}

void uLTclear_breaks() {
  if (uLINET) walk([&](int i) {
    drop_flag(i, ltflag::kBreak);
    return true;
  });
}

bool uLTanyUnNumbered() {
  bool any = false;
  if (uLINET) walk([&](int i) {
    if (has_code(i) && !has_flag(i, ltflag::kMulti) && uLTlno(i) < 1) any = true;
    return !any;
  });
  return any;
}

// ---- adding and removing ----

int uLTnew() {
  if (uLINET == nullptr || nlines >= kMaxNodes) return -1;
  if (nlines >= MAX_LINES - 1) {
    for (int i = may_hold_free_node ? QRTnode : 0, guard = 0; i != 0 && i <= nlines && guard <= nlines;
         i = next(i), ++guard) {
      if (code(i) == -1 && number(i) == 0 && !has_flag(i, ltflag::kLabel | ltflag::kHigh)) {
        NodeBefore = uLTprevIncZero(i);
        return i;
      }
    }
    // The table grows by a quarter of itself, so that the search above runs
    // once per that many new lines whatever the program's length, while that
    // leaves the pool half its free room; else by an eighth where the pool
    // has room for it (saved levels are not moved out for either), and at
    // last by one node. It never grows past the most nodes a program holds.
    const int room = kMaxNodes + 1 - MAX_LINES;
    auto grow_by = [room](int nodes, uint64_t pool_room) {
      nodes = std::min(nodes, room);
      const uint64_t bytes = static_cast<uint64_t>(nodes) * kLineNodeBytes + kBlock;
      return nodes > 1 && bytes <= pool_room && grow_lines(nodes) == 0;
    };
    const bool grown = grow_by(std::max(nlines / 4, kLeastGrowth), WkSpc.free / 2) ||
                       grow_by(nlines / 8, WkSpc.free) || grow_lines(1) == 0;
    if (!grown || nlines >= MAX_LINES - 1) return -1;
  }
  NodeBefore = -1;
  return nlines + 1;
}

int uLTadd(int n) {
  if (uLINET == nullptr) return -1;  // no level laid out
  if (AppendLines) return LTaddAppend(n, -1);
  int node = -1, pred = 0;
  bool at_tail = false;
  if (n < 1) {
    AddingLabel(n, &node, &pred);
  } else if (n > number_bound && tail_hint >= 0 && nlines > 1) {
    at_tail = true;  // no node has this number or a higher one
    pred = tail_hint;
  } else {
    node = GreaterThanEq(n, &pred, true, walk_start(n));
    at_tail = node < 0;
    // A lone label node without code: the new line goes in front of it.
    if (nlines == 1 && pred == 1 && has_flag(1, ltflag::kLabel) && !has_code(1)) {
      pred = 0;
      at_tail = false;
    }
  }
  if (node >= 0 && n != 0 && uLTlno(node) == n) {
    static BatchSetting overwrite{"BBOVERWRITE"};
    if (has_code(node) && batch_setting_yes(overwrite)) {
      char text[96];
      std::snprintf(text, sizeof text, "%% Line %s being overwritten.\n", LineNoStr(n, "%d"));
      line_message(text);
    }
    return node;
  }
  const int hint = insert_hint, hint_number = insert_hint_number, tail = tail_hint, nodes = nlines;
  const int added = AddALine(n, pred);
  if (added < 0) return added;
  // A new node linked behind pred is the last node when pred was; a label
  // or an unnumbered statement stands below every hint's number.
  if (at_tail) tail_hint = added;
  else if (tail >= 0 && added > nodes) tail_hint = pred == tail ? added : tail;
  if (n >= 1) learn_insert_hint(added, n, hint, hint_number);
  else insert_hint = hint;
  return added;
}

namespace {
// BBSEQUENCE, read again only when a batch's readings no longer hold.
bool sequence_checked() {
  static BatchSetting sequence{"BBSEQUENCE"};
  static uint32_t reading = 0;
  static bool on = false;
  const uint32_t now = batch_reading();
  if (now == 0 || now != reading) {
    on = batch_setting_yes(sequence);
    reading = now;
  }
  return on;
}

// A numbered line whose place the hints tell, entered while the table has
// room for it: above every number in the table (the common case of a file
// entered in order) it goes behind the last node; else behind the hint of
// the highest number below it when the node behind that hint is numbered
// above it (a line entered behind a jump to a later line that is not there
// yet). Its node is the next one, written whole and linked there, as uLTadd
// and uLTputcode leave it. -1 when the line is no such case.
int place_numbered_line(int n, int offset) {
  if (AppendLines || n < 1 || n >= kNoLineHigh || nlines <= 1 || nlines >= MAX_LINES - 1 || nlines >= kMaxNodes)
    return -1;
  const bool above_all = n > number_bound && tail_hint >= 0;
  const int pred = above_all ? tail_hint : walk_start(n);
  if (pred <= 0) return -1;
  const int behind = next(pred);
  if (!above_all && behind != 0 && uLTlno(behind) <= n) return -1;  // a walk goes further
  const int node = nlines + 1;
  const bool found_lines_held = found_lines::holds();
  const int hint = insert_hint, hint_number = insert_hint_number, tail = tail_hint;
  unsigned char image[kNodeBytes] = {};
  store16(image, static_cast<uint32_t>(n) & 0xFFFF);
  store16(image + 2, n >= 65536 ? ltflag::kHigh : 0);
  store32(image + 4, static_cast<uint32_t>(offset));
  store32(image + 8, static_cast<uint32_t>(behind));
  note_program_change();
  std::memcpy(at(node), image, kNodeBytes);
  nlines = node;
  NodeBefore = -1;
  set_next(pred, node);
  number_bound = std::max(number_bound, n);
  tail_hint = above_all || behind == 0 ? node : tail;
  learn_insert_hint(node, n, hint, hint_number);
  uRM_ONXXX(node);  // as uLTputcode: no handler line keeps a node that gets new code
  last_add = node;
  if (found_lines_held) {
    if (above_all) {  // no node holds a number above the bound
      found_lines::kept_nodes = nlines;
      found_lines::put(n, node);
    } else {
      found_lines::add(n, node);
    }
  }
  return node;
}
}  // namespace

int uLTaddCode(int n, int offset) {
  if (uLINET == nullptr) return -1;
  int node = place_numbered_line(n, offset);
  if (node < 0) {
    node = AppendLines ? LTaddAppend(n, offset) : uLTadd(n);
    if (node < 0) return -1;
    if (has_code(node)) erase_line(node);
    uLTputcode(node, offset);
  }
  if ((uni_mode & 8) && n > 0 && sequence_checked()) {
    if (n < LastLineSeq) {
      char text[96];
      std::snprintf(text, sizeof text, "%% Sequence error, line numbers: %d, %d\n", LastLineSeq, n);
      line_message(text);
    }
    LastLineSeq = n;
  }
  return node;
}

void uLTremove(int node) {
  if (!valid(node) || node == 0) return;
  if (has_code(node)) uRM_ONXXX(node);
  set_code(node, -1);
  if (number(node) == 0) set_flags(node, 0);
}

void uLTdelete() {
  for (int i = 1; i <= nlines; ++i) {
    if (has_flag(i, ltflag::kDelete)) {
      drop_flag(i, ltflag::kDelete);
      uLTremove(i);
    }
  }
}

void uLTremove_labels() {
  for (int i = 1; i <= nlines; ++i) {
    if (has_flag(i, ltflag::kReferenced)) continue;
    if (has_flag(i, ltflag::kLabel)) QRT_LabelDelete(number(i));
    set_number(i, 0);
    drop_flag(i, ltflag::kHigh | ltflag::kLabel);
  }
}

void uLTmoveNode(int after, int node) {
  if (after == node || nlines <= 1 || !valid(after) || !valid(node) || node == 0) return;
  unlink(node);
  link_behind(after, node);
}

void uLTmove_to_end(int n) {
  int prev = -1;
  const int node = uLTfind_any_lineno(n, &prev);
  if (node < 0) return;
  const int last = uLThighest_node();
  if (last < 0 || last == node) return;
  uLTmoveNode(last, node);
  last_line = node;
}

void uLTsort() {
  if (uLINET == nullptr) return;
  // Each line's chain of continuation statements, as the list holds them now.
  std::vector<std::vector<int>> chains(static_cast<size_t>(nlines) + 1);
  walk([&](int i) {
    if (has_flag(i, ltflag::kMulti)) return true;
    for (int c = next(i); c != 0 && has_flag(c, ltflag::kMulti); c = next(c))
      chains[static_cast<size_t>(i)].push_back(c);
    return true;
  });
  std::vector<int> heads;
  for (int i = 1; i <= nlines; ++i) {
    const int v = uLTlno(i);
    if (has_flag(i, ltflag::kUnlinked) || has_flag(i, ltflag::kMulti)) continue;
    if (v < 1 || v >= kNoLineHigh) continue;
    heads.push_back(i);
  }
  std::stable_sort(heads.begin(), heads.end(),
                   [](int a, int b) { return uLTlno(a) < uLTlno(b); });
  int tail = 0, prev_number = 0;
  for (int h : heads) {
    if (uLTlno(h) == prev_number) continue;  // a duplicate number: only the first
    prev_number = uLTlno(h);
    set_next(tail, h);
    tail = h;
    for (int c : chains[static_cast<size_t>(h)]) {
      set_next(tail, c);
      tail = c;
    }
  }
  set_next(tail, 0);
}

void uLTCheckLines() {
  if (uLINET == nullptr) return;
  add_flag(0, ltflag::kReach);
  walk([&](int i) {
    if (has_flag(i, ltflag::kReach)) return false;  // a cycle: stop
    add_flag(i, ltflag::kReach);
    return true;
  });
  for (int i = 0; i <= nlines; ++i) {
    if (has_flag(i, ltflag::kReach)) drop_flag(i, ltflag::kReach);
    else add_flag(i, ltflag::kUnlinked);
  }
}

void uLTSetPhysical() {
  if (uLINET == nullptr) return;
  int count = 0;
  for (int i = 0; i <= nlines; ++i) set_phys(i, 0);
  walk([&](int i) {
    if (has_code(i)) {
      if (!has_flag(i, ltflag::kMulti)) ++count;
      set_phys(i, count);
    }
    return true;
  });
}

// ---- texts ----

const char* LineNoStr(int n, const char* format) {
  if (n > 0) {
    std::snprintf(label_str, sizeof label_str, format, n);
  } else if (n == -1) {
    std::snprintf(label_str, sizeof label_str, "*Invalid*");
  } else if (n < -1 && QRT_GetLabel(-n) != nullptr) {
    char name[sizeof label_str];
    std::snprintf(name, sizeof name, "@%s", QRT_GetLabel(-n));
    std::snprintf(label_str, sizeof label_str, "%5s", name);
  } else {
    std::snprintf(label_str, sizeof label_str, "     ");
  }
  return label_str;
}

const char* uLineNoStr(int n) { return LineNoStr(n, "%05d"); }

const char* uNodeLineNoStr(int node, const char* format) {
  if (node == kNoLineLow) {
    label_str[0] = '\0';
    return label_str;
  }
  const int n = valid(node) ? uLTlno(node) : 0;
  if (n != 0) return LineNoStr(n, format);
  std::snprintf(label_str, sizeof label_str, format, 0);
  return label_str;
}

// ---- program file sections ----

int uSVlines(SectionWriter writer) {
  unsigned char rec[9];
  for (int i = 0; i <= nlines && uLINET; ++i) {
    be_put(rec, static_cast<uint64_t>(number(i)), 2);
    be_put(rec + 2, static_cast<uint64_t>(flags(i)), 2);
    rec[4] = has_code(i) ? 1 : 0;
    be_put(rec + 5, static_cast<uint32_t>(next(i)), 4);
    writer(rec, 9);
  }
  be_put(rec, static_cast<uint32_t>(QRTnode), 4);
  writer(rec, 4);
  return QRT_SaveLabels(writer);
}

int uLDlinesQRT(int n, SectionReader reader) {
  if (n < 0 || n > kMaxNodes || uLTMakeLineSpace(n + 1) != 0) return kErrMemoryFault;
  unsigned char rec[9];
  for (int i = 0; i <= n; ++i) {
    reader(rec, 9);
    clear_node(i);
    set_number(i, static_cast<int>(be_get(rec, 2)));
    set_flags(i, static_cast<int>(be_get(rec + 2, 2)));
    set_code(i, rec[4] ? 0 : -1);
    const uint32_t nxt = static_cast<uint32_t>(be_get(rec + 5, 4));
    set_next(i, nxt <= static_cast<uint32_t>(n) ? static_cast<int>(nxt) : 0);
  }
  nlines = n;
  for (int i = 1; i <= n; ++i) number_bound = std::max(number_bound, uLTlno(i));
  reader(rec, 4);
  const uint32_t q = static_cast<uint32_t>(be_get(rec, 4));
  QRTnode = q >= 1 && q <= static_cast<uint32_t>(n) + 1 ? static_cast<int>(q) : 1;
  return QRT_LoadLabels(reader);
}

int uLDlinesQRB(int n, SectionReader reader) {
  if (n < 0 || n >= kMaxNodes || uLTMakeLineSpace(n + 1) != 0) return kErrMemoryFault;
  unsigned char field[2];
  nlines = n;
  for (int i = 1; i <= n; ++i) {
    reader(field, 2);
    clear_node(i);
    uLTputlno(i, static_cast<int>(be_get(field, 2)));
    set_code(i, 0);  // placeholder until the code is loaded
    set_next(i - 1, i);
  }
  set_next(n, 0);
  QRTnode = n + 1;
  return 0;
}
