// Listing lines of a stored program: the line text, ranges, terminal
// paging, LIST to a new source file, and ERASE.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "base/syntax_error.h"
#include "shell/command_loop.h"
#include "support/lister_level.h"
#include "support/scratch_files.h"

namespace lister_test {
namespace {

using qrt_test::error_of;
using qrt_test::read_file;

// The terminal of a listing: its size, what was written, the keys to give.
struct FakeTerminal {
  // The fields are static because the three functions given to list_terminal are static too and
  // have no object to read from. Listing::SetUp resets them, so nothing carries over from one test
  // to the next.
  static int rows, cols;
  static std::string out;
  static std::string keys;
  static void size(int* r, int* c) { *r = rows; *c = cols; }
  static void write(const char* text) { out += text; }
  static int key() {
    // Once the scripted keys are used up, the answer is q. A listing that asks more often than a
    // test expects therefore ends instead of being paged on.
    if (keys.empty()) return 'q';
    const int k = keys[0];
    keys.erase(0, 1);
    return k;
  }
};
int FakeTerminal::rows = 24;
int FakeTerminal::cols = 80;
std::string FakeTerminal::out;
std::string FakeTerminal::keys;

constexpr const char* kPrompt = "\nPress Any Key to Continue  (q to quit) ";


// The search resumes one character after each hit, so overlapping matches count separately: "aa"
// occurs twice in "aaa".
int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Fixture that replaces the terminal hooks with FakeTerminal, builds small programs directly from
// code instead of typed text, and lists them into a scratch directory.
class Listing : public Lister {
 protected:
  void SetUp() override {
    Lister::SetUp();
    // The real hooks are kept before they are replaced, so that TearDown can put them back for
    // later tests.
    saved_ = list_terminal;
    list_terminal = {FakeTerminal::size, FakeTerminal::write, FakeTerminal::key};
    FakeTerminal::rows = 24;
    FakeTerminal::cols = 80;
    FakeTerminal::out.clear();
    FakeTerminal::keys.clear();
    // LIST and ERASE refuse to work in these tests without this setting; the access tests remove
    // it again to get the refusal.
    setenv("BBDEBUG", "Y", 1);
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    list_terminal = saved_;
    unsetenv("BBDEBUG");
    Lister::TearDown();
  }
  // Line n: LET <var>=<value>.
  static int let_line(int n, const char* var, int value) {
    // The constant is emitted before the STORE that assigns it. store_line then files the code
    // under number n and returns its node.
    begin();
    emit_load_const(static_cast<unsigned long long>(value));
    var1(op::STORE, nv(var));
    return store_line(n);
  }
  // A continuation is a node of its own with line number 0, tied to the line before it by
  // uLTmulti. The tests therefore call this straight after storing the line that it continues.
  static int continuation(const char* var, int value) {
    const int node = let_line(0, var, value);
    uLTmulti(node);
    return node;
  }
  // The record of a LIST1 line (length byte, LIST1, flag, two operands,
  // LEND) with 4-byte nodes, or with 2-byte numbers when old is set.
  static std::vector<unsigned char> list_record(int first, int last, bool old = false) {
    // LIST1 does not fit in one byte, so it is written as ESCAPE followed by its value less 256.
    // The first byte is a placeholder until the size is known.
    std::vector<unsigned char> b{0, op::ESCAPE, op::LIST1 - 256, 0};
    // Operands go in with the high byte first. For 1000 the 4-byte form is 00 00 03 E8 and the old
    // form is 03 E8. The unsigned cast keeps the shifts well defined for a negative operand.
    for (int v : {first, last})
      for (int i = old ? 1 : 3; i >= 0; --i)
        b.push_back(static_cast<unsigned char>(static_cast<uint32_t>(v) >> (8 * i)));
    b.push_back(op::LEND);
    // The length does not count its own byte: a new record has 13 bytes and stores 12, an old one
    // has 9 and stores 8. The flag is 0 in both forms.
    b[0] = static_cast<unsigned char>(b.size() - 1);
    return b;
  }
  // Owns the bytes that pc() and rec() point into, so it has to outlive the call that receives
  // them; the tests keep it in a local variable.
  struct Ops {
    std::vector<unsigned char> record;
    // Skips the length byte, ESCAPE and LIST1, which leaves the pointer on the flag byte in front
    // of the operands.
    const unsigned char* pc() const { return record.data() + 3; }
    const unsigned char* rec() const { return record.data(); }
  };
  static Ops list_operands(int first, int last, bool old = false) { return {list_record(first, last, old)}; }
  std::string listing_of(int first, int last) {
    const std::string path = dir_ + "/out.txt";
    // LIST does not overwrite an existing file, so the output of an earlier call has to go before
    // the same test can list again.
    unlink(path.c_str());
    const auto ops = list_operands(first, last);
    uLIST1(ops.pc(), ops.rec(), ("!" + path).c_str());
    return read_file(path);
  }
  ListTerminal saved_{};
  // Must stay declared before dir_, whose initializer reads its path.
  qrt_test::TempDir scratch_;
  std::string dir_ = scratch_.path.string();
};

TEST_F(Listing, ALineListsWithItsContinuationStatements) {
  let_line(1000, "A", 1);
  continuation("B", 2);
  let_line(1010, "C", 3);
  // The range from 0 to kNoLineLow takes in the whole program.
  EXPECT_EQ(listing_of(0, kNoLineLow), "01000 LET A=1 \\ LET B=2\n01010 LET C=3\n");
  // Listing only the line's number lists its continuation too.
  const int n1000 = uLTfind(1000);
  // These operands are nodes found by uLTfind, not line numbers; only the old 2-byte form carries
  // numbers.
  EXPECT_EQ(listing_of(n1000, n1000), "01000 LET A=1 \\ LET B=2\n");
}

TEST_F(Listing, LoopBodiesAreIndentedInTheFile) {
  begin();
  // The limit is emitted first and the start value after NARG2, so 10 and then 1 lists as I=1 TO
  // 10.
  emit_load_const(10);
  uGop(op::NARG2);
  emit_load_const(1);
  var1(op::FOR, nv("I"));
  store_line(10);
  let_line(20, "X", 5);
  begin();
  var1(op::NEXT, nv("I"));
  store_line(30);
  let_line(40, "Y", 6);
  const std::string expected = "00010 FOR I=1 TO 10\n00020   LET X=5\n00030 NEXT I\n00040 LET Y=6\n";
  EXPECT_EQ(listing_of(0, kNoLineLow), expected);
  // Every listing starts at the left margin again.
  EXPECT_EQ(listing_of(0, kNoLineLow), expected);
}

TEST_F(Listing, OldFormRangesPickTheLinesBetweenTwoNumbers) {
  for (int n : {10, 20, 30}) let_line(n, "A", n);
  const struct {
    int a, b;
    const char* expected;
  } table[] = {{15, 25, "00020 LET A=20\n"}, {21, 29, ""}, {10, 30, "00010 LET A=10\n00020 LET A=20\n00030 LET A=30\n"}};
  for (const auto& r : table) {
    const Ops ops = list_operands(r.a, r.b, true);
    // Each row gets a file name of its own, such as old15, because a second listing to the same
    // file would be refused.
    const std::string path = dir_ + "/old" + std::to_string(r.a);
    uLIST1(ops.pc(), ops.rec(), ("!" + path).c_str());
    EXPECT_EQ(read_file(path), r.expected) << r.a << "," << r.b;
    EXPECT_EQ(is_listing, 0);
  }
}

TEST_F(Listing, AnExistingFileIsRefusedAndLeftAsItWas) {
  let_line(10, "A", 1);
  const std::string path = dir_ + "/keep.txt";
  { std::ofstream(path) << "precious\n"; }
  const auto ops = list_operands(0, kNoLineLow);
  EXPECT_EQ(error_of([&] { uLIST1(ops.pc(), ops.rec(), ("!" + path).c_str()); }), -9);
  EXPECT_EQ(read_file(path), "precious\n");
  // Also through a link in its place.
  const std::string link = dir_ + "/link.txt";
  ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
  // The exact code is left open here; what matters is that the call fails and the file behind the
  // link keeps its text.
  EXPECT_NE(error_of([&] { uLIST1(ops.pc(), ops.rec(), ("!" + link).c_str()); }), 0);
  EXPECT_EQ(read_file(path), "precious\n");
}

TEST_F(Listing, BadDestinationsGiveTheirErrors) {
  let_line(10, "A", 1);
  const auto ops = list_operands(0, kNoLineLow);
  const struct {
    std::string name;
    int error;
  } table[] = {{"   ", -1}, {"$LP", -10}, {"!" + dir_ + "/no/such/dir/f", -10}};
  // A blank name gives -1. The printer, with no BBSPOOL set by this test, and a path through a
  // missing directory both give -10.
  for (const auto& t : table)
    EXPECT_EQ(error_of([&] { uLIST1(ops.pc(), ops.rec(), t.name.c_str()); }), t.error) << t.name;
}

// A printer listing: spooled through a new spool file when BBSPOOL names a
// spool command, else written to the printer device, with the form feeds
// BBTHROW asks for.
TEST_F(Listing, PrinterListings) {
  let_line(10, "A", 1);
  const auto ops = list_operands(0, kNoLineLow);
  const std::string script = dir_ + "/spool.sh", log = dir_ + "/spool.log";
  { std::ofstream(script) << "#!/bin/sh\nprintf '%s|' \"$#\" \"$2\" >> " << log << "\ncat \"$1\" >> " << log << "\n"; }
  chmod(script.c_str(), 0755);
  setenv("BBSPOOL", script.c_str(), 1);
  setenv("BBTMP", dir_.c_str(), 1);
  uLIST1(ops.pc(), ops.rec(), "$LP");
  // The script logs its argument count, its second argument and then the contents of the file
  // named by the first. So the command received two arguments, the spool file and the printer name
  // without its dollar sign.
  EXPECT_EQ(read_file(log), "2|LP|00010 LET A=1\n");
  unsetenv("BBSPOOL");
  unsetenv("BBTMP");
  // A plain file named $LP plays the printer device. It exists beforehand and is still written to,
  // unlike keep.txt in the test for existing files.
  const std::string device = dir_ + "/$LP";
  { std::ofstream(device) << ""; }
  setenv("BBTHROW", "B", 1);
  uLIST1(ops.pc(), ops.rec(), ("!" + device).c_str());
  unsetenv("BBTHROW");
  // With BBTHROW set to B there is a form feed both before and after the listing.
  EXPECT_EQ(read_file(device), "\f00010 LET A=1\n\f");
}

TEST_F(Listing, NoProgramGivesErrorThirteen) {
  const auto ops = list_operands(0, kNoLineLow);
  EXPECT_EQ(error_of([&] { uLIST(ops.pc(), ops.rec()); }), 13);
  EXPECT_EQ(error_of([&] { uLIST1(ops.pc(), ops.rec(), ("!" + dir_ + "/x").c_str()); }), 13);
}

TEST_F(Listing, SourceFileNamesFollowTheCaseAndSourceSettings) {
  let_line(10, "A", 1);
  const auto ops = list_operands(0, kNoLineLow);
  setenv("BBSOURCE", (dir_ + ":/nowhere").c_str(), 1);
  // The blanks around the name are dropped, its letters become lower case, and the file lands in
  // the first directory of the colon-separated BBSOURCE. With BBCASE set to U the same name
  // becomes PROG.TXT.
  uLIST1(ops.pc(), ops.rec(), " Prog.Txt ");
  EXPECT_EQ(read_file(dir_ + "/prog.txt"), "00010 LET A=1\n");
  setenv("BBCASE", "U", 1);
  uLIST1(ops.pc(), ops.rec(), "Prog.Txt");
  EXPECT_EQ(read_file(dir_ + "/PROG.TXT"), "00010 LET A=1\n");
  unsetenv("BBCASE");
  unsetenv("BBSOURCE");
}

TEST_F(Listing, TheTerminalPagesAndQuitsOnQ) {
  for (int n = 1; n <= 7; ++n) let_line(n * 10, "A", n);
  FakeTerminal::rows = 5;  // a page of 3 rows
  FakeTerminal::keys = "xq";
  const auto ops = list_operands(0, kNoLineLow);
  uLIST(ops.pc(), ops.rec());
  const std::string& out = FakeTerminal::out;
  EXPECT_EQ(count_of(out, kPrompt), 2);
  EXPECT_NE(out.find("00030 LET A=3\n" + std::string(kPrompt) + "\n00040"), std::string::npos) << out;
  EXPECT_NE(out.find("00060 LET A=6\n"), std::string::npos);
  EXPECT_EQ(out.find("00070"), std::string::npos) << out;
  EXPECT_EQ(is_listing, 0);
  // With paging off the lines follow one another.
  setenv("BBPAGE", "N", 1);
  FakeTerminal::out.clear();
  uLIST(ops.pc(), ops.rec());
  EXPECT_EQ(count_of(FakeTerminal::out, kPrompt), 0);
  EXPECT_NE(FakeTerminal::out.find("00070 LET A=7\n"), std::string::npos);
  unsetenv("BBPAGE");
}

TEST_F(Listing, ALineThatDoesNotFitStartsTheNextPage) {
  let_line(10, "A", 1);
  begin();
  var1(op::SLET0, sv("S$"));
  counted(op::CATLIT, std::string(40, 'x'));
  store_line(20);  // 56 characters: 3 rows of 20
  FakeTerminal::rows = 5;
  FakeTerminal::cols = 20;
  FakeTerminal::keys = "  ";
  const auto ops = list_operands(0, kNoLineLow);
  uLIST(ops.pc(), ops.rec());
  const std::string& out = FakeTerminal::out;
  EXPECT_EQ(out.find("00010 LET A=1\n" + std::string(kPrompt) + "\n00020 LET S$=\""), 0u) << out;
  EXPECT_EQ(count_of(out, "00020"), 1);
  // A line longer than a whole page still lists, at the top of a page.
  FakeTerminal::rows = 4;
  FakeTerminal::out.clear();
  FakeTerminal::keys = "   ";
  uLIST(ops.pc(), ops.rec());
  EXPECT_EQ(count_of(FakeTerminal::out, "00020"), 1) << FakeTerminal::out;
}

TEST_F(Listing, SourceAccessIsChecked) {
  let_line(10, "A", 1);
  unsetenv("BBDEBUG");
  const auto ops = list_operands(0, kNoLineLow);
  // A bell and "what?", then back to the prompt without listing.
  int code = -1;
  try {
    uLIST(ops.pc(), ops.rec());
  } catch (const LoopJump& j) {
    code = j.code;
  }
  // The refusal leaves uLIST as a LoopJump exception. A value still at -1 would mean that the call
  // returned normally.
  EXPECT_EQ(code, kLoopPrompt);
  EXPECT_EQ(count_of(FakeTerminal::out, "00010"), 0);
}

class Erase : public Listing {};

// Line numbers in program order; a continuation shows up as 0, which lets the tests see whether it
// was erased with its line.
std::vector<int> numbers() {
  std::vector<int> v;
  for (int n = uLTfirst(); n >= 0; n = uLTnext(n)) v.push_back(uLTlno(n));
  return v;
}

TEST_F(Erase, RangesAndSingleLines) {
  for (int n : {10, 20, 30, 40}) let_line(n, "A", n);
  continuation("B", 1);  // a second statement of line 40
  let_line(50, "C", 1);
  uERASE(20, 30, true);
  EXPECT_EQ(numbers(), (std::vector<int>{10, 40, 0, 50}));
  uERASEqrt(-40, -40, true);  // the line and its continuation
  EXPECT_EQ(numbers(), (std::vector<int>{10, 50}));
  uERASE(5, 15, true);
  EXPECT_EQ(numbers(), (std::vector<int>{50}));
}

TEST_F(Erase, SourceAccessGuardsEraseExceptInARunningProgram) {
  for (int n : {10, 20}) let_line(n, "A", n);
  unsetenv("BBDEBUG");
  int code = -1;
  try {
    uERASE(10, 10, true);
  } catch (const LoopJump& j) {
    code = j.code;
  }
  EXPECT_EQ(code, kLoopPrompt);
  EXPECT_EQ(numbers(), (std::vector<int>{10, 20}));
  // BBDEBUG is still unset here, so it is the changed mode that lets this erase through. The mode
  // is global and is set back to 1 afterwards for the tests that follow.
  uni_mode = 2;
  uERASE(10, 10, false);
  uni_mode = 1;
  EXPECT_EQ(numbers(), (std::vector<int>{20}));
}

TEST_F(Erase, AnInvalidRangeIsAnErrorAndErasesNothing) {
  for (int n : {10, 20, 30}) let_line(n, "A", n);
  // The last argument decides how the same bad range is reported: with false as error 13 caught by
  // error_of, with true as a SyntaxError carrying code 13.
  EXPECT_EQ(error_of([] { uERASE(30, 20, false); }), 13);
  int syntax = 0;
  try {
    uERASE(30, 20, true);
  } catch (const SyntaxError& e) {
    syntax = e.code;
  } catch (const LoopJump&) {
  }
  // This stays 0 if the call returns or leaves by a LoopJump, so the check passes only for a
  // SyntaxError.
  EXPECT_EQ(syntax, 13);
  EXPECT_EQ(numbers(), (std::vector<int>{10, 20, 30}));
  uERASEall();
  EXPECT_TRUE(numbers().empty());
}

}  // namespace
}  // namespace lister_test

