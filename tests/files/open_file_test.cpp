// OPEN: creation, the mode digits, names and the errors it reports.
#include "files/open_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/errors.h"
#include "files/channels.h"
#include "files/files_hooks.h"
#include "store/program_search.h"
#include "support/channel_job.h"
#include "support/console_capture.h"
#include "support/raised_error.h"

namespace {

using qrt_test::ChannelJob;
using qrt_test::read_file;

// Adds to ChannelJob a way to lay down data files of a known size. Tests open names such as "cust"
// but look for in_data("CUST"), because without a BBCASE setting OPEN turns the last part of a
// name to upper case, unless the name starts with "!".
class OpenFileTest : public ChannelJob {
 protected:
  // The stream is a temporary that closes at the end of the statement, so all n bytes are in the
  // file before a test opens it. The name is used exactly as given, so callers pass the host
  // file's own spelling.
  void write_data(const std::string& name, std::size_t n) {
    std::ofstream(in_data(name), std::ios::binary) << std::string(n, 'x');
  }
};

TEST_F(OpenFileTest, MissingFileIsCreatedWithTheDefaultPermissions) {
  setenv("BBDEFACL", "rw-r-----", 1);
  // A umask would clear bits of the mode under test, 077 turning 0640 into 0600, so it is zero
  // during the open. It is put back before the first ASSERT, which could leave the test early.
  mode_t old = umask(0);
  int r = uOPENF("cust", 1, 0);
  umask(old);
  ASSERT_EQ(r, 0);
  struct stat st {};
  ASSERT_EQ(stat(in_data("CUST").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(uCCB[1].kind, 0);
  EXPECT_STREQ(uCCB[1].name, ":data:CUST");
  EXPECT_EQ(uGetLastChan(), 1);
}

TEST_F(OpenFileTest, PermissionBitsOfTheSetting) {
  // Each letter sets the bit of its position and a dash leaves it clear. A setting shorter than
  // nine letters is accepted: "r" gives the owner's read bit alone, 0400.
  struct Case {
    const char* acl;
    int bits;
  } cases[] = {{"rw-r-----", 0640}, {"rwxrwxrwx", 0777}, {"---------", 0}, {"r", 0400}};
  for (const Case& c : cases) {
    setenv("BBDEFACL", c.acl, 1);
    EXPECT_EQ(uDEFacl(), c.bits) << c.acl;
  }
  // The fallback of 0666 differs from every row above, so a value left over from the loop would
  // show.
  unsetenv("BBDEFACL");
  EXPECT_EQ(uDEFacl(), 0666);
}

// Each row opens on a fresh channel table; "EXISTING" is a 100-byte file.
TEST_F(OpenFileTest, ReportedErrors) {
  write_data("EXISTING", 100);
  // Mode 8 gets the same error as a channel out of range. Modes 3, 4, 5, 6, 9 and 13 want the file
  // to be there; 13 on the existing file succeeds.
  struct Case {
    const char* name;
    int chan;
    int mode;
    int error;
  } cases[] = {
      {"cust", 32, 0, kErrChannelRange},  {"cust", -1, 0, kErrChannelRange},
      {"cust", 2, 8, kErrChannelRange},   {"missing", 2, 3, kErrFileNotFound},
      {"missing", 2, 13, kErrFileNotFound}, {"missing", 2, 4, kErrFileNotFound},
      {"missing", 2, 5, kErrFileNotFound}, {"missing", 2, 6, kErrFileNotFound},
      {"missing", 2, 9, kErrFileNotFound}, {"^^^X", 2, 0, kErrAboveRoot},
      {"tape", 2, 7, kErrFileNotFound}, {"", 2, 0, kErrNotPermitted},
      {"existing", 2, 13, 0},
  };
  for (const Case& c : cases) {
    // All rows but the first two use channel 2. If one left it open, the next would report
    // kErrChannelOpen instead of its own error.
    uCLOSEall();
    EXPECT_EQ(uOPENF(c.name, c.chan, c.mode), c.error) << c.name << " mode " << c.mode;
  }
  // 258 characters exceed the 255 bytes that common Linux file systems allow for one name.
  std::string long_name(258, 'a');
  EXPECT_EQ(uOPENF(("!/tmp/" + long_name).c_str(), 3, 0), kErrNotPermitted);
  // The failed opens of "missing" must not have created the file on the way.
  EXPECT_EQ(access(in_data("MISSING").c_str(), F_OK), -1);
}

TEST_F(OpenFileTest, OpenChannelIsLeftAsItIs) {
  ASSERT_EQ(uOPENF("one", 4, 0), 0);
  int fd = uCCB[4].fd;
  EXPECT_EQ(uOPENF("two", 4, 0), kErrChannelOpen);
  EXPECT_EQ(uCCB[4].fd, fd);
  EXPECT_STREQ(uCCB[4].name, ":data:ONE");
  // The channel is checked before the host is touched, so the refused open leaves no new file.
  EXPECT_EQ(access(in_data("TWO").c_str(), F_OK), -1);
}

TEST_F(OpenFileTest, ModesEmptyAppendAndStartAtTheEnd) {
  write_data("EMPTIED", 100);
  write_data("APPENDED", 100);
  write_data("ATEND", 100);
  ASSERT_EQ(uOPENF("emptied", 1, 1), 0);
  EXPECT_EQ(read_file(in_data("EMPTIED")), "");
  ASSERT_EQ(uOPENF("appended", 2, 2), 0);
  // Tells a true append from a start at the end: an appending descriptor still writes behind the
  // 100 bytes after this seek, while a merely positioned one would overwrite the first two.
  lseek(uCCB[2].fd, 0, SEEK_SET);
  ASSERT_EQ(write(uCCB[2].fd, "AB", 2), 2);
  EXPECT_EQ(read_file(in_data("APPENDED")), std::string(100, 'x') + "AB");
  ASSERT_EQ(uOPENF("atend", 3, 9), 0);
  // A seek of 0 from the current position moves nothing and returns the offset, here the file's
  // size.
  EXPECT_EQ(lseek(uCCB[3].fd, 0, SEEK_CUR), 100);
  // The kinds the channels keep: mode 9 is kept as 6.
  EXPECT_EQ(uCCB[1].kind, 1);
  EXPECT_EQ(uCCB[2].kind, 2);
  EXPECT_EQ(uCCB[3].kind, 6);
}

TEST_F(OpenFileTest, NamesTheChannelKeeps) {
  std::filesystem::create_directory(root + "/A");
  // "^" goes one directory up from data, so "^z" lands in the root. The "!" name is a host path:
  // it keeps its case, loses the "./" and is still kept in colon form.
  struct Case {
    std::string name;
    const char* kept;
    std::string host;
  } cases[] = {
      {"x", ":data:X", in_data("X")},
      {"=y", ":data:Y", in_data("Y")},
      {"^z", ":Z", root + "/Z"},
      {":A:w", ":A:W", root + "/A/W"},
      {"!" + data + "/./v", ":data:v", in_data("v")},
  };
  int chan = 0;
  for (const Case& c : cases) {
    ASSERT_EQ(uOPENF(c.name.c_str(), chan, 0), 0) << c.name;
    EXPECT_STREQ(uCCB[chan].name, c.kept) << c.name;
    EXPECT_EQ(access(c.host.c_str(), F_OK), 0) << c.host;
    // Every open stays in place, so each row needs a channel of its own.
    ++chan;
  }
}

TEST_F(OpenFileTest, OpenTraceShowsEachHostOpen) {
  setenv("BBTRACE", "4", 1);
  std::string shown;
  {
    qrt_test::ConsoleCapture console;
    ASSERT_EQ(uOPENF("traced", 1, 0), 0);
    EXPECT_EQ(uOPENF("absent", 2, 3), kErrFileNotFound);
    shown = console.text();
  }
  unsetenv("BBTRACE");
  const std::string created = in_data("TRACED"), absent = in_data("ABSENT");
  // Mode 0 on a missing file takes two host opens: a plain O_RDWR that fails with ENOENT, then one
  // with O_CREAT | O_EXCL, which cannot take over a file made in between. Mode 3 tries O_RDONLY
  // once and creates nothing.
  EXPECT_EQ(shown, "\nOpening '" + created + "' omode=" + std::to_string(O_RDWR) + "\nOpen failed. errno=" +
                       std::to_string(ENOENT) + "\n\nOpening '" + created + "' omode=" +
                       std::to_string(O_RDWR | O_CREAT | O_EXCL) + "\n\nOpening '" + absent + "' omode=" +
                       std::to_string(O_RDONLY) + "\nOpen failed. errno=" + std::to_string(ENOENT) + "\n");
}

// The database layer is offered every OPEN first.
TEST_F(OpenFileTest, DatabaseLayerTakesOrRefusesTheOpen) {
  FilesHooks& h = files_hooks();
  const auto saved = h.DTV_Open_File;
  // The hook's result decides: 0 with a descriptor stored makes the channel use that descriptor
  // and keep the name unchanged, and any other number, here 77, comes back from uOPENF as its
  // error.
  h.DTV_Open_File = [](int, const char* name, int32_t* fd) {
    if (std::string(name) == "refused") return 77;
    *fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    return 0;
  };
  EXPECT_EQ(uOPENF("db:table", 1, 5), 0);
  EXPECT_EQ(uCCB[1].kind, 5);
  EXPECT_STREQ(uCCB[1].name, "db:table");
  EXPECT_GE(uCCB[1].fd, 0);
  EXPECT_EQ(uOPENF("refused", 2, 0), 77);
  EXPECT_EQ(uCCB[2].fd, -1);
  // The hooks are shared by the whole process, so a replacement left here would catch the opens of
  // later tests.
  h.DTV_Open_File = saved;
  EXPECT_EQ(access(in_data("REFUSED").c_str(), F_OK), -1);
}

TEST_F(OpenFileTest, NoPermission) {
  write_data("LOCKED", 10);
  chmod(in_data("LOCKED").c_str(), 0);
  // Permission bits do not stop root, so the opens go through unprivileged. The error depends on
  // the mode: 3 only reads, 5 wants more.
  EXPECT_EQ(unprivileged([] { return uOPENF("locked", 1, 3); }), kErrReadDenied);
  EXPECT_EQ(unprivileged([] { return uOPENF("locked", 1, 5); }), kErrAccessDenied);
}

}  // namespace

// The BBCASE letters, as the names of the files OPEN creates show them.
TEST_F(OpenFileTest, CaseOfTheFilesCreated) {
  // Both spellings of the directories exist, so a wrongly converted path would still open and show
  // up in the kept name, not as a missing directory.
  std::filesystem::create_directories(in_data("a/b"));
  std::filesystem::create_directories(in_data("A/B"));
  // Unset and "D" raise only the last part, "DL" lowers only the last part, "U" and "L" convert
  // the directories too, and "O" changes nothing. The "data" prefix and the "!" name stay as they
  // are even under "U".
  struct Case {
    const char* setting;  // nullptr: BBCASE unset
    const char* name;
    const char* kept;
  } cases[] = {
      {nullptr, "a:b:one", ":data:a:b:ONE"}, {"D", "a:b:two", ":data:a:b:TWO"},
      {"DL", "A:B:THREE", ":data:A:B:three"}, {"U", "a:b:four", ":data:A:B:FOUR"},
      {"L", "A:B:Five", ":data:a:b:five"},    {"O", "a:b:Six", ":data:a:b:Six"},
      {"U", "!" "rel7", ":data:rel7"},
  };
  int chan = 0;
  for (const Case& c : cases) {
    c.setting ? setenv("BBCASE", c.setting, 1) : unsetenv("BBCASE");
    ASSERT_EQ(uOPENF(c.name, chan, 0), 0) << c.name;
    EXPECT_STREQ(uCCB[chan].name, c.kept) << c.name;
    ++chan;
  }
}

// Links lead OPEN to their targets.
TEST_F(OpenFileTest, LinksLeadToTheirTargets) {
  write_data("REAL", 10);
  // A record of the link table.
  std::string record(160, '\0');
  // Byte 0 is 1, the link's name starts at byte 1 and its target at byte 81, with zeros behind
  // each. The replaced counts equal the text lengths; other counts would shift the target and
  // change the record's size.
  record[0] = 1;
  record.replace(1, 8, ":data:L1");
  record.replace(81, 10, ":data:REAL");
  std::ofstream(in_data("links"), std::ios::binary) << record;
  setenv("BBLINK", in_data("links").c_str(), 1);
  ASSERT_EQ(uOPENF("L1", 1, 3), 0);
  EXPECT_STREQ(uCCB[1].name, ":data:REAL");
  unsetenv("BBLINK");
  // Link files of 128 bytes, in a chain of two.
  auto link_file = [&](const std::string& name, const std::string& target) {
    std::string text = "@LINK:" + target;
    text.resize(128, '\0');
    std::ofstream(in_data(name), std::ios::binary) << text;
  };
  link_file("LF1", ":data:REAL");
  link_file("LF2", ":data:LF1");
  ASSERT_EQ(uOPENF("LF2", 2, 3), 0);
  EXPECT_STREQ(uCCB[2].name, ":data:REAL");
  // 128 bytes without the text: a file of its own.
  write_data("PLAIN", 128);
  ASSERT_EQ(uOPENF("PLAIN", 3, 3), 0);
  EXPECT_STREQ(uCCB[3].name, ":data:PLAIN");
  // Symbolic links are followed; a target of 80 characters is refused.
  std::filesystem::create_symlink("REAL", in_data("S1"));
  ASSERT_EQ(uOPENF("S1", 4, 3), 0);
  EXPECT_STREQ(uCCB[4].name, ":data:REAL");
  // The long target exists, so the error comes from its length and not from a missing file.
  write_data(std::string(80, 'a'), 1);
  std::filesystem::create_symlink(std::string(80, 'a'), in_data("S80"));
  // This error is raised, not returned by uOPENF, so error_of has to catch it.
  EXPECT_EQ(qrt_test::error_of([&] { uOPENF("S80", 5, 3); }), kErrLinkTarget);
  // A cycle, when links are resolved before the open.
  setenv("BBRESOLVE", "Y", 1);
  std::filesystem::create_symlink("C2", in_data("C1"));
  std::filesystem::create_symlink("C1", in_data("C2"));
  EXPECT_EQ(qrt_test::error_of([&] { uOPENF("C1", 5, 3); }), kErrLinkTarget);
}

namespace {

// A file missing under its name is looked for along the search path, for
// every mode but 1 and only for names that do not say where they are.
TEST_F(OpenFileTest, MissingFileIsFoundOnTheSearchPath) {
  const std::string lib = root + "/lib";
  std::filesystem::create_directory(lib);
  std::ofstream(lib + "/SHARED", std::ios::binary) << "from the library";
  setenv("BBSEARCH", lib.c_str(), 1);
  // Called after every change of BBSEARCH, here and at the end, so that the search path follows
  // the variable.
  uSEAinit();
  ASSERT_EQ(uOPENF("shared", 5, 3), 0);
  char got[32] = {};
  // One byte less than the buffer is asked for, which keeps a closing zero for the string
  // comparison; the library's text is 16 bytes.
  ASSERT_EQ(read(uCCB[5].fd, got, sizeof got - 1), 16);
  EXPECT_STREQ(got, "from the library");
  // A name that says where it is, and mode 1, are not searched.
  EXPECT_EQ(uOPENF(":data:SHARED", 6, 3), kErrFileNotFound);
  ASSERT_EQ(uOPENF("shared", 7, 1), 0);
  EXPECT_TRUE(std::filesystem::exists(in_data("SHARED")));
  unsetenv("BBSEARCH");
  uSEAinit();
}

}  // namespace

namespace {

// With symbolic links as the link type, a symbolic link whose target does
// not exist yet is created at its target.
TEST_F(OpenFileTest, DanglingSymbolicLinkIsCreatedAtItsTarget) {
  setenv("BBLINKTYPE", "S", 1);
  // The target is relative, so it counts from the link's own directory. A host open with O_CREAT |
  // O_EXCL fails on a path that is itself a symbolic link, so the file has to be created under the
  // target's path.
  ASSERT_EQ(symlink("NEWFILE", in_data("LNK").c_str()), 0);
  ASSERT_EQ(uOPENF("lnk", 5, 0), 0);
  EXPECT_TRUE(std::filesystem::exists(in_data("NEWFILE")));
  unsetenv("BBLINKTYPE");
}

}  // namespace
