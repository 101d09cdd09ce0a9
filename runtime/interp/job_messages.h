// Job messages: keyboard text and interrupts that one job of an installation
// sends another through the installation's message queue (made by the
// system monitor: 9998, or a numbered installation's own), announced to the
// receiver by SIGUSR2; and the STMB
// statement (escape 63) that sends them, starts background jobs and ends
// the job.
//
// A message on the queue: the message type (a host long) is the receiver's
// process id; then, big-endian, the kind (kJobMsgInterrupt, kJobMsgText),
// the value (interrupt: 0 interrupt, other quit; text: the sender's value),
// the sender's process id (low 16 bits) and, for text, its bytes. The size
// handed to the queue counts from the kind on; the receiver takes at most
// kJobMsgReceiveMax bytes, so a message carries at most 94 bytes of text.
//
// Both ends check the other (the message is outside input): a sender signals
// only a process whose job record is in use and whose program is this
// run-time's own file (or cannot be seen, as another user's cannot), and
// sends a text only to a process it may signal; a receiver takes a message
// only from the process of such a record, and drops any other.
#pragma once

#include <cstdint>

constexpr int kJobMsgInterrupt = 1;
constexpr int kJobMsgText = 2;
constexpr int kJobMsgHeader = 6;        // kind, value, sender
constexpr int kJobMsgReceiveMax = 100;  // bytes from the kind on
// STMB 13 cuts the program's text to this many bytes, then adds a newline.
constexpr int kStmbTextMax = 93;

// STMB results besides the host's error numbers.
constexpr int kStmbJobOutOfRange = 70;
constexpr int kStmbJobFree = 51;
constexpr int kStmbJobNotWaiting = 72;
// The Calbrix module's errors of a reply.
constexpr int kReplyBadJob = 54;
constexpr int kReplySendFailed = 90;

// True when pid is a process of this run-time's own program file (the same
// file as this process's, by device and inode), or a process whose program
// this one may not see (another user's).
bool is_runtime_process(uint32_t pid);

// The message semaphore (semaphore 5) around a send, when BBMSGLK is "Y".
void uLKmsg();
void uUNLKmsg();

// Types text (n bytes, cut to kStmbTextMax, then a newline) into job's
// keyboard with value: 0, kStmbJobOutOfRange, kStmbJobFree,
// kStmbJobNotWaiting, or the host's error number.
int uSTMB13(int job, int value, const char* text, int n);
// Interrupts job (quit when quit is not 0): 0, -70 or -51 for an invalid
// job, or the host's error number.
int uSTMB14(int job, int quit);
// The Calbrix module's reply: n bytes of text (at most 94) into job's
// keyboard, whatever the job is doing. 0, kReplyBadJob or kReplySendFailed
// (the module raises its own error of that number).
int uSTMBreply(int job, const char* text, int n);

// Takes every message waiting for this job (base_hooks().take_job_messages):
// an interrupt or quit is delivered as the keys deliver it, text is typed
// in, any other kind is run-time error 999 of the next statement to start
// (job_message_error_check, at every statement start while one waits). The
// job no longer waits at its keyboard once a message came.
void take_job_messages();
void job_message_error_check();
bool job_message_error_pending();
// The sender of the last message taken (low 16 bits of its pid), 0 none.
int job_message_sender();

// Escape 63: the sub-operation byte after it selects 12 (background job),
// 13 (keyboard text), 14 (interrupt) or 20 (BYE); other numbers do nothing.
int uSTMB();
void install_job_message_escapes();
