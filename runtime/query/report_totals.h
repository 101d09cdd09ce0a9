// Totals, sums and break levels: the variables of every summary item (SUM,
// AVE, MIN, MAX, PCT) per break level and for the whole report, their
// initial values, the lines that capture a record's values and accumulate
// them, the arithmetic that turns running totals into one group's total at a
// break and the reset after it, the end totals, and the "B" copies that keep
// values at the last accepted record.
//
// For an item of generated name N and kind letter K (S, A, L, H, P): N X the
// value captured from the record, N K the record's contribution and after a
// break the printed total, N K n the running value at the last break of
// level n (1 to G+1 for SUM, AVE, PCT; 0 to G for MIN, MAX); for a PCT item
// N Z its snapshot, N P xy its result (xy numbering the PCT items "AA",
// "AB", ...) and its base item's N P n, N P, N X, N Z.
#pragma once

#include <string>
#include <vector>

#include "query/query_state.h"

// One summary item of the select list.
struct QSumItem {
  int number = 0;      // its place in the select list, from 1
  QSelected item;
  int kind5 = 0;       // 1 SUM, 2 AVE, 3 MIN, 4 MAX, 0 PCT
  char letter = 'S';
  std::string name;    // N
  int decimals = 0;
  int pct = 0;         // its PCT number, 0 for other kinds
  std::string base;    // the PCT base's N
  bool duplicate = false;
  // SUM, AVE, MIN and MAX of a field whose decimals another field holds:
  // that field's name; the totals are kept in one scale, the largest
  // decimal count seen, and print with it.
  std::string holder;
  std::string scale() const { return name + letter + "Q"; }  // the totals' decimal count
  // A percentage of a field whose decimals another field holds, or of
  // such a base: the decimal field's variable, by which the stored number
  // is scaled to its value before it counts; the percentage's sums then
  // keep the decimals such a field can have.
  std::string value_scale, base_scale;
  int pct_decimals = 2;
  // The value of the item, and of its base, that a percentage counts.
  std::string value(const std::string& of, bool base) const {
    const std::string& scale = base ? base_scale : value_scale;
    return scale.empty() ? of : of + "/10.0^" + scale;
  }
};
std::vector<QSumItem> qSQLsumitems();
// The decimal count a summary item's totals print with when its decimals
// are held in another field (empty otherwise).
std::string qSQLtotalscale(const QSelected& item);
// "AA", "AB", ... for PCT number n.
std::string qSQLpctletters(int n);

void qSQLinitsum();
// The per-record lines: mode 0 the capture of what FROM file rec delivers,
// 1 the accumulation, 2 the clearing for a missing record of rec.
void qSQL_AdjustSumVar(int mode, int rec);
void qSQLsetpctz();
void qSQLcalcper();
void qSQLcalcsum(int level);
void qSQLcalctot();
// "B" copies: of the group fields, of a totals-only report's printed items,
// of PREVIOUS variables.
void qSQLresetbrk();
void qSQLsetsumvar(int level);
void qSQLSetBVar();
// Declares the "B" copies of the PREVIOUS variables' subjects.
void qSQLInitBVar();
// 2 to the power n (1 for n <= 0).
long qSQLpow(int n);
// Whether the report prints totals only (a summary over the whole query).
bool qSQLtotalsonly();
