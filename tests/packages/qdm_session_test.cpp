// The QDM package at the prompt of real jobs: against unixODBC with the SQLite
// driver on a scratch database, against the recording driver manager, and
// with no driver manager at all.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sql_job.h"

using sql_test::Manager;
using pkg_test::numbers;
using sql_test::SqlJob;

namespace {

std::string maps_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
  std::stringstream b;
  b << in.rdbuf();
  return b.str();
}

// Prints bytes from to to of a string variable as numbers.
std::string bytes_of(const std::string& var, int from, int to) {
  return "FOR I=" + std::to_string(from) + " TO " + std::to_string(to) + " \\ PRINT ASC(" + var +
         "(I,I)); \\ NEXT I";
}

const char* kLogon = R"~($CALL S,"QDM",0,"scratch","","",ST \ PRINT ST)~";

TEST(QdmLoader, WithoutADriverManagerTheFirstErrorTellsWhy) {
  SqlJob j(Manager::kNone);
  ASSERT_TRUE(j.ok());
  j.type("DIM M$(300)");
  EXPECT_EQ(numbers(j.type(kLogon)), std::vector<long>{-1});
  const std::string first = j.type(R"~($CALL S,"QDM",8,M$ \ PRINT M$)~");
  EXPECT_EQ(first.rfind("IM003:Unable to load DLL : libhvodbc.so (libhvodbc.so: cannot open shared object file", 0),
            0u)
      << first;
  EXPECT_EQ(numbers(j.type(kLogon)), std::vector<long>{-1});
  EXPECT_EQ(j.type(R"~($CALL S,"QDM",8,M$ \ PRINT M$)~"), ":\n");
}

TEST(QdmLoader, TheLibraryIsOpenedAtTheFirstLogonOnly) {
  SqlJob j;
  ASSERT_TRUE(j.ok());
  // Calls that reach no driver manager: no connection, no statement.
  j.type("DIM M$(300)");
  EXPECT_EQ(numbers(j.type(R"~($CALL S,"QDM",2,"C","SELECT 1","","",ST \ PRINT ST)~")), std::vector<long>{-1});
  j.type(R"~($CALL S,"QDM",8,M$)~");
  EXPECT_EQ(maps_of(j.session().pid()).find("libodbc"), std::string::npos);
  EXPECT_EQ(numbers(j.type(kLogon)), std::vector<long>{0});
  EXPECT_NE(maps_of(j.session().pid()).find("libodbc.so.2"), std::string::npos);
}

TEST(QdmLoader, ANameWithoutExtensionGetsSo) {
  // libodbc.so comes with the development package of unixODBC.
  SqlJob j(Manager::kUnixOdbc, {{"ODBCDLL", "libodbc"}});
  ASSERT_TRUE(j.ok());
  EXPECT_EQ(numbers(j.type(kLogon)), std::vector<long>{0});
}

