// KADD, KDEL, KFIND, KNEXT and KPREV on a key descriptor string at run time:
// the operands read from the engine's registers, the work block chosen, the
// automatic key lock taken around the operation, and for the positioning
// statements the key copied back into its variable.
#pragma once

void install_keyed_escapes();
