// Job-private temporary files.
#include "files/temp_files.h"

#include "support/fresh_job.h"
#include "support/scratch_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>

namespace {

using TempFiles = qrt_test::FreshJob;

TEST_F(TempFiles, ExclusiveFilesOfTheUserAlone) {
  qrt_test::TempDir dir;
  setenv("BBTMP", dir.path.c_str(), 1);
  // A umask that would open the file to everyone changes nothing.
  const mode_t mask = umask(0);
  std::set<std::string> names;
  for (int i = 0; i < 20; ++i) {
    char path[256];
    const int fd = uMKTEMP(nullptr, "LPT", nullptr, path, sizeof path);
    ASSERT_GE(fd, 0);
    struct stat st {};
    ASSERT_EQ(fstat(fd, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    close(fd);
    const std::string p = path;
    EXPECT_EQ(p.rfind(dir.file("LPT"), 0), 0u) << p;
    EXPECT_EQ(p.size(), dir.file("LPT").size() + 6) << p;
    names.insert(p);
  }
  umask(mask);
  EXPECT_EQ(names.size(), 20u);
}

TEST_F(TempFiles, DirectoryAndExtension) {
  qrt_test::TempDir dir;
  char path[256];
  const int fd = uMKTEMP(dir.path.c_str(), "SORT", ".srt", path, sizeof path);
  ASSERT_GE(fd, 0);
  close(fd);
  const std::string p = path;
  EXPECT_EQ(p.rfind(dir.file("SORT"), 0), 0u);
  EXPECT_EQ(p.substr(p.size() - 4), ".srt");
  // A name that cannot fit the caller's buffer makes no file.
  char small[8];
  EXPECT_EQ(uMKTEMP(dir.path.c_str(), "X", nullptr, small, sizeof small), -1);
  // A directory that does not exist gives the host's error.
  EXPECT_EQ(uMKTEMP(dir.file("none").c_str(), "X", nullptr, path, sizeof path), -1);
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace
