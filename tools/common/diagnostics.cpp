/*
 * Prints an installation's layout, header values and raw bytes, and overwrites the start of its
 * main segment from an image. The layout rows and the header printout take their numbers from
 * inst.hdr, the copy held in the Installation, and do not read the segment again. The total and
 * the byte dump work with either an attached segment or an open file, while write_shm needs the
 * segment.
 */
#include "common/diagnostics.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr long kExamineMax = 100;
constexpr long kExamineEnd = 20000;
constexpr std::size_t kImageBytes = 20000;

// The flush makes pending output visible before the program blocks on the read.
void wait_char(std::FILE* out, std::FILE* in) {
  std::fflush(out);
  std::fgetc(in);
}

// Size of the main segment as the header lays it out (the shared file's
// own 2100 anchor bytes excluded).
long main_bytes(const Installation& inst) {
  // An attached segment takes precedence over the descriptor. With neither, the size is 0, so
  // examine turns down every range.
  if (inst.main) return static_cast<long>(inst.main_size);
  if (inst.fd < 0) return 0;
  const off_t end = ::lseek(inst.fd, 0, SEEK_END);
  // A file of 2612 bytes gives 512; a failed lseek or a file no longer than the anchor gives 0.
  return end > static_cast<off_t>(kAnchorSize) ? static_cast<long>(end - kAnchorSize) : 0;
}

}  // namespace

void show_mem_usage(const Installation& inst, std::FILE* out, std::FILE* in) {
  const M_HDR& h = inst.hdr;
  struct Area {
    const char* name;
    long offset, end;
    const char* count_text;
    int count;
  };
  // The areas lie back to back, so each one ends where the next begins and its size is the
  // difference of two offsets. The order here must follow the order in the segment.
  const Area areas[] = {
      {"main", 0, h.job_off, nullptr, 0},
      {"job", h.job_off, h.lock_off, "users = ", h.njobs},
      {"lock", h.lock_off, h.lockq_off, "locks = ", inst.lock_entries()},
      {"lockq", h.lockq_off, h.fc_off, nullptr, 0},
      {"fcntl", h.fc_off, h.shlib_off, "files = ", h.nfiles},
      {"sproc", h.shlib_off, h.umem_off, nullptr, 0},
      {"umem", h.umem_off, h.tas_off, nullptr, 0},
  };
  std::fprintf(out, "%17.6s%7s\n", "offset", "size");
  for (const Area& a : areas) {
    std::fprintf(out, "%-10s%7ld%7ld", a.name, a.offset, a.end - a.offset);
    if (a.count_text) std::fprintf(out, "%10s%4d", a.count_text, a.count);
    std::fputc('\n', out);
  }
  std::fprintf(out, "\n%-17s%7ld\n", "total", main_bytes(inst));
  wait_char(out, in);
}

void show_mhdr(const Installation& inst, std::FILE* out, std::FILE* in) {
  const M_HDR& h = inst.hdr;
  std::fprintf(out, "job offset   =%d\n", static_cast<int>(h.job_off));
  std::fprintf(out, "lock offset  =%d\n", static_cast<int>(h.lock_off));
  std::fprintf(out, "lockq offset =%d\n", static_cast<int>(h.lockq_off));
  std::fprintf(out, "fcntl offset =%d\n", static_cast<int>(h.fc_off));
  std::fprintf(out, "sproc offset =%d\n", static_cast<int>(h.shlib_off));
  std::fprintf(out, "umem offset  =%d\n", static_cast<int>(h.umem_off));
  std::fprintf(out, "max jobs     =%d\n", h.njobs);
  std::fprintf(out, "max qrb jobs =%d\n", h.nfg);
  std::fprintf(out, "max locks    =%d\n", h.nlocks);
  std::fprintf(out, "max files    =%d\n", h.nfiles);
  std::fprintf(out, "max lock Q   =%d\n", h.nlockq);
  std::fprintf(out, "max user     =%d\n", h.umem_size);
  wait_char(out, in);
}

void examine(const Installation& inst, std::FILE* out, std::FILE* in) {
  std::fputs("\nStart, Len : ", out);
  std::fflush(out);
  char line[128];
  if (!std::fgets(line, sizeof line, in)) return;
  // Two numbers apart by a comma, blanks or both.
  char* p = line;
  char* end = nullptr;
  const long start = std::strtol(p, &end, 10);
  if (end == p) return;
  // strtol skips blanks itself but would stop at a comma, so separators are stepped over first.
  p = end + std::strspn(end, ", \t");
  const long len = std::strtol(p, &end, 10);
  if (end == p) return;
  // start + len is the end just past the last byte: 19900,100 reaches exactly 20000 and passes
  // that limit, 19901,100 does not.
  if (start < 0 || len <= 0 || len > kExamineMax || start + len > kExamineEnd || start + len > main_bytes(inst))
    return;
  std::vector<unsigned char> bytes(static_cast<std::size_t>(len));
  // Offsets count from the start of the main area, so in the file start 0 is byte 2100.
  if (inst.main) {
    std::memcpy(bytes.data(), inst.main + start, bytes.size());
  } else if (::pread(inst.fd, bytes.data(), bytes.size(), static_cast<off_t>(kAnchorSize + start)) != len) {
    return;
  }
  for (unsigned char b : bytes) std::fprintf(out, "%02x ", b);
  std::fputc('\n', out);
}

bool write_shm(Installation& inst, const unsigned char* image, std::size_t image_size) {
  if (!inst.main) return false;
  // The smallest of the three sizes wins; segment bytes beyond it keep their contents.
  std::memcpy(inst.main, image, std::min({kImageBytes, image_size, inst.main_size}));
  return true;
}

std::string pljust(const std::string& text, std::size_t width) {
  std::string s = text;
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

void pljust(const std::string& text, std::size_t width, std::FILE* out) { std::fputs(pljust(text, width).c_str(), out); }

void get_mem_size(unsigned char* anchor_image, long size) {
  char text[32];
  const int n = std::snprintf(text, sizeof text, "%08ld", size);
  // Exactly the digits are copied, without a terminating null: 54321 is stored as 00054321.
  std::memcpy(anchor_image + 2004, text, static_cast<std::size_t>(std::min(n, 8)));
}

void size_error(const char* name, long size, std::FILE* out) {
  std::fprintf(out, " structure %s is not a multiple of 4 bytes [%d]\n", name, static_cast<int>(size));
}
