/*
 * Builds the generated code that prints one selected item: its format directive, the lines that
 * convert a stored date, and its heading and width. The methods share the current item q.cur,
 * which qSQLfld fills and qSQLdecimalholder replaces, so values needed later are copied or looked
 * up again. qSQLgetcolwid asks qSQLpict for the display length and keeps the result in the item's
 * width code. For the date types, qSQLevaldate computes a number whose digits stand in the order
 * that the masks of qSQLpict print.
 */
#include "query/report_pictures.h"

#include <algorithm>

#include "query/clause_splitter.h"
#include "query/computed_variables.h"
#include "query/dictionary.h"
#include "query/field_code.h"
#include "query/line_entry.h"
#include "query/query_tables.h"

namespace {

constexpr const char* kPercentPicture = "~****.**%~*~ ~";
constexpr int kLabelBytes = 15;

std::string num(long v) { return std::to_string(v); }
bool sum_kind(int k) { return k == 1 || k == 6; }
bool percent_kind(int k) { return k == 5 || k == 10; }
bool dif() { return query_state().setline[71] == 1; }
bool strip() { return query_state().report.strip; }
bool month_first() { return qSQLdatfm() != 0; }

}  // namespace

// The decimal field of an item whose decimals are held elsewhere: a field
// of its file, else a variable; its generated name.
std::string qSQLdecimalholder(int rec, const std::string& holder) {
  // qSQLchkitem may change r, so a find in another file does not count and the search goes on
  // among the variables. A find leaves q.cur on the holder. No value is returned after qSQLerr, so
  // it has to leave the function.
  int r = rec, item = 0;
  if (rec != kVariableRecord && qSQLchkitem(&r, holder, 0, true, kLvlSelect, &item) && r == rec) {
    qSQLfld(r, item, 0, true);
    return query_state().cur.gen;
  }
  r = kVariableRecord;
  if (qSQLchkitem(&r, holder, 0, true, kLvlSelect, &item) && !qSQLargvar(r, item)) {
    qSQLfld(r, item, 0, true);
    return query_state().cur.gen;
  }
  qSQLerr(362, kKindGenerator, 28, holder);
}

namespace {

std::string tilde_picture(const std::string& picture, const std::string& name, int kind, char zero_blank,
                          int* length) {
  // For example, ~$999.99s~9~ ~ has its tildes at 0, 9, 11 and 13. The display length is 8 and the
  // prefix is $; the digits 999.99s become 999999 with 2 decimals and a trailing sign, so the
  // directive is E6.2.
  std::size_t p[4];
  std::size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    at = picture.find('~', i == 0 ? 0 : at + 1);
    if (at == std::string::npos) qSQLerr(407, kKindGenerator, 5, name);
    p[i] = at;
  }
  // A fifth tilde fails here too, because the fourth is then not the last character.
  if (p[0] != 0 || p[3] != picture.size() - 1 || p[3] - p[2] != 2 || p[2] - p[1] != 2)
    qSQLerr(407, kKindGenerator, 5, name);
  int display = static_cast<int>(p[1]) - 1;
  const char c = picture[p[1] + 1];
  const char e = picture[p[2] + 1];
  std::string mask = picture.substr(1, p[1] - 1);
  const std::size_t first = mask.find(c);
  if (first == std::string::npos) qSQLerr(407, kKindGenerator, 6, name);
  const std::string prefix = mask.substr(0, first);
  std::string digits = mask.substr(first);
  // A sum can outgrow the item's own mask, so two more placeholders go in front: 999.99 takes 8
  // places instead of 6.
  if (sum_kind(kind)) {
    digits.insert(0, 2, c);
    display += 2;
  }
  std::size_t run = 0;
  while (run < digits.size() && digits[run] == c) ++run;
  int decimals = 0;
  // The point is overwritten with a placeholder and survives only in the decimal count, so 999.99
  // gives six placeholders and 2 decimals.
  if (run + 1 < digits.size() && digits[run] == '.' && digits[run + 1] == c) {
    digits[run] = c;
    for (std::size_t i = run + 1; i < digits.size() && digits[i] == c; ++i) ++decimals;
  }
  const bool trailing_sign = !digits.empty() && (digits.back() == 's' || digits.back() == 'S');
  if (trailing_sign) digits.pop_back();
  *length = display;
  return "'" + prefix + "''" + digits + "'L8_" + std::string(1, e) + "L7_" + std::string(1, c) + "T0" +
         std::string(1, zero_blank) + (trailing_sign ? "E" : "D") + num(static_cast<long>(digits.size())) + "." +
         num(decimals) + "L7 ";
}

}  // namespace

