// Report initialisation: the fixed subroutines from 58000 (pager, variable
// set-up, error screen, error reporter, end of the query, keyed output set-up
// and the groups a query needs), the set-up sequence from 50000, the
// initialisation subroutine at 52600 that declares and clears every
// generated variable and the computed-variable subroutine at 52750.
#pragma once

void qSQLstd();
void qSQLrepinit();
