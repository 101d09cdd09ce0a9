/*
 * Writes the generated program's parameter screen line by line through qSQLenterlinestr; nothing
 * here reads a value itself. qSQLgetparam takes the geometry from qSQLparamwindow, writes the
 * window with a row and the DIMs for each parameter, and then the inputs, each followed by the
 * value lines for its type. The parameters, the date window and the line counter come from
 * query_state, and the counter supplies the line numbers that retries and F10 jump to. Looking up
 * a parameter also overwrites the shared q.cur.
 */
#include "query/parameter_prompts.h"

#include <algorithm>

#include "query/dictionary.h"
#include "query/line_entry.h"
#include "query/query_tables.h"
#include "query/report_pictures.h"

namespace {

constexpr int kEndOfQuery = 59000;
constexpr int kLikeConversion = 58150, kLikeServer = 58162, kSqlQuotes = 58168;
constexpr int kFunctionKey = 58190, kDateParse = 58270;
constexpr int kDescriptionMax = 37, kDescriptionShown = 36;
constexpr int kWindowMax = 79;
constexpr int kLike = 6;

std::string num(long v) { return std::to_string(v); }

struct Param {
  int number = 0;  // from 1
  int op = 0;
  bool prefix = false;
  std::string description;
  int type = 0, length = 0, decimals = 0;
};

bool date_type(int t) { return t >= 21 && t <= 35; }
bool string_type(int t) { return t >= 16 && t <= 20; }

// The field or variable a parameter is compared with.
Param param(int n) {
  QueryState& q = query_state();
  const QParam& p = q.params[static_cast<std::size_t>(n - 1)];
  Param out;
  out.number = n;
  out.op = p.op;
  out.prefix = p.sum != 0;
  qSQLfld(p.rec, p.item, 0, true);
  // qSQLfld leaves its answer in the shared q.cur, so it is copied right after the call, before
  // another lookup can replace it.
  const QCurrent c = q.cur;
  out.type = c.type;
  out.length = c.length;
  out.decimals = c.decimals;
  if (p.rec == kVariableRecord) {
    const QVariable& v = qSQLvar_of(p.item);
    // A variable named KQV... or one without a dictionary source has no description to read, so
    // its name is shown instead.
    out.description = v.name.rfind("KQV", 0) == 0 || v.source <= 0 ? v.name : qSQLvarirec(v.source).name(36, 36);
  } else {
    out.description = qSQLfieldrec(p.item).name(36, 36);
  }
  return out;
}

// The display length a parameter's input takes: a date counts 10 with a
// date window, and so does a day number of 8.
int display_length(const Param& p) {
  if (date_type(p.type) && (query_state().date_window != 0 || (p.type == 23 && p.length == 8))) return 10;
  return p.length;
}

std::string window_name() { return qSQLtruncate(qSQLgeterm(62, 10, false)); }

// Used both for F10 on the first prompt and after the last one. The name is built the same way as
// for _WCREATE, so both address the same window.
void remove_window() {
  qSQLenterlinestr("LET KQL1$=\"" + qSQLlitstr(window_name()) + "\"");
  qSQLenterlinestr("_WHIDE (KQL1$,KQVSTAT)");
  qSQLenterlinestr("_WDELETE (KQL1$,KQVSTAT)");
}

// The value checks of a number: too many decimals or no number asks again.
void number_value(const Param& p, uint16_t retry) {
  const std::string n = num(p.number);
  qSQLenterlinestr("LET KQP" + n + "98$=KQLSS$");
  qSQLenterlinestr("LET KQP" + n + "99=VAL(KQLSS$,KQERR)");
  // KQERR is compared with the decimals allowed: with 2 decimals, 3 asks again, and so does a
  // negative result. Negative decimals allow up to 4, matching the ".4" that qSQLgetparam gives
  // $NUMERIC; with none, any nonzero KQERR asks again.
  if (p.decimals > 0) qSQLenterlinestr("IF KQERR<0 OR KQERR>" + num(p.decimals) + " THEN");
  else if (p.decimals < 0) qSQLenterlinestr("IF KQERR<0 OR KQERR>4 THEN");
  else qSQLenterlinestr("IF KQERR THEN");
  qSQLenterlinestr("PRINT @(-25)");
  qSQLgoto(retry);
  qSQLendif();
}

void string_value(const Param& p) {
  const QueryState& q = query_state();
  const std::string n = num(p.number);
  const bool like = p.op == kLike;
  if (like) {
    // The typed pattern is saved first because the subroutines hand their results back in KQLSS$
    // itself.
    qSQLenterlinestr("LET KQP" + n + "97$=KQLSS$");
    if (q.all_relational) {
      qSQLgosub(kLikeServer);
      qSQLenterlinestr("LET KQP" + n + "96$=KQLSS$");
    }
    qSQLgosub(kLikeConversion);
    qSQLenterlinestr("LET KQP" + n + "LEN=KQLEN");
  }
  const bool padded = p.type == 16 || p.type == 17;
  // Types 16 and 17 are filled with blanks to the field's length, the other string types with zero
  // bytes, while KQP<p>98$ keeps the text unfilled.
  qSQLenterlinestr("LET KQP" + n + "98$=KQLSS$ \\KQP" + n + "99$ = KQLSS$,FILL$(" + (padded ? "32" : "0") + ")");
  if (!q.all_relational) return;
  // The value in the server's quoted form: each quote doubled.
  if (like) qSQLenterlinestr("LET KQLSS$=KQP" + n + "96$");
  qSQLgosub(kSqlQuotes);
  // The fill is counted from KQLSS$, not from the text with doubled quotes, so added quotes do not
  // shorten it: 2 characters in a field of 10 get 8 blanks. A LIKE pattern gets none, since the
  // blanks would become part of the pattern.
  qSQLenterlinestr("LET KQP" + n + "95$=KQL2$" +
                   (padded && !like ? ",FILL$(32," + num(p.length) + "-LEN(KQLSS$))" : std::string()));
}

void date_value(const Param& p, uint16_t retry) {
  const QueryState& q = query_state();
  const std::string n = num(p.number);
  const bool complete = q.date_window != 0 || p.type == 27 || p.type == 28;
  // KQLD1$ holds three switches by position: the date order, "E" to complete a short year, and "J"
  // for a day number. The lines written in date_window_lines test the same positions.
  qSQLenterlinestr(std::string("LET KQLD1$=\"") + (qSQLdatfm() != 0 ? "2" : "1") + (complete ? "E" : " ") +
                   (p.type == 23 ? "J" : " ") + "\"");
  // The typed text is kept before the parse, because the subroutine returns its result in KQLS$,
  // which the VAL below then reads.
  qSQLenterlinestr("LET KQP" + n + "98$=KQLS$");
  qSQLgosub(kDateParse);
  qSQLenterlinestr("IF KQERR THEN");
  qSQLenterlinestr("PRINT @(-25)");
  qSQLgoto(retry);
  qSQLendif();
  qSQLenterlinestr("LET KQP" + n + "99=VAL(KQLS$,KQERR)");
}

// The date window completes a two-digit year into its own century or the
// next: the parsing subroutine's year and day-number lines are replaced.
void date_window_lines() {
  const int w = query_state().date_window;
  if (w == 0) return;
  const int century = w / 100 * 100;
  qSQLenterline(58279,
                "IF KQLD1$[1,1]=\"1\" THEN STMA 12,KQL5,KQL3,KQL2,MOD(KQL4,100) ELSE STMA 12,KQL5,KQL2,KQL3,MOD(KQL4,100)",
                false);
  // With a window of 1950 the century is 1900 and the pivot 50, so year 50 becomes 1950 and year
  // 49 becomes 2049.
  qSQLenterline(58275,
                "IF KQL4<100 AND (KQLD1$[2,2]=\"E\" OR KQLD1$[3,3]=\"J\") THEN IF KQL4>=" + num(w % 100) +
                    " THEN LET KQL4=KQL4+" + num(century) + " ELSE LET KQL4=KQL4+" + num(century + 100),
                false);
}

}  // namespace

