/*
 * Parses a query's WHERE clause into single conditions and works out the stage at which each can
 * be tested. qSQLParsWhere runs first: it fills q.conds through parse_condition and writes their
 * nesting to q.structure, so that (P=1 OR R=2) AND S=3 becomes "(A|B)&C". qSQLwhr1 then turns the
 * structure into triplets, gives each condition a stage letter and stores a test text per stage,
 * which qSQLstagetext hands out. The triplets sit in file-level variables refilled by qSQLwhr1, so
 * the stage helpers depend on that call. qSQL_Condition and qSQLWhereAfter put their own text into
 * q.query while they scan, because the item parser works on positions in it, and restore it
 * afterwards.
 */
#include "query/where_conditions.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <vector>

#include "files/status_blocks.h"
#include "compiler/expression_parser.h"
#include "compiler/reserved_words.h"
#include "query/clause_splitter.h"
#include "query/computed_variables.h"
#include "query/dictionary.h"
#include "query/line_entry.h"
#include "query/query_tables.h"

namespace {

// Place number that goes with error 386 when qSQLexprchk refuses the right side of a condition.
constexpr int kCheckPlace = 73;

bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A name of the dictionary: a field of a FROM file or of any file, or a
// variable. Nothing is added to the tables.
bool dictionary_name(const std::string& name) {
  DictRecord r;
  const QueryState& q = query_state();
  for (std::size_t f = 1; f <= q.files.size(); ++f)
    if (qSQLgetfiel(qSQLfilename(static_cast<int>(f)), name, &r) > 0) return true;
  // The 22 compared key bytes are the 4 of "FIEN" and the 18 of the padded name, so a key that
  // merely follows the wanted one does not count as a hit.
  if (qSQLlkp("FIEN", qSQLpad(name, 18)) != 0 && qSQLsamekey(22)) return true;
  return qSQLgetdef("VARI", qSQLpad(name, 18), true, kVariSize, &r) > 0;
}

// The four words are accepted here without asking the reserved word table; a string function must
// be passed with its "$".
bool function_name(const std::string& word) {
  if (word == "AND" || word == "OR" || word == "NOT" || word == "MOD") return true;
  return is_function_token(uRSVDwd(word.c_str(), static_cast<int>(word.size())));
}

// The operator at pos: its kind and length (table of the WHERE parser).
int operator_at(const std::string& s, int pos, int* length) {
  struct Op {
    const char* text;
    int kind;
  };
  static const Op kOps[] = {{"AND ", 1}, {"OR ", 2}, {"<>", 3}, {"<=", 4}, {">=", 5}, {"LIKE ", 6},
                            {">", 7},    {"<", 8},   {"=", 9},  {"^", 10}, {"*", 11}, {"/", 12},
                            {"-", 13},   {"+", 14},  {" ", 20}, {"(", 21}, {")", 22}, {",", 23}};
  // The first match wins, so "<>" and "<=" must stand before "<", and ">=" before ">". The word
  // operators carry their blank, which keeps a name such as ORDERS from being read as OR.
  for (const Op& o : kOps) {
    const std::size_t n = std::strlen(o.text);
    if (s.compare(static_cast<std::size_t>(pos), n, o.text) == 0) {
      *length = static_cast<int>(n);
      return o.kind;
    }
  }
  *length = 0;
  return 0;
}

int skip_blanks(const std::string& s, int pos, int end) {
  while (pos < end && s[static_cast<std::size_t>(pos)] == ' ') ++pos;
  return pos;
}

// Returns 1 to 12 for a three-letter month in capitals and 0 for everything else, so the result
// also serves as a yes or no test.
int month_of(const std::string& part) {
  static const char* const kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                        "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  for (int m = 0; m < 12; ++m)
    if (part == kMonths[m]) return m + 1;
  return 0;
}

bool all_digits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return is_digit(c); });
}

// The right side's end: an AND or OR at depth 0, an unmatched ")" or the end.
int expression_end(const std::string& s, int pos, int end) {
  int depth = 0;
  bool quoted = false;
  for (int i = pos; i < end; ++i) {
    const char c = s[static_cast<std::size_t>(i)];
    // Quoted text is passed over whole, so a parenthesis or an " AND " inside a literal does not
    // end the expression.
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '(') ++depth;
    if (c == ')') {
      if (depth == 0) return i;
      --depth;
    }
    // Returns the blank before the word, not the word itself: "(P+1) OR R=2" gives 5.
    // qSQLParsWhere skips that blank before it looks for the operator.
    if (depth == 0 && c == ' ' && (s.compare(static_cast<std::size_t>(i + 1), 4, "AND ") == 0 ||
                                   s.compare(static_cast<std::size_t>(i + 1), 3, "OR ") == 0))
      return i;
  }
  return end;
}

// Whether the left or right item of a condition needs a variable of some
// kind (or the set's file).
const QVariable* variable_of(int rec, int item) {
  if (rec != kVariableRecord || item <= 0) return nullptr;
  return &qSQLvar_of(item);
}

