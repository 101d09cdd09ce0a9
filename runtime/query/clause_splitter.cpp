/*
 * Cuts the query text into its clauses and turns them into files, selected items, and group and
 * sort entries in query_state(). qSQLupper must come first, since keywords are compared in upper
 * case; qSQLsline then records where each clause starts and ends, and qSQLchkcmd parses those
 * ranges. Item references are scanned by qSQLitem and looked up by qSQLchkitem, which leaves the
 * item's type, length and decimals in cur for the caller to read before the next lookup. The
 * stored positions are offsets into q.query, so its length must not change once they are set.
 */
#include "query/clause_splitter.h"

#include <cctype>
#include <cstring>

#include "query/computed_variables.h"
#include "query/dictionary.h"
#include "query/line_entry.h"
#include "query/query_tables.h"
#include "query/where_conditions.h"

// The index is the keyword's number: 1 to 6 open clauses, the Keyword values name the later ones.
// The trailing blank is part of the match, so that FORMAT is not taken for FOR.
const char* const LITcc[21] = {" ",       "FROM ",    "WHERE ",  "GROUP BY ", "SORT BY ", "FOR ",
                               "LEVEL ",  "SUM ",     "AVE ",    "MIN ",      "MAX ",     "PCT ",
                               "OF ",     "PRINT ",   "DISTINCT ", "WIDTH ",  "ASC ",     "DES ",
                               "BREAK ",  "NEWPAGE ", "REPORT "};

