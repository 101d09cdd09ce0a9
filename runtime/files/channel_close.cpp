// CLOSE of one channel or of all of them.
#include "files/channel_close.h"

#include "files/channels.h"
#include "files/delete_rename.h"
#include "files/descriptor_pool.h"
#include "files/dg_paths.h"
#include "files/file_control.h"
#include "files/files_hooks.h"
#include "files/lock_table.h"
#include "files/logical_files.h"
#include "files/print_buffer.h"
#include "files/printers.h"

#include "base/base_state.h"
#include "base/error_numbers.h"
#include "base/errors.h"
#include "base/optional_interfaces.h"
#include "qrt/config_access.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

bool close_all_refused() {
  const char* v = uGETenv("BBCLOSEALL");
  return v && (v[0] == 'N' || v[0] == 'n');
}

// The printer close string, behind what the print buffer holds.
void uPRNclose(int chan) {
  const std::string& text = printer_close_string();
  if (text.empty()) return;
  uPRTflush(chan);
  int fd = uCCactivate(chan);
  channel_write(&fd, text.data(), text.size());
}

// What a file channel's close does between the printer strings and the
// freed block: the file's registrations and descriptor end, a spool file is
// spooled, a side link goes.
void close_channel_file(int chan) {
  CCB& c = uCCB[chan];
  const int m = c.kind % kKindDeletedOpen;
  if (m >= kKindDirectPrinter) uPRNclose(chan);
  if (uGETenv("BBPTYPE")) uPTYPEclose(chan);
  uFCclose(chan);
  uCCclose(chan);
  if (files_hooks().printer_map_close) files_hooks().printer_map_close(chan);
  uICBclear(chan);
  if (m >= kKindSpooledPrinter && m < kKindDirectPrinter) uSPOOL(c.name);
  if (c.kind >= kKindDeletedOpen && uGETenv("BBDELFILE")) {
    char host[kDgPathBytes];
    std::snprintf(host, sizeof host, "%s", c.name);
    uHOSTpath(host);
    char side[kDgPathBytes];
    side_link_name(host, chan, side, sizeof side);
    uUNLINK(side);
  }
}

void close_every_channel(int release_locks) {
  USRclose_all();
  FilesHooks& h = files_hooks();
  for (int chan = 0; chan < MAX_CHAN; ++chan) {
    if (chan == kTermChan) continue;
    if (uCCB[chan].fd != -1 && h.DTV_Close_File(chan) == kErrNotDatabaseChannel) {
      close_channel_file(chan);
      uCCB[chan].kind = 0;
    }
    uCCB[chan].fd = -1;
  }
  // The job's locks, the logical-file volume and the database layer's
  // files go.
  if (release_locks) uUNLKALL();
  uVLclose();
  h.DTV_LClose_All();
  h.LKV_CloseAll();
}

}  // namespace

void close_all_channels(int release_locks) {
  try {
    close_every_channel(release_locks);
  } catch (const LoopJump&) {
    uCLOSEall();
  }
}

void uCLOSEit(int one, int chan, int release_locks) {
  if (!one || chan == kTermChan) {
    if (one && close_all_refused()) return;
    close_every_channel(release_locks);
    return;
  }
  if (chan < 0 || chan >= MAX_CHAN) uRTERR(kErrChannelRange);
  if (const int db = files_hooks().DTV_Close_File(chan); db == 0) {
    uCCB[chan].fd = -1;
    return;
  } else if (db != kErrNotDatabaseChannel) {
    uRTERR(db);
  }
  if (uCCB[chan].fd == -1) {
    // In the Calbrix mode only a channel never opened is an error.
    if (is_CLBX && uCCB[chan].kind != kKindNeverOpened) return;
    uRTERR(kErrChannelNotOpen);
  }
  close_channel_file(chan);
  uCCB[chan].kind = 0;
  uCCB[chan].fd = -1;
  uCLSlfchan(chan);
}
