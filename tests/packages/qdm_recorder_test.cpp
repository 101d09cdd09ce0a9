// The QDM package and the client layer through the recording driver
// manager: the bindings and the values sent, the options set, the connection
// strings, the error stack and the package's own statuses.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "sql_job.h"

using sql_test::Manager;
using pkg_test::numbers;
using sql_test::SqlJob;

namespace {

// Lines that set var to the bytes, a few at a time.
std::vector<std::string> assign(const std::string& var, const std::vector<int>& bytes) {
  std::vector<std::string> out;
  std::string line = var + "=\"\"";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    line += ",CHR$(" + std::to_string(bytes[i]) + ")";
    if (i % 10 == 9) {
      out.push_back(line);
      line = var + "=" + var;
    }
  }
  out.push_back(line);
  return out;
}

bool has(const std::string& log, const std::string& line) { return log.find(line) != std::string::npos; }

const char* kLogon = R"~($CALL S,"QDM",0,"d","u","p",ST \ PRINT ST)~";

class QdmRecorder : public ::testing::Test {
 protected:
  void start(sql_test::Env env = {}) {
    j = std::make_unique<SqlJob>(Manager::kRecorder, std::move(env));
    ASSERT_TRUE(j->ok()) << j->session().raw();
    j->type("DIM M$(300),R$(100),O$(100),L$(40)");
  }
  std::string errmsg() { return j->type(R"~($CALL S,"QDM",8,M$ \ PRINT M$)~"); }
  std::unique_ptr<SqlJob> j;
};

// N4 binds as a long, N5 and N2.1 as doubles; D 0 goes as 23 blanks, Y of
// date 0 and time 123000 as 1900-01-01 12:30:00.000; SETNULL holds for one
// execute.
TEST_F(QdmRecorder, ParametersAreBoundAndSentByType) {
  start();
  ASSERT_EQ(numbers(j->type(kLogon)), std::vector<long>{0});
  j->take_log();
  ASSERT_EQ(numbers(j->type(R"~($CALL S,"QDM",2,"I","INSERT INTO t VALUES (?,?,?,?,?,?)","","N4 N5 N2.1 D Y V6",ST \ PRINT ST)~")),
            std::vector<long>{0});
  const std::string bound = j->take_log();
  for (const char* b : {"SQLBindParameter 1 io=1 c=4 sql=4 size=4 scale=0 max=4 ind=4",
                        "SQLBindParameter 2 io=1 c=8 sql=8 size=8 scale=0 max=8 ind=5",
                        "SQLBindParameter 3 io=1 c=8 sql=8 size=8 scale=0 max=8 ind=2",
                        "SQLBindParameter 4 io=1 c=1 sql=1 size=23 scale=0 max=23 ind=23",
                        "SQLBindParameter 5 io=1 c=1 sql=1 size=23 scale=0 max=23 ind=23",
                        "SQLBindParameter 6 io=1 c=1 sql=12 size=7 scale=0 max=7 ind=-3"})
    EXPECT_TRUE(has(bound, b)) << b << "\n" << bound;
  // 1, 2, 12.3, date 0, date 0 with 12:30:00, "ab    ".
  for (const std::string& l : assign("R$", {0, 0, 0, 1, 0, 0, 0, 0, 2, 0, 123, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0xE0,
                                           0x78, 'a', 'b', ' ', ' ', ' ', ' '}))
    j->type(l);
  EXPECT_EQ(numbers(j->type(R"~($CALL S,"QDM",3,"I",R$,ST \ PRINT ST,LEN(R$))~")), (std::vector<long>{0, 29}));
  const std::string sent = j->take_log();
  for (const std::string& p :
       {std::string("param 1 ind=4 long 1"), std::string("param 2 ind=5 double 2"),
        std::string("param 3 ind=2 double 12.3"), "param 4 ind=23 char [" + std::string(23, ' ') + "]",
        std::string("param 5 ind=23 char [1900-01-01 12:30:00.000]"), std::string("param 6 ind=-3 char [ab    ]")})
    EXPECT_TRUE(has(sent, p)) << p << "\n" << sent;
  EXPECT_EQ(numbers(j->type(R"~($CALL S,"QDM",21,"I",2,ST \ PRINT ST)~")), std::vector<long>{0});
  j->type(R"~($CALL S,"QDM",3,"I",R$,ST)~");
  EXPECT_TRUE(has(j->take_log(), "param 2 ind=-1 NULL"));
  j->type(R"~($CALL S,"QDM",3,"I",R$,ST)~");
  EXPECT_TRUE(has(j->take_log(), "param 2 ind=5 double 2"));
  // SETNULL outside the fields; a short record.
  EXPECT_EQ(numbers(j->type(R"~($CALL S,"QDM",21,"I",7,ST \ PRINT ST)~")), std::vector<long>{3});
  EXPECT_EQ(numbers(j->type(R"~($CALL S,"QDM",3,"I",R$(1,28),ST \ PRINT ST)~")), std::vector<long>{2});
}

