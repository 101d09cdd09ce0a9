/*
 * Collects the variables a query computes and works out, from each one's expression text, what it
 * uses, where it is placed and in which order it must be computed. A variable's number is its
 * index in q.vars plus 1 and stays fixed, while q.sequence holds the bare indexes in computing
 * order and is rearranged. Variables are added first; qSQLparsevars then scans their expressions,
 * which may add more. qSQLChkVarGen needs the packed placement that scan leaves, and
 * qSQLChkVarMaxRecn reduces it to a plain record number, so they must run in that order.
 */
#include "query/computed_variables.h"

#include <algorithm>
#include <cctype>

#include "query/clause_splitter.h"
#include "query/dictionary.h"
#include "query/line_entry.h"
#include "query/query_tables.h"

namespace {

// An argument is referred to by a single digit, $1 to $9, so a tenth could not be named.
constexpr int kMaxArgs = 9;

bool numeric_item(int t) { return (t >= 1 && t <= 9) || t == 13 || t == 14; }

// The text starts at offset 94 and its length stands at 90; a length that is negative or runs past
// the record is an error. Upper-casing is done without strip, so the commas between arguments
// stay.
std::string vari_expression(int32_t source) {
  const DictRecord r = qSQLvarirec(source);
  const int32_t n = r.be32(90);
  if (n < 0 || 94 + n > r.count) qSQLerr(376, kKindTables, 27, r.name(8, 18));
  std::string e = r.text(94, n);
  qSQLupper(e, false);
  return e;
}

// Compares what the arguments resolved to and not their names, so two spellings of one item count
// as the same argument.
bool same_arguments(const QVariable& v, const std::vector<QArg>& args) {
  if (v.args.size() != args.size()) return false;
  for (std::size_t i = 0; i < args.size(); ++i)
    if (v.args[i].rec != args[i].rec || v.args[i].item != args[i].item || v.args[i].occ != args[i].occ)
      return false;
  return true;
}

// Appending can move the elements of q.vars, so no reference into it may be held across a call
// that can add a variable. A negative before puts the new one last in the computing order.
int new_variable(const QVariable& v, int before) {
  QueryState& q = query_state();
  if (q.vars.size() >= kMaxVariables) qSQLerr(369, kKindTables, 13, v.name);
  q.vars.push_back(v);
  const int index = static_cast<int>(q.vars.size() - 1);
  if (before < 0) q.sequence.push_back(index);
  else q.sequence.insert(q.sequence.begin() + before, index);
  return index + 1;
}

// The expression text of a variable: the VARI record's, or the query's own
// between the positions kept.
std::string expression_of(const QVariable& v) {
  if (v.name.rfind("KQV", 0) == 0) {
    // Undoes the packing of qSQLaddqexpr: 12045 is start 12 and end 45, a text of 33 characters.
    // This needs the query's own text in q.query.
    const int start = v.source / 1000, end = v.source % 1000;
    return query_state().query.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
  }
  return vari_expression(v.source);
}

// Scans one variable's expression at sequence position seq; returns true
// when it inserted a variable before it (the position is parsed again).
bool parse_variable(int seq) {
  QueryState& q = query_state();
  const int index = q.sequence[static_cast<std::size_t>(seq)];
  // Works on a copy, since resolving names below can add variables and move the table. The copy is
  // written back at both exits.
  QVariable v = q.vars[static_cast<std::size_t>(index)];
  const bool own = v.name.rfind("KQV", 0) == 0;
  // Must be fetched before q.query is replaced below, because a query expression is cut out of it.
  std::string text = expression_of(v);
  bool arithmetic = !qSQLstrtype(v.type);
  int length_total = own ? v.lendec / 10 : 0;
  int decimals = own ? v.lendec % 10 : 0;
  bool multiplies = false;
  std::size_t at = 0;
  // Consumes a leading word and records what it asks for. A kind of 0 leaves v.kind alone, and a
  // higher kind already present is kept.
  auto prefix = [&](const char* word, int kind, int value_kind) {
    const std::size_t n = std::string(word).size();
    if (text.compare(at, n, word) != 0) return false;
    arithmetic = false;
    if (kind) v.kind = std::max(v.kind, kind);
    v.has_value = true;
    v.value.kind = value_kind;
    if (kind == 5 && !q.is_report && q.total_kind == 0) q.total_kind = 1;
    at += n;
    return true;
  };
  if (!text.empty() && text[0] == '?') {
    bool exists = false;
    // Looks for the same source and not the same number, so one VARI record used with different
    // arguments is prompted for once.
    for (const QParam& p : q.params)
      if (p.rec == kVariableRecord && q.vars[static_cast<std::size_t>(p.item - 1)].source == v.source) exists = true;
    if (!exists) qSQLaddparam(kVariableRecord, index + 1, 9, 0);
    at = 1;
  }
  // "!DATE" is tried before "!", which would match it too and leave DATE behind as a name.
  if (!prefix("PREVIOUS", 3, 1) && !prefix("SUM_OF", 5, 4) && !prefix("RUNNING_TOTAL", 4, 2) &&
      !prefix("!DATE", 0, 5))
    prefix("!", 0, 3);
  bool subject_set = false;
  bool quoted = false;
  int mod_depth = -1, depth = 0;
  // The query text is the expression's home while its names resolve.
  const std::string saved = q.query;
  // While this text is in place, each error raised directly in this function puts the saved query
  // back first.
  q.query = text;
  const int end = static_cast<int>(text.size());
  int pos = static_cast<int>(at);
  bool inserted = false;
  // One field or variable the expression uses: the value record's subject,
  // the placement, the generation order and a query expression's size.
  auto use_item = [&](int rec, int item, int occ, int type, int length, int item_decimals) {
    // Only the first item met becomes the subject of the value record; later ones affect
    // placement, order and size.
    if (!subject_set) {
      subject_set = true;
      v.value.rec = rec;
      v.value.item = item;
      v.value.occ = occ;
    }
    if (rec == kVariableRecord) {
      // Placement packs three things: ten-thousands for plain arithmetic, 99 in the middle for
      // using another variable, and the highest record number in the last two digits. So 3 becomes
      // 9903 here.
      v.placement = v.placement % 100 + 9900 + (v.placement / 10000) * 10000;
      // A variable used is computed before this one.
      const int used = item - 1;
      const auto me = std::find(q.sequence.begin(), q.sequence.end(), index);
      const auto it = std::find(q.sequence.begin(), me, used);
      // Not found ahead of this variable, the used one is moved directly before it and joins its
      // group. With order 0, 1 and variable 0 using 1, the order becomes 1, 0. One that already
      // stands earlier is left where it is.
      if (used != index && it == me) {
        const auto later = std::find(me, q.sequence.end(), used);
        if (later != q.sequence.end()) q.sequence.erase(later);
        // Searched again because the erase above has made the earlier iterators invalid.
        const auto pos_me = std::find(q.sequence.begin(), q.sequence.end(), index);
        q.sequence.insert(pos_me, used);
        q.vars[static_cast<std::size_t>(used)].group = v.group;
        inserted = true;
      }
    } else {
      const DictRecord fr = qSQLfieldrec(item);
      if (fr.be32(110) > 1 && occ == 0) {
        v.kind = std::max(v.kind, 1);
        arithmetic = false;
      }
      if (fr.be32(82) % 100 != 0 || type == 28 || fr.be32(77) < 0) arithmetic = false;
      // Only the last two digits change: 9902 with record 5 becomes 9905, and a lower record
      // leaves it alone.
      if (rec > v.placement % 100) v.placement = v.placement - v.placement % 100 + rec;
      if (occ != 0) qSQLaddset(rec, item, occ);
    }
    // Sizes a query expression, which has no dictionary entry to give its size. Starting from 0,
    // numbers of length 6 and 4 give 8, the widest plus 2; if a '*' came between them, the second
    // adds its full length and the result is 12. Strings add up and make the type 17.
    if (own) {
      if (numeric_item(type)) {
        if (multiplies) length_total += length;
        else length_total = std::max(length_total, length + 2);
        decimals = std::max(decimals, item_decimals);
      } else if (qSQLstrtype(type)) {
        v.type = 17;
        length_total += length;
      }
    }
  };
  while (pos < end) {
    const char c = text[static_cast<std::size_t>(pos)];
    if (c == '"') {
      quoted = !quoted;
      arithmetic = false;
      ++pos;
      continue;
    }
    if (quoted) {
      ++pos;
      continue;
    }
    // Only digits 1 to 9 count, and a number beyond the arguments given is an error. The argument
    // is already resolved, so it goes to use_item without a dictionary lookup.
    if (c == '$' && pos + 1 < end && text[static_cast<std::size_t>(pos + 1)] >= '1' &&
        text[static_cast<std::size_t>(pos + 1)] <= '9') {
      // Argument n stands for the item the reference gave.
      const int a = text[static_cast<std::size_t>(pos + 1)] - '0';
      if (a > static_cast<int>(v.args.size())) {
        q.query = saved;
        qSQLerr(800, kKindParser, 41, v.name);
      }
      const QArg arg = v.args[static_cast<std::size_t>(a - 1)];
      if (arg.rec == kVariableRecord) {
        use_item(arg.rec, arg.item, arg.occ, qSQLvar_of(arg.item).type, 0, 0);
      } else {
        qSQLfld(arg.rec, arg.item, arg.occ, true);
        const QCurrent ac = q.cur;
        use_item(arg.rec, arg.item, arg.occ, ac.type, ac.length, ac.decimals);
      }
      pos += 2;
      continue;
    }
    if (std::isupper(static_cast<unsigned char>(c))) {
      ItemRef ref;
      int after = qSQLitem(pos, end, &ref);
      int rec = ref.rec, item = 0;
      if (ref.name == "MOD") {
        // Remembers the depth outside MOD's parentheses, so its commas don't cost the arithmetic
        // mark. In MOD(A,2) the depth goes 0, 1, 0, and the return to 0 ends the exception.
        mod_depth = depth;
      } else if (qSQLchkitem(&rec, ref.name, ref.occ, true, kLvlVarExpr, &item)) {
        // Copied because parsing an argument list resolves further names, which replaces the
        // current item.
        const QCurrent found = q.cur;
        if (ref.occ != 0 && rec == kVariableRecord) {
          q.query = saved;
          qSQLerr(362, kKindParser, 21, ref.name);
        }
        if (qSQLargvar(rec, item)) {
          // A variable with arguments inside this one: its arguments are
          // items, or this variable's own arguments.
          if (qSQLvarargs(found.source) > static_cast<int>(v.args.size())) {
            q.query = saved;
            qSQLerr(800, kKindParser, 67, found.name);
          }
          after = qSQL_ParsFunction(found.name, found.source, found.type, kLvlVarExpr, after, end, &item, &v);
        }
        use_item(rec, item, ref.occ, found.type, found.length, found.decimals);
      } else {
        // A word the dictionary doesn't know stays in the text, but the expression no longer
        // counts as plain arithmetic.
        arithmetic = false;
      }
      // Guarantees progress even if the scanner returns the position it was given.
      pos = after > pos ? after : pos + 1;
      continue;
    }
    if (c == '(') ++depth;
    if (c == ')') {
      --depth;
      if (depth == mod_depth) mod_depth = -1;
    }
    if (c == '*') multiplies = true;
    const bool plain = c == ' ' || c == '(' || c == ')' || c == '*' || c == '+' || c == '-' || c == '/' ||
                       std::isdigit(static_cast<unsigned char>(c)) || c == '.';
    if (!plain && !(c == ',' && mod_depth >= 0)) arithmetic = false;
    ++pos;
  }
  q.query = saved;
  // Leaves parsed false and lendec as it was, so the later scan of this variable starts from its
  // original length.
  if (inserted) {
    q.vars[static_cast<std::size_t>(index)] = v;
    return true;
  }
  // Decimals get one digit of the packed value, hence the cap at 9: length 8 with 2 decimals is
  // stored as 82.
  if (own) v.lendec = length_total * 10 + std::min(decimals, 9);
  v.placement = (arithmetic ? 10000 : 0) + v.placement % 10000;
  v.parsed = true;
  q.vars[static_cast<std::size_t>(index)] = v;
  return false;
}

}  // namespace

