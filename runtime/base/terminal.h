// The job's terminal and keyboard: raw mode at the prompt and the modes the
// job found, the interrupt and quit characters, single keystrokes from
// descriptor 0 and the message input that other jobs type into it.
#pragma once

#include "base/base_state.h"

#include <cstdint>
#include <termios.h>

// The one wrapper of every terminal-control call: repeated while it is
// interrupted, repeated five times after other failures; the sixth failure
// prints "ioctl error in <op>, error number is <errno>" and is fatal 9199.
enum class TioRequest { kGet, kSetNow, kSetDrain, kFlush };
int hv_ioctl(const char* op, int fd, TioRequest request, void* argument);
// Queue flush (TCIFLUSH, TCOFLUSH, TCIOFLUSH) through hv_ioctl.
int hv_tcflush(const char* op, int fd, int queue);

// Terminal modes.
void uKBinit();
void uKBinit_it();
void uKBrestore();
void uKBreset();
void uNoneRedirected();
void uAllRedirected();
// 1 while the terminal of standard output does not turn a newline into
// CR LF itself (the job's raw modes, or a terminal set so before the job):
// a new line must then be written as CR LF.
int raw_output();
void uSETikey();
void uSETasync_ikey(int flag);
int uISIGoff();
void uISIGon();
void uSETflow_ctrl();
void uCLRflow_ctrl();
int uGETflow_ctrl();
int uDEVinit(int fd);
int uGetTio(int fd, struct termios* modes);
int uSetTio(int fd, const struct termios* modes);

// For the job-control and fatal-signal handlers (async-signal-safe). Each
// acts only while the job's own modes are on the terminal and the job is in
// the terminal's foreground: the modes found at start for the time of a
// stop; the modes the job last applied, once it goes on; the modes found at
// start for good, once, before a fatal signal ends the process.
void terminal_modes_for_stop();
void terminal_modes_after_stop();
void terminal_modes_for_fatal_signal();

// Terminal names of descriptors 0, 1 and 2: the environment variable TTY
// when set, else the host's name of the terminal, at most 100 characters.
// SetTTYName records it and returns 1 when a name was found; GetTTYName
// records it on first use and returns it (nullptr above descriptor 2).
int SetTTYName(int fd);
const char* GetTTYName(int fd);

// Keyboard. uKBgetc gives one keystroke byte; 255 is a typed byte 0xFF, or
// stands for a read that gave none: one interrupted by a signal, one that
// failed or met the end of input (the next read then ends the job, unless
// BBEOF or BBTTYEOF says otherwise), or a lead byte that stands alone.
int uKBgetc();
void uKBDflush();
// One byte of the rest of a key sequence: a read-ahead byte, else one that
// comes within BBIKEYWAIT tenths of a second. 1 with the byte, else 0 with
// 255 in buffer.
int uKBget1c(int* buffer);
// The lead bytes of the keyboard map (at most 10): with BBMIKEY (or the IDE
// link) and a terminal, the byte after one of them is read ahead with the
// short wait, 255 when none came, so that a lone lead byte can be told from
// the start of a sequence.
void set_lead_bytes(const unsigned char* bytes, int n);
// Drops read-ahead bytes.
void clear_read_ahead();
void uCLRikey();
// 1 when the last 255 from uKBgetc came from a signal that the keyboard
// reader has already delivered (the line editor must not deliver it again).
int keyboard_interrupted();
// 1 when the last 255 from uKBgetc stands for no byte, 0 for a typed 0xFF.
int keyboard_no_byte();

// After the interrupt or quit key's signal with the remote IDE link on: true
// when an IDE command followed the key on the terminal (it has been taken
// and the key does not act).
bool ide_command_after_key();
// While a program runs with the remote IDE link on: true when the
// terminal is to be looked at for the IDE's commands (statement starts ask
// it, and call take_ide_commands_while_running).
bool ide_commands_polled();
// Takes the IDE's commands that arrived as plain bytes (the interrupt and
// quit keys are not ESC): at most every 20 ms, what the terminal holds is
// read; commands are taken and the other bytes wait as read-ahead for the
// next keyboard read, in their order.
void take_ide_commands_while_running();

// Message input: bytes typed into this job from outside its keyboard read.
// The buffer holds 512 bytes; a copy stores at most the free room and
// returns what it stored. Each byte keeps its source: a remote IDE command
// (ESC "%", remote IDE link only) is taken from terminal bytes, never from
// the text of a job message, whose bytes are always keystrokes.
enum class TypedSource : unsigned char { kTerminal, kJobMessage };
void uIPCinit();
// Terminal bytes: the graphical client's replies, a reply to the own job.
int uIPCcpy(const void* data, int n);
int typed_in(const void* data, int n, TypedSource source);
int uIPCch();
int typed_in_waiting();
// Free bytes of the message input.
int typed_in_room();
// Job messages were left in their queue for want of room in the message
// input: the keyboard reader takes them (base_hooks().take_job_messages)
// once the input is empty, before it would wait for the keyboard.
void job_messages_left_queued();
