// CHFREEZE and CHREOPEN: every open channel saved into a string and closed
// (no longer a logical file's data channel nor the directory search's), and
// the channels of such a string restored, to be reopened by name at their
// saved positions on first use.
//
// The string: byte 0 the record count, bytes 1-3 zero, then one record a
// channel of 80 bytes (84 in large-file mode): byte 0 channel, 1 kind,
// 2 kind % 10, 3-6 the low 32 bits of the position, 7-70 the first 64
// bytes of the file name, 72-79 inode and device, 80-83 the position's high
// 32 bits; integers big-endian. The string comes back from the program, so
// every count, channel and kind in it is checked before it is used.
#include <sys/stat.h>

#include <cstring>
#include <vector>

#include "base/config.h"
#include "base/dialects.h"
#include "files/channel_close.h"
#include "files/channels.h"
#include "files/descriptor_pool.h"
#include "files/file_control.h"
#include "files/large_file.h"
#include "files/logical_files.h"
#include "interp/builtin_routines.h"
#include "interp/stme_group.h"
#include "qrt/byte_order.h"
#include "qrt/config_access.h"
#include "qrt/usr_interface.h"

namespace {

enum : int { kFreeze = 0, kReopen = 1 };

constexpr int kHeader = 4;
constexpr int kRecord = 80;
constexpr int kRecordLarge = 84;
constexpr int kNameBytes = 64;
constexpr int kDeleteFileKinds = 30;
constexpr int kStatusDelFile = 9861;
constexpr int kStatusShort = -1;
constexpr int kStatusBadRecord = -2;
constexpr int kHighestKind = 59;

int record_size() { return LFS_LargeFilesAllowed() ? kRecordLarge : kRecord; }

bool channel_open(int chan) { return chan != kTermChan && uCCB[chan].fd != -1; }

// CHFREEZE buf$, status.
void freeze() {
  builtin_status(2, 0);
  int count = 0;
  bool delete_files = false;
  for (int c = 0; c < MAX_CHAN; ++c) {
    if (!channel_open(c)) continue;
    ++count;
    delete_files = delete_files || uCCB[c].kind >= kDeleteFileKinds;
  }
  if (delete_files && uGETenv("BBDELFILE")) return builtin_status(2, kStatusDelFile);
  const int size = record_size();
  const int total = kHeader + size * count;
  if (total > USRsout(1)) return builtin_status(2, kStatusShort);

  std::vector<unsigned char> out(static_cast<std::size_t>(total), 0);
  out[0] = static_cast<unsigned char>(count);
  uCCshutdown();
  unsigned char* r = out.data() + kHeader;
  for (int c = 0; c < MAX_CHAN; ++c) {
    if (!channel_open(c)) continue;
    CCB& b = uCCB[c];
    const uint64_t position = b.saved_pos > 0 ? static_cast<uint64_t>(b.saved_pos) : 0;
    r[0] = static_cast<unsigned char>(c);
    r[1] = static_cast<unsigned char>(b.kind);
    r[2] = static_cast<unsigned char>(b.kind % 10);
    uDGstulong(static_cast<uint32_t>(position), r + 3, 4);
    std::memcpy(r + 7, b.name, strnlen(b.name, kNameBytes));
    uFCset_inode(r + 72, c);
    if (size == kRecordLarge) uDGstulong(static_cast<uint32_t>(position >> 32), r + 80, 4);
    // The file stays registered for the job under the frozen inode table.
    b.kind = 0;
    b.fd = -1;
    b.saved_pos = -1;
    uCLSlfchan(c);
    r += size;
  }
  uFreezeICB();
  stme_forget_search_channel();
  std::memcpy(USRaddr(1), out.data(), out.size());
  USRsfix(1, total);
}

// A record's kind as a channel may hold it: byte 2 repeats the mode digit.
bool kind_valid(const unsigned char* r) {
  return r[2] == r[1] % 10 && (r[1] <= kHighestKind || r[1] == kKindNeverOpened);
}

// Puts the channel of record r back, parked, and registers its file again;
// 0, or the status of a refusal.
int restore(const unsigned char* r, int size) {
  const int c = r[0];
  CCB& b = uCCB[c];
  uint64_t position = uDGldulong(r + 3, 4);
  if (size == kRecordLarge) position |= static_cast<uint64_t>(uDGldulong(r + 80, 4)) << 32;
  std::memset(b.name, 0, sizeof b.name);
  std::memcpy(b.name, r + 7, strnlen(reinterpret_cast<const char*>(r + 7), kNameBytes));
  b.kind = r[1];
  b.column = 0;
  b.at_eof = 0;
  b.saved_pos = static_cast<int64_t>(position);
  struct stat st{};
  st.st_ino = uDGldulong(r + 72, 4);
  st.st_dev = uDGldulong(r + 76, 4);
  const int mode = b.kind % 10;
  const bool shared = mode >= 3 && mode <= 5;
  // The job's claim from before the freeze still stands unless it was
  // cleared (FCLEAR) meanwhile.
  const bool held = QFC_attached() && QFC_FindFile(static_cast<uint32_t>(st.st_ino), static_cast<uint32_t>(st.st_dev));
  const int refused = held ? 0 : shared ? uFCshare(c, -1, st) : uFCexclusive(c, -1, st);
  if (refused != 0) {
    // Another job holds the file now: the channel stays closed rather than
    // be reopened by name past that job's claim.
    b.kind = 0;
    b.saved_pos = -1;
    std::memset(b.name, 0, sizeof b.name);
    return kErrFileBusy;
  }
  set_channel_inode(c, {static_cast<uint32_t>(st.st_ino), static_cast<uint32_t>(st.st_dev)});
  b.fd = kParkedFd;
  return 0;
}

// CHREOPEN buf$, status.
void reopen() {
  builtin_status(2, 0);
  const int length = USRalen(1);
  std::vector<unsigned char> in(static_cast<std::size_t>(length > 0 ? length : 0));
  if (length > 0) std::memcpy(in.data(), USRaddr(1), in.size());
  const int size = record_size();
  if (length < kHeader || length < kHeader + in[0] * size) return builtin_status(2, kStatusShort);
  close_all_channels(0);
  int status = 0;
  for (int i = 0; i < in[0]; ++i) {
    const unsigned char* r = in.data() + kHeader + i * size;
    if (r[0] >= MAX_CHAN || r[0] == kTermChan || !kind_valid(r)) {
      status = kStatusBadRecord;
      break;
    }
    if (const int refused = restore(r, size); refused != 0) status = refused;
  }
  uThawICB();
  // The Calbrix layer reads its files' headers again.
  if (is_CLBX)
    for (int i = 0; i < in[0]; ++i)
      if (const int c = in[kHeader + i * size]; c < MAX_CHAN && uCCB[c].fd != -1) uCXintface(6, c, nullptr);
  builtin_status(2, status);
}

}  // namespace

void builtin_channel_routines(BuiltinRoutine* t) {
  t[kFreeze] = freeze;
  t[kReopen] = reopen;
}
