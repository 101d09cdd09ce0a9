// The run-time library's escape routines (VAL, POS, SQR, RND, RANDOMIZE,
// SYS, the string functions, the float unit, GENV, PENV and the source-text
// marker), put into the engine's escape table.
#pragma once

void rtl_escapes_install();

// The routines, by their escape numbers.
int uVAL();      // 88
int uPOS();      // 85
int uSQR();      // 86
int uRND();      // 112
int uRANDOM();   // 111
int uSYS();      // 87
int uSVAL();     // 82
int uAERM();     // 93
int uERM();      // 96
int uCHR();      // 94
int uCHR2();     // 142
int uFILL();     // 97
int uFILL2();    // 98
int uCRM();      // 95
int uUCM();      // 100
int uTRUN();     // 99
int uTRUN2();    // 138
int uSfun();     // 204: string function as an operand
int print_string_function();    // 203: string function as a PRINT item
int uFLTPNT();   // 168
int uSRCflag();  // 170
int uGenv();     // 124
int uPenv();     // 125
