/*
 * Finds dictionary records in two steps: a keyed operation on the index yields a byte offset, and
 * qSQLread fetches the record at that offset. qSQLopendict must run first, since it puts both
 * channels and the header into the shared query state. qSQLlkp sets the search key and qSQLnxt
 * goes on from it, so stepping needs a lookup before it. The last FILE and INDF records are held
 * in file-level storage, and the tables at the end turn type letters and file codes into numbers.
 */
#include "query/dictionary.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "files/key_access.h"
#include "qrt/byte_order.h"
#include "qrt/config_access.h"
#include "query/line_entry.h"
#include "query/query_state.h"

namespace {

constexpr int kOpenMode = 5;
constexpr int kHeaderBytes = 60;
constexpr int kPrefixMax = 4;
constexpr int kLockNameBytes = 10;

// qSQLfilerec and qSQLindexrec hand these out by reference, so the next qSQLgetfile or qSQLgetindf
// changes what an earlier caller sees; copy the record to keep it.
DictRecord g_file, g_index;

int open_on_free_channel(const std::string& name, int place) {
  const int chan = qSQLnxtchan();
  if (uQRBopen(name, chan, kOpenMode) != 0) qSQLerr(400, kKindTables, place, name);
  return chan;
}

// Keeps the sign of the result in current_off, so after an inexact match it is negative until
// qSQLgetdef or qSQLgetnxt stores the positive offset.
int32_t key_op(int op) {
  QueryState& q = query_state();
  q.current_off = static_cast<int32_t>(qSQLkeycall(op, q.key_buffer, 0));
  return q.current_off;
}

std::string dict_prefix();

}  // namespace

int64_t qSQLkeycall(int op, unsigned char* key, int64_t recno) {
  QueryState& q = query_state();
  // Both buffers are made only when empty, so what one keyed call leaves in them is still there
  // for the next.
  if (q.posblk.empty()) q.posblk.assign(kPosBlockResident, 0);
  if (q.keywork.empty()) q.keywork.assign(4096, 0);
  // Other jobs may add layouts to the index: each operation holds the
  // index's automatic key lock, as the keyed statements do.
  if (QRTI_AutoLock(op, true, q.posblk.data(), false)) {
    const std::string name = dict_prefix() + "KEYS";
    char lock_name[kLockNameBytes + 1] = {};
    uKGetLockName(name.c_str(), kLockNameBytes, lock_name);
    uKlock(q.keys_chan, 0, lock_name, 0, kKeyLockBytes);
  }
  const int64_t v = uKroutine(op, q.keys_chan, 0, key, q.posblk.data(), q.keywork.data(), recno, kDictKeyLen,
                              kDictKeyLen);
  uKunlk();
  return v;
}

// Tests each position against count, not against the vector's size, because the bytes beyond count
// are zeros and not blanks. With count 20, text(18, 4) gives bytes 18 and 19 and then two blanks.
std::string DictRecord::text(int off, int n) const {
  std::string s;
  for (int i = 0; i < n; ++i) {
    const int at = off + i;
    s += at >= 0 && at < count ? static_cast<char>(bytes[static_cast<std::size_t>(at)]) : ' ';
  }
  return s;
}

std::string DictRecord::name(int off, int n) const {
  std::string s = text(off, n);
  const std::size_t nul = s.find('\0');
  if (nul != std::string::npos) s.resize(nul);
  return qSQLtruncate(s);
}

// Gives 0 when even one of the four bytes lies past count, so a caller cannot tell that from a
// stored zero. Values with the top bit set come out negative, which is why callers test lengths
// for < 0.
int32_t DictRecord::be32(int off) const {
  if (off < 0 || off + 4 > count) return 0;
  return static_cast<int32_t>(be_get(bytes.data() + off, 4));
}

int DictRecord::be16(int off) const {
  if (off < 0 || off + 2 > count) return 0;
  return static_cast<int>(be_get(bytes.data() + off, 2));
}

unsigned char DictRecord::byte(int off) const {
  return off >= 0 && off < count ? bytes[static_cast<std::size_t>(off)] : 0;
}