// With nargs above 0 the arguments are taken from q.temp_args, which the caller must have filled.
// A variable with the same name and arguments is reused and keeps the lower of the two levels; a
// new one opens its own group.
int qSQLaddvar(const std::string& name, int32_t source, int type, int level, int nargs) {
  QueryState& q = query_state();
  const std::vector<QArg> args = nargs > 0 ? q.temp_args : std::vector<QArg>{};
  for (std::size_t i = 0; i < q.vars.size(); ++i) {
    QVariable& v = q.vars[i];
    if (v.name == name && same_arguments(v, args)) {
      v.level = std::min(v.level, level);
      return static_cast<int>(i + 1);
    }
  }
  QVariable v;
  v.name = name;
  v.source = source;
  v.type = type;
  v.level = level;
  v.nargs = nargs;
  v.args = args;
  v.group = ++q.var_group;
  return new_variable(v, -1);
}

int qSQLaddqexpr(int item_number, int start, int end, int type, int length) {
  QVariable v;
  v.name = "KQV" + std::to_string(item_number);
  // The end position needs to stay below 1000 for expression_of to separate the two again.
  v.source = start * 1000 + end;
  v.type = type;
  v.lendec = length * 10;
  v.level = kLvlSelect;
  v.group = ++query_state().var_group;
  return new_variable(v, -1);
}

