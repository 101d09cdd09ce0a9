// ENTER of source files and "@" batch files: lines translated and stored,
// physical line numbers in the reports of bad lines, long lines, CR LF
// files, program files and missing files.
#include <unistd.h>

#include <deque>
#include <fstream>
#include <sstream>

#include "base/console.h"
#include "compiler/enter_hot_statements.h"
#include "compiler/list_command.h"
#include "compiler/lister_core.h"
#include "compiler/statement_dispatcher.h"
#include "shell/enter_input.h"
#include "store/program_search.h"
#include "support/scratch_files.h"
#include "support/translator_level.h"

using gen_test::Bytes;
using gen_test::PromptLines;
using gen_test::Translate;

namespace {

std::string& console() {
  static std::string text;
  return text;
}
const ConsoleScreen kCapture = {
    [] { console() += '\a'; },
    [] { console() += '\n'; },
    [](int c) { console() += static_cast<char>(c); },
    [](const char* t, int n) { console().append(t, static_cast<size_t>(n)); },
    [] {},
    [] {},
};

class Enter : public PromptLines {
 protected:
  void SetUp() override {
    PromptLines::SetUp();
    console().clear();
    console_attach(&kCapture);
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    console_attach(nullptr);
    uBAclose();
    PromptLines::TearDown();
  }
  std::string file(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::string listing() {
    const unsigned char record[] = {10, op::ESCAPE, op::LIST1 - 256, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 1, op::LEND};
    const std::string path = dir_ + "/listing" + std::to_string(++listings_);
    uLIST1(record + 3, record, ("!" + path).c_str());
    return qrt_test::read_file(path);
  }
  qrt_test::TempDir scratch_;
  std::string dir_ = scratch_.path.string();
  int listings_ = 0;
};

TEST_F(Enter, NumberedLinesAreStoredAndCRLFCountsOneLineEach) {
  const std::string path = file("prog.txt", "10 A=1\r\n20 FOR I=1 TO 2\r\n30 PRINT I\r\n40 NEXT I");
  EXPECT_EQ(uEnterByName(("!" + path).c_str()), 1);
  EXPECT_EQ(TotalLines, 4);
  EXPECT_EQ(listing(), "00010 LET A=1\n00020 FOR I=1 TO 2\n00030   PRINT I\n00040 NEXT I\n");
  EXPECT_EQ(ent_f, nullptr);
}

TEST_F(Enter, BadLinesAreReportedWithTheirPhysicalLineAndKeptOrDropped) {
  const std::string text = "10 A=1\n20 PRINT 1+\nB=\n40 C=2\n";
  const std::string path = file("bad.txt", text);
  EXPECT_EQ(uEnterByName(("!" + path).c_str()), 1);
  // The unnumbered bad line is reported by its place in the file.
  EXPECT_NE(console().find("Physical line number 3\nB=\n"), std::string::npos) << console();
  EXPECT_NE(console().find("20 PRINT 1+\n"), std::string::npos);
  // Kept by default, with a number or without: nothing of the file is lost,
  // and the listing enters again as it was.
  const std::string kept = listing();
  EXPECT_EQ(kept, "00010 LET A=1\n00020 ? PRINT 1+\n      ? B=\n00040 LET C=2\n");
  uERASEall();
  EXPECT_EQ(uEnterByName(("!" + file("kept.txt", kept)).c_str()), 1);
  EXPECT_EQ(listing(), kept);
  uERASEall();
  setenv("BBREMBAD", "N", 1);
  EXPECT_EQ(uEnterByName(("!" + path).c_str()), 1);
  EXPECT_EQ(listing(), "00010 LET A=1\n00040 LET C=2\n");
}

TEST_F(Enter, ALineOverTheLimitIsCutReportedAndStillTranslated) {
  const std::string fits = "10 REM " + std::string(256 - 7, 'x');
  const std::string over = "20 REM " + std::string(257 - 7, 'y');
  const std::string path = file("long.txt", fits + "\n" + over + "\n");
  EXPECT_EQ(uEnterByName(("!" + path).c_str()), 1);
  EXPECT_EQ(console().find(std::string("Line too long :-\n") + over.substr(0, 256) + "\n"), 0u) << console();
  EXPECT_EQ(console().find("Line too long", 1), std::string::npos);
  EXPECT_GE(uLTfind(10), 0);
  EXPECT_GE(uLTfind(20), 0);
}

TEST_F(Enter, MissingFilesAndProgramFilesAreRefused) {
  const std::string program = file("prog.bin", std::string(1, '\x1e') + "rest");
  const std::string missing = dir_ + "/none.txt";
  EXPECT_EQ(qrt_test::error_of([&] { uEnterByName(("!" + missing).c_str()); }), -10);
  EXPECT_EQ(qrt_test::error_of([&] { uEnterByName(("!" + program).c_str()); }), 89);
  EXPECT_EQ(uEnterByName2(("!" + missing).c_str(), 0), 0);
  EXPECT_EQ(uEnterByName2(("!" + program).c_str(), 0), 0);
  EXPECT_EQ(ent_f, nullptr);
}

TEST_F(Enter, TheStatementNeedsSourceAccessUnlessAProgramRuns) {
  const std::string path = file("p.txt", "10 A=1\n");
  unsetenv("BBDEBUG");
  int code = -1;
  try {
    uENTER(("!" + path).c_str());
  } catch (const LoopJump& j) {
    code = j.code;
  }
  EXPECT_EQ(code, kLoopPrompt);
  EXPECT_NE(console().find("\awhat?\n"), std::string::npos) << console();
  EXPECT_LT(uLTfind(10), 0);
  uni_mode = 2;
  uENTER(("!" + path).c_str());
  uni_mode = 0;
  EXPECT_GE(uLTfind(10), 0);
}

TEST_F(Enter, SourceFilesAreFoundThroughTheSearchSettings) {
  file("found.txt", "10 A=1\n");
  setenv("BBSOURCE", ("/nowhere:" + dir_).c_str(), 1);
  EXPECT_EQ(uEnterByName("FOUND.TXT"), 1);  // tried as given, then lower-cased
  unsetenv("BBSOURCE");
  EXPECT_EQ(listing(), "00010 LET A=1\n");
}

// A name no directory gives is looked for on the program search list, with
// BBSOURCE set or not; an explicit path is not.
TEST_F(Enter, SourceFilesAreFoundOnTheProgramSearchList) {
  qrt_test::TempDir listed;
  std::ofstream(listed.path / "listed.txt") << "10 B=2\n";
  setenv("BBSEARCH", listed.path.c_str(), 1);
  uSEAinit();
  for (const char* source : {static_cast<const char*>(nullptr), "/nowhere"}) {
    if (source) setenv("BBSOURCE", source, 1);
    EXPECT_EQ(uEnterByName2("listed.txt", 0), 1) << (source ? source : "no BBSOURCE");
    unsetenv("BBSOURCE");
  }
  EXPECT_EQ(uEnterByName2("!listed.txt", 0), 0);
  unsetenv("BBSEARCH");
  uSEAinit();
  EXPECT_EQ(uEnterByName2("listed.txt", 0), 0);
  EXPECT_EQ(listing(), "00010 LET B=2\n");
}

TEST_F(Enter, BatchFilesDeliverTheirLinesThenReturnToThePrompt) {
  const std::string path = file("cmds", "PRINT 1\nlast");
  EXPECT_EQ(uBATCH(("@!" + path).c_str()), 0 + 1);
  EXPECT_EQ(uBATCH(("  @" + dir_ + "/missing").c_str()), 0);
  EXPECT_EQ(uBATCH("PRINT 2"), 0);
  char line[300];
  ASSERT_EQ(uBAget(line), 1);
  EXPECT_STREQ(line, "PRINT 1");
  ASSERT_EQ(uBAget(line), 1);
  EXPECT_STREQ(line, "last");  // a last line without a newline comes whole
  EXPECT_EQ(console(), "PRINT 1\nlast\n");
  int code = -1;
  try {
    uBAget(line);
  } catch (const LoopJump& j) {
    code = j.code;
  }
  EXPECT_EQ(code, kLoopPrompt);
  EXPECT_EQ(nbatch, 0);
  EXPECT_EQ(uBAget(line), 0);
}

// The include procedure as the dialect module will run it while a line is
// translated: push the stack, open the file into ent_f, name it. Here the
// word $HOT stands for its statement; each one takes the next name and
// records 1 (included), 0 (refused: three levels in use) or -1 (missing,
// nothing pushed).
std::deque<std::string> g_include_names;
std::vector<int> g_include_results;

int include_directive() {
  const int node = uSOURCE(6);
  while (uSYMB != kTokEnd) nxtsym();
  const std::string name = g_include_names.front();
  g_include_names.pop_front();
  FILE* f = uSRCopen(name.c_str());
  if (!f) {
    g_include_results.push_back(-1);
    return node;
  }
  if (!uENsave()) {
    std::fclose(f);
    g_include_results.push_back(0);
    return node;
  }
  ent_f = f;
  uSaveIncName(name.c_str());
  g_include_results.push_back(1);
  return node;
}

class Include : public Enter {
 protected:
  void SetUp() override {
    Enter::SetUp();
    g_include_names.clear();
    g_include_results.clear();
    register_recogniser(kWDollarHot, include_directive);
  }
  void TearDown() override {
    register_recogniser(kWDollarHot, recognise_dollar_hot);
    Enter::TearDown();
  }
  // An unnumbered bad line's report: where it is and what it holds.
  static std::string report(const std::string& include, int physical, const std::string& line) {
    std::string r = include.empty() ? "" : "Include file : " + include + "\n";
    return r + "Physical line number " + std::to_string(physical) + "\n" + line + "\n";
  }
  bool reported(const std::string& text) { return console().find(text) != std::string::npos; }
};

TEST_F(Include, LinesOfNestedIncludesAreReportedByTheirOwnFileAndLine) {
  const std::string c = file("c.txt", "30 C=3\nC=\n");
  const std::string b = file("b.txt", "B=\n$HOT\n20 B=2\nBB=\n");
  const std::string a = file("a.txt", "10 A=1\n$HOT\nA=\n");
  g_include_names = {"!" + b, "!" + c};
  EXPECT_EQ(uEnterByName(("!" + a).c_str()), 1);
  EXPECT_EQ(g_include_results, (std::vector<int>{1, 1}));
  EXPECT_TRUE(reported(report("!" + b, 1, "B="))) << console();
  EXPECT_TRUE(reported(report("!" + c, 2, "C="))) << console();
  // Back in the outer files, each line keeps its own number.
  EXPECT_TRUE(reported(report("!" + b, 4, "BB="))) << console();
  EXPECT_TRUE(reported(report("", 3, "A="))) << console();
  EXPECT_EQ(IncludeLevel, 0);
  EXPECT_EQ(ent_f, nullptr);
  for (int n : {10, 20, 30}) EXPECT_GE(uLTfind(n), 0) << n;
}

TEST_F(Include, AFourthLevelIsRefusedAndAMissingFileLeavesTheStackAsItWas) {
  const std::string e = file("e.txt", "50 E=5\n");
  const std::string d = file("d.txt", "$HOT\n40 D=4\n");
  const std::string c = file("c.txt", "$HOT\n30 C=3\n");
  const std::string b = file("b.txt", "$HOT\n");
  const std::string a = file("a.txt", "$HOT\n$HOT\nA=\n");
  g_include_names = {"!" + b, "!" + c, "!" + d, "!" + e, "!" + dir_ + "/missing.txt"};
  EXPECT_EQ(uEnterByName(("!" + a).c_str()), 1);
  // a includes b, b c, c d: three levels are in use, d cannot include e.
  EXPECT_EQ(g_include_results, (std::vector<int>{1, 1, 1, 0, -1}));
  EXPECT_LT(uLTfind(50), 0);
  for (int n : {30, 40}) EXPECT_GE(uLTfind(n), 0) << n;
  EXPECT_TRUE(reported(report("", 3, "A="))) << console();
  EXPECT_EQ(IncludeLevel, 0);
}

TEST_F(Include, AnEnterThatEndsInsideAnIncludeClosesEveryLevel) {
  const std::string b = file("b.txt", "20 B=2\n");
  const std::string a = file("a.txt", "$HOT");
  g_include_names = {"!" + b};
  EXPECT_EQ(uEnterByName(("!" + a).c_str()), 1);
  EXPECT_GE(uLTfind(20), 0);
  // The stack is popped again by hand as the include procedure's caller would.
  ASSERT_EQ(uENsave(), 1);
  ent_f = std::fopen(b.c_str(), "re");
  uSaveIncName("b");
  uENclose();
  uEndInclude();
  EXPECT_EQ(IncludeLevel, 0);
  EXPECT_EQ(ent_f, nullptr);
}

TEST_F(Enter, GeneratedLinesAreStoredSilentlyAndGiveTheirSyntaxError) {
  EXPECT_EQ(uDENTER1("10 PRINT 1"), 0);
  EXPECT_EQ(uDENTERqrt("20 A=2"), 0);
  EXPECT_EQ(uDENTER1("30 PRINT 1+"), kErrBadExpression) << console();
  EXPECT_EQ(console(), "");
  EXPECT_EQ(listing(), "00010 PRINT 1\n00020 LET A=2\n");
  // The code buffer and the mode are as they were.
  const int mode = uni_mode;
  const Bytes before = compile("PRINT 7");
  const int at = codep;
  // DENTER keeps 255 characters of its text: what stands behind them is gone.
  EXPECT_EQ(uDENTER(("40 A=4" + std::string(249, ' ') + "+").c_str()), 0);
  EXPECT_EQ(codep, at);
  EXPECT_EQ(Bytes(code + 1, code + 1 + codep), before);
  EXPECT_EQ(uni_mode, mode);
  EXPECT_EQ(uDENTER(("40 A=4" + std::string(248, ' ') + "+").c_str()), kErrBadExpression);
  EXPECT_NE(listing().find("00040 LET A=4\n"), std::string::npos) << listing();
}

TEST_F(Enter, StrippingLineNumbersKeepsOnlyTheReferencedOnes) {
  const std::string path = file("strip.txt", "10 A=1\n20 GOTO 40\n30 B=2\n40 PRINT A\n");
  EXPECT_EQ(uEnterByName(("!" + path).c_str()), 1);
  for (int n : {10, 20, 30, 40}) EXPECT_GE(uLTfind(n), 0) << n;
  uERASEall();
  setenv("BBSTRIPLNO", "Y", 1);
  EXPECT_EQ(uEnterByName(("!" + path).c_str()), 1);
  unsetenv("BBSTRIPLNO");
  for (int n : {10, 20, 30}) EXPECT_LT(uLTfind(n), 0) << n;
  EXPECT_GE(uLTfind(40), 0);
}

TEST_F(Enter, ASplitBlockIfGetsItsEndIfAndListsBackToTheSameProgram) {
  const std::string path = file("split.txt", "10 IF X THEN PRINT 1 \\ PRINT 2\n20 PRINT 3\n");
  EXPECT_EQ(uEnterByName(("!" + path).c_str()), 1);
  const std::string first = listing();
  EXPECT_NE(first.find("END IF\n00020"), std::string::npos) << first;
  uERASEall();
  EXPECT_EQ(uEnterByName(("!" + file("again.txt", first)).c_str()), 1);
  EXPECT_EQ(listing(), first);
}

}  // namespace

namespace {

// What uFgets gives, line by line, for the bytes of a file: each line's text
// and result code, up to the end (result 1). A stream buffer of buffer_bytes
// (0: the stream's own) makes lines cross the points where it is filled again.
std::vector<std::pair<std::string, int>> read_lines(const std::string& bytes, int size, size_t buffer_bytes = 0) {
  std::vector<std::pair<std::string, int>> lines;
  FILE* f = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "r");
  if (!f) return lines;
  if (buffer_bytes > 0) setvbuf(f, nullptr, _IOFBF, buffer_bytes);
  std::vector<char> buffer(static_cast<size_t>(size) + 2);
  for (int guard = 0; guard < 20; ++guard) {
    const int r = uFgets(buffer.data(), size, f);
    lines.emplace_back(buffer.data(), r);
    if (r == 1) break;
  }
  std::fclose(f);
  return lines;
}

TEST(EnterLines, LineEndsControlCharactersAndTheLimit) {
  using Lines = std::vector<std::pair<std::string, int>>;
  const struct {
    const char* bytes;
    int size;
    Lines lines;
  } cases[] = {
      {"AB\rCD\n", 80, {{"AB\n", 0}, {"CD\n", 0}, {"", 1}}},           // a lone CR ends a line
      {"AB\r\n\r\nC", 80, {{"AB\n", 0}, {"\n", 0}, {"C", 0}, {"", 1}}},  // CR LF is one end
      {"A\x01\tB\x7f\n", 80, {{"AB\x7f\n", 0}, {"", 1}}},                // controls dropped
      {"ABCDE\nFG\n", 3, {{"ABC\n", 2}, {"FG\n", 0}, {"", 1}}},          // cut at the limit
      {"", 80, {{"", 1}}},
      {"\x02", 80, {{"", 0}, {"", 1}}},  // a file of one dropped byte still has a line
      // Runs longer than sixteen bytes, with a control inside and at the limit.
      {"ABCDEFGHIJKLMNOPQRSTU\x01VWXYZ0123456789abcdefg\r\n", 80,
       {{"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefg\n", 0}, {"", 1}}},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789\n\xe9\xff\n", 20,
       {{"ABCDEFGHIJKLMNOPQRST\n", 2}, {"\xe9\xff\n", 0}, {"", 1}}},
      // Lines that end just inside, at and just past the limit of sixteen, and
      // past one that is no multiple of sixteen (the stream's buffer is
      // filled by the first line).
      {"X\n0123456789ABCDE\n0123456789ABCDEF\n0123456789ABCDEFG\n\n", 16,
       {{"X\n", 0},
        {"0123456789ABCDE\n", 0},
        {"0123456789ABCDEF\n", 0},
        {"0123456789ABCDEF\n", 2},
        {"\n", 0},
        {"", 1}}},
      {"X\n0123456789ABCDEFGHIJ\nKLMNOPQRSTUVWXYZ\n", 17,
       {{"X\n", 0}, {"0123456789ABCDEFG\n", 2}, {"KLMNOPQRSTUVWXYZ\n", 0}, {"", 1}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_lines(c.bytes, c.size), c.lines) << c.bytes;
    for (size_t buffer_bytes : {1, 2, 5, 17})
      EXPECT_EQ(read_lines(c.bytes, c.size, buffer_bytes), c.lines) << c.bytes << " buffer " << buffer_bytes;
  }
}

TEST(EnterLines, ALineLongerThanTheStreamBufferIsCutAtTheLimit) {
  const std::string bytes = std::string(20000, 'X') + "\nEND\n";
  const auto lines = read_lines(bytes, 255);
  ASSERT_EQ(lines.size(), 3U);
  EXPECT_EQ(lines[0], std::make_pair(std::string(255, 'X') + "\n", 2));
  EXPECT_EQ(lines[1], std::make_pair(std::string("END\n"), 0));
}

}  // namespace
