/*
 * Builds the lines of the generated program that turn a field's stored bytes into variables and
 * back. qSQLrf and qSQLpac add one field's letters and variables, and qSQLrfent enters the
 * finished format and list. qSQLmakeinit, qSQLunpfld and qSQLpackfld work on the current field in
 * the query state, so qSQLfld must have selected it first. The small type tests at the top steer
 * several of these methods at once, so moving a type between them changes its declaration, its
 * list entry and its conversion together.
 */
#include "query/field_code.h"

#include "base/base_state.h"
#include "qrt/byte_order.h"
#include "query/dictionary.h"
#include "query/line_entry.h"
#include "query/query_tables.h"
#include "query/where_conditions.h"

namespace {

bool binary_type(int t) { return (t >= 1 && t <= 8) || t == 13 || t == 14; }
// These types have a string N$ that takes the stored bytes, so the same test decides the
// declaration in qSQLmakeinit and the variable in qSQLpac.
bool stored_as_string(int t) {
  return t == 10 || t == 11 || t == 12 || (t >= 15 && t <= 19) || t == 28 || (t >= 30 && t <= 35);
}
// The types that get the companion NR, which qSQLmakeinit declares and qSQLunpfld fills.
bool year_last(int t) { return t == 29 || t == 30 || t == 32 || t == 33 || t == 35; }
// Selects the "O" format of _QSQLIC in place of "D", both when unpacking and when packing.
bool packed_decimal(int t) { return t == 12 || t == 33 || t == 34 || t == 35; }

char unsigned_letter(int length) {
  // Indexed by length: 4 gives E and 6 gives G, or N when uPRECISION is below 8. Lengths outside 0
  // to 8 fall back to P.
  static const char kUnsigned[] = "PBCDEFGHP";
  if (length == 6 && uPRECISION < 8) return 'N';
  return length >= 0 && length <= 8 ? kUnsigned[length] : 'P';
}

std::string n(long v) { return std::to_string(v); }

// The two-digit-year window W, or 0.
int window() { return query_state().date_window; }

// Month-first dates: types 32 and 35, and 29 with a month-first dictionary.
bool month_first(int t) { return t == 32 || t == 35 || (t == 29 && qSQLdatfm() != 0); }

}  // namespace

// A signed binary field of length 4 adds "L", an unsigned one "E"; a string of length 10 adds
// "S10" and one of length 1 just "S". Type 9 adds two letters for its two variables, in the order
// in which qSQLpac lists them. The position grows by the stored length in each case.
void qSQLrf(int type, int length, char sign, std::string* format, int* position) {
  if (binary_type(type)) {
    static const char kSigned[] = "*IJKLMNOP";
    *format += sign == 'N' ? unsigned_letter(length) : (length >= 0 && length <= 8 ? kSigned[length] : 'P');
  } else if ((type >= 21 && type <= 27) || type == 29) {
    *format += unsigned_letter(length);
  } else if (type == 9) {
    *format += "JL";
  } else if (type == 20) {
    *format += "+" + (length > 1 ? n(length) : "");
  } else {
    *format += "S" + (length > 1 ? n(length) : "");
  }
  *position += length;
}

// Each entry starts with its comma, so entries can be joined freely and placed right after the
// record variable. Type 20 has a "+" format but no variable, and adding one here would shift the
// rest of the list.
std::string qSQLpac(int type, const std::string& name, const std::string& tail) {
  if (type == 9) return "," + name + "%," + name;
  if (stored_as_string(type)) return "," + name + "$";
  if (type == 20) return "";
  return "," + name + tail;
}

void qSQLrfent(const std::string& list, const std::string& format, int number, int position, bool pack,
               const std::string& record) {
  QueryState& q = query_state();
  // Taken before the RFORM line is entered, because the PACK or UNPACK line must name that line
  // and not the one after it.
  const int rform_line = q.line;
  qSQLenterlinestr("RFORM Z" + n(number) + format);
  if (list.empty()) return;
  qSQLenterlinestr(std::string(pack ? "PACK" : "UNPACK") + " " + n(static_cast<uint16_t>(rform_line)) + "," +
                   record + "$(" + n(position + 1) + ")" + list);
}

