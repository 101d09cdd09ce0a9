// Jobs started for the remote IDE (-D) on a pty, with the IDE peer typing
// its commands and answering the link's acknowledgements and events.
#include "support/ide_peer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using qrt_test::GuiCommand;
using qrt_test::IdeMessage;
using qrt_test::IdePeer;
using qrt_test::PtySession;
using qrt_test::SessionOptions;

namespace {

using Fields = std::vector<std::string>;

SessionOptions ide_options() {
  SessionOptions o;
  o.args = {"-D"};
  return o;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The acknowledgements among the fresh messages, each as its fields.
std::vector<Fields> acks(const IdePeer& ide) {
  std::vector<Fields> out;
  for (const IdeMessage& m : ide.fresh())
    if (m.number == 150) out.push_back(m.fields);
  return out;
}

// The place of the first fresh acknowledgement among the client's commands
// (the commands' count when there is none yet).
size_t ack_index(const IdePeer& ide) {
  for (const IdeMessage& m : ide.fresh())
    if (m.number == 150) return m.index;
  return ide.client.commands().size();
}

TEST(RemoteIdeSession, StartNeedsAClientOf313AndAStartStatusOf0) {
  const struct {
    int version;
    int status;
    bool fatal;
  } cases[] = {{312, 0, true}, {313, 0, false}, {323, 4, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version * 100 + c.status);
    PtySession s(ide_options());
    ASSERT_TRUE(s.start()) << s.error();
    IdePeer ide(s, c.version);
    ide.start_status = c.status;
    if (c.fatal) {
      EXPECT_EQ(ide.finish(), 1);
      const std::string report = read_file(s.dir() / ("ABORT." + std::to_string(s.pid())));
      EXPECT_NE(report.find("9875"), std::string::npos) << report;
      continue;
    }
    ASSERT_TRUE(ide.serve_prompt()) << s.folded();
    const auto& cs = ide.client.commands();
    size_t k149 = 0;
    while (k149 < cs.size() && cs[k149].number != 149) ++k149;
    ASSERT_LT(k149, cs.size());
    // The interrupt key is told after the start, and the prompt's line read
    // reports run state 0.
    ASSERT_EQ(ide.events(10).size(), 1u);
    ASSERT_TRUE(ide.serve([&] { return !ide.events(3).empty(); }));
    EXPECT_EQ(ide.events(3).back(), (Fields{"0", "-1", "-1"}));
    EXPECT_EQ(ide.end_with(SIGTERM), 0);
  }
}

// H: the acknowledgement, then the variables as blocks of a three-digit
// length (each under 512 characters in all), ended by "000".
TEST(RemoteIdeSession, VariablesComeInBlocksAfterTheAcknowledgement) {
  PtySession s(ide_options());
  ASSERT_TRUE(s.start()) << s.error();
  IdePeer ide(s);
  ASSERT_TRUE(ide.serve_prompt()) << s.folded();
  ide.mark();
  ide.command('H');
  ASSERT_TRUE(ide.serve_for("000")) << ide.client.screen_text();
  ASSERT_EQ(acks(ide), std::vector<Fields>{Fields{}});
  EXPECT_EQ(ide.client.text_after(ack_index(ide)), "000");

  // Enough variables for more than one block: eight strings of 70
  // characters show 64 each.
  for (int i = 1; i <= 8; ++i) {
    s.type_line("DIM S" + std::to_string(i) + "$(80)");
    ASSERT_TRUE(ide.serve_prompt());
    s.type_line("S" + std::to_string(i) + "$=\"" + std::string(70, static_cast<char>('a' + i)) + "\"");
    ASSERT_TRUE(ide.serve_prompt());
  }
  s.type_line("VAR3=33");
  ASSERT_TRUE(ide.serve_prompt());
  ide.mark();
  ide.command('H');
  ASSERT_TRUE(ide.serve([&] {
    const std::string t = ide.client.text_after(ack_index(ide));
    return t.size() > 3 && t.compare(t.size() - 3, 3, "000") == 0;
  })) << ide.client.screen_text();
  std::string blocks = ide.client.text_after(ack_index(ide));
  std::vector<std::string> texts;
  size_t at = 0;
  for (;;) {
    ASSERT_LE(at + 3, blocks.size()) << blocks;
    const int n = std::stoi(blocks.substr(at, 3));
    if (n == 0) break;
    EXPECT_LT(3 + n, 512);
    texts.push_back(blocks.substr(at + 3, static_cast<size_t>(n)));
    at += 3 + static_cast<size_t>(n);
  }
  EXPECT_EQ(at + 3, blocks.size());
  EXPECT_GE(texts.size(), 2u) << blocks;
  std::string all;
  for (const auto& t : texts) all += t;
  EXPECT_NE(all.find("4;VAR30;0;0;2;33"), std::string::npos) << all;
  EXPECT_NE(all.find("3;S1$80;70;0;64;" + std::string(64, 'b')), std::string::npos) << all;
  EXPECT_EQ(ide.end_with(SIGTERM), 0);
}

// B: the command line runs at the prompt; with digit 1 its acknowledgement
// comes after the line has run, with 0 at once.
TEST(RemoteIdeSession, ExecuteAcknowledgesAtOnceOrAfterTheCommand) {
  for (const char* digit : {"0", "1"}) {
    SCOPED_TRACE(digit);
    PtySession s(ide_options());
    ASSERT_TRUE(s.start()) << s.error();
    IdePeer ide(s);
    ASSERT_TRUE(ide.serve_prompt()) << s.folded();
    ide.mark();
    const size_t shown = ide.client.screen_text().size();
    ide.command('B', std::string(digit) + IdePeer::text("PRINT \"RAN\";\"IT\""));
    ASSERT_TRUE(ide.serve([&] {
      return ide.client.screen_text().find("RANIT", shown) != std::string::npos && !acks(ide).empty();
    })) << ide.client.screen_text();
    ASSERT_EQ(acks(ide), std::vector<Fields>{Fields{}});
    size_t ack_at = 0;
    for (const IdeMessage& m : ide.fresh())
      if (m.number == 150) ack_at = m.index;
    std::string after_ack;
    for (size_t k = ack_at; k < ide.client.commands().size(); ++k) after_ack += ide.client.text_after(k);
    const bool ran_before = after_ack.find("RANIT") == std::string::npos;
    EXPECT_EQ(ran_before, std::string(digit) == "1");
    EXPECT_EQ(ide.end_with(SIGTERM), 0);
  }
}

// I: an empty acknowledgement and the end with 0; another end of the job
// reports event 11.
TEST(RemoteIdeSession, CloseDownByTheIdeOrByTheJob) {
  {
    PtySession s(ide_options());
    ASSERT_TRUE(s.start()) << s.error();
    IdePeer ide(s);
    ASSERT_TRUE(ide.serve_prompt()) << s.folded();
    ide.mark();
    ide.command('I');
    ASSERT_TRUE(ide.serve_ack()) << ide.client.screen_text();
    EXPECT_EQ(acks(ide), std::vector<Fields>{Fields{}});
    EXPECT_TRUE(ide.events(11).empty());
    EXPECT_EQ(ide.finish(), 0);
  }
  {
    PtySession s(ide_options());
    ASSERT_TRUE(s.start()) << s.error();
    IdePeer ide(s);
    ASSERT_TRUE(ide.serve_prompt()) << s.folded();
    ide.mark();
    s.type_line("BYE");
    EXPECT_EQ(ide.finish(), 0);
    EXPECT_EQ(ide.events(11).size(), 1u);
    EXPECT_TRUE(acks(ide).empty());
  }
}

}  // namespace

namespace {

// Types a line and serves the job until its prompt is back.
void typed(IdePeer& ide, const std::string& line) {
  ide.session().type_line(line);
  ASSERT_TRUE(ide.serve_prompt()) << ide.client.screen_text();
}

// C toggles the break point at a physical line, at once: a run stops there
// (the IDE gets the message and the stopped state), C again clears it; D
// clears them all, which the IDE hears as event 2 with -1.
TEST(RemoteIdeSession, BreakPointsStopTheRunAndAreCleared) {
  PtySession s(ide_options());
  ASSERT_TRUE(s.start()) << s.error();
  IdePeer ide(s);
  ASSERT_TRUE(ide.serve_prompt()) << s.folded();
  typed(ide, "10 A=1");
  typed(ide, "20 A=2");
  typed(ide, "30 PRINT \"AT END\";A");
  ide.mark();
  ide.command('C', IdePeer::text("2"));
  ASSERT_TRUE(ide.serve_ack());
  EXPECT_EQ(acks(ide), std::vector<Fields>{Fields{}});
  typed(ide, "RUN");
  ASSERT_EQ(ide.events(4).size(), 1u) << ide.client.screen_text();
  EXPECT_EQ(ide.events(4)[0], Fields{"Break Point at 00020 (Physical line 2)\n"});
  EXPECT_EQ(ide.events(6).size(), 1u);
  bool stopped = false;
  for (const Fields& f : ide.events(3)) stopped = stopped || f == Fields{"1", "2", "-1"};
  EXPECT_TRUE(stopped);
  EXPECT_EQ(ide.client.screen_text().find("AT END 1"), std::string::npos);

  ide.mark();
  ide.command('C', IdePeer::text("2"));
  ASSERT_TRUE(ide.serve_ack());
  typed(ide, "RUN");
  EXPECT_NE(ide.client.screen_text().find("AT END 2"), std::string::npos) << ide.client.screen_text();
  EXPECT_TRUE(ide.events(4).empty());

  ide.command('C', IdePeer::text("1"));
  ASSERT_TRUE(ide.serve_ack());
  ide.mark();
  ide.command('D');
  ASSERT_TRUE(ide.serve_ack());
  EXPECT_EQ(ide.events(2), std::vector<Fields>{Fields{"-1"}});
  EXPECT_EQ(acks(ide), std::vector<Fields>{Fields{}});
  typed(ide, "RUN");
  EXPECT_TRUE(ide.events(4).empty());
  EXPECT_EQ(ide.end_with(SIGTERM), 0);
}

// A trace action (a CHAIN with the trace level on) stops the run: the IDE
// gets the text in a message box titled "Trace Action" (style 64) in place
// of the debugger window, and the stopped state at the current line, the
// new program's first; CON goes on there.
TEST(RemoteIdeSession, ATraceActionIsAMessageBoxAndAStop) {
  SessionOptions o = ide_options();
  o.env = {{"BBDEBUG", "Y"}};
  PtySession s(o);
  ASSERT_TRUE(s.start()) << s.error();
  IdePeer ide(s);
  std::vector<GuiCommand> boxes;
  ide.on_command = [&](const GuiCommand& c) {
    if (c.number == 95) boxes.push_back(c);
  };
  ASSERT_TRUE(ide.serve_prompt()) << s.folded();
  for (const char* l : {"10 PRINT \"IN B\"", "20 END", "SAVE \"progb\"", "NEW", "10 PRINT \"IN A\"",
                        "20 CHAIN \"progb\"", "30 PRINT \"NOT HERE\"", "$TRACE 1"})
    typed(ide, l);
  ide.mark();
  typed(ide, "RUN");
  ASSERT_EQ(boxes.size(), 1u) << ide.client.screen_text();
  EXPECT_EQ(boxes[0].fields, (Fields{"\nCHAIN to prog: progb\n", "Trace Action", "64"}));
  EXPECT_EQ(ide.client.screen_text().find("CHAIN to prog"), std::string::npos) << ide.client.screen_text();
  bool stopped = false;
  for (const Fields& f : ide.events(3)) stopped = stopped || f == Fields{"1", "1", "-1"};
  EXPECT_TRUE(stopped);
  const size_t before_con = ide.client.screen_text().size();
  typed(ide, "CON");
  const std::string after = ide.client.screen_text().substr(before_con);
  EXPECT_NE(after.find("IN B"), std::string::npos) << after;
  EXPECT_EQ(after.find("NOT HERE"), std::string::npos) << after;
  EXPECT_EQ(ide.end_with(SIGTERM), 0);
}

// The run states of a run with a terminal INPUT: running, waiting for the
// input, running on once the typed line came, and the prompt's 0.
TEST(RemoteIdeSession, RunStatesAroundATerminalInput) {
  PtySession s(ide_options());
  ASSERT_TRUE(s.start()) << s.error();
  IdePeer ide(s);
  ASSERT_TRUE(ide.serve_prompt()) << s.folded();
  typed(ide, "10 DIM A$(10) \\ INPUT A$");
  ide.mark();
  typed(ide, "20 PRINT \"GOT \";A$");
  // The prompt's line read reports 0 after the prompt is shown.
  ASSERT_TRUE(ide.serve([&] { return !ide.events(3).empty() && ide.events(3).back()[0] == "0"; }));
  ide.mark();
  s.type_line("RUN");
  // A prompt's 0 that comes in late, before the run's first state, is the
  // line typed before RUN.
  auto states = [&] {
    std::vector<std::string> out;
    for (const Fields& f : ide.events(3))
      if (!f.empty() && !(out.empty() && f[0] == "0")) out.push_back(f[0]);
    return out;
  };
  ASSERT_TRUE(ide.serve([&] { return !states().empty() && states().back() == "3"; })) << ide.client.screen_text();
  s.type_line("XY");
  ASSERT_TRUE(ide.serve_for("GOT XY")) << ide.client.screen_text();
  ASSERT_TRUE(ide.serve_prompt()) << ide.client.screen_text();
  ASSERT_TRUE(ide.serve([&] { return !states().empty() && states().back() == "0"; })) << ide.client.screen_text();
  EXPECT_EQ(states(), (std::vector<std::string>{"2", "3", "2", "0"})) << ide.client.screen_text();
  EXPECT_EQ(ide.end_with(SIGTERM), 0);
}

// Break points set and deleted with the debugger's keys reach the IDE:
// ADD BRK as event 1 with the line typed, DEL BRK as event 2 with the
// line's number, CLEAR ALL as event 2 with -1.
TEST(RemoteIdeSession, TheDebuggersBreakKeysTellTheIde) {
  SessionOptions o = ide_options();
  o.env = {{"BBDEBUG", "Y"}};
  PtySession s(o);
  ASSERT_TRUE(s.start()) << s.error();
  IdePeer ide(s);
  ASSERT_TRUE(ide.serve_prompt()) << s.folded();
  typed(ide, "10 A=1");
  typed(ide, "20 A=2");
  typed(ide, "$DEBUG");
  // F3 BREAK, then F2 ADD BRK, F3 DEL BRK and F4 CLEAR ALL in its row.
  auto key = [&](const std::string& text, int n) {
    ide.mark();
    s.type(text + "\x1e" + static_cast<char>(112 + n));
    EXPECT_TRUE(ide.serve_prompt()) << ide.client.screen_text();
  };
  key("", 3);
  const struct {
    const char* typed;
    int key;
    int event;
    const char* line;
  } steps[] = {{"20", 2, 1, "20"}, {"A", 3, 2, "20"}, {"10", 2, 1, "10"}, {"", 4, 2, "-1"}};
  for (const auto& step : steps) {
    SCOPED_TRACE(std::string(step.typed) + " F" + std::to_string(step.key));
    key(step.typed, step.key);
    EXPECT_EQ(ide.events(step.event), std::vector<Fields>{Fields{step.line}}) << ide.client.screen_text();
  }
  EXPECT_EQ(ide.end_with(SIGTERM), 0);
}

// A program whose key is not the job's: A sends no listing, only the
// text "BBKEY Failure!".
TEST(RemoteIdeSession, AProgramOfAnotherKeyIsNotListed) {
  qrt_test::TempDir keyed;
  const std::string saved = (keyed.path / "kprog").string();
  {
    SessionOptions o;
    o.env = {{"BBKEY", "KEY-ONE"}};
    PtySession maker(o);
    ASSERT_TRUE(maker.start() && maker.wait_prompt()) << maker.error();
    maker.type_line("10 PRINT \"SECRET\"");
    ASSERT_TRUE(maker.wait_prompt());
    maker.type_line("SAVE \"" + saved + "\"");
    ASSERT_TRUE(maker.wait_prompt()) << maker.folded();
    maker.type_line("BYE");
    maker.wait_exit();
  }
  ASSERT_TRUE(fs::exists(saved));
  SessionOptions o = ide_options();
  o.env = {{"BBKEY", "KEY-TWO"}};
  PtySession s(o);
  ASSERT_TRUE(s.start()) << s.error();
  IdePeer ide(s);
  ASSERT_TRUE(ide.serve_prompt()) << s.folded();
  typed(ide, "LOAD \"" + saved + "\"");
  ide.command('A');
  ASSERT_TRUE(ide.serve_ack());
  EXPECT_EQ(ide.client.client_files["c:\\fennicktmp"], "BBKEY Failure!") << ide.client.screen_text();
  EXPECT_EQ(ide.end_with(SIGTERM), 0);
}

// E acknowledges the debugger's code and the watch's slot, F the code alone.
TEST(RemoteIdeSession, WatchesAreAddedAndRemoved) {
  PtySession s(ide_options());
  ASSERT_TRUE(s.start()) << s.error();
  IdePeer ide(s);
  ASSERT_TRUE(ide.serve_prompt()) << s.folded();
  typed(ide, "A=1");
  const struct {
    char letter;
    std::string argument;
    Fields ack;
  } cases[] = {
      {'E', IdePeer::text("A"), {"0", "0"}},
      {'E', IdePeer::text("NOSUCH"), {"1", "-1"}},
      {'F', "0;", {"0"}},
      {'F', "9;", {"1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(1, c.letter) + c.argument);
    ide.mark();
    ide.command(c.letter, c.argument);
    ASSERT_TRUE(ide.serve_ack());
    EXPECT_EQ(acks(ide), std::vector<Fields>{c.ack});
  }
  EXPECT_EQ(ide.end_with(SIGTERM), 0);
}

// The server's files live in BBTMP, each made new and private for its use
// and removed after it: A sends the listing to the client file, G makes the
// next line read fetch the client's source and enter it in place of the
// program, and with notices resumed (J 1) a change sends the listing, event
// 9 and the break points again. Suspended (the start state), a change sends
// nothing.
TEST(RemoteIdeSession, SourceTravelsThroughPrivateFilesInBBTMP) {
  SessionOptions o = ide_options();
  o.env = {{"BBTMP", "{dir}/ide_tmp"}};
  o.before_start = [](const fs::path& dir) { fs::create_directory(dir / "ide_tmp"); };
  PtySession s(o);
  ASSERT_TRUE(s.start()) << s.error();
  IdePeer ide(s);
  const fs::path tmp = s.dir() / "ide_tmp";
  std::vector<std::string> seen;  // "name mode" of the files there at each transfer
  ide.on_command = [&](const qrt_test::GuiCommand& c) {
    if (c.number != 97) return;
    for (const auto& e : fs::directory_iterator(tmp)) {
      struct stat st {};
      ::stat(e.path().c_str(), &st);
      char mode[8];
      std::snprintf(mode, sizeof mode, "%o", st.st_mode & 0777);
      seen.push_back(e.path().filename().string() + " " + mode);
    }
  };
  ASSERT_TRUE(ide.serve_prompt()) << s.folded();
  const std::string client_file = "c:\\fennicktmp";

  // Suspended: storing a line sends nothing.
  ide.mark();
  typed(ide, "10 PRINT \"OLD\"");
  EXPECT_TRUE(ide.events(9).empty());
  EXPECT_EQ(ide.client.client_files.count(client_file), 0u);

  ide.mark();
  ide.command('A');
  ASSERT_TRUE(ide.serve_ack());
  EXPECT_EQ(acks(ide), std::vector<Fields>{Fields{}});
  EXPECT_EQ(ide.client.client_files[client_file], "00010 PRINT \"OLD\"\n");

  ide.client.client_files[client_file] = "10 PRINT \"NEW\"\n20 PRINT \"LINES\"\n";
  ide.mark();
  ide.command('G');
  ASSERT_TRUE(ide.serve_ack());
  EXPECT_EQ(acks(ide), std::vector<Fields>{Fields{}});
  EXPECT_TRUE(ide.events(8).empty());
  s.type_line("RUN");
  ASSERT_TRUE(ide.serve_for("LINES")) << ide.client.screen_text();
  EXPECT_EQ(ide.events(8).size(), 1u);
  ASSERT_TRUE(ide.serve_prompt());
  const std::string shown = qrt_test::fold_crlf(ide.client.screen_text());
  EXPECT_NE(shown.find("RUN\nNEW\nLINES\n"), std::string::npos) << shown;

  ide.command('C', IdePeer::text("2"));
  ASSERT_TRUE(ide.serve_ack());
  ide.command('J', "1");
  ASSERT_TRUE(ide.serve_ack());
  ide.mark();
  typed(ide, "30 PRINT \"MORE\"");
  EXPECT_EQ(ide.events(9).size(), 1u);
  EXPECT_EQ(ide.events(2), std::vector<Fields>{Fields{"-1"}});
  EXPECT_EQ(ide.events(1), std::vector<Fields>{Fields{"2"}});
  EXPECT_EQ(ide.client.client_files[client_file], "00010 PRINT \"NEW\"\n00020 PRINT \"LINES\"\n00030 PRINT \"MORE\"\n");

  // A, G's fetch and the notice: one file each, private, gone afterwards.
  ASSERT_EQ(seen.size(), 3u);
  for (const std::string& f : seen) {
    EXPECT_EQ(f.rfind("qrtfennicktmp.", 0), 0u) << f;
    EXPECT_EQ(f.substr(f.size() - 4), " 600") << f;
  }
  EXPECT_NE(seen[0], seen[1]);
  EXPECT_NE(seen[1], seen[2]);
  EXPECT_TRUE(fs::is_empty(tmp));
  EXPECT_EQ(ide.end_with(SIGTERM), 0);
}

}  // namespace

namespace {

// C while a program runs: acknowledged, and the run stops at that line; C
// again clears it, so that CON runs on to the end. The command comes as
// plain bytes (the demo's interrupt key is control-C; with BBSIGNAL 3 no
// key sends a signal), and as the interrupt key's signal and the bytes
// after it when ESC is made the interrupt key (STMA 4,6,27).
TEST(RemoteIdeSession, ABreakPointSetWhileTheProgramRunsStopsIt) {
  const struct {
    const char* signals;
    const char* setup;
  } cases[] = {{"", ""}, {"3", ""}, {"", "STMA 4,6,27"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("BBSIGNAL=") + c.signals + " " + c.setup);
    SessionOptions o = ide_options();
    if (*c.signals) o.env = {{"BBSIGNAL", c.signals}};
    PtySession s(o);
    ASSERT_TRUE(s.start()) << s.error();
    IdePeer ide(s);
    ASSERT_TRUE(ide.serve_prompt()) << s.folded();
    if (*c.setup) typed(ide, c.setup);
    for (const char* l : {"5 B=999999999", "10 A=A+1", "20 IF A<B GOTO 10", "30 PRINT \"LOOP END\""}) typed(ide, l);
    ide.mark();
    s.type_line("RUN");
    ASSERT_TRUE(ide.serve([&] { return !ide.events(6).empty(); })) << ide.client.screen_text();
    ide.command('C', IdePeer::text("3"));
    ASSERT_TRUE(ide.serve_ack()) << ide.client.screen_text();
    EXPECT_EQ(acks(ide), std::vector<Fields>{Fields{}});
    ASSERT_TRUE(ide.serve_prompt()) << ide.client.screen_text();
    EXPECT_EQ(ide.events(4), std::vector<Fields>{Fields{"Break Point at 00020 (Physical line 3)\n"}});
    // Stopped at the line, then the prompt's line read (after the prompt).
    ASSERT_TRUE(ide.serve([&] { return !ide.events(3).empty() && ide.events(3).back()[0] == "0"; }));
    bool stopped = false;
    for (const Fields& f : ide.events(3)) stopped = stopped || f == Fields{"1", "3", "-1"};
    EXPECT_TRUE(stopped);
    EXPECT_EQ(ide.events(3).back(), (Fields{"0", "-1", "-1"}));
    typed(ide, "B=0");
    ide.command('C', IdePeer::text("3"));
    ASSERT_TRUE(ide.serve_ack()) << ide.client.screen_text() << "\n" << s.folded();
    ide.mark();
    s.type_line("CON");
    ASSERT_TRUE(ide.serve_for("LOOP END")) << ide.client.screen_text();
    EXPECT_TRUE(ide.events(4).empty());
    EXPECT_EQ(ide.end_with(SIGTERM), 0);
  }
}

// With notices resumed, a shared-library call and its return, and the
// return from a SWAP level, each send the program that now runs: the
// routine's lines, then the caller's again.
TEST(RemoteIdeSession, CallsAndLevelReturnsSendTheSourceThatRuns) {
  qrt_test::TempDir lib;
  SessionOptions o = ide_options();
  o.env = {{"BBSHLIBFILE", (lib.path / "LIB").string()}, {"BBSHLIB", "8192"}};
  PtySession s(o);
  ASSERT_TRUE(s.start()) << s.error();
  IdePeer ide(s);
  const std::string client_file = "c:\\fennicktmp";
  std::vector<std::string> sent;  // the client file at each event 9
  ide.on_command = [&](const GuiCommand& c) {
    if (c.number == 151 && !c.fields.empty() && c.fields[0] == "9") sent.push_back(ide.client.client_files[client_file]);
  };
  ASSERT_TRUE(ide.serve_prompt()) << s.folded();
  for (const char* l : {"100 X=X*2", "110 SRETURN", "SHARE \"M1\"", "ENTRY \"DBL\",100,X", "INSTALL ST", "NEW",
                        "10 PRINT \"IN B\"", "SAVE \"progb\"", "NEW", "10 X=1", "20 DBL X", "30 SWAP \"progb\"",
                        "40 PRINT \"BACK\";X"})
    typed(ide, l);
  ide.command('J', "1");
  ASSERT_TRUE(ide.serve_ack());
  sent.clear();
  typed(ide, "RUN");
  EXPECT_NE(ide.client.screen_text().find("BACK 2"), std::string::npos) << ide.client.screen_text();
  const std::string caller = "00010 LET X=1\n00020 DBL X\n00030 SWAP \"progb\"\n00040 PRINT \"BACK\";X\n";
  EXPECT_EQ(sent, (std::vector<std::string>{"00100 LET X=X*2\n00110 SRETURN\n", caller, "00010 PRINT \"IN B\"\n", caller}));
  EXPECT_EQ(ide.end_with(SIGTERM), 0);
}

}  // namespace

namespace {

// ESC "%" and a letter that is no command, while a program runs with ESC as
// the interrupt key: the key interrupts the program as it would without the
// IDE, and nothing is acknowledged.
TEST(RemoteIdeSession, ASequenceThatIsNoCommandStaysTheInterruptKey) {
  PtySession s(ide_options());
  ASSERT_TRUE(s.start()) << s.error();
  IdePeer ide(s);
  ASSERT_TRUE(ide.serve_prompt()) << s.folded();
  ide.mark();
  typed(ide, "STMA 4,6,27");
  EXPECT_EQ(ide.events(10), std::vector<Fields>{Fields{"27"}});
  // "GO" shows once the run's notices have been answered: the key then
  // comes while the program runs, not while the job reads an answer.
  for (const char* l : {"10 A=A+1", "20 IF A=1000 THEN PRINT \"GO\"", "30 GOTO 10"}) typed(ide, l);
  ide.mark();
  s.type_line("RUN");
  ASSERT_TRUE(ide.serve_for("GO")) << ide.client.screen_text();
  s.type("\x1b%X");
  ASSERT_TRUE(ide.serve_prompt()) << ide.client.screen_text();
  EXPECT_NE(ide.client.screen_text().find("IKEY at 00"), std::string::npos) << ide.client.screen_text();
  EXPECT_TRUE(acks(ide).empty());
  EXPECT_EQ(ide.end_with(SIGTERM), 0);
}

}  // namespace

// A run traced under the IDE: each line that runs comes as a code trace,
// and at the block a false IF passes over the IDE is asked, once, whether
// to show the skipped code, which it is sent from the block's first line.
TEST(RemoteIdeSession, ATracedRunSendsItsLinesAndAsksOnceAboutSkippedCode) {
  PtySession s(ide_options());
  ASSERT_TRUE(s.start()) << s.error();
  IdePeer ide(s);
  int asked = 0;
  ide.event_status = [&](int kind) {
    if (kind == 7) ++asked;
    return 0;
  };
  ASSERT_TRUE(ide.serve_prompt()) << s.folded();
  for (const char* l : {"10 IF 0 THEN", "20 PRINT \"SKIPPED\"", "30 END IF", "40 PRINT \"DONE\"", "$TRACE 2"})
    typed(ide, l);
  ide.mark();
  typed(ide, "RUN");
  const std::string shown = ide.client.screen_text();
  EXPECT_NE(shown.find("DONE"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("\nSKIPPED"), std::string::npos) << shown;
  EXPECT_EQ(ide.events(7).size(), 1u);
  EXPECT_EQ(asked, 1);
  std::string traced;
  for (const Fields& f : ide.events(5)) {
    ASSERT_EQ(f.size(), 4u);
    traced += f[0] + ":" + f[1] + "|";
  }
  // The skipped block's first line comes with the question, the END IF
  // passed over does not.
  EXPECT_EQ(traced, "1:00010|2:00020|4:00040|");
  EXPECT_EQ(ide.end_with(SIGTERM), 0);
}