// One AND or OR of the condition tree. An operand is a condition letter from 'A' on or the
// lower-case result letter of an earlier triplet; op is '&' or '|'.
struct Triplet {
  char left, right, op, result;
};
// Working state of qSQLwhr1: the tree's nodes, operands before the triplets that use them, and in
// g_whole the letter of the root, which is a plain condition letter when there is a single
// condition.
std::vector<Triplet> g_triplets;
char g_whole = 0;

char stage_of_operand(char c);

// The earliest stage at which a node can reject anything. One side of an AND is enough for that,
// hence the minimum; an OR needs both sides, hence the maximum. With sides at stages 'A' and 'C'
// an AND gives 'A' and an OR gives 'C'.
char stage_of_triplet(const Triplet& t) {
  const char a = stage_of_operand(t.left), b = stage_of_operand(t.right);
  return t.op == '&' ? std::min(a, b) : std::max(a, b);
}

// Condition letters and stage letters share the alphabet but differ in meaning: condition 'B' is
// the second one parsed, stage 'B' is the second file.
char stage_of_operand(char c) {
  if (c >= 'A' && c <= 'Y') return query_state().conds[static_cast<std::size_t>(c - 'A')].stage;
  for (const Triplet& t : g_triplets)
    if (t.result == c) return stage_of_triplet(t);
  return 'A';
}

// Writes the part of a node that can be tested at the given stage, with "1" for a part that must
// wait. The text may be weaker than the full condition but does not reject a record the full one
// would accept: for (A&C)|B with C still to come it is "(A|B)".
std::string build_stage(char node, char stage) {
  if (node >= 'A' && node <= 'Y') return stage_of_operand(node) <= stage ? std::string(1, node) : "1";
  for (const Triplet& t : g_triplets) {
    if (t.result != node) continue;
    if (stage_of_triplet(t) > stage) return "1";
    const std::string l = build_stage(t.left, stage), r = build_stage(t.right, stage);
    // A waiting side of an AND is simply left out. An OR needs no such case, because it gets here
    // when both its sides have reached their stage, and neither then yields "1".
    if (t.op == '&') {
      if (l == "1") return r;
      if (r == "1") return l;
    }
    return "(" + l + t.op + r + ")";
  }
  return "1";
}

// The stage at which the whole of a node can be evaluated.
char full_stage(char node) {
  if (node >= 'A' && node <= 'Y') return stage_of_operand(node);
  for (const Triplet& t : g_triplets)
    if (t.result == node) return std::max(full_stage(t.left), full_stage(t.right));
  return 'A';
}

// A file's stage text without the conjuncts of the whole condition that an
// earlier file's test has already passed: a record reaches this file only
// when they held.
std::string build_file_stage(char node, char stage) {
  for (const Triplet& t : g_triplets) {
    if (t.result != node) continue;
    // Just the conjuncts at the top can be dropped one by one. An OR is left to the code below the
    // loop as one piece.
    if (t.op != '&') break;
    if (stage_of_triplet(t) > stage) return "1";
    const std::string l = build_file_stage(t.left, stage), r = build_file_stage(t.right, stage);
    if (l == "1") return r;
    if (r == "1") return l;
    return "(" + l + "&" + r + ")";
  }
  // Every condition in this piece was available to an earlier file. For A&B with stages 'A' and
  // 'B' the second file's text is "B", where build_stage would give "(A&B)".
  if (full_stage(node) < stage) return "1";
  return build_stage(node, stage);
}

