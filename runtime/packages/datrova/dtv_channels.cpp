// The Datrova channel layer: the library binding, the channel table, the data
// record cache and the file operations on Datrova channels.
#include "packages/datrova/dtv_channels.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "interp/cram.h"
#include "packages/datrova/dtv_isam.h"
#include "qrt/byte_order.h"
#include "qrt/config_access.h"

namespace {

// Serves numbered channels on Datrova files through a shared library that is bound at run time.
// dtv_bb_initialise loads the library and sizes the channel table, dtv_bb_open fills a slot, and
// later calls find that slot by number and give -1 when it is not in use. Records are reached by
// number or by key; a key search may also bring data that goes into a cache, which read_record
// tries before the library. READ FILE and WRITE FILE run over the same records as a byte stream,
// with the position kept in the slot. The table, cache and library pointers are shared by all
// calls, with no locking.
constexpr const char* kLibrary = "libdtvISAM.so";
// The last four bytes of a file record hold marks and are hidden from the program: a 100-byte
// record gives it 96.
constexpr int kMarks = 4;
// Channels above the user limit, 17 to 32 at first, are the ones dtv_bb_get_avail_chan_for_lopen
// hands out.
constexpr int kFirstMaxChannel = 32;
constexpr int kFirstMaxUserChannel = 16;
constexpr std::size_t kNameMax = 1536;
// Least buffer size for a file that returns data behind its keys, as that data may run past the
// record size.
constexpr int kDataAfterKeyBuffer = 8192;
constexpr std::size_t kCachePerFile = 256;
constexpr std::size_t kCacheNameMax = 512;
constexpr int kHeaderCount = 6, kHeaderZero = 10, kHeaderFull = 14;

// bound becomes true only when every function was found. The handle outlives a failed attempt, so
// a retry looks the names up again without reopening the library.
struct Library {
  bool bound = false;
  void* handle = nullptr;
  dtv_isopen_fn isopen = nullptr;
  dtv_isclose_fn isclose = nullptr;
  dtv_isread_fn isread = nullptr;
  dtv_iswrite_fn iswrite = nullptr, isrewrite = nullptr, isdelete = nullptr;
  dtv_isrewrec_fn isrewrec = nullptr;
  dtv_isdelrec_fn isdelrec = nullptr;
  dtv_isindexinfo_fn isindexinfo = nullptr;
  dtv_isdelcurr_fn isdelcurr = nullptr;
  dtv_isstart_fn isstart = nullptr;
  dtv_long_address_fn dtv_is_recnum = nullptr;
  dtv_int_address_fn dtv_is_errno = nullptr;
  dtv_setrecnum_fn is_setrecnum = nullptr;
  dtv_query_fn is_dtv_use_altquery = nullptr, is_dtv_disuse_altquery = nullptr;
  dtv_file_opt_fn is_dtv_set_file_opt2 = nullptr;
};

Library isam_func_ptrs;

struct Channel {
  int descriptor = -1;
  int in_use = 0;
  int record_size = 0;
  keydesc key{};
  std::string name;
  std::vector<char> record;  // the record buffer, at least the record size
  std::vector<char> last_key;
  // Equals current * reclen() + offset while a record is being worked through.
  int64_t byte_position = 0;
  int64_t current = 0;
  // Next byte within the current record; -1 means that the record must be loaded before more bytes
  // can be moved.
  int offset = 0;
  // Set once the library has been put into record-number order, and cleared by calls that move it
  // to another order.
  int positioned = 0;
  int data_after_key = 0;
  int reclen() const { return record_size - kMarks; }
};

// The name comes from the data behind a key, and the lookup uses the name the channel was opened
// with, so an entry serves only when both are spelled alike.
struct CacheEntry {
  std::string name;
  int64_t record;
  std::string data;
};

struct Layer {
  bool exists = false;
  int max_channel = kFirstMaxChannel;
  int max_user_channel = kFirstMaxUserChannel;
  // When set, dtv_bb_open refuses a channel beyond the table instead of enlarging it.
  bool lftabovr = false;
  // When set, dtv_bb_write cuts data that is too long instead of refusing it.
  bool writerun = false;
  std::vector<Channel> channel_list;
  std::list<CacheEntry> cache;  // newest first
};

Layer g;

template <typename F>
bool bind(F* slot, const char* name) {
  // Clears any earlier error text; success is judged by the pointer alone.
  dlerror();
  void* p = dlsym(isam_func_ptrs.handle, name);
  if (!p) {
    std::fprintf(stderr, "Failed get function: %s\n", name);
    return false;
  }
  *slot = reinterpret_cast<F>(p);
  return true;
}

int loadDTVISAMDLL() {
  Library& l = isam_func_ptrs;
  if (l.bound) return 0;
  if (!l.handle) l.handle = dlopen(kLibrary, RTLD_LAZY);
  if (!l.handle) {
    std::fprintf(stderr, "\nFailed to load dynamic library: %s\n", kLibrary);
    return -1;
  }
  // The chain stops at the first name not found, so only that one is reported.
  const bool all = bind(&l.isopen, "isopen") && bind(&l.isclose, "isclose") && bind(&l.isread, "isread") &&
                   bind(&l.iswrite, "iswrite") && bind(&l.isrewrite, "isrewrite") &&
                   bind(&l.isdelete, "isdelete") && bind(&l.isrewrec, "isrewrec") &&
                   bind(&l.isdelrec, "isdelrec") && bind(&l.isindexinfo, "isindexinfo") &&
                   bind(&l.isdelcurr, "isdelcurr") && bind(&l.isstart, "isstart") &&
                   bind(&l.dtv_is_recnum, "dtv_is_recnum") && bind(&l.dtv_is_errno, "dtv_is_errno") &&
                   bind(&l.is_setrecnum, "is_setrecnum") && bind(&l.is_dtv_use_altquery, "is_dtv_use_altquery") &&
                   bind(&l.is_dtv_disuse_altquery, "is_dtv_disuse_altquery") &&
                   bind(&l.is_dtv_set_file_opt2, "is_dtv_set_file_opt2");
  if (!all) return -1;
  l.bound = true;
  return 0;
}

// The pointer leads into channel_list, so it must not be kept across a dtv_bb_open, which may
// enlarge the table, or a dtv_bb_release.
Channel* open_channel(int chan) {
  if (!g.exists || chan < 0 || chan >= static_cast<int>(g.channel_list.size())) return nullptr;
  Channel& c = g.channel_list[static_cast<std::size_t>(chan)];
  return c.in_use ? &c : nullptr;
}

// The library's error number for the file.
int lib_error(const Channel& c) {
  const int* e = isam_func_ptrs.dtv_is_errno(c.descriptor);
  return e ? *e : -1;
}

long lib_recnum(const Channel& c) {
  const long* r = isam_func_ptrs.dtv_is_recnum(c.descriptor);
  return r ? *r : -1;
}

// The marks must be put back whenever the buffer has been cleared or read into, before it is
// written. dtv_bb_open refuses records shorter than the marks, so the offset cannot be negative.
void put_marks(Channel& c) {
  char marks[kMarks];
  uCRMget(marks, kMarks);
  std::memcpy(c.record.data() + c.reclen(), marks, kMarks);
}

void drop_cache(const std::string& name) {
  g.cache.remove_if([&](const CacheEntry& e) { return e.name == name; });
}

// The data behind a found key: "%01%", a 4-byte big-endian name length, the
// name, a 4-byte data length and the data; anything else is ignored. At most
// kCachePerFile entries are kept a file, the oldest dropped; a read of the
// file that the cache cannot serve empties the file's entries.
void take_into_cache(const Channel& c, int64_t record) {
  const auto* b = reinterpret_cast<const unsigned char*>(c.record.data());
  const std::size_t size = c.record.size();
  // With a key of 20 bytes and the name "CUST", the tag is at 20, the name length at 24, the name
  // at 28, the data length at 32 and the data at 36.
  std::size_t at = c.key.k_len > 0 ? static_cast<std::size_t>(c.key.k_len) : 0;
  if (at + 8 > size || std::memcmp(b + at, "%01%", 4) != 0) return;
  at += 4;
  const uint64_t n = be_get(b + at, 4);
  at += 4;
  if (n < 1 || n > kCacheNameMax || n > size - at) return;
  const std::string name(reinterpret_cast<const char*>(b + at), n);
  at += n;
  if (at + 4 > size) return;
  const uint64_t m = be_get(b + at, 4);
  at += 4;
  if (m < 1 || m > size - at) return;
  // An entry for the same record is replaced; the file keeps its others.
  const int64_t number = record < 0 ? -record : record;
  g.cache.remove_if([&](const CacheEntry& e) { return e.name == name && e.record == number; });
  g.cache.push_front({name, number, std::string(reinterpret_cast<const char*>(b + at), m)});
  // New entries go to the front, so counting from there makes the 257th and later ones of this
  // name the oldest. Entries of other files are not counted.
  std::size_t kept = 0;
  for (auto it = g.cache.begin(); it != g.cache.end();) {
    if (it->name == name && ++kept > kCachePerFile) it = g.cache.erase(it);
    else ++it;
  }
}

const CacheEntry* cached(const std::string& name, int64_t record) {
  for (const CacheEntry& e : g.cache)
    if (e.name == name && e.record == record) return &e;
  return nullptr;
}

// Reads record r into the record buffer: from the cache, or from the library
// in record-number order. A missing record leaves the buffer zeroed and the
// offset at -1.
int read_record(Channel& c, int64_t r) {
  bool found = true;
  if (const CacheEntry* e = cached(c.name, r)) {
    // Cached data may be shorter than the record, so the rest must read as zeros and not as the
    // previous record.
    std::fill(c.record.begin(), c.record.end(), 0);
    std::memcpy(c.record.data(), e->data.data(), std::min<std::size_t>(e->data.size(), c.reclen()));
  } else {
    drop_cache(c.name);
    Library& l = isam_func_ptrs;
    l.is_setrecnum(c.descriptor, static_cast<long>(r));
    put_marks(c);
    int result = 0;
    // A key description without parts selects record-number order. This is done once and lasts
    // until positioned is cleared.
    if (!c.positioned) {
      keydesc order{};
      order.k_flags = c.key.k_flags;
      result = l.isstart(c.descriptor, &order, 0, c.record.data(), kDtvEqual);
    }
    if (result >= 0) result = l.isread(c.descriptor, c.record.data(), kDtvEqual);
    if (result < 0) {
      // Only a missing record counts as a normal outcome; any other error goes to the caller and
      // leaves positioned as it was.
      const int e = lib_error(c);
      if (e != kDtvNoRecord) return e;
      std::fill(c.record.begin(), c.record.end(), 0);
      c.offset = -1;
      found = false;
    }
    c.positioned = 1;
  }
  // Only the -1 marker is reset. An offset set by dtv_bb_pos_file, say 58, survives the load, so
  // reading starts in mid-record.
  if (found && c.offset == -1) c.offset = 0;
  return 0;
}

// The header record of READ FILE at record 0.
int build_header(Channel& c) {
  dtv_dictinfo d{};
  // Index number 0 asks for the description of the file itself, which includes its record count.
  if (isam_func_ptrs.isindexinfo(c.descriptor, &d, 0) < 0) return lib_error(c);
  const int n = c.reclen();
  auto* b = reinterpret_cast<unsigned char*>(c.record.data());
  std::fill(c.record.begin(), c.record.end(), 0);
  const unsigned char head[] = {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF};
  std::memcpy(b, head, static_cast<std::size_t>(std::min(n, 6)));
  // Each field is written only if the record is long enough for it. Five records give 00 00 00 05
  // in bytes 6 to 9, and bytes 10 to 13 stay zero.
  if (n >= kHeaderZero) be_put(b + kHeaderCount, static_cast<uint32_t>(d.di_nrecords), 4);
  if (n >= 22) {
    be_put(b + kHeaderFull, 0x7FFFFFFF, 4);
    be_put(b + 18, static_cast<uint32_t>(n), 2);
  }
  if (n >= 24) {
    const unsigned char tail[] = {0xDB, 0xDB, 0xDB, 0x04};
    std::memcpy(b + 20, tail, 4);
  }
  return 0;
}

// The current record for READ FILE and WRITE FILE.
int read_current(Channel& c) {
  if (c.current == 0) return build_header(c);
  const int e = read_record(c, c.current);
  if (e) return e;
  // read_record reports success for a missing record and resets the offset of a found one, so -1
  // here can only mean missing.
  if (c.offset == -1) return kDtvMissingRecord;
  return 0;
}

// After a finished record current already names the next one, so only the offset and byte position
// need setting: record 3 of 96 bytes starts at 288.
void restart_record(Channel& c) {
  c.offset = 0;
  c.byte_position = c.current * c.reclen();
}

}  // namespace