// The count is the highest argument digit outside quotes, not how many appear: "$1+$3" takes
// three. A source of 0 or less has none.
int qSQLvarargs(int32_t source) {
  if (source <= 0) return 0;
  const std::string e = vari_expression(source);
  int most = 0;
  bool quoted = false;
  for (std::size_t i = 0; i + 1 < e.size(); ++i) {
    if (e[i] == '"') quoted = !quoted;
    if (!quoted && e[i] == '$' && e[i + 1] >= '1' && e[i + 1] <= '9') most = std::max(most, e[i + 1] - '0');
  }
  return most;
}

int qSQL_ParsFunction(const std::string& name, int32_t source, int type, int level, int pos, int end,
                      int* number, const QVariable* outer) {
  QueryState& q = query_state();
  const std::string& s = q.query;
  const int n = qSQLvarargs(source);
  if (n == 0) return pos;
  if (pos >= end || s[static_cast<std::size_t>(pos)] != '(') qSQLerr(800, kKindParser, 32, name);
  ++pos;
  std::vector<QArg> args;
  for (;;) {
    // Blanks and commas separate alike, so (A,B) and (A B) give the same two arguments.
    while (pos < end && (s[static_cast<std::size_t>(pos)] == ' ' || s[static_cast<std::size_t>(pos)] == ','))
      ++pos;
    if (pos >= end) qSQLerr(800, kKindParser, 37, name);
    const char c = s[static_cast<std::size_t>(pos)];
    if (c == ')') break;
    if (static_cast<int>(args.size()) >= kMaxArgs) qSQLerr(800, kKindParser, 37, name);
    if (outer && c == '$' && pos + 1 < end && s[static_cast<std::size_t>(pos + 1)] >= '1' &&
        s[static_cast<std::size_t>(pos + 1)] <= '9') {
      // The enclosing variable's argument.
      const int a = s[static_cast<std::size_t>(pos + 1)] - '0';
      if (a > static_cast<int>(outer->args.size())) qSQLerr(800, kKindParser, 41, outer->name);
      args.push_back(outer->args[static_cast<std::size_t>(a - 1)]);
      pos += 2;
      continue;
    }
    if (!qSQLnamechar(c)) qSQLerr(800, kKindParser, 35, name);
    ItemRef ref;
    pos = qSQLitem(pos, end, &ref);
    int rec = ref.rec, item = 0;
    // An argument must be a known item that needs no argument list of its own, so calls can't be
    // nested inside a list.
    if (!qSQLchkitem(&rec, ref.name, ref.occ, true, kLvlVarExpr, &item) || qSQLargvar(rec, item))
      qSQLerr(800, kKindParser, 39, ref.name);
    args.push_back({ref.name, rec, ref.occ, item});
  }
  if (static_cast<int>(args.size()) < n) qSQLerr(800, kKindParser, 36, name);
  if (static_cast<int>(args.size()) > n) qSQLerr(800, kKindParser, 37, name);
  // Hands the list to qSQLaddvar, which takes it from the shared state; it is cleared right after
  // so it can't leak into another call.
  q.temp_args = args;
  *number = qSQLaddvar(name, source, type, level, n);
  q.temp_args.clear();
  return pos + 1;
}

