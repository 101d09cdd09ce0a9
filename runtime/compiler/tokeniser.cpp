#include "compiler/tokeniser.h"

#include <emmintrin.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "base/literal_escape.h"
#include "base/syntax_error.h"
#include "compiler/builtin_routine_names.h"
#include "compiler/compiler_hooks.h"
#include "compiler/reserved_words.h"
#include "compiler/syntax_tree.h"
#include "compiler/translator_state.h"

namespace {

static_assert(kStatementTextSlack >= kPackedWordChars, "a word is read kPackedWordChars bytes at a time");

constexpr int kMaxLabel = 64;
constexpr int kMaxProcedureName = 80;  // a name this long is never a procedure
constexpr int kLastLineNumber = 131070;

// Character classes of the scan, one table lookup a character (the job runs
// in the C locale: letters are the ASCII letters).
enum : uint8_t {
  kBlank = 1,
  kDigit = 2,
  kLetter = 4,
  kNameEnd = 8,
  kWordChar = 16,
  kCalbrixWordChar = 32,
  kSuffix = 64,  // "%", "#", "|", "$" behind a name
};
struct CharClasses {
  uint8_t of[256] = {};
  // The kind of a name by its last character: a string name, or a numeric
  // name of that width.
  int8_t width[256] = {};
  constexpr CharClasses() {
    for (int8_t& w : width) w = 4;
    width[static_cast<unsigned char>('%')] = 2;
    width[static_cast<unsigned char>('#')] = 6;
    width[static_cast<unsigned char>('|')] = 8;
    width[static_cast<unsigned char>('$')] = 0;
    for (int c = 'a'; c <= 'z'; ++c) of[c] = kLetter | kWordChar;
    for (int c = 'A'; c <= 'Z'; ++c) of[c] = kLetter | kWordChar;
    for (int c = '0'; c <= '9'; ++c) of[c] = kDigit | kWordChar;
    of[static_cast<unsigned char>('_')] = kWordChar;
    of[static_cast<unsigned char>('?')] = kWordChar;
    // "#" continues a name in the Calbrix dialect.
    of[static_cast<unsigned char>('#')] = kCalbrixWordChar;
    of[static_cast<unsigned char>(' ')] = kBlank | kNameEnd;
    of[static_cast<unsigned char>('\t')] = kBlank | kNameEnd;
    of[static_cast<unsigned char>('\f')] = kBlank;
    // A procedure name runs to a blank, a "(" or the "," of its argument list.
    for (char c : {'\n', '(', ',', '\0'}) of[static_cast<unsigned char>(c)] = kNameEnd;
    for (char c : {'%', '#', '|', '$'}) of[static_cast<unsigned char>(c)] |= kSuffix;
  }
};
constexpr CharClasses kClasses;
inline bool is_class(char c, uint8_t bits) { return (kClasses.of[static_cast<unsigned char>(c)] & bits) != 0; }

inline bool is_blank(char c) { return is_class(c, kBlank); }
inline bool is_digit(char c) { return is_class(c, kDigit); }
inline bool is_letter(char c) { return is_class(c, kLetter); }
inline bool ends_procedure_name(char c) { return is_class(c, kNameEnd); }
// A character of an identifier after its first: letters, digits, "_", "?".
inline bool is_word_char(char c) { return is_class(c, kWordChar); }
inline bool is_suffix(char c) { return is_class(c, kSuffix); }
// Blank as isspace has it in the C locale.
inline bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Two characters that make one comparison operator without "=" in front.
bool pairs(char a, char b) {
  return (a == '<' && (b == '>' || b == '=')) || (a == '>' && (b == '<' || b == '='));
}

// Identifier token i becomes a string or numeric name, the latter with the
// width of its suffix.
inline void classify_name(int i) {
  const int width = kClasses.width[static_cast<unsigned char>(bbline[tok_at[i] + tok_len[i] - 1])];
  tok_type[i] = static_cast<int16_t>(width == 0 ? kTokStrName : kTokNumName);
  tok_vlen[i] = static_cast<int16_t>(width);
}

void check_index(int i) {
  if (i < 0 || i >= kMaxTokens) uSYNerr(kErrTokenIndex);
}

// The value of the digits of token i of at most kDigitsWithoutOverflow
// characters, every other character skipped.
uint64_t short_digits_value(int i) {
  uint64_t v = 0;
  const unsigned char* text = reinterpret_cast<const unsigned char*>(bbline) + tok_at[i];
  const unsigned char* const end = text + tok_len[i];
  while (text < end) {
    const unsigned digit = *text++ - unsigned{'0'};
    if (digit <= 9) v = v * 10 + digit;
  }
  return v;
}

// Token i's text moved: a number's value is read again.
void number_text_moved(int i) {
  if (token_has_value(i)) tok_value[i] = short_digits_value(i);
}

// Appends a token of the scan, which lies inside the copied text (at most
// kMaxStatementText characters), so that only the count is checked.
inline void scan_token(int kind, int offset, int length, int width = 0) {
  const int i = ntok;
  if (i >= kMaxTokens) uSYNerr(kErrTooManyTokens);
  tok_type[i] = static_cast<int16_t>(kind);
  tok_at[i] = static_cast<int16_t>(offset);
  tok_len[i] = static_cast<int16_t>(length);
  tok_num[i] = 0;
  tok_vlen[i] = static_cast<int16_t>(width);
  ntok = i + 1;
}

// Appends a token; the checks of uTOKadd.
inline void add_token(int kind, int offset, int length) {
  if (offset + length > kMaxStatementText) uSYNerr(kErrTokenBeyondLine);
  scan_token(kind, offset, length);
  number_text_moved(ntok - 1);
}

// bbline[start, end) upper-cased into name; false when no routine name is
// that long.
bool routine_name(int start, int end, char* name) {
  int n = end - start;
  if (n <= 0 || n >= kMaxProcedureName) return false;
  for (int k = 0; k < n; ++k) name[k] = ascii_upper(bbline[start + k]);
  name[n] = '\0';
  return true;
}

// Looks up bbline[start, end) upper-cased as a routine name.
bool find_routine(int start, int end, bool hide_underscore, int* id, char* first) {
  char name[kMaxProcedureName];
  if (!compiler_hooks().usr_proc || !routine_name(start, end, name)) return false;
  *first = 0;
  return compiler_hooks().usr_proc(name, id, hide_underscore ? 1 : 0, first) == 1;
}

// Where a procedure name from p ends: the newline or the NUL that ends the
// scan ends it too.
int name_end(int p) {
  while (!ends_procedure_name(bbline[p])) ++p;
  return p;
}

// A procedure call at p, written with an underscore or as one of the
// always-procedure words; returns the scan position after the name.
int procedure_call(int p, bool underscore) {
  int start = underscore ? p + 1 : p;
  int end = name_end(start);
  int n = end - start;
  int id = 0;
  char first = 0;
  if (find_routine(start, end, false, &id, &first)) {
    int at = p;
    int length = underscore ? n + 1 : n;
    if (underscore && translator_settings.no_underscore && first != '_') {
      at = start;
      length = n;
    }
    scan_token(kTokProcedure, at, length);
    tok_num[ntok - 1] = static_cast<int16_t>(id);
  } else if (underscore && find_routine(p, end, false, &id, &first)) {
    scan_token(kTokProcedure, p, n + 1);
    tok_num[ntok - 1] = static_cast<int16_t>(id);
  } else {
    scan_token(kTokOther, p, end - p);
  }
  return end;
}


// What the test of a word as a procedure name reads, the same for every word
// of a line.
struct RoutineWords {
  int (*lookup)(const char* name, int* id, int hide_underscore, char* first);
  bool (*is_clbx_module)(int package);
  const uint64_t* calbrix_lengths;
  bool closing_paren;  // the line's last character other than a blank is ")"
  // Which words inside a statement may be read as procedures (behind a word
  // other than IF): none without a lookup; every word on a line ending in
  // ")" or where the Calbrix routine names are not known; else a "$" word
  // and the words whose first character a Calbrix routine name has.
  enum Inside : uint8_t { kNone, kEvery, kDollarOrCalbrix } inside;
  // The names lookup may find, when known: a word whose first character and
  // length no name has needs no look-up.
  bool names_known;
  RoutineNameLengths names;
  const uint64_t* builtin_lengths;
};

// What the test reads for the line; with_lengths: the lengths of the names
// are taken (the line's words are tested).
RoutineWords routine_words(bool closing_paren, bool with_lengths) {
  const CompilerHooks& hooks = compiler_hooks();
  RoutineWords words{hooks.usr_proc,
                     hooks.is_clbx_module,
                     is_CLBX ? hooks.calbrix_routine_lengths : hooks.calbrix_outside_routine_lengths,
                     closing_paren,
                     RoutineWords::kNone,
                     false,
                     {},
                     builtin_routine_lengths()};
  if (words.lookup)
    words.inside = !words.calbrix_lengths || closing_paren ? RoutineWords::kEvery : RoutineWords::kDollarOrCalbrix;
  if (words.lookup && with_lengths && hooks.routine_name_lengths) {
    words.names_known = true;
    words.names = hooks.routine_name_lengths();
  }
  return words;
}

// True when the lookup of words may find a name of this first character
// (upper case) and length (bit).
inline bool may_find(const RoutineWords& words, unsigned char first, uint64_t bit) {
  if (!words.lookup) return false;
  if (!words.names_known) return true;
  return (words.names.packages && (words.names.packages[first] & bit)) ||
         (words.names.library && (words.names.library[first] & bit));
}

// The word [p, end) looked up as a routine name; true when it was read as a
// procedure (its token added). opens: the word would begin a statement;
// findable: the lookup may find it; builtin: it may name a built-in routine.
[[gnu::noinline]] bool looked_up_procedure(int p, int end, bool opens, bool findable, bool builtin,
                                           const RoutineWords& words) {
  const int n = end - p;
  char name[kMaxProcedureName];
  routine_name(p, end, name);
  int id = 0;
  char first = 0;
  if (!findable || words.lookup(name, &id, 1, &first) != 1) {
    // A statement naming a built-in routine is not available (no
    // recogniser takes this token), never read as an assignment.
    if (!builtin || !is_builtin_routine_name(name, n)) return false;
    scan_token(kTokOther, p, n);
    return true;
  }
  const bool keep = opens || words.closing_paren || bbline[p] == '$' ||
                    (words.is_clbx_module && words.is_clbx_module(id / 128));
  if (!keep) return false;
  scan_token(kTokProcedure, p, n);
  tok_num[ntok - 1] = static_cast<int16_t>(id);
  return true;
}

// True when a word of first character c inside a statement may be read as
// a procedure, behind a word other than IF.
inline bool inside_procedure(char c, const RoutineWords& words) {
  switch (words.inside) {
    case RoutineWords::kNone: return false;
    case RoutineWords::kEvery: return true;
    default: return c == '$' || words.calbrix_lengths[static_cast<unsigned char>(ascii_upper(c))] != 0;
  }
}

// A word begins a statement when it is first in it or directly follows
// THEN or ELSE; n tokens are read.
inline bool word_opens(int n) {
  if (n == 0) return true;
  const int prev = tok_type[n - 1];
  return prev == kWThen || prev == kWElse || (n == 1 && (prev == kTokInteger || prev == kTokLabel));
}

// True when the word at p may be read as a procedure, for the statement
// read so far: a word that begins a statement, or one inside it as
// inside_procedure has it. *opens then tells which.
inline bool may_be_procedure(int p, const RoutineWords& words, bool* opens) {
  *opens = word_opens(ntok);
  return *opens || (inside_procedure(bbline[p], words) && tok_type[ntok - 1] != kWIf);
}

// The word at p tried as a procedure name without underscore: its text as a
// procedure name runs to the first character that ends one at or after from.
// True when it was read as one, *end then where its text ends.
[[gnu::noinline]] bool read_procedure(int p, int from, bool opens, const RoutineWords& words, int* end) {
  const int e = name_end(from);
  *end = e;
  const int n = e - p;
  if (n <= 0 || n >= kMaxProcedureName) return false;
  const auto initial = static_cast<unsigned char>(ascii_upper(bbline[p]));
  const uint64_t bit = routine_length_bit(static_cast<std::size_t>(n));
  // Inside a statement a word that no Calbrix routine name matches in first
  // character and length is looked up only where every word is.
  if (!opens && words.inside != RoutineWords::kEvery && bbline[p] != '$' && !(words.calbrix_lengths[initial] & bit))
    return false;
  const bool findable = may_find(words, initial, bit);
  const bool builtin = opens && (words.builtin_lengths[initial] & bit);
  return (findable || builtin) && looked_up_procedure(p, e, opens, findable, builtin, words);
}

inline bool bare_procedure(int p, int from, const RoutineWords& words, int* end) {
  bool opens = false;
  return may_be_procedure(p, words, &opens) && read_procedure(p, from, opens, words, end);
}

int skip_blanks(int p, int stop) {
  while (p < stop && is_blank(bbline[p])) ++p;
  return p;
}

// Past a GOTO or GOSUB word at p and the blanks behind it; p when there is
// none.
int jump_word_end(int p, int stop) {
  for (const char* word : {"GOTO", "GOSUB"}) {
    const int n = static_cast<int>(std::strlen(word));
    if (p + n > stop) continue;
    int k = 0;
    while (k < n && ascii_upper(bbline[p + k]) == word[k]) ++k;
    if (k == n && (p + n == stop || !is_letter(bbline[p + n]))) return skip_blanks(p + n, stop);
  }
  return p;
}

// True when the statement read so far holds a token of kind.
bool holds(int kind) {
  for (int i = 0; i < ntok; ++i)
    if (tok_type[i] == kind) return true;
  return false;
}

// True when the statement read so far holds an IF: a THEN of ON or of
// CHAIN and SWAP opens no block.
bool holds_if() { return holds(kWIf); }

// Index of the statement's first token: behind a leading line number or
// label.
int statement_first() { return ntok > 0 && (tok_type[0] == kTokInteger || tok_type[0] == kTokLabel) ? 1 : 0; }

// True when the statement read so far is a remark, an RFORM or a "?" text:
// a THEN or ELSE in it is text, not a split. REM followed by a "$" word or
// a procedure name compiles that statement, whose THEN and ELSE are words.
bool text_statement() {
  const int f = statement_first();
  if (ntok <= f) return false;
  const int k = tok_type[f];
  if (k == kWRform || k == kWOr || k == kTokQuestion) return true;
  if (k != kWRem) return false;
  if (ntok <= f + 1) return true;
  const int next = tok_type[f + 1];
  return next != kTokProcedure && !(bbline[tok_at[f + 1]] == '$' && next != kTokIdentifier);
}

bool ends_word(char c) {
  if (c == '\0') return true;
  return !(is_word_char(c) || is_suffix(c));
}

// True when a line reference stands at p (digits, or "@" and a name) and
// the word ELSE follows it: the jump is the THEN part of an IF with an ELSE.
bool reference_before_else(int p, int stop) {
  if (p >= stop) return false;
  if (is_digit(bbline[p])) {
    while (p < stop && is_digit(bbline[p])) ++p;
  } else if (bbline[p] == '@' && p + 1 < stop && is_letter(bbline[p + 1])) {
    ++p;
    while (p < stop && (is_letter(bbline[p]) || is_digit(bbline[p]) || bbline[p] == '_')) ++p;
  } else {
    return false;
  }
  p = skip_blanks(p, stop);
  if (p + 4 > stop) return false;
  for (int k = 0; k < 4; ++k)
    if (ascii_upper(bbline[p + k]) != "ELSE"[k]) return false;
  return p + 4 == stop || ends_word(bbline[p + 4]);
}

// The text at p begins with word (of n characters), within the statement.
bool starts_with_word(int p, int stop, const char* word, int n) {
  return p + n <= stop && std::memcmp(bbline + p, word, static_cast<size_t>(n)) == 0;
}

// A word that is always a procedure call, at p: UCALL, MTDIO or $WPEDIT in
// upper or lower case, followed by a blank.
bool call_word_at(int p, int stop) {
  switch (bbline[p]) {
    case 'U': return starts_with_word(p, stop, "UCALL ", 6);
    case 'u': return starts_with_word(p, stop, "ucall ", 6);
    case 'M': return starts_with_word(p, stop, "MTDIO ", 6);
    case 'm': return starts_with_word(p, stop, "mtdio ", 6);
    case '$': return starts_with_word(p, stop, "$WPEDIT ", 8) || starts_with_word(p, stop, "$wpedit ", 8);
    default: return false;
  }
}


void insert_token(int at, int kind, int offset, int length) {
  if (ntok >= kMaxTokens) uSYNerr(kErrTooManyTokens);
  for (int k = ntok; k > at; --k) {
    tok_type[k] = tok_type[k - 1];
    tok_at[k] = tok_at[k - 1];
    tok_len[k] = tok_len[k - 1];
    tok_num[k] = tok_num[k - 1];
    tok_vlen[k] = tok_vlen[k - 1];
    tok_value[k] = tok_value[k - 1];
  }
  ++ntok;
  tok_type[at] = static_cast<int16_t>(kind);
  tok_at[at] = static_cast<int16_t>(offset);
  tok_len[at] = static_cast<int16_t>(length);
  tok_num[at] = 0;
  tok_vlen[at] = 0;
  number_text_moved(at);
}

void copy_text(int start, int length, char* buffer, int max) {
  int n = length < max ? length : max;
  if (n < 0) n = 0;
  std::memcpy(buffer, bbline + start, static_cast<size_t>(n));
  buffer[n] = '\0';
}

// What the scan does with a line's character: one table lookup a character.
enum Action : uint8_t {
  kActOther,  // a token of its own, kTokOther
  kActStop,  // the newline or the NUL that ends the scan
  kActSingle,  // a one-character token of the kind in kSingleKinds
  kActBlank,
  kActDigit,
  kActWord,  // a letter
  kActCallWord,  // "U", "M" or "$", which may begin a word that is always a call
  kActUnderscore,
  kActQuote,
  kActAt,
  kActColon,
  kActBackslash,
  kActHash,
  kActLess,
  kActGreater,
  kActEqual,
  kActDialect,  // "?", "&" and "~", whose kinds depend on the dialect
};
struct ActionTable {
  uint8_t of[256] = {};
  int16_t single[256] = {};
  constexpr ActionTable() {
    for (int c = 'a'; c <= 'z'; ++c) of[c] = kActWord;
    for (int c = 'A'; c <= 'Z'; ++c) of[c] = kActWord;
    for (int c = '0'; c <= '9'; ++c) of[c] = kActDigit;
    for (char c : {'U', 'u', 'M', 'm'}) of[static_cast<unsigned char>(c)] = kActCallWord;
    for (char c : {' ', '\t', '\f'}) of[static_cast<unsigned char>(c)] = kActBlank;
    for (char c : {'\n', '\0'}) of[static_cast<unsigned char>(c)] = kActStop;
    const struct {
      char c;
      Action action;
    } specials[] = {{'$', kActCallWord},   {'_', kActUnderscore}, {'"', kActQuote},   {'\'', kActQuote},
                    {'@', kActAt},     {':', kActColon},      {'\\', kActBackslash}, {'#', kActHash},
                    {'<', kActLess},   {'>', kActGreater},    {'=', kActEqual},   {'?', kActDialect},
                    {'&', kActDialect}, {'~', kActDialect}};
    for (const auto& s : specials) of[static_cast<unsigned char>(s.c)] = s.action;
    const struct {
      char c;
      int16_t kind;
    } singles[] = {{'!', kTokBang},  {'(', kTokLParen}, {'[', kTokLParen}, {')', kTokRParen},
                   {']', kTokRParen}, {'*', kTokTimes},  {'+', kTokPlus},   {',', kTokComma},
                   {'-', kTokMinus}, {'/', kTokDivide}, {';', kTokSemicolon}, {'^', kTokPower}};
    for (const auto& s : singles) {
      of[static_cast<unsigned char>(s.c)] = kActSingle;
      single[static_cast<unsigned char>(s.c)] = s.kind;
    }
  }
};
constexpr ActionTable kActions;

// The retry pass's tests of the word just read (token ntok - 1, text from s
// to p): true when the statement ends at it, p then where the scan stops.
bool retry_split_at_word(int s, int& p, int stop) {
  const int k = tok_type[ntok - 1];
  if (text_statement()) {
    // A remark's THEN and ELSE are part of its text.
  } else if (k == kWThen && holds_if()) {
    // Split the block IF here, unless a line reference follows, alone or
    // behind GOTO or GOSUB, that no ELSE follows: that jump belongs to the IF
    // as it does in "IF X GOTO 100". With an ELSE behind it the jump is the
    // block's THEN part, a piece of its own; a bare line reference there is
    // made a GOTO, since it would read as a line number.
    const int after = skip_blanks(p, stop);
    const int q = jump_word_end(after, stop);
    const bool jump = q < stop && (is_digit(bbline[q]) || bbline[q] == '@');
    if (q < stop && (!jump || reference_before_else(q, stop))) {
      scan_token(kTokEnd, p, 0);
      ++uIfBotched;
      if (jump && q == after) jump_piece_pending = true;
      return true;
    }
  } else if ((k == kWGoto || k == kWGosub) && holds_if() && !holds(kWThen) &&
             reference_before_else(skip_blanks(p, stop), stop)) {
    // "IF X GOTO 100 ELSE ...": the IF becomes a block whose THEN part is
    // the jump, which begins the next piece.
    --ntok;
    p = s;
    ++uIfBotched;
    return true;
  } else if (k == kWElse && ntok - 1 > statement_first()) {
    // ELSE begins the next statement (a block ELSE), unless it begins this
    // one.
    --ntok;
    p = s;
    return true;
  }
  return false;
}

}  // namespace