int dtv_bb_initialise() {
  if (g.exists) return 0;
  if (loadDTVISAMDLL() != 0) return -1;
  g = Layer{};
  auto exactly_y = [](const char* name) {
    const char* v = uGETenv(name);
    return v && std::strcmp(v, "Y") == 0;
  };
  g.lftabovr = exactly_y("BBLFTABOVR");
  g.writerun = exactly_y("BWRITERUN");
  if (const char* v = uGETenv("BBCHAN")) {
    const long n = std::strtol(v, nullptr, 10);
    // A BBCHAN of 100 allows user channels up to 100 and a table up to 200; a value outside 33 to
    // 65535 leaves the first limits in place.
    if (n > kFirstMaxChannel && n < 65536) {
      g.max_user_channel = static_cast<int>(n);
      g.max_channel = static_cast<int>(2 * n);
    }
  }
  // One more than the highest channel, because channel numbers index the table directly and 0 is
  // valid.
  g.channel_list.assign(static_cast<std::size_t>(g.max_channel) + 1, Channel{});
  g.exists = true;
  return 0;
}

// Resets the table, limits and cache only. The library stays bound for the next dtv_bb_initialise,
// and closing files is the work of dtv_bb_close.
void dtv_bb_release() { g = Layer{}; }

int dtv_bb_get_avail_chan_for_lopen() {
  if (!g.exists) return -1;
  for (int c = g.max_channel; c > g.max_user_channel; --c)
    if (!g.channel_list[static_cast<std::size_t>(c)].in_use) return c;
  return -1;
}

