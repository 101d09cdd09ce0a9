/*
 * Enters the generated program's lines one at a time through the enter_line hook and builds the
 * statement texts that other query code uses. Text is assembled in q.line_text with its line
 * number and handed over by enter_buffer; q.line counts the main lines and q.end_line those of the
 * end range. Long DIM, LET and $NUMERIC statements are collected in accumulators and must be
 * flushed with qSQLentinit. A refused line ends in qSQLerr, which records the error, clears what
 * was generated and throws QueryFailure, so code after it does not run.
 */
#include "query/line_entry.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/base_state.h"
#include "base/console.h"
#include "compiler/list_command.h"
#include "files/channel_close.h"
#include "files/open_file.h"
#include "interp/sys_values.h"
#include "qrt/config_access.h"
#include "qrt/usr_interface.h"
#include "query/compile_driver.h"
#include "query/query_hooks.h"

QueryHooks& query_hooks() {
  static QueryHooks hooks;
  return hooks;
}

namespace {

constexpr int kRefusedPlace = 29;
constexpr int kMessageBytes = 64;
constexpr int kAccumulatorLimit = 100;
constexpr int kDefaultBlock = 8192;

std::string format_line(int number, const std::string& text) {
  return std::to_string(static_cast<uint16_t>(number)) + " " + text;
}

// The error text of a refused line, by kind.
std::string refusal_text(int kind, const std::string& name) {
  QueryState& q = query_state();
  switch (kind) {
    case 1: {
      // Each text comes from the message file and is empty when that file cannot be read. Kind 1
      // adds the name, cut to 18 characters; an unlisted kind shows a shortened form of the
      // refused line.
      std::string m = qSQLtruncate(qSQLgeterm(82, 8, false));
      return m + " : " + name.substr(0, 18);
    }
    case 2: return qSQLtruncate(qSQLgeterm(879, 20, false));
    case 3: return qSQLtruncate(qSQLgeterm(684, 20, false));
    case 4: return qSQLtruncate(qSQLgeterm(880, 20, false));
    default: return qSQLcondense(q.line_text);
  }
}

void enter_buffer(int kind, const std::string& name, bool advance) {
  QueryState& q = query_state();
  // Moves on before the line is entered, so on a refusal q.line is already one past it. That is
  // why the status is the line number plus one.
  if (advance) ++q.line;
  int error = 0;
  // With no hook set, error stays 0 and the text is simply dropped.
  if (query_hooks().enter_line) error = query_hooks().enter_line(q.line_text.c_str());
  if (error == 0) {
    q.line_text.clear();
    return;
  }
  // Developer mode shows the refused line and waits for one byte of input before going on to the
  // error.
  if (qSQLdevmode()) {
    uCONstr(("\n\r" + q.line_text).c_str());
    uCONflush();
    char c = 0;
    if (::read(0, &c, 1) < 0) c = 0;
  }
  // The status names the refused line: its number plus one, also for a
  // line entered under a number of its own (a placeholder filled later).
  long number = 0;
  std::size_t d = 0;
  // Reads the number back from the text itself: a refused placeholder 1200 gives status 1201 even
  // if q.line is far beyond it. Text with no leading number falls back on q.line.
  while (d < q.line_text.size() && d < 5 && q.line_text[d] >= '0' && q.line_text[d] <= '9')
    number = number * 10 + (q.line_text[d++] - '0');
  const std::string text = refusal_text(kind, name);
  qSQLerr(d > 0 ? static_cast<int>(number + 1) : q.line, kKindTables, kRefusedPlace, text);
}

void enter_accumulated(std::string& acc, const char* initial, char& sep, uint16_t& counter,
                       const std::string& value) {
  QueryState& q = query_state();
  // The accumulator's leading blank is cut off, because format_line puts its own blank after the
  // number.
  q.line_text = format_line(counter, acc.substr(1) + value);
  // The counter's address tells which range is meant. qSQLenter advances q.line itself, while the
  // end range's counter is advanced by hand and the line entered with qSQLenter1.
  if (&counter == &q.line) {
    qSQLenter(0);
  } else {
    ++counter;
    qSQLenter1(0);
  }
  acc = initial;
  sep = ' ';
}

}  // namespace

