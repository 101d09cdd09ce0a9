// The first page of a plain report to a file or a printer (set-line byte 130
// "Y"): the titles, then the query restated clause by clause (SELECT, FROM,
// FOR, WHERE with the values typed for its parameters, GROUP BY, SORT BY),
// each wrapped at the page width less 10, and a form feed. The subroutine
// is at 52500; the page header calls it on page 1.
#pragma once

constexpr int kFirstPageLine = 52500;

// Whether the report has the first page.
bool qSQLhasfirstpage();
// Writes the subroutine at 52500.
void qSQLFirstPage();
