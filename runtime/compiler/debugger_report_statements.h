// The debugger's report commands: $VAR, $HEX, $UNI, $FILES, $TRACE,
// $STACKS, SIZE, $P, $DEBUG, $D, $C, $?, $M, $Q and $G. Each but $UNI keeps
// its source text (it lists back as a remark with the text typed); each
// compiles to the DEBUG escape with its sub-operation and operands.
#pragma once

// Puts the recognisers and generators of these commands in their tables.
void register_debugger_report_statements();