int dtv_bb_open(int chan, const char* name, int32_t* fd) {
  if (!g.exists) return -1;
  if (chan < 0 || !name || !name[0]) return kDtvBadArgument;
  if (std::strlen(name) > kNameMax) return kDtvBadName;
  if (chan > g.max_channel) {
    if (g.lftabovr) return kDtvBadArgument;
    // Opening channel 40 in the first table makes 40 the user limit and 80 the highest channel;
    // channels already open keep their numbers.
    g.max_user_channel = chan;
    g.max_channel = 2 * chan;
    g.channel_list.resize(static_cast<std::size_t>(g.max_channel) + 1);
  }
  Library& l = isam_func_ptrs;
  // The channel is built aside and moved into the table at the end, so a failed open leaves the
  // slot untouched.
  Channel c;
  c.descriptor = l.isopen(name, kDtvInOut);
  if (c.descriptor < 0) return -1;
  dtv_dictinfo d{};
  // Index 0 describes the file and index 1 its first key. Past this point the descriptor is open,
  // so a refusal has to close it.
  if (l.isindexinfo(c.descriptor, &d, 0) < 0 || l.isindexinfo(c.descriptor, &c.key, 1) < 0 ||
      d.di_recsize < kMarks) {
    l.isclose(c.descriptor);
    return kDtvBadFile;
  }
  c.record_size = d.di_recsize;
  int buffer = c.record_size;
  if (c.key.k_nparts >= 1 && (c.key.k_flags & kDtvDataAfterKey)) {
    // The flag is moved into data_after_key and removed from the key's flags, which read_record
    // later passes back to the library.
    c.key.k_flags = static_cast<int16_t>(c.key.k_flags & ~kDtvDataAfterKey);
    c.data_after_key = 1;
    buffer = std::max(kDataAfterKeyBuffer, c.record_size);
  }
  c.name = name;
  c.record.assign(static_cast<std::size_t>(buffer), 0);
  c.last_key.assign(static_cast<std::size_t>(c.record_size), 0);
  c.in_use = 1;
  if (fd) *fd = c.descriptor;
  g.channel_list[static_cast<std::size_t>(chan)] = std::move(c);
  return 0;
}

