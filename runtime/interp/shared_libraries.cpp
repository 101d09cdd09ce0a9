// The call package "SHLIB": module definition, the library area's modules,
// and the call and return of an entry as a program level of its own.
#include "interp/shared_libraries.h"

#include "interp/interp_hooks.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "base/base_hooks.h"
#include "base/console.h"
#include "base/errors.h"
#include "base/run_mode.h"
#include "compiler/compiler_hooks.h"
#include "compiler/token_list.h"
#include "files/job_table.h"
#include "files/procedure_library.h"
#include "files/shared_area.h"
#include "interp/call_dispatch.h"
#include "interp/cram.h"
#include "interp/engine.h"
#include "interp/line_manager.h"
#include "interp/registers.h"
#include "qrt/byte_order.h"
#include "qrt/config_access.h"
#include "qrt/usr_interface.h"
#include "store/code_store.h"
#include "store/labels.h"
#include "store/line_table.h"
#include "store/name_table.h"
#include "store/numeric_names.h"
#include "store/numeric_store.h"
#include "store/program_levels.h"
#include "store/string_store.h"
#include "store/workspace.h"

namespace {

// INSTALL statuses.
constexpr int kInstallNoRoom = kErrMemoryFault;
// Reported when the module's block was placed in the area but could not be appended to the private
// library's file; the block stays in the area.
constexpr int kInstallFile = kErrLibraryFileWrite;

// A stored name field has 20 bytes: at most 19 characters from the program, then at least one zero
// byte.
constexpr std::size_t kNameBytes = 20;
constexpr std::size_t kNameChars = 19;
constexpr int kMaxEntries = 32;
// Counted over all entries of one definition together, not per entry: two entries with 100 and 28
// parameters make 128 and are refused.
constexpr int kMaxDescriptors = 127;
constexpr int kParamNumeric = 1;
constexpr int kParamString = 6;
// A routine id is (kShlibModuleBase + module number) * 128 + entry index. With at most 32 entries
// in a module, an index can't run into the ids of the next module.
constexpr int kRoutinesPerPackage = 128;

// Module body fields.
constexpr std::size_t kModEntries = 20, kModEntryOff = 24, kModNumNames = 28, kModStrNames = 32,
                      kModNodes = 36, kModNumOff = 40, kModStrOff = 44, kModNodeOff = 48,
                      kModCodeOff = 52, kModLabelOff = 56, kModQrtNode = 60, kModCodeSize = 64,
                      kModLabelSize = 68, kModHeader = 72;
// Entry record fields.
constexpr std::size_t kEntNode = 20, kEntParams = 24, kEntDescOff = 28, kEntryBytes = 32;
constexpr std::size_t kDescBytes = 8;
// Bytes between the start of a block and its body. The length that proc_block gives counts the
// body alone, so the next block lies kBlockHeader + length further on.
constexpr std::size_t kBlockHeader = 8;

// slib_func tells the routines apart by the kShlib constants, so the order of this table and those
// constants must agree. _RETURN and SRETURN lead to the same code.
const char* const kRoutineNames[] = {"SHARE", "ENTRY", "CALL", "_RETURN", "INSTALL", "SLINIT", "SLIST", "SRETURN"};

// The variable is an index into the module's own numeric or string name table, whichever the kind
// selects; it means nothing in the caller's level.
struct Param {
  int32_t kind;
  int32_t variable;
};

struct EntryDef {
  char name[kNameBytes];
  uint32_t node;
  std::vector<Param> params;
};

// What SHARE and ENTRY have declared so far.
struct Definition {
  char module[kNameBytes] = {};
  // Set by SHARE and required by ENTRY and INSTALL. INSTALL clears it unless there was no room, so
  // a program can free space and try the same definition again.
  bool allowed = false;
  std::vector<EntryDef> entries;
  // The sum of the parameters of all entries; install works out the block size from it, so it must
  // stay in step with the params lists.
  int descriptors = 0;
};

// A module copied out of the area: everything a call needs.
struct Module {
  // The vectors own their bytes, so slib_call can check and load the module after the guard is
  // released, whatever then happens to the area.
  std::string name;
  std::vector<EntryDef> entries;
  int numeric_names = 0, string_names = 0, nodes = 0;
  uint32_t qrt_node = 1;
  std::vector<unsigned char> numeric, strings, node_bytes, code, labels;
};

// A parameter that hands its value back to a variable of the caller.
struct Link {
  bool string;
  // param numbers a variable of the routine's level and caller one of the caller's level. The two
  // are never valid at the same time, which is why slib_return goes through copied values.
  int param;
  int caller;
};

// One active call: where the caller goes on, and what goes back to it.
struct CallFrame {
  std::string entry;
  int level;             // the caller's program level
  bool immediate;        // the caller ran an immediate line
  // An immediate line is not in the code store, so its address is kept as it is. A program's
  // position is kept as an offset instead, because the code store may lie elsewhere when the level
  // comes back.
  const uint8_t* immediate_pc;
  int32_t node;
  long pc_offset;        // behind the CALL, from the code store's base
  int mode;              // call_mode of the CALL
  std::vector<Link> links;
};

Definition def;
// The innermost call is last: slib_return takes back(), while uSLreset takes front() to unwind to
// below the outermost call.
std::vector<CallFrame> frames;
// True while slib_call prepares a level. uSLreset and uEndShProcs do nothing then, so a reset
// during the set-up can't drop the frames of the calls outside it.
bool in_call = false;

// A refusal: the message with the call trace on, then status 37.
[[noreturn]] void refuse(int message) {
  call_trace(message);
  USRerror();
}

std::string cut_name(const char* text, std::size_t n) {
  // Stops at a zero byte or after 20 bytes, so a stored field that is filled to its last byte is
  // still read within its bounds.
  return std::string(text, strnlen(text, std::min(n, kNameBytes)));
}

bool same_name(const char* stored, const std::string& wanted) {
  const std::string s = cut_name(stored, kNameBytes);
  return strcasecmp(s.c_str(), wanted.c_str()) == 0;
}

// A string argument (record n) as text.
std::string arg_text(int n, std::size_t limit) {
  std::string s(static_cast<std::size_t>(std::max(0, USRalen(n))), '\0');
  if (!s.empty()) std::memcpy(s.data(), USRaddr(n), s.size());
  if (s.size() > limit) s.resize(limit);
  return s;
}

// --- the area's modules ------------------------------------------------------

// A module block whose header and entry table lie inside the block.
struct ModuleView {
  // All offsets count from the area's base, not from the block. The view only points into the
  // area, so it is good only as long as the area doesn't change.
  const unsigned char* area = nullptr;
  std::size_t body = 0, end = 0;

