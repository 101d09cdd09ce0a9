/*
 * Takes one query from text to runnable report lines and later puts the calling program back as it
 * was. qSQLgen fills the shared query state, has the query parsed, then either only explains or
 * checks it or lets qSQLgenerate write the report program. qSQLendgen moves what must outlive the
 * compile into g_caller and g_binary before it resets the query state, and qSQLend and qSQLbf use
 * those up later, once for each compile. The COBOL number conversions at the end share nothing
 * with this path except the argument helper.
 */
#include "query/compile_driver.h"

#include <csignal>
#include <cstring>
#include <vector>

#include "base/base_state.h"
#include "base/signals.h"
#include "compiler/list_command.h"
#include "interp/break_points.h"
#include "interp/interp_state.h"
#include "interp/line_manager.h"
#include "qrt/byte_order.h"
#include "qrt/config_access.h"
#include "qrt/usr_interface.h"
#include "query/clause_splitter.h"
#include "query/dictionary.h"
#include "query/file_access.h"
#include "query/line_entry.h"
#include "query/output_destinations.h"
#include "query/query_explain.h"
#include "query/query_parser.h"
#include "query/query_state.h"
#include "query/report_driver.h"
#include "query/report_init.h"
#include "query/report_lines.h"
#include "query/report_totals.h"
#include "query/stored_layouts.h"
#include "query/where_conditions.h"
#include "store/line_table.h"
#include "store/numeric_names.h"

namespace {

// Lies above the generated range, so the next < kFirstGenerated test in qSQLend fails for it and
// the program ends there instead of continuing at a line.
constexpr int kNoNextLine = 65535;
constexpr int kBinaryOutput = 2;

// What QSQL keeps for QSQLEND.
struct CallerState {
  // Set only by qSQLendgen(true) and cleared by qSQLend, so a second QSQLEND still erases the
  // generated lines but can't restore an old state twice.
  bool saved = false;
  int next_line = kNoNextLine;
  int ngosub = 0;
  uint32_t gostack[kGosubDepth]{};
  ImmediatePiece gosub_pieces[kGosubDepth]{};
  int32_t error_register = 0;
  int32_t trace = 0;
  int32_t on_err = 0, onerr_ln = 0, on_ikey = 0, onikey_ln = 0;
  int32_t idef[2]{};
};
CallerState g_caller;

// The items a binary-output query keeps for QSQLBF: the dictionary offset of
// each selected item's record.
std::vector<int32_t> g_binary;
// Kept apart from g_binary being empty, so qSQLbf does nothing unless a compile really left a list
// for it.
bool g_binary_kept = false;

// Copies argument 2 into a zeroed record, cut at kSetLineSize, so a short argument leaves zeros
// behind it. A missing argument or a zero first byte selects the terminal defaults: a name padded
// with blanks to byte 60, then two-byte big-endian numbers in bytes 60 to 67.
void fill_set_line() {
  QueryState& q = query_state();
  std::memset(q.setline, 0, sizeof q.setline);
  const int n = USRnarg() >= 2 ? USRalen(2) : 0;
  const char* p = n > 0 ? USRaddr(2) : nullptr;
  if (p && n > 0) std::memcpy(q.setline, p, static_cast<std::size_t>(std::min(n, kSetLineSize)));
  q.have_setline = true;
  if (n == 0 || q.setline[0] == 0) {
    std::memcpy(q.setline, "TERMINAL            ", 20);
    std::memset(q.setline + 20, ' ', 40);
    be_put(q.setline + 60, 24, 2);
    be_put(q.setline + 62, 80, 2);
    be_put(q.setline + 64, 0, 2);
    be_put(q.setline + 66, 0, 2);
    q.setline[68] = 1;
    q.setline[69] = 0;
    q.setline[71] = 0;
  }
}

// An unset variable leaves date_window alone. Otherwise it must be exactly four digits: "1950"
// builds 1, 19, 195, 1950, while "50" or "19x0" is an error.
void check_date_window() {
  const char* w = uGETenv("BBDATEWINDOW");
  if (!w) return;
  if (std::strlen(w) != 4) qSQLerr(878, kKindSetUp, 25, w);
  int v = 0;
  for (int i = 0; i < 4; ++i) {
    if (w[i] < '0' || w[i] > '9') qSQLerr(878, kKindSetUp, 26, w);
    v = v * 10 + (w[i] - '0');
  }
  query_state().date_window = v;
}

std::string string_argument(int n) {
  const int len = USRalen(n);
  const char* p = len > 0 ? USRaddr(n) : nullptr;
  return p ? std::string(p, static_cast<std::size_t>(len)) : std::string();
}

// Must run before query_reset empties the tables it reads. A variable's item is a number counted
// from 1, hence the minus 1, while a field's item is used as the index itself.
void keep_binary_items() {
  QueryState& q = query_state();
  g_binary.clear();
  for (const QSelected& s : q.selected) {
    if (s.rec == kVariableRecord) g_binary.push_back(q.vars[static_cast<std::size_t>(s.item - 1)].source);
    else g_binary.push_back(q.fields[static_cast<std::size_t>(s.item)].off);
  }
  g_binary_kept = true;
}

}  // namespace