std::string qSQLpict(const QSelected& item, int column, const PictureOptions& o, int* length) {
  QueryState& q = query_state();
  const int kind = o.group ? 0 : item.sum;
  const int32_t width = o.group ? 0 : item.width;
  qSQLfld(item.rec, item.item, item.occ, true);
  // A copy, because qSQLdecimalholder below moves q.cur to the holder.
  const QCurrent cur = q.cur;
  std::string picture = cur.name.rfind("KQV", 0) == 0 ? std::string() : qSQL_GetPictVar(cur.picture);
  picture = qSQLtruncate(picture);
  if (percent_kind(kind)) picture = kPercentPicture;
  const int len = o.length > 0 ? o.length : cur.length;
  *length = len;
  std::string out;
  const bool mail = qSQLsetstr(93, 1)[0] > ' ';
  if (!o.no_tab && !mail && !q.is_report && !strip()) out = "T" + num(column);
  // Only the last two digits of the width code are a requested width. Code 800, a computed width
  // of 8, still uses the picture; code 1212 asks for 12 places and falls through to the directive
  // of the type.
  if (!picture.empty() && width % 100 == 0 && !dif())
    return out + tilde_picture(picture, cur.name, kind, o.zero_blank, length);
  const int t = cur.type;
  const int quote = q.setline[92];
  if (t >= 1 && t <= 15) {
    // Negative decimals are known only when the generated program runs. The quoted format is
    // closed, the holder's name is put between commas and the format is opened again, so the
    // caller must enclose this piece in double quotes.
    if (cur.decimals < 0) {
      const std::string holder = o.decimals.empty() ? qSQLdecimalholder(item.rec, cur.scale) : o.decimals;
      out += dif() ? "L8_0D" + num(len) + ".\"," + o.decimal_prefix + holder + ",\""
                   : std::string(1, o.zero_blank) + "F" + num(len) + ".\"," + o.decimal_prefix + holder + ",\"";
    } else if (dif() && !strip()) {
      out += "L8_0D" + num(len) + "." + num(cur.decimals);
    } else {
      out += std::string(1, o.zero_blank) + "F" + num(len) + "." + num(cur.decimals);
    }
  } else if (t >= 16 && t <= 20) {
    if (dif() && quote) out += "'<" + num(quote) + ">'" + (strip() ? "S" : "A") + num(len) + "'<" + num(quote) + ">'";
    else out += (mail || strip() ? "S" : "A") + num(len);
  } else if (t == 21 || t == 23 || (t >= 29 && t <= 35) || t == 27 || t == 28) {
    // Types 27 and 28 take the ten-place mask whatever their length, matching the full year that
    // qSQLevaldate gives them.
    const bool wide = t == 27 || t == 28 || len >= 10;
    const std::string mask = wide ? "'DD/DD/DDDD'" : "'DD/DD/DD'";
    const std::string digits = wide ? "10" : "8";
    out += dif() && strip() ? mask + "L8_0L7D-" + digits + "XOD" + digits + ".0L7 "
                            : mask + "L8_0L7DT" + num(column) + "OD" + digits + ".0L7 ";
  } else if (t == 22) {
    out += dif() && strip() ? "'DD:DD:DD'L8_0L7D-8XD8.0L7 " : "'DD:DD:DD'L8_0L7DT" + num(column) + "D8.0L7 ";
  } else if (t == 24 || t == 25) {
    out += dif() && strip() ? "'DD/DD'L8_0L7D-5XOD5.0L7 " : "'DD/DD'L8_0L7DT" + num(column) + "OD5.0L7 ";
  } else if (t == 26) {
    out += "A11";
  }
  return out;
}

