// Terminal definition reader.
#include "screen/terminal_def.h"

#include "base/base_state.h"
#include "base/console.h"
#include "base/errors.h"
#include "base/input_def.h"
#include "base/terminal.h"
#include "qrt/config_access.h"
#include "screen/char_maps.h"
#include "screen/definition_lines.h"
#include "screen/gui_protocol.h"
#include "screen/keyboard_map.h"
#include "screen/printer_def.h"
#include "screen/screen_hooks.h"
#include "screen/screen_manager.h"
#include "screen/screen_memory.h"
#include "screen/screen_output.h"
#include "screen/screen_scrolling.h"
#include "screen/sm_setters.h"
#include "screen/terminal_switches.h"
#include "screen/window_engine.h"
#include "screen/window_routines.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kCalbrixCursorLeft = 6, kCalbrixCursorRight = 7;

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

constexpr int kAttrCombinations = 16;
// Bytes the screen manager gathers before it writes: a banner or a screen
// line of attributes goes out in one write.
constexpr int kScreenOutputBuffer = 1024;
constexpr unsigned kStartupWarningPause = 2;  // seconds

// One terminal definition. Values are counted (count, bytes, 0) in store,
// addressed by offset; -1 is the empty value.
struct Definition {
  CountedStore store{kTdfStoreSize, kErrTdfStoreFull};
  int entry[kTdfKeywords];
  std::string text[kTdfKeywords];
  int special_code[kTdfMaxSpecial] = {};
  int special_val[kTdfMaxSpecial] = {};
  int nspecial = 0;
  int attr[kAttrCombinations];
  bool map_on[256] = {};
  unsigned char map_to[256] = {};
  bool remaps = false;  // some byte is mapped to another
  std::vector<TdfKeyPair> pairs;
  int nrow = 24, ncol = 80, ncrow = 24, nccol = 132;
  int rowoffset = 0, coloffset = 0;
  // Key codes; a new definition starts from those in force.
  int cursor_left = 25, cursor_right = 24, cursor_down = 26, cursor_up = 23;
  int punpend = 10, sunpend = 13, extern_acts = 0, helpexit = 0, wpexitkey = 0;

  Definition() {
    for (int& e : entry) e = -1;
    for (int& a : attr) a = -1;
  }

  const unsigned char* value(int off) const { return store.value(off); }
  std::string bytes(int off) const { return store.bytes(off); }
  int add(const std::string& bytes) { return store.add(bytes); }
  int special(int code) const {
    for (int i = 0; i < nspecial; ++i)
      if (special_code[i] == code) return special_val[i];
    return -1;
  }
};

Definition g_def;
unsigned char g_inverter[256];

bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// A decimal number of at most width characters (sign included); over_fails
// makes a further digit a failure.
bool get_number(const char* p, int width, bool over_fails, int& value) {
  p = skip_blanks(p);
  int sign = 1, used = 0;
  if (*p == '-') {
    sign = -1;
    ++p;
    ++used;
  }
  int v = 0;
  while (is_digit(*p) && used < width) {
    v = v * 10 + (*p++ - '0');
    ++used;
  }
  if (over_fails && is_digit(*p)) return false;
  value = sign * v;
  return true;
}

