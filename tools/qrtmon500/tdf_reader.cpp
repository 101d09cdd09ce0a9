// Lexer and statement parser over the file read a character at a time.
// Sequences the screen manager needs only once the whole file is known
// (cursor address pieces, attribute starts and ends, size selections) wait
// in the keep buffer; the rest go to their setters at once.
#include "qrtmon500/tdf_reader.h"

#include "qrtmon500/key_reader.h"
#include "screen/screen_manager.h"
#include "screen/sm_setters.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

// 0 after success, -2 when the file cannot be opened, -3 for a syntax error, -4 when the kept
// sequences overflow their limit.
int TDF_errno = 0;
int TDF_eline = 0;

namespace {

// Every code from kFirstKeyword up is a keyword, its index in kRsvd added to 2000; statement()
// relies on this to tell keywords from the other tokens.
enum Sym {
  kEof = -1,
  kName = 1000,
  kNumber = 1001,
  kString = 1002,
  kAt = 1003,
  kComma = 1004,
  kEquals = 1005,
  kOpen = 1006,
  kClose = 1007,
  kEol = 1008,
  kMinus = 1009,
  kSemi = 1010,
  kOther = 1999,
  kFirstKeyword = 2000,
};

// The keywords, coded from 2000 in this order.
constexpr const char* kRsvd[] = {
    "CODE",     "ORDER",    "ROWOFFSET", "COLOFFSET", "CUP_PREFIX", "CUP_INFIX",     "CUP_SUFFIX",
    "ST_DIM",   "END_DIM",  "ST_BL",     "END_BL",    "ST_US",      "END_US",        "ST_REV",
    "END_REV",  "NORMAL",   "COMPRESSED", "CUB",      "CUF",        "CUU",           "CUD",
    "ED",       "EL",       "ROLL_ON",   "ROLL_OFF",  "BOX",        "BOL",           "NEXTLINE",
    "AUTOWRAP", "INIT",     "TERM",      "GRON",      "GROFF",      "CUR_ON",        "CUR_OFF",
    "SCROLL_REGION", "SCROLL_UP", "SCROLL_DOWN", "BELL", "AVOID",   "COOK_ON",       "COOK_OFF",
    "ATTR",     "SIZE",     "NROW",      "NCOL",      "REM",        "VDU",           "ESC",
    "MODE132",  "GUI_ESC",  "WYSEBOX",   "TYPE",      "SYN_ERR",    "RUN_ERR",       "ASCII",
    "BINARY",   "ROW",      "COL",       "DOSATTR",   "BLINK"};
// A comma lost from the list would join two words and shift every code after them; the count
// catches that.
static_assert(std::size(kRsvd) == 61);

// A keyword's code.
constexpr int kw(const char* name) {
  // Can run at compile time, so the constexpr lists below hold plain numbers: CUB, at index 17, is
  // 2017. A word not in the list gives -1, the same as kEof.
  for (size_t i = 0; i < std::size(kRsvd); ++i) {
    const char* a = kRsvd[i];
    const char* b = name;
    while (*a && *a == *b) ++a, ++b;
    if (*a == *b) return kFirstKeyword + static_cast<int>(i);
  }
  return -1;
}

constexpr int kTokenMax = 79;
constexpr int kFromMax = 80;
constexpr int kKeepMax = 1024;

struct SyntaxError {
  int code;
};

// Sequences given directly to one screen-manager setter.
struct Setter {
  int keyword;
  // Takes no length, so a zero byte in the sequence ends it for the setter.
  void (*set)(const char*);
};
const Setter kSetters[] = {
    {kw("CUB"), SMset_cub},          {kw("CUF"), SMset_cuf},        {kw("CUU"), SMset_cuu},
    {kw("CUD"), SMset_cud},          {kw("ED"), SMset_ersc},        {kw("EL"), SMset_eeol},
    {kw("ROLL_ON"), SMset_ron},      {kw("ROLL_OFF"), SMset_roff},  {kw("BOL"), SMset_bol},
    {kw("INIT"), SMset_begin},    {kw("TERM"), SMset_finish},
    {kw("GRON"), SMset_gon},         {kw("GROFF"), SMset_goff},     {kw("CUR_ON"), SMset_curon},
    {kw("CUR_OFF"), SMset_curoff},   {kw("SCROLL_UP"), SMset_sup},  {kw("SCROLL_DOWN"), SMset_sdwn},
    {kw("BELL"), SMset_bell},        {kw("AVOID"), SMset_avoid},    {kw("COOK_ON"), SMset_cook_on},
    {kw("COOK_OFF"), SMset_cook_off}};

// Sequences kept until the end of the file.
constexpr int kKept[] = {kw("CUP_PREFIX"), kw("CUP_INFIX"), kw("CUP_SUFFIX"), kw("ST_DIM"),
                         kw("END_DIM"),    kw("ST_BL"),     kw("END_BL"),     kw("ST_US"),
                         kw("END_US"),     kw("ST_REV"),    kw("END_REV"),    kw("NORMAL"),
                         kw("COMPRESSED")};

// Read and dropped.
constexpr int kIgnored[] = {kw("VDU"), kw("ESC"), kw("MODE132"), kw("GUI_ESC"), kw("WYSEBOX"), kw("DOSATTR")};

// Words the run-time's reader takes that the monitor has no use for: their
// values are read and dropped, so that one definition serves both.
constexpr const char* kRuntimeOnly[] = {"CURSOR_LEFT", "CURSOR_RIGHT", "CURSOR_DOWN", "CURSOR_UP", "STMA4_4",
                                        "STMA4_5",     "EREOS",        "EDIT_ON",     "EDIT_OFF",  "EREDIT",
                                        "ACT_KEYS",    "HELPEXIT",     "WPEXITKEY"};

template <size_t N>
bool among(int code, const int (&list)[N]) {
  for (int c : list)
    if (c == code) return true;
  return false;
}

class Reader {
 public:
  // Reads one character ahead, so ch_ is always the next one not yet used; debug_ must be set
  // before, as readc() tests it. The file stays the caller's to close.
  explicit Reader(FILE* f) : f_(f), debug_(std::getenv("TDFDEBUG") != nullptr) { ch_ = readc(); }