// With trimming on, a variable string goes without its trailing blanks.
TEST_F(QdmRecorder, TruncateVarcharTrimsVariableStrings) {
  start({{"TRUNCATEVARCHAR", "Y"}});
  j->type(kLogon);
  j->type(R"~($CALL S,"QDM",2,"I","INSERT INTO t VALUES (?,?)","","V6 A4",ST)~");
  j->take_log();
  j->type(R"~($CALL S,"QDM",3,"I","ab    cd  ",ST)~");
  const std::string sent = j->take_log();
  EXPECT_TRUE(has(sent, "param 1 ind=-3 char [ab]")) << sent;
  EXPECT_TRUE(has(sent, "param 2 ind=4 char [cd  ]")) << sent;
}

// Values with the characters of the connection string's syntax go braced;
// over 511 characters the log-on fails before the driver manager is asked.
TEST_F(QdmRecorder, ConnectionStringsQuoteTheirValues) {
  start();
  const struct {
    const char* call;
    const char* sent;
  } cases[] = {
      {R"~($CALL S,"QDM",0,"scratch","u","p",ST)~", "DSN=scratch;UID=u;PWD=p;"},
      {R"~($CALL S,"QDM",0,"a;DRIVER=x","u","p",ST)~", "DSN={a;DRIVER=x};UID=u;PWD=p;"},
      {R"~($CALL S,"QDM",0,"d","x}y","{p",ST)~", "DSN=d;UID={x}}y};PWD={{p};"},
      {R"~($CALL S,"QDM",0,"d"," u","p ",ST)~", "DSN=d;UID={ u};PWD={p };"},
      {R"~($CALL S,"QDM",0,"d","name/secret","",ST)~", "DSN=d;UID=name;PWD=secret;"},
      // The form without a password.
      {R"~($CALL S,"QDM",0,"d","u",ST)~", "DSN=d;UID=u;PWD=;"},
  };
  for (const auto& c : cases) {
    j->type(c.call);
    const std::string log = j->take_log();
    EXPECT_TRUE(has(log, std::string("SQLDriverConnect 0 ") + c.sent + "\n")) << c.call << "\n" << log;
    EXPECT_EQ(numbers(j->type("PRINT S,ST")), (std::vector<long>{0, 0})) << c.call;
  }
  // The user and the password are cut to 99 characters each; the name of
  // the data source is not.
  j->type("M$=FILL$(120,300) \\ R$=FILL$(120,100)");
  const std::string out = j->type(R"~($CALL S,"QDM",0,M$,R$,R$,ST \ PRINT ST)~");
  EXPECT_EQ(numbers(out), std::vector<long>{-1}) << out;
  EXPECT_FALSE(has(j->take_log(), "SQLDriverConnect")) << out;
  EXPECT_EQ(out.find("xxxxxxxxxx"), std::string::npos);
}

