// LOPEN, GETREC, DELREC, LREAD, LWRITE, LOCKL and LOCKLT at run time: the
// engine's operands handed to the logical file table and the record bodies
// of the files layer.
#pragma once

void install_logical_escapes();
