// The help file as the help viewer reads it: line by line (at most 180
// characters a line), with ":INCLUDE" files read in place of their line and
// redirections ("< name" at the end of a line) followed, and the lines of the
// selected section recorded in a work file, so that topics can be read again
// by their position. The work file is private to the job: made in BBTMP (or
// the current directory) without a name, it leaves nothing behind.
#pragma once

#include <cstdint>

constexpr int kHelpLineMax = 180;
constexpr int kHelpFilesMax = 16;

// Recording states.
constexpr int kHelpScanning = 0;
constexpr int kHelpRecording = 1;
constexpr int kHelpReadingBack = 2;

// Opens the help file and a new work file: 0, or -1 (the reason under trace
// flag 16).
int HP_Start(const char* path);
// The next line into buffer (kHelpLineMax + 1 bytes), its newline removed:
// 0, or -1 at the end of all files.
int HP_Getline(char* buffer);
void HP_Status(int status);
long HP_Tell();
void HP_Seek(long offset);
// Pushes a file (relative names in the help file's directory): 0, or -1
// when 16 files are open or it cannot be opened.
int HP_Include(const char* name);
void HP_End();
// About the line read last: it began a physical line; a piece of a longer
// line read back ended inside a word.
bool HP_BeginsLine();
bool HP_WordContinues();
// Writes a help error (the bell always; the text under trace flag 16).
void help_error(const char* text);