void qSQLmakeinit(const std::string& prefix) {
  const QCurrent& c = query_state().cur;
  const int t = c.type;
  if (t == 16) {
    // Type 16 is declared at its length, the other string types at their storage size.
    qSQLdim(c.gen, c.length, prefix, "");
    return;
  }
  if (t >= 17 && t <= 20) {
    if (t != 20) qSQLdim(c.gen, c.storage, prefix, "");
    return;
  }
  if (stored_as_string(t)) qSQLdim(c.gen, c.storage, prefix, "");
  if (c.decimals > 0) qSQLnum(c.gen, prefix, "", c.length, c.decimals);
  qSQLlet(c.gen, false, prefix, "", "=0");
  if (year_last(t)) qSQLlet(c.gen + "R", false, prefix, "", "=0");
}

// The order of the stages matters: stored form to number, then the century, then the companion NR,
// whose divisors depend on whether a century was added. With unpack false the date types go
// straight to the last stage, which builds N from NR.
void qSQLunpfld(char sign, bool unpack) {
  const QueryState& q = query_state();
  const QCurrent& c = q.cur;
  const std::string& v = c.gen;
  const int t = c.type;
  if (t == 9) {
    // A part outside its range counts as zero. With N% = 12 and N = 345678 the result is 12345678.
    qSQLenterlinestr("LET " + v + "=(ABS(" + v + "%)<100000)*" + v + "%*1000000+(ABS(" + v + ")<10000000000)*" + v);
  } else if (t == 10) {
    qSQLenterlinestr("QSTORE " + v + "," + v + "$");
  } else if (t == 11) {
    qSQLenterlinestr("_FSCALE (" + v + "$," + n(c.decimals) + ",KQL$)");
    qSQLenterlinestr("_FSTORE (KQL$," + v + ")");
    qSQLenterlinestr("LET " + v + " = " + v + " / 10 ^ " + n(c.decimals));
  } else if (t == 16) {
    qSQLenterlinestr("LET KQL2$=UCM$(" + v + "$) \\ " + v + "$=TRUN$(KQL2$)");
  } else if (t == 12 || t == 15 || (unpack && (t == 28 || (t >= 30 && t <= 35)))) {
    if (q.file_type == 11 && t == 31) {
      // The date is text with the year last: "31/12/98" becomes 98*10000 + 12*100 + 31 = 981231.
      qSQLenterlinestr("LET " + v + " = VAL(" + v + "$(7,8),KQERR1)*10000+VAL(" + v + "$(4,5),KQERR1)*100+VAL(" + v +
                       "$(1,2),KQERR1)");
    } else if (t == 28) {
      qSQLenterlinestr("LET " + v + "=VAL(" + v + "$[1,4],KQ0)*10000+VAL(" + v + "$[6,7],KQ0)*100+VAL(" + v +
                       "$[9,10],KQ0)");
    } else if (packed_decimal(t)) {
      qSQLenterlinestr("LET KQL2$=FILL$(0)");
      qSQLenterlinestr("_QSQLIC (" + v + "$, \"O 1\", KQL2$)");
      qSQLenterlinestr("UNPACK \"P\",KQL2$[1,8]," + v);
    } else {
      qSQLenterlinestr("LET KQL2$=FILL$(0)");
      qSQLenterlinestr("_QSQLIC (" + v + "$, \"D" + std::string(1, sign) + "1\", KQL2$)");
      if (c.decimals > 0) {
        // The digits are unpacked whole into KQ0 and scaled afterwards: 12345 with two decimals
        // becomes 123.45.
        qSQLenterlinestr("$NUMERIC KQ0 (0.0)");
        qSQLenterlinestr("UNPACK \"P\",KQL2$[1,8],KQ0");
        qSQLenterlinestr("LET " + v + "=KQ0/10^" + n(c.decimals));
      } else {
        qSQLenterlinestr("UNPACK \"P\",KQL2$[1,8]," + v);
      }
    }
  }
  const int w = window();
  if (w && unpack) {
    if (t == 21 || t == 26 || t == 31 || t == 34) {
      // With a window of 1950, a year below 50 gets 20000000 added and the others 19000000: 981231
      // becomes 19981231 and 101231 becomes 20101231. The >0 test leaves an empty date at zero.
      qSQLenterlinestr("IF " + v + ">0 THEN IF " + v + "/10000 < " + n(w % 100) + " THEN " + v + "=" + v + "+" +
                       n((w / 100 + 1) * 1000000L) + " ELSE " + v + "=" + v + "+" + n(w / 100 * 1000000L));
    } else if (year_last(t)) {
      // Here the year is at the end, so the digits before it are moved up two places: with 1950,
      // 311298 becomes 3112*10000 + 1900 + 98 = 31121998.
      qSQLenterlinestr("IF " + v + ">0 THEN IF MOD(" + v + ",100)<" + n(w % 100) + " THEN LET KQL0=" + v +
                       "/100*10000+" + n((w / 100 + 1) * 100) + "+MOD(" + v + ",100) \\ " + v + "=KQL0 ELSE LET KQL0=" +
                       v + "/100*10000+" + n(w / 100 * 100) + "+MOD(" + v + ",100) \\ " + v + "=KQL0");
    }
  }
  if (year_last(t)) {
    // The divisors follow the year's width. With a window, 31121998 splits by 1000000 and 10000
    // into 31 and 12, and NR is 19981231; without one, 311298 splits by 10000 and 100, and NR is
    // 981231.
    const long big = w ? 1000000 : 10000, small = w ? 10000 : 100;
    if (unpack) {
      std::string line = "LET " + v + "R=MOD(" + v + "," + n(w ? 10000 : 100) + ")*10000";
      if (month_first(t)) line += "+(" + v + "/" + n(big) + ")*100+MOD(" + v + "/" + n(small) + ",100)";
      else line += "+MOD(" + v + "/" + n(small) + ",100)*100+" + v + "/" + n(big);
      qSQLenterlinestr(line);
    } else if (month_first(t)) {
      // The way back from NR: 19981231 gives 12*1000000 + 31*10000 + 1998 = 12311998.
      qSQLenterlinestr("LET " + v + "=MOD(" + v + "R/100,100)*" + n(big) + "+MOD(" + v + "R,100)*" + n(small) + "+" +
                       v + "R/10000");
    } else {
      qSQLenterlinestr("LET " + v + "=MOD(" + v + "R,100)*" + n(big) + "+MOD(" + v + "R/100,100)*" + n(small) + "+" +
                       v + "R/10000");
    }
  }
}