// Each text is eight characters wide. Printed at column P+2, its last blank falls on P+9, where
// the input starts, so a text of another width would break the alignment.
std::string qSQLprintop(int op) {
  switch (op) {
    case 3: return "   <> : ";
    case 4: return "   <= : ";
    case 5: return "   >= : ";
    case 6: return " LIKE : ";
    case 7: return "   >  : ";
    case 8: return "   <  : ";
    case 9: return "   =  : ";
    default: qSQLerr(386, kKindGenerator, 16, num(op));
  }
}

ParamWindow qSQLparamwindow() {
  const QueryState& q = query_state();
  ParamWindow w;
  const int prefix = static_cast<int>(qSQLtruncate(qSQLgeterm(517, 64, false)).size()) + 1;
  const int n = static_cast<int>(q.params.size());
  for (int i = 1; i <= n; ++i) {
    const Param p = param(i);
    const int prompt = std::min(static_cast<int>(p.description.size()), kDescriptionMax) + (p.prefix ? prefix : 0);
    w.prompt = std::max(w.prompt, prompt);
    w.display = std::max(w.display, display_length(p));
  }
  const int title = static_cast<int>(qSQLgethdr().size());
  // P+D+11 covers the input that starts at column P+9, with two columns to spare behind it. Two
  // parameters give height 6 and top (23-5)/2 = 9.
  w.width = std::min(kWindowMax, std::max(w.display + w.prompt + 11, title + 4));
  w.height = n + 4;
  w.top = (23 - (n + 3)) / 2;
  w.left = (kWindowMax - w.width) / 2;
  return w;
}

