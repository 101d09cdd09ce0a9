// The dot-command editor.
#include "shell/dot_editor.h"

#include <cctype>
#include <cstring>
#include <string>

#include "base/console.h"
#include "base/dialects.h"
#include "base/errors.h"
#include "base/messages.h"
#include "screen/line_editor.h"
#include "store/line_table.h"

namespace {

// Fetched once at start-up; uDOTinit clears through a fresh edit_buffer() call, so that function
// must keep returning the same address.
char* const g_edit_buf = edit_buffer();
int g_dot_new = 0;
int g_insert_node = 0;


void show_message(int n) {
  char text[512];
  uERmes1(n, text);
  uCONstr(text);
  uCONbuf('\n');
  uCONflush();
}

void show_text(const char* text) {
  uCONstr(text);
  uCONbuf('\n');
  uCONflush();
}

void set_buffer(const std::string& text) { uDOTsetup(text.c_str()); }

// The substitution of .C and .E: d old d new [d x] where d is the byte
// behind the letter. An empty search text matches nothing.
std::string substitute(const char* args, const char* text) {
  std::string out(text);
  char d = args[0];
  if (d == '\0') return out;
  const char* p = args + 1;
  const char* e = std::strchr(p, d);
  // Without a second delimiter the whole rest is the search text and the replacement is empty:
  // .C/X deletes the first X.
  std::string search = e ? std::string(p, e) : std::string(p);
  std::string repl;
  bool every = false;
  if (e) {
    const char* r = e + 1;
    const char* e2 = std::strchr(r, d);
    repl = e2 ? std::string(r, e2) : std::string(r);
    // Anything behind the third delimiter asks for every match: on A+A, /A/B/x gives B+B, while
    // /A/B/ and /A/B give B+A.
    every = e2 && e2[1] != '\0';
  }
  if (search.empty()) return out;
  std::string result;
  size_t i = 0;
  size_t n = out.size();
  while (i < n) {
    if (out.compare(i, search.size(), search) == 0) {
      // A replacement that would pass kEditBufSize ends the scan, and the text from this match on
      // is dropped.
      if (result.size() + repl.size() > kEditBufSize) break;
      result += repl;
      // The scan goes on behind the match in the old text, so a replacement holding the search
      // text, as in /A/AA/x, is not searched again.
      i += search.size();
      if (!every) {
        std::string rest = out.substr(i);
        size_t room = kEditBufSize - result.size();
        result += rest.substr(0, room);
        return result;
      }
      continue;
    }
    if (result.size() + 1 > kEditBufSize) break;
    result += out[i++];
  }
  return result;
}

// ".N" and ".NB": the insertion point after (or before) the last listed line.
void new_line_command(bool before) {
  bool has_lines = uLINET != nullptr && uLTfirst() > 0;
  // An empty buffer is refused only when the program has lines; in an empty program .N goes on
  // with node 0.
  if (g_edit_buf[0] == '\0' && has_lines) {
    show_message(kErrEditBufferEmpty);
    return;
  }
  int node = listed_node();
  if (node < 0) {
    if (has_lines) {
      show_message(kErrEditBufferEmpty);
      return;
    }
    node = 0;
  }
  if (before && node > 0) {
    while (node > 0 && uLTisMulti(node)) {
      int p = uLTprevIncZero(node);
      if (p < 0) break;
      node = p;
    }
    // New lines go after a node, so inserting before this one means taking its predecessor; a
    // negative answer keeps the node.
    int p = uLTprevIncZero(node);
    if (p >= 0) node = p;
  }
  if (node > uLTnnode() || (node > 0 && uLTgetcode(node) < 0)) {
    show_message(kErrEditBufferEmpty);
    return;
  }
  // Set only after every check, so a refused command leaves an earlier insertion point and flag as
  // they were.
  g_insert_node = node;
  g_dot_new = 1;
}

}  // namespace

void uDOTinit() { edit_buffer()[0] = '\0'; }


int uDOTeditor(char* line) {
  const char* p = line;
  while (*p == ' ') ++p;
  if (*p != '.') return 0;
  if (is_M47) {
    // The dialect's buffer holds a line with its newline: the text is cut
    // there, and at 254 characters.
    g_edit_buf[254] = '\0';
    if (char* nl = std::strchr(g_edit_buf, '\n')) *nl = '\0';
  }
  int letter = std::toupper(static_cast<unsigned char>(p[1]));
  const char* args = p[1] ? p + 2 : p + 1;
  if (letter != 'N' && g_edit_buf[0] == '\0') {
    show_message(kErrEditBufferEmpty);
    return 1;
  }
  switch (letter) {
    // A lone dot runs the buffer again: its text replaces the line, 0 passes it on to the
    // translator, and the buffer keeps it.
    case '\0': {
      std::string text = g_edit_buf;
      show_text(text.c_str());
      std::memcpy(line, text.c_str(), text.size() + 1);
      return 0;
    }
    case 'A':
      // The byte behind the letter is a separator and is skipped: .A X appends X, and .A alone
      // appends nothing.
      set_buffer(std::string(g_edit_buf) + (*args ? args + 1 : ""));
      show_text(g_edit_buf);
      return 1;
    case 'C': {
      std::string result = substitute(args, g_edit_buf);
      show_text(result.c_str());
      std::memcpy(line, result.c_str(), result.size() + 1);
      if (is_M47)
        set_buffer(result + "\n");
      else
        g_edit_buf[0] = '\0';
      return 0;
    }
    case 'E':
      set_buffer(substitute(args, g_edit_buf));
      show_text(g_edit_buf);
      return 1;
    case 'I':
      set_buffer(*args ? args + 1 : "");
      return 1;
    case 'M':
      CtrlANext = 1;
      return 1;
    case 'N':
      new_line_command(args[0] == 'B' || args[0] == 'b');
      return 1;
    case 'P':
      show_text(g_edit_buf);
      return 1;
    default:
      show_message(kErrUnknownDotCommand);
      g_edit_buf[0] = '\0';
      return 1;
  }
}

int uSEDotNew() { return g_dot_new; }
// The insertion node stays; only the flag that GetPrompt tests is dropped, which route_line does
// on an empty line.
void uSEResetDotNew() { g_dot_new = 0; }
int uSEDotInsertNode() { return g_insert_node; }
void uSESetInsertNode(int node) { g_insert_node = node; }
