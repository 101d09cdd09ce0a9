// The query parser driver: after the clauses are split it completes the
// query's description (default select list, mail-merge file, FOR clause,
// WHERE, the disk-name variable, connections and the closure over every
// field, variable and index the query needs) and settles the flags that
// steer the generators: total kind, sort, all-relational, server sums.
#pragma once

void qSQLparse();
void qSQLParsMailFile();
void qSQLParsFor();
void qSQL_Check_DISKNAMERP();