std::string qSQLgetvar(int number) { return expression_of(qSQLvar_of(number)); }

void qSQLparsevars() {
  QueryState& q = query_state();
  for (std::size_t seq = 0; seq < q.sequence.size(); ++seq) {
    int guard = 0;
    // After a move, this position holds the used variable, so it is read afresh and parsed first;
    // the one that needed it comes up again later. The guard ends the loop when variables refer to
    // each other in a circle.
    while (!q.vars[static_cast<std::size_t>(q.sequence[seq])].parsed && guard++ < kMaxVariables) {
      if (!parse_variable(static_cast<int>(seq))) break;
    }
  }
}

// Gives the place in computing order counted from 1, or 0 when the number isn't in the sequence.
int qSQLGetVarSeq(int number) {
  const QueryState& q = query_state();
  for (std::size_t i = 0; i < q.sequence.size(); ++i)
    if (q.sequence[i] == number - 1) return static_cast<int>(i + 1);
  return 0;
}

void qSQLChkVarGen() {
  QueryState& q = query_state();
  if (!q.all_relational) q.server_sums = false;
  for (std::size_t i = 0; i < q.sequence.size(); ++i) {
    const QVariable& v = q.vars[static_cast<std::size_t>(q.sequence[i])];
    if (v.kind <= 0) continue;
    // Carries a positive kind forward to the variables after it, stopping at the first one of
    // another group, so a group has to stand together in the sequence.
    for (std::size_t j = i + 1; j < q.sequence.size(); ++j) {
      QVariable& w = q.vars[static_cast<std::size_t>(q.sequence[j])];
      if (w.group != v.group) break;
      w.kind = std::max(w.kind, v.kind);
    }
  }
  // A prompted variable is the program's, known before the statement is
  // built: the server gets its value bound to a marker, so it does not
  // keep the variables that use it from the server.
  for (std::size_t i = 0; i < q.sequence.size(); ++i) {
    QVariable& v = q.vars[static_cast<std::size_t>(q.sequence[i])];
    if (v.kind > 0) q.server_sums = false;
    // Kind -1 goes to plain arithmetic of an all-relational query, unless an earlier member of its
    // group is neither -1 nor prompted. Walking in sequence order means those members are already
    // settled.
    if (v.kind == 0 && q.all_relational && v.placement >= 10000 && qSQLpromptparam(q.sequence[i] + 1) == 0) {
      v.kind = -1;
      for (std::size_t j = 0; j < i; ++j) {
        const QVariable& e = q.vars[static_cast<std::size_t>(q.sequence[j])];
        if (e.group == v.group && e.kind != -1 && qSQLpromptparam(q.sequence[j] + 1) == 0) v.kind = 0;
      }
    }
  }
}