namespace {

// Values are indexes into LITcc and must keep its order. parse_select relies on SUM to PCT being
// consecutive, and parse_order on ASC and DES being neighbours.
enum Keyword : int {
  kKwSum = 7, kKwPct = 11, kKwOf = 12, kKwPrint = 13, kKwDistinct = 14, kKwWidth = 15, kKwAsc = 16,
  kKwDes = 17, kKwBreak = 18, kKwNewpage = 19, kKwReport = 20,
};

bool is_string_type(int type) { return type >= 16 && type <= 20; }

bool pack_type(int t) {
  return t == 9 || t == 10 || t == 11 || t == 12 || t == 15 || t == 16 || t == 21 || t == 26 ||
         (t >= 28 && t <= 35);
}

int skip_blanks(const std::string& s, int pos, int end) {
  while (pos < end && s[static_cast<std::size_t>(pos)] == ' ') ++pos;
  return pos;
}

// A keyword matched at pos within [pos, end): the text up to end must hold
// the keyword with its blank, or the keyword must end the text.
int keyword_at(int pos, int end, int first, int last) {
  const std::string& s = query_state().query;
  for (int k = first; k <= last; ++k) {
    const std::size_t n = std::strlen(LITcc[k]);
    if (pos + static_cast<int>(n) <= end && s.compare(static_cast<std::size_t>(pos), n, LITcc[k]) == 0) return k;
    // A query ending in BREAK has five characters left where "BREAK " needs six. Callers still
    // step over the blank and land at end + 1, which their pos < end and pos >= end tests allow
    // for.
    if (pos + static_cast<int>(n) - 1 == end && end == static_cast<int>(s.size()) &&
        s.compare(static_cast<std::size_t>(pos), n - 1, LITcc[k], n - 1) == 0)
      return k;
  }
  return 0;
}

// The clause keywords of GROUP BY and SORT BY carry an underscore once found.
int clause_keyword_at(const std::string& s, int pos) {
  for (int k = 1; k <= 6; ++k) {
    const std::size_t n = std::strlen(LITcc[k]);
    if (s.compare(static_cast<std::size_t>(pos), n, LITcc[k]) == 0) return k;
  }
  return 0;
}

// Resolves an item reference scanned at pos and returns the position after
// it, or after its argument list.
int resolved_item(int pos, int end, int level, int place_not_found, int* rec, int* item, int* occ) {
  ItemRef ref;
  const int after = qSQLitem(pos, end, &ref);
  if (ref.name.empty()) qSQLerr(362, kKindClauses, place_not_found, query_state().query.substr(static_cast<std::size_t>(pos), 18));
  // Record 0, for a name without a prefix, makes qSQLchkitem search all files.
  int r = ref.rec;
  int it = 0;
  if (!qSQLchkitem(&r, ref.name, ref.occ, true, level, &it)) qSQLerr(362, kKindTables, place_not_found, ref.name);
  int next = after;
  if (qSQLargvar(r, it)) {
    // A copy, because looking up the arguments overwrites cur.
    const QCurrent c = query_state().cur;
    next = qSQL_ParsFunction(c.name, c.source, c.type, level, after, end, &it, nullptr);
  }
  *rec = r;
  *item = it;
  *occ = ref.occ;
  return next;
}

void parse_from(int pos, int end) {
  const std::string& s = query_state().query;
  // Names are separated by blanks alone; commas have to be turned into blanks beforehand, as
  // qSQLupper does with strip.
  while ((pos = skip_blanks(s, pos, end)) < end) {
    int e = pos;
    while (e < end && s[static_cast<std::size_t>(e)] != ' ') ++e;
    const std::string name = s.substr(static_cast<std::size_t>(pos), static_cast<std::size_t>(e - pos));
    if (name.size() > 10) qSQLerr(360, kKindTables, 12, name);
    qSQLaddrec(name);
    pos = e;
  }
}

// The "(expr)" of the select list: the text to its matching ")".
int query_expression(int pos, int end, int* item) {
  QueryState& q = query_state();
  const std::string& s = q.query;
  int depth = 0;
  bool quoted = false;
  int quoted_chars = 0;
  bool has_quote = false;
  int e = pos;
  // Parentheses inside quotes are not counted. For (A+B) at position 10 the loop stops at 14, the
  // body is 11 to 13 and the result is 15.
  for (; e < end; ++e) {
    const char c = s[static_cast<std::size_t>(e)];
    if (c == '"') {
      quoted = !quoted;
      has_quote = true;
      continue;
    }
    if (quoted) {
      ++quoted_chars;
      continue;
    }
    if (c == '(') ++depth;
    if (c == ')' && --depth == 0) break;
  }
  if (quoted) qSQLerr(388, kKindClauses, 7, s.substr(static_cast<std::size_t>(pos), 20));
  if (e >= end) qSQLerr(388, kKindClauses, 7, s.substr(static_cast<std::size_t>(pos), 20));
  const std::string body = s.substr(static_cast<std::size_t>(pos + 1), static_cast<std::size_t>(e - pos - 1));
  if (!qSQLexprchk(body)) qSQLerr(388, kKindClauses, 73, body);
  // The number is the place in the select list, from 1, that the item will get. Any quote makes
  // the expression type 17, as long as all its quoted characters together: 5 for "AB" and "CDE".
  // Without quotes it is type 4 with length 0.
  const int number = static_cast<int>(q.selected.size()) + 1;
  *item = qSQLaddqexpr(number, pos + 1, e, has_quote ? 17 : 4, has_quote ? quoted_chars : 0);
  return e + 1;
}

void parse_select(int pos, int end) {
  QueryState& q = query_state();
  const std::string& s = q.query;
  pos = skip_blanks(s, pos, end);
  // A leading * ends the parse with no item added.
  if (pos < end && s[static_cast<std::size_t>(pos)] == '*') return;
  bool other_items = false;
  while ((pos = skip_blanks(s, pos, end)) < end) {
    if (keyword_at(pos, end, kKwReport, kKwReport)) {
      if (!q.report_name.empty()) qSQLerr(372, kKindClauses, 2, "REPORT");
      pos = skip_blanks(s, pos + 7, end);
      int e = pos;
      while (e < end && s[static_cast<std::size_t>(e)] != ' ') ++e;
      const std::string name = s.substr(static_cast<std::size_t>(pos), static_cast<std::size_t>(e - pos));
      if (name.size() > 10) qSQLerr(584, kKindClauses, 3, name);
      q.report_name = name;
      q.is_report = true;
      pos = e;
      // REPORT cannot be mixed with other items: those before it are caught here, those after it
      // by the report_name test below.
      if (other_items) qSQLerr(372, kKindClauses, 11, name);
      continue;
    }
    if (!q.report_name.empty()) qSQLerr(372, kKindClauses, 11, s.substr(static_cast<std::size_t>(pos), 20));
    other_items = true;
    if (keyword_at(pos, end, kKwBreak, kKwBreak)) {
      if (q.nbreaks >= kMaxBreaks) qSQLerr(372, kKindClauses, 4, "BREAK");
      // Stores the index of the first item after the BREAK, which is where qSQLchkequflds starts
      // the next part.
      q.breaks[q.nbreaks++] = static_cast<int>(q.selected.size());
      pos += 6;
      continue;
    }
    QSelected item;
    if (const int k = keyword_at(pos, end, kKwSum, kKwPct)) {
      // SUM, AVE, MIN, MAX and PCT give 1 to 5, and a following OF adds 5, so AVE OF is 7 and PCT
      // OF is 10.
      item.sum = k - kKwSum + 1;
      pos = skip_blanks(s, pos + static_cast<int>(std::strlen(LITcc[k])), end);
      if (pos >= end) qSQLerr(375, kKindClauses, 5, LITcc[k]);
      if (keyword_at(pos, end, kKwOf, kKwOf)) {
        item.sum += 5;
        pos = skip_blanks(s, pos + 3, end);
        if (pos >= end) qSQLerr(375, kKindClauses, 6, LITcc[k]);
      }
    }
    int type = 0;
    if (s[static_cast<std::size_t>(pos)] == '(') {
      pos = query_expression(pos, end, &item.item);
      item.rec = kVariableRecord;
      item.heading = 0;
      type = qSQLvar_of(item.item).type;
    } else {
      pos = resolved_item(pos, end, kLvlSelect, 15, &item.rec, &item.item, &item.occ);
      // Taken now, since resolving the item after % would overwrite cur.
      type = query_state().cur.type;
    }
    if (item.sum > 0 && is_string_type(type)) qSQLerr(377, kKindClauses, 19, s.substr(0, 0) + "SUM");
    // Both forms of PCT need a second item after %, which is kept apart from the selected item
    // through qSQLaddpctfld.
    if (item.sum == 5 || item.sum == 10) {
      pos = skip_blanks(s, pos, end);
      if (pos >= end || s[static_cast<std::size_t>(pos)] != '%') qSQLerr(375, kKindClauses, 8, "PCT");
      pos = skip_blanks(s, pos + 1, end);
      int rec = 0, it = 0, occ = 0;
      pos = resolved_item(pos, end, kLvlSelect, 16, &rec, &it, &occ);
      qSQLaddpctfld(rec, occ, it);
    }
    // Options.
    for (;;) {
      // Options may come in any order; a repeated PRINT or WIDTH replaces the earlier one.
      pos = skip_blanks(s, pos, end);
      if (keyword_at(pos, end, kKwPrint, kKwPrint)) {
        pos = skip_blanks(s, pos + 6, end);
        if (pos >= end || s[static_cast<std::size_t>(pos)] != '"') qSQLerr(380, kKindClauses, 9, "PRINT");
        const std::size_t close = s.find('"', static_cast<std::size_t>(pos + 1));
        if (close == std::string::npos || static_cast<int>(close) >= end) qSQLerr(380, kKindClauses, 10, "PRINT");
        // Both quote positions are packed into one number: quotes at 42 and 50 give 42050. The
        // closing position must therefore stay below 1000.
        item.heading = pos * 1000 + static_cast<int>(close);
        pos = static_cast<int>(close) + 1;
      } else if (keyword_at(pos, end, kKwWidth, kKwWidth)) {
        pos = skip_blanks(s, pos + 6, end);
        int w = 0;
        while (pos < end && std::isdigit(static_cast<unsigned char>(s[static_cast<std::size_t>(pos)])))
          w = w * 10 + (s[static_cast<std::size_t>(pos++)] - '0');
        item.width = w;
      } else if (keyword_at(pos, end, kKwDistinct, kKwDistinct)) {
        if (item.sum > 0) qSQLerr(832, kKindClauses, 20, "DISTINCT");
        item.distinct = true;
        pos += 9;
      } else {
        break;
      }
    }
    qSQLaddsel(item);
    // The first item with OF sets total_kind to 1; a value already there is kept.
    if (item.sum >= 6) q.total_kind = q.total_kind ? q.total_kind : 1;
  }
}

void parse_order(bool group, int pos, int end) {
  const std::string& s = query_state().query;
  while ((pos = skip_blanks(s, pos, end)) < end) {
    int rec = 0, item = 0, occ = 0;
    pos = resolved_item(pos, end, group ? kLvlGroupBy : kLvlSortBy, group ? 17 : 18, &rec, &item, &occ);
    // qSQLgrpsrt returns the entry's number from 1, hence the n - 1 below.
    const int n = qSQLgrpsrt(group, rec, item, occ);
    QOrder& o = (group ? query_state().groupby : query_state().sortby)[static_cast<std::size_t>(n - 1)];
    pos = skip_blanks(s, pos, end);
    if (group && keyword_at(pos, end, kKwNewpage, kKwNewpage)) {
      o.newpage = true;
      pos += 8;
    } else if (!group && keyword_at(pos, end, kKwAsc, kKwDes)) {
      // A 'D' on any item makes qSQLaccess ask for a sort.
      o.dir = keyword_at(pos, end, kKwDes, kKwDes) ? 'D' : 'A';
      pos += 4;
    }
  }
}

}  // namespace