void uTOKadd(int kind, int offset, int length) { add_token(kind, offset, length); }

int uTOKENIZE(const char* text) {
  read_translator_settings();
  const int n = static_cast<int>(strnlen(text, kMaxStatementText));
  std::memcpy(bbline, text, static_cast<size_t>(n));
  bbline[n] = '\0';
  ll = n;
  ntok = 0;
  tokcur = 0;
  uSYMB = 0;
  was_comments = 0;

  // The scan stops at a newline; what follows it is not part of the line.
  const char* line_end = static_cast<const char*>(std::memchr(bbline, '\n', static_cast<size_t>(ll)));
  const int stop = line_end ? static_cast<int>(line_end - bbline) : ll;
  const bool newline = stop < ll;
  int last_nonblank = stop - 1;
  while (last_nonblank >= 0 && is_space(bbline[last_nonblank])) --last_nonblank;
  const bool no_underscore = translator_settings.no_underscore;
  const RoutineWords routines = routine_words(last_nonblank >= 0 && bbline[last_nonblank] == ')', no_underscore);
  const bool clbx = is_CLBX != 0;
  const uint8_t word_bits = clbx ? kWordChar | kCalbrixWordChar : kWordChar;
  const bool retry = uMultiBotch != 0;
  const ReservedTable& reserved = reserved_table();

  bool comment = false;
  int resume = -1;  // where the next statement starts, after a "\"
  // The token a word begins a statement at: the first, or the one behind a
  // THEN or an ELSE.
  int open_at = 0;
  if (jump_piece_pending) {
    // The THEN part of a split block IF is a bare line reference: a GOTO.
    jump_piece_pending = false;
    int at = 0;
    while (at < stop && is_blank(bbline[at])) ++at;
    scan_token(kWGoto, at, 0);
  }
  // The scan ends at bbline[stop], the newline or the NUL behind the text:
  // neither continues a number, a word or a name, and both stop the scan.
  const char* q = bbline;
  for (;;) {
    const char c = *q;
    int kind = kTokOther;
    int length = 1;
    switch (kActions.of[static_cast<unsigned char>(c)]) {
      case kActStop:
        goto scanned;
      case kActBlank:
        ++q;
        continue;
      case kActDigit: {
        // Digits, and at most one point among or behind them; the value of
        // the digits is read with them.
        const char* const s = q;
        uint64_t value = 0;
        for (unsigned digit; (digit = static_cast<unsigned char>(*q) - unsigned{'0'}) <= 9; ++q)
          value = value * 10 + digit;
        kind = kTokInteger;
        if (*q == '.') {
          kind = kTokDecimal;
          for (unsigned digit; (digit = static_cast<unsigned char>(*++q) - unsigned{'0'}) <= 9;)
            value = value * 10 + digit;
        }
        scan_token(kind, static_cast<int>(s - bbline), static_cast<int>(q - s));
        tok_value[ntok - 1] = value;
        continue;
      }
      case kActUnderscore:
        q = bbline + procedure_call(static_cast<int>(q - bbline), true);
        continue;
      case kActHash: {
        if (!clbx) {
          kind = kTokHash;
          break;
        }
        // The Calbrix routines whose names begin with "#"; a name begins
        // with "#" unless a digit follows it where string arrays are on.
        const int at = static_cast<int>(q - bbline);
        if (int end = 0; no_underscore && bare_procedure(at, at, routines, &end)) {
          q = bbline + end;
          continue;
        }
        if (is_digit(q[1]) && translator_settings.string_arrays) {
          kind = kTokHash;
          break;
        }
        goto word;
      }
      case kActCallWord:
        if (call_word_at(static_cast<int>(q - bbline), stop)) {
          q = bbline + procedure_call(static_cast<int>(q - bbline), false);
          continue;
        }
        [[fallthrough]];
      case kActWord:
      word: {
        // The identifier [s, q): word characters, then one suffix.
        const char* const s = q++;
        while (kClasses.of[static_cast<unsigned char>(*q)] & word_bits) ++q;
        if (is_suffix(*q)) ++q;
        const int at = static_cast<int>(s - bbline);
        // A procedure name runs on over the identifier's end. The word
        // begins a statement at the token open_at, or where word_opens finds
        // a leading line number or label before it.
        if (no_underscore && c != '#') {
          const int n = ntok;
          const bool opens = n == open_at || (n == 1 && word_opens(1));
          if (opens || (inside_procedure(c, routines) && tok_type[n - 1] != kWIf)) {
            if (int end = 0; read_procedure(at, static_cast<int>(q - bbline), opens, routines, &end)) {
              q = bbline + end;
              continue;
            }
          }
        }
        length = static_cast<int>(q - s);
        if (c == '$' && length == 1) [[unlikely]] {
          scan_token(kTokOther, at, 1);
          continue;
        }
        // The reserved-word test, where a word of this first character and
        // length is reserved: a word of kPackedWordChars characters or more
        // never is.
        int row = -1;
        if (length < kPackedWordChars && (reserved.lengths[static_cast<unsigned char>(c) & 0xDF] >> length & 1))
          row = reserved_row(reserved, fold_word(s, length));
        if (row >= 0) {
          const int word = reserved.tokens[row];
          scan_token(word, at, length);
          if (word == kWThen || word == kWElse) open_at = ntok;
        } else if (!retry) {
          // Outside the retry a name takes its kind at once; the retry's
          // tests still see it unclassified, as uTOKidset leaves it until
          // the end.
          const int width = kClasses.width[static_cast<unsigned char>(q[-1])];
          scan_token(width == 0 ? kTokStrName : kTokNumName, at, length, width);
        } else {
          scan_token(kTokIdentifier, at, length);
        }
        if (retry) {
          int p = static_cast<int>(q - bbline);
          const bool split = retry_split_at_word(at, p, stop);
          q = bbline + p;
          if (split) goto scanned;
        }
        continue;
      }
      case kActQuote: {
        // The text to the closing quote or the end of the scan.
        const char* const s = q + 1;
        const char* e = s;
        for (char d; (d = *e) != c && d != '\n' && d != '\0';) ++e;
        scan_token(kTokString, static_cast<int>(s - bbline), static_cast<int>(e - s));
        q = *e == c ? e + 1 : e;
        continue;
      }
      case kActAt: {
        // The Calbrix routines whose names begin with "@".
        const int at = static_cast<int>(q - bbline);
        if (int end = 0; clbx && no_underscore && bare_procedure(at, at, routines, &end)) {
          q = bbline + end;
          continue;
        }
        if (is_letter(q[1])) {
          const char* const s = q + 1;
          const char* e = s;
          while (is_letter(*e) || is_digit(*e) || *e == '_') ++e;
          scan_token(e - s <= kMaxLabel ? kTokLabel : kTokAt, at + 1, static_cast<int>(e - s));
          q = e;
        } else {
          scan_token(kTokAt, at, 1);
          ++q;
        }
        continue;
      }
      case kActColon: {
        const int at = static_cast<int>(q - bbline);
        if (translator_settings.comment) {
          int s = at;
          while (s > 0 && is_blank(bbline[s - 1])) --s;
          if (s == 0) s = at;  // a line that is all comment keeps it from the ":"
          scan_token(kTokEnd, s, stop - s);
          was_comments = 1;
        } else {
          scan_token(kTokEnd, at, 1);
          was_comments = 2;
        }
        comment = true;
        q = bbline + stop;
        goto scanned;
      }
      case kActBackslash:
        if (retry) {
          // The statement's text ends before the "\"; the next starts after
          // it.
          scan_token(kTokEnd, static_cast<int>(q - bbline), 1);
          uFoundBackslash = 1;
          resume = static_cast<int>(q - bbline) + 1;
          goto scanned;
        }
        kind = kTokBackslash;
        break;
      case kActSingle:
        kind = kActions.single[static_cast<unsigned char>(c)];
        break;
      case kActDialect:
        if (c == '?') kind = clbx ? int{kTokQuestion} : int{kWOr};
        else if (clbx) kind = c == '&' ? kTokAmpersand : kTokTilde;
        break;
      case kActLess: {
        // What follows a character before bbline[stop] is at most that
        // newline or NUL, which pairs with nothing.
        const char next = q[1];
        if (next == '=') kind = kTokLessEqual, length = 2;
        else if (next == '>') kind = kTokNotEqual, length = 2;
        else kind = kTokLess;
        break;
      }
      case kActGreater: {
        const char next = q[1];
        if (next == '=') kind = kTokGreaterEqual, length = 2;
        else if (next == '<') kind = kTokNotEqual, length = 2;
        else kind = kTokGreater;
        break;
      }
      case kActEqual: {
        // "=" takes a following "<" or ">" unless that pairs with the next.
        const char next = q[1];
        if ((next == '<' || next == '>') && !pairs(next, q[2])) {
          kind = next == '<' ? kTokLessEqual : kTokGreaterEqual;
          length = 2;
        } else {
          kind = kTokEqual;
        }
        break;
      }
      case kActOther:
        break;
      default:
        // The table holds actions only.
        __builtin_unreachable();
    }
    scan_token(kind, static_cast<int>(q - bbline), length);
    q += length;
  }
scanned:
  const int p = static_cast<int>(q - bbline);
  scan_token(kTokEnd, p, 0);
  // The words were tested for reserved words as they were read, and outside
  // the retry the names classified.
  if (retry) uTOKidset();
  tokcur = 0;
  if (comment || (newline && p >= stop)) return ll;
  return resume >= 0 ? resume : p;
}

