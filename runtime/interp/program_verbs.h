// The program commands as the engine reaches them: SAVE, REPLACE, LOAD,
// RUN with a name or a line, CON, NEW, LIST, ERASE and ENTER are escape
// routines put into the engine's escape table here. Each adapter takes its
// operands from the registers (a name from string argument 1) or from the
// code behind the escape byte and calls the verb of its own subsystem.
#pragma once

#include <string>

// Fills the escape table with the program verbs and gives the program
// commands their name operand and their start of a run; called once at
// start-up.
void program_verbs_init();

// The text of string argument 1 (strA), copied: the verbs may move the
// tables that strA points into.
std::string program_verb_name();

// The length byte of the line record that holds the running instruction,
// or nullptr when it cannot be told: the operand forms of LIST and RUNL
// are decided by the line's length.
const unsigned char* program_verb_record();
