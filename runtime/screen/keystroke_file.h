// The keystroke file: every key the keyboard map delivers appended to a
// file while recording, or keys taken from such a file while playing, one
// byte a key (the low 8 bits of its code), no header. The file holds what
// was typed without echo too, so it is made for its owner only (0600) and
// never through a symbolic link.
#pragma once

// Recording (1) or playing (2) starts on path when no keystroke file is
// open: 0, or -10 when one is open already or path cannot be opened.
int uOpen_kbd_record(const char* path);
int uOpen_kbd_play(const char* path);
// What the keystroke file is used for.
constexpr int kKbdNone = 0;
constexpr int kKbdRecording = 1;
constexpr int kKbdPlaying = 2;
int uKbd_file_status();

// The keyboard map's services: a delivered key appended while recording;
// the next key while playing, or -1 at the end of the file (playing then
// ends and keys come from the keyboard again).
void uPutc_kbd_file(int key);
int uGetc_kbd_file();
// 1 once playing has met the end of its file.
int uIs_kbd_EOF();
// The key delivered once in place of the end of a played file (-1: none, the
// keyboard simply takes over): a job that ends at its prompt gets a line end
// there, so that the line in progress is finished and the job can end.
void set_play_end_key(int key);

// A new job's: no file open, no end key.
void keystroke_file_reset();
void uFlush_kbd_file();
// Ends recording or playing; nothing without an open file.
void uClose_kbd_file();
