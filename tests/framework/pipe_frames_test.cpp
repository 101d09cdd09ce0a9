// Frames between two processes over loopback, byte for byte: headers of
// every length form, compression, error frames, fetch blocks, time-outs and
// the status that a fatal error leaves; and damaged frames, which make the
// pipe fatal whatever they hold.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "net/net_socket.h"
#include "net/pipe.h"
#include "support/framework_peers.h"
#include "support/framework_scratch.h"

using qrt_test::frame_header;
using qrt_test::FrameworkScratch;
using qrt_test::PeerProcess;
using qrt_test::pattern_bytes;
using Clock = std::chrono::steady_clock;

namespace {

// Two lower-case digits a byte, high half first, so that NULs and control bytes stay visible in a
// failure message. The loop variable is unsigned: a signed char from 0x80 up would give a negative
// index into the digits.
std::string hex_of(const std::string& bytes) {
  static const char* d = "0123456789abcdef";
  std::string h;
  for (unsigned char c : bytes) {
    h += d[c >> 4];
    h += d[c & 15];
  }
  return h;
}

// Raw bytes from a socket: exactly n, or what came before the time-out.
std::string read_raw(int sock, int n) {
  std::string s(static_cast<std::size_t>(n), '\0');
  // Any failure drops the partial bytes and returns an empty string, so a caller sees a wrong size
  // or a mismatch and never half a frame.
  if (HVNetReadTimeOut(sock, s.data(), n, 10000) != 0) return {};
  return s;
}

// A listener the peer connects to; the accepted socket.
struct Listener {
  // Must stay declared before port, whose initializer asks this socket for its number; members are
  // initialized in order of declaration.
  int sock = HVNetServerInitLocal(0, 5);
  std::string port = std::to_string(net_local_port(sock));
  int accept() { return HVNetAcceptConnectTimeOut(sock, 10000); }
  ~Listener() { close(sock); }
};

TEST(Frames, HeadersAndBodiesByteForByte) {
  FrameworkScratch s;
  Listener l;
  PeerProcess peer(qrt_test::frame_peer_path(), {"send", l.port, "0", "9999", "10000", "99999", "100000"});
  const int sock = l.accept();
  ASSERT_GE(sock, 0);
  // One type byte, then five bytes of length. Up to 9999 the length is four digits and a NUL; from
  // 10000 on the fifth digit takes the place of the NUL. The explicit count of 6 keeps that NUL in
  // the string.
  const std::vector<std::pair<int, std::string>> want = {
      {0, std::string("\x30\x30\x30\x30\x30\x00", 6)},
      {9999, std::string("\x30\x39\x39\x39\x39\x00", 6)},
      {10000, std::string("\x30\x31\x30\x30\x30\x30", 6)},
      {99999, std::string("\x30\x39\x39\x39\x39\x39", 6)}};
  for (const auto& [size, header] : want) {
    EXPECT_EQ(hex_of(read_raw(sock, 6)), hex_of(header)) << size;
    // Compared as a bool, so that a mismatch doesn't print up to 99999 raw bytes.
    EXPECT_EQ(read_raw(sock, size) == pattern_bytes(size), true) << size;
    EXPECT_EQ(peer.line(), std::to_string(size) + " 0 0");
  }
  // Five digits can say no more than 99999, so nothing is read from the socket for this size; only
  // the peer's own report tells of it.
  EXPECT_EQ(peer.line(), "100000 1 99") << "a larger body is refused and the pipe is fatal";
  close(sock);
}

TEST(Frames, CompressedBodiesInflateToTheirBytes) {
  FrameworkScratch s;
  Listener l;
  PeerProcess peer(qrt_test::frame_peer_path(), {"send", l.port, "--compress", "0", "100", "70000"});
  const int sock = l.accept();
  // The same order as on the peer's command line, since the frames follow each other on one stream
  // and a skipped one would shift all later reads.
  for (int size : {0, 100, 70000}) {
    const std::string h = read_raw(sock, 6);
    ASSERT_EQ(h.size(), 6u);
    EXPECT_EQ(h[0], '0');
    // The length counts the deflated bytes, not the plain ones: an empty body still deflates to 8
    // bytes, so its header is "00008" and a NUL. stoi stops at that NUL.
    const int n = std::stoi(h.substr(1, 5));
    const std::string body = read_raw(sock, n);
    // The spare 16 bytes give the empty body a real output buffer, and let a body that inflates
    // slightly too long show up as a mismatch. len goes in as the capacity and comes back as the
    // inflated size.
    std::string out(static_cast<std::size_t>(size) + 16, '\0');
    uLongf len = out.size();
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &len, reinterpret_cast<const Bytef*>(body.data()), body.size()),
              Z_OK);
    out.resize(len);
    EXPECT_EQ(out == pattern_bytes(size), true) << size;
    // Only the large body is sure to shrink; zlib's own header and checksum make an empty one
    // grow.
    if (size == 70000) {
      EXPECT_LT(n, size);
    }
  }
  close(sock);
}

