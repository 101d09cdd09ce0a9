// CHAIN and SWAP: finding the program a name gives, clearing the program
// store, loading it into the current level (CHAIN) or a new one (SWAP), and
// starting it at its first line, at a line or label (THEN GOTO) or where its
// saved state stood (THEN CON); and the END of a SWAP level, which goes back
// behind the SWAP statement of the level that made it.
#pragma once

#include <cstddef>
#include <string>

// Escape routines 55, 57 and 175 (CHAIN, THEN GOTO, THEN CON) and 56, 58
// and 174 (SWAP in the same forms).
int uCHAIN();
int uCHAIN1();
int uCHAIN2();
int uSWAP();
int uSWAP1();
int uSWAP2();

// Finds the program a name gives, for reading at its start: an explicit
// path as a file, any other name in the loaded program libraries first,
// then as a file (uUNIprog); the descriptor, -1 or -2 as uUNIprog answers.
int uISprog(const std::string& name);
// Opens the program file a name gives, for reading at its start: its
// descriptor; -1 when none opens, -2 when what opens is no program (or a
// broken program link).
int uUNIprog(const std::string& name);
// Raises the error of a failed lookup: 89 for -2, else -10 (-150 in the
// Calbrix mode).
[[noreturn]] void uSWPCHerr(int code);
// Clears the program store before a load: the tables of the level, the
// DATA pointer, DEF FN, the FOR and GOSUB stacks and the handlers.
void uCSinit();

// The END of a level that a SWAP made: back to the level the SWAP came
// from, on behind that statement, or at the prompt when the SWAP was typed
// there. Returns at level 0 and at the level of a shared-library call.
void end_swap_level();
// The two halves of that END, and the SWAP to a utility program that a call
// package starts (the package "RENUM"): false when no program has the name,
// else the new level runs it once the package returns. Leaving drops back
// to the level the current one returns to; resuming goes on there behind
// the statement that made the SWAP, or at the prompt, and does not return.
bool swap_to_utility(const char* name);
void leave_utility_level();
[[noreturn]] void resume_level();

// The text without blanks and tabs at either end.
std::string trim_blanks(const std::string& text);
// The program name operand of the running statement (the string
// accumulator), at most limit characters, trimmed.
std::string trimmed_name_operand(std::size_t limit);

// Puts the CHAIN and SWAP escapes into the engine's table (at start-up).
void install_program_linkage_escapes();
