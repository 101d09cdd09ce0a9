// DG path names and host paths, in a scratch tree: the root is <tmp>/app and
// the job stands in <tmp>/app/data.
#include "files/dg_paths.h"

#include "base/base_state.h"
#include "base/host_services.h"
#include "base/job_state.h"
#include "support/fresh_job.h"
#include "support/raised_error.h"
#include "store/program_search.h"
#include "support/scratch_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// The job's root, and its current directory inside it.
class JobTree : public qrt_test::FreshJob {
 protected:
  // Declared in the fixture, so it outlives TearDown, which has already moved the process out of
  // the tree by the time this is destroyed.
  qrt_test::TempDir tmp;
  std::string before;
  std::string root;

  // The working directory is process-wide, so it is noted before anything moves. The root is taken
  // in canonical form because the system reports a working directory with symbolic links resolved,
  // and the two must share a prefix for names under the root to be recognised.
  void SetUp() override {
    FreshJob::SetUp();
    before = fs::current_path().string();
    fs::create_directories(tmp.path / "app" / "data");
    root = fs::canonical(tmp.path / "app").string();
    glob_set_text(kGlobRootAt, kGlobRootMax, root.c_str());
    enter(root + "/data");
  }
  void TearDown() override {
    enter(before);
    FreshJob::TearDown();
  }
  // The uCWDinit call follows the chdir so that names resolved against the current directory
  // follow the move. Tests that change directory should go through here rather than call chdir
  // alone.
  void enter(const std::string& dir) {
    ASSERT_EQ(chdir(dir.c_str()), 0);
    uCWDinit();
  }
  // "$R" in a case's text stands for the root.
  std::string rooted(std::string text) const {
    // The search restarts at the front after each replacement, so the root itself must not contain
    // "$R". In "$R2/Z" only the first two characters are replaced, which gives a sibling directory
    // whose name begins with the root's text.
    for (std::size_t at; (at = text.find("$R")) != std::string::npos;) text.replace(at, 2, root);
    return text;
  }
};

// Where the status is not zero, the wanted text is left empty and is not compared. The tables for
// canonical names, kept names and source names do not read the status.
struct Case {
  const char* given;
  int status;
  const char* wanted;
};

// The canonical form of names the program types.
TEST_F(JobTree, CanonicalNames) {
  // From :data, a bare name or one after "=" gets the current directory in front, while "^"
  // removes one level and leaves ":X". Outer blanks go, but the blank inside "!x y" stays.
  const Case cases[] = {
      {"X", 0, ":data:X"},         {"=X", 0, ":data:X"},      {"^X", 0, ":X"},
      {":A:B", 0, ":A:B"},         {"  Y  ", 0, ":data:Y"},   {"::A", 0, ":A"},
      {"A:B", 0, ":data:A:B"},     {"\\A\\B/C", 0, "/A/B/C"}, {"!x y", 0, "!x y"},
      {"/etc/passwd", 0, "/etc/passwd"},
  };
  for (const Case& c : cases) {
    // The conversion rewrites its argument in place and may lengthen it, as "X" becomes ":data:X",
    // so each literal is first copied into a full-size buffer.
    char p[kDgPathBytes];
    std::snprintf(p, sizeof p, "%s", c.given);
    uDGconv(p);
    EXPECT_STREQ(p, c.wanted) << c.given;
  }
}

// Cleaning for OPEN and the host path the open uses.
TEST_F(JobTree, NamesForOpen) {
  // The job stands one level below the root, so one "^" reaches the root and a second would leave
  // it, which has its own error code. A "^" anywhere but at the front, as in "A^B" or "=^X", gives
  // -1 like an empty name. A relative name after "!" starts from the current directory.
  const Case cases[] = {
      {"X", 0, "$R/data/X"},
      {":A:B", 0, "$R/A/B"},
      {"=X", 0, "$R/data/X"},
      {"^X", 0, "$R/X"},
      {"^^X", kErrAboveRoot, ""},
      {"^^^X", kErrAboveRoot, ""},
      {"!/tmp/f", 0, "/tmp/f"},
      {"/tmp/a/./b/../c", 0, "/tmp/a/c"},
      {"! rel/./f", 0, "$R/data/rel/f"},
      {"", -1, ""},
      {"   ", -1, ""},
      {"!", -1, ""},
      {"A^B", -1, ""},
      {"=^X", -1, ""},
  };
  for (const Case& c : cases) {
    char p[kDgPathBytes];
    std::snprintf(p, sizeof p, "%s", c.given);
    const int status = uCleanDGpath(p, 0);
    EXPECT_EQ(status, c.status) << c.given;
    // A refused name has no host path to compare; an accepted one goes on to uDGtoHOST in its
    // cleaned form, not as typed.
    if (status != 0) continue;
    char host[kDgPathBytes];
    ASSERT_EQ(uDGtoHOST(p, host), 0) << c.given;
    EXPECT_EQ(host, rooted(c.wanted)) << c.given;
  }
}

