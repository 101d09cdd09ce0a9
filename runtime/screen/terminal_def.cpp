// Terminal definition reader.
#include "screen/terminal_def.h"

#include "base/errors.h"
#include "base/input_def.h"
#include "base/terminal.h"
#include "screen/screen_output.h"
#include "screen/sm_setters.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr const char* kCmdtab[kTdfKeywords] = {
    "code", "coloffset", "cub", "cud", "cuf", "cup_infix", "cup_prefix", "cup_suffix",
    "cuu", "ed", "el", "end_bl", "end_dim", "end_rev", "end_us", "kbf", "kbt", "order",
    "rem", "rowoffset", "st_bl", "st_dim", "st_rev", "st_us", "roll_off", "roll_on",
    "box", "vdu", "esc", "bol", "nrow", "ncol", "autowrap", "dosattr", "init", "term",
    "gron", "groff", "compressed", "normal", "cur_on", "cur_off", "ereos", "edit_on",
    "edit_off", "eredit", "cursor_left", "cursor_right", "cursor_down", "cursor_up",
    "stma4_4", "stma4_5", "scroll_region", "scroll_up", "scroll_down", "avoid",
    "cook_on", "cook_off", "act_keys", "type", "mode132", "gui_esc", "syn_err",
    "run_err", "wysebox", "helpexit", "wpexitkey"};

enum Kw {
  kCode = 0, kColoffset = 1, kCub = 2, kCud = 3, kCuf = 4, kCupInfix = 5, kCupPrefix = 6,
  kCupSuffix = 7, kCuu = 8, kEd = 9, kEl = 10, kEndBl = 11, kEndDim = 12, kEndRev = 13,
  kEndUs = 14, kKbf = 15, kKbt = 16, kOrder = 17, kRem = 18, kRowoffset = 19, kStBl = 20,
  kStDim = 21, kStRev = 22, kStUs = 23, kRollOff = 24, kRollOn = 25, kBox = 26, kVdu = 27,
  kEsc = 28, kBol = 29, kNrow = 30, kNcol = 31, kAutowrap = 32, kInit = 34, kTerm = 35,
  kGron = 36, kGroff = 37, kCompressed = 38, kNormal = 39, kCurOn = 40, kCurOff = 41,
  kEreos = 42, kCursorLeft = 46, kCursorRight = 47, kCursorDown = 48, kCursorUp = 49,
  kStma44 = 50, kStma45 = 51, kScrollRegion = 52, kScrollUp = 53, kScrollDown = 54,
  kAvoid = 55, kCookOn = 56, kCookOff = 57, kActKeys = 58, kType = 59, kGuiEsc = 61,
  kSynErr = 62, kRunErr = 63, kWysebox = 64, kHelpexit = 65, kWpexitkey = 66
};

constexpr int kMaxLine = 159;
constexpr int kMaxSpecial = 50;
const unsigned char kEmpty[2] = {0, 0};

// The value store: every value a line produces is appended; an entry points
// at its latest value by offset.
std::vector<unsigned char> g_store;
int g_entry[kTdfKeywords];        // offset of the counted value, -1 none
std::string g_text[kTdfKeywords]; // text values
int g_special_code[kMaxSpecial];
int g_special_val[kMaxSpecial];
int g_nspecial = 0;
int g_attr[16];
int g_map_from[256], g_map_to[256];
unsigned char g_inverter[256];
int g_rowoffset = 0, g_coloffset = 0;
int g_nrow = 24, g_ncol = 80, g_ncrow = 24, g_nccol = 132;
int g_pairs = 0;

// Parser state.
int g_pos = kRem;
char g_kb_match = ' ';
int g_kb_count = 0;

int store_value(const std::vector<unsigned char>& bytes) {
  if (g_store.size() + bytes.size() + 2 > kTdfStoreSize) uFATAL(kErrTdfStoreFull);
  int at = static_cast<int>(g_store.size());
  g_store.push_back(static_cast<unsigned char>(bytes.size()));
  g_store.insert(g_store.end(), bytes.begin(), bytes.end());
  g_store.push_back(0);
  return at;
}

// Before the first read every entry is empty, whatever its offset says.
const unsigned char* value_at(int off) {
  return off < 0 || static_cast<std::size_t>(off) >= g_store.size() ? kEmpty : g_store.data() + off;
}

bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
int hex_val(char c) { return c <= '9' ? c - '0' : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10; }

// A byte list from p to the end of the line or a ':' where an item would begin.
std::vector<unsigned char> get_bytes(const char* p) {
  std::vector<unsigned char> out;
  while (*p == ' ') ++p;
  while (*p && *p != ':') {
    if (is_hex(p[0]) && is_hex(p[1]) &&
        (p[2] == '\0' || p[2] == ' ' || std::ispunct(static_cast<unsigned char>(p[2])))) {
      out.push_back(static_cast<unsigned char>(hex_val(p[0]) * 16 + hex_val(p[1])));
      p += p[2] ? 3 : 2;
    } else {
      ++p;
    }
    while (*p == ' ') ++p;
  }
  return out;
}

