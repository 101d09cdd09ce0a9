// QDM across jobs and job ends: transactions of two real jobs on one SQLite
// database, a job killed before its commit, the log-off at the end of a job,
// and the interrupt key during a slow execute.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sql_job.h"
#include "support/scratch_files.h"

using sql_test::Manager;
using pkg_test::numbers;
using sql_test::SqlJob;

namespace {

const char* kLogon = R"~($CALL S,"QDM",0,"scratch","","",ST \ PRINT ST)~";

// Both jobs reach the database of one directory; its DSN waits up to ten
// seconds for the other job's lock.
struct TwoJobs : ::testing::Test {
  qrt_test::TempDir shared;
  void SetUp() override {
    ASSERT_FALSE(shared.path.empty());
    SqlJob::write_ini(shared.path.string(), shared.file("t.db"));
  }
  std::string count() {
    std::string out;
    const std::string command = "sqlite3 '" + shared.file("t.db") + "' 'SELECT count(*) FROM t' 2>&1";
    if (FILE* p = popen(command.c_str(), "r")) {
      char b[256];
      while (std::fgets(b, sizeof b, p)) out += b;
      pclose(p);
    }
    return out;
  }
  void prepare(SqlJob& j) {
    ASSERT_EQ(numbers(j.type(kLogon)), std::vector<long>{0});
    ASSERT_EQ(numbers(j.type(R"~($CALL S,"QDM",2,"I","INSERT INTO t VALUES (?)","","A4",ST \ PRINT ST)~")),
              std::vector<long>{0});
  }
};

TEST_F(TwoJobs, RollbackUndoesCommitKeepsAndAKilledJobLeavesNothing) {
  SqlJob a(Manager::kUnixOdbc, {}, shared.path.string());
  SqlJob b(Manager::kUnixOdbc, {}, shared.path.string());
  ASSERT_TRUE(a.ok() && b.ok());
  ASSERT_EQ(numbers(a.type(kLogon)), std::vector<long>{0});
  a.lines({R"~($CALL S,"QDM",2,"C","CREATE TABLE t (a CHAR(4))","","",ST)~", R"~($CALL S,"QDM",3,"C","",ST)~"});
  ASSERT_EQ(count(), "0\n");
  prepare(a);
  prepare(b);

  EXPECT_EQ(numbers(a.type(R"~($CALL S,"QDM",18,ST \ PRINT ST)~")), std::vector<long>{0});
  a.lines({R"~($CALL S,"QDM",3,"I","r1  ",ST)~", R"~($CALL S,"QDM",3,"I","r2  ",ST)~"});
  EXPECT_EQ(numbers(a.type(R"~($CALL S,"QDM",7,ST \ PRINT ST)~")), std::vector<long>{0});
  EXPECT_EQ(count(), "0\n");

  a.type(R"~($CALL S,"QDM",18,ST)~");
  a.lines({R"~($CALL S,"QDM",3,"I","r3  ",ST)~", R"~($CALL S,"QDM",3,"I","r4  ",ST)~"});
  EXPECT_EQ(numbers(a.type(R"~($CALL S,"QDM",6,ST \ PRINT ST)~")), std::vector<long>{0});
  EXPECT_EQ(count(), "2\n");

  // Job a dies holding its transaction's lock; b waits for it, then goes on.
  a.type(R"~($CALL S,"QDM",18,ST)~");
  a.type(R"~($CALL S,"QDM",3,"I","r5  ",ST)~");
  a.session().signal(SIGKILL);
  EXPECT_EQ(a.session().wait_exit(), 128 + SIGKILL);
  EXPECT_EQ(numbers(b.type(R"~($CALL S,"QDM",3,"I","r6  ",ST \ PRINT ST)~")), std::vector<long>{0});
  EXPECT_EQ(count(), "3\n");
  std::string rows;
  if (FILE* p = popen(("sqlite3 '" + shared.file("t.db") + "' 'SELECT a FROM t ORDER BY a'").c_str(), "r")) {
    char buf[64];
    while (std::fgets(buf, sizeof buf, p)) rows += buf;
    pclose(p);
  }
  EXPECT_EQ(rows, "r3  \nr4  \nr6  \n");
}

// The end of a job logs its connections off, except in QDMTOODBC mode.
TEST(QdmJobEnd, LogsOffUnlessInQdmToOdbcMode) {
  for (bool qdm_to_odbc : {false, true}) {
    sql_test::Env env;
    if (qdm_to_odbc) env.push_back({"QDMTOODBC", "Y"});
    SqlJob j(Manager::kRecorder, env);
    ASSERT_TRUE(j.ok());
    j.type(R"~($CALL S,"QDM",0,"d","u","p","FIRST",ST)~");
    j.type(R"~($CALL S,"QDM",0,"d","u","p","SECOND",ST)~");
    ASSERT_EQ(numbers(j.type("PRINT ST")), std::vector<long>{0});
    j.take_log();
    j.session().type_line("BYE");
    EXPECT_EQ(j.session().wait_exit(), 0);
    const std::string log = j.take_log();
    std::size_t n = 0;
    for (std::size_t at = log.find("SQLDisconnect"); at != std::string::npos; at = log.find("SQLDisconnect", at + 1))
      ++n;
    EXPECT_EQ(n, qdm_to_odbc ? 0u : 2u) << log;
  }
}

// With BBIKEYQDM=N the interrupt key typed during an execute does nothing;
// without it the program stops.
TEST(QdmInterrupt, KeysAreOffDuringExecuteWithBbikeyqdmN) {
  for (bool off : {true, false}) {
    sql_test::Env env = {{"ODBC_RECORDER_EXEC_MS", "1500"}};
    if (off) env.push_back({"BBIKEYQDM", "N"});
    SqlJob j(Manager::kRecorder, env);
    ASSERT_TRUE(j.ok());
    j.type(kLogon);
    j.type(R"~($CALL S,"QDM",2,"U","UPDATE t SET a = 1","","",ST)~");
    j.take_log();
    j.type(R"~(10 $CALL S,"QDM",3,"U","",ST \ PRINT "DONE")~");
    j.session().type_line("RUN");
    const std::filesystem::path log = j.dir() / "recorder.log";
    ASSERT_TRUE(j.session().wait_until([&] {
      std::ifstream in(log);
      std::stringstream b;
      b << in.rdbuf();
      return b.str().find("SQLExecute") != std::string::npos;
    }));
    j.session().type("\x03");
    if (off) {
      EXPECT_TRUE(j.session().wait_for("DONE")) << j.session().folded();
      EXPECT_EQ(j.session().folded().find("IKEY at"), std::string::npos);
    } else {
      EXPECT_TRUE(j.session().wait_for("IKEY at 00010")) << j.session().folded();
    }
  }
}

}  // namespace
