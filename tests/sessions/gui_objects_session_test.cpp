// The graphical client's objects and ActiveX calls from typed lines: a job
// started for the client (-G) on a pty, the client stand-in answering. The
// routines run through the WINDOWS package's dispatcher and the real
// argument check, and report into the line's error variable.
#include "support/gui_client.h"
#include "support/pty_session.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

using qrt_test::GuiClientStandIn;
using qrt_test::GuiCommand;
using qrt_test::PtySession;
using qrt_test::SessionOptions;

namespace {

class GuiObjectsSession : public ::testing::Test {
 protected:
  // Starts the job for the client and serves it up to its prompt.
  void begin(std::vector<std::pair<std::string, std::string>> env = {}) {
    SessionOptions o;
    o.windows = true;
    o.args = {"-G"};
    o.env = std::move(env);
    s_ = std::make_unique<PtySession>(o);
    ASSERT_TRUE(s_->start()) << s_->error();
    ASSERT_TRUE(client_.serve(*s_, [&] { return prompts() >= 1; })) << client_.screen_text();
  }
  void TearDown() override {
    if (HasFailure()) std::fprintf(stderr, "client saw: %s\n", client_.screen_text().c_str());
    if (!s_) return;
    s_->signal(SIGTERM);
    s_->wait_exit();
  }
  size_t prompts() const {
    size_t n = 0;
    for (size_t at = client_.screen_text().find("* "); at != std::string::npos;
         at = client_.screen_text().find("* ", at + 2))
      ++n;
    return n;
  }
  // Types a line that ends printing "=[" values "]" and gives back what it
  // printed between the brackets.
  std::string run(const std::string& line, const std::string& values) {
    const size_t before = prompts();
    s_->type_line(line + " \\ PRINT \"=[\";" + values + ";\"]\"");
    EXPECT_TRUE(client_.serve(*s_, [&] { return prompts() > before; })) << client_.screen_text();
    const std::string& text = client_.screen_text();
    const size_t at = text.rfind("=[");
    if (at == std::string::npos) return "?";
    return text.substr(at + 2, text.find(']', at) - at - 2);
  }
  std::unique_ptr<PtySession> s_;
  GuiClientStandIn client_;
};

TEST_F(GuiObjectsSession, RoutinesReachTheClient) {
  begin();
  client_.answer = [](const GuiCommand& c) -> std::optional<std::string> {
    if (c.number == 95) return GuiClientStandIn::reply({"0", "6"});
    if (c.number == 135)
      return GuiClientStandIn::reply({"0"}) + "0E000000" "0200" "0200" "09000000" "0200" "2A000000";
    return std::nullopt;
  };
  EXPECT_EQ(run("S=4 \\ MESSAGEBOX \"Title\",\"Save?\",S,E", "S;E"), " 6  0 ");
  EXPECT_EQ(run("SETGUIOPT 51,\"tdfin = n, tdfout=y\",E", "E"), " 0 ");
  // The routine's -1 reaches the program as the package's 5.
  EXPECT_EQ(run("SETGUIOPT 51,\"TDFIN=Y,FOO=1\",E", "E"), " 5 ");
  EXPECT_EQ(run("N=5 \\ AXCALL 7,\"Run\",R,E,N", "N;R;E"), " 9  42  0 ");
  EXPECT_EQ(run("BUTTON 1,2,3,4,5,\"OK\",0,E", "E"), " 0 ");
  EXPECT_EQ(run("DELETEWO 1,E", "E"), " 0 ");
  std::vector<GuiCommand> sent;
  for (const GuiCommand& c : client_.commands())
    if (c.number == 95 || c.number == 135 || c.number == 105 || c.number == 107) sent.push_back(c);
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0].raw, "95;Title;Save?;4;");
  EXPECT_EQ(sent[1].raw, "135;7;Run;;");
  EXPECT_EQ(sent[2].raw, "105;1;2;3;4;5;OK;0;;");
  EXPECT_EQ(sent[3].raw, "107;1;");
  // The marshal block follows its command, before the next screen text.
  const auto& all = client_.commands();
  for (size_t k = 0; k < all.size(); ++k) {
    if (all[k].number == 135) {
      EXPECT_EQ(client_.text_after(k).substr(0, 24), "080000000100820005000000");
    }
  }
}

