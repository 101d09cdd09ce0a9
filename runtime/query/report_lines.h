// Report lines: the page header (53000) with its title lines, column
// headings and underline; the detail line (53200); the sub-headers from
// 53500, the sub-totals from 53900 and the end totals (53400); and the output
// subroutines of the terminal and of a text file (open 54900, close 54930,
// blank line 54935, write line 54940 and partial line 54942).
//
// Every printed line is built as a PRINT USING format in KQL2$ and printed
// with its values: on the terminal to the screen, elsewhere captured into
// KQLOL$ (L10) and appended to the output buffer KQLOS$ by 54940 or 54942.
#pragma once

#include <string>

void qSQLrepline();

// One printed line (qSQLentrepline): format and values; column is the
// partial line's kept length plus one (0: a full line).
void qSQLentrepline(const std::string& format, int column, const std::string& values);
// The page-full test before printing lines lines (newpage: the level's
// NEWPAGE flag), and the accounting of them.
void qSQLgosubhdr(int lines, bool newpage);
void qSQLuqline(int lines);
// The previous values of the suppress-repeats items, after a detail.
void qSQLResetDistinct();
// The first title line of the page header (user, title, date in KQLD1$).
void qSQLtitleline();
// A text placed inside a single-quoted format literal of a generated line.
std::string qSQLformattext(const std::string& text);
