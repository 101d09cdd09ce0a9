// Recognisers of assignment, IF and block statements, loops, jumps, ON,
// DATA, READ from DATA, RESTORE, the stored-text statements, the one-word
// statements and the erasing of program lines.
#pragma once

int uRlet();
int uRif();
int uRelse();
int uRend();
int uRfor();
int uRnext();
int uRjump();
int uRword();
int uRon();
int uRdata();
int uRdataread();
int uRrestore();
int uRtext();
int uRerase();
