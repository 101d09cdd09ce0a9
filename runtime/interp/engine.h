// The byte-code engine: the loop that runs base opcodes itself and hands
// escape opcodes to the table uESCOP. Callers set the program counter uPC
// (and the current line) before they call uRISC.
#pragma once

#include <cstdint>

// Set while an immediate line runs.
extern int immediate_flag;

constexpr int kEscapes = 277;
constexpr int kEscLoad = 159;

using EscRoutine = int (*)();
extern EscRoutine uESCOP[kEscapes];

extern int32_t uLastLineNo, uLastLineLabel;
extern int32_t engine_entry_node;
extern int uTRdo;

// Runs byte code from uPC until an immediate line reaches its LEND, or the
// program-load escape has run; returns the engine's result word. Run-time
// errors unwind as LoopJump; an ON ERR handler that takes one continues
// inside this call.
int uRISC();
int uENGINE();
// Calls escape routine n directly.
int uESC(int n);
// Puts a routine into the escape table (another subsystem's verbs).
void uESCset(int n, EscRoutine routine);
int uBAD();
// Resets the running program's state for RUN and NEW: FOR and GOSUB
// stacks, the DATA cursor, the handler modes.
void engine_program_reset();
// The program ran off its end, or END ran at level 0: back to the prompt.
[[noreturn]] void engine_program_end();
// Ends the immediate line now running (the engine returns to its caller).
[[noreturn]] void engine_leave_line();
// Installs the engine's steps into the error hooks (done by uRISC too).
void engine_install_hooks();
