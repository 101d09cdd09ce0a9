// Numeric arrays and the block transfers between arrays or strings and the
// COMMON area or a file.
#include "interp/arrays.h"

#include "base/arith64.h"
#include "base/errors.h"
#include "files/block_transfer.h"
#include "files/channels.h"
#include "files/record_format.h"
#include "interp/call_dispatch.h"
#include "interp/engine.h"
#include "interp/interp_hooks.h"
#include "interp/registers.h"
#include "interp/string_target.h"
#include "store/numeric_names.h"
#include "store/numeric_store.h"
#include "store/opcodes.h"
#include "store/string_store.h"
#include "store/workspace.h"

#include <cstring>
#include <initializer_list>
#include <vector>

namespace {

constexpr int kBlock = 512;

// A subscript or bound taken from a number cell, with its full value so
// that a huge value never wraps into range.
int64_t value_of(const VAR& v) { return var_get(v); }

int get1() { return *uPC++; }
int get2() {
  int n = (uPC[0] << 8) | uPC[1];
  uPC += 2;
  return n;
}

void check_var(int v) {
  if (v < 0 || v >= uNSTnum()) uRTERR(kErrBadOperand);
}

// The cell of element offset o of variable v (its own cell for offset 0).
VAR& element_cell(int v, int64_t o) {
  if (o == 0) return num_cell(v);
  return uVAR[uNSTloc(v) + static_cast<uint32_t>(o)];
}

struct Shape {
  int64_t count, b1, b2, b3, b4;
};

Shape shape_of(int v, bool all_bounds) {
  Shape s{uNSTnele(v), uNSTsub1(v), uNSTsub2(v), 0, 0};
  if (all_bounds) {
    s.b3 = uNSTsub3(v) < 0 ? 0 : uNSTsub3(v);
    s.b4 = array_b4(v);
  }
  return s;
}

void implicit_dim(int v, int dims) {
  int64_t b[4] = {0, 0, 0, 0};
  for (int d = 0; d < dims && d < 4; ++d) b[d] = kImplicitBound;
  dim_array(v, b[0], b[1], b[2], b[3]);
}

}  // namespace

void uA3dAccess(int on) { Do3dAccess = on ? 1 : 0; }

int32_t array_b4(int v) {
  int64_t count = uNSTnele(v);
  int64_t b3 = uNSTsub3(v);
  if (count <= 0 || b3 < 0) return 0;
  int64_t per = (static_cast<int64_t>(uNSTsub1(v)) + 1) * (uNSTsub2(v) + 1) * (b3 + 1);
  if (per <= 0) return 0;
  return static_cast<int32_t>(count / per - 1);
}

void uAaccess(int v, int32_t i, int32_t j, int32_t k, int32_t l, bool store, int dims) {
  check_var(v);
  if (uNSTreal(v)) uRTERR(kErrSubscript);
  int64_t s[4] = {i, j, k, l};
  if (uNSTnele(v) == 0) {
    for (int64_t x : s)
      if (x < 0 || x > kImplicitBound) uRTERR(kErrSubscript);
    implicit_dim(v, dims);
  }
  Shape sh = shape_of(v, Do3dAccess != 0);
  if (i < 0 || i > sh.b1 || j < 0 || j > sh.b2 || k < 0 || k > sh.b3 || l < 0 || l > sh.b4)
    uRTERR(kErrSubscript);
  int64_t o = ((i * (sh.b2 + 1) + j) * (sh.b3 + 1) + k) * (sh.b4 + 1) + l;
  if (o >= sh.count && o != 0) uRTERR(kErrSubscript);
  VAR& cell = element_cell(v, o);
  if (store) {
    check_store_overflow(&uA);
    cell = uA;
  } else {
    uA = cell;
  }
}

namespace {
// A subscript from a cell: out of the 32-bit range it is out of bounds.
int32_t subscript(const VAR& x) {
  int64_t n = value_of(x);
  if (n < 0 || n > INT32_MAX) uRTERR(kErrSubscript);
  return static_cast<int32_t>(n);
}
}  // namespace

