/*
 * Turns a termcap entry into the text of a terminal definition file. write_tdf drives one Writer
 * from top to bottom, and since its methods append to the same output, the order of the calls is
 * the order of the lines. Each method looks up its capabilities, strips their padding and writes
 * the bytes in hexadecimal. A capability that is missing leaves its line out and adds a warning,
 * and the work goes on. Cursor addressing is the exception: decode_cursor_address first splits it
 * into its fixed parts and settings.
 */
#include "tdf_writer.h"

#include <cstdio>
#include <vector>

namespace {

using termdef::TermcapEntry;

constexpr std::size_t kValueColumn = 11;   // values start in column 12
constexpr std::size_t kCommentColumn = 52; // ":" stands in column 53
constexpr std::size_t kNameField = 32;

// Two lower-case hexadecimal digits a byte, separated by ",".
std::string hex_bytes(const std::string& bytes) {
  std::string out;
  char b[4];
  // The unsigned type matters: a negative char would be widened and print as "ffff..." instead of
  // its own two digits. ESC [ A gives "1b,5b,41".
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ',';
    std::snprintf(b, sizeof b, "%02x", c);
    out += b;
  }
  return out;
}

// A line's comment at the comment column, or one blank after a text that
// reaches it.
std::string with_comment(std::string s, const std::string& comment) {
  if (!comment.empty()) {
    if (s.size() < kCommentColumn) s.resize(kCommentColumn, ' ');
    else s += ' ';
    s += ": " + comment;
  }
  return s + "\n";
}

// A keyword line: the value at the value column, then the comment.
std::string line_of(const std::string& keyword, const std::string& value, const std::string& comment) {
  // The longest keywords in use, such as cup_prefix, have 10 characters and leave one blank before
  // the value. One of 11 or more would run into it.
  std::string s = keyword;
  if (s.size() < kValueColumn) s.resize(kValueColumn, ' ');
  return with_comment(s + value, comment);
}

// Holds the entry by reference, so the entry must outlive the Writer. Text and warnings gather in
// out_ until take moves them out.
class Writer {
 public:
  explicit Writer(const TermcapEntry& e) : e_(e) {}

  // A string capability without its padding.
  bool cap(const char* name, std::string& v) const {
    if (!e_.get_string(name, v)) return false;
    v = termdef::strip_padding(v);
    return true;
  }

  void bytes_line(const char* kw, const std::string& bytes, const char* comment) {
    out_.text += line_of(kw, hex_bytes(bytes), comment);
  }
  void missing(const char* kw, const char* comment) {
    out_.warnings += std::string("Warning: '") + kw + "' missing (" + comment + ")\n";
  }

  void number(const char* kw, const char* capname, const char* comment) {
    // A negative number stands for a missing capability, while 0 is written. Values are
    // hexadecimal like the byte strings: 24 rows give "18" and 80 columns "50".
    int n = e_.get_number(capname);
    if (n < 0) return missing(kw, comment);
    char b[16];
    std::snprintf(b, sizeof b, "%x", static_cast<unsigned>(n));
    out_.text += line_of(kw, b, comment);
  }

  // A keyword from one capability, or from a first one followed by a second
  // (taken only when the first exists, unless either may stand alone).
  void string(const char* kw, const char* first, const char* comment, const char* then = nullptr,
              bool either = false) {
    std::string v, w, all;
    bool have = cap(first, v);
    if (have) all = v;
    // The second sequence goes straight after the first. With me as ESC [ 0 m and md as ESC [ 1 m,
    // the pair gives 1b,5b,30,6d,1b,5b,31,6d.
    if (then && (have || either) && cap(then, w)) {
      all += w;
      have = true;
    }
    if (!have) return missing(kw, comment);
    bytes_line(kw, all, comment);
  }

  // A movement keyword whose parameterised form (upper-case name) serves
  // when the plain one is missing, its first "%" and the character after it
  // removed.
  void movement(const char* kw, const char* plain, const char* param, const char* comment) {
    std::string v;
    if (!cap(plain, v)) {
      if (param == nullptr || !cap(param, v)) return missing(kw, comment);
      // ESC [ %d A becomes ESC [ A, which ANSI terminals take as a move by one. Only the first
      // parameter is removed, so this suits forms that have just one.
      std::size_t p = v.find('%');
      if (p != std::string::npos) v.erase(p, p + 1 < v.size() ? 2 : 1);
    }
    bytes_line(kw, v, comment);
  }