  uint32_t field(std::size_t at) const { return proc_u32(area + body + at); }
  // The sum is taken in 64 bits: offset 0xFFFFFFF0 with 0x20 bytes gives 0x100000010 and fails,
  // where a 32-bit sum would wrap to 0x10.
  bool inside(uint64_t offset, uint64_t bytes) const { return offset >= body && offset + bytes <= end; }
  int entries() const { return static_cast<int>(field(kModEntries)); }
  // Does no check of its own. open_module has already tested that the whole entry table lies in
  // the block, so i must only be below entries().
  const unsigned char* entry(int i) const {
    return area + field(kModEntryOff) + static_cast<std::size_t>(i) * kEntryBytes;
  }
  std::string name() const { return cut_name(reinterpret_cast<const char*>(area + body), kNameBytes); }
  std::string entry_name(int i) const { return cut_name(reinterpret_cast<const char*>(entry(i)), kNameBytes); }
  // The entry's parameters; false when its descriptors lie outside.
  bool params(int i, std::vector<Param>* out) const {
    const unsigned char* e = entry(i);
    const uint32_t n = proc_u32(e + kEntParams);
    const uint32_t at = proc_u32(e + kEntDescOff);
    // The count is limited before the table is tested. Three parameters need 24 bytes at the
    // descriptor offset, each a 4-byte kind followed by a 4-byte variable.
    if (n > static_cast<uint32_t>(kMaxDescriptors) || !inside(at, uint64_t{n} * kDescBytes)) return false;
    out->clear();
    for (uint32_t k = 0; k < n; ++k)
      out->push_back({static_cast<int32_t>(proc_u32(area + at + k * kDescBytes)),
                      static_cast<int32_t>(proc_u32(area + at + k * kDescBytes + 4))});
    return true;
  }
};

bool open_module(const ProcLibArea& a, std::size_t at, uint32_t length, ModuleView* v) {
  // Must come before any field is read, since the fixed fields take the first 72 bytes of the body
  // and a shorter block would be read past its end.
  if (length < kModHeader) return false;
  v->area = a.base;
  v->body = at + kBlockHeader;
  v->end = v->body + length;
  const uint32_t n = v->field(kModEntries);
  return n <= static_cast<uint32_t>(kMaxEntries) && v->inside(v->field(kModEntryOff), uint64_t{n} * kEntryBytes);
}

// Calls f(number, view, offset) for every module block, modules counted
// from 1, until f answers true. The caller holds the guard.
template <class F>
void for_each_module(const ProcLibArea& a, F f) {
  uint32_t state, length;
  int number = 0;
  for (std::size_t at = 0; proc_block(a, at, &state, &length); at += kBlockHeader + length) {
    if (state != kShlibModule) continue;
    // Counted before the block is opened, so a damaged module keeps its number and those behind it
    // keep theirs. Free blocks don't count: module, free, module gives numbers 1 and 2.
    ++number;
    ModuleView v;
    if (open_module(a, at, length, &v) && f(number, v, at)) return;
  }
}

// The module of an entry name: its number and the entry's index, or false.
bool find_entry(const ProcLibArea& a, const std::string& name, int* module, int* entry, ModuleView* view) {
  bool found = false;
  for_each_module(a, [&](int number, const ModuleView& v, std::size_t) {
    for (int i = 0; i < v.entries(); ++i)
      if (same_name(reinterpret_cast<const char*>(v.entry(i)), name)) {
        *module = number;
        *entry = i;
        *view = v;
        // Sets the flag and ends the walk with one value, so the first module in area order wins
        // when two have an entry of the same name.
        return found = true;
      }
    return false;
  });
  return found;
}

// The entry names of the area with their routine ids, in the order a walk
// finds them (the first of two equal names wins), and the area's change
// count when they were taken: the compiler asks for every statement's first
// word, and while the count stays the same the names need neither the guard
// nor a walk.
struct NamedEntry {
  char name[kNameBytes + 1];
  std::size_t length;
  int id;
};
// The names are taken again as soon as the change count, the base or the size differs from the
// area's present one. A null base marks names that were never taken.
struct EntryNames {
  uint32_t changes = 0;
  const unsigned char* base = nullptr;
  std::size_t size = 0;
  std::vector<NamedEntry> entries;
  // The entries' lengths by upper-cased first character, as
  // uSLentry_lengths gives them.
  uint64_t lengths[256] = {};
};
EntryNames names;

// Takes the names again; the caller holds the guard, so the count read here
// is the one of what the walk sees.
void index_names(const ProcLibArea& a) {
  names.entries.clear();
  std::fill(std::begin(names.lengths), std::end(names.lengths), uint64_t{0});
  names.changes = proc_library_changes();
  names.base = a.base;
  names.size = a.size;
  for_each_module(a, [&](int number, const ModuleView& v, std::size_t) {
    for (int i = 0; i < v.entries(); ++i) {
      // The zeroed record has one byte more than the stored field, so even a name of 20 characters
      // ends in a zero for strcasecmp.
      NamedEntry e{};
      const char* stored = reinterpret_cast<const char*>(v.entry(i));
      e.length = strnlen(stored, kNameBytes);
      std::memcpy(e.name, stored, e.length);
      // The third entry of module 2 gets (kShlibModuleBase + 2) * 128 + 2. The number comes from
      // the same walk that find_module counts by, so an id leads back to its module.
      e.id = (kShlibModuleBase + number) * kRoutinesPerPackage + i;
      names.entries.push_back(e);
      if (e.length == 0) continue;
      // A look-up compares kNameChars characters at most.
      const uint64_t bit = routine_length_bit(e.length);
      const auto first = static_cast<unsigned char>(e.name[0]);
      // Lower-case ASCII letters are folded, so "calc" and "CALC" share a slot. For a name of 19
      // or more characters the bit and all higher ones are set: a bit of 8 gives ~7, which keeps 8
      // and everything above.
      names.lengths[first >= 'a' && first <= 'z' ? first - ('a' - 'A') : first] |=
          e.length >= kNameChars ? ~(bit - 1) : bit;
    }
    return false;
  });
}

bool find_module(const ProcLibArea& a, int module, ModuleView* view) {
  bool found = false;
  for_each_module(a, [&](int number, const ModuleView& v, std::size_t) {
    if (number != module) return false;
    *view = v;
    return found = true;
  });
  return found;
}

// A copy of the whole module, its tables bounded by the block; false when
// any part lies outside.
bool copy_module(const ModuleView& v, Module* m) {
  m->name = v.name();
  const uint32_t nn = v.field(kModNumNames), ns = v.field(kModStrNames), nodes = v.field(kModNodes);
  const uint32_t code = v.field(kModCodeSize), labels = v.field(kModLabelSize);
  // The counts are limited before they are multiplied by record sizes or turned into int. At least
  // one node is needed because the chain of lines starts at node 0.
  if (nn > static_cast<uint32_t>(kMaxNodes) || ns > static_cast<uint32_t>(kMaxNodes) || nodes < 1 ||
      nodes > static_cast<uint32_t>(kMaxNodes) + 1)
    return false;
  // Tests a table's range and then copies it; the offset comes from the header field, the size
  // from the caller. On a failure the module is left partly filled, so the result must be looked
  // at before it is used.
  auto take = [&](std::size_t field, uint64_t bytes, std::vector<unsigned char>* out) {
    const uint32_t at = v.field(field);
    if (!v.inside(at, bytes)) return false;
    out->assign(v.area + at, v.area + at + bytes);
    return true;
  };
  if (!take(kModNumOff, uint64_t{nn} * kNameField, &m->numeric) ||
      !take(kModStrOff, uint64_t{ns} * kNameField, &m->strings) ||
      !take(kModNodeOff, uint64_t{nodes} * kNodeBytes, &m->node_bytes) ||
      !take(kModCodeOff, code, &m->code) || !take(kModLabelOff, labels, &m->labels))
    return false;
  m->numeric_names = static_cast<int>(nn);
  m->string_names = static_cast<int>(ns);
  m->nodes = static_cast<int>(nodes);
  m->qrt_node = v.field(kModQrtNode);
  m->entries.clear();
  for (int i = 0; i < v.entries(); ++i) {
    EntryDef e{};
    std::memcpy(e.name, v.entry(i), kNameBytes);
    // Closes a name that fills all 20 bytes, so later code may treat the copy as an ordinary C
    // string.
    e.name[kNameChars] = '\0';
    // The entry's node is stored big-endian, unlike the counts and offsets around it, which go
    // through proc_u32; fill_module writes it with be_put to match.
    e.node = static_cast<uint32_t>(be_get(v.entry(i) + kEntNode, 4));
    if (!v.params(i, &e.params)) return false;
    m->entries.push_back(e);
  }
  return true;
}

// The module's tables hold together as a level's tables must: parameters
// that are variables of the module, records of the code store that fill it
// exactly, nodes whose code starts a record and whose links stay inside the
// table without a cycle from the head, label items that end in the end item.
bool module_sound(const Module& m) {
  for (const EntryDef& e : m.entries)
    for (const Param& p : e.params)
      if (p.variable < 0 || p.variable >= (p.kind == kParamString ? m.string_names : m.numeric_names) ||
          (p.kind != kParamString && p.kind != kParamNumeric))
        return false;
  // Marks the offsets at which a code record begins, so that a node can be refused when it points
  // into the middle of one.
  std::vector<bool> starts(m.code.size() + 1, false);
  for (std::size_t at = 0; at < m.code.size();) {
    starts[at] = true;
    // The first byte is the length of what follows: 5 means a record of 6 bytes. Zero marks a long
    // record of fixed size. A step is at least one byte, so the loop ends.
    const std::size_t bytes = m.code[at] == 0 ? 1 + kLongRecord : 1 + static_cast<std::size_t>(m.code[at]);
    if (at + bytes > m.code.size()) return false;
    at += bytes;
  }
  const int highest = m.nodes - 1;
  std::vector<bool> seen(static_cast<std::size_t>(m.nodes), false);
  for (int i = 0; i <= highest; ++i) {
    const unsigned char* n = m.node_bytes.data() + static_cast<std::size_t>(i) * kNodeBytes;
    // A node holds its code offset at byte 4 and the number of the next node at byte 8. Code
    // offset -1 is allowed and means a node without code, as the head may be.
    const int32_t code = static_cast<int32_t>(be_get(n + 4, 4));
    const uint32_t next = static_cast<uint32_t>(be_get(n + 8, 4));
    if (next > static_cast<uint32_t>(highest)) return false;
    if (code != -1 && (code < 0 || static_cast<std::size_t>(code) >= m.code.size() || !starts[static_cast<std::size_t>(code)]))
      return false;
  }
  // Follows the links from node 0 until they return to it. 0, 2, 1, 0 is accepted; 0, 2, 1, 2
  // meets a seen node and fails, where a walk through the loaded lines would never end.
  for (uint32_t i = 0;;) {
    if (seen[i]) return false;
    seen[i] = true;
    i = static_cast<uint32_t>(be_get(m.node_bytes.data() + static_cast<std::size_t>(i) * kNodeBytes + 8, 4));
    if (i == 0) break;
  }
  // An item's length at byte 4 includes its own header. An item of 12 bytes and the end item of 8
  // fill a table of 20 exactly; bytes behind the end item fail. An empty table is accepted.
  for (std::size_t at = 0; !m.labels.empty();) {
    if (at + 8 > m.labels.size()) return false;
    const uint32_t len = static_cast<uint32_t>(be_get(m.labels.data() + at + 4, 4));
    if (len == 0) return at + 8 == m.labels.size();
    if (len < 12 || len % 4 != 0 || at + len > m.labels.size()) return false;
    at += len;
  }
  return true;
}

// --- SHARE, ENTRY, INSTALL, SLINIT, SLIST ---------------------------------

void share() {
  if (USRnarg() < 1) refuse(kErrArgumentCount);
  // Every SHARE starts afresh, so entries declared but not yet installed are lost. The cleared
  // name field also supplies the zero byte behind the name copied below.
  def = Definition{};
  const std::string name = arg_text(1, kNameChars);
  std::memcpy(def.module, name.data(), name.size());
  def.allowed = true;
}

bool numeric_kind(int32_t kind) { return kind >= kArgNumVar && kind <= kArgNumValue; }
bool string_kind(int32_t kind) { return kind >= kArgLiteral && kind <= kArgString; }

void entry() {
  // All refusals in this routine come before def is changed, so a refused ENTRY leaves the earlier
  // entries and the descriptor count as they were.
  if (!def.allowed) refuse(kErrNoShareModule);
  if (USRnarg() < 2) refuse(kErrArgumentCount);
  EntryDef e{};
  const std::string name = arg_text(1, kNameChars);
  std::memcpy(e.name, name.data(), name.size());
  const int32_t node = USRlineGet(2);
  for (int n = 3; n <= USRnarg(); ++n) {
    const int32_t kind = USRatype(n);
    // Only variables are accepted, since a parameter needs a place in the module that a call can
    // fill and read back.
    if (kind != kArgNumVar && kind != kArgStringVar) refuse(kErrArgumentKind);
    e.params.push_back({kind == kArgNumVar ? kParamNumeric : kParamString, USRvarno(n)});
  }
  if (node <= 0 || uLTgetcode(node) < 0) refuse(kErrNoSuchEntry);
  if (static_cast<int>(def.entries.size()) >= kMaxEntries) refuse(kErrTooManyEntries);
  // With 120 descriptors in use an entry of 7 parameters still fits, giving 127; one of 8 is
  // refused.
  if (def.descriptors + static_cast<int>(e.params.size()) > kMaxDescriptors) refuse(kErrTooManyParameters);
  e.node = static_cast<uint32_t>(node);
  def.descriptors += static_cast<int>(e.params.size());
  def.entries.push_back(e);
}

// Rounds up to a multiple of 4: 13 gives 16, and 16 stays 16. The result is 32 bits wide, so
// install first compares the size with the area's.
uint32_t round4(uint64_t n) { return static_cast<uint32_t>((n + 3) / 4 * 4); }

// Fills the module body at body (an area offset) from the current program
// and the definition.
void fill_module(unsigned char* area, std::size_t body, uint32_t size) {
  // The body is laid out as header, entry table, descriptors, numeric names, string names, nodes,
  // code, labels. The sum in install must count the same parts. The stored offsets count from the
  // area's base, so a block can't be moved without rewriting them.
  unsigned char* b = area + body;
  std::memset(b, 0, size);
  // uLTnnode is the highest node number, and node 0 is stored too, hence the one more.
  const int nn = uNSTnum(), ns = uSSTnum(), nodes = uLTnnode() + 1;
  const int code = uCsize(), labels = QRT_LabelUsed();
  std::size_t at = body + kModHeader;
  auto put = [&](std::size_t field, uint32_t v) { proc_put_u32(b + field, v); };
  std::memcpy(b, def.module, kNameBytes);
  put(kModEntries, static_cast<uint32_t>(def.entries.size()));
  put(kModEntryOff, static_cast<uint32_t>(at));
  // Two positions run side by side: at steps through the entry table while desc steps through the
  // parameters behind it. With 2 entries the descriptors begin 64 bytes after the table does.
  std::size_t desc = at + def.entries.size() * kEntryBytes;
  for (const EntryDef& e : def.entries) {
    unsigned char* r = area + at;
    std::memcpy(r, e.name, kNameBytes);
    be_put(r + kEntNode, e.node, 4);
    proc_put_u32(r + kEntParams, static_cast<uint32_t>(e.params.size()));
    proc_put_u32(r + kEntDescOff, static_cast<uint32_t>(desc));
    for (const Param& p : e.params) {
      proc_put_u32(area + desc, static_cast<uint32_t>(p.kind));
      proc_put_u32(area + desc + 4, static_cast<uint32_t>(p.variable));
      desc += kDescBytes;
    }
    at += kEntryBytes;
  }
  at = desc;
  put(kModNumNames, static_cast<uint32_t>(nn));
  put(kModNumOff, static_cast<uint32_t>(at));
  for (int i = 0; i < nn; ++i, at += kNameField)
    std::memcpy(area + at, uNVAR + static_cast<std::size_t>(i) * kNvarEntryBytes + nvar_entry::kNameAt, kNameField);
  put(kModStrNames, static_cast<uint32_t>(ns));
  put(kModStrOff, static_cast<uint32_t>(at));
  for (int i = 0; i < ns; ++i, at += kNameField)
    std::memcpy(area + at, uSVAR + static_cast<std::size_t>(i) * kSvarEntryBytes + nvar_entry::kNameAt, kNameField);
  put(kModNodes, static_cast<uint32_t>(nodes));
  put(kModNodeOff, static_cast<uint32_t>(at));
  std::memcpy(area + at, uLINET, static_cast<std::size_t>(nodes) * kNodeBytes);
  at += static_cast<std::size_t>(nodes) * kNodeBytes;
  put(kModCodeOff, static_cast<uint32_t>(at));
  put(kModCodeSize, static_cast<uint32_t>(code));
  if (code > 0) std::memcpy(area + at, uCSEG, static_cast<std::size_t>(code));
  at += static_cast<std::size_t>(code);
  put(kModLabelOff, static_cast<uint32_t>(at));
  put(kModLabelSize, static_cast<uint32_t>(labels));
  if (labels > 0) std::memcpy(area + at, QRT_GetLabelAddr(), static_cast<std::size_t>(labels));
  // The remembered node is part of the module because load_module hands it to uLTsetQRTnode when
  // the routine's level is built.
  put(kModQrtNode, static_cast<uint32_t>(uLTQRTnode()));
}

void install() {
  if (USRnarg() < 1) refuse(kErrArgumentCount);
  if (!def.allowed) refuse(kErrNoShareModule);
  if (def.entries.empty()) refuse(kErrNoSuchEntry);
  const ProcLibArea area = proc_library_area();
  if (!area.base) refuse(kErrNoLibraryArea);
  const uint64_t bytes = kModHeader + kEntryBytes * def.entries.size() + kDescBytes * static_cast<uint64_t>(def.descriptors) +
                         uint64_t{kNameField} * static_cast<uint64_t>(uNSTnum() + uSSTnum()) +
                         uint64_t{kNodeBytes} * static_cast<uint64_t>(uLTnnode() + 1) +
                         static_cast<uint64_t>(uCsize()) + static_cast<uint64_t>(QRT_LabelUsed());
  int status = kInstallNoRoom;
  // Tested in 64 bits before the size is narrowed and before the guard is taken; a program that is
  // too large leaves the status at no room.
  if (bytes < area.size) {
    const uint32_t size = round4(bytes);
    // Held over allocation, filling and the append to the file, so no other holder of the guard
    // finds a block whose fields are not yet written.
    ProcLibGuard guard;
    const long at = slib_alloc(area, size);
    if (at >= 0) {
      fill_module(area.base, static_cast<std::size_t>(at) + kBlockHeader, size);
      status = 0;
      if (proc_library_private() && proc_library_file_append(area, static_cast<std::size_t>(at)) != 0)
        status = kInstallFile;
    }
  }
  // A failed file append also ends the definition, because the module is already in the area and a
  // second INSTALL would add it again.
  if (status != kInstallNoRoom) def.allowed = false;
  USRnput(1, status);
}

void slinit() {
  const ProcLibArea area = proc_library_area();
  if (!area.base) refuse(kErrNoLibraryArea);
  ProcLibGuard guard;
  proc_library_clear(area);
  if (proc_library_private()) proc_library_file_reset(area);
}

void slist() {
  const ProcLibArea area = proc_library_area();
  if (!area.base) refuse(kErrNoLibraryArea);
  std::string out = " Loc     Module              Entry         Arguments\n"
                    " ---     ------              -----         ---------\n";
  char line[96];
  {
    // The text is collected under the guard and printed after its release, so a slow console
    // doesn't hold up the other users of the area.
    ProcLibGuard guard;
    uint32_t state, length;
    std::size_t at = 0;
    for (; proc_block(area, at, &state, &length); at += kBlockHeader + length) {
      ModuleView v;
      if (state != kShlibModule) {
        std::snprintf(line, sizeof line, " %06x   (Free)\n", static_cast<unsigned>(at));
        out += line;
        continue;
      }
      if (!open_module(area, at, length, &v)) continue;
      std::vector<Param> params;
      for (int i = 0; i < v.entries(); ++i) {
        char loc[16] = "";
        // Location and module name appear only on the line of the first entry; further entries of
        // the same module leave both columns blank.
        if (i == 0) std::snprintf(loc, sizeof loc, "%06x", static_cast<unsigned>(at));
        std::snprintf(line, sizeof line, " %-6s  %-20s%-12s   ", loc, i == 0 ? v.name().c_str() : "",
                      v.entry_name(i).c_str());
        out += line;
        if (v.params(i, &params))
          for (const Param& p : params) out += p.kind == kParamNumeric ? "N " : "S ";
        out += "\n";
      }
    }
    // After the walk, at is the offset where the blocks end, which closes the list.
    std::snprintf(line, sizeof line, " %06x\n", static_cast<unsigned>(at));
    out += line;
  }
  uCONstr(out.c_str());
  uCONflush();
}

// --- call and return --------------------------------------------------------

// What an argument brings in: a number cell or a numeric variable's shape
// and cells, or a string's lengths, text and elements.
struct NumericValue {
  int32_t third = 0, count = 0, first = 0, second = 0;
  std::vector<VAR> cells;  // one for a scalar
};
struct StringValue {
  // False means that the caller's string was never dimensioned; put_string then leaves the
  // parameter alone instead of giving it a length of 0.
  bool has_data = false;
  uint32_t max = 0;
  std::string text;
  std::vector<std::string> elements;
};
struct ArgValue {
  bool string = false;
  int caller = -1;  // the variable the parameter remembers, -1 none
  NumericValue number;
  StringValue text;
};

NumericValue numeric_of(int v) {
  NumericValue n;
  n.third = uNSTsub3(v);
  n.count = uNSTnele(v);
  n.first = uNSTsub1(v);
  n.second = uNSTsub2(v);
  if (n.count > 0) {
    const uint32_t at = uNSTloc(v);
    // Checked in 64 bits before the cells are copied, so a location and count that reach past the
    // cell table raise an error instead of reading beyond it.
    if (at + static_cast<uint64_t>(n.count) > static_cast<uint64_t>(MAX_VAR)) uRTERR(kErrBadOperand);
    n.cells.assign(uVAR + at, uVAR + at + n.count);
  } else {
    n.cells.push_back(num_cell(v));
  }
  return n;
}

std::string string_data(int d) {
  const uint32_t loc = uSSTloc(d);
  if (loc == 0) return {};
  return std::string(reinterpret_cast<const char*>(uSloc(loc)), uSSTclen(d));
}

StringValue string_of(int v) {
  StringValue s;
  if (v < 0 || v >= uSSTnum()) uRTERR(kErrBadOperand);
  s.has_data = uSSTloc(v) != 0;
  if (!s.has_data) return s;
  s.max = uSSTmlen(v);
  s.text = string_data(v);
  const int32_t base = uSSTbase(v);
  // The elements are string variables with consecutive numbers from base; a negative base means
  // that there are none.
  for (int32_t k = 0; k < uSSTnele(v) && base >= 0; ++k) s.elements.push_back(string_data(base + k));
  return s;
}

// Numeric variable v of the current level takes the shape and cells of n;
// a scalar keeps its own cell, an array gets new cells.
void put_numeric(int v, const NumericValue& n, bool reshape) {
  if (n.count > 0) {
    // pass_in always reshapes, so the routine gets cells of its own. On the way back an array that
    // already exists keeps its size.
    if (reshape || uNSTnele(v) <= 0) {
      const int32_t first = uValloc(n.count);
      if (first < 0) uRTERR(kErrMemoryFault);
      uNSTploc(v, static_cast<uint32_t>(first));
      uNSTpnele(v, n.count);
      uNSTpsubs(v, n.first, n.second, n.third);
    }
    // Only the cells both sides have are copied: if the routine made 20 of an array that has 10 in
    // the caller, 10 go back; if it made 5, the caller's last 5 keep their values.
    const int32_t k = std::min(n.count, uNSTnele(v));
    std::copy(n.cells.begin(), n.cells.begin() + k, uVAR + uNSTloc(v));
    return;
  }
  if (reshape) {
    uNSTpnele(v, n.count);
    uNSTpsubs(v, n.first, n.second, n.third);
  }
  num_cell(v) = n.cells.front();
}

void put_text(int d, const std::string& text) {
  // Text longer than the variable's maximum is cut, and the current length becomes what was
  // copied. Bytes behind a shorter text stay but no longer count.
  const uint32_t n = std::min(static_cast<uint32_t>(text.size()), uSSTmlen(d));
  if (n > 0) std::memcpy(uSloc(uSSTloc(d)), text.data(), n);
  uSSTpclen(d, n);
}

// String variable v of the current level takes s, dimensioned anew when it
// has no data or s does not fit its room.
void put_string(int v, const StringValue& s) {
  if (!s.has_data) return;
  const int32_t count = static_cast<int32_t>(s.elements.size());
  // The room is judged by the dimensioned length, not the current maximum. An array never fits a
  // plain string or the reverse, and an array with fewer elements than needed is dimensioned
  // again.
  const bool fits = uSSTloc(v) != 0 && static_cast<int64_t>(s.max) <= uSSTdlen(v) && count <= uSSTnele(v) &&
                    (count > 0) == (uSSTnele(v) > 0);
  if (!fits) {
    // The location is cleared first, so that uSdim meets a variable without data and not one that
    // is already dimensioned.
    uSSTploc(v, 0);
    uSdim(v, static_cast<int32_t>(s.max), count);
  } else if (s.max > uSSTmlen(v)) {
    // The room is large enough but the maximum is lower. With room for 80, a maximum of 20 and an
    // incoming 50, it is raised to 50; otherwise put_text would cut the text to 20.
    uSSTpmlen(v, s.max);
    for (int32_t k = 0; k < uSSTnele(v); ++k) uSSTpmlen(uSSTbase(v) + k, s.max);
  }
  put_text(v, s.text);
  const int32_t base = uSSTbase(v);
  for (int32_t k = 0; k < count && base >= 0; ++k) put_text(base + k, s.elements[static_cast<std::size_t>(k)]);
}

void mark_assigned(int v) {
  // Keeps the record of assigned variables right, since parameters get their values without an
  // ordinary assignment. It applies only when uINIT is on and the table exists.
  if (uINIT && initialized && v >= 0 && v < MAX_NVAR) initialized[v] = 1;
}

// The arguments after the entry name, checked against the parameters.
std::vector<ArgValue> take_arguments(const EntryDef& e) {
  // Argument 1 is the entry name, so parameter k, counted from 0, is argument k + 2, and 3
  // parameters need 4 arguments.
  if (USRnarg() - 1 != static_cast<int>(e.params.size())) refuse(kErrArgumentCount);
  std::vector<ArgValue> values;
  for (std::size_t k = 0; k < e.params.size(); ++k) {
    const int n = static_cast<int>(k) + 2;
    const int32_t kind = USRatype(n);
    const bool string = e.params[k].kind == kParamString;
    if (string ? !string_kind(kind) : !numeric_kind(kind)) refuse(kErrArgumentKind);
    ArgValue a;
    a.string = string;
    if (kind == kArgNumVar) {
      const int v = USRvarno(n);
      if (uNSTnele(v) > 0 && uNSTsub3(v) > 0) refuse(kErrThreeDimensionArgument);
      a.caller = v;
      a.number = numeric_of(v);
    } else if (!string) {
      // A value that isn't a variable leaves caller at -1; pass_in then makes no link and nothing
      // goes back.
      a.number.cells.push_back(args[n].cell);
    } else if (kind == kArgStringVar) {
      a.caller = USRsno(n);
      a.text = string_of(a.caller);
    } else {
      a.text.has_data = true;
      a.text.text = arg_text(n, static_cast<std::size_t>(USRalen(n)));
      // A literal or computed string brings its own length as the maximum, so a text of 7
      // characters gives a parameter with no room for an eighth unless it already had more.
      a.text.max = static_cast<uint32_t>(a.text.text.size());
    }
    values.push_back(std::move(a));
  }
  return values;
}

// The module's tables become the current level's.
void load_module(const Module& m) {
  const TabLoadCounts counts{static_cast<uint32_t>(m.code.size()), static_cast<uint32_t>(m.nodes),
                             static_cast<uint32_t>(m.numeric_names), static_cast<uint32_t>(m.string_names)};
  // Runs with the caller's level already swapped out. The refusals in this function rely on
  // slib_call to catch them and bring that level back.
  if (uTabSetLoad(counts) != 0 || static_cast<std::size_t>(MAX_CODE) < m.code.size() ||
      MAX_LINES < m.nodes)
    refuse(kErrLibraryTables);
  uCinit();
  uNSTinit();
  uSSTinit();
  uSinit();
  uVinit();
  uLTinit();
  uCload(m.code.data(), static_cast<int>(m.code.size()));
  load_line_nodes(m.node_bytes.data(), m.node_bytes.size());
  // The count includes node 0, so 12 stored nodes give 11 as the highest number.
  uLTsetnn(m.nodes - 1);
  uLTsetQRTnode(static_cast<int>(m.qrt_node));
  line_table_forget_hints();
  QRT_LabelReInit();
  // The label table is made longer only by what is missing, and before the copy, since the labels
  // are written straight to its address.
  if (static_cast<std::size_t>(MAX_LABELS) < m.labels.size() &&
      uTabExtendLabels(static_cast<long>(m.labels.size()) - MAX_LABELS) != 0)
    refuse(kErrLibraryTables);
  if (!m.labels.empty()) {
    std::memcpy(QRT_GetLabelAddr(), m.labels.data(), m.labels.size());
    QRT_SetLabelSize(static_cast<int>(m.labels.size()));
  }
  if ((m.numeric_names > MAX_NVAR && uTabExtendNVar(m.numeric_names - MAX_NVAR) != 0) ||
      (m.string_names > MAX_SVAR && uTabExtendSVar(m.string_names - MAX_SVAR) != 0) ||
      m.numeric_names > MAX_VAR)
    refuse(kErrLibraryNames);
  // Names that refer to a name pool lose it: the module carries none.
  auto name_field = [](uint8_t* entry, const unsigned char* from) {
    std::memset(entry, 0, kNvarEntryBytes);
    // A first byte of 0x80 or more marks a name kept elsewhere. Its entry stays all zero; the
    // variable still works because the code refers to variables by number.
    if (from[0] < 0x80) std::memcpy(entry + nvar_entry::kNameAt, from, kNameField);
  };
  for (int i = 0; i < m.numeric_names; ++i) {
    name_field(uNVAR + static_cast<std::size_t>(i) * kNvarEntryBytes, m.numeric.data() + i * kNameField);
    // Variable i starts as a scalar in cell i, which is why the number of names may not exceed
    // MAX_VAR. put_numeric gives arrays new cells later.
    uNSTploc(i, static_cast<uint32_t>(i));
  }
  uNSTsetnum(m.numeric_names);
  for (int i = 0; i < m.string_names; ++i)
    name_field(uSVAR + static_cast<std::size_t>(i) * kSvarEntryBytes, m.strings.data() + i * kNameField);
  uSSTsetnum(m.string_names);
  uSSTundim();
}

// Parameters in: values into the module's variables; links for the ones
// that go back.
std::vector<Link> pass_in(const EntryDef& e, const std::vector<ArgValue>& values) {
  std::vector<Link> links;
  for (std::size_t k = 0; k < values.size(); ++k) {
    const int p = e.params[k].variable;
    const ArgValue& a = values[k];
    if (a.string) {
      // The index was checked against the copied module; this checks it against the level that was
      // really loaded.
      if (p < 0 || p >= uSSTnum()) refuse(kErrLibraryNames);
      put_string(p, a.text);
    } else {
      if (p < 0 || p >= uNSTnum()) refuse(kErrLibraryNames);
      put_numeric(p, a.number, true);
      mark_assigned(p);
    }
    // The parameter is linked to the caller's variable by number only. The same variable passed
    // twice gets two links, and on return the later parameter's value stays.
    if (a.caller >= 0) links.push_back({a.string, p, a.caller});
  }
  return links;
}

// The job record and the monitor's swap-stack record follow the calls.
void trace_procedure() {
  // Shows the innermost active routine, or none, so frames must already be up to date when this is
  // called.
  if (frames.empty()) uRESETslib_ent();
  else uSETslib_ent(frames.back().entry.c_str());
  uMonSwapStackUpd();
}

void slib_call() {
  // The destructor clears the flag on every way out, including the exceptions that refuse and
  // uRTERR raise; otherwise later resets would do nothing.
  struct Setup {
    Setup() { in_call = true; }
    ~Setup() { in_call = false; }
  } setup;
  // The dialect's COMMON goes along into the routine's level.
  if (interp_hooks().calbrix_common_save) interp_hooks().calbrix_common_save();
  if (USRnarg() < 1) refuse(kErrArgumentCount);
  const std::string name = arg_text(1, kNameChars);
  const ProcLibArea area = proc_library_area();
  if (!area.base) refuse(kErrNoLibraryArea);
  Module m;
  int module = 0, index = 0;
  bool damaged = false;
  {
    // The guard covers only the search and the copy. The checks and the loading work on m, so an
    // error there doesn't leave the area locked.
    ProcLibGuard guard;
    ModuleView v;
    if (find_entry(area, name, &module, &index, &v)) damaged = !copy_module(v, &m);
    else module = 0;
  }
  if (module == 0 || damaged || !module_sound(m)) refuse(kErrNoSuchEntry);
  const EntryDef& e = m.entries[static_cast<std::size_t>(index)];
  // The argument values are copied while the caller's level is still current; after uSWPout its
  // variables can't be read through the tables.
  std::vector<ArgValue> values = take_arguments(e);
  // The last check before anything is swapped, so a call nested too deeply fails with the caller
  // untouched.
  if (static_cast<int>(frames.size()) >= kShlibMaxDepth) uRTERR(kErrMemoryFault);

  CallFrame f;
  f.entry = cut_name(e.name, kNameBytes);
  f.level = swaplev;
  f.immediate = immediate_flag != 0;
  f.immediate_pc = f.immediate ? uPC : nullptr;
  f.node = curnode;
  f.pc_offset = f.immediate ? 0 : static_cast<long>(uPC - uCSEG);
  f.mode = call_mode;

  // The lock is given back on each path: here if the swap fails, below if the set-up fails, and
  // through uTabUnlockPrevLevel once the routine's level stands.
  uTabLockLevel();
  try {
    uSWPout();
  } catch (...) {
    uTabUnLockLevel();
    throw;
  }
  try {
    // The order matters: run state is cleared, the tables are loaded, the parameters filled, and
    // only then is the entry line made current, since each step uses what the one before has set
    // up.
    engine_program_reset();
    load_module(m);
    f.links = pass_in(e, values);
    if (!line_enter(static_cast<int>(e.node))) refuse(kErrNoSuchEntry);
  } catch (...) {
    // The call never ran: the caller's level is current again.
    uSWPin();
    uTabUnLockLevel();
    throw;
  }
  uTabUnlockPrevLevel();
  immediate_flag = 0;
  uUNIsetmode(2);
  // Pushed only when the set-up has succeeded, so a failed call leaves no frame. trace_procedure
  // reads the newest frame and must follow.
  frames.push_back(std::move(f));
  trace_procedure();
  // The remote IDE shows the routine's lines while it runs.
  if (const auto told = base_hooks().ide_source_changed) told();
}

void slib_return() {
  // A return outside any call does nothing, so a routine can also be run as an ordinary program.
  if (frames.empty()) return;
  CallFrame f = std::move(frames.back());
  frames.pop_back();
  // What goes back is read before the routine's level goes.
  std::vector<ArgValue> back;
  for (const Link& l : f.links) {
    ArgValue a;
    a.string = l.string;
    a.caller = l.caller;
    if (l.string) a.text = string_of(l.param);
    else a.number = numeric_of(l.param);
    back.push_back(std::move(a));
  }
  // The routine ran one level above its caller. Setting the level to that value also leaves behind
  // deeper levels, so that uSWPin brings back the caller and no other.
  uSWPset(f.level + 1);
  uSWPin();
  for (const ArgValue& a : back) {
    if (a.string) {
      put_string(a.caller, a.text);
    } else {
      // A variable the routine dimensioned comes back with its shape.
      put_numeric(a.caller, a.number, a.number.count > 0 && uNSTnele(a.caller) <= 0);
      mark_assigned(a.caller);
    }
  }
  curnode = f.node;
  immediate_flag = f.immediate ? 1 : 0;
  // Must follow uSWPin, because uCSEG then refers to the caller's code again. An offset of 340
  // resumes at byte 340 of it, behind the CALL.
  uPC = f.immediate ? const_cast<uint8_t*>(f.immediate_pc) : uCSEG + f.pc_offset;
  call_mode = f.mode;
  trace_procedure();
  if (const auto told = base_hooks().ide_source_changed) told();
}

bool shlib_trace_on() {
  const char* v = uGETenv("BBSHLIBTRACE");
  return (v && (v[0] == 'Y' || v[0] == 'y')) || (Net_User() && (uSHMhdr().flags & kMhdrShlibTrace));
}

}  // namespace