// Needs a parsed query. The kind and access test applies from the second file on, so the first
// file has to pass only the type test. An all-relational query is excused from that test and from
// having an empty 'U' stage text, but not from an empty 'Z' one.
bool qSQLreportsbuilt() {
  QueryState& q = query_state();
  for (int r = 1; r <= static_cast<int>(q.files.size()); ++r) {
    const QFile& f = q.files[static_cast<std::size_t>(r - 1)];
    const int type = qSQLreadtype(r);
    if (type == 4 || type < 1 || type > 14) return false;
    if (r > 1 && f.kind != 1 && f.kind != 2 && f.kind != 3 && f.kind != 4 && f.kind != 20 && f.access != 98 &&
        !q.all_relational)
      return false;
  }
  return qSQLstagetext('Z').empty() && (q.all_relational || qSQLstagetext('U').empty());
}

namespace {

// The translator's $NUMERIC mode on for a scope.
class NumericModeOn {
 public:
  // The destructor gives the old mode back however the scope is left, also when an exception
  // passes through it.
  NumericModeOn() : saved_(uNUMmode()) { uNUMERIC(1); }
  ~NumericModeOn() { uNUMERIC(saved_); }
  NumericModeOn(const NumericModeOn&) = delete;
  NumericModeOn& operator=(const NumericModeOn&) = delete;

 private:
  int saved_;
};

// What the generators share: the destination, the totals mode, the break
// levels, the test-mode date and the chain of equivalent files.
void prepare_report() {
  QueryState& q = query_state();
  QReport& r = q.report;
  r.totals_only = qSQLtotalsonly();
  r.levels_count = static_cast<int>(q.groupby.size());
  const char* qa = uGETenv("QSQLQA");
  // Only the first character counts, so "YES" and "y" both switch it on.
  r.qa = qa && (*qa == 'Y' || *qa == 'y');
  qSQLdestination();
  qSQLequivrange();
}

}  // namespace

void qSQLgen(bool check) {
  QueryState& q = query_state();
  query_reset();
  g_binary.clear();
  g_binary_kept = false;
  q.check = check;
  q.immediate = immediate_flag != 0;
  // The record is taken first, so that every error with a text reaches it.
  fill_set_line();
  check_date_window();
  q.compiling = true;
  q.range_entered = true;
  q.work.assign(kWorkBytes, 0);
  qSQLinitinit();
  qSQLopendict();
  // Dividing by 10 drops the last digit, so 71 and 79 are accepted as a pair but 79 and 80 are
  // not.
  if (kCompilerVersion / 10 != qSQLddrev() / 10) qSQLerr(622, kKindSetUp, 3, "QSQLDICT");
  q.query = string_argument(1);
  q.to_terminal = std::memcmp(q.setline, "TERMINAL", 8) == 0;
  q.to_printer = std::memcmp(q.setline, "PRINTER", 7) == 0;
  // Has to come before the split, since the clause keywords are matched in upper case. Commas
  // outside parentheses turn into blanks here, while those inside argument lists survive.
  qSQLupper(q.query, true);
  qSQLsline();
  qSQLchkcmd();
  qSQLparse();
  if (check) {
    if (USRnget(3) == 1) qSQLexplain();
    else qSQLCreateReport();
    USRnput(3, 0);
    qSQLendgen(false);
    return;
  }
  // Asked before qSQLgenerate, because that begins by emptying the generated range.
  if (!qSQLreportsbuilt()) {
    // Queries that need the generators of a later part of the compiler.
    qSQLendgen(false);
    USRerror();
  }
  qSQLgenerate();
  qSQLendgen(true);
}

void qSQLgenerate() {
  // The report program's items with decimals are real variables: its lines
  // are translated with the numeric mode on, the caller's mode given back.
  NumericModeOn numeric;
  // The generated range: emptied, then the report program: file access,
  // initialisation, report lines, report driver.
  qSQLclear_range();
  prepare_report();
  qSQLfile();
  qSQLrepinit();
  qSQLrepline();
  qSQLrepdr();
}

