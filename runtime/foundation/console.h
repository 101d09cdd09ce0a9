// Console output of the job. Until the screen manager is set up, characters
// go straight to standard output, unbuffered; from then on through the
// screen manager.
#pragma once

// One character: 7 rings the bell, 10 starts a new line, any other byte is
// written (low 8 bits).
void uCONbuf(int c);
// One character straight to the screen manager (7 rings the bell).
void uCONout(int c);
// At most n characters of text (stops at a NUL).
void uCONbufn(const char* text, int n);
// n bytes straight to the screen manager.
void uCONstrn(const char* bytes, int n);
// Throws pending console output away.
void uOUTFLUSH();

extern "C" {
// A NUL-terminated text through uCONbuf.
void uCONstr(const char* text);
// Makes console output visible.
void uCONflush();
}
