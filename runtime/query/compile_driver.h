// The compile driver of QSQL and QSQLCHK, the end of generation with the
// caller state it saves, QSQLEND which gives that state back, and the two
// data routines QSQLBF and QSQLIC.
//
// Between the end of a QSQL and its QSQLEND the job keeps: the caller's
// next line (65535 none), its GOSUB stack and depth (emptied for the run),
// ON ERR and ON IKEY with their targets, the error register, the trace
// level and input-definition words 0 and 1. A compile that fails ends
// without saving anything.
#pragma once

#include <cstdint>
#include <string>

// Compiles the query of the running CALL (routine 1 QSQL, 5 QSQLCHK).
// Failures return through the query error exit (QueryFailure).
void qSQLgen(bool check);
// Whether the report generators built so far cover the parsed query: the
// system's own files, one file, equivalent files and records and
// single-record files, no sort, no parameters, a terminal or text file.
bool qSQLreportsbuilt();
// Writes the report program of the parsed query into 50000 to 59998.
void qSQLgenerate();
// Ends the compilation: with save, the caller state is kept for QSQLEND
// and line 59999 is entered; always the dictionary and message file are
// closed and every table freed (those of a binary-output query kept for
// QSQLBF).
void qSQLendgen(bool save);
// QSQLEND: erases 50000 to 59999 and restores the saved caller state.
void qSQLend();
// QSQLBF: hands out the kept items of a binary-output query.
void qSQLbf();
// QSQLIC: converts between a COBOL numeric field and an 8-byte number.
void qSQLic();
void qSQLclose_messages();

// The COBOL conversions of QSQLIC on plain bytes: unpacking a field into a
// number, packing a number into a field of the field's length.
int64_t qSQLic_unpack(const std::string& field, char form, char sign);
std::string qSQLic_pack(int64_t value, int length, char form, char sign);