void qSQLendgen(bool save) {
  QueryState& q = query_state();
  if (save) {
    // The line to continue at exists only for a running program; in immediate mode, or after the
    // last line, kNoNextLine stays.
    const int node = curnode > 0 && !q.immediate ? uLTnext(curnode) : -1;
    g_caller.next_line = node > 0 ? uLTlno(node) : kNoNextLine;
    if (g_caller.next_line <= 0) g_caller.next_line = kNoNextLine;
    qSQLenterline(kLastGenerated, "_QSQLEND ()", false);
    g_caller.ngosub = ngosub;
    std::memcpy(g_caller.gostack, gostack, sizeof gostack);
    std::memcpy(g_caller.gosub_pieces, gosub_pieces, sizeof gosub_pieces);
    // The generated run starts with an empty GOSUB stack; the caller's entries were copied just
    // above and return in qSQLend.
    ngosub = 0;
    g_caller.error_register = last_erno;
    // In the developer trace mode break points and tracing stay in force
    // for the generated run.
    if (qSQLdevmode()) {
      g_caller.trace = trace_level;
    } else {
      qSQLsave_brk(&g_caller.trace);
      last_erno = 0;
      // The signal stays ignored for the whole generated run, until qSQLend installs uOKEY again.
      SUP_signal(SIGUSR1, SIG_IGN);
    }
    g_caller.on_err = on_err;
    g_caller.onerr_ln = onerr_ln;
    g_caller.on_ikey = on_ikey;
    g_caller.onikey_ln = onikey_ln;
    g_caller.idef[0] = uIDEF[0];
    g_caller.idef[1] = uIDEF[1];
    g_caller.saved = true;
  }
  qSQLclosedict();
  qSQLclose_messages();
  // Reads setline and the selected items, so it has to stand ahead of query_reset.
  if (q.compiling && q.setline[71] == kBinaryOutput && save) keep_binary_items();
  query_reset();
}

void qSQLend() {
  uERASEitSQL(kFirstGenerated, kLastGenerated, false, true);
  if (!g_caller.saved) return;
  g_caller.saved = false;
  ngosub = g_caller.ngosub;
  std::memcpy(gostack, g_caller.gostack, sizeof gostack);
  std::memcpy(gosub_pieces, g_caller.gosub_pieces, sizeof gosub_pieces);
  qSQLreset_brk(g_caller.trace);
  last_erno = g_caller.error_register;
  on_err = g_caller.on_err;
  onerr_ln = g_caller.onerr_ln;
  on_ikey = g_caller.on_ikey;
  onikey_ln = g_caller.onikey_ln;
  uIDEF[0] = g_caller.idef[0];
  uIDEF[1] = g_caller.idef[1];
  SUP_signal(SIGUSR1, uOKEY);
  const int next = g_caller.next_line;
  if (next >= 1 && next < kFirstGenerated) {
    uLsetnxtlno(next);
    return;
  }
  program_end();
}

// Works once for each kept list: argument 1 nonzero writes the offsets as four-byte big-endian
// numbers, zero just drops them. The cut is by bytes, so three items with room for 10 give two
// whole offsets and half of the third.
void qSQLbf() {
  if (!g_binary_kept) return;
  if (USRnget(1) != 0) {
    std::string out(g_binary.size() * 4, '\0');
    for (std::size_t i = 0; i < g_binary.size(); ++i)
      be_put(reinterpret_cast<unsigned char*>(&out[i * 4]), static_cast<uint32_t>(g_binary[i]), 4);
    const int32_t room = USRalen(2);
    const int32_t n = std::min<int32_t>(room, static_cast<int32_t>(out.size()));
    if (n > 0) uUSRsput_part(3, out.data(), 1, n);
  }
  g_binary.clear();
  g_binary_kept = false;
}

int64_t qSQLic_unpack(const std::string& field, char form, char sign) {
  int64_t v = 0;
  bool negative = false;
  const std::size_t n = field.size();
  // Packed decimal: two digits a byte, except that the last low nibble is the sign, where 13 means
  // negative. Bytes 0x12 0x3D run through 1, 12, 123 and give -123.
  if (form == 'O') {
    for (std::size_t i = 0; i < n; ++i) {
      const unsigned char b = static_cast<unsigned char>(field[i]);
      v = v * 10 + (b >> 4);
      if (i + 1 < n) v = v * 10 + (b & 15);
      else negative = (b & 15) == 13;
    }
    return negative ? -v : v;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const char c = field[i];
    const bool sign_place = (sign == 'T' && i + 1 == n) || (sign == 'L' && i == 0);
    // The sign shares a byte with a digit, the last one for 'T' and the first for 'L'. With 'T',
    // "12L" reads L as 3 and negative, giving -123; a plain digit there leaves the number
    // positive.
    if (sign_place) {
      if (c >= 'A' && c <= 'I') {
        v = v * 10 + (c - 'A' + 1);
      } else if (c >= 'J' && c <= 'R') {
        v = v * 10 + (c - 'J' + 1);
        negative = true;
      } else if (c >= 'q' && c <= 'y') {
        v = v * 10 + (c - 'q' + 1);
        negative = true;
      } else if (c == '}' || c == 'p') {
        v = v * 10;
        negative = true;
      } else if (c == '{') {
        v = v * 10;
      } else if (c >= '0' && c <= '9') {
        v = v * 10 + (c - '0');
      }
      continue;
    }
    // Other characters are passed over, so blanks and a plus sign add nothing, and a minus counts
    // only for the separate sign forms 'S' and 'K'.
    if (c >= '0' && c <= '9') v = v * 10 + (c - '0');
    else if (c == '-' && (sign == 'S' || sign == 'K')) negative = true;
  }
  return negative ? -v : v;
}

