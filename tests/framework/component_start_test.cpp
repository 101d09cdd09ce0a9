// Registry naming and the start of component processes: the key, the lock
// file and the lock names, one-byte locks between processes, HVNewServer's
// child, the version text and core directories.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "support/child_signal.h"
#include "support/component_start.h"
#include "support/framework_scratch.h"
#include "support/registry_naming.h"

using qrt_test::ChildSignalKept;
using qrt_test::FrameworkScratch;
using qrt_test::read_file;

namespace {

// The stream is a temporary, closed at the end of its statement, so the script is complete on disk
// before it is run; Linux refuses to execute a file still open for writing. chmod sets the mode
// exactly, whatever the umask.
void write_script(const std::string& path, const std::string& body, mode_t mode = 0755) {
  std::ofstream(path) << "#!/bin/sh\n" << body;
  chmod(path.c_str(), mode);
}

TEST(RegistryNaming, DefaultsWithoutProjCreateNothing) {
  FrameworkScratch s;
  std::ofstream(s.ini) << "[Server Settings]\nServerLog=" << s.log_path() << "\n";
  struct stat st {};
  // The path is shared by the whole machine, so the file may already be there; the test compares
  // before and after and does not demand its absence.
  const bool existed = stat("/tmp/qcf.lck", &st) == 0;
  EXPECT_EQ(cf_smkey(), 0x000aa289);
  char path[256];
  HCALockFile(path);
  EXPECT_STREQ(path, "/tmp/qcf.lck");
  EXPECT_EQ(stat("/tmp/qcf.lck", &st) == 0, existed) << "a name is computed, never created";
  char name[kLockNameMax] = "lck_instances";
  HVAddProjName(name, sizeof name);
  EXPECT_STREQ(name, "lck_instances");
}

TEST(RegistryNaming, ProjNamesTheLockFileKeyAndLocks) {
  FrameworkScratch s;
  char path[256];
  HCALockFile(path);
  EXPECT_EQ(std::string(path), s.lock_file());
  const key_t key = cf_smkey();
  // ftok builds the key from the file's identity and the letter, so processes that name the same
  // lock file arrive at the same registry.
  EXPECT_EQ(key, ftok(s.lock_file().c_str(), 'C'));
  EXPECT_NE(key, kDefaultRegistryKey);
  char name[kLockNameMax] = "lck_contexts";
  HVAddProjName(name, sizeof name);
  EXPECT_EQ(std::string(name), "lck_contexts_" + s.proj);
  // The instance names replace the buffer's content and carry no project suffix, unlike
  // HVAddProjName, which extends what is there.
  HVNameInstance(4136, name);
  EXPECT_STREQ(name, "lck_instance_4136");
  HVNameInstanceExit(4136, 2, name);
  EXPECT_STREQ(name, "lck_exit_4136_2");
  HVNameInstanceStatus(4136, name);
  EXPECT_STREQ(name, "lck_status_4136");
}

TEST(RegistryNaming, LockFileOpensAtTheStringStoreAndRefusesALink) {
  FrameworkScratch s;
  std::ofstream(s.lock_file()) << std::string(3000, '\0');
  int fd = HVCheckLockFile(s.lock_file().c_str());
  ASSERT_GE(fd, 0);
  // A seek by 0 from the current place moves nothing and just tells where the descriptor stands.
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), kStringStoreStart);
  // Close-on-exec keeps the descriptor from leaking into the programs started later.
  EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  close(fd);
  // The link leads to the very file that was opened above, so the refusal is due to the link and
  // not to its target.
  const std::string link = s.dir.file("link.lck");
  ASSERT_EQ(symlink(s.lock_file().c_str(), link.c_str()), 0);
  EXPECT_EQ(HVCheckLockFile(link.c_str()), -1);
}