// Matches by source, so every variable made from a prompted VARI record finds the same parameter.
// The result counts from 1, with 0 for none.
int qSQLpromptparam(int number) {
  const QueryState& q = query_state();
  if (number < 1 || number > static_cast<int>(q.vars.size())) return 0;
  const int32_t source = q.vars[static_cast<std::size_t>(number - 1)].source;
  for (std::size_t p = 0; p < q.params.size(); ++p) {
    const QParam& param = q.params[p];
    if (param.rec == kVariableRecord && param.item >= 1 && param.item <= static_cast<int>(q.vars.size()) &&
        q.vars[static_cast<std::size_t>(param.item - 1)].source == source)
      return static_cast<int>(p + 1);
  }
  return 0;
}

void qSQLChkVarMaxRecn() {
  QueryState& q = query_state();
  for (std::size_t i = 0; i < q.sequence.size(); ++i) {
    QVariable& v = q.vars[static_cast<std::size_t>(q.sequence[i])];
    if (v.kind < 0) continue;
    int place = v.placement % 100;
    // The 99 mark means other variables are used, so the highest record among earlier group
    // members counts too: 9901 after a member placed at 3 becomes 3. Variables of kind -1 were
    // skipped and still hold the packed form.
    if (v.placement % 10000 / 100 == 99) {
      q.server_sums = false;
      for (std::size_t j = 0; j < i; ++j) {
        const QVariable& e = q.vars[static_cast<std::size_t>(q.sequence[j])];
        if (e.group == v.group) place = std::max(place, e.placement % 100);
      }
    }
    v.placement = place;
  }
  // A kind 0 variable placed at 0 pulls the earlier kind -1 members of its group to 0 as well, so
  // that they aren't placed after it.
  for (std::size_t i = q.sequence.size(); i-- > 0;) {
    const QVariable& v = q.vars[static_cast<std::size_t>(q.sequence[i])];
    if (v.kind != 0 || v.placement != 0) continue;
    for (std::size_t j = 0; j < i; ++j) {
      QVariable& e = q.vars[static_cast<std::size_t>(q.sequence[j])];
      if (e.group == v.group && e.kind == -1) e.placement = 0;
    }
  }
  // Done last, because the pass above tests for kind 0 and would otherwise also take in the kind 3
  // variables changed here.
  if (!q.sort) {
    for (QVariable& v : q.vars) {
      if (v.kind == 3) v.kind = 0;
      if (v.kind == 4) v.kind = 2;
    }
  }
}

