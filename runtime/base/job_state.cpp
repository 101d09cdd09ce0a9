// The job-state block uGLOB.
#include "base/job_state.h"

#include <cstring>

namespace {
int g_job_no = 0;
int g_year_offset = 0;
// Text fields share storage with the words: byte 208, where the root begins, is the start of word
// 52.
char* glob_bytes() { return const_cast<char*>(reinterpret_cast<volatile char*>(uGLOB)); }
}  // namespace

void glob_init() {
  for (auto& w : uGLOB) w = 0;
}

int32_t glob_get(int word) { return static_cast<int32_t>(uGLOB[word]); }

void glob_set(int word, int32_t value) {
  uGLOB[word] = static_cast<uint32_t>(value);
  // A posted interrupt is polled at the next statement.
  if (word == kGlobIntrPending && value != 0) poll_request = 1;
}

// The field needs max + 1 bytes, as the NUL comes after the longest text: the root's 256 bytes
// from 208 end at 463, its NUL sits at 464 and the next field starts at 465. Longer text is cut
// without notice, and a null pointer stores an empty text.
void glob_set_text(std::size_t at, std::size_t max, const char* text) {
  char* p = glob_bytes() + at;
  std::size_t n = text ? std::strlen(text) : 0;
  if (n > max) n = max;
  if (n) std::memcpy(p, text, n);
  p[n] = '\0';
}

const char* glob_text(std::size_t at) { return glob_bytes() + at; }

const char* glob_root() { return glob_text(kGlobRootAt); }

void uCLRsys26() { uGLOB[kGlobSys26] = 0; }

void uSETsys7(int e) { uGLOB[kGlobLastError] = static_cast<uint32_t>(e); }

int uPROCno() { return g_job_no; }
void set_job_number(int number) { g_job_no = number; }
int year_offset() { return g_year_offset; }
void set_year_offset(int years) { g_year_offset = years < 0 ? 0 : years; }
