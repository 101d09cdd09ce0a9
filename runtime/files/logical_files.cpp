/*
 * Fills and reads the entries of LFTABL$ and finds the channel of the data file behind them. An
 * open from a volume runs through uLFopen1: the name becomes a volume path, search_volume finds
 * the entry, uGETchan finds or opens the data file beside the volume, and uLFsetup writes the
 * table entry. A defined area takes two calls, uLOPRE leaving its values in statics that uLFop2
 * then reads. The volume's descriptor, its read position and the last data channel are kept
 * between opens. An error passed to report forgets the volume's name, so the next open starts that
 * file afresh.
 */
#include "files/logical_files.h"

#include "base/dialects.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/base_state.h"
#include "base/config.h"
#include "base/console.h"
#include "base/errors.h"
#include "files/channels.h"
#include "files/descriptor_pool.h"
#include "files/dg_paths.h"
#include "files/file_links.h"
#include "files/file_control.h"
#include "files/files_hooks.h"
#include "files/key_access.h"
#include "files/large_file.h"
#include "qrt/byte_order.h"
#include "qrt/config_access.h"
#include "store/string_store.h"

namespace {

constexpr int kErrNoFile = -10;
constexpr int kErrVolumeOpen = 90;
constexpr int kErrNotInVolume = 9081;
constexpr int kErrDataFile = 9082;
constexpr int kErrRefused = -48;
constexpr int kErrNoChannel = 24;
constexpr int kVolumeEntry = 32;
constexpr int kVolumeRead = 224 * kVolumeEntry;
constexpr int kDataKind = 5;
constexpr int kTraceLogicalOpen = 1;  // BBTRACE bit of the logical-open trace

// LFTABL$'s variable number, -1 when not looked up.
int g_lfsno = -1;
// The open volume file, its name, the entries passed since its start and
// the count at the last hit.
int g_vlfd = -1;
std::string g_volume;
int64_t g_resume = 0;
int64_t g_last_hit = 0;
bool g_hit = false;
// The channel and name of the last data file found.
int g_data_chan = -1;
std::string g_data_name;
// The preamble of the next defined-area LOPEN.
int64_t g_x_offset = 0, g_x_last = 0;
int g_x_rlen = 0;
char g_x_type = 0;

// BBCASE set: logical file and data file names follow its case rule.
bool case_rule() {
  const char* c = uGETenv("BBCASE");
  return c && *c;
}

// The 10 name bytes under the case rule, blank-padded.
void fold_name(const unsigned char in[kLfNameLen], unsigned char out[kLfNameLen]) {
  // The name is collected here before out is written, so in and out may be the same bytes, as
  // search_volume and uLFopen1 have them.
  char text[kLfNameLen + 1] = {};
  int n = 0;
  while (n < kLfNameLen && in[n] != 0 && in[n] != ' ') {
    text[n] = static_cast<char>(in[n]);
    ++n;
  }
  uCHGCASE(text);
  std::memset(out, ' ', kLfNameLen);
  for (int i = 0; i < kLfNameLen && text[i]; ++i) out[i] = static_cast<unsigned char>(text[i]);
}

// BBEXCL ("Y", the default, or unset): data files of logical files are
// registered in the file control table.
bool registration_on() {
  const char* v = uGETenv("BBEXCL");
  // Only a capital Y counts: a variable that is set but empty turns registration off.
  return !v || v[0] == 'Y';
}

int report(int error, int returning) {
  uCLRlfile();
  return uIOERR(error, returning);
}

void pad_name(const char* name, unsigned char out[kLfNameLen]) {
  std::memset(out, ' ', kLfNameLen);
  for (int i = 0; i < kLfNameLen && name[i]; ++i) out[i] = static_cast<unsigned char>(name[i]);
}

bool same_name(const unsigned char* a, const unsigned char* b) {
  for (int i = 0; i < kLfNameLen; ++i) {
    // NUL and blank padding count as equal, so "AB" filled with NULs matches "AB" filled with
    // blanks.
    const unsigned char x = a[i] == 0 ? ' ' : a[i], y = b[i] == 0 ? ' ' : b[i];
    if (x != y) return false;
  }
  return true;
}

// One 32-byte volume entry: the start block, record length, type and
// highest record after the name, two layouts chosen by byte 20.
struct VolumeEntry {
  unsigned char name[kLfNameLen];
  int64_t start_block;
  int reclen;
  char type;
  int64_t highest;
};

VolumeEntry decode_volume(const unsigned char* e) {
  VolumeEntry v{};
  std::memcpy(v.name, e, kLfNameLen);
  // The wide layout has one more byte for the start block and one for the highest record. Narrow:
  // start 10-11, length 12-13, type 14, highest 15-17. Wide: start 10-12, length 13-14, type 15,
  // highest 16-19.
  const int k = e[20] == 1 ? 1 : 0;
  const unsigned char* p = e + 10;
  v.start_block = static_cast<int64_t>(be_get(p, 2 + k));
  p += 2 + k;
  v.reclen = static_cast<int>(be_get(p, 2));
  p += 2;
  v.type = static_cast<char>(*p++);
  v.highest = static_cast<int64_t>(be_get(p, 3 + k));
  return v;
}

// Looks the name up in the open volume from the resume position, round
// the file once: 0 and the entry, or 9081.
int search_volume(const unsigned char want[kLfNameLen], VolumeEntry* found) {
  unsigned char buffer[kVolumeRead];
  bool wrapped = false;
  // g_resume is an entry number, one past the last entry looked at, so names opened in volume
  // order are found without rereading. Beginning at 40 in a volume of 100, the search takes
  // entries 40 to 99, goes back to 0 and gives up when g_resume is 40 again.
  const int64_t began = g_resume;
  for (;;) {
    ssize_t got = large_file_pread(g_vlfd, buffer, kVolumeRead, g_resume * kVolumeEntry);
    if (got <= 0) {
      // A search that began at entry 0 with no hit before it has already seen the whole file, so
      // it does not go round again.
      if (wrapped || (!g_hit && began == 0)) return kErrNotInVolume;
      g_resume = 0;
      wrapped = true;
      got = large_file_pread(g_vlfd, buffer, kVolumeRead, 0);
      if (got <= 0) return kErrNotInVolume;
    }
    if (got < kVolumeEntry) return kErrNotInVolume;
    const bool fold = case_rule();
    // Only whole entries are taken and counted. A piece left at the end of the buffer is read
    // again, since the next offset comes from g_resume.
    for (ssize_t at = 0; at + kVolumeEntry <= got; at += kVolumeEntry) {
      unsigned char* e = buffer + at;
      // Entries with an empty name count too, otherwise g_resume x 32 would no longer be the file
      // offset.
      ++g_resume;
      if (fold && e[0] != 0) fold_name(e, e);
      if (e[0] != 0 && same_name(e, want)) {
        g_last_hit = g_resume;
        g_hit = true;
        *found = decode_volume(e);
        return 0;
      }
      if (wrapped && g_resume >= began) return kErrNotInVolume;
    }
  }
}

std::string trim_right(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

bool ends_in_vl(const std::string& path) {
  // Five characters are the least: "a.vl" is refused and "ab.vl" passes. No dot is asked for.
  if (path.size() < 5) return false;
  return std::toupper(static_cast<unsigned char>(path[path.size() - 2])) == 'V' &&
         std::toupper(static_cast<unsigned char>(path[path.size() - 1])) == 'L';
}

int open_volume(const std::string& host) {
  // The same volume still open keeps its read position. After uCLRlfile the name no longer
  // matches, so the old descriptor is closed below and the search begins at entry 0.
  if (host == g_volume && g_vlfd >= 0) return 0;
  uVLclose();
  // Asked before the open, to tell a missing file (-10) from one that exists but does not open
  // (90).
  if (access(host.c_str(), F_OK) != 0) return kErrNoFile;
  g_vlfd = LFS_open(host.c_str(), O_RDONLY, 0);
  if (g_vlfd < 0) return kErrVolumeOpen;
  close_on_exec(g_vlfd);
  g_volume = host;
  g_resume = 0;
  g_last_hit = 0;
  g_hit = false;
  return 0;
}

}  // namespace

unsigned char* uLFpos(int n) {
  if (n < 1) uRTERR(kErrLfIndex);
  // Looked up each time: a new program numbers its variables afresh.
  g_lfsno = uSSTfind("LFTABL$");
  if (g_lfsno < 0 || uSSTloc(g_lfsno) == 0) uRTERR(kErrLfTable);
  // The entry must fit as a whole: 260 bytes hold entries 1 to 10, and 11 raises the error. The
  // product is taken in 64 bits so that a large n cannot overflow.
  if (static_cast<int64_t>(n) * kLfEntryLen > uSSTmlen(g_lfsno)) uRTERR(kErrLfTable);
  return uSpos(g_lfsno) + static_cast<std::size_t>(n - 1) * kLfEntryLen;
}

LogicalFile uLFentry(int n) {
  const unsigned char* e = uLFpos(n);
  LogicalFile f;
  f.chan = static_cast<int>(be_get(e, 2));
  f.start = static_cast<int64_t>(be_get(e + 2, 4));
  f.flags = is_CLBX ? 0 : static_cast<int>(be_get(e + 6, 2));
  // The name buffer is zeroed and one byte longer than the field, so a name of all 10 characters
  // still ends in NUL.
  for (int i = 0; i < kLfNameLen && e[8 + i] != ' ' && e[8 + i] != 0; ++i) f.name[i] = static_cast<char>(e[8 + i]);
  f.reclen = static_cast<int>(be_get(e + 18, 2));
  f.highest = static_cast<int64_t>(be_get(e + 20, 4));
  f.type = static_cast<char>(std::toupper(e[24]));
  return f;
}

LogicalKeyArgs uLFkargs(int n) {
  LogicalKeyArgs a;
  if (is_CLBX) {
    // The dialect names a channel here: its file's base name is the lock's.
    char base[16] = {};
    uCXintface(2, n, base);
    // In this mode n is already a channel, so LFTABL$ is not read and the number is 0.
    a.chan = n;
    a.number = 0;
    std::memcpy(a.lock_name, base, kLfNameLen);
    return a;
  }
  const LogicalFile f = uLFentry(n);
  a.chan = f.chan;
  a.number = f.start;
  std::memcpy(a.lock_name, f.name, kLfNameLen);
  return a;
}

LogicalFile uLFvars(int n) {
  LogicalFile f = uLFentry(n);
  (void)uCHKCH(f.chan);
  (void)uCCactivate(f.chan);
  return f;
}

void uLFsetup(int n, int chan, int64_t start, int flags, const char* name, int reclen, int64_t highest,
              char type) {
  unsigned char* e = uLFpos(n);
  be_put(e, static_cast<uint64_t>(chan), 2);
  be_put(e + 2, static_cast<uint64_t>(start), 4);
  be_put(e + 6, static_cast<uint64_t>(flags), 2);
  pad_name(name, e + 8);
  be_put(e + 18, static_cast<uint64_t>(reclen), 2);
  be_put(e + 20, static_cast<uint64_t>(highest), 4);
  // This byte is also the mark uLFcheck tests: a type of 0 leaves the entry free.
  e[24] = static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(type)));
}

