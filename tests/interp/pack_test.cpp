// Record strings run in the engine: PACK and UNPACK under their format
// letters, the room and range rules with and without BBPACKERR, EXTRACT and
// the QUAD statements on 8-byte strings.
#include <cstdlib>
#include <string>
#include <vector>

#include "interp/pack.h"
#include "support/immediate_run_level.h"

namespace {

class RecordStrings : public gen_test::RunLines {
 protected:
  void SetUp() override {
    RunLines::SetUp();
    unsetenv("BBPACKERR");
    record_string_settings();
  }
  void TearDown() override {
    unsetenv("BBPACKERR");
    record_string_settings();
    RunLines::TearDown();
  }
  // BBPACKERR=Y, as a stored setting would make it.
  void lenient() {
    setenv("BBPACKERR", "Y", 1);
    record_string_settings();
  }
  // A record variable (DIM 16) holding n bytes of value fill.
  void record(const char* name, int n, int fill = 0) {
    dim(name, 16);
    std::string value;
    for (int i = 0; i < n; ++i) value += "<" + std::to_string(fill) + ">";
    ASSERT_EQ(run_line(std::string(name) + "=\"" + value + "\""), 0);
  }
  std::vector<int> bytes(const char* name) {
    std::vector<int> out;
    for (unsigned char c : text(name)) out.push_back(c);
    return out;
  }
};

using Bytes = std::vector<int>;

TEST_F(RecordStrings, PackWritesBigEndianFieldsAndChecksTheirRange) {
  const struct {
    const char* statement;
    int length;
    int error;
    Bytes after;  // the record afterwards
  } cases[] = {
      {"PACK \"I2\",R$,258", 2, 0, {1, 2}},
      {"PACK \"I2\",R$,70000", 2, 16, {0, 0}},
      {"PACK \"B\",R$,-1", 1, 16, {0}},
      {"PACK \"I1\",R$,-1", 1, 0, {0xFF}},
      {"PACK \"P\",R$,-2", 8, 0, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}},
      {"PACK \"C B\",R$,65535,7", 3, 0, {0xFF, 0xFF, 7}},
      {"PACK \"S5\",R$,\"AB\"", 5, 0, {'A', 'B', 0, 0, 0}},
      {"PACK \"S2\",R$,\"ABC\"", 2, 0, {'A', 'B'}},
      // Bits of the byte at the offset; the offset does not move until "+".
      {"PACK \"U3U4+1B\",R$,1,1,9", 2, 0, {0x18, 9}},
      {"PACK \"+1@1B\",R$,5", 2, 0, {5, 0}},
      {"PACK \"@9B\",R$,5", 2, 36, {0, 0}},
      {"PACK \"I2\",R$,1", 1, 36, {0}},
      {"PACK \"b\",R$,1", 1, 35, {0}},
      {"PACK \"B\",R$,1,2", 1, 15, {1}},
      {"PACK \"A2\",R$,1", 2, 3, {0, 0}},
      // The record keeps what was written before the error.
      {"PACK \"BB\",R$,1,300", 2, 16, {1, 0}},
  };
  for (const auto& c : cases) {
    record("R$", c.length);
    EXPECT_EQ(run_line(c.statement), c.error) << c.statement;
    EXPECT_EQ(bytes("R$"), c.after) << c.statement;
  }
}

TEST_F(RecordStrings, LenientModeCutsWhatDoesNotFit) {
  lenient();
  record("R$", 2);
  EXPECT_EQ(run_line("PACK \"I2\",R$,70000"), 0);
  EXPECT_EQ(bytes("R$"), (Bytes{0x11, 0x70}));
  // Only the room of the record is written; a field past it writes nothing.
  record("R$", 3);
  EXPECT_EQ(run_line("PACK \"+1L\",R$,16909060"), 0);
  EXPECT_EQ(bytes("R$"), (Bytes{0, 1, 2}));
  EXPECT_EQ(run_line("PACK \"@9B\",R$,5"), 0);
  EXPECT_EQ(run_line("PACK \"A2\",R$,1"), 35);
  // An empty record is still refused.
  dim("E$", 4);
  EXPECT_EQ(run_line("PACK \"B\",E$,1"), 36);
}

