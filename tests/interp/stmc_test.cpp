// STMC on a scratch tree (the root, and the job in its "data" directory),
// run as immediate lines: each operation's status in the result variable,
// -1 for success.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <string>

#include "files/dg_paths.h"
#include "files/file_links.h"
#include "support/channel_job.h"
#include "support/child_signal.h"
#include "support/immediate_run_level.h"

namespace {

namespace fs = std::filesystem;

class Stmc : public qrt_test::ChannelJobOn<gen_test::RunLines> {
 protected:
  // Making a directory runs a host command, which leaves the child signal
  // ignored.
  qrt_test::ChildSignalKept child_signal;
  void TearDown() override {
    uLINKclose();
    ChannelJobOn::TearDown();
    unsetenv("BBSPOOL");
    unsetenv("BBTMP");
  }
  void make_file(const std::string& name, const std::string& text = "x") { std::ofstream(in_data(name)) << text; }
  // The status an STMC line leaves in S.
  int64_t status(const std::string& line) {
    EXPECT_EQ(run_line(line), 0) << line;
    return number("S");
  }
  intmax_t size_of(const std::string& name) {
    std::error_code ec;
    return static_cast<intmax_t>(fs::file_size(in_data(name), ec));
  }
};

TEST_F(Stmc, CreatesFilesOfAGivenSize) {
  EXPECT_EQ(status("STMC 0,S,\"NEW\",3"), -1);
  EXPECT_EQ(size_of("NEW"), 1536);
  // It must not exist yet.
  EXPECT_EQ(status("STMC 0,S,\"NEW\",1"), 9);
  EXPECT_EQ(size_of("NEW"), 1536);
  EXPECT_EQ(status("STMC 52,S,\"SIZED\",2"), -1);
  EXPECT_EQ(size_of("SIZED"), 1024);
  // 45 empties an existing file.
  EXPECT_EQ(status("STMC 45,S,\"NEW\",0,\"\""), -1);
  EXPECT_EQ(size_of("NEW"), 0);
  // A directory that does not exist: no status.
  EXPECT_EQ(status("STMC 0,S,\"NONE:F\",0"), 0);
}

TEST_F(Stmc, EmptyFilesDirectoriesAndNames) {
  EXPECT_EQ(status("STMC 6,S,\"EMPTY\""), -1);
  EXPECT_TRUE(fs::exists(in_data("EMPTY")));
  EXPECT_EQ(status("STMC 7,S,\"EMPTY\""), 9);
  EXPECT_EQ(status("STMC 6,S,\"NONE:EMPTY\""), 8);
  EXPECT_EQ(status("STMC 1,S,\"SUB\""), -1);
  EXPECT_TRUE(fs::is_directory(in_data("SUB")));
  EXPECT_EQ(status("STMC 9,S,\"SUB\""), -1);
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  EXPECT_EQ(fs::path(here), fs::canonical(in_data("SUB")));
  dim("D$", 40);
  EXPECT_EQ(status("STMC 17,S,D$"), -1);
  EXPECT_EQ(text("D$"), ":data:SUB");
  dim("C$", 4);
  EXPECT_EQ(status("STMC 17,S,C$"), -1);
  EXPECT_EQ(text("C$"), ":dat");
  EXPECT_EQ(status("STMC 9,S,\"^\""), -1);
  EXPECT_EQ(status("STMC 9,S,\"MISSING\""), 0);
  // 22 empties the string.
  EXPECT_EQ(status("STMC 22,S,D$"), -1);
  EXPECT_EQ(text("D$"), "");
  // Operations that do nothing.
  EXPECT_EQ(status("STMC 2,S,1,2"), -1);
  EXPECT_EQ(status("STMC 20,S,\"X\",1"), -1);
}

TEST_F(Stmc, DeletesRenamesAndLinks) {
  make_file("OLD");
  EXPECT_EQ(status("STMC 25,S,\"OLD\",\"NEWER\""), -1);
  EXPECT_TRUE(fs::exists(in_data("NEWER")));
  EXPECT_FALSE(fs::exists(in_data("OLD")));
  // The statuses of RENAME and DELETE come negated: -10, no such file, as 10.
  EXPECT_EQ(status("STMC 25,S,\"OLD\",\"OTHER\""), 10);
  EXPECT_EQ(status("STMC 8,S,\"NEWER\""), -1);
  EXPECT_FALSE(fs::exists(in_data("NEWER")));
  EXPECT_EQ(status("STMC 8,S,\"NEWER\""), 10);
  // Symbolic links (the default link type).
  make_file("TARGET");
  EXPECT_EQ(status("STMC 21,S,\"LNK\",\"TARGET\""), -1);
  EXPECT_TRUE(fs::is_symlink(in_data("LNK")));
  EXPECT_EQ(status("STMC 21,S,\"LNK\",\"TARGET\""), 9);
  EXPECT_EQ(status("STMC 35,S,\"LNK\""), -1);
  EXPECT_FALSE(fs::exists(fs::symlink_status(in_data("LNK"))));
  EXPECT_EQ(status("STMC 35,S,\"LNK\""), 51);
}

TEST_F(Stmc, OpensWithTheModeOfTheSelectorOrOfTheName) {
  make_file("FILE", "abc");
  EXPECT_EQ(status("STMC 41,S,\"FILE\",0,1"), -1);
  EXPECT_EQ(uCCB[1].kind % 10, 3);
  // A failed open gives its error number.
  EXPECT_GT(status("STMC 42,S,\"MISSING\",0,2"), 0);
  // 44: an existing file with mode 5, a directory with 3, a missing name 10.
  EXPECT_EQ(status("STMC 44,S,\"FILE\",0,3"), -1);
  EXPECT_EQ(uCCB[3].kind % 10, 5);
  fs::create_directory(in_data("DIR"));
  EXPECT_EQ(status("STMC 44,S,\"DIR\",0,4"), -1);
  EXPECT_EQ(uCCB[4].kind % 10, 3);
  EXPECT_EQ(status("STMC 44,S,\"NOTHERE\",0,5"), 10);
  EXPECT_EQ(uCCB[5].kind, 0);
  // A printer name: a spooled printer (10) with mode 5; its spool command
  // only records that it ran.
  const std::string spool = root + "/spool.sh";
  std::ofstream(spool) << "#!/bin/sh\necho spooled >> " << root << "/spool.log\n";
  chmod(spool.c_str(), 0755);
  fs::create_directory(root + "/tmp");
  setenv("BBTMP", (root + "/tmp").c_str(), 1);
  setenv("BBSPOOL", spool.c_str(), 1);
  EXPECT_EQ(status("STMC 44,S,\"$LP\",0,6"), -1);
  EXPECT_EQ(uCCB[6].kind, 15);
}

TEST_F(Stmc, StatusBlocksOfChannelsAndNames) {
  dim("B$", 40);
  // A closed channel and a missing file have no status.
  EXPECT_EQ(status("STMC 4,S,B$,5"), 0);
  EXPECT_EQ(status("STMC 33,S,\"FILE\",B$"), 0);
  EXPECT_EQ(status("STMC 51,S,\"FILE\",B$"), 0);
  make_file("FILE");
  EXPECT_EQ(status("STMC 33,S,\"FILE\",B$"), -1);
  EXPECT_EQ(text("B$").substr(0, 4), "FILE");
  EXPECT_EQ(text("B$").size(), 36u);
  EXPECT_EQ(status("STMC 51,S,\"FILE\",B$"), -1);
  EXPECT_EQ(status("STMC 4,S,B$,16"), -1);
}

}  // namespace
