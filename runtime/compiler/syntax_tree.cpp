#include "compiler/syntax_tree.h"

#include "base/errors.h"
#include "compiler/tokeniser.h"

namespace {

// Appends a node of n cells and returns its first cell.
int node(const int* cells, int n) {
  if (synp + n > kTreeCells) uRTERR(kErrTreeFull);
  int first = synp;
  for (int i = 0; i < n; ++i) syn_tree[synp++] = static_cast<uint16_t>(cells[i]);
  return first;
}

int statement(const int* cells, int n) {
  if (nstmt >= kMaxStatements) uRTERR(kErrTooManyStatements);
  int first = node(cells, n);
  stmts[nstmt++] = static_cast<uint16_t>(first);
  return first;
}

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









int uSUB3(int variable, int i1, int i2, int i3) {
  int c[] = {kNodeIndexMany, variable, 3, i1, i2, i3};
  return node(c, 6);
}

int uSUB4(int variable, int i1, int i2, int i3, int i4) {
  int c[] = {kNodeIndexMany, variable, 4, i1, i2, i3, i4};
  return node(c, 7);
}

int uNFUN0(int fn) {
  int c[] = {kNodeNumFunction, fn};
  return node(c, 2);
}
int uNFUN1(int fn, int a) {
  int c[] = {kNodeNumFunction, fn, a};
  return node(c, 3);
}
int uNFUN2(int fn, int a, int b) {
  int c[] = {kNodeNumFunction, fn, a, b};
  return node(c, 4);
}
int uNFUN3(int fn, int a, int b, int d) {
  int c[] = {kNodeNumFunction, fn, a, b, d};
  return node(c, 5);
}
int uSFUN1(int fn, int a) {
  int c[] = {kNodeStrFunction, fn, a};
  return node(c, 3);
}
int uSFUN2(int fn, int a, int b) {
  int c[] = {kNodeStrFunction, fn, a, b};
  return node(c, 4);
}
int uSFUN3(int fn, int a, int b, int d) {
  int c[] = {kNodeStrFunction, fn, a, b, d};
  return node(c, 5);
}

int uSTMT2(int kind, int a, int b) {
  // Only one source marker of sub-kind 5 or 6 is kept per line.
  if (kind == kNodeMarker && (a == 5 || a == 6)) {
    if (had_source) return -1;
    had_source = 1;
  }
  return syn_statement(kind, a, b);
}
int uSTMT5(int kind, int a, int b, int d, int e, int f) {
  int c[] = {kind, a, b, d, e, f};
  return statement(c, 6);
}
int uSTMT6(int kind, int a, int b, int d, int e, int f, int g) {
  int c[] = {kind, a, b, d, e, f, g};
  return statement(c, 7);
}
int uSTMT7(int kind, int a, int b, int d, int e, int f, int g, int h) {
  int c[] = {kind, a, b, d, e, f, g, h};
  return statement(c, 8);
}

int uSRCcomments() {
  int c[] = {kNodeMarker, 5, uTOKcur()};
  return statement(c, 3);
}

void uSTMTput(int n, int k, int value) {
  int i = uSTMT(n) + k;
  check_cell(i);
  syn_tree[i] = static_cast<uint16_t>(value);
}
