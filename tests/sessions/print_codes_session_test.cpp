// PRINT @ codes and the Data General control characters seen in the bytes
// the terminal receives: the screen output copy of a job on the demo
// terminal without windows, with every move a full address.
#include "support/pty_session.h"
#include "support/scratch_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

using qrt_test::PtySession;
using qrt_test::SessionOptions;

namespace {

struct Case {
  const char* what;
  const char* line;    // typed at the prompt after the marker PRINT
  std::string bytes;   // what follows the marker in the copy
};

const Case kCases[] = {
    {"address", "@(10,5);\"X\"", "\x1b[5;10HX"},
    {"DLE address", "CHR$(16);CHR$(9);CHR$(4);\"X\"", "\x1b[5;10HX"},
    {"RS F P address", "CHR$(30);\"FP0904X\"", "\x1b[5;10HX"},
    {"RS F P keeps the row", "@(1,7);CHR$(30);\"FP09??X\"", "\x1b[7;1H\x1b[7;10HX"},
    {"BS homes", "CHR$(8);\"A\"", "\x1b[1;1HA"},
    {"BS alone homes before the prompt", "CHR$(8);", "\x1b[1;1H* "},
    {"column 0 is column 1", "@(0,5);\"X\"", "\x1b[5;1HX"},
    {"row only", "@(3);\"X\"", "\x1b[3;1HX"},
    {"erase to end of line", "@(-32);\"X\"", "\x1b[KX"},
    {"erase to end of screen", "@(-33);\"X\"", "\x1b[JX"},
    {"erase display", "@(-30);\"X\"", "\x1b[1;1H\x1b[H\x1b[2J"},
    {"reverse and its end", "@(-57);\"R\";@(-58);\"N\"", "\x1b[0;7mR\x1b[0mN"},
    {"DG reverse on and off", "CHR$(22);\"R\";CHR$(2);\"N\"", "\x1b[0;7mR\x1b[0mN"},
    // Pass-through: a DLE goes to the terminal as it is, by @ and by STMA.
    {"pass-through by @(102,-18)", "@(102,-18);CHR$(16);\"AB\";@(-102,-18);\"C\"", "\x10" "ABC"},
    {"pass-through by STMA 6 and 7", " \\ STMA 6,102 \\ PRINT CHR$(16);\"AB\"; \\ STMA 7,102 \\ PRINT \"C\"",
     "\x10" "ABC"},
    {"cursor off", " \\ STMA 4,101,0 \\ PRINT \"X\"", "\x1b[?25lX"},
    {"cursor on", " \\ STMA 4,101,1 \\ PRINT \"X\"", "\x1b[?25hX"},
    {"cursor off and on", "@(-102);\"X\";@(-101);\"Y\"", "\x1b[?25lX\x1b[?25hY"},
};

// Binary cursor addresses: ESC Y, then row and column each plus 32.
const char* const kBinaryTerminal = "code binary\ncup_prefix 1b,59\nrowoffset 31\ncoloffset 31\nnrow 18\nncol 50\n";

const Case kBinaryCases[] = {
    {"address", "@(10,5);\"X\"", "\x1bY$)X"},
    {"DLE address", "CHR$(16);CHR$(9);CHR$(4);\"X\"", "\x1bY$)X"},
    {"RS F P address", "CHR$(30);\"FP0904X\"", "\x1bY$)X"},
};

class PrintCodes : public ::testing::Test {
 protected:
  SessionOptions options(const std::string& tdf = QRT_DEMO_DIR "/ansi.tdf") {
    SessionOptions o;
    o.env = {{"BBTERM", tdf}, {"BBSCROUT", copy_}, {"BBWINDOWS", "N"}, {"BBOPTIMISE", "0"}};
    return o;
  }
  // Types each case's line after a marker PRINT and compares the bytes that
  // follow the marker in the copy.
  template <std::size_t N>
  void expect_bytes(const Case (&cases)[N], const SessionOptions& o);

  // Types the lines and returns the screen output copy when the job ended.
  std::string run(const SessionOptions& o, const std::vector<std::string>& lines) {
    PtySession s(o);
    EXPECT_TRUE(s.start()) << s.error();
    EXPECT_TRUE(s.wait_prompt()) << s.raw();
    for (const std::string& l : lines) {
      s.type_line(l);
      EXPECT_TRUE(s.wait_prompt()) << l << s.raw();
    }
    s.type_line("BYE");
    EXPECT_EQ(s.wait_exit(), 0);
    return qrt_test::read_file(copy_);
  }
  // The n bytes after the last marker in the copy (the echo of the typed
  // line holds it first).
  static std::string after(const std::string& copy, const std::string& marker, std::size_t n) {
    const std::size_t at = copy.rfind(marker);
    return at == std::string::npos ? "(no " + marker + ")" : copy.substr(at + marker.size(), n);
  }

