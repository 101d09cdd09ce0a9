// The terminal definition generator and the termcap print tool: the lines
// and columns of the file they write for real terminals of the system's
// database, the decoding of cursor addressing and termcap escapes, the
// failure messages, and the run-time's reader taking each generated file.
#include "qrttdf500/tdf_writer.h"
#include "screen/screen_manager.h"
#include "screen/sm_record.h"
#include "screen/terminal_def.h"
#include "support/fresh_job.h"
#include "termdef/termcap_entry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <sstream>
#include <string>
#include <vector>

#include "scratch_files.h"
#include "tool_process.h"

namespace {

using qrt_test::run_tool;
using qrt_test::TempDir;
using qrt_test::ToolOptions;

// Line ends are dropped, and a newline at the very end of the text adds no empty line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// The generated line that begins with keyword and a blank or "=".
std::string line_for(const std::string& text, const std::string& keyword) {
  // The first match wins. The character after the keyword has to be checked, or "kbf_f1" would
  // also find "kbf_f10"; the size test before it keeps that index inside the line.
  for (const std::string& l : lines_of(text))
    if (l.rfind(keyword, 0) == 0 && l.size() > keyword.size() &&
        (l[keyword.size()] == ' ' || l[keyword.size()] == '='))
      return l;
  // An empty result means that there is no such line, which several tests use to show that a
  // capability was left out.
  return "";
}

// The value of a keyword line: columns 12 to 52, trailing blanks dropped.
std::string value_of(const std::string& line) {
  // Index 11 is column 12. The size test is needed because substr throws when it starts past the
  // end, as it would on the empty string of a missing line. A value longer than 41 characters
  // comes back cut.
  std::string v = line.size() > 11 ? line.substr(11, 41) : "";
  while (!v.empty() && v.back() == ' ') v.pop_back();
  return v;
}

const char* const kTerminals[] = {"vt100", "xterm", "ansi"};

TEST(TerminalDefinitionGenerator, ScreenLinesOfRealTerminals) {
  for (const char* term : kTerminals) {
    SCOPED_TRACE(term);
    auto r = run_tool(QRTTDF500_PATH, {term});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string nrow = line_for(r.out, "nrow");
    // Numbers in the file are hexadecimal: 18 is 24 rows and 50 is 80 columns. This has to be an
    // ASSERT, since substr(52) below would throw on the empty string of a missing line.
    ASSERT_EQ(nrow.substr(0, 14), "nrow       18 ");
    EXPECT_EQ(nrow.substr(52), ": number of rows");
    EXPECT_EQ(line_for(r.out, "ncol").substr(0, 13), "ncol       50");
    struct Expect {
      const char* keyword;
      const char* value;
    };
    // The addressing sequence is cut at its two numbers: ESC [ before the row, ";" between row and
    // column, "H" after the column. The codes are the hexadecimal bytes of those pieces.
    for (const Expect e : {Expect{"cup_prefix", "1b,5b"}, Expect{"cup_infix", "3b"},
                           Expect{"cup_suffix", "48"}, Expect{"code", "ascii"},
                           Expect{"order", "row,col"}, Expect{"rowoffset", "0"},
                           Expect{"coloffset", "0"}, Expect{"el", "1b,5b,4b"}}) {
      EXPECT_EQ(value_of(line_for(r.out, e.keyword)), e.value) << e.keyword;
    }
    EXPECT_EQ(r.out.rfind("rem ********************", 0), 0u);
    EXPECT_NE(r.out.find("    TERMINAL DEFINITION FILE    "), std::string::npos);
    EXPECT_NE(r.out.find("esc        03"), std::string::npos);
    EXPECT_NE(r.out.find("\nkbt_nl=0a\n\n"), std::string::npos);
  }
}

// The cursor-back move comes from the terminal's move left, never from the
// sequence its left-arrow key sends, which keeps its own key line; a
// terminal without the move gets no cub line and a warning.
TEST(TerminalDefinitionGenerator, CursorBackIsTheMoveLeftNotTheKey) {
  for (const char* term : {"xterm", "vt100"}) {
    SCOPED_TRACE(term);
    ToolOptions o;
    o.settings = {std::string("TERM=") + term};
    auto r = run_tool(QRTTDF500_PATH, {}, o);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(value_of(line_for(r.out, "cub")), "08");
    EXPECT_EQ(line_for(r.out, "kbf_cul"), "kbf_cul=1b,4f,44");
  }
  TempDir db;
  const std::string source = db.file("nomove.ti");
  // The entry has the left-arrow key (kcub1) but not the move (cub1). A generator that fell back
  // on the key would write a cub line of 1b,4f,44 here.
  std::ofstream(source) << "nomove|a terminal without a move left,\n\tcols#80, lines#24, cup=\\E[%i%p1%d;%p2%dH, "
                           "kcub1=\\EOD,\n";
  // The entry is compiled into the test's own directory, so the system's database stays as it is.
  ASSERT_EQ(std::system(("tic -o " + db.path.string() + " " + source + " 2>/dev/null").c_str()), 0);
  ToolOptions o;
  o.settings = {"TERMINFO=" + db.path.string()};
  auto r = run_tool(QRTTDF500_PATH, {"nomove"}, o);
  // A missing capability is only a warning on the error output: the status stays 0 and the rest of
  // the file is written.
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(line_for(r.out, "cub"), "");
  EXPECT_NE(r.err.find("Warning: 'cub' missing (cursor back)\n"), std::string::npos) << r.err;
  EXPECT_EQ(line_for(r.out, "kbf_cul"), "kbf_cul=1b,4f,44");
}

TEST(TerminalDefinitionGenerator, FunctionKeysOrTheirWarnings) {
  auto vt = run_tool(QRTTDF500_PATH, {"vt100"});
  for (int i = 1; i <= 10; ++i) {
    char kbt[32];
    // The second byte is 70 hexadecimal plus the key's number, so f1 gives 1e,71 and f10 gives
    // 1e,7a. The line ends on both sides make the match cover the whole line.
    std::snprintf(kbt, sizeof kbt, "\nkbt_f%d=1e,%02x\n", i, 0x70 + i);
    EXPECT_NE(vt.out.find(kbt), std::string::npos) << kbt;
  }
  // The first key line alone carries the comment. Its 15 characters and 37 blanks put the colon at
  // index 52, the same place as on the nrow line.
  EXPECT_EQ(line_for(vt.out, "kbf_f1"), "kbf_f1=1b,4f,50" + std::string(37, ' ') + ": Function keys");
  EXPECT_EQ(line_for(vt.out, "kbf_f10"), "kbf_f10=1b,4f,79");
  EXPECT_EQ(vt.err.find("Function key"), std::string::npos) << vt.err;

  auto ansi = run_tool(QRTTDF500_PATH, {"ansi"});
  EXPECT_EQ(ansi.status, 0);
  // Each missing key has a warning of its own, and no kbf_f line may be written for it, not even
  // an empty one.
  for (int i = 1; i <= 10; ++i)
    EXPECT_NE(ansi.err.find("Warning: Function key f" + std::to_string(i) + " missing\n"),
              std::string::npos)
        << ansi.err;
  EXPECT_EQ(ansi.out.find("kbf_f"), std::string::npos);
  EXPECT_NE(ansi.err.find("Warning: 'gron' missing (graphics mode on)\n"), std::string::npos);
  EXPECT_NE(ansi.err.find("Warning: Box sequence missing\n"), std::string::npos);
}

TEST(TerminalDefinitionGenerator, NameFromTermAndFailures) {
  struct Case {
    std::vector<std::string> args, settings;
    int status;
    const char* err;
  };
  // A bare TERM and an empty one must end in the same message. The last case shows that the tools
  // need a usable PATH to get at an entry: without it even vt100 fails, and with a message
  // different from that for an unknown name.
  for (const Case& c : {Case{{}, {"TERM"}, 1, "TERM variable is not set. Can not continue.\n"},
                        Case{{}, {"TERM="}, 1, "TERM variable is not set. Can not continue.\n"},
                        Case{{"no-such-terminal-here"}, {}, 1, "Terminal not found in Termcap\n"},
                        Case{{}, {"TERM=no-such-terminal-here"}, 1, "Terminal not found in Termcap\n"},
                        Case{{}, {"TERM=vt100"}, 0, ""},
                        Case{{"vt100"}, {"PATH=/nonexistent"}, 1, "Can not find Termcap\n"}}) {
    for (const char* tool : {QRTTDF500_PATH, QRTTERM500_PATH}) {
      SCOPED_TRACE(std::string(tool) + " " + (c.args.empty() ? "" : c.args[0]) + " " +
                   (c.settings.empty() ? "" : c.settings[0]));
      ToolOptions o;
      o.settings = c.settings;
      auto r = run_tool(tool, c.args, o);
      EXPECT_EQ(r.status, c.status);
      // The error text is compared for failures only, because a run that succeeds may still print
      // warnings about missing capabilities.
      if (c.status != 0) {
        EXPECT_EQ(r.err, c.err);
      }
      // Output is there exactly when the run succeeded, so a failed run leaves no partial
      // definition on the standard output.
      EXPECT_EQ(r.out.empty(), c.status != 0);
    }
  }
}

TEST(TermcapPrintTool, TabsBecomeEscapedLineBreaks) {
  auto r = run_tool(QRTTERM500_PATH, {"vt100"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("vt100|", 0), 0u) << r.out;
  EXPECT_NE(r.out.find(":\\\n\t:am:"), std::string::npos) << r.out;
  // The padding "5" before the sequence is printed as it stands; only the generator takes it off.
  EXPECT_NE(r.out.find(":cm=5\\E[%i%d;%dH:"), std::string::npos);
  EXPECT_EQ(r.out.find('#' + std::string("\tReconstructed")), std::string::npos);
  // back() on an empty string is undefined, so the test has to stop here if nothing was printed.
  ASSERT_FALSE(r.out.empty());
  EXPECT_EQ(r.out.back(), '\n');
  // Every tab stands after a backslash and a line end.
  for (std::size_t at = r.out.find('\t'); at != std::string::npos; at = r.out.find('\t', at + 1))
    EXPECT_EQ(r.out.substr(at - 2, 2), "\\\n");
}

TEST(CursorAddressing, DecodedIntoSegmentsCodeOrderAndOffsets) {
  struct Case {
    const char* cm;
    const char *prefix, *infix, *suffix;
    bool binary, col_row;
    int row, col;
  };
  // %d gives decimal numbers, while %. and %+ give binary ones. %+ takes the code of the next
  // character as offset, 32 for a blank and 33 for "!"; %i gives 0, and with neither the offset is
  // -1. %r puts the column first, so in the third case the 33 belongs to the column. %% is a plain
  // percent sign, and %>ab, %n and %B add nothing to the segments.
  for (const Case& c : {
           Case{"\x1b[%i%d;%dH", "\x1b[", ";", "H", false, false, 0, 0},
           Case{"\x1b=%+ %+ ", "\x1b=", "", "", true, false, 32, 32},
           Case{"\x1b%r%+!%. ", "\x1b", "", " ", true, true, -1, 33},
           Case{"\x10%.%.", "\x10", "", "", true, false, -1, -1},
           Case{"%%%2x%3", "%", "x", "", false, false, -1, -1},
           Case{"\x1b[%>ab%d%n;%B%dH", "\x1b[", ";", "H", false, false, -1, -1},
       }) {
    SCOPED_TRACE(c.cm);
    CursorAddress a = decode_cursor_address(c.cm);
    EXPECT_EQ(a.prefix, c.prefix);
    EXPECT_EQ(a.infix, c.infix);
    EXPECT_EQ(a.suffix, c.suffix);
    EXPECT_EQ(a.binary, c.binary);
    EXPECT_EQ(a.col_row, c.col_row);
    EXPECT_EQ(a.rowoffset, c.row);
    EXPECT_EQ(a.coloffset, c.col);
  }
}

TEST(TermcapEntry, EscapesPaddingAndTheLinesTheyGive) {
  termdef::TermcapEntry e;
  // The entry mixes the ways to write a byte: \E, ^[ and ^?, octal (\154 is 108, the letter l) and
  // an escaped colon that does not end its field. \200 stands for a zero byte, and xx@ marks a
  // capability as cancelled.
  e.parse("t1|test:\\\n\t:co#80:li#24:cm=\\E[%i%d;%dH:cl=50\\E[H:ce=3.5*\\E[K:"
          "k1=^[OP:kb=^?:G2=\\154:GH=\\:x:me=\\200\\^\\\\:xx@:\\\n\t:mr=\\233:..sa=\\E[m:");
  std::string v;
  struct Case {
    const char* cap;
    const char* value;
  };
  // get_string decodes escapes but leaves padding in place, so cl still begins with "50". Taking
  // it off is the work of strip_padding.
  for (const Case c : {Case{"cm", "\x1b[%i%d;%dH"}, Case{"cl", "50\x1b[H"}, Case{"k1", "\x1bOP"},
                       Case{"kb", "\x7f"}, Case{"G2", "l"}, Case{"GH", ":x"},
                       Case{"mr", "\x9b"}}) {
    ASSERT_TRUE(e.get_string(c.cap, v)) << c.cap;
    EXPECT_EQ(v, c.value) << c.cap;
  }
  ASSERT_TRUE(e.get_string("me", v));
  // The value holds a zero byte, which would end a C string at once. It is therefore compared with
  // an explicit length of 3, outside the table above.
  EXPECT_EQ(v, std::string("\0^\\", 3));
  EXPECT_FALSE(e.get_string("xx", v));
  EXPECT_EQ(e.get_number("li"), 24);
  EXPECT_EQ(e.get_number("co"), 80);
  EXPECT_EQ(e.get_number("it"), -1);
  // Padding is digits, then an optional fraction and an optional "*". It has to begin with a
  // digit, so ".5x" is returned unchanged.
  for (const Case c : {Case{"50\x1b[H", "\x1b[H"}, Case{"3.5*\x1b[K", "\x1b[K"}, Case{"2*x", "x"},
                       Case{".5x", ".5x"}, Case{"\x1b", "\x1b"}})
    EXPECT_EQ(termdef::strip_padding(c.cap), c.value) << c.cap;

  const std::string tdf = write_tdf("t1", e).text;
  EXPECT_EQ(value_of(line_for(tdf, "nrow")), "18");
  EXPECT_EQ(value_of(line_for(tdf, "ed")), "1b,5b,48");      // cl without padding, no md
  EXPECT_EQ(value_of(line_for(tdf, "st_rev")), "9b");        // a byte above 127
  EXPECT_EQ(value_of(line_for(tdf, "end_rev")), "00,5e,5c");  // me without md
  EXPECT_EQ(line_for(tdf, "box"), "");                         // G2 but not the rest
  EXPECT_EQ(tdf.rfind("rem ********************             - t1 -             ****", 0), 0u) << tdf;
}

TEST(TerminalDefinitionGenerator, LongValueKeepsItsCommentOneBlankAfter) {
  termdef::TermcapEntry e;
  e.parse("t2|long:li#24:co#80:ce=\\E[1;2;3;4;5;6;7K:");
  // The sequence has 16 bytes, which makes 47 characters with the commas, more than the 41 of the
  // value columns. The whole line is compared below, since value_of would cut it.
  const std::string el = line_for(write_tdf("t2", e).text, "el");
  EXPECT_EQ(el, "el         1b,5b,31,3b,32,3b,33,3b,34,3b,35,3b,36,3b,37,4b : erase line");
}

// The screen manager's output hook is a plain function pointer that carries no state, so the bytes
// sent are gathered in a global.
std::string g_sent;
int capture(const char* bytes, int n) {
  g_sent.append(bytes, static_cast<std::size_t>(n));
  // Returning the full count reports that all bytes were taken.
  return n;
}

class GeneratedDefinitionRead : public qrt_test::FreshJob {
 protected:
  // This also runs when an ASSERT ends the test early, so the screen manager is shut down before
  // the job's own state is torn down.
  void TearDown() override {
    SM_UnInitialise();
    FreshJob::TearDown();
  }
};

TEST_F(GeneratedDefinitionRead, TheRunTimeReadsEachGeneratedFile) {
  for (const char* term : kTerminals) {
    SCOPED_TRACE(term);
    auto r = run_tool(QRTTDF500_PATH, {term});
    ASSERT_EQ(r.status, 0);
    TempDir dir;
    const std::string path = dir.file(std::string(term) + ".tdf");
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before uVDU_INIT reads it.
    std::ofstream(path) << r.out;
    // Whatever the reader prints is caught, so that it can be shown if the call fails.
    testing::internal::CaptureStdout();
    const int rc = uVDU_INIT(path.c_str());
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_EQ(rc, 0) << printed;
    const TdfSizes s = tdf_sizes();
    EXPECT_EQ(s.nrow, 24);
    EXPECT_EQ(s.ncol, 80);
    EXPECT_EQ(s.rowoffset, 0);
    EXPECT_EQ(s.coloffset, 0);
    unsigned char buf[64];
    const int n = uVDUinq("cup_prefix", buf, sizeof buf);
    ASSERT_GT(n, 0);
    // The value comes back with its length in front: 02, then the two bytes ESC and "[".
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), static_cast<std::size_t>(n)),
              std::string("\x02\x1b["));
    EXPECT_EQ(uSETpikey(), 3);
    // The screen manager addresses the cursor with the definition's bytes.
    g_sent.clear();
    // The hook has to be set before the moves. Positions count from 0 here and from 1 on the
    // terminal, so (23, 79) is sent as 24;80.
    sm_rec.fn_output = capture;
    uHWcup(0, 0);
    uHWcup(23, 79);
    // Output is buffered, so g_sent is complete only after the flush.
    SM_FlushBuffer();
    EXPECT_EQ(g_sent, "\x1b[1;1H\x1b[24;80H");
    // The key pairs: return, backspace, the function keys the terminal
    // has, and the four cursor keys.
    bool up = false;
    // The pair is looked up by its kbt byte because its index differs between terminals: one
    // without function keys has fewer pairs before the cursor keys.
    for (int i = 0; i < tdf_key_pairs(); ++i)
      if (tdf_key_pair(i).kbt == "\x17") up = tdf_key_pair(i).kbf.size() == 3;
    EXPECT_TRUE(up);
    if (std::string(term) == "vt100") {
      // Return and backspace, ten function keys and four cursor keys make 16. So f1 is at index 2
      // and f10 at 11, and the ASSERT keeps those indexes in range.
      ASSERT_EQ(tdf_key_pairs(), 16);
      EXPECT_EQ(tdf_key_pair(2).kbf, "\x1bOP");
      EXPECT_EQ(tdf_key_pair(2).kbt, "\x1e\x71");
      EXPECT_EQ(tdf_key_pair(11).kbt, "\x1e\x7a");
    }
  }
}

