// Code store records in the CODE table; compaction streams the live records
// out to the work file and back.
#include "store/code_store.h"

#include <algorithm>
#include <cstring>

#include "base/errors.h"
#include "base/syntax_error.h"
#include "store/opcodes.h"
#include "store/work_file.h"
#include "store/workspace.h"

namespace {

int fill = 0;  // bytes of the store in use
// A record may have no line pointing at it: set when a node lets go of one
// or the store's content comes from elsewhere, cleared when a count finds
// every byte live and by compaction.
bool may_hold_dead = false;
unsigned char work_buffer[kWorkBufferBytes];

int grow(int n) { return uTabExtendCode(n); }

// Bytes a record occupies in the store.
int record_bytes(int offset) {
  const int len = uCSEG[offset];
  return len == 0 ? 1 + kLongRecord : 1 + len;
}

// Bytes of the records that lines still point at.
int live_bytes() {
  const int saved_rel = RelLineNo;
  int total = 0;
  for (int node = uLTfirst(); node >= 0; node = uLTnext(node)) {
    const int offset = uLTgetcode(node);
    if (offset >= 0 && offset < fill) total += record_bytes(offset);
  }
  RelLineNo = saved_rel;
  return total;
}

}  // namespace

void uCinit() {
  fill = 0;
  may_hold_dead = false;
  note_program_change();
}

void code_record_released() { may_hold_dead = true; }

int uCsize() { return fill; }
void uCsetsize(int n) {
  fill = n;
  may_hold_dead = true;
  note_program_change();
}

namespace {
// n bytes at the fill when the table holds them, else -1.
int take_in_place(int n) {
  if (uCSEG == nullptr || fill + n > MAX_CODE) return -1;
  const int offset = fill;
  fill += n;
  max_ncode = std::max(max_ncode, fill);
  return offset;
}

// A record that does not fit: the table compacted or grown first.
[[gnu::noinline]] int take_after_growth(int n) {
  if (uCSEG == nullptr) uRTERR(kErrMemoryFault);  // no level laid out
  // The record does not fit (one may end exactly at the end of the table).
  // Compaction only when replaced or erased lines left records behind.
  if (may_hold_dead) {
    if (live_bytes() < fill) uCreorg();
    else may_hold_dead = false;
  }
  // The store grows by a quarter of its fill at a time, so that the count of
  // live bytes above is taken once per that much new code whatever the
  // program's length, while that leaves the pool half its free room; else by
  // an eighth where the pool has room for it (saved levels are not moved out
  // for either), and at last by what the record needs.
  if (fill + n > MAX_CODE) {
    auto grow_by = [](int bytes, uint64_t room) {
      return static_cast<uint64_t>(bytes) + kBlock <= room && grow(bytes) == 0;
    };
    if (!grow_by(fill / 4 + n, WkSpc.free / 2) && !grow_by(fill / 8 + n, WkSpc.free)) grow(n);
  }
  const int offset = take_in_place(n);
  if (offset < 0) uRTERR(kErrMemoryFault);
  return offset;
}
}  // namespace

int uCalloc(int n) {
  const int offset = take_in_place(n);
  return offset >= 0 ? offset : take_after_growth(n);
}

void uCput(int offset, const unsigned char* bytes, int n) {
  std::memcpy(uCSEG + offset, bytes, static_cast<size_t>(n));
  note_program_change();
}

void uCload(const unsigned char* bytes, int n) {
  if (n > 0) std::memcpy(uCSEG, bytes, static_cast<size_t>(n));
  uCsetsize(n);
}

int uCadd(const unsigned char* code, int length) {
  if (length >= 512) uSYNerr(kErrLineTooLong);
  const int k = length < 255 ? length : kLongRecord;
  const int offset = uCalloc(k + 1);
  uCSEG[offset] = static_cast<unsigned char>(length < 255 ? length : 0);
  // A long record takes 511 bytes whatever the line's length; the bytes
  // behind the LEND are zero.
  if (k > length) std::memset(uCSEG + offset + 1 + length, 0, static_cast<size_t>(k - length));
  uCput(offset + 1, code, length);
  return offset;
}

int uCget(int offset, unsigned char* buffer, int n) {
  if (offset < 0 || offset >= fill) uRTERR(kErrInternal);  // no record there
  if (n == -1) {
    const int len = uCSEG[offset];
    if (len == 0) {
      n = kLongRecord;
    } else if (uCSEG[offset + len] == op::LEND) {
      n = len;
    } else if (offset + len + 256 < fill && uCSEG[offset + len + 256] == op::LEND) {
      n = len + 256;  // a record of an older program
    } else {
      uRTERR(kErrInternal);
    }
  }
  n = std::clamp(n, 0, std::min(512, MAX_CODE - offset - 1));
  std::memcpy(buffer, uCSEG + offset + 1, static_cast<size_t>(n));
  return n;
}

int uCgetlen(int node) {
  const int offset = uLTgetcode(node);
  return offset < 0 || offset >= fill ? 0 : uCSEG[offset];
}

unsigned char* uCpos(int offset) { return uCSEG + offset; }
int uCval(int offset) { return uCSEG[offset]; }

void uCsetpc(int offset) { uPC = uCSEG + offset + 1; }
void uCpcinc(int n) { uPC += n; }

bool uInBBCODE(const unsigned char* address) {
  return uCSEG != nullptr && address >= uCSEG && address < uCSEG + MAX_CODE;
}

int uMakeCodeSpace(int n) {
  if (uCSEG == nullptr) return 1;
  if (n > MAX_CODE && grow(n - MAX_CODE) != 0) return 1;
  max_ncode = std::max(max_ncode, n);
  return 0;
}

int uSVcode(unsigned char* buffer, int size, SectionWriter writer) {
  const int saved_rel = RelLineNo;
  int held = 0, total = 0;
  for (int node = uLTfirst(); node >= 0; node = uLTnext(node)) {
    const int offset = uLTgetcode(node);
    const int bytes = record_bytes(offset);
    if (held + bytes > size) {
      writer(buffer, held);
      held = 0;
    }
    std::memcpy(buffer + held, uCSEG + offset, static_cast<size_t>(bytes));
    held += bytes;
    total += bytes;
  }
  if (held > 0) writer(buffer, held);
  RelLineNo = saved_rel;
  return total;
}

void uLDcodeQRT(int n, SectionReader reader) {
  if (uMakeCodeSpace(n + 1) != 0) {
    uLTinit();
    uCinit();
    uRTERR(kErrMemoryFault);
  }
  reader(uCSEG, n);
  fill = n;
  may_hold_dead = true;
  note_program_change();
  const int saved_rel = RelLineNo;
  int at = 0;
  for (int node = uLTfirst(); node >= 0; node = uLTnext(node)) {
    if (at >= n) {
      set_code_offset(node, -1);  // more lines than records: the line has no code
      continue;
    }
    set_code_offset(node, at);
    at += record_bytes(at);
  }
  RelLineNo = saved_rel;
}

void uCreorg() {
  uWRKopen();
  uWRKstart();
  const int total = uSVcode(work_buffer, kWorkBufferBytes, uWRKwrite);
  uWRKstart();
  fill = 0;
  uLDcodeQRT(total, uWRKread);
  uWRKclose();
  may_hold_dead = false;
}
