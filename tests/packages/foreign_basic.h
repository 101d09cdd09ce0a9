// BASIC programs typed at the prompt that call the package "ICOBOL", in a
// job of this process with only that package and a test package "FTEST"
// registered: its TAKEKEY k$,e hands the program the next key of a list the
// test gives (e is 1 when none is left), and its GAVE st,rec$ records each
// status and record the program passes, for the test to compare. The
// foreign files are made in a scratch directory, the job's current one; at
// the end of each test every file made there must hold the bytes it was
// made with, and every reader's files are closed.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "file_image.h"
#include "hex_fixture.h"
#include "interp/call_escape.h"
#include "interp/engine.h"
#include "interp/package_table.h"
#include "packages/foreign/foreign_package.h"
#include "qrt/usr_interface.h"
#include "support/immediate_run_level.h"
#include "support/prompt_driver.h"
#include "support/scratch_files.h"

namespace foreign_test {

// One status and record a program passed to GAVE.
struct Gave {
  int status;
  std::string record;
  bool operator==(const Gave& o) const { return status == o.status && record == o.record; }
};

inline std::ostream& operator<<(std::ostream& os, const Gave& g) {
  os << g.status << " \"";
  for (unsigned char c : g.record) {
    if (c >= 0x20 && c < 0x7f) os << c;
    else {
      char t[8];
      std::snprintf(t, sizeof t, "\\x%02x", c);
      os << t;
    }
  }
  return os << "\"";
}

inline std::deque<std::string> keys;
inline std::vector<Gave> gave;

inline const char* const kTestRoutines[] = {"TAKEKEY", "GAVE"};

inline void test_package() {
  if (USRfunction() == 0) {
    const bool none = keys.empty();
    const std::string k = none ? std::string() : keys.front();
    if (!none) keys.pop_front();
    const int32_t room = USRsout(1);
    const int32_t n = std::min<int32_t>(room, static_cast<int32_t>(k.size()));
    std::memcpy(USRaddr(1), k.data(), static_cast<std::size_t>(n));
    USRsfix(1, n);
    USRnput(2, none ? 1 : 0);
  } else {
    gave.push_back({USRnget(1), std::string(USRaddr(2), static_cast<std::size_t>(USRalen(2)))});
  }
}

inline std::string fixture_path(const std::string& name) { return std::string(QRT_FOREIGN_FIXTURES) + "/" + name; }

class ForeignBasic : public gen_test::RunLines {
 protected:
  void SetUp() override {
    RunLines::SetUp();
    ASSERT_FALSE(dir_.path.empty());
    setenv("BBDEBUG", "Y", 1);
    uni_mode = 0;
    reset_package_table();
    ASSERT_EQ(IC_Init(), 0);
    ASSERT_EQ(USRinit("FTEST", test_package, 2, kTestRoutines), 0);
    compiler_hooks().usr_proc = uUSRproc;
    set_escape(op::esc(op::CALL), uCALL);
    in_dir_ = std::make_unique<qrt_test::InDirectory>(dir_.path);
    keys.clear();
    gave.clear();
  }
  void TearDown() override {
    foreign_close_all();
    for (const auto& [path, bytes] : made_)
      EXPECT_EQ(qrt_test::read_file(path) == bytes, true) << path << " was changed";
    in_dir_.reset();
    compiler_hooks().usr_proc = nullptr;
    reset_package_table();
    unsetenv("ICDEBUG");
    RunLines::TearDown();
  }

  // Writes a file of the test's own (name relative to the scratch directory).
  void make(const std::string& name, const std::string& bytes) {
    const std::string path = dir_.file(name);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    foreign_writer::write_image(path, bytes);
    made_[path] = bytes;
  }
  void make_fixture(const std::string& name, const std::string& fixture) {
    make(name, foreign_writer::read_hex_fixture(fixture_path(fixture)));
  }
  // Types the lines, the last one "RUN" or an immediate line; the run-time
  // error of the last (0 for none).
  int type(const std::vector<std::string>& lines) {
    int e = 0;
    for (const std::string& l : lines) {
      const int r = qrt_test::type_at_prompt(l);
      e = r == qrt_test::kLineEnded ? 0 : r;
    }
    return e;
  }
  std::string scratch(const std::string& name) const { return dir_.file(name); }

  qrt_test::TempDir dir_;
  std::map<std::string, std::string> made_;
  std::unique_ptr<qrt_test::InDirectory> in_dir_;
};

}  // namespace foreign_test
