// B+ tree with high keys: interior entries carry the highest key of their
// child, leaves are chained left to right (and right to left on 2048-byte
// blocks), and a search that lands beyond a leaf's last entry moves right.
//
// Write order within an operation keeps the file sound if the process dies
// between two writes: a new block is written, then block 0 (so the block
// counts as allocated), then the block that links to it, then its parent.
#include "files/key_operations.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/config.h"
#include "files/files_state.h"
#include "files/index_blocks.h"
#include "files/large_file.h"
#include "qrt/byte_order.h"
#include "qrt/config_access.h"

namespace {

constexpr int kMaxLevels = 24;
constexpr int kHardLevels = 64;  // bound on a path with the depth check off
constexpr int kMark = 9999;

// Position block offsets.
constexpr int kPbElen = 0, kPbKlen = 2, kPbBlkLo = 4, kPbPos = 6, kPbDcnt = 10, kPbState = 12,
              kPbDwidth = 14, kPbBlkHi = 16, kPbSerial = 20, kPbBig = 24, kPbBlksize = 28,
              kPbMark = 30, kPbCopy = 32, kPbResident = 544;

void ne16(unsigned char* p, int v) {
  uint16_t w = static_cast<uint16_t>(v);
  std::memcpy(p, &w, 2);
}
int ne16get(const unsigned char* p) {
  uint16_t w;
  std::memcpy(&w, p, 2);
  return w;
}
int16_t ne16sget(const unsigned char* p) {
  int16_t w;
  std::memcpy(&w, p, 2);
  return w;
}

struct Fail {
  int code;
};
[[noreturn]] void fail(int code) { throw Fail{code}; }

struct Level {
  uint32_t block;
  int pos;    // entry taken (1-based), negative when not equal
  int count;  // entries in the block when read
};

// The levels of a descent, held in place: every level the depth bound
// allows and one in passing.
class Path {
 public:
  void clear() { n_ = 0; }
  void push_back(const Level& l) {
    if (n_ >= kCapacity) fail(kKeyBadIndex);
    at_[n_++] = l;
  }
  void pop_back() { --n_; }
  Level& back() { return at_[n_ - 1]; }
  const Level& back() const { return at_[n_ - 1]; }
  std::size_t size() const { return n_; }
  bool empty() const { return n_ == 0; }
  Level& operator[](std::size_t i) { return at_[i]; }
  const Level& operator[](std::size_t i) const { return at_[i]; }

