/*
 * Turns a query into a named report layout kept in the dictionary, and turns a stored layout back
 * into a query. To store, qSQLCreateReport has default_layout draw the lines and place the items,
 * makes one REPT record, a REPL record per line and a REPI record per item, and hands them to
 * append, which writes them and their keys under a lock. To read, qSQLParsReport fetches the
 * records by key prefix, refills the select list and the form, and parses the line conditions
 * last. The writers repl_record and repi_record share byte offsets with the readers line_of and
 * item_of, so they must change together. Both directions work on the shared query state and need
 * its group list filled beforehand.
 */
#include "query/stored_layouts.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "files/key_access.h"
#include "files/large_file.h"
#include "files/lock_table.h"
#include "qrt/byte_order.h"
#include "qrt/usr_interface.h"
#include "query/clause_splitter.h"
#include "query/compile_driver.h"
#include "query/computed_variables.h"
#include "query/dictionary.h"
#include "query/field_code.h"
#include "query/line_entry.h"
#include "query/query_tables.h"
#include "query/report_pictures.h"
#include "query/where_conditions.h"

namespace {

constexpr int kNameBytes = 10;
// The free offset is a four-byte big-endian word at byte 1 of the dictionary file; append puts new
// records where it points and then moves it on.
constexpr int kFreeOffsetAt = 1, kFreeOffsetBytes = 4;
constexpr int kHeaderBytes = 60;
constexpr int kStartColumn = 3;
constexpr int kMaxWidth = 255, kDefaultWidth = 80;
constexpr int kConditionMax = 100;
constexpr int kWriteFailed = 795;
// The lock of the free offset: its own id, so that the key adds under it
// can take the automatic key lock; waited for at most this many seconds.
constexpr int32_t kDictLockId = -1;
constexpr int kLockTries = 60;
constexpr const char* kPercentPicture = "~****.**%~*~ ~";

// The first number is how many bytes are asked for, the second the fewest that count as a whole
// record. The minimum for REPL and REPI is the fixed part, since the text behind it varies in
// length.
constexpr DictRecordSize kReptSize{58, 58}, kReplSize{388, 32}, kRepiSize{684, 92};
constexpr int kReplFixed = 32;  // the REPL record less its text
constexpr int kRepiFixed = 92;
constexpr int kExtraBytes = 28;  // a name and its record

// Kinds 6 to 10 are kinds 1 to 5 on the innermost group lines of a totals-only report, so 1 and 6
// are both SUM.
bool sum_kind(int k) { return k == 1 || k == 6; }
// Matches 5 and 10; 0 means no summary and is excluded first, because it would pass the remainder
// test too.
bool percent_kind(int k) { return k > 0 && k % 5 == 0; }

std::string report_key(const std::string& name) { return qSQLpad(name, kNameBytes); }

// ---------------------------------------------------------------- reading

// The offsets of every key of a group: the keys that begin with type and
// key over their first same bytes, in key order.
std::vector<int32_t> group_offsets(const std::string& type, const std::string& key, int same) {
  // A negative lookup result is used by its size, and qSQLsamekey decides whether the key reached
  // belongs to the group. The walk ends at the first key that differs or at a zero offset, so a
  // group without keys gives an empty list.
  std::vector<int32_t> out;
  int32_t off = qSQLlkp(type, key);
  if (off < 0) off = -off;
  while (off > 0 && qSQLsamekey(same)) {
    out.push_back(off);
    off = qSQLnxt();
  }
  return out;
}

// A record shorter than its minimum raises error 376 here, so callers can read the fixed fields
// without checking the count again.
DictRecord read_record(int32_t off, DictRecordSize size, const std::string& name) {
  DictRecord r;
  if (qSQLread(size.read, off, &r) < size.minimum) qSQLerr(376, kKindTables, 27, name);
  return r;
}

FormLine line_of(const DictRecord& r, const std::string& name) {
  FormLine l;
  l.number = r.be32(18);
  l.kind = static_cast<char>(r.byte(22));
  const char digit = static_cast<char>(r.byte(23));
  // The level is one character, with '0' standing for 10; a blank or other character gives 0, a
  // line of no group level. level_digit writes the same form.
  l.level = digit == '0' ? 10 : digit >= '1' && digit <= '9' ? digit - '0' : 0;
  const int32_t n = r.be32(24);
  // The stored length is checked against the bytes really read before it is used as a size, so a
  // damaged record ends in error 376.
  if (n < 0 || 28 + n > r.count) qSQLerr(376, kKindTables, 27, name);
  l.text = r.text(28, n);
  const int32_t c = r.be32(28 + n);
  // A condition that does not lie wholly inside the record is left empty instead of raising an
  // error, and a long one is cut at 100 characters.
  if (c > 0 && 32 + n + c <= r.count) l.condition = r.text(32 + n, std::min<int32_t>(c, kConditionMax));
  return l;
}

// Behind the 92 fixed bytes come the picture, then blocks of 28 bytes in this order: occurrence
// name, percentage base, arguments. With a 6-byte picture, occurrence -1 and kind 5 they start at
// 98, 126 and 154. repi_record must write the same order.
FormItem item_of(const DictRecord& r, const std::string& name) {
  FormItem i;
  i.line = r.be32(18);
  i.column = r.be32(22);
  i.name = r.name(26, 18);
  i.record = r.name(44, 10);
  i.type = static_cast<char>(r.byte(54));
  i.length = r.be32(55);
  i.decimals = r.be32(59);
  i.sum = r.be32(63);
  i.occ = r.be32(67);
  i.positive = r.be32(71);
  i.negative = r.be32(75);
  i.zero_blank = static_cast<char>(r.byte(79));
  i.distinct = r.be32(80) != 0;
  const int32_t width = r.be32(88);
  if (width < 0 || kRepiFixed + width > r.count) qSQLerr(376, kKindTables, 27, name);
  i.picture = r.text(kRepiFixed, width);
  int at = kRepiFixed + width;
  // An occurrence of -1 means that it is held by a named field or variable, whose name then
  // follows the picture.
  if (i.occ == -1) {
    i.occ_name = r.name(at, 18);
    at += kExtraBytes;
  }
  if (percent_kind(i.sum)) {
    i.base_name = r.name(at, 18);
    i.base_record = r.name(at + 18, 10);
    at += kExtraBytes;
  }
  const int32_t args = r.be32(84);
  // The argument count comes from the record, so the space for that many blocks is tested before
  // the loop reads them.
  if (args < 0 || at + kExtraBytes * args > r.count) qSQLerr(376, kKindTables, 27, name);
  for (int32_t a = 0; a < args; ++a, at += kExtraBytes) i.args.emplace_back(r.name(at, 18), r.name(at + 18, 10));
  return i;
}

// ---------------------------------------------------------------- writing

// One record being built: its bytes, zero-filled, its type at 4.
class RecordImage {
 public:
  // Bytes 0 to 3 are left for the length word that done() fills in.
  RecordImage(const char* type, int size) : bytes_(static_cast<std::size_t>(size), 0) { text(4, type, 4); }
  // Pads a short string with blanks to n characters and drops what would pass the end of the
  // image. An image made too small therefore loses data silently, which is why callers work out
  // the size first.
  void text(int off, const std::string& s, int n) {
    for (int i = 0; i < n && off + i < static_cast<int>(bytes_.size()); ++i)
      bytes_[static_cast<std::size_t>(off + i)] =
          static_cast<unsigned char>(i < static_cast<int>(s.size()) ? s[static_cast<std::size_t>(i)] : ' ');
  }
  void be(int off, int32_t v) {
    if (off + 4 <= static_cast<int>(bytes_.size()))
      be_put(&bytes_[static_cast<std::size_t>(off)], static_cast<uint32_t>(v), 4);
  }
  // Does no range check, unlike text and be: off must lie inside the image, as the fixed offsets
  // 22, 54 and 79 do.
  void byte(int off, char c) { bytes_[static_cast<std::size_t>(off)] = static_cast<unsigned char>(c); }
  // The record with its length word; its key is the bytes from 4.
  std::vector<unsigned char> done() {
    // The length counts its own four bytes: a REPT record holds 58 here.
    be(0, static_cast<int32_t>(bytes_.size()));
    return bytes_;
  }

