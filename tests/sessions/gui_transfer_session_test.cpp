// Files moved between a job started for the graphical client (-G) and the
// client stand-in on the job's pty: the FILETRANSFER routine of the WINDOWS
// package both ways, and EDIT on the client's machine (BBREMEDIT), whose
// program goes out, is changed by the client's "editor" and comes back.
#include "support/gui_client.h"
#include "support/gui_client_job.h"
#include "support/pty_session.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/scratch_files.h"

namespace fs = std::filesystem;
using qrt_test::ClientJob;
using qrt_test::client_options;
using qrt_test::count_of;
using qrt_test::GuiClientStandIn;
using qrt_test::GuiCommand;
using qrt_test::PtySession;
using qrt_test::SessionOptions;

namespace {

TEST(GuiTransferSession, FileTransferRoutineBothWays) {
  ClientJob j(client_options({}, true));
  j.client.client_files["C:\\IN.TXT"] = "from the client\n";
  ASSERT_TRUE(j.start()) << j.session().raw();
  std::ofstream(j.session().dir() / "OUT.TXT") << "to the client\n";
  ASSERT_TRUE(j.type("FILETRANSFER \"OUT.TXT\",\"C:\\OUT.TXT\",0,E \\ PRINT \"E=\";E")) << j.client.screen_text();
  ASSERT_TRUE(j.type("FILETRANSFER \"IN.TXT\",\"C:\\IN.TXT\",1,E \\ PRINT \"E=\";E")) << j.client.screen_text();
  // Into a file that is there with flag 4: 12 and nothing sent.
  ASSERT_TRUE(j.type("FILETRANSFER \"IN.TXT\",\"C:\\IN.TXT\",5,E \\ PRINT \"E=\";E")) << j.client.screen_text();
  EXPECT_EQ(count_of(j.client.screen_text(), "E= 0"), 2u) << j.client.screen_text();
  EXPECT_EQ(count_of(j.client.screen_text(), "E= 12"), 1u) << j.client.screen_text();
  EXPECT_EQ(j.client.client_files["C:\\OUT.TXT"], "to the client\n");
  EXPECT_EQ(qrt_test::read_file(j.session().dir() / "IN.TXT"), "from the client\n");
  std::vector<int> transfers;
  for (const GuiCommand& c : j.client.commands())
    if (c.number == 97) transfers.push_back(std::stoi(c.fields[2]));
  EXPECT_EQ(transfers, (std::vector<int>{0, 1}));
  j.session().signal(SIGTERM);
  EXPECT_EQ(j.session().wait_exit(), 0);
}

TEST(GuiTransferSession, EditOnTheClientSendsTheProgramAndEntersItAgain) {
  // By the client's version: the client-side name and the flags of the
  // transfers out and back.
  const struct {
    int version;
    const char* name;
    const char* out;
    const char* back;
  } cases[] = {{323, "$(TMPDIR)\\QGTM%04x.TXT", "34", "19"},
               {306, "QGTM%04x.TXT", "34", "19"},
               {305, "QGTM%04x.TXT", "32", "17"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    qrt_test::TempDir tmp;
    ClientJob j(client_options({{"BBREMEDIT", "Y"}, {"BBREMEDITOR", "notepad"}, {"BBTMP", tmp.path.string()}},
                               false),
                c.version);
    // The client's editor adds a line to the file it was given.
    j.client.answer = [&j](const GuiCommand& c) -> std::optional<std::string> {
      if (c.number != 82 || c.fields.empty()) return std::nullopt;
      const std::string name = c.fields[0].substr(c.fields[0].find(' ') + 1);
      j.client.client_files[name] += "20 PRINT 2\n";
      return GuiClientStandIn::reply({"0"});
    };
    ASSERT_TRUE(j.start()) << j.session().raw();
    ASSERT_TRUE(j.type("10 PRINT 1"));
    ASSERT_TRUE(j.type("EDIT")) << j.client.screen_text();
    ASSERT_TRUE(j.type("LIST")) << j.client.screen_text();
    char name[32];
    std::snprintf(name, sizeof name, c.name, static_cast<unsigned>(j.session().pid()) & 0xFFFFu);
    // The client's objects are hidden around the edit.
    std::vector<const GuiCommand*> edit;
    for (const GuiCommand& cmd : j.client.commands())
      if (cmd.number == 97 || cmd.number == 82 || cmd.number == 128) edit.push_back(&cmd);
    ASSERT_EQ(edit.size(), 5u) << j.client.screen_text();
    EXPECT_EQ(edit[0]->raw, "128;-1;0;");
    EXPECT_EQ(edit[1]->number, 97);
    EXPECT_EQ(edit[1]->fields[1], name);
    EXPECT_EQ(edit[1]->fields[2], c.out);
    EXPECT_EQ(edit[2]->raw, std::string("82;notepad ") + name + ";30;");
    EXPECT_EQ(edit[3]->number, 97);
    EXPECT_EQ(edit[3]->fields[1], name);
    EXPECT_EQ(edit[3]->fields[2], c.back);
    EXPECT_EQ(edit[4]->raw, "128;-1;1;");
    // The program went out as its listing.
    EXPECT_NE(j.client.client_files[name].find("10 PRINT 1\n"), std::string::npos) << j.client.client_files[name];
    const std::string& shown = j.client.screen_text();
    const size_t listed = shown.rfind("LIST");
    ASSERT_NE(listed, std::string::npos);
    EXPECT_NE(shown.find("10 PRINT 1", listed), std::string::npos) << shown.substr(listed);
    EXPECT_NE(shown.find("20 PRINT 2", listed), std::string::npos) << shown.substr(listed);
    // The private file is gone from BBTMP.
    EXPECT_TRUE(fs::is_empty(tmp.path));
    j.session().signal(SIGTERM);
    EXPECT_EQ(j.session().wait_exit(), 0);
  }
}

TEST(GuiTransferSession, EditOfAnEmptyProgramAnnouncesTheFile) {
  qrt_test::TempDir tmp;
  ClientJob j(client_options({{"BBREMEDIT", "y"}, {"BBEDIT", "vi"}, {"BBTMP", tmp.path.string()}}, false));
  // The client's editor writes the program into the empty file; without
  // BBREMEDITOR the client is given BBEDIT.
  j.client.answer = [&j](const GuiCommand& c) -> std::optional<std::string> {
    if (c.number != 82 || c.fields.empty()) return std::nullopt;
    const std::string name = c.fields[0].substr(c.fields[0].find(' ') + 1);
    j.client.client_files[name] = "30 PRINT 3\n";
    return GuiClientStandIn::reply({"0"});
  };
  ASSERT_TRUE(j.start()) << j.session().raw();
  ASSERT_TRUE(j.type("EDIT")) << j.client.screen_text();
  ASSERT_TRUE(j.type("LIST")) << j.client.screen_text();
  std::vector<std::string> raw;
  for (const GuiCommand& cmd : j.client.commands())
    if (cmd.number == 97 || cmd.number == 82) raw.push_back(cmd.raw);
  ASSERT_EQ(raw.size(), 3u);
  EXPECT_EQ(raw[0].rfind("97;0;", 0), 0u) << raw[0];
  EXPECT_NE(raw[0].find(";16;0;"), std::string::npos) << raw[0];
  EXPECT_EQ(raw[1].rfind("82;vi ", 0), 0u) << raw[1];
  const std::string& shown = j.client.screen_text();
  EXPECT_NE(shown.find("30 PRINT 3", shown.rfind("LIST")), std::string::npos) << shown;
  j.session().signal(SIGTERM);
  EXPECT_EQ(j.session().wait_exit(), 0);
}

}  // namespace
