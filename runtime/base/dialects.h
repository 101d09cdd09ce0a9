// Dialect mode flags of the Calbrix and M47 compatibility modules and their
// start-up switches.
#pragma once

#include "base/base_state.h"

// The Calbrix file and command hook (operation, length or channel, text).
void uCXintface(int operation, int length, char* text);
void rIRWriteCheckInit();
void uSetBBTxtInit();
