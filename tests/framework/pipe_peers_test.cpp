// The server side of pipes: the peer's type by its first bytes, and
// PIPE_Ready collecting a frame, an HTTP POST (with "Expect: 100-continue")
// or a GET in pieces without blocking.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "net/net_socket.h"
#include "net/pipe.h"
#include "support/framework_scratch.h"

using qrt_test::FrameworkScratch;

namespace {

// A server pipe on one end of a socket pair; the test writes the other.
struct ServerPipe {
  // -1 marks an end that is not open; a test that closes sv[1] itself must set it back, or the
  // destructor would close the number a second time.
  int sv[2] = {-1, -1};
  PIPE* p = nullptr;
  ServerPipe() {
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    // With kPeerUnknown the pipe has to find the type from the first bytes it receives.
    p = PIPE_New(kPeerUnknown, sv[0]);
  }
  ~ServerPipe() {
    PIPE_Disconnect(p, 0);
    if (sv[1] >= 0) close(sv[1]);
  }
  void send(const std::string& bytes) {
    ASSERT_EQ(write(sv[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // What the pipe wrote back, as far as it is there.
  std::string answer() {
    char buf[256];
    // Doesn't block: with nothing written back recv returns -1 and the answer is "", so an empty
    // answer proves that the pipe stayed silent so far.
    const ssize_t n = recv(sv[1], buf, sizeof buf, MSG_DONTWAIT);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
  }
};

struct TypeCase {
  const char* first;
  int type;
  const char* name;
};

class PeerType : public ::testing::TestWithParam<TypeCase> {};

TEST_P(PeerType, ByTheFirstFourBytes) {
  ServerPipe s;
  s.send(GetParam().first);
  char name[16];
  EXPECT_EQ(PIPE_TypeStr(s.p, name), GetParam().type);
  EXPECT_STREQ(name, GetParam().name);
  // Relies on the numbers behind the kPeer constants: 4 to 7 and 9 are the HTTP types. Whoever
  // renumbers them has to change this line too.
  EXPECT_EQ(PIPE_IsHTTP(s.p), (GetParam().type >= 4 && GetParam().type <= 7) || GetParam().type == 9);
  EXPECT_EQ(PIPE_GetFormat(s.p), PIPE_IsHTTP(s.p) ? 2 : 1);
  char first[8];
  // Finding the type doesn't use up the bytes: "POST /x" still gives "POST", and no more than
  // those four.
  EXPECT_EQ(PIPE_InitString(s.p, first), 4);
  EXPECT_EQ(std::string(first), std::string(GetParam().first, 4));
}

// The fourth byte decides as well: "GET " is HTTP but "GET?" is unknown, and so is lower case. A
// frame needs four digits, the first of them a '0' or '1', which "000x" misses.
INSTANTIATE_TEST_SUITE_P(
    Table, PeerType,
    ::testing::Values(TypeCase{"POST /x", kPeerHttpPost, "HTTP"}, TypeCase{"GET /", kPeerHttpGet, "HTTP"},
                      TypeCase{"GIOP", kPeerIiop, "IIOP"}, TypeCase{"OPTIONS", kPeerHttpOther, "HTTP"},
                      TypeCase{"HEAD", kPeerHttpOther, "HTTP"}, TypeCase{"PUT /", kPeerHttpOther, "HTTP"},
                      TypeCase{"DELETE", kPeerHttpOther, "HTTP"}, TypeCase{"TRACE", kPeerHttpOther, "HTTP"},
                      TypeCase{"CONNECT", kPeerHttpOther, "HTTP"}, TypeCase{"\r\n\r\n", kPeerTelnet, "TELNET"},
                      TypeCase{"\n\r\n\r", kPeerTelnet, "TELNET"}, TypeCase{"0001", kPeerFrames, "HCF"},
                      TypeCase{"1999", kPeerFrames, "HCF"}, TypeCase{"GET?", kPeerUnknown, "UNKNOWN"},
                      TypeCase{"get ", kPeerUnknown, "UNKNOWN"}, TypeCase{"000x", kPeerUnknown, "UNKNOWN"}));

TEST(PeerType, NothingOrTooFewBytesYet) {
  ServerPipe s;
  EXPECT_EQ(PIPE_Type(s.p), kPeerNothingYet);
  s.send("00");
  EXPECT_EQ(PIPE_Type(s.p), kPeerTooFew);
  // Together with the earlier "00" this makes the header "00003" with its NUL, and a body of 3
  // bytes.
  s.send(std::string("003\0ab\0", 7));
  EXPECT_EQ(PIPE_Type(s.p), kPeerFrames);
  EXPECT_EQ(PIPE_Read(s.p), 0) << "the pending first bytes start the header";
  EXPECT_STREQ(PIPE_Arg(s.p, 0), "ab");
}

TEST(PeerType, KeepAliveSwitchesTheHttpTypes) {
  ServerPipe s;
  s.send("POST ");
  // Settles the type from "POST" first; the keep-alive switch then moves it to its counterpart and
  // back.
  PIPE_Type(s.p);
  PIPE_SetHTTPKeepAlive(s.p, 1);
  EXPECT_EQ(PIPE_Type(s.p), kPeerHttpPostKeepAlive);
  EXPECT_TRUE(PIPE_IsHTTPKeepAlive(s.p));
  PIPE_SetHTTPKeepAlive(s.p, 0);
  EXPECT_EQ(PIPE_Type(s.p), kPeerHttpPost);
  // The first call reports 0 and marks the pipe as used, so the order of these two lines matters.
  EXPECT_EQ(PIPE_Used(s.p), 0);
  EXPECT_EQ(PIPE_Used(s.p), 1);
}

TEST(Ready, AFrameInPieces) {
  ServerPipe s;
  EXPECT_FALSE(PIPE_Ready(s.p));
  s.send("00");
  EXPECT_FALSE(PIPE_Ready(s.p));
  s.send("007");
  EXPECT_FALSE(PIPE_Ready(s.p));
  // Ends the header, "00007" and its NUL, and brings 5 of the 7 body bytes; the next piece holds
  // the last 2.
  s.send(std::string("\0ab\0cd", 6));
  EXPECT_FALSE(PIPE_Ready(s.p));
  s.send(std::string("e\0", 2));
  EXPECT_TRUE(PIPE_Ready(s.p));
  EXPECT_EQ(PIPE_Type(s.p), kPeerFrames);
  EXPECT_EQ(PIPE_BufLen(s.p), 7);
  EXPECT_STREQ(PIPE_Arg(s.p, 1), "cde");
  EXPECT_EQ(PIPE_Status(s.p), 0);
}

TEST(Ready, PostWithExpectAndContentLength) {
  ServerPipe s;
  // Lower-case names, two spaces after one colon and one space before the other: the header must
  // be matched by meaning, not byte for byte.
  s.send("POST /svc HTTP/1.1\r\nHost: x\r\nexpect:  100-continue\r\ncontent-length : 5\r\n\r\n");
  EXPECT_FALSE(PIPE_Ready(s.p));
  EXPECT_EQ(s.answer(), "HTTP/1.1 100 Continue\r\n\r\n");
  EXPECT_FALSE(PIPE_Ready(s.p));
  EXPECT_EQ(s.answer(), "") << "answered once";
  s.send("hel");
  EXPECT_FALSE(PIPE_Ready(s.p));
  s.send("lo");
  EXPECT_TRUE(PIPE_Ready(s.p));
  EXPECT_EQ(PIPE_Status(s.p), 0);
  const std::string req(PIPE_Buffer(s.p), static_cast<std::size_t>(PIPE_BufLen(s.p)));
  EXPECT_EQ(req.substr(req.size() - 5), "hello");
  // The pipe overwrites the 100 of the answered header with ZZZ. The length stays the same, so
  // nothing in the request moves, but code that looks at the header later finds the changed text.
  EXPECT_NE(req.find("expect:  ZZZ-continue"), std::string::npos) << req;
}

TEST(Ready, GetEndsAtTheBlankLine) {
  ServerPipe s;
  // The last header line already ends in a line break; only the next one makes the blank line that
  // ends a GET, which has no body to wait for.
  s.send("GET /index HTTP/1.0\r\nA: b\r\n");
  EXPECT_FALSE(PIPE_Ready(s.p));
  s.send("\r\n");
  EXPECT_TRUE(PIPE_Ready(s.p));
  EXPECT_EQ(PIPE_Status(s.p), 0);
}

class BadPost : public ::testing::TestWithParam<std::string> {};

TEST_P(BadPost, IsFatal) {
  FrameworkScratch f;
  ServerPipe s;
  s.send(GetParam());
  int tries = 0;
  // The bound turns a pipe that never becomes ready into a failed check instead of a hang.
  while (!PIPE_Ready(s.p) && ++tries < 100) {
  }
  EXPECT_EQ(PIPE_Status(s.p), kPipeFatal);
}

// A body with no length, a length without digits, one too large, a negative one, and one with a
// letter behind its digits.
INSTANTIATE_TEST_SUITE_P(Table, BadPost,
                         ::testing::Values("POST / HTTP/1.1\r\nHost: x\r\n\r\nbody",
                                           "POST / HTTP/1.1\r\nContent-Length: abc\r\n\r\n",
                                           "POST / HTTP/1.1\r\nContent-Length: 100000\r\n\r\n",
                                           "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n",
                                           "POST / HTTP/1.1\r\nContent-Length: 12x\r\n\r\n"));

TEST(Ready, EndlessHeaderIsFatal) {
  FrameworkScratch f;
  ServerPipe s;
  s.send("GET / HTTP/1.0\r\n");
  const std::string line = "X-Filler: " + std::string(1000, 'f') + "\r\n";
  // 20 lines of 1012 bytes are about 20 kB, so the pipe has to give up on the header before that.
  for (int i = 0; i < 20 && PIPE_Status(s.p) == 0; ++i) {
    s.send(line);
    // Lets the pipe take in the whole line before the next is sent; otherwise unread lines would
    // pile up in the socket and the writes could block.
    while (!PIPE_Ready(s.p) && PIPE_ReadAvail(s.p) > 0) {
    }
  }
  EXPECT_EQ(PIPE_Status(s.p), kPipeFatal);
}

TEST(Ready, ClosedPeerIsFatal) {
  FrameworkScratch f;
  ServerPipe s;
  // Three bytes are one too few to tell the type, so the peer is lost before the pipe knows what
  // it is.
  s.send("000");
  close(s.sv[1]);
  s.sv[1] = -1;
  int tries = 0;
  while (!PIPE_Ready(s.p) && ++tries < 10) {
  }
  // A lost peer makes the pipe ready, not forever pending: the caller's loop ends and the status
  // tells it why.
  EXPECT_LT(tries, 10);
  EXPECT_NE(PIPE_Status(s.p), 0);
}

}  // namespace
