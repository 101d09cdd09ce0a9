// A fresh job in the Calbrix mode, in-process: its channel table laid out,
// the dialect's packages registered and its reserved words in force, lines
// compiled and run as immediate lines; with readers of the files it makes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/base_state.h"
#include "compiler/reserved_words.h"
#include "compiler/translator_state.h"
#include "interp/builtin_routines.h"
#include "interp/call_escape.h"
#include "interp/engine.h"
#include "interp/package_table.h"
#include "packages/calbrix/calbrix_mode.h"
#include "support/channel_job.h"
#include "support/immediate_run_level.h"

namespace qrt_test {

// Big-endian fields of hand-made file headers.
inline void put_be(std::vector<unsigned char>& b, int at, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) b[static_cast<size_t>(at + i)] = static_cast<unsigned char>(v >> (8 * (n - 1 - i)));
}
inline uint64_t get_be(const std::vector<unsigned char>& b, int at, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | b[static_cast<size_t>(at + i)];
  return v;
}

class CalbrixJob : public ChannelJobOn<gen_test::RunLines> {
 protected:
  void SetUp() override {
    ChannelJobOn::SetUp();
    setenv("BBEXTENSION", "CLBX", 1);
    setenv("BBEXTMESS", "N", 1);
    is_CLBX = 1;
    reset_package_table();
    uBINinit();
    set_escape(op::esc(op::CALL), uCALL);
    uCX_INIT();
    ASSERT_EQ(is_CLBX, 1);
    read_translator_settings();
    uRSVsort();
  }
  void TearDown() override {
    ChannelJobOn::TearDown();
    is_CLBX = 0;
    reset_package_table();
    unsetenv("BBEXTENSION");
    unsetenv("BBEXTMESS");
    read_translator_settings();
    uRSVsort();
  }
  // Runs the statements (" \\ " between them); the run-time error, 0 none.
  int run_text(const std::string& line) { return run_statements(line); }
  // The bytes of string variable name.
  std::vector<unsigned char> bytes_of(const char* name) {
    const std::string t = text(name);
    return std::vector<unsigned char>(t.begin(), t.end());
  }
  static std::vector<unsigned char> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
  }
  static void write_file(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
};

}  // namespace qrt_test