bool one_byte(const char* p, int& value) {
  std::string b = read_byte_list(p);
  value = b.size() == 1 ? static_cast<unsigned char>(b[0]) : 0;
  return b.size() == 1;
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

// Attribute combination that @(-54), @(-55) and @(-56) set outside the
// Calbrix mode: underscore, dim and normal.
int attr_of_code(int n) { return n == 54 ? 2 : n == 55 ? 8 : n == 56 ? 0 : -1; }

// "at" and one or two digits giving 1 to 16: the combination's index, else -1.
int attr_keyword(const std::string& kw) {
  if (kw.size() < 3 || kw.size() > 4 || kw[0] != 'a' || kw[1] != 't') return -1;
  if (!is_digit(kw[2]) || (kw.size() == 4 && !is_digit(kw[3]))) return -1;
  int n = std::stoi(kw.substr(2));
  return n >= 1 && n <= kAttrCombinations ? n - 1 : -1;
}

// Reads one file's lines into a definition.
class Reader {
 public:
  explicit Reader(Definition& d) : d_(d) {}

  bool line(const std::string& text) {
    if (!parse(text.c_str())) return false;
    if (pos_ == kVdu) {
      const unsigned char* v = d_.value(d_.entry[kVdu]);
      if (v[0] == 2) {
        d_.map_on[v[1]] = true;
        d_.map_to[v[1]] = v[2];
        if (v[2] != v[1]) d_.remaps = true;
      }
    }
    if (kb_count_ >= 2) {
      if (static_cast<int>(d_.pairs.size()) >= kTdfMaxKeyPairs) uFATAL(kErrTdfStoreFull);
      d_.pairs.push_back({d_.bytes(d_.entry[kKbf]), d_.bytes(d_.entry[kKbt])});
      kb_match_ = ' ';
      kb_count_ = 0;
    }
    return true;
  }

 private:
  bool parse(const char* p) {
    p = skip_blanks(p);
    if (*p == '\0') return true;
    if (*p == '@') return parse_at(p);
    std::string kw;
    if (!read_keyword(p, kw)) return false;
    if (kw.empty()) return false;
    if (*p == '\0') return pos_ == kRem;
    if (kw.compare(0, 3, "kbf") == 0 || kw.compare(0, 3, "kbt") == 0) {
      kw.resize(3);
      ++kb_count_;
      if (kw[2] == kb_match_) return false;
      kb_match_ = kw[2];
    }
    if (int a = attr_keyword(kw); a >= 0) {
      d_.attr[a] = d_.add(read_byte_list(p + 1));
      return true;
    }
    int k = tdf_index(kw.c_str());
    if (k < 0) return false;
    pos_ = k;
    return take_value(k, p + 1);
  }

  bool parse_at(const char* p) {
    int n = 0;
    if (!read_code_prefix(p, n) || n == 0) return false;
    n = calbrix_read_code(n);
    if (int k = keyword_of_code(n); k >= 0) {
      pos_ = k;
      return take_value(k, p);
    }
    if (int a = attr_of_code(n); a >= 0 && !is_CLBX) {
      d_.attr[a] = d_.add(read_byte_list(p));
      return true;
    }
    if (d_.nspecial >= kTdfMaxSpecial) return false;
    d_.special_code[d_.nspecial] = n;
    d_.special_val[d_.nspecial] = d_.add(read_byte_list(p));
    ++d_.nspecial;
    return true;
  }

  // A key code taken when greater than 0.
  bool key_code(const char* p, int& target, int mask) {
    int n = 0;
    if (!get_number(p, 4, false, n)) return false;
    if (n > 0) target = n & mask;
    return true;
  }

  // The cursor keys are the Calbrix editor's special keys 6 and 7 too,
  // whatever their value.
  bool cursor_key(const char* p, int& target, int special) {
    int n = 0;
    if (!get_number(p, 4, false, n)) return false;
    if (n > 0) target = n;
    if (screen_hooks().calbrix_set_special) (void)screen_hooks().calbrix_set_special(special, n);
    return true;
  }

  bool take_value(int k, const char* p) {
    switch (k) {
      case kCode: {
        p = skip_blanks(p);
        std::string w;
        while (std::isalpha(static_cast<unsigned char>(*p)) && w.size() < 6) w += *p++;
        if (w != "binary" && w != "ascii") return false;
        d_.entry[k] = d_.add(w.substr(0, 1));
        return true;
      }
      case kOrder: {
        std::string w(skip_blanks(p));
        w.resize(std::min(w.size(), w.find(':')));  // up to the line's comment
        while (!w.empty() && w.back() == ' ') w.pop_back();
        if (w != "row,col" && w != "col,row") return false;
        d_.entry[k] = d_.add(w.substr(0, 1));
        return true;
      }
      case kRem: return true;
      case kColoffset: return get_number(p, 3, false, d_.coloffset);
      case kRowoffset: return get_number(p, 4, true, d_.rowoffset);
      case kCursorLeft: return cursor_key(p, d_.cursor_left, kCalbrixCursorLeft);
      case kCursorRight: return cursor_key(p, d_.cursor_right, kCalbrixCursorRight);
      case kCursorDown: return key_code(p, d_.cursor_down, -1);
      case kCursorUp: return key_code(p, d_.cursor_up, -1);
      case kStma44: return key_code(p, d_.punpend, 0xff);
      case kStma45: return key_code(p, d_.sunpend, 0xff);
      case kActKeys: return one_byte(p, d_.extern_acts);
      case kHelpexit: return one_byte(p, d_.helpexit);
      case kWpexitkey: return one_byte(p, d_.wpexitkey);
      case kType: case kSynErr: case kRunErr:
        d_.text[k] = skip_blanks(p);
        return true;
      case kNrow: case kNcol: {
        // A screen has at least one row and one column in either size.
        const std::string sizes = read_byte_list(p);
        if (sizes.find('\0') < 2) return false;
        d_.entry[k] = d_.add(sizes);
        return true;
      }
      default:
        d_.entry[k] = d_.add(read_byte_list(p));
        return true;
    }
  }

  Definition& d_;
  // The last keyword recognised by name; a file may begin with a bare rem.
  int pos_ = kRem;
  char kb_match_ = ' ';
  int kb_count_ = 0;
};

// Reads path into d; 0, or the number of the failing line (-1 when the file
// cannot be opened) after printing it.
bool read_definition(const char* path, Definition& d) {
  int failed = -1;
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path, "r"), std::fclose);
  if (f) {
    Reader reader(d);
    if (read_definition_lines(f.get(), kTdfMaxLine,
                              [&](const std::string& line, int) { return reader.line(line); },
                              failed)) {
      const unsigned char* r = d.value(d.entry[kNrow]);
      const unsigned char* c = d.value(d.entry[kNcol]);
      if (r[0] >= 1) d.nrow = r[1];
      if (r[0] >= 2) d.ncrow = r[2];
      if (c[0] >= 1) d.ncol = c[1];
      if (c[0] >= 2) d.nccol = c[2];
      return true;
    }
  }
  std::printf("\nvdu failed %d\n", failed);
  std::fflush(stdout);
  return false;
}