// Characters that cannot stand in a quoted literal are written as <code>. A "<" is replaced only
// before a digit, where it would read as the start of such a code: A<5 becomes A<60>5.
std::string qSQLlitstr(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"') {
      out += "<34>";
    } else if (c == '<' && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9') {
      out += "<60>";
    } else if (c < 32 || c == 127) {
      out += "<" + std::to_string(c) + ">";
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string qSQLcondense(const std::string& line) {
  // Skips a five-digit line number and its blank, keeps at most 45 characters and drops LET, THEN
  // and "$" to leave room for the telling part of the line.
  std::string part = line.size() > 6 ? line.substr(6, 45) : std::string();
  for (const char* word : {"LET", "THEN", "$"}) {
    const std::size_t n = std::strlen(word);
    for (std::size_t at = part.find(word); at != std::string::npos; at = part.find(word, at))
      part.erase(at, n);
  }
  return part;
}

namespace {
QueryErrorRecord g_last_error;
}  // namespace

const QueryErrorRecord& qSQLlast_error() { return g_last_error; }

// Does not return. The error goes into g_last_error in any case, and into the caller's set line
// only when there is a text and a set line to hold it.
void qSQLerr(int number, int kind, int place, const std::string& text) {
  QueryState& q = query_state();
  g_last_error = {number, kind, place, text.substr(0, kErrorTextBytes)};
  if (!text.empty() && q.have_setline) {
    unsigned char* block = q.setline + kErrorBlockAt;
    // Clears the whole block first, so no end of an earlier, longer text remains behind this one.
    std::memset(block, 0, 2 + kErrorTextBytes);
    block[0] = static_cast<unsigned char>(kind);
    block[1] = static_cast<unsigned char>(place);
    std::memcpy(block + 2, text.data(), std::min<std::size_t>(text.size(), kErrorTextBytes));
    if (USRnarg() >= 2 && USRatype(2) == kArgStringVar) {
      // Copies back no more than the caller's string can take, nor more than the set line holds.
      const int32_t len = std::min<int32_t>(USRalen(2), kSetLineSize);
      if (len > 0) uUSRsput_part(3, reinterpret_cast<const char*>(q.setline), 1, len);
    }
  }
  if (q.range_entered) qSQLclear_range();
  qSQLendgen(false);
  throw QueryFailure{number};
}

void qSQLclear_range() {
  QueryState& q = query_state();
  // A REM is entered first, and the range is erased only if that succeeded. The hook is called
  // directly because a refusal through enter_buffer would call qSQLerr again from inside qSQLerr.
  q.line_text = format_line(kFirstGenerated, "REM");
  const bool entered = query_hooks().enter_line && query_hooks().enter_line(q.line_text.c_str()) == 0;
  q.line_text.clear();
  if (entered) uERASEitSQL(kFirstGenerated, kLastGenerated, false, true);
}

void qSQLenter(int kind, const std::string& name) { enter_buffer(kind, name, true); }
void qSQLenter1(int kind, const std::string& name) { enter_buffer(kind, name, false); }

void qSQLenterline(int number, const std::string& text, bool advance) {
  QueryState& q = query_state();
  q.line_text = format_line(number, text);
  // enter_buffer adds one, so with advance the next line is number + 1. Without it q.line keeps
  // its place, as filling a placeholder needs.
  if (advance) q.line = static_cast<uint16_t>(number);
  enter_buffer(0, "", advance);
}

void qSQLenterlinestr(const std::string& text) {
  QueryState& q = query_state();
  q.line_text = format_line(q.line, text);
  qSQLenter(0);
}

void qSQLgosub(int n) { qSQLenterlinestr("GOSUB " + std::to_string(static_cast<uint16_t>(n))); }
void qSQLgoto(int n) { qSQLenterlinestr("GOTO " + std::to_string(static_cast<uint16_t>(n))); }

void qSQLsetuqcc(char a, char b) {
  qSQLenterlinestr(std::string("LET KQCC") + a + "=KQCC-KQCC" + b);
}

void qSQLclose(const std::string& channel, bool end_range) {
  QueryState& q = query_state();
  const std::string text = "IF " + channel + ">=0 THEN IF GPOS(" + channel + ")<>-1 THEN CLOSE FILE(" +
                           channel + ")";
  if (!end_range) {
    qSQLenterlinestr(text);
    return;
  }
  q.line_text = format_line(q.end_line, text);
  // The end range has a counter of its own, so a close line can be added while the main lines are
  // still being written.
  ++q.end_line;
  qSQLenter1(0);
}

void qSQLelse() { qSQLenterlinestr(" ELSE"); }
void qSQLendif() { qSQLenterlinestr(" END IF"); }
void qSQLforuql(int a, int b) {
  qSQLenterlinestr("FOR KQL = " + std::to_string(a) + " TO " + std::to_string(b));
}
void qSQLnextuql() { qSQLenterlinestr("NEXT KQL"); }
void qSQLstma85() { qSQLenterlinestr("STMA 8,5"); }
// Opens a block on KQERR, which qSQLblkread's lines set to 2 when there is no record. The caller
// closes it with qSQLendif.
void qSQLtesterr(const std::string& relation) { qSQLenterlinestr("IF KQERR" + relation + "2 THEN"); }
void qSQLentrtn() { qSQLenterlinestr("RETURN"); }
void qSQLrem() { qSQLenterlinestr("REM"); }
void qSQLprint() { qSQLenterlinestr("PRINT"); }

const char* qSQLminmaxop(int kind) { return kind == 3 || kind == 8 ? "MIN" : "MAX"; }
// Gives the starting value for an extreme: the largest number for MIN, its negative for MAX, so
// the first value met replaces it. Precision 4 with 2 decimals uses 31 bits, 2147483647, and gives
// 21474836.47 for MIN.
std::string qSQLminmax(int kind, int decimals) {
  // A variable with decimals is carried as a double while it is computed:
  // its extreme is the largest integer a double holds exactly, scaled.
  constexpr int kDoubleDigits = 53;
  const int bytes = uPRECISION == 4 || uPRECISION == 6 ? uPRECISION : 8;
  const int bits = decimals > 0 ? std::min(kDoubleDigits, 8 * bytes - 1) : 8 * bytes - 1;
  const uint64_t largest = (uint64_t{1} << bits) - 1;
  std::string digits = std::to_string(largest);
  if (decimals > 0) {
    // Zeros are added in front until one digit stands before the point: 10 digits with 12 decimals
    // get 3 zeros, which gives 0.002147483647.
    if (static_cast<int>(digits.size()) <= decimals) digits.insert(0, static_cast<std::size_t>(decimals + 1 - digits.size()), '0');
    digits.insert(digits.size() - static_cast<std::size_t>(decimals), ".");
  }
  return (kind == 3 || kind == 8 ? "" : "-") + digits;
}

void qSQLinitinit() {
  // The words' lengths matter: qSQLdiment takes more than 5 characters, and qSQLentinit more than
  // 10 for $NUMERIC, as the sign that a name was added.
  QueryState& q = query_state();
  q.acc_dim = " DIM ";
  q.acc_let = " LET ";
  q.acc_num = " $NUMERIC ";
  q.acc_enddim = " DIM ";
  q.sep_dim = q.sep_let = q.sep_num = q.sep_enddim = ' ';
}

void qSQLdiment() {
  QueryState& q = query_state();
  if (q.acc_dim.size() > 5) enter_accumulated(q.acc_dim, " DIM ", q.sep_dim, q.line, "");
  if (q.acc_enddim.size() > 5) enter_accumulated(q.acc_enddim, " DIM ", q.sep_enddim, q.end_line, "");
}

void qSQLdim(const std::string& name, int length, const std::string& prefix, const std::string& suffix) {
  QueryState& q = query_state();
  if (q.acc_dim.empty()) qSQLinitinit();
  q.acc_dim += std::string(1, q.sep_dim) + prefix + name + suffix + "$(" + std::to_string(length) + ")";
  q.sep_dim = ',';
  // Every string dimensioned at the start is also dimensioned to 0 in the end range. Both lists
  // are flushed together by qSQLdiment.
  q.acc_enddim += std::string(1, q.sep_enddim) + prefix + name + suffix + "$(0)";
  q.sep_enddim = ',';
  if (q.acc_dim.size() > kAccumulatorLimit) qSQLdiment();
}

void qSQLlet(const std::string& name, bool string_type, const std::string& prefix,
             const std::string& suffix, const std::string& value) {
  QueryState& q = query_state();
  if (q.acc_let.empty()) qSQLinitinit();
  q.acc_let += std::string(1, q.sep_let) + prefix + name + suffix + (string_type ? "$" : " ");
  q.sep_let = ',';
  // Names from several calls share one LET, and the value is added only when it is entered, so
  // names wanting another value must not be mixed in before a flush. No "=" is written here; value
  // has to bring it.
  if (q.acc_let.size() > kAccumulatorLimit) enter_accumulated(q.acc_let, " LET ", q.sep_let, q.line, value);
}

void qSQLnum(const std::string& name, const std::string& prefix, const std::string& suffix,
             int length, int decimals) {
  QueryState& q = query_state();
  if (q.acc_num.empty()) qSQLinitinit();
  q.acc_num += std::string(1, q.sep_num) + prefix + name + suffix + "(" + std::to_string(length) + "." +
               std::to_string(decimals) + ")";
  q.sep_num = ',';
  if (q.acc_num.size() > kAccumulatorLimit) enter_accumulated(q.acc_num, " $NUMERIC ", q.sep_num, q.line, "");
}

void qSQLentinit(const std::string& value) {
  QueryState& q = query_state();
  if (q.acc_dim.empty()) qSQLinitinit();
  // Declarations go in before the LET, so the strings have their size and the numbers their
  // precision when the first values are assigned.
  qSQLdiment();
  if (q.acc_num.size() > 10) enter_accumulated(q.acc_num, " $NUMERIC ", q.sep_num, q.line, "");
  if (q.sep_let == ',') enter_accumulated(q.acc_let, " LET ", q.sep_let, q.line, value);
}

// File 1, item 12 gives KQ_A012, and with occurrence -1 KQ_A012_1. Only three digits of the item
// are written, so item numbers must stay below 1000 for names to differ.
std::string qSQLgenname(int rec, const std::string& infix, int item, int occ, int decimals) {
  std::string s = "KQ_";
  s += rec == kVariableRecord ? 'V' : static_cast<char>('A' + rec - 1);
  s += infix;
  const int v = item < 0 ? -item : item;
  s += std::to_string(v / 100 % 10) + std::to_string(v / 10 % 10) + std::to_string(v % 10);
  if (occ > 0) s += std::to_string(occ);
  if (occ < 0) s += "_" + std::to_string(-occ);
  if (decimals > 0) s += std::to_string(decimals);
  return s;
}

std::string qSQLsumsx(int kind, int base, int level) {
  static const char kLetters[] = "SALHPSALHP";
  std::string s;
  if (kind >= 1 && kind <= 10) s += kLetters[kind - 1];
  // The base becomes two letters counted from AA: base 28 gives 27/26 = 1 and 27%26 = 1, so kind 5
  // at level 2 is PBB2. A negative level adds no digit.
  if ((kind == 5 || kind == 10) && base > 0) {
    s += static_cast<char>('A' + (base - 1) / 26);
    s += static_cast<char>('A' + (base - 1) % 26);
  }
  if (level >= 0) s += std::to_string(level);
  return s;
}

std::string qSQLgeterm(int n, int length, bool trim) {
  QueryState& q = query_state();
  // Opened on the first request. A failure is remembered, so later requests return an empty text
  // without trying again until qSQLclose_messages resets it.
  if (q.msg_chan < 0 && !q.msg_failed) {
    const char* name = uGETenv("BBSQLERM");
    q.msg_chan = name ? ::open(name, O_RDONLY | O_CLOEXEC) : -1;
    q.msg_failed = q.msg_chan < 0;
  }
  std::string text;
  if (q.msg_chan >= 0 && n >= 0) {
    char record[kMessageBytes];
    // Messages are fixed records of 64 bytes: number 82 starts at byte 82*64 = 5248. An incomplete
    // record counts as no message.
    const ssize_t got = ::pread(q.msg_chan, record, kMessageBytes, static_cast<off_t>(n) * kMessageBytes);
    if (got == kMessageBytes) text.assign(record, kMessageBytes);
  }
  const std::size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  if (length >= 0 && text.size() > static_cast<std::size_t>(length)) text.resize(static_cast<std::size_t>(length));
  return trim ? qSQLtruncate(text) : text;
}

void qSQLclose_messages() {
  QueryState& q = query_state();
  if (q.msg_chan >= 0) ::close(q.msg_chan);
  q.msg_chan = -1;
  q.msg_failed = false;
}

int qSQLmsg() {
  const char* m = uGETenv("QSQLMSG");
  char c = 0;
  // The environment setting comes before the one in the set line. N gives 0, D gives 2, anything
  // else 1.
  if (m && *m) c = *m;
  else c = static_cast<char>(query_state().setline[129]);
  if (c == 'N') return 0;
  if (c == 'D') return 2;
  return 1;
}

int qSQLgetblksize() {
  const char* b = uGETenv("QSQLBLOCK");
  if (!b || !*b) return kDefaultBlock;
  int v = 0;
  // Only the leading digits count; a value that begins with another character gives 0, not the
  // default.
  for (const char* p = b; *p >= '0' && *p <= '9'; ++p) v = v * 10 + (*p - '0');
  return v;
}

bool qSQLdevmode() {
  const char* d = uGETenv("BBUNIDEV");
  return d && std::strncmp(d, "BBPA", 4) == 0;
}

int qSQLnxtchan() {
  const int c = uNXTchan();
  if (c < 0) qSQLerr(400, kKindTables, 30, "");
  return c;
}

int uQRBopen(const std::string& name, int channel, int mode) { return uOPENF(name.c_str(), channel, mode); }

void uQRBclose(int channel) { uCLOSEit(1, channel, 0); }

std::string qSQLtruncate(const std::string& text) {
  std::size_t n = text.size();
  while (n > 0 && text[n - 1] == ' ') --n;
  return text.substr(0, n);
}

std::string qSQL_itoa(long value) { return std::to_string(value); }

void qSQLblkreadinit(int block_size) {
  qSQLenterlinestr("DIM KQR1$(" + std::to_string(block_size) + ")");
  // Starting at the block size makes the first test LEN(KQR1$)<KQRPOS+KQRLEN true, so the first
  // call fills the empty buffer.
  qSQLenterlinestr("LET KQRPOS=" + std::to_string(block_size));
}

void qSQLblkread(int n, int type, int data_offset, int length) {
  QueryState& q = query_state();
  const std::string chan = n == 0 ? "KQSC" : "KQC" + std::to_string(10 * n);
  const std::string ns = std::to_string(n);
  const bool own = n != 0;
  // The set-up is a single line, so l0 + 1 is the refill test that the length pass of type 13
  // jumps back to.
  const uint16_t l0 = q.line;
  // 1. Set-up.
  if (own && type == 13)
    qSQLenterlinestr(data_offset == -3 ? "LET KQERR=0 \\ KQRLEN=KQRLLEN \\ KQGETRLEN=1"
                                       : "LET KQERR=0 \\ KQRLEN=2 \\ KQGETRLEN=1");
  else if (own && type == 14)
    qSQLenterlinestr("LET KQERR=0 \\ KQL$=\"\" \\ KQRLEN=1");
  else
    qSQLenterlinestr("LET KQERR=0");
  // 2. Refill when the buffer holds less than a record.
  qSQLenterlinestr("IF LEN(KQR1$)<KQRPOS+KQRLEN THEN");
  // Fixed-length records may end a block unfinished: their rest moves to
  // the front (lines are taken a byte at a time and never are).
  if (own && type != 3 && type != 7 && type != 13)
    qSQLenterlinestr("LET KQR1$=\"\"");
  else
    qSQLenterlinestr("IF KQRPOS<LEN(KQR1$) THEN LET KQL$=KQR1$(KQRPOS+1) \\ KQR1$=KQL$ ELSE LET KQR1$=\"\"");
  // The read part's number is not known yet. A REM holds the place and is overwritten by a GOSUB
  // at the end.
  const uint16_t hole1 = q.line;
  qSQLrem();
  qSQLendif();
  // 3. Cut the next record.
  qSQLenterlinestr("IF KQERR=0 AND LEN(KQR1$)>=KQRPOS+KQRLEN THEN");
  uint16_t hole2 = 0;
  if (own && type == 14) {
    // Type 14 is taken byte by byte up to <13>, leaving out <10>. A line may run over the buffer's
    // end, so the loop needs a refill of its own, the second placeholder.
    qSQLenterlinestr("DO WHILE (KQR1$(KQRPOS+1,KQRPOS+1)<>\"<13>\" AND KQERR = 0)");
    qSQLenterlinestr("IF KQR1$(KQRPOS+1,KQRPOS+1)<>\"<10>\" THEN KQL$(0)=KQR1$(KQRPOS+1,KQRPOS+1)");
    qSQLenterlinestr("LET KQRPOS=KQRPOS+1");
    qSQLenterlinestr("IF KQRPOS>=LEN(KQR1$) THEN");
    qSQLenterlinestr("LET KQR1$=\"\"");
    hole2 = q.line;
    qSQLrem();
    qSQLendif();
    qSQLenterlinestr("END LOOP");
    // Steps over the <13> and counts the line, but only when no end of file broke the loop.
    qSQLenterlinestr("IF KQERR=0 THEN LET KQR1" + ns + "=KQR1" + ns + "+1 \\ KQRPOS=KQRPOS+1");
  } else if (own && type == 13) {
    const std::string len = std::to_string(length);
    // Type 13 goes through twice. The first pass reads the length field into KQRLEN and clears
    // KQGETRLEN; the refill test then runs again for the record's full length, and the ELSE part
    // takes the data.
    qSQLenterlinestr("IF KQGETRLEN=1 THEN");
    if (data_offset == -3) {
      qSQLenterlinestr("LET KQRLEN=ASC(KQR1$(KQRPOS+1,KQRPOS+KQRLLEN)) \\ KQRPOS=KQRPOS+KQRLLEN \\KQGETRLEN=0");
      // Keeps the low 12 bits of a two-byte length or the low 28 of a longer one, so higher bits
      // do not count: 36874 gives 36874-9*4096 = 10.
      qSQLenterlinestr("IF KQRLLEN=2 THEN LET KQRLEN=AND(KQRLEN,2^12-1) ELSE LET KQRLEN=AND(KQRLEN,2^28-1)");
    } else {
      qSQLenterlinestr("LET KQRLEN=ASC(KQR1$(KQRPOS+1,KQRPOS+2)) \\ KQRPOS=KQRPOS+2 \\KQGETRLEN=0");
    }
    // Back to the refill test, not to the set-up, which would make the
    // length just read the length field's again.
    qSQLgoto(static_cast<uint16_t>(l0 + 1));
    qSQLelse();
    // The record's length is placed in front of its data, in a field of the given width.
    qSQLenterlinestr("LET KQL$=CHR$(KQRLEN," + len +
                     "),KQR1$(KQRPOS+1,KQRPOS+KQRLEN) \\ KQRPOS=KQRPOS+KQRLEN \\ KQBPOS=KQBPOS+KQRLEN+KQRLLEN");
    if (data_offset == -3) {
      // The next record starts at a multiple of 4: a KQBPOS of 30 leaves 2, so both positions move
      // on by 2, to 32 in the file count.
      qSQLenterlinestr("IF MOD(KQBPOS,4) THEN LET KQRPOS=KQRPOS+(4-MOD(KQBPOS,4)) \\ KQBPOS=KQBPOS+(4-MOD(KQBPOS,4))");
      // Alignment bytes not yet in the buffer are skipped in the file.
      qSQLenterlinestr("IF KQRPOS>LEN(KQR1$) THEN LET KQPOSC" + std::to_string(10 * n) + "=KQPOSC" +
                       std::to_string(10 * n) + "+KQRPOS-LEN(KQR1$) \\ KQRPOS=LEN(KQR1$)");
    }
  } else {
    qSQLenterlinestr("LET KQL$=KQR1$(KQRPOS+1,KQRPOS+KQRLEN) \\ KQRPOS=KQRPOS+KQRLEN");
  }
  // 4. The record counter.
  if (own && (type == 3 || type == 13)) {
    // For type 13 this lies inside the ELSE part, so the pass that reads only a length is not
    // counted as a record.
    qSQLenterlinestr("LET KQR1" + ns + "=KQR1" + ns + "+1");
    if (type == 13) qSQLendif();
  }
  // 5. No record.
  qSQLelse();
  qSQLenterlinestr("LET KQERR=2");
  qSQLendif();
  qSQLentrtn();
  // 6. The read part; the placeholders become GOSUBs to it.
  const uint16_t read_part = q.line;
  qSQLenterlinestr("LET KQERR=0");
  qSQLenterlinestr("IF EOF(" + chan + ") THEN");
  qSQLenterlinestr("LET KQERR=2");
  qSQLelse();
  if (own) {
    // The position is kept in a variable and given to each READ, so a move of the channel
    // elsewhere does not disturb the scan. The data is added after what is left in the buffer.
    qSQLenterlinestr("READ FILE(" + chan + ",KQPOSC" + std::to_string(10 * n) + "),KQR1$(LEN(KQR1$)+1)");
    qSQLenterlinestr("LET KQPOSC" + std::to_string(10 * n) + "=GPOS(KQC" + std::to_string(10 * n) + ")");
  } else {
    qSQLenterlinestr("READ FILE(" + chan + "),KQR1$(LEN(KQR1$)+1)");
  }
  qSQLendif();
  // The unread rest was moved to the front before the GOSUB, so the next record starts at 0.
  qSQLenterlinestr("LET KQRPOS=0");
  qSQLentrtn();
  for (uint16_t hole : {hole1, hole2}) {
    if (hole == 0) continue;
    // Entered under the placeholder's own number with qSQLenter1, so q.line stays after the
    // subroutine. hole2 is 0 for types other than 14.
    q.line_text = format_line(hole, "GOSUB " + std::to_string(read_part));
    qSQLenter1(0);
  }
}

void QLetList::add(const std::string& name) {
  items_ += (items_.empty() ? "" : ",") + name;
  // Flushes once the list passes the limit; each line it makes gets the same value_. The last
  // names need a flush() after the final add, and an empty list enters nothing.
  if (items_.size() > kAccumulatorLimit) flush();
}

void QLetList::flush() {
  if (items_.empty()) return;
  qSQLenterlinestr("LET " + items_ + value_);
  items_.clear();
}

void QLetChain::add(const std::string& assignment) {
  // Joins whole assignments, each with its own value, into one LET, unlike QLetList, whose names
  // share a value.
  text_ += (text_.empty() ? "" : " \\ ") + assignment;
  if (text_.size() > kAccumulatorLimit) flush();
}

void QLetChain::flush() {
  if (text_.empty()) return;
  qSQLenterlinestr("LET " + text_);
  text_.clear();
}