TEST(RegistryNaming, OneByteLocksBetweenProcesses) {
  FrameworkScratch s;
  std::ofstream(s.lock_file()) << "";
  int fd = open(s.lock_file().c_str(), O_RDWR);
  ASSERT_EQ(ApplyLock(fd, 156, "lck_contexts"), 0);
  // Record locks belong to the process, so a second request does not block and does not nest
  // either: the single release below frees the byte.
  ASSERT_EQ(ApplyLock(fd, 156, "lck_contexts"), 0) << "a process that holds the byte gets it again";
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  // Output still buffered would be copied by fork and could appear twice.
  fflush(nullptr);
  pid_t c = fork();
  if (c == 0) {
    // Locks are not inherited over fork, so the child is a true competitor for the byte.
    int own = open(s.lock_file().c_str(), O_RDWR);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_start = 156;
    fl.l_len = 1;
    // F_GETLK takes no lock. It overwrites fl with the lock that stands in the way, or sets the
    // type to F_UNLCK if there is none, so type and owner together prove that the parent holds the
    // byte.
    fcntl(own, F_GETLK, &fl);
    const char held = fl.l_type == F_WRLCK && fl.l_pid == getppid() ? 'h' : 'n';
    if (write(ready[1], &held, 1) != 1) _exit(3);
    // _exit leaves without running the exit handlers copied from the test program.
    _exit(ApplyLock(own, 156, "lck_contexts") == 0 ? 0 : 2);  // waits for the release
  }
  char held = 0;
  // The read waits for the child's finding; releasing the lock earlier could make the child see a
  // free byte.
  ASSERT_EQ(read(ready[0], &held, 1), 1);
  EXPECT_EQ(held, 'h');
  EXPECT_EQ(RemoveLock(fd, 156, "lck_contexts"), 0) << "one release frees the byte";
  int st = 0;
  waitpid(c, &st, 0);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  close(fd);
  close(ready[0]);
  close(ready[1]);
}

TEST(RegistryNaming, FailedLockIsLogged) {
  FrameworkScratch s;
  // An invalid descriptor makes the lock call fail at once, so the error path runs without a
  // second process.
  EXPECT_EQ(ApplyLock(-1, 4, "lck_instances"), 1);
  EXPECT_NE(s.log().find("Locking problem (ApplyLock : lck_instances count=1)"), std::string::npos) << s.log();
  EXPECT_EQ(RemoveLock(-1, 4, "lck_instances"), 1);
  EXPECT_NE(s.log().find("Locking problem (UNLOCK : lck_instances : Bad file descriptor)"), std::string::npos);
}

TEST(NewServer, ChildLogDirectoryStdinAndEnvironment) {
  FrameworkScratch s;
  const std::string logs = s.dir.file("svc"), work = s.dir.file("work");
  mkdir(logs.c_str(), 0755);
  mkdir(work.c_str(), 0755);
  s.write_settings("ServiceLogDir=" + logs + "\n");
  const std::string prog = s.dir.file("prog");
  write_script(prog,
               "echo \"args=$*\"\n"
               "echo \"dir=$(pwd)\"\n"
               "echo \"stdin=$(cat)\"\n"
               "echo \"greeting=$GREETING\"\n"
               "echo \"plain=$PLAIN\"\n"
               "echo done >&2\n");
  ::setenv("FWTEST_WORD", "hello", 1);
  // The last argument and the number passed to HVNewServer name the output file: "pay" and 3 give
  // "pay.3".
  char* argv[] = {const_cast<char*>("prog"), const_cast<char*>("-x"), const_cast<char*>("pay"), nullptr};
  // Entries end with a NUL each, and the literal's own NUL closes the list. The variable is
  // replaced by the starter's value: $FWTEST_WORD is "hello", so the child sees "hello there".
  const char env[] = "GREETING=$FWTEST_WORD there\0PLAIN=p\0";
  char error[kStartErrorMax] = "untouched";
  pid_t pid = 0;
  // The system discards the status of children while SIGCHLD is ignored, and the waitpid below
  // needs it.
  ChildSignalKept dfl(true);
  ASSERT_EQ(HVNewServer(prog.c_str(), argv, work.c_str(), env, error, &pid, 3), 0) << error;
  ASSERT_GT(pid, 0);
  int st = 0;
  // The file is read after the child has ended, when all its lines are written.
  waitpid(pid, &st, 0);
  // The empty stdin shows that cat met the end of input at once and did not wait on the test's
  // terminal; "done" shows that stderr goes to the same file.
  EXPECT_EQ(read_file(logs + "/pay.3"),
            "args=-x pay\ndir=" + work + "\nstdin=\ngreeting=hello there\nplain=p\ndone\n");
  const std::string log = s.log();
  EXPECT_EQ(log.find("Starting user server"), std::string::npos) << "level 2 needs bit 8";
}

