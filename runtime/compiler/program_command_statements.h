// The program commands that can stand in a line: RUN in its three forms,
// NEW, CON, LOAD, SAVE, SAVEV, REPLACE, REPLACEV, ENTER and ERASE, their
// recognisers and their generators.
#pragma once

int recognise_run();
int recognise_program_name();
int recognise_save();
// Puts the recognisers of RUN, LOAD, SAVE, SAVEV, REPLACE, REPLACEV and
// ENTER into the statement dispatcher.
void register_program_command_recognisers();
void register_program_command_generators();