// A decimal number of at most width characters (sign included); over_fails
// makes a further digit a failure.
bool get_number(const char* p, int width, bool over_fails, int& value) {
  while (*p == ' ') ++p;
  int sign = 1, used = 0;
  if (*p == '-') {
    sign = -1;
    ++p;
    ++used;
  }
  int v = 0;
  while (std::isdigit(static_cast<unsigned char>(*p)) && used < width) {
    v = v * 10 + (*p - '0');
    ++p;
    ++used;
  }
  if (over_fails && std::isdigit(static_cast<unsigned char>(*p))) return false;
  value = sign * v;
  return true;
}

bool one_byte(const char* p, int& value) {
  auto b = get_bytes(p);
  if (b.size() != 1) {
    value = 0;
    return false;
  }
  value = b[0];
  return true;
}

// Stores the value of keyword k read from p.
bool take_value(int k, const char* p) {
  int n = 0;
  switch (k) {
    case kCode: {
      while (*p == ' ') ++p;
      std::string w;
      while (std::isalpha(static_cast<unsigned char>(*p)) && w.size() < 6) w += *p++;
      if (w != "binary" && w != "ascii") return false;
      g_entry[k] = store_value({static_cast<unsigned char>(w[0])});
      return true;
    }
    case kOrder: {
      while (*p == ' ') ++p;
      std::string w(p);
      while (!w.empty() && w.back() == ' ') w.pop_back();
      if (w != "row,col" && w != "col,row") return false;
      g_entry[k] = store_value({static_cast<unsigned char>(w[0])});
      return true;
    }
    case kRem: return true;
    case kColoffset: return get_number(p, 3, false, g_coloffset);
    case kRowoffset: return get_number(p, 4, true, g_rowoffset);
    case kCursorLeft: case kCursorRight: case kCursorDown: case kCursorUp:
    case kStma44: case kStma45:
      if (!get_number(p, 4, false, n)) return false;
      if (n > 0) {
        if (k == kCursorLeft) uCURSOR_left = n;
        else if (k == kCursorRight) uCURSOR_right = n;
        else if (k == kCursorDown) uCURSOR_down = n;
        else if (k == kCursorUp) uCURSOR_up = n;
        else if (k == kStma44) uPunpend = n & 0xff;
        else uSunpend = n & 0xff;
      }
      return true;
    case kActKeys: return one_byte(p, EXTERN_ACTS);
    case kHelpexit: return one_byte(p, uHELPEXIT);
    case kWpexitkey: return one_byte(p, uWPEXITKEY);
    case kType: case kSynErr: case kRunErr:
      while (*p == ' ') ++p;
      g_text[k] = p;
      return true;
    default:
      g_entry[k] = store_value(get_bytes(p));
      return true;
  }
}

// Maps @(-n) codes that stand for keywords onto them.
int keyword_of_code(int n) {
  switch (n) {
    case 21: return kCuf;
    case 22: return kCud;
    case 23: return kCub;
    case 24: return kCuu;
    case 30: return kEd;
    case 32: return kEl;
    case 33: return kEreos;
    case 38: return kStDim;
    case 39: return kEndDim;
    case 40: return kStBl;
    case 41: return kEndBl;
    case 42: return kRollOff;
    case 43: return kRollOn;
    case 52: return kStUs;
    case 53: return kEndUs;
    case 57: return kStRev;
    case 58: return kEndRev;
    case 80: return kNormal;
    case 132: return kCompressed;
    default: return -1;
  }
}

bool parse_at(const char* p) {
  auto blanks = [&] { while (*p == ' ') ++p; };
  ++p;  // '@'
  blanks();
  if (*p++ != '(') return false;
  blanks();
  if (*p++ != '-') return false;
  blanks();
  if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
  // A code number too large for a code fails the line; it is never wrapped.
  int64_t code = 0;
  while (std::isdigit(static_cast<unsigned char>(*p))) {
    code = code * 10 + (*p++ - '0');
    if (code > INT32_MAX) return false;
  }
  const int n = static_cast<int>(code);
  if (n == 0) return false;
  blanks();
  if (*p++ != ')') return false;
  if (int k = keyword_of_code(n); k >= 0) {
    g_pos = k;
    return take_value(k, p);
  }
  if (n == 54 || n == 55 || n == 56) {
    g_attr[n == 54 ? 2 : n == 55 ? 8 : 0] = store_value(get_bytes(p));
    return true;
  }
  if (g_nspecial >= kMaxSpecial) return false;
  g_special_code[g_nspecial] = n;
  g_special_val[g_nspecial] = store_value(get_bytes(p));
  ++g_nspecial;
  return true;
}