void uSYMundo() {
  if (tokcur <= 0) uSYNerr(kErrTokenIndex);
  --tokcur;
  uSYMB = tokcur > 0 ? uTOKtype(tokcur - 1) : 0;
}

int uTOKat(int i) {
  check_index(i);
  return tok_at[i];
}

int uTOKlen(int i) {
  check_index(i);
  return tok_len[i];
}

int uTOKvlen(int i) {
  check_index(i);
  return tok_vlen[i];
}

void uTOKsget(int i, char* buffer, int max) {
  if (i < 0 || i >= ntok) uSYNerr(kErrTokenBeyondStatement);
  copy_text(tok_at[i], tok_len[i], buffer, max);
}

void uTOKremsget(int i, char* buffer, int max) {
  if (i < 0 || i >= ntok) uSYNerr(kErrTokenBeyondStatement);
  int at = tok_at[i];
  int length = tok_len[i];
  if (tok_type[i] == kTokProcedure && at > 0 && bbline[at] != '_' && bbline[at - 1] == '_') {
    --at;
    ++length;
  }
  copy_text(at, length, buffer, max);
}

int uTOKslit(int i, char* buffer) {
  if (i < 0 || i >= ntok) uSYNerr(kErrTokenBeyondStatement);
  return uDGs(bbline + tok_at[i], buffer, tok_len[i], 0);
}