TEST_F(RecordStrings, RepeatCountsWalkTheElementsOfAnArray) {
  record("R$", 6);
  ASSERT_EQ(run_statements("DIM X[1] \\ X[0]=1 \\ X[1]=2"), 0);
  EXPECT_EQ(run_line("PACK \"I2*2\",R$,X"), 0);
  EXPECT_EQ(bytes("R$"), (Bytes{0, 1, 0, 2, 0, 0}));
  EXPECT_EQ(run_line("PACK \"I2*3\",R$,X"), 31);
  // From an element on.
  ASSERT_EQ(run_statements("DIM M[2] \\ M[1]=7 \\ M[2]=8"), 0);
  EXPECT_EQ(run_line("PACK \"B*2\",R$,M[1]"), 0);
  EXPECT_EQ(bytes("R$").front(), 7);
  EXPECT_EQ(bytes("R$")[1], 8);
  EXPECT_EQ(run_line("UNPACK \"B*2\",R$,X"), 0);
  EXPECT_EQ(number("X"), 7);
  EXPECT_EQ(run_line("LET Y=X[1]"), 0);
  EXPECT_EQ(number("Y"), 8);
}

TEST_F(RecordStrings, ZeroFieldClearsTheRecordAndSetsItsLength) {
  dim("R$", 6);
  ASSERT_EQ(run_line("R$=\"ABCDEF\""), 0);
  EXPECT_EQ(run_line("PACK \"Z3\",R$,1"), 15);
  EXPECT_EQ(bytes("R$"), (Bytes{0, 0, 0}));
  EXPECT_EQ(run_line("PACK \"ZB\",R$,1"), 0);
  EXPECT_EQ(bytes("R$"), (Bytes{1, 0, 0, 0, 0, 0}));
}

TEST_F(RecordStrings, UnpackReadsFieldsBack) {
  dim("R$", 8);
  dim("A$", 10);
  ASSERT_EQ(run_line("R$=\"AB<0>CD<255><254><16>\""), 0);
  EXPECT_EQ(run_line("UNPACK \"A5 I1 B U4 U0\",R$,A$,X,Y,P,Q"), 0);
  EXPECT_EQ(text("A$"), "AB");
  EXPECT_EQ(number("X"), -1);
  EXPECT_EQ(number("Y"), 254);
  EXPECT_EQ(number("P"), 1);
  EXPECT_EQ(number("Q"), 0);
  EXPECT_EQ(run_line("UNPACK \"S4\",R$,A$"), 0);
  EXPECT_EQ(text("A$"), std::string("AB\0C", 4));
  // Past the current length.
  EXPECT_EQ(run_line("UNPACK \"+7C\",R$,X"), 36);
  EXPECT_EQ(run_line("UNPACK \"Q\",R$,X"), 35);
  EXPECT_EQ(run_line("UNPACK \"B\",R$,A$"), 35);
}

TEST_F(RecordStrings, LenientUnpackReadsZerosPastTheDimLength) {
  lenient();
  dim("R$", 2);
  ASSERT_EQ(run_line("R$=\"<1><2>\""), 0);
  EXPECT_EQ(run_line("UNPACK \"+1 L\",R$,X"), 0);
  EXPECT_EQ(number("X"), 0x02000000);
  dim("A$", 10);
  EXPECT_EQ(run_line("UNPACK \"S6\",R$,A$"), 0);
  EXPECT_EQ(text("A$"), std::string("\1\2\0\0\0\0", 6));
}

