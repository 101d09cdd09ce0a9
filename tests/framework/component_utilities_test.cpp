// The component service API's calls that need no broker: the NUL-free text
// of binary values both ways, the checksum, the binding version and the
// language, and what the request calls give before any attach.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <string>

#include "component/component_service.h"
#include "component/component_state.h"
#include "support/framework_scratch.h"

namespace {

// Two bytes for each input byte plus the NUL is the longest text possible, since a one or a lone
// zero turns into two characters. The 0x7F fill lets the NUL check pass only if BinToStr wrote the
// terminator.
std::string encoded(const std::string& bytes) {
  std::string out(bytes.size() * 2 + 1, '\x7f');
  const int n = BinToStr(bytes.data(), static_cast<int>(bytes.size()), out.data());
  EXPECT_EQ(out[static_cast<std::size_t>(n)], '\0') << "the text ends with a NUL";
  return out.substr(0, static_cast<std::size_t>(n));
}

// StrToBin is given no text length, so the text ends at its NUL; length is the room in the output.
// A byte left unwritten shows up as 0x7F.
std::string decoded(const std::string& text, int length) {
  std::string out(static_cast<std::size_t>(length), '\x7f');
  StrToBin(text.c_str(), out.data(), length);
  return out;
}

TEST(BinaryText, EscapesOnesAndRunsOfZeros) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;
  };
  // A one is written as \1\1 and a run of n zeros as \1 followed by n + 1, so the second byte is
  // never 0 and a run never looks like a one. A run stops at 254, where the count byte is 0xFF:
  // 600 zeros are 254 + 254 + 92, the last written as 93 = 0x5D.
  const Case cases[] = {
      {"Plain", "abc", "abc"},
      {"One", std::string("a\1b", 3), std::string("a\1\1b", 4)},
      {"OneZero", std::string("a\0b", 3), std::string("a\1\2b", 4)},
      {"ThreeZeros", std::string("\0\0\0", 3), std::string("\1\4", 2)},
      {"Run254", std::string(254, '\0'), std::string("\1\xFF", 2)},
      {"Run255", std::string(255, '\0'), std::string("\1\xFF\1\2", 4)},
      {"Run600", std::string(600, '\0'), std::string("\1\xFF\1\xFF\1\x5D", 6)},
      {"HighBytes", "\x80\xFF\x02", "\x80\xFF\x02"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encoded(c.bytes), c.text) << c.name;
    EXPECT_EQ(decoded(c.text, static_cast<int>(c.bytes.size())), c.bytes) << c.name;
  }
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  all += std::string(300, '\0') + "\1\1";
  EXPECT_EQ(encoded(all).find('\0'), std::string::npos);
  EXPECT_EQ(decoded(encoded(all), static_cast<int>(all.size())), all);
}

TEST(BinaryText, DecodingStopsWhenTheOutputIsFullOrAtALoneEscape) {
  EXPECT_EQ(decoded(std::string("abcdef", 6), 3), "abc");
  EXPECT_EQ(decoded(std::string("\1\xFF", 2), 4), std::string(4, '\0')) << "a run longer than the output";
  EXPECT_EQ(decoded(std::string("ab\1", 3), 4), std::string("ab\0\0", 4)) << "an escape before the end ends it";
}

TEST(Checksum, SignedBytesAndAdlerForPlainTexts) {
  unsigned sum = 0;
  EXPECT_EQ(SVCCHKSUM("", 0, &sum), 0);
  EXPECT_EQ(sum, 1u);
  // The low half starts at 1 and adds each byte, 1 + 97 + 98 + 99 = 295 = 0x127; the high half
  // adds up the low sums, 98 + 196 + 295 = 589 = 0x24D.
  SVCCHKSUM("abc", 3, &sum);
  EXPECT_EQ(sum, 0x024D0127u);
  for (const char* t : {"hello world", "The quick brown fox", "0123456789"}) {
    SVCCHKSUM(t, static_cast<int>(std::strlen(t)), &sum);
    EXPECT_EQ(sum, adler32(1, reinterpret_cast<const Bytef*>(t), static_cast<uInt>(std::strlen(t)))) << t;
  }
  // Bytes from 0x80 count as negative, the sums wrapping in 32 bits.
  SVCCHKSUM("\x80", 1, &sum);
  // The low sum is 1 - 128 = -127, in 32 bits 4294967169, whose remainder by 65521 is 98 = 0x62;
  // the high sum is the same.
  EXPECT_EQ(sum, 0x00620062u);
  // The literal is split because A is a hex digit and would join the \xFF escape.
  SVCCHKSUM("\xFF" "A\xC8", 3, &sum);
  EXPECT_EQ(sum, 0x004A0009u);
}

TEST(ComponentCalls, VersionLanguageAndCallsBeforeAttach) {
  qrt_test::FrameworkScratch s;
  reset_component_state();
  EXPECT_EQ(SVCSETVER(1), 0);
  EXPECT_EQ(SVCSETVER(2), 1);
  EXPECT_EQ(component_state().CbindVersion, 1) << "a bad version changes nothing";
  EXPECT_NE(s.log().find("SVC function problem (SVCSETVER errno="), std::string::npos) << s.log();
  // An accepted SVCINIT replaces the version too: the 1 set above is 0 afterwards.
  EXPECT_EQ(SVCINIT("rpg", 0, 0), 0);
  EXPECT_EQ(svcebcdic(), 1);
  EXPECT_EQ(component_state().CbindVersion, 0);
  SVCINIT("QRT", 0, 1);
  EXPECT_EQ(svcebcdic(), 0);
  EXPECT_EQ(SVCINIT("nosuch", 0, 7), 1);
  EXPECT_EQ(SVCPARAMLEN(), 0) << "no instance";
  EXPECT_EQ(SVCCANCELLED(), 0);
  EXPECT_EQ(SVCRTN("x", 2, 0), -1);
  EXPECT_EQ(SVCDBG("script"), 2) << "debug mode needs the registry, and there is none under the test's key";
  char name[kServiceNameBuffer];
  EXPECT_EQ(SVCNEXT(name, nullptr), kSvcNoRegistry) << "no registry under the test's key";
  EXPECT_EQ(SVCCTRL(), nullptr);
  reset_component_state();
}

}  // namespace