int uTOKrem(int i, char* buffer, int kind) {
  if (i <= 0 || i >= ntok) uSYNerr(kErrTokenIndex);
  int start = tok_at[i - 1] + (kind == kWRem ? 4 : 2);
  int end = tok_at[ntok - 1];  // the statement's text ends at its last token
  if (start > end) start = end;
  if (start < 0) start = 0;
  tok_at[i] = static_cast<int16_t>(start);
  number_text_moved(i);
  return uDGs(bbline + start, buffer, end - start, 1);
}

int uTOKrol() {
  was_comments = 0;
  int c = uTOKcur();
  if (c < 0) c = 0;
  if (c + 2 > kMaxTokens) uSYNerr(kErrTooManyTokens);
  int last_at = ntok > 0 ? tok_at[ntok - 1] : tok_at[c];
  int at = tok_at[c];
  // A literal's or a label's token starts behind its quote or "@", and a
  // procedure name's behind the underscore that BBNOUSCORE hides; the text
  // starts with it.
  if (at > 0 && (tok_type[c] == kTokString || tok_type[c] == kTokLabel || tok_type[c] == kTokAt) &&
      (bbline[at - 1] == '"' || bbline[at - 1] == '\'' || bbline[at - 1] == '@'))
    --at;
  else if (at > 0 && tok_type[c] == kTokProcedure && bbline[at - 1] == '_')
    --at;
  // Blanks in front of the backslash that ended the statement belong to the
  // separator, not to the text.
  if (uFoundBackslash)
    while (last_at > at && is_blank(bbline[last_at - 1])) --last_at;
  tok_type[c] = kTokString;
  tok_at[c] = static_cast<int16_t>(at);
  tok_len[c] = static_cast<int16_t>(last_at - at);
  tok_num[c] = 0;
  tok_type[c + 1] = kTokEnd;
  tok_at[c + 1] = static_cast<int16_t>(last_at);
  tok_len[c + 1] = 0;
  tok_num[c + 1] = 0;
  ntok = c + 2;
  tokcur = c;
  return nxtsym();
}