 private:
  static constexpr std::size_t kCapacity = kHardLevels + 2;
  Level at_[kCapacity];
  std::size_t n_ = 0;
};

// Working state of one call.
struct Op {
  int op = 0;
  int bs = 512, koff = 4, elen = 0, klen = 0, d = 0, epb = 0, cap = 0;
  int dups = 0, big = 0, lastkey = 0, check = 1;
  int64_t recno = 0;
  int pending = 0;           // duplicate count for an add with the last-key switch
  bool cmp_counts = false;   // compare duplicate counts too (re-search)
  Path path;
  int64_t max_blocks = 0;    // bound on walks over a damaged file
  int code = 0;
};

int nent(const unsigned char* b) { return static_cast<int>(be_get(b, 2)); }
void setnent(unsigned char* b, int n) { be_put(b, static_cast<uint64_t>(n), 2); }

uint32_t link_get(const Op& o, const unsigned char* b, int lo, int hi) {
  uint32_t v = static_cast<uint32_t>(be_get(b + lo, 2));
  if (o.big && o.bs == 2048 && b[hi] != 255) v |= uint32_t{b[hi]} << 16;
  return v;
}
void link_set(const Op& o, unsigned char* b, int lo, int hi, uint32_t v) {
  be_put(b + lo, v & 0xFFFF, 2);
  if (o.big && o.bs == 2048) b[hi] = static_cast<unsigned char>(v >> 16);
}
uint32_t nxt(const Op& o, const unsigned char* b) { return link_get(o, b, 2, 6); }
uint32_t prv(const Op& o, const unsigned char* b) { return link_get(o, b, 4, 7); }
void setnxt(const Op& o, unsigned char* b, uint32_t v) { link_set(o, b, 2, 6, v); }
void setprv(const Op& o, unsigned char* b, uint32_t v) { link_set(o, b, 4, 7, v); }
bool is_leaf(const Op& o, const unsigned char* b) { return nxt(o, b) != 0; }

unsigned char* ent(const Op& o, unsigned char* b, int i) { return b + o.koff + (i - 1) * o.elen; }
const unsigned char* ent(const Op& o, const unsigned char* b, int i) {
  return b + o.koff + (i - 1) * o.elen;
}
uint32_t rno(const Op& o, const unsigned char* e) {
  return static_cast<uint32_t>(be_get(e + o.elen - 4, 4));
}
int dcnt(const Op& o, const unsigned char* e) {
  return o.d ? static_cast<int16_t>(be_get(e + o.klen, 2)) : 0;
}
bool endkey(const Op& o, const unsigned char* k) {
  for (int i = 0; i < o.klen; ++i)
    if (k[i] != 0xFF) return false;
  return true;
}

// Key (and, on a re-search in a leaf, the duplicate count) against an entry.
// Interior blocks route by key alone: their separators' counts may be from
// copies deleted since, so only the leaves order the counts.
int cmp(const Op& o, const unsigned char* key, int key_count, const unsigned char* e,
        bool in_leaf) {
  int c = std::memcmp(key, e, static_cast<size_t>(o.klen));
  if (c != 0 || !o.cmp_counts || !o.d || !in_leaf) return c;
  int ec = dcnt(o, e);
  return key_count < ec ? -1 : key_count > ec ? 1 : 0;
}

void rd(Op& o, uint32_t block, unsigned char* buf) {
  if (block == 0 || block == kEndBlock || IB_Read(block, buf, -1) != 0) fail(kKeyBadIndex);
  if (nent(buf) > o.cap) fail(kKeyBadIndex);
}
// A block to read only: the cache's copy or buf, valid until the next read.
const unsigned char* view(Op& o, uint32_t block, unsigned char* buf) {
  const unsigned char* b = block == 0 || block == kEndBlock ? nullptr : IB_View(block, buf);
  if (!b || nent(b) > o.cap) fail(kKeyBadIndex);
  return b;
}
void wr(uint32_t block, const unsigned char* buf, int n = -1) {
  if (IB_Write(block, buf, n) != 0) fail(kKeyBadIndex);
}

// +i equal entry i, -i entry i is the first greater, 0 empty block.
int search(Op& o, const unsigned char* b, const unsigned char* key, int key_count) {
  int n = nent(b);
  if (n > o.cap) fail(kKeyBadIndex);
  if (n == 0) return 0;
  bool leaf = is_leaf(o, b);
  if (!o.dups) {
    int lo = 1, hi = n;
    while (lo <= hi) {
      int mid = (lo + hi) / 2;
      int c = cmp(o, key, key_count, ent(o, b, mid), leaf);
      if (c == 0) return mid;
      if (c < 0) hi = mid - 1; else lo = mid + 1;
    }
    if (lo <= n) return -lo;
  } else {
    for (int i = 1; i <= n; ++i) {
      const unsigned char* e = ent(o, b, i);
      int c = cmp(o, key, key_count, e, leaf);
      if (c == 0 && o.op == kKeyAdd && o.lastkey) {
        if (o.d) o.pending = dcnt(o, e) + 1;
        continue;
      }
      if (c == 0 && o.op == kKeyDelete && leaf && rno(o, e) != static_cast<uint32_t>(o.recno))
        continue;
      if (c <= 0) return c == 0 ? i : -i;
    }
  }
  // Past the last entry: in a leaf, the gap at its end; in an interior block,
  // the last child, whose keys may lie above the block's last entry once a
  // job with re-use has removed leaves (whatever this job's setting is).
  return -(n + 1);
}

uint32_t child(const Op& o, const unsigned char* b, int pos) {
  return rno(o, ent(o, b, pos < 0 ? -pos : pos));
}

// Steps the recorded path above level lv on to the next subtree.
void advance_path(Op& o, int lv, unsigned char* tmp) {
  int up = lv - 1;
  while (up >= 0) {
    Level& L = o.path[static_cast<size_t>(up)];
    int p = L.pos < 0 ? -L.pos : L.pos;
    if (p < L.count) {
      L.pos = p + 1;
      break;
    }
    --up;
  }
  if (up < 0) return;
  for (int j = up + 1; j < lv; ++j) {
    const Level& P = o.path[static_cast<size_t>(j - 1)];
    rd(o, P.block, tmp);
    uint32_t c = child(o, tmp, P.pos);
    rd(o, c, tmp);
    o.path[static_cast<size_t>(j)] = Level{c, 1, nent(tmp)};
  }
}

// Keeps the first keep entries of block b and writes it.
void cut_block(Op& o, uint32_t blk, unsigned char* b, int keep) {
  std::memset(ent(o, b, keep + 1), 0, static_cast<size_t>((nent(b) - keep) * o.elen));
  setnent(b, keep);
  wr(blk, b);
}

// An interior block split in place is cut only after its parent names the
// new right half. A block still holding entries beyond its parent's bound
// whose tail is the head of its right sibling is such a block: the cut is
// made now, before an add could split it again.
bool cut_interrupted_split(Op& o, uint32_t blk, unsigned char* b, const unsigned char* bound,
                           uint32_t sibling, unsigned char* tmp) {
  const int n = nent(b);
  const auto key_bytes = static_cast<size_t>(o.elen - 4);
  if (n < 2 || std::memcmp(ent(o, b, n), bound, key_bytes) <= 0) return false;
  rd(o, sibling, tmp);
  if (is_leaf(o, tmp) || nent(tmp) == 0) return false;
  const uint32_t head = child(o, tmp, 1);
  for (int j = 2; j <= n; ++j) {
    if (child(o, b, j) != head) continue;
    cut_block(o, blk, b, j - 1);
    return true;
  }
  // A split that kept a child's new separator at the end of the old half
  // begins the new block with the entry naming the child's right half; the
  // old block then names that child with its old key, above the bound, and
  // holds the new block's second child next. The child's entry takes the
  // bound, the rest goes, and the child, when it is an interior block still
  // holding its own right half, is cut in turn.
  if (nent(tmp) < 2) return false;
  const uint32_t second = child(o, tmp, 2);
  for (int j = 2; j <= n; ++j) {
    if (child(o, b, j) != second) continue;
    if (std::memcmp(ent(o, b, j - 1), bound, key_bytes) <= 0) return false;
    std::memcpy(ent(o, b, j - 1), bound, key_bytes);
    const uint32_t straddling = child(o, b, j - 1);
    cut_block(o, blk, b, j - 1);
    unsigned char cb[2048];
    rd(o, straddling, cb);
    if (!is_leaf(o, cb)) (void)cut_interrupted_split(o, straddling, cb, bound, head, tmp);
    return true;
  }
  return false;
}

// Descent from the root; leaves the leaf in buf and returns its search result.
int descend(Op& o, const unsigned char* key, int key_count, unsigned char* buf,
            std::vector<uint32_t>* passed = nullptr) {
  o.path.clear();
  if (o.op == kKeyAdd && o.lastkey) o.pending = 1;
  uint32_t blk = IB_GetRoot();
  unsigned char tmp[2048];  // a second block, for a repair or a step of the path
  unsigned char bound[260];
  uint32_t sibling = 0;  // the next child of the parent, 0 at the root or the last entry
  // Interior blocks are searched where the cache holds them; only the leaf
  // is copied into buf.
  const unsigned char* b = nullptr;
  for (;;) {
    b = view(o, blk, buf);
    if (sibling && o.op == kKeyAdd && !is_leaf(o, b)) {
      if (b != buf) std::memcpy(buf, b, static_cast<size_t>(o.bs));
      b = buf;
      if (cut_interrupted_split(o, blk, buf, bound, sibling, tmp)) rd(o, blk, buf);
    }
    int64_t moves = 0;
    int r;
    for (;;) {
      r = search(o, b, key, key_count);
      int n = nent(b);
      bool leaf = is_leaf(o, b);
      if (!leaf && r == -(n + 1)) r = n > 0 ? -n : 0;
      if (o.op == kKeyAdd || (r != 0 && r != -(n + 1))) break;
      uint32_t nb = nxt(o, b);
      if (nb == 0) fail(kKeyBadIndex);
      if (nb == kEndBlock) {
        r = 0;
        break;
      }
      if (++moves > o.max_blocks) fail(kKeyBadIndex);
      if (passed) passed->push_back(blk);
      if (reuse_setting() && !o.path.empty()) {
        o.path.push_back(Level{blk, r, n});
        advance_path(o, static_cast<int>(o.path.size()) - 1, tmp);
        o.path.pop_back();
      }
      blk = nb;
      b = view(o, blk, buf);
    }
    int lim = o.check ? kMaxLevels : kHardLevels;
    if (static_cast<int>(o.path.size()) >= lim) fail(kKeyBadIndex);
    o.path.push_back(Level{blk, r == 0 ? -1 : r, nent(b)});
    if (is_leaf(o, b)) {
      if (b != buf) std::memcpy(buf, b, static_cast<size_t>(o.bs));
      return r;
    }
    if (r == 0) fail(kKeyBadIndex);
    int ar = r < 0 ? -r : r;
    std::memcpy(bound, ent(o, b, ar), static_cast<size_t>(o.elen - 4));
    sibling = ar < nent(b) ? child(o, b, ar + 1) : 0;
    blk = child(o, b, r);
  }
}

// Descends from a block to a leaf: by first entries, or with a bound (the
// key of the parent's entry for the block) to the leaf holding the highest
// keys up to it, by the first entry not below the bound, else the last. The
// last entries will not do: an interior block whose split was cut short
// still holds, past its bound, the head of its right sibling.
uint32_t edge_leaf(Op& o, uint32_t blk, const unsigned char* bound, unsigned char* buf) {
  for (int depth = 0; depth < kHardLevels; ++depth) {
    rd(o, blk, buf);
    if (is_leaf(o, buf)) return blk;
    int n = nent(buf);
    if (n == 0) fail(kKeyBadIndex);
    int i = 1;
    if (bound)
      while (i < n && std::memcmp(ent(o, buf, i), bound, static_cast<size_t>(o.klen)) < 0) ++i;
    blk = child(o, buf, i);
  }
  fail(kKeyBadIndex);
}

// Walks right from a leaf to the one whose next link is target.
uint32_t walk_to(Op& o, uint32_t from, uint32_t target, unsigned char* buf) {
  for (int64_t i = 0; i <= o.max_blocks; ++i) {
    if (from == target) return 0;
    rd(o, from, buf);
    uint32_t n = nxt(o, buf);
    if (n == target) return from;
    if (n == kEndBlock || n == 0) return 0;
    from = n;
  }
  fail(kKeyBadIndex);
}

// The leaf before leaf cur, or 0 when cur is the first.
uint32_t getprev(Op& o, uint32_t cur, unsigned char* curbuf, unsigned char* buf) {
  if (nent(curbuf) > 0) {
    unsigned char key[260];
    const unsigned char* e = ent(o, curbuf, 1);
    std::memcpy(key, e, static_cast<size_t>(o.klen));
    bool saved = o.cmp_counts;
    o.cmp_counts = o.d != 0;
    int saved_op = o.op;
    o.op = kKeyFind;
    std::vector<uint32_t> passed;
    descend(o, key, dcnt(o, e), buf, &passed);
    o.op = saved_op;
    o.cmp_counts = saved;
    uint32_t reached = o.path.back().block;
    if (reached == cur && !passed.empty()) return passed.back();
    if (reached != cur) {
      uint32_t p = walk_to(o, reached, cur, buf);
      if (p) return p;
    } else {
      for (int lv = static_cast<int>(o.path.size()) - 2; lv >= 0; --lv) {
        const Level& L = o.path[static_cast<size_t>(lv)];
        int p = L.pos < 0 ? -L.pos : L.pos;
        if (p > 1) {
          rd(o, L.block, buf);
          unsigned char bound[260];
          std::memcpy(bound, ent(o, buf, p - 1), static_cast<size_t>(o.klen));
          uint32_t leaf = edge_leaf(o, child(o, buf, p - 1), bound, buf);
          uint32_t q = walk_to(o, leaf, cur, buf);
          if (q) return q;
          if (nxt(o, buf) == cur) return leaf;
          // Not reached from there: the walk from the first leaf decides.
          break;
        }
        if (lv == 0) return 0;
      }
    }
  }
  uint32_t first = edge_leaf(o, IB_GetRoot(), nullptr, buf);
  return walk_to(o, first, cur, buf);
}

// Inserts entry e at position pos of block b (room is known to exist).
void put_entry(Op& o, unsigned char* b, int pos, const unsigned char* e) {
  int n = nent(b);
  unsigned char* at = ent(o, b, pos);
  std::memmove(at + o.elen, at, static_cast<size_t>((n - pos + 1) * o.elen));
  std::memcpy(at, e, static_cast<size_t>(o.elen));
  setnent(b, n + 1);
}

// Entry a below entry b: key bytes, then the duplicate count as a signed value.
bool entry_below(const Op& o, const unsigned char* a, const unsigned char* b) {
  int c = std::memcmp(a, b, static_cast<size_t>(o.klen));
  if (c != 0 || !o.d) return c < 0;
  return static_cast<int16_t>(be_get(a + o.klen, 2)) < static_cast<int16_t>(be_get(b + o.klen, 2));
}

// The root covers every key: its last entry carries the end key whatever
// the last block's own last key is (a leaf to its right may not be named yet).
void root_bound(const Op& o, unsigned char* sep) {
  std::memset(sep, 0xFF, static_cast<size_t>(o.elen - 4));
}

// Builds a separator naming block c after the last entry of block cb.
void separator(Op& o, const unsigned char* cb, uint32_t c, unsigned char* sep) {
  const unsigned char* last = ent(o, cb, nent(cb));
  std::memcpy(sep, last, static_cast<size_t>(o.elen - 4));
  be_put(sep + o.elen - 4, c, 4);
}

// An interior block has no link to move right by, so when released blocks
// can be recovered it is split into two fresh blocks and the parent switches
// to them in one write; the old block is released afterwards.
void insert_at(Op& o, int lv, int pos, const unsigned char* e, uint32_t repoint = 0,
               const unsigned char* high = nullptr);
void split_interior_copy(Op& o, int lv, int pos, const unsigned char* e, unsigned char* b) {
  const Level L = o.path[static_cast<size_t>(lv)];
  uint32_t lblk = 0, rblk = 0;
  if (IB_Allocate(&lblk) != 0 || IB_Allocate(&rblk) != 0) fail(kKeyNoBlock);
  std::vector<unsigned char> lb(static_cast<size_t>(o.bs), 0), rb(static_cast<size_t>(o.bs), 0);
  int n = nent(b);
  int half = (o.epb + 1) / 2;
  // Entries after the insert, in order, without building them twice.
  std::vector<unsigned char> all(static_cast<size_t>((n + 1) * o.elen));
  std::memcpy(all.data(), ent(o, b, 1), static_cast<size_t>((pos - 1) * o.elen));
  std::memcpy(all.data() + (pos - 1) * o.elen, e, static_cast<size_t>(o.elen));
  std::memcpy(all.data() + pos * o.elen, ent(o, b, pos), static_cast<size_t>((n - pos + 1) * o.elen));
  int total = n + 1;
  if (total > 2 * o.cap) fail(kKeyBadIndex);
  int left = total <= o.cap ? half : total - o.cap > half ? total - o.cap : half;
  std::memcpy(ent(o, lb.data(), 1), all.data(), static_cast<size_t>(left * o.elen));
  std::memcpy(ent(o, rb.data(), 1), all.data() + left * o.elen, static_cast<size_t>((total - left) * o.elen));
  setnent(lb.data(), left);
  setnent(rb.data(), total - left);
  wr(lblk, lb.data());
  wr(rblk, rb.data());
  if (sync_block0() != 0) fail(kKeyBadIndex);
  unsigned char sep_l[260], sep_r[260];
  separator(o, lb.data(), lblk, sep_l);
  separator(o, rb.data(), rblk, sep_r);
  if (lv == 0) {
    uint32_t root = 0;
    if (IB_Allocate(&root) != 0) fail(kKeyNoBlock);
    unsigned char root_block[2048] = {};
    setnent(root_block, 2);
    root_bound(o, sep_r);
    std::memcpy(ent(o, root_block, 1), sep_l, static_cast<size_t>(o.elen));
    std::memcpy(ent(o, root_block, 2), sep_r, static_cast<size_t>(o.elen));
    wr(root, root_block);
    set_index_root(root);
    if (sync_block0() != 0) fail(kKeyBadIndex);
  } else {
    const Level& P = o.path[static_cast<size_t>(lv - 1)];
    insert_at(o, lv - 1, P.pos < 0 ? -P.pos : P.pos, sep_l, rblk, sep_r);
    if (sync_block0() != 0) fail(kKeyBadIndex);
  }
  if (IB_Release(L.block) != 0) fail(kKeyBadIndex);
}

// Inserts e at level lv, position pos, splitting upward as needed. With
// repoint set, the entry at pos is first made to name that block (the parent
// side of a child's split), so the parent changes in one write.
void insert_at(Op& o, int lv, int pos, const unsigned char* e, uint32_t repoint,
               const unsigned char* high) {
  const Level L = o.path[static_cast<size_t>(lv)];
  unsigned char b[2048], nb[2048] = {};
  rd(o, L.block, b);
  int n = nent(b);
  bool leaf = is_leaf(o, b);
  if (repoint) {
    if (pos < 1 || pos > n || leaf) fail(kKeyBadIndex);
    unsigned char* at = ent(o, b, pos);
    // Keys added beyond a last entry's key (re-use takes the last entry for
    // them) raise that entry to the new block's high key, so that the
    // separator put in front of it stays below it.
    if (high && entry_below(o, at, high)) std::memcpy(at, high, static_cast<size_t>(o.elen - 4));
    be_put(at + o.elen - 4, repoint, 4);
  }
  if (n < o.epb - 1) {
    put_entry(o, b, pos, e);
    wr(L.block, b);
    return;
  }
  if (n > o.cap) fail(kKeyBadIndex);
  if (!leaf && reuse_setting()) {
    split_interior_copy(o, lv, pos, e, b);
    return;
  }
  uint32_t nblk = 0;
  if (IB_Allocate(&nblk) != 0) fail(kKeyNoBlock);
  int half = (o.epb + 1) / 2;
  bool insert_first = n < o.cap;
  if (insert_first) put_entry(o, b, pos, e);
  // The separator of a child's split and the entry it stands in front of
  // (now naming the child's new block) go to the same half: the old block is
  // cut only after the parent names the new one, and that cut is found
  // again from the new block's first child, which the old block must hold.
  if (insert_first && repoint && pos == half) --half;
  int total = nent(b);
  int move = total - half;
  std::memcpy(ent(o, nb, 1), ent(o, b, half + 1), static_cast<size_t>(move * o.elen));
  std::memset(ent(o, b, half + 1), 0, static_cast<size_t>(move * o.elen));
  setnent(b, half);
  setnent(nb, move);
  uint32_t old_next = nxt(o, b);
  setnxt(o, nb, old_next);
  setnxt(o, b, leaf ? nblk : 0);
  if (!insert_first) {
    if (pos > half) put_entry(o, nb, pos - half, e);
    else put_entry(o, b, pos, e);
  }
  if (leaf && o.bs == 2048) setprv(o, nb, L.block);
  unsigned char sep_old[260], sep_new[260];
  separator(o, b, L.block, sep_old);
  separator(o, nb, nblk, sep_new);
  auto fix_successor = [&]() {
    if (!leaf || o.bs != 2048 || old_next == kEndBlock) return;
    unsigned char hdr[8];
    if (IB_Read(old_next, hdr, 8) != 0) fail(kKeyBadIndex);
    setprv(o, hdr, nblk);
    wr(old_next, hdr, 8);
  };

  // The new block goes out first and block 0 next, so the block is allocated
  // before anything names it. A leaf's left half links to the new block and
  // goes out before the parent (its keys stay reachable by moving right); an
  // interior block has no link, so its parent names the new block first.
  wr(nblk, nb);
  if (lv == 0) {
    uint32_t root = 0;
    if (IB_Allocate(&root) != 0) fail(kKeyNoBlock);
    unsigned char rb[2048] = {};
    setnent(rb, 2);
    root_bound(o, sep_new);
    std::memcpy(ent(o, rb, 1), sep_old, static_cast<size_t>(o.elen));
    std::memcpy(ent(o, rb, 2), sep_new, static_cast<size_t>(o.elen));
    if (leaf) {
      if (sync_block0() != 0) fail(kKeyBadIndex);
      wr(L.block, b);
      fix_successor();
      wr(root, rb);
      set_index_root(root);
      if (sync_block0() != 0) fail(kKeyBadIndex);
    } else {
      wr(root, rb);
      set_index_root(root);
      if (sync_block0() != 0) fail(kKeyBadIndex);
      wr(L.block, b);
    }
    return;
  }
  if (sync_block0() != 0) fail(kKeyBadIndex);
  if (leaf) {
    wr(L.block, b);
    fix_successor();
  }
  // Parent: the entry that named the old block now names the new one, and
  // the old block's separator goes in front of it.
  const Level& P = o.path[static_cast<size_t>(lv - 1)];
  int pp = P.pos < 0 ? -P.pos : P.pos;
  insert_at(o, lv - 1, pp, sep_old, nblk, sep_new);
  if (!leaf) wr(L.block, b);
}

// How many blocks an add at the recorded path needs.
int blocks_needed(const Op& o) {
  int need = 0;
  const int leaf_level = static_cast<int>(o.path.size()) - 1;
  for (int lv = leaf_level; lv >= 0; --lv) {
    if (o.path[static_cast<size_t>(lv)].count < o.epb - 1) return need;
    need += (lv < leaf_level && reuse_setting()) ? 2 : 1;
  }
  return need + 1;
}

// A leaf whose next leaf starts below the key being added was split by an
// add that did not live to name the new leaf in the parent. That step is
// done now: the parent gets the leaf's separator and its entry names the
// new leaf (or, at the root, a new root over both). True when repaired.
bool finish_interrupted_split(Op& o, const unsigned char* key, const unsigned char* leaf) {
  uint32_t nb = nxt(o, leaf);
  if (nb == kEndBlock || nb == 0 || nent(leaf) == 0) return false;
  std::vector<unsigned char> nbuf(static_cast<size_t>(o.bs));
  rd(o, nb, nbuf.data());
  if (nent(nbuf.data()) == 0 || std::memcmp(ent(o, nbuf.data(), 1), key, static_cast<size_t>(o.klen)) >= 0)
    return false;
  const int lv = static_cast<int>(o.path.size()) - 1;
  const uint32_t lblk = o.path[static_cast<size_t>(lv)].block;
  if (o.bs == 2048) {
    uint32_t after = nxt(o, nbuf.data());
    if (after != kEndBlock) {
      unsigned char hdr[8];
      if (IB_Read(after, hdr, 8) != 0) fail(kKeyBadIndex);
      if (prv(o, hdr) != nb) {
        setprv(o, hdr, nb);
        wr(after, hdr, 8);
      }
    }
  }
  unsigned char sep[260];
  separator(o, leaf, lblk, sep);
  if (lv == 0) {
    unsigned char sep_n[260];
    separator(o, nbuf.data(), nb, sep_n);
    uint32_t root = 0;
    if (IB_Allocate(&root) != 0) fail(kKeyNoBlock);
    unsigned char rb[2048] = {};
    setnent(rb, 2);
    root_bound(o, sep_n);
    std::memcpy(ent(o, rb, 1), sep, static_cast<size_t>(o.elen));
    std::memcpy(ent(o, rb, 2), sep_n, static_cast<size_t>(o.elen));
    wr(root, rb);
    set_index_root(root);
  } else {
    unsigned char sep_n[260];
    separator(o, nbuf.data(), nb, sep_n);
    const Level& P = o.path[static_cast<size_t>(lv - 1)];
    insert_at(o, lv - 1, P.pos < 0 ? -P.pos : P.pos, sep, nb, sep_n);
  }
  if (sync_block0() != 0) fail(kKeyBadIndex);
  return true;
}

void remove_entry(Op& o, unsigned char* b, int pos) {
  int n = nent(b);
  unsigned char* at = ent(o, b, pos);
  std::memmove(at, at + o.elen, static_cast<size_t>((n - pos) * o.elen));
  std::memset(ent(o, b, n), 0, static_cast<size_t>(o.elen));
  setnent(b, n - 1);
}

// Removes the leaf at the end of the path, which holds only the entry at pos.
// Order: the leaf emptied, the ancestors' entry removed, the neighbours'
// links patched, then the emptied blocks released; a process that dies in
// between leaves an empty leaf on the chain or a leaked block, never a
// broken tree.
void remove_leaf(Op& o, unsigned char* leaf, int pos, uint32_t* successor) {
  const int lv = static_cast<int>(o.path.size()) - 1;
  const uint32_t lb = o.path[static_cast<size_t>(lv)].block;
  std::vector<unsigned char> tmp(static_cast<size_t>(o.bs));
  uint32_t succ = nxt(o, leaf);
  const Path path = o.path;
  uint32_t left = getprev(o, lb, leaf, tmp.data());
  o.path = path;  // getprev walked the tree again
  remove_entry(o, leaf, pos);
  *successor = succ;
  wr(lb, leaf);
  std::vector<uint32_t> emptied{lb};
  int up = lv - 1;
  for (; up >= 0; --up) {
    const Level& P = o.path[static_cast<size_t>(up)];
    rd(o, P.block, tmp.data());
    if (nent(tmp.data()) > 1) {
      int pp = P.pos < 0 ? -P.pos : P.pos;
      if (pp < 1 || pp > nent(tmp.data())) fail(kKeyBadIndex);
      remove_entry(o, tmp.data(), pp);
      wr(P.block, tmp.data());
      break;
    }
    emptied.push_back(P.block);
  }
  if (up < 0) fail(kKeyBadIndex);
  // The successor's previous link first: until the left neighbour skips the
  // emptied leaf, that leaf is an unnamed leaf whose own link says the same.
  if (o.bs == 2048 && succ != kEndBlock) {
    unsigned char hdr[8];
    if (IB_Read(succ, hdr, 8) != 0) fail(kKeyBadIndex);
    setprv(o, hdr, left ? left : kEndBlock);
    wr(succ, hdr, 8);
  }
  if (left) {
    rd(o, left, tmp.data());
    setnxt(o, tmp.data(), succ);
    wr(left, tmp.data(), o.bs == 2048 ? 8 : 4);
  }
  for (uint32_t b : emptied)
    if (IB_Release(b) != 0) fail(kKeyBadIndex);
}

// Position block of the current entry.
void store_position(const Op& o, unsigned char* pb, uint32_t blk, int pos, const unsigned char* leaf,
                    bool mark, int resident) {
  ne16(pb + kPbBlkLo, static_cast<int>(blk & 0xFFFF));
  ne16(pb + kPbBlkHi, static_cast<int>(blk >> 16));
  ne16(pb + kPbPos, pos);
  ne16(pb + kPbState, 3);
  be_put(pb + kPbBlksize, static_cast<uint64_t>(o.bs), 2);
  be_put(pb + kPbMark, mark ? kMark : 0, 2);
  const unsigned char* e = (pos >= 1 && pos <= nent(leaf)) ? ent(o, leaf, pos) : nullptr;
  if (o.d) ne16(pb + kPbDcnt, e ? dcnt(o, e) : 0);
  if (o.bs == 512) {
    if (leaf != pb + kPbCopy) std::memcpy(pb + kPbCopy, leaf, 512);
  } else {
    if (leaf != pb + kPbCopy) std::memcpy(pb + kPbCopy, leaf, 512);
    if (e) std::memcpy(pb + kPbCopy, e, static_cast<size_t>(o.elen));
    if (resident && leaf != pb + kPbResident) std::memcpy(pb + kPbResident, leaf, 2048);
  }
}

void copy_key(unsigned char* key, const unsigned char* e, int kvl) {
  std::memcpy(key, e, static_cast<size_t>(kvl));
}

void abandon() {
  // Leaves the file as it is but restores the process switch.
  ixinfo.dirty = 0;
  IB_Finish();
}

int open_index(Op& o, int fd, int64_t start, unsigned char* work, int m47) {
  if (IB_Prepare(fd, start, nullptr) != 0) return kKeyBadIndex;
  const unsigned char* const hdr = ixinfo.blk0;  // the header's first 32 bytes
  unsigned flags = static_cast<unsigned>(be_get(hdr + blk0::kFlags, 2));
  int elen = static_cast<int>(be_get(hdr + blk0::kEntryLen, 2));
  int epb = static_cast<int16_t>(be_get(hdr + blk0::kPerBlock, 2));
  o.bs = ixinfo.blksize;
  auto bad = [] {
    abandon();
    return kKeyBadIndex;
  };
  if (elen < 2 || elen > GetMaxKeyLen(m47, o.bs) || flags > 4 || epb < 0) return bad();
  o.koff = o.bs == 2048 ? 8 : 4;
  o.elen = elen;
  o.dups = flags & 1;
  o.d = (o.bs == 2048 && o.dups) ? 2 : 0;
  o.klen = elen - 4 - o.d;
  if (o.klen < 1) return bad();
  o.cap = (o.bs - o.koff) / elen;
  o.epb = epb;
  if (o.epb < 3 || o.epb > o.cap) return bad();
  o.big = ixinfo.bigisam;
  // Bound on walks: every block the index can have.
  o.max_blocks = int64_t{ixinfo.num_initial} + 2 +
                 (ixinfo.type ? int64_t{ixinfo.num_extent > 0 ? ixinfo.num_extent : 0} *
                                    (ixinfo.extent_size > 0 ? ixinfo.extent_size : 0)
                              : 0);
  (void)work;
  return 0;
}

int64_t finish(int64_t result, int* code) {
  if (IB_Finish() != 0) {
    *code = kKeyBadIndex;
    return 0;
  }
  *code = 0;
  return result;
}

// Finds entry e (key, duplicate count and, among equal keys, its record
// number) again from the root: descend's result for it, the leaf in buf.
int refind(Op& o, const unsigned char* e, unsigned char* buf) {
  unsigned char k[260];
  std::memcpy(k, e, static_cast<size_t>(o.klen));
  const int count = dcnt(o, e);
  const int step_op = o.op;
  const int64_t step_recno = o.recno;
  // Equal keys are told apart by their record numbers as a delete does.
  o.op = o.dups ? kKeyDelete : kKeyFind;
  o.recno = rno(o, e);
  o.cmp_counts = o.d != 0;
  const int r = descend(o, k, count, buf);
  o.cmp_counts = false;
  o.op = step_op;
  o.recno = step_recno;
  return r;
}

// Next and previous from the position block.
// The index's shape as the position block records it: 0, or code 2 when
// the block holds no position or a shape no index has.
int step_shape(Op& o, const unsigned char* pb, int* kvl, int calbrix, int m47) {
  if (ne16get(pb + kPbState) != 3) return kKeyBadIndex;
  o.bs = static_cast<int>(be_get(pb + kPbBlksize, 2));
  if (o.bs != 512 && o.bs != 2048) return kKeyBadIndex;
  o.elen = static_cast<int>(be_get(pb + kPbElen, 2));
  o.d = ne16get(pb + kPbDwidth);
  o.klen = ne16get(pb + kPbKlen);
  o.big = ne16get(pb + kPbBig) == 1;
  o.koff = o.bs == 2048 ? 8 : 4;
  if (o.elen < 2 || o.elen > GetMaxKeyLen(m47, o.bs) || (o.d != 0 && o.d != 2) ||
      o.klen != o.elen - 4 - o.d)
    return kKeyBadIndex;
  if (calbrix && *kvl < o.klen) return kKeyBadIndex;
  o.cap = (o.bs - o.koff) / o.elen;
  if (*kvl > o.klen) *kvl = o.klen;
  return 0;
}

// A step that stays inside the position block's leaf copy (512-byte blocks,
// or the resident 2048-byte copy): no file is read. False when the step
// leaves the copy, for step to take it from there.
bool step_in_copy(Op& o, unsigned char* key, unsigned char* pb, int kvl, int resident, int highkey,
                  int64_t* result) {
  if (o.bs != 512 && !resident) return false;
  const unsigned char* leaf = o.bs == 512 ? pb + kPbCopy : pb + kPbResident;
  const int n = nent(leaf);
  if (n > o.cap) return false;
  const int p = ne16sget(pb + kPbPos);
  const bool at_entry = be_get(pb + kPbMark, 2) == kMark;
  int target = o.op == kKeyNext ? p + 1 : (at_entry ? p - 1 : p);
  if (target < 1 || target > n) return false;
  const unsigned char* e = ent(o, leaf, target);
  *result = rno(o, e);
  if (endkey(o, e)) {
    *result = 0;
    if (o.op == kKeyNext && highkey && target > 1) {
      --target;
      e = ent(o, leaf, target);
    }
  }
  copy_key(key, e, kvl);
  const uint32_t blk = static_cast<uint32_t>(ne16get(pb + kPbBlkLo)) |
                       (static_cast<uint32_t>(ne16get(pb + kPbBlkHi)) << 16);
  store_position(o, pb, blk, target, leaf, true, resident);
  return true;
}

int64_t step(Op& o, int fd, int64_t start, unsigned char* key, unsigned char* pb,
             unsigned char* work, int kvl, int resident, int highkey, int calbrix, int m47,
             int* code) {
  if (const int bad = step_shape(o, pb, &kvl, calbrix, m47); bad != 0) {
    *code = bad;
    return 0;
  }
  bool prepared = false;
  auto prepare = [&]() {
    if (prepared) return;
    Op t;
    int r = open_index(t, fd, start, work, m47);
    if (r != 0) fail(r);
    if (t.elen != o.elen || t.bs != o.bs) fail(kKeyBadIndex);
    o.dups = t.dups;
    o.epb = t.epb;
    o.max_blocks = t.max_blocks;
    o.big = t.big;
    prepared = true;
  };
  try {
    uint32_t saved_serial = static_cast<uint32_t>(ne16get(pb + kPbSerial)) |
                            (static_cast<uint32_t>(ne16get(pb + kPbSerial + 2)) << 16);
    uint32_t blk = static_cast<uint32_t>(ne16get(pb + kPbBlkLo)) |
                   (static_cast<uint32_t>(ne16get(pb + kPbBlkHi)) << 16);
    bool mark = be_get(pb + kPbMark, 2) == kMark;
    unsigned char* leaf;
    int p;        // reference position
    bool at_entry;  // p names an entry (else p is the gap after entry p)
    bool from_copy;
    if (o.bs == 512 || resident) {
      leaf = o.bs == 512 ? pb + kPbCopy : pb + kPbResident;
      if (nent(leaf) > o.cap) fail(kKeyBadIndex);
      p = ne16sget(pb + kPbPos);
      at_entry = mark;
      from_copy = true;
    } else {
      prepare();
      leaf = work;
      from_copy = false;
      unsigned char saved[260];
      std::memcpy(saved, pb + kPbCopy, static_cast<size_t>(o.elen));
      int scount = o.d ? dcnt(o, saved) : 0;
      int found = -1;
      bool released = ixinfo.serial != saved_serial &&
                      IB_DeletedBlocks(static_cast<int>(ixinfo.serial - saved_serial), blk);
      if (!released && IB_Read(blk, leaf, -1) == 0 && nent(leaf) <= o.cap && is_leaf(o, leaf)) {
        for (int i = 1; i <= nent(leaf); ++i)
          if (std::memcmp(ent(o, leaf, i), saved, static_cast<size_t>(o.elen - 4)) == 0) {
            found = i;
            break;
          }
      }
      if (found > 0) {
        p = found;
        at_entry = mark;
      } else {
        int step_op = o.op;
        o.op = kKeyFind;
        o.cmp_counts = o.d != 0;
        int r = descend(o, saved, scount, leaf);
        o.cmp_counts = false;
        o.op = step_op;
        blk = o.path.back().block;
        if (r > 0) {
          p = r;
          at_entry = mark;
        } else if (r < 0) {
          p = -r - 1;  // the gap before the first greater entry
          at_entry = false;
        } else {
          p = nent(leaf);
          at_entry = false;
        }
      }
    }
    int target = (o.op == kKeyNext) ? p + 1 : (at_entry ? p - 1 : p);
    unsigned char own_block[2048];
    unsigned char* const own = own_block;
    if (o.op == kKeyNext) {
      while (target > nent(leaf)) {
        if (from_copy && nent(leaf) > 0) {
          // The copy's next link may be stale (the leaf split or went
          // since the copy was taken): search the successor of its last
          // entry from the root.
          prepare();
          const int r = refind(o, ent(o, leaf, nent(leaf)), own);
          leaf = own;
          blk = o.path.back().block;
          target = r > 0 ? r + 1 : (r < 0 ? -r : 1);
          from_copy = false;
          continue;
        }
        uint32_t nb = nxt(o, leaf);
        if (nb == kEndBlock) {
          if (prepared) abandon();
          *code = calbrix ? 0 : kKeyEndOfIndex;
          return 0;
        }
        if (nb == 0) fail(kKeyBadIndex);
        prepare();
        rd(o, nb, own);
        if (!is_leaf(o, own)) fail(kKeyBadIndex);
        leaf = own;
        blk = nb;
        target = 1;
        from_copy = false;
      }
    } else {
      int64_t guard = 0;
      if (target < 1 && from_copy && nent(leaf) > 0) {
        // As for next: the predecessor of the copy's first entry, found
        // again from the root.
        prepare();
        const int r = refind(o, ent(o, leaf, 1), own);
        leaf = own;
        blk = o.path.back().block;
        target = r > 0 ? r - 1 : (r < 0 ? -r - 1 : nent(leaf));
        from_copy = false;
      }
      while (target < 1) {
        prepare();
        if (++guard > o.max_blocks + 2) fail(kKeyBadIndex);
        uint32_t pv = 0;
        if (o.bs == 2048 && ixinfo.serial == saved_serial) {
          pv = prv(o, leaf);
          if (pv == kEndBlock) pv = 0;
        } else {
          if (leaf != own) {
            std::memcpy(own, leaf, static_cast<size_t>(o.bs));
            leaf = own;
          }
          std::vector<unsigned char> tmp(static_cast<size_t>(o.bs));
          pv = getprev(o, blk, leaf, tmp.data());
        }
        if (pv == 0) {
          abandon();
          *code = 0;
          return 0;
        }
        rd(o, pv, own);
        if (!is_leaf(o, own)) fail(kKeyBadIndex);
        if (nxt(o, own) != blk) {
          // A previous link left behind by an interrupted split: the true
          // predecessor lies to the right of the block it names.
          std::vector<unsigned char> tmp(static_cast<size_t>(o.bs));
          uint32_t q = walk_to(o, pv, blk, tmp.data());
          if (q == 0) fail(kKeyBadIndex);
          pv = q;
          rd(o, pv, own);
        }
        leaf = own;
        blk = pv;
        target = nent(leaf);
      }
    }
    const unsigned char* e = ent(o, leaf, target);
    int64_t result = rno(o, e);
    if (endkey(o, e)) {
      result = 0;
      if (o.op == kKeyNext && highkey && target > 1) {
        --target;
        e = ent(o, leaf, target);
      }
    }
    copy_key(key, e, kvl);
    if (leaf == work) {
      std::memcpy(own, work, static_cast<size_t>(o.bs));
      leaf = own;
    }
    store_position(o, pb, blk, target, leaf, true, resident);
    if (prepared) {
      ne16(pb + kPbSerial, static_cast<int>(ixinfo.serial & 0xFFFF));
      ne16(pb + kPbSerial + 2, static_cast<int>(ixinfo.serial >> 16));
      return finish(result, code);
    }
    *code = 0;
    return result;
  } catch (const Fail& f) {
    if (prepared) abandon();
    *code = f.code;
    return 0;
  }
}

}  // namespace

