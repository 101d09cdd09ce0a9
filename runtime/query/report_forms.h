// Report-form lines: a REPORT query prints through its stored layout in
// place of the default column layout. From the layout's lines and items
// this module writes the page header (53000), the group headers (53500 and
// up, one subroutine per level), the body (53200), the group totals (53900
// and up), the end totals (53400), the page footer (52900) and the RETURN
// that ends the item-copy subroutine at 52800.
//
// Each line is one PRINT USING format: the line's text as literals (runs of
// five or more equal characters as a repeat), with the items' fields at
// their columns. A line longer than a format holds goes out in parts
// through the partial-line subroutine. Every printed line counts itself in
// KQPRINTED, which the subroutine takes from KQLINE at its end.
//
// Values: body and group-header lines print the record's own values;
// header, footer and end-total lines, and group totals of a detail report,
// print the copies ("X") that 52800 takes after each record, so they show
// the last record printed; totals-only group lines print the "B" copies.
#pragma once

#include <string>

void qSQLrepform();
// The terminal's codes that switch attribute bits on (1 reverse, 2
// underscore, 4 blink, 8 dim) around a format piece, and the printer's
// byte sequences of attribute n from the printer attribute table;
// message 751 when the wrapped piece passes 150 characters.
std::string qSQL_SimpleTerminalAttributes(const std::string& piece, int attribute);
std::string qSQL_PrinterAttributes(const std::string& piece, int attribute, int place);
