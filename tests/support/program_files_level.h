// A fresh, empty program level for each test, a scratch directory, and
// helpers that enter lines and names and take a picture of the tables.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/job_state.h"
#include "base/run_mode.h"
#include "compiler/translator_state.h"
#include "qrt/byte_order.h"
#include "shell/command_loop.h"
#include "shell/program_commands.h"
#include "store/code_store.h"
#include "store/labels.h"
#include "store/line_table.h"
#include "store/numeric_names.h"
#include "store/numeric_store.h"
#include "store/opcodes.h"
#include "store/program_file.h"
#include "store/string_store.h"
#include "store/workspace.h"
#include "support/fresh_job.h"
#include "support/raised_error.h"
#include "support/scratch_files.h"

namespace progfile_test {

using Bytes = std::vector<unsigned char>;

// A line LBEG, LNI tag, filler, LEND of `length` bytes in all.
inline Bytes line_code(int tag, int length = 4) {
  Bytes b(static_cast<size_t>(length), op::ADD);
  b[0] = op::LBEG;
  b[1] = op::LNI;
  b[2] = static_cast<unsigned char>(tag);
  b[static_cast<size_t>(length - 1)] = op::LEND;
  return b;
}

// GOTO to a line node: LBEG, escape GOTOQRT, node (4 bytes), LEND.
inline Bytes goto_code(uint32_t node) {
  Bytes b{op::LBEG, op::ESCAPE, static_cast<unsigned char>(op::GOTOQRT - 256), 0, 0, 0, 0, op::LEND};
  be_put(b.data() + 3, node, 4);
  return b;
}

inline int enter_code(int n, const Bytes& b) {
  return uLTaddCode(n, uCadd(b.data(), static_cast<int>(b.size())));
}
inline int enter(int n, int tag, int length = 4) { return enter_code(n, line_code(tag, length)); }

// Everything a saved program carries, read through the owners' accessors.
struct Picture {
  int nodes = 0;
  int qrtnode = 0;
  std::vector<std::vector<int>> node_fields;  // number, flags, has code, next
  std::vector<Bytes> code;                    // per line with code, in order
  std::vector<std::string> labels;
  std::vector<Bytes> numeric_names, string_names;
  Bytes pool;
  bool operator==(const Picture&) const = default;
};

inline Picture picture() {
  Picture p;
  p.nodes = uLTnnode();
  p.qrtnode = uLTQRTnode();
  for (int i = 0; i <= p.nodes; ++i)
    p.node_fields.push_back({uLTlno(i), line_flags(i), uLTgetcode(i) >= 0 ? 1 : 0, uLTnext_node(i)});
  for (int n = uLTfirst(); n >= 0; n = uLTnext(n)) {
    unsigned char buf[512];
    const int len = uCget(uLTgetcode(n), buf, -1);
    p.code.emplace_back(buf, buf + len);
  }
  for (int k = 2; k < 40; ++k)
    if (const char* l = QRT_GetLabel(k)) p.labels.push_back(std::to_string(k) + "=" + l);
  for (int i = 0; i < uNSTnum(); ++i) {
    const uint8_t* f = uNVAR + static_cast<size_t>(i) * kNvarEntryBytes + 20;
    p.numeric_names.emplace_back(f, f + 12);
  }
  for (int i = 0; i < uSSTnum(); ++i) {
    const uint8_t* f = uSVAR + static_cast<size_t>(i) * kSvarEntryBytes + 20;
    p.string_names.emplace_back(f, f + 12);
  }
  p.pool.assign(uNpool, uNpool + uSSTg_npptr());
  return p;
}

// The workspace as NEW leaves it.
inline bool cleared() {
  return uLTfirst() < 0 && uNSTnum() == 0 && uSSTnum() == 0 && std::string(uUprognam()) == "SCRATCH";
}

inline Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}
inline void write_file(const std::string& path, const Bytes& b) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}
inline bool exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

class ProgramFiles : public qrt_test::FreshJob {
 protected:
  void SetUp() override {
    FreshJob::SetUp();
    ASSERT_FALSE(dir_.empty());
    uNEWdo();
    read_extension_setting();
    read_case_setting();
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  std::string sub(const std::string& name) const {
    const std::string p = path(name);
    mkdir(p.c_str(), 0755);
    return p;
  }
  // A small program: two numbered lines, a label line, a GOTO, names.
  static void small_program() {
    enter(10, 1);
    enter(20, 2, 9);
    const int label = QRT_StoreLabel("LOOP");
    enter(-label, 3);
    enter_code(30, goto_code(static_cast<uint32_t>(uLTfind(10))));
    uNSTlkup("A", 1);
    uNSTlkup("COUNT", 5);
    uSSTlkup("B$", 2);
  }

  qrt_test::TempDir scratch_;
  std::string dir_ = scratch_.path.string();
};

}  // namespace progfile_test