int uLFcheck(int n, int returning) {
  const unsigned char* e = uLFpos(n);
  if (e[24] == 0 || setting_yes("BBLFTABOVR") || is_CLBX) return 0;
  (void)report(kErrChannelOpen, returning);
  return 1;
}

void lftrace(const char* label, const char* text) {
  const char* bits = uGETenv("BBTRACE");
  // The value is read as a decimal number and its bits are tested: 3 traces, 2 does not.
  if (!bits || !(std::atoi(bits) & kTraceLogicalOpen)) return;
  std::string line = std::string(label) + " <" + text + ">\n";
  uCONstr(line.c_str());
}

// The two hooks are asked first. A 0 from either means the open is done; kErrNotDatabaseChannel
// from the second passes the name on to the volume search.
int uLFopen1(const char* name_operand, int n, int flags, int returning) {
  char name[21] = {};
  std::snprintf(name, sizeof name, "%s", name_operand);
  if (files_hooks().uQDMlopen(n, name) == 0) return 0;
  if (const int e = files_hooks().DTV_LOpen(n, name); e != kErrNotDatabaseChannel) {
    if (e == 0) return 0;
    uRTERR(e);
  }
  // The volume: the name through its links, else ":" and the name resolved.
  lftrace("LFN", name);
  char path[kDgPathBytes];
  std::snprintf(path, sizeof path, "%s", name);
  if (uDpath2(path) != 1) {
    char linked[kDgPathBytes];
    std::snprintf(linked, sizeof linked, "%s", name);
    if (uRESOLVE(linked) == 0) std::snprintf(path, sizeof path, "%s", linked);
  }
  uHOSTpath(path);
  lftrace("RES", path);
  const std::string volume = trim_right(path);
  if (!ends_in_vl(volume)) return report(access(volume.c_str(), F_OK) == 0 ? kErrNotVolume : kErrNoFile, returning);
  if (const int e = open_volume(volume)) return report(e, returning);
  unsigned char want[kLfNameLen];
  pad_name(name, want);
  // search_volume folds the names it reads under the same rule, so the wanted name has to be
  // folded too or it would not match.
  if (case_rule()) fold_name(want, want);
  VolumeEntry entry{};
  if (const int e = search_volume(want, &entry)) return report(e, returning);
  char suffix[3] = "DB";
  if (case_rule()) uCHGCASE(suffix);
  else if (volume[volume.size() - 1] == 'l') std::snprintf(suffix, sizeof suffix, "db");
  // The last two letters are exchanged: "/d/ACCT.VL" leads to "/d/ACCT.DB". Without BBCASE a small
  // final l gives "/d/acct.db".
  std::string data = volume.substr(0, volume.size() - 2) + suffix;
  lftrace("DBN", data.c_str());
  if (setting_yes("BBRESOLVE")) {
    char resolved[kDgPathBytes];
    std::snprintf(resolved, sizeof resolved, "%s", data.c_str());
    if (uRESOLVE(resolved) == 0) {
      uHOSTpath(resolved);
      data = resolved;
    }
  }
  // Tested before uGETchan, so an entry in use is refused without opening a data file or taking a
  // channel for it.
  if (uLFcheck(n, returning)) return kErrChannelOpen;
  const int chan = uGETchan(data.c_str(), flags & 2);
  if (chan == -2) return report(kErrRefused, returning);
  if (chan < 0) return report(kErrDataFile, returning);
  char entry_name[kLfNameLen + 1] = {};
  std::memcpy(entry_name, entry.name, kLfNameLen);
  // The volume gives the start in blocks of 512 bytes, the table keeps it in bytes: block 3
  // becomes 1536.
  uLFsetup(n, chan, entry.start_block * 512, flags, entry_name, entry.reclen, entry.highest, entry.type);
  if (std::toupper(static_cast<unsigned char>(entry.type)) == 'Q')
    if (const int e = uQcheck(chan, entry_name, entry.start_block * 512, entry.reclen)) return report(e, returning);
  return 0;
}