  void cursor() {
    std::string cm;
    CursorAddress ca;
    if (cap("cm", cm)) {
      // cap has already stripped the padding, whose digits would otherwise end up in the prefix.
      ca = decode_cursor_address(cm);
      if (!ca.prefix.empty()) bytes_line("cup_prefix", ca.prefix, "cursor prefix");
      if (!ca.infix.empty()) bytes_line("cup_infix", ca.infix, "cursor infix");
      if (!ca.suffix.empty()) bytes_line("cup_suffix", ca.suffix, "cursor suffix");
    } else {
      out_.warnings += "Cursor positioning missing\n";
    }
    // These four lines are written even without cm; they then carry the values a new CursorAddress
    // starts with.
    out_.text += line_of("code", ca.binary ? "binary" : "ascii", "ascii or binary");
    out_.text += line_of("order", ca.col_row ? "col,row" : "row,col", "row,col or col,row");
    out_.text += line_of("rowoffset", std::to_string(ca.rowoffset), "row offset");
    out_.text += line_of("coloffset", std::to_string(ca.coloffset), "column offset");
  }

  void box() {
    std::string bytes, v;
    // The line holds nine bytes without names, so only their order tells them apart, and GH fills
    // two places. One missing or empty capability drops the whole line, because a gap would shift
    // the bytes after it. Only the first byte of each is used.
    for (const char* name : {"G2", "G1", "G3", "G4", "GH", "GH", "GV", "GR", "GL"}) {
      if (!cap(name, v) || v.empty()) {
        out_.warnings += "Warning: Box sequence missing\n";
        return;
      }
      bytes += v[0];
    }
    bytes_line("box", bytes, "box characters");
  }

  // A key pair: what the key sends (kbf) and the code programs see (kbt).
  void key(const char* name, const char* capname, const std::string& code, const char* comment) {
    std::string v;
    if (!cap(capname, v)) {
      out_.warnings += std::string("Warning: '") + name + "' missing\n";
      return;
    }
    pair(name, v, code, comment);
  }
  void pair(const std::string& name, const std::string& sends, const std::string& code,
            const char* comment) {
    out_.text += with_comment("kbf" + name + "=" + hex_bytes(sends), comment);
    out_.text += "kbt" + name + "=" + hex_bytes(code) + "\n";
  }

  // Key 10 is looked up as k0, through i % 10. The code programs see is 1e followed by 70 + i in
  // hexadecimal: 1e,71 for f1 and 1e,7a for f10. The heading comment goes to the first key found,
  // which need not be f1.
  void function_keys() {
    bool first = true;
    for (int i = 1; i <= 10; ++i) {
      std::string capname = "k" + std::to_string(i % 10), v;
      if (!cap(capname.c_str(), v)) {
        out_.warnings += "Warning: Function key f" + std::to_string(i) + " missing\n";
        continue;
      }
      pair("_f" + std::to_string(i), v, std::string("\x1e") + static_cast<char>(0x70 + i),
           first ? "Function keys" : "");
      first = false;
    }
  }

  void text(const char* s) { out_.text += s; }
  // Moves the output away, so it must be the last call on a Writer.
  TdfOutput take() { return std::move(out_); }

 private:
  const TermcapEntry& e_;
  TdfOutput out_;
};

// An odd blank goes to the right: "- vt100 -" has 9 characters, which leaves 23 blanks, 11 before
// and 12 after. A name too long for the field is not cut and makes the heading line wider.
std::string centred_name(const std::string& name) {
  std::string s = "- " + name + " -";
  if (s.size() >= kNameField) return s;
  std::size_t left = (kNameField - s.size()) / 2;
  return std::string(left, ' ') + s + std::string(kNameField - s.size() - left, ' ');
}

}  // namespace

// Plain characters go to the current part, and each parameter closes that part. For ESC [ %i%d ;
// %d H the prefix is ESC [, the infix ";" and the suffix "H", with ascii numbers and 1 added to
// both offsets. For ESC = followed by "%+" and a blank, twice, the prefix is ESC =, the other
// parts are empty, the code is binary and both offsets are 32.
CursorAddress decode_cursor_address(const std::string& cm) {
  CursorAddress ca;
  std::string* segment[] = {&ca.prefix, &ca.infix, &ca.suffix};
  int seg = 0, pluses = 0;
  auto end_segment = [&] {
    // Stops at the suffix, so text after any further parameter is added there and the index stays
    // inside segment.
    if (seg < 2) ++seg;
  };
  for (std::size_t i = 0; i < cm.size(); ++i) {
    char c = cm[i];
    // A "%" that ends the string has no code after it and is kept as plain text.
    if (c != '%' || i + 1 >= cm.size()) {
      *segment[seg] += c;
      continue;
    }
    switch (cm[++i]) {
      case '%': *segment[seg] += '%'; break;
      case 'd': ca.binary = false; end_segment(); break;
      case '2': case '3': end_segment(); break;
      case '.': ca.binary = true; end_segment(); break;
      case '+':
        ca.binary = true;
        if (i + 1 < cm.size()) {
          int v = static_cast<unsigned char>(cm[++i]);
          // The first "%+" belongs to the row, unless an earlier "%r" has swapped the order; then
          // it belongs to the column.
          bool row = (pluses == 0) != ca.col_row;
          (row ? ca.rowoffset : ca.coloffset) = v;
          ++pluses;
        }
        end_segment();
        break;
      case 'r': ca.col_row = true; break;
      case 'i': ++ca.rowoffset, ++ca.coloffset; break;
      // Steps over the two characters that belong to "%>", or to the end when they are cut short,
      // so they are not taken for text.
      case '>': i = i + 2 < cm.size() ? i + 2 : cm.size() - 1; break;
      default: break;  // %n, %B, %D and anything unknown are skipped
    }
  }
  return ca;
}

