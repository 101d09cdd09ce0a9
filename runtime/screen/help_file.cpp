// The help-file preprocessor: the file stack, inclusion, redirection and the
// work file of the recorded section.
#include "screen/help_file.h"

#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "base/console.h"
#include "screen/screen_hooks.h"
#include "screen/screen_manager.h"
#include "store/store_hooks.h"

namespace {

// The bit of the screen trace flags that lets help_error print its text.
constexpr int kTraceHelp = 16;

// The single reader behind all HP_ functions, so only one help file can be open at a time. The
// file being read is stack[depth - 1]; those below it wait at the place where they included it.
struct HelpReader {
  FILE* stack[kHelpFilesMax] = {};
  int depth = 0;
  // Empty or ending in '/', so in_dir can simply put a name after it.
  std::string dir;
  FILE* work = nullptr;
  int status = kHelpScanning;
  // A redirection seen outside recording, opened by HP_Status when recording starts. A later one
  // replaces it.
  std::string pending;
  bool ended_line = true;
  bool begins_line = true;
  bool word_continues = false;
};
HelpReader g;

// Relative names start from the directory of the file given to HP_Start, even inside an included
// file: with "/a/main" open, "x" is "/a/x".
std::string in_dir(const std::string& name) {
  if (name.empty() || name[0] == '/') return name;
  return g.dir + name;
}

// Reads at most kHelpLineMax characters of f; false at its end. nl: the
// piece ended with a newline (removed).
bool read_piece(FILE* f, char* buffer, bool* nl) {
  // One more than the limit for the 0 byte, so buffer needs kHelpLineMax + 1 bytes. A longer line
  // arrives in several pieces.
  if (!std::fgets(buffer, kHelpLineMax + 1, f)) return false;
  size_t n = std::strlen(buffer);
  *nl = n > 0 && buffer[n - 1] == '\n';
  if (*nl) buffer[--n] = '\0';
  return true;
}

bool blank(char c) { return c == ' ' || c == '\t'; }

// The redirection at the end of a line: the name, and where the '<' is.
bool redirection(const std::string& line, std::string* name, size_t* at) {
  // Both "See <more" and "See < more" give the name "more" and position 4, where the '<' stands.
  size_t end = line.find_last_not_of(" \t");
  if (end == std::string::npos) return false;
  size_t start = line.find_last_of(" \t", end);
  start = start == std::string::npos ? 0 : start + 1;
  const std::string last = line.substr(start, end - start + 1);
  if (last.size() > 1 && last[0] == '<') {
    *name = last.substr(1);
    *at = start;
    return true;
  }
  // "< name": the word before the last is a lone '<'.
  if (start < 2) return false;
  const size_t prev_end = line.find_last_not_of(" \t", start - 1);
  if (prev_end == std::string::npos || line[prev_end] != '<') return false;
  // The '<' must be a word of its own: "a< b" is plain text.
  if (prev_end > 0 && !blank(line[prev_end - 1])) return false;
  *name = last;
  *at = prev_end;
  return true;
}

}  // namespace

void help_error(const char* text) {
  // The bell, ASCII 7, sounds for every error; the text is shown only when tracing asks for it.
  uCONout(7);
  if (screen_trace_flags() & kTraceHelp) uCONstr(text);
  uCONflush();
}

int HP_Start(const char* path) {
  // Comes before the reset, which would otherwise drop file pointers that are still open.
  HP_End();
  g = HelpReader{};
  FILE* f = std::fopen(path, "r");
  if (!f) {
    help_error(("HELP ERROR : Cannot open the HELP file (" + std::string(path) + ")\n\r").c_str());
    return -1;
  }
  const std::string p = path;
  const size_t slash = p.rfind('/');
  g.dir = slash == std::string::npos ? "" : p.substr(0, slash + 1);
  const int fd = store_hooks().make_temp ? store_hooks().make_temp("H") : -1;
  g.work = fd >= 0 ? fdopen(fd, "w+") : nullptr;
  if (!g.work) {
    // When fdopen fails, the descriptor still belongs to this function and must be closed here.
    if (fd >= 0) close(fd);
    std::fclose(f);
    help_error("HELP ERROR : Cannot open the work file (H.WRK)\n\r");
    return -1;
  }
  g.stack[g.depth++] = f;
  return 0;
}