std::string seq(int k) { return g_def.bytes(g_def.entry[k]); }

// The sequence setters in table order. Every setter is given its value, or
// the empty one, so that nothing of an earlier definition stays in force.
void set_sequences() {
  struct Setter {
    int kw;
    void (*set)(const char*);
  };
  static const Setter kSetters[] = {
      {kCub, SMset_cub}, {kCud, SMset_cud}, {kCuf, SMset_cuf}, {kCuu, SMset_cuu},
      {kEd, SMset_ersc}, {kEl, SMset_eeol}, {kRollOff, SMset_roff}, {kRollOn, SMset_ron},
      {kInit, SMset_begin}, {kTerm, SMset_finish}, {kGron, SMset_gon}, {kGroff, SMset_goff},
      {kCurOn, SMset_curon}, {kCurOff, SMset_curoff}, {kEreos, SMset_eeos},
      {kScrollDown, SMset_sdwn}, {kAvoid, SMset_avoid}, {kCookOn, SMset_cook_on},
      {kCookOff, SMset_cook_off}, {kWysebox, SMset_wysebox}};
  for (const Setter& s : kSetters) s.set(seq(s.kw).c_str());
  SMset_bol(uEXISTtab(kBol) ? seq(kBol).c_str() : "\r");
  SMset_sup(uEXISTtab(kScrollUp) ? seq(kScrollUp).c_str() : "\n");
  // Slot 0 blink (bit 4), 1 dim (8), 2 reverse (1), 3 underscore (2).
  struct Attr {
    int start, end, bit;
  };
  static const Attr kAttrs[] = {{kStBl, kEndBl, 4}, {kStDim, kEndDim, 8}, {kStRev, kEndRev, 1},
                                {kStUs, kEndUs, 2}};
  for (int slot = 0; slot < 4; ++slot) {
    SMset_attr_seq(slot, seq(kAttrs[slot].start).c_str(), kAttrs[slot].bit, 1);
    SMset_attr_seq(slot, seq(kAttrs[slot].end).c_str(), kAttrs[slot].bit, 0);
  }
  if (uEXISTtab(kBox)) SMset_graph(seq(kBox).data(), uEXISTtab(kBox));
  SMset_wrap_mode(uEXISTtab(kAutowrap) ? tdf_value(kAutowrap)[0] : 1);
  SMset_sregion(seq(kScrollRegion).c_str(), g_def.rowoffset + 1);
}

