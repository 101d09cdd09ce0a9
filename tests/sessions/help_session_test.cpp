// Help windows at the prompt: the HELP key of a definition shows the help
// file's text in the window HELP, topics open a menu or open directly, and a
// failing request rings the bell and says why under trace flag 16.
#include "support/pty_session.h"
#include "support/scratch_files.h"
#include "support/screen_model.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

using qrt_test::PtySession;
using qrt_test::SessionOptions;

namespace {

// F1 (ESC O P) is the HELP key of the fixture's definition.
constexpr const char* kHelpKey = "\x1bOP";

class HelpSession : public ::testing::Test {
 protected:
  void start(const std::string& help, std::vector<std::pair<std::string, std::string>> more = {},
             bool windows = true, bool unprivileged = false) {
    std::filesystem::create_directories(help_dir_);
    std::ofstream(help_dir_ + "/app.hlp") << help;
    std::ofstream(tdf_) << qrt_test::read_file(QRT_DEMO_DIR "/ansi.tdf") << "kbf 1b,4f,50\nkbt c8\n";
    std::filesystem::create_directories(tmp_);
    SessionOptions o;
    o.windows = windows;
    o.unprivileged = unprivileged;
    o.env = {{"BBOPTIMISE", "3"}, {"BBTERM", tdf_}, {"BBHELP", help_dir_ + "/app.hlp"}, {"BBTMP", tmp_}};
    o.env.insert(o.env.end(), more.begin(), more.end());
    if (unprivileged) {
      o.cwd = "locked";
      // The job's own directory is not writable to it; the help stays readable.
      o.before_start = [](const std::filesystem::path& dir) {
        std::filesystem::permissions(dir / "locked", std::filesystem::perms::owner_read |
                                                         std::filesystem::perms::owner_exec |
                                                         std::filesystem::perms::group_read |
                                                         std::filesystem::perms::group_exec |
                                                         std::filesystem::perms::others_read |
                                                         std::filesystem::perms::others_exec);
      };
      std::filesystem::permissions(scratch_.path, std::filesystem::perms::all);
      std::filesystem::permissions(help_dir_, std::filesystem::perms::all);
      std::filesystem::permissions(tmp_, std::filesystem::perms::all);
    }
    s_ = std::make_unique<PtySession>(std::move(o));
    ASSERT_TRUE(s_->start()) << s_->error();
    ASSERT_TRUE(s_->wait_prompt()) << s_->raw();
  }
  void TearDown() override {
    if (s_) {
      s_->signal(SIGTERM);
      s_->wait_exit();
    }
  }
  bool row_shows(int r, const std::string& text) {
    return s_->wait_until([&] { return s_->screen().row(r).find(text) != std::string::npos; });
  }
  bool nowhere(const std::string& text) {
    return s_->screen().text().find(text) == std::string::npos;
  }
  qrt_test::TempDir scratch_;
  std::string help_dir_ = scratch_.file("help");
  std::string tdf_ = scratch_.file("help.tdf");
  std::string tmp_ = scratch_.file("tmp");
  std::unique_ptr<PtySession> s_;
};

TEST_F(HelpSession, TheHelpKeyShowsTheTextInTheHelpWindow) {
  start(". *\nHelp for every program.\n");
  s_->type(kHelpKey);
  // The window HELP: 13 x 55 from row 10, column 4, the text inside its frame.
  ASSERT_TRUE(row_shows(11, "Help for every program.")) << s_->screen().text();
  const qrt_test::ScreenModel m = s_->screen();
  EXPECT_EQ(m.row(10).substr(4, 55), "+" + std::string(53, '-') + "+") << m.text();
  EXPECT_EQ(m.row(11).substr(4, 2), "|H") << m.text();
  EXPECT_EQ(m.row(22).substr(4, 1), "+") << m.text();
  s_->type("\x7f");
  ASSERT_TRUE(s_->wait_until([&] { return nowhere("Help for every program."); })) << s_->screen().text();
  s_->type_line("PRINT \"BACK\"");
  EXPECT_TRUE(s_->wait_for("BACK"));
  // Nothing is left of the work file.
  EXPECT_TRUE(std::filesystem::is_empty(tmp_));
  for (const auto& e : std::filesystem::directory_iterator(help_dir_)) EXPECT_EQ(e.path().filename(), "app.hlp");
}

TEST_F(HelpSession, TopicsOpenAMenuAndEscapeInATopicReturnsToIt) {
  start(". *\n! First topic\nfirst text\n! Second topic\nsecond text\n! Third topic\nthird text\n");
  s_->type(kHelpKey);
  // The menu window HELP_INDEX from row 5, column 58.
  ASSERT_TRUE(row_shows(6, "First topic")) << s_->screen().text();
  EXPECT_TRUE(row_shows(7, "Second topic")) << s_->screen().text();
  EXPECT_TRUE(row_shows(8, "Third topic")) << s_->screen().text();
  s_->type("\x1b[B\r");
  ASSERT_TRUE(row_shows(11, "second text")) << s_->screen().text();
  s_->type("\x7f");
  ASSERT_TRUE(s_->wait_until([&] { return nowhere("second text"); })) << s_->screen().text();
  EXPECT_TRUE(row_shows(6, "First topic")) << s_->screen().text();
  s_->type("\x7f");
  ASSERT_TRUE(s_->wait_until([&] { return nowhere("First topic"); })) << s_->screen().text();
}

TEST_F(HelpSession, ATopicOfTheCursorsFieldOpensDirectly) {
  // The first prompt stands on row 8, from column 1.
  start(". *\n! Other @(3,1,5)\nother text\n! Prompt line @(8,1,20)\nprompt text\n");
  s_->type(kHelpKey);
  ASSERT_TRUE(row_shows(11, "prompt text")) << s_->screen().text();
  EXPECT_TRUE(nowhere("Other")) << s_->screen().text();
  // Escape in a direct topic ends help.
  s_->type("\x7f");
  ASSERT_TRUE(s_->wait_until([&] { return nowhere("prompt text"); })) << s_->screen().text();
  EXPECT_TRUE(nowhere("Prompt line")) << s_->screen().text();
}

TEST_F(HelpSession, AWindowLineGivesTheTextWindowItsGeometry) {
  start(":WINDOW 2 2 20 70 11\n. *\nWide help.\n");
  s_->type(kHelpKey);
  ASSERT_TRUE(row_shows(3, "Wide help.")) << s_->screen().text();
  const qrt_test::ScreenModel m = s_->screen();
  EXPECT_EQ(m.row(2).substr(2, 70), "+" + std::string(68, '-') + "+") << m.text();
  EXPECT_EQ(m.row(21).substr(2, 1), "+") << m.text();
}

// A window line that narrows the text window after text was read: the
// words filled for the old width end their line there, the rest is laid
// out for the new one, and the help shows; one whose geometry the screen
// cannot hold leaves the window as it was.
TEST_F(HelpSession, AWindowLineAfterTextNarrowsTheWindowForTheRest) {
  start(". *\naaaa bbbb\n:WINDOW 1 1 5 5 0\ncccc\n:WINDOW 1 1 99 99 0\ndddd\n");
  s_->type(kHelpKey);
  // Five columns from row 1, column 1, no frame: each row cut to them.
  ASSERT_TRUE(row_shows(1, "aaaa")) << s_->screen().text();
  EXPECT_TRUE(row_shows(2, "cccc")) << s_->screen().text();
  EXPECT_TRUE(row_shows(3, "dddd")) << s_->screen().text();
  EXPECT_TRUE(nowhere("bbbb")) << s_->screen().text();
  s_->type("\x7f");
  ASSERT_TRUE(s_->wait_until([&] { return nowhere("cccc"); })) << s_->screen().text();
  s_->type_line("PRINT \"BACK\"");
  EXPECT_TRUE(s_->wait_for("BACK")) << s_->raw();
}

TEST_F(HelpSession, WithoutWindowsTheKeyRingsAndSaysWhy) {
  start(". *\ntext\n", {{"BBTRACE", "16"}}, false);
  const std::size_t from = s_->raw().size();
  s_->type(kHelpKey);
  ASSERT_TRUE(s_->wait_for("HELP ERROR : BBWINDOWS not set\n")) << s_->raw();
  EXPECT_NE(s_->raw().find('\a', from), std::string::npos);
  // The new line goes out as the terminal's, then the carriage return.
  EXPECT_NE(s_->raw().find("HELP ERROR : BBWINDOWS not set\r\n\r", from), std::string::npos) << s_->raw();
}

TEST_F(HelpSession, HelpWorksFromADirectoryTheJobCannotWrite) {
  start(". *\nHelp from a locked directory.\n", {}, true, true);
  s_->type(kHelpKey);
  ASSERT_TRUE(row_shows(11, "Help from a locked directory.")) << s_->screen().text();
  s_->type("\x7f");
  ASSERT_TRUE(s_->wait_until([&] { return nowhere("locked directory."); })) << s_->screen().text();
  EXPECT_TRUE(std::filesystem::is_empty(tmp_));
}

// BBHBUILD: the HELP key asks for the field under the cursor and appends its
// topic line to the help file.
TEST_F(HelpSession, TheHelpBuilderAppendsATopicLine) {
  start(". *\ntext\n", {{"BBHBUILD", "Y"}});
  s_->type(kHelpKey);
  ASSERT_TRUE(s_->wait_for("Field Length : ")) << s_->raw();
  s_->type("8\r");
  ASSERT_TRUE(s_->wait_for("Item Name    : ")) << s_->raw();
  s_->type("Customer\r");
  ASSERT_TRUE(s_->wait_for("Window Name  : ")) << s_->raw();
  s_->type("\r");
  ASSERT_TRUE(s_->wait_until([&] {
    return qrt_test::read_file(help_dir_ + "/app.hlp").find("! Customer @(8,3,8)\n") != std::string::npos;
  })) << qrt_test::read_file(help_dir_ + "/app.hlp");
  const std::string text = qrt_test::read_file(help_dir_ + "/app.hlp");
  EXPECT_EQ(text.rfind(". *\ntext\n. ", 0), 0u) << text;
}

}  // namespace
