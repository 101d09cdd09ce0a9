// The objects the users of an installation share (its segments, semaphore
// set and shared file, the job-message queue, port queues and port files,
// the link table and the procedure-library file) are open to their owner
// and the installation's group only, whatever the umask: a user outside the
// group reaches none of them, two users in it share them, and neither can
// type into or signal the other's job. The other users are numeric ids of
// the test's own, so these parts need root and skip elsewhere; the jobs run
// in the test program's own IPC namespace.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/installation_jobs.h"
#include "support/installation_tables.h"
#include "monitor/monitor_run.h"
#include "support/own_ipc_namespace.h"
#include "support/test_installation.h"
#include "support/test_users.h"

namespace {

using qrt_test::ask;
using qrt_test::PtySession;
using qrt_test::TestInstallation;
using qrt_test::TestUser;

// The umask of the process for the life of the holder.
struct UmaskKept {
  mode_t old;
  explicit UmaskKept(mode_t m) : old(::umask(m)) {}
  ~UmaskKept() { ::umask(old); }
};

// The parts the test users play: root in the installation's group installs
// it; two users with primary groups of their own are in it, one is not.
struct Cast {
  gid_t group = 0;
  TestUser installer, first, second, outsider;
};

std::optional<Cast> make_cast() {
  unsigned id[7];
  for (int i = 0; i < 7; ++i)
    if ((id[i] = qrt_test::unused_id(i)) == 0) return std::nullopt;
  Cast c;
  c.group = id[0];
  c.installer = {0, c.group, {}};
  c.first = {id[1], id[2], {c.group}};
  c.second = {id[3], id[4], {c.group}};
  c.outsider = {id[5], id[6], {}};
  return c;
}

// What one object of the installation is, as its mode and group show it.
struct Shown {
  std::string what;
  unsigned mode = 0;
  gid_t group = 0;
};

class SharedObjects : public qrt_test::OwnIpcTest {
 protected:
  void SetUp() override {
    OwnIpcTest::SetUp();
    if (IsSkipped()) return;
    if (::geteuid() == 0) {
      cast_ = make_cast();
      ASSERT_TRUE(cast_) << "no unused user and group ids";
    }
    // Any user may make files in the shared directory; only their modes
    // keep others out of them.
    ::chmod(top_.path.c_str(), 0755);
    ASSERT_TRUE(std::filesystem::create_directory(shared_));
    ::chmod(shared_.c_str(), 01777);
    qrt_test::InstallOptions how;
    if (cast_) how.installer = cast_->installer;
    inst_.emplace(std::vector<std::string>{}, how);
    ASSERT_TRUE(inst_->ok()) << inst_->result().output;
  }

  gid_t group() const { return cast_ ? cast_->group : ::getegid(); }
  std::string in_shared(const std::string& name) const { return (shared_ / name).string(); }

  // A job of the installation as user (the test's own user without one),
  // with the link table and the procedure-library file in the shared
  // directory.
  std::unique_ptr<PtySession> job(const std::optional<TestUser>& user) {
    qrt_test::SessionOptions o;
    o.user = user;
    return qrt_test::start_installation_job(
        *inst_, {{"BBLINK", in_shared("LINKS")}, {"BBSHLIBFILE", in_shared("LIB")}, {"BBSHLIB", "8192"}}, o);
  }

  // Declares a module of one entry that multiplies its number by factor and
  // installs it; the INSTALL status.
  static std::string install_module(PtySession& s, const std::string& module, const std::string& entry, int factor) {
    for (const std::string& l : std::vector<std::string>{"NEW", "100 X=X*" + std::to_string(factor), "110 SRETURN",
                                 "SHARE \"" + module + "\"", "ENTRY \"" + entry + "\",100,X", "ST=9", "INSTALL ST"})
      ask(s, l);
    return ask(s, "PRINT ST");
  }