// Unlike keyword_at, this has no end limit and does not accept a keyword without its blank at the
// end of the text. pos must not exceed the text's size, or compare throws.
int qSQLgetcmd(const std::string& text, int pos, int first, int last) {
  for (int k = first; k <= last; ++k) {
    const std::size_t n = std::strlen(LITcc[k]);
    if (text.compare(static_cast<std::size_t>(pos), n, LITcc[k]) == 0) return k;
  }
  return 0;
}

// Changes characters one for one, so the length stays the same, and leaves quoted text alone. With
// strip, a,f[b,c]; becomes "A F(B,C) ": the comma between arguments is kept because brackets
// become parentheses before the depth is counted.
void qSQLupper(std::string& text, bool strip) {
  bool quoted = false;
  int depth = 0;
  for (char& c : text) {
    if (c == '"') {
      quoted = !quoted;
      continue;
    }
    if (quoted) continue;
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (c == '[') c = '(';
    if (c == ']') c = ')';
    if (c == '(') ++depth;
    if (c == ')' && depth > 0) --depth;
    if (strip && ((c == ',' && depth == 0) || c == ';')) c = ' ';
  }
}

int qSQLskip(const std::string& text, int advance, int pos, const char* set) {
  pos += advance;
  // strchr also finds the NUL that ends set, so without the extra test a NUL in the text would be
  // skipped as well.
  while (pos < static_cast<int>(text.size()) && std::strchr(set, text[static_cast<std::size_t>(pos)]) &&
         text[static_cast<std::size_t>(pos)] != '\0')
    ++pos;
  return pos;
}

