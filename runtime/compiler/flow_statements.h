// Recognisers of assignment, IF and block statements, loops, jumps, ON,
// DATA, READ from DATA, RESTORE, the stored-text statements, the one-word
// statements and the erasing of program lines.
#pragma once

int uRlet();
int uRif();
int recognise_else();
int recognise_end();
int recognise_for();
int recognise_next();
int recognise_jump();
int recognise_word();
int recognise_on();
int recognise_data();
int recognise_read_data();
int recognise_restore();
int recognise_text();
int recognise_erase();