// Reads one condition at pos, of the form item, operator, right side, and moves pos behind it. It
// works on a local QCondition that goes into its slot of q.conds at the end.
void parse_condition(int& pos, int end) {
  QueryState& q = query_state();
  const std::string& s = q.query;
  const int n = qSQL_AddWhere();
  QCondition c;
  if (s.compare(static_cast<std::size_t>(pos), 7, "SUM OF ") == 0) {
    c.summary = true;
    pos = skip_blanks(s, pos + 7, end);
  }
  if (pos >= end) qSQLerr(386, kKindParser, 11, "WHERE");
  ItemRef ref;
  int after = qSQLitem(pos, end, &ref);
  if (ref.name.empty()) qSQLerr(386, kKindParser, 12, s.substr(static_cast<std::size_t>(pos), 20));
  int rec = ref.rec, item = 0;
  if (!qSQLchkitem(&rec, ref.name, ref.occ, true, kLvlWhere, &item)) qSQLerr(362, kKindParser, 13, ref.name);
  // Taken from q.cur right after the left item's check, because the operator, literal and date
  // tests below need this type while further items are being checked.
  const int type = q.cur.type;
  if (rec == kVariableRecord) {
    if (qSQLargvar(rec, item)) {
      const QCurrent cur = q.cur;
      after = qSQL_ParsFunction(cur.name, cur.source, cur.type, kLvlWhere, after, end, &item, nullptr);
    }
  } else {
    const DictRecord fr = qSQLfieldrec(item);
    if (fr.be32(82) % 100 != 0) c.pushable = false;
  }
  if (ref.occ != 0) {
    c.pushable = false;
    qSQLaddset(rec, item, ref.occ);
  }
  // A cleared pushable matters in qSQLwhr1 when q.all_relational is set: the condition then goes
  // to stage 'V' instead of its file's stage.
  if (type == 28 || type == 29 || type == 30 || type == 32 || type == 33 || type == 35) c.pushable = false;
  if (q.date_window && (type == 21 || type == 26)) c.pushable = false;
  c.lrec = rec;
  c.litem = item;
  c.locc = ref.occ;
  pos = after;
  // A substring follows its item as (a,b), digits without blanks, and is packed into one number:
  // (3,5) becomes 305. A missing number counts as 0.
  if (pos < end && s[static_cast<std::size_t>(pos)] == '(') {
    if (!qSQLstrtype(type)) qSQLerr(386, kKindParser, 56, ref.name);
    int a = 0, b = 0, p = pos + 1;
    while (p < end && is_digit(s[static_cast<std::size_t>(p)])) a = a * 10 + (s[static_cast<std::size_t>(p++)] - '0');
    if (p >= end || s[static_cast<std::size_t>(p)] != ',') qSQLerr(386, kKindParser, 57, ref.name);
    ++p;
    while (p < end && is_digit(s[static_cast<std::size_t>(p)])) b = b * 10 + (s[static_cast<std::size_t>(p++)] - '0');
    if (p >= end || s[static_cast<std::size_t>(p)] != ')') qSQLerr(386, kKindParser, 58, ref.name);
    c.substring = a * 100 + b;
    c.pushable = false;
    pos = p + 1;
  }
  pos = skip_blanks(s, pos, end);
  if (pos >= end) qSQLerr(386, kKindParser, 14, ref.name);
  int oplen = 0;
  const int op = operator_at(s, pos, &oplen);
  // Kinds 3 to 9 are the comparisons and LIKE; arithmetic signs, AND, OR and punctuation are
  // refused in this position.
  if (op < 3 || op > 9) qSQLerr(386, kKindParser, 16, s.substr(static_cast<std::size_t>(pos), 20));
  if (op == 6 && !qSQLstrtype(type)) qSQLerr(386, kKindParser, 17, ref.name);
  c.op = op;
  pos = skip_blanks(s, pos + oplen, end);
  if (pos >= end) qSQLerr(386, kKindParser, 18, ref.name);
  const char first = s[static_cast<std::size_t>(pos)];
  // The right side is remembered as a position and length in q.query, not as text. qSQLWhereAfter
  // cuts it out again later, so q.query must still hold the same text then.
  c.rpos = pos;
  if (first == '?' || first == ':') {
    if (first == ':' && (pos + 1 >= end || !is_digit(s[static_cast<std::size_t>(pos + 1)])))
      qSQLerr(386, kKindParser, 19, s.substr(static_cast<std::size_t>(pos), 20));
    c.rkind = 3;
    // For a parameter ritem holds what qSQLaddparam returns, not an item number, so rkind must be
    // looked at before ritem is used.
    c.ritem = qSQLaddparam(rec, item, op, c.summary ? 1 : 0);
    ++pos;
    while (pos < end && is_digit(s[static_cast<std::size_t>(pos)])) ++pos;
  } else if (first == '"') {
    if (!qSQLstrtype(type)) qSQLerr(386, kKindParser, 20, ref.name);
    // The next quote closes the literal; there is no doubled or escaped quote inside one.
    const std::size_t close = s.find('"', static_cast<std::size_t>(pos + 1));
    if (close == std::string::npos || static_cast<int>(close) >= end) qSQLerr(386, kKindParser, 70, ref.name);
    c.rkind = 4;
    pos = static_cast<int>(close) + 1;
  } else if (op == 6) {
    qSQLerr(386, kKindParser, 61, ref.name);
  } else {
    int32_t date = 0;
    // A date is tried before an expression, since 12/05/24 would also pass qSQLexprchk, as two
    // divisions. The candidate runs to the next blank or ")".
    int e = pos;
    while (e < end && s[static_cast<std::size_t>(e)] != ' ' && s[static_cast<std::size_t>(e)] != ')') ++e;
    if (type >= 21 && type <= 35 && qSQLdate(s.substr(static_cast<std::size_t>(pos), static_cast<std::size_t>(e - pos)), type, &date)) {
      c.rkind = 5;
      c.date = date;
      pos = e;
    } else {
      e = expression_end(s, pos, end);
      const std::string text = s.substr(static_cast<std::size_t>(pos), static_cast<std::size_t>(e - pos));
      if (!qSQLexprchk(text)) qSQLerr(386, kKindParser, kCheckPlace, text);
      int items = 0;
      bool other = false;
      // Collects the items of the right side in c.ritems and notes in other whether anything but
      // items and blanks occurs. Both decide the kind set after the loop.
      for (int p = pos; p < e;) {
        const char ch = s[static_cast<std::size_t>(p)];
        if (ch == '"') {
          const std::size_t close = s.find('"', static_cast<std::size_t>(p + 1));
          p = close == std::string::npos ? e : static_cast<int>(close) + 1;
          other = true;
          continue;
        }
        if (is_upper(ch)) {
          ItemRef r2;
          int a2 = qSQLitem(p, e, &r2);
          int rr = r2.rec, it2 = 0;
          if (qSQLchkitem(&rr, r2.name, r2.occ, true, kLvlWhere, &it2)) {
            if (qSQLargvar(rr, it2)) {
              const QCurrent cur = q.cur;
              a2 = qSQL_ParsFunction(cur.name, cur.source, cur.type, kLvlWhere, a2, e, &it2, nullptr);
            }
            c.ritems.push_back({rr, it2, r2.occ});
            if (rr == kVariableRecord) c.rvariable = true;
            if (++items == 1) {
              c.rrec = rr;
              c.ritem = it2;
              c.rocc = r2.occ;
            }
            // Raises rrec to the highest file number met, while ritem and rocc stay with the first
            // item. For fields of files 1 and 3 rrec ends as 3, so the condition waits for the
            // third file.
            if (rr != kVariableRecord && rr > c.rrec) c.rrec = rr;
            if (r2.occ != 0) c.pushable = false;
            if (rr != kVariableRecord && qSQLfieldrec(it2).be32(82) % 100 != 0) c.pushable = false;
          } else {
            other = true;
          }
          // Steps at least one character, so the loop ends even if the item parser did not
          // advance.
          p = a2 > p ? a2 : p + 1;
          continue;
        }
        if (ch != ' ') other = true;
        ++p;
      }
      // No item is a literal (4), a lone item is 1 and anything mixed is an expression (2): 100
      // gives 4, QTY gives 1, QTY*2 gives 2.
      c.rkind = items == 0 ? 4 : (items == 1 && !other ? 1 : 2);
      pos = e;
    }
  }
  c.rlen = pos - c.rpos;
  // Items of types 16 to 19, copied as strings by qSQL_Set_X_Values, can be compared with a
  // parameter, a literal or one plain item, but not with an expression.
  if (type >= 16 && type <= 19 && c.rkind != 3 && c.rkind != 4 && c.rkind != 1)
    qSQLerr(386, kKindParser, 62, ref.name);
  q.conds[static_cast<std::size_t>(n - 1)] = c;
}

}  // namespace

