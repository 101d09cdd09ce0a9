/*
 * Verifies an index by reaching its blocks in three ways and comparing the results: a recursive
 * descent from the root, a pass along the leaf chain, and a pass along the delete chain. The
 * descent must come first, because it collects the set of tree blocks and the left-to-right list
 * of leaves that both later passes are compared with. Block reads work on the process-wide ixinfo,
 * so they are valid only between IB_Prepare and IB_Finish. Faults are collected as text in the
 * report, and a state that an interrupted split leaves behind is counted instead of reported as an
 * error.
 */
#include "files/key_checker.h"

#include <cstring>
#include <set>
#include <unordered_set>

#include "files/index_blocks.h"
#include "files/key_operations.h"
#include "files/large_file.h"
#include "qrt/byte_order.h"

namespace {

// Shape of the index being checked and what the descent has found so far. An entry of elen bytes
// is the key (klen), a duplicate count (d, 0 or 2 bytes) and a 4-byte number; entries start at
// koff and at most cap of them fit in a block.
struct Ctx {
  int fd = -1;
  int bs = 512, koff = 4, elen = 0, klen = 0, d = 0, cap = 0, dups = 0, big = 0;
  int64_t file_size = 0;
  KeyCheckReport* rep = nullptr;
  std::unordered_set<uint32_t> tree;
  std::vector<uint32_t> tree_leaves;
  int leaf_depth = -1;
  bool reuse = false;
};

// Stops storing after 50 messages, so a badly damaged file cannot flood the report; ok() is still
// false by then.
void err(Ctx& c, const std::string& s) {
  if (c.rep->errors.size() < 50) c.rep->errors.push_back(s);
}

// Joins the 16-bit link at lo with its high byte at hi, which counts only for big indexes with
// 2048-byte blocks. Low part 1 with high byte 2 gives 0x20001; a high byte of 255 adds nothing.
uint32_t link(const Ctx& c, const unsigned char* b, int lo, int hi) {
  uint32_t v = static_cast<uint32_t>(be_get(b + lo, 2));
  if (c.big && c.bs == 2048 && b[hi] != 255) v |= uint32_t{b[hi]} << 16;
  return v;
}
int nent(const unsigned char* b) { return static_cast<int>(be_get(b, 2)); }
// Entries are numbered from 1: with koff 8 and elen 20, entry 3 starts at byte 48.
const unsigned char* ent(const Ctx& c, const unsigned char* b, int i) {
  return b + c.koff + (i - 1) * c.elen;
}
// The last four bytes of an entry are the record number in a leaf and the child's block number in
// an interior block.
uint32_t tail(const Ctx& c, const unsigned char* e) {
  return static_cast<uint32_t>(be_get(e + c.elen - 4, 4));
}
int kcmp(const Ctx& c, const unsigned char* a, const unsigned char* b) {
  return std::memcmp(a, b, static_cast<size_t>(c.klen));
}
bool is_end(const Ctx& c, const unsigned char* e) {
  for (int i = 0; i < c.klen; ++i)
    if (e[i] != 0xFF) return false;
  return true;
}

bool read_block(Ctx& c, uint32_t b, std::vector<unsigned char>& buf) {
  buf.resize(static_cast<size_t>(c.bs));
  if (b == 0 || b == kEndBlock || IB_Read(b, buf.data(), -1) != 0) {
    err(c, "block " + std::to_string(b) + " cannot be read");
    return false;
  }
  // The count comes from the file, so it is bounded here before ent() uses it; otherwise entry
  // addresses could run past the buffer.
  if (nent(buf.data()) > c.cap) {
    err(c, "block " + std::to_string(b) + " count " + std::to_string(nent(buf.data())) +
               " beyond capacity");
    return false;
  }
  return true;
}

// Walks the subtree at b; keys must lie in (lo, hi] ([lo, hi] with duplicates).
void walk(Ctx& c, uint32_t b, int depth, const std::string& lo, const std::string& hi,
          uint32_t sibling) {
  if (depth > 64) {
    err(c, "tree deeper than 64 levels");
    return;
  }
  // Besides finding shared blocks, this ends the recursion when a damaged child link points back
  // up the tree.
  if (!c.tree.insert(b).second) {
    err(c, "block " + std::to_string(b) + " reached twice in the tree");
    return;
  }
  // A block of the initial area at or past the next unused one would be
  // handed out again by the next allocation.
  if (b < ixinfo.num_initial && b >= ixinfo.next_initial)
    err(c, "block " + std::to_string(b) + " in use at or past the next unused block " +
               std::to_string(ixinfo.next_initial));
  std::vector<unsigned char> buf;
  if (!read_block(c, b, buf)) return;
  const unsigned char* p = buf.data();
  int n = nent(p);
  // Interior blocks carry a next link of 0, while a leaf always has a nonzero one, even at the end
  // of the chain.
  bool leaf = link(c, p, 2, 6) != 0;
  auto key_of = [&](int i) { return std::string(reinterpret_cast<const char*>(ent(c, p, i)), static_cast<size_t>(c.klen)); };
  // An interior block not yet cut after its split: its tail beyond the
  // bound is the head of its right sibling. Only the part up to the bound
  // counts (the next add cuts it). A split that kept a child's new separator
  // at the end of the old half begins the sibling with the child's right
  // half: the block's entry for that child stands above the bound, and the
  // sibling's second child follows it; the entry counts as the bound, and
  // the child's own right neighbour is the sibling's head.
  bool capped = false;
  uint32_t capped_sibling = 0;
  if (!leaf && sibling && !hi.empty() && n > 1 && key_of(n) > hi) {
    std::vector<unsigned char> sb;
    if (read_block(c, sibling, sb) && nent(sb.data()) > 0 && link(c, sb.data(), 2, 6) == 0) {
      const int m = n;
      const uint32_t head = tail(c, ent(c, sb.data(), 1));
      // Plain uncut case: with children A B C D here and a sibling that begins with C, the match
      // is at j = 3, so only the first 2 entries count. The condition n == m ends the loop at the
      // first match.
      for (int j = 2; j <= m && n == m; ++j)
        if (tail(c, ent(c, p, j)) == head) {
          n = j - 1;
          ++c.rep->uncut_blocks;
        }
      // Straddling case, tried only if the first loop found nothing: with children A B C here and
      // a sibling holding B's right half and then C, the match is at j = 3. Entry 2 (B) stays as
      // the last one, bounded by hi, and B's right neighbour is the sibling's head.
      for (int j = 2; j <= m && n == m && nent(sb.data()) > 1; ++j)
        if (tail(c, ent(c, p, j)) == tail(c, ent(c, sb.data(), 2)) && key_of(j - 1) > hi) {
          n = j - 1;
          ++c.rep->uncut_blocks;
          capped = true;
          capped_sibling = head;
        }
    }
  }
  auto bound_of = [&](int i) { return capped && i == n ? hi : key_of(i); };
  for (int i = 1; i <= n; ++i) {
    std::string k = bound_of(i);
    if (i > 1) {
      const unsigned char* a = ent(c, p, i - 1);
      const unsigned char* e = ent(c, p, i);
      int o = kcmp(c, a, e);
      // Equal keys in a leaf are ordered by their signed counts, which must rise strictly: -2 then
      // -1 passes, -2 twice does not.
      if (o == 0 && c.d && leaf)
        o = static_cast<int16_t>(be_get(a + c.klen, 2)) < static_cast<int16_t>(be_get(e + c.klen, 2)) ? -1 : 1;
      if (o > 0 || (o == 0 && !c.dups && leaf))
        err(c, "block " + std::to_string(b) + " keys out of order at entry " + std::to_string(i));
    }
    // An empty bound switches its test off. With duplicates a key may equal the lower bound, since
    // copies of one key can continue into the next block.
    if (!lo.empty() && (c.dups ? k < lo : k <= lo))
      err(c, "block " + std::to_string(b) + " entry " + std::to_string(i) + " below its range");
    if (!hi.empty() && k > hi)
      err(c, "block " + std::to_string(b) + " entry " + std::to_string(i) + " above its high key");
  }
  if (leaf) {
    ++c.rep->leaves;
    // The first leaf reached sets the depth that all others must match.
    if (c.leaf_depth < 0) c.leaf_depth = depth;
    else if (c.leaf_depth != depth) err(c, "leaves at different depths");
    // Children are visited in entry order, so this list ends up in key order, which the chain pass
    // relies on.
    c.tree_leaves.push_back(b);
    return;
  }
  ++c.rep->interior;
  if (n == 0) {
    err(c, "interior block " + std::to_string(b) + " is empty");
    return;
  }
  for (int i = 1; i <= n; ++i) {
    std::string clo = i == 1 ? lo : bound_of(i - 1);
    std::string chi = i == n ? hi : bound_of(i);
    // With re-use the last child may hold keys up to the parent's bound.
    if (i == n && !c.reuse) chi = bound_of(i);
    walk(c, tail(c, ent(c, p, i)), depth + 1, clo, chi, i < n ? tail(c, ent(c, p, i + 1)) : capped_sibling);
  }
}

}  // namespace

