// The files layer's job state: one record of the values the channel, print
// buffer and key file modules keep for the job and that other modules read,
// under the system's names (bound below), with one reset. Module-private
// state stays with its module.
#pragma once

#include <cstdint>

// The unpacked block 0 of an index and the key settings.
#include "files/index_blocks.h"
#include "files/key_operations.h"

struct FilesState {
  // channels
  // The table itself, uCCB with MAX_CHAN entries, lies in the workspace.
  // [0] PRINT channel, [1] INPUT channel, [2] last READ FILE, [3] last WRITE
  // FILE, [4] OPEN in progress.
  int32_t uCHDEF[5] = {16, 16, -1, -1, -1};
  // Channel of the last activation (OPEN or the pool), of the last READ FILE
  // or WRITE FILE, and the run-time error of the last failed host open.
  int32_t last_io_chan = -1;
  int32_t last_file = -1;
  int32_t open_err = 0;
  // file_links
  // The link table file: its name (BBLINK), its descriptor (0 not yet
  // opened, -1 unavailable), the record read last, where the next search
  // goes on and the record after its last hit; the text of the link file
  // tested last.
  char lnfnam[336] = {};
  int lnfd = 0;
  unsigned char lnrec[160] = {};
  int slno = 0;
  int lkbeg = 0;
  char link_text[129] = {};
  // index_blocks
  IXINFO ixinfo{};
  // key_operations: the key settings once read (BBPATCH, BBLASTKEY, BBHIGHKEY).
  bool key_settings_read = false;
  KeySettings key_settings{};
  // print_buffer
  // Bytes held and the channel they belong to (-1 none). A deferred write
  // that came short marks its channel in pb_errchan (errors.h), which the
  // channel layer reports later.
  int print_bp = 0;
  int last_chan = -1;
};

extern FilesState files_state;

// Every field back to the value a new job starts with.
void files_state_reset();

// The system's names, bound to the fields.
inline int32_t (&uCHDEF)[5] = files_state.uCHDEF;
inline int32_t& last_io_chan = files_state.last_io_chan;
inline int32_t& last_file = files_state.last_file;
inline int32_t& open_err = files_state.open_err;
inline char (&lnfnam)[336] = files_state.lnfnam;
inline int& lnfd = files_state.lnfd;
inline unsigned char (&lnrec)[160] = files_state.lnrec;
inline int& slno = files_state.slno;
inline int& lkbeg = files_state.lkbeg;
inline IXINFO& ixinfo = files_state.ixinfo;
inline int& print_bp = files_state.print_bp;
inline int& last_chan = files_state.last_chan;