// Cuts as well as pads, because the parts of a key sit at fixed places. A FIEL key is 4 + 10 + 18
// = 32 bytes whatever the lengths of the two names.
std::string qSQLpad(const std::string& name, int width) {
  std::string s = name.substr(0, static_cast<std::size_t>(width));
  s.resize(static_cast<std::size_t>(width), ' ');
  return s;
}

std::string qSQLbe32key(int32_t value) {
  unsigned char b[4];
  be_put(b, static_cast<uint32_t>(value), 4);
  return std::string(reinterpret_cast<char*>(b), 4);
}

namespace {

std::string dict_prefix() {
  const char* p = uGETenv("BBDICT");
  if (!p) return "QSQL";
  if (std::strlen(p) > kPrefixMax) qSQLerr(883, kKindTables, 20, p);
  return p;
}

}  // namespace

std::string qSQLdictname() { return dict_prefix() + "DICT"; }

void qSQLopendict() {
  QueryState& q = query_state();
  const std::string prefix = dict_prefix();
  q.dict_chan = open_on_free_channel(prefix + "DICT", 21);
  q.keys_chan = open_on_free_channel(prefix + "KEYS", 22);
  if (!uGETenv("BBSQLERM")) qSQLerr(371, kKindTables, 23, "BBSQLERM");
  DictRecord h;
  qSQLread(kHeaderBytes, 0, &h);
  // Copying all 60 bytes is in bounds even after a short read, since qSQLread sizes the vector to
  // the size asked and zero-fills it.
  std::memcpy(q.header, h.bytes.data(), kHeaderBytes);
}

// The -1 left behind makes a second call pass over both channels and makes qSQLread return 0.
void qSQLclosedict() {
  QueryState& q = query_state();
  for (int* chan : {&q.dict_chan, &q.keys_chan}) {
    if (*chan >= 0) {
      try {
        uQRBclose(*chan);
      } catch (...) {
        // The channel is given up all the same.
      }
    }
    *chan = -1;
  }
}

// QSQLREV takes precedence over the header. Its leading digits count and the first other character
// ends the number: "12a" gives 12, "x" gives 0.
int qSQLddrev() {
  if (const char* r = uGETenv("QSQLREV")) {
    int v = 0;
    for (const char* p = r; *p >= '0' && *p <= '9'; ++p) v = v * 10 + (*p - '0');
    return v;
  }
  return static_cast<int>(be_get(query_state().header + 49, 2));
}

int qSQLdatfm() { return query_state().header[0]; }

int32_t qSQLlkp(const std::string& type, const std::string& key, const std::string& extra) {
  QueryState& q = query_state();
  std::string k = (type + key + extra).substr(0, kDictKeyLen);
  // The whole buffer is cleared so that a short key carries no tail of the previous one: an INDF
  // key fills 18 bytes and leaves 40 zeros.
  std::memset(q.key_buffer, 0, sizeof q.key_buffer);
  std::memcpy(q.key_buffer, k.data(), k.size());
  // The keyed operation works on key_buffer, so the key asked for is kept apart for qSQLsamekey to
  // compare with afterwards.
  std::memcpy(q.target_key, q.key_buffer, sizeof q.target_key);
  return key_op(kKeyFind);
}

// Does not stop at the end of a group of keys; a caller that wants one type or file must test
// qSQLsamekey after each step.
int32_t qSQLnxt() { return key_op(kKeyNext); }

bool qSQLsamekey(int n) {
  QueryState& q = query_state();
  return std::memcmp(q.key_buffer, q.target_key, static_cast<std::size_t>(std::min(n, 58))) == 0;
}