// Ends are exclusive. In "SELECT A FROM B" the FROM at 9 closes the select clause as 0 to 9 and
// opens its own as 9 to 15. A keyword given twice keeps only its last range.
void qSQLsline() {
  QueryState& q = query_state();
  std::string& s = q.query;
  for (int c = 0; c < kClauses; ++c) q.clause_start[c] = q.clause_end[c] = -1;
  int current = kClSelect;
  q.clause_start[current] = 0;
  bool quoted = false;
  const int n = static_cast<int>(s.size());
  for (int i = 0; i < n; ++i) {
    const char c = s[static_cast<std::size_t>(i)];
    if (c == '"') quoted = !quoted;
    // Only a blank directly before a word is looked at, so each word start is tried once, and
    // keywords within quotes are ignored.
    if (quoted || c != ' ' || i + 1 >= n || s[static_cast<std::size_t>(i + 1)] == ' ') continue;
    const int k = clause_keyword_at(s, i + 1);
    if (k == 0) continue;
    // Joins the two words into GROUP_BY or SORT_BY. qSQLchkcmd skips just the clause's first word,
    // so BY would otherwise be parsed as an item.
    if (k == kClGroupBy || k == kClSortBy) s[static_cast<std::size_t>(i + 1 + (k == kClGroupBy ? 5 : 4))] = '_';
    q.clause_end[current] = i + 1;  // the clause keeps its blank
    current = k;
    q.clause_start[current] = i + 1;
    q.clause_end[current] = -1;
  }
  q.clause_end[current] = n;
}