int HP_Include(const char* name) {
  // The limit also ends a file that includes itself.
  if (g.depth >= kHelpFilesMax) return -1;
  FILE* f = std::fopen(in_dir(name).c_str(), "r");
  if (!f) return -1;
  g.stack[g.depth++] = f;
  return 0;
}

int HP_Getline(char* buffer) {
  // Taken from the piece before, so it must be read before ended_line is set anew.
  g.begins_line = g.ended_line;
  g.word_continues = false;
  if (g.status == kHelpReadingBack) {
    bool nl = false;
    if (!g.work || !read_piece(g.work, buffer, &nl)) return -1;
    g.ended_line = nl;
    const size_t n = std::strlen(buffer);
    // A piece cut without a newline right after a nonblank character may have split a word.
    if (!nl && n >= 2 && !blank(buffer[n - 1])) g.word_continues = true;
    return 0;
  }
  for (;;) {
    bool nl = false;
    // A finished file is closed and reading goes on in the file that included it.
    while (g.depth > 0 && !read_piece(g.stack[g.depth - 1], buffer, &nl)) {
      std::fclose(g.stack[--g.depth]);
      g.stack[g.depth] = nullptr;
      g.ended_line = true;
    }
    if (g.depth == 0) return -1;
    g.ended_line = nl;
    std::string line = buffer;
    // An include line names a file read in its place; a file that cannot be
    // taken is dropped with its line.
    bool included = false;
    for (const char* kw : {":INCLUDE", ":INC"}) {
      const size_t k = std::strlen(kw);
      // Upper and lower case are alike, but a blank must follow the keyword: ":INCLUDED x" stays
      // text.
      if (included || line.size() <= k || strncasecmp(line.c_str(), kw, k) != 0 || !blank(line[k])) continue;
      const size_t s = line.find_first_not_of(" \t", k);
      if (s != std::string::npos) HP_Include(line.substr(s, line.find_first_of(" \t", s) - s).c_str());
      included = true;
    }
    if (included) continue;
    std::string name;
    size_t at = 0;
    if (redirection(line, &name, &at)) {
      // While recording, the file is read from the next call on and the line keeps only what
      // precedes the '<'. If it cannot be opened, the line stays whole.
      if (g.status == kHelpRecording) {
        if (HP_Include(name.c_str()) == 0) {
          line.resize(at);
          while (!line.empty() && blank(line.back())) line.pop_back();
          std::strcpy(buffer, line.c_str());
        }
      } else {
        g.pending = name;
      }
    }
    if (g.status == kHelpRecording && buffer[0] && buffer[0] != '.') {
      std::fputs(buffer, g.work);
      // A piece of full length gets no newline, so that its continuation joins it in the work
      // file.
      if (std::strlen(buffer) < kHelpLineMax) std::fputc('\n', g.work);
    }
    return 0;
  }
}

void HP_Status(int status) {
  if (status == kHelpRecording && g.status != kHelpRecording && !g.pending.empty()) {
    HP_Include(g.pending.c_str());
    g.pending.clear();
  }
  // A stream that was written must be flushed or repositioned before it is read.
  if (status == kHelpReadingBack && g.work) std::fflush(g.work);
  g.status = status;
}

long HP_Tell() { return g.work ? std::ftell(g.work) : 0; }

void HP_Seek(long offset) {
  if (!g.work) return;
  std::fflush(g.work);
  std::fseek(g.work, offset, SEEK_SET);
  // The next piece after a seek counts as the beginning of a line.
  g.ended_line = true;
}

// Can be called repeatedly: the pointers are cleared and depth is 0 after the first time.
void HP_End() {
  if (g.work) std::fclose(g.work);
  g.work = nullptr;
  while (g.depth > 0) {
    std::fclose(g.stack[--g.depth]);
    g.stack[g.depth] = nullptr;
  }
  g.status = kHelpScanning;
}

bool HP_BeginsLine() { return g.begins_line; }
bool HP_WordContinues() { return g.word_continues; }
