// Jobs started for the graphical client (-G) on a pty, the client stand-in
// answering: the windows and menus a program makes become client commands,
// the client's choice of a menu item reaches the program, SSTORE and SLOAD
// have the client save and restore its screen, GUIX sends raw commands, and
// the job table holds the client's host and address.
#include "support/gui_client.h"
#include "support/installation_tables.h"
#include "support/pty_session.h"
#include "support/scratch_files.h"
#include "support/test_installation.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using qrt_test::GuiClientStandIn;
using qrt_test::GuiCommand;
using qrt_test::PtySession;
using qrt_test::SessionOptions;
using Reply = std::optional<std::string>;

namespace {

class GuiMirrorSession : public ::testing::Test {
 protected:
  void TearDown() override {
    if (s_) s_->signal(SIGTERM);
  }
  void start(SessionOptions o = {}, std::vector<std::string> args = {"-G"}) {
    o.args = std::move(args);
    o.windows = true;
    s_ = std::make_unique<PtySession>(o);
    ASSERT_TRUE(s_->start()) << s_->error();
    ASSERT_TRUE(served_until("* ")) << client_.screen_text();
  }
  // Serves the client until text appears in what the job showed after the
  // last text waited for.
  bool served_until(const std::string& text) {
    const size_t from = seen_;
    const bool ok = client_.serve(*s_, [&] { return client_.screen_text().find(text, from) != std::string::npos; });
    if (ok) seen_ = client_.screen_text().find(text, from) + text.size();
    return ok;
  }
  // Types a line and serves the client until the job shows want (which the
  // line itself must not hold, as the line is echoed).
  void run(const std::string& line, const std::string& want) {
    s_->type_line(line);
    ASSERT_TRUE(served_until(want)) << line << "\n" << client_.screen_text() << "\n" << s_->raw();
  }
  // What the program's statements sent: the commands without the run-state
  // notices of each line.
  std::vector<GuiCommand> sent() const { return qrt_test::without_run_states(client_.commands()); }
  // The commands sent from the first one numbered first on.
  std::vector<GuiCommand> commands_from(int first) const {
    const std::vector<GuiCommand> all = sent();
    auto at = std::find_if(all.begin(), all.end(), [&](const GuiCommand& c) { return c.number == first; });
    return std::vector<GuiCommand>(at, all.end());
  }
  // A vertical menu (131): its status, then the block of its items taken
  // and answered with two statuses.
  Reply take_menu_block() {
    client_.expect_data([](std::string& pending) -> Reply {
      if (pending.size() < 8) return std::nullopt;
      const size_t n = 8 + 2 * std::stoul(pending.substr(0, 8), nullptr, 16);
      if (pending.size() < n) return std::nullopt;
      pending.erase(0, n);
      return GuiClientStandIn::reply({"0"}) + GuiClientStandIn::reply({"0"});
    });
    return GuiClientStandIn::reply({"0"});
  }
  static std::vector<int> numbers_of(const std::vector<GuiCommand>& cs) {
    std::vector<int> out;
    for (const GuiCommand& c : cs) out.push_back(c.number);
    return out;
  }

