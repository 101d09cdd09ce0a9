// File links: the link table file, link files and symbolic links, in a
// scratch tree whose root is <tmp>/app with the job in <tmp>/app/data.
#include "files/file_links.h"

#include "base/errors.h"
#include "base/host_services.h"
#include "base/job_state.h"
#include "files/dg_paths.h"
#include "files/files_state.h"
#include "support/child_signal.h"
#include "support/fresh_job.h"
#include "support/raised_error.h"
#include "support/scratch_files.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string record(int in_use, const std::string& name, const std::string& target) {
  std::string r(kLinkRecordBytes, '\0');
  r[0] = static_cast<char>(in_use);
  r.replace(kLinkNameAt, name.size(), name);
  r.replace(kLinkTargetAt, target.size(), target);
  return r;
}

void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A link file of the standard size: the text, then zeros to 128 bytes.
std::string link_file(const std::string& target) {
  std::string t = "@LINK:" + target;
  t.resize(kLinkFileBytes, '\0');
  return t;
}

class LinkTree : public qrt_test::FreshJob {
 protected:
  qrt_test::TempDir tmp;
  std::string before;
  std::string root;
  std::string data;

  void SetUp() override {
    FreshJob::SetUp();
    before = fs::current_path().string();
    fs::create_directories(tmp.path / "app" / "data");
    root = fs::canonical(tmp.path / "app").string();
    data = root + "/data";
    glob_set_text(kGlobRootAt, kGlobRootMax, root.c_str());
    ASSERT_EQ(chdir(data.c_str()), 0);
    uCWDinit();
  }
  void TearDown() override {
    uLINKclose();
    ASSERT_EQ(chdir(before.c_str()), 0);
    FreshJob::TearDown();
  }
  void use_table(const std::string& bytes) {
    write_bytes(data + "/links", bytes);
    setenv("BBLINK", (data + "/links").c_str(), 1);
  }
  std::string resolved(const std::string& name) {
    char n[kDgPathBytes];
    std::snprintf(n, sizeof n, "%s", name.c_str());
    return uRESOLVE(n) == 0 ? std::string(n) : "no link";
  }
};

TEST_F(LinkTree, LinkTypeBySettings) {
  struct Case {
    const char* link;
    const char* type;
    int wanted;
  };
  const Case cases[] = {{"x", "SYMBOLIC", kLinkTable}, {nullptr, nullptr, kLinkSymbolic},
                        {nullptr, "TABLE", kLinkTable},  {nullptr, "SYMBOLIC", kLinkSymbolic},
                        {nullptr, "PSEUDO", kLinkPseudo}, {nullptr, "M47", kLinkPseudo},
                        {nullptr, "B", kLinkPseudo},      {nullptr, "Q", kLinkNone}};
  for (const Case& c : cases) {
    c.link ? setenv("BBLINK", c.link, 1) : unsetenv("BBLINK");
    c.type ? setenv("BBLINKTYPE", c.type, 1) : unsetenv("BBLINKTYPE");
    EXPECT_EQ(uLINKtype(), c.wanted) << (c.type ? c.type : "unset");
  }
}

TEST_F(LinkTree, TableRecordNamesTheTarget) {
  use_table(record(1, ":data:L0", ":data:OTHER") + record(1, ":data:L1", ":data:REAL"));
  EXPECT_EQ(resolved(":data:L1"), ":data:REAL");
  EXPECT_EQ(resolved(":data:L2"), "no link");
  // OPEN's form: a relative name is taken in the current directory, and
  // the target comes back cleaned with its host path.
  char name[kDgPathBytes] = "L1";
  char host[kDgPathBytes] = {};
  int error = -99;
  EXPECT_EQ(uOPEN_tresolve(name, host, &error, 0), 0);
  EXPECT_EQ(error, 0);
  EXPECT_STREQ(name, ":data:REAL");
  EXPECT_EQ(host, data + "/REAL");
  std::snprintf(name, sizeof name, "NONE");
  EXPECT_EQ(uOPEN_tresolve(name, host, &error, 0), 1);
}

