// Typed lines reaching the line translator: numbered lines are stored,
// bad lines are reported and offered again, immediate lines go to the
// engine.
#include "support/pty_session.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>

using qrt_test::PtySession;
using qrt_test::SessionOptions;

namespace {

struct AtPrompt {
  PtySession s;
  explicit AtPrompt(SessionOptions o = {}) : s(std::move(o)) {
    started = s.start() && s.wait_for("Help") && s.wait_prompt();
  }
  ~AtPrompt() {
    s.signal(SIGTERM);
    s.wait_exit();
  }
  bool started = false;
};

TEST(TranslatorSession, NumberedLinesAreStoredSilently) {
  AtPrompt p;  // the demo sets BBDEBUG=Y
  ASSERT_TRUE(p.started) << p.s.raw();
  for (const char* line : {"10 PRINT 1", "20 FOR I = 1 TO 10 \\ A = A + I", "30 NEXT I", "10"}) {
    p.s.type_line(line);
    ASSERT_TRUE(p.s.wait_prompt()) << p.s.raw();
  }
  EXPECT_EQ(p.s.raw().find("ERROR"), std::string::npos) << p.s.raw();
  EXPECT_EQ(p.s.raw().find("what?"), std::string::npos);
}

TEST(TranslatorSession, BadLineIsReportedAndOfferedAgain) {
  AtPrompt p;
  ASSERT_TRUE(p.started) << p.s.raw();
  p.s.type_line("10 PRINT 1+");
  ASSERT_TRUE(p.s.wait_for("ERROR 29 - Bad expression\n")) << p.s.raw();
  // The prompt comes back with the bad line in the editor: Return alone
  // submits it once more.
  ASSERT_TRUE(p.s.wait_for("* 10 PRINT 1+")) << p.s.raw();
  p.s.type_line("");
  ASSERT_TRUE(p.s.wait_for("ERROR 29 - Bad expression\n")) << p.s.raw();
}

TEST(TranslatorSession, NumberedLineWithoutSourceAccessIsRefused) {
  SessionOptions o;
  o.env = {{"BBDEBUG", "N"}};
  AtPrompt p(o);
  ASSERT_TRUE(p.started) << p.s.raw();
  p.s.type_line("10 PRINT 1");
  ASSERT_TRUE(p.s.wait_for("\awhat?")) << p.s.raw();
  ASSERT_TRUE(p.s.wait_prompt());
  EXPECT_EQ(p.s.raw().find("ERROR"), std::string::npos);
}

TEST(TranslatorSession, ImmediateLineIsHandedToTheEngine) {
  AtPrompt p;
  ASSERT_TRUE(p.started) << p.s.raw();
  p.s.type_line("PRINT 1");
  ASSERT_TRUE(p.s.wait_for(" 1 \n")) << p.s.raw();
  ASSERT_TRUE(p.s.wait_prompt());
}

}  // namespace
