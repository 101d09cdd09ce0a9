// PRINT USING formats: each field letter and code, the repetition counts, the
// merge of numbers into literal masks, the modes, and the errors 35 and 60.
#include "screen/using_format.h"

#include "base/error_numbers.h"
#include "support/fresh_job.h"
#include "support/raised_error.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace {

using Item = std::variant<int64_t, std::string>;

// Every value turns on at most one setting in settings_for, except kCalbrixFill, which turns on
// both calbrix and calbrix_fill; kPlain leaves all five flags false.
enum Mode { kPlain, kCalbrix, kM47, kFloatSign, kKeepFill, kCalbrixFill };

UsingSettings settings_for(Mode m, const std::string& group = "") {
  UsingSettings s;
  s.group = group;
  s.calbrix = m == kCalbrix || m == kCalbrixFill;
  s.calbrix_fill = m == kCalbrixFill;
  s.m47 = m == kM47;
  s.float_sign = m == kFloatSign;
  s.keep_fill = m == kKeepFill;
  return s;
}

// Runs one whole line: start, then the items in order, then end. The formatter comes in by
// reference so that a test can send several lines through one object and see what carries over.
// Nothing is caught here, so an error raised at any of the three stages reaches the caller.
UsingLine format_items(UsingFormat& f, const std::string& format, const std::vector<Item>& items,
                       const UsingSettings& s) {
  f.start(format, s);
  for (const Item& item : items) {
    // get_if gives null unless the item holds an int64_t. With only two alternatives the else
    // branch must hold a string, so std::get cannot throw there.
    if (const int64_t* n = std::get_if<int64_t>(&item)) f.number(*n);
    else f.text(std::get<std::string>(item));
  }
  return f.end();
}

// One row of the table. Mode and group have defaults so that most rows can leave them off; since
// the rows are filled by position, a row that needs a group must also write its mode, as GroupText
// does with kPlain.
struct Case {
  const char* name;
  std::string format;
  std::vector<Item> items;
  std::string line;
  Mode mode = kPlain;
  std::string group = "";
};

class UsingFormatTest : public qrt_test::FreshJob, public ::testing::WithParamInterface<Case> {};

TEST_P(UsingFormatTest, BuildsTheLine) {
  const Case& c = GetParam();
  UsingFormat f;
  const UsingLine out = format_items(f, c.format, c.items, settings_for(c.mode, c.group));
  EXPECT_EQ(out.text, c.line) << c.format;
  // Every row of the table ends in a line feed. The endings 12 and 0 are checked in
  // EndingsAndTheCurrentColumn.
  EXPECT_EQ(out.ending, 10);
  EXPECT_FALSE(f.active());
}

