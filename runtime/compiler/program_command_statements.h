// The program commands that can stand in a line: RUN in its three forms,
// NEW, CON, LOAD, SAVE, SAVEV, REPLACE, REPLACEV, ENTER, ERASE, and CHAIN
// and SWAP in theirs, their recognisers and their generators.
#pragma once

int recognise_run();
int recognise_program_name();
int recognise_save();
// CHAIN or SWAP, a name, and THEN CON or THEN GOTO and a line.
int recognise_chain_swap();
// A line that begins with a string literal: SWAP to that program.
int recognise_literal_swap();
// Puts the recognisers of RUN, LOAD, SAVE, SAVEV, REPLACE, REPLACEV, ENTER,
// CHAIN, SWAP and a leading string literal into the statement dispatcher.
void register_program_command_recognisers();
void register_program_command_generators();
