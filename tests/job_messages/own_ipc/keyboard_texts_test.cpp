// Keyboard texts one job types into another with STMB 13 arrive whole, each
// on its own line and in the order sent, however fast they come: a text
// leaves the queue only while the receiver's message input has room for a
// whole message, and the rest wait there for its next keyboard read. The
// jobs run in the test program's own IPC namespace, their installation with
// its own message queue.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/installation_jobs.h"
#include "support/installation_tables.h"
#include "support/own_ipc_namespace.h"
#include "support/test_installation.h"

namespace {

using qrt_test::ask;
using qrt_test::PtySession;
using qrt_test::TestInstallation;

class KeyboardTexts : public qrt_test::OwnIpcTest {
 protected:
  void SetUp() override {
    OwnIpcTest::SetUp();
    if (IsSkipped()) return;
    inst_.emplace(std::vector<std::string>{}, qrt_test::InstallOptions{});
    ASSERT_TRUE(inst_->ok()) << inst_->result().output;
  }
  // A job; deadline_ms bounds each of its waits.
  std::unique_ptr<PtySession> job(int deadline_ms = 10000) {
    qrt_test::SessionOptions o;
    o.deadline_ms = deadline_ms;
    return qrt_test::start_installation_job(*inst_, {}, o);
  }
  // Types the program's lines into s and runs it; where its output starts.
  static std::size_t run(PtySession& s, const std::vector<std::string>& lines) {
    for (const std::string& l : lines) ask(s, l);
    s.type_line("RUN");
    EXPECT_TRUE(s.wait_for("RUN\n")) << s.folded();
    return s.folded().size();
  }
  // What s showed from a run's start on.
  static std::string shown_from(const PtySession& s, std::size_t from) { return s.folded().substr(from); }
  // Waits until job n waits at its keyboard.
  bool at_keyboard(PtySession& s, int n) {
    qrt_test::InstallationTables t(inst_->keys());
    return t.ok() && s.wait_until([&] { return (t.job(n).status & kJobAtKeyboard) != 0; });
  }
  // The start of what s showed from a run's start on, where a first fault
  // shows.
  static std::string excerpt(const PtySession& s, std::size_t from) { return shown_from(s, from).substr(0, 2000); }
  std::optional<TestInstallation> inst_;
};

// Job 1 shows each line it gets between "<" and ">"; job 2 sends three
// texts with no pause between them, trying again only while job 1 is busy.
TEST_F(KeyboardTexts, ThreeSendsBackToBackArriveInOrder) {
  auto a = job();
  auto b = job();
  const std::size_t a_from = run(*a, {"10 DIM A$(100)", "20 INPUT A$", "30 PRINT \"<\";A$;\">\"", "40 GOTO 20"});
  ASSERT_TRUE(at_keyboard(*a, 1)) << a->folded();
  const std::size_t b_from =
      run(*b, {"10 DIM T$(10) \\ DATA \"AAA\",\"BBB\",\"CCC\"", "20 FOR I=1 TO 3 \\ READ T$",
               "30 STMB 13,1,R,0,T$ \\ IF R=72 THEN GOTO 30", "40 IF R<>0 THEN PRINT \"FAILED\";R \\ STOP",
               "50 C=C+1 \\ NEXT I \\ PRINT \"SENT\";C"});
  EXPECT_TRUE(b->wait_for("SENT 3")) << b->folded();
  EXPECT_EQ(shown_from(*b, b_from).find("FAILED"), std::string::npos) << b->folded();
  EXPECT_TRUE(a->wait_for("<CCC>")) << a->folded();
  // Each text on a line of its own, in the order sent, and nothing else.
  const std::string got = shown_from(*a, a_from);
  std::string lines;
  for (std::size_t at = 0; (at = got.find('<', at)) != std::string::npos; ++at)
    lines += got.substr(at, got.find('>', at) - at + 1);
  EXPECT_EQ(lines, "<AAA><BBB><CCC>") << got;
}

// Ten thousand texts as fast as the sender can send them, each long enough
// that a few fill the receiver's message input: every one arrives whole and
// in its place, and the receiver, never left waiting on a text that stayed
// in the queue, counts them all.
TEST_F(KeyboardTexts, TenThousandTextsArriveWholeAndInOrder) {
  constexpr int kDeadline = 100000;
  auto a = job(kDeadline);
  auto b = job(kDeadline);
  const std::string tail = "X$=\"" + std::string(80, 'x') + "\"";
  const std::size_t a_from = run(*a, {"10 DIM A$(100),X$(80),W$(100) \\ " + tail, "20 INPUT A$ \\ N=N+1 \\ W$=N,X$",
           "30 IF A$<>W$ THEN PRINT \"WRONG\";N;\"[\";A$;\"]\" \\ STOP", "40 IF N<10000 THEN GOTO 20",
           "50 PRINT \"ALL\";N"});
  ASSERT_TRUE(at_keyboard(*a, 1)) << a->folded();
  const std::size_t b_from = run(*b, {"10 DIM T$(100),X$(80) \\ " + tail, "20 FOR I=1 TO 10000 \\ T$=I,X$",
           "30 STMB 13,1,R,0,T$ \\ IF R=72 THEN GOTO 30", "40 IF R<>0 THEN PRINT \"FAILED\";R \\ STOP",
           "50 C=C+1 \\ NEXT I \\ PRINT \"SENT\";C"});
  // The receiver's screen is read while it runs (the sender shows nothing
  // until its end), so that neither waits on a full terminal; a wrong text
  // ends the wait at once.
  const std::size_t raw_from = a->raw().size();
  EXPECT_TRUE(a->wait_until([&] {
    return a->raw().find("ALL 10000", raw_from) != std::string::npos ||
           a->raw().find("WRONG", raw_from) != std::string::npos;
  }));
  ASSERT_NE(shown_from(*a, a_from).find("ALL 10000"), std::string::npos) << excerpt(*a, a_from);
  EXPECT_TRUE(b->wait_for("SENT 10000")) << excerpt(*b, b_from);
  EXPECT_EQ(shown_from(*b, b_from).find("FAILED"), std::string::npos) << excerpt(*b, b_from);
}


}  // namespace