// Screen output is copied to standard error with trace bit 32 while
// standard error is no terminal.
constexpr int kTraceScreenCopy = 32;


// Hands the definition in force to the screen manager. A switch that keeps
// the screen leaves the terminal as it is: the screen memory takes back the
// contents stored before the switch, at the size in force; otherwise the
// normal size is laid out and the init sequence sent.
void tell_SM(int rows, int cols) {
  const bool keep = uChangingTdfAndCls() == 0;
  int kept_rows = 0, kept_cols = 0;
  if (keep) SM_GetCurrentScreenSize(&kept_rows, &kept_cols);
  SM_Initialise(kScreenOutputBuffer, output);
  SMset_bell("\a");
  set_sequences();
  const unsigned char* code = tdf_value(kCode);
  const unsigned char* order = tdf_value(kOrder);
  SMcup_setup(seq(kCupPrefix).c_str(), seq(kCupInfix).c_str(), seq(kCupSuffix).c_str(),
              uEXISTtab(kCode) && code[0] == 'a', uEXISTtab(kOrder) && order[0] == 'c',
              g_def.rowoffset + 1, g_def.coloffset + 1);
  for (int k = 0; k < kAttrCombinations; ++k) SMset_attr(k, g_def.bytes(g_def.attr[k]).c_str());
  SMset_size(0, rows, cols, seq(kNormal).c_str());
  SMset_size(1, g_def.ncrow, g_def.nccol, seq(kCompressed).c_str());
  set_output_debug((screen_trace_flags() & kTraceScreenCopy) && !isatty(STDERR_FILENO));
  if (keep) {
    SM_InitScreen();
    SM_RestoreScreen(kept_rows, kept_cols);
    return;
  }
  SM_ChangeScreenSize(0, 1);
  SM_Begin();
}

// A new definition while the window layer runs (without a graphical client)
// starts the layer again over the definition's screen; the first definition
// comes before the layer's start.
void uVIDinit() {
  if (!uGUI && !uNOWIN && W2_GetCurWin() >= 0) uWinit();
}

// Puts d in force: key codes, key map, terminal type, screen manager,
// inverse character map.
void install(Definition&& d) {
  g_def = std::move(d);
  uCURSOR_left = g_def.cursor_left;
  uCURSOR_right = g_def.cursor_right;
  uCURSOR_down = g_def.cursor_down;
  uCURSOR_up = g_def.cursor_up;
  uPunpend = g_def.punpend;
  uSunpend = g_def.sunpend;
  EXTERN_ACTS = g_def.extern_acts;
  uHELPEXIT = g_def.helpexit;
  uWPEXITKEY = g_def.wpexitkey;
  uKBD_INIT();
  for (const TdfKeyPair& p : g_def.pairs)
    uKB_INIT(p.kbf.data(), static_cast<int>(p.kbf.size()), p.kbt.data(),
             static_cast<int>(p.kbt.size()));
  DoTerminalType(g_def.text[kType].c_str());
  tell_SM(g_def.nrow, g_def.ncol);
  uVIDinit();
  // The graphical client's reply lead-in.
  if (const std::string esc = seq(kGuiEsc); !esc.empty())
    W_SetGUIESC(static_cast<unsigned char>(esc[0]));
  for (int i = 0; i < 256; ++i) g_inverter[i] = static_cast<unsigned char>(i);
  for (int b = 0; b < 256; ++b)
    if (g_def.map_on[b]) g_inverter[g_def.map_to[b]] = static_cast<unsigned char>(b);
  // Last, as its error 9179 leaves the definition in force.
  uINITmap_chars();
}

