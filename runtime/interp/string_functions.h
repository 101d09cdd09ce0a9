// The string built-in functions in their two forms: appended straight into a
// string assignment's target, or evaluated into the SFN ring as a string
// operand. Also the text routines used across the run-time.
#pragma once

#include "interp/interp_state.h"

#include "qrt/var.h"

#include <cstddef>
#include <cstdint>

// Longest message text that AERM$ and ERM$ give.
constexpr int kSfnMessageMax = 500;
// Longest SFN result otherwise, and the size of the ring.
constexpr int kSfnResultMax = 2389;
constexpr int kSfnRingSize = 7168;

void string_functions_settings();
// The configuration's re-run entry: both settings read again.
void string_functions_reinit(const char* name, int at_startup);

// The place a string assignment writes to: the next character and the room
// left. Every append writes at most `room` characters, then moves on.
struct AppendTarget {
  char* p;
  int32_t room;
};

// Appends the first n characters of text, cut to the room left.
void uScat(AppendTarget& t, const char* text, int32_t n);
// SVAL: the decimal text of a (error 16 when it does not fit the precision).
void str_sval(AppendTarget& t, const VAR* a);
// CHR$(a): the low byte of a.
void str_chr(AppendTarget& t, const VAR* a);
// CHR$(a, n): the low n bytes of a's big-endian image (see chr_bytes).
void str_chr2(AppendTarget& t, const VAR* a, const VAR* b);
// FILL$(c): the whole room with the low byte of a.
void str_fill(AppendTarget& t, const VAR* a);
// FILL$(c, n): n copies (n < 0 counts as 0).
void str_fill2(AppendTarget& t, const VAR* a, const VAR* b);
// CRM$ and UCM$: the text packed by CRAM, or unpacked.
void str_crm(AppendTarget& t, const char* text, int32_t len);
void str_ucm(AppendTarget& t, const char* text, int32_t len);
// TRUN$(s) and TRUN$(s, m).
void str_trun(AppendTarget& t, const char* text, int32_t len, int32_t mode);
// AERM$ (error number mapped as SYS(7) maps it) and ERM$.
void str_aerm(AppendTarget& t, const VAR* a);
void str_erm(AppendTarget& t, const VAR* a);

// The cut length of a text under TRUN$ mode m (0, 1 or 2; other values work
// as 0); *len is updated. With append, the cut text is appended too.
void trun_do(int32_t mode, const char* text, int32_t* len, AppendTarget* append);

// 1 when the n characters of text from 1-based position start equal the
// first n of pattern; n < 1 gives 1.
int uSTReq(const char* text, const char* pattern, int32_t start, int32_t n);
// Trailing blanks removed in place (a text of blanks keeps its first one).
void uTRIMr(char* text);
// Leading blanks removed in place.
void uTRIMl(char* text);
// The program-size text of the MEMORY report.
const char* uSIZE_info();

// A string function as a string operand: selector k (1 AERM$, 2 ERM$,
// 3 CHR$, 4 CHR$ with a count, 5 CRM$, 6 UCM$, 7 FILL$, 8 FILL$ with a
// count, 9 TRUN$, 10 TRUN$ with a mode) on A, B and the string operand s.
// The result lies in the ring until later results wrap over it; TRUN$ cuts
// s itself and returns it. An estimate above 2,389 characters raises
// error 14.
struct SfnResult {
  const char* data;
  int32_t len;
};
SfnResult sfn_eval(int k, const VAR* a, const VAR* b, const char* s, int32_t slen);
// The ring's fill position (for tests of its wrap).
int32_t sfn_fill_position();
void sfn_reset();
