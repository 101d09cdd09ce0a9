// The compile-time tables the parser fills and every generator reads: the
// adders (each looks for an equal entry first where the table says so, and
// refuses the entry past its limit with the table's query error), the small
// lookups, and the current item that the dictionary reader makes current.
#pragma once

#include <string>

#include "query/dictionary.h"
#include "query/query_state.h"

// Adders; each returns the entry number (fields: the index from 0).
int qSQLaddrec(const std::string& name);
int qSQLaddfld(int rec, const std::string& name, int level, int32_t offset, const DictRecord& field);
int qSQLaddsel(const QSelected& item);
int qSQLaddpctfld(int rec, int occ, int item);
int qSQLaddfvoccp(const std::string& name);
int qSQLgrpsrt(bool group, int rec, int item, int occ);
int qSQLaddpfld(int rec, int item, int occ, int type);
int qSQLaddset(int rec, int item, int occ);
int qSQLaddsetname(int rec, const std::string& name);
int qSQLaddparam(int rec, int item, int op, int sum);
int qSQL_AddWhere();

// Lookups.
int qSQLGetiNumber(int rec, const std::string& name);
int qSQLGetsNumber(int rec, const std::string& set_name);
int qSQL_Summary_Item(int flag, int rec, int item);
bool qSQLchksel(int item, int rec, int occ);
// Whether one of the variables 1 to n-1 (in order of creation) is a summary
// value (SUM_OF) of that record, item and occurrence.
bool qSQLchksumvar(int rec, int item, int occ, int n);
bool qSQL_Check_Dup_Item(bool same_kind, int i, int n);
bool qSQL_Check_Dup_Pct(bool same_kind, int n, int base);
std::string qSQL_GetGenFld(int rec, int item, int occ);

// The current item: a field (table index) or a variable (record 99, its
// generation number), its record read when asked.
void qSQLfld(int rec, int item, int occ, bool read);
// The field of that name in the record's file, else the dictionary variable
// (record becomes 99); 0 when neither, else its dictionary offset. suffix:
// "$" for string types, " " otherwise.
int32_t qSQLgetfldvar(const std::string& name, int* rec, std::string* suffix, DictRecord* out);
// A picture naming a VARI record: its expression as the picture (859, 860).
std::string qSQL_GetPictVar(const std::string& picture);
// The variable of that generation number.
QVariable& qSQLvar_of(int number);
// The FILE name behind FROM file rec.
const std::string& qSQLfilename(int rec);
