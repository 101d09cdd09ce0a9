// The Unicode converters. See utf_conversions.h.
#include "client/utf_conversions.h"

namespace {

// Converts text between UTF-8, UTF-16, UTF-32 and Latin-1 in buffers the caller owns. Each
// converter loops over the source: read16 or read8 decodes one character, or a UTF-32 unit is
// taken directly, then the room in the target is checked and the character written. On return the
// caller's source and target pointers stand where the work stopped, so a call that ran out of room
// can be continued with a new target. Where there is a mode, 0 is strict and other values are
// lenient. There is no shared state.
constexpr UTF32 kReplacement = 0xFFFD;
constexpr UTF32 kMaxBmp = 0xFFFF;
constexpr UTF32 kMaxLegal = 0x10FFFF;
constexpr UTF32 kHighStart = 0xD800, kHighEnd = 0xDBFF;
constexpr UTF32 kLowStart = 0xDC00, kLowEnd = 0xDFFF;
constexpr int kHalfShift = 10;
constexpr UTF32 kHalfBase = 0x10000;
constexpr UTF32 kHalfMask = 0x3FF;
constexpr UTF32 kMaxLatin1 = 0xFF;

// The number of trailing bytes after each lead byte.
constexpr int trailing(UTF8 b) { return b < 0xC0 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : b < 0xF8 ? 3 : b < 0xFC ? 4 : 5; }

// Subtracted after accumulating 1 to 6 bytes.
constexpr UTF32 kOffsetsFromUTF8[6] = {0x00000000UL, 0x00003080UL, 0x000E2080UL,
                                       0x03C82080UL, 0xFA082080UL, 0x82082080UL};
// The lead byte marks of 1 to 4 byte sequences (index: the byte count).
constexpr UTF8 kFirstByteMark[7] = {0x00, 0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};

bool surrogate(UTF32 c) { return c >= kHighStart && c <= kLowEnd; }
bool high(UTF32 c) { return c >= kHighStart && c <= kHighEnd; }
bool low(UTF32 c) { return c >= kLowStart && c <= kLowEnd; }
// Each half carries 10 bits: D83D and DE00 give (3D << 10) + 200 + 10000 = 1F600, all in hex.
UTF32 combine(UTF32 hi, UTF32 lo) { return ((hi - kHighStart) << kHalfShift) + (lo - kLowStart) + kHalfBase; }

// The code point of the UTF-16 units at *s: the result, with *n the units
// it takes (unchanged result 0 when the code point is there).
ConversionResult read16(const UTF16* s, const UTF16* end, int strict, UTF32* out, int* n) {
  const UTF32 c = *s;
  *out = c;
  *n = 1;
  if (high(c)) {
    // A high surrogate at the end of the source is reported as exhausted in both modes, since its
    // partner may come with the next buffer.
    if (s + 1 >= end) return kSourceExhausted;
    const UTF32 c2 = s[1];
    // In lenient mode a high surrogate without a low one falls through and is returned as it
    // stands, as one unit.
    if (low(c2)) {
      *out = combine(c, c2);
      *n = 2;
    } else if (strict) {
      return kSourceIllegal;
    }
  } else if (strict && low(c)) {
    return kSourceIllegal;
  }
  return kConversionOK;
}

// The UTF-8 bytes of a code point of at most U+10FFFF into out: their count.
int encode8(UTF32 c, UTF8* out) {
  const int n = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
  // Fills from the last byte, taking 6 bits at a time: U+20AC gives AC, then 82, and leaves 2 for
  // the lead byte, which becomes E2.
  for (int i = n - 1; i > 0; --i, c >>= 6) out[i] = static_cast<UTF8>((c | 0x80) & 0xBF);
  out[0] = static_cast<UTF8>(c | kFirstByteMark[n]);
  return n;
}

// The code point of a well-formed sequence of n bytes.
UTF32 decode8(const UTF8* s, int extra) {
  UTF32 c = 0;
  // The marker bits are added in with the data and removed at the end by one subtraction: E2 82 AC
  // accumulates to E412C, less E2080 is 20AC.
  for (int i = 0; i <= extra; ++i) {
    c += s[i];
    if (i < extra) c <<= 6;
  }
  return c - kOffsetsFromUTF8[extra];
}

// One UTF-8 sequence at *s: the result, the code point and its length.
ConversionResult read8(const UTF8* s, const UTF8* end, UTF32* out, int* n) {
  const int extra = trailing(*s);
  *n = extra + 1;
  // Comes before the legality check, which reads all the bytes of the sequence. A cut sequence is
  // therefore exhausted, even if the bytes present are already wrong.
  if (end - s < extra + 1) return kSourceExhausted;
  if (!isLegalUTF8(s, extra + 1)) return kSourceIllegal;
  *out = decode8(s, extra);
  return kConversionOK;
}

}  // namespace