 private:
  std::vector<unsigned char> bytes_;
};

// The key is a copy of the record's bytes from 4: type and name for REPT (14 bytes), the line
// number added for REPL (18), and the column added for REPI (22). The numbers are big-endian, so
// byte order in the index is line order, then column order.
struct PendingRecord {
  std::vector<unsigned char> bytes;
  int key_bytes = 0;  // of the key repeated from byte 4
  std::string key() const {
    return std::string(reinterpret_cast<const char*>(bytes.data()) + 4, static_cast<std::size_t>(key_bytes));
  }
};

// An item placed on a layout line: a selected item, or a system item
// (picture only).
struct LayoutItem {
  // Both count from 1, as Layout::put and the stored records do.
  int line = 0, column = 0;
  std::string picture;
  // At -1 the item is a system item, and repi_record stores it without a name, record or type.
  int selected = -1;  // the selected item, from 0
  int sum = 0;
  // Place in the query's percents counted from 1; 0 for an item that is no percentage.
  int pct = 0;        // the running percentage-base number
};

// The default layout being built: lines of the page width.
class Layout {
 public:
  explicit Layout(int width) : width_(width) {}
  int width() const { return width_; }
  // Returns the new line's number, counted from 1. Numbers follow the order of the calls, so the
  // order in which default_layout draws is the order of the stored lines.
  int add_line(char kind, int level) {
    lines_.push_back({kind, level, std::string(static_cast<std::size_t>(width_), ' ')});
    return static_cast<int>(lines_.size());
  }
  // Text at 1-based position pos of line, cut at the page width.
  void put(int line, int pos, const std::string& text) {
    std::string& t = lines_[static_cast<std::size_t>(line - 1)].text;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const int at = pos - 1 + static_cast<int>(i);
      if (at >= 0 && at < width_) t[static_cast<std::size_t>(at)] = text[i];
    }
  }
  void item(const LayoutItem& i) { items_.push_back(i); }
  struct Line {
    char kind;
    int level;
    std::string text;
  };
  const std::vector<Line>& lines() const { return lines_; }
  const std::vector<LayoutItem>& items() const { return items_; }

 private:
  int width_;
  std::vector<Line> lines_;
  std::vector<LayoutItem> items_;
};

// Where each selected item stands: its row of the column layout (rows
// follow one another when the page width is passed), column and width.
struct Place {
  // Rows count from 0 and columns from 1; a row becomes a line number when the first line of its
  // block is added.
  int row = 0, column = 0, width = 0;
  std::string heading;
};

