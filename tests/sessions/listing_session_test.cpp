// LIST, ERASE and ENTER at the prompt: paging on the 24-row terminal, LIST
// to a file that exists, erasing ranges and single lines, and the round
// trip of the statement corpus through SAVE, LIST to a file and ENTER.
#include "support/message_texts.h"
#include "support/pty_session.h"
#include "support/scratch_files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using qrt_test::PtySession;
using qrt_test::SessionOptions;
namespace fs = std::filesystem;

namespace {

using qrt_test::read_file;
using qrt_test::reports;
using qrt_test::TempDir;

constexpr const char* kMore = "\nPress Any Key to Continue  (q to quit) ";

class Job {
 public:
  Job() {
    ok_ = s_.start() && s_.wait_for("Help") && s_.wait_prompt();
  }
  ~Job() {
    s_.signal(SIGTERM);
    s_.wait_exit();
  }
  bool ok() const { return ok_; }
  // Types line and returns what came before the next prompt, without the
  // echo of the line and without the prompt.
  std::string type(const std::string& line) {
    const std::size_t from = s_.folded().size();
    s_.type_line(line);
    if (!s_.wait_prompt()) return "no prompt after " + line + ": " + s_.folded();
    return since(from);
  }
  std::string since(std::size_t from) const {
    std::string out = s_.folded().substr(from);
    const std::size_t nl = out.find('\n');
    out = nl == std::string::npos ? std::string() : out.substr(nl + 1);
    // The prompt ends it, with whatever line the editor offers behind it
    // (a listed line is offered for editing).
    const std::size_t prompt = ("\n" + out).rfind("\n* ");
    if (prompt != std::string::npos) out.resize(prompt);
    return out;
  }
  PtySession& session() { return s_; }