// Checks characters, names, numbers and the nesting of parentheses, not the order of operands and
// operators. Empty text passes.
bool qSQLexprchk(const std::string& text) {
  int depth = 0;
  const int n = static_cast<int>(text.size());
  for (int i = 0; i < n;) {
    const char c = text[static_cast<std::size_t>(i)];
    if (c == '"') {
      const std::size_t close = text.find('"', static_cast<std::size_t>(i + 1));
      if (close == std::string::npos) return false;
      i = static_cast<int>(close) + 1;
      continue;
    }
    if (c == ' ' || c == '+' || c == '-' || c == '*' || c == '/' || c == '^' || c == '=' || c == '<' ||
        c == '>' || c == ',') {
      ++i;
      continue;
    }
    if (c == '(') {
      ++depth;
      ++i;
      continue;
    }
    if (c == ')') {
      // Failing at once refuses ")(", which a count taken at the end would accept.
      if (--depth < 0) return false;
      ++i;
      continue;
    }
    if (is_digit(c) || c == '.') {
      int points = 0;
      while (i < n && (is_digit(text[static_cast<std::size_t>(i)]) || text[static_cast<std::size_t>(i)] == '.'))
        points += text[static_cast<std::size_t>(i++)] == '.';
      if (points > 1) return false;
      continue;
    }
    if (is_upper(c)) {
      int e = i;
      while (e < n && qSQLnamechar(text[static_cast<std::size_t>(e)])) ++e;
      std::string word = text.substr(static_cast<std::size_t>(i), static_cast<std::size_t>(e - i));
      if (e < n && text[static_cast<std::size_t>(e)] == '$') {
        // A string function's name keeps its "$".
        if (!function_name(word + "$")) return false;
        i = e + 1;
        continue;
      }
      // A qualified name is looked up by the part behind its first point, and a name ending in the
      // point is refused. The function test applies to unqualified words, so a qualified field may
      // share a function's name.
      const std::size_t dot = word.find('.');
      const std::string name = dot == std::string::npos ? word : word.substr(dot + 1);
      if (dot == std::string::npos && function_name(word)) {
        i = e;
        continue;
      }
      if (name.empty() || !dictionary_name(name)) return false;
      // An occurrence: ":" and digits or a name.
      if (e < n && text[static_cast<std::size_t>(e)] == ':') {
        int p = e + 1;
        if (p >= n || !std::isalnum(static_cast<unsigned char>(text[static_cast<std::size_t>(p)]))) return false;
        while (p < n && std::isalnum(static_cast<unsigned char>(text[static_cast<std::size_t>(p)]))) ++p;
        e = p;
      }
      i = e;
      continue;
    }
    return false;  // "\", ":", ";", "'", "?" and every other character
  }
  return depth == 0;
}