void uLOPRE(int reclen, int64_t last, int64_t offset, char type) {
  // uLFop2 does not reset these values, so this call has to come before each open of a defined
  // area.
  g_x_rlen = reclen;
  g_x_last = last;
  g_x_offset = offset;
  g_x_type = type;
}

int uLFop2(const char* name_operand, int n, int chan, int flags, int returning) {
  if (const int e = files_hooks().DTV_LOpen2(n, chan); e != kErrNotDatabaseChannel) {
    if (e == 0) return 0;
    uRTERR(e);
  }
  if (uLFcheck(n, returning)) return kErrChannelOpen;
  const char* last = name_operand;
  for (const char* p = name_operand; *p; ++p)
    if (*p == ':' || *p == '\\' || *p == '/') last = p + 1;
  char name[kLfNameLen + 1] = {};
  std::snprintf(name, sizeof name, "%s", last);
  const char type = static_cast<char>(std::toupper(static_cast<unsigned char>(g_x_type)));
  int64_t highest = g_x_last;
  // A last record of 0 means no limit. It stays 0 for type I, and for type D when BBLOPEN is on.
  if (g_x_last == 0 && type != 'I' && !(type == 'D' && setting_yes("BBLOPEN"))) highest = kLfNoLimit;
  uLFsetup(n, chan, g_x_offset, flags, name, g_x_rlen, highest, type);
  if (type == 'Q')
    if (const int e = uQcheck(chan, name, g_x_offset, g_x_rlen)) return report(e, returning);
  return 0;
}

