// Relational sources: FROM files of type "RE" are tables of an SQL database
// reached through the call package "QDM". For such a file the generated
// program builds the text of one SELECT in KQL$ at run time (its output
// format in KQL1$), prepares it once as the statement named by the file's
// number, executes it with the current key values and fetches its rows;
// each row is unpacked like a record, its columns end to end in the order
// of the select list. When every file is relational the whole query is one
// SELECT with its joins, WHERE and ORDER BY, read as file 1.
//
// SQL text: a query literal goes between single quotes with each "'"
// doubled; a string parameter reaches the statement only in its quoted form
// KQPp95$. Table names are the file's disk-and-path field, column names the
// field names, qualified by the table when the name occurs in another FROM
// file.
#pragma once

#include <vector>

#include "query/record_code.h"

constexpr int kRelationalType = 8;

// Whether any FROM file is relational.
bool qSQLrelaused();

// One column of a relational row: the FROM file and its field, or a
// variable the server computes (rec kVariableRecord, field its number). A
// summary the server works out names its function and the variable it is
// unpacked into; its field is then an 8-byte number.
struct QRowField {
  int rec = 0;
  QFileField field;
  std::string function;  // "SUM", "MIN", "MAX", "COUNT" or empty
  std::string into;      // the variable of a summary column
};
// The columns of the row that file rec's statement delivers, in select
// order: for all relational files the columns of every file but the
// single-record ones, then the variables the server computes. With server
// summaries a field that only summary items use gives one column per
// summary item and percentage base instead of its own, and the row ends
// with the count of the records it summarises.
std::vector<QRowField> qSQLrelarow(int rec);

// Whether the server can work out the summaries of the query: a totals-only
// query over relational files alone, every summary of a binary number field
// of its own file, every WHERE condition evaluated by the server, and
// nothing the program must see record by record (a sort work file,
// computed variables, record-type or connection conditions, single-record
// or direct files, occurring sets, collected texts, report forms, mail
// merge, a maximum of records read). The server then sums each row's records, and the program adds
// the rows up: averages are worked out from the sums and the counts, never
// from averages of groups.
bool qSQLserversums();
// The count column's variable: the records one server row summarises.
inline constexpr const char* kServerCount = "KQCS";

// The statement lines of file rec in its initialisation subroutine, ending
// with the prepare call; the statement's release in the end range.
void qSQL_BuildRELASelect(int rec);

// The execute and fetch lines of file rec's read subroutine.
void qSQLrelaread(int rec);

// The key pack and key unpack subroutines of a relational file: for a
// file connected from another, the connection's target fields packed as
// the values of the statement's markers.
void qSQLrelapack(int rec);