void slib_init_shlib() {
  proc_library_load();
  // A new attachment may show another installation's area at the same place.
  names = EntryNames{};
  const ProcLibArea area = proc_library_area();
  if (!proc_library_private() || !area.base) return;
  // Only a private library is checked here. One damaged module ends the walk, and the whole area
  // is cleared, not just that block.
  bool sound = true;
  uint32_t state, length;
  std::size_t at = 0;
  for (; sound && proc_block(area, at, &state, &length); at += kBlockHeader + length) {
    if (state != kShlibModule) continue;
    ModuleView v;
    Module m;
    sound = open_module(area, at, length, &v) && copy_module(v, &m) && module_sound(m);
  }
  // The walk must end at the end marker.
  if (!sound || at != area.size - 4) proc_library_clear(area);
}

int uSL_init() {
  return USRinit("SHLIB", slib_func, static_cast<int>(std::size(kRoutineNames)), kRoutineNames);
}

void slib_func() {
  switch (USRfunction()) {
    case kShlibShare: share(); break;
    case kShlibEntryRoutine: entry(); break;
    case kShlibCall: slib_call(); break;
    case kShlibUnderscoreReturn:
    case kShlibReturn: slib_return(); break;
    case kShlibInstall: install(); break;
    case kShlibInit: slinit(); break;
    case kShlibList: slist(); break;
    default: break;
  }
}