// A new definition: empty values, default sizes, the offsets and key codes
// in force.
Definition fresh_definition() {
  Definition d;
  d.rowoffset = g_def.rowoffset;
  d.coloffset = g_def.coloffset;
  d.cursor_left = uCURSOR_left;
  d.cursor_right = uCURSOR_right;
  d.cursor_down = uCURSOR_down;
  d.cursor_up = uCURSOR_up;
  d.punpend = uPunpend;
  d.sunpend = uSunpend;
  d.extern_acts = EXTERN_ACTS;
  d.helpexit = uHELPEXIT;
  d.wpexitkey = uWPEXITKEY;
  return d;
}

// Answers a counted value as count byte and bytes.
int answer_counted(const unsigned char* v, unsigned char* buffer, int size) {
  if (v[0] == 0) return 0;
  if (v[0] >= size) return -4;
  std::memcpy(buffer, v, static_cast<std::size_t>(v[0]) + 1);
  return v[0] + 1;
}

int answer_byte(int value, unsigned char* buffer, int size) {
  if (size < 1) return -4;
  buffer[0] = static_cast<unsigned char>(value);
  return 1;
}

int answer_keyword(int k, unsigned char* buffer, int size) {
  switch (k) {
    case kColoffset: return answer_byte(g_def.coloffset, buffer, size);
    case kRowoffset: return answer_byte(g_def.rowoffset, buffer, size);
    case kKbf: case kKbt: return -5;
    case kVdu: {
      int n = 0;
      for (int b = 1; b < 256; ++b) {
        if (!g_def.map_on[b]) continue;
        if (n + 2 >= size) return -4;
        buffer[n++] = static_cast<unsigned char>(b);
        buffer[n++] = g_def.map_to[b];
      }
      return n;
    }
    case kCursorLeft: return answer_byte(uCURSOR_left, buffer, size);
    case kCursorRight: return answer_byte(uCURSOR_right, buffer, size);
    case kCursorDown: return answer_byte(uCURSOR_down, buffer, size);
    case kCursorUp: return answer_byte(uCURSOR_up, buffer, size);
    case kStma44: return answer_byte(uPunpend, buffer, size);
    case kStma45: return answer_byte(uSunpend, buffer, size);
    case kActKeys: return answer_byte(EXTERN_ACTS, buffer, size);
    case kType: case kSynErr: case kRunErr: {
      const std::string& t = g_def.text[k];
      if (static_cast<int>(t.size()) > size) return -4;
      std::memcpy(buffer, t.data(), t.size());
      return static_cast<int>(t.size());
    }
    case kHelpexit: case kWpexitkey: case kRem: return 0;
    case kCode: case kOrder: {
      const unsigned char* v = tdf_value(k);
      if (size < 2) return -4;
      buffer[0] = 1;
      buffer[1] = uEXISTtab(k) ? v[0] : (k == kCode ? 'b' : 'r');
      return 2;
    }
    default: return answer_counted(g_def.value(g_def.entry[k]), buffer, size);
  }
}

std::string lower(const char* s) {
  std::string out;
  for (; *s; ++s) out += static_cast<char>(std::tolower(static_cast<unsigned char>(*s)));
  return out;
}

}  // namespace

namespace {

// The keywords by their first byte: those beginning with byte b are
// order[start[b]] to order[start[b + 1] - 1], in table order.
struct KeywordsByFirstByte {
  int start[257] = {};
  int order[kTdfKeywords] = {};
};

constexpr KeywordsByFirstByte kByFirstByte = [] {
  KeywordsByFirstByte k;
  for (const char* w : kCmdtab) ++k.start[static_cast<unsigned char>(w[0]) + 1];
  for (int b = 0; b < 256; ++b) k.start[b + 1] += k.start[b];
  int next[256] = {};
  for (int b = 0; b < 256; ++b) next[b] = k.start[b];
  for (int i = 0; i < kTdfKeywords; ++i) k.order[next[static_cast<unsigned char>(kCmdtab[i][0])]++] = i;
  return k;
}();

}  // namespace