extern "C" {

ConversionResult ConvertUTF32toUTF16(const UTF32** source, const UTF32* source_end, UTF16** target,
                                     UTF16* target_end, int mode) {
  ConversionResult result = kConversionOK;
  const UTF32* s = *source;
  UTF16* t = *target;
  const bool strict = mode == 0;
  while (s < source_end) {
    if (t >= target_end) {
      result = kTargetExhausted;
      break;
    }
    UTF32 c = *s;
    if (c <= kMaxBmp) {
      if (surrogate(c)) {
        if (strict) {
          result = kSourceIllegal;
          // Leaves s on the offending unit, so the caller can see where the conversion stopped.
          break;
        }
        c = kReplacement;
      }
      *t++ = static_cast<UTF16>(c);
      ++s;
    } else if (c > kMaxLegal) {
      // Unlike a surrogate, a value above U+10FFFF does not stop a strict conversion: it is
      // skipped without output, the result is set and the loop goes on.
      if (strict) result = kSourceIllegal;
      else *t++ = static_cast<UTF16>(kReplacement);
      ++s;
    } else {
      // A pair is written whole or not at all.
      if (target_end - t < 2) {
        result = kTargetExhausted;
        break;
      }
      // Taking off 10000 hex leaves 20 bits for the two halves: 1F600 becomes F600, which splits
      // into D83D and DE00.
      c -= kHalfBase;
      *t++ = static_cast<UTF16>((c >> kHalfShift) + kHighStart);
      *t++ = static_cast<UTF16>((c & kHalfMask) + kLowStart);
      ++s;
    }
  }
  *source = s;
  *target = t;
  return result;
}

ConversionResult ConvertUTF16toUTF32(const UTF16** source, const UTF16* source_end, UTF32** target,
                                     UTF32* target_end, int mode) {
  ConversionResult result = kConversionOK;
  const UTF16* s = *source;
  UTF32* t = *target;
  while (s < source_end) {
    UTF32 c;
    int n;
    // On failure s is not moved, so the character that could not be read stays in the source.
    if ((result = read16(s, source_end, mode == 0, &c, &n)) != kConversionOK) break;
    if (t >= target_end) {
      result = kTargetExhausted;
      break;
    }
    *t++ = c;
    s += n;
  }
  *source = s;
  *target = t;
  return result;
}

ConversionResult ConvertUTF16toUTF8(const UTF16** source, const UTF16* source_end, UTF8** target, UTF8* target_end,
                                    int mode) {
  ConversionResult result = kConversionOK;
  const UTF16* s = *source;
  UTF8* t = *target;
  while (s < source_end) {
    UTF32 c;
    int n;
    if ((result = read16(s, source_end, mode == 0, &c, &n)) != kConversionOK) break;
    UTF8 bytes[4];
    // Encoded into a local buffer first, so that the length is known before the target is touched
    // and no partial sequence is written. A lone surrogate let through by lenient mode becomes
    // three bytes.
    const int k = encode8(c, bytes);
    if (target_end - t < k) {
      result = kTargetExhausted;
      break;
    }
    for (int i = 0; i < k; ++i) *t++ = bytes[i];
    s += n;
  }
  *source = s;
  *target = t;
  return result;
}

ConversionResult ConvertUTF8toUTF16(const UTF8** source, const UTF8* source_end, UTF16** target,
                                    UTF16* target_end, int mode) {
  ConversionResult result = kConversionOK;
  const UTF8* s = *source;
  UTF16* t = *target;
  while (s < source_end) {
    UTF32 c;
    int n;
    if ((result = read8(s, source_end, &c, &n)) != kConversionOK) break;
    if (t >= target_end) {
      result = kTargetExhausted;
      break;
    }
    if (c <= kMaxBmp) {
      if (surrogate(c)) {
        if (mode == 0) {
          result = kSourceIllegal;
          break;
        }
        c = kReplacement;
      }
      *t++ = static_cast<UTF16>(c);
    } else if (c > kMaxLegal) {
      if (mode == 0) {
        result = kSourceIllegal;
        break;
      }
      *t++ = static_cast<UTF16>(kReplacement);
    } else {
      // With one unit left the character stays unread, and the next call starts with it.
      if (target_end - t < 2) {
        result = kTargetExhausted;
        break;
      }
      c -= kHalfBase;
      *t++ = static_cast<UTF16>((c >> kHalfShift) + kHighStart);
      *t++ = static_cast<UTF16>((c & kHalfMask) + kLowStart);
    }
    s += n;
  }
  *source = s;
  *target = t;
  return result;
}

ConversionResult ConvertUTF32toUTF8(const UTF32** source, const UTF32* source_end, UTF8** target, UTF8* target_end,
                                    int mode) {
  ConversionResult result = kConversionOK;
  const UTF32* s = *source;
  UTF8* t = *target;
  while (s < source_end) {
    UTF32 c = *s;
    if (surrogate(c)) {
      if (mode == 0) {
        result = kSourceIllegal;
        break;
      }
      c = kReplacement;
    }
    bool illegal = false;
    if (c > kMaxLegal) {
      // In both modes a value above U+10FFFF is written as U+FFFD and the conversion goes on.
      c = kReplacement;
      illegal = true;
    }
    UTF8 bytes[4];
    const int k = encode8(c, bytes);
    if (target_end - t < k) {
      result = kTargetExhausted;
      break;
    }
    for (int i = 0; i < k; ++i) *t++ = bytes[i];
    // Set only after the replacement is written. A later stop for lack of room can still replace
    // this result.
    if (illegal) result = kSourceIllegal;
    ++s;
  }
  *source = s;
  *target = t;
  return result;
}

ConversionResult ConvertUTF8toUTF32(const UTF8** source, const UTF8* source_end, UTF32** target,
                                    UTF32* target_end, int mode) {
  ConversionResult result = kConversionOK;
  const UTF8* s = *source;
  UTF32* t = *target;
  while (s < source_end) {
    UTF32 c;
    int n;
    if ((result = read8(s, source_end, &c, &n)) != kConversionOK) break;
    if (t >= target_end) {
      result = kTargetExhausted;
      break;
    }
    if (surrogate(c) || c > kMaxLegal) {
      if (mode == 0) {
        result = kSourceIllegal;
        break;
      }
      c = kReplacement;
    }
    *t++ = c;
    s += n;
  }
  *source = s;
  *target = t;
  return result;
}

ConversionResult ConvertUTF8toLatin1(const UTF8** source, const UTF8* source_end, UTF8** target, UTF8* target_end,
                                     int substitute) {
  ConversionResult result = kConversionOK;
  const UTF8* s = *source;
  UTF8* t = *target;
  const UTF8 sub = static_cast<UTF8>(substitute);
  while (s < source_end) {
    UTF32 c;
    int n;
    if ((result = read8(s, source_end, &c, &n)) != kConversionOK) break;
    // Above U+FFFF two free target bytes are required, although a single substitute byte is
    // written.
    if (t >= target_end || (c > kMaxBmp && c <= kMaxLegal && target_end - t < 2)) {
      result = kTargetExhausted;
      break;
    }
    *t++ = tolatin1(surrogate(c) ? kMaxLegal + 1 : c, sub);
    s += n;
  }
  *source = s;
  *target = t;
  return result;
}

int isLegalUTF8(const UTF8* source, int length) {
  // This rejects the 5 and 6 byte lengths that trailing gives for lead bytes from F8 up. The
  // length must be the one the lead byte calls for, because a mismatch is not checked here.
  if (length < 1 || length > 4) return 0;
  const UTF8* at = source + length;
  UTF8 a;
  // Every trailing byte after the second is 80 to BF.
  switch (length) {
    // The cases fall through from the last byte to the first, so each length also gets the checks
    // of the shorter ones.
    case 4:
      if ((a = *--at) < 0x80 || a > 0xBF) return 0;
      [[fallthrough]];
    case 3:
      if ((a = *--at) < 0x80 || a > 0xBF) return 0;
      [[fallthrough]];
    case 2:
      if ((a = *--at) > 0xBF) return 0;
      // The second byte's range depends on the lead byte.
      switch (*source) {
        case 0xE0:
          // A smaller second byte would spell a code point below U+0800, which has a shorter form.
          if (a < 0xA0) return 0;
          break;
        case 0xED:
          // Above 9F the sequence would encode a surrogate.
          if (a > 0x9F) return 0;
          break;
        case 0xF0:
          // Below 90 the code point would be under U+10000 and fit in three bytes.
          if (a < 0x90) return 0;
          break;
        case 0xF4:
          // Above 8F the code point would pass U+10FFFF.
          if (a > 0x8F) return 0;
          break;
        default:
          if (a < 0x80) return 0;
      }
      [[fallthrough]];
    case 1:
      // 80 to BF are trailing bytes, and C0 and C1 could only start overlong forms of ASCII.
      if (*source >= 0x80 && *source < 0xC2) return 0;
  }
  return *source > 0xF4 ? 0 : 1;
}

int isLegalUTF8Sequence(const UTF8* source, const UTF8* end) {
  // The lead byte is read before the length test, so source must be below end. A cut sequence
  // gives 0, the same as a malformed one.
  const int length = trailing(*source) + 1;
  if (end - source < length) return 0;
  return isLegalUTF8(source, length);
}

UTF8 tolatin1(UTF32 code_point, UTF8 substitute) {
  return code_point <= kMaxLatin1 ? static_cast<UTF8>(code_point) : substitute;
}

const char* UTFConvertError(int result) {
  switch (result) {
    case kConversionOK: return "Conversion succesful";
    case kSourceExhausted: return "Source exhausted while converting partial char";
    case kTargetExhausted: return "Target buffer exhausted";
    case kSourceIllegal: return "Malformed source";
    default: return "Unknown reason";
  }
}

}  // extern "C"