const char* uTOKimage(int i, int* length) {
  if (ntok == 0 || i < 0 || i >= ntok) uSYNerr(kErrTokenIndex);
  *length = tok_at[ntok - 1] - tok_at[i];
  return bbline + tok_at[i];
}

uint64_t digits_value(int i) {
  check_index(i);
  if (tok_len[i] <= kDigitsWithoutOverflow) return short_digits_value(i);
  uint64_t v = 0;
  for (int k = 0; k < tok_len[i]; ++k) {
    char d = bbline[tok_at[i] + k];
    if (!is_digit(d)) continue;
    uint64_t digit = static_cast<uint64_t>(d - '0');
    if (v > (UINT64_MAX - digit) / 10) uSYNerr(kErrSyntax);
    v = v * 10 + digit;
  }
  return v;
}

int uTOKndec(int i) {
  check_index(i);
  const char* s = bbline + tok_at[i];
  const char* point = static_cast<const char*>(std::memchr(s, '.', static_cast<size_t>(tok_len[i])));
  return point ? static_cast<int>(s + tok_len[i] - point - 1) : 0;
}

int uTOKprec(int i, uint64_t limit) {
  check_index(i);
  uint64_t v = 0;
  for (int k = 0; k < tok_len[i]; ++k) {
    char d = bbline[tok_at[i] + k];
    if (!is_digit(d)) continue;
    uint64_t digit = static_cast<uint64_t>(d - '0');
    if (v > (limit - digit) / 10 || v * 10 + digit > limit) return 0;
    v = v * 10 + digit;
  }
  return 1;
}

