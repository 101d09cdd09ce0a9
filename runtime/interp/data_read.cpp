// READ walks the DATA items of the stored lines through a cursor.
#include "interp/data_read.h"

#include "base/errors.h"
#include "interp/line_manager.h"
#include "interp/registers.h"
#include "store/code_store.h"
#include "store/line_table.h"
#include "store/opcodes.h"
#include "store/string_store.h"
#include "store/workspace.h"

namespace {
constexpr int kEscData = op::esc(op::DATA), kEscDataM = op::esc(op::DATAM), kEscDataS = op::esc(op::DATAS);

bool is_item(const uint8_t* p) {
  return p[0] == op::ESCAPE && (p[1] == kEscData || p[1] == kEscDataM || p[1] == kEscDataS);
}

// Code bytes of a node's line (its LBEG first) and their number; nullptr
// when the node has none.
const uint8_t* line_code(int node, int* length) {
  int offset = uLTgetcode(node);
  if (offset < 0 || offset >= MAX_CODE) return nullptr;
  int n = uCSEG[offset] == 0 ? kLongRecord : uCSEG[offset];
  if (offset + 1 + n > MAX_CODE) return nullptr;
  *length = n;
  return uCSEG + offset + 1;
}

bool starts_with_data(int node) {
  int n = 0;
  const uint8_t* p = line_code(node, &n);
  return p && n >= 3 && is_item(p + 1);
}

int uDget() {
  if (cur_dline > 0) {
    int n = 0;
    const uint8_t* p = line_code(cur_dline, &n);
    if (p && uDoffset(p, n, cur_ditem) >= 0) return cur_dline;
  }
  cur_ditem = 1;
  int guard = 0;
  int node = cur_dline > 0 ? uLTnext(cur_dline) : uLTfirst();
  for (; node > 0 && guard <= nlines; node = uLTnext(node), ++guard)
    if (starts_with_data(node)) {
      cur_dline = node;
      return node;
    }
  uRTERR(kErrEndOfData);
}

// The next item: its escape byte, and its count and bytes.
const uint8_t* next_item() {
  ++cur_ditem;
  int node = uDget();
  int n = 0;
  const uint8_t* p = line_code(node, &n);
  return p + uDoffset(p, n, cur_ditem);
}
}  // namespace

void uRESTORE() {
  cur_dline = 0;
  cur_ditem = 0;
}

void uRESTORE1() {
  int width = line_operand_width(op::RESTORE1, uPC, nullptr);
  if (width == 2) {
    int line_no = uLTintegerQRB(uPC);
    int node = uLTge(line_no);
    cur_dline = node > 0 ? node : 0;
  } else {
    int32_t node = uLTinteger(uPC);
    if (node < 1 || node > nlines) node = 0;
    // A line referred to but never entered: the next line that has code,
    // or the start of the program when none follows.
    if (node > 0 && uLTgetcode(node) < 0) node = uLTnext(node);
    cur_dline = node > 0 ? node : 0;
  }
  uPC += width;
  cur_ditem = 0;
}

int uDoffset(const uint8_t* code, int length, int k) {
  if (k < 1) return -1;
  int pos = 1;  // after the LBEG
  for (int i = 1;; ++i) {
    if (pos + 3 > length || !is_item(code + pos)) return -1;
    int size = 3 + code[pos + 2];
    if (pos + size > length) return -1;
    if (i == k) return pos;
    pos += size;
  }
}

void uREAD() {
  const uint8_t* item = next_item();
  if (item[1] == kEscDataS) uRTERR(kErrDataType);
  int c = item[2];
  uint64_t v = 0;
  for (int i = 0; i < c && i < 8; ++i) v = (v << 8) | item[3 + i];
  if (item[1] == kEscDataM) v = 0 - v;
  uA = var_make(static_cast<int64_t>(v));
}

void uREADS() {
  const uint8_t* item = next_item();
  if (item[1] != kEscDataS) uRTERR(kErrDataType);
  uint32_t n = item[2];
  if (strA.area != StrArea::Strings) uRTERR(kErrBadOperand);
  // The item is copied into the target that string argument 1 describes.
  uint32_t room = strA.length;
  if (n > room) n = room;
  uint8_t* d = uSTR + strA.data;
  for (uint32_t i = 0; i < n; ++i) d[i] = item[3 + i];
  uint32_t start = strA.start;
  if (strA.kind == 1) uSSTpclen(strA.variable, n + start - 1);
  else if (strA.kind == 2) {
    uint32_t e = start + n - 1;
    if (!(n >= strA.length && e <= uSSTclen(strA.variable))) uSSTpclen(strA.variable, e);
  } else uSSTpclen(strA.variable, n);
}
