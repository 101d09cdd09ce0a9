#include "shell/enter_input.h"

#include <algorithm>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/batch_report.h"
#include "base/config.h"
#include "base/console.h"
#include "base/error_numbers.h"
#include "base/errors.h"
#include "base/messages.h"
#include "base/run_mode.h"
#include "base/syntax_error.h"
#include "compiler/code_buffer.h"
#include "compiler/line_translator.h"
#include "compiler/list_command.h"
#include "compiler/tokeniser.h"
#include "compiler/translator_state.h"
#include "files/dg_paths.h"
#include "interp/engine.h"
#include "packages/remote_ide.h"
#include "qrt/config_access.h"
#include "shell/command_loop.h"
#include "store/code_store.h"
#include "store/line_table.h"
#include "store/opcodes.h"
#include "store/program_search.h"

namespace {

constexpr int kEnterLineMax = 256;
constexpr int kBatchLineMax = 255;
constexpr int kMaxBatch = 10;
constexpr int kEnteringFlag = 8;
constexpr int kGeneratedFlag = 4;
constexpr int kSavedProgramMark = 30;

FILE* batchf[kMaxBatch];

FILE* open_read(const std::string& path) {
  if (path.empty()) return nullptr;
  return std::fopen(path.c_str(), "re");
}

std::string skip_blanks(const char* p) {
  while (*p == ' ') ++p;
  return p;
}

void console_line(const std::string& text) {
  uCONstr(text.c_str());
  uCONbuf('\n');
  uCONflush();
}

std::string error_text(int n) {
  if (n == kErrTooManyNames) return "ERROR 6 - Excessive number of variables";
  char text[kErrTextMax + 1] = {};
  uERmes1(n, text);
  return text;
}

bool rem_bad_on() {
  const char* v = uGETenv("BBREMBAD");
  return !(v && (v[0] == 'N' || v[0] == 'n'));
}

// The line's number when it starts with one, else 0.
int leading_number(const char* line, const char** rest) {
  const char* p = line;
  while (*p == ' ') ++p;
  int n = 0;
  const char* digits = p;
  while (*p >= '0' && *p <= '9' && n < 1000000) n = n * 10 + (*p++ - '0');
  if (p == digits) n = 0;
  while (*p == ' ') ++p;
  *rest = n > 0 ? p : line;
  return n;
}

bool starts_with_rem(const char* text) {
  return (text[0] == 'R' || text[0] == 'r') && (text[1] == 'E' || text[1] == 'e') &&
         (text[2] == 'M' || text[2] == 'm') && (text[3] == '\0' || text[3] == ' ');
}

// Stores a line that did not compile with its text kept, so that nothing of
// the file is lost; it lists as "? " and the text, behind its number when it
// has one. The text is kept to what that listing holds within the line that
// ENTER reads, so that the listing enters back to the same text.
void keep_as_text(int number, const char* text) {
  const size_t room = kSourceLineMax - (number > 0 ? std::to_string(number).size() : 0) - 3;  // " ? "
  const size_t n = std::min<size_t>({std::strlen(text), 250, room});
  unsigned char c[260];
  size_t k = 0;
  c[k++] = op::LBEG;
  c[k++] = op::ESCAPE;
  c[k++] = op::esc(op::SRC);
  c[k++] = subop::SRC_QMARK;
  c[k++] = static_cast<unsigned char>(n);
  std::memcpy(c + k, text, n);
  k += n;
  c[k++] = op::LEND;
  if (uLTaddCode(number, uCadd(c, static_cast<int>(k))) < 0) uRTERR(kErrMemoryFault);
}

// The error report of a bad entered line, then the line is kept or dropped;
// kept: the translator has kept its bad piece already.
void entered_line_error(int n, bool kept) {
  const char* rest = nullptr;
  const int number = leading_number(input_line, &rest);
  std::string where;
  if (number == 0) {
    if (IncludeLevel > 0) {
      where = std::string("Include file : ") + IncFileNames[IncludeLevel - 1];
      console_line(where);
      uBRerr(where.c_str(), "");
    }
    where = "Physical line number " + std::to_string(EnterLines + 1);
    console_line(where);
    uBRerr(where.c_str(), "");
  }
  const std::string message = error_text(n);
  console_line(input_line);
  console_line(message);
  uBRerr(input_line, message.c_str());
  synerr = 0;
  if (kept) return;
  if (starts_with_rem(rest) && n != kErrLineRange && !uREM_error) {
    // A remark keeps its text as it is.
    uREM_error = 1;
    if (translate_line(input_line, 1, 0, engine_run).syntax_error != 0) synerr = 0;
    uREM_error = 0;
    return;
  }
  if (rem_bad_on() || n == kErrNotAvailable) keep_as_text(number, skip_blanks(rest).c_str());
}

// Restores the state an ENTER changed, however it ends.
struct EnterState {
  int mode = uni_mode;
  EnterState() {
    uGcopy();
    uni_mode |= kEnteringFlag;
  }
  ~EnterState() {
    AppendLines = 0;
    while (IncludeLevel > 0) uEndInclude();
    uENclose();
    uGputback();
    uni_mode = mode;
  }
};

// The length of the run of printable bytes (32 and above) at p, before end.
size_t printable_run(const unsigned char* p, const unsigned char* end) {
  const unsigned char* q = p;
#if defined(__SSE2__)
  // Sixteen bytes at a time: a byte is below 32 where its minimum with 31 is itself.
  const __m128i limit = _mm_set1_epi8(31);
  while (end - q >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    const int below = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, limit), v));
    if (below != 0) return static_cast<size_t>(q - p) + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(below)));
    q += 16;
  }
