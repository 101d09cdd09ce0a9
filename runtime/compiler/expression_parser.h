// Recursive-descent parser of numeric expressions, string terms and
// concatenations, variable references, function calls and labels. Each
// routine starts at the current token, consumes what it recognises and
// returns the first cell of the node it built (or -1).
#pragma once

int uRexp();
int uRsubn();
int uRstvar();
int uRstring();
int uRsterm();
int uRsexp();
int uRlabel();
int uRsubscript(int variable);
int uCHKlp();
int uCHKrp();
int uRELOP(int kind);
int uSTRrelop(int kind);
// 1 for a string-function word: AERM$ to UCM$ and the dialects' $DATE$,
// FCB$, ICHR$ and T_ERM$ (a string term begins with it).
int uSTRfun(int kind);
void uDUMset(int token);
int uRdef();
// Whether a reserved word's token names a numeric or string function.
bool is_function_token(int token);
