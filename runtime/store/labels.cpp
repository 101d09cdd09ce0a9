// Label table items, written field by field (big-endian) in the LABELS table.
#include "store/labels.h"

#include <strings.h>

#include <cstring>
#include <vector>

#include "base/error_numbers.h"
#include "qrt/byte_order.h"
#include "store/workspace.h"

namespace {

// The table is uLABELS with MAX_LABELS bytes, kept current by the level's
// table manager; only the used size is this module's own.
int used = 0;  // bytes of the items and the end item; 0: no end item yet

constexpr int kHead = 8;
constexpr int kMaxLoadedItem = 76;
constexpr uint32_t kEndMark = 0xFFFFFFFFu;

// The 9 is the 8-byte head plus the NUL: a name of 2 or 3 characters gives 12 bytes, one of 4
// gives 16.
int item_size(size_t name_len) { return static_cast<int>((9 + name_len + 3) / 4 * 4); }

uint32_t num_at(int off) { return static_cast<uint32_t>(be_get(uLABELS + off, 4)); }
uint32_t len_at(int off) { return static_cast<uint32_t>(be_get(uLABELS + off + 4, 4)); }
const char* name_at(int off) { return reinterpret_cast<const char*>(uLABELS + off + kHead); }

void put_end(int off, uint32_t next_number) {
  be_put(uLABELS + off, next_number, 4);
  be_put(uLABELS + off + 4, 0, 4);
  used = off + kHead;
}

int end_off() { return used - kHead; }

bool have_table() { return uLABELS != nullptr && MAX_LABELS > 0; }

// Finds the live item of a number; -1 when there is none.
int find_item(int number) {
  if (!have_table() || number < 0) return -1;
  // Stopping at the end item matters: its length is 0, so a walk that stepped onto it would not
  // advance. With `used` 0 the bound is -8 and nothing is read.
  for (int off = 0; off < end_off(); off += static_cast<int>(len_at(off))) {
    if (num_at(off) == static_cast<uint32_t>(number) && *name_at(off) != '\0') return off;
  }
  return -1;
}

}  // namespace

void QRT_SetMaxLabelSize(int n) { MAX_LABELS = n; }
int QRT_GetLabelSize() { return MAX_LABELS; }

void QRT_SetLabelSize(int used_bytes) {
  if (uLABELS == nullptr || used_bytes < kHead) return;
  used = used_bytes;
}

int QRT_LabelUsed() { return used; }

void LabelInit(unsigned char* base) {
  uLABELS = base;
  if (base != nullptr && MAX_LABELS >= kHead) put_end(0, 2);
}

// Drops every label by writing the end item at offset 0, so numbering starts again at 2.
void QRT_LabelReInit() {
  if (uLABELS != nullptr && MAX_LABELS < kHead) uTabExtendLabels(0);
  LabelInit(uLABELS);
}

void QRT_SetLabelAddr(unsigned char* base) {
  uLABELS = base;
  if (base == nullptr) {
    used = 0;
    return;
  }
  // An existing `used` is kept, so the items stay reachable when the same table is set at a new
  // address.
  if (used < kHead && MAX_LABELS >= kHead) put_end(0, 2);
}

unsigned char* QRT_GetLabelAddr() { return uLABELS; }

int QRT_StoreLabel(const char* name) { return StoreLabel(name, -1); }

int StoreLabel(const char* name, int number) {
  if (!have_table()) return -3;
  if (name == nullptr || *name == '\0') return -2;
  const size_t len = std::strlen(name);
  const int size = item_size(len);
  // Space of deleted items is reclaimed before growth is asked for. Both steps can change what was
  // tested (`used` or MAX_LABELS), hence the repeated tests.
  if (used + kHead + size > MAX_LABELS) {
    LabelReOrg();
    if (used + kHead + size > MAX_LABELS) {
      if (uTabExtendLabels(used + kHead + size - MAX_LABELS) != 0) return -1;
      if (used + kHead + size > MAX_LABELS) return -1;
    }
  }
  // The offset is taken only now, because LabelReOrg may have moved the end item. The new item
  // overwrites that end item, so its next free number must be read first.
  const int off = end_off();
  const uint32_t n = number == -1 ? num_at(off) : static_cast<uint32_t>(number);
  be_put(uLABELS + off, n, 4);
  be_put(uLABELS + off + 4, static_cast<uint64_t>(size), 4);
  std::memset(uLABELS + off + kHead, 0, static_cast<size_t>(size - kHead));
  std::memcpy(uLABELS + off + kHead, name, len);
  put_end(off + size, n + 1);
  return static_cast<int>(n);
}