TEST(NewServer, DescriptionAndEnvironmentAreLoggedAtLevelTwo) {
  FrameworkScratch s("LogLevel=8\n");
  // Takes over the scratch's level 8 before the start, since the lines checked below depend on
  // that bit.
  UpdateLogLevel();
  const std::string prog = s.dir.file("prog");
  write_script(prog, "exit 0\n");
  char* argv[] = {const_cast<char*>("prog"), const_cast<char*>("a1"), nullptr};
  char error[kStartErrorMax];
  pid_t pid = 0;
  ChildSignalKept dfl(true);
  // With no working directory given, the child keeps the caller's, which the log line below names.
  ASSERT_EQ(HVNewServer(prog.c_str(), argv, nullptr, "X=1\0", error, &pid, 1), 0);
  int st = 0;
  waitpid(pid, &st, 0);
  const std::string log = s.log();
  EXPECT_NE(log.find("Starting user server : HVNewServer " + prog + " a1 cwd=" + s.dir.path.string()), std::string::npos)
      << log;
  EXPECT_NE(log.find("Setting environment variable : X=1."), std::string::npos) << log;
}

TEST(NewServer, NotExecutableStartsNothing) {
  FrameworkScratch s;
  const std::string prog = s.dir.file("prog");
  // Mode 0644 lacks the execute bit, so the check with access fails before a fork; the 13 below is
  // EACCES.
  write_script(prog, "touch ran\n", 0644);
  char* argv[] = {const_cast<char*>("prog"), nullptr};
  char error[kStartErrorMax] = "";
  pid_t pid = 0;
  ChildSignalKept dfl(true);
  EXPECT_EQ(HVNewServer(prog.c_str(), argv, nullptr, nullptr, error, &pid, 1), 1);
  // pid began as 0, so -1 shows that the failed start set it.
  EXPECT_EQ(pid, -1);
  EXPECT_EQ(std::string(error), "access : exename (" + prog + ") 13");
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "no child was forked";
  // ECHILD says that the process has no children at all; errno must be read before another call
  // can change it.
  EXPECT_EQ(errno, ECHILD);
}

TEST(NewServer, FailedExecEndsTheChildWithItsLine) {
  FrameworkScratch s;
  const std::string prog = s.dir.file("prog");
  // The file may be executed but is neither a binary nor a script with an interpreter line, so it
  // passes the access check and fails in execv with 8, ENOEXEC.
  std::ofstream(prog) << "not a program";
  chmod(prog.c_str(), 0755);
  char* argv[] = {const_cast<char*>("prog"), nullptr};
  char error[kStartErrorMax];
  pid_t pid = 0;
  ChildSignalKept dfl(true);
  // Success here means only that the fork worked. The failed exec shows up later, as the child's
  // exit status 1 and its log line.
  ASSERT_EQ(HVNewServer(prog.c_str(), argv, nullptr, nullptr, error, &pid, 1), 0);
  int st = 0;
  waitpid(pid, &st, 0);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1);
  EXPECT_NE(s.log().find("exec failed (execv(" + prog + "). (cwd=" + s.dir.path.string() + ") Errno = 8)"),
            std::string::npos)
      << s.log();
}