// A record of "A10 N4 S8.2 D B" (27 bytes) goes in as parameters and comes
// back the same; sqlite3 sees the values.
TEST(QdmSqlite, RecordsGoInAsParametersAndComeBackTheSame) {
  SqlJob j;
  ASSERT_TRUE(j.ok());
  j.type("DIM M$(300),R$(27),O$(27),V$(40)");
  ASSERT_EQ(numbers(j.type(kLogon)), std::vector<long>{0});
  ASSERT_EQ(numbers(j.lines({
                R"~($CALL S,"QDM",2,"C","CREATE TABLE t (a CHAR(10), n INTEGER, s DOUBLE, d CHAR(23), b CHAR(1))","","",ST)~",
                R"~($CALL S,"QDM",3,"C","",ST \ PRINT ST)~"})),
            std::vector<long>{0});
  ASSERT_EQ(numbers(j.type(R"~($CALL S,"QDM",2,"I","INSERT INTO t VALUES (?,?,?,?,?)","","A10 N4 S8.2 D B",ST \ PRINT ST)~")),
            std::vector<long>{0});
  // n 7, s -12.25, d 20240312.
  j.type(R"~(R$="abcdefghij",CHR$(0),CHR$(0),CHR$(0),CHR$(7),CHR$(255),CHR$(255),CHR$(255),CHR$(255),CHR$(255))~");
  j.type(R"~(R$=R$,CHR$(255),CHR$(251),CHR$(55),CHR$(1),CHR$(52),CHR$(215),CHR$(184),"Y" \ PRINT LEN(R$))~");
  EXPECT_EQ(numbers(j.type(R"~($CALL S,"QDM",3,"I",R$,ST,N \ PRINT ST,N)~")), (std::vector<long>{0, 1}));
  // A value that reads as SQL is stored as data.
  j.type(R"~(V$="x'); DROP TABLE t; --",FILL$(27))~");
  EXPECT_EQ(numbers(j.type(R"~($CALL S,"QDM",3,"I",V$(1,27),ST,N \ PRINT ST,N)~")), (std::vector<long>{0, 1}));
  EXPECT_EQ(j.sqlite("SELECT a, n, s, d, b FROM t WHERE n = 7"), "abcdefghij|7|-12.25|2024-03-12 00:00:00.000|1\n");
  EXPECT_EQ(j.sqlite("SELECT a FROM t WHERE n <> 7"), "x'); DROP \n");

  const std::string q = j.type(R"~($CALL S,"QDM",2,"Q","SELECT a,n,s,d,b FROM t WHERE n = 7","A10 N4 S8.2 D B","",ST \ PRINT ST)~");
  ASSERT_EQ(numbers(q), std::vector<long>{0}) << q;
  EXPECT_EQ(numbers(j.type(R"~($CALL S,"QDM",3,"Q","",ST \ PRINT ST)~")), std::vector<long>{0});
  EXPECT_EQ(j.type(R"~($CALL S,"QDM",4,"Q",O$,ST \ PRINT ST,LEN(O$) \ IF O$=R$ THEN PRINT "SAME")~"), " 0  27 \nSAME\n");
  EXPECT_EQ(numbers(j.type(bytes_of("O$", 15, 22))), (std::vector<long>{255, 255, 255, 255, 255, 255, 251, 55}));
  // Past the last row -1; the next execute opens the result again.
  EXPECT_EQ(numbers(j.type(R"~($CALL S,"QDM",4,"Q",O$,ST \ PRINT ST)~")), std::vector<long>{-1});
  EXPECT_EQ(numbers(j.type(R"~($CALL S,"QDM",3,"Q","",ST \ PRINT ST)~")), std::vector<long>{0});
  EXPECT_EQ(numbers(j.type(R"~($CALL S,"QDM",4,"Q",O$,ST \ PRINT ST)~")), std::vector<long>{0});

  // A stored 0.005 comes back as 1 hundredth (half rounds up).
  j.lines({R"~($CALL S,"QDM",2,"U","UPDATE t SET s = 0.005 WHERE n = 7","","",ST)~",
           R"~($CALL S,"QDM",3,"U","",ST,N \ PRINT ST,N)~"});
  j.lines({R"~($CALL S,"QDM",3,"Q","",ST)~", R"~($CALL S,"QDM",4,"Q",O$,ST)~"});
  EXPECT_EQ(numbers(j.type(bytes_of("O$", 15, 22))), (std::vector<long>{0, 0, 0, 0, 0, 0, 0, 1}));

  // SETNULL holds for one execute: a NULL fixed string comes back blank with
  // its null flag set, and the next row clears the flag.
  EXPECT_EQ(numbers(j.type(R"~($CALL S,"QDM",21,"I",1,ST \ PRINT ST)~")), std::vector<long>{0});
  j.type(R"~(R$(11,14)=CHR$(0),CHR$(0),CHR$(0),CHR$(8) \ $CALL S,"QDM",3,"I",R$,ST)~");
  j.type(R"~(R$(11,14)=CHR$(0),CHR$(0),CHR$(0),CHR$(9) \ $CALL S,"QDM",3,"I",R$,ST)~");
  EXPECT_EQ(j.sqlite("SELECT n, a IS NULL FROM t WHERE n IN (8, 9) ORDER BY n"), "8|1\n9|0\n");
  j.lines({R"~($CALL S,"QDM",2,"N","SELECT a,n,s,d,b FROM t WHERE n IN (8, 9) ORDER BY n","A10 N4 S8.2 D B","",ST)~",
           R"~($CALL S,"QDM",3,"N","",ST)~"});
  EXPECT_EQ(j.type(R"~($CALL S,"QDM",4,"N",O$,ST \ $CALL S,"QDM",22,"N",1,F \ PRINT ST;F;O$(1,10);"|")~"),
            " 0  1           |\n");
  EXPECT_EQ(j.type(R"~($CALL S,"QDM",4,"N",O$,ST \ $CALL S,"QDM",22,"N",1,F \ PRINT ST;F;O$(1,10))~"),
            " 0  0 abcdefghij\n");
  // CHECKNULL outside the output fields.
  EXPECT_EQ(numbers(j.type(R"~($CALL S,"QDM",22,"N",6,F,ST \ PRINT ST)~")), std::vector<long>{3});
  // The default LOGOFF with nothing connected.
  EXPECT_EQ(numbers(j.type(R"~($CALL S,"QDM",1,ST \ PRINT ST)~")), std::vector<long>{0});
  EXPECT_EQ(numbers(j.type(R"~($CALL S,"QDM",1,ST \ PRINT ST)~")), std::vector<long>{-1});
}

}  // namespace