// On a page of 80, three items 30 wide start at columns 3 and 34, and the third, which would need
// 65+30+1=96, goes to row 1 at column 3.
std::vector<Place> column_places(int width) {
  QueryState& q = query_state();
  std::vector<Place> out;
  int column = kStartColumn, row = 0;
  for (QSelected& s : q.selected) {
    Place p;
    p.width = qSQLgetcolwid(s, false, &p.heading);
    // The second test keeps an item wider than the page on the row it is on when it would be the
    // first there; without it an empty row would come before it.
    if (column + p.width + 1 > width && column > kStartColumn) {
      ++row;
      column = kStartColumn;
    }
    p.row = row;
    p.column = column;
    out.push_back(p);
    column += p.width + 1;
  }
  return out;
}

// Rows do not decrease along the list, so the last place tells how many there are.
int rows_of(const std::vector<Place>& places) { return places.empty() ? 0 : places.back().row + 1; }

// The display length a selected item prints with on a line, and its
// picture in the text.
std::string line_picture(const QSelected& s, bool widen, int* length) {
  std::string p = qSQLGetLinePict(s, widen, length);
  // The last two decimal digits of the width are the limit: 112 cuts the picture to 12 characters,
  // and 0 there means no limit.
  const int limit = s.width % 100;
  if (limit > 0 && limit < *length) {
    p.resize(static_cast<std::size_t>(limit));
    *length = limit;
  }
  return p;
}

std::string item_picture(const QSelected& s, int length) {
  // At least one letter is written even for an empty picture, so that the stored item can still be
  // told apart as a field (F) or a variable (V) when the layout is read.
  return std::string(static_cast<std::size_t>(std::max(1, length)), s.rec == kVariableRecord ? 'V' : 'F');
}

// Header lines 1 to 3: the dashes, the user, title and date, the body
// label and page number.
void title_lines(Layout& l) {
  const int w = l.width();
  // Half of what the page has beyond 70 columns goes before the title and half after it. At width
  // 132, m is 31: the title starts at 45, the right-hand labels at 114 and their values at 121. On
  // narrower pages m stays 0 and put cuts the text.
  const int m = w > 70 ? (w - 70) / 2 : 0;
  l.put(l.add_line('H', 0), 1, std::string(static_cast<std::size_t>(w), '-'));
  const int second = l.add_line('H', 0);
  l.put(second, 1, qSQLgeterm(327, 5, false));
  l.put(second, 6, ":");
  l.put(second, 8, "XXXXX");
  l.put(second, 14 + m, qSQLgethdr());
  l.put(second, 52 + 2 * m, qSQLgeterm(328, 5, false));
  l.put(second, 57 + 2 * m, ":");
  l.put(second, 59 + 2 * m, qSQLdatfm() != 0 ? "MMM DD,YYYY" : "DD-MMM-YYYY");
  // A system item must stand at the column of its picture in the line, so these positions repeat
  // those used for "XXXXX" and the date above.
  l.item({second, 8, "UUUUU"});
  l.item({second, 59 + 2 * m, "DDDDDDDDDDD"});
  const int third = l.add_line('H', 0);
  l.put(third, 14 + m, qSQLgeterm(337, 30, false));
  l.put(third, 52 + 2 * m, qSQLgeterm(329, 5, false));
  l.put(third, 57 + 2 * m, ":");
  l.put(third, 59 + 2 * m, "9999");
  l.item({third, 59 + 2 * m, "PPPP"});
}

// The group header lines of level k: a blank line, then the group item's
// description, its picture and the item.
void group_header(Layout& l, int k) {
  QueryState& q = query_state();
  const QOrder& o = q.groupby[static_cast<std::size_t>(k - 1)];
  // A group entry with a negative item has no field or variable to show, so it gets neither the
  // blank line nor the header.
  if (o.item < 0) return;
  l.add_line('S', k);
  const int line = l.add_line('S', k);
  QSelected s;
  s.rec = o.rec;
  s.item = o.item;
  s.occ = o.occ;
  // Deeper levels are indented by two more columns each: level 1 starts at 2, level 3 at 6.
  // total_lines uses the same position for the count line.
  int pos = 2 * k;
  const std::string description =
      o.rec == kVariableRecord ? qSQLvarirec(qSQLvar_of(o.item).source).name(36, 36) : qSQLfieldrec(o.item).name(36, 36);
  if (!description.empty()) {
    const std::string label = description + " : ";
    l.put(line, pos, label);
    pos += static_cast<int>(label.size());
  }
  int length = 0;
  l.put(line, pos, qSQLGetLinePict(s, false, &length));
  // The group item is placed as an item of its own: it is no selected item.
  q.selected.push_back(s);
  l.item({line, pos, item_picture(s, length), static_cast<int>(q.selected.size()) - 1, 0, 0});
}