int tdf_index(const char* keyword) {
  const auto b = static_cast<unsigned char>(keyword[0]);
  for (int j = kByFirstByte.start[b]; j < kByFirstByte.start[b + 1]; ++j) {
    const int i = kByFirstByte.order[j];
    if (std::strcmp(kCmdtab[i], keyword) == 0) return i;
  }
  return -1;
}

int uVDU_INIT(const char* path) {
  Definition d = fresh_definition();
  if (!read_definition(path, d)) return -1;
  install(std::move(d));
  return 0;
}

int uNEWtdf(const char* name, int length) {
  if (length < 0) length = 0;
  std::string path(name, strnlen(name, static_cast<std::size_t>(length > 100 ? 100 : length)));
  if (access(path.c_str(), R_OK) != 0) return -1;
  return uVDU_INIT(path.c_str());
}

void terminal_definition_reset() {
  g_def = Definition{};
  for (int i = 0; i < 256; ++i) g_inverter[i] = static_cast<unsigned char>(i);
}

int uVDUinq(const char* name, unsigned char* buffer, int size) {
  const std::string n = lower(name);
  if (int k = tdf_index(n.c_str()); k >= 0) return answer_keyword(k, buffer, size);
  if (int a = attr_keyword(n); a >= 0) {
    int r = answer_counted(g_def.value(g_def.attr[a]), buffer, size);
    return r == 0 ? -2 : r;
  }
  const char* p = n.c_str();
  int code = 0;
  if (*p == '@' && read_code_prefix(p, code) && code > 0) {
    code = calbrix_print_code(code);
    if (int k = keyword_of_code(code); k >= 0) return answer_keyword(k, buffer, size);
    if (int a = attr_of_code(code); a >= 0 && !is_CLBX) {
      int r = answer_counted(g_def.value(g_def.attr[a]), buffer, size);
      return r == 0 ? -2 : r;
    }
    int off = g_def.special(code);
    if (off < 0) {
      if (size > 0) buffer[0] = 0;
      return -2;
    }
    const unsigned char* v = g_def.value(off);
    if (v[0] >= size) return -4;
    std::memcpy(buffer, v + 1, v[0]);
    return v[0];
  }
  if (size > 0) buffer[0] = 0;
  return -2;
}

int uSETpikey() {
  const unsigned char* v = g_def.value(g_def.entry[kEsc]);
  return v[0] == 1 ? v[1] : 27;
}

int uEXISTtab(int n) {
  return n >= 0 && n < kTdfKeywords ? g_def.value(g_def.entry[n])[0] : 0;
}

const unsigned char* tdf_value(int n) {
  return g_def.value(n >= 0 && n < kTdfKeywords ? g_def.entry[n] : -1) + 1;
}

const char* tdf_text(int n) { return n >= 0 && n < kTdfKeywords ? g_def.text[n].c_str() : ""; }

void uPRINTA(const unsigned char* bytes, int n) {
  if (n <= 0) return;
  int attribute = SM_GetCurrentAttribute();
  bool graphics = attribute >= 0 && (attribute & 128);
  if (graphics) SM_ChangeAttribute(attribute & ~128);
  for (int i = 0; i < n; ++i) uCONout(bytes[i]);
  uCONflush();
  if (graphics) SM_ChangeAttribute(attribute);
}

void uPRTtab(int n) { uPRINTA(tdf_value(n), uEXISTtab(n)); }

namespace {

// Sends special code's sequence raw; false when it has none.
bool send_special(int code) {
  unsigned char buf[256];
  int n = uPRTget_at(code, buf);
  if (n <= 0) return false;
  uCONstrn(reinterpret_cast<const char*>(buf), n);
  return true;
}

}  // namespace

void uROLLon() {
  if (!uNOWIN) {
    uWSCROLLon();
    uCONflush();
  }
  if (!send_special(43)) SM_RollOn();
}

