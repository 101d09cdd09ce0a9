// Random and mutated frames into a reading pipe, and random requests into a
// server pipe: whatever arrives, the pipe ends in a defined state, never
// reading past its buffer (the sanitized build aborts on that) and never
// waiting for bytes that cannot come.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>

#include "net/pipe.h"
#include "support/framework_peers.h"
#include "support/framework_scratch.h"

using qrt_test::deflated;
using qrt_test::frame_header;
using qrt_test::FrameworkScratch;

namespace {

// A body of arguments and fetch-block records of random sizes.
std::string random_body(std::mt19937& rng) {
  std::string b;
  // At most 7 parts of 40 bytes or less, so a plain body stays within 280 bytes and its length
  // always fits the header.
  const int parts = static_cast<int>(rng() % 8);
  for (int i = 0; i < parts; ++i) {
    switch (rng() % 3) {
      case 0: b += std::string(rng() % 40, static_cast<char>('a' + rng() % 26)) + '\0'; break;
      case 1: {
        const std::string row = std::string(rng() % 20, 'r') + '\0' + std::string(rng() % 5, 's') + '\0';
        // One record in four gets a random length, mostly far beyond the body; the others state
        // their true size, high byte first: 26 bytes give 00 1A.
        const unsigned n = rng() % 4 == 0 ? static_cast<unsigned>(rng() % 0x10000) : static_cast<unsigned>(row.size());
        b += static_cast<char>(n >> 8);
        b += static_cast<char>(n & 0xFF);
        b += row;
        break;
      }
      // The end marker, which can also land in the middle, with more parts behind it.
      default: b += "\xff\xff"; break;
    }
  }
  return b;
}

// One frame: sound, mutated, cut short or plain noise.
std::string random_frame(std::mt19937& rng, bool compressed) {
  std::string body = random_body(rng);
  // Half the bodies for a compressing pipe stay plain, so that inflating also meets bytes that are
  // no zlib stream.
  if (compressed && rng() % 2) body = deflated(body);
  // Taken after deflating, because the length counts the bytes on the wire.
  std::string frame = frame_header(rng() % 5 == 0 ? '1' : '0', static_cast<int>(body.size())) + body;
  switch (rng() % 5) {
    case 0: break;
    case 1:
      for (int k = 0, n = 1 + static_cast<int>(rng() % 4); k < n; ++k)
        frame[rng() % frame.size()] = static_cast<char>(rng());
      break;
    // The remainder is below the old size, so at least one byte is lost, and possibly the whole
    // frame.
    case 2: frame.resize(rng() % frame.size()); break;
    case 3: {
      frame.assign(rng() % 64, '\0');
      for (char& c : frame) c = static_cast<char>(rng());
      break;
    }
    default:
      frame = frame_header('0', static_cast<int>(rng() % 100000)) + body;  // a length that lies
      break;
  }
  return frame;
}

// Reads everything the pipe would let a caller read.
void read_all(PIPE* p) {
  const int n = PIPE_NumArg(p);
  // Goes two indexes past the last argument. strlen runs to the NUL, so a string without an end
  // inside the buffer is caught by the sanitizer.
  for (int i = 0; i <= n + 1; ++i) (void)std::strlen(PIPE_Arg(p, i));
  while (PIPE_BufPos(p) < PIPE_BufLen(p)) (void)std::strlen(PIPE_GetStr(p));
  // A record takes at least its 2 length bytes, so half the buffer length bounds their number. The
  // guard ends the loop should a call succeed without moving on.
  for (int guard = 0; guard <= PIPE_BufLen(p) / 2 + 2 && PIPE_DeBlock(p) == 0; ++guard)
    for (int i = 0; i < 4; ++i) (void)std::strlen(PIPE_Arg(p, i));
}

TEST(PipeFuzz, HundredThousandFramesIntoAReadingPipe) {
  // Thousands of fatal frames would each add to the log.
  FrameworkScratch s("ServerLog=/dev/null\n");
  // The fixed seed repeats a run of the same build. Another compiler may evaluate the arguments of
  // one call in another order and so draw other frames.
  std::mt19937 rng(20240601);
  int fatal = 0, sound = 0;
  for (int i = 0; i < 100000; ++i) {
    const bool compressed = rng() % 3 == 0;
    const std::string frame = random_frame(rng, compressed);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    // Nobody reads yet, but a few hundred bytes fit into the socket's buffer, so the write can't
    // block.
    ASSERT_EQ(write(sv[1], frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
    close(sv[1]);  // no byte more will come
    PIPE* p = PIPE_New(kPeerFrames, sv[0]);
    if (compressed) PIPE_SetCompression(p, 1);
    const int r = PIPE_Read(p);
    if (PIPE_Status(p) == kPipeFatal) {
      ++fatal;
      EXPECT_EQ(r, 1);
    } else {
      ++sound;
      // 1 with a sound status is an error frame, type '1'.
      EXPECT_TRUE(r == 0 || r == 1) << r;
      EXPECT_EQ(PIPE_Buffer(p)[PIPE_BufLen(p)], 0);
    }
    read_all(p);
    PIPE_Disconnect(p, 0);
  }
  // Keeps the mix honest: a change to the generator that made nearly every frame damaged, or
  // nearly every one sound, fails here.
  EXPECT_GT(fatal, 10000);
  EXPECT_GT(sound, 10000);
}

TEST(PipeFuzz, RandomRequestsIntoAServerPipe) {
  FrameworkScratch s("ServerLog=/dev/null\n");
  std::mt19937 rng(7);
  const char* const starts[] = {"POST / HTTP/1.1\r\n", "GET / HTTP/1.0\r\n", "0001", "GIOP", "\r\n\r\n", ""};
  for (int i = 0; i < 20000; ++i) {
    std::string req = starts[rng() % 6];
    for (int k = 0, n = static_cast<int>(rng() % 6); k < n; ++k) {
      switch (rng() % 4) {
        // From -100 to 199899, so negative, fitting and too large lengths all occur.
        case 0: req += "Content-Length: " + std::to_string(static_cast<int>(rng() % 200000) - 100) + "\r\n"; break;
        case 1: req += "Expect: 100-continue\r\n"; break;
        case 2: req += "\r\n"; break;
        default: req += std::string(rng() % 30, static_cast<char>(rng())); break;
      }
    }
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    ASSERT_EQ(write(sv[1], req.data(), req.size()), static_cast<ssize_t>(req.size()));
    // Only the sending side is shut, so the pipe can still write its "100 Continue". In the other
    // runs the peer stays open and silent.
    if (rng() % 2) shutdown(sv[1], SHUT_WR);
    PIPE* p = PIPE_New(kPeerUnknown, sv[0]);
    // Bounded, because an unfinished request from an open peer never becomes ready.
    for (int k = 0; k < 50 && !PIPE_Ready(p); ++k) {
    }
    read_all(p);
    PIPE_Disconnect(p, 0);
    close(sv[1]);
  }
}

}  // namespace
