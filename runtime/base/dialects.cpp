// Dialect modes. Neither compatibility module is built in yet, so both modes
// stay off and their hooks do nothing.
#include "base/dialects.h"

void uCXintface(int /*operation*/, int /*length*/, char* /*text*/) {}
void rIRWriteCheckInit() {}
void uSetBBTxtInit() {}