 private:
  PtySession s_;
  bool ok_ = false;
};

std::string numbered(int from, int to) {
  std::string text;
  for (int n = from; n <= to; n += 10) {
    char line[32];
    std::snprintf(line, sizeof line, "%05d PRINT %d\n", n, n);
    text += line;
  }
  return text;
}

TEST(ListingSession, ListPagesOnTheTerminalAndQuitsOnQ) {
  Job job;
  ASSERT_TRUE(job.ok()) << job.session().raw();
  for (int n = 10; n <= 400; n += 10) job.type(std::to_string(n) + " PRINT " + std::to_string(n));
  PtySession& s = job.session();
  for (const char key : {' ', 'q'}) {
    const std::size_t from = s.folded().size();
    s.type_line("LIST");
    ASSERT_TRUE(s.wait_for(kMore)) << s.folded();
    const std::string page = job.since(from);
    // A page holds the rows of the screen but the two that the question takes.
    EXPECT_EQ(page.substr(0, page.find(kMore)), numbered(10, 220)) << page;
    const std::size_t rest_from = s.folded().size();
    s.type(std::string(1, key));
    ASSERT_TRUE(s.wait_prompt()) << s.folded();
    const std::string rest = s.folded().substr(rest_from);
    if (key == 'q') {
      EXPECT_EQ(rest.find("00230"), std::string::npos) << rest;
    } else {
      EXPECT_NE(rest.find("00230 PRINT 230\n"), std::string::npos) << rest;
      EXPECT_NE(rest.find("00400 PRINT 400\n"), std::string::npos) << rest;
    }
  }
}

// BBPAGE stored by a program takes effect at once: the next LIST runs to the
// end without a question.
TEST(ListingSession, PagingStopsOnceBbpageIsStoredAsN) {
  Job job;
  ASSERT_TRUE(job.ok()) << job.session().raw();
  for (int n = 10; n <= 400; n += 10) job.type(std::to_string(n) + " PRINT " + std::to_string(n));
  EXPECT_EQ(job.type("$PUTENV \"BBPAGE\",\"N\",R \\ PRINT R"), " 0 \n");
  EXPECT_EQ(job.type("LIST"), numbered(10, 400));
}

// The interrupt key stops a long listing on the terminal: back at the prompt
// long before the last line, at the prompt and from a program's LIST.
TEST(ListingSession, InterruptKeyStopsAListing) {
  for (const char* list : {"LIST", "RUN"}) {
    SessionOptions o;
    o.env = {{"BBPAGE", "N"}};
    PtySession s(o);
    ASSERT_TRUE(s.start() && s.wait_for("Help") && s.wait_prompt()) << s.folded();
    {
      std::ofstream file(s.dir() / "long.txt");
      file << "1 LIST\n";
      for (int n = 10; n <= 60000; n += 2) file << n << " REM x\n";
    }
    s.type_line("ENTER \"long.txt\"");
    ASSERT_TRUE(s.wait_prompt()) << s.folded();
    s.type_line(list);
    ASSERT_TRUE(s.wait_for("00010 REM")) << list << s.folded();
    s.type("\x03");
    EXPECT_TRUE(s.wait_prompt()) << list << s.folded();
    EXPECT_EQ(s.folded().find("60000 REM"), std::string::npos) << list;
    s.signal(SIGTERM);
    s.wait_exit();
  }
}

// A line listed on the terminal is offered for editing at the next prompt,
// with the cursor at its start: a changed number copies it, and a new line
// typed over it replaces it.
TEST(ListingSession, ListedLineIsOfferedAtTheNextPrompt) {
  Job job;
  ASSERT_TRUE(job.ok()) << job.session().raw();
  job.type("10 PRINT 1");
  job.type("20 PRINT 2");
  EXPECT_EQ(job.type("LIST 10"), "00010 PRINT 1\n");
  PtySession& s = job.session();
  ASSERT_TRUE(s.wait_for("00010 PRINT 1")) << s.raw();
  const qrt_test::ScreenModel screen = s.screen();
  EXPECT_EQ(screen.row(screen.cursor_row()), "* 00010 PRINT 1");
  EXPECT_EQ(screen.cursor_col(), 2);
  job.type("00015\x01");  // Ctrl-A: behind the text before the line ends
  EXPECT_EQ(job.type("LIST"), "00010 PRINT 1\n00015 PRINT 1\n00020 PRINT 2\n");
  EXPECT_EQ(job.type("RUN"), " 1 \n 1 \n 2 \n\n");
}

TEST(ListingSession, ListToAnExistingFileLeavesItAsItWas) {
  TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  const fs::path out = dir.path / "out.lst";
  Job job;
  ASSERT_TRUE(job.ok()) << job.session().raw();
  job.type("10 PRINT 1");
  job.type("20 PRINT 2");
  EXPECT_EQ(job.type("LIST 20 \"" + out.string() + "\""), "");
  EXPECT_EQ(read_file(out), "00020 PRINT 2\n");
  EXPECT_TRUE(reports(job.type("LIST \"" + out.string() + "\""), -9));
  EXPECT_EQ(read_file(out), "00020 PRINT 2\n");
}

// LIST and ERASE run by a program take their operands from the stored line
// and the program goes on behind them.
TEST(ListingSession, ListAndEraseInAProgramGoOnWithTheLine) {
  TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  const fs::path out = dir.path / "part.lst";
  Job job;
  ASSERT_TRUE(job.ok()) << job.session().raw();
  job.type("10 LIST 20,30 \\ PRINT \"X\"");
  job.type("20 PRINT 1;");
  job.type("30 PRINT 2;");
  job.type("40 LIST 30 \"" + out.string() + "\" \\ ERASE 20,30 \\ PRINT \"Y\"");
  EXPECT_EQ(job.type("RUN"), "00020 PRINT 1;\n00030 PRINT 2;\nX\n 1  2 Y\n\n");
  EXPECT_EQ(read_file(out), "00030 PRINT 2;\n");
  EXPECT_EQ(job.type("LIST"), "00010 LIST 00020,00030 \\ PRINT \"X\"\n00040 LIST 00030,00030 \"" + out.string() +
                                  "\" \\ ERASE 00020,00030 \\ PRINT \"Y\"\n");
}

struct EraseCase {
  const char* name;
  const char* command;
  const char* listing;  // line numbers left, or the error text
};

class EraseSession : public ::testing::TestWithParam<EraseCase> {};

TEST_P(EraseSession, ErasesTheLinesOfTheRange) {
  const EraseCase& c = GetParam();
  Job job;
  ASSERT_TRUE(job.ok()) << job.session().raw();
  for (int n = 10; n <= 50; n += 10) job.type(std::to_string(n) + " PRINT " + std::to_string(n));
  const std::string said = job.type(c.command);
  std::string left;
  // A line with a syntax error comes back for correction: Ctrl-U clears it.
  const std::string listing = job.type(std::string(said.rfind("ERROR", 0) == 0 ? "\x15" : "") + "LIST");
  for (std::size_t at = 0; at < listing.size(); at = listing.find('\n', at) + 1) {
    if (listing.compare(at, 1, "0") == 0) left += listing.substr(at, 5) + " ";
    if (listing.find('\n', at) == std::string::npos) break;
  }
  if (said.empty()) {
    EXPECT_EQ(left, c.listing) << listing;
  } else {
    // A refused range erases nothing.
    EXPECT_EQ(said.substr(0, said.find('\n', 1) + 1), c.listing) << said;
    EXPECT_EQ(left, "00010 00020 00030 00040 00050 ") << listing;
  }
}

const EraseCase kErase[] = {
    {"Range", "ERASE 20,40", "00010 00050 "},
    {"RangeWithoutComma", "ERASE 20 30", "00010 00040 00050 "},
    {"OneLineAsARange", "ERASE 50,50", "00010 00020 00030 00040 "},
    {"RangeBetweenLines", "ERASE 15,35", "00010 00040 00050 "},
    {"NumberAlone", "30", "00010 00020 00040 00050 "},
    {"NumberCommaNumber", "20,30", "00010 00040 00050 "},
    // ERASE runs in the engine: an invalid range is run-time error 13; the
    // range typed without ERASE is checked by the translator (syntax error 13).
    {"RangeBackwards", "ERASE 40,20", "\nLine reference expected\n"},
    {"NumberCommaNumberBackwards", "40,20", "ERROR 13 - Line reference expected\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, EraseSession, ::testing::ValuesIn(kErase),
                         [](const auto& info) { return std::string(info.param.name); });

// The statement corpus (one statement form a line, "  ==>  " and the text
// it lists as) is entered as a numbered source file, saved, listed to a
// file, cleared, entered from the listing and saved in a second directory:
// both program files and both listings are the same, and every line lists
// as the corpus says.
TEST(ListingSession, CorpusRoundTripThroughSaveListAndEnter) {
  TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  fs::create_directory(dir.path / "a");
  fs::create_directory(dir.path / "b");
  std::ifstream corpus(std::string(QRT_SOURCE_DIR) + "/tests/support/statement_corpus.bas");
  ASSERT_TRUE(corpus.good());
  std::ofstream src(dir.path / "src.bas");
  std::vector<std::string> expected;
  for (std::string line; std::getline(corpus, line);) {
    if (line.empty() || line[0] == '#') continue;
    const std::size_t arrow = line.find("  ==>  ");
    ASSERT_NE(arrow, std::string::npos) << line;
    const int number = 10 * (static_cast<int>(expected.size()) + 1);
    src << number << ' ' << line.substr(0, arrow) << '\n';
    char head[8];
    std::snprintf(head, sizeof head, "%05d ", number);
    expected.push_back(head + line.substr(arrow + 7));
  }
  src.close();
  ASSERT_GT(expected.size(), 100u);

  const std::string d = dir.path.string();
  Job job;
  ASSERT_TRUE(job.ok()) << job.session().raw();
  // Every corpus line enters without a complaint.
  EXPECT_EQ(job.type("ENTER \"" + d + "/src.bas\""), "");
  EXPECT_EQ(job.type("SAVE \"" + d + "/a/RT\""), "");
  EXPECT_EQ(job.type("LIST \"" + d + "/first.lst\""), "");
  job.type("NEW");
  EXPECT_EQ(job.type("ENTER \"" + d + "/first.lst\""), "");
  EXPECT_EQ(job.type("SAVE \"" + d + "/b/RT\""), "");
  EXPECT_EQ(job.type("LIST \"" + d + "/second.lst\""), "");

  const std::string first = read_file(dir.path / "first.lst");
  const std::string saved = read_file(dir.path / "a" / "RT");
  ASSERT_FALSE(saved.empty());
  EXPECT_EQ(read_file(dir.path / "b" / "RT"), saved);
  EXPECT_EQ(read_file(dir.path / "second.lst"), first);

  std::istringstream listed(first);
  std::size_t k = 0;
  for (std::string line; std::getline(listed, line); ++k) {
    ASSERT_LT(k, expected.size()) << line;
    // FOR bodies are indented behind the line number.
    const std::size_t text = line.find_first_not_of(' ', 6);
    EXPECT_EQ(line.substr(0, 6) + line.substr(text), expected[k]);
  }
  EXPECT_EQ(k, expected.size());
}

}  // namespace

namespace {

// On the terminal the line of the last run-time error is listed in the
// attribute the definition's run_err names, a line kept with its syntax
// error in syn_err's, and every line passes the output character map; a
// listing to a file has none of it.
TEST(ListingSession, ErrorLinesListInTheirAttributesThroughTheCharacterMap) {
  TempDir dir;
  const std::string tdf = dir.file("list.tdf"), copy = dir.file("screen.out");
  std::ofstream(tdf) << read_file(QRT_DEMO_DIR "/ansi.tdf") << "syn_err blink\nrun_err underscore\nvdu 23,24\n";
  std::ofstream(dir.file("prog.src")) << "10 PRINT \"#\"\n20 X=1/0\n30 PRINT ((\n";
  SessionOptions o;
  o.env = {{"BBTERM", tdf}, {"BBSCROUT", copy}, {"BBOPTIMISE", "0"}};
  PtySession s(o);
  ASSERT_TRUE(s.start() && s.wait_prompt()) << s.raw();
  for (const std::string& line : {"ENTER \"" + dir.file("prog.src") + "\"", std::string("RUN"),
                                  std::string("PRINT \"LISTED\""), std::string("LIST"),
                                  "LIST \"" + dir.file("prog.lst") + "\""}) {
    s.type_line(line);
    ASSERT_TRUE(s.wait_prompt()) << line << s.raw();
  }
  s.type_line("BYE");
  EXPECT_EQ(s.wait_exit(), 0);
  const std::string out = read_file(copy);
  const std::size_t at = out.rfind("LISTED");
  ASSERT_NE(at, std::string::npos) << out;
  EXPECT_NE(out.find("00010 PRINT \"$\"\r\n"
                     "\x1b[0;4m00020 LET X=1/0\x1b[0m\r\n"
                     "\x1b[0;5m00030 ? PRINT ((\x1b[0m\r\n",
                     at),
            std::string::npos)
      << out.substr(at);
  EXPECT_EQ(read_file(dir.path / "prog.lst"), "00010 PRINT \"#\"\n00020 LET X=1/0\n00030 ? PRINT ((\n");
}

}  // namespace
