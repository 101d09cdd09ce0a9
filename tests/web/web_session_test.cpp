// A browser dialogue with a web job: the broker stand-in of the test's own
// installation defines the server "qrw" (qrt500 with "QRWLaunch", started in
// a scratch copy of the demo installation) with "ProcessScreen" and
// "Terminate"; the test plays the browser on the stand-in's client dialect
// and reads each row's seven columns.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/broker_standin.h"

namespace fs = std::filesystem;
using qrt_test::BrokerStandin;
using qrt_test::FrameClient;
using qrt_test::Reply;

namespace {

using Row = std::vector<std::string>;
constexpr int kColumns = 7;

// The services as the web back end reads and returns them.
constexpr const char* kScreenParams = "param1=PROGID,1,80,0,1\nparam2=ACCEPT,1,80,0,1\nparam3=FLAGS,2,4,0,1\n";
constexpr const char* kScreenColumns =
    "column1=OP,2,4,0\ncolumn2=V1,2,4,0\ncolumn3=V2,2,4,0\ncolumn4=V3,2,4,0\ncolumn5=V4,2,4,0\n"
    "column6=TEXT1,1,132,0\ncolumn7=TEXT2,1,255,0\n";
std::string web_services(const std::string& extra = "", const std::string& params = kScreenParams,
                         const std::string& columns = kScreenColumns) {
  return "[service qrw.ProcessScreen]\n" + params + columns + "[service qrw.Terminate]\nparam1=DONE,2,4,0,2\n" +
         extra;
}

// A scratch copy of the demo with its programs, and the script the
// stand-in starts: it runs qrt500 there with the launch word, output to a
// file of its own.
struct WebInstallation {
  qrt_test::TempDir dir;
  fs::path demo = dir.path / "demo";
  fs::path script = dir.path / "qrw.sh";

