// The debugger's control commands: $BREAK (the single break point, a line
// reference or 0) and $N (single steps). Both keep their source text and
// compile to the DEBUG escape with their sub-operation.
#pragma once

// Puts the recognisers and generators of these commands in their tables.
void register_debugger_statements();