TEST_F(JobTree, ParentStepAtTheRoot) {
  enter(root);
  char p[kDgPathBytes] = "^X";
  EXPECT_EQ(uCleanDGpath(p, 0), kErrAboveRoot);
  // The canonical form steps one host directory up without that check.
  std::snprintf(p, sizeof p, "^X");
  uDGconv(p);
  std::string above = fs::path(root).parent_path().string() + "/X";
  // The directory above lies outside the root, so the expected name is the full host path with
  // colons for slashes: /tmp/t/X would be written :tmp:t:X.
  for (char& c : above)
    if (c == '/') c = ':';
  EXPECT_EQ(std::string(p), above);
}

TEST_F(JobTree, LengthLimits) {
  // A host path with no room left for the "!" of a cleaned name.
  std::string name = "/" + std::string(kDgPathMax - 1, 'a');
  char p[kDgPathBytes];
  std::snprintf(p, sizeof p, "%s", name.c_str());
  EXPECT_EQ(uCleanDGpath(p, 0), -1);
  // A DG name whose host path would reach the buffer's size.
  std::string dg = ":" + std::string(kDgPathMax - root.size(), 'b');
  // The root, a slash in place of the colon, and kDgPathMax less the root's length in letters come
  // to kDgPathMax + 1 characters, whatever the length of the scratch path.
  char host[kDgPathBytes];
  EXPECT_EQ(uDGtoHOST(dg.c_str(), host), -1);
  // What an open takes: 257 characters, or with BBLONGFNAME 334 with a last
  // component of 257.
  const std::string fits = "/" + std::string(kHostPathMax - 1, 'c');
  const std::string over = fits + "c";
  EXPECT_TRUE(host_path_fits(fits.c_str()));
  EXPECT_FALSE(host_path_fits(over.c_str()));
  setenv("BBLONGFNAME", "Y", 1);
  // Both names are 260 characters long, so the last component alone decides: 257 characters pass
  // here and 258 fail in the next check.
  EXPECT_TRUE(host_path_fits(("/d" + over).c_str()));
  EXPECT_FALSE(host_path_fits(("/" + over + "c").c_str()));
}

// The name a channel keeps for the host path it opened.
TEST_F(JobTree, NameKeptByAChannel) {
  const Case cases[] = {
      {"/etc/passwd", 0, "!/etc/passwd"},
      {"$R/data/X", 0, ":data:X"},
      {"$R/data/./a/../Y", 0, ":data:Y"},
      {"$R", 0, ":"},
      {"!$R/Z", 0, ":Z"},
      {"$R2/Z", 0, "!$R2/Z"},
  };
  // A path under the root becomes a colon name counted from it, and other paths get a "!". The
  // "$R2/Z" case makes sure that the match ends at a component boundary and not merely at the
  // root's last letter.
  for (const Case& c : cases) {
    char n[kDgPathBytes];
    uCONV_dgname(n, rooted(c.given).c_str());
    EXPECT_EQ(n, rooted(c.wanted)) << c.given;
  }
  char dots[kDgPathBytes] = "a/./b/../c";
  uRemoveDots(dots);
  EXPECT_STREQ(dots, "a/c");
}

TEST_F(JobTree, CaseOfFileNames) {
  struct CaseRule {
    const char* setting;  // nullptr: BBCASE unset
    const char* given;
    const char* wanted;
  };
  // D changes just the last component to upper case, and an unset or unknown setting such as X
  // does the same; DL lowers it. U and L fold the whole name and O leaves it alone. Names that
  // begin with "!", "/" or "." are kept under the settings tried, and "a:b:" has no last component
  // to change.
  const CaseRule cases[] = {
      {nullptr, "a:b:name", "a:b:NAME"}, {"D", "a:b:name", "a:b:NAME"},  {"DL", "A:B:NAME", "A:B:name"},
      {"U", "a:b/name", "A:B/NAME"},     {"L", "A:B:Name", "a:b:name"},  {"O", "a:B:name", "a:B:name"},
      {"X", "a/b/name", "a/b/NAME"},     {"D", "a:b:", "a:b:"},          {nullptr, "!x", "!x"},
      {"U", "/x", "/x"},                 {"U", ".x", ".x"},              {"D", "name", "NAME"},
  };
  for (const CaseRule& c : cases) {
    if (c.setting)
      setenv("BBCASE", c.setting, 1);
    else
      unsetenv("BBCASE");
    char n[kDgPathBytes];
    std::snprintf(n, sizeof n, "%s", c.given);
    uCHGCASE(n);
    EXPECT_STREQ(n, c.wanted) << (c.setting ? c.setting : "unset") << " " << c.given;
  }
}

