// ActiveX calls of the WINDOWS package: the marshal block byte for byte, the
// parsing of reply blocks, and AXCREATE, AXCALL, AXSET, AXGET and AXEVENT
// against the client stand-in.
#include "screen/gui_activex.h"

#include "gui_package_fixture.h"

#include <random>

namespace {

using namespace gui_test;
using qrt_test::GuiClientStandIn;
using qrt_test::GuiCommand;

enum Slot : int { kAxCreate = 55, kAxCall, kAxSet, kAxGet, kAxEvent };

// Little-endian bytes of a value of n bytes.
std::string le(uint64_t v, int n) {
  std::string out;
  for (int i = 0; i < n; ++i, v >>= 8) out += static_cast<char>(v & 0xFF);
  return out;
}

// A block: its size, then the count and the elements.
std::string block(int count, const std::string& elements) {
  const std::string body = le(static_cast<uint64_t>(count), 2) + elements;
  return le(body.size(), 4) + body;
}

TEST(Marshal, OneIntegerByReference) {
  Marshall list;
  ASSERT_EQ(HVAddI4ToMarshall(list, 5, 1), 1);
  EXPECT_EQ(list.byref, 1);
  EXPECT_EQ(hex(marshal_block(list, 0)), "080000000100820005000000");
}

TEST(Marshal, EveryKindOfValue) {
  Marshall list;
  HVAddI2ToMarshall(list, -2, 0);
  HVAddI4ToMarshall(list, 0x01020304, 0);
  HVAddDoubleToMarshall(list, 1.5, 1);
  HVAddStringToMarshall(list, "ab", 0);
  HVAddStringnToMarshall(list, "x\0y", 1, 3);
  HVAddBlockToMarshall(list, "\1\2", 2, 0);
  HVAddUnchangedToMarshall(list);
  HVAddReturnToMarshall(list, kMarshalI4);
  const std::string elements = le(1, 2) + le(0xFFFE, 2) + le(2, 2) + le(0x01020304, 4) + le(0x83, 2) +
                               le(0x3FF8000000000000, 8) + le(4, 2) + le(2, 2) + "ab" + le(0x84, 2) +
                               le(3, 2) + std::string("x\0y", 3) + le(5, 2) + le(2, 4) + "\1\2" + le(7, 2);
  EXPECT_EQ(marshal_block(list, 0), block(7, elements));
  // With the return elements: their type word only.
  EXPECT_EQ(marshal_block(list, 1), block(8, elements + le(0x402, 2)));
  EXPECT_EQ(list.byref, 2);
}

TEST(Marshal, TheListHoldsTwentyElements) {
  Marshall list;
  for (int i = 0; i < kMarshalRoom; ++i) ASSERT_EQ(HVAddI4ToMarshall(list, i, 0), 1);
  EXPECT_EQ(HVAddI4ToMarshall(list, 20, 0), 0);
  EXPECT_EQ(HVAddStringToMarshall(list, "a", 1), 0);
  EXPECT_EQ(HVAddReturnToMarshall(list, kMarshalI4), 0);
  EXPECT_EQ(list.elements.size(), 20u);
}

TEST(Marshal, AnArrayAddsNothing) {
  Marshall list;
  HVAddI4ToMarshall(list, 7, 0);
  const std::string before = marshal_block(list, 1);
  EXPECT_EQ(HVAddArrayToMarshall(list, kMarshalI4, 1, 3), 0);
  EXPECT_EQ(list.elements.size(), 1u);
  EXPECT_EQ(list.byref, 0);
  EXPECT_EQ(marshal_block(list, 1), before);
}

// A list of a by-value integer, a by-reference integer, a by-reference
// string and the return element: the reply fills the last three in order.
Marshall reply_target() {
  Marshall list;
  HVAddI4ToMarshall(list, 1, 0);
  HVAddI4ToMarshall(list, 2, 1);
  HVAddStringToMarshall(list, "old", 1);
  HVAddReturnToMarshall(list, kMarshalI4);
  return list;
}

TEST(Marshal, ReplyBlocks) {
  const std::string i4 = le(2, 2) + le(9, 4);
  const std::string text = le(4, 2) + le(3, 2) + "new";
  const struct {
    std::string body;  // after the size
    int ok;
    int changed;  // elements changed
  } cases[] = {
      {le(0, 2), 1, 0},
      {le(0xFFFF, 2), 1, 0},  // a count below 0
      {le(1, 2) + i4, 1, 1},
      {le(3, 2) + i4 + text + le(1, 2) + le(0xFFFF, 2), 1, 3},
      {le(4, 2) + i4 + text + i4 + i4, 0, 0},  // more than the list expects
      {le(21, 2) + std::string(21 * 6, '\0'), 0, 0},
      {le(2, 2) + i4 + le(4, 2) + le(10, 2) + "short", 0, 0},  // a length past the block
      {le(1, 2) + le(2, 2) + "\1\2", 0, 0},
      {le(1, 2) + le(3, 2) + "\0\0\0\0\0\0\0", 0, 0},
      {le(1, 2) + le(2, 1), 0, 0},
      {"\1", 0, 0},
      {le(1, 2) + le(7, 2), 1, 0},  // unchanged: no value
  };
  for (const auto& c : cases) {
    Marshall list = reply_target();
    EXPECT_EQ(marshal_parse(list, reinterpret_cast<const unsigned char*>(c.body.data()), c.body.size()), c.ok)
        << hex(c.body);
    int changed = 0;
    for (const MarshalElement& e : list.elements) changed += e.changed;
    EXPECT_EQ(changed, c.changed) << hex(c.body);
    if (c.ok == 0) {
      EXPECT_EQ(list.elements[1].number, 2);
      EXPECT_EQ(list.elements[2].bytes, "old");
    }
  }
  Marshall list = reply_target();
  const std::string body = le(3, 2) + le(1, 2) + le(0xFFFF, 2) + text + le(3, 2) + le(0x4004000000000000, 8);
  ASSERT_EQ(marshal_parse(list, reinterpret_cast<const unsigned char*>(body.data()), body.size()), 1);
  EXPECT_EQ(list.elements[1].number, -1);
  EXPECT_EQ(list.elements[2].bytes, "new");
  EXPECT_EQ(HVGetReturnParam(list)->real, 2.5);
  EXPECT_EQ(list.elements[0].changed, false);
}

// Whatever bytes a reply brings, parsing reads only inside them, and a
// block it refuses leaves the list as it was.
TEST(Marshal, ArbitraryReplyBytes) {
  std::mt19937 random(25);
  for (int round = 0; round < 3000; ++round) {
    std::string body(random() % 48, '\0');
    for (char& b : body) b = static_cast<char>(random() % 8 == 0 ? random() % 256 : random() % 6);
    // A small count, mostly, so that elements get parsed.
    if (body.size() >= 2) body[1] = 0;
    // Exactly as long as the bytes, so that a read past them is caught.
    std::vector<unsigned char> bytes(body.begin(), body.end());
    Marshall list = reply_target();
    const int ok = marshal_parse(list, bytes.data(), bytes.size());
    if (ok == 0) {
      const Marshall fresh = reply_target();
      for (size_t i = 0; i < list.elements.size(); ++i) {
        EXPECT_EQ(list.elements[i].changed, false);
        EXPECT_EQ(list.elements[i].number, fresh.elements[i].number);
        EXPECT_EQ(list.elements[i].bytes, fresh.elements[i].bytes);
      }
    }
  }
}

using ActiveX = GuiPackage;

// The reply of AXCALL: status 0, then a block.
std::string call_reply(int count, const std::string& elements) {
  return GuiClientStandIn::reply({"0"}) + hex(block(count, elements));
}

TEST_F(ActiveX, CallSendsItsParametersAndStoresTheNewValues) {
  answer(135, call_reply(2, le(2, 2) + le(9, 4) + le(2, 2) + le(42, 4)));
  start();
  g_slot = kAxCall;
  g_args = {num(7), lit("Method"), var(0), var(0), var(5)};
  EXPECT_EQ(gui_object_handler(kAxCall)(), 0);
  EXPECT_EQ(g_args[4].number, 9);
  EXPECT_EQ(g_args[2].number, 42);
  finish();
  ASSERT_EQ(stand_in.commands().size(), 1u);
  EXPECT_EQ(stand_in.commands()[0].raw, "135;7;Method;;");
  EXPECT_EQ(stand_in.text_after(0), "080000000100820005000000");
}

// By reference go variables; values and literals by value, strings
// translated outward; a string variable receives its new text translated
// inward and cut to its room.
TEST_F(ActiveX, ParametersByKind) {
  map_characters();
  process_tdf_out = 1;
  process_tdf_in = 1;
  answer(135, call_reply(2, le(4, 2) + le(5, 2) + "\x9cnew!" + le(4, 2) + le(2, 2) + "ok"));
  start();
  g_slot = kAxCall;
  g_args = {num(1), lit("Go"), svar("", 10), num(0), num(3), lit("#"), svar("#v", 4)};
  EXPECT_EQ(gui_object_handler(kAxCall)(), 0);
  EXPECT_EQ(g_args[6].text, "#new");
  EXPECT_EQ(g_args[2].text, "ok");
  finish();
  ASSERT_EQ(stand_in.commands().size(), 1u);
  const std::string sent = block(3, le(2, 2) + le(3, 4) + le(4, 2) + le(1, 2) + "\x9c" + le(0x84, 2) + le(2, 2) + "\x9cv");
  EXPECT_EQ(stand_in.text_after(0), hex(sent));
}

// A value as argument 3 wants no result: kind "Q", and only a status is
// read; status 20 counts as success.
TEST_F(ActiveX, NoResultWantedReadsOnlyAStatus) {
  stand_in.answer = [](const GuiCommand& c) -> std::optional<std::string> {
    if (c.number != 135) return std::nullopt;
    return GuiClientStandIn::reply({c.fields[1] == "A" ? "20" : "6"});
  };
  start();
  g_slot = kAxCall;
  g_args = {num(7), lit("A"), lit("x"), var(0), var(5)};
  EXPECT_EQ(gui_object_handler(kAxCall)(), 0);
  EXPECT_EQ(g_args[4].number, 5);
  g_args = {num(7), lit("B"), num(1), var(0), var(5)};
  EXPECT_EQ(gui_object_handler(kAxCall)(), 6);
  // The next status is the next reply's: nothing else was read.
  EXPECT_EQ(call(kAxEvent, {num(1), lit("Click"), num(2), lit("Handler")}), 0);
  finish();
  ASSERT_EQ(stand_in.numbers(), (std::vector<int>{135, 135, 142}));
  EXPECT_EQ(stand_in.commands()[0].raw, "135;7;A;Q;");
  EXPECT_EQ(stand_in.commands()[2].raw, "142;1;Click;2;Handler;");
}

// A bad reply block fails the call with 1 and changes no variable; so does
// a status other than 0 or 20. A block of no elements succeeds.
TEST_F(ActiveX, BadRepliesChangeNoVariable) {
  const std::string i4 = le(2, 2) + le(9, 4);
  const struct {
    std::string reply;
    int result;
    int param, ret;
  } cases[] = {
      {call_reply(21, std::string(21 * 6, '\0')), 1, 5, 3},
      {call_reply(2, i4 + le(4, 2) + le(50, 2) + "abc"), 1, 5, 3},
      {call_reply(3, i4 + i4 + i4), 1, 5, 3},
      {call_reply(0, ""), 0, 5, 3},
      {GuiClientStandIn::reply({"0"}) + hex(le(0, 4)), 0, 5, 3},
      {GuiClientStandIn::reply({"20"}), 0, 5, 3},
      {GuiClientStandIn::reply({"8"}), 8, 5, 3},
      {GuiClientStandIn::reply({"0"}) + "00G00000", 1, 5, 3},
      {GuiClientStandIn::reply({"0"}) + hex(le(0x7FFFFFFF, 4)), 1, 5, 3},
      {call_reply(2, i4 + i4), 0, 9, 9},
  };
  std::vector<std::string> replies;
  for (const auto& c : cases) replies.push_back(c.reply);
  answer_in_turn(135, replies);
  start();
  for (const auto& c : cases) {
    g_slot = kAxCall;
    g_args = {num(7), lit("M"), var(3), var(0), var(5)};
    EXPECT_EQ(gui_object_handler(kAxCall)(), c.result) << c.reply;
    EXPECT_EQ(g_args[4].number, c.param) << c.reply;
    EXPECT_EQ(g_args[2].number, c.ret) << c.reply;
  }
  finish();
}

TEST_F(ActiveX, ArgumentsThatCannotTravel) {
  start();
  g_slot = kAxCall;
  g_args = {num(7), lit("M"), Arg{kArgElement1, 1}, var(0)};
  EXPECT_EQ(gui_object_handler(kAxCall)(), 14);
  g_args = {num(7), lit("M"), Arg{kArgLine, 1}, var(0)};
  EXPECT_EQ(gui_object_handler(kAxCall)(), 14);
  g_args = {num(7), lit("M"), var(0), var(0), Arg{kArgLine, 10}};
  EXPECT_EQ(gui_object_handler(kAxCall)(), 14);
  // Twenty parameters and the return element do not fit the list.
  g_args = {num(7), lit("M"), var(0), var(0)};
  for (int i = 0; i < 20; ++i) g_args.push_back(num(i));
  EXPECT_EQ(gui_object_handler(kAxCall)(), 3);
  uGUI30 = 0;
  g_args = {num(7), lit("M"), var(0), var(0)};
  EXPECT_EQ(gui_object_handler(kAxCall)(), 12);
  finish();
  EXPECT_EQ(stand_in.commands().size(), 0u);
}

// AXSET sends its index values by value and then the value; AXGET its
// index values by their kind and the result variable as the return.
TEST_F(ActiveX, SetAndGetProperties) {
  stand_in.answer = [](const GuiCommand& c) -> std::optional<std::string> {
    if (c.number != 135) return std::nullopt;
    if (c.fields[2] == "PG") return call_reply(1, le(4, 2) + le(5, 2) + "value");
    return call_reply(0, "");
  };
  start();
  g_slot = kAxSet;
  g_args = {num(3), lit("Caption"), lit("Hello"), var(0), var(1), num(2)};
  EXPECT_EQ(gui_object_handler(kAxSet)(), 0);
  g_slot = kAxGet;
  g_args = {num(3), lit("Caption"), svar("", 20), var(0), num(4)};
  EXPECT_EQ(gui_object_handler(kAxGet)(), 0);
  EXPECT_EQ(g_args[2].text, "value");
  finish();
  ASSERT_EQ(stand_in.commands().size(), 2u);
  EXPECT_EQ(stand_in.commands()[0].raw, "135;3;Caption;PP;");
  EXPECT_EQ(stand_in.text_after(0),
            hex(block(3, le(2, 2) + le(1, 4) + le(2, 2) + le(2, 4) + le(4, 2) + le(5, 2) + "Hello")));
  EXPECT_EQ(stand_in.commands()[1].raw, "135;3;Caption;PG;");
  EXPECT_EQ(stand_in.text_after(1), hex(block(1, le(2, 2) + le(4, 4))));
}

// AXCREATE: the data as a string field before 308, as a counted block
// after the command from 308; its status is read even in user mode.
TEST_F(ActiveX, CreateAControl) {
  map_characters();
  process_tdf_out = 1;
  bGlobalProtocolOptimise = 1;
  answer(132, GuiClientStandIn::reply({"4"}));
  start();
  const std::vector<Arg> args = {num(1), num(2), num(3), num(4), num(5), lit("#Prog"), lit("#Lic"),
                                 lit("data;1"), num(6)};
  iGUIVersion = 307;
  EXPECT_EQ(call(kAxCreate, args), 4);
  iGUIVersion = 308;
  EXPECT_EQ(call(kAxCreate, args), 4);
  uGUI30 = 0;
  EXPECT_EQ(call(kAxCreate, args), 12);
  finish();
  ASSERT_EQ(stand_in.commands().size(), 2u);
  EXPECT_EQ(stand_in.commands()[0].raw, "132;1;2;3;4;5;\x9cProg;#Lic;data%~@;1;6;");
  EXPECT_EQ(stand_in.commands()[1].raw, "132;1;2;3;4;5;\x9cProg;#Lic;;6;");
  EXPECT_EQ(stand_in.text_after(1), hex("00000006") + hex("data;1"));
}

}  // namespace