#endif
  while (q < end && *q >= 32) ++q;
  return static_cast<size_t>(q - p);
}

// The common line: printable bytes and its LF, whole in the stream's buffer
// and within size. Its bytes are copied sixteen at a time as they are
// scanned (never past buffer + size), then taken as the reading below takes
// them; the length stored (its LF counted), 0 with nothing taken for any
// other line.
size_t whole_plain_line(char* buffer, int size, FILE* stream) {
#if defined(__SSE2__)
  const auto* p = reinterpret_cast<const unsigned char*>(stream->_IO_read_ptr);
  const auto* end = reinterpret_cast<const unsigned char*>(stream->_IO_read_end);
  if (p == nullptr || p >= end) return 0;
  const __m128i limit = _mm_set1_epi8(31);
  const size_t room = std::min(static_cast<size_t>(end - p), static_cast<size_t>(size > 0 ? size : 0));
  for (size_t n = 0; n + 16 <= room; n += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(buffer + n), v);
    const int below = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, limit), v));
    if (below == 0) continue;
    const size_t length = n + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(below)));
    if (p[length] != '\n') return 0;
    buffer[length] = '\n';
    buffer[length + 1] = '\0';
    stream->_IO_read_ptr += length + 1;
    return length + 1;
  }
#else
  (void)buffer;
  (void)size;
  (void)stream;
#endif
  return 0;
}

}  // namespace