  void parse() {
    getsym();
    while (sym_ != kEof) statement();
    finish();
  }
  int line() const { return tok_line_; }

 private:
  int readc() {
    int c = std::fgetc(f_);
    if (debug_ && c != EOF) std::putchar(c);
    return c;
  }
  void advance() { ch_ = readc(); }
  [[noreturn]] static void syntax() { throw SyntaxError{-3}; }

  void add_text(int c) {
    if (static_cast<int>(text_.size()) >= kTokenMax) syntax();
    text_.push_back(static_cast<char>(c));
  }
  static int hex_digit(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = std::toupper(c);
    return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
  }

  // Puts the next token in sym_, with its text and values in the members beside it, and leaves ch_
  // on the character after it. Blanks are passed over but line ends are not, as kEol ends a
  // statement.
  void getsym() {
    tok_line_ = line_;
    text_.clear();
    hex_byte_ = false;
    while (ch_ == ' ' || ch_ == '\t' || ch_ == '\f' || ch_ == '\r') advance();
    if (ch_ == EOF) {
      sym_ = kEof;
      return;
    }
    // A colon starts a comment that runs to the end of the line; the two together count as one
    // kEol.
    if (ch_ == '\n' || ch_ == ':') {
      while (ch_ != '\n' && ch_ != EOF) advance();
      if (ch_ == '\n') advance();
      ++line_;
      sym_ = kEol;
      return;
    }
    // A number must start with a digit and is worked out both ways, since the user of the token
    // picks the base: "27" is byte 39 (hex) to byte_stream() and 27 to decimal(), while "1B" is 27
    // in hex and refused by decimal().
    if (std::isdigit(ch_)) {
      hex_ = 0;
      dec_ = 0;
      bool letters = false;
      for (int d; (d = hex_digit(ch_)) >= 0; advance()) {
        add_text(ch_);
        if (d > 9) letters = true;
        // Digits beyond these limits are read but no longer added, so the values stay below 2^28
        // and 10^8 and cannot overflow.
        if (hex_ < 0x1000000) hex_ = hex_ * 16 + d;
        if (!letters && dec_ < 10000000) dec_ = dec_ * 10 + d;
      }
      is_hex_ = letters;
      sym_ = kNumber;
      return;
    }
    if (ch_ == '^') {
      advance();
      if (!std::isalpha(ch_)) {
        sym_ = kOther;
        return;
      }
      hex_ = dec_ = std::toupper(ch_) - 64;
      is_hex_ = false;
      advance();
      sym_ = kNumber;
      return;
    }
    if (std::isalpha(ch_)) {
      while (std::isalnum(ch_) || ch_ == '_') {
        add_text(std::toupper(ch_));
        advance();
      }
      sym_ = kName;
      for (size_t i = 0; i < std::size(kRsvd); ++i)
        if (text_ == kRsvd[i]) sym_ = kFirstKeyword + static_cast<int>(i);
      // A word of one or two hex digits is also a possible byte: ED is a keyword at the start of a
      // statement, but byte 237 inside a sequence.
      if (text_.size() <= 2 && hex_digit(text_[0]) >= 0 &&
          (text_.size() == 1 || hex_digit(text_[1]) >= 0)) {
        hex_byte_ = true;
        hex_ = hex_digit(text_[0]);
        if (text_.size() == 2) hex_ = hex_ * 16 + hex_digit(text_[1]);
      }
      return;
    }
    if (ch_ == '"' || ch_ == '\'') {
      int quote = ch_;
      advance();
      while (ch_ != quote && ch_ != '\n' && ch_ != EOF) {
        int c = ch_;
        advance();
        // \E is tested before the hex form, so \E0 is ESC followed by 0, not byte 224; \7B is byte
        // 123, and \7 before a non-hex character is byte 7. Before anything else the backslash
        // stands for itself, so it does not protect a quote.
        if (c == '\\' && (ch_ == 'E' || ch_ == 'e')) {
          c = 27;
          advance();
        } else if (c == '\\' && hex_digit(ch_) >= 0) {
          int hi = hex_digit(ch_);
          advance();
          if (hex_digit(ch_) >= 0) {
            c = hi * 16 + hex_digit(ch_);
            advance();
          } else {
            c = hi;
          }
        }
        add_text(c);
      }
      if (ch_ == quote) advance();
      sym_ = kString;
      return;
    }
    int c = ch_;
    advance();
    switch (c) {
      case '@': sym_ = kAt; break;
      case ',': sym_ = kComma; break;
      case '=': sym_ = kEquals; break;
      case '[': case '(': sym_ = kOpen; break;
      case ']': case ')': sym_ = kClose; break;
      case '-': sym_ = kMinus; break;
      case ';': sym_ = kSemi; break;
      default: sym_ = kOther;
    }
  }

