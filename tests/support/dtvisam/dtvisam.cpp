// A stand-in for the Datrova ISAM library, written from what the channel
// layer expects of it: the seventeen entry points over a file of its own
// layout.
//
// The file: a 64-byte header "DTVSTAND <record size> <key length> <flags>",
// then record r at 64 + (r - 1) x (record size + 1): one byte 'Y' while the
// record exists, and the record. Key 1 is the first <key length> bytes of a
// record (none for a data file); flag 0x40 marks data after the key. The key
// order is worked out at each keyed read.
//
// Each isread is appended to the file named by DTVISAM_LOG ("isread <mode>
// <record>"), and so are the file options and alternative queries.
// DTVISAM_FAIL="name:error[,name:error]" makes every call of the named
// entry point fail with that error number.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "packages/datrova/dtv_isam.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int kHeader = 64;

struct File {
  int fd = -1;          // the library's own descriptor
  int recsize = 0;
  int keylen = 0;
  int flags = 0;
  long current = 0;
  int err = 0;
};

std::map<int, File> g_files;
int g_no_file_err = 0;

void log(const std::string& line) {
  const char* path = std::getenv("DTVISAM_LOG");
  if (!path) return;
  if (FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

// The injected error of the named entry point, 0 when none.
int injected(const char* name) {
  const char* list = std::getenv("DTVISAM_FAIL");
  if (!list) return 0;
  const std::string s = list;
  const std::string n = std::string(name) + ":";
  for (std::size_t at = s.find(n); at != std::string::npos; at = s.find(n, at + 1))
    if (at == 0 || s[at - 1] == ',') return std::atoi(s.c_str() + at + n.size());
  return 0;
}

File* file(int fd) {
  auto it = g_files.find(fd);
  return it == g_files.end() ? nullptr : &it->second;
}

int fail(File* f, int e) {
  if (f) f->err = e;
  else g_no_file_err = e;
  return -1;
}

off_t slot(const File& f, long r) { return kHeader + static_cast<off_t>(r - 1) * (f.recsize + 1); }

long highest(const File& f) {
  const off_t end = lseek(f.fd, 0, SEEK_END);
  return end <= kHeader ? 0 : static_cast<long>((end - kHeader) / (f.recsize + 1));
}

bool load(const File& f, long r, std::string* data) {
  if (r < 1 || r > highest(f)) return false;
  std::string b(static_cast<std::size_t>(f.recsize) + 1, '\0');
  if (pread(f.fd, b.data(), b.size(), slot(f, r)) != static_cast<ssize_t>(b.size()) || b[0] != 'Y') return false;
  if (data) *data = b.substr(1);
  return true;
}

void store(const File& f, long r, const char* record, bool present) {
  std::string b(1, present ? 'Y' : '\0');
  b.append(record ? std::string(record, static_cast<std::size_t>(f.recsize)) : std::string(f.recsize, '\0'));
  (void)!pwrite(f.fd, b.data(), b.size(), slot(f, r));
}

// Present records in key order (by record number for a data file).
std::vector<std::pair<std::string, long>> ordered(const File& f) {
  std::vector<std::pair<std::string, long>> all;
  std::string d;
  for (long r = 1, n = highest(f); r <= n; ++r)
    if (load(f, r, &d)) all.push_back({f.keylen > 0 ? d.substr(0, static_cast<std::size_t>(f.keylen)) : std::string(), r});
  std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return all;
}

std::string key_of(const File& f, const char* record) { return std::string(record, static_cast<std::size_t>(f.keylen)); }

}  // namespace

EXPORT int isopen(const char* name, int) {
  if (int e = injected("isopen")) return fail(nullptr, e);
  const int own = open(name, O_RDWR);
  if (own < 0) return fail(nullptr, 114);
  char head[kHeader + 1] = {};
  File f;
  if (pread(own, head, kHeader, 0) != kHeader ||
      std::sscanf(head, "DTVSTAND %d %d %d", &f.recsize, &f.keylen, &f.flags) != 3 || f.recsize < 4 ||
      f.keylen < 0 || f.keylen > f.recsize) {
    close(own);
    return fail(nullptr, 105);
  }
  f.fd = own;
  // The caller's descriptor is a descriptor of its own, which the caller may
  // close without harm to the library's.
  const int given = dup(own);
  g_files[given] = f;
  return given;
}

EXPORT int isclose(int fd) {
  File* f = file(fd);
  if (!f) return fail(nullptr, 105);
  close(f->fd);
  close(fd);
  g_files.erase(fd);
  return 0;
}

EXPORT int isindexinfo(int fd, void* buffer, int number) {
  File* f = file(fd);
  if (!f) return fail(nullptr, 105);
  if (int e = injected("isindexinfo")) return fail(f, e);
  if (number == 0) {
    dtv_dictinfo d{};
    d.di_nkeys = f->keylen > 0 ? 1 : 0;
    d.di_recsize = static_cast<int16_t>(f->recsize);
    d.di_idxsize = static_cast<int16_t>(f->keylen);
    d.di_nrecords = static_cast<int32_t>(ordered(*f).size());
    std::memcpy(buffer, &d, sizeof d);
    return 0;
  }
  keydesc k{};
  k.k_flags = static_cast<int16_t>(f->flags);
  k.k_nparts = f->keylen > 0 ? 1 : 0;
  k.k_part[0] = {0, static_cast<int16_t>(f->keylen), 0};
  k.k_len = static_cast<int16_t>(f->keylen);
  std::memcpy(buffer, &k, sizeof k);
  return 0;
}

EXPORT int isstart(int fd, keydesc* key, int, char* record, int mode) {
  File* f = file(fd);
  if (!f) return fail(nullptr, 105);
  if (int e = injected("isstart")) return fail(f, e);
  if (key) return 0;  // record-number order from the current record
  if (mode == kDtvLast) {
    f->current = highest(*f) + 1;
    return 0;
  }
  if (mode == kDtvEqual && record && f->keylen > 0) {
    for (const auto& [k, r] : ordered(*f))
      if (k == key_of(*f, record)) {
        f->current = r;
        return 0;
      }
    return fail(f, kDtvNoRecord);
  }
  return fail(f, kDtvBadArgument);
}

EXPORT int isread(int fd, char* record, int mode) {
  File* f = file(fd);
  if (!f) return fail(nullptr, 105);
  log("isread " + std::to_string(mode) + " " + std::to_string(f->current));
  if (int e = injected("isread")) return fail(f, e);
  std::string d;
  long found = 0;
  if (mode == kDtvEqual && f->keylen == 0) {
    found = f->current;
  } else {
    const auto all = ordered(*f);
    std::string now;
    const bool here = load(*f, f->current, &now);
    const std::string key = f->keylen > 0 ? (here && mode != kDtvGreaterEqual ? now.substr(0, f->keylen) : key_of(*f, record)) : "";
    if (mode == kDtvGreaterEqual || mode == kDtvEqual) {
      for (const auto& [k, r] : all)
        if (k >= key && (mode == kDtvGreaterEqual || k == key)) {
          found = r;
          break;
        }
      if (!found) return fail(f, kDtvNoRecord);
    } else if (mode == kDtvNext || mode == kDtvPrev) {
      auto before = [&](const std::pair<std::string, long>& e) {
        // From a record that is not there, the next is the first key above
        // the caller's.
        return f->keylen > 0 ? (e.first < key || (e.first == key && (!here || e.second <= f->current)))
                             : e.second <= f->current;
      };
      if (mode == kDtvNext) {
        for (const auto& e : all)
          if (!before(e) && !(here && e.second == f->current)) {
            found = e.second;
            break;
          }
      } else {
        for (auto it = all.rbegin(); it != all.rend(); ++it) {
          const bool after = f->keylen > 0 ? it->first > key || (it->first == key && (!here || it->second >= f->current))
                                           : it->second >= f->current;
          if (!after) {
            found = it->second;
            break;
          }
        }
      }
      if (!found) return fail(f, kDtvEndOfFile);
    } else {
      return fail(f, kDtvBadArgument);
    }
  }
  if (!load(*f, found, &d)) return fail(f, kDtvNoRecord);
  std::memcpy(record, d.data(), d.size());
  f->current = found;
  return 0;
}

EXPORT int isrewrec(int fd, long recnum, char* record) {
  File* f = file(fd);
  if (!f) return fail(nullptr, 105);
  if (int e = injected("isrewrec")) return fail(f, e);
  if (recnum < 1) return fail(f, kDtvBadArgument);
  if (f->keylen > 0)
    for (const auto& [k, r] : ordered(*f))
      if (r != recnum && k == key_of(*f, record)) return fail(f, kDtvDuplicate);
  store(*f, recnum, record, true);
  f->current = recnum;
  return 0;
}

EXPORT int isdelrec(int fd, long recnum) {
  File* f = file(fd);
  if (!f) return fail(nullptr, 105);
  if (int e = injected("isdelrec")) return fail(f, e);
  if (!load(*f, recnum, nullptr)) return fail(f, kDtvNoRecord);
  store(*f, recnum, nullptr, false);
  return 0;
}

EXPORT int isdelcurr(int fd) {
  File* f = file(fd);
  if (!f) return fail(nullptr, 105);
  return isdelrec(fd, f->current);
}

EXPORT int iswrite(int fd, char*) { return fail(file(fd), kDtvBadArgument); }
EXPORT int isrewrite(int fd, char*) { return fail(file(fd), kDtvBadArgument); }
EXPORT int isdelete(int fd, char*) { return fail(file(fd), kDtvBadArgument); }

EXPORT long* dtv_is_recnum(int fd) {
  File* f = file(fd);
  return f ? &f->current : nullptr;
}

EXPORT int* dtv_is_errno(int fd) {
  File* f = file(fd);
  return f ? &f->err : &g_no_file_err;
}

EXPORT int is_setrecnum(int fd, long recnum) {
  File* f = file(fd);
  if (!f) return fail(nullptr, 105);
  f->current = recnum;
  return 0;
}

EXPORT int is_dtv_use_altquery(int fd, const char* name) {
  log(std::string("use ") + name);
  return file(fd) ? 0 : fail(nullptr, 105);
}

EXPORT int is_dtv_disuse_altquery(int fd, const char* name) {
  log(std::string("disuse ") + name);
  return file(fd) ? 0 : fail(nullptr, 105);
}

#ifndef DTVISAM_WITHOUT_FILE_OPTION
EXPORT int is_dtv_set_file_opt2(int fd, int first, int second) {
  log(std::string("option ") + static_cast<char>(first) + static_cast<char>(second));
  return file(fd) ? 0 : fail(nullptr, 105);
}
#endif
