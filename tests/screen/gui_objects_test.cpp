// The graphical client's objects of the WINDOWS package, called as the
// dispatcher calls them.
#include "gui_package_fixture.h"

#include "screen/screen_manager.h"

namespace {

using namespace gui_test;
using qrt_test::GuiClientStandIn;
using qrt_test::GuiCommand;
using GuiObjects = GuiPackage;

// Numbers by which call() and gui_object_handler() pick a routine. They are not the command
// numbers the client receives: kTextBox is 34 here, but its command goes out as 104. Two slots can
// share a command, as kSetColour and kSetColor both send 153.
enum Slot : int {
  kMessageBox = 27, kHotSpot = 28, kFileBrowse = 29, kClearHotSpots = 31, kStatusMessage = 32,
  kSetGuiOpt = 33, kTextBox = 34, kButton = 35, kCheckBox = 36, kListBox = 37, kDeleteWo = 38,
  kEditBox = 39, kGetText = 40, kGetNumber = 41, kDdeMessage = 42, kSetHelp = 43, kEnableWo = 44,
  kSetFocus = 45, kAddMenu = 46, kSetText = 47, kSetNumber = 48, kComboBox = 49, kRadioButton = 50,
  kAddItem = 51, kDelItem = 52, kShowWo = 53, kGetGuiOpt = 54, kSetXtraInf = 60, kGetXtraInf = 61,
  kGetColour = 62, kSetColour = 63, kGetColor = 64, kSetColor = 65, kSetLen = 66, kHotSpotAttr = 67,
  kGetWoType = 68, kListView = 69, kAddColumn = 70, kAddLvItem = 71, kAddLvSubItem = 72,
  kBeginUpdate = 73, kEndUpdate = 74, kRichEditBox = 75,
};

// Every kind of object is made with its command and the fields in order,
// changed and deleted.
TEST_F(GuiObjects, EachKindIsCreatedChangedAndDeleted) {
  start();
  // raw is the whole command as the client gets it: its number, then each field closed by ';'. A
  // ';' inside a text goes out as '%~@;', so "new;text" becomes new%~@;text. The button's row ends
  // in an empty field because no extra text is passed.
  const struct {
    int slot;
    std::vector<Arg> args;
    const char* raw;
  } cases[] = {
      {kTextBox, {num(1), num(2), num(3), num(4), num(5), lit("a"), lit("b"), num(6)}, "104;1;2;3;4;5;a;b;6;"},
      {kButton, {num(2), num(2), num(3), num(4), num(5), lit("OK"), num(0)}, "105;2;2;3;4;5;OK;0;;"},
      {kCheckBox, {num(3), num(2), num(3), num(4), num(5), lit("c"), num(1)}, "106;3;2;3;4;5;c;1;"},
      {kListBox, {num(4), num(2), num(3), num(4), num(5), lit("l"), num(1)}, "108;4;2;3;4;5;l;1;"},
      {kEditBox, {num(5), num(2), num(3), num(4), num(5), lit("e"), num(1)}, "109;5;2;3;4;5;e;1;"},
      {kComboBox, {num(6), num(2), num(3), num(4), num(5), lit("A|B"), num(1)}, "122;6;2;3;4;5;A|B;1;"},
      {kRadioButton, {num(7), num(2), num(3), num(4), num(5), lit("r"), num(1)}, "123;7;2;3;4;5;r;1;"},
      {kListView, {num(8), num(2), num(3), num(4), num(5), lit("v"), num(1)}, "157;8;2;3;4;5;v;1;"},
      {kRichEditBox, {num(9), num(2), num(3), num(4), num(5), lit("x"), num(1)}, "164;9;2;3;4;5;x;1;"},
      {kSetText, {num(1), lit("new;text")}, "120;1;new%~@;text;"},
      {kSetNumber, {num(3), num(1)}, "121;3;1;"},
      {kEnableWo, {num(4), num(0)}, "117;4;0;"},
      {kSetFocus, {num(5)}, "118;5;"},
      {kAddItem, {num(6), num(2), lit("C")}, "124;6;2;C;"},
      {kDelItem, {num(6), num(1)}, "125;6;1;"},
      {kSetHelp, {lit("help"), num(9)}, "114;help;9;"},
      {kStatusMessage, {lit("busy")}, "100;busy;"},
      {kHotSpot, {num(1), num(2), num(3), num(4), num(5), lit("t"), num(6), lit("u")}, "94;1;2;3;4;5;t;6;u;"},
      {kClearHotSpots, {}, "99;"},
      {kAddMenu, {lit("File"), lit("Open"), num(1), num(2), num(3)}, "119;File;Open;1;2;3;"},
      {kAddColumn, {num(8), num(0), lit("Name"), num(80), num(0)}, "158;8;0;Name;80;0;"},
      {kAddLvSubItem, {num(8), num(1), num(2), lit("s")}, "160;8;1;2;s;"},
      {kBeginUpdate, {num(8)}, "161;8;"},
      {kEndUpdate, {num(8)}, "162;8;"},
      {kSetXtraInf, {num(1), num(2), lit("x;y")}, "145;1;2;x%~@;y;"},
      {kSetColour, {num(1), num(2), num(3)}, "153;1;2;3;"},
      {kSetColor, {num(1), num(2), num(4)}, "153;1;2;4;"},
      {kSetLen, {num(5), num(20)}, "154;5;20;"},
      {kHotSpotAttr, {lit("h"), lit("a"), lit("b"), lit("c")}, "155;h;a;b;c;"},
      {kDeleteWo, {num(9)}, "107;9;"},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.slot, c.args), 0) << c.raw;
  finish();
  // The count must hold before the loop indexes commands(). The rows are matched by position, so a
  // routine that sent nothing or sent twice would shift the later rows against their commands.
  ASSERT_EQ(stand_in.commands().size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(stand_in.commands()[i].raw, cases[i].raw);
}

// The routines report the client's status; user mode leaves the setters'
// statuses unread, and the others still wait.
TEST_F(GuiObjects, StatusesAndUserMode) {
  stand_in.answer = [](const GuiCommand& c) -> std::optional<std::string> {
    // A client in user mode does not answer the setters.
    if (c.number == 153 || c.number == 107) return std::string();
    return GuiClientStandIn::reply({"7"});
  };
  start();
  EXPECT_EQ(call(kCheckBox, {num(3), num(2), num(3), num(4), num(5), lit("c"), num(1)}), 7);
  bFastWO = 1;
  EXPECT_EQ(call(kSetColour, {num(1), num(2), num(3)}), 0);
  EXPECT_EQ(call(kDeleteWo, {num(9)}), 0);
  EXPECT_EQ(call(kTextBox, {num(1), num(2), num(3), num(4), num(5), lit("a"), lit("b"), num(6)}), 7);
  finish();
  EXPECT_EQ(stand_in.numbers(), (std::vector<int>{106, 153, 107, 104}));
}

// Without a client speaking level 300 nothing is sent: 12; too old a
// client gives 12 too, but 0 for the attributes of hot spots.
TEST_F(GuiObjects, ClientsTooOldOrAbsent) {
  start();
  // The version is lowered step by step, each time to one that is too old for the routine called
  // next.
  iGUIVersion = 316;
  EXPECT_EQ(call(kHotSpotAttr, {lit("h"), lit("a"), lit("b"), lit("c")}), 0);
  iGUIVersion = 315;
  EXPECT_EQ(call(kSetLen, {num(5), num(20)}), 12);
  iGUIVersion = 314;
  EXPECT_EQ(call(kSetColour, {num(1), num(2), num(3)}), 12);
  iGUIVersion = 305;
  std::vector<Arg> xtra = {num(1), num(2), svar("", 10)};
  EXPECT_EQ(call(kGetXtraInf, xtra), 12);
  // The version goes back up to 323, so the 12s below come from uGUI30 alone. kHotSpotAttr is
  // among them: its 0 is for a client that is too old, not for one that is absent.
  uGUI30 = 0;
  iGUIVersion = 323;
  const struct {
    int slot;
    std::vector<Arg> args;
  } cases[] = {{kTextBox, {num(1), num(2), num(3), num(4), num(5), lit("a"), lit("b"), num(6)}},
               {kButton, {num(2), num(2), num(3), num(4), num(5), lit("OK"), num(0)}},
               {kSetText, {num(1), lit("t")}},
               {kGetText, {num(1), svar("", 10)}},
               {kShowWo, {num(1), num(1)}},
               {kGetNumber, {num(1), var(0)}},
               {kHotSpotAttr, {lit("h"), lit("a"), lit("b"), lit("c")}},
               {kAddLvItem, {num(1), num(2), lit("t"), num(3), lit("d")}},
               {kSetGuiOpt, {num(7), lit("x")}}};
  for (const auto& c : cases) EXPECT_EQ(call(c.slot, c.args), 12) << c.slot;
  finish();
  // Covers both halves of the test: the calls refused for the version sent nothing either.
  EXPECT_EQ(stand_in.commands().size(), 0u);
}

TEST_F(GuiObjects, ButtonCaptionAndExtraText) {
  // The expected strings show the outward map at work: '#' goes out as \x9c. The ninth argument is
  // the extra text, sent as the command's last field.
  map_characters();
  process_tdf_out = 1;
  start();
  std::vector<Arg> args = {num(2), num(2), num(3), num(4), num(5), lit("#"), num(0), var(0), lit("#x")};
  EXPECT_EQ(call(kButton, args), 0);
  // Index 6 is the seventh argument. With 32 there the caption stays '#', but the extra text is
  // still translated to \x9c, so the value governs the caption alone.
  args[6] = num(32);  // the caption as given
  EXPECT_EQ(call(kButton, args), 0);
  // At this version the last field is left out altogether, not sent empty: the command ends after
  // "32;".
  iGUIVersion = 300;
  EXPECT_EQ(call(kButton, args), 0);
  finish();
  ASSERT_EQ(stand_in.commands().size(), 3u);
  EXPECT_EQ(stand_in.commands()[0].raw, "105;2;2;3;4;5;\x9c;0;\x9cx;");
  EXPECT_EQ(stand_in.commands()[1].raw, "105;2;2;3;4;5;#;32;\x9cx;");
  EXPECT_EQ(stand_in.commands()[2].raw, "105;2;2;3;4;5;#;32;");
}

// Texts are translated outward unless the routine sends them as given; a
// combo box keeps its item separators whatever the map makes of '|'.
TEST_F(GuiObjects, TranslationOutward) {
  // The map turns '#' into \x9c and '|' into \x9d. One text, "A|B#", goes through three kinds of
  // object so that their treatment can be compared: the combo box changes only '#', the check box
  // changes both, the list view neither.
  map_characters();
  process_tdf_out = 1;
  start();
  EXPECT_EQ(call(kComboBox, {num(6), num(2), num(3), num(4), num(5), lit("A|B#"), num(1)}), 0);
  EXPECT_EQ(call(kCheckBox, {num(6), num(2), num(3), num(4), num(5), lit("A|B#"), num(1)}), 0);
  EXPECT_EQ(call(kListView, {num(6), num(2), num(3), num(4), num(5), lit("A|B#"), num(1)}), 0);
  EXPECT_EQ(call(kSetHelp, {lit("#"), num(1)}), 0);
  // Switching the flag off is enough to stop translation while the map stays loaded; the same
  // check box call now sends its text unchanged.
  process_tdf_out = 0;
  EXPECT_EQ(call(kCheckBox, {num(6), num(2), num(3), num(4), num(5), lit("A|B#"), num(1)}), 0);
  finish();
  ASSERT_EQ(stand_in.commands().size(), 5u);
  EXPECT_EQ(stand_in.commands()[0].raw, "122;6;2;3;4;5;A|B\x9c;1;");
  // The literal is split after \x9d because B is a hexadecimal digit and would otherwise be read
  // as part of the escape.
  EXPECT_EQ(stand_in.commands()[1].raw, "106;6;2;3;4;5;A\x9d" "B\x9c;1;");
  EXPECT_EQ(stand_in.commands()[2].raw, "157;6;2;3;4;5;A|B#;1;");
  EXPECT_EQ(stand_in.commands()[3].raw, "114;#;1;");
  EXPECT_EQ(stand_in.commands()[4].raw, "106;6;2;3;4;5;A|B#;1;");
}

TEST_F(GuiObjects, TextLimits) {
  start();
  // Longer than every limit tested here, so each size below is the routine's own cut. The status
  // is still 0: an overlong text is shortened, not refused.
  const std::string long_text(2000, 'x');
  EXPECT_EQ(call(kHotSpot, {num(1), num(2), num(3), num(4), num(5), lit(long_text), num(6), lit(long_text)}), 0);
  EXPECT_EQ(call(kHotSpotAttr, {lit(long_text), lit(long_text), lit("b"), lit("c")}), 0);
  EXPECT_EQ(call(kAddItem, {num(6), num(2), lit(long_text)}), 0);
  finish();
  ASSERT_EQ(stand_in.commands().size(), 3u);
  // fields leaves out the command number and counts from 0, so hot[5] and hot[7] are the sixth and
  // eighth arguments of kHotSpot.
  const auto& hot = stand_in.commands()[0].fields;
  EXPECT_EQ(hot[5].size(), 100u);
  EXPECT_EQ(hot[7].size(), 120u);
  const auto& attr = stand_in.commands()[1].fields;
  EXPECT_EQ(attr[0].size(), 100u);
  // The limit belongs to the field, not to the routine: the same 2000 characters are cut to 100 in
  // the first field and to 15 in the second.
  EXPECT_EQ(attr[1].size(), 15u);
  EXPECT_EQ(stand_in.commands()[2].fields[2].size(), 1023u);
}

TEST_F(GuiObjects, SetGuiOptSwitchesTranslationLocally) {
  // The rows build on each other, since in and out are the flags left after each call; they cannot
  // be reordered freely. A bad item gives -1 but does not undo a good one: "TDFIN=Y,FOO=1" still
  // sets the inward flag to 1, and "TDFIN=N," with its trailing comma still clears it. An unknown
  // value, as in "TDFIN=X", leaves the flag alone.
  const struct {
    const char* text;
    int result, in, out;
  } cases[] = {
      {"tdfin = n, tdfout=y", 0, 0, 1},
      {"TDFIN=Y,FOO=1", -1, 1, 1},
      {"", 0, 1, 1},
      {"TDFOUT=N", 0, 1, 0},
      {"TDFIN=X", -1, 1, 0},
      {"TDFIN=N,", -1, 0, 0},
  };
  // Both flags start opposite to what the first row sets, so that row has to change each of them.
  process_tdf_in = 1;
  process_tdf_out = 0;
  start();
  for (const auto& c : cases) {
    EXPECT_EQ(call(kSetGuiOpt, {num(51), lit(c.text)}), c.result) << c.text;
    EXPECT_EQ(process_tdf_in, c.in) << c.text;
    EXPECT_EQ(process_tdf_out, c.out) << c.text;
  }
  // Without a client too: the switch is the run-time's own.
  uGUI30 = 0;
  // The result is 0 although uGUI30 is 0, where option 7 gave 12 in ClientsTooOldOrAbsent.
  EXPECT_EQ(call(kSetGuiOpt, {num(51), lit("tdfin=y")}), 0);
  EXPECT_EQ(process_tdf_in, 1);
  finish();
  EXPECT_EQ(stand_in.commands().size(), 0u);
}

// Option texts by number: translated, upper-cased, or translated with the
// percent codes kept; after option 25 the client's cursor is the screen
// manager's.
TEST_F(GuiObjects, SetGuiOptPreparesItsText) {
  map_characters();
  process_tdf_out = 1;
  // Command 46 asks for the cursor and is answered with status 0, row 5, column 10. Option 3 gets
  // status 4 to show that the client's status is handed back to the caller.
  stand_in.answer = [](const GuiCommand& c) -> std::optional<std::string> {
    if (c.number == 46) return GuiClientStandIn::reply({"0", "5", "10"});
    if (c.number == 101 && c.fields[0] == "3") return GuiClientStandIn::reply({"4"});
    return std::nullopt;
  };
  start();
  EXPECT_EQ(call(kSetGuiOpt, {num(7), lit("#")}), 0);
  EXPECT_EQ(call(kSetGuiOpt, {num(3), lit("#")}), 4);
  EXPECT_EQ(call(kSetGuiOpt, {num(24), lit("abc")}), 0);
  // A '%' protects just the one character after it. In "d%d%%d%jd%jc" the d of "%d" stays, while
  // the d after "%%" and the d after "%j" are translated to \xe4.
  EXPECT_EQ(call(kSetGuiOpt, {num(39), lit("d%d%%d%jd%jc")}), 0);
  EXPECT_EQ(call(kSetGuiOpt, {num(25), lit("top")}), 0);
  // The client counts rows and columns from 1 and the screen manager from 0, so the reply 5, 10
  // must be found here as 4, 9. The start value -1 cannot be mistaken for either.
  int row = -1, col = -1;
  SM_GetCursorPosition(&row, &col);
  finish();
  EXPECT_EQ(row, 4);
  EXPECT_EQ(col, 9);
  // Five calls make six commands, because option 25 is followed by the cursor query 46.
  ASSERT_EQ(stand_in.commands().size(), 6u);
  EXPECT_EQ(stand_in.commands()[0].raw, "101;7;\x9c;");
  EXPECT_EQ(stand_in.commands()[1].raw, "101;3;#;");
  EXPECT_EQ(stand_in.commands()[2].raw, "101;24;ABC;");
  EXPECT_EQ(stand_in.commands()[3].raw, "101;39;\xe4%d%%\xe4%j\xe4%jc;");
  EXPECT_EQ(stand_in.commands()[4].raw, "101;25;TOP;");
  EXPECT_EQ(stand_in.commands()[5].raw, "46;");
}

TEST_F(GuiObjects, SetTextLongTextGoesAsABlock) {
  start();
  // The two lengths sit on either side of the limit: 149 characters still go as a field of command
  // 120, while 150 go as a block after command 146.
  const std::string t149(149, 'a'), t150(150, 'b');
  EXPECT_EQ(call(kSetText, {num(1), lit(t149)}), 0);
  EXPECT_EQ(call(kSetText, {num(2), lit(t150)}), 0);
  // A client at 306 gets 150 characters in a plain field, whatever the length limit says; at 307
  // the block is used.
  iGUIVersion = 306;
  EXPECT_EQ(call(kSetText, {num(3), lit(t150)}), 0);
  // All of a long text goes, not only a field's 1023 characters.
  iGUIVersion = 307;
  const std::string t3000(3000, 'c');
  EXPECT_EQ(call(kSetText, {num(4), lit(t3000)}), 0);
  finish();
  ASSERT_EQ(stand_in.numbers(), (std::vector<int>{120, 146, 120, 146}));
  EXPECT_EQ(stand_in.commands()[0].raw, "120;1;" + t149 + ";");
  EXPECT_EQ(stand_in.commands()[1].raw, "146;2;");
  // A block starts with its length in eight hexadecimal digits and goes on with two digits for
  // each character. The length counts characters, not digits: 150 is 00000096 and 3000 is
  // 00000bb8.
  EXPECT_EQ(stand_in.text_after(1), hex("00000096") + hex(t150));
  EXPECT_EQ(stand_in.commands()[2].raw, "120;3;" + t150 + ";");
  EXPECT_EQ(stand_in.text_after(3), hex("00000bb8") + hex(t3000));
}

// GETTEXT by the client's version: the text in the reply, cut to L - 1, or
// announced by its length and sent as a block of which m = min(n, L) bytes
// are stored and the rest dropped, so that the next reply is read right.
TEST_F(GuiObjects, GetTextStoresAtMostItsRoom) {
  // At 320 the reply has a third field. With 1 there the length counts hexadecimal digits: "HELLO"
  // is announced as 10, a room of 4 takes four digits and gives "HE", and a room of 5 gives the
  // same because half a pair is no character. With 0 it counts characters. A length that is
  // negative or no number, or a missing third field, gives 1 and leaves "old" in place.
  const struct {
    int version;
    std::string reply;
    int room;
    int result;
    std::string stored;
  } cases[] = {
      {306, GuiClientStandIn::reply({"3", "HELLO"}), 4, 3, "HEL"},
      {306, GuiClientStandIn::reply({"0", "HI"}), 10, 0, "HI"},
      {307, GuiClientStandIn::reply({"9", "10"}) + hex("HELLOWORLD"), 4, 0, "HELL"},
      {307, GuiClientStandIn::reply({"0", "2"}) + hex("OK"), 10, 0, "OK"},
      {320, GuiClientStandIn::reply({"0", "10", "1"}) + hex("HELLO"), 20, 0, "HELLO"},
      {320, GuiClientStandIn::reply({"0", "10", "1"}) + hex("HELLO"), 4, 0, "HE"},
      {320, GuiClientStandIn::reply({"0", "10", "1"}) + hex("HELLO"), 5, 0, "HE"},
      {320, GuiClientStandIn::reply({"0", "3", "0"}) + hex("abc"), 3, 0, "abc"},
      {307, GuiClientStandIn::reply({"0", "-1"}), 4, 1, "old"},
      {307, GuiClientStandIn::reply({"0", "x"}), 4, 1, "old"},
      {320, GuiClientStandIn::reply({"0", "2"}), 4, 1, "old"},
  };
  std::vector<std::string> replies;
  // A status 5 follows each reply as a marker. It is read back after the call, so a routine that
  // took too few or too many bytes is found out in its own row.
  for (const auto& c : cases) replies.push_back(c.reply + GuiClientStandIn::reply({"5"}));
  answer_in_turn(110, replies);
  start();
  for (const auto& c : cases) {
    iGUIVersion = c.version;
    std::vector<Arg> args = {num(1), svar("old", c.room)};
    // The slot and arguments are set by hand here, and in the tests below that look at outputs,
    // because the stored value is read back from g_args after the handler has run.
    g_slot = kGetText;
    g_args = args;
    EXPECT_EQ(gui_object_handler(kGetText)(), c.result) << c.reply;
    EXPECT_EQ(g_args[1].text, c.stored) << c.reply;
    // The stream stays in step: the status after the reply is the next
    // read, and no byte of the block was left over as a key.
    EXPECT_EQ(uGUI_read_status_always(), 5) << c.reply;
    EXPECT_EQ(typed_in_waiting(), 0) << c.reply;
  }
  // With no room at all the routine gives 0 and sends nothing, which is why the count below equals
  // the number of rows.
  std::vector<Arg> empty = {num(1), svar("", 0)};
  EXPECT_EQ(call(kGetText, empty), 0);
  finish();
  EXPECT_EQ(stand_in.commands().size(), std::size(cases));
}

TEST_F(GuiObjects, GetTextTranslatesInward) {
  map_characters();
  process_tdf_in = 1;
  // Split for the same reason as any escape before a hexadecimal digit: 'a' would be taken into
  // \x9c. The block is two characters long, and the inward map makes \x9c into '#'.
  answer(110, GuiClientStandIn::reply({"0", "2", "0"}) + hex("\x9c" "a"));
  start();
  std::vector<Arg> args = {num(1), svar("", 10)};
  g_slot = kGetText;
  g_args = args;
  EXPECT_EQ(gui_object_handler(kGetText)(), 0);
  EXPECT_EQ(g_args[1].text, "#a");
  finish();
}

TEST_F(GuiObjects, MessageBoxStoresThePressedButton) {
  // The pressed button is written over the style argument if that is a variable. A constant keeps
  // its 4 although the reply says 6, and the result is 0 all the same. A reply of one field gives
  // 1 and changes nothing.
  const struct {
    std::string reply;
    Arg style;
    int result;
    int stored;
  } cases[] = {
      {GuiClientStandIn::reply({"0", "6"}), var(4), 0, 6},
      {GuiClientStandIn::reply({"0", "6"}), num(4), 0, 4},
      {GuiClientStandIn::reply({"6"}), var(4), 1, 4},
  };
  std::vector<std::string> replies;
  for (const auto& c : cases) replies.push_back(c.reply);
  answer_in_turn(95, replies);
  start();
  for (const auto& c : cases) {
    g_slot = kMessageBox;
    g_args = {lit("Title"), lit("Text;more"), c.style};
    EXPECT_EQ(gui_object_handler(kMessageBox)(), c.result) << c.reply;
    EXPECT_EQ(g_args[2].number, c.stored) << c.reply;
  }
  finish();
  ASSERT_EQ(stand_in.commands().size(), 3u);
  EXPECT_EQ(stand_in.commands()[0].raw, "95;Title;Text%~@;more;4;");
}

TEST_F(GuiObjects, MessageBoxAndFileBrowseWithoutAClient) {
  // Both flags are cleared. These two routines then report -1, not the 12 of the object routines.
  uGUI = 0;
  uGUI30 = 0;
  start();
  EXPECT_EQ(call(kMessageBox, {lit("T"), lit("X"), var(1)}), -1);
  EXPECT_EQ(call(kFileBrowse, {svar("a", 10), lit("*.txt"), var(0)}), -1);
  finish();
  EXPECT_EQ(stand_in.commands().size(), 0u);
}

TEST_F(GuiObjects, FileBrowseReturnsTheChosenNameAndFlags) {
  stand_in.answer = [](const GuiCommand& c) -> std::optional<std::string> {
    if (c.number == 96 && c.fields[0] == "one") return GuiClientStandIn::reply({"C:\\data\\chosen.txt", "3"});
    if (c.number == 96) return GuiClientStandIn::reply({"bad"});
    return std::nullopt;
  };
  start();
  g_slot = kFileBrowse;
  g_args = {svar("one", 8), lit("*.txt;*.csv"), var(1)};
  EXPECT_EQ(gui_object_handler(kFileBrowse)(), 0);
  // The reply's name has 18 characters and the room is 8. All 8 are filled, without keeping one
  // back as GETTEXT does when its text comes in the reply.
  EXPECT_EQ(g_args[0].text, "C:\\data\\");
  EXPECT_EQ(g_args[2].number, 3);
  g_args = {svar("two", 8), lit("*"), var(1)};
  // The reply has one field where two are needed, so the result is 1 and the name passed in
  // survives.
  EXPECT_EQ(gui_object_handler(kFileBrowse)(), 1);
  EXPECT_EQ(g_args[0].text, "two");
  finish();
  ASSERT_EQ(stand_in.commands().size(), 2u);
  // The filter is cut to its first 10 characters, "*.txt;*.cs", and the ';' is escaped after that;
  // the added "%~@" does not count towards the limit.
  EXPECT_EQ(stand_in.commands()[0].raw, "96;one;*.txt%~@;*.cs;1;");
}

// The readers of numbers: the first field is the result, the second goes
// into the variable; any other shape gives 1.
TEST_F(GuiObjects, NumberReaders) {
  stand_in.answer = [](const GuiCommand& c) -> std::optional<std::string> {
    // An object number of 99 selects the reply with too few fields, whichever routine asks.
    if (c.fields.size() > 0 && c.fields[0] == "99") return GuiClientStandIn::reply({"1"});
    if (c.number == 111 || c.number == 152 || c.number == 156) return GuiClientStandIn::reply({"2", "77"});
    return std::nullopt;
  };
  start();
  const struct {
    int slot;
    std::vector<Arg> args;
    // stored_at is the position of the output argument counted from 1, hence the - 1 where g_args
    // is indexed.
    int result, stored_at, stored;
  } cases[] = {
      {kGetNumber, {num(1), var(0)}, 2, 2, 77},
      {kGetNumber, {num(99), var(5)}, 1, 2, 5},
      {kGetColour, {num(1), num(2), var(0)}, 2, 3, 77},
      {kGetColor, {num(99), num(2), var(5)}, 1, 3, 5},
      {kGetWoType, {num(1), var(0)}, 2, 2, 77},
      {kGetWoType, {num(99), var(5)}, 1, 2, 0},
  };
  for (const auto& c : cases) {
    g_slot = c.slot;
    g_args = c.args;
    EXPECT_EQ(gui_object_handler(c.slot)(), c.result) << c.slot;
    EXPECT_EQ(g_args[static_cast<size_t>(c.stored_at - 1)].number, c.stored) << c.slot;
  }
  // A client before 318 has no type query: 0 and type 0, nothing sent.
  iGUIVersion = 317;
  // The variable starts at 5 so that the 0 must have been written. The type query differs here
  // from the number and colour readers, which leave their variable alone when they fail.
  g_slot = kGetWoType;
  g_args = {num(1), var(5)};
  EXPECT_EQ(gui_object_handler(kGetWoType)(), 0);
  EXPECT_EQ(g_args[1].number, 0);
  finish();
  // Six commands for seven calls: the last one was answered without the client.
  EXPECT_EQ(stand_in.numbers(), (std::vector<int>{111, 111, 152, 152, 156, 156}));
  EXPECT_EQ(stand_in.commands()[2].raw, "152;1;2;");
}

TEST_F(GuiObjects, GetGuiOptReadsAnOptionText) {
  // Inward the map makes \x9c into '#' and 'd' into 'X', so the reply "\x9c%dd" shows each
  // treatment: option 12 translates everything, option 9 nothing, and option 39 keeps the 'd' that
  // belongs to "%d". A room of 2 then cuts the translated text to "#%". Option 1 gets one field,
  // which gives 1 and keeps "old".
  map_characters();
  process_tdf_in = 1;
  stand_in.answer = [](const GuiCommand& c) -> std::optional<std::string> {
    if (c.number != 127) return std::nullopt;
    if (c.fields[0] == "1") return GuiClientStandIn::reply({"0"});
    return GuiClientStandIn::reply({"3", "\x9c%dd"});
  };
  start();
  const struct {
    int option, room, result;
    std::string stored;
  } cases[] = {
      {12, 20, 3, "#%XX"},
      {9, 20, 3, "\x9c%dd"},
      {39, 20, 3, "#%dX"},
      {12, 2, 3, "#%"},
      {1, 20, 1, "old"},
  };
  for (const auto& c : cases) {
    g_slot = kGetGuiOpt;
    g_args = {num(c.option), svar("old", c.room)};
    EXPECT_EQ(gui_object_handler(kGetGuiOpt)(), c.result) << c.option;
    EXPECT_EQ(g_args[1].text, c.stored) << c.option;
  }
  finish();
  EXPECT_EQ(stand_in.commands()[0].raw, "127;12;");
}

TEST_F(GuiObjects, GetGuiOptOnAGraphicalTerminal) {
  // With uGUI30 at 0 it is uGuiTTY that lets the question through to the client.
  uGUI30 = 0;
  uGuiTTY = 1;
  answer(127, GuiClientStandIn::reply({"0", "yes"}));
  start();
  g_slot = kGetGuiOpt;
  g_args = {num(4), svar("", 10)};
  EXPECT_EQ(gui_object_handler(kGetGuiOpt)(), 0);
  EXPECT_EQ(g_args[1].text, "yes");
  uGuiTTY = 0;
  finish();
}

// GETXTRAINF: status 23 announces a block, of which the room is stored and
// the rest dropped; a short block gives 4; another status carries the text.
TEST_F(GuiObjects, GetXtraInf) {
  // The text row fills its whole room: "plain text" in 5 gives "plain", and the client's status 5
  // is the result. The NUL row needs std::string with a length, as a plain literal would end at
  // its first byte. In the last row two bytes are announced, but "4G" is not even one valid pair.
  const struct {
    std::string reply;
    int room, result;
    std::string stored;
  } cases[] = {
      {GuiClientStandIn::reply({"23", "6"}) + hex("abcdef"), 4, 0, "abcd"},
      {GuiClientStandIn::reply({"23", "2"}) + hex(std::string("\0z", 2)), 4, 0, std::string("\0z", 2)},
      {GuiClientStandIn::reply({"5", "plain text"}), 5, 5, "plain"},
      {GuiClientStandIn::reply({"23", "zz"}), 4, 1, "old"},
      {GuiClientStandIn::reply({"23", "2"}) + "4G", 4, 4, "old"},
  };
  std::vector<std::string> replies;
  for (const auto& c : cases) replies.push_back(c.reply + GuiClientStandIn::reply({"8"}));
  answer_in_turn(144, replies);
  start();
  for (const auto& c : cases) {
    g_slot = kGetXtraInf;
    g_args = {num(1), num(2), svar("old", c.room)};
    EXPECT_EQ(gui_object_handler(kGetXtraInf)(), c.result) << c.reply;
    EXPECT_EQ(g_args[2].text, c.stored) << c.reply;
    // After a broken block the test makes no claim about where reading stopped, so the marker 8 is
    // not looked for. That row stands last, with no later row to depend on it.
    if (c.result != 4) {
      EXPECT_EQ(uGUI_read_status_always(), 8) << c.reply;
    }
  }
  finish();
  EXPECT_EQ(stand_in.commands()[0].raw, "144;1;2;");
}

TEST_F(GuiObjects, DdeMessage) {
  stand_in.answer = [](const GuiCommand& c) -> std::optional<std::string> {
    if (c.number != 113) return std::nullopt;
    // fields[1] is the routine's second argument. For 2 the reply holds no field at all, which is
    // an answer without content and not silence.
    if (c.fields[1] == "2") return GuiClientStandIn::reply({});
    return GuiClientStandIn::reply({"answer"});
  };
  start();
  g_slot = kDdeMessage;
  g_args = {svar("ask", 4), num(0)};
  EXPECT_EQ(gui_object_handler(kDdeMessage)(), 0);
  EXPECT_EQ(g_args[0].text, "answ");
  // With 1 the client answers as before, but the text is not stored: the result is 0 and "ask"
  // remains.
  g_args = {svar("ask", 10), num(1)};
  EXPECT_EQ(gui_object_handler(kDdeMessage)(), 0);
  EXPECT_EQ(g_args[0].text, "ask");
  g_args = {svar("ask", 10), num(2)};
  EXPECT_EQ(gui_object_handler(kDdeMessage)(), 1);
  EXPECT_EQ(g_args[0].text, "ask");
  finish();
  EXPECT_EQ(stand_in.commands()[0].raw, "113;ask;0;");
}

TEST_F(GuiObjects, ShowWoReadsNoReply) {
  start();
  EXPECT_EQ(call(kShowWo, {num(4), num(1)}), 0);
  // A reply, had one been read, would have given this status to the next.
  EXPECT_EQ(call(kSetFocus, {num(4)}), 0);
  finish();
  EXPECT_EQ(stand_in.numbers(), (std::vector<int>{128, 118}));
  EXPECT_EQ(stand_in.commands()[0].raw, "128;4;1;");
}

TEST_F(GuiObjects, AddLvItemSendsItsDataAsHexPairs) {
  start();
  // The length 4 keeps the leading NUL in the string. As hexadecimal pairs the NUL and the ';'
  // need no escape. The cut to 1023 is made on the bytes before they are converted, so the field
  // holds 2046 digits.
  const std::string data = std::string("\x00\x01\xfe;", 4) + std::string(1500, 'z');
  EXPECT_EQ(call(kAddLvItem, {num(8), num(0), lit("row"), num(2), lit(data)}), 0);
  finish();
  ASSERT_EQ(stand_in.commands().size(), 1u);
  EXPECT_EQ(stand_in.commands()[0].raw, "159;8;0;row;2;" + hex(data.substr(0, 1023)) + ";");
}

TEST_F(GuiObjects, GridWindow) {
  int k = 0;
  stand_in.answer = [&](const GuiCommand& c) -> std::optional<std::string> {
    if (c.number != 136) return std::nullopt;
    // The first grid is refused at once; the second takes its data.
    return ++k == 1 ? GuiClientStandIn::reply({"2"})
                    : GuiClientStandIn::reply({"0"}) + GuiClientStandIn::reply({"0"}) +
                          GuiClientStandIn::reply({"6"});
  };
  start();
  const int numbers[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(W_GridWnd(numbers, "ab", 2), 2);
  // Three statuses are read when the grid is accepted, and the last of them, 6, is the result. In
  // the call before, the 2 ended the matter and no data followed the command.
  EXPECT_EQ(W_GridWnd(numbers, "ab", 2), 6);
  iGUIVersion = 301;
  EXPECT_EQ(W_GridWnd(numbers, "ab", 2), 12);
  finish();
  ASSERT_EQ(stand_in.numbers(), (std::vector<int>{136, 136}));
  EXPECT_EQ(stand_in.commands()[1].raw, "136;1;2;3;4;5;6;");
  EXPECT_EQ(stand_in.text_after(0), "");
  // Here the length counts hexadecimal digits, unlike the block of kSetText: the two bytes of "ab"
  // are announced as 4.
  EXPECT_EQ(stand_in.text_after(1), "00000004" + hex("ab"));
}

// With the client, the windows open are the name table's entries in use.
TEST_F(GuiObjects, OpenWindowsAreTheNamedEntriesInUse) {
  // An entry counts if it lies below nwin and its second member is not -1. That leaves A and C; D
  // would make it 3 if the whole table were searched. No start() is needed, as the count is taken
  // without asking the client.
  nwin = 3;
  window[0] = WindowEntry{"A", 0, 0};
  window[1] = WindowEntry{"B", -1, 0};
  window[2] = WindowEntry{"C", 2, 0};
  window[3] = WindowEntry{"D", 3, 0};  // above nwin: unused
  EXPECT_EQ(uWGetNumWindows(), 2);
  finish();
}

}  // namespace
