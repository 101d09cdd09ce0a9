// Real jobs with RADUROSERVER=Y, and programs connecting through the lock
// front end's type 1: attach or its fatal end, LOCK between two jobs, file
// opens kept apart by the server's use counts, and the front end's codes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "files/keyed_create.h"
#include "files/lock_front_end.h"
#include "m47/standin_server.h"
#include "support/piped_job.h"
#include "support/pty_session.h"
#include "support/scratch_files.h"
#include "support/test_installation.h"

namespace {

using qrt_test::PtySession;
using qrt_test::SessionOptions;
using qrt_test::TestInstallation;

class M47Jobs : public qrt_test::StandInServer {
 protected:
  SessionOptions job_options() const {
    SessionOptions o;
    o.program = QRT_M47_JOB_PATH;
    o.args = {dir_.path.string(), std::to_string(offset())};
    for (const std::string& s : inst_.job_settings()) {
      const std::size_t eq = s.find('=');
      o.env.emplace_back(s.substr(0, eq), s.substr(eq + 1));
    }
    o.env.emplace_back("RADUROSERVER", "Y");
    return o;
  }
  std::unique_ptr<PtySession> start_job() {
    auto s = std::make_unique<PtySession>(job_options());
    EXPECT_TRUE(s->start()) << s->error();
    EXPECT_TRUE(s->wait_prompt()) << s->raw();
    return s;
  }
  // Types a line and waits for the next prompt; what came in between.
  static std::string ask(PtySession& s, const std::string& line) {
    s.type_line(line);
    const std::size_t from = s.folded().size();
    EXPECT_TRUE(s.wait_prompt()) << line << "\n" << s.folded();
    return s.folded().substr(from);
  }
  // The jobs end with BYE and leave no slot, lock or use at the server.
  void end_leaving_nothing(const std::vector<PtySession*>& jobs) {
    for (PtySession* j : jobs) {
      j->type_line("BYE");
      j->wait_exit();
    }
    EXPECT_EQ(word(32002, 16), 0);
    EXPECT_EQ(word(32001, 718), 0);
    EXPECT_EQ(word(32001, 720), 0);
    for (int slot = 8; slot < 12; ++slot) EXPECT_EQ(word(32001, 96 + 2 * slot), 0) << slot;
  }
  TestInstallation inst_;
};

TEST_F(M47Jobs, WithoutTheServerTheJobEndsWithFatal9450) {
  ASSERT_TRUE(inst_.ok()) << inst_.result().output;
  PtySession s(job_options());
  ASSERT_TRUE(s.start()) << s.error();
  EXPECT_NE(s.wait_exit(), 0);
  EXPECT_NE(s.folded().find("lock_ini_abort: Opening m47 check file"), std::string::npos) << s.folded();
  EXPECT_NE(s.folded().find("9450"), std::string::npos) << s.folded();
}

TEST_F(M47Jobs, TwoJobsLockAndOpenThroughTheServer) {
  ASSERT_TRUE(inst_.ok()) << inst_.result().output;
  ASSERT_TRUE(start({"3.00"}));
  qrt_test::TempDir dir;
  const std::string file = dir.file("ORDERS");
  std::ofstream(file) << "x";
  auto a = start_job();
  auto b = start_job();
  EXPECT_NE(a->folded().find("Attached to lock server Rev 3.00"), std::string::npos) << a->folded();
  ask(*a, "LOCK 1,\"ORDERS\",0,10");
  EXPECT_NE(ask(*b, "T=0 \\ LOCK 1,\"ORDERS\",5,10,T \\ PRINT T").find(" 57 "), std::string::npos);
  // B waits in LOCK until A's UNLOCK hands it the range.
  b->type_line("LOCK 2,\"ORDERS\",0,10 \\ PRINT \"GOT IT\"");
  ask(*a, "UNLOCK 1");
  EXPECT_TRUE(b->wait_for("GOT IT")) << b->folded();
  EXPECT_TRUE(b->wait_prompt());
  EXPECT_NE(ask(*a, "T=0 \\ LOCK 3,\"ORDERS\",0,1,T \\ PRINT T").find(" 57 "), std::string::npos);
  ask(*b, "UNLOCK 0");
  EXPECT_NE(ask(*a, "T=0 \\ LOCK 3,\"ORDERS\",0,1,T \\ PRINT T").find("-1 "), std::string::npos);
  // A shared open keeps out an exclusive one until it is closed.
  ask(*a, "OPEN FILE(1,3),\"!" + file + "\"");
  EXPECT_NE(ask(*b, "OPEN FILE(1,0),\"!" + file + "\"").find("File is busy"), std::string::npos);
  EXPECT_EQ(word(32001, 718), 1);
  ask(*a, "CLOSE FILE(1)");
  EXPECT_EQ(word(32001, 718), 0);
  EXPECT_EQ(ask(*b, "OPEN FILE(1,0),\"!" + file + "\" \\ PRINT \"OPENED\"").find("busy"), std::string::npos);
  EXPECT_EQ(word(32001, 720), 1);
  end_leaving_nothing({a.get(), b.get()});
}

// The automatic key lock of a keyed statement goes to the server: a job's
// KFIND waits while another job holds bytes of the key file's lock name, and
// goes on at the UNLOCK. FCLEAR gives the job's file uses back to the
// server, so that an exclusive open no longer keeps another job out.
TEST_F(M47Jobs, KeyLocksAndFclearGoThroughTheServer) {
  ASSERT_TRUE(inst_.ok()) << inst_.result().output;
  ASSERT_TRUE(start({"3.00"}));
  qrt_test::TempDir dir;
  const std::string keys = dir.file("CKEY"), file = dir.file("ORDERS");
  const int fd = QRTI_Init(keys.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644, 0, 'I', 8, 100, nullptr, 0, nullptr, 0);
  ASSERT_GE(fd, 0);
  close(fd);
  std::ofstream(file) << "x";
  auto a = start_job();
  auto b = start_job();
  for (auto* j : {a.get(), b.get()}) {
    ask(*j, "DIM K$(18),P$(544),A$(8)");
    ask(*j, "OPEN FILE(1,5),\"!" + keys + "\"");
    ask(*j, "K$=CHR$(0),CHR$(1),CHR$(0,6),\"CUSTKEY\"");
  }
  EXPECT_NE(ask(*a, "A$=\"PEAR    \" \\ R=3 \\ KADD K$,P$,A$,R \\ PRINT \"ADDED\";R").find("ADDED 3"),
            std::string::npos)
      << a->folded();
  ask(*a, "LOCK 1,\"CUSTKEY\",100,10");
  b->type_line("A$=\"PEAR    \" \\ KFIND K$,P$,A$,R \\ PRINT \"FOUND\";R");
  // B's KFIND waits on the key lock as long as A's range is held.
  EXPECT_EQ(ask(*a, "PRINT \"HOLDING\"").find("FOUND"), std::string::npos);
  EXPECT_EQ(b->folded().find("FOUND"), std::string::npos) << b->folded();
  ask(*a, "UNLOCK 1");
  EXPECT_TRUE(b->wait_for("FOUND 3")) << b->folded();
  ASSERT_TRUE(b->wait_prompt());

  ask(*a, "OPEN FILE(2,0),\"!" + file + "\"");
  EXPECT_NE(ask(*b, "OPEN FILE(2,3),\"!" + file + "\"").find("File is busy"), std::string::npos);
  EXPECT_EQ(word(32001, 720), 1);
  ask(*a, "FCLEAR");
  EXPECT_EQ(word(32001, 720), 0);
  EXPECT_EQ(ask(*b, "OPEN FILE(2,3),\"!" + file + "\" \\ PRINT \"OPENED\"").find("busy"), std::string::npos)
      << b->folded();
  end_leaving_nothing({a.get(), b.get()});
}

// An answer line of the lock client, past the texts the client prints.
std::string answer(qrt_test::PipedJob& j, const std::string& command) {
  j.send(command);
  for (;;) {
    std::string l = j.line();
    std::erase(l, '\r');
    if (l.rfind("lock_", 0) != 0 && l.rfind("m47_", 0) != 0) return l;
  }
}

TEST_F(M47Jobs, TheFrontEndsServerType) {
  const std::string place = "m47place " + dir_.path.string() + " " + std::to_string(offset());
  {
    qrt_test::PipedJob none(QRT_LOCK_CLIENT_PATH, {}, {});
    ASSERT_EQ(answer(none, place), "ok");
    EXPECT_EQ(answer(none, "connect 1"), "-1003");
    EXPECT_EQ(answer(none, "error"), "-1003 Failed to connect to lock manager");
    // Not attached: the shared facility.
    EXPECT_EQ(answer(none, "lock CUST 0 10"), "-1000");
    EXPECT_EQ(answer(none, "error"), "-1008 Problem with shared facility");
  }
  ASSERT_TRUE(start({"3.00", "100", "40", "20"}));
  qrt_test::TempDir dir;
  const std::string path = dir.file("CUSTDB");
  std::ofstream(path) << "x";
  qrt_test::PipedJob a(QRT_LOCK_CLIENT_PATH, {}, {}), b(QRT_LOCK_CLIENT_PATH, {}, {});
  ASSERT_EQ(answer(a, place), "ok");
  ASSERT_EQ(answer(b, place), "ok");
  ASSERT_EQ(answer(a, "connect 1"), "0");
  ASSERT_EQ(answer(b, "connect 1"), "0");
  EXPECT_EQ(answer(a, "nextid 5"), "ok");
  EXPECT_EQ(answer(a, "lock CUST 0 10"), "5");
  EXPECT_EQ(answer(a, "nextid 5"), "ok");
  EXPECT_EQ(answer(a, "lock CUST 100 10"), "-1000");
  EXPECT_EQ(answer(a, "error"), "-1007 Lock id already in use");
  EXPECT_EQ(answer(b, "lock CUST 5 10"), "-1000");
  EXPECT_EQ(answer(b, "error"), "-1006 Failed to obtain locks");
  // The server's key of a file: its device's index and the inode.
  struct stat st{};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(answer(a, "inode " + path), std::to_string(static_cast<long>(st.st_ino)) + " 0");
  EXPECT_EQ(answer(a, "filelock " + path + " 1"), "0");
  EXPECT_EQ(answer(b, "filelock " + path + " 0"), "-1000");
  EXPECT_EQ(answer(b, "error"), "-1011 File already open");
  EXPECT_EQ(answer(a, "fileunlock " + path + " 1"), "0");
  EXPECT_EQ(answer(b, "filelock " + path + " 0"), "0");
  EXPECT_EQ(answer(b, "fileunlock " + path + " 0"), "0");
  EXPECT_EQ(answer(a, "unlockall"), "0");
  // A full device table: a file of another device cannot be mapped.
  const pid_t filler = fork();
  if (filler == 0) {
    int full = 0;
    if (m47_Init_Locks([](int v) { return v; }, 1) != 0) _exit(1);
    for (uint32_t d = 1; d < 40 && !full; ++d) map_dev(0x7F000000u + d, &full);
    m47_Finish_Locks();
    _exit(full ? 0 : 2);
  }
  int status = -1;
  waitpid(filler, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(answer(a, "filelock /dev/null 0"), "-1000");
  EXPECT_EQ(answer(a, "error"), "-1010 Failed to map device");
  EXPECT_EQ(answer(a, "disconnect"), "0");
  EXPECT_EQ(answer(b, "disconnect"), "0");
}

}  // namespace
