// The WINDOWS package's window and menu routines with the graphical client,
// called as the dispatcher calls them: what reaches the client of their
// texts, and what they refuse before sending anything.
#include "screen/gui_windows.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "gui_package_fixture.h"

namespace {

using gui_test::Arg;
using gui_test::lit;
using gui_test::num;
using gui_test::svar;
using gui_test::var;

enum : int { kWstat = 8, kMcreate = 9, kMdelete = 10, kMfkey = 13, kWtitle = 17, kWatsay = 25 };

class GuiWindows : public gui_test::GuiPackage {
 protected:
  static int call_window(int slot, std::vector<Arg> args) {
    gui_test::g_slot = slot;
    gui_test::g_args = std::move(args);
    return gui_window_handler(slot)();
  }
};

TEST_F(GuiWindows, TitlesTextsAndMenusAreTranslatedOutward) {
  map_characters();
  process_tdf_out = 1;
  setenv("BBGUIFASTMENU", "N", 1);
  start();
  EXPECT_EQ(call_window(kWtitle, {lit("w1"), lit("a#"), num(0)}), 0);
  EXPECT_EQ(call_window(kWatsay, {lit("w1"), num(0), num(4), lit("x#"), num(2)}), 0);
  // An empty text is not sent.
  EXPECT_EQ(call_window(kWatsay, {lit("w1"), num(0), num(4), lit(""), num(2)}), 0);
  // Counted strings to the end of the text: each translated, "!" kept.
  EXPECT_EQ(call_window(kMcreate, {lit("m1"), lit("w1"), lit("H#"), lit(std::string("\x02#a\x02!#\0", 7)), lit(""),
                                   num(0)}),
            0);
  // Bytes left over after the counted strings: the texts as given.
  EXPECT_EQ(call_window(kMcreate, {lit("m2"), lit("w1"), lit(""), lit("\x02#a\x05xy"), lit(""), num(0)}), 0);
  finish();
  unsetenv("BBGUIFASTMENU");
  ASSERT_EQ(stand_in.commands().size(), 4u);
  EXPECT_EQ(stand_in.commands()[0].raw, "23;W1;a\x9c;");
  EXPECT_EQ(stand_in.commands()[1].raw, "24;W1;1;5;x\x9c;2;");
  EXPECT_EQ(stand_in.commands()[2].raw, "42;M1;W1;H\x9c;I\x9c" "a;I!\x9c;");
  EXPECT_EQ(stand_in.commands()[3].raw, "42;M2;W1;;I#a;");
  EXPECT_EQ(nmenu, 2);
}

TEST_F(GuiWindows, MenuRoutinesRefuseBeforeSending) {
  start();
  const struct {
    int slot;
    std::vector<Arg> args;
    int code;
  } cases[] = {
      {kMfkey, {lit("m1"), num(0), num(1)}, 5},
      {kMfkey, {lit("m1"), num(40), num(1)}, 5},
      {kMdelete, {lit("nope")}, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(call_window(c.slot, c.args), c.code) << c.slot;
  // Forty menus fill the table.
  nmenu = kMaxMenus;
  EXPECT_EQ(call_window(kMcreate, {lit("m41"), lit("w1"), lit(""), lit(""), lit(""), num(1)}), 9);
  finish();
  EXPECT_EQ(stand_in.commands().size(), 0u);
}

TEST_F(GuiWindows, WstatOfNoNameAsksTheClientForItsWindow) {
  const struct {
    std::vector<std::string> reply;
    int code;
    std::string name;
  } cases[] = {
      {{"0", "W7"}, 0, "W7"},
      // No current window, or a failed read: no name.
      {{"0", ""}, 1, ""},
      {{"3", "W7"}, 1, ""},
  };
  for (const auto& c : cases) {
    // The option's reply, then the size of the window named.
    std::string replies = gui_test::GuiClientStandIn::reply(c.reply);
    if (c.code == 0) replies += gui_test::GuiClientStandIn::reply({"0", "0", "0", "24", "80"});
    ASSERT_EQ(write(ends_[1], replies.data(), replies.size()), static_cast<ssize_t>(replies.size()));
    std::vector<Arg> args = {svar("", 10), var(0), var(0)};
    EXPECT_EQ(call_window(kWstat, args), c.code);
    EXPECT_EQ(gui_test::g_args[0].text, c.name);
    EXPECT_EQ(gui_test::g_args[1].number, c.code == 0 ? 24 : 0);
    char sent[256] = {};
    const ssize_t n = recv(ends_[1], sent, sizeof sent, MSG_DONTWAIT);
    const std::string expected =
        std::string("\x1bPHV127;9;\x1b\\") + (c.code == 0 ? "\x1bPHV77;W7;\x1b\\" : "");
    EXPECT_EQ(std::string(sent, n > 0 ? static_cast<size_t>(n) : 0), expected);
  }
}

}  // namespace