TEST_F(LinkTree, TableSearchGoesOnAfterItsLastHit) {
  std::string table;
  for (int i = 0; i < 50; ++i) table += record(1, ":L" + std::to_string(i), ":T" + std::to_string(i));
  use_table(table);
  uOPNlnk();
  EXPECT_EQ(uFNDlnk(":L47"), 47);
  EXPECT_EQ(slno, 48);
  // Record 3 is found after the search has wrapped round from record 48.
  EXPECT_EQ(uFNDlnk(":L3"), 3);
  EXPECT_EQ(lkbeg, 4);
  // A missing name is answered once every record has been seen: the search
  // stops where it began.
  EXPECT_EQ(uFNDlnk(":NONE"), -1);
  EXPECT_EQ(slno, 4);
}

TEST_F(LinkTree, PartRecordAtTheEndIsNoLink) {
  use_table(record(1, ":A", ":TA") + record(1, ":B", ":TB").substr(0, 100));
  EXPECT_EQ(resolved(":A"), ":TA");
  EXPECT_EQ(resolved(":B"), "no link");
  EXPECT_EQ(resolved(":A"), ":TA");
}

TEST_F(LinkTree, TableLinksAreAddedAndRemoved) {
  setenv("BBLINK", (data + "/newtable").c_str(), 1);
  EXPECT_EQ(uADDlnk(":data:L1", ":data:T1", "T1"), 0);
  EXPECT_EQ(uADDlnk(":data:L2", ":data:T2", "T2"), 0);
  EXPECT_EQ(uADDlnk(":data:L1", ":data:T9", "T9"), -1);
  EXPECT_EQ(resolved(":data:L2"), ":data:T2");
  EXPECT_EQ(uRMlnk(":data:L1"), 0);
  EXPECT_EQ(uRMlnk(":data:L1"), -1);
  EXPECT_EQ(resolved(":data:L1"), "no link");
  // The freed record is taken by the next link.
  EXPECT_EQ(uADDlnk(":data:L3", ":data:T3", "T3"), 0);
  const std::string bytes = qrt_test::read_file(data + "/newtable");
  ASSERT_EQ(bytes.size(), 2 * kLinkRecordBytes);
  EXPECT_EQ(bytes.substr(0, kLinkRecordBytes), record(1, ":data:L3", ":data:T3"));
}