namespace {

int label_number(const char* name) {
  if (compiler_hooks().force_short_lines) uSYNerr(kErrLineExpected);
  int n = compiler_hooks().find_label ? compiler_hooks().find_label(name) : -1;
  if (n < 0 && compiler_hooks().store_label) n = compiler_hooks().store_label(name);
  if (n < 0) uSYNerr(kErrLineExpected);
  return -n;
}

}  // namespace

int uTOKlno(int i) {
  check_index(i);
  if (tok_type[i] == kTokInteger) {
    uint64_t v = uTOKnval(i);
    return v > static_cast<uint64_t>(INT32_MAX) ? INT32_MAX : static_cast<int>(v);
  }
  if (tok_type[i] == kTokLabel) {
    char name[kMaxLabel + 1];
    copy_text(tok_at[i], tok_len[i], name, kMaxLabel);
    return label_number(name);
  }
  return 0;
}

int uTOKlnoFromStr(const char* text) {
  if (text[0] == '@') return label_number(text + 1);
  int v = 0;
  for (const char* p = text; is_digit(*p) && v <= INT32_MAX / 10 - 1; ++p) v = v * 10 + (*p - '0');
  return v;
}

int uNOTlno() {
  int i = uTOKcur();
  int kind = uTOKtype(i);
  if (kind == kTokInteger) {
    uint64_t v = uTOKnval(i);
    if (v < 1 || v > kLastLineNumber) uSYNerr(kErrLineRange);
    return 0;
  }
  if (kind == kTokLabel) {
    if (tok_len[i] > kMaxLabel) uSYNerr(kErrSyntax);
    return 0;
  }
  uSYNerr(kErrLineExpected);
}