// The body, or the innermost group line of grouped totals: every selected
// item at its column, SUM items of a detail query two further right.
void body_lines(Layout& l, const std::vector<Place>& places, char kind, int level, bool grouped) {
  QueryState& q = query_state();
  const bool detail = q.total_kind == 0;
  // Taken before the rows are added, so that the line of an item is this number plus its row.
  const int first = static_cast<int>(l.lines().size()) + 1;
  for (int r = 0; r < rows_of(places); ++r) l.add_line(kind, level);
  int pct = 0;
  for (std::size_t i = 0; i < places.size(); ++i) {
    const QSelected& s = q.selected[i];
    // Counts the percentages in select order, which gives the item its number in the query's
    // percents.
    if (percent_kind(s.sum)) ++pct;
    const int line = first + places[i].row;
    // Total pictures of SUM items are two characters wider, so the shift makes the right edges
    // meet: at column 3, a detail picture of 8 covers columns 5 to 12 and its total of 10 covers 3
    // to 12.
    const int column = places[i].column + (detail && sum_kind(s.sum) ? 2 : 0);
    int length = 0;
    l.put(line, column, line_picture(s, false, &length));
    // The stored kind is the plain one, 6 becoming 1; qSQLParsReport adds the 5 again for items on
    // the innermost group lines.
    const int sum = grouped && s.sum > 5 ? s.sum - 5 : s.sum;
    l.item({line, column, item_picture(s, length), static_cast<int>(i), sum, percent_kind(s.sum) ? pct : 0});
  }
}

// The total lines of one level (k, or 0 for the grand total): dashes under
// the summary columns, their pictures, dashes again, then the count line.
void total_lines(Layout& l, const std::vector<Place>& places, int k, bool one_set) {
  QueryState& q = query_state();
  const char kind = k > 0 ? 'G' : 'T';
  bool any = false;
  for (const QSelected& s : q.selected) any = any || s.sum > 0;
  // Without a summary item there are no dashes or total rows; the count line below can still be
  // made.
  if (any) {
    auto rows = [&](bool dashes) {
      const int first = static_cast<int>(l.lines().size()) + 1;
      for (int r = 0; r < rows_of(places); ++r) l.add_line(kind, k);
      int pct = 0;
      for (std::size_t i = 0; i < places.size(); ++i) {
        const QSelected& s = q.selected[i];
        // Counted before unsummed items are skipped, in step with body_lines, so both give a
        // percentage the same number.
        if (percent_kind(s.sum)) ++pct;
        if (s.sum <= 0) continue;
        const int line = first + places[i].row;
        int length = 0;
        const std::string picture = line_picture(s, true, &length);
        if (dashes) {
          l.put(line, places[i].column, std::string(static_cast<std::size_t>(length), '-'));
          continue;
        }
        l.put(line, places[i].column, picture);
        l.item({line, places[i].column, item_picture(s, length), static_cast<int>(i), s.sum,
                percent_kind(s.sum) ? pct : 0});
      }
    };
    // When the whole report is a single set of totals there is no column of detail to rule off,
    // and the dashes are left out.
    if (!one_set) rows(true);
    rows(false);
    if (!one_set) rows(true);
  }
  if (q.setline[68]) {
    const int line = l.add_line(kind, k);
    const std::string text = qSQLgeterm(k > 0 ? 334 : 335, 15, true);
    const int pos = k > 0 ? 2 * k : 2;
    l.put(line, pos, text);
    l.put(line, pos + static_cast<int>(text.size()) + 1, "cccccc");
    l.item({line, pos + static_cast<int>(text.size()) + 1, "cccccc"});
  }
}

Layout default_layout(int width) {
  QueryState& q = query_state();
  Layout l(width);
  title_lines(l);
  // The places must be worked out before group_header runs, because it appends group items to the
  // same select list.
  const std::vector<Place> places = column_places(width);
  const int heading = static_cast<int>(l.lines().size()) + 1;
  for (int r = 0; r < rows_of(places); ++r) l.add_line('H', 0);
  for (const Place& p : places) l.put(heading + p.row, p.column, p.heading);
  l.put(l.add_line('H', 0), 1, std::string(static_cast<std::size_t>(width), '-'));
  const int levels = static_cast<int>(q.groupby.size());
  const bool one_set = q.total_kind != 0 && levels == 0;
  const bool grouped = q.total_kind != 0 && levels > 0;
  const std::size_t selected = q.selected.size();
  // A detail query with two groups gets headers 1 and 2, the body, totals 2 and 1, then the grand
  // total. A totals-only query with two groups gets header 1, the selected items on G lines of
  // level 2, total 1 and the grand total.
  if (q.total_kind == 0 || levels > 1)
    for (int k = 1; k <= (q.total_kind == 0 ? levels : levels - 1); ++k) group_header(l, k);
  // Items past the selected ones are group items; the body has only these.
  std::vector<Place> body(places.begin(), places.begin() + static_cast<std::ptrdiff_t>(selected));
  if (!one_set) body_lines(l, body, grouped ? 'G' : 'B', grouped ? levels : 0, grouped);
  // In grouped totals the innermost level already has its lines from body_lines, so the totals
  // start one level further out.
  for (int k = grouped ? levels - 1 : levels; k >= 1; --k) total_lines(l, body, k, one_set);
  total_lines(l, body, 0, one_set);
  return l;
}

std::string level_digit(int level) {
  if (level <= 0) return " ";
  return std::string(1, level == 10 ? '0' : static_cast<char>('0' + level));
}

PendingRecord rept_record(const std::string& name, int width) {
  RecordImage r("REPT", kReptSize.read);
  r.text(8, name, kNameBytes);
  r.be(54, width);
  return {r.done(), 14};
}

PendingRecord repl_record(const std::string& name, int number, const Layout::Line& line) {
  const int n = static_cast<int>(line.text.size());
  RecordImage r("REPL", kReplFixed + n);
  r.text(8, name, kNameBytes);
  r.be(18, number);
  r.byte(22, line.kind);
  r.text(23, level_digit(line.level), 1);
  r.be(24, n);
  r.text(28, line.text, n);
  // A condition length of zero: a default layout has no line conditions.
  r.be(28 + n, 0);
  return {r.done(), 18};
}