int dtv_bb_close(int chan) {
  Channel* c = open_channel(chan);
  if (!c) return -1;
  // This has to come before the slot is reset, which clears the name. The slot is then freed even
  // if the library reports a failed close.
  drop_cache(c->name);
  const int r = isam_func_ptrs.isclose(c->descriptor);
  *c = Channel{};
  return r < 0 ? kDtvBadFile : 0;
}

int dtv_bb_read(int chan, int64_t r, char* buffer, int length, int* delivered) {
  Channel* c = open_channel(chan);
  if (!c) return -1;
  // A null buffer is allowed and only loads the record, delivering 0 bytes; a real buffer of
  // length 0 is an error.
  if (buffer && length == 0) return kDtvEmptyBuffer;
  if (r < 1) return kDtvBadRecordNumber;
  // The shorter of record and buffer decides: 96 usable bytes and a buffer of 200 deliver 96.
  const int n = buffer ? std::min(c->reclen(), std::max(length, 0)) : c->reclen();
  // A missing record comes zeroed.
  if (const int e = read_record(*c, r)) return e;
  if (buffer) std::memcpy(buffer, c->record.data(), static_cast<std::size_t>(n));
  if (delivered) *delivered = buffer ? n : 0;
  return 0;
}

int dtv_bb_write(int chan, int64_t r, const char* data, int length) {
  Channel* c = open_channel(chan);
  if (!c) return -1;
  if (r < 1 || !data || length < 0) return kDtvBadArgument;
  if (length > c->reclen()) {
    if (!g.writerun) return kDtvBadArgument;
    length = c->reclen();
  }
  // Clearing first makes short data end in zeros up to the marks.
  std::fill(c->record.begin(), c->record.end(), 0);
  std::memcpy(c->record.data(), data, static_cast<std::size_t>(length));
  put_marks(*c);
  if (isam_func_ptrs.isrewrec(c->descriptor, static_cast<long>(r), c->record.data()) < 0) return lib_error(*c);
  return 0;
}

