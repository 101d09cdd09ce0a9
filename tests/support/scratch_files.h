// Files and directories of a test's own.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace qrt_test {

// The whole file as bytes ("" when it cannot be read).
inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A directory under /tmp, removed with everything in it at the end. The one
// way a test makes a scratch directory; path stays empty when none could be
// made.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    char name[] = "/tmp/qrt_test_XXXXXX";
    if (mkdtemp(name)) path = name;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // The path of name inside the directory.
  std::string file(const std::string& name) const { return (path / name).string(); }
};

// The process works in dir for the holder's life, then where it was: for
// what the system writes into its current directory.
struct InDirectory {
  std::filesystem::path before = std::filesystem::current_path();
  explicit InDirectory(const std::filesystem::path& dir) { std::filesystem::current_path(dir); }
  ~InDirectory() {
    std::error_code ec;
    std::filesystem::current_path(before, ec);
  }
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;
};

}  // namespace qrt_test