namespace {

// Brings in the scale holder named holder for an item of record rec (0: a
// variable) at level; false when the dictionary has none.
bool add_scale_holder(int rec, const std::string& holder, int level) {
  if (holder.empty()) return false;
  int r = rec, item = 0;
  // An item of the same record is preferred; one found in another record doesn't count, and the
  // name is then tried as a variable. Record 0 goes straight to that second attempt.
  if (rec > 0 && qSQLchkitem(&r, holder, 0, true, level, &item) && r == rec) return true;
  r = kVariableRecord;
  if (!qSQLchkitem(&r, holder, 0, true, level, &item) || qSQLargvar(r, item)) return false;
  // A variable holding a scale is computed with what it uses.
  QVariable& v = qSQLvar_of(item);
  // Sets the middle digits to 99 and keeps the rest, so qSQLChkVarMaxRecn also looks at the group
  // when placing it.
  v.placement = v.placement % 100 + 9900 + (v.placement / 10000) * 10000;
  return true;
}

}  // namespace

// Decimals below 0 mean the scale is held by another item, which must be brought into the query
// too. Field and holder name are copied first, because the lookup can change the tables and the
// current item.
void qSQLChkFldDecp(int field) {
  QueryState& q = query_state();
  const QField f = q.fields[static_cast<std::size_t>(field)];
  qSQLfld(f.rec, field, 0, true);
  if (q.cur.decimals >= 0) return;
  const std::string holder = q.cur.scale;
  if (!add_scale_holder(f.rec, holder, f.level)) qSQLerr(362, kKindParser, 28, holder.empty() ? f.name : holder);
}

// Does for a variable what qSQLChkFldDecp does for a field, but looks for the holder among
// variables only. Names starting with "KQ" are passed over.
void qSQLChkVarDecp(int number) {
  QueryState& q = query_state();
  const QVariable v = qSQLvar_of(number);
  if (v.name.rfind("KQ", 0) == 0) return;
  qSQLfld(kVariableRecord, number, 0, true);
  if (q.cur.decimals >= 0) return;
  const std::string holder = q.cur.scale;
  if (!add_scale_holder(0, holder, v.level)) qSQLerr(362, kKindParser, 29, holder.empty() ? v.name : holder);
}
