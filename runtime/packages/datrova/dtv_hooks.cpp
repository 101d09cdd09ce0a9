// The Datrova hooks: the interface switch, the logical-file map and the
// error mapping around the channel layer.
#include "packages/datrova/dtv_hooks.h"

#include <vector>

#include "base/error_numbers.h"
#include "packages/datrova/dtv_channels.h"
#include "packages/datrova/dtv_isam.h"

namespace {

constexpr int kFirstMapSize = 1001;
// Also a number outside the channel table, so the layer itself answers it with -1.
constexpr int kNotMapped = -1;
constexpr int kMaxLogicalFile = 1 << 20;

struct Hooks {
  // While this is false, the hooks that test it answer kErrNotDatabaseChannel without calling the
  // layer. DTV_File_Chan_Used and DTV_LOpen2 do not test it and ask the layer directly.
  bool on = false;
  bool map_made = false;
  // Indexed by logical file number; the value is its channel or kNotMapped. Several entries may
  // hold the same channel, since DTV_LOpen2 maps onto one already open.
  std::vector<int> lf_num_list;
};
Hooks g;

// Callers pass the result on unchecked: an unmapped or out-of-range n becomes channel -1, the
// layer returns -1, and mapDTV2QRTerror turns that into kErrNotDatabaseChannel.
int lf_chan(int n) {
  if (n < 0 || n >= static_cast<int>(g.lf_num_list.size())) return kNotMapped;
  return g.lf_num_list[static_cast<std::size_t>(n)];
}

// The map reaches logical file n (new entries unmapped): false when n is out
// of every range.
bool grow_map(int n) {
  if (n < 0 || n > kMaxLogicalFile) return false;
  // The map only grows: with 1001 entries, n = 1500 resizes it to 1501 and leaves 1001 to 1500
  // unmapped.
  if (n >= static_cast<int>(g.lf_num_list.size())) g.lf_num_list.resize(static_cast<std::size_t>(n) + 1, kNotMapped);
  return true;
}

// Runs through the whole map because channels can be shared; an entry left behind would reach
// whatever file is opened on that channel number next.
void unmap_channel(int chan) {
  for (int& m : g.lf_num_list)
    if (m == chan) m = kNotMapped;
}

// A write that the library answers with "duplicate" wrote nothing.
int write_result(int layer) { return layer == kDtvDuplicate ? kErrDatabaseFailed : mapDTV2QRTerror(layer); }

}  // namespace

// Duplicate, end of file and no record count as handled and give 0 like success. Writes go through
// write_result instead, where a duplicate must become an error.
int mapDTV2QRTerror(int e) {
  switch (e) {
    case 0:
    case kDtvDuplicate:
    case kDtvEndOfFile:
    case kDtvNoRecord:
      return 0;
    case -1: return kErrNotDatabaseChannel;
    case 101: return kErrCannotCreate;
    case 102:
    case 103: return kErrDatabaseArgument;
    case 104:
    case 106: return kErrFileNotFound;
    case kDtvBadFile: return kErrBadIndex;
    case kDtvLocked:
    case 113: return kErrDatabaseLocked;
    case kDtvEmptyBuffer: return kErrDatabaseNoBuffer;
    case kDtvBadRecordNumber: return kErrRecordRange;
    case 2003: return kErrSubscript;
    case kDtvMissingRecord: return kErrDatabaseReadDone;
    default:
      // The gaps in the range, such as 110, 111 and 113, were taken by the cases above.
      // kDtvNoMemory (116) falls in here, so a logical file number that grow_map refuses is raised
      // as kErrDatabaseArgument.
      if (e == 108 || e == 109 || e == 112 || (e >= 114 && e <= 134)) return kErrDatabaseArgument;
      return kErrDatabaseFailed;
  }
}

int DTV_Init(int on) {
  if (!on) {
    dtv_bb_release();
    g.on = false;
    return 0;
  }
  if (dtv_bb_initialise() != 0) {
    g.on = false;
    return -1;
  }
  // Switching on again keeps the mappings already made; only dtv_hooks_reset clears map_made.
  if (!g.map_made) {
    g.lf_num_list.assign(kFirstMapSize, kNotMapped);
    g.map_made = true;
  }
  g.on = true;
  return 0;
}

int DTV_Open_File(int chan, const char* name, int32_t* fd) {
  if (!g.on) return kErrNotDatabaseChannel;
  return mapDTV2QRTerror(dtv_bb_open(chan, name, fd));
}

int DTV_Close_File(int chan) {
  if (!g.on) return kErrNotDatabaseChannel;
  const int r = dtv_bb_close(chan);
  // With -1 the channel was not a Datrova one and the map stays as it is. Any other result, a
  // library error included, drops the mappings.
  if (r != -1) unmap_channel(chan);
  return mapDTV2QRTerror(r);
}

int DTV_File_Chan_Used(int chan) { return dtv_bb_chan_in_use(chan); }

int DTV_Position_File(int chan, int64_t position) {
  if (!g.on) return kErrNotDatabaseChannel;
  return mapDTV2QRTerror(dtv_bb_pos_file(chan, position));
}

