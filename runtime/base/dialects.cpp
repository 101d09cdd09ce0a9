// Dialect modes. Neither compatibility module is built in yet, so both modes
// stay off and their hooks do nothing.
#include "base/dialects.h"

int is_CLBX = 0;
int is_M47 = 0;
bool dialect_loop_words = false;

void uCXintface(int /*operation*/, int /*length*/, char* /*text*/) {}
void rIRWriteCheckInit() {}
void uSetBBTxtInit() {}