// Two processes adding links to one table at the same time lose none.
TEST_F(LinkTree, ConcurrentAddsLoseNoLink) {
  const std::string table = data + "/shared";
  setenv("BBLINK", table.c_str(), 1);
  constexpr int kEach = 150;
  // The children are waited for, whatever an earlier host command left.
  const qrt_test::ChildSignalKept child_signal(true);
  pid_t kids[2];
  for (int k = 0; k < 2; ++k) {
    kids[k] = fork();
    ASSERT_GE(kids[k], 0);
    if (kids[k] == 0) {
      uLINKclose();
      int failed = 0;
      try {
        for (int i = 0; i < kEach; ++i) {
          const std::string n = ":P" + std::to_string(k) + "_" + std::to_string(i);
          failed += uADDlnk(n.c_str(), ":T", "T") != 0;
        }
      } catch (const LoopJump& j) {
        // A raised error must not run the rest of the test in the child.
        std::fprintf(stderr, "link add raised %d\n", j.error);
        _exit(255);
      }
      _exit(failed > 254 ? 254 : failed);
    }
  }
  for (pid_t kid : kids) {
    int status = 0;
    ASSERT_EQ(waitpid(kid, &status, 0), kid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::string bytes = qrt_test::read_file(table);
  std::set<std::string> names;
  for (std::size_t at = 0; at + kLinkRecordBytes <= bytes.size(); at += kLinkRecordBytes)
    if (bytes[at] == 1) names.insert(bytes.substr(at + kLinkNameAt, kLinkNameBytes).c_str());
  EXPECT_EQ(names.size(), 2u * kEach);
}

TEST_F(LinkTree, LinkFiles) {
  setenv("BBLINKTYPE", "PSEUDO", 1);
  write_bytes(data + "/REAL", "real data");
  write_bytes(data + "/L1", link_file(":data:REAL"));
  write_bytes(data + "/L2", link_file(":data:L1"));
  write_bytes(data + "/PLAIN", std::string(kLinkFileBytes, 'x'));
  write_bytes(data + "/SHORT", "@LINK::data:REAL");
  EXPECT_EQ(resolved(":data:L1"), ":data:REAL");
  EXPECT_EQ(resolved(":data:L2"), ":data:REAL");
  EXPECT_EQ(resolved(":data:PLAIN"), "no link");
  EXPECT_EQ(resolved(":data:SHORT"), "no link");
  // A 128-byte file without the text is a file of its own.
  char path[kDgPathBytes];
  std::snprintf(path, sizeof path, "%s/PLAIN", data.c_str());
  int fd = -1;
  EXPECT_EQ(uOPlnkm47(path, &fd, O_RDONLY), -1);
  ASSERT_GE(fd, 0);
  close(fd);
  // With BBLINKTYPE=B a link file is as long as its text.
  setenv("BBLINKTYPE", "B", 1);
  EXPECT_EQ(resolved(":data:SHORT"), ":data:REAL");
}

TEST_F(LinkTree, LinkFileCycleRaises) {
  setenv("BBLINKTYPE", "PSEUDO", 1);
  write_bytes(data + "/A", link_file(":data:B"));
  write_bytes(data + "/B", link_file(":data:A"));
  EXPECT_EQ(qrt_test::error_of([&] { resolved(":data:A"); }), kErrLinkTarget);
}

TEST_F(LinkTree, LinkFileMadeByOneExclusiveCreate) {
  setenv("BBLINKTYPE", "PSEUDO", 1);
  EXPECT_EQ(uADDlnk(":data:NEW", ":data:REAL", "real"), 0);
  EXPECT_EQ(qrt_test::read_file(data + "/NEW"), link_file("REAL"));
  EXPECT_EQ(uADDlnk(":data:NEW", ":data:REAL", "real"), -1);
  // Whatever stands in the link's place is never written through.
  fs::create_symlink(data + "/victim", data + "/TRAP");
  EXPECT_EQ(uADDlnk(":data:TRAP", ":data:REAL", "real"), -1);
  EXPECT_FALSE(fs::exists(data + "/victim"));
  EXPECT_EQ(uRMlnk(":data:NEW"), 0);
  EXPECT_FALSE(fs::exists(data + "/NEW"));
  write_bytes(data + "/PLAIN", "not a link");
  EXPECT_EQ(uRMlnk(":data:PLAIN"), -1);
  EXPECT_TRUE(fs::exists(data + "/PLAIN"));
}

TEST_F(LinkTree, SymbolicLinks) {
  write_bytes(data + "/REAL", "x");
  fs::create_symlink("REAL", data + "/S1");
  fs::create_symlink(data + "/S1", data + "/S2");
  EXPECT_EQ(resolved(":data:S2"), ":data:REAL");
  EXPECT_EQ(resolved(":data:REAL"), "no link");
  // A target of 79 characters is followed, one of 80 raises.
  fs::create_symlink(std::string(79, 'a'), data + "/S79");
  EXPECT_EQ(resolved(":data:S79"), ":data:" + std::string(79, 'a'));
  fs::create_symlink(std::string(80, 'a'), data + "/S80");
  EXPECT_EQ(qrt_test::error_of([&] { resolved(":data:S80"); }), kErrLinkTarget);
  fs::create_symlink("C2", data + "/C1");
  fs::create_symlink("C1", data + "/C2");
  EXPECT_EQ(qrt_test::error_of([&] { resolved(":data:C1"); }), kErrLinkTarget);
  // Symbolic links are made and removed by host paths.
  EXPECT_EQ(uADDlnk(":data:S3", ":data:REAL", "REAL"), 0);
  EXPECT_EQ(fs::read_symlink(data + "/S3").string(), data + "/REAL");
  EXPECT_EQ(uRMlnk(":data:S3"), 0);
  EXPECT_EQ(uRMlnk(":data:REAL"), -1);
}

}  // namespace