int qSQLread(int size, int32_t offset, DictRecord* rec) {
  QueryState& q = query_state();
  size = std::clamp(size, 0, kWorkBytes);
  rec->bytes.assign(static_cast<std::size_t>(size), 0);
  rec->count = 0;
  if (q.dict_chan < 0 || offset < 0) return 0;
  const int fd = key_channel_fd(q.dict_chan);
  const ssize_t got = ::pread(fd, rec->bytes.data(), static_cast<std::size_t>(size), offset);
  rec->count = got > 0 ? static_cast<int>(got) : 0;
  // A record is never taken as longer than its own length word says.
  if (offset > 0 && rec->count >= 4) {
    // Offset 0 is the header, which has no length word, hence the test above. If 200 bytes are
    // read and the word says 160, count becomes 160 and the fill below clears the last 40, which
    // belong to whatever follows the record.
    const int32_t own = static_cast<int32_t>(be_get(rec->bytes.data(), 4));
    if (own >= 0 && own < rec->count) rec->count = own;
  }
  std::fill(rec->bytes.begin() + rec->count, rec->bytes.end(), 0);
  return rec->count;
}

// Without optional, an inexact match is accepted and the record of the next greater key is read,
// so the caller must check the key itself if it matters.
int32_t qSQLgetdef(const std::string& type, const std::string& key, bool optional,
                   DictRecordSize size, DictRecord* rec, const std::string& extra) {
  int32_t off = qSQLlkp(type, key, extra);
  if (optional && off <= 0) return off;
  if (off == 0) {
    rec->bytes.assign(static_cast<std::size_t>(size.read), 0);
    rec->count = 0;
    return 0;
  }
  if (off < 0) off = -off;
  query_state().current_off = off;
  if (qSQLread(size.read, off, rec) < size.minimum) qSQLerr(376, kKindTables, 27, type + key);
  return off;
}

// Clears current_off on a short record as well as at the end, so the two cases look alike to the
// caller.
int32_t qSQLgetnxt(DictRecordSize size, DictRecord* rec) {
  int32_t off = qSQLnxt();
  if (off < 0) off = -off;
  if (off == 0 || qSQLread(size.read, off, rec) < size.minimum) {
    query_state().current_off = 0;
    return 0;
  }
  query_state().current_off = off;
  return off;
}

void qSQLgetfile(int file) {
  QueryState& q = query_state();
  const QFile& f = q.files[static_cast<std::size_t>(file - 1)];
  qSQLread(kFileSize.read, f.file_off, &g_file);
  qSQLftyp();
}

const DictRecord& qSQLfilerec() { return g_file; }
const DictRecord& qSQLindexrec() { return g_index; }

void qSQLftyp() { query_state().file_type = qSQLfiletype(g_file.text(54, 2)); }

int32_t qSQLgetfiel(const std::string& file, const std::string& field, DictRecord* rec) {
  return qSQLgetdef("FIEL", qSQLpad(file, 10) + qSQLpad(field, 18), true, kFieldSize, rec);
}

int32_t qSQLgetindf(const std::string& file, int index) {
  QueryState& q = query_state();
  const int32_t off = qSQLgetdef("INDF", qSQLpad(file, 10) + qSQLbe32key(index), true, kIndfSize, &g_index);
  if (off <= 0) {
    // Clears the shared record, so that the index of an earlier file is not taken for this one's.
    g_index.bytes.assign(kIndfSize.read, 0);
    g_index.count = 0;
    q.key_fields = 0;
    return 0;
  }
  const int32_t list = g_index.be32(92);
  // Each key field takes 18 bytes: a list of 36 gives 2 fields and needs a count of at least 132.
  // A list that does not fit sets the number to 0 before the error is raised.
  q.key_fields = list > 0 && 96 + list <= g_index.count ? list / 18 : 0;
  if (list < 0 || 96 + list > g_index.count) qSQLerr(376, kKindTables, 27, "INDF" + file);
  return off;
}

bool qSQLgetconn(const std::string& from, const std::string& to, DictRecord* rec) {
  const int32_t off = qSQLlkp("CONN", qSQLpad(from, 10) + qSQLpad(to, 10));
  // The 24 bytes compared are the type and both padded names, 4 + 10 + 10. On false, rec is left
  // as it was.
  if (off <= 0 || !qSQLsamekey(24)) return false;
  if (qSQLread(kConnSize.read, off, rec) < kConnSize.minimum) qSQLerr(376, kKindTables, 27, "CONN" + from);
  return true;
}