namespace {
// Takes the names of the area again under the guard (out of the line of the
// look-ups, which find them unchanged).
[[gnu::noinline]] void take_names(const ProcLibArea& area) {
  ProcLibGuard guard;
  index_names(area);
}

// The entry names of the area as it is now; false when there is no area.
bool current_names() {
  // The count is compared without the guard; the guard is needed only when the names have to be
  // taken again.
  const ProcLibArea area = proc_library_area();
  if (!area.base) return false;
  const uint32_t changes = proc_library_changes();
  // Names never taken have no base, and the area has one.
  if (names.changes != changes || names.base != area.base || names.size != area.size) take_names(area);
  return true;
}
}  // namespace

// Null tells the caller that no word can be an entry, either because there is no area or because
// it has no entries.
const uint64_t* uSLentry_lengths() { return current_names() && !names.entries.empty() ? names.lengths : nullptr; }

int uSLis_entry(const char* name) {
  if (!name || !*name || !current_names() || names.entries.empty()) return -1;
  // The word is cut to 19 characters before it is compared, so anything from the 20th character on
  // makes no difference. The lengths are compared first, which spares most string comparisons.
  const std::size_t n = strnlen(name, kNameChars);
  char wanted[kNameBytes];
  std::memcpy(wanted, name, n);
  wanted[n] = '\0';
  for (const NamedEntry& e : names.entries)
    if (e.length == n && strcasecmp(e.name, wanted) == 0) return e.id;
  return -1;
}