int dtv_bb_getrec(int chan, int64_t* r) {
  Channel* c = open_channel(chan);
  if (!c) return -1;
  if (!r) return kDtvBadArgument;
  // isstart takes the library out of record-number order, so the next read_record must select it
  // again.
  c->positioned = 0;
  if (isam_func_ptrs.isstart(c->descriptor, nullptr, 0, nullptr, kDtvLast) < 0) {
    *r = -1;
    return lib_error(*c);
  }
  *r = lib_recnum(*c);
  return 0;
}

int dtv_bb_delrec(int chan, int64_t r) {
  Channel* c = open_channel(chan);
  if (!c) return -1;
  if (r < 1) return kDtvBadArgument;
  if (isam_func_ptrs.isdelrec(c->descriptor, static_cast<long>(r)) < 0) return lib_error(*c);
  return 0;
}

int dtv_bb_kroutine(int operation, int chan, unsigned char* key, int key_length, int64_t* r) {
  Channel* c = open_channel(chan);
  if (!c) return -1;
  const int n = c->reclen();
  // The key buffer must hold a whole usable record, because n bytes are read from it and a search
  // may write n bytes back.
  if (!key || !r || key_length < n) return kDtvBadArgument;
  Library& l = isam_func_ptrs;
  auto key_in = [&] {
    std::fill(c->record.begin(), c->record.end(), 0);
    std::memcpy(c->record.data(), key, static_cast<std::size_t>(n));
    put_marks(*c);
  };
  auto keep_key = [&](const char* from) { std::memcpy(c->last_key.data(), from, static_cast<std::size_t>(n)); };
  switch (operation) {
    case 1: {  // KADD
      if (*r < 1) return kDtvBadArgument;
      key_in();
      // The key is stored as the content of record *r, so the caller picks the record number.
      if (l.isrewrec(c->descriptor, static_cast<long>(*r), c->record.data()) < 0) {
        *r = 0;
        return lib_error(*c);
      }
      keep_key(reinterpret_cast<const char*>(key));
      return 0;
    }
    case 2: {  // KDEL
      l.is_setrecnum(c->descriptor, static_cast<long>(*r));
      key_in();
      c->positioned = 0;
      // isstart finds the entry and isdelcurr removes the one found; if the start fails, nothing
      // is deleted.
      if (l.isstart(c->descriptor, nullptr, 0, c->record.data(), kDtvEqual) < 0 || l.isdelcurr(c->descriptor) < 0) {
        *r = 0;
        return lib_error(*c);
      }
      keep_key(reinterpret_cast<const char*>(key));
      *r = lib_recnum(*c);
      return 0;
    }
    case 3:
    case 4:
    case 5: {  // KFIND, KNEXT, KPREV
      key_in();
      l.is_setrecnum(c->descriptor, static_cast<long>(*r));
      const int mode = operation == 3 ? kDtvGreaterEqual : operation == 4 ? kDtvNext : kDtvPrev;
      if (l.isread(c->descriptor, c->record.data(), mode) < 0) {
        const int e = lib_error(*c);
        *r = 0;
        // A failed search leaves a key beyond the end it ran into: all 0x00 for KPREV, all 0xFF
        // for KFIND and KNEXT. Running out of keys is no error, so 0 is returned with *r = 0.
        std::memset(key, operation == 5 ? 0x00 : 0xFF, static_cast<std::size_t>(n));
        const int benign = operation == 3 ? kDtvNoRecord : kDtvEndOfFile;
        return e == benign ? 0 : e;
      }
      const long found = lib_recnum(*c);
      const std::size_t cmp = c->key.k_len > 0 ? std::min<std::size_t>(c->key.k_len, n) : n;
      // A KFIND that lands on a later key returns that key and a negative record number: seeking
      // SMITH and finding SMYTHE in record 12 gives -12. An exact match leaves the caller's key
      // alone, and KNEXT and KPREV give positive numbers.
      if (operation == 3 && std::memcmp(c->record.data(), key, cmp) == 0) {
        keep_key(c->record.data());
        *r = found;
      } else {
        std::memcpy(key, c->record.data(), static_cast<std::size_t>(n));
        keep_key(c->record.data());
        *r = operation == 3 ? -found : found;
      }
      if (c->data_after_key) take_into_cache(*c, found);
      return 0;
    }
    default:
      return kDtvBadArgument;
  }
}