namespace {
// Only this job reads the stream: no lock taken for each byte. The runs of
// printable bytes are taken from the stream's buffer in place, where
// getc_unlocked reads them too; getc_unlocked takes each other byte and
// fills the buffer again.
[[gnu::noinline]] int read_line(char* buffer, int size, FILE* stream, size_t& length) {
  int stored = 0;
  bool dropped = false;
  bool any = false;
  for (;;) {
    const auto* at = reinterpret_cast<const unsigned char*>(stream->_IO_read_ptr);
    const auto* end = reinterpret_cast<const unsigned char*>(stream->_IO_read_end);
    if (at < end) {
      const size_t run = printable_run(at, end);
      if (run > 0) {
        any = true;
        const size_t room = static_cast<size_t>(size > stored ? size - stored : 0);
        const size_t kept = std::min(run, room);
        std::memcpy(buffer + stored, at, kept);
        stored += static_cast<int>(kept);
        if (kept < run) dropped = true;
        stream->_IO_read_ptr += run;
      }
    }
    const int c = getc_unlocked(stream);
    if (c >= 32) {
      // The first byte of a buffer filled again.
      any = true;
      if (stored < size) buffer[stored++] = static_cast<char>(c);
      else dropped = true;
      continue;
    }
    if (c == EOF) {
      if (stream == ent_f && IncludeLevel > 0) {
        // The include file ends: the outer file goes on, and what was read
        // of the include's last line is still a line.
        uEndInclude();
        buffer[stored] = '\0';
        length = static_cast<size_t>(stored);
        return dropped ? 2 : 0;
      }
      break;
    }
    any = true;
    if (c == '\n' || c == '\r') {
      // CR LF is one line end, so physical line numbers stay right.
      if (c == '\r') {
        const int after = getc_unlocked(stream);
        if (after != '\n' && after != EOF) std::ungetc(after, stream);
      }
      buffer[stored++] = '\n';
      buffer[stored] = '\0';
      length = static_cast<size_t>(stored);
      return dropped ? 2 : 0;
    }
    // Any other control character is dropped.
  }
  buffer[stored] = '\0';
  length = static_cast<size_t>(stored);
  if (!any && stored == 0) return 1;
  return dropped ? 2 : 0;
}

// uFgets, with the length of what it stored.
int read_entered_line(char* buffer, int size, FILE* stream, size_t& length) {
  length = whole_plain_line(buffer, size, stream);
  return length > 0 ? 0 : read_line(buffer, size, stream, length);
}
}  // namespace

int uFgets(char* buffer, int size, FILE* stream) {
  size_t length;
  return read_entered_line(buffer, size, stream, length);
}

namespace {
// A source name that no directory gave may be on the program search list.
FILE* open_on_search_list(const std::string& name) {
  std::string path = name;
  return uCHKsearch(&path, -1) == 0 ? open_read(path) : nullptr;
}
}  // namespace

FILE* uSRCopen(const char* name) {
  std::string n = skip_blanks(name);
  if (n.empty()) return nullptr;
  if (n[0] == '!' || n[0] == '=') return open_read(skip_blanks(n.c_str() + 1));
  if (n[0] == '/') return open_read(n);
  const char* dirs = uGETenv("BBSOURCE");
  if (dirs && *dirs && n[0] != '^') {
    std::string list(dirs);
    for (size_t at = 0; at <= list.size();) {
      size_t end = list.find(':', at);
      if (end == std::string::npos) end = list.size();
      const std::string dir = list.substr(at, end - at);
      if (!dir.empty()) {
        if (FILE* f = open_read(dir + "/" + n)) return f;
      }
      at = end + 1;
    }
    return open_on_search_list(n);
  }
  const bool plain = n[0] != ':' && n[0] != '^';
  if (n[0] == '^') n = "../" + skip_blanks(n.c_str() + 1);
  if (FILE* f = open_read(n)) return f;
  return (!dirs || !*dirs) && plain ? open_on_search_list(n) : nullptr;
}

int uOpenEnterFile(const char* name, int raise) {
  uENclose();
  std::string n = name ? name : "";
  if (n.size() > 334) n.resize(334);
  char host[kDgPathBytes];
  std::snprintf(host, sizeof host, "%s", n.c_str());
  uDGsrc_path(host);
  n = host;
  FILE* f = nullptr;
  if (!n.empty() && (n[0] == '!' || n[0] == '=' || n[0] == '/' || n[0] == '^')) {
    f = uSRCopen(n.c_str());
  } else {
    const char* c = uGETenv("BBCASE");
    const char mode = c ? static_cast<char>(c[0] & ~0x20) : 0;
    std::string upper = n, lower = n;
    for (char& ch : upper) if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
    for (char& ch : lower) if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
    if (mode == 'U') {
      f = uSRCopen(upper.c_str());
    } else if (mode == 'L') {
      f = uSRCopen(lower.c_str());
    } else {
      f = uSRCopen(n.c_str());
      const bool lower_first = !n.empty() && static_cast<unsigned char>(n[0]) >= 'a';
      if (!f) f = uSRCopen(lower_first ? upper.c_str() : lower.c_str());
      if (!f) f = uSRCopen(lower_first ? lower.c_str() : upper.c_str());
    }
  }
  if (!f) {
    if (raise) uRTERR(kErrFileNotFound);
    return 0;
  }
  const int first = std::fgetc(f);
  if (first == kSavedProgramMark) {
    std::fclose(f);
    if (raise) uRTERR(kErrBadProgram);
    return 0;
  }
  std::rewind(f);
  ent_f = f;
  return 1;
}