void uSLename(int module, int entry, char* buffer) {
  std::string name = "????";
  const ProcLibArea area = proc_library_area();
  if (area.base) {
    ProcLibGuard guard;
    ModuleView v;
    if (find_module(area, module, &v) && entry >= 0 && entry < v.entries()) name = v.entry_name(entry);
  }
  std::snprintf(buffer, kNameBytes, "%s", name.c_str());
}

int uSLdif_args(int module, int entry, int count, const int* kinds) {
  const ProcLibArea area = proc_library_area();
  if (!area.base) return -1;
  std::vector<Param> params;
  {
    ProcLibGuard guard;
    ModuleView v;
    if (!find_module(area, module, &v) || entry < 0 || entry >= v.entries() || !v.params(entry, &params))
      return -1;
  }
  if (count != static_cast<int>(params.size())) return -1;
  for (int i = 0; i < count; ++i) {
    const bool numeric = params[static_cast<std::size_t>(i)].kind >= kArgNumVar && params[static_cast<std::size_t>(i)].kind <= kArgNumValue;
    // A token that is neither a numeric nor a string name counts as a mismatch whatever the
    // parameter is, so only plain names can give 0.
    if (kinds[i] == kTokNumName ? !numeric : kinds[i] == kTokStrName ? numeric : true) return -1;
  }
  return 0;
}