  void skip(int s) {
    if (sym_ == s) getsym();
  }
  void expect(int s) {
    if (sym_ != s) syntax();
    getsym();
  }

  // Bytes, numbers, control characters and strings, commas optional.
  std::string byte_stream() {
    // Collects until a token that cannot be part of a sequence, which is left in sym_ for the
    // caller; the result may be empty.
    skip(kEquals);
    std::string out;
    for (;;) {
      if (sym_ == kNumber || (hex_byte_ && sym_ != kString)) {
        if (hex_ > 255) syntax();
        out.push_back(static_cast<char>(hex_));
      } else if (sym_ == kString) {
        out += text_;
      } else if (sym_ != kComma) {
        return out;
      }
      getsym();
    }
  }

  int decimal() {
    bool neg = false;
    if (sym_ == kMinus) {
      neg = true;
      getsym();
    }
    if (sym_ != kNumber || is_hex_) syntax();
    int v = dec_;
    getsym();
    return neg ? -v : v;
  }

  void keep(int keyword, std::string s) {
    // Each entry counts as a 4-byte code, the text and an end zero, so a 3-byte sequence uses 8 of
    // the 1024. A keyword given again counts again.
    kept_used_ += 4 + static_cast<int>(s.size()) + 1;
    if (kept_used_ > kKeepMax) throw SyntaxError{-4};
    kept_.emplace_back(keyword, std::move(s));
  }
  std::string kept(int keyword, bool* given = nullptr) const {
    // Searches from the end, so the last one given wins; the flag tells an empty sequence from an
    // absent one.
    for (auto it = kept_.rbegin(); it != kept_.rend(); ++it)
      if (it->first == keyword) {
        if (given) *given = true;
        return it->second;
      }
    if (given) *given = false;
    return {};
  }

