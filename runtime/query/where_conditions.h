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
// (a field of another record is error 817).
std::string qSQL_Condition(const std::string& text, int mode, int rec);
// The stage text of stage letter s, empty when it has none.
std::string qSQLstagetext(char s);
