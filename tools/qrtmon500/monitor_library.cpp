/*
 * Finds the procedure library for the monitor and measures its free space. setup_library runs once
 * at the start and decides the source: if it fills g_private, library_view rereads the file into
 * that copy at each call; otherwise it points straight into the attached segment. A view owns
 * nothing, so it is good only while that memory stays in place. library_status combines the two
 * steps into the line for the status screen.
 */
#include "monitor_library.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/installation.h"
#include "monitor_state.h"
#include "qrt/config_access.h"
#include "qrt/shared_area.h"

namespace {

std::vector<unsigned char> g_private;
std::string g_file;

uint32_t u32_at(const unsigned char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// An empty library of size bytes: one free block and the end word.
void empty_library(std::vector<unsigned char>& lib) {
  // The free length leaves out the block's header and the end word: with an 8-byte header, 512
  // bytes give 500.
  const SHLIBBLOCK block{kShlibFree, static_cast<uint32_t>(lib.size() - sizeof(SHLIBBLOCK) - 4)};
  std::memcpy(lib.data(), &block, sizeof block);
  std::memcpy(lib.data() + lib.size() - 4, &kShlibEnd, 4);
}

// Reads the file into the private copy when it is no larger than the copy
// less its end word.
void slib_read_file() {
  const int fd = ::open(g_file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st{};
  // The last 4 bytes of the copy stay out of reach, which keeps the end word: a 512-byte copy
  // takes files up to 508 bytes. setup_library has made the copy at least one 512-byte block long,
  // so the subtraction can't wrap.
  if (::fstat(fd, &st) == 0 && st.st_size > 0 && static_cast<std::size_t>(st.st_size) <= g_private.size() - 4) {
    std::vector<unsigned char> bytes(static_cast<std::size_t>(st.st_size));
    // The bytes pass through a buffer first, so a short read leaves the copy untouched.
    if (::pread(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()))
      std::memcpy(g_private.data(), bytes.data(), bytes.size());
  }
  ::close(fd);
}

}  // namespace

void setup_library() {
  const char* size = uGETenv("BBSHLIB");
  const char* file = uGETenv("BBSHLIBFILE");
  if (!size || !*size || !file || !*file) return;
  const long bytes = std::atol(size);
  // Also refuses a text without a number, for which atol gives 0.
  if (bytes < static_cast<long>(sizeof(SHLIBBLOCK) + 4)) return;
  // The run-time keeps its area in whole 512-byte blocks.
  g_private.assign(static_cast<std::size_t>((bytes + 511) / 512 * 512), 0);
  empty_library(g_private);
  g_file = file;
  slib_read_file();
}

bool library_view(LibraryView& view) {
  if (!monitor().installed) return false;
  if (!g_private.empty()) {
    slib_read_file();
    view = {g_private.data(), g_private.size()};
    return true;
  }
  const Installation& inst = installation();
  if (!inst.main || !inst.anchor || inst.anchor[kAnchorShlibFlag] != 1) return false;
  if (inst.hdr.umem_off <= inst.hdr.shlib_off) return false;
  view = {inst.main + inst.hdr.shlib_off, inst.hdr.umem_off - inst.hdr.shlib_off};
  return true;
}

long library_free_bytes(const LibraryView& view) {
  long used = 0;
  for (std::size_t at = 0; at + sizeof(SHLIBBLOCK) <= view.size;) {
    const uint32_t state = u32_at(view.data + at);
    const uint32_t length = u32_at(view.data + at + 4);
    // A length running past the view ends the walk, so damaged data can't lead it outside. The
    // loop condition keeps the subtraction from wrapping.
    if (state == kShlibEnd || length > view.size - at - sizeof(SHLIBBLOCK)) break;
    if (state != kShlibFree) used += length;
    at += sizeof(SHLIBBLOCK) + length;
  }
  // An empty 512-byte library gives 512 - 0 - 12 = 500; with one block of 100 bytes in use it
  // gives 400.
  return static_cast<long>(view.size) - used - 12;
}

std::string library_status() {
  LibraryView view;
  if (!library_view(view)) return "";
  if (g_private.empty()) return "Shared library installed (" + std::to_string(library_free_bytes(view)) + " bytes free)";
  if (g_file.size() >= 22) return "BBSHLIBFILE: ..." + g_file.substr(g_file.size() - 21);
  return "BBSHLIBFILE: " + g_file;
}