bool uSLactive() { return !frames.empty(); }
int uSLdepth() { return static_cast<int>(frames.size()); }

bool uIsSwapAProc(int level) {
  // Compares with the level of the caller, not that of the routine, which is one higher.
  return std::any_of(frames.begin(), frames.end(), [level](const CallFrame& f) { return f.level == level; });
}

void uDecSlibDepth() {
  // Drops the newest frame only: no values go back and no level is swapped, so the caller of this
  // function has to deal with the level.
  if (!frames.empty()) frames.pop_back();
}

bool in_slib_setup() { return in_call; }

void uSLreset(int flag) {
  if (flag != 1 || frames.empty() || in_call) return;
  // With nested calls from levels 2, 3 and 4 the front frame gives 3, so one step down from there
  // reaches the program that made the first call.
  uSWPset(frames.front().level + 1);
  frames.clear();
  uRESETslib_ent();
}

void uEndShProcs() {
  if (frames.empty() || in_call) return;
  // Read before uSLreset, which changes the level. Only when it was 0 is the caller's level
  // swapped in and unlocked here.
  const bool user_zero = uSWPlev() == 0;
  uSLreset(1);
  if (!user_zero) return;
  uSWPfix();
  uSWPin();
  uTabUnLockLevel();
}

int uSL_StopMessage(int kind, const char* line) {
  if (frames.empty()) return 0;
  const char* what = kind == 0 ? "Break Point" : kind == 1 ? "IKEY" : kind == 2 ? "\aSTOP" : "Undefined stop";
  char text[160];
  std::snprintf(text, sizeof text, "\n%s in %s at %s\n", what, frames.back().entry.c_str(), line ? line : "");
  uCONstr(text);
  uCONflush();
  return 1;
}