// KQL13 counts years from 1900. For 9 March 2024 the split gives 3, 9 and 124, which become
// 3092024 month first or 9032024 day first, and 30924 or 90324 in the six-digit form.
void qSQLdaynumberdate(const std::string& v, int n, int length) {
  const std::string d = "KQLD" + num(n);
  const bool mf = month_first();
  qSQLenterlinestr("STMA 11," + v + ",KQL11,KQL12,KQL13");
  qSQLenterlinestr("IF KQL12=0 THEN LET KQL11,KQL13=0");
  // KQL11 is the month, KQL12 the day.
  if (length >= 10)
    qSQLenterlinestr(d + "=KQL12*" + (mf ? "10000" : "1000000") + "+KQL11*" + (mf ? "1000000" : "10000") +
                     "+KQL13+1900");
  else
    qSQLenterlinestr(d + "=KQL12*" + (mf ? "100" : "10000") + "+KQL11*" + (mf ? "10000" : "100") + "+MOD(KQL13,100)");
}

void qSQLevaldate(const std::string& prefix, const QSelected& item, int n, const std::string& suffix) {
  QueryState& q = query_state();
  qSQLfld(item.rec, item.item, item.occ, true);
  const QCurrent cur = q.cur;
  const std::string v = prefix + cur.gen + suffix;
  const std::string d = "KQLD" + num(n);
  const bool window = q.date_window != 0;
  const bool mf = month_first();
  switch (cur.type) {
    // Stored with the year in front: 240309 becomes 90324 day first or 30924 month first. The
    // generated arithmetic relies on division dropping the remainder.
    case 21: case 31: case 34:
      qSQLenterlinestr(d + "=MOD(" + v + ",100)*" + (mf ? "100" : "10000") + "+MOD(" + v + "/100,100)*" +
                       (mf ? "10000" : "100") + "+" + (window ? "MOD(" + v + "/10000,100)" : v + "/10000"));
      break;
    case 22: case 29: case 30: case 32: case 33: case 35:
      // These values are already in print order, and the window only drops the century: 9032024
      // becomes 90300 + 24 = 90324. Type 22 is copied unchanged.
      if (window && cur.type != 22) qSQLenterlinestr(d + "=" + v + "/10000*100+MOD(" + v + ",100)");
      else qSQLenterlinestr(d + "=" + v);
      break;
    case 23:
      qSQLdaynumberdate(v, n, cur.length);
      break;
    // Type 24 keeps month and year, so 240309 gives 324; type 25 keeps day and month and gives
    // 903.
    case 24:
      qSQLenterlinestr(d + "=MOD(" + v + "/100,100)*100+" + v + "/10000");
      break;
    case 25:
      qSQLenterlinestr(d + "=MOD(" + v + ",100)*100+MOD(" + v + "/100,100)");
      break;
    case 26:
      qSQLenterlinestr("DIM " + d + "$[11]");
      qSQLenterline(q.end_line, "DIM " + d + "$[0]", false);
      ++q.end_line;
      // Month 0 becomes 13, because qSQLaosdate would otherwise start its substring of KQLDAT$ at
      // -2. Without a date window the hundreds of SYS(3) are added to the year.
      qSQLenterlinestr("LET KQL11=MOD(" + v + ",100)\\KQL12=MOD(" + v + "/100,100)\\KQL12=KQL12+13*(KQL12=0)\\KQL13=" +
                       v + "/10000" + (window ? "" : "+SYS(3)/100*100"));
      qSQLaosdate(n);
      break;
    case 27: case 28:
      qSQLenterlinestr(d + "=MOD(" + v + ",100)*" + (mf ? "10000" : "1000000") + "+MOD(" + v + "/100,100)*" +
                       (mf ? "1000000" : "10000") + "+" + v + "/10000");
      break;
    default:
      break;
  }
}