int qSQLreadcon(int32_t offset, std::vector<ConnPair>* pairs, DictRecord* rec) {
  if (qSQLread(kConnSize.read, offset, rec) < kConnSize.minimum) qSQLerr(376, kKindTables, 27, "CONN");
  const int32_t bytes = rec->be32(86);
  if (bytes < 0 || 90 + bytes > rec->count) qSQLerr(376, kKindTables, 27, rec->name(8, 10));
  const int n = bytes / 36;
  // The condition's length follows the pairs after a gap of nine bytes. For 72 bytes of pairs n is
  // 2, the pairs start at 90 and 126, the length is at 171 and its text at 175. With no pairs the
  // test asks for 103 bytes, the record type's minimum.
  const int32_t cond = rec->be32(99 + 36 * n);
  if (cond < 0 || 103 + 36 * n + cond > rec->count) qSQLerr(376, kKindTables, 27, rec->name(8, 10));
  pairs->clear();
  for (int i = 0; i < n; ++i) pairs->push_back({rec->name(90 + 36 * i, 18), rec->name(108 + 36 * i, 18)});
  return n;
}

// The field index counts from 0, unlike file numbers. A short record is not an error here, so the
// caller has to look at count.
DictRecord qSQLfieldrec(int field) {
  DictRecord r;
  const QueryState& q = query_state();
  qSQLread(kFieldSize.read, q.fields[static_cast<std::size_t>(field)].off, &r);
  return r;
}

DictRecord qSQLvarirec(int32_t offset) {
  DictRecord r;
  if (qSQLread(kVariSize.read, offset, &r) < kVariSize.minimum) qSQLerr(376, kKindTables, 27, "VARI");
  return r;
}

// Case matters: 'K' is 30 and 'k' is 33. Digits 1 to 6 stand for themselves, but 7 and 8 become 13
// and 14. An unlisted letter gives 0.
int qSQLinttype(char letter) {
  if (letter >= '1' && letter <= '6') return letter - '0';
  switch (letter) {
    case '7': return 13;
    case '8': return 14;
    case 'A': return 17;
    case 'B': return 8;
    case 'C': return 16;
    case 'D': return 21;
    case 'E': return 27;
    case 'F': return 11;
    case 'G': return 32;
    case 'I': return 15;
    case 'J': return 23;
    case 'K': return 30;
    case 'L': return 31;
    case 'M': return 25;
    case 'N': return 18;
    case 'O': return 12;
    case 'P': return 7;
    case 'Q': return 10;
    case 'R': return 29;
    case 'S': return 20;
    case 'T': return 22;
    case 'U': return 9;
    case 'X': return 19;
    case 'Y': return 24;
    case 'Z': return 26;
    case 'g': return 35;
    case 'k': return 33;
    case 'l': return 34;
    case 's': return 28;
    default: return 0;
  }
}

bool qSQLstrtype(int type) { return type >= 16 && type <= 20; }

int qSQLfiletype(const std::string& code) {
  // The place in this list is the type number that other code tests as a literal, so the order
  // must stay: "CR" is 7, "CH" is 11. The table in qSQLfilekind runs parallel to it.
  static const char* const kCodes[] = {"IS", "IN", "UN", "DB", "IC", "CI", "CR", "RE",
                                       "TB", "BX", "CH", "AC", "UV", "UL", "I2"};
  for (int i = 0; i < 15; ++i)
    if (code == kCodes[i]) return i + 1;
  return 0;
}

const char* qSQLfilekind(int type) {
  static const char* const kKinds[] = {"QRB ISAM",     "QRB INDEX",       "UNINDEXED", "DBVISTA",
                                       "ICOBOL",       "C-ISAM INDEXED",  "C-ISAM RELATIVE",
                                       "RELATIONAL",   "T'BRED BASIC",    "BBX BASIC", "JASPIN",
                                       "ACUCOBOL",     "VARIABLE UNINDEXED", "LINE SENSITIVE",
                                       "QRB ISAM"};
  return type >= 1 && type <= 15 ? kKinds[type - 1] : "UNKNOWN";
}