// Returns false for text that is not a date or time, which lets parse_condition go on to read it
// as an expression; value is then left untouched.
bool qSQLdate(const std::string& text, int type, int32_t* value) {
  const QueryState& q = query_state();
  for (char sep : {':', '/', '-'}) {
    const std::size_t a = text.find(sep);
    if (a == std::string::npos) continue;
    const std::size_t b = text.find(sep, a + 1);
    // Exactly two separators of the same sort are required. In 12/05-24 the "/" is found first,
    // has no second one, and the text is refused.
    if (b == std::string::npos || text.find(sep, b + 1) != std::string::npos) return false;
    const std::string p1 = text.substr(0, a), p2 = text.substr(a + 1, b - a - 1), p3 = text.substr(b + 1);
    if (!all_digits(p3)) return false;
    auto part = [](const std::string& p) { return all_digits(p) ? std::stoi(p) : month_of(p); };
    if ((!all_digits(p1) && !month_of(p1)) || (!all_digits(p2) && !month_of(p2))) return false;
    // Must come before std::stoi, which throws on a number too large for an int.
    if (p1.size() > 4 || p2.size() > 4 || p3.size() > 4) return false;
    int x = part(p1), y = part(p2), z = std::stoi(p3);
    // Type 22 is a time, packed as hours, minutes and seconds: 12:30:05 becomes 123005.
    if (type == 22) {
      if (x >= 24 || y >= 60 || z >= 60) return false;
      *value = x * 10000 + y * 100 + z;
      return true;
    }
    int day = x, month = y;
    // Day first is the default. In MAR/5/2024 the first part alone is a month name, so the two are
    // swapped to day 5, month 3.
    const bool month_first = qSQLdatfm() != 0 || (month_of(p1) != 0 && month_of(p2) == 0);
    if (month_first) std::swap(day, month);
    int year = z;
    if (day < 1 || day >= 32 || month < 1 || month >= 13 || year >= 10000) return false;
    const int w = q.date_window;
    // The window gives the first year of a hundred-year span. With 1950 the year 49 becomes 2049
    // and 50 becomes 1950.
    if (w && year <= 99) year = w % 100 > year ? (w / 100 + 1) * 100 + year : w / 100 * 100 + year;
    if (type == 23) {
      // Type 23 counts years from 1900, so 2024 is passed on as 124, or as 24 when a window is
      // set.
      int y23 = year > 99 ? year - 1900 : year;
      if (w) y23 %= 100;
      *value = uJDi(y23, month, day);
      return true;
    }
    // Without a window most types keep two year digits, so 15/03/2024 is stored as 240315. Types
    // 27 and 28 keep four and take the current century for a short year, giving 20240315. With a
    // window the full year stays for all types that get here.
    if (!w) {
      if (type != 27 && type != 28) {
        year %= 100;
      } else if (year <= 99) {
        std::time_t now = std::time(nullptr);
        std::tm tm{};
        localtime_r(&now, &tm);
        year += (tm.tm_year + 1900) / 100 * 100;
      }
    }
    *value = year * 10000 + month * 100 + day;
    return true;
  }
  return false;
}

// Alternates between a condition and an AND or OR until the clause ends. Parentheses are copied to
// q.structure without being matched; qSQLwhr1 pairs them.
void qSQLParsWhere() {
  QueryState& q = query_state();
  if (q.where_start < 0) return;
  const std::string& s = q.query;
  int start = 0, end = 0;
  if (!qSQLclause(kClWhere, &start, &end)) return;
  int pos = q.where_start;
  std::string& st = q.structure;
  auto put = [&](char c) {
    if (st.size() >= kMaxStructure) qSQLerr(386, kKindTables, 22, "WHERE");
    st += c;
  };
  for (;;) {
    while (pos < end && (s[static_cast<std::size_t>(pos)] == ' ' || s[static_cast<std::size_t>(pos)] == '(')) {
      if (s[static_cast<std::size_t>(pos)] == '(') put('(');
      ++pos;
    }
    if (pos >= end) qSQLerr(386, kKindParser, 10, "WHERE");
    parse_condition(pos, end);
    // The letter comes from the size of q.conds, so it relies on parse_condition having added its
    // entry: the first condition is 'A'.
    put(static_cast<char>('A' + q.conds.size() - 1));
    while (pos < end && (s[static_cast<std::size_t>(pos)] == ' ' || s[static_cast<std::size_t>(pos)] == ')')) {
      if (s[static_cast<std::size_t>(pos)] == ')') put(')');
      ++pos;
    }
    if (pos >= end) break;
    int len = 0;
    const int op = operator_at(s, pos, &len);
    if (op != 1 && op != 2) qSQLerr(386, kKindParser, 6, s.substr(static_cast<std::size_t>(pos), 20));
    put(op == 1 ? '&' : '|');
    pos += len;
  }
}