int uTOKeq(int i, int j) {
  check_index(i);
  check_index(j);
  return tok_type[i] == tok_type[j] && tok_len[i] == tok_len[j] &&
         std::memcmp(bbline + tok_at[i], bbline + tok_at[j], static_cast<size_t>(tok_len[i])) == 0;
}

int uSYMis_semmi() {
  return ntok >= 2 && ntok <= kMaxTokens && tok_type[ntok - 1] == kTokEnd &&
         tok_type[ntok - 2] == kTokSemicolon;
}

void uCHKeol() {
  if (uSYMB != kTokEnd) uSYNerr(kErrSyntax);
  if (was_comments == 1) {
    uSRCcomments();
    was_comments = 0;
  }
}

namespace {

// Name token i (of kind kTokNumName or kTokStrName) takes its index in the
// name table of its kind.
inline void find_name(int i, const CompilerHooks& hooks) {
  int (*lookup)(const char*, int) = tok_type[i] == kTokStrName ? hooks.string_lookup : hooks.numeric_lookup;
  if (!lookup) return;
  const int index = lookup(bbline + tok_at[i], tok_len[i]);
  if (index < 0) uSYNerr(kErrTooManyNames);
  tok_num[i] = static_cast<int16_t>(index);
}

}  // namespace

void uTOKfind(int i) {
  check_index(i);
  find_name(i, compiler_hooks());
}

