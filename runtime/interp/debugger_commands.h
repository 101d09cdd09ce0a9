// The DEBUG escape: the debugger's commands as a program or the prompt runs
// them, by the sub-operation byte behind the escape. $BREAK sets or clears
// the single break point, $N steps the stopped program, $W tells where it
// stands, $I and $E toggle the suppression of ON IKEY and ON ERR, $L
// toggles new-list mode; the reports and the other settings are
// debugger_reports.h's. A sub-operation of neither is run-time error 9054.
#pragma once

int uDEBUG();

// Puts uDEBUG into the engine's escape table.
void install_debugger_escape();
