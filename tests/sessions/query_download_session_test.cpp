// A DIF report of a job with the graphical client goes to the client's
// machine when it is done: the file transfer under QSQLPCDIR's name, and
// for a spreadsheet the commands that start or find the spreadsheet
// program and open the file in it, left out when a text would break the
// command.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "support/gui_client_job.h"
#include "support/prompt_job.h"
#include "support/scratch_files.h"

namespace {

using qrt_test::ClientJob;
using qrt_test::GuiCommand;

// The CALL of the orders' DIF report into file name with a separator byte.
std::string dif_report(const std::string& name, int separator, char download) {
  return "DIM S$(257) \\ S$=FILL$(0) \\ S$(1," + std::to_string(name.size()) + ")=\"" + name +
         "\" \\ S$(114,114)=\"Y\" \\ S$(72,72)=CHR$(1) \\ S$(73,73)=CHR$(" + std::to_string(separator) +
         ") \\ S$(83,83)=CHR$(10) \\ S$(115,115)=\"" + std::string(1, download) +
         "\" \\ S$(61,62)=CHR$(24,2) \\ S$(63,64)=CHR$(80,2) \\ S=77 \\ $CALL E,\"SQL\",1,\"LIST ORDNO FROM ORDERS\",S$,S";
}

std::vector<const GuiCommand*> numbered(const ClientJob& j, int number, size_t from) {
  std::vector<const GuiCommand*> out;
  for (size_t i = from; i < j.client.commands().size(); ++i)
    if (j.client.commands()[i].number == number) out.push_back(&j.client.commands()[i]);
  return out;
}

TEST(QueryDownloadSession, ADifReportGoesToTheClientAndIntoTheSpreadsheet) {
  ClientJob j(qrt_test::client_options({{"QSQLPCDIR", "C:\\PC\\"}, {"QSQLMSG", "N"}, {"QSQLQA", "Y"}}, true));
  ASSERT_TRUE(j.start()) << j.session().raw();
  const struct {
    const char* what;
    std::string name;
    int separator;
    char download;
    bool opens;
  } cases[] = {
      {"transfer only", "ORDERS.DIF", 9, 'Y', false},
      {"into the spreadsheet", "SHEET.DIF", 9, 'E', true},
      {"a separator the command would take", "SEMI.DIF", 59, 'E', false},
      {"a control byte", "CTRL.DIF", 1, 'E', false},
      {"a name the command would take", "A]B.DIF", 9, 'E', false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t from = j.client.commands().size();
    ASSERT_TRUE(j.type(dif_report(c.name, c.separator, c.download))) << j.client.screen_text();
    ASSERT_TRUE(j.type("PRINT \"S=\";S")) << j.client.screen_text();
    EXPECT_EQ(qrt_test::count_of(j.client.screen_text(), "S= 77"), static_cast<size_t>(&c - cases + 1))
        << j.client.screen_text();
    const std::string host = qrt_test::read_file(j.session().dir() / c.name);
    ASSERT_NE(host.find("R00003\n"), std::string::npos) << host;
    const auto transfers = numbered(j, 97, from);
    ASSERT_EQ(transfers.size(), 1u);
    EXPECT_EQ(transfers[0]->fields[1], "C:\\PC\\" + c.name);
    EXPECT_EQ(transfers[0]->fields[2], "0");
    EXPECT_EQ(j.client.client_files["C:\\PC\\" + c.name], host);
    const auto opens = numbered(j, 81, from);
    const auto starts = numbered(j, 82, from);
    if (!c.opens) {
      EXPECT_TRUE(opens.empty()) << opens.front()->raw;
      EXPECT_TRUE(starts.empty());
      continue;
    }
    // The client says the program runs: it is brought to the front, then
    // the file is opened with the separator as the sheet's text.
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0]->raw, "82;EXCEL.EXE;10;");
    ASSERT_EQ(opens.size(), 2u);
    EXPECT_EQ(opens[0]->raw, "81;Excel;System;[App.Restore];");
    EXPECT_EQ(opens[1]->raw, "81;Excel;System;[Open(\"" + c.name + "\",,,6,,,,,\"\t\")];");
  }
  j.session().signal(SIGTERM);
  EXPECT_EQ(j.session().wait_exit(), 0);
}

// DIF lines meant for the screen go to a file named after the day (3),
// "B" plus the hour (14: "P"), the minute (05) and the job (1).
TEST(QueryDownloadSession, DifForTheScreenGoesToAFileNamedAfterTheClockAndJob) {
  qrt_test::PromptJob job(qrt_test::SessionEnv{{"LD_PRELOAD", "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"},
                                               {"FAKETIME", "@2026-04-03 14:05:09"},
                                               {"QSQLMSG", "N"}});
  ASSERT_TRUE(job.ok()) << job.raw();
  ASSERT_EQ(job.type("DIM S$(257) \\ S$=FILL$(0) \\ S$(1,8)=\"TERMINAL\" \\ S$(72,72)=CHR$(1) \\ "
                     "S$(73,73)=CHR$(44) \\ S$(83,83)=CHR$(10) \\ S$(61,62)=CHR$(24,2) \\ S$(63,64)=CHR$(80,2)"),
            "");
  job.type("S=77 \\ $CALL E,\"SQL\",1,\"LIST ORDNO QTY FROM ORDERS\",S$,S");
  EXPECT_EQ(job.type("PRINT S"), " 77 \n");
  const std::string dif = qrt_test::read_file(job.dir() / "DIF3P051");
  EXPECT_EQ(dif.substr(0, dif.find('\n') + 1), "R00003, 00002\n") << dif;
}

}  // namespace
