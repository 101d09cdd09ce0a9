// Host commands of the job: the one shell-command runner (under the OSCALLS
// allow-list), the run side of EXECUTE and EXECPIPE, the quoting of names
// passed to the shell, and the hot-key table.
#pragma once

#include <cstddef>
#include <string>

constexpr int kRefusedByOSCalls = 9873;
constexpr int kNoSigchld = 9151;

// name as one POSIX single-quoted shell word ("'" written as '\'').
std::string uSHquote(const char* name);

// Runs command through the shell with the screen handed over: its exit
// status (0 to 255; 128 + the signal when it was killed), 9873 when the
// allow-list refuses it, 9151 when SIGCHLD cannot be set to its default.
int systemX(const char* command);
// The same without the allow-list and the screen hand-over: the raw wait
// status, or 9151.
int systemXNoAtt(const char* command);

// EXECUTE: the keyboard in its found modes around systemX (unless BBPATCH
// has bit 16); the status, times 256 when BBEXECRETURN has bit 2.
int uEXECUTE(const char* command);
// EXECPIPE: runs command with its standard output read into out, at most
// max_len bytes kept (the rest is read and dropped). The exit status (the raw
// wait status when BBEXECRETURN has bit 1), 9873 when refused, 10 when the
// pipe cannot be opened.
int uEXECPIPE(const char* command, std::string& out, std::size_t max_len);

// Hot keys 1 to 15: a command text (a leading "!" names a program to start)
// or a line run with GOSUB.
constexpr int kHotTableSize = 256;
constexpr int kHotMaxText = 79;
// HOT n, text: sets key n's command (an empty text removes it) and clears the
// key's line. Other key numbers are ignored.
void uHOT(int key, const char* text);
// Sets the line of key n; returns its previous line, -1 for a key outside
// 1 to 15.
int uHOTsetlno(int key, int line);
// The command of key, nullptr for none.
const char* find_hot(int key);
// Offset of key's entry in the table, or of the terminating zero.
int hot_pos(int key);
void remove_hot(int key);
void change_hot(int key, const char* text);
// Forgets every hot key.
void hot_reset();
// A hot key from the keyboard layer (codes 201 to 215 are keys 1 to 15).
// Returns 1 when it was handled.
int uDOhot(int key, int from_line_editor);
// A hot-key shell command runs.
extern int hot_on;
