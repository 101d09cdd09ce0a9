// The graphical-client protocol over a socket pair standing for the job's
// terminal: the job's descriptors 0 and 1 are one end, the client stand-in
// (or bytes the test writes) the other.
#include "screen/gui_protocol.h"

#include <sys/socket.h>
#include <csignal>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/base_state.h"
#include "base/terminal.h"
#include "screen/screen_state.h"
#include "support/gui_client.h"
#include "support/gui_socket_job.h"

namespace {

using qrt_test::GuiClientStandIn;

using GuiProtocol = qrt_test::GuiSocketJob;

TEST_F(GuiProtocol, StartExchangeByteForByte) {
  stand_in.answer = [](const qrt_test::GuiCommand& c) -> std::optional<std::string> {
    if (c.number == 10) return GuiClientStandIn::reply({"6"}) + GuiClientStandIn::reply({"423"});
    return std::nullopt;
  };
  start_client();
  EXPECT_EQ(W_Initialise(), 0);
  EXPECT_EQ(iGUIVersion, 323);
  EXPECT_EQ(uGUI30, 1);
  char host[64], ip[64];
  uGUI_get_host(host, sizeof host);
  uGUI_get_ip(ip, sizeof ip);
  EXPECT_STREQ(host, "pc1");
  EXPECT_STREQ(ip, "10.1.2.3");
  finish();
  ASSERT_EQ(stand_in.numbers(), (std::vector<int>{10, 130, 112}));
  EXPECT_EQ(stand_in.commands()[0].raw, "10;323;126;");
  EXPECT_EQ(stand_in.commands()[1].fields.size(), 4u);
  EXPECT_EQ(stand_in.commands()[1].fields[0], "200");
  EXPECT_EQ(stand_in.commands()[2].raw, "112;0;");
  EXPECT_EQ(stand_in.screen_text(), "");
}

// Status -10 ends the exchange after command 10: no version reply is read, iGUIVersion becomes
// 100, uGUI30 stays off, and neither 130 nor 112 is sent.
TEST_F(GuiProtocol, StartStatusMinusTenTurnsOptimisationOn) {
  stand_in.answer = [](const qrt_test::GuiCommand& c) -> std::optional<std::string> {
    if (c.number == 10) return GuiClientStandIn::reply({"-10"});
    return std::nullopt;
  };
  start_client();
  EXPECT_EQ(W_Initialise(), 0);
  EXPECT_EQ(bGlobalProtocolOptimise, 1);
  EXPECT_EQ(iGUIVersion, 100);
  EXPECT_EQ(uGUI30, 0);
  finish();
  EXPECT_EQ(stand_in.numbers(), (std::vector<int>{10}));
}

// A host reply with no fields does not fail the start: W_Initialise still returns 0, with an empty
// host name and the placeholder address.
TEST_F(GuiProtocol, HostReplyWithoutOneField) {
  stand_in.answer = [](const qrt_test::GuiCommand& c) -> std::optional<std::string> {
    if (c.number == 112) return GuiClientStandIn::reply({});
    return std::nullopt;
  };
  start_client();
  EXPECT_EQ(W_Initialise(), 0);
  EXPECT_STREQ(szHostName, "");
  EXPECT_STREQ(szIPAddress, "?.?.?.?");
  // The debug text waits in the command buffer for the next command.
  uGUI_hdr(143);
  uGUI_end();
  finish();
  EXPECT_EQ(stand_in.numbers(), (std::vector<int>{10, 130, 112, 143}));
  EXPECT_NE(stand_in.screen_text().find("\x1b[5iError receiving IP Address for Q/GX\n\x1b"),
            std::string::npos);
}

// A second start whose host query fails forgets the address of the first.
TEST_F(GuiProtocol, FailedHostQueryAfterAGoodStartResetsTheAddress) {
  int host_queries = 0;
  stand_in.answer = [&](const qrt_test::GuiCommand& c) -> std::optional<std::string> {
    // The count rises only for command 112, because the number is tested first; the first query
    // therefore gets the normal reply and the second an empty one.
    if (c.number == 112 && ++host_queries == 2) return GuiClientStandIn::reply({});
    return std::nullopt;
  };
  start_client();
  EXPECT_EQ(W_Initialise(), 0);
  EXPECT_STREQ(szIPAddress, "10.1.2.3");
  EXPECT_EQ(W_Initialise(), 0);
  EXPECT_STREQ(szHostName, "");
  EXPECT_STREQ(szIPAddress, "?.?.?.?");
  finish();
  EXPECT_EQ(host_queries, 2);
}

// From version 306 a semicolon inside a string travels as %~@; so that "a;b" stays one field. At
// 305 it goes out unchanged and reads as two fields.
TEST_F(GuiProtocol, StringFieldEscapingFollowsTheVersion) {
  const struct {
    int version;
    const char* wire;
  } cases[] = {{306, "\x1bPHV23;a%~@;b;\x1b\\"}, {305, "\x1bPHV23;a;b;\x1b\\"}};
  for (const auto& c : cases) {
    iGUIVersion = c.version;
    uGUI_hdr(23);
    uGUI_str("a;b");
    uGUI_end();
    EXPECT_EQ(job_wrote(), c.wire) << c.version;
  }
}

// A reply runs from ~PHW to ~x, with a semicolon ending each field. Bytes before it, even a broken
// opening such as ~Pz, become typeahead. A reply with too many fields is dropped whole: a;b;c;
// does not fit two slots, so the 7 of the next reply is returned.
TEST_F(GuiProtocol, RepliesAndStrayBytes) {
  const struct {
    int version;
    const char* input;
    int slots;
    int count;
    std::vector<std::string> fields;
    const char* typed;
  } cases[] = {
      {323, "ab~PHW0;~x", 1, 1, {"0"}, "ab"},
      {323, "~Pz~PHW5;~x", 1, 1, {"5"}, "~Pz"},
      {323, "~PHa~PHW5;~x", 1, 1, {"5"}, "~PHa"},
      {323, "~PHWa;b;c;~x~PHW7;~x", 2, 1, {"7"}, ""},
      {323, "~PHW~x", 1, 0, {}, ""},
      {323, "~PHW;x;~x", 2, 2, {"", "x"}, ""},
      {306, "~PHWa%~@;b;~x", 1, 1, {"a;b"}, ""},
      {306, "~PHWa%~b;~x", 1, 1, {"a%~b"}, ""},
      {305, "~PHWa%~@;b;~x", 2, 2, {"a%~@", "b"}, ""},
  };
  for (const auto& c : cases) {
    iGUIVersion = c.version;
    client_sends(c.input);
    GuiSlot slots[2];
    // The row's slot count is passed, not the array's size. The assertion must stop the test on a
    // wrong count, since the loop below indexes the expected fields by it.
    ASSERT_EQ(uGUI_read_reply(slots, c.slots), c.count) << c.input;
    for (int i = 0; i < c.count; ++i) EXPECT_EQ(slots[i], c.fields[static_cast<size_t>(i)]) << c.input;
    EXPECT_EQ(typeahead(), c.typed) << c.input;
  }
}

TEST_F(GuiProtocol, LongReplyFieldsStayInTheirSlot) {
  iGUIVersion = 323;
  // The 1024th character is dropped and ends the field; the rest is the
  // next field.
  client_sends("~PHW" + std::string(1500, 'a') + ";~x");
  GuiSlot slots[2];
  ASSERT_EQ(uGUI_read_reply(slots, 2), 2);
  EXPECT_EQ(std::string(slots[0]), std::string(1023, 'a'));
  // Of 1500 characters, 1023 are kept and one is dropped, which leaves 476 for the second field.
  EXPECT_EQ(std::string(slots[1]), std::string(476, 'a'));
  iGUIVersion = 305;
  // At version 305 an overlong field wraps to the start of its slot instead of splitting: after
  // 1023 characters, b and c overwrite the first two, and the length stays 1023.
  client_sends("~PHW" + std::string(1023, 'a') + "bc;~x");
  ASSERT_EQ(uGUI_read_reply(slots, 1), 1);
  EXPECT_EQ(std::string(slots[0]).substr(0, 2), "bc");
  EXPECT_EQ(std::strlen(slots[0]), 1023u);
}

TEST_F(GuiProtocol, StatusReads) {
  // A reply with more fields than slots is dropped: the next one counts.
  client_sends("~PHW42;~x~PHW1;2;~x~PHW~x~PHW3;4;5;6;7;~x~PHW0;5;10;~x");
  EXPECT_EQ(uGUI_read_status_always(), 42);
  // The reply 1;2; is skipped because a status has one slot; the bad status comes from the empty
  // ~PHW~x behind it.
  EXPECT_EQ(uGUI_read_status_always(), kGuiBadReply);
  int a = 0, b = 0, c = 0, d = 0;
  EXPECT_EQ(uGUI_read_info(&a, &b, &c, &d), 3);
  EXPECT_EQ(a + b + c + d, 4 + 5 + 6 + 7);
  int row = 0, col = 0;
  EXPECT_EQ(uGUI_read_curpos(&row, &col), 0);
  EXPECT_EQ(row, 5);
  EXPECT_EQ(col, 10);
  // The queued replies are used up by now, so this 0 comes without a reply: with optimisation on,
  // uGUI_read_status does not wait for one.
  bGlobalProtocolOptimise = 1;
  EXPECT_EQ(uGUI_read_status(), 0);
}

// A timed read puts the caller's alarm and handler back, the alarm with
// its remaining seconds.
extern "C" void caller_alarm(int) {}

TEST_F(GuiProtocol, TimedReadRestoresTheCallersAlarm) {
  struct sigaction mine = {}, before = {}, after = {};
  mine.sa_handler = caller_alarm;
  sigaction(SIGALRM, &mine, &before);
  alarm(30);
  client_sends(GuiClientStandIn::reply({"0"}));
  EXPECT_EQ(uGUI_read_status_always(), 0);
  // alarm(0) returns the seconds left and cancels the alarm, which must happen before the earlier
  // handler goes back. A result of 0 would mean the timed read had lost the caller's alarm.
  const unsigned left = alarm(0);
  sigaction(SIGALRM, &before, &after);
  EXPECT_GE(left, 1u);
  EXPECT_LE(left, 30u);
  EXPECT_EQ(after.sa_handler, caller_alarm);
}

// Either case of digit is accepted and an empty string converts to nothing; a non-hex digit or an
// odd length is refused. The ff00 row gives its length explicitly because its second byte is zero.
TEST(GuiHex, Conversions) {
  const struct {
    const char* hex;
    int ok;
    std::string bytes;
  } cases[] = {{"0a", 1, "\x0a"}, {"0A", 1, "\x0a"}, {"", 1, ""}, {"0G", 0, ""}, {"123", 0, ""}, {"ff00", 1, std::string("\xff\0", 2)}};
  for (const auto& c : cases) {
    char out[8] = {};
    const int m = static_cast<int>(std::strlen(c.hex));
    ASSERT_EQ(ConvertHexToBinary(out, c.hex, m), c.ok) << c.hex;
    if (c.ok) {
      EXPECT_EQ(std::string(out, static_cast<size_t>(m / 2)), c.bytes) << c.hex;
    }
  }
  // Two bytes give exactly four upper-case digits and no terminator, so the comparison passes the
  // length.
  char hex[4];
  ConvertBinaryToHex(hex, "\x0a\xff", 2);
  EXPECT_EQ(std::string(hex, 4), "0AFF");
}

TEST_F(GuiProtocol, Blocks) {
  const std::string data(1024, '\x5a');
  TUISendBlock(data.data(), 1024);
  std::string expected;
  for (int i = 0; i < 1024; ++i) expected += "5A";
  EXPECT_EQ(job_wrote(), expected);
  client_sends("0a1B");
  char got[2];
  EXPECT_EQ(TUIGetBlock(got, 2), 1);
  EXPECT_EQ(std::string(got, 2), "\x0a\x1b");
  client_sends("0G");
  EXPECT_EQ(TUIGetBlock(got, 1), 0);
  // The length goes first as eight digits, themselves hex-encoded: 00000002 becomes
  // 3030303030303032, followed by 6869 for "hi".
  uGUI_send_xstringn("hi", 2);
  EXPECT_EQ(job_wrote(), "30303030303030326869");
}

// Raw parameters must end with a semicolon, and 1024 characters including it are already too many.
// The first three calls are refused before anything is written.
TEST_F(GuiProtocol, RawCommands) {
  iGUIVersion = 304;
  EXPECT_EQ(TUI_extention(99, "a;b", 3), kGuiBadRaw);
  const std::string long_text(1023, 'x');
  EXPECT_EQ(TUI_extention(99, (long_text + ";").c_str(), 1024), kGuiBadRaw);
  EXPECT_EQ(TUI_extention(140, "0;", 2), kGuiNoClient);
  EXPECT_EQ(job_wrote(), "");
  client_sends(GuiClientStandIn::reply({"3"}));
  EXPECT_EQ(TUI_extention(99, "a;b;", 4), 3);
  EXPECT_EQ(job_wrote(), "\x1bPHV99;a;b;\x1b\\");
  uGUI = 0;
  EXPECT_EQ(TUI_extention(99, "a;", 2), kGuiNoClient);
}

// A state equal to the last one sent returns 0 without a command, so the single queued reply is
// enough for both calls. Version 320 also returns 0 and sends nothing, even for a new state.
TEST_F(GuiProtocol, RunStateSentOnce) {
  uGUI30 = 1;
  iGUIVersion = 321;
  client_sends(GuiClientStandIn::reply({"0"}));
  EXPECT_EQ(W_SetRunState(2), 0);
  EXPECT_EQ(W_SetRunState(2), 0);
  EXPECT_EQ(job_wrote(), "\x1bPHV163;2;\x1b\\");
  iGUIVersion = 320;
  EXPECT_EQ(W_SetRunState(3), 0);
  uGUI30 = 0;
  EXPECT_EQ(W_SetRunState(3), kGuiNoClient);
  EXPECT_EQ(job_wrote(), "");
}

}  // namespace