// Needs q.conds and q.structure as left by qSQLParsWhere. Old triplets and stages are cleared
// before the return for an empty structure, so nothing of an earlier query remains in them.
void qSQLwhr1() {
  QueryState& q = query_state();
  g_triplets.clear();
  g_whole = 0;
  for (QCondition& c : q.conds) c.stage = 0;
  if (q.structure.empty()) return;
  // 1. Triplets by operator precedence: AND binds tighter than OR.
  std::vector<char> operands, operators;
  char next_result = 'a';
  // Joins the two topmost operands with the topmost operator and puts the result letter back as an
  // operand. A|B&C yields the triplets BC& and Aa|, and q.triplets becomes "BC&Aa|b".
  auto combine = [&]() {
    if (operands.size() < 2 || operators.empty()) qSQLerr(386, kKindParser, 60, "WHERE");
    const char r = operands.back();
    operands.pop_back();
    const char l = operands.back();
    operands.pop_back();
    const char op = operators.back();
    operators.pop_back();
    // Each triplet takes three characters in q.triplets, hence the factor.
    if (g_triplets.size() * 3 >= kMaxStructure) qSQLerr(386, kKindTables, 22, "WHERE");
    g_triplets.push_back({l, r, op, next_result});
    operands.push_back(next_result++);
  };
  // An AND is joined as soon as its right operand is there, while an OR waits for ")" or the end;
  // this gives AND its precedence. The "(" test keeps the AND in A&(B|C) from being joined to B
  // before the group is complete.
  auto arrive = [&](char operand) {
    operands.push_back(operand);
    if (!operators.empty() && operators.back() == '&' && operands.size() >= 2 && operands[operands.size() - 2] != '(')
      combine();
  };
  for (char c : q.structure) {
    if (c == '(') {
      operands.push_back('(');
    } else if (c == '&' || c == '|') {
      operators.push_back(c);
    } else if (c == ')') {
      if (operands.size() < 2) qSQLerr(386, kKindParser, 60, "WHERE");
      while (operands.size() >= 2 && operands[operands.size() - 2] != '(') combine();
      const char group = operands.back();
      operands.pop_back();
      if (operands.empty() || operands.back() != '(') qSQLerr(386, kKindParser, 60, "WHERE");
      operands.pop_back();
      // The finished group arrives like a single condition, so an AND waiting before the
      // parenthesis is joined now.
      arrive(group);
    } else {
      arrive(c);
    }
  }
  while (operands.size() > 1) combine();
  if (operands.empty() || operands.back() == '(') qSQLerr(386, kKindParser, 60, "WHERE");
  g_whole = operands.back();
  q.triplets.clear();
  for (const Triplet& t : g_triplets) q.triplets += std::string{t.left, t.right, t.op};
  q.triplets += g_whole;
  // 2. Each condition's stage.
  const int set_file = q.set_loop % 100;
  for (std::size_t n = 0; n < q.conds.size(); ++n) {
    QCondition& c = q.conds[n];
    const QVariable* lv = variable_of(c.lrec, c.litem);
    // Just for a lone item on the right is ritem an item number here; for a parameter it would
    // point at an unrelated variable.
    const QVariable* rv = c.rkind == 1 ? variable_of(c.rrec, c.ritem) : nullptr;
    const bool expression = c.rkind == 2;
    const int cn = static_cast<int>(n);
    char st = 0;
    // Stages are tried from the latest back, and the first that fits wins, so a condition with
    // several late items waits for the last of them.
    if (c.summary || (lv && lv->kind == 5)) {
      st = 'Z';
    } else if (q.sort && ((lv && lv->kind >= 3) || (rv && rv->kind >= 3) || (expression && qSQLWhereAfter(cn, 'Y')))) {
      st = 'Y';
    } else if (q.set_loop && ((lv && lv->kind == 1) || (rv && rv->kind == 1) || c.lrec == set_file ||
                              (c.rkind == 1 && c.rrec == set_file) || (expression && qSQLWhereAfter(cn, 'X')))) {
      st = 'X';
    } else {
      int high = c.lrec == kVariableRecord ? 0 : c.lrec;
      bool var = c.lrec == kVariableRecord || (c.rkind == 1 && c.rrec == kVariableRecord) ||
                 (expression && c.rvariable);
      // A negative occurrence refers to a named one: -1 is entry 0 of occnames. If that name is a
      // field, its file must have been read too.
      if (c.locc < 0) high = std::max(high, q.occnames[static_cast<std::size_t>(-c.locc - 1)].rec);
      if ((c.rkind == 1 || c.rkind == 2) && c.rrec != kVariableRecord) high = std::max(high, c.rrec);
      // The highest file number becomes the letter, so fields of files 1 and 3 give 'C'. With no
      // file at all the stage is 'A'.
      st = var ? 'V' : static_cast<char>('A' + std::max(high, 1) - 1);
      if (q.all_relational) {
        const bool server_var = (!lv || lv->kind == -1) && (!rv || rv->kind == -1);
        if (st == 'V' && server_var) st = 'U';
        // Stands after the change to 'U' on purpose: a condition that cannot be pushed goes back
        // to 'V' even if its variables would allow 'U'.
        if (st != 'V' && !c.pushable) st = 'V';
      }
    }
    c.stage = st;
  }
  // 4. The stage texts.
  bool alternatives = q.all_relational;
  for (const QFile& f : q.files) alternatives = alternatives || f.kind == 3 || f.kind == 20;
  auto build = [&](char stage) {
    const bool later_file = stage > 'A' && stage < 'A' + static_cast<int>(q.files.size()) && !alternatives;
    std::string t = later_file ? build_file_stage(g_whole, stage) : build_stage(g_whole, stage);
    // Nothing to test at this stage: stage_set is not raised, and qSQLstagetext returns an empty
    // string for it.
    if (t == "1") return;
    if (t.size() > kMaxStructure) qSQLerr(386, kKindTables, 22, "WHERE");
    q.stage_text[stage - 'A'] = t;
    q.stage_set[stage - 'A'] = true;
  };
  for (std::size_t f = 1; f <= q.files.size(); ++f) build(static_cast<char>('A' + f - 1));
  // A late stage gets a text when some condition belongs to it. That text repeats the earlier
  // conditions as well: A&B with stages 'A' and 'Z' gives "(A&B)" at 'Z'.
  for (char s : {'U', 'V', 'X', 'Y', 'Z'}) {
    bool used = false;
    for (const QCondition& c : q.conds) used = used || c.stage == s;
    if (used) build(s);
  }
}