void qSQLpackfld(char sign) {
  const QCurrent& c = query_state().cur;
  const std::string& v = c.gen;
  const int t = c.type;
  if (t == 9) {
    qSQLenterlinestr("LET " + v + "%=" + v + "/1000000 \\ " + v + "=" + v + "-" + v + "%");
  } else if (t == 10) {
    qSQLenterlinestr("QLOAD " + v + "$, " + v);
  } else if (t == 11) {
    qSQLenterlinestr("FLOAD " + v + ", " + v + "$");
  } else if (t == 12 || t == 15 || (t >= 30 && t <= 35)) {
    qSQLenterlinestr("LET KQL$=CHR$(" + v + ",8) \\ " + v + "$=FILL$(0)");
    if (packed_decimal(t)) qSQLenterlinestr("_QSQLIC (" + v + "$, \"O" + std::string(1, sign) + "0\", KQL$)");
    else qSQLenterlinestr("_QSQLIC (" + v + "$, \"D" + std::string(1, sign) + "0\", KQL$)");
  } else if (t == 28) {
    // Month and day are written digit by digit so that leading zeros survive: 19980305 gives
    // 1998-03-05.
    qSQLenterlinestr("LET " + v + "$=" + v + "/10000,\"-\",MOD(" + v + "/1000,10),MOD(" + v + "/100,10),\"-\",MOD(" + v +
                     "/10,10),MOD(" + v + ",10)");
  }
}

