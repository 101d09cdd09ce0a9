// Dialect mode flags of the Calbrix and M47 compatibility modules and their
// start-up switches.
#pragma once

extern int is_CLBX;
extern int is_M47;
// BBEXTENSION names QRB: the structured-loop words are reserved, and names
// keep more than 12 characters. Re-read with the translator's settings.
extern bool dialect_loop_words;
// The Calbrix file and command hook (operation, length or channel, text).
void uCXintface(int operation, int length, char* text);
void rIRWriteCheckInit();
void uSetBBTxtInit();
