/*
 * Allocates, frees, reads and writes fixed-length records in a file whose record 0 heads a chain
 * of deleted ones. Freeing a record stores the old head in it and makes record 0 name it;
 * allocating takes the head and moves record 0 on to the next link, so the record freed last is
 * reused first. With an empty chain, allocation goes one past the last used record. Both
 * directions read record 0 into a Header, change it and write it back within one RecordSession.
 */
#include "files/linked_records.h"

#include <cerrno>
#include <cstring>

#include "files/block_cache.h"
#include "files/large_file.h"
#include "qrt/byte_order.h"

namespace {
constexpr int kHeaderMax = 14;

// The first 14 bytes of record 0: status at 0, chain at 2, last_used at 6, active at 10, high byte
// first. A chain of -1 means no deleted records.
struct Header {
  int16_t status = 0;
  int32_t chain = -1;
  uint32_t last_used = 0;
  uint32_t active = 0;
};

// When records count from zero, record 0 lies behind the 512-byte area, at the place record_at
// gives for number 0; otherwise the header is at start itself.
int64_t header_at(int calbrix_layout, int64_t start, int options) {
  return (calbrix_layout && (options & kRecFromZero)) ? start + 512 : start;
}

// With 100-byte records, record 3 is at start + 300 in the plain layout, start + 712 in the
// Calbrix layout counted from one, and start + 812 counted from zero.
int64_t record_at(int calbrix_layout, int from_zero, int64_t start, int reclen, int64_t n) {
  if (!calbrix_layout) return start + n * reclen;
  return from_zero ? start + 512 + n * reclen : start + 512 + (n - 1) * reclen;
}

int write_error() { return errno == EBADF ? 7 : errno == EFBIG ? 11 : 12; }

// Reads the first min(reclen, 14) bytes; false when they are not all there.
bool read_header(int fd, int64_t at, int reclen, Header* h, unsigned char* raw, int* code) {
  int n = reclen < kHeaderMax ? reclen : kHeaderMax;
  std::memset(raw, 0, kHeaderMax);
  ssize_t r = record_pread(fd, raw, static_cast<size_t>(n), at);
  if (r != n) {
    *code = r < 0 && errno == EBADF ? 7 : 10;
    return false;
  }
  h->status = static_cast<int16_t>(be_get(raw, 2));
  h->chain = static_cast<int32_t>(be_get(raw + 2, 4));
  // Records under 10 or 14 bytes have no room for these counts, which then read as 0.
  h->last_used = reclen >= 10 ? static_cast<uint32_t>(be_get(raw + 6, 4)) : 0;
  h->active = reclen >= 14 ? static_cast<uint32_t>(be_get(raw + 10, 4)) : 0;
  return true;
}

// raw must still hold what read_header put there: with 8-byte records, bytes 6 and 7 belong to no
// field and are written back as they were read.
int write_header(int fd, int64_t at, int reclen, const Header& h, unsigned char* raw) {
  int n = reclen < kHeaderMax ? reclen : kHeaderMax;
  be_put(raw, static_cast<uint16_t>(h.status), 2);
  be_put(raw + 2, static_cast<uint32_t>(h.chain), 4);
  if (reclen >= 10) be_put(raw + 6, h.last_used, 4);
  if (reclen >= 14) be_put(raw + 10, h.active, 4);
  ssize_t r = record_pwrite(fd, raw, static_cast<size_t>(n), at);
  if (r == n) return 0;
  return r < 0 ? write_error() : 11;
}
}  // namespace

// A result of zero or more means a transfer that came up short and gives 11; a negative one is
// judged by errno.
int GRerr(int64_t result) {
  if (result >= 0) return 11;
  return errno == EBADF ? 7 : errno == EFBIG ? 11 : 12;
}

