// Recognisers of the statements that move data between the program and the
// terminal or a channel: PRINT, INPUT and TINPUT, READ FILE, WRITE,
// POSITION and BLOCK READ/WRITE.
#pragma once

int uRprint();
int uRinput();
int uRread();
int uRwrite();
int uRposition();
int uRblock();
int uRxchan();
int uRpstr();
int uRptab();
int uRpat();