// A job under tmux, the terminal name set for it, on a terminal definition.
class TmuxJob {
 public:
  TmuxJob(const std::string& term, const std::string& dir, const std::string& tdf)
      : socket_("qrt_tdf_" + std::to_string(::getpid()) + "_" + term + "_" + std::to_string(++jobs_)) {
    // Each job has a server of its own: a second job on the name of the
    // first could meet that server while it is still shutting down.
    const std::string cmd = "env TERM=" + term + " BBENV=" + dir + "/qrt.env BBTERM=" + tdf + " ./qrt500";
    // The session starts detached, so the test needs no terminal. Its 80 by 24 matches the size in
    // the generated definitions.
    tmux({"new-session", "-d", "-s", "qrt", "-x", "80", "-y", "24", "-c", dir, cmd});
  }
  // Ending the server ends its pane too, so no job outlives the object.
  ~TmuxJob() { tmux({"kill-server"}); }
  std::string tmux(const std::vector<std::string>& args) {
    // The private socket and the empty configuration keep a user's own tmux server and settings
    // out of the test.
    std::vector<std::string> all{"-L", socket_, "-f", "/dev/null"};
    all.insert(all.end(), args.begin(), args.end());
    return run_tool("/usr/bin/tmux", all).out;
  }
  std::string screen() { return tmux({"capture-pane", "-p", "-t", "qrt"}); }
  bool wait_for(const std::string& text) {
    // Up to 500 looks with 20 ms between them: about 10 s, plus the time the tmux calls take.
    for (int i = 0; i < 500; ++i) {
      if (screen().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // The screen after the line is typed at the prompt and answered.
  std::string after(const std::string& line) {
    // On a timeout the reason and the screen are returned instead of an answer, and the caller's
    // search for MARK then fails with that text in its message.
    if (!wait_for("\n*\n")) return "no prompt:\n" + screen();  // the pane drops trailing blanks
    tmux({"send-keys", "-t", "qrt", line, "Enter"});
    if (!wait_for("\n*", 2)) return "no answer:\n" + screen();  // the typed line and the new prompt
    return screen();
  }

 private:
  // Waits for the nth appearance of text.
  bool wait_for(const std::string& text, int nth) {
    for (int i = 0; i < 500; ++i) {
      const std::string s = screen();
      int n = 0;
      for (std::size_t at = s.find(text); at != std::string::npos; at = s.find(text, at + 1)) ++n;
      if (n >= nth) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // Shared by all objects and raised in the constructor, so that each job gets a new socket name
  // within this process.
  static inline int jobs_ = 0;
  std::string socket_;
};

// A job on the definition generated for its terminal draws the screen that
// the demo's hand-written definition draws.
TEST(TerminalDefinitionGenerator, AJobUnderTmuxDrawsAsOnTheHandWrittenDefinition) {
  namespace fs = std::filesystem;
  const std::string line = "PRINT @(30,10);\"MARK\";@(5,15);\"HERE\";6*7";
  for (const char* term : kTerminals) {
    SCOPED_TRACE(term);
    TempDir dir;
    // Each terminal works on its own copy of the demo, which holds the program, its settings and
    // ansi.tdf.
    fs::copy(QRT_DEMO_DIR, dir.path, fs::copy_options::recursive);
    auto r = run_tool(QRTTDF500_PATH, {term});
    ASSERT_EQ(r.status, 0);
    std::ofstream(dir.file("gen.tdf")) << r.out;
    std::string generated, written;
    {
      TmuxJob job(term, dir.path.string(), dir.file("gen.tdf"));
      // The screen is copied out before the block ends, because the destructor then takes the job
      // and its tmux server down.
      generated = job.after(line);
    }
    {
      // The same hand-written ansi.tdf serves as the measure for all three terminals.
      TmuxJob job(term, dir.path.string(), dir.file("ansi.tdf"));
      written = job.after(line);
    }
    // These checks have to stand beside the comparison below: two jobs that failed in the same way
    // would also give equal screens. In "HERE 42" the blank comes from printing the number.
    EXPECT_NE(generated.find("MARK"), std::string::npos) << generated;
    EXPECT_NE(generated.find("HERE 42"), std::string::npos) << generated;
    EXPECT_EQ(generated.find("vdu failed"), std::string::npos) << generated;
    // Equal screens also show that both texts landed at the same positions, which the searches
    // above do not check.
    EXPECT_EQ(generated, written);
  }
}

}  // namespace