std::string qSQLstagetext(char s) {
  const QueryState& q = query_state();
  if (s < 'A' || s > 'Z' || !q.stage_set[s - 'A']) return {};
  return q.stage_text[s - 'A'];
}

// Replaces the item names in a condition text by their generated names and copies literals,
// operators and unknown words as they are. Kinds 1, 4, 5 and 6 refer to the "X" copies of the
// items.
std::string qSQL_Condition(const std::string& text, int mode, int rec, int kind) {
  QueryState& q = query_state();
  const bool copies = kind == 1 || kind == 4 || kind == 5 || kind == 6;
  std::string out;
  const int level = mode == 1 ? kLvlRecType : mode == 2 ? kLvlLineCond : kLvlConn;
  const std::string saved = q.query;
  q.query = text;
  const int end = static_cast<int>(text.size());
  for (int p = 0; p < end;) {
    const char c = text[static_cast<std::size_t>(p)];
    if (c == '"') {
      const std::size_t close = text.find('"', static_cast<std::size_t>(p + 1));
      const int e = close == std::string::npos ? end : static_cast<int>(close) + 1;
      out += text.substr(static_cast<std::size_t>(p), static_cast<std::size_t>(e - p));
      p = e;
      continue;
    }
    if (is_upper(c)) {
      ItemRef ref;
      const int after = qSQLitem(p, end, &ref);
      // In mode 1 an unqualified name is looked up in the record type's own file.
      int r = ref.rec ? ref.rec : (mode == 1 ? rec : 0), item = 0;
      const std::string word = text.substr(static_cast<std::size_t>(p), static_cast<std::size_t>(after - p));
      bool found = qSQLchkitem(&r, ref.name, ref.occ, true, level, &item);
      // A record-type condition names its own record's fields: an
      // unqualified name that is a field of another file is refused too.
      if (!found && mode == 1 && !ref.rec && qSQLlkp("FIEN", qSQLpad(ref.name, 18)) != 0 && qSQLsamekey(22)) {
        // The caller's query is put back before the error is raised, as on the normal way out.
        q.query = saved;
        qSQLerr(817, kKindTables, 34, ref.name);
      }
      int next = after;
      if (found && qSQLargvar(r, item)) {
        const QCurrent cur = q.cur;
        next = qSQL_ParsFunction(cur.name, cur.source, cur.type, level, after, end, &item, nullptr);
      }
      if (found) {
        if (mode == 1 && r != rec && r != kVariableRecord) {
          q.query = saved;
          qSQLerr(817, kKindTables, ref.rec ? 33 : 34, ref.name);
        }
        qSQLfld(r, item, ref.occ, true);
        const std::string gen = q.cur.gen;
        const char suffix = qSQLstrtype(q.cur.type) ? '$' : ' ';
        if (copies) {
          // The copy lines are entered with the caller's query in place; the scan then needs its
          // own text again.
          q.query = saved;
          qSQL_Set_X_Values();
          q.query = text;
        }
        // For a generated name N1 a string item becomes XN1$ as a copy and N1$ with a leading
        // blank otherwise. The blanks keep the name apart from its neighbours.
        out += (copies ? "X" : " ") + gen + suffix;
      } else {
        out += word;
      }
      p = next > p ? next : p + 1;
      continue;
    }
    out += c;
    ++p;
  }
  q.query = saved;
  return out;
}