TEST_F(JobTree, PiecesOfNames) {
  char d[kDgPathBytes];
  EXPECT_EQ(uCWD(d, sizeof d), 5);
  EXPECT_STREQ(d, ":data");
  // A size of 3 leaves room for two characters and the terminator; the result is the length
  // stored, not the length wanted.
  EXPECT_EQ(uCWD(d, 3), 2);
  EXPECT_STREQ(d, ":d");
  EXPECT_EQ(uCHKroot((root + "/x").c_str()), 1);
  EXPECT_EQ(uCHKroot((root + "2/x").c_str()), 0);
  EXPECT_EQ(uISabsolute("=X"), 1);
  EXPECT_EQ(uISabsolute("A:B"), 1);
  EXPECT_EQ(uISabsolute("AB"), 0);
  // The result is the offset of the last component: the final separator of "A:B/C" is at 3, so the
  // name starts at 4. Zero means that there is no separator.
  EXPECT_EQ(uISpath("A:B/C"), 4);
  EXPECT_EQ(uISpath("ABC"), 0);
  char h[kDgPathBytes] = ":A:B";
  uHOSTpath(h);
  EXPECT_EQ(h, root + "/A/B");
  std::snprintf(h, sizeof h, "! /tmp/x");
  uHOSTpath(h);
  EXPECT_STREQ(h, "/tmp/x");
}

// Program and source names of SAVE, LOAD, ENTER and LIST.
TEST_F(JobTree, ProgramAndSourceNames) {
  const Case programs[] = {
      {":progs:X", 0, "$R/progs/X"}, {"^X", 0, "$R/X"},       {"^^X", kErrAboveRoot, ""},
      {":A^B", kErrAboveRoot, ""},   {"A:B", 0, "A/B"},        {"!x:y", 0, "!x/y"},
      {"=X", 0, "=X"},               {"/p/q", 0, "/p/q"},
  };
  for (const Case& c : programs) {
    char n[kDgPathBytes];
    std::snprintf(n, sizeof n, "%s", c.given);
    // uDGprog_path reports a bad name by raising an error instead of returning a status, so the
    // code is caught here, with 0 for no error.
    EXPECT_EQ(qrt_test::error_of([&] { uDGprog_path(n); }), c.status) << c.given;
    if (c.status == 0) {
      EXPECT_EQ(n, rooted(c.wanted)) << c.given;
    }
  }
  // Source names are treated more lightly than program names: colons after "!" stay, and a leading
  // "^" is not resolved.
  const Case sources[] = {
      {":a:b", 0, "$R/a/b"}, {"!x:y", 0, "!x:y"}, {"a:b", 0, "a/b"}, {"^x", 0, "^x"},
  };
  for (const Case& c : sources) {
    char n[kDgPathBytes];
    std::snprintf(n, sizeof n, "%s", c.given);
    uDGsrc_path(n);
    EXPECT_EQ(n, rooted(c.wanted)) << c.given;
  }
  // The M47 dialect folds a whole name from the root to one case.
  is_M47 = 1;
  char n[kDgPathBytes] = ":Src:Prog";
  uDGsrc_path(n);
  EXPECT_EQ(n, root + "/src/prog");
  // The setting is accepted in lower case too. Folding covers the part below the root and the
  // added extension, so "bb" ends up as ".BB", while the root keeps its case.
  setenv("BBCASE", "u", 1);
  setenv("BBEXTN", "bb", 1);
  read_extension_setting();
  std::snprintf(n, sizeof n, ":Src:Prog");
  uDGprog_path(n);
  EXPECT_EQ(n, root + "/SRC/PROG.BB");
  unsetenv("BBEXTN");
  // The extension is held apart from the environment, so it must be read again after the unset or
  // it would carry over into later tests.
  read_extension_setting();
}

TEST_F(JobTree, SearchPathLookUp) {
  qrt_test::TempDir lib;
  { std::ofstream(lib.file("found.dat")) << "x"; }
  setenv("BBPATH", lib.path.c_str(), 1);
  // The search list is set up after BBPATH is set. The look-up then drops the directory that does
  // not exist, tries the last component in the library directory and rewrites the name as a host
  // name.
  uSEAinit();
  char n[kDgPathBytes] = ":nowhere:found.dat";
  EXPECT_EQ(uSRCHpath(n, F_OK), 0);
  EXPECT_EQ(n, "!" + lib.file("found.dat"));
  std::snprintf(n, sizeof n, ":nowhere:missing.dat");
  EXPECT_EQ(uSRCHpath(n, F_OK), -1);
  { std::ofstream(root + "/data/here") << "x"; }
  std::snprintf(n, sizeof n, "  here ");
  // Success is 1 here, whereas uSRCHpath returns 0. The blanks are trimmed in the caller's buffer.
  EXPECT_EQ(uFexist(n), 1);
  EXPECT_STREQ(n, "here");
}

}  // namespace
