// The one print buffer through which output to channels other than the
// terminal goes: 512 bytes of one channel at a time, written when full,
// when another channel is printed to, and when the channel is flushed.
#pragma once

#include "files/files_state.h"

constexpr int kPrintBufSize = 512;

// One output byte for a channel. Channel 16 goes to the console (straight to
// standard output when the job has no terminal port).
void uTEXT_ch(int channel, int byte);
// Writes the buffer out when it holds bytes of channel.
void uPRTflush(int channel);
// Writes out whatever the buffer holds.
void uCLRprtbuf();
