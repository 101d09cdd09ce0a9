// Windows and menus mirrored to the graphical client: the commands the
// facade sends (the client stand-in answers over a socket pair standing for
// the job's terminal), the name table it keeps, the screen manager's panes
// that follow the client's windows.
#include "screen/gui_mirror.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "screen/gui_protocol.h"
#include "screen/keyboard_map.h"
#include "screen/screen_manager.h"
#include "screen/screen_panes.h"
#include "screen/screen_state.h"
#include "screen/sm_setters.h"
#include "screen/terminal_verbs.h"
#include "support/gui_client.h"
#include "support/gui_socket_job.h"

namespace {

using qrt_test::GuiClientStandIn;
using qrt_test::GuiCommand;
using Reply = std::optional<std::string>;

std::string hex_of(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

class GuiMirror : public qrt_test::GuiSocketJob {
 protected:
  // A client of version v that has gone through the start exchange.
  void client_of(int v) {
    stand_in = GuiClientStandIn(v);
    iGUIVersion = v;
    uGUI30 = v >= 300 ? 1 : 0;
  }
  // The search for the end is bounded by the field's size, so a name that fills the field needs no
  // closing zero.
  std::string entry_name(int i) const { return std::string(window[i].name, strnlen(window[i].name, kWindowNameLen)); }
};

TEST_F(GuiMirror, WindowsTakeEntriesAndNewHandles) {
  client_of(323);
  start_client();
  EXPECT_EQ(W_Create("main", 1, 2, 10, 40, 5), 0);
  ASSERT_EQ(nwin, 1);
  EXPECT_EQ(entry_name(0), "MAIN");
  EXPECT_EQ(window[0].handle, 0);
  EXPECT_EQ(W_Delete("MAIN"), 0);
  // A handle of -1 marks the entry as free. nwin does not go down: it counts the entries in use or
  // freed, so the next window can take entry 0 while nwin stays 1.
  EXPECT_EQ(window[0].handle, -1);
  // The freed entry is taken again; handles are never reused.
  EXPECT_EQ(W_Create("next", 0, 0, 5, 5, 0), 0);
  EXPECT_EQ(nwin, 1);
  EXPECT_EQ(entry_name(0), "NEXT");
  EXPECT_EQ(window[0].handle, 1);
  // The client hears of an unknown name before it is looked up.
  EXPECT_EQ(W_Delete("nope"), -1);
  finish();
  ASSERT_EQ(stand_in.numbers(), (std::vector<int>{21, 22, 21, 22}));
  EXPECT_EQ(stand_in.commands()[0].raw, "21;MAIN;1;2;10;40;5;9;");
  EXPECT_EQ(stand_in.commands()[1].raw, "22;MAIN;");
  EXPECT_EQ(stand_in.commands()[3].raw, "22;NOPE;");
}

TEST_F(GuiMirror, TheStartEmptiesTheTableAndKnowsTheDebuggersWindow) {
  start_client();
  // The table, the handle counter and the show count all start with stale values, so a reset that
  // left one of them alone would show up below.
  window[0] = WindowEntry{{'O', 'L', 'D'}, 4, 0};
  nwin = 1;
  handle_count = 5;
  iShowCount = 2;
  uRemDbg = 1;
  // This sends 10, 130 and 112. With uRemDbg set it also enters DEBUG under handle 0, so the
  // counter goes on from 1 and not from the stale 5.
  EXPECT_EQ(W_Initialise(), 0);
  uRemDbg = 0;
  EXPECT_EQ(iShowCount, 0);
  ASSERT_EQ(nwin, 1);
  EXPECT_EQ(entry_name(0), "DEBUG");
  EXPECT_EQ(window[0].handle, 0);
  // The next window made gets the handle after the debugger's.
  EXPECT_EQ(W_Create("w", 0, 0, 5, 5, 0), 0);
  EXPECT_EQ(window[1].handle, 1);
  finish();
  // The debugger's window is known without a command.
  EXPECT_EQ(stand_in.numbers(), (std::vector<int>{10, 130, 112, 21}));
}

TEST_F(GuiMirror, AFailedMakeLeavesTheEntryFreeAndTheCountAlone) {
  client_of(323);
  stand_in.answer = [](const GuiCommand& c) -> Reply {
    if (c.number == 21) return GuiClientStandIn::reply({"7"});
    return std::nullopt;
  };
  start_client();
  EXPECT_EQ(W_Create("w", 0, 0, 5, 5, 0), 7);
  // The client's status 7 is handed back as it came, and neither the entry count nor the handle
  // counter has moved, so a refused window uses up no handle.
  EXPECT_EQ(nwin, 0);
  EXPECT_EQ(handle_count, 0);
  finish();
}

TEST_F(GuiMirror, TheHundredAndTwentyFirstWindowGivesNineAndSendsNothing) {
  client_of(323);
  // Handles from 0 up mark every entry as taken, which leaves no freed one to reuse.
  for (int i = 0; i < kMaxWindowNames; ++i) window[i] = WindowEntry{{'W'}, i, 0};
  nwin = kMaxWindowNames;
  EXPECT_EQ(W_Create("more", 0, 0, 5, 5, 0), 9);
  EXPECT_EQ(job_wrote(), "");
}

TEST_F(GuiMirror, ShowAndHideReplies) {
  // This writer drops the screen manager's output and reports all of it as written, so job_wrote
  // holds nothing but client commands.
  SM_Initialise(128, [](const char*, int n) { return n; });
  // The rows depend on their order, because iShowCount carries over from one to the next: 0, 1, 1,
  // 1, 2, 1, 0, 0. From 309 a good reply sets it from the flag, while a short reply or a nonzero
  // status leaves it alone. Positions in the reply count from 1, so 5 and 10 become row 4 and
  // column 9.
  const struct {
    int version;
    bool show;
    std::vector<std::string> reply;
    int status, row, col, count;
  } cases[] = {
      // From 309 the reply gives the cursor; flag 1: the base panel on top.
      {309, true, {"0", "5", "10", "1"}, 0, 4, 9, 0},
      {309, true, {"0", "3", "7", "0"}, 0, 2, 6, 1},
      {309, false, {"0", "5"}, kGuiBadReply, -1, -1, 1},
      {309, true, {"4", "9", "9", "0"}, 4, -1, -1, 1},
      // Earlier clients count the windows shown; never below 0.
      {305, true, {"0"}, 0, -1, -1, 2},
      {305, false, {"0"}, 0, -1, -1, 1},
      {305, false, {"0"}, 0, -1, -1, 0},
      {305, false, {"0"}, 0, -1, -1, 0},
  };
  for (const auto& c : cases) {
    iGUIVersion = c.version;
    // The cursor is parked away from every expected position, so a match below can only come from
    // the reply.
    SM_SetCursorPosition(20, 20);
    client_sends(GuiClientStandIn::reply(c.reply));
    EXPECT_EQ(c.show ? W_Show("w") : W_Hide("w"), c.status) << c.version;
    EXPECT_EQ(job_wrote(), std::string("\x1bPHV") + (c.show ? "37" : "32") + ";W;\x1b\\") << c.version;
    // A row of -1 means that the case does not check the cursor.
    if (c.row >= 0) {
      EXPECT_EQ(sm_rec.r_want, c.row);
      EXPECT_EQ(sm_rec.c_want, c.col);
    }
    EXPECT_EQ(iShowCount, c.count) << c.version;
    EXPECT_EQ(W_IsBasePanel(), c.count == 0 ? 1 : 0);
  }
}

TEST_F(GuiMirror, CommandsCarryTheirFields) {
  client_of(323);
  start_client();
  unsigned char four[4] = {};
  int a = 0, b = 0;
  EXPECT_EQ(W_Move("w", 3, 4), 0);
  // A semicolon ends a field, so the one inside the title goes out as %~@; and the client can tell
  // it from a separator.
  EXPECT_EQ(W_Title("w", "a;b", 2), 0);
  // The position counts from 0 here and from 1 on the wire, so 0 and 1 are sent as 1 and 2. W_Move
  // above sends its 3 and 4 unchanged.
  EXPECT_EQ(W_AtSay("w", 0, 1, "hi", 3), 0);
  // The style bits travel as six separate fields. 1, 8 and 16 together give 1;0;1;0;0;1, which
  // does not follow the order of the bits' values.
  EXPECT_EQ(W_Style("w", 8 | 1 | 16), 0);
  EXPECT_EQ(W_Info("w", four), 0);
  EXPECT_EQ(W_Stats("w", &a, &b), 0);
  EXPECT_EQ(W_Box(1, 2, 3, 4, 1), 0);
  EXPECT_EQ(W_ScrollUp(2), 0);
  EXPECT_EQ(W_SetScroll(1, 5), 0);
  finish();
  const std::vector<std::string> raw = {"25;W;3;4;",       "23;W;a%~@;b;", "24;W;1;2;hi;3;", "36;W;1;0;1;0;0;1;",
                                        "35;W;",           "77;W;",        "39;1;2;3;4;1;",  "31;2;",
                                        "29;1;5;"};
  ASSERT_EQ(stand_in.commands().size(), raw.size());
  for (size_t i = 0; i < raw.size(); ++i) EXPECT_EQ(stand_in.commands()[i].raw, raw[i]);
  EXPECT_EQ(std::vector<int>(four, four + 4), (std::vector<int>{0, 0, 24, 80}));
  EXPECT_EQ(a, 24);
  EXPECT_EQ(b, 80);
}

TEST_F(GuiMirror, ACursorReadAsksTheClientWhenARereadWasRequested) {
  client_of(305);
  SM_SetCursorPosition(3, 4);
  int row = 0, col = 0;
  uGETCUP(&row, &col);
  EXPECT_EQ(job_wrote(), "");
  // Row and column are folded into one number. The cursor set at 3, 4 counting from 0 reads back
  // as 4, 5 counting from 1, hence 405.
  EXPECT_EQ(row * 100 + col, 405);
  // A hide before 309 asks for the next cursor read.
  client_sends(GuiClientStandIn::reply({"0"}) + GuiClientStandIn::reply({"0", "7", "9"}));
  ASSERT_EQ(W_Hide("w"), 0);
  uGETCUP(&row, &col);
  EXPECT_EQ(job_wrote(), "\x1bPHV32;W;\x1b\\\x1bPHV46;\x1b\\");
  EXPECT_EQ(row * 100 + col, 709);
  // One read uses up the request made by the hide, so this one sends nothing.
  uGETCUP(&row, &col);
  EXPECT_EQ(job_wrote(), "");
  // BBGUICURSORUPDATE: every read asks.
  bForceQGXCursorUpdate = 1;
  client_sends(GuiClientStandIn::reply({"0", "2", "3"}));
  uGETCUP(&row, &col);
  EXPECT_EQ(row * 100 + col, 203);
}

// Around a hot-key program the client saves and restores its own screen.
TEST_F(GuiMirror, AroundAHotKeyProgramTheClientKeepsItsScreen) {
  SM_Initialise(128, [](const char*, int n) { return n; });
  const struct {
    int version;
    const char* save;
    const char* restore;
  } cases[] = {{323, "\x1bPHV141;;\x1b\\", "\x1bPHV140;;\x1b\\"}, {304, "", ""}};
  for (const auto& c : cases) {
    client_of(c.version);
    // A reply is queued only where a command is expected. For the 304 client nothing is sent, and
    // a queued reply would stay unread.
    const bool told = *c.save != '\0';
    if (told) client_sends(GuiClientStandIn::reply({"0"}));
    uSsave();
    EXPECT_EQ(job_wrote(), c.save) << c.version;
    if (told) client_sends(GuiClientStandIn::reply({"0"}));
    uSrestore();
    EXPECT_EQ(job_wrote(), c.restore) << c.version;
  }
}

TEST_F(GuiMirror, WithoutAClientNothingIsSent) {
  uGUI = 0;
  EXPECT_EQ(W_Create("w", 0, 0, 5, 5, 0), kGuiNoClient);
  EXPECT_EQ(W_Show("w"), kGuiNoClient);
  EXPECT_EQ(W_Box(1, 1, 2, 2, 0), -8);
  EXPECT_EQ(M_Create("w", "m", 0, "", {"a"}, {}), kGuiNoClient);
  EXPECT_EQ(M_Action("m", nullptr, nullptr, nullptr, nullptr), kGuiNoClient);
  EXPECT_EQ(job_wrote(), "");
}

// The block that follows command 131: eight raw characters of length, then
// the data in hexadecimal; the client answers two statuses.
GuiClientStandIn::DataReader menu_block(std::string* data) {
  return [data](std::string& pending) -> Reply {
    // The block may arrive in pieces. Until the length and then all the data are there, the reader
    // gives no answer and leaves pending untouched for the next try.
    if (pending.size() < 8) return std::nullopt;
    const size_t length = std::stoul(pending.substr(0, 8), nullptr, 16);
    // The length counts data bytes, and each takes two hex digits: a length of 15 means 8 + 30 =
    // 38 characters.
    if (pending.size() < 8 + 2 * length) return std::nullopt;
    *data = pending.substr(0, 8 + 2 * length);
    // Only the block is removed, so whatever follows it is still there to be read as the next
    // command.
    pending.erase(0, 8 + 2 * length);
    return GuiClientStandIn::reply({"0"}) + GuiClientStandIn::reply({"0"});
  };
}

TEST_F(GuiMirror, MenusGoInlineOrAsABlock) {
  client_of(320);
  std::string block;
  stand_in.answer = [&](const GuiCommand& c) -> Reply {
    if (c.number == 131) stand_in.expect_data(menu_block(&block));
    return std::nullopt;
  };
  start_client();
  const std::vector<std::string> items = {"Open", "Save"}, descs = {"o"};
  EXPECT_EQ(M_Create("mw", "m1", 0, "Head", items, descs), 0);
  // With this setting the same menu goes inline as command 42 although the client takes blocks.
  // Inline, all the items come first and the descriptions after them; in the block, each
  // description follows its item.
  setenv("BBGUIFASTMENU", "n", 1);
  EXPECT_EQ(M_Create("mw", "m2", 0, "Head", items, descs), 0);
  unsetenv("BBGUIFASTMENU");
  // Kind 1 goes inline as command 41 even with the setting removed.
  EXPECT_EQ(M_Create("mw", "m3", 1, "Bar", items, {}), 0);
  finish();
  ASSERT_EQ(stand_in.numbers(), (std::vector<int>{131, 42, 41}));
  EXPECT_EQ(stand_in.commands()[0].raw, "131;M1;MW;Head;");
  // (4 + 2) + (1 + 2) + (4 + 2) bytes: item 1, its description, item 2.
  EXPECT_EQ(block, "0000000f" + hex_of("IOpen;Do;ISave;"));
  EXPECT_EQ(stand_in.commands()[1].raw, "42;M2;MW;Head;IOpen;ISave;Do;");
  EXPECT_EQ(stand_in.commands()[2].raw, "41;M3;MW;Bar;IOpen;ISave;");
  EXPECT_EQ(stand_in.screen_text(), "");
}

TEST_F(GuiMirror, ABlockMenuRefusedAtItsFirstStatusSendsNoBlock) {
  client_of(320);
  stand_in.answer = [&](const GuiCommand& c) -> Reply {
    if (c.number == 131) return GuiClientStandIn::reply({"3"});
    return std::nullopt;
  };
  start_client();
  EXPECT_EQ(M_Create("mw", "m1", 0, "", {"a"}, {}), 3);
  // A second command after the refusal shows that the exchange is still in step: its status is
  // read as its own.
  EXPECT_EQ(M_Delete("m1"), 0);
  finish();
  EXPECT_EQ(stand_in.numbers(), (std::vector<int>{131, 44}));
  EXPECT_EQ(stand_in.screen_text(), "");
}

TEST_F(GuiMirror, FunctionKeysCarryTheirSequence) {
  client_of(323);
  uKB_INIT("\x1bOP", 3, "\xce", 1);  // key code 206 = key 30 + 176
  uKB_INIT("\x1b[1 x", 5, "\xcf", 1);
  start_client();
  EXPECT_EQ(M_Mfkey("m", 30, 99), 0);
  EXPECT_EQ(M_Mfkey("m", 31, 1), 0);
  // Key 32 has no sequence loaded, so its code 32 + 176 = 208, hex D0, is sent in the same
  // backslash form as the escape byte.
  EXPECT_EQ(M_Mfkey("m", 32, 2), 0);
  // Key 24 has no sequence either, but its command leaves the last field out altogether.
  EXPECT_EQ(M_Mfkey("m", 24, 3), 0);
  finish();
  ASSERT_EQ(stand_in.commands().size(), 4u);
  EXPECT_EQ(stand_in.commands()[0].raw, "45;M;30;99;\\1BOP;");
  EXPECT_EQ(stand_in.commands()[1].raw, "45;M;31;1;\\1B[1 x;");
  // No sequence: the key code itself.
  EXPECT_EQ(stand_in.commands()[2].raw, "45;M;32;2;\\D0;");
  EXPECT_EQ(stand_in.commands()[3].raw, "45;M;24;3;");
}

TEST_F(GuiMirror, MenuActionTakesTheClientsChoice) {
  client_of(323);
  // Keys typed while the menu runs are the user's.
  client_sends(GuiClientStandIn::reply({"0"}) + "ab" + GuiClientStandIn::reply({"0", "2", "7", "Save as"}));
  // length is the room for the text on entry and the length stored on return, so "Save as" is cut
  // to "Save". The first reply accepts the command and the second brings the status, the item, the
  // result and the text.
  int item = 1, result = 0, length = 4;
  char text[8] = {};
  EXPECT_EQ(M_Action("m1", &item, text, &length, &result), 0);
  EXPECT_EQ(job_wrote(), "\x1bPHV49;M1;1;\x1b\\");
  EXPECT_EQ(item, 2);
  EXPECT_EQ(result, 7);
  EXPECT_EQ(length, 4);
  EXPECT_EQ(std::string(text, 4), "Save");
  EXPECT_EQ(typeahead(), "ab");
  const struct {
    std::string replies;
    int status;
  } cases[] = {
      {GuiClientStandIn::reply({"6"}), 6},
      {GuiClientStandIn::reply({"0"}) + GuiClientStandIn::reply({"0", "2", "7"}), kGuiBadReply},
  };
  for (const auto& c : cases) {
    // The variables are set again for each case, so the checks below prove that a refusal or a
    // reply without its text field stores nothing.
    item = 1, result = 0, length = 4;
    client_sends(c.replies);
    EXPECT_EQ(M_Action("m1", &item, text, &length, &result), c.status);
    EXPECT_EQ(item, 1);
    EXPECT_EQ(result, 0);
  }
}

class GuiPanes : public GuiMirror {
 protected:
  void SetUp() override {
    GuiMirror::SetUp();
    SM_Initialise(128, [](const char*, int n) { return n; });
    SMset_size(0, 24, 80, "");
    ASSERT_EQ(SM_ChangeScreenSize(0, 0), 0);
    client_of(323);
    // A and B go straight into the table with handles 0 and 1. No create command is sent, so the
    // command lists in these tests hold only what the tests themselves cause.
    for (const char* n : {"A", "B"}) {
      const int i = nwin++;
      std::memset(window[i].name, 0, kWindowNameLen);
      window[i].name[0] = n[0];
      window[i].handle = i;
    }
  }
  void TearDown() override {
    SM_UnInitialise();
    GuiMirror::TearDown();
  }
  static void write_at(int row, int col, char c) {
    SM_CursorPosition(row, col);
    SM_WriteCharacter(c);
  }
};

TEST_F(GuiPanes, AShownWindowHasAPaneOfItsOwn) {
  stand_in.answer = [](const GuiCommand& c) -> Reply {
    // Showing a window sends 37 and then 77 to learn its size. The last two fields of this reply
    // are the rows and columns, so A's pane becomes 5 by 20.
    if (c.number == 77 && c.fields[0] == "A") return GuiClientStandIn::reply({"0", "0", "0", "5", "20"});
    return std::nullopt;
  };
  start_client();
  write_at(0, 0, 'x');
  ASSERT_EQ(W_Show("a"), 0);
  // Pane 0 is the base panel, so A in table entry 0 has pane 1 and B in entry 1 has pane 2.
  EXPECT_EQ(SMQGXGetCurrPane(), 1);
  int rows = 0, cols = 0;
  SM_GetCurrentScreenSize(&rows, &cols);
  EXPECT_EQ(rows, 5);
  EXPECT_EQ(cols, 20);
  EXPECT_EQ(SM_GetRoll(), 2);
  write_at(0, 0, 'a');
  EXPECT_EQ(SM_GetChar(0, 0), 'a');
  ASSERT_EQ(W_Show("b"), 0);
  EXPECT_EQ(SMQGXGetCurrPane(), 2);
  // B's size: the stand-in's 24 x 80.
  SM_GetCurrentScreenSize(&rows, &cols);
  EXPECT_EQ(cols, 80);
  write_at(0, 0, 'b');
  // Hiding the top window makes the one beneath current again.
  ASSERT_EQ(W_Hide("b"), 0);
  EXPECT_EQ(SMQGXGetCurrPane(), 1);
  EXPECT_EQ(SM_GetChar(0, 0), 'a');
  ASSERT_EQ(W_Hide("a"), 0);
  EXPECT_EQ(SMQGXGetCurrPane(), 0);
  EXPECT_EQ(SM_GetChar(0, 0), 'x');
  EXPECT_EQ(SM_GetRoll(), 1);
  SM_GetCurrentScreenSize(&rows, &cols);
  EXPECT_EQ(rows, 24);
  // Each window's cells waited in its pane.
  ASSERT_EQ(W_Top("b"), 0);
  EXPECT_EQ(SMQGXGetCurrPane(), 2);
  EXPECT_EQ(SM_GetChar(0, 0), 'b');
  ASSERT_EQ(W_Clear("b"), 0);
  // A cleared cell reads back as 0, whereas a cell of a newly made pane reads as a space.
  EXPECT_EQ(SM_GetChar(0, 0), 0);
  ASSERT_EQ(W_Erase(), 0);
  EXPECT_EQ(SMQGXGetCurrPane(), 0);
  finish();
  // The two shows ask for a size with 77. W_Top sends 27 alone, as B's pane was already made.
  EXPECT_EQ(stand_in.numbers(), (std::vector<int>{37, 77, 37, 77, 32, 32, 27, 34, 33}));
}

TEST_F(GuiPanes, AResizedPaneKeepsItsCellsAndTheScreenSizeIsTheBasesOwn) {
  int size_rows = 5;
  stand_in.answer = [&](const GuiCommand& c) -> Reply {
    if (c.number == 77) return GuiClientStandIn::reply({"0", "0", "0", std::to_string(size_rows), "20"});
    return std::nullopt;
  };
  start_client();
  ASSERT_EQ(W_Show("a"), 0);
  write_at(1, 2, 'k');
  // The client's answer changes before the resize, so its size and the arguments agree on 8 rows.
  size_rows = 8;
  ASSERT_EQ(W_Resize("a", 0, 0, 8, 20), 0);
  int rows = 0, cols = 0;
  SM_GetCurrentScreenSize(&rows, &cols);
  EXPECT_EQ(rows, 8);
  EXPECT_EQ(SM_GetChar(1, 2), 'k');
  // A size switch is the base pane's; the window's pane stays current.
  SMset_size(1, 24, 132, "");
  // The switch to 132 columns happens beneath the window: A still reports 20 columns, and the new
  // width appears once A is hidden.
  ASSERT_EQ(SM_ChangeScreenSize(1, 1), 0);
  EXPECT_EQ(SMQGXGetCurrPane(), 1);
  SM_GetCurrentScreenSize(&rows, &cols);
  EXPECT_EQ(cols, 20);
  ASSERT_EQ(W_Hide("a"), 0);
  SM_GetCurrentScreenSize(&rows, &cols);
  EXPECT_EQ(cols, 132);
  finish();
}

TEST_F(GuiPanes, TheBasePanelTakesANewLineAfterItsLastColumn) {
  SM_CursorPosition(3, 0);
  for (int i = 0; i < 80; ++i) SM_WriteCharacter('a' + i % 26);
  // Eighty characters fill columns 0 to 79 of row 3, and the last one moves the wanted position to
  // the start of row 4 at once.
  EXPECT_EQ(sm_rec.r_want, 4);
  EXPECT_EQ(sm_rec.c_want, 0);
  EXPECT_EQ(SM_GetChar(3, 79), 'a' + 79 % 26);
  // A terminal wraps by itself at its next character.
  uGUI = 0;
  SM_CursorPosition(5, 0);
  for (int i = 0; i < 80; ++i) SM_WriteCharacter('x');
  // Without a client the wanted column stops at 80, one past the last, and the row stays 5 until
  // something more is written.
  EXPECT_EQ(sm_rec.r_want, 5);
  EXPECT_EQ(sm_rec.c_want, 80);
  uGUI = 1;
}

TEST_F(GuiPanes, ALoweredWindowsPaneGoesBeneathTheChain) {
  start_client();
  ASSERT_EQ(W_Show("a"), 0);
  ASSERT_EQ(W_Show("b"), 0);
  ASSERT_EQ(W_Bottom("b"), 0);
  EXPECT_EQ(SMQGXGetCurrPane(), 1);
  // prev links each pane to the one beneath it, and -1 ends the chain. With both windows shown it
  // ran 2, 1, 0; lowering B makes it 1, 0, 2, so B now lies under the base panel.
  EXPECT_EQ(sm_rec.panes[1].prev, 0);
  EXPECT_EQ(sm_rec.panes[0].prev, 2);
  EXPECT_EQ(sm_rec.panes[2].prev, -1);
  ASSERT_EQ(W_Hide("a"), 0);
  EXPECT_EQ(SMQGXGetCurrPane(), 0);
  // This unlinks the panes that are still chained, B's beneath the base among them.
  SMQGXHideAll();
  for (const ScreenPane& p : sm_rec.panes) EXPECT_EQ(p.prev, -1);
  finish();
  EXPECT_EQ(stand_in.numbers(), (std::vector<int>{37, 77, 37, 77, 28, 32}));
}

TEST_F(GuiPanes, ADeletedWindowsPaneGivesWayToTheBase) {
  stand_in.answer = [](const GuiCommand& c) -> Reply {
    // Option 9: the client has no current window.
    if (c.number == 127) return GuiClientStandIn::reply({"0", ""});
    return std::nullopt;
  };
  start_client();
  write_at(1, 1, 'x');
  ASSERT_EQ(W_Show("a"), 0);
  write_at(1, 1, 'a');
  // The pane being freed is the current one, so the base must become current first or later reads
  // would use a pane that is gone.
  SMQGXFreePane(1);
  EXPECT_EQ(SMQGXGetCurrPane(), 0);
  EXPECT_EQ(SM_GetChar(1, 1), 'x');
  // Shown again, the window starts with a new, empty pane.
  ASSERT_EQ(W_Show("a"), 0);
  EXPECT_EQ(SM_GetChar(1, 1), ' ');
  // Switching the windows off makes the base current but keeps pane 1, which SMQGXWon makes
  // current again.
  SMQGXWoff();
  EXPECT_EQ(SMQGXGetCurrPane(), 0);
  SMQGXWon();
  EXPECT_EQ(SMQGXGetCurrPane(), 1);
  finish();
}

TEST_F(GuiPanes, TheBasePanelsRecordStandsInWhileAWindowCoversIt) {
  bKeepBasepanelRecord = 1;
  start_client();
  write_at(2, 3, 'q');
  // The client reports its base panel left the top.
  ASSERT_EQ(W_Show("a"), 0);
  EXPECT_EQ(W_IsBasePanel(), 0);
  // The window writes to the same cell as the base did. SM_GetChar reads the current pane and
  // finds w, while SM_GetChar_SS reads the kept base record and must still find q.
  write_at(2, 3, 'w');
  EXPECT_EQ(SM_GetChar(2, 3), 'w');
  EXPECT_EQ(SM_GetChar_SS(2, 3), 'q');
  ASSERT_EQ(W_Hide("a"), 0);
  EXPECT_EQ(W_IsBasePanel(), 1);
  EXPECT_EQ(SM_GetChar_SS(2, 3), 'q');
  finish();
}

}  // namespace
