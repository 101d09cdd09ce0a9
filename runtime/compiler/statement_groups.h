// The statement groups STMA, STMB, STMC and STME: one statement word and an
// integer selector that picks the operand pattern of one system operation.
// The node's first cell is the selector's token, the operands follow in the
// order written; the generators place them in the argument registers the
// group's verb reads, with the selector byte behind the escape.
#pragma once

// Registers the recognisers and the generators of the four groups.
void register_statement_groups();
