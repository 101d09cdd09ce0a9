// The report driver from line 51000: the nested read loops over the FROM
// files (one file, a chain of equivalent files, the records of one physical
// file read together, single-record files), the WHERE tests as soon as
// their data are there, the report step for every accepted record (group
// breaks, footings and headings, the detail line, the totals, the count and
// the limits), the FOR levels of a general-ledger tree, and the end of the
// run (end totals, the output's close, the end messages).
#pragma once

void qSQLrepdr();
// The chain of equivalent files: from the file the first equivalent file is
// connected from to the last equivalent file (none: 0).
void qSQLequivrange();
// "LET KQL0=mode \ KQERR=0" and the GOSUB to FROM file rec's read subroutine.
void qSQLgoread(int rec, int mode);
