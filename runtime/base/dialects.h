// Dialect mode flags of the Calbrix and M47 compatibility modules (fields of
// the base layer's record) and their start-up switches. The modules
// themselves live with the call packages; the layers below reach the
// Calbrix module's file and command hook through the base hooks.
#pragma once

#include "base/base_state.h"

// The Calbrix file and command hook (operation, length or channel, text):
// nothing while the module is not linked.
void uCXintface(int operation, int length, char* text);
// BBWRITECHECK "N" switches the Calbrix write check off.
void rIRWriteCheckInit();
// BBTXTINIT "Y" lets the Calbrix INIT empty a text file.
void uSetBBTxtInit();
// BBKCHAN "Y": keyed calls address channels (read again with the settings).
void read_keyed_channel_setting();