std::string qSQLic_pack(int64_t value, int length, char form, char sign) {
  const bool negative = value < 0;
  // Adding 1 before negating keeps the lowest 64-bit value from overflowing.
  uint64_t m = negative ? static_cast<uint64_t>(-(value + 1)) + 1 : static_cast<uint64_t>(value);
  if (length <= 0) return {};
  if (form == 'O') {
    std::string f(static_cast<std::size_t>(length), '\0');
    const unsigned char s = negative && sign != 'N' ? 13 : 12;
    if (m == 0) {
      f.back() = 12;
      return f;
    }
    // Nibbles from the right: the last byte's low nibble is the sign.
    int nibble = 1;
    // Nibble 0 is the sign, odd nibbles are high halves, even ones low halves. For -123 in two
    // bytes, 3 joins the sign as 0x3D, then 2 and 1 make 0x12. Digits that don't fit are dropped
    // from the left.
    const int total = length * 2;
    f.back() = static_cast<char>(s);
    while (m > 0 && nibble < total) {
      const unsigned d = static_cast<unsigned>(m % 10);
      m /= 10;
      const int byte = length - 1 - nibble / 2;
      unsigned char& b = reinterpret_cast<unsigned char&>(f[static_cast<std::size_t>(byte)]);
      if (nibble % 2 == 1) b = static_cast<unsigned char>(b | (d << 4));
      else b = static_cast<unsigned char>(b | d);
      ++nibble;
    }
    return f;
  }
  std::string f(static_cast<std::size_t>(length), '0');
  int at = length - 1;
  if (sign == 'S') --at;
  const int first_digit = sign == 'K' ? 1 : 0;
  // Fills from the right and stops short of the place kept for a separate sign. Without one, 1234
  // in three places becomes "234".
  for (; at >= first_digit && m > 0; --at) {
    f[static_cast<std::size_t>(at)] = static_cast<char>('0' + m % 10);
    m /= 10;
  }
  // Turns '1' to '9' into 'A' to 'I' or, for a negative number, 'J' to 'R', the letters
  // qSQLic_unpack reads back.
  auto overpunch = [negative](char d) -> char {
    if (d == '0') return negative ? '}' : '{';
    return static_cast<char>(d + (negative ? 25 : 16));
  };
  switch (sign) {
    case 'S': f.back() = negative ? '-' : '+'; break;
    case 'K': f.front() = negative ? '-' : '+'; break;
    case 'T': f.back() = overpunch(f.back()); break;
    case 'L': f.front() = overpunch(f.front()); break;
    default: break;
  }
  return f;
}

// The control string holds the form, the sign place and the direction, with '1' in third place for
// unpacking; missing characters count as blanks. When packing, the field supplies only its length.
void qSQLic() {
  const std::string field = string_argument(1);
  const std::string control = string_argument(2);
  const char form = control.size() > 0 ? control[0] : ' ';
  const char sign = control.size() > 1 ? control[1] : ' ';
  const bool unpack = control.size() > 2 && control[2] == '1';
  if (unpack) {
    const int64_t v = qSQLic_unpack(field, form, sign);
    unsigned char b[8];
    be_put(b, static_cast<uint64_t>(v), 8);
    uUSRsput_part(4, reinterpret_cast<const char*>(b), 1, 8);
    return;
  }
  const std::string number = string_argument(3);
  unsigned char b[8] = {};
  std::memcpy(b, number.data(), std::min<std::size_t>(number.size(), 8));
  const int64_t v = static_cast<int64_t>(be_get(b, 8));
  const std::string out = qSQLic_pack(v, static_cast<int>(field.size()), form, sign);
  if (!out.empty()) uUSRsput_part(2, out.data(), 1, static_cast<int32_t>(out.size()));
}