  GuiClientStandIn client_;
  std::unique_ptr<PtySession> s_;
  size_t seen_ = 0;
};

TEST_F(GuiMirrorSession, AProgramsWindowsBecomeClientCommandsInOrder) {
  start();
  run("WMAKE \"w1\",2,5,10,40,0,E \\ WSHOW \"w1\",E1 \\ WMOVE \"w1\",3,6,E2 \\ WTITLE \"w1\",\"a;b\",0,E3 "
      "\\ WHIDE \"w1\",E4 \\ WDELETE \"w1\",E5 \\ PRINT \"MA\";\"DE\";E;E1;E2;E3;E4;E5",
      "MADE 0  0  0  0  0  0");
  const std::vector<GuiCommand> cs = commands_from(21);
  // Made, styled, shown (its new pane asks the window's size), moved,
  // titled, hidden, deleted.
  ASSERT_EQ(numbers_of(cs), (std::vector<int>{21, 36, 37, 77, 25, 23, 32, 22}));
  EXPECT_EQ(cs[0].fields, (std::vector<std::string>{"W1", "2", "5", "10", "40", "0", "9"}));
  EXPECT_EQ(cs[1].fields, (std::vector<std::string>{"W1", "0", "0", "0", "0", "0", "0"}));
  EXPECT_EQ(cs[2].fields, (std::vector<std::string>{"W1"}));
  EXPECT_EQ(cs[3].fields, (std::vector<std::string>{"W1"}));
  EXPECT_EQ(cs[4].fields, (std::vector<std::string>{"W1", "3", "6"}));
  EXPECT_EQ(cs[5].raw, "23;W1;a%~@;b;");
  EXPECT_EQ(cs[6].fields, (std::vector<std::string>{"W1"}));
  EXPECT_EQ(cs[7].fields, (std::vector<std::string>{"W1"}));
  // The freed entry is unknown now: WSHOW still asks the client, whose
  // status comes back.
  run("WSHOW \"w1\",E \\ WSTAT \"w1\",R,C,E2 \\ PRINT \"ST\";\"AT\";E;R;C;E2", "STAT 0  24  80  0");
}

TEST_F(GuiMirrorSession, TheClientsMenuChoiceReachesMaction) {
  client_.answer = [&](const GuiCommand& c) -> Reply {
    if (c.number == 131) return take_menu_block();
    // The user chose the second item, "Save".
    if (c.number == 49) return GuiClientStandIn::reply({"0"}) + GuiClientStandIn::reply({"0", "2", "2", "Save"});
    return std::nullopt;
  };
  start();
  run("DIM I$(20),T$(20) \\ PRINT \"DI\";\"MS\"", "DIMS");
  // Counted strings: a length byte and the text each, then a 0 byte.
  run("I$(1,1)=CHR$(4) \\ I$(2,5)=\"Open\" \\ I$(6,6)=CHR$(4) \\ I$(7,10)=\"Save\" \\ I$(11,11)=CHR$(0) "
      "\\ WMAKE \"mw\",2,5,10,40,0,E \\ MCREATE \"m1\",\"mw\",\"Head\",I$,\"\",0,E1 \\ PRINT \"MEN\";\"US\";E;E1",
      "MENUS 0  0");
  run("X=1 \\ MACTION \"m1\",X,E,T$,C \\ PRINT \"GO\";\"T\";X;E;T$;C", "GOT 2  0 Save 2");
  run("MFKEY \"m1\",3,99,E \\ MDELETE \"m1\",E1 \\ MACTION \"m1\",X,E2 \\ PRINT \"KE\";\"YS\";E;E1;E2",
      "KEYS 0  0  1");
  const std::vector<GuiCommand> cs = commands_from(131);
  ASSERT_EQ(numbers_of(cs), (std::vector<int>{131, 49, 45, 44}));
  EXPECT_EQ(cs[0].fields, (std::vector<std::string>{"M1", "MW", "Head"}));
  EXPECT_EQ(cs[1].fields, (std::vector<std::string>{"M1", "1"}));
  EXPECT_EQ(cs[2].fields, (std::vector<std::string>{"M1", "3", "99"}));
}

// A title holding ';' is escaped for a client that started with status 406
// (version 306) and goes as it is to one that started with 405.
TEST_F(GuiMirrorSession, TitleEscapingFollowsTheVersionTheClientStartedWith) {
  const struct {
    int version;
    const char* raw;
  } cases[] = {{306, "23;W1;a%~@;b;"}, {305, "23;W1;a;b;"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    client_ = GuiClientStandIn(c.version);
    seen_ = 0;
    start();
    ASSERT_EQ(client_.commands()[0].number, 10);
    run("WMAKE \"w1\",2,5,10,40,0,E \\ WTITLE \"w1\",\"a;b\",0,E1 \\ PRINT \"TI\";\"TLED\";E;E1", "TITLED 0  0");
    const std::vector<GuiCommand> cs = commands_from(23);
    ASSERT_FALSE(cs.empty());
    EXPECT_EQ(cs[0].raw, c.raw);
    s_->signal(SIGTERM);
    EXPECT_EQ(s_->wait_exit(), 0);
    s_.reset();
  }
}

// Keys the client sends while its menu is up and after the choice are
// type-ahead: the program's next INPUT takes them, as a terminal user's.
TEST_F(GuiMirrorSession, KeysAfterAMenuChoiceReachTheProgram) {
  client_.answer = [&](const GuiCommand& c) -> Reply {
    if (c.number == 131) return take_menu_block();
    if (c.number == 49)
      return GuiClientStandIn::reply({"0"}) + "k" + GuiClientStandIn::reply({"0", "1", "7", "Open"}) + "ey\r";
    return std::nullopt;
  };
  start();
  run("DIM I$(20),T$(20),K$(20) \\ PRINT \"DI\";\"MS\"", "DIMS");
  run("I$(1,1)=CHR$(4) \\ I$(2,5)=\"Open\" \\ I$(6,6)=CHR$(4) \\ I$(7,10)=\"Save\" \\ I$(11,11)=CHR$(0) "
      "\\ WMAKE \"mw\",2,5,10,40,0,E \\ MCREATE \"m1\",\"mw\",\"Head\",I$,\"\",0,E1 \\ PRINT \"MEN\";\"US\";E;E1",
      "MENUS 0  0");
  run("X=2 \\ MACTION \"m1\",X,E,T$,C \\ INPUT K$ \\ PRINT \"GO\";\"T\";X;E;T$;C;K$", "GOT 7  0 Open 1 key");
}

// A timed input's alarm runs while a hot key's program, started from the
// input, waits for the client's status (a timed read of its own): after
// that read the input's time-out still fires and the program goes on.
TEST_F(GuiMirrorSession, ATimedInputRunsOutAfterATimedClientRead) {
  qrt_test::TempDir defs;
  std::ofstream(defs.file("hot.tdf")) << qrt_test::read_file(std::string(QRT_DEMO_DIR) + "/ansi.tdf")
                                      << "kbf 1b,4f,50\nkbt c9\n";
  SessionOptions o;
  o.env = {{"BBTERM", defs.file("hot.tdf")}};
  start(o);
  for (const char* line : {"10 GUIX 99,\"x;\",S \\ PRINT \"IN\";\"HOT\";S", "20 END", "SAVE \"hotg\"", "NEW",
                           "5 DIM A$(20)", "10 $HOT 1,\"!hotg\"", "20 TINPUT 30,A$",
                           "30 PRINT \"AF\";\"TER[\";A$;\"]\""})
    run(line, "* ");
  run("RUN", " ? ");
  s_->type("\x1bOP");
  ASSERT_TRUE(served_until("INHOT 0")) << client_.screen_text();
  EXPECT_TRUE(served_until("AFTER[]")) << client_.screen_text();
  const std::vector<GuiCommand> cs = commands_from(99);
  ASSERT_FALSE(cs.empty());
  EXPECT_EQ(cs[0].raw, "99;x;");
}

TEST_F(GuiMirrorSession, ScreenSavesAndRawCommandsGoToTheClient) {
  client_.answer = [](const GuiCommand& c) -> Reply {
    if (c.number == 82) return GuiClientStandIn::reply({"3"});
    return std::nullopt;
  };
  start();
  run("DIM S$(5000),U$(5000) \\ SSTORE S$ \\ SSTORE U$ \\ SLOAD S$ \\ PRINT \"SA\";\"VED\";ASC(S$(7,7));ASC(U$(7,7))",
      "SAVED 0  1");
  run("GUIX 82,\"EXCEL.EXE;10;\",S \\ GUIX 82,\"a;b\",S2 \\ PRINT \"RA\";\"W\";S;S2", "RAW 3  5");
  const std::vector<GuiCommand> cs = commands_from(141);
  ASSERT_EQ(numbers_of(cs), (std::vector<int>{141, 141, 140, 82}));
  EXPECT_EQ(cs[0].raw, "141;0;");
  EXPECT_EQ(cs[1].raw, "141;1;");
  EXPECT_EQ(cs[2].raw, "140;0;");
  EXPECT_EQ(cs[3].raw, "82;EXCEL.EXE;10;");
}

TEST_F(GuiMirrorSession, TheOtherWindowRoutinesGoToTheClient) {
  client_.answer = [](const GuiCommand& c) -> Reply {
    // Option 9: the client's current window.
    if (c.number == 127) return GuiClientStandIn::reply({"0", "W1"});
    if (c.number == 34) return GuiClientStandIn::reply({"5"});
    return std::nullopt;
  };
  start();
  run("DIM N$(10),I$(4) \\ PRINT \"DI\";\"MS\"", "DIMS");
  run("WMAKE \"w1\",2,5,10,40,0,E \\ N$=\"\" \\ WSTAT N$,R,C,E1 \\ PRINT \"ST\";\"AT\";E1;N$;R;C", "STAT 0 W1 24  80");
  run("WINFO \"w1\",I$,E \\ PRINT \"IN\";\"FO\";E;ASC(I$(3,3));ASC(I$(4,4))", "INFO 0  24  80");
  run("WCLEAR \"w1\",E \\ BOX 1,1,5,10,E1 \\ WRESIZE \"w1\",1,2,10,40,E2 \\ WRESIZE \"w1\",E3 \\ WERASE E4 "
      "\\ PRINT \"MO\";\"RE\";E;E1;E2;E3;E4",
      "MORE 5  0  0  0  0");
  const std::vector<GuiCommand> cs = commands_from(127);
  // A resize asks the window's size for its pane, and the pane, new when
  // it becomes current, asks again.
  ASSERT_EQ(numbers_of(cs), (std::vector<int>{127, 77, 35, 34, 39, 26, 77, 77, 27, 38, 77, 33}));
  EXPECT_EQ(cs[0].raw, "127;9;");
  EXPECT_EQ(cs[4].raw, "39;1;1;5;10;0;");
  // The client gets the fifth argument, then the fourth.
  EXPECT_EQ(cs[5].raw, "26;W1;1;2;40;10;");
}

TEST_F(GuiMirrorSession, WithBBNOGUIBOXABoxIsDrawnOnTheScreen) {
  SessionOptions o;
  o.env = {{"BBNOGUIBOX", "Y"}};
  start(o);
  run("DIM S$(100) \\ PRINT \"DI\";\"MS\"", "DIMS");
  // Cells of the area from row 2, column 2: attribute, then box character.
  run("BOX 2,2,4,6,E \\ SSTORE S$,2,2,3,5 \\ PRINT \"BO\";\"X\";E;ASC(S$(9,9));ASC(S$(10,10));ASC(S$(12,12));"
      "ASC(S$(20,20));ASC(S$(32,32))",
      "BOX 0  128  0  4  6  5");
  EXPECT_EQ(numbers_of(commands_from(39)), std::vector<int>{});
  // A line across the box's side joins it.
  run("BOX 3,1,3,8,E \\ SSTORE S$,3,2,1,1 \\ PRINT \"JO\";\"IN\";E;ASC(S$(10,10))", "JOIN 0  11");
}

TEST_F(GuiMirrorSession, GonAndGoffSwitchTheWindowLayer) {
  SessionOptions o;
  o.args = {};
  o.windows = true;
  s_ = std::make_unique<PtySession>(o);
  ASSERT_TRUE(s_->start()) << s_->error();
  ASSERT_TRUE(served_until("* ")) << client_.screen_text();
  EXPECT_TRUE(sent().empty());
  run("GON E \\ WMAKE \"w\",1,1,5,20,0,E1 \\ GOFF E2 \\ WMAKE \"v\",1,1,5,20,0,E3 \\ PRINT \"SW\";\"ITCH\";E;E1;E2;E3",
      "SWITCH 0  0  0  0");
  // The client's window layer starts with the protocol at each WINIT.
  EXPECT_EQ(numbers_of(sent()), (std::vector<int>{10, 130, 112, 21, 36, 10, 130, 112}));
}

TEST_F(GuiMirrorSession, AGraphicalTerminalWithoutWindowsStartsTheProtocolAlone) {
  start({}, {"-F"});
  EXPECT_EQ(numbers_of(sent()), (std::vector<int>{10, 112}));
  // The windows are the terminal's.
  run("WMAKE \"w\",1,1,5,20,0,E \\ PRINT \"MA\";\"DE\";E", "MADE 0");
  EXPECT_EQ(sent().size(), 2u);
}

// A shell command leaves the line to the command, as sz and rz need it.
TEST_F(GuiMirrorSession, AShellCommandSendsTheClientNothing) {
  start();
  const size_t before = sent().size();
  run("!echo HELLO WORLD", "WORLD\r\n");
  run("PRINT \"AF\";\"TER\"", "AFTER");
  EXPECT_EQ(sent().size(), before);
}

// A job of an installation of the test's own with the client stand-in.
class GuiJobTable : public ::testing::Test {
 protected:
  void start(const std::vector<std::pair<std::string, std::string>>& more) {
    ASSERT_TRUE(inst_.ok()) << inst_.result().output;
    SessionOptions o;
    for (const std::string& s : inst_.job_settings()) {
      const size_t eq = s.find('=');
      o.env.emplace_back(s.substr(0, eq), s.substr(eq + 1));
    }
    o.env.emplace_back("BBSHARE", "");
    for (const auto& m : more) o.env.push_back(m);
    o.args = {"-G"};
    o.windows = true;
    s_ = std::make_unique<PtySession>(o);
    ASSERT_TRUE(s_->start()) << s_->error();
    ASSERT_TRUE(client_.serve(*s_, [&] { return client_.screen_text().find("* ") != std::string::npos; }))
        << client_.screen_text();
  }
  void TearDown() override {
    if (s_) {
      s_->signal(SIGTERM);
      s_->wait_exit();
    }
  }
  qrt_test::TestInstallation inst_{std::vector<std::string>{}};
  qrt_test::TempDir files_;
  GuiClientStandIn client_;
  std::unique_ptr<PtySession> s_;
};

TEST_F(GuiJobTable, TheRecordHoldsTheClientsHostAndAddress) {
  // The client's line is its host name, in any case.
  std::ofstream(files_.file("ttys")) << "PC1 5,6\n";
  start({{"BBTTYS", files_.file("ttys")}});
  qrt_test::InstallationTables t(inst_.keys());
  ASSERT_TRUE(t.ok());
  const JOBREC r = t.job(1);
  EXPECT_TRUE(r.type & kJobGraphicalClient) << r.type;
  EXPECT_EQ(r.sys4, 5);
  EXPECT_STREQ(r.device, "IP3");
  EXPECT_EQ(std::vector<int>(r.device + 6, r.device + 10), (std::vector<int>{10, 1, 2, 3}));
}

TEST_F(GuiJobTable, AHostReplyWithoutOneFieldLeavesTheTerminalName) {
  client_.answer = [](const GuiCommand& c) -> Reply {
    if (c.number == 112) return GuiClientStandIn::reply({});
    return std::nullopt;
  };
  start({});
  qrt_test::InstallationTables t(inst_.keys());
  ASSERT_TRUE(t.ok());
  const JOBREC r = t.job(1);
  EXPECT_TRUE(r.type & kJobGraphicalClient) << r.type;
  EXPECT_EQ(std::string(r.device, 3), "pts") << r.device;
}

}  // namespace