void uENclose() {
  if (ent_f) std::fclose(ent_f);
  ent_f = nullptr;
}

int uENsave() {
  if (IncludeLevel >= kMaxIncludeLevel) return 0;
  SaveIncFiles[IncludeLevel] = ent_f;
  EnterLineCount[IncludeLevel] = EnterLines + 1;
  // The include line itself is counted next: the include's first line is
  // then physical line 1.
  EnterLines = -1;
  IncFileNames[IncludeLevel][0] = '\0';
  ++IncludeLevel;
  ent_f = nullptr;
  return 1;
}

void uSaveIncName(const char* name) {
  if (IncludeLevel <= 0) return;
  std::snprintf(IncFileNames[IncludeLevel - 1], kIncludeNameSize, "%s", name ? name : "");
}

void uEndInclude() {
  if (IncludeLevel <= 0) return;
  uENclose();
  --IncludeLevel;
  ent_f = SaveIncFiles[IncludeLevel];
  SaveIncFiles[IncludeLevel] = nullptr;
  EnterLines = EnterLineCount[IncludeLevel];
  IncFileNames[IncludeLevel][0] = '\0';
}

std::string uCXinclude(const char* line, int number, int skip) {
  if (!uENsave()) {
    uCONstr("INCLUDE, too many nested levels.\n");
    uRTERR(kErrIncludeNesting);
  }
  // The name: the first word after the blank that follows the line's first
  // 'I', without the ':' it may end with.
  std::string name;
  const std::string text = line ? line : "";
  if (const size_t i = text.find_first_of("Ii"); i != std::string::npos) {
    if (const size_t blank = text.find(' ', i); blank != std::string::npos) {
      const size_t from = text.find_first_not_of(' ', blank);
      if (from != std::string::npos) name = text.substr(from, text.find(' ', from) - from);
    }
  }
  while (!name.empty() && name.back() == ':') name.pop_back();
  uLTappendMode(1);
  if (name.empty() || !uOpenEnterFile(name.c_str(), 0)) {
    uEndInclude();
    uCONstr(("INCLUDE, file not found (" + name + ")\n").c_str());
    uRTERR(kErrCalbrixNotFound);
  }
  uSaveIncName(name.c_str());
  if (skip) return "";
  return (number > 0 ? std::to_string(number) + " " : std::string()) + "rem INCLUDE " + name;
}

int uDENTERit() {
  // The code buffer may hold the immediate line that runs the DENTER.
  struct Kept {
    const int mode = uni_mode;
    const int at = codep;
    const int patch = uPATCHpoint;
    std::string bytes{reinterpret_cast<const char*>(code), sizeof code};
    Kept() { uni_mode |= kGeneratedFlag; }
    ~Kept() {
      std::memcpy(code, bytes.data(), sizeof code);
      codep = at;
      uPATCHpoint = patch;
      uni_mode = mode;
    }
  } kept;
  synerr = 0;
  const LineTranslation t = translate_line(input_line, 1, 0, engine_run);
  synerr = 0;
  return t.syntax_error;
}

int uDENTER1(const char* text) {
  std::snprintf(input_line, sizeof input_line, "%s", text ? text : "");
  return uDENTERit();
}

int uDENTERqrt(const char* text) { return uDENTER1(text); }

