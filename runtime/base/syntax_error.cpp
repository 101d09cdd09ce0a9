/*
 * Turns an error number into a thrown SyntaxError, never returning.
 */
#include "base/syntax_error.h"

void uSYNerr(int n) { throw SyntaxError{n}; }