// A pipe to an echo peer.
struct EchoPeer {
  FrameworkScratch& s;
  // Declared before peer, because peer's arguments are built from this path.
  std::string portfile = s.dir.file("port");
  PeerProcess peer;
  explicit EchoPeer(FrameworkScratch& scratch, bool compress)
      : s(scratch), peer(qrt_test::frame_peer_path(), compress ? std::vector<std::string>{"echo", portfile, "--compress"}
                                                                 : std::vector<std::string>{"echo", portfile}) {}
  ~EchoPeer() { peer.stop(SIGTERM); }
  int port() {
    // The peer writes its port to the file once it listens, so a missing or empty file means not
    // yet. 1000 tries of 10 ms give it about 10 seconds; after that the result is 0, which is no
    // usable port.
    for (int i = 0; i < 1000; ++i) {
      std::ifstream f(portfile);
      int p = 0;
      if (f >> p && p > 0) return p;
      usleep(10000);
    }
    return 0;
  }
  PIPE* connect(bool compress) {
    int sock = -1;
    if (HVNetConnectToServer3("127.0.0.1", port(), &sock, 0, 1) != 0) return nullptr;
    PIPE* p = PIPE_New(kPeerFrames, sock);
    // Both ends must agree: the caller passes the same flag that started the peer with
    // "--compress".
    if (compress) PIPE_SetCompression(p, 1);
    return p;
  }
};

TEST(Frames, EchoWithAndWithoutCompression) {
  for (bool compress : {false, true}) {
    FrameworkScratch s;
    EchoPeer e(s, compress);
    PIPE* p = e.connect(compress);
    ASSERT_NE(p, nullptr);
    // The sizes cross 8192 by one byte and end at the largest body a header can state.
    for (int size : {1, 8192, 8193, 50000, 99999}) {
      const std::string body = pattern_bytes(size);
      // The buffer still holds the last reply, and the put calls append to what is there.
      PIPE_Reset(p);
      PIPE_PutBuf(p, body.data(), size);
      ASSERT_EQ(PIPE_Xchng(p), 0) << size;
      ASSERT_EQ(PIPE_BufLen(p), size);
      EXPECT_EQ(std::string(PIPE_Buffer(p), static_cast<std::size_t>(size)) == body, true) << size;
      EXPECT_EQ(PIPE_Buffer(p)[size], 0) << "a NUL after the body";
    }
    // Compared over the sum of the five exchanges: the one-byte body grows when deflated, and the
    // large ones have to outweigh it.
    if (compress) {
      EXPECT_GT(PIPE_BytesSent(p), PIPE_ActualBytesSent(p));
    }
    PIPE_Reset(p);
    PIPE_PutStr(p, "error");
    PIPE_PutStr(p, "boom");
    // An error reply leaves status 1, which a reset clears, so the same connection serves the next
    // request. Status kPipeFatal is the one that a reset doesn't clear.
    EXPECT_EQ(PIPE_Xchng(p), 1) << "an error reply";
    EXPECT_STREQ(PIPE_Arg(p, 0), "boom");
    EXPECT_EQ(PIPE_Send(p), 1) << "the status stands until a reset";
    PIPE_Reset(p);
    PIPE_PutStr(p, "again");
    EXPECT_EQ(PIPE_Xchng(p), 0);
    PIPE_Disconnect(p, 0);
  }
}