KeyCheckReport check_index(int fd, int64_t start, bool want_list) {
  KeyCheckReport rep;
  Ctx c;
  c.fd = fd;
  c.rep = &rep;
  int saved_reuse = reuse_setting();
  QRTI_bbreuse(1);  // keep the delete chain as stored
  unsigned char h[512];
  // When preparing fails there is nothing to finish, so only the re-use setting is put back.
  if (const int r = IB_Prepare(fd, start, h); r != 0) {
    QRTI_bbreuse(saved_reuse);
    rep.errors.push_back(r == kDamagedBlock0 ? "bad extent count" : "block 0 cannot be read");
    return rep;
  }
  c.reuse = saved_reuse || ixinfo.type;
  int elen = static_cast<int>(be_get(h + blk0::kEntryLen, 2));
  unsigned flags = static_cast<unsigned>(be_get(h + blk0::kFlags, 2));
  int epb = static_cast<int>(be_get(h + blk0::kPerBlock, 2));
  c.bs = ixinfo.blksize;
  c.koff = c.bs == 2048 ? 8 : 4;
  c.dups = flags & 1;
  c.d = (c.bs == 2048 && c.dups) ? 2 : 0;
  c.elen = elen;
  // With 2048-byte blocks and duplicates, an entry length of 16 leaves 16 - 4 - 2 = 10 key bytes;
  // without a count it leaves 12.
  c.klen = elen - 4 - c.d;
  c.big = ixinfo.bigisam;
  c.file_size = large_file_size(fd);
  // Each exit after a successful IB_Prepare must go through here. Clearing dirty first keeps
  // IB_Finish from treating the index as changed, and the caller's re-use setting is restored
  // last.
  auto done = [&]() {
    ixinfo.dirty = 0;
    IB_Finish();
    QRTI_bbreuse(saved_reuse);
    return rep;
  };
  // These faults end the check, because the division by elen and all key comparisons below depend
  // on sane lengths.
  if (elen < 2 || elen > 256 || flags > 4 || c.klen < 1) {
    err(c, "bad block 0: entry length " + std::to_string(elen) + ", flags " + std::to_string(flags));
    return done();
  }
  c.cap = (c.bs - c.koff) / elen;
  // Not fatal: the descent bounds its counts by cap, not by this value.
  if (epb < 3 || epb > c.cap) err(c, "bad entries per block " + std::to_string(epb));

  // Extents.
  const IXINFO x = ixinfo;
  if (x.type) {
    if (x.num_extent > 0 && (x.num_used < 0 || x.num_used > x.extent_size))
      err(c, "bad blocks used in the last extent");
    // The table limit is tested as well, since num_extent comes from the file. The product is
    // taken in 64 bits so that a large extent size cannot overflow.
    for (int e = 0; e < x.num_extent && e < kMaxExtents; ++e) {
      if (x.extent[e] <= 0 || x.extent[e] % 512 != 0)
        err(c, "extent " + std::to_string(e) + " has a bad offset");
      else if (x.extent[e] + int64_t{x.extent_size} * c.bs > c.file_size)
        err(c, "extent " + std::to_string(e) + " lies beyond the end of the file");
    }
  }
  if (x.next_initial > x.num_initial && !(x.bigisam && x.offset > 0 && x.offset < 512))
    err(c, "next unused block beyond the initial area");

  // Tree.
  walk(c, x.root, 1, "", "", 0);
  rep.depth = c.leaf_depth;

  // Leaf chain from the leftmost leaf.
  std::set<uint32_t> chain_seen;
  std::unordered_set<uint32_t> tree_leaf_set(c.tree_leaves.begin(), c.tree_leaves.end());
  size_t next_tree_leaf = 0;
  // If no leaf was reached, the descent has already recorded why, so the chain pass is skipped.
  if (!c.tree_leaves.empty()) {
    uint32_t b = c.tree_leaves.front();
    uint32_t prev = kEndBlock, prev_prev = kEndBlock;
    bool prev_unlinked = false;
    std::vector<unsigned char> buf, last_entry;
    bool have_last = false, ended_on_end_key = false;
    int64_t limit = c.file_size / c.bs + 2;
    while (b != kEndBlock) {
      if (!chain_seen.insert(b).second || static_cast<int64_t>(chain_seen.size()) > limit) {
        err(c, "leaf chain loops at block " + std::to_string(b));
        break;
      }
      if (!read_block(c, b, buf)) break;
      const unsigned char* p = buf.data();
      uint32_t nx = link(c, p, 2, 6);
      if (nx == 0) {
        err(c, "block " + std::to_string(b) + " on the leaf chain is not a leaf");
        break;
      }
      // Behind a leaf not yet named by its parent, the previous link may
      // still name that leaf's own predecessor (the split was cut short).
      if (c.bs == 2048 && link(c, p, 4, 7) != prev &&
          !(prev_unlinked && link(c, p, 4, 7) == prev_prev))
        err(c, "block " + std::to_string(b) + " has previous link " +
                   std::to_string(link(c, p, 4, 7)) + ", expected " + std::to_string(prev));
      bool this_unlinked = !tree_leaf_set.count(b);
      uint32_t this_prev = link(c, p, 4, 7);
      if (tree_leaf_set.count(b)) {
        // The cursor stays put on a mismatch. With tree leaves 5, 8, 9 and a chain of 5, 9, block
        // 9 is compared with 8 and reported, and the cursor then stops short of the end, which the
        // test after the loop reports too.
        if (next_tree_leaf >= c.tree_leaves.size() || c.tree_leaves[next_tree_leaf] != b)
          err(c, "leaf chain and tree disagree at block " + std::to_string(b));
        else
          ++next_tree_leaf;
      } else if (c.tree.count(b)) {
        err(c, "interior block " + std::to_string(b) + " on the leaf chain");
      } else {
        ++rep.unlinked_leaves;
      }
      int n = nent(p);
      for (int i = 1; i <= n; ++i) {
        const unsigned char* e = ent(c, p, i);
        // The last entry is carried from block to block, so order is also checked across leaf
        // boundaries; an empty leaf leaves it unchanged.
        if (have_last) {
          int o = kcmp(c, last_entry.data(), e);
          if (o > 0 || (o == 0 && !c.dups))
            err(c, "keys out of order along the leaf chain at block " + std::to_string(b));
          else if (o == 0 && c.d &&
                   static_cast<int16_t>(be_get(last_entry.data() + c.klen, 2)) >=
                       static_cast<int16_t>(be_get(e + c.klen, 2)))
            err(c, "duplicate counts out of order at block " + std::to_string(b));
        }
        last_entry.assign(e, e + c.elen);
        have_last = true;
        ended_on_end_key = is_end(c, e);
        // The end key may stand only as the last entry of the last leaf, and it is neither counted
        // nor listed.
        if (ended_on_end_key) {
          if (nx != kEndBlock || i != n) err(c, "end key is not the last entry of the index");
          continue;
        }
        ++rep.entries;
        if (want_list) {
          KeyEntry k;
          k.key.assign(reinterpret_cast<const char*>(e), static_cast<size_t>(c.klen));
          k.count = c.d ? static_cast<int16_t>(be_get(e + c.klen, 2)) : 0;
          k.record = tail(c, e);
          rep.list.push_back(k);
        }
      }
      prev = b;
      prev_unlinked = this_unlinked;
      prev_prev = this_prev;
      b = nx;
    }
    if (!ended_on_end_key) err(c, "the index does not end with the end key");
    if (next_tree_leaf != c.tree_leaves.size())
      err(c, "leaves of the tree missing from the leaf chain");
  }

  // Delete chain and allocated blocks.
  std::set<uint32_t> free_set;
  // The delete chain is linked by file offsets, not block numbers, and offset 0 ends it.
  int64_t at = x.delete_chain;
  int64_t limit = c.file_size / c.bs + 2;
  while (at != 0) {
    unsigned char rec[16] = {};
    if (large_file_pread(fd, rec, 16, at) < 6) {
      err(c, "delete chain record unreadable");
      break;
    }
    int64_t next = 0;
    uint32_t blk = 0;
    decode_release_record(rec, &next, &blk);
    // A record names its own block, so the block's offset must lead back to where the record was
    // read.
    if (block_offset(blk) != at) {
      err(c, "delete chain names block " + std::to_string(blk) + " at a wrong offset");
      break;
    }
    if (c.tree.count(blk)) err(c, "free block " + std::to_string(blk) + " is in the tree");
    if (!free_set.insert(blk).second || static_cast<int64_t>(free_set.size()) > limit) {
      err(c, "delete chain loops");
      break;
    }
    at = next;
  }
  rep.free_blocks = static_cast<int64_t>(free_set.size());
  // Block 0 is not counted: a next unused block of 10 means 9 blocks are allocated. With 3 extents
  // of 20 blocks and 5 used in the last, 2 * 20 + 5 = 45 more are added.
  int64_t allocated = x.next_initial > 1 ? int64_t{x.next_initial} - 1 : 0;
  if (x.next_initial > x.num_initial) allocated = int64_t{x.num_initial} - 1;
  if (x.type && x.num_extent > 0) allocated += int64_t{x.num_extent - 1} * x.extent_size + x.num_used;
  int64_t in_use = static_cast<int64_t>(c.tree.size()) + rep.free_blocks + rep.unlinked_leaves;
  // Leaked blocks are only counted, not reported as errors. With 54 allocated, 50 in the tree, 2
  // free and 1 unlinked leaf, 1 is leaked; damage can make the difference negative, which becomes
  // 0.
  rep.leaked_blocks = allocated > in_use ? allocated - in_use : 0;
  return done();
}

// Gives one summary line and then one indented line per stored error.
std::string format_report(const KeyCheckReport& r) {
  std::string s = (r.ok() ? "ok" : "FAULTY");
  s += ": entries " + std::to_string(r.entries) + ", depth " + std::to_string(r.depth) +
       ", leaves " + std::to_string(r.leaves) + ", interior " + std::to_string(r.interior) +
       ", free " + std::to_string(r.free_blocks) + ", leaked " + std::to_string(r.leaked_blocks) +
       ", unlinked leaves " + std::to_string(r.unlinked_leaves) +
       ", uncut interior blocks " + std::to_string(r.uncut_blocks) + "\n";
  for (const auto& e : r.errors) s += "  " + e + "\n";
  return s;
}