bool parse_line(const char* line) {
  const char* p = line;
  while (*p == ' ') ++p;
  if (*p == '\0') return true;
  if (*p == '@') return parse_at(p);
  std::string kw;
  while (std::isalnum(static_cast<unsigned char>(*p)) || *p == '_') {
    kw += *p++;
    if (kw.size() > 20) return false;
  }
  if (kw.empty()) return false;
  if (*p == '\0') return g_pos == kRem;
  if (kw.compare(0, 3, "kbf") == 0 || kw.compare(0, 3, "kbt") == 0) {
    kw.resize(3);
    ++g_kb_count;
    if (kw[2] == g_kb_match) return false;
    g_kb_match = kw[2];
  }
  if (kw.size() >= 3 && kw[0] == 'a' && kw[1] == 't' && kw.size() <= 4 &&
      std::isdigit(static_cast<unsigned char>(kw[2])) &&
      (kw.size() == 3 || std::isdigit(static_cast<unsigned char>(kw[3])))) {
    int n = std::stoi(kw.substr(2));
    if (n >= 1 && n <= 16) {
      g_attr[n - 1] = store_value(get_bytes(p + 1));
      return true;
    }
  }
  int k = tdf_index(kw.c_str());
  if (k < 0) return false;
  g_pos = k;
  return take_value(k, p + 1);
}

void reset() {
  g_store.clear();
  for (int& e : g_entry) e = -1;
  for (auto& t : g_text) t.clear();
  for (int& a : g_attr) a = -1;
  for (int i = 0; i < 256; ++i) g_map_from[i] = -1, g_map_to[i] = 0;
  g_nspecial = 0;
  g_rowoffset = g_coloffset = 0;
  g_pos = kRem;
  g_kb_match = ' ';
  g_kb_count = 0;
  g_pairs = 0;
}

std::string seq(int k) {
  const unsigned char* v = value_at(g_entry[k]);
  return std::string(reinterpret_cast<const char*>(v + 1), v[0]);
}

void tell_SM(int rows, int cols) {
  SM_Initialise(128, output);
  SMset_sup("\n");
  SMset_bol("\r");
  SMset_bell("\a");
  struct Setter { int kw; void (*set)(const char*); };
  static const Setter kSetters[] = {
      {kCub, SMset_cub}, {kCud, SMset_cud}, {kCuf, SMset_cuf}, {kCuu, SMset_cuu},
      {kEd, SMset_ersc}, {kEl, SMset_eeol}, {kRollOff, SMset_roff}, {kRollOn, SMset_ron},
      {kBol, SMset_bol}, {kInit, SMset_begin}, {kTerm, SMset_finish}, {kGron, SMset_gon},
      {kGroff, SMset_goff}, {kCurOn, SMset_curon}, {kCurOff, SMset_curoff}, {kEreos, SMset_eeos},
      {kScrollUp, SMset_sup}, {kScrollDown, SMset_sdwn}, {kAvoid, SMset_avoid},
      {kCookOn, SMset_cook_on}, {kCookOff, SMset_cook_off}, {kWysebox, SMset_wysebox}};
  for (const auto& s : kSetters)
    if (uEXISTtab(s.kw)) s.set(seq(s.kw).c_str());
  // Attribute slots: blink, dim, reverse, underscore.
  struct Slot { int start, end, slot, bit; };
  static const Slot kSlots[] = {{kStBl, kEndBl, 0, 4}, {kStDim, kEndDim, 1, 8},
                                {kStRev, kEndRev, 2, 1}, {kStUs, kEndUs, 3, 2}};
  for (const auto& a : kSlots) {
    if (uEXISTtab(a.start)) SMset_attr_seq(a.slot, seq(a.start).c_str(), a.bit, 1);
    if (uEXISTtab(a.end)) SMset_attr_seq(a.slot, seq(a.end).c_str(), a.bit, 0);
  }
  if (uEXISTtab(kBox)) SMset_graph(seq(kBox).c_str(), uEXISTtab(kBox));
  if (uEXISTtab(kAutowrap)) SMset_wrap_mode(tdf_value(kAutowrap)[0]);
  if (uEXISTtab(kScrollRegion)) SMset_sregion(seq(kScrollRegion).c_str(), g_rowoffset + 1);
  const unsigned char* code = value_at(g_entry[kCode]);
  const unsigned char* order = value_at(g_entry[kOrder]);
  SMcup_setup(seq(kCupPrefix).c_str(), seq(kCupInfix).c_str(), seq(kCupSuffix).c_str(),
              code[0] == 1 && code[1] == 'a', order[0] == 1 && order[1] == 'c',
              g_rowoffset + 1, g_coloffset + 1);
  for (int k = 0; k < 16; ++k)
    if (g_attr[k] >= 0 && value_at(g_attr[k])[0] > 0) {
      const unsigned char* v = value_at(g_attr[k]);
      SMset_attr(k, std::string(reinterpret_cast<const char*>(v + 1), v[0]).c_str());
    }
  SMset_size(0, rows, cols, seq(kNormal).c_str());
  SMset_size(1, g_ncrow, g_nccol, seq(kCompressed).c_str());
  SM_ChangeScreenSize(0, 1);
  SM_Begin();
}

}  // namespace

