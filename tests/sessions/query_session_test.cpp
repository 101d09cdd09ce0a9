// The query compiler in a job of the demo installation: QSQLCHK explains a
// query over the demo dictionary, and a program's QSQL runs through
// QSQLEND back to the line after its CALL.
#include "support/prompt_job.h"
#include "support/scratch_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

using qrt_test::PromptJob;
using qrt_test::SessionEnv;

namespace {

// The clock stands still, so that the example file names are known.
const SessionEnv kFixedClock = {{"LD_PRELOAD", "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"},
                                {"FAKETIME", "@2026-04-03 14:05:09"}};

TEST(QuerySession, QsqlchkExplainsAQueryOverTheDemoDictionary) {
  PromptJob job(kFixedClock);
  ASSERT_TRUE(job.ok()) << job.raw();
  EXPECT_EQ(job.type("DIM S$(257) \\ S$=FILL$(0) \\ M=1 \\ QSQLCHK(\"LIST ORDNO NAME AMT FROM ORDERS CUSTOMER\",S$,M,R$) "
                     "\\ PRINT M"),
            " 0 \n");
  const std::string text = qrt_test::read_file(job.dir() / "QSQLCHCK.1");
  EXPECT_NE(text.find("\tFile Connections\nConnect from ORDERS     to CUSTOMER  , connect name is ORDCUST   .\n"
                      "Connect type is Many to One.\n"),
            std::string::npos)
      << text;
  // DIF output to the printer: the example name holds the day, "B" plus the
  // hour, the minute and the job.
  EXPECT_EQ(job.type("S$(1,8)=\"PRINTER \" \\ S$(72,72)=CHR$(1) \\ M=1 \\ QSQLCHK(\"LIST ORDNO FROM ORDERS\",S$,M,R$)"),
            "");
  EXPECT_NE(qrt_test::read_file(job.dir() / "QSQLCHCK.1").find("Output Destination is a file such as DIF3P051.\n"),
            std::string::npos)
      << qrt_test::read_file(job.dir() / "QSQLCHCK.1");
}

TEST(QuerySession, AProgramsQueryRunsAndComesBackAfterItsCall) {
  // The report goes quietly into a file.
  PromptJob job(SessionEnv{{"QSQLMSG", "N"}});
  ASSERT_TRUE(job.ok()) << job.raw();
  for (const char* line : {"10 ON ERR GOTO 900", "20 GOSUB 100", "30 PRINT \"BACK\"", "40 X=1/0", "50 END",
                           "100 DIM S$(257) \\ S$=FILL$(0) \\ S$(1,3)=\"OUT\" \\ S$(114,114)=\"Y\" \\ S=77",
                           "110 QSQL(\"LIST ORDNO AMT FROM ORDERS\",S$,S)",
                           "120 PRINT \"AFTER\";S", "130 RETURN", "900 PRINT \"HANDLED\"", "910 END"})
    ASSERT_EQ(job.type(line), "") << line;
  EXPECT_EQ(job.type("RUN"), "AFTER 77 \nBACK\nHANDLED\n\n");
  EXPECT_EQ(job.type("LIST 50000,59999"), "");
  // A failing query: the status, and the program goes on behind the CALL.
  ASSERT_EQ(job.type("110 QSQL(\"LIST NOSUCH FROM ORDERS\",S$,S)"), "");
  EXPECT_EQ(job.type("RUN"), "AFTER 362 \nBACK\nHANDLED\n\n");
}

// The set line of a report to the terminal at 24 lines (80 columns unless
// width says otherwise), and the CALL.
std::string to_terminal(const std::string& query, int width = 80) {
  return "DIM S$(257) \\ S$=FILL$(0) \\ S$(1,8)=\"TERMINAL\" \\ S$(61,62)=CHR$(24,2) \\ S$(63,64)=CHR$(" +
         std::to_string(width) + ",2) \\ S=77 \\ $CALL E,\"SQL\",1,\"" + query + "\",S$,S";
}

const char* const kPager = "Press a key for the next page, F10 to stop";

// Types the report of the 48 orders to the terminal at the prompt; true
// once its first page waits at the pager.
bool at_first_pager(PromptJob& job) {
  if (job.type("10 REM") != "") return false;
  job.session().type_line(to_terminal("LIST ORDNO AMT FROM ORDERS"));
  return job.session().wait_for(kPager);
}

// The report of the 48 orders stops at its first page with the pager's
// prompt; F10 (the exit key "z") ends the query and the prompt works again;
// the generated lines are gone.
TEST(QuerySession, F10AtThePagerEndsTheQuery) {
  PromptJob job(SessionEnv{{"QSQLMSG", "N"}});
  ASSERT_TRUE(job.ok()) << job.raw();
  ASSERT_EQ(job.type("10 REM"), "");
  qrt_test::PtySession& s = job.session();
  s.type_line(to_terminal("LIST ORDNO AMT FROM ORDERS"));
  ASSERT_TRUE(s.wait_for("Press a key for the next page, F10 to stop")) << s.folded();
  s.type("\x1ez");
  ASSERT_TRUE(s.wait_prompt()) << s.folded();
  EXPECT_EQ(job.type("PRINT 1+1"), " 2 \n");
  EXPECT_EQ(job.type("LIST 50000,59999"), "");
}

// Return or any key at the pager goes on to the next page, each page with
// its own records; the pager waits once more at the end; the terminator
// keys are the caller's again after the query (Return reads SYS(10) 1).
TEST(QuerySession, ReturnOrAKeyAtThePagerShowsTheNextPage) {
  PromptJob job(SessionEnv{{"QSQLMSG", "N"}});
  ASSERT_TRUE(job.ok()) << job.raw();
  ASSERT_TRUE(at_first_pager(job)) << job.raw();
  qrt_test::PtySession& s = job.session();
  ASSERT_NE(s.folded().find("R00016"), std::string::npos) << s.folded();
  struct Page {
    const char* key;
    const char* number;
    const char* first;
    const char* last;
  };
  for (const Page& p : {Page{"\r", "Page :    2", "R00017", "R00030"}, Page{"x", "Page :    3", "R00031", "R00044"},
                        Page{" ", "Page :    4", "R00045", "R00050"}}) {
    s.type(p.key);
    ASSERT_TRUE(s.wait_for(p.number)) << p.key << s.folded();
    ASSERT_TRUE(s.wait_for(p.first)) << p.key << s.folded();
    ASSERT_TRUE(s.wait_for(p.last)) << p.key << s.folded();
    ASSERT_TRUE(s.wait_for(kPager)) << p.key << s.folded();
  }
  s.type("\r");
  ASSERT_TRUE(s.wait_prompt()) << s.folded();
  EXPECT_EQ(job.type("LIST 50000,59999"), "");
  ASSERT_EQ(job.type("DIM A$(5)"), "");
  EXPECT_NE(job.answer("INPUT A$ \\ PRINT SYS(10)", " ? ").find(" ? "), std::string::npos);
  EXPECT_NE(job.answer("ab", "* ").find(" 1 \n"), std::string::npos) << s.folded();
}

// The interrupt key at the pager ends the query through its end lines: the
// pager of the end asks once more, the screen is given back with plain
// attributes and the program goes on behind its CALL, the lines erased.
TEST(QuerySession, TheInterruptKeyAtThePagerEndsTheQuery) {
  PromptJob job(SessionEnv{{"QSQLMSG", "N"}});
  ASSERT_TRUE(job.ok()) << job.raw();
  for (const std::string& line : {"10 " + to_terminal("LIST ORDNO AMT FROM ORDERS"), std::string("20 PRINT \"AFTER\";S")})
    ASSERT_EQ(job.type(line), "") << line;
  qrt_test::PtySession& s = job.session();
  s.type_line("RUN");
  ASSERT_TRUE(s.wait_for(kPager)) << s.folded();
  s.type("\x03");
  ASSERT_TRUE(s.wait_for(kPager)) << s.folded();
  const std::size_t at = s.raw().size();
  s.type(" ");
  ASSERT_TRUE(s.wait_for("AFTER 77 ")) << s.folded();
  ASSERT_TRUE(s.wait_prompt()) << s.folded();
  EXPECT_NE(s.raw().find("\x1b[0m", at), std::string::npos) << s.raw().substr(at);
  EXPECT_EQ(s.folded().find("IKEY at"), std::string::npos) << s.folded();
  EXPECT_EQ(job.type("LIST 50000,59999"), "");
  EXPECT_EQ(job.type("PRINT 1+1"), " 2 \n");
}

// SIGUSR1 from another process is ignored while the report runs; after
// the query it stops a running program again.
TEST(QuerySession, UserSignalOneWaitsForTheEndOfTheQuery) {
  PromptJob job(SessionEnv{{"QSQLMSG", "N"}});
  ASSERT_TRUE(job.ok()) << job.raw();
  ASSERT_TRUE(at_first_pager(job)) << job.raw();
  qrt_test::PtySession& s = job.session();
  s.signal(SIGUSR1);
  s.type("\r");
  ASSERT_TRUE(s.wait_for("Page :    2")) << s.folded();
  ASSERT_TRUE(s.wait_for(kPager)) << s.folded();
  s.type("\x1ez");
  ASSERT_TRUE(s.wait_prompt()) << s.folded();
  EXPECT_EQ(s.folded().find("IKEY at"), std::string::npos) << s.folded();
  for (const char* line : {"10 PRINT \"LOOPING\"", "20 GOTO 20"}) ASSERT_EQ(job.type(line), "") << line;
  s.type_line("RUN");
  ASSERT_TRUE(s.wait_for("LOOPING")) << s.folded();
  s.signal(SIGUSR1);
  ASSERT_TRUE(s.wait_for("IKEY at 00020")) << s.folded();
  ASSERT_TRUE(s.wait_prompt()) << s.folded();
}

// A missing data file stops the report in the error box with the run-time's
// error text and the part of the program it stopped in; a key ends it.
TEST(QuerySession, AMissingDataFileShowsTheErrorBox) {
  PromptJob job(SessionEnv{{"QSQLMSG", "N"}});
  ASSERT_TRUE(job.ok()) << job.raw();
  std::filesystem::remove(job.dir() / "ORDF");
  ASSERT_EQ(job.type("10 REM"), "");
  qrt_test::PtySession& s = job.session();
  s.type_line(to_terminal("LIST ORDNO AMT FROM ORDERS"));
  ASSERT_TRUE(s.wait_for("The query stopped in")) << s.folded();
  ASSERT_TRUE(s.wait_for("the file handling")) << s.folded();
  ASSERT_TRUE(s.wait_for("ERROR")) << s.folded();
  ASSERT_TRUE(s.wait_for("Press a key to go on")) << s.folded();
  // Past the box's last line, whose "* " is no prompt.
  ASSERT_TRUE(s.wait_for(std::string(61, '*'))) << s.folded();
  s.type(" ");
  ASSERT_TRUE(s.wait_prompt()) << s.folded();
  EXPECT_EQ(job.type("PRINT 1+1"), " 2 \n");
  EXPECT_EQ(job.type("LIST 50000,59999"), "");
}

// A report 132 columns wide on the terminal, windows on as in the demo
// installation: its lines reach past column 80 inside the window
// "KQQSQL132"; once F10 ends it the window is gone and only the base
// display is left.
TEST(QuerySession, AWideReportShowsItsOwnWindowAndRemovesIt) {
  qrt_test::SessionOptions o;
  o.windows = true;
  o.env = {{"QSQLMSG", "N"}};
  PromptJob job{qrt_test::PromptOptions(std::move(o))};
  ASSERT_TRUE(job.ok()) << job.raw();
  ASSERT_EQ(job.type("10 REM"), "");
  qrt_test::PtySession& s = job.session();
  const std::size_t from = s.raw().size();
  s.type_line(to_terminal("LIST ORDNO AMT FROM ORDERS", 132));
  ASSERT_TRUE(s.wait_for(kPager)) << s.folded();
  // The title's second line: the page number at column 121 (at 62 in a
  // report 80 wide).
  EXPECT_TRUE(std::regex_search(s.raw().substr(from), std::regex("\n {44}Demo query report {52}Page :    1")))
      << s.raw().substr(from);
  s.type("\x1ez");
  ASSERT_TRUE(s.wait_prompt()) << s.folded();
  EXPECT_EQ(job.type("WSTAT \"KQQSQL132\",R,C,E \\ PRINT E=0;SYS(50)"), " 0  1 \n");
  EXPECT_EQ(job.type("LIST 50000,59999"), "");
}

}  // namespace