int dtv_bb_pos_file(int chan, int64_t position) {
  Channel* c = open_channel(chan);
  if (!c) return -1;
  if (c->reclen() <= 0 || position < 0) return kDtvBadArgument;
  // With 96 usable bytes, position 250 is record 2, offset 58. Nothing is read until the next file
  // call.
  c->current = position / c->reclen();
  c->offset = static_cast<int>(position % c->reclen());
  c->byte_position = position;
  return 0;
}

int dtv_bb_read_file(int chan) {
  Channel* c = open_channel(chan);
  if (!c) return -1;
  return read_current(*c);
}

int dtv_bb_read_file_into_var(int chan, char* destination, int length, int* got) {
  Channel* c = open_channel(chan);
  if (!c) return -1;
  if (got) *got = 0;
  const int n = c->reclen();
  if (c->offset < 0 || c->offset > n - 1) {
    restart_record(*c);
    if (const int e = read_current(*c)) return e;
  }
  // One call stops at the record's end: at offset 90 of 96, a request for 20 bytes gets 6, and the
  // next call goes on in the following record.
  const int k = std::max(0, std::min(length, n - c->offset));
  if (k > 0) std::memcpy(destination, c->record.data() + c->offset, static_cast<std::size_t>(k));
  c->offset += k;
  c->byte_position += k;
  if (c->offset >= n) {
    c->offset = -1;
    ++c->current;
  }
  if (got) *got = k;
  return 0;
}