PendingRecord repi_record(const std::string& name, const LayoutItem& i) {
  QueryState& q = query_state();
  const int pic = static_cast<int>(i.picture.size());
  std::string item_name, record, occ_name, base_name, base_record;
  char type = ' ';
  // A system item has no field behind it, so its length is that of its picture.
  int length = pic, decimals = 0, occ = 0;
  bool distinct = false;
  std::vector<std::pair<std::string, std::string>> args;
  if (i.selected >= 0) {
    const QSelected& s = q.selected[static_cast<std::size_t>(i.selected)];
    qSQLfld(s.rec, s.item, s.occ, true);
    length = q.cur.length;
    decimals = q.cur.decimals;
    distinct = s.distinct;
    if (s.rec == kVariableRecord) {
      const QVariable& v = qSQLvar_of(s.item);
      item_name = v.name;
      type = static_cast<char>(qSQLvarirec(v.source).byte(72));
      // The record name is kept when the argument belongs to one of the query's files; otherwise
      // it stays empty, and function_item later writes the bare argument name.
      for (const QArg& a : v.args)
        args.emplace_back(a.name, a.rec >= 1 && a.rec <= static_cast<int>(q.files.size())
                                      ? q.files[static_cast<std::size_t>(a.rec - 1)].name
                                      : std::string());
    } else {
      item_name = q.fields[static_cast<std::size_t>(s.item)].name;
      record = q.files[static_cast<std::size_t>(s.rec - 1)].name;
      type = static_cast<char>(qSQLfieldrec(s.item).byte(72));
    }
    occ = s.occ;
    // A negative occurrence points into the occurrence names, -1 to the first and -3 to the third.
    // That index holds for this query alone, so the record keeps -1 and the name.
    if (s.occ < 0) {
      occ = -1;
      occ_name = q.occnames[static_cast<std::size_t>(-s.occ - 1)].name;
    }
    if (i.pct > 0 && i.pct <= static_cast<int>(q.percents.size())) {
      const QPercent& p = q.percents[static_cast<std::size_t>(i.pct - 1)];
      // A base that is a variable leaves the record name blank, which qSQLParsReport takes as the
      // sign of a variable.
      if (p.rec == kVariableRecord) {
        base_name = qSQLvar_of(p.item).name;
      } else {
        base_name = q.fields[static_cast<std::size_t>(p.item)].name;
        base_record = q.files[static_cast<std::size_t>(p.rec - 1)].name;
      }
    }
  }
  const bool percent = percent_kind(i.sum);
  // Must count the same optional blocks that are written below, under the same conditions; too
  // small a size would make RecordImage drop the last of them.
  const int size = kRepiFixed + pic + (occ == -1 ? kExtraBytes : 0) + (percent ? kExtraBytes : 0) +
                   kExtraBytes * static_cast<int>(args.size());
  RecordImage r("REPI", size);
  r.text(8, name, kNameBytes);
  r.be(18, i.line);
  r.be(22, i.column);
  r.text(26, item_name, 18);
  r.text(44, record, 10);
  r.byte(54, type);
  r.be(55, length);
  r.be(59, decimals);
  r.be(63, i.sum);
  r.be(67, occ);
  // The fields at 71 and 75 are not set and stay zero from the image's fill.
  r.byte(79, ' ');
  r.be(80, distinct ? 1 : 0);
  r.be(84, static_cast<int32_t>(args.size()));
  r.be(88, pic);
  r.text(kRepiFixed, i.picture, pic);
  int at = kRepiFixed + pic;
  if (occ == -1) {
    r.text(at, occ_name, 18);
    at += kExtraBytes;
  }
  if (percent) {
    r.text(at, base_name, 18);
    r.text(at + 18, base_record, 10);
    at += kExtraBytes;
  }
  for (const auto& [arg, rec] : args) {
    r.text(at, arg, 18);
    if (!rec.empty()) r.text(at + 18, rec, 10);
    at += kExtraBytes;
  }
  return {r.done(), 22};
}

// The end of QSQLCHK without an error block.
[[noreturn]] void write_failed() {
  // Generation is closed before the throw; the package's compile routine catches the failure and
  // puts 795 in the caller's status argument.
  qSQLendgen(false);
  throw QueryFailure{kWriteFailed};
}

// The lock of the dictionary's free offset, held for a scope. Without a
// shared area every lock is granted at once.
class FreeOffsetLock {
 public:
  FreeOffsetLock() : name_(qSQLdictname()) {
    // A negative answer means the lock was not granted in time; held_ then stays false, the
    // destructor releases nothing, and append gives up.
    held_ = qrb_lock_timed(kDictLockId, name_.c_str(), kFreeOffsetAt, kFreeOffsetBytes, kLockTries) >= 0;
  }
  ~FreeOffsetLock() {
    if (held_) qrb_unlock(kDictLockId);
  }
  FreeOffsetLock(const FreeOffsetLock&) = delete;
  FreeOffsetLock& operator=(const FreeOffsetLock&) = delete;
  bool held() const { return held_; }

 private:
  std::string name_;
  bool held_ = false;
};

int64_t key_call(int op, const std::string& key, int32_t value) {
  // The key is filled with zero bytes up to the dictionary's key length, so a 14-byte REPT key and
  // a 22-byte REPI key are passed in the same form.
  unsigned char k[260] = {};
  std::memcpy(k, key.data(), std::min<std::size_t>(key.size(), kDictKeyLen));
  return qSQLkeycall(op, k, value);
}

