// The lister: turns the byte code of one line node back into source text.
// It walks the code the way the engine does, but its registers hold texts:
// a load puts the variable's name into register A, an addition appends "+"
// and register B, a store writes LET, the target, "=" and the value.
// Registers are growing strings, so no text is ever cut.
#pragma once
#include <string>
#include <vector>

struct ListerState {
  // Registers, laid out afresh for every node.
  std::string line;           // the statement text being built
  std::string areg, breg;     // numeric registers A and B
  std::string sstrA, sstrB;   // string registers A and B
  std::string narg[6];        // numeric argument texts 2..5
  std::string sarg[6];        // string argument texts 2..5
  std::string asave;          // saved A (ASAVE)
  std::vector<std::string> bstk, sstr_stk, assave;
  std::string selem;          // pending element selectors, split by byte 1

  // Statement state, reset at every statement start and in-line ELSE.
  int src_flag = 0;
  int src_before_val = 0;     // src_flag to return to after a VAL
  int let_mode = 0;           // 0 none yet, 1 written, 2 further target, 3 list items, -1 off
  bool not_let = false;
  bool in_mode = false;
  size_t upos = 0;
  int call_once = -1;
  bool psemico = false;
  bool in_semico = false;
  int pu_flag = 0;
  bool rd_flag = false;
  bool add_rem = false;
  bool is_asc = false;
  bool dim_out = false;
  bool stme0 = false;

  // Kept from statement to statement within one listing.
  int imove = 0;              // 1 indent after, 2 outdent before, 3 both
  int inlen = 0;              // current indentation
  bool tinput = false;
  bool sub1 = false;
  int dum_var = 0;
  std::string lopre_str;
  int rem_lno = -1;           // node whose remark may be appended
  // Set by the caller while a statement of the same line follows the node:
  // a remark (a ":" comment) would swallow it when the text is read back.
  bool continued = false;
  // Set by the caller while the node continues a line whose statement
  // before ends in an assignment: its LET, which parts it from that one,
  // stays in the compact form.
  bool keep_let = false;
  // Where a kept source text begins in the statement text (npos: none).
  size_t kept_at = std::string::npos;
  // A statement listed since the caller cleared it was kept as a line that
  // did not compile (its syntax-error text, source marker 100).
  bool syntax_kept = false;
  // Set by the caller for the compact form of a line whose listing is too
  // long for ENTER: no indentation or remarks, no LET, line numbers without
  // leading zeros, literals with no more escapes than they need.
  bool compact = false;

  // The node's code being walked, and the next operation's first byte.
  const unsigned char* code = nullptr;
  // The line's record (length byte, then the code) when its length is
  // known: it decides the form of line operands (2-byte numbers or nodes).
  const unsigned char* record = nullptr;
  const unsigned char* next = nullptr;
};

// Texts of the stored line code (starting with LBEG) into out; length is
// the number of code bytes, -1 when not known.
void uSMmake(const unsigned char* code, std::string& out, int length = -1);
// Indentation back to 0: the start of every listing.
void uSMstart();
// Reads the comma-separated list of character codes written as "<n>".
void uSMinitSlitList(const char* text);
// BBSLITLIST and BBFVAL from the configuration.
void read_lister_settings();
// Statement state reset (statement start, in-line ELSE).
void uSMinit();

// A quoted literal of n bytes with its "<n>" escapes.
std::string uSMslit(const unsigned char* bytes, int n);
// Text of a floating-point literal operand; returns the bytes consumed.
int uSMfp_ln(const unsigned char* operand, std::string& out);
// Index of the first ":" outside quotes (double quotes or apostrophes), or
// the length.
size_t uENDcode(const std::string& text);
// Upper-cases text from from up to its first ":" outside quotes, leaving
// quoted parts (in double quotes or apostrophes) as they are: the form in
// which kept statement texts are stored and listed.
void upper_code_part(std::string& text, size_t from = 0);

// Text operations on the registers.
void uSMlcat(const std::string& text);   // append to the statement text, never ",,"
void uSMcomma();                        // "," unless the text ends in ";" or a blank
void uSMcat(const std::string& text);    // append to A
void uSMpre(const std::string& text);    // put in front of A
void uSMf1(const char* fn);              // A = fn(A)
void uSMf2(const char* fn);              // A = fn(A,B)
void uSMfs1(const char* fn);             // A = fn(sA)
void uSMcatit(const std::string& item);  // a string-list item
void uSMstrAins();                       // sA and a blank replace the last "?"
// Replaces the last "?" (or inserts before the last "!") in the code part.
void replace_last_qmark(const std::string& text);
void insert_before_pling(const std::string& text);

// Stores and list items, as the code presents them.
void list_item(const std::string& name);          // a comma-list item
void numeric_store(const std::string& name);
void element_store(const std::string& element);
void string_store(const std::string& target);
void string_item(const std::string& item);        // an item of a string value
void dim_item(const std::string& item);           // after "DIM " or ","

// Text of line number n (a label for n below 0), and of a node's line
// number: five digits, or the label's name right-aligned in five columns;
// in the compact form without leading zeros or blanks.
std::string line_number_text(int n);
std::string node_number_text(int node);

// Variable names.
std::string num_name(int var);
std::string str_name(int var);
// Element text of a string operand: name, with a pending selector.
std::string string_operand(int var, int subscripts);

// Big-endian unsigned value of n operand bytes.
unsigned long long operand_value(const unsigned char* p, int n);

// Text of statement operation op (216 and up); pc is the first operand byte.
// Returns the operand bytes consumed.
int uSMAN2(int op, const unsigned char* pc);

// The layer's record holds what this header defines.
#include "compiler/compiler_state.h"
