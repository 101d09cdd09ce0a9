// Program files: writing the current layout and reading every layout that
// the reader accepts, with the file checked before the workspace uses it.
#include "store/program_file.h"
#include "store/program_library.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/base_hooks.h"
#include "base/config.h"
#include "base/console.h"
#include "base/errors.h"
#include "base/job_state.h"
#include "base/program_key.h"
#include "base/program_name.h"
#include "base/terminal.h"
#include "qrt/byte_order.h"
#include "qrt/config_access.h"
#include "store/block_structure_check.h"
#include "store/code_dump.h"
#include "store/code_store.h"
#include "store/labels.h"
#include "store/line_table.h"
#include "store/numeric_names.h"
#include "store/numeric_store.h"
#include "store/opcodes.h"
#include "store/program_levels.h"
#include "store/store_hooks.h"
#include "store/string_store.h"
#include "store/workspace.h"

namespace {

constexpr int kBlockBytes = 64;
constexpr int kNameField = 12;
constexpr int kNameAt = 20;          // name field inside a 32-byte entry
constexpr int kKeyBytes = 20;
constexpr int kPieceBytes = 10;
constexpr int kMaxLabelRecord = 76;
constexpr uint32_t kLabelEnd = 0xFFFFFFFFu;
// A program file larger than this is not one this system wrote.
constexpr std::size_t kMaxFileBytes = 256u << 20;
// Default key text of the key scrambler (BBSECKEYTEXT replaces it).
constexpr char kDefaultKeyText[] = "q7Lm#Vx2Rk9pT4w!Zc8Hn5Jd";

// A load that fails: the code it raises once the workspace is cleared.
struct LoadFail {
  int code;
};

// The file image being read and the one being written.
const unsigned char* g_in = nullptr;
std::size_t g_in_size = 0;
std::size_t g_in_at = 0;
std::vector<unsigned char>* g_out = nullptr;

int section_read(void* buffer, int n) {
  uLDbytes(buffer, n);
  return n;
}

int section_write(const void* buffer, int n) {
  uSVbytes(buffer, n);
  return n;
}

// Bytes still unread.
std::size_t remaining() { return g_in_size - g_in_at; }
const unsigned char* peek(std::size_t n) {
  if (n > remaining()) throw LoadFail{kErrBadProgram};
  return g_in + g_in_at;
}

uint32_t field(const unsigned char* p, int n) { return static_cast<uint32_t>(be_get(p, n)); }

// --- key -----------------------------------------------------------------

const char* key_text() {
  const char* t = uGETenv("BBSECKEYTEXT");
  if (t && std::strlen(t) == 24 &&
      std::all_of(t, t + 24, [](char c) { return c >= 32 && c <= 126; }))
    return t;
  return kDefaultKeyText;
}

// The digits that disguise a key piece, built from three header counts.
std::string piece_digits(int a, int b, int c) {
  char text[32];
  std::snprintf(text, sizeof text, "%05d%05d%05d", a, b, c);
  return std::string(text, kPieceBytes);
}

void disguise(unsigned char* piece, const std::string& digits, bool add) {
  for (int i = 0; i < kPieceBytes; ++i) {
    int v = piece[i];
    const int d = static_cast<unsigned char>(digits[static_cast<std::size_t>(i)]);
    if (add) {
      v += d;
      if (v > 255) v -= 255;
    } else {
      v -= d;
      if (v < 0) v += 255;
    }
    piece[i] = static_cast<unsigned char>(v);
  }
}

// The key the file carries: the program's own, else BBKEY.
void current_key(unsigned char* key) {
  std::memset(key, 0, kKeyBytes);
  const char* k = current_program_key();
  if (!k || !*k) k = uGETenv("BBKEY");
  if (k) std::memcpy(key, k, std::min<std::size_t>(std::strlen(k), kKeyBytes));
}

// --- header --------------------------------------------------------------

struct Header {
  int magic = 0;
  int lines = 0;
  int nnames = 0;
  int snames = 0;
  uint32_t code_size = 0;
  bool pool_flag = false;
  bool sizes_flag = false;
  int blocks = 0;
  unsigned char key[kKeyBytes] = {};
  bool key_in_header = false;
  bool key_split = false;
  char name[21] = {};
  bool old_lines = false;   // 2-byte line numbers instead of node records
  bool links_checked = false;  // the writer vouches for the line table's links
  bool with_values = false;
  bool init_flag = false;       // saved with initialised-variable tracking
  uint32_t array_cells = 0;     // from the sizes of offsets 54 and 58
  uint32_t string_fill = 0;
  // The job state words of block 2: last error, error node, time left,
  // error line, error label.
  int32_t state_words[5] = {};
};

void read_header(Header* h) {
  const unsigned char* b = peek(16);
  h->magic = static_cast<int>(field(b, 2));
  h->lines = static_cast<int>(field(b + 2, 2));
  h->nnames = static_cast<int>(field(b + 4, 2));
  h->snames = static_cast<int>(field(b + 6, 2));
  const int m = h->magic;
  if (m == kMagicOldest) {
    h->code_size = field(b + 8, 2);
    h->old_lines = true;
    g_in_at += 16;
    return;
  }
  if (m < kMagicOldest || m > kMagicValues || (m >= 7786 && m <= 7789)) throw LoadFail{kErrBadProgram};
  b = peek(kBlockBytes);
  h->with_values = (m & 1) != 0;
  h->old_lines = m <= 7785;
  h->key_split = m == kMagicPlain || m == kMagicValues;
  h->key_in_header = !h->key_split;
  if (h->key_in_header) std::memcpy(h->key, b + 8, kKeyBytes);
  h->code_size = m <= 7779 ? field(b + 28, 2) : field(b + 28, 4);
  h->pool_flag = field(b + 40, 2) == 1;
  if (m <= 7781) {
    g_in_at += kBlockBytes;
    return;
  }
  h->sizes_flag = field(b + 44, 2) == 1;
  h->blocks = static_cast<int>(field(b + 46, 2));
  h->init_flag = field(b + 50, 2) == 1;
  if (h->sizes_flag) {
    h->array_cells = field(b + 54, 4);
    h->string_fill = field(b + 58, 4);
  }
  if (h->blocks < 2) throw LoadFail{kErrBadProgram};
  g_in_at += kBlockBytes;
  const unsigned char* b2 = peek(kBlockBytes);
  std::memcpy(h->name, b2, 20);
  h->name[20] = '\0';
  const int word_at[5] = {21, 25, 29, 55, 59};
  for (int i = 0; i < 5; ++i) h->state_words[i] = static_cast<int32_t>(field(b2 + word_at[i], 4));
  if (h->blocks > 2) h->links_checked = (peek(2 * kBlockBytes)[kBlockBytes + 4] & 1) != 0;
  // Everything behind the second block up to the body is skipped.
  const std::size_t rest = static_cast<std::size_t>(h->blocks - 1) * kBlockBytes;
  peek(rest);
  g_in_at += rest;
}

void write_header(bool with_values, bool split, int code_size) {
  unsigned char h[kHeaderBytes] = {};
  const int magic = with_values ? (split ? kMagicValues : kMagicValuesKey)
                                : (split ? kMagicPlain : kMagicPlainKey);
  be_put(h, static_cast<uint32_t>(magic), 2);
  be_put(h + 2, static_cast<uint32_t>(uLTnnode()), 2);
  be_put(h + 4, static_cast<uint32_t>(uNSTnum()), 2);
  be_put(h + 6, static_cast<uint32_t>(uSSTnum()), 2);
  if (!split) {
    current_key(h + 8);
    uSECkey(h + 8, 1);
  }
  be_put(h + 28, static_cast<uint32_t>(code_size), 4);
  be_put(h + 36, static_cast<uint32_t>(code_size) & 0xFFFFu, 2);
  be_put(h + 40, static_cast<uint32_t>(uSSTm47_used()), 2);
  be_put(h + 44, 1, 2);
  be_put(h + 46, 3, 2);
  be_put(h + 48, 530, 2);
  be_put(h + 50, uINIT ? 1u : 0u, 2);
  be_put(h + 54, static_cast<uint32_t>(uVnarraye()), 4);
  be_put(h + 58, static_cast<uint32_t>(uSgetptr()), 4);
  // Block 2: name, job state words, user and login name.
  unsigned char* b2 = h + kBlockBytes;
  const char* prog = uUprognam();
  const char* base = prog;
  for (const char* p = prog; *p; ++p)
    if (*p == '/' || *p == ':') base = p + 1;
  std::memcpy(b2, base, std::min<std::size_t>(std::strlen(base), 20));
  be_put(b2 + 21, static_cast<uint32_t>(glob_get(kGlobLastError)), 4);
  be_put(b2 + 25, static_cast<uint32_t>(glob_get(kGlobErrNode)), 4);
  be_put(b2 + 29, static_cast<uint32_t>(glob_get(kGlobTimeLeft)), 4);
  const char* user = uGETenv("BBUSER");
  if (!user) user = "AAAAAA";
  std::memcpy(b2 + 33, user, std::min<std::size_t>(std::strlen(user), 10));
  if (const passwd* pw = getpwuid(getuid()))
    std::memcpy(b2 + 44, pw->pw_name, std::min<std::size_t>(std::strlen(pw->pw_name), 10));
  be_put(b2 + 55, static_cast<uint32_t>(glob_get(kGlobErrLine)), 4);
  be_put(b2 + 59, static_cast<uint32_t>(glob_get(kGlobErrLabel)), 4);
  // Block 3: no revision stamp; the line table comes from this writer.
  h[2 * kBlockBytes + 4] = 1;
  g_out->insert(g_out->end(), h, h + kHeaderBytes);
}

// --- checks of what a file holds ------------------------------------------

// Node records 0..n at the read position: links inside the table, the chain
// from node 0 free of cycles. Answers the lines with code on the chain;
// chained[i] tells whether node i is on it.
int check_node_records(int n, std::vector<bool>* chained) {
  const std::size_t bytes = static_cast<std::size_t>(n + 1) * 9;
  const unsigned char* r = peek(bytes + 4);
  std::vector<bool> seen(static_cast<std::size_t>(n) + 1, false);
  int with_code = 0;
  for (int i = 0;;) {
    seen[static_cast<std::size_t>(i)] = true;
    const unsigned char* rec = r + static_cast<std::size_t>(i) * 9;
    if (i != 0 && rec[4] > 1) throw LoadFail{kErrBadProgram};
    if (i != 0 && rec[4] == 1) ++with_code;
    const uint32_t next = field(rec + 5, 4);
    if (next == 0) break;
    if (next > static_cast<uint32_t>(n) || seen[next]) throw LoadFail{kErrBadProgram};
    i = static_cast<int>(next);
  }
  *chained = seen;
  // The labels behind the records and QRTnode.
  std::size_t at = bytes + 4;
  for (;;) {
    const uint32_t number = field(peek(at + 4) + at, 4);
    at += 4;
    if (number == kLabelEnd) break;
    const uint32_t len = field(peek(at + 4) + at, 4);
    at += 4;
    if (len < 1 || len > kMaxLabelRecord || number > 0x7FFFFFFFu) throw LoadFail{kErrBadProgram};
    const unsigned char* text = peek(at + len) + at;
    if (!std::memchr(text, 0, len)) throw LoadFail{kErrBadProgram};
    at += len;
  }
  return with_code;
}

// Old line table: n ascending 2-byte line numbers.
void check_old_lines(int n) {
  const unsigned char* r = peek(static_cast<std::size_t>(n) * 2);
  uint32_t previous = 0;
  for (int i = 0; i < n; ++i) {
    const uint32_t v = field(r + 2 * i, 2);
    if (v <= previous) throw LoadFail{kErrBadProgram};
    previous = v;
  }
}

bool node_ok(int64_t v, int nodes) { return v >= 0 && v <= nodes; }
// A target value: a node, or minus a line number (1 to the highest line).
bool target_ok(int32_t v, int nodes) { return node_ok(v, nodes) || (v < 0 && v >= -kNoLineHigh); }

// Every instruction of a line, decoded by the opcode table: an opcode and
// sub-operation it names, a jump inside the line that lands on an
// instruction, and, when node_operands, line operands that name nodes of the
// table.
// A routine of the dialect's two numbered packages: the dump names only
// the in-line ones, yet every routine number of the packages is code a
// program may hold (119 routines behind escape 193, 40 behind escape 216).
bool numbered_package_routine(const unsigned char* ins, int length) {
  constexpr int kFirstPackageRoutines = 119, kSecondPackageRoutines = 40;
  if (length < 3 || ins[0] != op::ESCAPE) return false;
  if (ins[1] == op::esc(op::CLBX)) return ins[2] < kFirstPackageRoutines;
  if (ins[1] == op::esc(op::CLBXQRT)) return ins[2] < kSecondPackageRoutines;
  return false;
}

void check_instructions(const unsigned char* rec, const std::vector<DumpItem>& items, int nodes,
                        bool node_operands) {
  std::vector<bool> starts(kLongRecord + 2, false);
  for (const DumpItem& it : items) starts[static_cast<std::size_t>(it.offset)] = true;
  for (const DumpItem& it : items) {
    const unsigned char* ins = rec + it.offset;
    if (!it.known && !numbered_package_routine(ins, it.length)) throw LoadFail{kErrBadProgram};
    const bool escaped = ins[0] == op::ESCAPE;
    const int opcode = escaped ? 256 + ins[1] : ins[0];
    const unsigned char* arg = ins + (escaped ? 2 : 1);
    const int room = it.length - static_cast<int>(arg - ins);
    auto value4 = [&](int at) { return static_cast<int32_t>(field(arg + at, 4)); };
    const Operands kind = op_info(opcode).operands;
    bool ok = true;
    if (kind == Operands::Off) {
      const std::size_t target = static_cast<std::size_t>(it.offset + it.length + arg[0]);
      ok = target < starts.size() && starts[target];
    } else if (!node_operands) {
      continue;
    }
    switch (kind) {
      case Operands::N2:
        ok = room >= 2 && node_ok(field(arg, 2), nodes);
        break;
      case Operands::N4:
        ok = room >= 4 && node_ok(static_cast<uint32_t>(value4(0)), nodes);
        break;
      case Operands::T4T4:
        ok = room >= 8 && target_ok(value4(0), nodes) && target_ok(value4(4), nodes);
        break;
      case Operands::OnT4: {
        const int count = room >= 1 ? arg[0] : 0;
        ok = room >= 1 + 4 * count;
        for (int k = 0; ok && k < count; ++k) {
          ok = target_ok(value4(1 + 4 * k), nodes);
        }
        break;
      }
      case Operands::LineL:
      case Operands::LineR:
        if (room >= 4 && line_operand_width(opcode, arg, rec) == 4)
          ok = node_ok(static_cast<uint32_t>(value4(0)), nodes);
        break;
      default:
        break;
    }
    if (!ok) throw LoadFail{kErrBadProgram};
  }
}

// The code section: one record per line with code, lengths that add up to
// the code size exactly, each a whole line from LBEG to its LEND whose
// instructions all pass check_instructions.
void check_code(uint32_t size, int lines_with_code, int nodes, bool node_operands) {
  const unsigned char* c = peek(size);
  std::size_t at = 0;
  for (int k = 0; k < lines_with_code; ++k) {
    if (at >= size) throw LoadFail{kErrBadProgram};
    const int len = c[at];
    const std::size_t bytes = len == 0 ? 1 + kLongRecord : 1 + static_cast<std::size_t>(len);
    if (at + bytes > size || len == 1) throw LoadFail{kErrBadProgram};
    unsigned char rec[513 + 16] = {};
    std::memcpy(rec, c + at, bytes);
    if (rec[1] != op::LBEG) throw LoadFail{kErrBadProgram};
    std::vector<DumpItem> items;
    const int end = dump_line(rec, static_cast<int>(bytes), &items);
    if (end < 0 || (len != 0 && end != len)) throw LoadFail{kErrBadProgram};
    check_instructions(rec, items, nodes, node_operands);
    at += bytes;
  }
  if (at != size) throw LoadFail{kErrBadProgram};
}

// A name field that refers to the name pool must stay inside its fill.
void check_name_field(const unsigned char* f) {
  if (f[0] < 0x80) return;
  const int offset = (f[1] << 8) | f[2];
  const int fill = uSSTg_npptr();
  if (offset >= fill || offset + 1 + uNpool[offset] > fill) throw LoadFail{kErrBadProgram};
}

void grow_or_fail(int (*grow)(long), long have, long need) {
  if (need > have && grow(need - have) != 0) throw LoadFail{kErrMemoryFault};
}

// Names from records of `stride` bytes whose name field is at name_at.
void load_numeric_names(int count, int stride, int name_at) {
  grow_or_fail(uTabExtendNVar, MAX_NVAR, count);
  const unsigned char* r = peek(static_cast<std::size_t>(count) * static_cast<std::size_t>(stride));
  for (int i = 0; i < count; ++i) check_name_field(r + i * stride + name_at);
  for (int i = 0; i < count; ++i) {
    uint8_t* e = uNVAR + static_cast<std::size_t>(i) * kNvarEntryBytes;
    std::memset(e, 0, kNvarEntryBytes);
    std::memcpy(e + kNameAt, r + i * stride + name_at, kNameField);
    uNSTploc(i, static_cast<uint32_t>(i));
  }
  g_in_at += static_cast<std::size_t>(count) * static_cast<std::size_t>(stride);
  uNSTsetnum(count);
}

void load_string_names(int count, int stride, int name_at) {
  grow_or_fail(uTabExtendSVar, MAX_SVAR, count);
  const unsigned char* r = peek(static_cast<std::size_t>(count) * static_cast<std::size_t>(stride));
  for (int i = 0; i < count; ++i) check_name_field(r + i * stride + name_at);
  for (int i = 0; i < count; ++i) {
    uint8_t* e = uSVAR + static_cast<std::size_t>(i) * kSvarEntryBytes;
    std::memset(e, 0, kSvarEntryBytes);
    std::memcpy(e + kNameAt, r + i * stride + name_at, kNameField);
  }
  g_in_at += static_cast<std::size_t>(count) * static_cast<std::size_t>(stride);
  uSSTsetnum(count);
  uSSTundim();
}

// Values, stacks and handlers of a program loaded without its values.
void clear_run_values() {
  if (initialized) std::memset(initialized, 0, TabCtrl[kTabInit].current * kBlock);
  uVinit();
  uSinit();
  on_err = 0;
  on_ikey = 0;
  glob_set(kGlobLastError, 0);
  glob_set(kGlobTimeLeft, 0);
  glob_set(kGlobErrNode, 0);
  glob_set(kGlobErrLine, 0);
  glob_set(kGlobErrLabel, 0);
}


// --- values ------------------------------------------------------------------

int32_t native_word(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
void put_native(uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); }

// A 32-byte name record of a file with values: the name field, then five
// words in the order of the table entry.
constexpr int kValueRecord = 32;

const unsigned char* take_name_records(int count) {
  const std::size_t bytes = static_cast<std::size_t>(count) * kValueRecord;
  const unsigned char* r = peek(bytes);
  for (int i = 0; i < count; ++i) check_name_field(r + static_cast<std::size_t>(i) * kValueRecord);
  g_in_at += bytes;
  return r;
}

// The entry words of a record, big-endian in the file, native in the table.
void set_entry(uint8_t* entry, const unsigned char* record) {
  std::memset(entry, 0, kNvarEntryBytes);
  std::memcpy(entry + kNameAt, record, kNameField);
  for (int w = 0; w < 5; ++w) put_native(entry + 4 * w, static_cast<int32_t>(field(record + kNameField + 4 * w, 4)));
}

VAR cell_of(const unsigned char* p) { return var_make(static_cast<int64_t>(be_get(p, 8))); }

void read_cells(int32_t first, int32_t count) {
  const unsigned char* p = peek(static_cast<std::size_t>(count) * kCellBytes);
  for (int32_t k = 0; k < count; ++k) uVAR[first + k] = cell_of(p + static_cast<std::size_t>(k) * kCellBytes);
  g_in_at += static_cast<std::size_t>(count) * kCellBytes;
}

void need_cells(int64_t cells) {
  if (cells > 0x7FFFFFFF) throw LoadFail{kErrBadProgram};
  grow_or_fail(uTabExtendNumbers, MAX_VAR, static_cast<long>(cells));
}

// The numbers section in any of its three layouts. Answers how far array
// first cells move (the array base of this level less the writer's) and
// the cells that array entries may reach.
struct Cells {
  int64_t shift = 0;
  int32_t low = 0, high = 0;  // array cells lie in [low, high)
};

Cells read_numbers(const Header& h) {
  const int names = h.nnames;
  Cells c;
  const int w = uLDint();
  if (w != 0xFFFF) {
    // Oldest layout: w cells from cell 0, arrays among them.
    if (w < names) throw LoadFail{kErrBadProgram};
    need_cells(w);
    read_cells(0, w);
    number_fill = std::max(array_base, static_cast<int32_t>(w));
    c.low = static_cast<int32_t>(names);
    c.high = static_cast<int32_t>(w);
    return c;
  }
  const int x = uLDint();
  if (x != 0xFFFF) {
    // Older layout: x is the writer's fill pointer over its array base
    // BBNVAR; the scalar cells and one more, then the array cells.
    const int32_t writer_base = uGetBBNVAR();
    if (x < writer_base) throw LoadFail{kErrBadProgram};
    const int32_t arrays = x - writer_base;
    need_cells(int64_t{array_base} + arrays);
    read_cells(0, names);
    peek(kCellBytes);
    if (names < array_base) uVAR[names] = cell_of(g_in + g_in_at);
    g_in_at += kCellBytes;
    read_cells(array_base, arrays);
    number_fill = array_base + arrays;
    c.shift = int64_t{array_base} - writer_base;
    c.low = array_base;
    c.high = number_fill;
    return c;
  }
  if (uLDint() != names) throw LoadFail{kErrBadProgram};
  const uint32_t short_cells = static_cast<uint32_t>(uLDint());
  const int32_t writer_base = uLDint();
  const uint32_t arrays = h.sizes_flag ? h.array_cells : short_cells;
  if (writer_base < names || static_cast<uint64_t>(arrays) * kCellBytes > remaining())
    throw LoadFail{kErrBadProgram};
  need_cells(int64_t{array_base} + arrays);
  read_cells(0, names);
  read_cells(array_base, static_cast<int32_t>(arrays));
  number_fill = array_base + static_cast<int32_t>(arrays);
  c.shift = int64_t{array_base} - writer_base;
  c.low = array_base;
  c.high = number_fill;
  return c;
}

// Numeric entries with their values: arrays moved with the array base and
// kept inside the cells that were read.
void set_numeric_entries(const unsigned char* records, int count, const Cells& cells) {
  for (int i = 0; i < count; ++i) {
    uint8_t* e = uNVAR + static_cast<std::size_t>(i) * kNvarEntryBytes;
    set_entry(e, records + static_cast<std::size_t>(i) * kValueRecord);
    const int32_t elements = native_word(e + 4);
    if (elements < -1) throw LoadFail{kErrBadProgram};
    if (elements <= 0) {
      put_native(e + 16, i);
      continue;
    }
    const int64_t first = int64_t{native_word(e + 16)} + cells.shift;
    if (first < cells.low || first + elements > cells.high) throw LoadFail{kErrBadProgram};
    put_native(e + 16, static_cast<int32_t>(first));
  }
  uNSTsetnum(count);
}

// String descriptors with their values: every storage inside the string
// data that was read, every array record one of the file's.
void set_string_entries(const unsigned char* records, int count, int records_fill, const Header& h) {
  const int32_t fill = uSgetptr();
  bool warned = false;
  for (int i = 0; i < count; ++i) {
    uint8_t* e = uSVAR + static_cast<std::size_t>(i) * kSvarEntryBytes;
    set_entry(e, records + static_cast<std::size_t>(i) * kValueRecord);
    const int64_t clen = static_cast<uint32_t>(native_word(e + 4));
    const int64_t mlen = static_cast<uint32_t>(native_word(e + 8));
    int64_t dlen = native_word(e + 12);
    const int64_t loc = static_cast<uint32_t>(native_word(e + 16));
    if (dlen < 0) {
      if (-dlen >= records_fill) throw LoadFail{kErrBadProgram};
      dlen = native_word(uSSTxtra + static_cast<std::size_t>(-dlen) * kSxtraEntryBytes);
    }
    if (clen > mlen) throw LoadFail{kErrBadProgram};
    if (loc == 0) {
      if (clen != 0) throw LoadFail{kErrBadProgram};
      continue;
    }
    if (dlen < 0 || mlen > dlen || loc < 4 || loc + ((dlen + 3) & ~int64_t{3}) > fill)
      throw LoadFail{kErrBadProgram};
    if (loc % 4 != 0) {
      // This writer never leaves storage off its 4-byte boundary.
      if (h.magic >= kMagicPlainKey) throw LoadFail{kErrBadProgram};
      if (!warned) {
        uCONstr("WARNING: old save file. Please re-save.\n");
        uCONflush();
        sleep(2);
      }
      warned = true;
    }
  }
  uSSTsetnum(count);
}

// The string-array records: their fill, then element length, element
// count and first element descriptor of each.
int read_array_records(bool values, int string_names) {
  const int fill = uLDint();
  if (fill < 1) throw LoadFail{kErrBadProgram};
  const std::size_t bytes = static_cast<std::size_t>(fill - 1) * kSxtraEntryBytes;
  const unsigned char* r = peek(bytes);
  g_in_at += bytes;
  if (!values) return 1;
  grow_or_fail(uTabExtendSxtra, MAX_SXTRA, fill);
  for (int k = 1; k < fill; ++k) {
    const unsigned char* rec = r + static_cast<std::size_t>(k - 1) * kSxtraEntryBytes;
    const int32_t length = static_cast<int32_t>(field(rec, 4));
    const int32_t count = static_cast<int32_t>(field(rec + 4, 4));
    const int32_t base = static_cast<int32_t>(field(rec + 8, 4));
    if (length < 0 || count < 1 || base < 0 || int64_t{base} + count > string_names) throw LoadFail{kErrBadProgram};
    uint8_t* x = uSSTxtra + static_cast<std::size_t>(k) * kSxtraEntryBytes;
    put_native(x, length);
    put_native(x + 4, count);
    put_native(x + 8, base);
  }
  uSSTp_nxtra(fill);
  return fill;
}

void read_strings(const Header& h) {
  const uint32_t short_fill = static_cast<uint32_t>(uLDint());
  const uint32_t fill = h.sizes_flag ? h.string_fill : short_fill;
  if (fill > remaining()) throw LoadFail{kErrBadProgram};
  grow_or_fail(uTabExtendStrings, MAX_STR, static_cast<long>(fill) + 1);
  uLDbytes(uSTR, static_cast<int>(fill));
  uSputptr(std::max<int32_t>(static_cast<int32_t>(fill), 4));
  uSrestart_guards();
}

// Everything behind the names of a file with values; with values 0 only the
// names are kept.
void load_values_sections(const Header& h, bool values) {
  const int records_fill = h.pool_flag ? read_array_records(values, h.snames) : 1;
  if (uLDint() != h.nnames) throw LoadFail{kErrBadProgram};
  const unsigned char* numeric = take_name_records(h.nnames);
  if (uLDint() != h.snames) throw LoadFail{kErrBadProgram};
  const unsigned char* strings = take_name_records(h.snames);
  grow_or_fail(uTabExtendNVar, MAX_NVAR, h.nnames);
  grow_or_fail(uTabExtendSVar, MAX_SVAR, h.snames);
  if (!values) {
    for (int i = 0; i < h.nnames; ++i) {
      uint8_t* e = uNVAR + static_cast<std::size_t>(i) * kNvarEntryBytes;
      std::memset(e, 0, kNvarEntryBytes);
      std::memcpy(e + kNameAt, numeric + static_cast<std::size_t>(i) * kValueRecord, kNameField);
      uNSTploc(i, static_cast<uint32_t>(i));
    }
    uNSTsetnum(h.nnames);
    for (int i = 0; i < h.snames; ++i) {
      uint8_t* e = uSVAR + static_cast<std::size_t>(i) * kSvarEntryBytes;
      std::memset(e, 0, kSvarEntryBytes);
      std::memcpy(e + kNameAt, strings + static_cast<std::size_t>(i) * kValueRecord, kNameField);
    }
    uSSTsetnum(h.snames);
    uSSTundim();
    return;
  }
  const Cells cells = read_numbers(h);
  set_numeric_entries(numeric, h.nnames, cells);
  if (h.magic >= 7782) {
    if (uLDint() != h.nnames) throw LoadFail{kErrInitFlagCount};
    const unsigned char* flags = peek(static_cast<std::size_t>(h.nnames));
    if (uINIT && initialized) std::memcpy(initialized, flags, static_cast<std::size_t>(h.nnames));
    g_in_at += static_cast<std::size_t>(h.nnames);
  }
  read_strings(h);
  set_string_entries(strings, h.snames, records_fill, h);
  const int length = uLDint();
  const unsigned char* state = peek(static_cast<std::size_t>(length));
  g_in_at += static_cast<std::size_t>(length);
  if (!store_hooks().run_state_read) return;
  if (const int e = store_hooks().run_state_read(state, static_cast<std::size_t>(length), h.magic))
    throw LoadFail{e};
}

// The sections of a file with values, behind the name pool.
void write_values() {
  if (uSSTm47_used()) {
    const int fill = uSSTg_nxtra();
    uSVint(fill);
    for (int k = 1; k < fill; ++k)
      for (int w = 0; w < 3; ++w) uSVINT32(native_word(uSSTxtra + static_cast<std::size_t>(k) * kSxtraEntryBytes + 4 * w));
  }
  auto records = [](const uint8_t* table, int count) {
    uSVint(count);
    for (int i = 0; i < count; ++i) {
      const uint8_t* e = table + static_cast<std::size_t>(i) * kNvarEntryBytes;
      uSVbytes(e + kNameAt, kNameField);
      for (int w = 0; w < 5; ++w) uSVINT32(native_word(e + 4 * w));
    }
  };
  const int names = uNSTnum();
  records(uNVAR, names);
  records(uSVAR, uSSTnum());
  uSVint(0xFFFF);
  uSVint(0xFFFF);
  uSVint(names);
  uSVint(uVnarraye() & 0xFFFF);
  uSVint(array_base);
  for (int i = 0; i < names; ++i) uSVlint(var_get(uVAR[i]));
  for (int32_t i = array_base; i < number_fill; ++i) uSVlint(var_get(uVAR[i]));
  uSVint(names);
  std::vector<unsigned char> flags(static_cast<std::size_t>(names), 0);
  if (uINIT && initialized) std::memcpy(flags.data(), initialized, flags.size());
  uSVbytes(flags.data(), names);
  const int32_t fill = uSgetptr();
  uSVint(fill & 0xFFFF);
  uSVbytes(uSTR, fill);
  std::vector<unsigned char> state;
  if (store_hooks().run_state_write) store_hooks().run_state_write(&state);
  uSVint(static_cast<int>(state.size()));
  uSVbytes(state.data(), static_cast<int>(state.size()));
}

void load_body(Header* h, bool values) {
  // Sizes that the rest of the file cannot hold are damage, not a request
  // for room.
  if (h->code_size > remaining() || static_cast<std::size_t>(h->lines) * 2 > remaining())
    throw LoadFail{kErrBadProgram};
  TabLoadCounts counts{h->code_size, static_cast<uint32_t>(h->lines) + 1,
                       static_cast<uint32_t>(h->nnames), static_cast<uint32_t>(h->snames)};
  if (uTabSetLoad(counts) != 0 || static_cast<uint32_t>(MAX_CODE) < h->code_size) {
    uTabSetEmpty();
    throw LoadFail{kErrNoRoomForProgram};
  }
  uCinit();
  uNSTinit();
  uSSTinit();
  uSinit();
  uVinit();

  int with_code;
  std::vector<bool> chained;
  if (h->old_lines) {
    check_old_lines(h->lines);
    if (uLDlinesQRB(h->lines, section_read) != 0) throw LoadFail{kErrMemoryFault};
    with_code = h->lines;
  } else {
    with_code = check_node_records(h->lines, &chained);
    if (uLDlinesQRT(h->lines, section_read) != 0) throw LoadFail{kErrMemoryFault};
    if (!h->links_checked) uLTCheckLines();
  }
  unsigned char key[kKeyBytes];
  std::memcpy(key, h->key, kKeyBytes);
  if (h->key_split) {
    uLDbytes(key, kPieceBytes);
    disguise(key, piece_digits(h->lines, h->nnames, h->snames), false);
  }
  check_code(h->code_size, with_code, h->lines, !h->old_lines);
  uLDcodeQRT(static_cast<int>(h->code_size), section_read);
  // Code travels only for the chained lines: a node off the chain has none.
  for (std::size_t i = 1; i < chained.size(); ++i)
    if (!chained[i]) set_code_offset(static_cast<int>(i), -1);
  if (const char* stmt = uGETenv("BBSTMT"); stmt && (stmt[0] == 'F' || stmt[0] == 'f'))
    uLTSetPhysical();
  if (h->key_split) {
    uLDbytes(key + kPieceBytes, kPieceBytes);
    disguise(key + kPieceBytes, piece_digits(h->snames, h->lines, h->nnames), false);
  }
  if (h->magic != kMagicOldest && h->magic >= 7782) {
    uSECkey(key, 0);
    char text[kKeyBytes + 1] = {};
    std::memcpy(text, key, kKeyBytes);
    set_program_key(text);
  } else {
    set_program_key("");
  }
  if (h->pool_flag) uLDnpool();

  if (!h->with_values) {
    uLDnst(h->nnames);
    uLDsst(h->snames);
    clear_run_values();
    return;
  }
  // A file with values saved without initialised-variable tracking cannot
  // feed a job that tracks it.
  if (uINIT && !h->init_flag) throw LoadFail{kErrSavedWithoutInit};
  load_values_sections(*h, values);
  if (!values) {
    clear_run_values();
    return;
  }
  if (h->magic >= 7783) {
    glob_set(kGlobLastError, h->state_words[0]);
    glob_set(kGlobErrNode, h->state_words[1]);
    glob_set(kGlobTimeLeft, h->state_words[2]);
    glob_set(kGlobErrLine, h->state_words[3]);
    glob_set(kGlobErrLabel, h->state_words[4]);
  } else {
    for (int w : {kGlobLastError, kGlobErrNode, kGlobTimeLeft, kGlobErrLine, kGlobErrLabel}) glob_set(w, 0);
  }
}

void clear_after_failed_load() {
  if (store_hooks().clear_after_failed_load) store_hooks().clear_after_failed_load();
}

// What a failed load leaves: for a SWAP the caller's level again, else an
// empty level.
void undo_failed_load(bool restore_level) {
  g_in = nullptr;
  if (restore_level && swaplev > 0)
    uSWPin();
  else
    clear_after_failed_load();
}

// Reads a whole image; the workspace is cleared when it fails.
void load_image(const unsigned char* data, std::size_t size, char* name, bool values, bool restore_level) {
  g_in = data;
  g_in_size = size;
  g_in_at = 0;
  Header h;
  try {
    read_header(&h);
    load_body(&h, values);
  } catch (const LoadFail& f) {
    undo_failed_load(restore_level);
    uRTERR(f.code);
  } catch (const LoopJump&) {
    undo_failed_load(restore_level);
    throw;
  }
  g_in = nullptr;
  if (name) std::memcpy(name, h.name, sizeof h.name);
}

// Closes a descriptor when the scope ends.
struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

// --- primitives ------------------------------------------------------------

int uLDint() {
  const unsigned char* p = peek(2);
  g_in_at += 2;
  return static_cast<int>(field(p, 2));
}

int32_t uLDINT32() {
  const unsigned char* p = peek(4);
  g_in_at += 4;
  return static_cast<int32_t>(field(p, 4));
}

void uLDbytes(void* buffer, int n) {
  if (n < 0) throw LoadFail{kErrBadProgram};
  const unsigned char* p = peek(static_cast<std::size_t>(n));
  std::memcpy(buffer, p, static_cast<std::size_t>(n));
  g_in_at += static_cast<std::size_t>(n);
}

long uLDlseek(int fd, long offset, int whence) {
  if (g_in) {
    std::size_t target = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? g_in_at : g_in_size;
    const long to = static_cast<long>(target) + offset;
    if (to < 0 || static_cast<std::size_t>(to) > g_in_size) throw LoadFail{kErrBadProgram};
    g_in_at = static_cast<std::size_t>(to);
    return to;
  }
  return static_cast<long>(lseek(fd, offset, whence));
}

void uSVint(int v) {
  unsigned char b[2];
  be_put(b, static_cast<uint32_t>(v), 2);
  uSVbytes(b, 2);
}

void uSVINT32(int32_t v) {
  unsigned char b[4];
  be_put(b, static_cast<uint32_t>(v), 4);
  uSVbytes(b, 4);
}

void uSVlint(int64_t v) {
  unsigned char b[8];
  be_put(b, static_cast<uint64_t>(v), 8);
  uSVbytes(b, 8);
}

void uSVbytes(const void* buffer, int n) {
  if (!g_out || n <= 0) return;
  const auto* p = static_cast<const unsigned char*>(buffer);
  g_out->insert(g_out->end(), p, p + n);
}

[[noreturn]] void uLDerr(int code) { throw LoadFail{code}; }
[[noreturn]] void uLDerr_new(int code) { throw LoadFail{code}; }

// --- name sections --------------------------------------------------------

void uSVnpool() {
  const int fill = uSSTg_npptr();
  uSVint(fill);
  uSVbytes(uNpool, fill);
}

void uLDnpool() {
  const int fill = uLDint();
  grow_or_fail(uTabExtendNPool, MAX_NPOOL, fill);
  uLDbytes(uNpool, fill);
  uSSTp_npptr(fill);
}

void uSVnst() {
  for (int i = 0; i < uNSTnum(); ++i)
    uSVbytes(uNVAR + static_cast<std::size_t>(i) * kNvarEntryBytes + kNameAt, kNameField);
}

void uLDnst(int count) { load_numeric_names(count, kNameField, 0); }

void uSVsst() {
  for (int i = 0; i < uSSTnum(); ++i)
    uSVbytes(uSVAR + static_cast<std::size_t>(i) * kSvarEntryBytes + kNameAt, kNameField);
}

void uLDsst(int count) { load_string_names(count, kNameField, 0); }

void uSECkey(unsigned char* key, int direction) {
  const char* text = key_text();
  for (int i = 0; i < kKeyBytes && key[i] != 0; ++i) {
    if (key[i] < 32 || key[i] > 126) continue;
    const int shift = static_cast<unsigned char>(text[i % 24]) - 32;
    int v = key[i] - 32;
    v = direction ? (v + shift) % 95 : (v - shift + 95) % 95;
    key[i] = static_cast<unsigned char>(32 + v);
  }
}

// --- whole files -----------------------------------------------------------

std::vector<unsigned char> program_file_image(int with_values) {
  std::vector<unsigned char> out;
  g_out = &out;
  struct Reset {
    ~Reset() { g_out = nullptr; }
  } reset;
  const char* secure = uGETenv("BBSECUREKEY");
  const bool split = !(secure && secure[0] == 'N');
  write_header(with_values != 0, split, 0);
  unsigned char key[kKeyBytes];
  current_key(key);
  uSECkey(key, 1);
  const int lines = uLTnnode(), nn = uNSTnum(), sn = uSSTnum();
  uSVlines(section_write);
  if (split) {
    unsigned char piece[kPieceBytes];
    std::memcpy(piece, key, kPieceBytes);
    disguise(piece, piece_digits(lines, nn, sn), true);
    uSVbytes(piece, kPieceBytes);
  }
  std::vector<unsigned char> buffer(kWorkBufferBytes);
  const int code_size = uSVcode(buffer.data(), kWorkBufferBytes, section_write);
  if (split) {
    unsigned char piece[kPieceBytes];
    std::memcpy(piece, key + kPieceBytes, kPieceBytes);
    disguise(piece, piece_digits(sn, lines, nn), true);
    uSVbytes(piece, kPieceBytes);
  }
  if (uSSTm47_used()) uSVnpool();
  if (with_values) {
    write_values();
  } else {
    uSVnst();
    uSVsst();
  }
  be_put(out.data() + 28, static_cast<uint32_t>(code_size), 4);
  be_put(out.data() + 36, static_cast<uint32_t>(code_size) & 0xFFFFu, 2);
  return out;
}

void load_program_image(const std::vector<unsigned char>& image, char* name, int load_values) {
  load_image(image.data(), image.size(), name, load_values != 0, false);
}

int write_program(int fd, int with_values) {
  FdCloser closer{fd};
  const std::vector<unsigned char> image = program_file_image(with_values);
  std::size_t done = 0;
  while (done < image.size()) {
    const ssize_t n = write(fd, image.data() + done, image.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return kErrWriteProgram;
    done += static_cast<std::size_t>(n);
  }
  closer.fd = -1;
  return close(fd) == 0 ? 0 : kErrWriteProgram;
}

void uSVit(int with_values) {
  // The interrupt key makes no signal while the file is written; on again
  // afterwards unless it was off before.
  struct InterruptKeyOff {
    bool was_off = uISIGoff() != 0;
    ~InterruptKeyOff() {
      if (!was_off) uISIGon();
    }
  } interrupt_key_off;
  if (setting_yes("BBVERBOSE")) uSave_check();
  const int fd = lfd;
  lfd = -1;
  if (const int e = write_program(fd, with_values)) uRTERR(e);
}

void uLDit(int fd, int load_values, int restore_level, char* name) {
  FdCloser closer{fd};
  uCONflush();
  uSETsys7(0);
  // A program the library lookup found in its library's segment.
  std::size_t in_segment = 0;
  if (const unsigned char* at = uSH_program(&in_segment)) {
    load_image(at, std::min(in_segment, kMaxFileBytes), name, load_values != 0, restore_level != 0);
    return;
  }
  std::vector<unsigned char> image;
  struct stat st {};
  const off_t base = lseek(fd, 0, SEEK_CUR);
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && base >= 0 && st.st_size >= base) {
    const std::size_t bytes = static_cast<std::size_t>(st.st_size - base);
    if (bytes > kMaxFileBytes) {
      undo_failed_load(restore_level != 0);
      uRTERR(kErrBadProgram);
    }
    image.reserve(bytes);
  }
  unsigned char chunk[8192];
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    image.insert(image.end(), chunk, chunk + n);
    if (image.size() > kMaxFileBytes) break;
    // Not a program: the rest need not be read (it may never end).
    if (image.size() >= 2) {
      const int magic = static_cast<int>(be_get(image.data(), 2));
      if (magic < kMagicOldest || magic > kMagicValues) break;
    }
  }
  if (image.size() > kMaxFileBytes) {
    undo_failed_load(restore_level != 0);
    uRTERR(kErrBadProgram);
  }
  load_image(image.data(), image.size(), name, load_values != 0, restore_level != 0);
  if (const auto told = base_hooks().ide_source_changed) told();
}