bool qSQLclause(int c, int* start, int* end) {
  const QueryState& q = query_state();
  if (q.clause_start[c] < 0 || q.clause_end[c] < 0) return false;
  *start = q.clause_start[c];
  *end = q.clause_end[c];
  return true;
}

void qSQLchkcmd() {
  QueryState& q = query_state();
  const std::string& s = q.query;
  // FROM goes first so that its files get their record numbers before item references in the other
  // clauses can add files of their own.
  static const int kOrder[] = {kClFrom, kClSelect, kClWhere, kClGroupBy, kClSortBy, kClFor, kClLevel};
  for (int c : kOrder) {
    int start = 0, end = 0;
    if (!qSQLclause(c, &start, &end)) continue;
    // The clause's first word, then blanks.
    int pos = start;
    while (pos < end && s[static_cast<std::size_t>(pos)] == ' ') ++pos;
    while (pos < end && s[static_cast<std::size_t>(pos)] != ' ') ++pos;
    pos = skip_blanks(s, pos, end);
    // Only the select clause may be empty.
    if (pos >= end && c != kClSelect) qSQLerr(372, kKindClauses, 1, s.substr(static_cast<std::size_t>(start), 20));
    switch (c) {
      case kClSelect: parse_select(pos, end); break;
      case kClFrom: parse_from(pos, end); break;
      case kClWhere:
        // For WHERE and FOR just the position is noted here; their text is not parsed in this
        // function.
        q.where_start = pos;
        q.where_len = end - pos;
        break;
      case kClFor: q.for_start = pos; break;
      case kClGroupBy: parse_order(true, pos, end); break;
      case kClSortBy: parse_order(false, pos, end); break;
      case kClLevel: {
        int v = 0;
        while (pos < end && std::isdigit(static_cast<unsigned char>(s[static_cast<std::size_t>(pos)])))
          v = v * 10 + (s[static_cast<std::size_t>(pos++)] - '0');
        q.level_value = v;
        break;
      }
      default: break;
    }
  }
}

bool qSQLnamechar(char c) {
  // The dot counts as a name character so that record.field is scanned as one token, which
  // qSQLitem then splits at its first dot.
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
}

// ORD.QTY:3 gives record ORD, name QTY and occurrence 3. The name stays empty if no name character
// stands at pos, so callers must check it. A colon followed by neither digit nor letter is not
// consumed, and the returned position is that of the colon.
int qSQLitem(int pos, int end, ItemRef* out) {
  QueryState& q = query_state();
  const std::string& s = q.query;
  *out = ItemRef{};
  int e = pos;
  while (e < end && qSQLnamechar(s[static_cast<std::size_t>(e)])) ++e;
  std::string token = s.substr(static_cast<std::size_t>(pos), static_cast<std::size_t>(e - pos));
  const std::size_t dot = token.find('.');
  if (dot != std::string::npos) {
    out->record = token.substr(0, dot);
    token = token.substr(dot + 1);
    if (out->record.size() > 10) qSQLerr(360, kKindTables, 19, out->record);
    // A record prefix puts its file on the list even if FROM does not name it.
    if (!out->record.empty()) out->rec = qSQLaddrec(out->record);
  }
  if (token.size() > 18) qSQLerr(379, kKindTables, 20, token);
  out->name = token;
  if (e < end && s[static_cast<std::size_t>(e)] == ':') {
    int p = e + 1;
    if (p < end && std::isdigit(static_cast<unsigned char>(s[static_cast<std::size_t>(p)]))) {
      int v = 0;
      while (p < end && std::isdigit(static_cast<unsigned char>(s[static_cast<std::size_t>(p)])))
        v = v * 10 + (s[static_cast<std::size_t>(p++)] - '0');
      out->occ = v;
      e = p;
    } else {
      int b = p;
      while (p < end && std::isalnum(static_cast<unsigned char>(s[static_cast<std::size_t>(p)]))) ++p;
      const std::string occ_name = s.substr(static_cast<std::size_t>(b), static_cast<std::size_t>(p - b));
      if (occ_name.size() > 18) qSQLerr(379, kKindTables, 21, occ_name);
      if (!occ_name.empty()) {
        // A named occurrence is stored as the negative number of its entry, to tell it from a
        // literal one; qSQLchkocc looks the name up later.
        out->occ = -qSQLaddfvoccp(occ_name);
        e = p;
      }
    }
  }
  q.cur_record = out->rec;
  q.cur_occ = out->occ;
  return e;
}