int uSL_reportLevel(int level, char* buffer, std::size_t size, const char* prefix, const char* suffix) {
  // The buffer is written only when a call runs at this level. The result is 1 while any call is
  // active, so it doesn't tell whether a text was written.
  for (const CallFrame& f : frames)
    if (f.level + 1 == level)
      std::snprintf(buffer, size, "%s%s%s", prefix ? prefix : "", f.entry.c_str(), suffix ? suffix : "");
  return frames.empty() ? 0 : 1;
}

void uSETslib_ent(const char* name) {
  if (!shlib_trace_on()) return;
  char text[kNameBytes + 1];
  std::snprintf(text, sizeof text, "%-20.20s", name ? name : "");
  for (char* p = text; *p; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  // The packing character set is shared with the running program, so its four characters are
  // saved, replaced for this one name and put back.
  char saved[4];
  uCRMget(saved, 4);
  uCRMset(" _$#", 4);
  uint8_t packed[sizeof(JOBREC::shproc)];
  uDOcrm(packed, sizeof packed, reinterpret_cast<const unsigned char*>(text), kNameBytes);
  uCRMset(saved, 4);
  set_current_procedure(packed);
}

// Forgets calls without swapping levels or handing values back. The emptied names have no base, so
// the next look-up takes them from the area again.
void shared_libraries_reset() {
  def = Definition{};
  names = EntryNames{};
  frames.clear();
  in_call = false;
}
