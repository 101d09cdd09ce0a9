// The Calbrix file table and the hook of the channel and program layers.
#include "packages/calbrix/calbrix_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/base_state.h"
#include "base/config.h"
#include "base/errors.h"
#include "base/job_state.h"
#include "files/channels.h"
#include "files/descriptor_pool.h"
#include "files/index_blocks.h"
#include "files/large_file.h"
#include "interp/interp_state.h"
#include "packages/calbrix/calbrix_mode.h"
#include "qrt/byte_order.h"
#include "qrt/usr_interface.h"

namespace {

// Covers the header up to the end of its 4-byte signature at offset 20. A file shorter than this
// is classed as plain text, type 'T'.
constexpr int kHeaderRead = 24;
constexpr int kControlBlock = 512;
constexpr int kNameMax = 334;
constexpr int kCommandMax = 200;
constexpr int kDecodedMax = 199;
constexpr int kSplitMax = 535;
constexpr int kShortCommand = 78;
constexpr int kSearchLen = 12;

constexpr int kOpen = 1, kBaseName = 2, kSizes = 3, kProgramName = 4, kSeek = 5, kReopen = 6;

// Created at the first open in the mode, one record a channel.
std::vector<CxFile> cxfile;
// The command text that followed the program name of the last load.
std::string clbx_cmd_buf;
// The search text of GETSEA and SETSEA.
unsigned char cx_sea[kSearchLen] = {};

// Grows the table but does not shrink it, so existing records keep their contents. Growth can move
// the records in memory, so do not hold a CxFile reference across a call that may come here.
void make_table() {
  if (cxfile.size() < static_cast<size_t>(std::max(MAX_CHAN, 0))) cxfile.resize(static_cast<size_t>(MAX_CHAN));
}

bool pattern_at(const unsigned char* h, const unsigned char (&p)[4]) { return std::memcmp(h + 20, p, 4) == 0; }

// The part of a channel's file name after its last ':' or '/'.
void set_base_name(CxFile& f, const char* name) {
  // Starts at the whole name, so a name without ':' or '/' is kept entire; "0:DIR/CUST" gives
  // "CUST".
  const char* base = name;
  for (const char* p = name; *p; ++p)
    if (*p == ':' || *p == '/') base = p + 1;
  // Zeroed first because shorter names must be padded with zeros. A 12-character name fills the
  // field and has no terminator, so readers copy by kBaseNameLen.
  std::memset(f.base_name, 0, sizeof f.base_name);
  std::memcpy(f.base_name, base, std::min<size_t>(std::strlen(base), kBaseNameLen));
}

// Byte offset of record 1: 512 behind a control block, otherwise one record length, since the
// header then takes the place of a record.
int record_one(const CxFile& f) { return f.new_block ? kControlBlock : f.rec_size; }

// Split of a program name from the text behind it (operation 4).
void split_program_name(int length, char* text) {
  // Returns before LoadFirstTime is looked at, so an empty name does not use up the first load.
  if (!text || length <= 0) return;
  const int n = std::min<int>(static_cast<int>(strnlen(text, static_cast<size_t>(std::min(length, kSplitMax)))),
                              std::min(length, kSplitMax));
  int pos = 0;
  while (pos < n && text[pos] == ' ') ++pos;
  // A name that starts with '/' may contain further slashes; otherwise the dot is the separator
  // handed to the scanner.
  char sep = text[pos] == '/' ? '/' : '.';
  // In this branch the name runs to the next blank. The scanner in the other branch stops at the
  // first character a name may not hold, which need not be a blank.
  if (!is_CLBX && !setting_yes("BBGETCMD")) {
    if (pos < n && (text[pos] == '#' || text[pos] == '%' || text[pos] == '=')) ++pos;
    while (pos < n && text[pos] != ' ') ++pos;
  } else {
    uCXvalidatepath(&pos, text, n, &sep);
  }
  // Limits the decoding below to text taken by this call; what the first load left in place is not
  // decoded again here.
  bool stored = false;
  if (LoadFirstTime) {
    // The command line's own text stays for the program it named.
    LoadFirstTime = 0;
  } else {
    // Must come before the terminator is written, which would overwrite the first byte copied
    // here. The delimiter is kept: "PROG ABC" stops at 4 and stores " ABC".
    clbx_cmd_buf.assign(text + pos, static_cast<size_t>(std::min(n - pos, kCommandMax)));
    stored = true;
  }
  // Outside the mode the caller's text stays as it was (COMMON keeps the
  // command line's words): only the command text is kept for GETCMD.
  if (is_CLBX) text[std::min(pos, kNameMax)] = '\0';
  // With this port value the text may carry coded bytes, so "0x41" is stored as "A". Decoding
  // cannot lengthen the text, so the buffer suffices.
  if (stored && glob_get(kGlobPort) == -1) {
    char decoded[kCommandMax + 1];
    const int k = uAtoB(clbx_cmd_buf.data(), decoded, std::min<int>(static_cast<int>(clbx_cmd_buf.size()), kDecodedMax));
    clbx_cmd_buf.assign(decoded, static_cast<size_t>(k));
  }
}

void seek_from_record_one(int chan, const int64_t* offset) {
  const int fd = uCCactivate(chan);
  if (fd < 0) return;
  // A null offset means record 1 itself. For a data file with a control block, offset 1000 becomes
  // byte 1512; types other than 'D' and 'U' count from byte 0.
  int64_t at = offset ? *offset : 0;
  const CxFile& f = cx_file(chan);
  if (f.type == 'D' || f.type == 'U') at += record_one(f);
  (void)LFS_lseek(fd, at, SEEK_SET);
}

// GETCMD s$.
void getcmd() {
  uUSRachk("es");
  const int most = setting_yes("BBLONGCMD") ? kCommandMax : kShortCommand;
  const int room = USRsout(1);
  // The result is cut to the smallest of the receiving string's room, the length limit and the
  // stored text; with no stored text it gets length 0.
  const int n = std::min({room, most, static_cast<int>(clbx_cmd_buf.size())});
  if (n > 0) std::memcpy(USRaddr(1), clbx_cmd_buf.data(), static_cast<size_t>(n));
  USRsfix(1, n);
}

// GETSEA s$.
void getsea() {
  uUSRachk("es");
  // The search text is given whole or not at all; a receiving string under 12 bytes is an error,
  // not a cut.
  if (USRsout(1) < kSearchLen) uRTERR(kErrSubscript);
  std::memcpy(USRaddr(1), cx_sea, kSearchLen);
  USRsfix(1, kSearchLen);
}

// SETSEA x$.
void setsea() {
  uUSRachk("ex");
  const int n = std::min(USRalen(1), kSearchLen);
  // A shorter argument replaces just the leading bytes: 3 bytes given leave bytes 3 to 11 from the
  // previous call.
  if (n > 0) std::memcpy(cx_sea, USRaddr(1), static_cast<size_t>(n));
}

void nothing() {}

}  // namespace