void uA1get(int v, int32_t i) {
  if (VAR* cell = plain_element(v, i, 0)) {
    uA = *cell;
    return;
  }
  uAaccess(v, i, 0, 0, 0, false, 1);
}
void uA2get(int v, int32_t i, int32_t j) {
  if (VAR* cell = plain_element(v, i, j)) {
    uA = *cell;
    return;
  }
  uAaccess(v, i, j, 0, 0, false, 2);
}
void uA3get(int v, int32_t i, int32_t j, int32_t k) { uAaccess(v, i, j, k, 0, false, 3); }
void uA4get(int v, int32_t i, int32_t j, int32_t k, int32_t l) { uAaccess(v, i, j, k, l, false, 4); }
void uA1put(int v, int32_t i) {
  if (VAR* cell = plain_element(v, i, 0)) {
    check_store_overflow(&uA);
    *cell = uA;
    return;
  }
  uAaccess(v, i, 0, 0, 0, true, 1);
}
void uA2put(int v, int32_t i, int32_t j) {
  if (VAR* cell = plain_element(v, i, j)) {
    check_store_overflow(&uA);
    *cell = uA;
    return;
  }
  uAaccess(v, i, j, 0, 0, true, 2);
}

void dim_array(int v, int64_t b1, int64_t b2, int64_t b3, int64_t b4) {
  check_var(v);
  if (b1 < 0 || b2 < 0 || b3 < 0 || b4 < 0) uRTERR(kErrBadDimension);
  // Each factor fits 32 bits; the product is checked against the largest
  // count a name entry holds.
  int64_t product = 1;
  for (int64_t b : {b1, b2, b3, b4}) {
    if (b >= INT32_MAX) uRTERR(kErrBadDimension);
    if (product > INT32_MAX / (b + 1)) uRTERR(kErrBadDimension);
    product *= b + 1;
  }
  int32_t third = uNSTsub3(v);
  if (third < 0 && (b3 > 0 || b4 > 0)) uRTERR(kErrTooManyBounds);
  int64_t count = uNSTnele(v);
  if (count < 0) uRTERR(kErrBadDimension);
  if (count > 0) {
    if (product > count) uRTERR(kErrBadDimension);
  } else {
    int32_t first = uValloc(static_cast<int32_t>(product));
    if (first < 0) uRTERR(kErrMemoryFault);
    uNSTploc(v, static_cast<uint32_t>(first));
    uNSTpnele(v, static_cast<int32_t>(product));
  }
  uNSTpsubs(v, static_cast<int32_t>(b1), static_cast<int32_t>(b2), third < 0 ? third : static_cast<int32_t>(b3));
}

void uA1dim(int v, int64_t b1) { dim_array(v, b1, 0, 0, 0); }
void uA2dim(int v, int64_t b1, int64_t b2) { dim_array(v, b1, b2, 0, 0); }

void uAsub(int s, int v) {
  check_var(v);
  if (s >= 1 && s <= 4 && uNSTnele(v) <= 0) uRTERR(kErrSubscript);
  int64_t b1 = uNSTsub1(v), b2 = uNSTsub2(v), b3 = uNSTsub3(v) < 0 ? 0 : uNSTsub3(v);
  int64_t b4 = array_b4(v);
  auto index = [](int64_t bound) {
    int64_t i = value_of(uA);
    if (bound <= 0 || i < 0 || i > bound) uRTERR(kErrSubscript);
    return i;
  };
  int64_t base = value_of(B);
  switch (s) {
    case 1: uA = var_make(index(b1) * (b2 + 1) * (b3 + 1) * (b4 + 1)); break;
    case 2: uA = var_make(index(b2) * (b3 + 1) * (b4 + 1) + base); break;
    case 3: uA = var_make(index(b3) * (b4 + 1) + base); break;
    case 4: uA = var_make(index(b4) + base); break;
    case 0:
    case 100: {
      int64_t o = value_of(uA);
      if (o < 0 || (o != 0 && o >= uNSTnele(v))) uRTERR(kErrSubscript);
      if (s == 0) {
        uA = element_cell(v, o);
      } else if (keep_array_store) {
        keep_array_store = 0;
      } else {
        uA = AVAL;
        check_store_overflow(&uA);
        element_cell(v, o) = uA;
      }
      break;
    }
    case 103: dim_array(v, value_of(uA), value_of(ARG[2]), value_of(ARG[3]), 0); break;
    case 104: dim_array(v, value_of(uA), value_of(ARG[2]), value_of(ARG[3]), value_of(ARG[4])); break;
    default: uRTERR(kErrBadOperand);
  }
}