TEST(Frames, ErrorFramesTravelUncompressed) {
  FrameworkScratch s;
  EchoPeer e(s, true);
  int sock = -1;
  ASSERT_EQ(HVNetConnectToServer3("127.0.0.1", e.port(), &sock, 0, 1), 0);
  // 6 bytes for "error" and 11 for "plain text", each with its NUL, make 17. The count is explicit
  // because a plain literal would end at the first NUL.
  const std::string request("error\0plain text\0", 17);
  std::string z(64, '\0');
  uLongf zl = z.size();
  ASSERT_EQ(compress(reinterpret_cast<Bytef*>(z.data()), &zl, reinterpret_cast<const Bytef*>(request.data()), request.size()),
            Z_OK);
  z.resize(zl);
  // The frame is built and written by hand, without a client pipe, so that the test sees the
  // reply's bytes as they cross the socket.
  const std::string frame = frame_header('0', static_cast<int>(z.size())) + z;
  ASSERT_EQ(HVNetWrite(sock, frame.data(), static_cast<int>(frame.size())), 0);
  // The reply is also 17 bytes: a 6-byte header of type '1' with length 11, then the 11 bytes of
  // text as they are, though both directions of this connection are set to compress.
  EXPECT_EQ(hex_of(read_raw(sock, 17)), hex_of(frame_header('1', 11) + std::string("plain text\0", 11)));
  close(sock);
}

TEST(Frames, FetchBlocks) {
  FrameworkScratch s;
  EchoPeer e(s, false);
  PIPE* p = e.connect(false);
  ASSERT_NE(p, nullptr);
  PIPE_PutStr(p, "rows");
  PIPE_PutStr(p, "3");
  ASSERT_EQ(PIPE_Xchng(p), 0);
  for (int r = 0; r < 3; ++r) {
    // Each call unpacks one record and makes its strings the arguments, so they must be read
    // before the next call. Row 2 gives "row2", "4" and "".
    ASSERT_EQ(PIPE_DeBlock(p), 0);
    EXPECT_EQ(std::string(PIPE_Arg(p, 0)), "row" + std::to_string(r));
    EXPECT_EQ(std::string(PIPE_Arg(p, 1)), std::to_string(r * r));
    EXPECT_STREQ(PIPE_Arg(p, 2), "");
  }
  // 0 means a record was unpacked, 1 that the end marker was met, and 2 that there is nothing
  // valid left. A caller that loops until non-zero must tell 1 from 2 to know that it got all
  // rows.
  EXPECT_EQ(PIPE_DeBlock(p), 1) << "the end marker";
  EXPECT_EQ(PIPE_DeBlock(p), 2);
  // An echoed block without the end marker, then a damaged one.
  PIPE_Reset(p);
  // The length covers what follows it: "a" and "b" with their NULs are 4 bytes.
  PIPE_PutRecLen(p, 4);
  PIPE_PutStr(p, "a");
  PIPE_PutStr(p, "b");
  ASSERT_EQ(PIPE_Xchng(p), 0);
  EXPECT_EQ(PIPE_DeBlock(p), 0);
  EXPECT_STREQ(PIPE_Arg(p, 1), "b");
  EXPECT_EQ(PIPE_DeBlock(p), 2) << "used up without the end marker";
  // Three kinds of damage: a length of 9 with only 3 bytes behind it; a length of 2 that fits, but
  // whose record has no closing NUL; and a single byte, too short to be a length.
  for (const std::string& body : {std::string("\x00\x09" "ab\0", 5), std::string("\x00\x02" "ab", 4), std::string("\x01", 1)}) {
    PIPE_Reset(p);
    PIPE_PutBuf(p, body.data(), static_cast<int>(body.size()));
    ASSERT_EQ(PIPE_Xchng(p), 0);
    EXPECT_EQ(PIPE_DeBlock(p), 2) << hex_of(body);
  }
  PIPE_Disconnect(p, 0);
}