  qrt_test::TempDir scratch_;
  std::string copy_ = scratch_.file("screen.out");
};

TEST_F(PrintCodes, SendTheTerminalsSequences) { expect_bytes(kCases, options()); }

TEST_F(PrintCodes, BinaryAddressesComeTheSameFromEveryForm) {
  const std::string tdf = scratch_.file("binary.tdf");
  std::ofstream(tdf) << kBinaryTerminal;
  expect_bytes(kBinaryCases, options(tdf));
}

template <std::size_t N>
void PrintCodes::expect_bytes(const Case (&cases)[N], const SessionOptions& o) {
  PtySession s(o);
  ASSERT_TRUE(s.start()) << s.error();
  ASSERT_TRUE(s.wait_prompt()) << s.raw();
  std::vector<std::string> markers;
  for (const Case& c : cases) {
    const std::string marker = "M" + std::to_string(markers.size()) + "M";
    markers.push_back(marker);
    s.type_line("PRINT \"" + marker + "\";" + c.line);
    ASSERT_TRUE(s.wait_prompt()) << c.what << s.raw();
  }
  s.type_line("BYE");
  EXPECT_EQ(s.wait_exit(), 0);
  const std::string copy = qrt_test::read_file(copy_);
  for (std::size_t i = 0; i < markers.size(); ++i) {
    // The typed line's echo holds the marker too, followed by its quote.
    std::size_t at = copy.find(markers[i]);
    while (at != std::string::npos && copy.compare(at + markers[i].size(), 1, "\"") == 0)
      at = copy.find(markers[i], at + 1);
    ASSERT_NE(at, std::string::npos) << cases[i].what;
    const std::string after = copy.substr(at + markers[i].size(), cases[i].bytes.size());
    EXPECT_EQ(after, cases[i].bytes) << cases[i].what << ": " << copy.substr(at, 40);
  }
}

// A negative row reaches the terminal statements: @(x,-n) sets what STMA
// 4,n,x sets, @(x,-18) switches as STMA 6,x and @(-x,-18) as STMA 7,x.
TEST_F(PrintCodes, NegativeRowsSetWhatTheTerminalStatementsSet) {
  PtySession s(options());
  ASSERT_TRUE(s.start()) << s.error();
  ASSERT_TRUE(s.wait_prompt()) << s.raw();
  const struct {
    const char* line;
    const char* shown;
  } cases[] = {
      {"PRINT @(33,-12); \\ STMA 3,12,X \\ PRINT \"A=\";X", "A= 33 "},
      {"PRINT @(60,-8); \\ STMA 3,8,X \\ PRINT \"B=\";X", "B= 60 "},
      // The default primary terminator ends typed lines too: first 4, then
      // line feed again.
      {"PRINT @(4,-16); \\ STMA 3,18,X \\ PRINT \"C=\";X \\ PRINT @(10,-16);", "C= 4 "},
      {"PRINT @(11,-18); \\ STMA 5,11,X \\ PRINT \"D=\";X", "D= 1 "},
      {"PRINT @(-11,-18); \\ STMA 5,11,X \\ PRINT \"E=\";X", "E= 0 "},
      {"PRINT @(5,-18); \\ STMA 5,5,X \\ PRINT \"F=\";X;SYS(26)", "F= 1  0 "},
  };
  for (const auto& c : cases) {
    s.type_line(c.line);
    EXPECT_TRUE(s.wait_for(c.shown)) << c.line << s.raw();
    ASSERT_TRUE(s.wait_prompt()) << s.raw();
  }
  s.type_line("BYE");
  EXPECT_EQ(s.wait_exit(), 0);
}

// WRITE FILE to the terminal passes its bytes through the control-code
// interpreter as PRINT does, the bytes of a string and of a number alike;
// with windows too.
TEST_F(PrintCodes, WriteFileToTheTerminalSendsWhatPrintSends) {
  const struct {
    const char* what;
    std::string text;   // the characters, with their "<n>" escapes
    std::string bytes;  // what the terminal receives for them
  } cases[] = {
      {"escape sequence", "<27>[4;6HX", "\x1b[4;6HX"},
      {"DLE address", "<16><9><4>X", "\x1b[5;10HX"},
      {"DG reverse on and off", "<22>R<2>N", "\x1b[0;7mR\x1b[0mN"},
  };
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    lines.push_back("PRINT \"P" + std::to_string(i) + "M" + cases[i].text + "\";");
    lines.push_back("WRITE FILE(16),\"W" + std::to_string(i) + "M" + cases[i].text + "\"");
  }
  // 5714 is 22 * 256 + 82: a number's last bytes, reverse on and "R".
  lines.push_back("WRITE FILE(16),\"NUMBER\" \\ N=5714 \\ WRITE FILE(16),N");
  for (bool windows : {false, true}) {
    SessionOptions o = options();
    if (windows) {
      o.windows = true;
      std::erase(o.env, std::pair<std::string, std::string>("BBWINDOWS", "N"));
    }
    const std::string copy = run(o, lines);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      const std::size_t n = cases[i].bytes.size();
      const std::string printed = after(copy, "P" + std::to_string(i) + "M", n);
      if (!windows) {
        EXPECT_EQ(printed, cases[i].bytes) << cases[i].what;
      }
      EXPECT_EQ(after(copy, "W" + std::to_string(i) + "M", n), printed) << cases[i].what << " " << windows;
    }
    if (!windows) {
      EXPECT_EQ(after(copy, "NUMBER", 9), std::string("\0\0\x1b[0;7mR", 9));
    }
  }
}