// Tells whether the right side of condition n, counted from 0, has to wait for the given stage.
// The character scan can decide for 'V' alone; for 'X' and 'Y' the answer comes from the items in
// c.ritems.
bool qSQLWhereAfter(int n, char stage) {
  QueryState& q = query_state();
  const QCondition& c = q.conds[static_cast<std::size_t>(n)];
  const std::string text = q.query.substr(static_cast<std::size_t>(c.rpos), static_cast<std::size_t>(c.rlen));
  const std::string saved = q.query;
  q.query = text;
  const int end = static_cast<int>(text.size());
  bool after = false;
  int depth = 0, mod_depth = -1;
  for (int p = 0; p < end && !after;) {
    const char ch = text[static_cast<std::size_t>(p)];
    if (is_upper(ch)) {
      ItemRef ref;
      const int e = qSQLitem(p, end, &ref);
      int rec = ref.rec, item = 0;
      if (ref.name == "MOD") mod_depth = depth;
      else if (!qSQLchkitem(&rec, ref.name, ref.occ, true, kLvlWhere, &item)) after = stage == 'V';
      p = e > p ? e : p + 1;
      continue;
    }
    if (ch == '(') ++depth;
    // A comma is plain while a MOD is open. In MOD(P,2) mod_depth is 0, "(" raises depth to 1 and
    // ")" brings it back to 0, which closes the MOD.
    if (ch == ')' && --depth == mod_depth) mod_depth = -1;
    const bool plain = ch == ' ' || ch == '(' || ch == ')' || ch == '*' || ch == '+' || ch == '-' || ch == '/' ||
                       is_digit(ch) || (ch == ',' && mod_depth >= 0);
    if (!plain && stage == 'V') after = true;
    ++p;
  }
  q.query = saved;
  // The items the parse resolved, variables with their arguments included.
  for (const QItemRef& r : c.ritems) {
    if (after) break;
    if (r.rec == kVariableRecord) {
      const int kind = qSQLvar_of(r.item).kind;
      after = (stage == 'Y' && kind >= 3) || (stage == 'X' && kind == 1) || (stage == 'V' && kind != -1);
    } else if (stage == 'X' && r.occ == 0 && qSQLfieldrec(r.item).be32(110) > 1) {
      after = true;
    }
  }
  return after;
}

void qSQL_ProcessWhereItem(char letter, int mode, WhereItemOp op, void* context) {
  const QueryState& q = query_state();
  const int n = letter - 'A';
  if (n < 0 || n >= static_cast<int>(q.conds.size())) return;
  // A copy, so the callback may add to q.conds without invalidating the condition being walked.
  const QCondition c = q.conds[static_cast<std::size_t>(n)];
  op(mode, c.lrec, c.litem, c.locc, context);
  if (c.rkind == 1 || c.rkind == 2)
    for (const QItemRef& r : c.ritems) op(mode, r.rec, r.item, r.occ, context);
}

// n is a position in the stage 'Z' text, not a condition number. In "(A&B)" position 3 is B, and
// the result tells whether A has the same left item and occurrence.
bool qSQLchkwhr(int n) {
  const QueryState& q = query_state();
  const std::string z = qSQLstagetext('Z');
  if (n < 0 || n >= static_cast<int>(z.size())) return false;
  auto condition = [&](char letter) -> const QCondition* {
    const int i = letter - 'A';
    return letter >= 'A' && letter <= 'Y' && i < static_cast<int>(q.conds.size()) ? &q.conds[static_cast<std::size_t>(i)]
                                                                                   : nullptr;
  };
  const QCondition* at = condition(z[static_cast<std::size_t>(n)]);
  if (!at) return false;
  for (int i = 0; i < n; ++i) {
    const QCondition* c = condition(z[static_cast<std::size_t>(i)]);
    if (c && c->lrec == at->lrec && c->litem == at->litem && c->locc == at->locc) return true;
  }
  return false;
}

// Works on q.cur, so qSQLfld must have been called for the item just before, as qSQL_Condition
// does.
void qSQL_Set_X_Values() {
  QueryState& q = query_state();
  const QCurrent c = q.cur;
  // One copy per generated name: a second use of the same item enters no further lines.
  if (std::find(q.copies.begin(), q.copies.end(), c.gen) != q.copies.end()) return;
  q.copies.push_back(c.gen);
  const bool string_item = (c.type >= 16 && c.type <= 19) || c.type == 26;
  const char suffix = qSQLstrtype(c.type) || c.type == 26 ? '$' : ' ';
  auto enter = [&](const std::string& text) {
    qSQLenterline(q.copy_line, text, false);
    ++q.copy_line;
  };
  // The declaration must precede the LET. A string N1 of length 20 gives DIM XN1$(20), a number of
  // length 8 with 2 decimals $NUMERIC XN1(8.2); a number without decimals is not declared.
  if (string_item) enter("DIM X" + c.gen + "$(" + std::to_string(c.length) + ")");
  else if (c.decimals > 0)
    enter("$NUMERIC X" + c.gen + "(" + std::to_string(c.length) + "." + std::to_string(c.decimals) + ")");
  enter("LET X" + c.gen + suffix + "=" + c.gen + suffix);
}