// Keys of the name's lines and items left by a store that ended before its
// REPT key: nothing reaches them, and they would refuse the name.
void remove_leftover_keys(const std::string& name) {
  // Must run after append has found no REPT key for the name, for it would strip the lines and
  // items of a finished layout. The keys are gathered before the first delete, so the index does
  // not change under the walk of qSQLnxt. The record bytes themselves stay in the file.
  QueryState& q = query_state();
  for (const char* type : {"REPL", "REPI"}) {
    std::vector<std::pair<std::string, int32_t>> keys;
    int32_t off = qSQLlkp(type, report_key(name));
    if (off < 0) off = -off;
    while (off > 0 && qSQLsamekey(14)) {
      keys.emplace_back(std::string(reinterpret_cast<const char*>(q.key_buffer), kDictKeyLen), off);
      off = qSQLnxt();
    }
    for (const auto& [key, value] : keys) key_call(kKeyDelete, key, value);
  }
}

bool write_all(int fd, const std::vector<unsigned char>& bytes, int64_t at) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // A short write goes on behind the bytes already written; a result of zero or less is a
    // failure.
    const ssize_t n = large_file_pwrite(fd, bytes.data() + done, bytes.size() - done, at + static_cast<int64_t>(done));
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Appends the records and adds their keys, the REPT key (the first
// record) last.
void append(const std::string& name, std::vector<PendingRecord>& records) {
  // The lock covers everything from the test for the name to the last key, so two stores cannot
  // take the same name or the same space. Records go in first, then the moved free offset, then
  // the keys. A store cut short before its REPT key leaves a name that qSQLParsReport does not
  // find and that can be stored again.
  QueryState& q = query_state();
  FreeOffsetLock lock;
  if (!lock.held()) write_failed();
  DictRecord rept;
  if (qSQLgetdef("REPT", report_key(name), true, kReptSize, &rept) > 0) write_failed();
  remove_leftover_keys(name);
  const int fd = key_channel_fd(q.dict_chan);
  unsigned char word[kFreeOffsetBytes] = {};
  if (::pread(fd, word, kFreeOffsetBytes, kFreeOffsetAt) != kFreeOffsetBytes) write_failed();
  const int64_t start = static_cast<int64_t>(be_get(word, kFreeOffsetBytes));
  // An offset inside the 60-byte header cannot be the place of a record; writing there would
  // destroy the header.
  if (start < kHeaderBytes) qSQLerr(856, kKindCheck, 2, qSQLdictname());
  std::vector<unsigned char> all;
  std::vector<int32_t> offsets;
  for (const PendingRecord& r : records) {
    // Records lie one behind another: with a start of 1000, the 58-byte REPT record is at 1000 and
    // the first REPL record at 1058.
    offsets.push_back(static_cast<int32_t>(start + static_cast<int64_t>(all.size())));
    all.insert(all.end(), r.bytes.begin(), r.bytes.end());
  }
  const int64_t end = start + static_cast<int64_t>(all.size());
  // Keys carry offsets as signed 32-bit numbers, so the file may not grow past what they can hold.
  // The test comes before the first write.
  if (end > INT32_MAX || !write_all(fd, all, start)) write_failed();
  be_put(word, static_cast<uint64_t>(end), kFreeOffsetBytes);
  if (!write_all(fd, std::vector<unsigned char>(word, word + kFreeOffsetBytes), kFreeOffsetAt)) write_failed();
  for (std::size_t i = 1; i <= records.size(); ++i) {
    // For three records the order is 1, 2, 0.
    const std::size_t r = i % records.size();  // 1, 2, ..., the REPT record (0) last
    // A successful add answers with the offset it was given; another value counts as a failure.
    if (key_call(kKeyAdd, records[r].key(), offsets[r]) != offsets[r]) write_failed();
  }
}

// A variable that takes arguments, with the arguments its layout item
// names: parsed as the query text "NAME(ARG,...)" would be.
int function_item(const FormItem& i) {
  QueryState& q = query_state();
  // On entry q.cur must describe the variable, as the caller's checks leave it. It is copied
  // because parsing the arguments can change it.
  const QCurrent c = q.cur;
  std::string text = i.name + "(";
  for (std::size_t a = 0; a < i.args.size(); ++a)
    text += (a ? "," : "") + (i.args[a].second.empty() ? "" : i.args[a].second + ".") + i.args[a].first;
  text += ")";
  const std::string saved = q.query;
  // The parser reads its text from the query itself, so the layout's text takes its place for the
  // call and the real query is put back afterwards.
  q.query = text;
  int item = 0;
  qSQL_ParsFunction(c.name, c.source, c.type, kLvlSelect, static_cast<int>(i.name.size()),
                    static_cast<int>(text.size()), &item, nullptr);
  q.query = saved;
  return item;
}

}  // namespace

