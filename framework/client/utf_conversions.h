// Converters between UTF-8, UTF-16 and UTF-32, and from UTF-8 to Latin-1,
// for callers of the library that exchange text with other systems.
//
// Each takes the address of the source cursor, the source end, the address
// of the target cursor, the target end and a mode, converts as much as it
// can, advances both cursors past what it converted and returns a result:
// 0 complete, 1 the source ends inside a character, 2 the target is full
// (the source cursor before the character that did not fit), 3 the source
// is malformed (the cursor before the bad unit, unless the rule says the
// conversion goes on). The mode is strict (0) or lenient (non-zero); for
// ConvertUTF8toLatin1 it is the substitute byte.
//
// Strict mode refuses surrogate code points and unpaired surrogates;
// lenient mode writes U+FFFD for surrogate code points from UTF-8 or UTF-32
// and passes unpaired UTF-16 surrogates through. UTF-32 values above
// U+10FFFF are skipped (strict, to UTF-16) or become U+FFFD, with result 3,
// and the conversion goes on.
#pragma once

#include <cstdint>

using UTF32 = uint32_t;
using UTF16 = uint16_t;
using UTF8 = unsigned char;
using ConversionResult = uint8_t;

constexpr ConversionResult kConversionOK = 0;
constexpr ConversionResult kSourceExhausted = 1;
constexpr ConversionResult kTargetExhausted = 2;
constexpr ConversionResult kSourceIllegal = 3;

extern "C" {
ConversionResult ConvertUTF32toUTF16(const UTF32** source, const UTF32* source_end, UTF16** target,
                                     UTF16* target_end, int mode);
ConversionResult ConvertUTF16toUTF32(const UTF16** source, const UTF16* source_end, UTF32** target,
                                     UTF32* target_end, int mode);
ConversionResult ConvertUTF16toUTF8(const UTF16** source, const UTF16* source_end, UTF8** target, UTF8* target_end,
                                    int mode);
ConversionResult ConvertUTF8toUTF16(const UTF8** source, const UTF8* source_end, UTF16** target,
                                    UTF16* target_end, int mode);
ConversionResult ConvertUTF32toUTF8(const UTF32** source, const UTF32* source_end, UTF8** target, UTF8* target_end,
                                    int mode);
ConversionResult ConvertUTF8toUTF32(const UTF8** source, const UTF8* source_end, UTF32** target,
                                    UTF32* target_end, int mode);
ConversionResult ConvertUTF8toLatin1(const UTF8** source, const UTF8* source_end, UTF8** target, UTF8* target_end,
                                     int substitute);
// One UTF-8 sequence of length 1 to 4 checked against the table of
// well-formed sequences.
int isLegalUTF8(const UTF8* source, int length);
// The sequence at source, as long as its lead byte announces, ending by end.
int isLegalUTF8Sequence(const UTF8* source, const UTF8* end);
UTF8 tolatin1(UTF32 code_point, UTF8 substitute);
const char* UTFConvertError(int result);
}