TEST_F(QdmRecorder, QdmToOdbcModeRewritesMarkersAndHoldsCommits) {
  start({{"QDMTOODBC", "Y"}});
  ASSERT_EQ(numbers(j->type(kLogon)), std::vector<long>{0});
  const std::string logon = j->take_log();
  EXPECT_TRUE(has(logon, "SQLSetConnectOption 102 0\nSQLSetConnectOption 1001 1\n")) << logon;
  j->type(R"~($CALL S,"QDM",2,"Q","SELECT ? '?' ?","","",ST)~");
  EXPECT_TRUE(has(j->take_log(), "SQLPrepare SELECT :1 '?' :2\n"));
  // A commit leaves autocommit off in this mode.
  j->type(R"~($CALL S,"QDM",6,ST)~");
  const std::string commit = j->take_log();
  EXPECT_TRUE(has(commit, "SQLTransact 0")) << commit;
  EXPECT_FALSE(has(commit, "SQLSetConnectOption 102 1")) << commit;
  EXPECT_EQ(numbers(j->type(R"~($CALL S,"QDM",5,"NONE",ST \ PRINT ST)~")), std::vector<long>{0});
}

TEST_F(QdmRecorder, CommitOutsideQdmToOdbcModeSwitchesAutocommitBackOn) {
  start();
  j->type(kLogon);
  j->type(R"~($CALL S,"QDM",18,ST)~");
  EXPECT_TRUE(has(j->take_log(), "SQLSetConnectOption 102 0"));
  j->type(R"~($CALL S,"QDM",7,ST \ PRINT ST)~");
  EXPECT_TRUE(has(j->take_log(), "SQLTransact 1\nSQLSetConnectOption 102 1\n"));
  EXPECT_EQ(numbers(j->type(R"~($CALL S,"QDM",5,"NONE",ST \ PRINT ST)~")), std::vector<long>{1});
}

// A data source named "Microsoft SQL Server" gets locking for statements
// "for update" in any case and a dynamic cursor for the others.
TEST_F(QdmRecorder, StatementOptionsFollowTheDbmsKind) {
  for (const char* dbms : {"Microsoft SQL Server", "SQLite"}) {
    start({{"ODBC_RECORDER_DBMS", dbms}});
    j->type(kLogon);
    j->take_log();
    j->type(R"~($CALL S,"QDM",2,"A","select a from t For Update","A4","",ST)~");
    const std::string a = j->take_log();
    j->type(R"~($CALL S,"QDM",2,"B","select a from t","A4","",ST)~");
    const std::string b = j->take_log();
    if (std::string(dbms) == "SQLite") {
      EXPECT_FALSE(has(a + b, "SQLSetStmtOption"));
    } else {
      EXPECT_TRUE(has(a, "SQLSetStmtOption 7 2")) << a;
      EXPECT_TRUE(has(b, "SQLSetStmtOption 6 2")) << b;
    }
  }
}

TEST_F(QdmRecorder, RecnoAndTimeoutAndRowCount) {
  start({{"ODBC_RECORDER_RECNO", "42"}, {"BBLOGONTIMEOUT", "30"}});
  j->type(kLogon);
  EXPECT_TRUE(has(j->take_log(), "SQLSetConnectOption 103 30"));
  j->type(R"~($CALL S,"QDM",2,"U","UPDATE t SET a = 1","","",ST)~");
  EXPECT_EQ(numbers(j->type(R"~($CALL S,"QDM",3,"U","",ST,N \ PRINT ST,N)~")), (std::vector<long>{0, 3}));
  EXPECT_EQ(numbers(j->type(R"~($CALL S,"QDM",23,"U",R,ST \ PRINT R)~")), std::vector<long>{42});
  EXPECT_TRUE(has(j->take_log(), "SQLGetStmtOption 1100"));
}

// Of two failures in one call the newer comes off first; ten are kept.
TEST_F(QdmRecorder, TheErrorStackKeepsTheTenNewest) {
  start({{"ODBC_RECORDER_FAIL", "SQLDisconnect,SQLFreeConnect,SQLBindParameter"}});
  j->type(kLogon);
  EXPECT_EQ(numbers(j->type(R"~($CALL S,"QDM",1,ST \ PRINT ST)~")), std::vector<long>{-1});
  EXPECT_EQ(errmsg(), "HY000:recorded failure 2 of SQLFreeConnect\n");
  EXPECT_EQ(errmsg(), "HY000:recorded failure 1 of SQLDisconnect\n");
  EXPECT_EQ(errmsg(), ":\n");
  j->type(kLogon);
  // Eleven failing binds: the statement is prepared, the first failure lost.
  EXPECT_EQ(numbers(j->type(R"~($CALL S,"QDM",2,"I","X","","N4 N4 N4 N4 N4 N4 N4 N4 N4 N4 N4",ST \ PRINT ST)~")),
            std::vector<long>{0});
  for (int k = 13; k >= 4; --k)
    EXPECT_EQ(errmsg(), "HY000:recorded failure " + std::to_string(k) + " of SQLBindParameter\n");
  EXPECT_EQ(errmsg(), ":\n");
  // SQLERR: the message, the state and the native number.
  j->type(R"~($CALL S,"QDM",2,"J","X","","N4",ST)~");
  EXPECT_EQ(j->type(R"~(L$="" \ $CALL S,"QDM",20,E,M$,L$,ST \ PRINT E;M$;L$;ST)~"),
            " 14 recorded failure 14 of SQLBindParameterHY000 0 \n");
}