  void statement() {
    // Works from the token already in sym_ and leaves the first token after the statement there.
    // Line ends and semicolons are skipped as empty statements; nothing demands one between two
    // statements.
    int s = sym_;
    if (s == kEol || s == kSemi) {
      getsym();
      return;
    }
    if (s == kAt) {
      getsym();
      expect(kOpen);
      skip(kMinus);
      expect(kNumber);
      expect(kClose);
      byte_stream();
      return;
    }
    if (s == kName) {
      for (const char* word : kRuntimeOnly)
        if (text_ == word) {
          getsym();
          byte_stream();
          return;
        }
      key_definition();
      return;
    }
    if (s < kFirstKeyword) syntax();
    getsym();
    for (const Setter& st : kSetters)
      if (st.keyword == s) {
        st.set(byte_stream().c_str());
        return;
      }
    if (among(s, kKept)) {
      keep(s, byte_stream());
      return;
    }
    if (among(s, kIgnored)) {
      byte_stream();
      return;
    }
    if (s == kw("CODE")) {
      skip(kEquals);
      if (sym_ != kw("ASCII") && sym_ != kw("BINARY")) syntax();
      ascii_ = sym_ == kw("ASCII");
      getsym();
    } else if (s == kw("ORDER")) {
      skip(kEquals);
      if (sym_ != kw("ROW") && sym_ != kw("COL")) syntax();
      int first = sym_;
      getsym();
      skip(kComma);
      // Both words must be given, once each; ORDER = COL,ROW sets col_first_.
      if (sym_ != (first == kw("ROW") ? kw("COL") : kw("ROW"))) syntax();
      getsym();
      col_first_ = first == kw("COL");
    } else if (s == kw("ROWOFFSET") || s == kw("COLOFFSET")) {
      skip(kEquals);
      (s == kw("ROWOFFSET") ? row_offset_ : col_offset_) = decimal();
    } else if (s == kw("NEXTLINE")) {
      SMset_nextline(byte_stream().c_str());
      nextline_given_ = true;
    } else if (s == kw("BOX")) {
      std::string b = byte_stream();
      SMset_graph(b.data(), std::min<int>(16, static_cast<int>(b.size())));
    } else if (s == kw("AUTOWRAP")) {
      std::string b = byte_stream();
      SMset_wrap_mode(b.empty() ? 0 : static_cast<unsigned char>(b[0]));
    } else if (s == kw("SCROLL_REGION")) {
      // Uses the row offset as read so far, without finish()'s adjustment, so ROWOFFSET has to
      // come earlier in the file to count here.
      SMset_sregion(byte_stream().c_str(), row_offset_);
    } else if (s == kw("ATTR")) {
      skip(kOpen);
      int n = decimal();
      if (n < 0 || n > 15) syntax();
      skip(kClose);
      set_attr(n, byte_stream());
    } else if (s == kw("SIZE")) {
      skip(kOpen);
      int n = decimal();
      skip(kClose);
      skip(kEquals);
      int rows = decimal();
      skip(kComma);
      int cols = decimal();
      if (SMset_size(n, rows, cols, byte_stream().c_str()) != 0) syntax();
    } else if (s == kw("NROW") || s == kw("NCOL")) {
      skip(kEquals);
      auto& dims = s == kw("NROW") ? nrow_ : ncol_;
      for (int i = 0; i < 5 && (sym_ == kNumber || hex_byte_); ++i) {
        // These counts are hex, unlike those of SIZE: 18 stands for 24 rows and 84 for 132
        // columns. finish() takes an entry of 0 as not given.
        dims[i] = hex_;
        getsym();
        skip(kComma);
      }
    } else if (s == kw("REM") || s == kw("SYN_ERR") || s == kw("RUN_ERR")) {
      while (sym_ != kEol && sym_ != kEof && (s == kw("REM") || sym_ != kSemi)) getsym();
    } else if (s == kw("TYPE")) {
      skip(kEquals);
      if (sym_ == kEol || sym_ == kEof) syntax();
      getsym();
      byte_stream();
    } else {
      syntax();  // ASCII, BINARY, ROW, COL, BLINK out of place
    }
  }

