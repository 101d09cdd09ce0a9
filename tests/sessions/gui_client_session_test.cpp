// Jobs started for the graphical client (-G) on a pty, with the client
// stand-in answering: the start exchange before the prompt, and the end of a
// job whose client does not answer.
#include "support/gui_client.h"
#include "support/pty_session.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using qrt_test::GuiClientStandIn;
using qrt_test::PtySession;
using qrt_test::SessionOptions;

namespace {

TEST(GuiClientSession, StartExchangeBeforeThePrompt) {
  SessionOptions o;
  o.args = {"-g", "QRWLaunch"};
  PtySession s(o);
  ASSERT_TRUE(s.start()) << s.error();
  GuiClientStandIn client;
  ASSERT_TRUE(client.serve(s, [&] { return client.screen_text().find("* ") != std::string::npos; }))
      << s.folded();
  ASSERT_GE(client.commands().size(), 3u);
  EXPECT_EQ(client.commands()[0].raw, "10;323;126;");
  EXPECT_EQ(client.commands()[1].number, 130);
  EXPECT_EQ(client.commands()[2].raw, "112;0;");
  // The launch argument is no program: the banner comes as without it.
  EXPECT_NE(client.screen_text().find("Quorten Business Language Rev"), std::string::npos)
      << client.screen_text();
  s.signal(SIGTERM);
  EXPECT_EQ(s.wait_exit(), 0);
}

TEST(GuiClientSession, NoAnswerEndsTheJobWithFatal9184) {
  SessionOptions o;
  o.args = {"-G"};
  o.env = {{"BBGUITIMEOUT", "2"}};
  PtySession s(o);
  ASSERT_TRUE(s.start()) << s.error();
  EXPECT_EQ(s.wait_exit(), 1);
  const fs::path report = s.dir() / ("ABORT." + std::to_string(s.pid()));
  ASSERT_TRUE(fs::exists(report)) << s.folded();
  std::ifstream in(report);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("9184"), std::string::npos) << text.str();
}

}  // namespace