// Statuses of the package itself.
TEST_F(QdmRecorder, NamesFormatsAndCursors) {
  start({{"ODBC_RECORDER_ROWS", "1"}});
  j->type(kLogon);
  const struct {
    const char* line;
    std::vector<long> shown;
  } cases[] = {
      {R"~($CALL S,"QDM",2,"c1","select a","P*V6","",ST \ PRINT ST)~", {0}},
      {R"~($CALL S,"QDM",2,"C1","select b","","",ST \ PRINT ST)~", {2}},  // in use, whatever the case
      {R"~($CALL S,"QDM",2,"C2","select b","A10 Q","",ST \ PRINT ST)~", {3}},
      {R"~($CALL S,"QDM",2,"C2","select b","","A10 Q",ST \ PRINT ST)~", {4}},
      {R"~($CALL S,"QDM",2,"C2","select b","N4.","",ST \ PRINT ST)~", {3}},
      {R"~($CALL S,"QDM",2,"C2","select b","","",ST,"NOCONN" \ PRINT S)~", {37}},  // not a status argument
      {R"~($CALL S,"QDM",2,"C2","select b","","","NOCONN",ST \ PRINT ST)~", {6}},
      {R"~($CALL S,"QDM",5,"C9",ST \ PRINT ST)~", {1}},
      {R"~($CALL S,"QDM",5,"C9" \ PRINT S)~", {37}},  // a nonzero status with nowhere to go
      {R"~($CALL S,"QDM",9 \ PRINT S)~", {37}},
      {R"~($CALL S,"QDM",25 \ PRINT S)~", {37}},
      {R"~($CALL S,"ORACLE",6 \ PRINT S)~", {0}},
      {R"~($CALL S,"QDM",10,1 \ PRINT S)~", {37}},
      {R"~($CALL S,"QDM",12,"text",ST \ PRINT S,ST)~", {0, 0}},
  };
  for (const auto& c : cases) {
    j->type("ST=99");
    const std::string out = j->type(c.line);
    EXPECT_EQ(numbers(out), c.shown) << c.line << "\n" << out;
  }
  // A fetched variable string of two characters is padded with the P
  // character; after STMA 7,100 a new format pads with NUL.
  j->type(R"~($CALL S,"QDM",3,"C1","",ST)~");
  EXPECT_EQ(j->type(R"~($CALL S,"QDM",4,"C1",O$,ST \ PRINT ST;O$;LEN(O$))~"), " 0 R1**** 6 \n");
  j->type("STMA 7,100");
  j->type(R"~($CALL S,"QDM",2,"C3","select a","V6","",ST)~");
  j->type(R"~($CALL S,"QDM",3,"C3","",ST)~");
  j->type(R"~($CALL S,"QDM",4,"C3",O$,ST)~");
  const std::string padded = j->type("STMA 5,100,X \\ PRINT X,ASC(O$(3,3)),ASC(O$(6,6))");
  EXPECT_EQ(numbers(padded), (std::vector<long>{0, 0, 0})) << padded << j->session().raw();
  // After DELCUR the name is free again.
  EXPECT_EQ(numbers(j->type(R"~($CALL S,"QDM",5,"C1",ST \ PRINT ST)~")), std::vector<long>{0});
  EXPECT_EQ(numbers(j->type(R"~($CALL S,"QDM",2,"C1","select b","","",ST \ PRINT ST)~")), std::vector<long>{0});
  // Three cursors, room for two names: status 2.
  j->type(R"~($CALL S,"QDM",2,"C4","select b","","",ST)~");
  EXPECT_EQ(j->type(R"~($CALL S,"QDM",24,L$,ST \ PRINT ST;LEN(L$);L$(1,2);ASC(L$(3,3));L$(21,22))~"),
            " 2  40 C1 0 C3\n");
  // A default LOGON frees every name: a stale one is not in use.
  j->type(kLogon);
  EXPECT_EQ(numbers(j->type(R"~($CALL S,"QDM",3,"C1","",ST \ PRINT ST)~")), std::vector<long>{1});
}