// Texts read back land in the program's string variables, cut to their
// room, with their lengths.
TEST_F(GuiObjectsSession, TextsReadBackIntoStringVariables) {
  begin();
  client_.answer = [](const GuiCommand& c) -> std::optional<std::string> {
    // "HELLOWORLD" announced and sent as a block.
    if (c.number == 110) return GuiClientStandIn::reply({"0", "10", "0"}) + "48454C4C4F574F524C44";
    if (c.number == 127) return GuiClientStandIn::reply({"0", "MAINWIN"});
    // A string value for the property: "ok".
    if (c.number == 135) return GuiClientStandIn::reply({"0"}) + "08000000" "0100" "0400" "0200" "6F6B";
    return std::nullopt;
  };
  EXPECT_EQ(run("DIM T$[4] \\ GETTEXT 1,T$,E", "T$;LEN(T$);E"), "HELL 4  0 ");
  EXPECT_EQ(run("DIM O$[20] \\ GETGUIOPT 9,O$,E", "O$;LEN(O$);E"), "MAINWIN 7  0 ");
  EXPECT_EQ(run("DIM P$[10] \\ AXGET 3,\"Caption\",P$,E,1", "P$;E"), "ok 0 ");
  // The text after the 150-character SETTEXT is a counted block.
  EXPECT_EQ(run("DIM L$[200] \\ L$=FILL$(97,150) \\ SETTEXT 2,L$,E", "E"), " 0 ");
  // The last command but the run-state notices.
  const auto& all = client_.commands();
  size_t last = all.size();
  while (last > 0 && all[last - 1].number == 163) --last;
  ASSERT_GT(last, 0u);
  EXPECT_EQ(all[last - 1].raw, "146;2;");
  EXPECT_EQ(client_.text_after(last - 1).substr(0, 16), "3030303030303936");
}

// Arguments of the wrong kind are refused before anything is sent; a failed
// routine without an error variable fails its line.
TEST_F(GuiObjectsSession, BadArgumentsAndFailures) {
  begin();
  client_.answer = [](const GuiCommand& c) -> std::optional<std::string> {
    if (c.number == 106) return GuiClientStandIn::reply({"3"});
    return std::nullopt;
  };
  const size_t before = qrt_test::without_run_states(client_.commands()).size();
  run("MESSAGEBOX 1,\"Save?\",S", "\"ran on\"");
  EXPECT_EQ(qrt_test::without_run_states(client_.commands()).size(), before);
  EXPECT_EQ(run("CHECKBOX 1,2,3,4,5,\"c\",1,E", "E"), " 3 ");
  run("CHECKBOX 1,2,3,4,5,\"c\",1", "\"ran on\"");
  EXPECT_EQ(client_.screen_text().find("=[ran on]"), std::string::npos) << client_.screen_text();
}

// In user mode (BBGUIUSERMODE) with a client from 303 no status is read:
// the setters and the objects go without waiting, and a client told of user
// mode answers only what is asked of it.
TEST_F(GuiObjectsSession, UserModeDoesNotWaitForStatuses) {
  client_.answer = [](const GuiCommand& c) -> std::optional<std::string> {
    if (c.number == 10 || c.number == 112) return std::nullopt;
    if (c.number == 111) return GuiClientStandIn::reply({"4", "9"});
    return std::string();
  };
  begin({{"BBGUIUSERMODE", "Y"}});
  EXPECT_EQ(run("SETCOLOUR 1,2,3,E", "E"), " 0 ");
  EXPECT_EQ(run("CHECKBOX 1,2,3,4,5,\"c\",1,E", "E"), " 0 ");
  EXPECT_EQ(run("GETNUMBER 1,N,E", "N;E"), " 9  4 ");
  ASSERT_GE(client_.commands().size(), 2u);
  EXPECT_EQ(client_.commands()[1].number, 130);
  EXPECT_EQ(client_.commands()[1].fields.back(), "1");  // user mode told at start
}

}  // namespace