// The compressed and normal sizes of a definition with their own sequences.
// Clearing (BBCLS132 unset), a switch erases the screen, sends the init
// sequence again and erases once more; kept (BBCLS132=N), only the size's
// sequence goes out. Either way the new size is in force.
TEST_F(PrintCodes, SizeSwitchesSendTheInitSequenceAgainWhenTheyClear) {
  const std::string tdf = scratch_.file("sizes.tdf");
  std::ofstream(tdf) << qrt_test::read_file(QRT_DEMO_DIR "/ansi.tdf")
                     << "init 1b,5b,3f,37,68\ncompressed 1b,5b,3f,33,68\nnormal 1b,5b,3f,33,6c\n";
  const std::string init = "\x1b[?7h", erase = "\x1b[2J";
  for (const char* cls : {"", "N"}) {
    SessionOptions o = options(tdf);
    if (*cls) o.env.emplace_back("BBCLS132", cls);
    const std::string copy = run(o, {"PRINT \"C1M\";@(-132);@(100,2);\"X\";", "PRINT \"N1M\";@(-80);\"Y\";"});
    for (const auto& [marker, size, last] : {std::tuple{"C1M", "\x1b[?3h", "\x1b[2;100HX"}, std::tuple{"N1M", "\x1b[?3l", "Y"}}) {
      const std::string sent = after(copy, marker, 80);
      const std::string upto = sent.substr(0, sent.find(last) + std::string(last).size());
      EXPECT_EQ(upto.rfind(size, 0), 0u) << cls << " " << marker << ": " << sent;
      if (*cls) {
        EXPECT_EQ(upto, size + std::string(last)) << marker << ": " << sent;
        continue;
      }
      const std::size_t at = upto.find(init);
      ASSERT_NE(at, std::string::npos) << marker << ": " << sent;
      EXPECT_NE(upto.substr(0, at).find(erase), std::string::npos) << marker << ": " << sent;
      EXPECT_NE(upto.substr(at).find(erase), std::string::npos) << marker << ": " << sent;
    }
  }
}

// In print pass-through a line feed goes out with a carriage return after
// it, except one that WRITE sends while BBWRITENL is Y.
TEST_F(PrintCodes, WriteNewLinesInPassThroughFollowBBWRITENL) {
  for (const char* writenl : {"Y", "N"}) {
    SessionOptions o = options();
    o.env.emplace_back("BBWRITENL", writenl);
    const std::string copy =
        run(o, {"PRINT \"<30>F`\";", "PRINT \"P1MA<10>B\";", "WRITE FILE(16),\"W1MA<10>B\"", "PRINT \"<30>Fa\";"});
    EXPECT_EQ(after(copy, "P1M", 4), "A\n\rB") << writenl;
    const std::string want = writenl[0] == 'Y' ? "A\nB" : "A\n\rB";
    EXPECT_EQ(after(copy, "W1M", want.size()), want) << writenl;
  }
}

// A printer's character map from BBMAPFILE, taken at the OPEN of the printer
// channel: "#" printed to a FIFO named lp1 (a printer through BBPER)
// arrives there as A3.
TEST(PrinterMapSession, PrintedCharactersArriveMapped) {
  std::filesystem::path dir;
  SessionOptions o;
  o.env = {{"BBMAPFILE", "{dir}/maps"}, {"BBPER", "{dir}/printers"}};
  o.before_start = [&](const std::filesystem::path& d) {
    dir = d;
    std::ofstream(d / "maps") << "LP1\n23 , a3\n/\n";
    std::ofstream(d / "printers") << "lp1\n";
    mkfifo((d / "lp1").c_str(), 0600);
  };
  PtySession s(o);
  ASSERT_TRUE(s.start()) << s.error();
  ASSERT_TRUE(s.wait_prompt()) << s.raw();
  // The reader opens the FIFO first, so that the job's open does not wait,
  // and reads until the channel closes.
  std::string arrived;
  std::thread reader([&] {
    const int fd = open((dir / "lp1").c_str(), O_RDONLY);
    if (fd < 0) return;
    char buf[256];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) arrived.append(buf, static_cast<std::size_t>(n));
    close(fd);
  });
  s.type_line("OPEN FILE(5,1),\"" + (dir / "lp1").string() + "\"");
  EXPECT_TRUE(s.wait_prompt()) << s.raw();
  s.type_line("PRINT FILE(5),\"A#B\" \\ CLOSE FILE(5)");
  EXPECT_TRUE(s.wait_prompt()) << s.raw();
  // A writer of the test's own ends a reader that the job never met.
  if (int w = open((dir / "lp1").c_str(), O_WRONLY | O_NONBLOCK); w >= 0) close(w);
  reader.join();
  s.type_line("BYE");
  EXPECT_EQ(s.wait_exit(), 0);
  EXPECT_EQ(arrived.substr(0, 3), "A\xa3" "B") << arrived << s.raw();
}

}  // namespace