int DTV_Read_File(int chan) {
  if (!g.on) return kErrNotDatabaseChannel;
  return mapDTV2QRTerror(dtv_bb_read_file(chan));
}

int DTV_Read_File_Into_Var(int chan, char* destination, int length) {
  if (!g.on) return kErrNotDatabaseChannel;
  return mapDTV2QRTerror(dtv_bb_read_file_into_var(chan, destination, length, nullptr));
}

int DTV_Write_File_Prepare(int chan) {
  if (!g.on) return kErrNotDatabaseChannel;
  return mapDTV2QRTerror(dtv_bb_write_file_prepare(chan));
}

int DTV_Write_File_From_Var(int chan, const char* data, int data_length, int field_length) {
  if (!g.on) return kErrNotDatabaseChannel;
  return write_result(dtv_bb_write_file_from_var(chan, data, data_length, field_length));
}

int DTV_Getrec_File(int chan, int64_t* record) {
  if (!g.on) return kErrNotDatabaseChannel;
  return mapDTV2QRTerror(dtv_bb_getrec(chan, record));
}

int DTV_Delrec_File(int chan, int64_t record) {
  if (!g.on) return kErrNotDatabaseChannel;
  return mapDTV2QRTerror(dtv_bb_delrec(chan, record));
}

int DTV_Set_File_Opt(int chan, const char* option) {
  if (!g.on) return kErrNotDatabaseChannel;
  return mapDTV2QRTerror(dtv_bb_set_file_opt(chan, option));
}

int DTV_Use_AltQuery(int chan, const char* name) {
  if (!g.on) return kErrNotDatabaseChannel;
  return mapDTV2QRTerror(dtv_bb_use_altquery(chan, name));
}

int DTV_Disuse_AltQuery(int chan, const char* name) {
  if (!g.on) return kErrNotDatabaseChannel;
  return mapDTV2QRTerror(dtv_bb_disuse_altquery(chan, name));
}

int DTV_LOpen(int n, const char* name) {
  if (!g.on) return kErrNotDatabaseChannel;
  const int chan = dtv_bb_get_avail_chan_for_lopen();
  if (chan < 0) return kErrFileNotFound;
  // The map is grown before the open, so a refused n leaves no channel open without an entry to
  // reach it by.
  if (!grow_map(n)) return mapDTV2QRTerror(kDtvNoMemory);
  const int r = dtv_bb_open(chan, name, nullptr);
  // Stored only on success; a failed open leaves the entry as it was.
  if (r == 0) g.lf_num_list[static_cast<std::size_t>(n)] = chan;
  return mapDTV2QRTerror(r);
}

// Opens nothing: it ties n to a channel that is already open, which n then shares with its other
// users.
int DTV_LOpen2(int n, int chan) {
  if (!dtv_bb_chan_in_use(chan)) return kErrNotDatabaseChannel;
  if (!grow_map(n)) return mapDTV2QRTerror(kDtvNoMemory);
  g.lf_num_list[static_cast<std::size_t>(n)] = chan;
  return 0;
}

int DTV_LRead(int n, int64_t record, char* area, int length, int* delivered) {
  if (!g.on) return kErrNotDatabaseChannel;
  return mapDTV2QRTerror(dtv_bb_read(lf_chan(n), record, area, length, delivered));
}

int DTV_LWrite(int n, int64_t record, const char* data, int length) {
  if (!g.on) return kErrNotDatabaseChannel;
  return write_result(dtv_bb_write(lf_chan(n), record, data, length));
}

int DTV_Getrec(int n, int64_t* record) {
  if (!g.on) return kErrNotDatabaseChannel;
  return mapDTV2QRTerror(dtv_bb_getrec(lf_chan(n), record));
}

int DTV_Delrec(int n, int64_t record) {
  if (!g.on) return kErrNotDatabaseChannel;
  return mapDTV2QRTerror(dtv_bb_delrec(lf_chan(n), record));
}

int DTV_Kroutine(int operation, int chan, int n, unsigned char* key, int key_length, int64_t* record) {
  if (!g.on) return kErrNotDatabaseChannel;
  if (operation < 1 || operation > 5) return -1;
  const int target = chan == -1 ? lf_chan(n) : chan;
  return mapDTV2QRTerror(dtv_bb_kroutine(operation, target, key, key_length, record));
}

int DTV_Close(int n) {
  if (!g.on) return kErrNotDatabaseChannel;
  const int chan = lf_chan(n);
  const int r = dtv_bb_close(chan);
  if (r != -1) unmap_channel(chan);
  return mapDTV2QRTerror(r);
}

int DTV_LClose_All() {
  if (!g.on) return kErrNotDatabaseChannel;
  for (int& m : g.lf_num_list) {
    if (m == kNotMapped) continue;
    // Copied first because unmap_channel clears m itself. If files 3 and 7 share channel 32, the
    // close at 3 unmaps both and 7 is skipped, so the channel is closed once. The close results
    // are ignored, so one failure does not stop the rest.
    const int chan = m;
    dtv_bb_close(chan);
    unmap_channel(chan);
  }
  return 0;
}

void dtv_hooks_reset() {
  dtv_bb_release();
  // Clears map_made too, so the next DTV_Init builds a fresh map of kFirstMapSize entries.
  g = Hooks{};
}