  // The job makes what a job makes for the others: a named port, a link (the
  // table), a module (the library file).
  static void make_job_objects(PtySession& s, const std::string& port_file) {
    EXPECT_EQ(ask(s, "STME 23,R,\"" + port_file + "\",3 \\ PRINT R"), "-1");
    EXPECT_EQ(ask(s, "STMC 21,R,\"FIRSTLINK\",\"FIRSTTARGET\" \\ PRINT R"), "-1");
    EXPECT_EQ(install_module(s, "M1", "DOUBLE", 2), "0");
  }

  // The installation's objects, the files first: their paths beside.
  std::vector<Shown> objects(const std::vector<std::string>& files) const {
    std::vector<Shown> v;
    for (const std::string& f : files) {
      struct stat st{};
      if (::stat(f.c_str(), &st) != 0) v.push_back({f + " (missing)", 0, 0});
      else v.push_back({f, st.st_mode & 0777u, st.st_gid});
    }
    for (const auto& [what, key] : {std::pair{"anchor", inst_->keys().anchor}, std::pair{"main", inst_->keys().main}}) {
      struct shmid_ds ds{};
      const int id = ::shmget(key, 0, 0);
      if (id < 0 || ::shmctl(id, IPC_STAT, &ds) != 0) v.push_back({std::string(what) + " (missing)", 0, 0});
      else v.push_back({what, ds.shm_perm.mode & 0777u, ds.shm_perm.gid});
    }
    struct semid_ds sd{};
    const int sem = ::semget(inst_->keys().sem, 0, 0);
    if (sem < 0 || ::semctl(sem, 0, IPC_STAT, &sd) != 0) v.push_back({"semaphores (missing)", 0, 0});
    else v.push_back({"semaphores", sd.sem_perm.mode & 0777u, sd.sem_perm.gid});
    for (const qrt_test::ListedQueue& q : qrt_test::listed_queues())
      v.push_back({"queue " + std::to_string(q.key), q.mode, static_cast<gid_t>(q.gid)});
    return v;
  }

  // What user meets trying to use each object: the host's error number of a
  // read of each file, an attach of each segment, a look at the set and a
  // send to each queue (0 where it got through), in the order of objects().
  std::vector<int> tries_as(const TestUser& user, const std::vector<std::string>& files) const {
    std::vector<int> ids;
    for (const int key : {inst_->keys().anchor, inst_->keys().main}) ids.push_back(::shmget(key, 0, 0));
    const int sem = ::semget(inst_->keys().sem, 0, 0);
    std::vector<int> queues;
    for (const qrt_test::ListedQueue& q : qrt_test::listed_queues()) queues.push_back(q.id);
    int report[2];
    if (::pipe(report) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(report[0]);
      if (!qrt_test::become(user)) ::_exit(1);
      std::vector<int> got;
      const auto result = [&](bool ok) { got.push_back(ok ? 0 : errno); };
      for (const std::string& f : files) {
        const int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
        result(fd >= 0);
      }
      for (const int id : ids) result(::shmat(id, nullptr, SHM_RDONLY) != reinterpret_cast<void*>(-1));
      result(::semctl(sem, 0, GETVAL) >= 0);
      for (const int q : queues) {
        struct {
          long type;
          char text[8];
        } m{1, "FORGED"};
        result(::msgsnd(q, &m, sizeof m.text, IPC_NOWAIT) == 0);
      }
      const auto bytes = static_cast<ssize_t>(got.size() * sizeof(int));
      ::_exit(::write(report[1], got.data(), got.size() * sizeof(int)) == bytes ? 0 : 1);
    }
    ::close(report[1]);
    std::vector<int> got(files.size() + ids.size() + 1 + queues.size());
    const ssize_t n = ::read(report[0], got.data(), got.size() * sizeof(int));
    ::close(report[0]);
    ::waitpid(child, nullptr, 0);
    if (n != static_cast<ssize_t>(got.size() * sizeof(int))) return {};
    return got;
  }

