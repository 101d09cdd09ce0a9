// The debugger's reports and settings behind the DEBUG escape: variables
// ($VAR), a string's bytes ($HEX), open channels ($F), the trace level
// ($TRACE), the table report (SIZE), the debug report on the terminal ($P)
// and into its report file ($D), switching the debugger on ($DEBUG), the
// COMMON area ($C), help ($?), message ports ($M, $Q) and the status
// screen ($G); and the trace actions that stop a traced program when it
// CHAINs, SWAPs or RETURNs to another program.
//
// Report text goes through the output filter (debugger_output.h), which
// pages it on the terminal. The report file is "<first 8 characters of the
// program's name>.brk" in the current directory, opened without following
// a symbolic link; BBDELBRK (read once) chooses overwrite (Y) or append.
// Settings that hold secrets (BBKEY, and every name with PASS, PWD or
// SECRET) show as "********" in the report.
#pragma once

#include <cstdint>

// Runs report sub-operation sub, reading its operands behind uPC; false
// when sub is none of this module's.
bool debugger_report(int sub);

// The reports, also for the remote IDE and the debugger's other modules.
void uDBGvar();
void uDBGfile();
void uDBGlast_err();
// The FOR/NEXT frames (when full), the GOSUB/RETURN entries and the SWAP
// stack; 0 when the user stopped the report.
int uDBGstack(int full);
// "SWAP stack:" and a line a program level from 0: " Shared Proc: " and
// the entry for a level a shared-library call entered, else " n)  Program: "
// and the level's program name, n counting the program levels from 0.
int uDBGswap_stack();
void uDBGpd();
void uDBdump();
void uSIZE();
void uDBGstatus32();
// Channels in use, channel 16 always counted.
int uCHused();
// $DEBUG: on when it is already, when BBDEBUG is Y, or when code equals the
// decimal setting BBDEBUGCODE.
void uDBcheck(int64_t code);
// One variable for the remote IDE's variable window: numeric variables
// from index 0, then string variables. Index 0 takes the counts the walk
// uses; a later index before it answers 3, one past the last 1, else 0. A
// numeric variable gives its name, element count and value text (lengths
// 0); a string its name, maximum and current length and its first 64
// characters, "." for each that is not printable. name holds
// kIdeNameBytes, value kIdeValueBytes.
constexpr int kIdeNameBytes = 256;
constexpr int kIdeValueBytes = 65;
int uDBG_output_var(int index, char* name, int32_t* max_len, int32_t* cur_len, int32_t* elements, char* value);
// RUN's start: no stepping, no GOTO history, and the trace hook forgets the
// node it last stopped at (so a break point on the first line stops again).
void uDBGinit_vars();
// $TRACE: the level, checked for source access above 2 (0 when refused).
void set_trace_level(int level);

// The instruction at the program counter, as the highest trace level shows
// it on entry to the engine: its first kUniDumpBytes code bytes, its
// mnemonic (with the variable it names) and the registers A and B.
constexpr int kUniDumpBytes = 4;
void uDBuni_out();

// Trace actions at program linkage under a trace level above 0: the text,
// then back to the prompt; CON goes on in the program now current.
void uTRaction(const char* text);
void uTRchain_x(const char* name);
void uTRswap_x(const char* name);
void uTRreturn_x(const char* name);
