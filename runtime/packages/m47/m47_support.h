// The run side of the M47 dialect: the mode switch, the handler of the M47
// escape (op 192 and a one-byte sub-operation), and the dialect's small
// functions and statements: channel queries, byte functions, option words,
// the structured loops (DO WHILE, DO UNTIL, END DO, which the loop words of
// the native dialect share), the M47 form of SORT, file creation, statement
// parsing, formatting into a string, saving and replacing the program. Queue
// files, the screen record and the dates live in the modules beside it.
//
// Handlers take their operands from the engine's registers: numeric
// argument 1 in the accumulator, a function's second operand in B,
// statement arguments 2 to 5 in ARG2 to ARG5, string arguments in strA,
// str2, str3 and str4 (an output register names its target variable);
// results go to the accumulator and NRES2, or are appended to the string
// being assembled.
#pragma once

#include <cstdint>

// The handler of the M47 escape (the engine's escape-routine contract).
int uM47();
// Puts uM47 into the engine's escape table.
void install_m47_escape();

// The module's start-up, after every call package registered: the mode
// stays on only when BBEXTENSION names M47 (then BBUXM47 "Y" gives the
// variant, and a job that is not silent sees the banner).
int uM47_init();
// The precision letter DOUBLE's end restores: "6" for 6 bytes, else "8".
void uM47init_prec(int precision);
// Screen recording on (at job start with BBSCR "Y", or unset outside the
// mode).
void uM47auto_srecord();
// A file named in AOS form: the case rule, ":" to "/"; 1 when it exists or
// the program search list finds it (the path rewritten), else 0.
int uM47search(char* path);
// STOP saves the two unpend keys; CON writes back those that are not 0.
void uM47save_unpend_keys();
void uM47reset_unpend_keys();
// 1 for a channel number that no M47 function may use (negative, 16,
// beyond the table, or closed).
int uBADchan(int n);
// The option word of $GET_VALUE number n (-1 for none).
int32_t m47_option(int n);

// Every state of the module back to a new job's.
void m47_reset();
