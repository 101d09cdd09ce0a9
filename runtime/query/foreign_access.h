// Foreign-file access code: the lines by which the generated program reads
// files of foreign formats through the call package "ICOBOL", by name in the
// underscore call form. The file's data channel variable KQC(10n) holds the
// package's file handle; the key number passed is the access path's index
// less one (a scan, access 97, uses key 0).
//
// Families and their routine prefixes: ICOBOL (type 5) IC, C-ISAM indexed
// (6) CI, Thoroughbred (9) TB, BBx (10) BBX, JASPIN (11) CH, AcuCOBOL (12)
// ACU. The last four are opened with a record format built in KQL$ from the
// file's fields. A negative handle or status becomes run-time error 943
// (open), 944 (START), 945 (NEXT), 946 (GET) or 947 (JASPIN record read);
// one of 900 to 999 is raised as it is. A BBx NEXT of -1 is the end of a
// key chain started past the last key, as the reader gives it.
#pragma once

// Whether the internal file type is read through the foreign-file package.
bool qSQLforeigntype(int type);

// The initialisation subroutine of every foreign family the FROM list uses
// (fixed lines 58200 to 58229), entered before any other line of the
// program names a routine of the family.
void qSQLforeigninit();

// The GOSUBs of the set-up that call those subroutines, in the set-up's
// order of families.
void qSQLforeigngosubs();

// The open subroutine's lines of a foreign file after its name line: the
// open call with its checks, and its close line in the end range.
void qSQLforeignopen(int rec, int type);

// The record format of a Thoroughbred, BBx, JASPIN or AcuCOBOL file, built
// in KQL$ before its open.
void qSQLtbbxfmt(int rec, int type);

// The key search of a foreign file in its read subroutine: GET for a file
// read once per record of the file it is connected from, START and NEXT
// for a file read in key order.
void qSQLforeignread(int rec, int type);

// The read of a JASPIN file by record pointer (access 99): the pointer in
// KQR1n, the record into KQL$, the status checked with 947.
void qSQLjaspinread(int rec);
