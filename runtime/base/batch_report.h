// The batch report: a paged text file written while a job started with a
// batch command file enters and saves programs. For every program it lists
// the lines, the errors with their offending lines and the time taken, and
// it ends with totals. Every entry does nothing while no report is open.
#pragma once

// The report's file name while one is open, else "".
const char* batch_report_name();
bool batch_report_open();

// Opens "<name>.<job number>"; a report that cannot be created ends the
// process at once with status 1.
void uBRon(const char* name);
void uBRenter(const char* name);
void uBRlines(int n);
void uBRerr(const char* text1, const char* text2);
void uBRend();
// Totals, close, and the report's name on the console.
void uBRoff();

void uBRphd();
void uBRhyph(int n);
void uBRskip(int n);