TdfOutput write_tdf(const std::string& name, const TermcapEntry& entry) {
  Writer w(entry);
  w.text(("rem ********************" + centred_name(name) + "************************\n").c_str());
  w.text(
      "rem ********************    TERMINAL DEFINITION FILE    ************************\n"
      "rem\n"
      "rem      This is a Terminal Definition File (TDF). It is used by the QRT\n"
      "rem   system to determine the characteristics of this terminal so that it\n"
      "rem   is compatible with DG DXXX type terminals. For further information\n"
      "rem   on TDF's, refer to section 16 of the QRB User Manual.\n"
      "rem      \n"
      "rem      To test a TDF, use 'tdftest' provided as part of the Q/RT release.\n"
      "rem   To do this type the following in QRT :-\n"
      "rem\n"
      "rem   * run \"tdftest\"\n\n\n"
      "rem ******************** SCREEN ATTRIBUTE REDEFINITION ************************\n\n"
      "rem *** General ***\n");
  w.number("nrow", "li", "number of rows");
  w.number("ncol", "co", "number of columns");
  w.string("term", "me", "st_dim on exiting QRT");
  w.text("\nrem *** Cursor Control ***\n");
  w.cursor();
  w.text("\n");
  w.movement("cuu", "up", "UP", "cursor up");
  w.movement("cud", "do", "DO", "cursor down");
  w.string("cuf", "nd", "cursor forward");
  // The move one column left; the left-arrow key's sequence (kl) moves
  // nothing as output on most terminals, so it is never taken for it.
  w.movement("cub", "le", nullptr, "cursor back");
  w.text("\nrem *** Clearing The Screen ***\n");
  // md is added after the erase sequence, and here it may also stand alone when cl is missing.
  w.string("ed", "cl", "erase display", "md", true);
  w.string("el", "ce", "erase line");
  w.text("\nrem *** Text Modes ***\n");
  w.string("st_bl", "mb", "start blinking");
  w.string("end_bl", "me", "end blinking", "md");
  w.string("st_us", "us", "start underscore");
  w.string("end_us", "me", "end underscore", "md");
  w.string("st_dim", "me", "start dim");
  w.string("end_dim", "md", "end dim");
  w.string("st_rev", "mr", "start inverse");
  w.string("end_rev", "me", "end inverse", "md");
  w.text("\nrem *** Graphics Codes ***\n");
  w.string("gron", "GS", "graphics mode on");
  w.string("groff", "GE", "graphics mode off");
  w.box();
  w.text(
      "\n\n\nrem ************************ KEYBOARD REDEFINITION ****************************\n"
      "rem      This section maps your terminals function keys to the DG equivalent.\n"
      "rem   The first  code  (kbf_)  holds the code  that your  keyboard  generates\n"
      "rem   after pressing a key.  The second (kbt_) is the code that a DG terminal \n"
      "rem   would  generate  after pressing the same key,  and is the  one that the \n"
      "rem   program accepts.  The characters after  the underscore are treated as a\n"
      "rem   comment (maximum of 5 characters). \n\n\n");
  // The same for each terminal and already in hexadecimal, so it goes through line_of without
  // hex_bytes.
  w.text(line_of("esc", "03", "Primary IKEY = <CTRL> C").c_str());
  w.text("\n");
  w.key("_nl", "cr", "\n", "<ENTER> set to newline");
  w.text("\n");
  w.key("_bs", "kb", "\x7f", "backspace");
  w.text("\n");
  w.function_keys();
  w.text("\n\n");
  w.key("_cup", "ku", "\x17", "cursor keys");
  w.key("_cul", "kl", "\x19", "");
  w.key("_cur", "kr", "\x18", "");
  // kd is the down key here, whereas the cub keyword in the screen part is the move one column
  // back.
  w.key("_cub", "kd", "\x1a", "");
  return w.take();
}
