// Keyed statements at the prompt: a program adds keys to a key file made
// through the library, finds them exactly and inexactly, steps through them
// and runs off the end into its error handler.
#include "support/pty_session.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files/keyed_create.h"

using qrt_test::PtySession;
using qrt_test::SessionOptions;

namespace {

TEST(KeyedSession, AddFindAndStepThroughAKeyFile) {
  SessionOptions o;
  o.cwd = "data";
  o.before_start = [](const std::filesystem::path& dir) {
    const std::string path = (dir / "data" / "CKEY").string();
    const int fd = QRTI_Init(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644, 0, 'I', 8, 100, nullptr, 0, nullptr, 0);
    if (fd >= 0) close(fd);
  };
  PtySession s(std::move(o));
  ASSERT_TRUE(s.start() && s.wait_prompt()) << s.raw();
  const std::vector<std::string> lines = {
      "10 DIM K$(18),P$(544),A$(8)",
      "20 OPEN FILE(1,0),\"ckey\"",
      // Channel 1, index at offset 0, the automatic lock, lock name CUSTKEY.
      "30 K$=CHR$(0),CHR$(1),CHR$(0,6),\"CUSTKEY\"",
      "40 A$=\"PEAR    \" \\ R=3 \\ KADD K$,P$,A$,R",
      "50 A$=\"APPLE   \" \\ R=1 \\ KADD K$,P$,A$,R",
      "60 A$=\"FIG     \" \\ R=2 \\ KADD K$,P$,A$,R \\ PRINT \"ADD\";R",
      "70 A$=\"FIG     \" \\ KFIND K$,P$,A$,R \\ PRINT \"EXACT\";R;A$",
      "80 A$=\"B\" \\ KFIND K$,P$,A$,R \\ PRINT \"AFTER\";R;A$",
      "90 KNEXT K$,P$,A$,R \\ PRINT \"NEXT\";R;A$",
      "100 KPREV K$,P$,A$,R \\ KPREV K$,P$,A$,R \\ PRINT \"FIRST\";R;A$",
      "110 A$=\"PEAR\" \\ KFIND K$,P$,A$,R \\ KNEXT K$,P$,A$,R \\ PRINT \"END\";R",
      "120 ON ERR GOTO 200",
      "130 KNEXT K$,P$,A$,R",
      "140 STOP",
      "200 PRINT \"ERR\";SYS(7)",
      "RUN",
  };
  for (const std::string& line : lines) {
    s.type_line(line);
    if (!s.wait_prompt()) break;
  }
  s.signal(SIGTERM);
  s.wait_exit();
  const std::string out = s.folded();
  for (const char* want : {"ADD 2 \n", "EXACT 2 FIG     \n", "AFTER-2 FIG     \n", "NEXT 3 PEAR    \n",
                           "FIRST 1 APPLE   \n", "END 0 \n", "ERR 15 \n"})
    EXPECT_NE(out.find(want), std::string::npos) << want << "\n" << out;
}

}  // namespace