// Numbers are whole, and the decimals of a field only place the point: 12345 through D7.2 gives "
// 123.45". A number too long for its field keeps its last digits behind a star, so -123456 gives
// "*234.56". Strings with a NUL inside are built with an explicit length, because a plain literal
// would stop at the NUL.
const Case kCases[] = {
    // Numeric fields of every letter.
    {"DecimalsFromTheLastDigits", "D7.2", {12345}, " 123.45"},
    {"NegativeSignInTheFirstColumn", "D7.2", {-12345}, "-123.45"},
    {"NoBlankLeftForTheSign", "D7.2", {-123456}, "*234.56"},
    {"SignFarFromTheDigits", "D7.2", {-5}, "-  0.05"},
    {"ZeroBeforeThePoint", "D5.2", {5}, " 0.05"},
    {"CalbrixHasNoZeroBeforeThePoint", "D5.2", {5}, "  .05", kCalbrix},
    {"OverlongKeepsTheLastDigits", "D3.0", {12345}, "*45"},
    {"DecimalsCappedAtTheWidth", "D2.5", {5}, "*5"},
    {"PointAtTheEndGivesOneDecimal", "D5.", {12}, "  1.2"},
    {"FSignBesideTheDigits", "F7.2", {-5}, "  -0.05"},
    {"FWithoutABlankForTheSign", "F3.0", {-123}, "*23"},
    {"ESignAtTheEnd", "E6.1", {-123}, " 12.3-"},
    {"EPositiveEndsBlank", "E6.1'|'", {123}, " 12.3 |"},
    {"EOfWidthZeroPrintsNothing", "E0.0'|'", {5}, "|"},
    {"NLeftJustifiedSignAfter", "N6.0", {-42}, "42-   "},
    {"MLeftJustifiedSignBefore", "M6.1", {-42}, "-4.2  "},
    {"KOctal", "K4", {8}, "  10"},
    {"KTakesTheLow32Bits", "K11", {-8}, "37777777770"},
    {"ZeroMarkBlanksAZero", "OD4.0'|'", {0}, "    |"},
    {"ZeroMarkPrintsOtherValues", "OD4.0", {5}, "   5"},
    // String fields.
    {"ACutsOnTheRight", "A3", {std::string("ABCDE")}, "ABC"},
    {"APadsAndShowsNulAsBlank", "A4'|'", {std::string("A\0B", 3)}, "A B |"},
    {"AOfWidthZeroIsOne", "A0", {std::string("XY")}, "X"},
    {"RKeepsTheLastCharacters", "R3", {std::string("ABCDE")}, "CDE"},
    {"RPadsOnTheLeft", "R4", {std::string("AB")}, "  AB"},
    {"SMovesOnlyByTheText", "S10'|'", {std::string("ABCDE")}, "ABCDE|"},
    {"LoadFillsTheLine", "L11T4'X'", {std::string("ABCDEFG")}, "ABCX"},
    // Literals, counts and positions.
    {"CountRepeatsALiteral", "3'*'", {}, "***"},
    {"CountSkipsBlanksAndCommas", "3 , 'ab'", {}, "ababab"},
    {"CountRepeatsAField", "3D2.0", {1, 2, 3}, " 1 2 3"},
    {"CountRepeatsAGroup", "2(D2.0)", {1, 2}, " 1 2"},
    {"NestedCounts", "2(2'ab''-')", {}, "abab-abab-"},
    {"LowerCaseOutsideQuotes", "d5.2'ab'", {5}, " 0.05ab"},
    {"NulEndsTheFormat", std::string("D3.0\0Q", 6), {7}, "  7"},
    {"BlankColumns", "'A'X3X'B'", {}, "A    B"},
    {"TabToAColumn", "'ABC'T6'X'", {}, "ABC  X"},
    {"TabBackToTheLastLiteral", "'ABC'T0'Z'T4", {}, "ZBC"},
    {"BackwardsAndTheLineEndsAtTheColumn", "'ABC'-2X'Z'", {}, "AZ"},
    {"ItemsWithoutAFieldAreDropped", "'A'", {5, std::string("B")}, "A"},
    {"FormatStartsAgainOnTheSameLine", "'<'D2.0'>'", {1, 2, 3}, "< 1>< 2>< 3>"},
    {"TrailingLiteralsPlacedAtTheEnd", "D2.0'|'D2.0'!'", {1}, " 1|!"},
    {"NumberAfterAnLCodeIgnored", "L8*3T1'A'", {}, "A"},
    // Float, digit position, fill and decimal point characters.
    {"FloatCharacterBeforeTheDigits", "L6$D7.2", {5}, "  $0.05"},
    {"FloatCharacterBlankAfterTheField", "L6$D5.0D5.0", {5, 5}, "   $5    5"},
    {"FloatCharacterKeptUnderCalbrix", "L6$D5.0D5.0", {5, 5}, "   $5   $5", kCalbrix},
    {"FloatCharacterKeptUnderM47", "L6$D5.0D5.0", {5, 5}, "   $5   $5", kM47},
    {"FloatCharacterAfterAnN", "L6_%N5.0", {42}, "42%  "},
    {"FillCharacter", "L8*D7.2", {5}, "***0.05"},
    {"FillCharacterAndSign", "L8*D7.2", {-5}, "-**0.05"},
    {"FillOnlyOnce", "L8*D4.0D4.0", {5, 5}, "***5   5"},
    {"FFieldFillsOnlyUnderCalbrixWithTheSetting", "L8*F5.0F5.0", {5, 5}, "    5    5"},
    {"FFieldFillUnderCalbrix", "L8*F5.0", {-5}, "***-5", kCalbrixFill},
    {"DecimalPointCharacterForOneField", "L12,D7.2D7.2", {12345, 12345}, " 123,45 123.45"},
    {"MaskTakesTheDigits", "L7#'##-##'TD5.0", {1234}, "12-34"},
    {"MaskBlanksPunctuationBeforeTheDigits", "L7#'#,###'T0D5.0", {12}, "   12"},
    {"MaskKeepsPunctuationBetweenDigits", "L7#'#,###'T0D5.0", {1234}, "1,234"},
    {"MaskSkipsBlankColumnsForDigits", "L7#'# #'T0D3.0", {12}, "1 2"},
    {"MaskOverflowMarksTheFirstColumn", "L7#'#-#'T0D3.0", {1234}, "*-4"},
    {"MaskKeepsAFSignsColumn", "L7#'#X#'T0F3.0", {-5}, "-X5"},
    {"FloatSignOverwritesIt", "L7#'#X#'T0F3.0", {-5}, "#-5", kFloatSign},
    {"FillsKeptBetweenMaskDigits", "L7#L8*'#,###'T0D5.0", {12}, "***12", kKeepFill},
    {"FillsAreDigitsOtherwise", "L7#L8*'#,###'T0D5.0", {12}, "*,*12"},
    // Repetition counts from items, and the group text.
    {"CountFromAnItem", "L9'-'", {3}, "---"},
    {"CountFromAnItemRepeatsAGroup", "L9(D2.0)", {2, 5, 6}, " 5 6"},
    {"CountOfZeroIsOne", "L9'-'", {0}, "-"},
    {"CountAfterAFieldStaysApart", "D2.0L9'-'", {7, 2}, " 7--"},
    {"RestartAfterACountUsesTheFormatAsItWas", "L9D2.0'|'", {2, 1, 2, 1, 3}, " 1 2| 3|"},
    {"GroupText", "2G", {1, 2}, "  1|  2|", kPlain, "D3.0'|'"},
    {"GroupAfterAZeroMark", "OG'!'", {0}, "   |!", kPlain, "D3.0'|'"},
    // M47 rules.
    {"M47FieldWithoutDecimals", "D5", {1}, "    1", kM47},
    {"M47PointAtTheEndGivesNone", "D5.", {12}, "   12", kM47},
};

