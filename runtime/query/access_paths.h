// Connections and access paths: for every FROM file after the first the
// connection (CONN record) that reaches it and its kind; how each file is
// read (an index, by record number, single record, scanning, or in file
// order); the fields connections and indexes need; whether SORT BY comes
// from the read order or needs a sort; equivalent records; the set loop.
#pragma once

#include <string>

#include "query/dictionary.h"

void qSQL_CheckSingleRecordFile(int file);
void qSQLconn(int file);
// 1 when the query must sort through a work file.
int qSQLaccess();
void qSQLequiv();
void qSQLindflds(int file);
void qSQLchksubflds(int field);
void qSQLchkequflds();
void qSQLchkpfld();
void qSQLchkocc();
void qSQLsetfl();
bool qSQL_FilesAreRelational();
void qSQL_ConvertConnect();
char qSQL_DuplicatedField(int field, const std::string& file_name);
// The first double-quoted literal of text between quotes (1 double, 0
// single), padded to width when asked (blanks for types 16 and 17, "<0>"
// for type 18); 372 place 26 when there is none.
std::string qSQLfillstr(const std::string& text, int width, bool double_quotes, bool pad, int type);
// Whether a pair of the CONN record has a from-side name that is a selected
// item's name.
bool qSQLfindfld(const DictRecord& conn);
// The name of connection kind k for the explanation file.
const char* qSQLconnkind(int kind);
