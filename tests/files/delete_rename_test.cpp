// DELETE, RENAME and DIR in a scratch tree: the root, and the job in its
// "data" directory.
#include "files/delete_rename.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/errors.h"
#include "base/host_services.h"
#include "base/job_state.h"
#include "files/channel_close.h"
#include "files/channels.h"
#include "files/dg_paths.h"
#include "files/file_links.h"
#include "files/open_file.h"
#include "support/channel_job.h"
#include "support/child_signal.h"
#include "support/raised_error.h"

namespace {

namespace fs = std::filesystem;
using qrt_test::ChannelJob;
using qrt_test::read_file;

class DeleteRename : public ChannelJob {
 protected:
  // The removal of a tree runs a host command, which leaves the child
  // signal ignored.
  qrt_test::ChildSignalKept child_signal;
  // The link table is closed before the base class takes down the job it belongs to.
  void TearDown() override {
    uLINKclose();
    ChannelJob::TearDown();
  }
  void make_file(const std::string& path, const std::string& text = "x") { std::ofstream(path) << text; }
  // pread leaves the channel's file position alone and works through the descriptor, so it still
  // reads a file whose name is gone. A failed read gives an empty string.
  std::string read_channel(int chan, std::size_t n) {
    std::string bytes(n, '\0');
    const int fd = uGETfd(chan);
    const ssize_t got = pread(fd, bytes.data(), n, 0);
    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return bytes;
  }
  std::string cwd() {
    char d[kDgPathBytes];
    uCWD(d, sizeof d);
    return d;
  }
};

TEST_F(DeleteRename, DeleteErrors) {
  fs::create_directories(in_data("sub/deeper"));
  make_file(in_data("file"));
  setenv("BBCASE", "O", 1);  // the names as they are on disk
  struct Case {
    const char* name;
    int error;
  } cases[] = {
      {"", kErrNotPermitted},
      {"sub/", kErrNotPermitted},
      {"missing", kErrFileNotFound},
      {":data", kErrIsDirectory},  // holds the current directory
  };
  for (const Case& c : cases) EXPECT_EQ(uDELETEit(c.name), c.error) << c.name;
  // The parent of the current directory holds it too.
  ASSERT_TRUE(uDIRit("sub", 1));
  // From sub, ^ means data. That spelling is refused as not permitted, while the same directory
  // given by name is refused as a directory.
  EXPECT_EQ(uDELETEit("^"), kErrNotPermitted);
  EXPECT_EQ(uDELETEit(":data"), kErrIsDirectory);
  EXPECT_TRUE(fs::exists(in_data("file")));
}

TEST_F(DeleteRename, DeleteRemovesFilesAndTrees) {
  make_file(in_data("FILE"));
  fs::create_directories(in_data("TREE/INNER"));
  make_file(in_data("TREE/INNER/LEAF"));
  // BBCASE is not set here, so the lower-case name reaches FILE.
  EXPECT_EQ(uDELETEit("file"), 0);  // the last component upper case
  EXPECT_FALSE(fs::exists(in_data("FILE")));
  EXPECT_EQ(uDELETEit(":data:TREE"), 0);
  EXPECT_FALSE(fs::exists(in_data("TREE")));
}

TEST_F(DeleteRename, FileOpenOnAChannelStaysReadable) {
  make_file(in_data("CUST"), "RECORD");
  ASSERT_EQ(uOPENF("CUST", 3, 0), 0);
  ASSERT_EQ(uOPENF("CUST", 4, 3), 0);
  setenv("BBDELFILE", "DEL", 1);
  EXPECT_EQ(uDELETEit("CUST"), 0);
  EXPECT_FALSE(fs::exists(in_data("CUST")));
  // The kinds are the open modes 0 and 3 plus 30, which marks the channels whose file was deleted
  // and keeps the mode readable as the remainder.
  EXPECT_EQ(uCCB[3].kind, 30);
  EXPECT_EQ(uCCB[4].kind, 33);
  EXPECT_EQ(read_channel(3, 6), "RECORD");
  // Each channel keeps a side link of the job's own until it closes.
  const std::string side3 = in_data(".DEL." + std::to_string(uPROCno()) + ".3");
  // A side link is named from the setting, the job number and the channel, so two channels on one
  // file get separate links and closing one leaves the other's in place.
  const std::string side4 = in_data(".DEL." + std::to_string(uPROCno()) + ".4");
  EXPECT_EQ(read_file(side3), "RECORD");
  EXPECT_TRUE(fs::exists(side4));
  uCLOSEit(1, 3, 1);
  EXPECT_FALSE(fs::exists(side3));
  EXPECT_TRUE(fs::exists(side4));
  EXPECT_EQ(read_channel(4, 6), "RECORD");
  uCLOSEit(1, 4, 1);
  EXPECT_FALSE(fs::exists(side4));
}

TEST_F(DeleteRename, WithoutTheSettingNoSideLink) {
  make_file(in_data("CUST"), "RECORD");
  ASSERT_EQ(uOPENF("CUST", 3, 0), 0);
  EXPECT_EQ(uDELETEit("CUST"), 0);
  // The host keeps the data of an unlinked file for as long as a descriptor is open on it, so the
  // channel reads on without any side link.
  EXPECT_EQ(read_channel(3, 6), "RECORD");
  // A new iterator equals the end iterator only when the directory is empty.
  EXPECT_EQ(fs::directory_iterator(data), fs::directory_iterator());
}

TEST_F(DeleteRename, DeleteRemovesTheTargetOfALink) {
  make_file(in_data("REAL"));
  fs::create_symlink("REAL", in_data("LINK"));
  EXPECT_EQ(uDELETEit("LINK"), 0);
  EXPECT_FALSE(fs::exists(in_data("REAL")));
  // The link now points nowhere. fs::exists would follow it and answer false, so the link itself
  // is tested.
  EXPECT_TRUE(fs::is_symlink(in_data("LINK")));
}

TEST_F(DeleteRename, RenameKeepsTheDirectoryOfTheOldName) {
  fs::create_directories(in_data("A/B"));
  make_file(in_data("A/B/OLD"), "kept");
  // The new name has no directory part, so the file lands in A/B and not in the current directory.
  EXPECT_EQ(uRENAMEit("A:B:OLD", "NEW"), 0);
  EXPECT_EQ(read_file(in_data("A/B/NEW")), "kept");
  EXPECT_FALSE(fs::exists(in_data("A/B/OLD")));
  make_file(in_data("TAKEN"));
  struct Case {
    const char* from;
    const char* to;
    int error;
  } cases[] = {
      {"", "X", kErrNotPermitted},
      {"X", "", kErrNotPermitted},
      {"NONE", "X", kErrFileNotFound},
      {":data:A:B:NEW", ":data:TAKEN", kErrFileExists},
  };
  // X doesn't exist, yet renaming it to an empty name gives kErrNotPermitted: empty names are
  // judged before the file is looked for. The last row has full paths on both sides, so its target
  // lies outside the old directory.
  for (const Case& c : cases) EXPECT_EQ(uRENAMEit(c.from, c.to), c.error) << c.from << " " << c.to;
}

TEST_F(DeleteRename, RenamedTableLinkStaysALink) {
  // BBLINK has to name the link table before the first link is added.
  setenv("BBLINK", in_data("links").c_str(), 1);
  make_file(in_data("REAL"), "real");
  ASSERT_EQ(uADDlnk(":data:L1", ":data:REAL", "REAL"), 0);
  EXPECT_EQ(uRENAMEit("L1", "L2"), 0);
  // uRESOLVE writes its answer over the name it is given, so the buffer must be writable and is
  // filled anew before the next call.
  char n[kDgPathBytes] = ":data:L2";
  EXPECT_EQ(uRESOLVE(n), 0);
  EXPECT_STREQ(n, ":data:REAL");
  std::snprintf(n, sizeof n, ":data:L1");
  EXPECT_NE(uRESOLVE(n), 0);
  EXPECT_EQ(read_file(in_data("REAL")), "real");
  // A link name that is taken already.
  ASSERT_EQ(uADDlnk(":data:L3", ":data:REAL", "REAL"), 0);
  // Taken link names give kErrRenameFailed, unlike taken file names, which give kErrFileExists.
  EXPECT_EQ(uRENAMEit("L2", "L3"), kErrRenameFailed);
}

TEST_F(DeleteRename, DirectoryChanges) {
  fs::create_directories(in_data("sub"));
  EXPECT_EQ(cwd(), ":data");
  EXPECT_EQ(uDIRit("sub", 1), 1);
  EXPECT_EQ(cwd(), ":data:sub");
  EXPECT_EQ(uDIRit("^", 1), 1);
  EXPECT_EQ(cwd(), ":data");
  EXPECT_EQ(uDIRit("nodir", 0), 0);
  // The second argument decides how a failure shows: with 0 the call returns 0, with 1 it raises
  // the error.
  EXPECT_EQ(qrt_test::error_of([] { uDIRit("nodir", 1); }), kErrFileNotFound);
  // Nothing outside the job's tree.
  EXPECT_EQ(uDIRit("!/tmp", 0), 0);
  // A refused change leaves the current directory as it was.
  EXPECT_EQ(cwd(), ":data");
}

TEST_F(DeleteRename, SideLinkNames) {
  setenv("BBDELFILE", "DEL", 1);
  char base[kDgPathBytes];
  // The directory part is kept and the file name is replaced by a dot and the setting, so the side
  // link lies beside the deleted file. A name without a directory gives just .DEL.
  uMakeDelBase("/r/data/CUST", base, sizeof base);
  EXPECT_STREQ(base, "/r/data/.DEL");
  uMakeDelBase("CUST", base, sizeof base);
  EXPECT_STREQ(base, ".DEL");
  EXPECT_EQ(uINUSE((data + "/").c_str()), 1);
  EXPECT_EQ(uINUSE(root.c_str()), 1);
  // The current directory and the root above it count as in use, with or without a slash at the
  // end. A path that merely begins with the same letters must not, so whole components have to
  // match.
  EXPECT_EQ(uINUSE((data + "x").c_str()), 0);
}

}  // namespace