void uVset_do(int v) {
  check_var(v);
  int32_t count = uNSTnele(v);
  pack_n = v;
  pack_nele = count < 1 ? 1 : count;
  pack_eno = 0;
  pack_pos = uNSTloc(v);
}
void uVset() { uVset_do(get1()); }
void uVsetx() { uVset_do(get2()); }

void uAset_do(int v) {
  check_var(v);
  int32_t i = subscript(uA);
  int32_t j = uPKsub1 ? 0 : subscript(B);
  if (uNSTnele(v) == 0) {
    if (i > kImplicitBound || j > kImplicitBound) uRTERR(kErrSubscript);
    implicit_dim(v, uPKsub1 ? 1 : 2);
  }
  if (uNSTnele(v) < 0) uRTERR(kErrSubscript);
  pack_n = v;
  pack_nele = uNSTnele(v);
  pack_eno = static_cast<int32_t>((static_cast<int64_t>(uNSTsub2(v)) + 1) * i + j);
  pack_pos = uNSTloc(v);
}
void uAset() { uAset_do(get1()); }
void uAsetx() { uAset_do(get2()); }

namespace {
VAR& cursor_cell() {
  if (pack_eno < 0 || pack_eno >= pack_nele) uRTERR(kErrSubscript);
  VAR& c = pack_eno == 0 ? num_cell(pack_n) : uVAR[pack_pos + static_cast<uint32_t>(pack_eno)];
  ++pack_eno;
  return c;
}
}  // namespace

void uAgnext() { uA = cursor_cell(); }
void uApnext() {
  check_store_overflow(&uA);
  cursor_cell() = uA;
}

