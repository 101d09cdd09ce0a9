// Line table: one 16-byte node per stored line or statement, linked in
// program order from the head node 0, each pointing at its code in the code
// store. The nodes live in the level's LINES table, whose base `uLINET`
// moves whenever a table grows: hold node indexes, never node addresses.
//
// Node layout (big-endian fields): number u16, flags u16, code offset i32
// (-1 none), next u32 (0 = end), physical line u16, spare u16.
#pragma once

#include "store/store_state.h"
#include <bit>
#include <cstdint>
#include <cstring>

#include "store/workspace.h"

namespace ltflag {
constexpr int kReferenced = 1, kBreak = 2, kMulti = 4, kLabel = 8, kHigh = 16, kDelete = 32,
              kReach = 64, kUnlinked = 128;
}

constexpr int kNodeBytes = 16;
constexpr int kMaxNodes = 65535;      // highest node index
constexpr int kNoLineLow = -65535;    // "to the last line" / no line
constexpr int kNoLineHigh = 131071;

// The table's notices (overwrite, sequence) go to store_hooks' line_message,
// else to the console.

using SectionWriter = int (*)(const void* buffer, int n);
using SectionReader = int (*)(void* buffer, int n);

// Set-up and accessors.
void uLTinit();
int uLTMakeLineSpace(int n);
int uLTmaxlines();
int uLTnnode();
int uLTnlno();
void uLTsetnl(int n);
// The table's nodes from n bytes of node images (a library module's table);
// the node count is set with uLTsetnn.
void load_line_nodes(const unsigned char* bytes, std::size_t n);
void uLTsetnn(int n);
int uLTcur();
void uLTset(int node);
int uLTQRTnode();
void uLTsetQRTnode(int n);
// The table was replaced under the module (a program level came back): the
// hints for entering lines in order are learnt again.
void line_table_forget_hints();
bool uIsInQRB(int node);
inline int uLTgetcode(int node);
void uLTputcode(int node, int offset);
// Only moves a node's code offset (the code store's compaction and loading):
// the line itself is unchanged.
void set_code_offset(int node, int offset);
inline int uLTnext_node(int node);
void uLTputnext(int node, int next);
inline int line_flags(int node);
int line_physical(int node);
inline int uLTlno(int node);
void uLTputlno(int node, int n);
void uLTreferenced(int node);
bool line_is_referenced(int node);
void uLTset_breakpoint(int node);
void uLTunset_breakpoint(int node);
bool uLTis_breakpoint(int node);
void uLTmulti(int node);
bool uLTisMulti(int node);
void uLTsetDelete(int node);
void uLTunDelete(int node);
bool uLTisDelete(int node);
void uLTMarkAsUnlinked(int node);
int uLTlast_add();
void uLTappendMode(int on);
void uResetLastLine();
void uDBGlast_line();
void uDBGlast_curnode(int node);
void uPut_last_line(int node);
int uGet_last_line();

// Lookups.
int uLTfind(int n);
int uLTfind_any_lineno(int n, int* previous);
int uLTfind_any_label(int label);
int uLTfindWithCode(int n);
int uLTge(int n);
int uLTle(int n);
int uLTfind_decimal(int n, int k);
int uLTfind_lineno(int p);
int uLTget_phys_lineno(int node);
void uLTset_lineno(int node);
int uLTget_lineno();
void uLTdec_lineno();
int uLTfindEndLine(int node);

// Walks.
inline int uLTnext(int node);
int uLTstep();
int uLTprev(int node);
int uLTprevIncZero(int node);
int uLTlowest_node();
int uLTfirst();
int uLThighest_node();
int uLTnext_break(int node);
void uLTclear_breaks();
bool uLTanyUnNumbered();

// Adding and removing.
int uLTnew();
int uLTadd(int n);
int uLTaddCode(int n, int offset);
// A new node without number and code, linked behind after (the copies of
// DUP); -1 when the table is full.
int add_unnumbered_line(int after);
void uLTremove(int node);
void uLTdelete();
void uLTremove_labels();
void uLTmoveNode(int after, int node);
void uLTmove_to_end(int n);
void uLTsort();
void uLTCheckLines();
void uLTSetPhysical();

// Texts of line numbers (in the 66-byte `label_str`).
const char* uLineNoStr(int n);
const char* LineNoStr(int n, const char* format);
const char* uNodeLineNoStr(int node, const char* format);

// Program file sections: 9-byte node records, QRTnode, then the labels.
int uSVlines(SectionWriter writer);
// Reads records for nodes 0 to n; 0, or 14 when the table cannot hold them.
int uLDlinesQRT(int n, SectionReader reader);
// Reads an old-format table of n 2-byte line numbers into nodes 1 to n.
int uLDlinesQRB(int n, SectionReader reader);

// The accessors the running program uses on every line, inline: node i's
// fields read straight from its 16 bytes.
namespace line_node {
inline const unsigned char* at(int i) { return uLINET + static_cast<size_t>(i) * kNodeBytes; }
inline bool valid(int i) { return i >= 0 && i <= nlines && uLINET != nullptr; }
// Big-endian fields, each read with one load.
inline uint32_t u16_at(const unsigned char* p) {
  uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return std::endian::native == std::endian::little ? __builtin_bswap16(v) : v;
}
inline uint32_t u32_at(const unsigned char* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return std::endian::native == std::endian::little ? __builtin_bswap32(v) : v;
}
inline int flags(int i) { return static_cast<int>(u16_at(at(i) + 2)); }
inline int code(int i) { return static_cast<int32_t>(u32_at(at(i) + 4)); }
inline int next(int i) { return static_cast<int>(u32_at(at(i) + 8)); }
}  // namespace line_node

inline int uLTgetcode(int node) { return line_node::valid(node) ? line_node::code(node) : -1; }
inline int uLTnext_node(int node) { return line_node::valid(node) ? line_node::next(node) : 0; }
inline int line_flags(int node) { return line_node::valid(node) ? line_node::flags(node) : 0; }
inline int uLTlno(int node) {
  if (!line_node::valid(node)) return 0;
  const int n = static_cast<int>(line_node::u16_at(line_node::at(node)));
  const int f = line_node::flags(node);
  if (f & ltflag::kLabel) return -n;
  return n + ((f & ltflag::kHigh) ? 65536 : 0);
}
// The next node in list order that has code (-1 at the end); a node that
// starts a new line (not a continuation statement) counts in RelLineNo.
inline int uLTnext(int node) {
  if (!line_node::valid(node)) return -1;
  int guard = 0;
  for (int i = line_node::next(node); i != 0 && guard <= nlines; i = line_node::next(i), ++guard) {
    if (line_node::code(i) != -1) {
      if (!(line_node::flags(i) & ltflag::kMulti)) ++RelLineNo;
      return i;
    }
  }
  return -1;
}