void qSQLunpread(int rec, bool single) {
  QueryState& q = query_state();
  qSQLinitcrm(rec, 1);
  const bool every = q.all_relational && rec == 1;
  // Loops over a copy of the list, so changes to q.packs made by the calls inside cannot upset the
  // iteration. When all files are relational, the pass for file 1 takes the entries of all of
  // them.
  for (const QPackField& p : std::vector<QPackField>(q.packs)) {
    if (!every && p.rec != rec) continue;
    qSQLfld(p.rec, p.item, p.occ, true);
    const bool one = q.cur.occurrences <= 1;
    if (one == single) qSQLunpfld(q.cur.sign, true);
  }
  qSQLinitcrm(rec, 2);
}

void qSQLinitcrm(int rec, int mode) {
  DictRecord f;
  qSQLread(kFileSize.read, query_state().files[static_cast<std::size_t>(rec - 1)].file_off, &f);
  const std::string file_code = f.text(145, 4);
  const std::string dict_code(reinterpret_cast<const char*>(query_state().header + 51), 4);
  if (file_code == dict_code) return;
  qSQLenterlinestr("LET KQL$=\"" + qSQLlitstr(mode == 1 ? file_code : dict_code) + "\"");
  qSQLenterlinestr("STMA 10,0,KQL$");
}

std::string qSQLrectyp(int rec, int test_line, int target, bool enter) {
  QueryState& q = query_state();
  const QFile& file = q.files[static_cast<std::size_t>(rec - 1)];
  DictRecord f, r;
  qSQLread(kFileSize.read, file.file_off, &f);
  qSQLread(kRecnSize.read, file.recn_off, &r);
  const int32_t len = r.be32(80);
  if (len < 0 || 84 + len > r.count) qSQLerr(376, kKindTables, 27, file.name);
  std::string condition;
  if (len > 0 && f.byte(100) == 'N') {
    q.server_sums = false;
    condition = qSQL_Condition(r.text(84, len), 1, rec);
  }
  if (!enter) return condition;
  const int type = qSQLfiletype(f.text(54, 2));
  // Nothing is entered when there is no condition and either the file is read through an index
  // (access 1 to 96) or its records carry no in-use status.
  if (condition.empty() && ((file.access >= 1 && file.access <= 96) || (f.byte(109) != 'Y' && type != 7)))
    return condition;
  if (test_line > 0) {
    // A deleted record of a C-ISAM relative file has 0 in its in-use byte.
    const std::string status =
        rec == 1 && file.access == 0 && (f.byte(109) == 'Y' || type == 7) ? "KQST1%>0" : "1";
    std::string cond = condition.empty() ? "1" : condition;
    // For kind 2 a record with KQERR at 2 passes the test even though its condition fails.
    if (!condition.empty() && file.kind == 2) cond += " OR KQERR=2";
    qSQLenterline(test_line, "IF NOT(" + cond + ") OR NOT(" + status + ") THEN GOTO " + n(target), false);
    return condition;
  }
  // One form ends at THEN and leaves the rest to the lines entered next; the other marks a failing
  // record by setting KQERR to 2.
  const bool equivalent = file.kind == 20 || (q.equiv_first == rec);
  q.line_text = std::to_string(q.line) + (equivalent ? " IF " + condition + " THEN "
                                                     : " IF NOT (" + condition + ") THEN LET KQERR=2");
  qSQLenter(2);
  return condition;
}

// A span that does not fit wholly inside the set line gives an empty string, not a shortened one;
// qSQLsetnum gives 0 in the same case.
std::string qSQLsetstr(int offset, int length) {
  const QueryState& q = query_state();
  if (!q.have_setline || offset < 0 || offset + length > kSetLineSize) return {};
  return std::string(reinterpret_cast<const char*>(q.setline + offset), static_cast<std::size_t>(length));
}

long qSQLsetnum(int offset, int width) {
  const QueryState& q = query_state();
  if (!q.have_setline || offset < 0 || offset + width > kSetLineSize) return 0;
  return static_cast<long>(be_get(q.setline + offset, width));
}