namespace {

// The element walk of a block transfer: (i, j) over a one- or
// two-subscript array.
struct Walk {
  int v;
  int32_t i = 0, j = 0;
  void advance() {
    if (uNSTsub2(v) > 0) {
      if (++j > uNSTsub2(v)) {
        j = 0;
        ++i;
      }
    } else {
      ++i;
    }
    if (i > uNSTsub1(v)) uRTERR(kErrSubscript);
  }
  void get() { uA2get(v, i, j); }
  void put() { uA2put(v, i, j); }
};

// Moves n bytes between buf and the elements from the walk's position on,
// p bytes an element; a last part of an element takes its high-order bytes.
// The walk advances before every element but the first of the transfer.
void block_elements(Walk& w, bool& started, uint8_t* buf, int n, bool write_buffer) {
  const int p = uPRECISION;
  for (int at = 0; at < n; at += p) {
    if (started) w.advance();
    started = true;
    const int bytes = n - at < p ? n - at : p;
    if (write_buffer) {
      w.get();
      encode_block_element(var_get(uA), p, bytes, buf + at);
    } else {
      uA = var_make(decode_block_element(buf + at, bytes, p));
      w.put();
    }
  }
}

// BREADA / BWRITEA: one block between COMMON and the array.
void block_array(int v, bool read) {
  check_var(v);
  const int p = uPRECISION;
  int64_t need = kBlock / p + (p == 6 ? 1 : 0);
  if (uNSTnele(v) < need) uRTERR(kErrBlockTooSmall);
  if (!uCOM_BUF || uCOMSIZE < kBlock) uRTERR(kErrBlockTooSmall);
  Walk w{v};
  bool started = false;
  block_elements(w, started, uCOM_BUF, kBlock, !read);
}

int esc_bread_a() {
  block_array(get1(), true);
  return 0;
}
int esc_bwrite_a() {
  block_array(get1(), false);
  return 0;
}
int esc_bread_ax() {
  block_array(get2(), true);
  return 0;
}
int esc_bwrite_ax() {
  block_array(get2(), false);
  return 0;
}

// BREADS: COMMON into the receiving string in register A.
int esc_bread_s() {
  uint32_t room = strA.length;
  uint32_t n = room < static_cast<uint32_t>(uCOMSIZE) ? room : static_cast<uint32_t>(uCOMSIZE);
  if (n < kBlock || !uCOM_BUF || strA.area != StrArea::Strings) uRTERR(kErrBlockTooSmall);
  n -= n % kBlock;
  std::memcpy(uSTR + strA.data, uCOM_BUF, n);
  if (strA.kind == 0 && uSSTclen(static_cast<int>(strA.variable)) < static_cast<uint32_t>(uCOMSIZE))
    uSSTpclen(static_cast<int>(strA.variable), n);
  return 0;
}

// BWRITES: the string in register A into COMMON.
int esc_bwrite_s() {
  uint32_t avail = strA.length;
  if (strA.area == StrArea::Strings && strA.kind == 0) avail = uSSTmlen(static_cast<int>(strA.variable));
  uint32_t n = avail < static_cast<uint32_t>(uCOMSIZE) ? avail : static_cast<uint32_t>(uCOMSIZE);
  if (n < kBlock || !uCOM_BUF) uRTERR(kErrBlockTooSmall);
  n -= n % kBlock;
  std::memcpy(uCOM_BUF, str_data(strA), n);
  return 0;
}

// The byte position of the block number in argument 2 (error -52).
int64_t file_block_position() {
  int64_t position = 0;
  if (int e = block_byte_position(var_get(ARG[2]), &position)) uRTERR(e);
  return position;
}

// BREADAF / BWRITEAF: the array from or to the file of the channel in A,
// from the block in argument 2 on, in the chunks the precision gives.
void block_array_file(int v, bool read) {
  check_var(v);
  const int64_t position = file_block_position();
  const int channel = uNarg1();
  uCHKCH(channel);
  std::vector<BlockChunk> chunks;
  if (int e = array_block_chunks(uNSTnele(v), uPRECISION, &chunks)) uRTERR(e);
  block_channel_at(channel, position);
  uint8_t chunk[kRecordBlockBytes + 4];
  Walk w{v};
  bool started = false;
  for (const BlockChunk& c : chunks) {
    if (read) {
      std::memset(chunk, 0, sizeof chunk);
      block_read(channel, chunk, static_cast<std::size_t>(c.bytes));
      block_elements(w, started, chunk, c.bytes, false);
    } else {
      block_elements(w, started, chunk, c.bytes, true);
      block_write(channel, chunk, static_cast<std::size_t>(c.bytes));
    }
  }
}

int esc_bread_af() {
  block_array_file(get1(), true);
  return 0;
}
int esc_bwrite_af() {
  block_array_file(get1(), false);
  return 0;
}
int esc_bread_afx() {
  block_array_file(get2(), true);
  return 0;
}
int esc_bwrite_afx() {
  block_array_file(get2(), false);
  return 0;
}

// The Calbrix file types: a write to a data file stops at the end of its
// records when the write check is on (the channel then is at its end); the
// blocks of a key file count from its second, the first being its header.
void calbrix_block_place(int channel, bool read, int64_t* position, std::size_t* bytes) {
  const InterpHooks& h = interp_hooks();
  if (!h.calbrix_ftype) return;
  const int type = h.calbrix_ftype(channel);
  if (type == 'I' || type == 'J') {
    *position += kBlock;
  } else if (type == 'D' && !read && h.calbrix_write_check && h.calbrix_write_check()) {
    const int64_t end = static_cast<int64_t>(h.calbrix_recsize(channel)) * h.calbrix_lastrec(channel);
    if (*position + static_cast<int64_t>(*bytes) > end) {
      *bytes = *position < end ? static_cast<std::size_t>(end - *position) : 0;
      uCCB[channel].at_eof = 1;
    }
  }
}

// BREADSF / BWRITESF: the string of string argument 2 from or to the file
// of the channel in A at the block in argument 2, its room in whole blocks.
void block_string_file(bool read) {
  const StrReg target = str2;
  int64_t position = file_block_position();
  const int channel = uNarg1();
  uCHKCH(channel);
  std::size_t bytes = 0;
  if (int e = string_block_bytes(target.length, &bytes)) uRTERR(e);
  if (is_CLBX) calbrix_block_place(channel, read, &position, &bytes);
  block_channel_at(channel, position);
  if (!read) {
    block_write(channel, str_data(target), bytes);
    return;
  }
  if (target.area != StrArea::Strings) uRTERR(kErrBadOperand);
  uint8_t* data = uSTR + target.data;
  std::memset(data, 0, bytes);
  const std::size_t got = block_read(channel, data, bytes);
  // The bytes stay where they were read; only the length is set.
  store_into(target, data, static_cast<uint32_t>(string_block_length_after_read(target.length, got)));
}

int esc_bread_sf() {
  block_string_file(true);
  return 0;
}
int esc_bwrite_sf() {
  block_string_file(false);
  return 0;
}

int esc_dimx1() {
  int v = get2();
  uA1dim(v, value_of(uA));
  return 0;
}
int esc_dimx2() {
  int v = get2();
  uA2dim(v, value_of(uA), value_of(B));
  return 0;
}
int esc_asub() {
  int s = get1();
  int v = get2();
  uAsub(s, v);
  return 0;
}

}  // namespace

