// Jobs started for the graphical client (-G) on a pty, with the client
// stand-in answering: the start exchange before the prompt, the run state
// told to the client as it changes, and the end of a job whose client does
// not answer.
#include "support/gui_client.h"
#include "support/pty_session.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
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
  o.args = {"-g"};
  PtySession s(o);
  ASSERT_TRUE(s.start()) << s.error();
  GuiClientStandIn client;
  ASSERT_TRUE(client.serve(s, [&] { return client.screen_text().find("* ") != std::string::npos; }))
      << s.folded();
  ASSERT_GE(client.commands().size(), 3u);
  EXPECT_EQ(client.commands()[0].raw, "10;323;126;");
  EXPECT_EQ(client.commands()[1].number, 130);
  EXPECT_EQ(client.commands()[2].raw, "112;0;");
  EXPECT_NE(client.screen_text().find("Quorten Business Language Rev"), std::string::npos)
      << client.screen_text();
  s.signal(SIGTERM);
  EXPECT_EQ(s.wait_exit(), 0);
}

// The launch word makes a web job, which waits for its first request from
// the broker; with no broker the wait fails and the job ends with 1.
TEST(GuiClientSession, TheLaunchWordWithoutABrokerEndsWith1) {
  SessionOptions o;
  o.args = {"QRWLaunch"};
  PtySession s(o);
  ASSERT_TRUE(s.start()) << s.error();
  EXPECT_EQ(s.wait_exit(), 1) << s.folded();
  EXPECT_EQ(s.folded().find("Rev 5.30"), std::string::npos) << s.folded();
}

// Command 130 of the start exchange: 200, the product version text the
// banner shows, the option flags of the start-time settings a client of
// that version takes, and from version 303 the user-mode flag.
TEST(GuiClientSession, SwapInfoCarriesTheVersionTextAndTheOptionFlags) {
  const struct {
    int version;
    std::vector<std::pair<std::string, std::string>> env;
    std::vector<std::string> rest;  // the fields after the version text
  } cases[] = {
      {323, {}, {"0", "0"}},
      {323, {{"BBTCPFORCEACK", "Y"}, {"BBMOUSEWHEEL", "CURSOR"}}, {"24", "0"}},
      {323, {{"BBMOUSEWHEEL", "cursor"}}, {"0", "0"}},
      // User mode before 303: the flag without the user-mode field.
      {302, {{"BBGUIUSERMODE", "Y"}, {"BBTCPFORCEACK", "Y"}}, {"10"}},
      // Before 301 the settings are not looked at.
      {300, {{"BBGUIUSERMODE", "Y"}, {"BBTCPFORCEACK", "Y"}}, {"0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    SessionOptions o;
    o.args = {"-G"};
    o.env = c.env;
    PtySession s(o);
    ASSERT_TRUE(s.start()) << s.error();
    GuiClientStandIn client(c.version);
    ASSERT_TRUE(client.serve(s, [&] { return client.screen_text().find("* ") != std::string::npos; }))
        << s.folded();
    ASSERT_GE(client.commands().size(), 2u);
    const qrt_test::GuiCommand& info = client.commands()[1];
    ASSERT_EQ(info.number, 130);
    ASSERT_EQ(info.fields.size(), 2 + c.rest.size());
    EXPECT_EQ(info.fields[0], "200");
    EXPECT_EQ(info.fields[1], "Quorten Business Language Rev 5.30.00 ");
    EXPECT_NE(client.screen_text().find(info.fields[1]), std::string::npos) << client.screen_text();
    EXPECT_EQ(std::vector<std::string>(info.fields.begin() + 2, info.fields.end()), c.rest);
    s.signal(SIGTERM);
    EXPECT_EQ(s.wait_exit(), 0);
  }
}

// The states of the run-state commands (163) sent from command from on.
std::vector<int> run_states(const GuiClientStandIn& client, size_t from = 0) {
  std::vector<int> out;
  const auto& cs = client.commands();
  for (size_t k = from; k < cs.size(); ++k)
    if (cs[k].number == 163 && cs[k].fields.size() == 1) out.push_back(std::stoi(cs[k].fields[0]));
  return out;
}

// Serves the client until the job shows text after from; false at the
// session's deadline.
bool serve_until(GuiClientStandIn& client, PtySession& s, const std::string& text, size_t from) {
  return client.serve(s, [&] { return client.screen_text().find(text, from) != std::string::npos; });
}

TEST(GuiClientSession, RunStateGoesToTheClientOncePerChange) {
  SessionOptions o;
  o.args = {"-G"};
  PtySession s(o);
  ASSERT_TRUE(s.start()) << s.error();
  GuiClientStandIn client;
  ASSERT_TRUE(serve_until(client, s, "* ", 0)) << s.folded();
  // At the prompt: command mode.
  EXPECT_EQ(run_states(client), (std::vector<int>{0}));
  size_t from = client.commands().size();
  size_t shown = client.screen_text().size();
  // A stored line leaves the job at the prompt: nothing new to tell.
  s.type_line("10 PRINT \"P\";\"ROG\"");
  s.type_line("PRINT \"IM\";\"MEDIATE\"");
  ASSERT_TRUE(serve_until(client, s, "IMMEDIATE", shown)) << client.screen_text();
  shown = client.screen_text().find("IMMEDIATE", shown);
  ASSERT_TRUE(serve_until(client, s, "* ", shown)) << client.screen_text();
  EXPECT_EQ(run_states(client, from), (std::vector<int>{1, 0}));
  from = client.commands().size();
  shown = client.screen_text().size();
  s.type_line("RUN");
  ASSERT_TRUE(serve_until(client, s, "PROG", shown)) << client.screen_text();
  shown = client.screen_text().find("PROG", shown);
  ASSERT_TRUE(serve_until(client, s, "* ", shown)) << client.screen_text();
  const std::vector<int> states = run_states(client, from);
  ASSERT_FALSE(states.empty());
  EXPECT_NE(std::find(states.begin(), states.end(), 2), states.end());
  EXPECT_EQ(states.back(), 0);
  for (size_t k = 1; k < states.size(); ++k) EXPECT_NE(states[k], states[k - 1]) << k;
  s.signal(SIGTERM);
  EXPECT_EQ(s.wait_exit(), 0);
}

// A client before version 321 is never told the run state.
TEST(GuiClientSession, NoRunStateBeforeVersion321) {
  SessionOptions o;
  o.args = {"-G"};
  PtySession s(o);
  ASSERT_TRUE(s.start()) << s.error();
  GuiClientStandIn client(320);
  ASSERT_TRUE(serve_until(client, s, "* ", 0)) << s.folded();
  const size_t shown = client.screen_text().size();
  s.type_line("PRINT \"IM\";\"MEDIATE\"");
  ASSERT_TRUE(serve_until(client, s, "IMMEDIATE", shown)) << client.screen_text();
  EXPECT_EQ(client.commands()[0].raw, "10;323;126;");
  EXPECT_TRUE(run_states(client).empty());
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