// Returns the characters shown on the line and sets length to their number. A picture in the
// four-tilde form gives its mask; otherwise the picture is made from type and length. A type
// outside the lists below gives an empty picture of length 0.
std::string qSQLGetLinePict(const QSelected& item, bool widen, int* length) {
  QueryState& q = query_state();
  qSQLfld(item.rec, item.item, item.occ, true);
  const QCurrent c = q.cur;
  std::string picture = c.name.rfind("KQV", 0) == 0 ? std::string() : qSQLtruncate(qSQL_GetPictVar(c.picture));
  // Percentages use this picture whatever the item's own is; its mask "****.**%" is 8 characters
  // long.
  if (percent_kind(item.sum)) picture = kPercentPicture;
  const bool grow = widen && sum_kind(item.sum);
  // "~mask~c~e~": the mask is the picture.
  std::size_t t[4];
  // Looks for four tildes, each search starting behind the last one found; a missing one sends the
  // item to the pictures made from its type.
  bool tilde = !picture.empty();
  std::size_t at = 0;
  for (int i = 0; i < 4 && tilde; ++i) {
    at = picture.find('~', i == 0 ? 0 : at + 1);
    tilde = at != std::string::npos;
    if (tilde) t[i] = at;
  }
  // The first and last tilde must be the ends of the picture, with exactly one character in each
  // of the two short parts.
  if (tilde && t[0] == 0 && t[3] == picture.size() - 1 && t[2] - t[1] == 2 && t[3] - t[2] == 2) {
    std::string mask = picture.substr(1, t[1] - 1);
    const char fill = picture[t[1] + 1];
    if (grow) {
      const std::size_t first = mask.find(fill);
      // Two more fill characters give a total room to grow: with fill '*', "$**9.99" becomes
      // "$****9.99". They go in at the first fill character, so a leading sign stays in front; a
      // mask without one is widened at its start.
      mask.insert(first == std::string::npos ? 0 : first, 2, fill);
    }
    *length = static_cast<int>(mask.size());
    return mask;
  }
  const int len = c.length + (grow ? 2 : 0);
  const bool mf = qSQLdatfm() != 0;
  std::string out;
  const int type = c.type;
  if (type >= 1 && type <= 15) {
    out.assign(static_cast<std::size_t>(std::max(0, len)), '9');
    // The point takes the place of a digit and the length stays the same: length 8 with 2 decimals
    // gives "99999.99". When the decimals leave no room for it, the picture stays plain digits.
    if (c.decimals > 0 && c.decimals < len) out[static_cast<std::size_t>(len - c.decimals - 1)] = '.';
  } else if (type >= 16 && type <= 20) {
    out.assign(static_cast<std::size_t>(std::max(0, len)), 'X');
  } else if (type == 21 || type == 23 || type == 29 || type == 31 || type == 34) {
    out = c.length < 10 ? (mf ? "MM/DD/YY" : "DD/MM/YY") : (mf ? "MM/DD/YYYY" : "DD/MM/YYYY");
  } else if (type == 22) {
    out = "HH:MM:SS";
  } else if (type == 24) {
    out = "MM/YY";
  } else if (type == 25) {
    out = "DD/MM";
  } else if (type == 26) {
    out = mf ? "Mmm DD,YYYY" : "DD-Mmm-YYYY";
  } else if (type == 27 || type == 28) {
    out = mf ? "MM/DD/YYYY" : "DD/MM/YYYY";
  } else if (type == 30 || type == 33) {
    out = "DD/MM/YY";
  } else if (type == 32 || type == 35) {
    out = "MM/DD/YY";
  }
  *length = static_cast<int>(out.size());
  return out;
}

void qSQLCreateReport() {
  QueryState& q = query_state();
  std::string arg;
  // The fourth argument holds the name in its first ten bytes and may hold the page width as a
  // big-endian number in the next four. A missing or empty argument ends in error 652 below.
  if (USRnarg() >= 4 && USRalen(4) > 0) arg.assign(USRaddr(4), static_cast<std::size_t>(USRalen(4)));
  std::string name = qSQLtruncate(arg.substr(0, std::min<std::size_t>(arg.size(), kNameBytes)));
  // The name also ends at a zero byte, so a zero-filled argument does not carry its filling into
  // the keys.
  name = name.substr(0, name.find('\0'));
  if (name.empty()) qSQLerr(652, kKindParser, 43, "REPORT");
  int width = 0;
  if (arg.size() >= kNameBytes + 4)
    width = static_cast<int32_t>(be_get(reinterpret_cast<const unsigned char*>(arg.data()) + kNameBytes, 4));
  // A width no printed line can have is taken as unset.
  if (width <= 0 || width > kMaxWidth) width = static_cast<int>(qSQLsetnum(62, 2));
  if (width <= 0 || width > kMaxWidth) width = kDefaultWidth;
  const std::size_t selected = q.selected.size();
  const Layout l = default_layout(width);
  std::vector<PendingRecord> records;
  // Must stay the first record, since append treats index 0 as the REPT record and adds its key
  // last.
  records.push_back(rept_record(name, width));
  for (std::size_t i = 0; i < l.lines().size(); ++i)
    records.push_back(repl_record(name, static_cast<int>(i + 1), l.lines()[i]));
  for (const LayoutItem& i : l.items()) records.push_back(repi_record(name, i));
  // The group items placed on group header lines were lent to the table.
  q.selected.resize(selected);
  append(name, records);
}

std::vector<FormLine> qSQLformlines() {
  const QueryState& q = query_state();
  std::vector<FormLine> out;
  // The 14-byte prefix is type and name, so the lines come in the order of their numbers.
  for (int32_t off : group_offsets("REPL", report_key(q.report_name), 14))
    out.push_back(line_of(read_record(off, kReplSize, q.report_name), q.report_name));
  return out;
}