TEST_F(QdmRecorder, NamedConnections) {
  start();
  for (int i = 0; i < 10; ++i)
    ASSERT_EQ(numbers(j->type("$CALL S,\"QDM\",0,\"d\",\"u\",\"p\",\"N" + std::to_string(i) + "\",ST \\ PRINT ST")),
              std::vector<long>{0})
        << i;
  EXPECT_EQ(numbers(j->type(R"~($CALL S,"QDM",0,"d","u","p","n3",ST \ PRINT ST)~")), std::vector<long>{3});
  EXPECT_EQ(numbers(j->type(R"~($CALL S,"QDM",0,"d","u","p","N10",ST \ PRINT ST)~")), std::vector<long>{4});
  j->take_log();
  EXPECT_EQ(numbers(j->type(R"~($CALL S,"QDM",2,"Q","select 1","","","N3",ST \ PRINT ST)~")), std::vector<long>{0});
  EXPECT_EQ(numbers(j->type(R"~($CALL S,"QDM",6,"N3",ST \ PRINT ST)~")), std::vector<long>{0});
  EXPECT_EQ(numbers(j->type(R"~($CALL S,"QDM",6,"N11",ST \ PRINT ST)~")), std::vector<long>{2});
  EXPECT_EQ(numbers(j->type(R"~($CALL S,"QDM",1,"N3",ST \ PRINT ST)~")), std::vector<long>{0});
  const std::string log = j->take_log();
  EXPECT_TRUE(has(log, "SQLFreeStmt 1\nSQLDisconnect\nSQLFreeConnect\n")) << log;
  // Its cursor went with it.
  EXPECT_EQ(numbers(j->type(R"~($CALL S,"QDM",3,"Q","",ST \ PRINT ST)~")), std::vector<long>{1});
  EXPECT_EQ(numbers(j->type(R"~($CALL S,"QDM",1,"N3",ST \ PRINT ST)~")), std::vector<long>{2});
}

}  // namespace

namespace {

// "ORACLE" runs the QDM routines under its own numbers.
TEST_F(QdmRecorder, OracleNumbersReachTheQdmRoutines) {
  start({{"ODBC_RECORDER_ROWS", "1"}});
  const struct {
    const char* line;
    const char* logged;
  } cases[] = {
      {R"~($CALL S,"ORACLE",0,"d","u","p",ST)~", "SQLDriverConnect"},
      {R"~($CALL S,"ORACLE",8,ST)~", "SQLSetConnectOption 102 0"},
      {R"~($CALL S,"ORACLE",1,"Q","select a","A4","",ST)~", "SQLPrepare select a"},
      {R"~($CALL S,"ORACLE",2,"Q","",ST)~", "SQLExecute"},
      {R"~($CALL S,"ORACLE",3,"Q",O$,ST)~", "SQLFetch"},
      {R"~($CALL S,"ORACLE",9,ST)~", "SQLTransact 0"},
      {R"~($CALL S,"ORACLE",10,ST)~", "SQLTransact 1"},
      {R"~($CALL S,"ORACLE",4,"Q",ST)~", "SQLFreeStmt 1"},
      {R"~($CALL S,"ORACLE",5,ST)~", "SQLDisconnect"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(numbers(j->type(std::string(c.line) + " \\ PRINT S,ST")), (std::vector<long>{0, 0})) << c.line;
    EXPECT_TRUE(has(j->take_log(), c.logged)) << c.line;
  }
  EXPECT_EQ(j->type(R"~(PRINT O$ \ $CALL S,"ORACLE",11,M$ \ PRINT S;M$)~"), "R1  \n 0 :\n");
}

}  // namespace
