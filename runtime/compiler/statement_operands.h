// Operand readers and code pieces that the file, keyed and lock statements
// share: the required operands (syntax error 12 when missing), "FILE (",
// the leading status variable and the argument registers a statement fills.
#pragma once

// Cell k of a statement node.
int node_cell(int node, int k);
// An operand the statement left out.
inline bool absent(int node) { return node < 0; }

// A required expression, string or variable.
int required_expression();
int required_string();
int required_numeric_variable();
int required_string_variable();
// True while the statement has more to read.
bool statement_goes_on();

// "FILE (" before a channel: FILE is syntax error 2 when missing, the
// parenthesis 11.
void file_and_parenthesis();
// A leading numeric variable is the status variable of the forms that keep
// their result (the comma after it may be left out); -1 when there is none.
int status_variable();

// An argument register that the statement leaves out holds 0.
void into_argument(int node, int k);
// A statement's escape, into its status variable when it has one.
void verb_with_status(int status, int plain, int with_status);