TEST_F(RecordStrings, ExtractTakesOneWordAndTellsWhereTheNextBegins) {
  dim("W$", 3);
  dim("S$", 20);
  ASSERT_EQ(run_line("S$=\" WORD,REST\""), 0);
  ASSERT_EQ(run_line("P=0"), 0);
  EXPECT_EQ(run_line("EXTRACT W$,S$,\",\",P"), 0);
  EXPECT_EQ(text("W$"), "WOR");  // cut to the target's size
  EXPECT_EQ(number("P"), 6);
  dim("V$", 10);
  EXPECT_EQ(run_line("EXTRACT V$,S$,\",\",P"), 0);
  EXPECT_EQ(text("V$"), "REST");
  EXPECT_EQ(number("P"), -1);
  // Blanks after a word are passed over; nothing left gives an empty word.
  ASSERT_EQ(run_statements("S$=\"AB   CD\" \\ P=0"), 0);
  EXPECT_EQ(run_line("EXTRACT W$,S$,\",\",P"), 0);
  EXPECT_EQ(number("P"), 5);
  ASSERT_EQ(run_statements("S$=\"   \" \\ P=1"), 0);
  EXPECT_EQ(run_line("EXTRACT W$,S$,\",\",P"), 0);
  EXPECT_EQ(text("W$"), "");
  EXPECT_EQ(number("P"), -1);
  ASSERT_EQ(run_line("P=-1"), 0);
  EXPECT_EQ(run_line("EXTRACT W$,S$,\",\",P"), 34);
}

TEST_F(RecordStrings, QuadArithmeticOnEightByteStrings) {
  dim("Q$", 8);
  dim("R$", 8);
  EXPECT_EQ(run_line("QLOAD Q$,7"), 0);
  EXPECT_EQ(bytes("Q$"), (Bytes{0, 0, 0, 0, 0, 0, 0, 7}));
  EXPECT_EQ(run_line("QDIV D,Q$,2,M,S"), 0);
  EXPECT_EQ(number("D"), 3);
  EXPECT_EQ(number("M"), 1);
  EXPECT_EQ(number("S"), 0);
  EXPECT_EQ(run_line("QDIV D,Q$,0,M,S"), 0);
  EXPECT_EQ(number("S"), 16);
  EXPECT_EQ(run_line("QDIV D,Q$,0,M"), 16);
  EXPECT_EQ(run_line("QMUL R$,-3,5"), 0);
  EXPECT_EQ(run_line("QSTORE X,R$"), 0);
  EXPECT_EQ(number("X"), -15);
  EXPECT_EQ(run_line("QADD R$,R$,Q$"), 0);
  EXPECT_EQ(run_line("QSTORE X,R$"), 0);
  EXPECT_EQ(number("X"), -8);
  EXPECT_EQ(run_line("QSUB R$,Q$,R$"), 0);
  EXPECT_EQ(run_line("QSTORE X,R$"), 0);
  EXPECT_EQ(number("X"), 15);
  // Seven bytes are too few, to write and to read.
  dim("S$", 7);
  EXPECT_EQ(run_line("QLOAD S$,7"), 36);
  ASSERT_EQ(run_line("S$=\"1234567\""), 0);
  EXPECT_EQ(run_line("QSTORE X,S$"), 36);
  EXPECT_EQ(run_line("QADD Q$,S$,R$"), 36);
}

// A format named by line number is the text of that line's RFORM.
TEST_F(RecordStrings, PackTakesItsFormatFromAnRformLine) {
  uCinit();
  const gen_test::Bytes form = compile("1000 RFORM I2 S3");
  ASSERT_GE(form.size(), 2u);
  std::vector<unsigned char> code(form.begin(), form.end());
  ASSERT_GT(uLTaddCode(1000, uCadd(code.data(), static_cast<int>(code.size()))), 0);
  dim("R$", 5);
  ASSERT_EQ(run_line("R$=\"xxxxx\""), 0);
  EXPECT_EQ(run_line("PACK 1000,R$,513,\"AB\""), 0);
  EXPECT_EQ(text("R$"), std::string("\2\1AB\0", 5));
}

}  // namespace