std::vector<FormItem> qSQLformitems(int line) {
  const QueryState& q = query_state();
  std::vector<FormItem> out;
  // With the line number in the prefix, 18 bytes are compared and the items of that line come by
  // column. System items are included here, while qSQLParsReport passes over them.
  for (int32_t off : group_offsets("REPI", report_key(q.report_name) + qSQLbe32key(line), 18))
    out.push_back(item_of(read_record(off, kRepiSize, q.report_name), q.report_name));
  return out;
}

void qSQLParsReport() {
  QueryState& q = query_state();
  const std::string& name = q.report_name;
  DictRecord rept;
  if (qSQLgetdef("REPT", report_key(name), true, kReptSize, &rept) <= 0) qSQLerr(652, kKindParser, 43, name);
  q.form = QForm{};
  q.form.width = rept.be32(54);
  // Taken as totals only until a body line shows up in the loop below. The lines are read before
  // the items because an item's kind depends on this and on where the body and group lines lie.
  q.total_kind = 1;
  const std::vector<int32_t> line_offsets = group_offsets("REPL", report_key(name), 14);
  if (static_cast<int>(line_offsets.size()) > kMaxFormLines) qSQLerr(652, kKindParser, 45, name);
  const int innermost = static_cast<int>(q.groupby.size());
  int first_body = 0, last_body = 0, first_group = 0, last_group = 0;
  std::vector<FormLine> lines;
  for (int32_t off : line_offsets) {
    const FormLine l = line_of(read_record(off, kReplSize, name), name);
    if (l.kind == 'B') {
      q.total_kind = 0;
      // Line numbers count from 1, so 0 here means that no such line was seen.
      if (!first_body) first_body = l.number;
      last_body = l.number;
    }
    if (l.kind == 'G' && l.level == innermost && innermost > 0) {
      if (!first_group) first_group = l.number;
      last_group = l.number;
    }
    q.form.lines.push_back(off);
    lines.push_back(l);
  }
  std::vector<FormItem> items;
  for (int32_t off : group_offsets("REPI", report_key(name), 14)) {
    FormItem i = item_of(read_record(off, kRepiSize, name), name);
    if (i.kind() == 'F' || i.kind() == 'V') items.push_back(i);
  }
  for (const FormItem& i : items) {
    const bool on_group = first_group && i.line >= first_group && i.line <= last_group;
    const bool on_body = first_body && i.line >= first_body && i.line <= last_body;
    QSelected s;
    s.rec = i.kind() == 'V' ? kVariableRecord : qSQLaddrec(i.record);
    s.occ = i.occ;
    // Turns the stored name back into this query's own negative index, the reverse of what
    // repi_record does.
    if (i.occ == -1) s.occ = -qSQLaddfvoccp(i.occ_name);
    int item = 0;
    // The item must exist in this query, and a variable that takes arguments must come with some;
    // otherwise error 362 names it.
    if (!qSQLchkitem(&s.rec, i.name, s.occ, true, kLvlSelect, &item) || (qSQLargvar(s.rec, item) && i.args.empty()))
      qSQLerr(362, kKindParser, 44, i.name);
    if (qSQLargvar(s.rec, item)) item = function_item(i);
    s.item = item;
    s.sum = i.sum;
    // A SUM stored as 1 becomes 6 on the innermost group lines of a totals-only report, and stays
    // 1 on its outer and grand total lines.
    if (s.sum > 0 && q.total_kind != 0 && on_group) s.sum += 5;
    s.distinct = i.distinct;
    if (s.distinct && s.sum > 0) qSQLerr(832, kKindParser, 63, i.name);
    // A distinct item needs a line that prints for single values: the innermost group lines when
    // there is no body, the body lines otherwise.
    if (s.distinct && q.total_kind != 0 && !on_group) qSQLerr(834, kKindParser, 64, i.name);
    if (s.distinct && q.total_kind == 0 && !on_body) qSQLerr(833, kKindParser, 65, i.name);
    if (percent_kind(s.sum)) {
      int rec = i.base_record.empty() ? kVariableRecord : qSQLaddrec(i.base_record);
      int base = 0;
      if (!qSQLchkitem(&rec, i.base_name, 0, true, kLvlSelect, &base) || qSQLargvar(rec, base))
        qSQLerr(362, kKindParser, 46, i.base_name);
      // Bases are added in the order the percentage items are met, which is the order their
      // running numbers count in.
      qSQLaddpctfld(rec, 0, base);
    }
    qSQLaddsel(s);
    // Keeps the kind as placed; the pass below clears repeated sums in the select list but leaves
    // this copy unchanged.
    q.form.items.push_back({i.line, i.column, s.sum});
  }
  // One accumulation per item and kind: a later equal summary item prints
  // the earlier one's totals.
  for (std::size_t i = 0; i < q.selected.size(); ++i) {
    QSelected& s = q.selected[i];
    for (std::size_t j = 0; j < i && s.sum > 0; ++j) {
      const QSelected& e = q.selected[j];
      // The remainder compares kinds without regard to the added 5: a SUM stored as 1 and a later
      // one of the same item as 6 both leave 1, so the later is set to 0.
      if (e.sum > 0 && e.rec == s.rec && e.item == s.item && e.occ == s.occ && e.sum % 5 == s.sum % 5) s.sum = 0;
    }
  }
  // Conditions are parsed after the items, when the select list is complete.
  for (const FormLine& l : lines)
    if (!l.condition.empty()) qSQL_Condition(l.condition, 2, 0);
}
