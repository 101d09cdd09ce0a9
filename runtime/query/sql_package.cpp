// The CALL package "SQL": registration and the routine table. The routines
// check their arguments; until the query compiler is part of the run-time a
// call ends with the interface's CALL error.
#include "query/sql_package.h"

#include <cstdio>
#include <cstdlib>

#include "qrt/usr_interface.h"

namespace {

constexpr int kSqlRoutines = 6;
// A routine's number is its index; 0 names no routine.
const char* const qSQLfunctions[kSqlRoutines] = {"SQL0",   "QSQL",   "QSQLEND",
                                                 "QSQLBF", "QSQLIC", "QSQLCHK"};
// Argument templates by routine number; null checks nothing.
const char* const kTemplates[kSqlRoutines] = {nullptr, "exxn", nullptr, "ens", "esxs", "exxns"};

}  // namespace

void qSQL() {
  int routine = USRfunction();
  if (routine < 1 || routine >= kSqlRoutines) USRerror();
  uUSRachk(kTemplates[routine]);
  USRerror();
}

int qSQLinit() {
  if (USRinit("SQL", qSQL, kSqlRoutines, qSQLfunctions) != 0) {
    std::fputs("\nFailed to initialise SQL package\n", stderr);
    std::exit(1);
  }
  return 0;
}
