// WHERE conditions: each simple condition becomes a condition record
// (letters "A" to "Y"), their combination a structure string of letters,
// "(", ")", "&" and "|". Staging decides for every condition at which stage
// of the generated program its data are there (a FROM file's read, the
// relational server "U", the computed variables "V", the set loop "X", after
// the sort "Y", after summarising "Z") and builds each stage's text.
//
// Query text that becomes code passes qSQLexprchk first: select items
// "(expr)" and WHERE right sides may hold only numbers, items of the
// dictionary, function names, AND, OR, NOT, MOD, operators, relations,
// commas, balanced parentheses and double-quoted literals.
#pragma once

#include <cstdint>
#include <string>

// Whether text may be copied into a generated line as an expression.
bool qSQLexprchk(const std::string& text);
// The value of a date or time literal for an item of internal type type;
// false when the text is no date.
bool qSQLdate(const std::string& text, int type, int32_t* value);
// Parses the WHERE clause into condition records and the structure string.
void qSQLParsWhere();
// Stages the conditions and builds the per-stage texts.
void qSQLwhr1();
// The condition translator: words that are fields or variables become their
// generated names. Mode 1 translates a record-type condition of record rec
// (a field of another record is error 817), mode 2 a report-line condition,
// mode 3 a connection condition. Under line kinds 1, 4, 5 and 6 the names
// are those of the items' copies ("X" in front), each copy declared once.
std::string qSQL_Condition(const std::string& text, int mode, int rec, int kind = 0);
// The stage text of stage letter s, empty when it has none.
std::string qSQLstagetext(char s);
// Whether condition n's (0-based) right side needs data of stage s or later.
bool qSQLWhereAfter(int n, char stage);
// The registration operations a generator applies to the items of one
// condition: to its left item, its single right item, or every item of its
// right-hand expression.
enum WhereItemMode : int { kWhereInit = 1, kWhereAddVariable = 2, kWhereAddGroup = 3, kWhereAddUnpack = 4 };
using WhereItemOp = void (*)(int mode, int rec, int item, int occ, void* context);
void qSQL_ProcessWhereItem(char letter, int mode, WhereItemOp op, void* context);
// Whether a condition among the first n characters of the summary-stage text
// has the left item of the condition at position n.
bool qSQLchkwhr(int n);
// The copy of the current item (qSQLfld) at the copy-declaration counter:
// declared once, then set from the item.
void qSQL_Set_X_Values();
