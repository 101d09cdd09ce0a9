// $ENTER and $HOT: a line handed over as a text and translated as if typed,
// with its syntax error number stored; and a hot key set to a command text.
#pragma once

// $ENTER text, status.
int recognise_dollar_enter();
void generate_dollar_enter(int node);
// $HOT key, text.
int recognise_dollar_hot();
void generate_dollar_hot(int node);

// Registers both recognisers and generators.
void register_enter_hot_statements();
