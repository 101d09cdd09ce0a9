// Console output of the job. Until the screen manager is set up, characters
// go straight to standard output, unbuffered; from then on through the
// screen manager, whose operations it hands over with console_attach.
#pragma once

// The screen manager's output operations, as the console uses them.
struct ConsoleScreen {
  void (*bell)();
  void (*new_line)();
  void (*write_character)(int c);
  void (*write_string_n)(const char* text, int n);
  void (*flush_buffer)();
  void (*clear_buffer)();
};

// Routes console output through sm from now on; nullptr goes back to
// standard output. sm must outlive its use.
void console_attach(const ConsoleScreen* sm);

// One character: 7 rings the bell, 10 starts a new line, any other byte is
// written (low 8 bits).
void uCONbuf(int c);
// The console's output column, 0-based (a new line or carriage return puts
// it back to 0).
int console_column();
// One character straight to the screen manager (7 rings the bell).
void uCONout(int c);
// At most n characters of text (stops at a NUL).
void uCONbufn(const char* text, int n);
// n printable characters (0x20-0x7E) through uCONbuf; in web mode they
// go to the browser in one call.
void uCONtext(const char* text, int n);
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