// The name becomes part of the test's name, so googletest needs it unique within the table and
// made of letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Fields, UsingFormatTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// There is no mode or expected line here: these rows run with kPlain and only the error number is
// compared.
struct ErrorCase {
  const char* name;
  std::string format;
  std::vector<Item> items;
  int error;
};

class UsingFormatErrorTest : public qrt_test::FreshJob, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(UsingFormatErrorTest, RaisesItsError) {
  const ErrorCase& c = GetParam();
  UsingFormat f;
  // The whole run sits inside the lambda because the error may come from the format alone or only
  // once an item meets its field: "D5" fails with no items, while "A3" needs the number 5 to fail.
  EXPECT_EQ(qrt_test::error_of([&] { format_items(f, c.format, c.items, settings_for(kPlain)); }), c.error)
      << c.format;
}

// Several rows lie just past a limit. T251D7.0 would fill columns 251 to 257 of a line that holds
// 256. The growth rows start from a short format that gets too long when its count is carried out:
// 999 copies of ab are 1998 characters, and 600 copies are 1200.
const ErrorCase kErrors[] = {
    {"FieldWithoutPoint", "D5", {}, kErrBadFormat},
    {"UnclosedLiteral", "'abc", {}, kErrBadFormat},
    {"UnclosedLiteralAfterAField", "D2.0'abc", {1}, kErrBadFormat},
    {"UnknownLetter", "Q", {}, kErrBadFormat},
    {"GWithoutAGroup", "G", {}, kErrBadFormat},
    {"UnknownLCode", "L5X", {}, kErrBadFormat},
    {"CountBeforeNothingItRepeats", "'A'3Z", {}, kErrBadFormat},
    {"BackWithoutX", "'ABC'-2", {}, kErrBadFormat},
    {"BackPastColumnZero", "'A'-2X", {}, kErrBadFormat},
    {"TabPastTheLine", "T257", {}, kErrBadFormat},
    {"NumberInAStringField", "A3", {5}, kErrBadFormat},
    {"StringInANumericField", "D3.0", {std::string("A")}, kErrBadFormat},
    {"StringAsACount", "L9'-'", {std::string("A")}, kErrBadFormat},
    {"FormatOf1024Characters", std::string(1024, ' '), {}, kErrFormatTooLong},
    {"FormatGrowsPast1024", "999'ab'", {}, kErrFormatTooLong},
    {"CountFromAnItemGrowsPast1024", "L9'ab'", {600}, kErrFormatTooLong},
    {"LineOf257Columns", "257X", {}, kErrFormatTooLong},
    {"FieldPastTheLine", "T251D7.0", {1}, kErrFormatTooLong},
    {"LiteralPastTheLine", "T256'AB'", {}, kErrFormatTooLong},
};

INSTANTIATE_TEST_SUITE_P(Formats, UsingFormatErrorTest, ::testing::ValuesIn(kErrors),
                         [](const auto& info) { return std::string(info.param.name); });