// The pointer leads into the table itself, so it must not be kept across a store, a delete or
// LabelReOrg.
const char* QRT_GetLabel(int number) {
  const int off = find_item(number);
  return off < 0 ? nullptr : name_at(off);
}

int QRT_LabelDelete(int number) {
  const int off = find_item(number);
  if (off < 0) return 1;
  // Only the first name byte is cleared; the length stays, so walks can still step over the item
  // until LabelReOrg closes the gap.
  uLABELS[off + kHead] = '\0';
  return 0;
}

int QRT_FindLabel(const char* name) {
  if (!have_table() || name == nullptr || *name == '\0') return -1;
  // Comparing item sizes first skips most names cheaply. "ab" and "abc" both take 12 bytes, so the
  // comparison that ignores case still decides.
  const uint32_t want = static_cast<uint32_t>(item_size(std::strlen(name)));
  for (int off = 0; off < end_off(); off += static_cast<int>(len_at(off))) {
    if (len_at(off) != want || *name_at(off) == '\0') continue;
    if (strcasecmp(name_at(off), name) == 0) return static_cast<int>(num_at(off));
  }
  return -1;
}

// Slides live items down over deleted ones, keeping their order and numbers. With a deleted item
// of 12 bytes before a live one of 16, the live one moves to 0 and `used` falls from 36 to 24.
void LabelReOrg() {
  if (!have_table() || used < kHead) return;
  int to = 0;
  const int end = end_off();
  for (int off = 0; off < end;) {
    const int len = static_cast<int>(len_at(off));
    if (*name_at(off) != '\0') {
      // Source and target may overlap, so memmove is needed.
      if (to != off) std::memmove(uLABELS + to, uLABELS + off, static_cast<size_t>(len));
      to += len;
    }
    off += len;
  }
  // Carrying the old next number over keeps numbers of dropped items from being given out again.
  const uint32_t next = num_at(end);
  put_end(to, next);
}

int QRT_SaveLabels(SectionWriter writer) {
  // After this no deleted item is left, so the loop below needs no test for one.
  LabelReOrg();
  unsigned char head[kHead];
  if (have_table()) {
    for (int off = 0; off < end_off(); off += static_cast<int>(len_at(off))) {
      const uint32_t len = len_at(off);
      be_put(head, num_at(off), 4);
      be_put(head + 4, len, 4);
      writer(head, kHead);
      // L bytes: the name, its NUL and zeros (never the next item's header).
      std::vector<unsigned char> body(len, 0);
      // L counts the head too: "ab" has L 12 but only 4 bytes behind its head, so copying L bytes
      // from the name would run past the item.
      const size_t name_len = std::strlen(name_at(off));
      std::memcpy(body.data(), name_at(off), name_len);
      writer(body.data(), static_cast<int>(len));
    }
  }
  be_put(head, kEndMark, 4);
  writer(head, 4);
  return 0;
}

int QRT_LoadLabels(SectionReader reader) {
  QRT_LabelReInit();
  unsigned char field[4];
  for (;;) {
    reader(field, 4);
    const uint32_t number = static_cast<uint32_t>(be_get(field, 4));
    if (number == kEndMark) return 0;
    reader(field, 4);
    const uint32_t len = static_cast<uint32_t>(be_get(field, 4));
    if (len < 1 || len > kMaxLoadedItem) return kErrMemoryFault;
    // The extra zero byte ends the name even when all 76 bytes read are nonzero.
    char name[kMaxLoadedItem + 1] = {};
    reader(name, static_cast<int>(len));
    // StoreLabel works out the item size anew from the name and refuses an empty one. Labels
    // stored before a failure stay in the table.
    if (number > 0x7FFFFFFFu || StoreLabel(name, static_cast<int>(number)) < 0) return kErrMemoryFault;
  }
}