TEST(Frames, ReplyTimeOutMakesTheExchangeFatal) {
  FrameworkScratch s;
  EchoPeer e(s, false);
  PIPE* p = e.connect(false);
  ASSERT_NE(p, nullptr);
  PIPE_TimeOut(p, 1000);
  PIPE_PutStr(p, "silent");
  PIPE_PutStr(p, "0");
  EXPECT_EQ(PIPE_Xchng(p), 0) << "an answer in time";
  PIPE_Reset(p);
  PIPE_PutStr(p, "silent");
  PIPE_PutStr(p, "2");
  EXPECT_EQ(PIPE_Xchng(p), kPipeFatal);
  EXPECT_NE(s.log().find("PIPE_Xchng socket="), std::string::npos) << s.log();
  // Waits until the late reply has surely had time to arrive. Bytes are then there to be read, so
  // kPipeFatal can only come from the status that was kept.
  sleep(2);
  EXPECT_EQ(PIPE_Read(p), kPipeFatal) << "the late reply is never read";
  PIPE_Disconnect(p, 0);
}

TEST(Frames, ReadTimeOutWithoutAHeaderLeavesThePipeSound) {
  FrameworkScratch s;
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  PIPE* p = PIPE_New(kPeerFrames, sv[0]);
  // No byte of a header was taken, so the stream still stands at a frame boundary and the wait may
  // be repeated. A time-out inside an exchange is fatal, because its reply could later pass for
  // the answer to another request.
  EXPECT_EQ(PIPE_ReadTimeOut(p, 1000), kPipeTimedOut);
  EXPECT_EQ(PIPE_Status(p), 0);
  const std::string frame = frame_header('0', 2) + std::string("x\0", 2);
  ASSERT_EQ(write(sv[1], frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
  EXPECT_EQ(PIPE_ReadTimeOut(p, 1000), 0);
  EXPECT_STREQ(PIPE_Arg(p, 0), "x");
  // Disconnecting disposes of sv[0]; the test closes only its own end.
  PIPE_Disconnect(p, 0);
  close(sv[1]);
}

TEST(Frames, FatalWriteErrorSticksAcrossReset) {
  FrameworkScratch s;
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  // With the other end gone before the first write, that write fails at once, with no wait and no
  // partial frame.
  close(sv[1]);
  PIPE* p = PIPE_New(kPeerFrames, sv[0]);
  PIPE_PutStr(p, "hello");
  // The call that meets the error returns 1 and sets the status; the calls after it return
  // kPipeFatal without trying the socket again.
  EXPECT_EQ(PIPE_Send(p), 1);
  EXPECT_EQ(PIPE_Status(p), kPipeFatal);
  PIPE_Reset(p);
  EXPECT_EQ(PIPE_Status(p), kPipeFatal);
  EXPECT_EQ(PIPE_Send(p), kPipeFatal);
  EXPECT_EQ(PIPE_Read(p), kPipeFatal);
  EXPECT_EQ(PIPE_RtnError(p, "x"), kPipeFatal);
  EXPECT_NE(s.log().find("HVNetWriteTimeOut socket="), std::string::npos) << s.log();
  PIPE_Disconnect(p, 0);
}

TEST(Frames, PeerKilledMidFrame) {
  FrameworkScratch s;
  Listener l;
  const std::string partial = frame_header('0', 5000) + pattern_bytes(100);
  PeerProcess peer(qrt_test::frame_peer_path(), {"raw", l.port, hex_of(partial)});
  const int sock = l.accept();
  ASSERT_GE(sock, 0);
  // The kill must wait for this line, otherwise the peer could die before its header is out and
  // the read would fail at another place.
  ASSERT_EQ(peer.line(), "sent");
  peer.stop(SIGKILL);
  PIPE* p = PIPE_New(0, sock);
  PIPE_TimeOut(p, 5000);
  const auto start = Clock::now();
  EXPECT_EQ(PIPE_Read(p), 1);
  // The header promises 5000 bytes and 100 came. The end of the stream must stop the read; a pipe
  // that just waited would take the full 5000 ms.
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 5.0) << "within its time-out";
  EXPECT_EQ(PIPE_Status(p), kPipeFatal);
  // The logged error is ENOTCONN, which tells a lost peer from a slow one.
  EXPECT_NE(s.log().find("HVNetReadTimeOutMustBlock of 5000 bytes timeout =5000 err=" + std::to_string(ENOTCONN)),
            std::string::npos)
      << s.log();
  PIPE_Disconnect(p, 0);
}

// A frame whose header no pipe sends: fatal, so that no peer's byte poses
// as the pipe's own status 99.
class DamagedHeader : public ::testing::TestWithParam<std::string> {};

TEST_P(DamagedHeader, MakesThePipeFatal) {
  FrameworkScratch s;
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  // Three body bytes match the 0003 in the generated headers, so there only the first byte can be
  // the reason for the failure. sv[1] stays open until the end, so no end of stream can cause it
  // either.
  const std::string frame = GetParam() + "abc";
  ASSERT_EQ(write(sv[1], frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
  PIPE* p = PIPE_New(kPeerFrames, sv[0]);
  EXPECT_EQ(PIPE_Read(p), 1);
  EXPECT_EQ(PIPE_Status(p), kPipeFatal);
  PIPE_Disconnect(p, 0);
  close(sv[1]);
}

std::vector<std::string> damaged_headers() {
  std::vector<std::string> h;
  // 254 headers that are correct but for their type byte; only '0' and '1' are types that a pipe
  // sends.
  for (int b = 0; b < 256; ++b)
    if (b != '0' && b != '1') h.push_back(std::string(1, static_cast<char>(b)) + std::string("0003\0", 5));
  // Lengths that a lenient number parser would let through: " 003" and "0003x" would both read as
  // 3. The others have a sign, letters, too few digits or none. The count of 6 carries the
  // embedded NULs along.
  for (const char* bad : {"0 003\0", "000-3\0", "0abcd\0", "0000\0\0", "00003x", "0\0\0\0\0\0"}) h.push_back(std::string(bad, 6));
  return h;
}

INSTANTIATE_TEST_SUITE_P(EveryByte, DamagedHeader, ::testing::ValuesIn(damaged_headers()));

TEST(Frames, ArgumentsAndBuilding) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  PIPE* p = PIPE_New(kPeerFrames, sv[0]);
  PIPE_PutStr(p, "one");
  PIPE_PutInt(p, -42);
  PIPE_PutStr(p, "");
  // An integer is stored as decimal text and an empty string as a lone NUL, so each counts as one
  // argument.
  EXPECT_EQ(PIPE_NumArg(p), 3);
  EXPECT_STREQ(PIPE_Arg(p, 0), "one");
  EXPECT_STREQ(PIPE_Arg(p, 1), "-42");
  EXPECT_STREQ(PIPE_Arg(p, 5), "") << "past the end";
  // PIPE_Arg looks up by index and leaves the read position alone, so the first PIPE_GetStr still
  // gets "one". PIPE_GetInt moves the same position on, and reads past the end give "" or 0.
  EXPECT_STREQ(PIPE_GetStr(p), "one");
  EXPECT_EQ(PIPE_GetInt(p), -42);
  EXPECT_STREQ(PIPE_GetStr(p), "");
  EXPECT_STREQ(PIPE_GetStr(p), "");
  EXPECT_EQ(PIPE_GetInt(p), 0);
  // Leading one-character arguments rewritten in place.
  PIPE_Reset(p);
  PIPE_PutStr(p, "3");
  PIPE_PutStr(p, "0");
  PIPE_PutStr(p, "rows");
  // One digit replaces one digit, so "rows" behind it stays where it is.
  EXPECT_EQ(PIPE_SetArgInt(p, 0, 4), 0);
  EXPECT_EQ(PIPE_SetArgInt(p, 1, 5), 0);
  // The literal is split because "\05" would be read as a single octal escape. 2 + 2 + 5 bytes
  // make the 9.
  EXPECT_EQ(std::string(PIPE_Buffer(p), 9), std::string("4\0" "5\0rows\0", 9));
  EXPECT_EQ(PIPE_SetArgInt(p, 9, 1), -1);
  // PIPE_Full and the record lengths, which never grow the buffer.
  PIPE_Reset(p);
  PIPE_PadBuf(p, 4000);
  // 4000 + 93 = 4093 still fits; one byte more counts as full, however large the buffer really is.
  EXPECT_FALSE(PIPE_Full(p, 93));
  EXPECT_TRUE(PIPE_Full(p, 94));
  PIPE_Reset(p);
  // A record length takes 2 bytes and one more has to stay free: with 2 left it is refused, with 3
  // left it goes in.
  PIPE_PadBuf(p, PIPE_BufSize(p) - 2);
  EXPECT_EQ(PIPE_PutRecLen(p, 1), -1);
  PIPE_Reset(p);
  PIPE_PadBuf(p, PIPE_BufSize(p) - 3);
  // -1 is stored as two 0xFF bytes, the end marker of a fetch block.
  EXPECT_EQ(PIPE_PutRecLen(p, -1), 0);
  EXPECT_EQ(static_cast<unsigned char>(PIPE_Buffer(p)[PIPE_BufLen(p) - 1]), 0xFF);
  // Overwrites in place at offset 2; the padding before it is zero bytes.
  EXPECT_EQ(PIPE_PutBufAt(p, 2, "zz", 2), 0);
  EXPECT_EQ(std::string(PIPE_Buffer(p), 4), std::string("\0\0zz", 4));
  PIPE_Disconnect(p, 0);
  close(sv[1]);
}

TEST(Frames, GetBufConsumesOnlyOnSuccess) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  PIPE* p = PIPE_New(kPeerFrames, sv[0]);
  const std::string body = pattern_bytes(300);
  PIPE_PutBuf(p, body.data(), 300);
  char out[400];
  EXPECT_EQ(PIPE_GetBuf(p, out, 10), 0);
  EXPECT_EQ(std::string(out, 10), body.substr(0, 10));
  EXPECT_EQ(PIPE_BufLen(p), 290);
  EXPECT_EQ(std::string(PIPE_Buffer(p), 290), body.substr(10)) << "the rest moves to the front, 256 bytes or more";
  // One byte more than the 290 that are left. The call fails as a whole, so a caller may collect
  // more and ask again.
  EXPECT_EQ(PIPE_GetBuf(p, out, 291), -1);
  EXPECT_EQ(PIPE_BufLen(p), 290) << "nothing consumed";
  EXPECT_EQ(PIPE_GetBuf(p, out, 290), 0);
  EXPECT_EQ(PIPE_BufLen(p), 0);
  PIPE_Disconnect(p, 0);
  close(sv[1]);
}

TEST(Frames, DontWaitCollectsABodyInParts) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  PIPE* p = PIPE_New(kPeerFrames, sv[0]);
  PIPE_SetDontWait(p, 1);
  const std::string frame = frame_header('0', 8) + std::string("abc\0defg", 8);
  // 9 bytes are the 6 of the header and "abc". The pipe has to keep them, since the second read
  // gets only the remaining 5.
  ASSERT_EQ(write(sv[1], frame.data(), 9), 9);
  EXPECT_EQ(PIPE_Read(p), kPipeTimedOut);
  ASSERT_EQ(write(sv[1], frame.data() + 9, frame.size() - 9), static_cast<ssize_t>(frame.size() - 9));
  EXPECT_EQ(PIPE_Read(p), 0);
  // The body ends without a NUL of its own; the one that the pipe puts after a body ends this
  // argument.
  EXPECT_STREQ(PIPE_Arg(p, 1), "defg");
  PIPE_Disconnect(p, 0);
  close(sv[1]);
}

}  // namespace