// For checks that do not fit the table: several lines through one formatter, or a look at its
// state before end.
class UsingFormatLineTest : public qrt_test::FreshJob {};

// The near side of the limits in kErrors: 1023 characters of format and 256 columns of line pass,
// one more of either raises kErrFormatTooLong.
TEST_F(UsingFormatLineTest, LimitsThatStillFit) {
  UsingFormat f;
  EXPECT_EQ(format_items(f, std::string(1023, ' '), {}, settings_for(kPlain)).text, "");
  EXPECT_EQ(format_items(f, "256X", {}, settings_for(kPlain)).text, std::string(256, ' '));
  // Columns count from 1, so T256 leaves 255 blanks and the letter takes the last column.
  EXPECT_EQ(format_items(f, "T256'A'", {}, settings_for(kPlain)).text, std::string(255, ' ') + "A");
}

TEST_F(UsingFormatLineTest, EndingsAndTheCurrentColumn) {
  UsingFormat f;
  UsingLine form_feed = format_items(f, "P'A'", {}, settings_for(kPlain));
  EXPECT_EQ(form_feed.text, "A");
  EXPECT_EQ(form_feed.ending, 12);
  EXPECT_EQ(format_items(f, "'A'Z", {}, settings_for(kPlain)).ending, 0);
  // A NUL in an S field ends the line there and sets cut, so CD is lost. An A field behaves
  // differently and shows the NUL as a blank.
  UsingLine nul = format_items(f, "S5", {std::string("AB\0CD", 5)}, settings_for(kPlain));
  EXPECT_EQ(nul.text, "AB");
  EXPECT_TRUE(nul.cut);
  // The column is read before end. An S field moves on by the length of its text, so it stands at
  // 5 and not at the width of 10.
  f.start("S10", settings_for(kPlain));
  f.text("ABCDE");
  EXPECT_EQ(f.column(), 5);
}

// The comma set by L12 is not used on the first line, so it must survive both end and the next
// start. The first D4.1 then prints 12 as " 1,2" and uses it up; the second is back to the point.
TEST_F(UsingFormatLineTest, DecimalPointCharacterLastsUntilANumericField) {
  UsingFormat f;
  EXPECT_EQ(format_items(f, "L12,", {}, settings_for(kPlain)).text, "");
  EXPECT_EQ(format_items(f, "D4.1D4.1", {12, 12}, settings_for(kPlain)).text, " 1,2 1.2");
}

TEST_F(UsingFormatLineTest, CaptureTakesTheLineBuiltSoFar) {
  UsingFormat f;
  f.start("'AB'L10T1Z", settings_for(kPlain));
  // By now start has already placed the literal AB and waits at the L10 code, so capture can be
  // called without any item.
  ASSERT_EQ(f.next_kind(), kUsingCapture);
  // In plain mode the captured text is padded to the width asked for. Under calbrix, below, a
  // width of 80 still gives just the two letters.
  EXPECT_EQ(f.capture(5), "AB   ");
  UsingLine out = f.end();
  // The capture took AB out of the line, so only T1 and Z are left: no text, and the ending 0 that
  // Z gives.
  EXPECT_EQ(out.text, "");
  EXPECT_EQ(out.ending, 0);

  f.start("'AB'L10'C'", settings_for(kCalbrix));
  EXPECT_EQ(f.capture(80), "AB");
  EXPECT_EQ(f.end().text, "C");

  // A capture of an empty line leaves nothing to write.
  f.start("L10'C'", settings_for(kPlain));
  // The width is held to the 256 columns of a line, although 300 were asked for.
  EXPECT_EQ(f.capture(300), std::string(256, ' '));
  EXPECT_EQ(f.end().text, "");
}

// Both functions change the string in place, which is why each gets its own copy. Text that is too
// long comes out alike from both: ABCDE in 3 columns becomes "*DE". A width of 0 leaves an empty
// string.
TEST_F(UsingFormatLineTest, Justification) {
  struct J {
    std::string text;
    int n;
    std::string right, left;
  };
  const J cases[] = {{"AB", 4, "  AB", "AB  "}, {"ABCDE", 3, "*DE", "*DE"}, {"AB", 0, "", ""}};
  for (const J& j : cases) {
    std::string r = j.text, l = j.text;
    uJUSTR(r, j.n);
    uJUSTL(l, j.n);
    EXPECT_EQ(r, j.right) << j.text;
    EXPECT_EQ(l, j.left) << j.text;
  }
}

}  // namespace