int uQcheck(int chan, const char* name, int64_t start, int reclen) {
  char lock_name[kLfNameLen + 1] = {};
  std::snprintf(lock_name, sizeof lock_name, "%s", name);
  const int fd = uCCactivate(chan);
  // The record lock is held just for the check and released before the result goes back, so
  // callers report an error without holding it.
  uKlock(chan, start, lock_name, start, reclen);
  const int r = files_hooks().M47_QCheck(fd, start, reclen);
  uKunlk();
  return r;
}

int uGETchan(const char* path, int exclusive) {
  char key[kDgPathBytes];
  uCONV_dgname(key, path);
  if (case_rule()) uCHGCASE(key);
  lftrace("DGC", key);
  // The remembered channel is used only while its descriptor is open; a closed one leads to the
  // full search.
  if (g_data_chan >= 0 && g_data_name == key && uCCB[g_data_chan].fd != -1) return g_data_chan;
  int free_chan = -1;
  // One pass looks for the name and notes the first closed channel. It cannot stop at that
  // channel, because a later one may already hold the file.
  for (int c = 0; c < MAX_CHAN; ++c) {
    if (c == kTermChan) continue;
    if (uCCB[c].fd == -1) {
      if (free_chan < 0) free_chan = c;
      continue;
    }
    if (std::strncmp(uCCB[c].name, key, kCcbNameLen) == 0) {
      g_data_chan = c;
      g_data_name = key;
      return c;
    }
  }
  (void)uCCcheck();
  lftrace("OPN", path);
  const int fd = LFS_open(path, O_RDWR, 0);
  if (fd < 0) return -1;
  // Tested after the open, so a file that does not open gives -1 even with all channels taken. The
  // descriptor is closed first because the error leaves the function.
  if (free_chan < 0) {
    close(fd);
    uRTERR(kErrNoChannel);
  }
  close_on_exec(fd);
  CCB& c = uCCB[free_chan];
  std::snprintf(c.name, kCcbNameLen, "%s", key);
  // Registered under the channel's name before the channel counts as open,
  // so that a refusal leaves it closed.
  if (registration_on()) {
    struct stat st{};
    // A failing fstat counts as a refusal, so the caller gets -2 as it does from the file control
    // table.
    const int r = ::fstat(fd, &st) != 0 ? -1
                  : exclusive           ? uFCexclusive(free_chan, fd, st)
                                        : uFCshare(free_chan, fd, st);
    if (r != 0) {
      close(fd);
      c.name[0] = 0;
      c.fd = -1;
      c.kind = 0;
      return -2;
    }
  }
  c.fd = fd;
  c.at_eof = 0;
  c.kind = kDataKind;
  g_data_chan = free_chan;
  g_data_name = key;
  // The channel keeps the descriptor uCClog returns, which takes the place of the number stored
  // just above.
  c.fd = uCClog(free_chan, fd);
  if (is_CLBX) {
    char none[1] = {};
    uCXintface(1, free_chan, none);
  }
  return free_chan;
}

void uVLclose() {
  if (g_vlfd >= 0) close(g_vlfd);
  g_vlfd = -1;
  uCLRlfile();
}

// The descriptor stays open here; the next open_volume or uVLclose closes it.
void uCLRlfile() { g_volume.clear(); }

void uCLRlfsno() { g_lfsno = -1; }

void uCLSlfchan(int chan) {
  // Without this, uGETchan could take the remembered number for the old file after the channel was
  // given to another one.
  if (chan == g_data_chan) {
    g_data_chan = -1;
    g_data_name.clear();
  }
}