// Here KQL11 is the day and KQL12 the month, the reverse of qSQLdaynumberdate. The comparison
// inside FILL$ yields 1 or 0 and so puts one zero (character 48) before a number below 10. March
// takes characters 7 to 9 of KQLDAT$.
void qSQLaosdate(int n) {
  const std::string year = "FILL$(48,KQL13<10),KQL13";
  if (!month_first())
    qSQLenterlinestr("KQLD" + num(n) + "$=FILL$(48,KQL11<10),KQL11,\"-\",KQLDAT$(3*KQL12-2,3*KQL12),\"-\"," + year);
  else
    qSQLenterlinestr("KQLD" + num(n) + "$=KQLDAT$(3*KQL12-2,3*KQL12),\" \",FILL$(48,KQL11<10),KQL11,\",\"," + year);
}

std::string qSQLgetcolhdr(const QSelected& item) {
  QueryState& q = query_state();
  std::string heading;
  if (item.heading > 0) {
    // The code is start times 1000 plus end, two positions that both lie outside the heading:
    // 12020 takes the 7 characters at 13 to 19. End must be greater than start and cannot exceed
    // 999.
    const int start = item.heading / 1000, end = item.heading % 1000;
    heading = q.query.substr(static_cast<std::size_t>(start + 1), static_cast<std::size_t>(end - start - 1));
  } else if (item.rec == kVariableRecord && qSQLvar_of(item.item).name.rfind("KQV", 0) == 0) {
    heading = qSQLgetvar(item.item);
  } else if (item.rec == kVariableRecord) {
    const DictRecord r = qSQLvarirec(qSQLvar_of(item.item).source);
    int at = 90;
    // Three parts of variable length stand before the heading, each led by a four-byte length; a
    // negative length counts as 0. Lengths 5, 0 and 0 put the heading at 90 + 9 + 4 + 4 = 107.
    for (int t = 0; t < 3; ++t) at += 4 + std::max(0, r.be32(at));
    heading = r.name(at, 10);
  } else {
    const DictRecord r = qSQLfieldrec(item.item);
    heading = r.name(124, 10);
    if (heading.empty()) heading = r.name(36, 36);
  }
  if (item.sum > 4) {
    // The padding keeps substr in range when the message is short or empty. Kind 6 takes the label
    // at offset 0, kinds 5 and 10 the one at 12.
    const std::string labels = qSQLgeterm(50, kLabelBytes, false) + std::string(kLabelBytes, ' ');
    heading = labels.substr(static_cast<std::size_t>(3 * ((item.sum - 1) % 5)), 3) + "(" + heading + ")";
  }
  // A quote of either kind would end the literal that the heading is printed from.
  std::replace(heading.begin(), heading.end(), '"', ' ');
  std::replace(heading.begin(), heading.end(), '\'', ' ');
  return heading;
}

int qSQLgetcolwid(QSelected& item, bool quoted, std::string* heading) {
  *heading = qSQLgetcolhdr(item);
  int width = item.width % 100;
  // A requested width is binding and cuts a longer heading; a computed width grows to fit the
  // heading unless quoted is set.
  if (width > 0) {
    if (static_cast<int>(heading->size()) > width) heading->resize(static_cast<std::size_t>(width));
  } else {
    qSQLfld(item.rec, item.item, item.occ, true);
    PictureOptions o;
    o.length = query_state().cur.length + (sum_kind(item.sum) ? 2 : 0);
    int length = 0;
    qSQLpict(item, 0, o, &length);
    width = length;
    if (!quoted && static_cast<int>(heading->size()) > width) width = static_cast<int>(heading->size());
    // Looked up again, since qSQLpict may have left q.cur on a decimal holder.
    qSQLfld(item.rec, item.item, item.occ, true);
    const int t = query_state().cur.type;
    if (quoted && query_state().setline[92] && t >= 16 && t <= 19) width += 2;
  }
  // The hundreds are replaced, not added to, so a repeated call is harmless: 12 becomes 1212 and
  // stays 1212.
  item.width = item.width % 100 + 100 * width;
  return width;
}

std::string qSQLgethdr() {
  QueryState& q = query_state();
  std::string title = qSQLtruncate(qSQLsetstr(20, 40));
  title = title.substr(0, title.find('\0'));
  if (!qSQLtruncate(title).empty()) return title;
  DictRecord r;
  if (!q.files.empty()) qSQLread(kRecnSize.read, q.files[0].recn_off, &r);
  return qSQLgeterm(330, 10, false) + " " + r.name(28, 36);
}
