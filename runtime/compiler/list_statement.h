// The LIST and LISTH statements of the translator: their recogniser, which
// builds a LIST node (first line, last line, file name, option), and their
// generator, which emits LIST or LIST1 with 4-byte line operands.
#pragma once

int recognise_list();
void generate_list(int node);
// Puts the recogniser into the statement dispatcher, resp. the generator
// into the generators' table.
void register_list_recogniser();
void register_list_generator();
