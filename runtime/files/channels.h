// The channel table: one channel control block for every channel number,
// channel 16 on the terminal, the current channels, and the checks and error
// conventions that every channel statement shares: how host errors and
// record-layer codes become run-time errors, how the error-returning
// statement forms report, and how a write to a channel's descriptor is
// repeated and judged (the channel write procedure).
//
// The blocks lie in the workspace's fixed channel table (uCCB, MAX_CHAN of
// them); this module alone lays them out. Channel 16 stays open on standard
// output for the life of the job and never enters the descriptor pool.
#pragma once

#include "files/files_state.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sys/types.h>

#include "store/workspace.h"

constexpr int kTermChan = 16;
constexpr std::size_t kCcbNameLen = 257;

// Channel control block. Packed to 4 so that it keeps its 288-byte size and
// the offsets below on every host.
#pragma pack(push, 4)
struct CCB {
  int32_t kind;       // open mode digit, +10/+20 printers, +30 deleted, 0 closed
  int32_t fd;         // host descriptor, -1 closed (kept while parked)
  int32_t column;     // print column
  int32_t line_state; // PRINT line state
  int32_t at_eof;     // last sequential read came back short
  int64_t saved_pos;  // position kept while the pool parked the descriptor, -1 none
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

// What kind adds to the mode digit: kind % 10 is the mode, kind % 30 / 10
// the printer class.
constexpr int kKindSpooledPrinter = 10;
constexpr int kKindDirectPrinter = 20;
constexpr int kKindDeletedOpen = 30;
// Every channel but 16 after start-up in the Calbrix mode.
constexpr int kKindNeverOpened = 100;

// The channel inode table uICB: for every channel the inode and device of
// the file open on it (0 and 0: none), filled when an open registers the
// file and read by DELETE. Nothing without a laid-out workspace.
struct ChannelInode {
  uint32_t inode;
  uint32_t device;
};
void set_channel_inode(int chan, ChannelInode id);
ChannelInode channel_inode(int chan);

// Sizes the table outside a laid-out workspace (unit tests): BBCHAN
// channels, else the 18 blocks of 512 bytes the fixed table takes by default.
void size_channel_table();
// Start-up of the file layer: every channel closed (kind 100 in the Calbrix
// mode), channel 16 on standard output, the descriptor pool set up, the
// terminal definition named by BBTERM read (fatal 9131), BBPPTTYP's printer
// type for channel 16, the BBPDF file (fatal 9087), then the terminal input.
void uIOinit();
// Closes every channel but 16 through the pool (the clean-up and NEW).
void uCLOSEall();

// Host descriptor of an open channel: run-time error 27 out of range, 44
// closed. A parked channel's is an old number: activate before using it.
int uCHKCH(int chan);
// For the user-subroutine interface: -1 for a bad or closed channel; else
// the channel's print buffer is written, the channel activated (not 16) and
// its descriptor returned.
int uGETfd(int chan);
void uCCBcf_get(int chan, char* buffer);
void uCCBcf_put(int chan, const char* buffer);
int uIsRegularFile(int chan);
int uIsPipe(int chan);
void uStorePrtType(int chan, int type);
int uGetPrtType(int chan);
// The channel of the last activation (SYS(8)).
int uGetLastChan();
// The channel of the last READ FILE or WRITE FILE, kept with a program level.
int uEglastfile();
void uEplastfile(int value);

void close_on_exec(int fd);
// The opens the run-time's other modules use for their own files.
int uSHopen(const char* path, int flags, int mode);
FILE* uSHfopen(const char* path, const char* mode);

// The reporting rule of the error-returning statement forms: in the Calbrix
// mode -48 becomes 42; 9151 is logged ("Unknown UNIX error opening file")
// and becomes -10. With returning 0 the error is raised; otherwise it is
// returned for the statement's numeric result.
int uIOERR(int error, int returning);
// Run-time error of a failed host open; also kept as open_err.
int uMAPerrno(int host_error, int open_flags);
// Run-time error of a linked-record layer code.
int ConvertIOErr(int code);

// The channel write procedure (WRITE FILE, the print buffer, printer strings
// and form feeds): writes length bytes to *fd, repeating an interrupted
// write and writing the rest after a partial one. EBADF raises 47; a file
// too large, or a write that makes no progress, raises -152; EIO hands over
// to the pool's recovery (uOFFLINEfix), which may change *fd; any other
// failure prints "write", is logged and raises 9138.
void channel_write(int* fd, const void* data, std::size_t length);
// The repeat rule alone, for writes whose failure is only noted: the count
// written; when short, errno tells why (0: a write made no progress).
std::size_t channel_write_some(int fd, const void* data, std::size_t length);
// The host write that channel_write and the recovery call; tests replace it
// to make a descriptor fail. nullptr restores write(2).
using HostWrite = ssize_t (*)(int fd, const void* data, std::size_t length);
void set_channel_host_write(HostWrite write_fn);
ssize_t channel_host_write(int fd, const void* data, std::size_t length);

// Positions a channel's file through the large-file layer: the new position
// or -1 (in the Calbrix mode through its file interface).
int64_t uLseek(int chan, int64_t offset, int whence);
// POSITION's move of an own file: position -1 is the end of the file; a
// negative position, or one the large-file layer refuses (2^31 or beyond
// without BBLARGEFILES), raises 31 and leaves at_eof alone; otherwise at_eof
// is cleared. The channel is activated first.
void seek_channel(int chan, int64_t position);
