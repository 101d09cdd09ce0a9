// The operating-system layer: reports of the two wrapper kinds, the
// temporary directory, lock files, library loading, paths, file comparison,
// signals, the checking allocator and the password check.
#include <gtest/gtest.h>

#include <crypt.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/checking_allocator.h"
#include "support/framework_scratch.h"
#include "support/library_loader.h"
#include "support/os_calls.h"
#include "support/os_files.h"
#include "support/os_locks.h"
#include "support/password_check.h"

using qrt_test::child_status;
using qrt_test::FrameworkScratch;
using qrt_test::read_file;
using qrt_test::TempDir;

namespace {


// Exercises the operating-system layer against real files, processes and libraries in scratch
// directories. The HCA wrappers report failures through the server log and the HV wrappers through
// hooks, so the tests look in the matching place for each kind. Hooks are plain functions without
// captures, which is why their results gather in globals, or in a file when the caller is a child
// that ends. Checks that may end the process, or that need a second process, run under
// child_status and hand their result back as an exit status. The password tests swap the source of
// account entries and restore it after each case.
TEST(Wrappers, HcaReportsThroughTheServerLog) {
  FrameworkScratch s("LogLevel=1\n");
  UpdateLogLevel();
  EXPECT_EQ(HCAopen_read(s.dir.file("missing").c_str()), -1);
  EXPECT_NE(s.log().find("System call failed : open(" + s.dir.file("missing") +
                         ", O_RDONLY...) (2) (errno=2 : No such file or directory)"),
            std::string::npos)
      << s.log();
}

TEST(Wrappers, HcaReportsNeedLevelBitOne) {
  FrameworkScratch s;
  // The same failure as above, but with no level set: the result is still -1, while the log stays
  // empty.
  EXPECT_EQ(HCAopen_read(s.dir.file("missing").c_str()), -1);
  EXPECT_EQ(s.log(), "");
}

// Filled by the two hooks below; the first letter tells which of them was called.
std::vector<std::string> reports;
void record_error(const char* text, int number) { reports.push_back(std::string("E:") + text + ":" + std::to_string(number)); }
void record_warning(const char* text, int number) { reports.push_back(std::string("W:") + text + ":" + std::to_string(number)); }

TEST(Wrappers, HvReportsThroughTheHooksOrNowhere) {
  FrameworkScratch s;
  reports.clear();
  EXPECT_EQ(HVopen_read(s.dir.file("missing").c_str()), -1) << "no hook: silent";
  EXPECT_TRUE(reports.empty());
  HVSysSetErrFunc(record_error);
  HVSysSetWarnFunc(record_warning);
  EXPECT_EQ(HVopen_read(s.dir.file("missing").c_str()), -1);
  int fd = HVopen_create(s.dir.file("f").c_str());
  ASSERT_GE(fd, 0);
  char buf[4];
  // The new file is empty, so 0 of 4 bytes are read. That is a warning, not an error, and its
  // number is the count asked for, whereas an error carries errno.
  EXPECT_EQ(HVread(fd, buf, sizeof buf), 0);
  close(fd);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0], "E:open(" + s.dir.file("missing") + ", O_RDONLY...):2");
  EXPECT_EQ(reports[1], "W:read:4");
  EXPECT_EQ(s.log(), "") << "HV reports never reach the log";
}

TEST(Wrappers, NewFilesAreCloseOnExec) {
  FrameworkScratch s;
  int fd = HCAopen_create(s.dir.file("f").c_str());
  ASSERT_GE(fd, 0);
  // Without this flag a program started by exec would inherit the descriptor and keep the file
  // open.
  EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  close(fd);
}

struct TempDirCase {
  const char* setting;  // null: none
  const char* expected;
};

class TempDirectory : public ::testing::TestWithParam<TempDirCase> {};

TEST_P(TempDirectory, EndsInOneSlash) {
  const TempDirCase& c = GetParam();
  FrameworkScratch s;
  // Written here instead of through the constructor so that a null setting leaves no TMPDIR line
  // at all, which differs from a line with an empty value.
  std::ofstream(s.ini) << "[Server Settings]\n" << (c.setting ? std::string("TMPDIR=") + c.setting + "\n" : "");
  char out[256];
  HCATempDir(out);
  EXPECT_STREQ(out, c.expected);
}

// A slash is added if it is missing and not doubled if it is there. A missing and an empty setting
// both lead to "/tmp/".
INSTANTIATE_TEST_SUITE_P(Table, TempDirectory,
                         ::testing::Values(TempDirCase{"/var/tmp/", "/var/tmp/"}, TempDirCase{"/var/tmp", "/var/tmp/"},
                                           TempDirCase{nullptr, "/tmp/"}, TempDirCase{"", "/tmp/"}));