TEST(ExeVersion, RunsTheProgramItselfNeverAShell) {
  FrameworkScratch s;
  // The name is a valid file name that a shell would split at the semicolon, running touch and
  // leaving a file "injected" behind.
  const std::string prog = s.dir.file("v; touch injected");
  write_script(prog, "echo \"version $1 of a long line that goes past thirty-one characters\"\n");
  char out[kExeVersionMax] = "";
  ChildSignalKept ignore;
  EXPECT_EQ(HVgetExeVersion(prog.c_str(), out), 1);
  // Exactly 31 characters are kept, up to the blank after "that"; "-v" is the argument the script
  // was given.
  EXPECT_STREQ(out, "version -v of a long line that ");
  EXPECT_NE(access(s.dir.file("injected").c_str(), F_OK), 0);
  EXPECT_NE(access("injected", F_OK), 0);
  EXPECT_EQ(HVgetExeVersion(s.dir.file("missing; touch injected").c_str(), out), 0);
  EXPECT_NE(access("injected", F_OK), 0);
}

TEST(CoreDump, DirectoriesArePrivate) {
  FrameworkScratch s;
  // The work is done in a child because the core limit and the umask hold for a whole process and
  // would affect the tests that follow.
  const int status = [&] {
    fflush(nullptr);
    pid_t c = fork();
    if (c == 0) {
      // A limit of zero keeps the system from writing a core file.
      struct rlimit none {};
      setrlimit(RLIMIT_CORE, &none);
      // With the mask cleared, the mode 0700 found below must have been asked for by the code and
      // cannot be owed to the umask.
      umask(0);
      HVHandleCore(11, 1);
      _exit(0);
    }
    int st = 0;
    waitpid(c, &st, 0);
    return st;
  }();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the caller lives on";
  struct stat st {};
  ASSERT_EQ(stat("cfacoredump", &st), 0);
  // The mask drops the file type bits, leaving only the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The one directory below is named after the caller.
  int dirs = 0;
  for (const auto& e : std::filesystem::directory_iterator("cfacoredump")) {
    ++dirs;
    ASSERT_EQ(stat(e.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
  EXPECT_EQ(dirs, 1);
  EXPECT_NE(s.log().find("Internal error. Dumping core. Occurence 1"), std::string::npos) << s.log();
  EXPECT_NE(s.log().find("/cfacoredump/"), std::string::npos);
}

// One row of the table: the list before the call and what it must hold afterwards.
struct SysBinCase {
  const char* list;
  const char* expected;
};

class SysBin : public ::testing::TestWithParam<SysBinCase> {};

TEST_P(SysBin, CurrentDirectoryOnlyWithoutAList) {
  char list[64];
  // The list is changed in place, so the constant text is copied into a writable buffer with room
  // to grow.
  std::strcpy(list, GetParam().list);
  EXPECT_EQ(HVAddSysBin(list, sizeof list), 0);
  EXPECT_STREQ(list, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, SysBin,
                         ::testing::Values(SysBinCase{"", "."}, SysBinCase{"/usr/bin", "/usr/bin"},
                                           SysBinCase{"/a;/b", "/a;/b"}));

TEST(Lookups, DeadProcessesAndTheInstallDirectory) {
  EXPECT_EQ(IsDead(getpid()), 0);
  // 0 and -1 name no single process; to kill they mean a group or all processes, so asking the
  // system about them would wrongly find something alive.
  EXPECT_EQ(IsDead(0), 1);
  EXPECT_EQ(IsDead(-1), 1);
  FrameworkScratch s;
  const std::string inst = s.dir.file("inst");
  mkdir(inst.c_str(), 0755);
  mkdir((inst + "/SysSDLFiles").c_str(), 0755);
  mkdir((inst + "/bin").c_str(), 0755);
  char out[256];
  // The look-up starts from the current directory: from inst/bin the answer is inst, which holds
  // SysSDLFiles. Declared after s, this object is destroyed before the scratch directory.
  qrt_test::InDirectory in(inst + "/bin");
  EXPECT_EQ(HVServerInstDir(out, sizeof out), 0);
  EXPECT_EQ(std::string(out), inst);
  // Four bytes cannot hold the path, and the look-up reports failure instead of a shortened name.
  char tiny[4];
  EXPECT_EQ(HVServerInstDir(tiny, sizeof tiny), 1);
  EXPECT_EQ(GetSystemNotifyType(), 1);
  EXPECT_EQ(WaitForAppServer(), 1);
}

}  // namespace
