// Statement code generators: the dispatcher that picks a statement's
// generator by the kind of its node, assignment, IF and the statements that
// carry their source text.
#pragma once

// A statement generator gets the first cell of the statement node.
using Generator = void (*)(int node);

void uGstmt(int n);
// Empties the IF stack and the register state (a line starts or was given up).
void reset_statement_generator();
void uGlet(int node);
void uGslet(int node);
void uGstore(int target);
void uGcat(int node);
void uGif(int node);
void uGelse(int node);
void uGendif(int node);
void uGblockif(int node);
void uGblockelse(int node);
void uGblockendif(int node);
void uGrem(int node);
void uGqmark(int node);
void uGsource(int node);
void uGparen(int node);
// Puts the generator of statement kind into the dispatch table.
void register_generator(int kind, Generator generator);
// Sets a table entry directly (the generator modules fill their rows).
void gen_table_set(int kind, Generator generator);
// Line value of a line token: the line number, or minus the label number.
int line_of_token(int token);
// Open one-line IFs of the line (0 to 10).
int open_if_depth();
