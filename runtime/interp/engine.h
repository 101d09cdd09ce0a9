// The byte-code engine's entry. Callers set the program counter uPC (and
// the current line) before they call it.
#pragma once

// Set while an immediate line runs.
extern int immediate_flag;

// Runs byte code from uPC until an immediate line reaches its LEND; returns
// the engine's result word.
int uRISC();