void calbrix_intface(int operation, int a, char* b) {
  // Handled ahead of the mode test because program names are also split with the mode off.
  if (operation == kProgramName) return split_program_name(a, b);
  if (!is_CLBX) return;
  switch (operation) {
    case kOpen: uCXopen(a); break;
    case kBaseName:
      // Exactly 12 bytes are copied, without an added terminator.
      if (b) std::memcpy(b, cx_file(a).base_name, kBaseNameLen);
      break;
    case kSizes:
      if (b) {
        const CxFile& f = cx_file(a);
        const int32_t words[2] = {f.rec_size, f.last_rec};
        std::memcpy(b, words, sizeof words);
      }
      break;
    case kSeek: seek_from_record_one(a, reinterpret_cast<const int64_t*>(b)); break;
    case kReopen: uCXopen(a); break;
    default: break;
  }
}

// Activates the channel first, because uCXreopen takes the descriptor straight from uCCB. If
// activation fails, the channel's old record stays.
void uCXopen(int chan) {
  if (uCCactivate(chan) < 0) return;
  uCXreopen(chan);
}

void uCXreopen(int chan) {
  make_table();
  if (chan < 0 || chan >= static_cast<int>(cxfile.size())) return;
  CxFile& f = cxfile[static_cast<size_t>(chan)];
  char name[kCcbNameLen] = {};
  uCCBcf_get(chan, name);
  // Wipes the whole record, so the last read and written numbers and the lock switches start from
  // 0 after a reopen too.
  f = CxFile{};
  set_base_name(f, name);
  // Set before the tests below, so each early return leaves a text file with zero sizes.
  f.type = 'T';
  if (std::strncmp(name, "/dev/", 5) == 0) return;
  const int fd = uCCB[chan].fd;
  if (fd < 0) return;
  unsigned char h[kHeaderRead];
  if (large_file_pread(fd, h, kHeaderRead, 0) != kHeaderRead) return;
  if (pattern_at(h, l_pattern) || pattern_at(h, ln_pattern) || pattern_at(h, u_pattern)) {
    f.type = pattern_at(h, u_pattern) ? 'U' : 'D';
    // The l_pattern files alone have no control block; both other signatures mean that record 1
    // starts at byte 512.
    f.new_block = pattern_at(h, l_pattern) ? 0 : 1;
    f.last_rec = static_cast<int32_t>(be_get(h + 14, 4));
    f.rec_size = static_cast<int32_t>(be_get(h + 18, 2));
    // Moves to record 1 just when the file still stands at byte 0; a channel already positioned
    // elsewhere keeps its place.
    if (LFS_lseek(fd, 0, SEEK_CUR) == 0) (void)LFS_lseek(fd, record_one(f), SEEK_SET);
  } else if (pattern_at(h, i_pattern)) {
    f.type = (h[13] & 1) ? 'J' : 'I';
    // The stored length includes 4 bytes besides the key: 16 in the header gives a key length of
    // 12.
    f.rec_size = static_cast<int32_t>(be_get(h, 2)) - 4;
  }
}