  void set_attr(int n, const std::string& s) {
    SMset_attr(n, s.c_str());
    // Keeps finish() from building this attribute out of the start and end sequences.
    attr_given_[n] = true;
  }

  void key_definition() {
    // Copied first because getsym() clears text_.
    std::string name = text_;
    getsym();
    int code = kb_word_code(name);
    if (code >= 0) {
      std::string s = byte_stream();
      KBmap(s.data(), static_cast<int>(s.size()), code);
      // One key given by name marks the file as new style: finish() then leaves the offsets as
      // written and maps no default keys.
      new_style_ = true;
      return;
    }
    // Takes AT5, AT 5 and AT16 alike; the file counts from 1 to 16, the setter from 0 to 15.
    if (name.compare(0, 2, "AT") == 0 && name.size() <= 4) {
      int n = -1;
      if (name.size() == 2 && sym_ == kNumber && !is_hex_) {
        n = dec_;
        getsym();
      } else if (name.size() > 2 && std::isdigit(static_cast<unsigned char>(name[2])) &&
                 (name.size() == 3 || std::isdigit(static_cast<unsigned char>(name[3])))) {
        n = std::atoi(name.c_str() + 2);
      }
      if (n < 1 || n > 16) syntax();
      set_attr(n - 1, byte_stream());
      return;
    }
    // Only the first three letters count. KBF and KBT must alternate, the first giving the bytes
    // to look for and the second what they become.
    if (name.compare(0, 3, "KBF") == 0) {
      if (from_pending_) syntax();
      from_ = byte_stream();
      if (static_cast<int>(from_.size()) > kFromMax) syntax();
      from_pending_ = true;
      return;
    }
    if (name.compare(0, 3, "KBT") == 0) {
      if (!from_pending_) syntax();
      from_pending_ = false;
      translate(byte_stream());
      return;
    }
    syntax();
  }

  // A translation to a cursor key, backspace or F1-F10 maps the "from"
  // sequence to that key; others are not the monitor's concern.
  void translate(const std::string& to) {
    int code = -1;
    if (to.size() == 1) {
      switch (static_cast<unsigned char>(to[0])) {
        case 23: code = key::UP; break;
        case 24: code = key::RIGHT; break;
        case 25: code = key::LEFT; break;
        case 26: code = key::DOWN; break;
        case 127: code = key::BACKSPACE; break;
        default: break;
      }
    } else if (to.size() == 2 && to[0] == 30 && to[1] >= 'q' && to[1] <= 'z') {
      // The second byte runs from q to z, so 30 q is F1 and 30 z, 9 further, is F10; the key codes
      // must be consecutive.
      code = key::F1 + (to[1] - 'q');
    }
    if (code >= 0 && !from_.empty()) KBmap(from_.data(), static_cast<int>(from_.size()), code);
  }