const KeySettings& key_settings() {
  if (!files_state.key_settings_read) {
    files_state.key_settings = KeySettings{QRTI_CheckLevel(), setting_yes("BBLASTKEY"), setting_yes("BBHIGHKEY")};
    files_state.key_settings_read = true;
  }
  return files_state.key_settings;
}

int QRTI_CheckLevel() {
  const char* v = uGETenv("BBPATCH");
  if (!v) return 1;
  long n = std::strtol(v, nullptr, 10);
  return (n & 8) ? 0 : 1;
}

int GetMaxKeyLen(int m47, int blksize) { return (m47 && blksize == 2048) ? 256 : 132; }

int64_t kroutine(const KeyRequest& request, int* code) {
  int op = request.op;
  const int fd = request.fd;
  const int64_t start = request.start;
  unsigned char* const key = request.key;
  unsigned char* const pb = request.posblk;
  unsigned char* const work = request.work;
  const int64_t recno = request.recno;
  const int keylen = request.keylen;
  const int keyvarlen = request.keyvarlen;
  const int resident = request.resident ? 1 : 0;
  const int lastkey = request.lastkey ? 1 : 0;
  const int highkey = request.highkey ? 1 : 0;
  const int calbrix = request.calbrix ? 1 : 0;
  const int m47 = request.m47 ? 1 : 0;
  *code = 0;
  // Most steps stay inside the position block's copy of the leaf.
  if ((op == kKeyNext && ne16get(pb + kPbState) == 3) || op == kKeyPrevious) {
    Op s;
    s.op = op;
    int kvl = (keyvarlen + 1) & ~1;
    int64_t result = 0;
    if (step_shape(s, pb, &kvl, calbrix, m47) == 0 && step_in_copy(s, key, pb, kvl, resident, highkey, &result))
      return result;
  }
  // Copies of the file's blocks kept from earlier operations stay valid
  // only while its change counter has not moved.
  CacheSession cache(fd);
  Op o;
  o.op = op;
  o.lastkey = lastkey;
  o.recno = recno;
  o.check = key_settings().check;
  bool from_next = false;
  if (op == kKeyNext && ne16get(pb + kPbState) != 3) {
    o.op = op = kKeyFind;
    from_next = true;
  }
  if (op < kKeyAdd || op > kKeyPrevious) { *code = kKeyBadIndex; return 0; }
  if (op == kKeyAdd) {
    int64_t limit = LFS_LargeFilesAllowed() ? int64_t{0xFFFFFFFF} : int64_t{0x7FFFFFFF};
    if (recno < 1 || recno > limit) { *code = kKeyBadRecord; return 0; }
  }
  int kvl = (keyvarlen + 1) & ~1;
  if (op == kKeyNext || op == kKeyPrevious)
    return step(o, fd, start, key, pb, work, kvl, resident, highkey, calbrix, m47, code);

  int r0 = open_index(o, fd, start, work, m47);
  if (r0 != 0) {
    *code = r0;
    return 0;
  }
  if (calbrix && keyvarlen < o.elen - 4 - (o.dups && o.bs == 2048 ? 2 : 0)) {
    abandon();
    *code = kKeyBadIndex;
    return 0;
  }
  be_put(pb + kPbElen, static_cast<uint64_t>(o.elen), 2);
  ne16(pb + kPbKlen, o.klen);
  ne16(pb + kPbDwidth, o.d);
  ne16(pb + kPbBig, o.big ? 1 : 0);
  if (kvl > o.klen) kvl = o.klen;
  if (keylen < o.klen) std::memset(key + (keylen < 0 ? 0 : keylen), 0,
                                   static_cast<size_t>(o.klen - (keylen < 0 ? 0 : keylen)));
  if ((op == kKeyAdd || op == kKeyDelete) && endkey(o, key)) {
    abandon();
    return 0;
  }
  try {
    unsigned char own_block[2048];
    unsigned char* const own = own_block;
    unsigned char* leaf = (o.bs == 512 && op == kKeyFind) ? pb + kPbCopy : own;
    if (o.bs == 512 && op == kKeyDelete) leaf = pb + kPbCopy;
    int r = descend(o, key, 0, leaf);
    if (op == kKeyAdd) {
      for (int repairs = 0; (r == 0 || r == -(nent(leaf) + 1)) && repairs < kMaxLevels; ++repairs) {
        int need = blocks_needed(o) + 2;
        if (!IB_Available(need)) break;
        if (!finish_interrupted_split(o, key, leaf)) break;
        r = descend(o, key, 0, leaf);
      }
    }
    ne16(pb + kPbSerial, static_cast<int>(ixinfo.serial & 0xFFFF));
    ne16(pb + kPbSerial + 2, static_cast<int>(ixinfo.serial >> 16));
    Level& L = o.path.back();
    if (op == kKeyFind) {
      if (r == 0) {
        std::memset(key, 0xFF, static_cast<size_t>(kvl));
        return finish(0, code);
      }
      int p = r < 0 ? -r : r;
      const unsigned char* e = ent(o, leaf, p);
      copy_key(key, e, kvl);
      store_position(o, pb, L.block, p, leaf, true, resident);
      ne16(pb + kPbKlen, o.klen);
      if (endkey(o, e)) return finish(0, code);
      int64_t rn = rno(o, e);
      return finish((r > 0 || from_next) ? rn : -rn, code);
    }
    if (op == kKeyAdd) {
      if (r > 0 && !o.dups) return finish(0, code);
      unsigned char e[260] = {};
      std::memcpy(e, key, static_cast<size_t>(o.klen));
      if (o.d) {
        int c;
        if (lastkey) {
          c = o.pending;
          if (c == 0 || c > 32768 || c < -32767) fail(kKeyBadIndex);
        } else if (r > 0) {
          c = dcnt(o, ent(o, leaf, r)) - 1;
          if (c == 0 || c < -32768) fail(kKeyBadIndex);
        } else {
          c = -1;
          // Past the end of a leaf whose high key went stale, the first copy
          // may open the next leaf: take its count so that counts stay unique.
          uint32_t nb = nxt(o, leaf);
          if (r == -(nent(leaf) + 1) && nb != kEndBlock && nb != 0) {
            std::vector<unsigned char> nbuf(static_cast<size_t>(o.bs));
            rd(o, nb, nbuf.data());
            if (nent(nbuf.data()) > 0 && std::memcmp(ent(o, nbuf.data(), 1), key, static_cast<size_t>(o.klen)) == 0) {
              c = dcnt(o, ent(o, nbuf.data(), 1)) - 1;
              if (c == 0 || c < -32768) fail(kKeyBadIndex);
            }
          }
        }
        be_put(e + o.klen, static_cast<uint16_t>(c), 2);
      }
      be_put(e + o.elen - 4, static_cast<uint64_t>(recno), 4);
      int pos = r == 0 ? 1 : (r < 0 ? -r : r);
      int need = blocks_needed(o);
      if (need > 0 && !IB_Available(need)) fail(kKeyNoBlock);
      insert_at(o, static_cast<int>(o.path.size()) - 1, pos, e);
      return finish(recno, code);
    }
    // Delete.
    if (r <= 0) {
      // The cursor of a 512-byte index now stands at the gap of the key.
      if (o.bs == 512) store_position(o, pb, L.block, r < 0 ? -r - 1 : nent(leaf), leaf, false, 0);
      return finish(0, code);
    }
    const unsigned char* e = ent(o, leaf, r);
    int64_t rn = rno(o, e);
    unsigned char gone[260];
    std::memcpy(gone, e, static_cast<size_t>(o.elen));
    if (nent(leaf) < 2 && (ixinfo.type || reuse_setting())) {
      uint32_t succ = 0;
      remove_leaf(o, leaf, r, &succ);
      if (succ == kEndBlock || succ == 0) fail(kKeyBadIndex);
      rd(o, succ, own);
      if (o.bs == 512) std::memcpy(pb + kPbCopy, own, 512);
      store_position(o, pb, succ, 0, o.bs == 512 ? pb + kPbCopy : own, false, resident);
    } else {
      remove_entry(o, leaf, r);
      wr(L.block, leaf);
      store_position(o, pb, L.block, r - 1, leaf, false, resident);
    }
    if (o.bs == 2048) std::memcpy(pb + kPbCopy, gone, static_cast<size_t>(o.elen));
    ne16(pb + kPbSerial, static_cast<int>(ixinfo.serial & 0xFFFF));
    ne16(pb + kPbSerial + 2, static_cast<int>(ixinfo.serial >> 16));
    return finish(rn, code);
  } catch (const Fail& f) {
    abandon();
    *code = f.code;
    return 0;
  }
}