// Returns the record number, 0 with *code set on failure, or -1 with *code 0 when no record is
// left.
int64_t QRTI_Getrec_LFSEx(int fd, int reclen, int calbrix_layout, int64_t start,
                          int64_t max_records, int options, int delete_check, int,
                          int* code, int, int no_count) {
  *code = 0;
  // Record 0 and the chain records through the block cache's copies of the file.
  RecordSession session(fd);
  if (reclen < 6) {
    *code = 10;
    return 0;
  }
  int64_t hat = header_at(calbrix_layout, start, options);
  Header h;
  unsigned char raw[kHeaderMax];
  if (!read_header(fd, hat, reclen, &h, raw, code)) return 0;
  int from_zero = (options & kRecFromZero) ? 1 : 0;
  int64_t taken;
  bool from_chain = h.chain != -1;
  if (from_chain) {
    taken = h.chain;
    // The head comes from the file, so it is checked before an offset is worked out from it.
    if (taken < 1 || taken > max_records) {
      *code = 10;
      return 0;
    }
    unsigned char mark[6];
    if (record_pread(fd, mark, 6, record_at(calbrix_layout, from_zero, start, reclen, taken)) != 6) {
      *code = 10;
      return 0;
    }
    // The head must look deleted before it is handed out: 0xEA in front with kRecMarker, otherwise
    // two zero bytes.
    if (options & kRecMarker) {
      if (mark[0] != kDeletedMark) {
        *code = 9;
        return 0;
      }
    } else if (mark[0] != 0 || mark[1] != 0) {
      *code = 10;
      return 0;
    }
    // The link sits behind the two mark bytes: if the head is 7 and record 7 holds 3, the caller
    // gets 7 and the head becomes 3.
    int32_t next = static_cast<int32_t>(be_get(mark + 2, 4));
    // A head that names itself would hand out the same record forever.
    h.chain = next == taken ? -1 : next;
  } else {
    // An unused record needs the last_used field, and its highest value cannot be counted on from.
    if (reclen < 10 || h.last_used == 0xFFFFFFFFu) return -1;
    taken = int64_t{h.last_used} + 1;
    if (taken > max_records) return -1;
    h.last_used = static_cast<uint32_t>(taken);
  }
  // no_count leaves out only records taken from the chain; a new record is always counted.
  if (!(no_count && from_chain)) ++h.active;
  int w = write_header(fd, hat, reclen, h, raw);
  if (w != 0) {
    *code = w;
    return 0;
  }
  // Clearing the link as well as the mark keeps QRTI_DelrecEx from taking the new record for a
  // deleted one before it is written.
  if (!calbrix_layout && delete_check) {
    unsigned char zero[6] = {};
    if (record_pwrite(fd, zero, 6, record_at(0, 0, start, reclen, taken)) != 6) {
      *code = write_error();
      return 0;
    }
  }
  return taken;
}

int64_t QRTI_Getrec_LFS(int fd, int reclen, int calbrix_layout, int64_t start,
                        int64_t max_records, int options, int delete_check, int calbrix_mode,
                        int* code) {
  return QRTI_Getrec_LFSEx(fd, reclen, calbrix_layout, start, max_records, options, delete_check,
                           calbrix_mode, code, 10, 0);
}

// The number is cut to 32 bits, so max_records must not exceed 2147483647.
int32_t QRTI_Getrec(int fd, int reclen, int calbrix_layout, int64_t start, int64_t max_records,
                    int options, int delete_check, int calbrix_mode, int* code) {
  return static_cast<int32_t>(QRTI_Getrec_LFS(fd, reclen, calbrix_layout, start, max_records,
                                              options, delete_check, calbrix_mode, code));
}