  void finish() {
    int ro = row_offset_, co = col_offset_;
    // A file that names no key counts its offsets one lower, so a ROWOFFSET of 0 becomes 1 here.
    if (!new_style_) ++ro, ++co;
    SMcup_setup(kept(kw("CUP_PREFIX")).c_str(), kept(kw("CUP_INFIX")).c_str(),
                kept(kw("CUP_SUFFIX")).c_str(), ascii_, col_first_, ro, co);
    // Attribute bits: 8 dim, 4 blink, 2 underscore, 1 reverse.
    struct Bit {
      int bit;
      const char *st, *end;
    };
    static const Bit kBits[] = {{8, "ST_DIM", "END_DIM"}, {4, "ST_BL", "END_BL"},
                                {2, "ST_US", "END_US"},   {1, "ST_REV", "END_REV"}};
    // Attributes not given outright are built as the ends of the bits that are off, then the
    // starts of those that are on. For n = 5 this is END_DIM, END_US, ST_BL, ST_REV. The starts
    // come last so that an ending that clears everything cannot undo them.
    for (int n = 0; n < 16; ++n) {
      if (attr_given_[n]) continue;
      std::string built;
      for (const Bit& b : kBits) {
        std::string e = kept(kw(b.end));
        // When the ends are all the same sequence it is added once; the test compares against
        // everything built so far, not only the last piece.
        if (!(n & b.bit) && e != built) built += e;
      }
      for (const Bit& b : kBits)
        if (n & b.bit) built += kept(kw(b.st));
      SMset_attr(n, built.c_str());
    }
    bool compressed = false;
    std::string comp = kept(kw("COMPRESSED"), &compressed);
    SMset_size(0, nrow_[0] ? nrow_[0] : 24, ncol_[0] ? ncol_[0] : 80, kept(kw("NORMAL")).c_str());
    // Size 1 is set here only when COMPRESSED was given, even with an empty sequence.
    if (compressed)
      SMset_size(1, nrow_[1] ? nrow_[1] : 24, ncol_[1] ? ncol_[1] : 132, comp.c_str());
    // Raw mode turns output post-processing off: a new line must return
    // the carriage itself.
    if (!nextline_given_) SMset_nextline("\r\n");
    // One-byte defaults for a file that names no key; the arrow bytes 23 to 26 are those
    // translate() knows as targets.
    if (!new_style_) {
      static const std::pair<char, int> kDefaults[] = {
          {'\r', key::ACCEPT}, {'\n', key::ACCEPT2}, {127, key::BACKSPACE}, {25, key::LEFT},
          {24, key::RIGHT},    {23, key::UP},        {26, key::DOWN},       {22, key::ERASE}};
      for (const auto& [c, k] : kDefaults) KBmap(&c, 1, k);
    }
  }

  FILE* f_;
  bool debug_;
  int ch_ = EOF;
  int sym_ = kEof;
  std::string text_;
  int dec_ = 0, hex_ = 0;
  bool is_hex_ = false, hex_byte_ = false;
  int line_ = 1, tok_line_ = 1;
  bool ascii_ = false, col_first_ = false;
  int row_offset_ = 0, col_offset_ = 0;
  std::array<int, 5> nrow_{}, ncol_{};
  std::array<bool, 16> attr_given_{};
  std::vector<std::pair<int, std::string>> kept_;
  int kept_used_ = 0;
  std::string from_;
  bool from_pending_ = false;
  bool new_style_ = false;
  bool nextline_given_ = false;
};

}  // namespace

// Settings go to the screen manager while the file is read, so after a failure those before the
// bad token stay in effect and finish() has not run.
int TDF_setup(const char* path) {
  TDF_errno = 0;
  TDF_eline = 0;
  FILE* f = std::fopen(path, "r");
  if (!f) {
    TDF_errno = -2;
    return -1;
  }
  Reader r(f);
  int rc = 0;
  try {
    r.parse();
  } catch (const SyntaxError& e) {
    TDF_errno = e.code;
    TDF_eline = r.line();
    rc = -1;
  }
  std::fclose(f);
  return rc;
}
