// Escape sequences in terminal bytes: which bytes belong to a sequence, in
// output and in typed keys, and where each sequence ends.
#include "base/escape_sequences.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

namespace {

// One mark a byte: 's' inside a sequence, 'e' its last byte, '.' outside.
std::string marks(EscapeSequence::Forms forms, const std::string& bytes) {
  // One object takes the whole text, so a sequence left open by one byte shapes the reading of the
  // next.
  EscapeSequence seq(forms);
  std::string out;
  for (char c : bytes) {
    // take() must come first, as ended() speaks of the byte just taken. For a cursor key, ESC and
    // "[" give "s" and the final "A" gives "e".
    const bool in = seq.take(static_cast<unsigned char>(c));
    out += !in ? '.' : seq.ended() ? 'e' : 's';
  }
  return out;
}

// Holds two expected markings of the same bytes, one per set of forms, with one mark for each
// byte.
struct Case {
  const char* name;
  std::string bytes;
  const char* output;
  const char* keys;
};

TEST(EscapeSequence, BytesOfEachForm) {
  // The sets differ where keys need it: in ESC O 2 P, output ends at the "2" but keys run on to
  // the "P". "\x1b" "7x" is split so that the 7 is not read as part of the hex number.
  const Case cases[] = {
      {"plain text", "ab 1~", ".....", "....."},
      {"control sequence with parameters", "a\x1b[1;31mb", ".sssssse.", ".sssssse."},
      {"cursor key", "\x1b[A", "sse", "sse"},
      {"keypad key", "\x1b[15~", "sssse", "sssse"},
      {"console function key", "\x1b[[Ax", "ssse.", "ssse."},
      {"single shift", "\x1bOPx", "sse.", "sse."},
      {"single shift with a modifier", "\x1bO2Px", "sse..", "ssse."},
      {"two-byte sequence", "\x1b" "7x", "se.", "s.."},
      {"intermediate byte", "\x1b(Bx", "sse.", "s..."},
      {"string to BEL", "\x1b]0;t\x07x", "ssssse.", "s......"},
      {"string to ESC backslash", "\x1bPq\x1b\\x", "sssse.", "s..s.."},
      {"new ESC cuts the open sequence", "\x1b[1\x1b[2m", "sssssse", "sssssse"},
      {"control byte is acted on inside", "\x1b[1\r2m", "sss.se", "sss..."},
      {"CAN cancels", "\x1b[1\x18m", "sss..", "sss.."},
      {"DEL is ignored inside", "\x1b[1\x7fm", "sssse", "sss.."},
      {"byte no form allows ends it", "\x1b[1\xe9m", "sss..", "sss.."},
      {"lone ESC then a key", "\x1bx", "se", "s."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(marks(EscapeSequence::Forms::kOutput, c.bytes), c.output) << c.name;
    EXPECT_EQ(marks(EscapeSequence::Forms::kKeys, c.bytes), c.keys) << c.name;
  }
}

TEST(EscapeSequence, InsideUntilTheFinalByte) {
  EscapeSequence seq(EscapeSequence::Forms::kOutput);
  EXPECT_FALSE(seq.inside());
  seq.take(27);
  seq.take('[');
  EXPECT_TRUE(seq.inside());
  seq.take('K');
  EXPECT_FALSE(seq.inside());
  seq.take(27);
  // Drops the ESC just taken, so the "[" that follows is plain text again.
  seq.reset();
  EXPECT_FALSE(seq.take('['));
}

}  // namespace
