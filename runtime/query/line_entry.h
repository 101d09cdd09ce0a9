// Generated-line entry: the line counters, the line emitters and statement
// accumulators every generator uses, the naming rule of generated
// variables, the writer of BASIC literals, the query error exit with its
// error block, the query message file and switches, and the block-read
// subroutine of unindexed files.
//
// Every generated line is entered from its text through the query hook, as
// if typed; a refused line ends the compile with its own number plus one as
// the error number (kind 2, place 29), so no text is ever cut to fit.
#pragma once

#include <cstdint>
#include <string>

#include "query/query_state.h"

// The error kinds of the error block.
enum QueryErrorKind : int {
  kKindSetUp = 1, kKindTables = 2, kKindClauses = 3, kKindParser = 4, kKindGenerator = 5,
  kKindDriver = 8, kKindCheck = 9,
};

// Thrown by the error exit; the dispatcher catches it and returns to the
// CALL with the number in the status argument.
struct QueryFailure {
  int number;
};

// The query error exit: the error block (when there is a text) written into
// the set-line record and copied back into argument 2 when that is a string
// variable, the generated range cleared when the compile had begun, the
// compilation ended. Never returns.
[[noreturn]] void qSQLerr(int number, int kind, int place, const std::string& text);

// The last query error reported through the exit, as its error block holds
// it (kept for the query front end's and the tests' reading).
struct QueryErrorRecord {
  int number = 0, kind = 0, place = 0;
  std::string text;
};
const QueryErrorRecord& qSQLlast_error();

// A text placed between double quotes in a generated line: '"' becomes
// "<34>", a "<" that would start an escape "<60>", bytes below 32 and 127
// "<n>"; what the line prints is the text as it stands.
std::string qSQLlitstr(const std::string& text);

// Line entry. qSQLenter advances the main counter and enters the line
// buffer; qSQLenter1 enters it without advancing. kind selects the error
// text of a refused line: 0 the condensed line, 1 message 82 and the name,
// 2 to 4 messages 879, 684 and 880.
void qSQLenter(int kind, const std::string& name = "");
void qSQLenter1(int kind, const std::string& name = "");
void qSQLenterline(int number, const std::string& text, bool advance);
// A line at the main counter: "<counter> text", advancing.
void qSQLenterlinestr(const std::string& text);
// The condensed copy of a refused line kept as its error text.
std::string qSQLcondense(const std::string& line);
// Clears lines 50000 to 59999: a REM entered at 50000 first, so the range
// is never empty.
void qSQLclear_range();

// Line emitters (at the main counter, advancing).
void qSQLgosub(int n);
void qSQLgoto(int n);
void qSQLsetuqcc(char a, char b);
void qSQLclose(const std::string& channel, bool end_range);
void qSQLelse();
void qSQLendif();
void qSQLforuql(int a, int b);
void qSQLnextuql();
void qSQLstma85();
void qSQLtesterr(const std::string& relation);
void qSQLentrtn();
void qSQLrem();
void qSQLprint();
const char* qSQLminmaxop(int kind);
// The starting value of a MIN (kinds 3 and 8) or MAX: the largest, or the
// smallest, value a variable with the decimals holds at the precision in
// force (with decimals, as its real arithmetic carries it exactly), as a
// decimal literal.
std::string qSQLminmax(int kind, int decimals);

// Accumulators of DIM, LET, $NUMERIC and the end-range DIM lines.
void qSQLinitinit();
void qSQLdim(const std::string& name, int length, const std::string& prefix, const std::string& suffix);
void qSQLdiment();
void qSQLlet(const std::string& name, bool string_type, const std::string& prefix,
             const std::string& suffix, const std::string& value);
void qSQLnum(const std::string& name, const std::string& prefix, const std::string& suffix,
             int length, int decimals);
void qSQLentinit(const std::string& value);

// A multiple assignment built item by item ("LET A,B,C=value"), entered at
// the main counter whenever it passes 100 characters and at the end.
class QLetList {
 public:
  explicit QLetList(std::string value) : value_(std::move(value)) {}
  void add(const std::string& name);
  void flush();
  bool empty() const { return items_.empty(); }

 private:
  std::string value_, items_;
};

// Statements joined by "\" into "LET" lines ("LET A=1 \ B=2"), entered at
// the main counter whenever one passes 100 characters and at the end.
class QLetChain {
 public:
  void add(const std::string& assignment);
  void flush();

 private:
  std::string text_;
};

// The generated name of an item: "KQ_" and 'V' (variable) or 'A' + record
// - 1, the infix, the item's three digits, the occurrence ("" none, n
// fixed, "_" n named: occ -n) and, with decimal places, their count.
std::string qSQLgenname(int rec, const std::string& infix, int item, int occ, int decimals);
// The summary suffix: "SALHPSALHP"[kind - 1], two letters of a percentage
// base, the level when not negative.
std::string qSQLsumsx(int kind, int base, int level);

// Messages and switches.
std::string qSQLgeterm(int n, int length, bool trim);
int qSQLmsg();
int qSQLgetblksize();
// The developer trace mode: BBUNIDEV beginning "BBPA".
bool qSQLdevmode();

// Run-time verbs.
int qSQLnxtchan();
int uQRBopen(const std::string& name, int channel, int mode);
void uQRBclose(int channel);
std::string qSQLtruncate(const std::string& text);
std::string qSQL_itoa(long value);

// The block-read subroutine of FROM file n (0: the sort work file) of file
// type T (3, 13, 14): data_offset -3 marks a length-prefixed file, length
// the storage length of a type 13 record-length field.
void qSQLblkread(int n, int type, int data_offset, int length);
void qSQLblkreadinit(int block_size);