// On entry *rec selects the search: kVariableRecord for dictionary variables only, a positive
// number for that file only, 0 for the listed files in order, then any other file, then the
// variables. A field thus hides a variable of the same name. On false, *rec and *item are
// unchanged. On true with a variable that takes arguments, nothing has been added and *item is 0,
// so callers must test qSQLargvar.
bool qSQLchkitem(int* rec, const std::string& name, int occ, bool make_var, int level, int* item) {
  QueryState& q = query_state();
  if (name.empty()) return false;
  if (make_var && name.rfind("KQ", 0) == 0) return false;
  DictRecord r;
  int32_t off = 0;
  int found_rec = 0;
  if (*rec == kVariableRecord) {
    off = qSQLgetdef("VARI", qSQLpad(name, 18), true, kVariSize, &r);
    found_rec = off > 0 ? kVariableRecord : 0;
  } else if (*rec > 0) {
    off = qSQLgetfiel(qSQLfilename(*rec), name, &r);
    found_rec = off > 0 ? *rec : 0;
  } else {
    for (int f = 1; f <= static_cast<int>(q.files.size()) && found_rec == 0; ++f) {
      off = qSQLgetfiel(qSQLfilename(f), name, &r);
      if (off > 0) found_rec = f;
    }
    if (found_rec == 0) {
      // Any file with a field of that name joins the FROM list.
      DictRecord any;
      const int32_t fien = qSQLlkp("FIEN", qSQLpad(name, 18));
      // 22 characters are the four of "FIEN" and the 18 of the padded name, so a neighbouring key
      // with another name is not accepted. The offset's sign is dropped before reading.
      if (fien != 0 && qSQLsamekey(22)) {
        const int32_t at = fien < 0 ? -fien : fien;
        if (qSQLread(kFieldSize.read, at, &any) >= kFieldSize.minimum) {
          const std::string file = any.name(26, 10);
          found_rec = qSQLaddrec(file);
          // Looked up again through the file just added, so that r and off describe the field in
          // that file.
          off = qSQLgetfiel(qSQLfilename(found_rec), name, &r);
          if (off <= 0) found_rec = 0;
        }
      }
    }
    if (found_rec == 0) {
      off = qSQLgetdef("VARI", qSQLpad(name, 18), true, kVariSize, &r);
      if (off > 0) found_rec = kVariableRecord;
    }
  }
  if (found_rec == 0) return false;
  const int type = qSQLinttype(static_cast<char>(r.byte(72)));
  q.cur.type = type;
  q.cur.length = r.be32(73);
  q.cur.decimals = r.be32(77);
  if (found_rec == kVariableRecord && qSQLvarargs(off) > 0) {
    // Its argument list follows the name: the caller parses it and adds the
    // variable with its arguments (qSQL_ParsFunction).
    q.cur.name = name;
    q.cur.source = off;
    *rec = kVariableRecord;
    *item = 0;
    return true;
  }
  if (found_rec == kVariableRecord) {
    const int n = qSQLaddvar(name, off, type, level, 0);
    *item = n;
  } else {
    // Only literal occurrences can fail: with 12 occurrences in the record, 13 is error 483, while
    // a named one is negative and passes.
    if (occ > r.be32(110)) qSQLerr(483, kKindTables, 24, name);
    *item = qSQLaddfld(found_rec, name, level, off, r);
  }
  *rec = found_rec;
  if (pack_type(type)) qSQLaddpfld(found_rec, *item, occ, type);
  // Set again after the add calls, so that the caller finds this item's type whatever they did to
  // cur.
  q.cur.type = type;
  return true;
}
