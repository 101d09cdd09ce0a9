/*
 * Builds the less frequent nodes of a line's syntax tree and resets the tree's shared counters.
 * The builders only choose the kind and cell order and leave the appending to syn_node and
 * syn_statement.
 */
#include "compiler/syntax_tree.h"

#include "base/errors.h"
#include "compiler/tokeniser.h"

namespace {

// Only cells already in use, those below synp, may be written.
void check_cell(int i) {
  if (i < 0 || i >= synp) uRTERR(kErrTreeFull);
}

}  // namespace

void uSYNTinit() {
  synp = 0;
  nstmt = 0;
  had_source = 0;
  syn_string_target = false;
}

// The subscript count sits in cell 2, so the subscripts start at cell 3.
int uSUB3(int variable, int i1, int i2, int i3) {
  return syn_node(kNodeIndexMany, variable, 3, i1, i2, i3);
}

int uSUB4(int variable, int i1, int i2, int i3, int i4) {
  return syn_node(kNodeIndexMany, variable, 4, i1, i2, i3, i4);
}

int uNFUN0(int fn) {
  return syn_node(kNodeNumFunction, fn);
}
int uNFUN1(int fn, int a) {
  return syn_node(kNodeNumFunction, fn, a);
}
int uNFUN2(int fn, int a, int b) {
  return syn_node(kNodeNumFunction, fn, a, b);
}
int uNFUN3(int fn, int a, int b, int d) {
  return syn_node(kNodeNumFunction, fn, a, b, d);
}
int uSFUN1(int fn, int a) {
  return syn_node(kNodeStrFunction, fn, a);
}
int uSFUN2(int fn, int a, int b) {
  return syn_node(kNodeStrFunction, fn, a, b);
}
int uSFUN3(int fn, int a, int b, int d) {
  return syn_node(kNodeStrFunction, fn, a, b, d);
}

int uSTMT2(int kind, int a, int b) {
  // Only one source marker of sub-kind 5 or 6 is kept per line.
  if (kind == kNodeMarker && (a == 5 || a == 6)) {
    // Sub-kinds 5 and 6 share one flag, so either one blocks the other; -1 means no node was
    // added.
    if (had_source) return -1;
    had_source = 1;
  }
  return syn_statement(kind, a, b);
}
int uSTMT5(int kind, int a, int b, int d, int e, int f) {
  return syn_statement(kind, a, b, d, e, f);
}
int uSTMT6(int kind, int a, int b, int d, int e, int f, int g) {
  return syn_statement(kind, a, b, d, e, f, g);
}
int uSTMT7(int kind, int a, int b, int d, int e, int f, int g, int h) {
  return syn_statement(kind, a, b, d, e, f, g, h);
}

// Goes straight to syn_statement and so neither tests nor sets had_source.
int uSRCcomments() {
  return syn_statement(kNodeMarker, 5, uTOKcur());
}

void uSTMTput(int n, int k, int value) {
  int i = uSTMT(n) + k;
  check_cell(i);
  // A value of -1 is kept as 65535, which uSYNget sign-extends back to -1.
  syn_tree[i] = static_cast<uint16_t>(value);
}