// Returns 0 in every case; the outcome is in *code alone. Code 13 means the record already carries
// the deleted mark.
int QRTI_DelrecEx(int fd, int reclen, int calbrix_layout, int64_t start, int64_t record,
                  int delete_check, int, int, int options, int* code, int, int no_count) {
  *code = 0;
  // Record 0 and the chain records through the block cache's copies of the file.
  RecordSession session(fd);
  if (reclen < 6) {
    *code = 10;
    return 0;
  }
  int64_t hat = header_at(calbrix_layout, start, options);
  Header h;
  unsigned char raw[kHeaderMax];
  if (!read_header(fd, hat, reclen, &h, raw, code)) return 0;
  // Record 0 is the header, and a record never handed out is not deleted.
  if (record < 1 || record > 0x7FFFFFFF || (reclen >= 10 && record > h.last_used)) {
    *code = 10;
    return 0;
  }
  // Deleting the chain head again would link it to itself.
  if (record == h.chain) {
    *code = 10;
    return 0;
  }
  int from_zero = (options & kRecFromZero) ? 1 : 0;
  int64_t rat = record_at(calbrix_layout, from_zero, start, reclen, record);
  unsigned char cur[6] = {};
  // A short read is accepted here, because a record can be handed out and never written; both
  // tests below then let it pass.
  ssize_t got = record_pread(fd, cur, 6, rat);
  if (options & kRecMarker) {
    if (got >= 1 && cur[0] == kDeletedMark) {
      *code = 13;
      return 0;
    }
  } else if (delete_check && got == 6 && cur[0] == 0 && cur[1] == 0 &&
             (cur[2] | cur[3] | cur[4] | cur[5]) != 0) {
    *code = 10;
    return 0;
  }
  // The record gets its link before record 0 names it, so a stop between the two writes leaves the
  // old chain whole. With head 3, deleting 7 writes 3 into record 7 and then 7 into record 0.
  unsigned char mark[6] = {static_cast<unsigned char>((options & kRecMarker) ? kDeletedMark : 0), 0};
  be_put(mark + 2, static_cast<uint32_t>(h.chain), 4);
  if (record_pwrite(fd, mark, 6, rat) != 6) {
    *code = write_error();
    return 0;
  }
  if (!read_header(fd, hat, reclen, &h, raw, code)) return 0;
  h.chain = static_cast<int32_t>(record);
  if (!no_count && reclen >= 14 && h.active > 0) --h.active;
  int w = write_header(fd, hat, reclen, h, raw);
  if (w != 0) {
    *code = w;
    return 0;
  }
  return 0;
}

int QRTI_Delrec(int fd, int reclen, int calbrix_layout, int64_t start, int64_t record,
                int delete_check, int m47_mode, int calbrix_mode, int options, int* code) {
  return QRTI_DelrecEx(fd, reclen, calbrix_layout, start, record, delete_check, m47_mode,
                       calbrix_mode, options, code, 10, 0);
}

// Tries the cached copy first and opens a session only when that gives nothing. Returns the bytes
// read or a negative result, and *short_read is set in both cases when that is below n.
int64_t QRTI_Lread(int fd, int64_t start, int reclen, int64_t record, unsigned char* buffer,
                   int n, int layout, int* short_read) {
  int64_t at = record_at(layout & kLayoutCalbrix, (layout & kLayoutFromZero) ? 1 : 0, start,
                         reclen, record);
  if (n > 0 && record_copy_read(fd, buffer, static_cast<size_t>(n), at)) {
    *short_read = 0;
    return n;
  }
  RecordSession session(fd);
  ssize_t r = record_pread(fd, buffer, static_cast<size_t>(n), at);
  *short_read = r < n;
  return r;
}

int QRTI_Lwrite(int fd, int64_t start, int reclen, int64_t record, const unsigned char* buffer,
                int n, int layout) {
  RecordSession session(fd);
  int64_t at = record_at(layout & kLayoutCalbrix, (layout & kLayoutFromZero) ? 1 : 0, start,
                         reclen, record);
  // Bytes beyond the record length are dropped so that the next record is not touched.
  if (n > reclen) n = reclen;
  ssize_t r = record_pwrite(fd, buffer, static_cast<size_t>(n), at);
  if (r != n) return r < 0 ? (errno == EBADF ? 7 : errno == EFBIG ? 11 : 8) : 11;
  static const unsigned char zeros[4096] = {};
  // Fills the rest of the record with zeros, so no old data stays behind: 100 bytes into a
  // 10000-byte record are followed by chunks of 4096, 4096 and 1708.
  for (int64_t done = n; done < reclen;) {
    int64_t chunk = reclen - done < 4096 ? reclen - done : 4096;
    if (record_pwrite(fd, zeros, static_cast<size_t>(chunk), at + done) != chunk) return 11;
    done += chunk;
  }
  return 0;
}
