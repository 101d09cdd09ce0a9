// Dialect mode switches and the way down to the Calbrix module's hook.
#include "base/dialects.h"

#include "base/base_hooks.h"
#include "base/config.h"

void uCXintface(int operation, int length, char* text) {
  if (const auto f = base_hooks().calbrix_intface) f(operation, length, text);
}

void rIRWriteCheckInit() { rIRWriteCheck = setting_is("BBWRITECHECK", 'N') ? 0 : 1; }

void uSetBBTxtInit() { rIRTxtInit = setting_yes("BBTXTINIT") ? 1 : 0; }

void read_keyed_channel_setting() { is_KChan = setting_yes("BBKCHAN") ? 1 : 0; }
