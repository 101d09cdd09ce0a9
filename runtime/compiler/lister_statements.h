// Texts of the statement operations of the byte code (see lister_core.h).
#pragma once
#include <string>

// Text of string function n (1 to 10), built from the registers into A.
std::string uSMwpsfn(int n);
// Texts after "STMA n", "STMB n", "STMC n,?" and "STME n,?".
void uSMstma(int sub);
void uSMstmb(int sub);
void uSMstmc(int sub);
void uSMstme(int sub);
// Array subscript operation; returns nothing, the operands are fixed.
void uSMasub(int sub, int var);
// Text of a LIST or LIST1 statement; pc is the flag byte. Returns the
// operand bytes consumed.
int uSMList(int opcode, const unsigned char* pc);
