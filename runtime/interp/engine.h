// The byte-code engine: the loop that runs base opcodes itself and hands
// escape opcodes to the table uESCOP. It is entered through engine_run with
// the code of an immediate line; a RUN in that line goes on into the stored
// program.
#pragma once

#include "interp/interp_state.h"

#include <cstdint>
#include <string>

#include "store/opcodes.h"

constexpr int kEscapes = 277;

using EscRoutine = int (*)();
extern EscRoutine uESCOP[kEscapes];

// Runs the immediate line whose code lies from code[1] on, length bytes
// (code[0] receives the length byte): the run mode becomes 1, the engine runs
// until the line reaches its LEND or the program-load escape has run, and
// returns its result word. Run-time errors unwind as LoopJump; an ON ERR
// handler that takes one continues inside this call.
int engine_run(uint8_t* code, int length);
// engine_run of the line translator's code buffer.
void uDOline();
// The engine loop from uPC on, as engine_run enters it.
int uRISC();
int uENGINE();
// Calls escape routine n directly.
int uESC(int n);
// Puts a routine into the escape table (another subsystem's verbs).
void set_escape(int n, EscRoutine routine);
int uBAD();
// Resets the running program's state for RUN and NEW: FOR and GOSUB
// stacks, the DATA cursor, the handler modes.
void engine_program_reset();
// The program ran off its end, or END ran at level 0: back to the prompt.
[[noreturn]] void engine_program_end();
// Ends the immediate line now running (the engine returns to its caller).
[[noreturn]] void engine_leave_line();
// Installs the engine's steps into the base layer's hooks (the shell calls
// it once, from install_layer_hooks).
void engine_install_hooks();
// The name operand of the running program verb (its first string operand),
// and the start of a program run from its first line.
std::string program_name_operand();
void program_run_start();