void qSQLgetparam() {
  QueryState& q = query_state();
  const ParamWindow w = qSQLparamwindow();
  const int n = static_cast<int>(q.params.size());
  qSQLenterlinestr("LET KQL$=CHR$(" + num(w.top) + "),CHR$(" + num(w.left) + "),CHR$(" + num(w.height) + "),CHR$(" +
                   num(w.width) + "),CHR$(3),CHR$(0),CHR$(0),FILL$(0)");
  qSQLenterlinestr("LET KQL1$=\"" + qSQLlitstr(window_name()) + "\"");
  qSQLenterlinestr("_WCREATE (KQL1$,KQL$[1,32],KQVSTAT)");
  qSQLenterlinestr("_WTITLE (KQL1$,\"" + qSQLlitstr(qSQLgethdr()) + "\",1,KQVSTAT)");
  qSQLenterlinestr("_WSHOW (KQL1$,KQVSTAT)");
  const std::string prefix = qSQLtruncate(qSQLgeterm(517, 64, false)) + " ";
  for (int i = 1; i <= n; ++i) {
    const Param p = param(i);
    const std::string row = num(i + 1);
    qSQLenterlinestr("PRINT @(2," + row + ");\"" + qSQLlitstr((p.prefix ? prefix : "") +
                                                               p.description.substr(0, kDescriptionShown)) +
                     "\";@(" + num(w.prompt + 2) + "," + row + ");\"" + qSQLlitstr(qSQLprintop(p.op)) + "\"");
    const int length = p.type == 23 && p.length == 8 ? 10 : p.length;
    const std::string v = "KQP" + num(i);
    std::string dim = "DIM " + v + "98$[" + num(length) + "]," + v + "97$[" + num(length) + "]";
    if (string_type(p.type)) {
      dim += "," + v + "99$[" + num(length) + "]";
      if (p.op == kLike && q.all_relational) dim += "," + v + "96$[" + num(length) + "]";
      // Twice the length, because a value made up entirely of quotes doubles.
      if (q.all_relational) dim += "," + v + "95$[" + num(2 * length) + "]";
    }
    qSQLenterlinestr(dim);
    if (!string_type(p.type) && !date_type(p.type)) {
      if (p.decimals > 0) qSQLenterlinestr("$NUMERIC " + v + "99(" + num(p.length) + "." + num(p.decimals) + ")");
      else if (p.decimals < 0) qSQLenterlinestr("$NUMERIC " + v + "99(" + num(p.length) + ".4)");
    }
  }
  // Return ends an input: it is made the primary terminator, the
  // function-key lead byte the secondary one.
  qSQLenterlinestr("STMA 4,4,13 \\ STMA 4,5,30");
  // F10 on the first parameter jumps here, to the end of the query; afterwards this is the first
  // line of the prompt before.
  uint16_t previous = kEndOfQuery;
  for (int i = 1; i <= n; ++i) {
    const Param p = param(i);
    // Taken before the prompt's first line is entered, so a retry prints the position and reads
    // the input again.
    const uint16_t first = q.line;
    qSQLenterlinestr("PRINT @(" + num(w.prompt + 9) + "," + num(i + 1) + ");");
    qSQLenterlinestr("STME 27,KQERR,KQP" + num(i) + "98$,1");
    qSQLenterlinestr(std::string("INPUT USING \"\",\"\",") + (date_type(p.type) ? "KQLS$" : "KQLSS$"));
    qSQLenterlinestr("IF SYS(10) THEN GOSUB " + num(kFunctionKey));
    qSQLenterlinestr("IF KQFUNK=10 THEN");
    if (i == 1) {
      remove_window();
      qSQLenterlinestr("LET KQERR=0");
    } else {
      // KQFUNK is cleared because the function-key subroutine runs only when SYS(10) is set; a
      // leftover 10 would send the next ordinary input back too.
      qSQLenterlinestr("LET KQFUNK=0");
    }
    qSQLgoto(previous);
    qSQLendif();
    if (date_type(p.type)) date_value(p, first);
    else if (string_type(p.type)) string_value(p);
    else number_value(p, first);
    previous = first;
  }
  date_window_lines();
  remove_window();
  qSQLenterlinestr("PRINT @(-30);");
}
