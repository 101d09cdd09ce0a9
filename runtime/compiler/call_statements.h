// $CALL and procedure statements: recognisers and the code of their
// statement node (kind 170: status variable or none, package-name
// expression or routine id, argument list).
#pragma once

int uRcall();
int uRproc();
// The argument list up to the end of the statement, ")" or ELSE.
int uRargs();
void uGcall(int node);
// A CALL sub-operation, and one argument of a built-in call that a statement
// compiles to (a string operand or a numeric one).
void emit_call_op(int sub);
void emit_call_argument(int node, bool string);
// Puts the recognisers and the generator into the dispatch tables.
void register_call_statements();