void uROLLoff() {
  if (!uNOWIN) {
    uWSCROLLoff();
    uCONflush();
  }
  if (!send_special(42)) SM_RollOff();
}

int uChangingTdfAndCls() { return uChgTdfAndCls; }

int tdf_switch_keeping_screen(const char* name, int length) {
  int rows = 0, cols = 0;
  SM_GetCurrentScreenSize(&rows, &cols);
  uCONflush();
  if (SM_StoreScreen() != 0) return -1;
  if (int rc = uWStoreScreenContents(rows, cols); rc < 0) {
    SM_FreeStoredContents();
    return rc;
  }
  // However the switch ends (a definition that failed leaves the old one,
  // and the screen, in force), the copies are put back and freed.
  struct Keeping {
    int rows, cols;
    Keeping(int r, int c) : rows(r), cols(c) { uChgTdfAndCls = 0; }
    ~Keeping() {
      uChgTdfAndCls = 1;
      SM_FreeStoredContents();
      int new_rows = 0, new_cols = 0;
      SM_GetCurrentScreenSize(&new_rows, &new_cols);
      uWRestoreScreenContents(rows, cols, new_rows, new_cols);
    }
  } keeping(rows, cols);
  return uNEWtdf(name, length);
}

int uPRTget_at(int code, unsigned char* buffer) {
  int off = g_def.special(code);
  if (off < 0) return 0;
  const unsigned char* v = g_def.value(off);
  std::memcpy(buffer, v + 1, v[0]);
  return v[0];
}

int uPRTspec_at_exist(int code) {
  int off = g_def.special(code);
  return off >= 0 && g_def.value(off)[0] > 0 ? 1 : 0;
}

int calbrix_read_code(int n) {
  if (!is_CLBX) return n;
  switch (n) {
    case 44: return 57;
    case 57: return 44;
    case 45: return 58;
    case 58: return 45;
    case 48: return 61;
    case 61: return 48;
    case 49: return 62;
    case 62: return 49;
    case 60: return 97;
    case 97: return 60;
    case 98: return 101;
    case 101: return 98;
    case 99: return 102;
    case 102: return 99;
    case 54: return 80;
    case 55: return 132;
    default: return n;
  }
}

int calbrix_print_code(int n) {
  if (!is_CLBX) return n;
  switch (n) {
    case 44: return 57;
    case 45: return 58;
    case 48: return 61;
    case 49: return 62;
    case 54: return 80;
    case 55: return 132;
    default: break;
  }
  // The other swaps only when the definition has a line for the new code.
  int to = calbrix_read_code(n);
  return to != n && uPRTspec_at_exist(to) ? to : n;
}

void uFILTER_ch(int& c) {
  int b = c & 0xff;
  if (g_def.map_on[b]) c = g_def.map_to[b];
}

int uFILTER_unmapped(const unsigned char* bytes, int n) {
  if (!g_def.remaps) return n < 0 ? 0 : n;
  int i = 0;
  while (i < n && (!g_def.map_on[bytes[i]] || g_def.map_to[bytes[i]] == bytes[i])) ++i;
  return i;
}

int vdu_invert(int c) { return g_inverter[c & 0xff]; }

TdfSizes tdf_sizes() {
  return {g_def.nrow, g_def.ncol, g_def.ncrow, g_def.nccol, g_def.rowoffset, g_def.coloffset};
}

int tdf_key_pairs() { return static_cast<int>(g_def.pairs.size()); }

const TdfKeyPair& tdf_key_pair(int i) { return g_def.pairs.at(static_cast<std::size_t>(i)); }

int read_terminal_channel_definitions(const char* path) {
  // Nothing runs yet that could take a run-time error of the reading: its
  // message is shown where it is raised and stays readable for the pause of
  // a start-up warning, and the job comes up with the definition read.
  try {
    if (uVDU_INIT(path) != 0) return -1;
  } catch (const LoopJump&) {
    sleep(kStartupWarningPause);
  }
  if (const char* pdf = uGETenv("BBPDF"); pdf && uPDF_INIT(pdf) != 0) uFATAL(kErrPrinterDefinition);
  console_map();
  return 0;
}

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