  std::optional<Cast> cast_;
  qrt_test::TempDir top_;
  std::filesystem::path shared_ = top_.path / "shared";
  std::optional<TestInstallation> inst_;
};

// Made under a umask that would leave them the owner's alone, every object
// has the shared mode and the installation's group; a job of a user whose
// own group is another gives what it makes the installation's group.
TEST_F(SharedObjects, EveryObjectIsTheGroupsWhateverTheUmask) {
  UmaskKept mask(077);
  auto a = job(cast_ ? std::optional<TestUser>(cast_->first) : std::nullopt);
  const std::string port_file = in_shared("PORT3");
  make_job_objects(*a, port_file);
  qrt_test::InstallOptions how;
  if (cast_) how.installer = cast_->installer;
  TestInstallation file({"BBSHARE=" + in_shared("SHARE")}, how);
  ASSERT_TRUE(file.ok()) << file.result().output;
  const std::vector<Shown> shown =
      objects({in_shared("LINKS"), in_shared("LIB"), port_file, in_shared("SHARE")});
  // The files, both segments, the set, the job-message queue and the port's.
  EXPECT_EQ(shown.size(), 9u);
  for (const Shown& o : shown) {
    EXPECT_EQ(o.mode, kSharedObjectMode) << o.what;
    EXPECT_EQ(o.group, group()) << o.what;
  }
}

// A user outside the group can read no file, attach no segment, use no
// semaphore and put no message on any queue; its job does not start.
TEST_F(SharedObjects, AUserOutsideTheGroupReachesNone) {
  if (!cast_) GTEST_SKIP() << "needs root, to run jobs as users of the test's own";
  UmaskKept mask(022);
  auto a = job(cast_->first);
  const std::vector<std::string> files = {in_shared("LINKS"), in_shared("LIB"), in_shared("PORT3")};
  make_job_objects(*a, files.back());
  const std::vector<Shown> shown = objects(files);
  const std::vector<int> got = tries_as(cast_->outsider, files);
  ASSERT_EQ(got.size(), shown.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], EACCES) << shown[i].what;
  // The same user in the group gets through (the refusals are the group's).
  const std::vector<int> member = tries_as(cast_->second, files);
  ASSERT_EQ(member.size(), shown.size());
  for (std::size_t i = 0; i < member.size(); ++i) EXPECT_EQ(member[i], 0) << shown[i].what;

  qrt_test::SessionOptions o;
  o.user = cast_->outsider;
  for (const std::string& s : inst_->job_settings()) {
    const std::size_t eq = s.find('=');
    o.env.emplace_back(s.substr(0, eq), s.substr(eq + 1));
  }
  o.env.emplace_back("BBSHARE", "");
  PtySession outsider(o);
  ASSERT_TRUE(outsider.start()) << outsider.error();
  EXPECT_NE(outsider.wait_exit(), 0);
  EXPECT_NE(outsider.folded().find("Error Code     = 9125"), std::string::npos) << outsider.folded();
  EXPECT_EQ(outsider.folded().find("* "), std::string::npos) << outsider.folded();
}

