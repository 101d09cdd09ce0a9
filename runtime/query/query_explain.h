// The explanation file of QSQLCHK mode 1: "QSQLCHCK.<job>" in the current
// directory, plain text in sections headed by a tab, telling how the query
// just parsed would run.
#pragma once

#include <string>

void qSQLexplain();
// The file's name for the running job.
std::string qSQLexplain_name();
