// What the run-time relies on of the Datrova ISAM library, "libdtvISAM.so",
// an outside library with the interface of an ISAM library: the records
// its index information fills and the entry points bound by name.
//
// The library's records are native in-memory structures, never stored by
// the run-time: fixed-width fields, with static_asserts on the sizes both
// sides must agree on.
#pragma once

#include <cstdint>

constexpr int kDtvMaxKeyParts = 10;
constexpr int16_t kDtvDataAfterKey = 0x40;  // key 1 flag: data behind the key

struct dtv_keypart {
  int16_t kp_start;
  int16_t kp_leng;
  int16_t kp_type;
};

// The description of a key (isindexinfo 1 and isstart).
struct keydesc {
  int16_t k_flags;
  int16_t k_nparts;
  dtv_keypart k_part[kDtvMaxKeyParts];
  int16_t k_len;
  int32_t k_rootnode;
};
static_assert(sizeof(keydesc) == 72);

// The dictionary information (isindexinfo 0).
struct dtv_dictinfo {
  int16_t di_nkeys;
  int16_t di_recsize;
  int16_t di_idxsize;
  int32_t di_nrecords;
};
static_assert(sizeof(dtv_dictinfo) == 12);

// Read and start modes, and the open mode the run-time uses.
enum DtvMode : int {
  kDtvLast = 1,
  kDtvNext = 2,
  kDtvPrev = 3,
  kDtvEqual = 5,
  kDtvGreaterEqual = 7,
};
constexpr int kDtvInOut = 2;

// Error numbers of the library (ISAM numbering, 100 up) and of the layer.
enum DtvError : int {
  kDtvDuplicate = 100,
  kDtvBadArgument = 102,
  kDtvBadFile = 105,
  kDtvLocked = 107,
  kDtvEndOfFile = 110,
  kDtvNoRecord = 111,
  kDtvBadName = 114,
  kDtvNoMemory = 116,
  kDtvEmptyBuffer = 2001,
  kDtvBadRecordNumber = 2002,
  kDtvMissingRecord = 2004,
};

// The entry points, in the order they are bound.
extern "C" {
using dtv_isopen_fn = int (*)(const char* name, int mode);
using dtv_isclose_fn = int (*)(int fd);
using dtv_isread_fn = int (*)(int fd, char* record, int mode);
using dtv_iswrite_fn = int (*)(int fd, char* record);
using dtv_isrewrec_fn = int (*)(int fd, long recnum, char* record);
using dtv_isdelrec_fn = int (*)(int fd, long recnum);
using dtv_isindexinfo_fn = int (*)(int fd, void* buffer, int number);
using dtv_isdelcurr_fn = int (*)(int fd);
using dtv_isstart_fn = int (*)(int fd, keydesc* key, int length, char* record, int mode);
using dtv_long_address_fn = long* (*)(int fd);
using dtv_int_address_fn = int* (*)(int fd);
using dtv_setrecnum_fn = int (*)(int fd, long recnum);
using dtv_query_fn = int (*)(int fd, const char* name);
using dtv_file_opt_fn = int (*)(int fd, int first, int second);
}