bool array_opcode(int opcode) {
  switch (opcode) {
    case op::A1: uA1get(get1(), subscript(uA)); return true;
    case op::A1X: uA1get(get2(), subscript(uA)); return true;
    case op::A2: uA2get(get1(), subscript(uA), subscript(B)); return true;
    case op::A2X: uA2get(get2(), subscript(uA), subscript(B)); return true;
    case op::A1B: case op::A1BX: {
      int v = opcode == op::A1B ? get1() : get2();
      int32_t i = subscript(uA);
      if (keep_array_store) {
        keep_array_store = 0;
        return true;
      }
      uA = AVAL;
      uA1put(v, i);
      return true;
    }
    case op::A2B: case op::A2BX: {
      int v = opcode == op::A2B ? get1() : get2();
      int32_t i = subscript(uA), j = subscript(B);
      if (keep_array_store) {
        keep_array_store = 0;
        return true;
      }
      uA = AVAL;
      uA2put(v, i, j);
      return true;
    }
    case op::A1DIM: uA1dim(get1(), value_of(uA)); return true;
    case op::A2DIM: uA2dim(get1(), value_of(uA), value_of(B)); return true;
    default: return false;
  }
}

void arrays_install() {
  uESCOP[op::esc(op::BREADS)] = esc_bread_s;
  uESCOP[op::esc(op::BWRITS)] = esc_bwrite_s;
  uESCOP[op::esc(op::A1DIMX)] = esc_dimx1;
  uESCOP[op::esc(op::A2DIMX)] = esc_dimx2;
  uESCOP[op::esc(op::BREADA)] = esc_bread_a;
  uESCOP[op::esc(op::BWRITEA)] = esc_bwrite_a;
  uESCOP[op::esc(op::BREADAX)] = esc_bread_ax;
  uESCOP[op::esc(op::BWRITEAX)] = esc_bwrite_ax;
  uESCOP[op::esc(op::BREADAF)] = esc_bread_af;
  uESCOP[op::esc(op::BWRITEAF)] = esc_bwrite_af;
  uESCOP[op::esc(op::BREADAXF)] = esc_bread_afx;
  uESCOP[op::esc(op::BWRITEAXF)] = esc_bwrite_afx;
  uESCOP[op::esc(op::BREADSF)] = esc_bread_sf;
  uESCOP[op::esc(op::BWRITESF)] = esc_bwrite_sf;
  uESCOP[op::esc(op::ASUB)] = esc_asub;
  // CALL passes array elements through the same access.
  call_array_hooks() = CallArrayHooks{uA1get, uA2get, uA1put, uA2put};
}
