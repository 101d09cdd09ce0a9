// PRINT USING formats: a format text of edit descriptors lays the items of
// one statement into a line of at most 256 columns. This module only builds
// text: it owns the working copy of the format, the scan through it, the
// line and the field rules; the caller hands it items and writes the line
// that the end of the statement gives back.
//
// Numbers are 64-bit integer cells: a field with d decimals shows the cell's
// last d digits after the point, and nothing is rounded.
//
// Errors are raised through uRTERR: 35 for a bad descriptor, an item of the
// wrong type for its field or an unclosed literal; 60 for a format of 1024
// characters or more, one that grows past 1024, or a line past 256 columns.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

constexpr int kUsingLineMax = 256;
constexpr int kUsingFormatMax = 1024;
// Text of the format that G stands for: at most this much of BBGROUP.
constexpr int kUsingGroupMax = 80;

// Field kinds besides the field letters.
constexpr int kUsingNoField = 0;  // the format is used up
constexpr int kUsingCount = 1;    // L9: the item is a repetition count
constexpr int kUsingCapture = 2;  // L10: the string item receives the line
constexpr int kUsingLoad = 3;     // L11: the string item becomes the line

// What the job's settings and modes say about formatting; the caller reads
// them, the formatter only obeys.
struct UsingSettings {
  std::string group;          // BBGROUP (empty: G is no code)
  bool float_sign = false;    // BBFSIGN: a '-' of an F field may overwrite
  bool calbrix_fill = false;  // BBCLBXPUFILL: fill characters in F fields
  bool calbrix = false;       // Calbrix rules
  bool m47 = false;           // M47 rules: D5 is an integer field, floats stay
  bool keep_fill = false;     // stma6_7: fill characters are kept, not blanked
};

// The line the end of a statement writes: its text (empty when nothing is
// written) and the format's ending, 10 new line, 12 form feed or 0 nothing,
// which a NUL in the line cancels.
struct UsingLine {
  std::string text;
  int ending = 10;
  bool cut = false;
};

class UsingFormat {
 public:
  // Starts a format (uPUSEmain): upper-cases it outside quotes, cuts it at a
  // NUL, expands repetition counts and G, blanks the line and scans to the
  // first field, placing the literals before it.
  void start(std::string_view format, const UsingSettings& settings);
  bool active() const { return active_; }
  // Makes the format inactive without writing anything.
  void stop();
  // The kind of the field the next item goes to: a field letter or one of
  // the kinds above. When the format is used up and a field has taken an
  // item, the format starts again from its beginning on the same line.
  int next_kind();
  // A numeric item (uPUEXP) and a string item (uPUstring; not for L10).
  void number(int64_t value);
  void text(std::string_view item);
  // The L10 field: the text a string item of room characters receives.
  std::string capture(uint32_t room);
  // Ends the statement (uPUEND): places trailing literals and codes and
  // gives the line to write; the format becomes inactive.
  UsingLine end();
  // The current column (uPUlen), 0-based.
  int column() const { return pu_bp; }

 private:
  void read_char();
  int read_digits();
  void scan();
  void field_description(int letter);
  void literal();
  void blank_columns(int n);
  void room_for(int columns) const;
  void taken();
  void numeric_done();
  void merge(const std::string& field, int kind);
  std::string digits(uint64_t magnitude) const;
  std::string numeric_text(int64_t value) const;

  UsingSettings settings_;
  bool active_ = false;
  std::string pu_fmt;      // the working copy
  std::string saved_;      // the format before its first L9 substitution
  bool has_saved_ = false;
  size_t pu_fp = 0;        // index of the next character
  int pu_ch = -1;          // the current character, -1 at the end
  char line_[kUsingLineMax] = {};
  int pu_bp = 0;
  int pu_lfp = 0;
  int pu_ftype = kUsingNoField;
  int pu_n1 = 0;
  int pu_n2 = 0;
  int pu_rcount = 0;
  int pending_count_ = 0;  // n of n(field), for the field that follows
  size_t l9_at_ = 0;       // where the current L9 stands in the working copy
  size_t l9_len_ = 0;      // and its length
  bool after_lcode_ = false;
  bool pu_zero = false;
  int pu_eob = 10;
  char pu_ff = ' ';
  char pu_ov = ' ';
  char pu_fill = ' ';
  char pu_dpoint = '.';    // kept across statements until a numeric field
  bool valid_ = false;     // a field has taken an item
  bool empty_ = true;      // nothing placed in the line yet
  bool captured_ = false;  // an L10 took the line while it was empty
};

// Justify text into n characters in place: right (uJUSTR) or left (uJUSTL),
// padding with blanks; a longer text keeps its last n characters with '*' in
// the first.
void uJUSTR(std::string& text, int n);
void uJUSTL(std::string& text, int n);