namespace lister_test {
namespace {

using qrt_test::error_of;

TEST_F(Listing, TheTextOfTheFirstLineFromANumber) {
  let_line(10, "A", 1);
  let_line(20, "B", 2);
  continuation("C", 3);
  const struct {
    int n;
    int length;
    const char* text;
  } table[] = {{5, 13, "00010 LET A=1"}, {11, 23, "00020 LET B=2 \\ LET C=3"}, {21, -1, ""}};
  for (const auto& t : table) {
    // Starting from other text shows that the string is replaced, and emptied when no line is
    // found.
    std::string text = "old";
    EXPECT_EQ(uSMmake_string(t.n, text), t.length) << t.n;
    EXPECT_EQ(text, t.text);
  }
}

TEST_F(Listing, CodeListingShowsEachInstruction) {
  let_line(10, "A", 1);
  char* text = nullptr;
  size_t size = 0;
  // The buffer and its size are dependable only after a flush or close, so the stream is closed
  // before the text is copied. The buffer then belongs to the caller and has to be freed.
  FILE* f = open_memstream(&text, &size);
  ASSERT_NE(f, nullptr);
  list_code(f, kNoLineLow, -1);
  std::fclose(f);
  const std::string out(text, size);
  std::free(text);
  // The first column is the offset of each instruction: STORE at 0002 takes two bytes, its code
  // and the operand for A, so LEND follows at 0004.
  EXPECT_EQ(out,
            "\n*** LINE 10\nLET A=1\n"
            " 0000  LBEG                   fe \n"
            " 0001  L1                     65 \n"
            " 0002  STORE,A                75  00 \n"
            " 0004  LEND                   d7 \n");
}

}  // namespace
}  // namespace lister_test
