// PRINT USING at the prompt: report lines on the terminal from an immediate
// line and from a program, a report into a file, and the errors of a bad
// format.
#include "support/pty_session.h"
#include "support/scratch_files.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

namespace {

struct Case {
  const char* name;
  std::vector<const char*> lines;  // typed one by one, each answered by a prompt
  const char* expect;              // output that must appear (folded)
};

class PrintUsingSession : public ::testing::TestWithParam<Case> {};

TEST_P(PrintUsingSession, ShowsTheFormattedLine) {
  const Case& c = GetParam();
  const std::string out = qrt_test::run_typed_lines(c.lines);
  EXPECT_NE(out.find(c.expect), std::string::npos) << out;
}

const Case kCases[] = {
    {"ImmediateLine", {"PRINT USING \"D7.2\",12345,-12345,-123456"}, "\n 123.45-123.45*234.56\n* "},
    {"ProgramReport",
     {"10 DIM N$(8)", "20 N$ = \"WIDGETS\"", "30 PRINT USING \"A8,L7#'##-##'T0D5.0,L7 L8*D8.2\",N$,1234,-5",
      "40 PRINT USING \"'total'Z\"", "50 PRINT USING \"N6.0'|'\",-42", "RUN"},
     "RUN\nWIDGETS 12-34-***0.05\ntotal42-   |\n"},
    {"FieldWithoutDecimals", {"PRINT USING \"D5\",1"}, "\nBad format\n"},
    {"UnclosedLiteral", {"PRINT USING \"'AB\""}, "\nBad format\n"},
    {"LineTooLong", {"PRINT USING \"257X\""}, "\nFormat or output line too long\n"},
};

INSTANTIATE_TEST_SUITE_P(Prompt, PrintUsingSession, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The lines and their endings reach the file as the formats give them; the
// job starts in the scratch tree's data directory.
TEST(PrintUsingFileSession, ReportLinesIntoAFile) {
  qrt_test::SessionOptions o;
  o.cwd = "data";
  qrt_test::PtySession s(std::move(o));
  ASSERT_TRUE(s.start() && s.wait_prompt()) << s.raw();
  for (const char* line : {"OPEN FILE(1,0),\"OUT\"", "PRINT FILE(1),USING \"D5.2,'|'\",5,-5",
                           "PRINT FILE(1),USING \"'X'Z\"", "PRINT FILE(1),USING \"P'Y'\"", "CLOSE FILE(1)"}) {
    s.type_line(line);
    ASSERT_TRUE(s.wait_prompt()) << s.folded();
  }
  EXPECT_EQ(qrt_test::read_file(s.dir() / "data" / "OUT"), " 0.05|-0.05|\nXY\f") << s.folded();
  s.signal(SIGTERM);
  s.wait_exit();
}

}  // namespace
