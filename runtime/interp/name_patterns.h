// Wildcard patterns of names (STMA 15, the directory search of STME 0): "*"
// matches any one character, "+" any run of characters (none included), "-"
// any run that does not pass a "."; every other character matches itself.
#pragma once

// 1 when text (text_len bytes, or up to a NUL) matches pattern (pattern_len
// bytes, or up to a NUL), else 0.
int uS15match(const char* pattern, const char* text, int pattern_len, int text_len);