// The index below is not tested here, so the channel check has to come first. The table is made on
// demand, and a channel not yet opened in the mode shows type 0.
CxFile& cx_file(int chan) {
  (void)uCHKCH(chan);
  make_table();
  return cxfile[static_cast<size_t>(chan)];
}

void uCXfinfo(int chan, char* name, int* recsize, int* lastrec) {
  const CxFile& f = cx_file(chan);
  if (f.type != 'D') uCXerror(cx::kNotData);
  if (name) std::memcpy(name, f.base_name, kBaseNameLen);
  if (recsize) *recsize = f.rec_size;
  if (lastrec) *lastrec = f.last_rec;
}

int uCXftype(int chan) { return cx_file(chan).type; }
int uCXlastrec(int chan) { return cx_file(chan).last_rec; }
int uCXrecsize(int chan) { return cx_file(chan).rec_size; }
int uCXlrread(int chan) { return cx_file(chan).last_read; }
void uCXputlrread(int chan, int n) { cx_file(chan).last_read = n; }
int uCXlrwritten(int chan) { return cx_file(chan).last_written; }
void uCXputlrwritten(int chan, int n) { cx_file(chan).last_written = n; }

// Unlike cx_file, this neither checks the channel nor makes the table, so it can be asked at any
// time without raising an error.
int uCXnew_fcb(int chan) {
  if (chan < 0 || chan >= static_cast<int>(cxfile.size())) return 0;
  return cxfile[static_cast<size_t>(chan)].new_block;
}

int uCXfcb_off(int chan) {
  if (chan < 0 || chan >= static_cast<int>(cxfile.size())) return 0;
  const CxFile& f = cxfile[static_cast<size_t>(chan)];
  return f.type == 'D' || f.type == 'U' ? record_one(f) : 0;
}

int uCXWriteCheck() { return rIRWriteCheck; }

// A descriptor whose status cannot be read counts as no pipe.
int isapipe(int fd) {
  struct stat st {};
  return LFS_fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode) ? 1 : 0;
}

void uCXvalidatepath(int* pos, const char* text, int len, char* sep) {
  int p = *pos;
  // Without this setting the caller's separator stands. With it, a leading '!' is skipped and
  // selects '/', as does a leading '.' or '/'.
  if (setting_yes("BBCLBXPATH") && p < len) {
    if (text[p] == '!') {
      *sep = '/';
      ++p;
    } else {
      *sep = text[p] == '.' || text[p] == '/' ? '/' : '.';
    }
  }
  while (p < len) {
    const unsigned char c = static_cast<unsigned char>(text[p]);
    // A dot passes whatever the separator, a slash just when it is the separator: "AB/CD" ends at
    // 2 with '.', and at 5 with '/'.
    if (!std::isalnum(c) && c != '.' && c != '_' && c != '@' && c != static_cast<unsigned char>(*sep)) break;
    ++p;
  }
  *pos = p;
}

int uAtoB(const char* text, char* out, int len) {
  auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  auto value = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (c | 0x20) - 'a' + 10; };
  int n = 0;
  for (int i = 0; i < len; ++i) {
    // All four characters must lie within len, so a cut-off "0x4" at the end is copied as it
    // stands. An upper-case 'X' does not start a code.
    if (i + 3 < len && text[i] == '0' && text[i + 1] == 'x' && hex(text[i + 2]) && hex(text[i + 3])) {
      // "0x4F" gives 4 * 16 + 15 = 79. The output never outgrows the input, so out needs room for
      // len bytes.
      out[n++] = static_cast<char>(value(text[i + 2]) * 16 + value(text[i + 3]));
      i += 3;
      continue;
    }
    out[n++] = text[i];
  }
  return n;
}

// Not an exact inverse of uAtoB: a literal "0x41" in the bytes passes through unmarked and would
// decode to "A".
std::string uBtoA(const unsigned char* bytes, int len) {
  std::string s;
  for (int i = 0; i < len; ++i) {
    if (bytes[i] >= 32 && bytes[i] <= 126) {
      s += static_cast<char>(bytes[i]);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02x", bytes[i]);
      s += hex;
    }
  }
  return s;
}

std::string calbrix_command_text() { return clbx_cmd_buf; }

bool calbrix_table_exists() { return !cxfile.empty(); }

// Invalidates references obtained from cx_file; the next use of the table builds it anew with
// empty records.
void calbrix_files_reset() {
  cxfile.clear();
  clbx_cmd_buf.clear();
  std::memset(cx_sea, 0, sizeof cx_sea);
}

void calbrix_file_routines(CalbrixRoutine* t) {
  t[12] = nothing;  // FLUSH
  t[15] = getcmd;
  t[18] = getsea;
  t[44] = setsea;
  t[45] = nothing;  // SHRINK
}