int dtv_bb_write_file_prepare(int chan) {
  Channel* c = open_channel(chan);
  if (!c) return -1;
  // Kept because loading a missing record sets the offset to -1, while a write to a record that
  // does not exist yet must still go to the chosen place.
  const int offset = c->offset;
  int e = read_current(*c);
  if (e == kDtvMissingRecord) {
    std::fill(c->record.begin(), c->record.end(), 0);
    c->offset = offset;
    e = 0;
  }
  put_marks(*c);
  return e;
}

int dtv_bb_write_file_from_var(int chan, const char* data, int data_length, int field_length) {
  Channel* c = open_channel(chan);
  if (!c) return -1;
  const int n = c->reclen();
  std::string field(data, static_cast<std::size_t>(std::max(data_length, 0)));
  // Short data is filled with zero bytes and longer data is not cut: 5 bytes in a field of 8 gain
  // 3 zeros, while 8 bytes in a field of 5 stay 8.
  if (field_length > data_length) field.resize(static_cast<std::size_t>(field_length), '\0');
  if (c->offset < 0 || c->offset > n - 1) {
    restart_record(*c);
    // The call looks up the same slot and does not resize the table, so c stays valid.
    if (const int e = dtv_bb_write_file_prepare(chan)) return e;
  }
  // Only what fits before the record's end is taken: at offset 90 of 96, 6 bytes of a 20-byte
  // field are written.
  const int k = std::max(0, std::min(static_cast<int>(field.size()), n - c->offset));
  std::memcpy(c->record.data() + c->offset, field.data(), static_cast<std::size_t>(k));
  put_marks(*c);
  // The whole record is rewritten for each field, so bytes outside the field keep the values
  // loaded earlier.
  if (isam_func_ptrs.isrewrec(c->descriptor, static_cast<long>(c->current), c->record.data()) < 0) {
    // Nothing was written (a duplicate among them): the position stays.
    return lib_error(*c);
  }
  c->offset += k;
  c->byte_position += k;
  if (c->offset >= n) {
    c->offset = -1;
    ++c->current;
  }
  return 0;
}

int dtv_bb_chan_in_use(int chan) { return open_channel(chan) ? 1 : 0; }

int dtv_bb_set_file_opt(int chan, const char* option) {
  Channel* c = open_channel(chan);
  if (!c) return -1;
  // The library takes the option as two separate characters, so exactly two are required.
  if (!option || std::strlen(option) != 2) return kDtvBadArgument;
  if (isam_func_ptrs.is_dtv_set_file_opt2(c->descriptor, option[0], option[1]) < 0) return lib_error(*c);
  return 0;
}

int dtv_bb_use_altquery(int chan, const char* name) {
  Channel* c = open_channel(chan);
  if (!c) return -1;
  if (isam_func_ptrs.is_dtv_use_altquery(c->descriptor, name) < 0) return lib_error(*c);
  return 0;
}

int dtv_bb_disuse_altquery(int chan, const char* name) {
  Channel* c = open_channel(chan);
  if (!c) return -1;
  if (isam_func_ptrs.is_dtv_disuse_altquery(c->descriptor, name) < 0) return lib_error(*c);
  return 0;
}

int dtv_bb_record_length(int chan) {
  const Channel* c = open_channel(chan);
  // The length excludes the marks, so it is the most that one dtv_bb_read can deliver.
  return c ? c->reclen() : -1;
}