  using Programs = std::vector<std::pair<std::string, std::string>>;
  // env: more settings of the web job, "NAME=value" each followed by a blank.
  explicit WebInstallation(const Programs& programs, const std::string& env = "") {
    std::error_code ec;
    fs::copy(QRT_DEMO_DIR, demo, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    for (const auto& [name, source] : programs) save_program(name, source);
    std::ofstream(script) << "#!/bin/sh\ncd '" << demo.string() << "' || exit 1\n"
                          << "BBENV='" << (demo / "qrt.env").string() << "' BBWINDOWS=N HOME='" << demo.string()
                          << "' TZ=UTC LC_ALL=C\nexport BBENV BBWINDOWS HOME TZ LC_ALL\n"
                          << "exec env " << env << "'" << QRT500_PATH << "' QRWLaunch >>'" << (demo / "web.out").string()
                          << "' 2>&1 </dev/null\n";
    ::chmod(script.c_str(), 0700);
  }
  // Saves source as the program name in the demo copy, by a job of its own.
  void save_program(const std::string& name, const std::string& source) {
    const fs::path in = dir.path / ("make_" + name);
    std::ofstream(in) << source << "SAVE \"" << name << "\"\nBYE\n";
    const std::string cmd = "cd '" + demo.string() + "' && BBENV='" + (demo / "qrt.env").string() +
                            "' BBWINDOWS=N HOME='" + demo.string() + "' '" + QRT500_PATH + "' <'" + in.string() +
                            "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  std::string definitions(const std::string& extra = "", const std::string& params = kScreenParams,
                          const std::string& columns = kScreenColumns) const {
    return "[server qrw]\nprogram=" + script.string() + "\nmax=2\n" + web_services(extra, params, columns);
  }
};

// The browser: connects, and each request is an execute of ProcessScreen
// whose rows are fetched to their end.
struct Browser {
  FrameClient c;
  int screen = 0, terminate = 0;
  std::string fetch_error;  // the error text that ended the rows, if any
  explicit Browser(int port) : c(port) {
    EXPECT_EQ(c.connect().status, 0);
    screen = c.service("qrw.ProcessScreen");
    terminate = c.service("qrw.Terminate");
  }
  // One request: its reply, and its rows (seven columns each) in *rows.
  Reply request(const std::string& id, const std::string& accept, int flags, std::vector<Row>* rows) {
    Reply r = c.execute(screen, {id, accept, std::to_string(flags)});
    if (r.status != 0 || !rows) return r;
    for (int guard = 0; guard < 10000; ++guard) {
      put_id_request(c.p, ClientRequest::Fetch, screen);
      if (PIPE_Send(c.p) != 0 || PIPE_Read(c.p) != 0) {
        if (PIPE_Status(c.p) == 1) fetch_error = PIPE_Arg(c.p, 0);
        PIPE_Reset(c.p);
        return r;
      }
      int k;
      while ((k = PIPE_DeBlock(c.p)) == 0) {
        Row row;
        for (int i = 0; i < kColumns && i < PIPE_NumArg(c.p); ++i) row.emplace_back(PIPE_Arg(c.p, i));
        rows->push_back(row);
      }
      PIPE_Reset(c.p);
      if (k == 1) return r;
    }
    return r;
  }
};

// The rows of one code.
std::vector<Row> rows_of(const std::vector<Row>& rows, const std::string& code) {
  std::vector<Row> out;
  for (const Row& r : rows)
    if (!r.empty() && r[0] == code) out.push_back(r);
  return out;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A web job for one program PROG: the stand-in, the browser and the rows
// of the first request.
struct WebRun {
  WebInstallation w;
  BrokerStandin b;
  Browser browser;
  std::vector<Row> rows;
  Reply first;
  pid_t pid = 0;  // the web job that served the first request, while it runs
  WebRun(const std::string& source, const std::string& id = "PROG", const std::string& accept = "127.0.0.1;alice",
         const std::string& extra = "")
      : w(WebInstallation::Programs{{"PROG", source}}), b(w.definitions(extra)), browser(b.port) {
    first = browser.request(id, accept, 0, &rows);
    for (InstanceRecord* in : b.instances("qrw")) pid = in->component_pid;
  }
  std::string out() const { return read_file(w.demo / "web.out"); }
  bool ended() { return qrt_test::eventually([&] { return b.instances("qrw").empty(); }); }
  // The web job's exit code as the stand-in reaped it (the only component
  // this run's stand-in starts, whose pid may be gone before it is seen);
  // -1 when it has not ended (or ended by a signal).
  int exit_code() {
    const std::string mark = pid > 0 ? "child " + std::to_string(pid) + " exit " : "child ";
    int code = -1;
    qrt_test::eventually([&] {
      const std::string e = b.errors();
      const size_t at = e.find(mark);
      if (at == std::string::npos) return false;
      const size_t exit_at = e.find(" exit ", at);
      if (exit_at == std::string::npos || e.find('\n', at) < exit_at) return false;
      code = std::atoi(e.c_str() + exit_at + 6);
      return true;
    }, 10);
    return code;
  }
};

// How a web job ends: 0 at its program's end, after an empty or refused
// program id, and after "Terminate" at a wait; 1 when the wait for the next
// request fails because the broker went (the stand-in stopped with SIGTERM
// while the job waits for its input).
TEST(WebSession, ExitCodesOfAWebJob) {
  enum How { kRunsToItsEnd, kTerminated, kBrokerStopped };
  const struct {
    const char* what;
    const char* id;
    How how;
    int code;
  } cases[] = {
      {"program end", "PROG", kRunsToItsEnd, 0},
      {"empty id", "", kRunsToItsEnd, 0},
      {"refused id", "PR\"OG", kRunsToItsEnd, 0},
      {"Terminate at a wait", "PROG", kTerminated, 0},
      {"the broker stops", "PROG", kBrokerStopped, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WebRun run(c.how == kRunsToItsEnd ? "10 PRINT \"DONE\"\n" : "5 DIM A$(20)\n10 INPUT A$\n", c.id);
    ASSERT_EQ(run.first.status, 0) << run.first.arg(0) << run.out();
    if (c.how == kRunsToItsEnd) {
      EXPECT_EQ(run.rows.back()[0], "99") << run.out();
    } else {
      ASSERT_EQ(rows_of(run.rows, "2").size(), 1u) << run.out();
    }
    if (c.how == kTerminated) {
      EXPECT_EQ(run.browser.c.execute(run.browser.terminate, {}).status, 0);
    }
    if (c.how == kBrokerStopped) run.b.stop();
    EXPECT_EQ(run.exit_code(), c.code) << run.b.errors() << run.out();
  }
}

// The text rows' values and texts: "v1 v2 v3 v4 text".
std::vector<std::string> text_rows(const std::vector<Row>& rows) {
  std::vector<std::string> out;
  for (const Row& r : rows_of(rows, "1")) out.push_back(r[1] + " " + r[2] + " " + r[3] + " " + r[4] + " " + r[5]);
  return out;
}

TEST(WebSession, OutputRowsOfPrograms) {
  const std::string x90(90, 'x');
  const struct {
    const char* what;
    std::string source;
    std::vector<std::string> rows;
  } cases[] = {
      {"a line longer than the screen", "10 PRINT \"" + x90 + "\"\n",
       {"0 0 80 0 " + x90.substr(0, 80), "1 0 10 0 " + x90.substr(80)}},
      {"erase screen, then text", "10 PRINT CHR$(12);\"AB\"\n", {"0 0 2 1 AB"}},
      // The flag goes with the row still pending.
      {"erase line", "10 PRINT \"AB\";CHR$(11)\n", {"0 0 2 2 AB"}},
      {"erase line alone", "10 PRINT CHR$(11)\n", {"0 0 0 2 "}},
      {"reverse video", "10 PRINT CHR$(22);\"R\";CHR$(2);\"N\"\n", {"0 0 1 4 R", "0 1 1 0 N"}},
      // Text on both sides of characters that are no text of the row.
      {"a bell inside a text", "10 DIM A$(20)\n20 A$=\"AB\",CHR$(7),\"CD\"\n30 PRINT A$\n", {"0 0 4 0 ABCD"}},
      // A terminal acts on an escape sequence and shows none of its bytes:
      // they are no text of the row, nor is a string sequence up to its BEL.
      {"an escape sequence inside a text", "10 DIM A$(20)\n20 A$=\"AB\",CHR$(27),\"[1;31mCD\"\n30 PRINT A$\n",
       {"0 0 4 0 ABCD"}},
      {"a string sequence and a sequence of its own", "10 PRINT CHR$(27),\"]0;T\",CHR$(7),\"X\";CHR$(27),\"M\";\"Y\"\n",
       {"0 0 2 0 XY"}},
      {"reverse video inside one text", "10 DIM A$(20)\n20 A$=\"AB\",CHR$(22),\"R\",CHR$(2),\"CD\"\n30 PRINT A$\n",
       {"0 0 2 0 AB", "0 2 1 4 R", "0 3 2 0 CD"}},
      // A page width of 20 breaks the line before its 21st character.
      {"a text past the page width", "10 STMA 4,8,20\n20 PRINT \"" + std::string(20, 'p') + std::string(10, 'q') + "\"\n",
       {"0 0 20 0 " + std::string(20, 'p'), "1 0 10 0 " + std::string(10, 'q')}},
      // Cut to the print line of 132.
      {"a line of 200 in rows of 80", "10 PRINT \"" + x90 + x90 + std::string(20, 'y') + "\"\n",
       {"0 0 80 0 " + std::string(80, 'x'), "1 0 52 0 " + std::string(52, 'x')}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WebRun run(c.source);
    ASSERT_EQ(run.first.status, 0) << run.first.arg(0) << run.out();
    EXPECT_EQ(text_rows(run.rows), c.rows) << run.out();
    ASSERT_FALSE(run.rows.empty());
    EXPECT_EQ(run.rows.back()[0], "99");
    EXPECT_TRUE(run.ended());
  }
}

// Output below the last row stays on row 23.
TEST(WebSession, RowsStayAtRow23) {
  WebRun run("10 FOR I=1 TO 30\n20 PRINT I\n30 NEXT I\n");
  const std::vector<Row> text = rows_of(run.rows, "1");
  ASSERT_EQ(text.size(), 30u) << run.out();
  for (size_t k = 0; k < text.size(); ++k) EXPECT_EQ(text[k][1], std::to_string(k < 23 ? k : 23)) << k;
}

// The first request: the program id with its command tail in COMMON, the
// address and the user name; an empty id runs nothing, and one with a
// character outside the allowed ones is refused. Each ends with row 99.
TEST(WebSession, FirstRequests) {
  const std::string prog = "10 DIM C$(512),U$(40)\n20 BLOCK READ C$\n30 STME 1,R,U$\n"
                           "40 PRINT \"C[\";C$(1,3);\"] U[\";U$;\"]\"\n";
  const struct {
    const char* id;
    const char* accept;
    std::vector<std::string> texts;  // text 1 of the rows between 56 and 99
  } cases[] = {
      {"PROG A B", "127.0.0.1;alice", {"C[A B] U[alice]"}},
      {"", "127.0.0.1;alice", {}},
      {"PR\"OG", "127.0.0.1;alice", {"Invalid program id"}},
      {"PROG(1)", "127.0.0.1;alice", {"Invalid program id"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    WebRun run(prog, c.id, c.accept);
    ASSERT_EQ(run.first.status, 0) << run.first.arg(0) << run.out();
    ASSERT_GE(run.rows.size(), 2u) << run.out();
    std::vector<std::string> texts;
    for (size_t k = 0; k + 1 < run.rows.size(); ++k)
      if (run.rows[k][0] != "56") texts.push_back(run.rows[k][5]);
    EXPECT_EQ(texts, c.texts) << run.out();
    EXPECT_EQ(run.rows.back()[0], "99");
    EXPECT_TRUE(run.ended());
  }
  // Without ";" the whole field is the address: no user name from it.
  WebRun run(prog, "PROG", "10.0.0.9");
  const std::vector<Row> text = rows_of(run.rows, "1");
  ASSERT_EQ(text.size(), 1u) << run.out();
  EXPECT_EQ(text[0][5].find("alice"), std::string::npos) << text[0][5];
}

// The special keys come before any output: the interrupt and quit keys and
// the two delimiters.
TEST(WebSession, SpecialKeysComeFirst) {
  WebRun run("10 PRINT \"X\"\n");
  ASSERT_FALSE(run.rows.empty()) << run.out();
  const Row& keys = run.rows.front();
  EXPECT_EQ(keys[0], "56");
  EXPECT_EQ(keys[5], "");
  for (int k = 1; k <= 4; ++k) EXPECT_FALSE(keys[static_cast<size_t>(k)].empty());
}

// INPUT: an input-field row (a field longer than 80 announced as 10), the
// end of the rows; the next request's text is the typed line; a run-time
// error sends its message as row 98.
TEST(WebSession, InputTakesTheNextRequestsText) {
  WebRun run("5 DIM A$(20)\n10 INPUT A$\n20 PRINT \"GOT \";A$\n30 X=1/0\n");
  ASSERT_EQ(run.first.status, 0) << run.out();
  const std::vector<Row> fields = rows_of(run.rows, "2");
  ASSERT_EQ(fields.size(), 1u) << run.out();
  std::vector<Row> rows;
  const Reply r = run.browser.request("", "HELLO\r", 0, &rows);
  ASSERT_EQ(r.status, 0) << r.arg(0) << run.out();
  const std::vector<Row> text = rows_of(rows, "1");
  ASSERT_FALSE(text.empty()) << run.out();
  // The typed line is echoed, then the program shows it.
  std::vector<std::string> shown;
  for (const Row& t : text) shown.push_back(t[5]);
  ASSERT_GE(shown.size(), 2u);
  EXPECT_EQ(shown[0], "HELLO");
  EXPECT_EQ(shown[1], "GOT HELLO");
  const std::vector<Row> errors = rows_of(rows, "98");
  ASSERT_EQ(errors.size(), 1u) << run.out();
  EXPECT_FALSE(errors[0][5].empty());
  EXPECT_EQ(rows.back()[0], "99");
  EXPECT_TRUE(run.ended());
}

// The input field's flags and length: a field of 100 announced as 10, a
// timed input with flag 8 and its seconds, which a reply with accept flags
// 7 abandons.
TEST(WebSession, TimedInputAndItsTimeOut) {
  WebRun run("10 A=9\n20 TINPUT 50,A\n30 PRINT \"V\";A\n");
  const std::vector<Row> fields = rows_of(run.rows, "2");
  ASSERT_EQ(fields.size(), 1u) << run.out();
  EXPECT_EQ(std::stoi(fields[0][4]) & 8, 8);
  EXPECT_EQ(fields[0][5], "5");
  std::vector<Row> rows;
  ASSERT_EQ(run.browser.request("", "", 7, &rows).status, 0) << run.out();
  const std::vector<Row> text = rows_of(rows, "1");
  ASSERT_FALSE(text.empty()) << run.out();
  EXPECT_EQ(text.back()[5], "V 9 ");
  EXPECT_EQ(rows.back()[0], "99");
}

// The input-field row over the input settings: its length (value 3) and
// flags (value 4): 1 echo off, 2 capitals (lower-case word 0), 4 a negative
// field length, 5 with length 1 when neither delimiter is set, 8 a timed
// input with its seconds in text 1.
TEST(WebSession, InputFieldFlagsFollowTheInputSettings) {
  const struct {
    const char* settings;
    const char* input;
    const char* length;
    int flags;
    const char* text;
  } cases[] = {
      {"STMA 4,10,30", "INPUT A$", "30", 0, ""},
      {"STMA 4,10,30 \\ STMA 6,0", "INPUT A$", "30", 1, ""},
      {"STMA 4,10,30 \\ STMA 7,1", "INPUT A$", "30", 2, ""},
      {"STMA 4,10,30 \\ STMA 6,0 \\ STMA 7,1", "INPUT A$", "30", 3, ""},
      {"STMA 4,10,-5", "INPUT A$", "5", 4, ""},
      {"STMA 4,4,255 \\ STMA 4,5,255", "INPUT A$", "1", 5, ""},
      {"STMA 4,10,30", "TINPUT 120,A$", "30", 8, "12"},
      {"STMA 4,10,30 \\ STMA 6,0", "TINPUT 5,A$", "30", 9, "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.settings) + " " + c.input);
    WebRun run(std::string("5 DIM A$(40)\n10 ") + c.settings + "\n20 " + c.input + "\n");
    const std::vector<Row> fields = rows_of(run.rows, "2");
    ASSERT_EQ(fields.size(), 1u) << run.out();
    EXPECT_EQ(fields[0][3], c.length);
    EXPECT_EQ(fields[0][4], std::to_string(c.flags));
    EXPECT_EQ(fields[0][5], c.text);
  }
}

// A time-out reply (accept flags 7) abandons the timed input it answers;
// at a later input without a time-out the same kind of reply is typed
// input.
TEST(WebSession, ATimeOutReplyAbandonsOnlyATimedInput) {
  WebRun run("5 DIM B$(10)\n10 A=9\n20 TINPUT 50,A\n30 INPUT B$\n40 PRINT \"V\";A;\"[\";B$;\"]\"\n");
  ASSERT_EQ(rows_of(run.rows, "2").size(), 1u) << run.out();
  std::vector<Row> rows;
  ASSERT_EQ(run.browser.request("", "", 7, &rows).status, 0) << run.out();
  const std::vector<Row> second = rows_of(rows, "2");
  ASSERT_EQ(second.size(), 1u) << run.out();
  EXPECT_EQ(std::stoi(second[0][4]) & 8, 0);
  rows.clear();
  ASSERT_EQ(run.browser.request("", "XY\r", 7, &rows).status, 0) << run.out();
  const std::vector<std::string> text = text_rows(rows);
  ASSERT_FALSE(text.empty()) << run.out();
  EXPECT_NE(text.back().find("V 9 [XY]"), std::string::npos) << text.back();
  EXPECT_EQ(rows.back()[0], "99");
}

// The fatal report ABORT.<pid> in the job's directory, once it is whole (it
// is written after the browser has been told), and the pid; empty when none
// came.
std::string fatal_report(const fs::path& dir, pid_t* pid) {
  std::string report;
  qrt_test::eventually([&] {
    for (const fs::directory_entry& e : fs::directory_iterator(dir))
      if (e.path().filename().string().rfind("ABORT.", 0) == 0) {
        *pid = std::atoi(e.path().extension().c_str() + 1);
        report = read_file(e.path());
      }
    return report.find("O/S Code") != std::string::npos;
  }, 10);
  return report;
}

// A fatal end during a request (the string store's reorganisation finds
// no place for its work file) tells the browser where the report is, and
// ends the dialogue.
TEST(WebSession, AFatalEndIsAnErrorRowAndTheEnd) {
  WebInstallation w(WebInstallation::Programs{{"PROG", "10 FOR I=1 TO 100000\n20 DIM A$(1000)\n30 NEXT I\n"}},
                    "BBTMP=/no/such/directory ");
  BrokerStandin b(w.definitions());
  ASSERT_TRUE(b.ready()) << b.errors();
  Browser browser(b.port);
  std::vector<Row> rows;
  ASSERT_EQ(browser.request("PROG", "127.0.0.1;alice", 0, &rows).status, 0) << read_file(w.demo / "web.out");
  pid_t pid = 0;
  EXPECT_NE(fatal_report(w.demo, &pid), "") << read_file(w.demo / "web.out");
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(rows[rows.size() - 2],
            (Row{"98", "0", "0", "0", "0", "Fatal Termination Condition.  See ABORT." + std::to_string(pid), ""}));
  EXPECT_EQ(rows.back()[0], "99");
  EXPECT_TRUE(qrt_test::eventually([&] { return b.instances("qrw").empty(); }));
}

// MCREATE without memory for its item text (the preloaded library refuses
// the allocation of its size) ends the job with fatal condition 14: the
// report names it, the browser gets the fatal row and the end, and the
// program goes no further.
TEST(WebSession, MenuTextWithoutMemoryIsFatal14) {
  constexpr int kItems = 250007;
  const std::string n = std::to_string(kItems);
  WebInstallation w(WebInstallation::Programs{{"PROG", "5 DIM I$(" + n + ")\n10 I$=FILL$(" + n +
                                                           ")\n20 MCREATE \"m1\",\"w1\",\"Head\",I$,\"\",0,E\n"
                                                           "30 PRINT \"NOT HERE\"\n"}},
                    std::string("LD_PRELOAD=") + ALLOC_FAILURE_PATH + " ALLOC_FAILURE_SIZE=" +
                        std::to_string(kItems + 1) + " ");
  BrokerStandin b(w.definitions());
  ASSERT_TRUE(b.ready()) << b.errors();
  Browser browser(b.port);
  std::vector<Row> rows;
  ASSERT_EQ(browser.request("PROG", "127.0.0.1;alice", 0, &rows).status, 0) << read_file(w.demo / "web.out");
  pid_t pid = 0;
  const std::string report = fatal_report(w.demo, &pid);
  EXPECT_NE(report.find("Q/RT Code = 14\n"), std::string::npos) << report << read_file(w.demo / "web.out");
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(rows[rows.size() - 2][0], "98");
  EXPECT_EQ(rows[rows.size() - 2][5].rfind("Fatal Termination Condition.  See ABORT.", 0), 0u);
  EXPECT_EQ(rows.back()[0], "99");
  EXPECT_TRUE(rows_of(rows, "14").empty());
  for (const Row& r : rows_of(rows, "1")) EXPECT_EQ(r[5].find("NOT HERE"), std::string::npos);
}

// The input field stands where the text shown before it ends (the prompt
// " ? " last): after text on the line, after a cursor move and its text,
// on the next row after a line.
TEST(WebSession, AnInputFieldStandsWhereTheTextEnds) {
  const struct {
    const char* before;
    const char* row;
    const char* column;
  } cases[] = {
      {"10 PRINT \"NAME? \";\n", "0", "9"},
      {"10 PRINT @(10,5);\"AB\";\n", "4", "14"},
      {"10 PRINT \"X\"\n15 PRINT \"YY\";\n", "1", "5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    WebRun run(std::string("5 DIM A$(20)\n") + c.before + "20 INPUT A$\n");
    const std::vector<Row> fields = rows_of(run.rows, "2");
    ASSERT_EQ(fields.size(), 1u) << run.out();
    EXPECT_EQ(fields[0][1], c.row);
    EXPECT_EQ(fields[0][2], c.column);
  }
}

TEST(WebSession, AFieldOver80IsAnnouncedAs10) {
  WebRun run("10 DIM A$(100)\n20 INPUT A$\n");
  const std::vector<Row> fields = rows_of(run.rows, "2");
  ASSERT_EQ(fields.size(), 1u) << run.out();
  EXPECT_EQ(fields[0][3], "10");
}

// A request for another service of the server is answered with an error
// by the waiting job, which then serves the browser's next ProcessScreen.
TEST(WebSession, AnotherServiceIsAnsweredWithAnError) {
  WebRun run("5 DIM A$(20)\n10 INPUT A$\n20 PRINT \"GOT \";A$\n", "PROG", "127.0.0.1;alice",
             "[service qrw.OTHER]\nparam1=IN,1,10,0,1\n");
  ASSERT_EQ(rows_of(run.rows, "2").size(), 1u) << run.out();
  const int other = run.browser.c.service("qrw.OTHER");
  ASSERT_NE(other, 0);
  const Reply e = run.browser.c.execute(other, {"x"});
  EXPECT_EQ(e.status, 1);
  EXPECT_EQ(e.arg(0), "No service named 'OTHER' found.");
  std::vector<Row> rows;
  ASSERT_EQ(run.browser.request("", "ONE\r", 0, &rows).status, 0) << run.out();
  std::vector<std::string> shown;
  for (const Row& t : rows_of(rows, "1")) shown.push_back(t[5]);
  EXPECT_EQ(shown, (std::vector<std::string>{"ONE", "GOT ONE"})) << run.out();
}

// Two browsers at once: two web jobs, each browser gets its own rows.
TEST(WebSession, TwoDialoguesAtOnce) {
  WebInstallation w(WebInstallation::Programs{{"ASK", "5 DIM A$(20)\n10 INPUT A$\n20 PRINT \"GOT \";A$\n"}});
  BrokerStandin b(w.definitions());
  ASSERT_TRUE(b.ready()) << b.errors();
  Browser one(b.port), two(b.port);
  std::vector<Row> r1, r2;
  ASSERT_EQ(one.request("ASK", "10.0.0.1;ann", 0, &r1).status, 0) << read_file(w.demo / "web.out");
  ASSERT_EQ(two.request("ASK", "10.0.0.2;bob", 0, &r2).status, 0) << read_file(w.demo / "web.out");
  ASSERT_EQ(rows_of(r1, "2").size(), 1u);
  ASSERT_EQ(rows_of(r2, "2").size(), 1u);
  r1.clear();
  r2.clear();
  ASSERT_EQ(two.request("", "SECOND\r", 0, &r2).status, 0);
  ASSERT_EQ(one.request("", "FIRST\r", 0, &r1).status, 0);
  auto shown = [](const std::vector<Row>& rows) {
    std::vector<std::string> out;
    for (const Row& t : rows_of(rows, "1")) out.push_back(t[5]);
    return out;
  };
  EXPECT_EQ(shown(r1), (std::vector<std::string>{"FIRST", "GOT FIRST"}));
  EXPECT_EQ(shown(r2), (std::vector<std::string>{"SECOND", "GOT SECOND"}));
  EXPECT_EQ(r1.back()[0], "99");
  EXPECT_EQ(r2.back()[0], "99");
  EXPECT_TRUE(qrt_test::eventually([&] { return b.instances("qrw").empty(); }));
}

// Two web jobs stream long outputs at once through the same broker, their
// blocks fetched in turn: each browser gets every line of its own job, in
// order, while the jobs go on making rows as their last blocks are served.
TEST(WebSession, TwoLongOutputsAtOnceKeepTheirOrder) {
  constexpr int kLines = 2000;
  WebInstallation w(WebInstallation::Programs{
      {"ONE", "10 FOR I=1 TO " + std::to_string(kLines) + "\n20 PRINT \"ONE \";I\n30 NEXT I\n"},
      {"TWO", "10 FOR I=1 TO " + std::to_string(kLines) + "\n20 PRINT \"TWO \";I\n30 NEXT I\n"}});
  BrokerStandin b(w.definitions());
  ASSERT_TRUE(b.ready()) << b.errors();
  Browser one(b.port), two(b.port);
  ASSERT_EQ(one.c.execute(one.screen, {"ONE", "10.0.0.1;ann", "0"}).status, 0) << read_file(w.demo / "web.out");
  ASSERT_EQ(two.c.execute(two.screen, {"TWO", "10.0.0.2;bob", "0"}).status, 0) << read_file(w.demo / "web.out");
  struct Stream {
    Browser* browser;
    std::vector<std::string> texts;
    bool ended = false;
  } streams[] = {{&one, {}, false}, {&two, {}, false}};
  // One block of rows of each in turn until both have ended.
  for (int guard = 0; guard < 10000 && !(streams[0].ended && streams[1].ended); ++guard) {
    for (Stream& st : streams) {
      if (st.ended) continue;
      PIPE* p = st.browser->c.p;
      put_id_request(p, ClientRequest::Fetch, st.browser->screen);
      ASSERT_EQ(PIPE_Send(p), 0);
      ASSERT_EQ(PIPE_Read(p), 0) << read_file(w.demo / "web.out");
      int k;
      while ((k = PIPE_DeBlock(p)) == 0)
        if (std::string(PIPE_Arg(p, 0)) == "1") st.texts.emplace_back(PIPE_Arg(p, 5));
      PIPE_Reset(p);
      st.ended = k == 1;
    }
  }
  for (int s = 0; s < 2; ++s) {
    SCOPED_TRACE(s == 0 ? "ONE" : "TWO");
    ASSERT_EQ(streams[s].texts.size(), static_cast<size_t>(kLines));
    for (int i = 0; i < kLines; ++i)
      ASSERT_EQ(streams[s].texts[static_cast<size_t>(i)], (s == 0 ? "ONE  " : "TWO  ") + std::to_string(i + 1) + " ");
  }
  EXPECT_TRUE(qrt_test::eventually([&] { return b.instances("qrw").empty(); }));
}

// A browser that goes while the rows of a long output flow: the job goes
// on without it (every further row fails, none is waited for) and ends at
// its program's end.
TEST(WebSession, ABrowserThatGoesWhileRowsFlowLeavesTheJobToEnd) {
  WebInstallation w(WebInstallation::Programs{{"LONG", "10 FOR I=1 TO 3000\n20 PRINT \"LINE \";I\n30 NEXT I\n"}});
  BrokerStandin b(w.definitions());
  ASSERT_TRUE(b.ready()) << b.errors();
  {
    Browser browser(b.port);
    ASSERT_EQ(browser.c.execute(browser.screen, {"LONG", "127.0.0.1;alice", "0"}).status, 0)
        << read_file(w.demo / "web.out");
    put_id_request(browser.c.p, ClientRequest::Fetch, browser.screen);
    ASSERT_EQ(PIPE_Send(browser.c.p), 0);
    ASSERT_EQ(PIPE_Read(browser.c.p), 0) << "the first block of rows";
    PIPE_Reset(browser.c.p);
  }
  EXPECT_TRUE(qrt_test::eventually([&] { return b.instances("qrw").empty(); })) << read_file(w.demo / "web.out");
  EXPECT_NE(b.errors().find(" exit 0\n"), std::string::npos) << b.errors() << read_file(w.demo / "web.out");
}

// The window routines in web mode, each a row: a bordered window made with
// its size less 2 and its name upper-cased and cut to 10, BOX with its
// first corner 0-based, a status message cut to 132, a text of 300 sent as
// its first 255, and a number asked of the browser.
TEST(WebSession, WindowRoutinesBecomeRows) {
  WebRun run("5 DIM T$(300),M$(200)\n"
             "10 WMAKE \"longwindowname\",2,5,10,40,1,E\n"
             "20 BOX 3,4,8,9,E\n"
             "30 M$=FILL$(200) \\ T$=FILL$(300)\n"
             "31 FOR I=1 TO 200\n32 M$(I,I)=\"m\"\n33 NEXT I\n"
             "34 FOR I=1 TO 300\n35 T$(I,I)=\"t\"\n36 NEXT I\n"
             "38 STATUSMESSAGE M$,E\n"
             "40 SETTEXT 7,T$,E\n"
             "45 BUTTON 4,1,1,12,20,\"OK\",0,E\n"
             "46 I=3 \\ J=7 \\ AXSET 2,\"PROP(I,J)\",\"V\",E,I,J\n"
             "47 AXSET 2,\"SIZE\",12,E\n"
             "50 GETNUMBER 9,N,E \\ PRINT \"N=\";N\n");
  ASSERT_EQ(run.first.status, 0) << run.out();
  const std::vector<Row> window = rows_of(run.rows, "3");
  ASSERT_EQ(window.size(), 1u) << run.out();
  EXPECT_EQ(window[0], (Row{"3", "2", "5", "0", "0", "LONGWINDOW", "8;38;1;"}));
  const std::vector<Row> box = rows_of(run.rows, "55");
  ASSERT_EQ(box.size(), 1u) << run.out();
  EXPECT_EQ(box[0], (Row{"55", "2", "3", "9", "8", "", ""}));
  const std::vector<Row> status = rows_of(run.rows, "48");
  ASSERT_EQ(status.size(), 1u) << run.out();
  EXPECT_EQ(status[0][5], std::string(132, 'm'));
  const std::vector<Row> text = rows_of(run.rows, "38");
  ASSERT_EQ(text.size(), 1u) << run.out();
  EXPECT_EQ(text[0][5], "7;255;");
  EXPECT_EQ(text[0][6], std::string(255, 't'));
  const std::vector<Row> buttons = rows_of(run.rows, "24");
  ASSERT_EQ(buttons.size(), 1u) << run.out();
  EXPECT_EQ(buttons[0], (Row{"24", "0", "0", "20", "0", "OK", "4;12;;"}));
  const std::vector<Row> props = rows_of(run.rows, "52");
  ASSERT_EQ(props.size(), 2u) << run.out();
  EXPECT_EQ(props[0], (Row{"52", "0", "0", "0", "1", "PROP(3,7)", "V"}));
  EXPECT_EQ(props[1], (Row{"52", "0", "0", "0", "0", "SIZE", "12"}));
  const std::vector<Row> ask = rows_of(run.rows, "34");
  ASSERT_EQ(ask.size(), 1u) << run.out();
  EXPECT_EQ(ask[0][5], "9;");
  std::vector<Row> rows;
  ASSERT_EQ(run.browser.request("", "42", 2, &rows).status, 0) << run.out();
  const std::vector<Row> shown = rows_of(rows, "1");
  ASSERT_FALSE(shown.empty()) << run.out();
  EXPECT_EQ(shown.back()[5], "N= 42 ");
}

// A ProcessScreen defined with one input too few is answered with the
// error of the parameter that failed; a text column narrower than a row's
// text fails the row with the column's number.
TEST(WebSession, ParameterFailuresAnswerThePeer) {
  {
    WebInstallation w(WebInstallation::Programs{{"PROG", "10 PRINT \"X\"\n"}});
    BrokerStandin b(w.definitions("", "param1=PROGID,1,80,0,1\nparam2=ACCEPT,1,80,0,1\n"));
    ASSERT_TRUE(b.ready()) << b.errors();
    Browser browser(b.port);
    const Reply r = browser.c.execute(browser.screen, {"PROG", "127.0.0.1;alice"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.arg(0), "Error getting input parameters for ProcessScreen. Error = -2 Parameter = 2");
    EXPECT_TRUE(qrt_test::eventually([&] { return b.log_count("ABA too many parameters. Maximum allowed : 2") >= 1; }))
        << b.log();
  }
  {
    std::string columns = kScreenColumns;
    columns.replace(columns.find("TEXT1,1,132"), 11, "TEXT1,1,131");
    WebInstallation w(WebInstallation::Programs{
        {"PROG", "5 DIM M$(200)\n10 M$=FILL$(200)\n20 FOR I=1 TO 200\n30 M$(I,I)=\"m\"\n40 NEXT I\n"
                 "50 STATUSMESSAGE M$,E\n"}});
    BrokerStandin b(w.definitions("", kScreenParams, columns));
    ASSERT_TRUE(b.ready()) << b.errors();
    Browser browser(b.port);
    std::vector<Row> rows;
    ASSERT_EQ(browser.request("PROG", "127.0.0.1;alice", 0, &rows).status, 0) << read_file(w.demo / "web.out");
    EXPECT_EQ(browser.fetch_error, "Error returning result set parameters for ProcessScreen. Error = -11 Parameter = 5")
        << read_file(w.demo / "web.out");
  }
}

// With LogLevel bit 2 every call of the service-side layer is traced in
// the server log, at its start and at its end with its result.
TEST(WebSession, CallTraceWithLogLevelBit2) {
  WebInstallation w(WebInstallation::Programs{{"PROG", "10 PRINT \"X\"\n"}});
  BrokerStandin b(w.definitions(), "LogLevel=2\n");
  ASSERT_TRUE(b.ready()) << b.errors();
  Browser browser(b.port);
  std::vector<Row> rows;
  ASSERT_EQ(browser.request("PROG", "127.0.0.1;alice", 0, &rows).status, 0);
  EXPECT_TRUE(qrt_test::eventually([&] { return b.instances("qrw").empty(); }));
  EXPECT_GE(b.log_count("component trace : abaNextService start"), 1) << b.log();
  EXPECT_GE(b.log_count("component trace : abaNextService end : Returning "), 1) << b.log();
  EXPECT_GE(b.log_count("component trace : abaStoreBinParam end : Returning 0"), 7) << b.log();
}

// While a reply is awaited, a ProcessScreen of another kind is typed ahead
// and its rows end; the reply of the kind awaited answers the question.
TEST(WebSession, AnExtraRequestDuringAReplyIsTypedAhead) {
  WebRun run("5 DIM A$(20)\n10 GETNUMBER 9,N,E\n20 INPUT A$\n30 PRINT \"N=\";N;\"A=\";A$\n");
  ASSERT_EQ(rows_of(run.rows, "34").size(), 1u) << run.out();
  std::vector<Row> ahead;
  ASSERT_EQ(run.browser.request("", "AB\r", 0, &ahead).status, 0) << run.out();
  EXPECT_TRUE(rows_of(ahead, "1").empty());
  std::vector<Row> rows;
  ASSERT_EQ(run.browser.request("", "5", 2, &rows).status, 0) << run.out();
  std::vector<std::string> shown;
  for (const Row& t : rows_of(rows, "1")) shown.push_back(t[5]);
  ASSERT_FALSE(shown.empty()) << run.out();
  EXPECT_EQ(shown.back(), "N= 5 A=AB") << run.out();
}

// MACTION asks the browser: the reply "3;ABC" sets the item and the text.
TEST(WebSession, MenuActionTakesItsReply) {
  WebRun run("5 DIM T$(10)\n10 X=2 \\ MACTION \"menu1\",X,E,T$\n20 PRINT \"X=\";X;\"T=\";T$\n");
  const std::vector<Row> ask = rows_of(run.rows, "15");
  ASSERT_EQ(ask.size(), 1u) << run.out();
  EXPECT_EQ(ask[0], (Row{"15", "0", "0", "0", "2", "MENU1", ""}));
  std::vector<Row> rows;
  ASSERT_EQ(run.browser.request("", "3;ABC", 1, &rows).status, 0) << run.out();
  const std::vector<Row> shown = rows_of(rows, "1");
  ASSERT_FALSE(shown.empty()) << run.out();
  EXPECT_EQ(shown.back()[5], "X= 3 T=ABC");
}

// The questions to the browser: each row, then the reply of its kind lands
// in the routine's variable.
TEST(WebSession, RepliesLandInVariables) {
  WebRun run("5 DIM T$(10),G$(10)\n10 GETTEXT 4,T$,E\n20 GETCOLOUR 4,1,C,E\n30 GETGUIOPT 7,G$,E\n"
             "40 B=64 \\ MESSAGEBOX \"Body\",\"Head\",B,E\n50 PRINT T$;\"/\";C;\"/\";G$;\"/\";B\n");
  const struct {
    const char* code;
    Row row;
    int kind;
    const char* reply;
  } steps[] = {
      {"35", {"35", "0", "0", "10", "0", "4;", ""}, 3, "HELLO"},
      {"43", {"43", "0", "0", "0", "0", "4;1;", ""}, 4, "12"},
      {"45", {"45", "0", "0", "0", "0", "7;", ""}, 5, "OPT"},
      {"47", {"47", "0", "0", "0", "64", "Head", "Body"}, 6, "2"},
  };
  std::vector<Row> rows = run.rows;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.code);
    const std::vector<Row> asked = rows_of(rows, step.code);
    ASSERT_EQ(asked.size(), 1u) << run.out();
    EXPECT_EQ(asked[0], step.row);
    rows.clear();
    ASSERT_EQ(run.browser.request("", step.reply, step.kind, &rows).status, 0) << run.out();
  }
  const std::vector<Row> shown = rows_of(rows, "1");
  ASSERT_FALSE(shown.empty()) << run.out();
  EXPECT_EQ(shown.back()[5], "HELLO/ 12 /OPT/ 2 ");
}

// The window routines that carry their arguments as they are.
TEST(WebSession, PlainWindowRows) {
  WebRun run("10 WSHOW \"w1\",E \\ WHIDE \"w1\",E \\ WTOP \"w1\",E \\ WBOTTOM \"w1\",E\n"
             "20 WMOVE \"w1\",3,6,E \\ WTITLE \"w1\",\"Head\",2,E \\ WCLEAR \"w1\",E\n"
             "30 WSCROLLUP 2,E \\ WSCROLLDOWN 3,E \\ WSREGION 4,9,E \\ WERASE E\n"
             "40 WATSAY \"w1\",5,7,\"hi\",1,E \\ MDELETE \"m1\",E\n"
             "50 LISTBOX 3,2,4,1,5,\"Items\",6,E \\ ADDITEM 3,1,\"one\",E \\ DELITEM 3,1,E\n"
             "60 SETFOCUS 3,E \\ SETNUMBER 3,9,E \\ SETCOLOUR 3,1,4,E \\ SETGUIOPT 2,\"on\",E\n"
             "70 CLEARHOTSPOTS E \\ DELETEWO 3,E \\ AXCALL 1,\"M\",X,E\n"
             "80 TEXTBOX 5,2,3,4,6,\"T\",\"tip\",8,E \\ ADDMENU \"File\",\"Open\",1,2,3,E\n"
             "90 HOTSPOT 2,3,4,5,6,\"six\",7,\"eight\",E\n"
             "95 AXCREATE 8,1,1,4,5,\"Cal\",\"cls\",\"LIC:key1:DATA:d1:\",9,E\n");
  ASSERT_EQ(run.first.status, 0) << run.out();
  std::vector<Row> ops;
  for (const Row& r : run.rows)
    if (r[0] != "56" && r[0] != "1" && r[0] != "99") ops.push_back(r);
  const std::vector<Row> want = {
      {"4", "0", "0", "0", "0", "W1", ""},      {"5", "0", "0", "0", "0", "W1", ""},
      {"13", "0", "0", "0", "0", "W1", ""},     {"6", "0", "0", "0", "0", "W1", ""},
      {"19", "3", "6", "0", "0", "W1", ""},     {"23", "0", "0", "0", "2", "W1", "Head"},
      {"18", "0", "0", "0", "0", "W1", ""},     {"21", "2", "0", "0", "0", "", ""},
      {"20", "3", "0", "0", "0", "", ""},       {"22", "4", "9", "0", "0", "", ""},
      {"8", "0", "0", "0", "0", "", ""},        {"17", "5", "7", "2", "1", "W1", "hi"},
      {"16", "0", "0", "0", "0", "M1", ""},
      {"27", "1", "3", "5", "6", "3;1;", "Items"}, {"30", "0", "0", "0", "0", "3;1;", "one"},
      {"31", "0", "0", "0", "0", "3;1;", ""},       {"36", "0", "0", "0", "0", "3;", ""},
      {"37", "0", "0", "0", "0", "3;9;", ""},       {"44", "0", "0", "0", "0", "3;1;4;", ""},
      {"46", "0", "0", "0", "0", "2;", "on"},       {"42", "0", "0", "0", "0", "", ""},
      {"32", "0", "0", "0", "0", "3;", ""},
      {"29", "1", "2", "6", "8", "5;4;tip;", "T"},  {"40", "0", "0", "0", "0", "File", "1;2;3;Open;"},
      {"41", "1", "2", "5", "4", "7;eight;", "6;six;"},
      {"51", "1", "1", "5", "9", "Cal", "8;4;cls;key1;d1;"},
  };
  EXPECT_EQ(ops, want) << run.out();
}

// A menu whose item text is 600 characters goes in three rows, with the
// more-follows flag 1, 1 and 0.
TEST(WebSession, MenuItemsInSlicesOf255) {
  WebRun run("5 DIM I$(600)\n10 I$=FILL$(600)\n20 FOR K=1 TO 600\n30 I$(K,K)=\"i\"\n40 NEXT K\n"
             "50 MCREATE \"m1\",\"w1\",\"Head\",I$,\"\",0,E\n");
  const std::vector<Row> menu = rows_of(run.rows, "14");
  ASSERT_EQ(menu.size(), 3u) << run.out();
  const char* flags[] = {"1", "1", "0"};
  std::string text;
  for (size_t k = 0; k < menu.size(); ++k) {
    EXPECT_EQ(menu[k][5], std::string("W1;M1;0;Head;") + flags[k] + ";") << k;
    text += menu[k][6];
  }
  EXPECT_EQ(menu[0][6].size(), 255u);
  EXPECT_EQ(menu[1][6].size(), 255u);
  // No descriptions: their count, their bytes and their text empty.
  EXPECT_EQ(text.substr(text.size() - 6), ";0;0;;");
}

// "Terminate" while the job waits for input: answered with one output
// parameter from a zeroed area, and the job ends.
TEST(WebSession, TerminateEndsAWaitingJob) {
  WebRun run("5 DIM A$(20)\n10 INPUT A$\n");
  ASSERT_EQ(rows_of(run.rows, "2").size(), 1u) << run.out();
  const Reply r = run.browser.c.execute(run.browser.terminate, {});
  EXPECT_EQ(r.status, 0) << r.arg(0);
  EXPECT_EQ(r.args, std::vector<std::string>{"0"});
  EXPECT_TRUE(run.ended());
}

// The screen operations the browser performs itself, each program with
// every row it sends between the special keys and the end: a line inserted
// and deleted at the cursor row, print pass-through on and off around its
// text, the wide and the normal width with the text after them (the switch
// clears the screen), a box character alone in its row with the graphics
// flag, and WRESIZE with the size less the border of the window's style.
TEST(WebSession, ScreenOperationRows) {
  const struct {
    const char* what;
    const char* source;
    std::vector<Row> rows;
  } cases[] = {
      {"insert and delete line", "10 PRINT @(0,5);\"A\";@(-36);@(0,7);@(-37)\n",
       {{"1", "4", "0", "1", "0", "A", ""}, {"49", "4", "0", "0", "0", "", ""}, {"50", "6", "0", "0", "0", "", ""}}},
      {"pass-through", "10 STMA 6,102 \\ PRINT \"X\"; \\ STMA 7,102 \\ PRINT \"Y\"\n",
       {{"53", "0", "0", "0", "0", "", ""},
        {"1", "0", "0", "1", "0", "X", ""},
        {"54", "0", "0", "0", "0", "", ""},
        {"1", "0", "1", "1", "0", "Y", ""}}},
      {"wide and normal width", "10 PRINT @(-132);\"W\";@(-80);\"N\"\n",
       {{"1", "0", "0", "1", "257", "W", ""}, {"1", "0", "0", "1", "129", "N", ""}}},
      {"box character", "10 PRINT \"A\";@(3,-100);\"B\"\n",
       {{"1", "0", "0", "1", "0", "A", ""}, {"1", "0", "1", "1", "64", "+", ""}, {"1", "0", "2", "1", "0", "B", ""}}},
      {"resize", "10 WMAKE \"w1\",2,5,10,40,1,E \\ WRESIZE \"w1\",3,4,12,30,E\n"
                 "20 WMAKE \"w2\",1,1,5,5,4,E \\ WRESIZE \"w2\",2,2,6,7,E \\ WRESIZE \"w3\",2,2,6,7,E\n"
                 "30 WDELETE \"w1\",E \\ WRESIZE \"w1\",3,4,12,30,E \\ WRESIZE \"w2\",E\n",
       {{"3", "2", "5", "0", "0", "W1", "8;38;1;"},
        {"12", "4", "5", "0", "0", "W1", "10;28;"},
        {"3", "1", "1", "0", "0", "W2", "4;4;4;"},
        {"12", "2", "2", "0", "0", "W2", "5;6;"},
        {"12", "2", "2", "0", "0", "W3", "6;7;"},
        {"7", "0", "0", "0", "0", "W1", ""},
        {"12", "3", "4", "0", "0", "W1", "12;30;"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WebRun run(c.source);
    ASSERT_EQ(run.first.status, 0) << run.first.arg(0) << run.out();
    std::vector<Row> ops;
    for (const Row& r : run.rows)
      if (r[0] != "56" && r[0] != "99") ops.push_back(r);
    EXPECT_EQ(ops, c.rows) << run.out();
  }
}

// Once a program runs, a program change is told to the browser with the
// new program's name; the first program's own load is not.
TEST(WebSession, AProgramChangeIsRow57) {
  WebInstallation w(WebInstallation::Programs{{"PROG", "10 PRINT \"ONE\"\n20 RUN \"PROG2\"\n"},
                                              {"PROG2", "10 PRINT \"TWO\"\n"}});
  BrokerStandin b(w.definitions());
  ASSERT_TRUE(b.ready()) << b.errors();
  Browser browser(b.port);
  std::vector<Row> rows;
  ASSERT_EQ(browser.request("PROG", "127.0.0.1;alice", 0, &rows).status, 0) << read_file(w.demo / "web.out");
  std::vector<std::string> seen;
  for (const Row& r : rows)
    if (r[0] == "1" || r[0] == "57") seen.push_back(r[0] + " " + r[5]);
  EXPECT_EQ(seen, (std::vector<std::string>{"1 ONE", "57 prog2", "1 TWO"})) << read_file(w.demo / "web.out");
}

// A component on the service-side layer keeps each client's context
// between its requests: read into its own buffer, put back counted on.
TEST(ServiceSideContext, AClientsCountGoesOnAcrossItsRequests) {
  BrokerStandin b(std::string("[context tally]\nfield1=N,1,20,0\n[server aba]\nprogram=") + CF_ABA_COMPONENT_PATH +
                  "\ncontexts=tally\n[service aba.COUNT]\nparam1=NAME,1,80,0,1\nparam2=OUT,1,80,0,2\n");
  ASSERT_TRUE(b.ready()) << b.errors();
  FrameClient one(b.port), two(b.port);
  ASSERT_EQ(one.connect().status, 0);
  ASSERT_EQ(two.connect().status, 0);
  const struct {
    FrameClient* client;
    const char* name;
    const char* out;
  } steps[] = {{&one, "a", "a:0"}, {&one, "b", "b:1"}, {&two, "c", "c:0"}, {&one, "d", "d:2"}, {&two, "e", "e:1"}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    const Reply r = step.client->execute(step.client->service("aba.COUNT"), {step.name});
    ASSERT_EQ(r.status, 0) << r.arg(0) << b.log();
    EXPECT_EQ(r.arg(0), step.out) << b.log();
  }
}

// One process serves requests of services with other items in turn: each
// request stores by its own service's items, also where the request before
// ended storing outputs of another shape.
TEST(ServiceSideContext, EachRequestStoresByItsOwnServicesItems) {
  BrokerStandin b(std::string("[context tally]\nfield1=N,1,20,0\n[server aba]\nprogram=") + CF_ABA_COMPONENT_PATH +
                  "\nmax=1\ncontexts=tally\n[service aba.COUNT]\nparam1=NAME,1,80,0,1\nparam2=OUT,1,80,0,2\n"
                  "[service aba.TWO]\nparam1=FIRST,1,10,0,2\nparam2=SECOND,1,20,0,2\n");
  ASSERT_TRUE(b.ready()) << b.errors();
  FrameClient c(b.port);
  ASSERT_EQ(c.connect().status, 0);
  const struct {
    const char* service;
    std::vector<std::string> in, out;
  } steps[] = {{"aba.COUNT", {"a"}, {"a:0"}},
               {"aba.TWO", {}, {"one", "two"}},
               {"aba.COUNT", {"b"}, {"b:1"}},
               {"aba.TWO", {}, {"one", "two"}}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.service);
    const Reply r = c.execute(c.service(step.service), step.in);
    ASSERT_EQ(r.status, 0) << r.arg(0) << b.log();
    std::vector<std::string> out;
    for (size_t i = 0; i < step.out.size(); ++i) out.push_back(r.arg(i));
    EXPECT_EQ(out, step.out) << b.log();
  }
  EXPECT_EQ(b.instances("aba").size(), 1u) << "one process served them all";
}

TEST(WebSession, TheFirstRequestRunsItsProgramAndTheEndComesAsRow99) {
  WebInstallation w(WebInstallation::Programs{{"PAYROLL", "10 PRINT \"HELLO \";\"WEB\"\n"}});
  BrokerStandin b(w.definitions());
  ASSERT_TRUE(b.ready()) << b.errors();
  Browser browser(b.port);
  std::vector<Row> rows;
  const Reply r = browser.request("PAYROLL A B", "127.0.0.1;alice", 0, &rows);
  ASSERT_EQ(r.status, 0) << r.arg(0) << read_file(w.demo / "web.out");
  ASSERT_FALSE(rows.empty()) << read_file(w.demo / "web.out");
  for (const Row& row : rows) EXPECT_EQ(row.size(), 7u);
  // The special keys come first; the text follows; the end closes.
  EXPECT_EQ(rows.front()[0], "56");
  const std::vector<Row> text = rows_of(rows, "1");
  ASSERT_GE(text.size(), 1u);
  EXPECT_EQ(text[0], (Row{"1", "0", "0", "9", text[0][4], "HELLO WEB", ""}));
  EXPECT_EQ(rows.back()[0], "99");
  EXPECT_TRUE(qrt_test::eventually([&] { return b.instances("qrw").empty(); }));
}

}  // namespace
