// A fresh, empty program store for each test, and helpers that enter lines
// the way the translator does: code into the store, then its node.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/run_mode.h"
#include "store/code_store.h"
#include "store/labels.h"
#include "store/line_table.h"
#include "store/opcodes.h"
#include "store/store_hooks.h"
#include "store/workspace.h"
#include "support/fresh_job.h"

namespace store_test {

using Bytes = std::vector<unsigned char>;

inline std::string& messages() {
  static std::string text;
  return text;
}
inline void capture(const char* text) { messages() += text; }

// A stream that program file sections are written to and read back from.
inline Bytes& stream() {
  static Bytes s;
  return s;
}
inline size_t& read_at() {
  static size_t at = 0;
  return at;
}
inline int write_stream(const void* buffer, int n) {
  const auto* p = static_cast<const unsigned char*>(buffer);
  stream().insert(stream().end(), p, p + n);
  return 0;
}
inline int read_stream(void* buffer, int n) {
  auto* p = static_cast<unsigned char*>(buffer);
  for (int i = 0; i < n; ++i) p[i] = read_at() < stream().size() ? stream()[read_at()++] : 0;
  return 0;
}

// A line LBEG, LNI tag, filler bytes, LEND of `length` bytes in all.
inline Bytes line_code(int tag, int length = 4) {
  Bytes b(static_cast<size_t>(length), op::ADD);
  b[0] = op::LBEG;
  b[1] = op::LNI;
  b[2] = static_cast<unsigned char>(tag);
  b[static_cast<size_t>(length - 1)] = op::LEND;
  return b;
}

inline int enter(int n, int tag, int length = 4) {
  const Bytes b = line_code(tag, length);
  return uLTaddCode(n, uCadd(b.data(), static_cast<int>(b.size())));
}

// The tag stored in a node's code, -1 when it has none.
inline int tag_of(int node) {
  if (node < 0 || uLTgetcode(node) < 0) return -1;
  unsigned char buf[512];
  uCget(uLTgetcode(node), buf, -1);
  return buf[2];
}

// Line numbers of the lines with code, in program order.
inline std::vector<int> order() {
  std::vector<int> numbers;
  for (int n = uLTfirst(); n >= 0; n = uLTnext(n)) numbers.push_back(uLTlno(n));
  return numbers;
}

class ProgramStore : public qrt_test::FreshJob {
 protected:
  void SetUp() override {
    FreshJob::SetUp();
    messages().clear();
    stream().clear();
    read_at() = 0;
    store_hooks().line_message = capture;
  }
  // Takes the pool's free memory: no table can grow any more.
  static void exhaust_pool() {
    uint8_t* rest = nullptr;
    uWkSpcGetMem(uWkSpcFree(), &rest);
  }
};

}  // namespace store_test