int enter_generated_line(const char* text) {
  if (text == nullptr || std::strlen(text) >= sizeof input_line) return kErrLineTooLong;
  return uDENTER1(text);
}

int uDENTER(const char* text) {
  std::string t = text ? text : "";
  if (t.size() > kBatchLineMax) t.resize(kBatchLineMax);
  return uDENTER1(t.c_str());
}

namespace {
// uProcessLine of the line of n bytes in input_line.
void process_line(int status, size_t n) {
  if (n > 0 && input_line[n - 1] == '\n') input_line[n - 1] = '\0';
  if (status == 2) {
    input_line[kEnterLineMax] = '\0';
    uCONstr("Line too long :-\n");
    console_line(input_line);
  }
  synerr = 0;
  const LineTranslation t = translate_line(input_line, 1, 0, engine_run);
  if (t.syntax_error != 0) {
    uni_mode |= kEnteringFlag;
    entered_line_error(t.syntax_error, t.kept);
  }
}
}  // namespace

void uProcessLine(int status) { process_line(status, std::strlen(input_line)); }

namespace {

// Translates the lines of ent_f, and of the files its includes open, to the
// end of the outermost file, then finishes the entry as ENTER does.
void enter_open_stream(const char* name, bool from_first_line) {
  EnterState state;
  const SettingsBatch settings;
  if (from_first_line) uResetLastLine();
  uBRenter(name);
  EnterLines = 0;
  TotalLines = 0;
  while (ent_f) {
    size_t length;
    const int r = read_entered_line(input_line, kEnterLineMax, ent_f, length);
    if (input_line[0] != '\0') {
      process_line(r, length);
      ++EnterLines;
      ++TotalLines;
    }
    if (r == 1) break;
  }
  AppendLines = 0;
  if (const char* stmt = uGETenv("BBSTMT"); stmt && (stmt[0] == 'F' || stmt[0] == 'f')) uLTSetPhysical();
  uBRlines(TotalLines);
  uResetLastLine();
  if (const char* strip = uGETenv("BBSTRIPLNO"); strip && (strip[0] == 'Y' || strip[0] == 'y')) uLTremove_labels();
  uQGLSourceChangeNotify();
}

}  // namespace

int uEnterByName2(const char* name, int raise) {
  if (!uOpenEnterFile(name, raise)) return 0;
  enter_open_stream(name, true);
  return 1;
}

void enter_typed_include() {
  // Only an include that a typed line opened has no outer file under it.
  if (IncludeLevel != 1 || SaveIncFiles[0] != nullptr || !ent_f) return;
  const std::string name = IncFileNames[0];
  // Its lines go behind the remark that took the typed line's place.
  enter_open_stream(name.c_str(), false);
}

int uEnterByName(const char* name) { return uEnterByName2(name, 1); }

void uENTER(const char* name) {
  // A program that runs may enter a file without source access.
  if ((uni_mode & 3) != 2) uDBfail();
  uEnterByName(name);
}

int uBATCH(const char* line) {
  const std::string s = skip_blanks(line);
  if (s.empty() || s[0] != '@' || nbatch >= kMaxBatch) return 0;
  FILE* f = uSRCopen(s.c_str() + 1);
  if (!f) return 0;
  batchf[nbatch++] = f;
  return 1;
}

int uBAget(char* buffer) {
  while (nbatch > 0) {
    FILE* f = batchf[nbatch - 1];
    const int r = uFgets(buffer, kBatchLineMax, f);
    if (r == 1) {
      std::fclose(f);
      --nbatch;
      if (nbatch == 0) uBEGIN(kLoopPrompt);
      continue;
    }
    uCONstr(buffer);
    if (buffer[0] == '\0' || buffer[std::strlen(buffer) - 1] != '\n') uCONbuf('\n');
    uCONflush();
    const size_t n = std::strlen(buffer);
    if (n > 0 && buffer[n - 1] == '\n') buffer[n - 1] = '\0';
    return 1;
  }
  return 0;
}

void uBAclose() {
  while (nbatch > 0) std::fclose(batchf[--nbatch]);
}
