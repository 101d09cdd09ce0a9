// Computed variables: the dictionary's VARI records and the query's own
// "(expr)" items (named "KQV" and the item number). Each variable's
// expression is parsed for what it uses, the variables are classified by
// when they can be computed and ordered so that each comes after those it
// uses; variables with arguments ($1 to $9) get their argument lists.
#pragma once

#include <string>

#include "query/query_state.h"

// Adds a dictionary variable (its VARI offset and type) with the pending
// argument list, or finds an equal one (same name and arguments) among the
// first limit sequence positions, lowering its level. Returns its
// generation number.
int qSQLaddvar(const std::string& name, int32_t source, int type, int level, int nargs);
// A query expression of the select list: a new variable "KQV<n>".
int qSQLaddqexpr(int item_number, int start, int end, int type, int length);
// For a variable referenced at pos: parses its argument list when its
// expression uses arguments; returns the position after it and the
// variable's generation number in *number. Inside the expression of
// variable outer, "$n" stands for outer's argument n.
int qSQL_ParsFunction(const std::string& name, int32_t source, int type, int level, int pos, int end,
                      int* number, const QVariable* outer);
// The number of arguments ($1 to $9) a VARI expression uses.
int qSQLvarargs(int32_t source);
// The expression text of a variable (upper-cased).
std::string qSQLgetvar(int number);
// Parses every variable not yet parsed, in sequence order.
void qSQLparsevars();
// Classification and placement.
void qSQLChkVarGen();
// The parameter (from 1) whose value a prompted variable ("?") takes, 0
// for any other variable.
int qSQLpromptparam(int number);
void qSQLChkVarMaxRecn();
int qSQLGetVarSeq(int number);
// The holder of a negative-decimals item's scale, named after its picture:
// a field of the same file or a dictionary variable enters the tables
// (missing: 362, place 28 for a field, 29 for a variable).
void qSQLChkFldDecp(int field);
void qSQLChkVarDecp(int number);
