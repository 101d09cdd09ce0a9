// The channel table: one channel control block for every channel number,
// channel 16 on the terminal, the current channels, and the checks and error
// conventions that every channel statement shares.
#pragma once

#include "files/files_state.h"

#include <cstddef>
#include <cstdint>

#include "store/workspace.h"

constexpr int kTermChan = 16;
constexpr std::size_t kCcbNameLen = 257;

// Channel control block. Packed to 4 so that it keeps its 288-byte size and
// the offsets below on every host.
#pragma pack(push, 4)
struct CCB {
  int32_t kind;       // open mode digit, +10/+20 printers, +30 deleted, 0 closed
  int32_t fd;         // host descriptor, -1 closed
  int32_t column;     // print column
  int32_t line_state; // PRINT line state
  int32_t at_eof;     // last sequential read came back short
  int64_t saved_pos;  // position kept while the pool parked the descriptor
  char name[kCcbNameLen];
  uint8_t flags;      // bit 0 terminal, bit 1 pipe, bits 2-7 printer type
  uint8_t pad[2];
};
#pragma pack(pop)
static_assert(sizeof(CCB) == 288);
static_assert(offsetof(CCB, saved_pos) == 20);
static_assert(offsetof(CCB, name) == 28);
static_assert(offsetof(CCB, flags) == 285);

constexpr uint8_t kCcbTerminal = 1;
constexpr uint8_t kCcbPipe = 2;

// Sizes the table: BBCHAN channels, else the 18 blocks of 512 bytes the
// fixed channel table takes by default.
void size_channel_table();
// Start-up of the file layer: every channel closed, channel 16 on standard
// output, the terminal definition named by BBTERM read (fatal 9131).
void uIOinit();
// Closes every channel but 16 (the clean-up and NEW).
void uCLOSEall();

// Host descriptor of an open channel: run-time error 27 out of range, 44 closed.
int uCHKCH(int chan);
// -1 for a bad or closed channel, else its descriptor.
int uGETfd(int chan);
void uCCBcf_get(int chan, char* buffer);
void uCCBcf_put(int chan, const char* buffer);
int uIsRegularFile(int chan);
int uIsPipe(int chan);
void uStorePrtType(int chan, int type);
int uGetPrtType(int chan);
int uGetLastChan();

void close_on_exec(int fd);
// Run-time error of a failed host open; also kept as the last open error.
int uMAPerrno(int host_error, int open_flags);
// Run-time error of a linked-record layer code.
int ConvertIOErr(int code);