void uTOKlkup() {
  // The kinds are tested eight at a time (the array's length is a multiple
  // of eight), the names looked up in token order.
  static_assert(kMaxTokens % 8 == 0);
  const CompilerHooks& hooks = compiler_hooks();
  const __m128i numeric = _mm_set1_epi16(kTokNumName);
  const __m128i string = _mm_set1_epi16(kTokStrName);
  for (int first = 0; first < ntok; first += 8) {
    const __m128i kinds = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tok_type + first));
    // Two bits a token, the token's bits only.
    auto names = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(kinds, numeric), _mm_cmpeq_epi16(kinds, string))));
    if (ntok - first < 8) names &= (1u << (2 * (ntok - first))) - 1;
    for (; names != 0; names &= names - 1, names &= names - 1) find_name(first + __builtin_ctz(names) / 2, hooks);
  }
}

void uTOKrsv() {
  for (int i = 0; i < ntok; ++i) {
    if (tok_type[i] != kTokIdentifier) continue;
    int k = uRSVDwd(bbline + tok_at[i], tok_len[i]);
    if (k >= 0) tok_type[i] = static_cast<int16_t>(k);
  }
}

void uTOKidset() {
  for (int i = 0; i < ntok; ++i)
    if (tok_type[i] == kTokIdentifier) classify_name(i);
}

void uTOKPatchOnOff() {
  // The words of the current statement only.
  for (int i = std::max(tokcur - 1, 0); i < ntok && tok_type[i] != kTokEnd; ++i) {
    int k = tok_type[i];
    if (k != kWOn && k != kWOff) continue;
    int at = tok_at[i];
    int length = tok_len[i];
    insert_token(i + 1, k == kWOn ? kTokOnMarker : kTokOffMarker, at + 1, length - 1);
    tok_type[i] = kTokComma;
    tok_len[i] = 1;
    int cur = tokcur - 1;
    if (cur == i) uSYMB = kTokComma;
    else if (cur > i) ++tokcur;
    ++i;
  }
}

namespace {

// The kinds that stay reserved in the Calbrix dialect's statements: among
// them every in-line function (FCB$, IASC, ICHR$, T_ERM$, XOR), which would
// otherwise be read as a variable of that name.
bool keeps_kind(int k) {
  if ((k >= kWFna && k <= kWFnz) || (k >= kWAbs && k <= kWUcm) ||
      (k >= kWDollarAoschan && k <= kWDollarChn) || (k >= kWDollarWordaddr && k <= kWDollarM47err) ||
      (k >= kWFcb && k <= kWIchr) || (k >= kWIndex && k <= kTokTilde) ||
      (k >= kTokInteger && k <= kTokGreaterEqual))
    return true;
  switch (k) {
    case kWFile: case kWThen: case kWGoto: case kWStep: case kWGosub: case kWIf: case kWElse:
    case kWUsing: case kWTab: case kWNot: case kWRnd: case kWDollarDate: case kWDollarSex: case kWXor:
    case kWTErm:
    case kTokDecimal: case kTokNumName: case kTokStrName: case kTokLabel: case kTokHash:
      return true;
    default:
      return false;
  }
}

bool opens_free_word(int k) {
  return k == kWBlock || k == kWThen || k == kWDef || k == kWElse || k == kWOn || k == kWDo;
}

int name_kind(int i) {
  return tok_len[i] > 0 && bbline[tok_at[i] + tok_len[i] - 1] == '$' ? kTokStrName : kTokNumName;
}

}  // namespace

void uTOKPatchReservedWords() {
  int first = uTOKcur();
  if (first < 0 || first >= ntok) return;
  int k0 = tok_type[first];
  bool on_off = k0 == kWDollarNumeric;
  if (k0 == kTokProcedure && compiler_hooks().routine_takes_on_off &&
      compiler_hooks().routine_takes_on_off(tok_num[first] / 128, tok_num[first] % 128))
    on_off = true;
  bool to_reserved = k0 == kWFor;
  int prev = k0;
  if (uTOKtype(first + 1) == kTokEqual && k0 != kWRem && k0 != kTokEnd) {
    int nk = name_kind(first);
    tok_type[first] = static_cast<int16_t>(nk);
    uSYMB = nk;
  }
  for (int i = first + 1; i < ntok && tok_type[i] != kTokEnd; ++i) {
    int k = tok_type[i];
    bool keep = keeps_kind(k) || opens_free_word(prev) || (on_off && (k == kWOn || k == kWOff)) ||
                (to_reserved && k == kWTo);
    if (!keep) tok_type[i] = static_cast<int16_t>(name_kind(i));
    prev = k;
  }
}

void kept_text_to_line_end() {
  if (ntok > 0) {
    tok_at[ntok - 1] = static_cast<int16_t>(ll);
    number_text_moved(ntok - 1);
  }
}

void uTOKqmark() {
  int first = 0;
  if (ntok > 0 && tok_type[0] == kTokInteger) {
    uint64_t v = uTOKnval(0);
    if (v >= 1 && v <= 131071) first = 1;
  }
  int at = first < ntok ? tok_at[first] : ll;
  insert_token(first, kTokKeptText, at - 2, 0);
  tokcur = 0;
  uSYMB = 0;
}