TEST(LockFiles, CreateWritesZerosPrivately) {
  FrameworkScratch s;
  const std::string path = s.dir.file("x.lck");
  // Longer, non-zero contents show that the file is emptied first and not just overwritten from
  // the start.
  std::ofstream(path) << std::string(5000, 'j');
  ASSERT_EQ(HCAlock_create(path.c_str()), 0);
  EXPECT_EQ(read_file(path), std::string(kLockFileZeros, '\0'));
  struct stat st {};
  // A second path is needed for the mode, because an existing file keeps the permissions it was
  // made with.
  const std::string fresh = s.dir.file("y.lck");
  ASSERT_EQ(HCAlock_create(fresh.c_str()), 0);
  stat(fresh.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(LockFiles, CreateRefusesASymlinkAndLeavesItsTarget) {
  FrameworkScratch s("LogLevel=1\n");
  UpdateLogLevel();
  const std::string target = s.dir.file("victim"), link = s.dir.file("x.lck");
  std::ofstream(target) << "precious";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  // Following the link would overwrite the target with zeros, so creation must fail before
  // anything is written.
  EXPECT_EQ(HCAlock_create(link.c_str()), -1);
  EXPECT_EQ(read_file(target), "precious");
  EXPECT_NE(s.log().find("System call failed : HCAlock_create"), std::string::npos) << s.log();
  EXPECT_EQ(HVlock_create(link.c_str()), -1);
  // Opening a FIFO for writing can wait for a reader, so this also shows that the call comes back
  // instead of hanging.
  ASSERT_EQ(mkfifo(s.dir.file("fifo").c_str(), 0600), 0);
  EXPECT_EQ(HVlock_create(s.dir.file("fifo").c_str()), -1) << "only a regular file";
}

// HVLockFile has three results here: 0 when the lock is taken, 1 when another process holds it and
// -1 when the file cannot be opened. The children pass the result on as their exit status.
TEST(LockFiles, WholeFileLockAndItsRelease) {
  FrameworkScratch s;
  const std::string base = s.dir.file("job");
  int fd = 0;
  ASSERT_EQ(HVLockFile(0, 0, 1, &fd, base.c_str()), 0);
  ASSERT_GT(fd, 0);
  // Another process finds bytes 0 to 99 held.
  EXPECT_EQ(child_status([&] {
              int other = 0;
              _exit(HVLockFile(0, 0, 1, &other, base.c_str()));
            }),
            1);
  EXPECT_EQ(HVUnLockFile(fd), 0);
  EXPECT_EQ(child_status([&] {
              int other = 0;
              _exit(HVLockFile(0, 1, 1, &other, base.c_str()));
            }),
            0);
  // Takes the base name without ".lck" and also removes the lock file, as the next check confirms.
  EXPECT_EQ(HVCloseAndUnlock(base.c_str(), open((base + ".lck").c_str(), O_RDONLY)), 0);
  EXPECT_NE(access((base + ".lck").c_str(), F_OK), 0);
  int bad = 0;
  EXPECT_EQ(HVLockFile(0, 0, 1, &bad, s.dir.file("no/dir/x").c_str()), -1);
}

TEST(Libraries, NamesWithAndWithoutSuffix) {
  char err[kLoaderErrorMax] = {};
  // ".so" is added to a bare name, so this needs a libz.so that the loader can find. "libz.so.1"
  // below already has its suffix and is used as it stands.
  void* h = HVLoadLibrary("libz", err);
  ASSERT_NE(h, nullptr) << err;
  EXPECT_NE(HVGetProcAddress(h, "uncompress", err), nullptr);
  EXPECT_EQ(HVGetProcAddress(h, "no_such_symbol_here", err), nullptr);
  EXPECT_NE(std::string(err), "");
  void* h1 = HVLoadLibrary("libz.so.1", err);
  EXPECT_NE(h1, nullptr) << err;
  EXPECT_EQ(HVLoadLibrary("libfwtest_none", err), nullptr);
  EXPECT_NE(std::string(err).find("libfwtest_none.so"), std::string::npos) << err;
  // Turned down before any lookup: for glibc's dlsym a null handle means the default search order,
  // and a symbol might be found in some other library.
  EXPECT_EQ(HVGetProcAddress(nullptr, "x", err), nullptr);
  EXPECT_STREQ(err, "handle is NULL");
}

// A path to resolve and the result expected from inside a temporary directory.
struct FullPathCase {
  const char* path;
  const char* expected;  // "@" stands for the current directory
};

class FullPath : public ::testing::TestWithParam<FullPathCase> {};

TEST_P(FullPath, Resolves) {
  TempDir dir;
  qrt_test::InDirectory in(dir.path);
  char out[4096];
  HVGetFullPath(out, sizeof out, GetParam().path);
  std::string want = GetParam().expected;
  // Asks the system for the current directory instead of using dir.path, since the two can differ
  // when the temporary path runs through a symbolic link.
  if (!want.empty() && want[0] == '@') want = std::filesystem::current_path().string() + want.substr(1);
  EXPECT_EQ(std::string(out), want);
}

// Relative paths gain the current directory, and a leading "./" disappears. A drive-letter path
// counts as absolute and is left alone; a null path gives an empty string.
INSTANTIATE_TEST_SUITE_P(Table, FullPath,
                         ::testing::Values(FullPathCase{"./a", "@/a"}, FullPathCase{"a/b", "@/a/b"},
                                           FullPathCase{"/x/y", "/x/y"}, FullPathCase{"C:\\x", "C:\\x"},
                                           FullPathCase{nullptr, ""}));

TEST(Files, CompareCopyAndRename) {
  TempDir dir;
  const std::string a = dir.file("a"), b = dir.file("b"), c = dir.file("c");
  // The files are compared in blocks of 65535 bytes, so the ten extra bytes force a second, short
  // block.
  std::string big(65535 + 10, 'q');
  std::ofstream(a) << big;
  EXPECT_EQ(HVCopyFile(a.c_str(), b.c_str()), 0);
  EXPECT_EQ(HVCompareFiles(a.c_str(), b.c_str()), 0);
  big.back() = 'r';
  std::ofstream(c) << big;
  EXPECT_EQ(HVCompareFiles(a.c_str(), c.c_str()), 1) << "the last byte of the second block";
  // The first block is now identical and the file ends there, so the difference lies in the length
  // alone.
  std::ofstream(c) << big.substr(0, 65535);
  EXPECT_EQ(HVCompareFiles(a.c_str(), c.c_str()), 1);
  EXPECT_EQ(HVCompareFiles(a.c_str(), dir.file("none").c_str()), -1);
  EXPECT_EQ(HVCopyFile(dir.file("none").c_str(), c.c_str()), ENOENT);
  EXPECT_EQ(HVRenameOrCopy(b.c_str(), dir.file("moved").c_str()), 0);
  EXPECT_EQ(HVFileExists(b.c_str()), 0);
  EXPECT_EQ(HVfilesize(dir.file("moved").c_str()), 65545);
  EXPECT_EQ(HVfilesize(dir.file("none").c_str()), -1);
  EXPECT_EQ(HVIsDir(dir.path.c_str()), 1);
  EXPECT_EQ(HVIsDir(a.c_str()), 0);
}

// To kill(), 0 means the caller's process group and -1 every process it may signal, so a pid that
// slipped through would hit the test run itself. 1 is the init process. All three count as dead
// and are refused.
TEST(Processes, PidsBelowTwoAreNeverSignalled) {
  EXPECT_EQ(HVIsDead(0), 1);
  EXPECT_EQ(HVIsDead(-1), 1);
  EXPECT_EQ(HVIsDead(1), 1);
  EXPECT_EQ(HVIsDead(getpid()), 0);
  EXPECT_EQ(HCAReallyKillProcess(0), -1);
  EXPECT_EQ(HCAKillProcess(-1), -1);
  int err = 0;
  EXPECT_EQ(HVKillNasty(0, &err), -1);
  EXPECT_EQ(err, ESRCH);
  EXPECT_EQ(HCAkill_sigusr1(1), -1);
}

TEST(Processes, WaitStatusTexts) {
  // Takes a raw wait status, in which Linux keeps the exit code in bits 8 to 15 and the signal in
  // the low 7 bits: 3 << 8 is exit code 3, and 9 is death by signal 9.
  auto text_of = [](int status) {
    testing::internal::CaptureStdout();
    HVWexitStatus(status);
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
  };
  EXPECT_EQ(text_of(0), "child exit status = 0\n");
  EXPECT_EQ(text_of(3 << 8), "child process returned unexpected \t\t\t\texit status\nexpected exit status 0, observed 3\n");
  EXPECT_EQ(text_of(9), "child process terminated with signal 9\n");
}

TEST(FixedResults, RevisionAndStubs) {
  EXPECT_STREQ(HCF_revno(), "3.41.0000");
  EXPECT_EQ(HVUnix(), 1);
  EXPECT_EQ(HVbeginthread(), -1);
  EXPECT_EQ(HVgetThreadId(), 0);
  // Starts at a value other than 0, so that the check proves the call wrote to it.
  int len = 9;
  HVGetVerdaneDir(nullptr, &len);
  EXPECT_EQ(len, 0);
  char ip[16];
  HCAStrIPaddr(HCAinet_addr("10.1.2.3"), ip);
  EXPECT_STREQ(ip, "10.1.2.3");
  EXPECT_EQ(HVinet_addr("not an address"), 0xFFFFFFFFu);
}

// ---- the checking allocator, in children: a damaged block ends the process

std::string report_file;
// Opens, appends and closes for each report, so the text is on file even if the process ends right
// after.
void report_to_file(const char* text, int) { std::ofstream(report_file, std::ios::app) << text << "\n"; }

struct AllocatorRun {
  int status;
  std::string reports;
};

// Runs f in a child with the hooks and the check level set first, so that blocks allocated in f
// are covered by the checks. The child's memory is gone afterwards; its exit status and the report
// file are what comes back. Codes from 7 up in the tests below name the failed step and stay apart
// from the 1 that follows a damaged block.
template <class F>
AllocatorRun with_checking(const TempDir& dir, int level, F f) {
  report_file = dir.file("reports");
  // Clears the reports of an earlier run, since the hook appends.
  std::remove(report_file.c_str());
  int st = child_status([&] {
    HVSysSetErrFunc(report_to_file);
    HVSysSetWarnFunc(report_to_file);
    HVMallocCheck(level);
    f();
  });
  return {st, read_file(report_file)};
}

TEST(CheckingAllocator, OverrunOfTheLastByteIsReportedByFree) {
  TempDir dir;
  AllocatorRun r = with_checking(dir, 1, [] {
    auto* p = static_cast<unsigned char*>(HVmalloc(10));
    if (p[0] != kNewFill || p[9] != kNewFill) _exit(7);
    // Lands on the first byte of the end marker. HVfree finds it, reports the marker's four bytes
    // in address order, with this 0 in front, and ends the process with status 1.
    p[10] = 0;  // one past the data
    HVfree(p);
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.reports.find("Allocated 10 bytes at "), std::string::npos) << r.reports;
  EXPECT_NE(r.reports.find("free failed: Invalid end marker for "), std::string::npos) << r.reports;
  EXPECT_NE(r.reports.find(" bytes = 10 Contains 00 02 03 04"), std::string::npos) << r.reports;
}

TEST(CheckingAllocator, UnderrunIsTheStartMarker) {
  TempDir dir;
  AllocatorRun r = with_checking(dir, 1, [] {
    auto* p = static_cast<unsigned char*>(HVmalloc(4));
    // The byte just before the data is the last one of the start marker, so it comes last in the
    // report.
    p[-1] = 0xAA;
    HVfree(p);
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.reports.find("free failed: Invalid start marker for "), std::string::npos) << r.reports;
  EXPECT_NE(r.reports.find("Contains 04 03 02 aa"), std::string::npos) << r.reports;
}

TEST(CheckingAllocator, CheckAllFindsAnotherBlocksDamage) {
  TempDir dir;
  AllocatorRun r = with_checking(dir, kCheckAllOnAlloc, [] {
    auto* p = static_cast<unsigned char*>(HVmalloc(8));
    void* q = HVmalloc(8);
    char text[256];
    if (HVCheckMallocs(text) != 0) _exit(7);
    // Damages p and leaves q sound. The next HVmalloc walks all blocks first and gives null for
    // p's damage; freeing q still works because this level does not check the others on a free.
    p[8] = 0xFF;
    if (HVCheckMallocs(text) != -1 || !std::strstr(text, "Invalid end marker")) _exit(8);
    if (HVmalloc(8) != nullptr) _exit(9);  // level 2 checks all first
    HVfree(q);
    _exit(0);
  });
  EXPECT_EQ(r.status, 0) << r.reports;
}

TEST(CheckingAllocator, SoundUseEndsNormally) {
  TempDir dir;
  AllocatorRun r = with_checking(dir, kCheckAllOnAlloc | kCheckAllOnFree, [] {
    // 4 x 4 = 16 bytes that must be zero, although HVmalloc fills a new block with kNewFill. The
    // resize to 64 has to carry these 16 over; the bytes beyond them are not looked at.
    auto* p = static_cast<char*>(HVcalloc(4, 4));
    for (int i = 0; i < 16; ++i)
      if (p[i] != 0) _exit(7);
    p = static_cast<char*>(HVrealloc(p, 64));
    for (int i = 0; i < 16; ++i)
      if (p[i] != 0) _exit(8);
    HVfree(p);
    // A null pointer is accepted, as with free().
    HVfree(nullptr);
    char text[256];
    _exit(HVCheckMallocs(text) == 0 ? 0 : 9);
  });
  EXPECT_EQ(r.status, 0) << r.reports;
}

// ---- the password check through its seam

struct Entries {
  const char* user;
  const char* passwd;  // password field of the passwd entry
  const char* shadow;  // null: no shadow entry
};
// The accounts that the two lookups below see; SetUp fills it anew for each case.
std::vector<Entries> entries;

// The comma expression stores the field first and then returns true. field is left untouched when
// the user is not found.
bool find_passwd(const char* user, std::string* field) {
  for (const Entries& e : entries)
    if (std::strcmp(e.user, user) == 0) return *field = e.passwd, true;
  return false;
}
// A user whose shadow is null is passed over and counts as not found, which is how the "noshadow"
// case comes about.
bool find_shadow(const char* user, std::string* field) {
  for (const Entries& e : entries)
    if (std::strcmp(e.user, user) == 0 && e.shadow) return *field = e.shadow, true;
  return false;
}
const PasswordSource kFake{find_passwd, find_shadow};

std::string sha512_of(const char* password) {
  // Kept on the heap because the structure is large, and zeroed because crypt_r expects that
  // before its first use.
  auto d = std::make_unique<crypt_data>();
  std::memset(d.get(), 0, sizeof(crypt_data));
  // crypt_r's result points into d, so it is copied into the returned string before d is freed.
  return crypt_r(password, "$6$fwtestsalt$", d.get());
}

struct PwdCase {
  const char* user;
  const char* password;
  int expected;
};

class PasswordCheck : public ::testing::TestWithParam<PwdCase> {
 protected:
  void SetUp() override {
    // Static because entries holds bare pointers into these strings, which must outlive SetUp; it
    // also means that each hash is computed once for the whole table.
    static const std::string sha = sha512_of("secret12");
    static const std::string sha_shadow = sha512_of("shadowed");
    entries = {{"des", "abhv/ZnAzL36k", nullptr},  // "secret12"
               {"sha", sha.c_str(), nullptr},
               {"shadowed", "x", sha_shadow.c_str()},
               {"noshadow", "x", nullptr},
               {"locked", "!!", nullptr},
               {"vector", "$6$saltstring$svn8UoSVapNtMuq1ukKS4tPQd8iKwSMHWjl/O817G3uBnIFNjnQJuesI68u4OTLiBFdcbYEdFCoEOfaS35inz1",
                nullptr}};
    set_password_source(&kFake);
  }
  // Without this the fake accounts would stay in force for whatever test runs next.
  void TearDown() override { set_password_source(nullptr); }
};

TEST_P(PasswordCheck, Result) {
  const PwdCase& c = GetParam();
  char given[64];
  std::strcpy(given, c.password);
  // HVCheckPwd receives a writable buffer, so a copy is passed and compared afterwards to show
  // that it was not altered.
  EXPECT_EQ(HVCheckPwd(c.user, given), c.expected);
  EXPECT_STREQ(given, c.password) << "the caller's buffer is unchanged";
}

// DES stops after 8 characters, so extra text still matches; SHA-512 uses the whole password, so
// "secret12X" and "Hello wo", the first 8 characters of the right one, are wrong. An "x" in the
// passwd field sends the check to the shadow entry and is no password itself; if that entry is
// missing, the user counts as unknown. "locked" exists, so its result is a wrong password and not
// an unknown user.
INSTANTIATE_TEST_SUITE_P(
    Table, PasswordCheck,
    ::testing::Values(PwdCase{"des", "secret12", kPasswordOk}, PwdCase{"des", "secret1", kPasswordWrong},
                      PwdCase{"des", "secret12-and-more", kPasswordOk},  // DES itself reads 8 characters
                      PwdCase{"sha", "secret12", kPasswordOk}, PwdCase{"sha", "secret12X", kPasswordWrong},
                      PwdCase{"sha", "secret1", kPasswordWrong}, PwdCase{"shadowed", "shadowed", kPasswordOk},
                      PwdCase{"shadowed", "x", kPasswordWrong}, PwdCase{"noshadow", "anything", kPasswordUnknownUser},
                      PwdCase{"nobody", "secret12", kPasswordUnknownUser}, PwdCase{"locked", "", kPasswordWrong},
                      PwdCase{"vector", "Hello world!", kPasswordOk}, PwdCase{"vector", "Hello wo", kPasswordWrong}));

}  // namespace