// Two users of the group, each under umask 022, both write the link table
// and the library file that the first made, and see each other's jobs and
// locks; a text or a signal of one to the other's job is refused as the
// host refuses the signal, and the text never reaches the other job.
TEST_F(SharedObjects, TwoUsersOfTheGroupShareAndCannotSignalEachOther) {
  if (!cast_) GTEST_SKIP() << "needs root, to run jobs as users of the test's own";
  UmaskKept mask(022);
  auto a = job(cast_->first);
  make_job_objects(*a, in_shared("PORT3"));
  auto b = job(cast_->second);
  EXPECT_EQ(ask(*b, "STMC 21,R,\"SECONDLINK\",\"SECONDTARGET\" \\ PRINT R"), "-1");
  EXPECT_EQ(install_module(*b, "M2", "TRIPLE", 3), "0");
  const std::string table = qrt_test::read_file(in_shared("LINKS"));
  EXPECT_NE(table.find("FIRSTLINK"), std::string::npos);
  EXPECT_NE(table.find("SECONDLINK"), std::string::npos);
  auto reader = job(std::nullopt);
  const std::string modules = ask(*reader, "SLIST");
  EXPECT_NE(modules.find("DOUBLE"), std::string::npos) << modules;
  EXPECT_NE(modules.find("TRIPLE"), std::string::npos) << modules;

  ask(*a, "LOCK 1,\"CUST\",0,10");
  EXPECT_EQ(ask(*b, "T=0 \\ LOCK 2,\"CUST\",0,10,T \\ PRINT T"), "57");

  // The job waits at its INPUT (its prompt's wait has ended once the marker
  // is out).
  a->type_line("DIM A$(20) \\ PRINT \"MA\";\"RK\" \\ INPUT A$ \\ PRINT \"<\";A$;\">\"");
  ASSERT_TRUE(a->wait_for("MARK")) << a->folded();
  qrt_test::InstallationTables t(inst_->keys());
  ASSERT_TRUE(t.ok());
  ASSERT_TRUE(a->wait_until([&] { return (t.job(1).status & kJobAtKeyboard) != 0; })) << a->folded();
  EXPECT_EQ(ask(*b, "STMB 13,1,R,0,\"REFUSED\" \\ PRINT R"), std::to_string(EPERM));
  EXPECT_EQ(ask(*b, "SIGNAL 1,2,S \\ PRINT S"), "3");
  EXPECT_EQ(ask(*b, "STMB 14,1,R,0 \\ PRINT R"), std::to_string(EPERM));
  struct {
    long type;
    char text[128];
  } m{};
  for (const qrt_test::ListedQueue& q : qrt_test::listed_queues())
    EXPECT_LT(::msgrcv(q.id, &m, sizeof m.text, a->pid(), IPC_NOWAIT), 0) << "a message waits for job 1";
  // Job 1 still waits, and gets only what is typed at its own keyboard.
  EXPECT_NE(t.job(1).status & kJobAtKeyboard, 0u);
  a->type_line("OWN");
  EXPECT_TRUE(a->wait_for("<OWN>")) << a->folded();
  EXPECT_EQ(a->folded().find("REFUSED"), std::string::npos) << a->folded();
}

// The monitor's start on an installation that an earlier install left open
// to everyone closes each object to the group again.
TEST_F(SharedObjects, TheMonitorsStartClosesWhatAnEarlierInstallLeftOpen) {
  qrt_test::InstallOptions how;
  if (cast_) how.installer = cast_->installer;
  const std::string share = in_shared("SHARE");
  TestInstallation file({"BBSHARE=" + share}, how);
  ASSERT_TRUE(file.ok()) << file.result().output;
  ASSERT_EQ(::chmod(share.c_str(), 0666), 0);
  for (const int key : {inst_->keys().anchor, inst_->keys().main}) {
    struct shmid_ds ds{};
    const int id = ::shmget(key, 0, 0);
    ASSERT_EQ(::shmctl(id, IPC_STAT, &ds), 0);
    ds.shm_perm.mode = 0666;
    ASSERT_EQ(::shmctl(id, IPC_SET, &ds), 0);
  }
  struct semid_ds sd{};
  const int sem = ::semget(inst_->keys().sem, 0, 0);
  ASSERT_EQ(::semctl(sem, 0, IPC_STAT, &sd), 0);
  sd.sem_perm.mode = 0666;
  ASSERT_EQ(::semctl(sem, 0, IPC_SET, &sd), 0);
  for (const qrt_test::ListedQueue& q : qrt_test::listed_queues()) {
    struct msqid_ds md{};
    ASSERT_EQ(::msgctl(q.id, IPC_STAT, &md), 0);
    md.msg_perm.mode = 0666;
    ASSERT_EQ(::msgctl(q.id, IPC_SET, &md), 0);
  }
  qrt_test::MonitorDir monitor;
  for (const std::vector<std::string>& settings : {inst_->job_settings(), std::vector<std::string>{"BBSHARE=" + share}}) {
    const qrt_test::CommandResult r = monitor.run({"S", "Q"}, settings);
    EXPECT_EQ(r.status, 0) << r.output;
  }
  for (const Shown& o : objects({share})) {
    EXPECT_EQ(o.mode, kSharedObjectMode) << o.what;
    EXPECT_EQ(o.group, group()) << o.what;
  }
}

}  // namespace