int tdf_index(const char* keyword) {
  for (int i = 0; i < kTdfKeywords; ++i)
    if (std::strcmp(kCmdtab[i], keyword) == 0) return i;
  return -1;
}

int uVDU_INIT(const char* path) {
  reset();
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path, "r"), std::fclose);
  auto fail = [](int line) {
    std::printf("\nvdu failed %d\n", line);
    std::fflush(stdout);
    return -1;
  };
  if (!f) return fail(-1);
  std::string line;
  int lineno = 0;
  bool more = true;
  while (more) {
    int c = std::fgetc(f.get());
    if (c == EOF) {
      more = false;
      if (line.empty()) break;
    } else if (c != '\n') {
      if (line.size() >= kMaxLine) return fail(lineno);
      line += c == '\t' ? ' ' : static_cast<char>(std::tolower(c));
      continue;
    }
    ++lineno;
    if (!line.empty()) {
      if (!parse_line(line.c_str())) return fail(lineno);
      if (g_pos == kVdu) {
        const unsigned char* v = value_at(g_entry[kVdu]);
        if (v[0] == 2) g_map_from[v[1]] = v[1], g_map_to[v[1]] = v[2];
      }
      if (g_kb_count >= 2) {
        ++g_pairs;
        g_kb_match = ' ';
        g_kb_count = 0;
      }
    }
    line.clear();
  }
  const unsigned char* r = value_at(g_entry[kNrow]);
  const unsigned char* cl = value_at(g_entry[kNcol]);
  g_nrow = r[0] >= 1 ? r[1] : 24;
  g_ncrow = r[0] >= 2 ? r[2] : 24;
  g_ncol = cl[0] >= 1 ? cl[1] : 80;
  g_nccol = cl[0] >= 2 ? cl[2] : 132;
  tell_SM(g_nrow, g_ncol);
  for (int i = 0; i < 256; ++i) g_inverter[i] = static_cast<unsigned char>(i);
  for (int b = 0; b < 256; ++b)
    if (g_map_from[b] == b) g_inverter[g_map_to[b] & 0xff] = static_cast<unsigned char>(b);
  return 0;
}

int uSETpikey() {
  const unsigned char* v = value_at(g_entry[kEsc]);
  return v[0] == 1 ? v[1] : 27;
}

int uEXISTtab(int n) { return n >= 0 && n < kTdfKeywords ? value_at(g_entry[n])[0] : 0; }

const unsigned char* tdf_value(int n) { return value_at(n >= 0 && n < kTdfKeywords ? g_entry[n] : -1) + 1; }

const char* tdf_text(int n) { return n >= 0 && n < kTdfKeywords ? g_text[n].c_str() : ""; }

int uPRTget_at(int code, unsigned char* buffer) {
  for (int i = 0; i < g_nspecial; ++i)
    if (g_special_code[i] == code) {
      const unsigned char* v = value_at(g_special_val[i]);
      std::memcpy(buffer, v + 1, v[0]);
      return v[0];
    }
  return 0;
}

int uPRTspec_at_exist(int code) {
  for (int i = 0; i < g_nspecial; ++i)
    if (g_special_code[i] == code) return value_at(g_special_val[i])[0] > 0 ? 1 : 0;
  return 0;
}

void uFILTER_ch(int& c) {
  int b = c & 0xff;
  if (g_map_from[b] == b) c = g_map_to[b];
}

int vdu_invert(int c) { return g_inverter[c & 0xff]; }

TdfSizes tdf_sizes() { return {g_nrow, g_ncol, g_ncrow, g_nccol, g_rowoffset, g_coloffset}; }

int tdf_key_pairs() { return g_pairs; }

void uTinit() {
  uIDEF[kIdefIkey] = uSETpikey() & 0xFF;
  uIDEF[kIdefQkey] = kNoKey;
  uIDEF[kIdefRubout] = 127;
  uIDEF[kIdefLower] = 1;
  uIDEF[kIdefLineDel] = 24;
  uIDEF[kIdefCtrl] = 0;
  uIDEF[kIdefNoEcho] = 0;
  uIDEF[kIdefAutoRet] = 0;
  uIDEF[kIdefDefTerm1] = uPunpend;
  uIDEF[kIdefDefTerm2] = uSunpend;
  uTreset();
  uKBinit();
}
