// The remote IDE link's notices in this process, over a socket pair that
// stands for the job's terminal with the client stand-in answering: which
// notices reach the IDE as events, and when they do not.
#include "packages/remote_ide.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/base_state.h"
#include "screen/screen_state.h"
#include "support/gui_socket_job.h"

namespace {

class RemoteIde : public qrt_test::GuiSocketJob {
 protected:
  void SetUp() override {
    GuiSocketJob::SetUp();
    uRemDbg = 1;
    iGUIVersion = 323;
    uGUI30 = 1;
    start_client();
    remote_ide_start();
  }
  void TearDown() override {
    uRemDbg = 0;
    remote_ide_reset();
    GuiSocketJob::TearDown();
  }
  // The events of command 151 after the start command 149, each as its
  // fields from the kind on.
  std::vector<std::vector<std::string>> events() {
    finish();
    std::vector<std::vector<std::string>> out;
    for (const auto& c : stand_in.commands())
      if (c.number == 151) out.push_back(c.fields);
    return out;
  }
};

using Events = std::vector<std::vector<std::string>>;

// States other than 0, 1 and 3 go once while they stay the same.
TEST_F(RemoteIde, RunStatesRepeatOnlyWhenTheyMayRepeat) {
  uQGLSetRunState(2, -1, -1);
  uQGLSetRunState(2, -1, -1);
  uQGLSetRunState(1, 7, -1);
  uQGLSetRunState(1, 7, -1);
  uQGLSetRunState(4, -1, -1);
  uQGLSetRunState(2, -1, -1);
  EXPECT_EQ(events(), (Events{{"3", "2", "-1", "-1"},
                              {"3", "1", "7", "-1"},
                              {"3", "1", "7", "-1"},
                              {"3", "4", "-1", "-1"},
                              {"3", "2", "-1", "-1"}}));
}

// The caller's notices, each its own event with its fields.
TEST_F(RemoteIde, NoticesBecomeEvents) {
  uQRTBreakpointSet(20);
  uQRTBreakpointCleared(-1);
  uQRTFENNICKDebugMessage("Break Point at 20\n");
  uQRTFENNICKCodeTrace(3, "00030", "PRINT A", 0);
  uQRTFENNICKRunStarted();
  uQRT_IkeyChanged(27);
  EXPECT_EQ(events(), (Events{{"1", "20"},
                              {"2", "-1"},
                              {"4", "Break Point at 20\n"},
                              {"5", "3", "00030", "PRINT A", "0"},
                              {"6"},
                              {"10", "27"}}));
}

// The answer to the question about skipped code is the IDE's status.
TEST_F(RemoteIde, AskCopyIfBranchAnswersTheStatus) {
  stand_in.answer = [](const qrt_test::GuiCommand& c) -> std::optional<std::string> {
    if (c.number == 151) return qrt_test::GuiClientStandIn::reply({"5"});
    return std::nullopt;
  };
  EXPECT_EQ(uQRTFENNICKAskCopyIfBranch(), 5);
  EXPECT_EQ(events(), (Events{{"7"}}));
}

// Suspended at the start: a change sends nothing, not even the listing.
TEST_F(RemoteIde, ChangesWhileSuspendedSendNothing) {
  EXPECT_EQ(uQGLSourceChangeNotifySuspend(1), 1);
  uQGLSourceChangeNotify();
  finish();
  for (const auto& c : stand_in.commands()) EXPECT_NE(c.number, 97);
  EXPECT_TRUE(events().empty());
}

// Without the link nothing is sent, and the question answers 0.
TEST_F(RemoteIde, NothingWithoutTheLink) {
  uRemDbg = 0;
  uQGLSetRunState(2, -1, -1);
  uQRTBreakpointSet(10);
  EXPECT_EQ(uQRTFENNICKAskCopyIfBranch(), 0);
  RemoteFennickCloseDown();
  EXPECT_TRUE(events().empty());
}

}  // namespace
